/*
 * Draws what lies behind and under the scene, the background image and the editing grid, and loads
 * the environment images. InitBack and LoadBack bring the named image into texture 900 and
 * remember its name and the window size, which InitBack compares on later calls. DrawBack and
 * DrawGrid set the render states they need themselves. The three ENVLoad functions differ only in
 * where the image comes from and in which copy the probe uses; they all end in SetEnvironment,
 * which fills the environment, its glow copy and the shared probe.
 */
#include "frame/background.h"

#include "anim/animation_time.h"
#include "core/jpeg2000.h"
#include "core/png.h"
#include "frame/frame_lines.h"
#include "frame/frame_resources.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"

#include <cstdlib>
#include <cstring>

int32_t BACKGROUND = 1;
char NameOfBackGroundImage[2048];
char NameOfBackGroundImagePrev[2048];
uint8_t init_back = 0;
int32_t BACKsx = 0, BACKsy = 0;
int32_t processing_world_illumination = 0;
CRGBA color_window;

namespace {

// Reads the background image into texture 900 at its own size.
void LoadBackImage() {
    IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
    // Set before the read, so a file that fails to decode also counts as done and is not tried
    // again on each call of InitBack.
    init_back = 1;
    BACKGROUND = 1;
    READ_IMAGE(NameOfBackGroundImage, &img, 0);
    // A grey or failed image leaves the earlier texture 900 in place, as the old one is freed only
    // once there is a new one to put there.
    if (img.data && !img.grey && img.width > 0 && img.height > 0) {
        Render.FreeTexture(900);
        Render.CreateTexture(900, (int)img.width, (int)img.height, (char *)img.data, (int)img.width,
                             (int)img.height, 0);
    }
    free(img.data);
    // Recorded even when the read failed, since InitBack compares this size with the current one.
    BACKsx = Render.GetWidth();
    BACKsy = Render.GetHeight();
}

// The named file itself, not a form of the name with another extension.
bool BackExists(const char *name) { return name[0] && fexist(name); }

// Splits the quad along the diagonal from a to c, so the corners must be given in order around the
// edge.
void FlatQuad(CVector a, CVector b, CVector c, CVector d, float r, float g, float bl) {
    Render.Tri_Flat(a, b, c, r, g, bl);
    Render.Tri_Flat(a, c, d, r, g, bl);
}

// Four flat triangles meeting at point p, reaching `along` and `across` from
// it to either side, wound as the ground quad so that the flat effect's
// culling keeps them seen from above.
void RulerMark(CVector p, CVector along, CVector across, float r, float g, float b) {
    // Together the four triangles make a diamond centred on p. With the sizes DrawGrid passes it
    // is 0.28 long and 0.0808 wide.
    Render.Tri_Flat(p, p + across, p + along, r, g, b);
    Render.Tri_Flat(p, p - along, p + across, r, g, b);
    Render.Tri_Flat(p, p - across, p - along, r, g, b);
    Render.Tri_Flat(p, p + along, p - across, r, g, b);
}

// The environment globals from one decoded image; probe points at the
// pixels `probePixels`.
void SetEnvironment(IMAGE_DATAS &img, uint8_t **env, uint8_t **glow, bool probeGlow) {
    // An unusable image is reduced to null data and zero size, so that the environment, the glow
    // copy and the probe all come out empty together.
    if (img.grey || !img.data) {
        free(img.data);
        img.data = nullptr;
        img.width = img.height = 0;
        img.grey = 0;
    }
    *env = img.data;
    *glow = ENVGlowCopy(img.data, (int)img.width, (int)img.height);
    probe.width = img.width;
    probe.height = img.height;
    probe.alpha = img.alpha;
    probe.grey = img.grey;
    // The probe borrows one of the two buffers handed to the caller and has no copy of its own, so
    // freeing that buffer leaves the probe pointing at freed memory.
    probe.data = probeGlow ? *glow : *env;
}

}  // namespace

// Loads when the name has changed and the file exists; a name without a file is replaced by the
// previous one. With the name unchanged, a new window size leads to a reload only while init_back
// is 0, and LoadBackImage sets it to 1. Mipmaps are switched off just for this texture and on
// again at the end.
void InitBack() {
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
    bool loaded = false;
    if (strcmp(NameOfBackGroundImagePrev, NameOfBackGroundImage) != 0) {
        if (BackExists(NameOfBackGroundImage)) {
            LoadBackImage();
            memcpy(NameOfBackGroundImagePrev, NameOfBackGroundImage, sizeof(NameOfBackGroundImagePrev));
            loaded = true;
        } else {
            memcpy(NameOfBackGroundImage, NameOfBackGroundImagePrev, sizeof(NameOfBackGroundImage));
        }
    }
    // The name put back may be one never loaded: the size test follows.
    if (!loaded && (Render.GetWidth() != BACKsx || Render.GetHeight() != BACKsy) && !init_back &&
        BackExists(NameOfBackGroundImage))
        LoadBackImage();
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
}

// Loads without comparing names. The name is remembered even if the file is missing, so InitBack
// afterwards sees no change of name.
void LoadBack() {
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
    memcpy(NameOfBackGroundImagePrev, NameOfBackGroundImage, sizeof(NameOfBackGroundImagePrev));
    if (BackExists(NameOfBackGroundImage)) LoadBackImage();
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
}

void DrawBack() {
    if (!BACKGROUND) return;
    // With depth off the full-window quad cannot hide anything drawn later.
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetParams(RS_STAGE0, STAGE_OFF);
    float w = (float)Render.GetWidth(), h = (float)Render.GetHeight();
    if (SETBACKGROUND >= 0) {
        Render.SetTexture(SETBACKGROUND);
        Render.Quad(0, 0, w, h, 0, 0, 1, 1, 1, 1, 1);
    } else {
        // No background texture chosen: the quad is tinted a dark, slightly blue grey.
        Render.SetTexture(1023);
        Render.Quad(0, 0, w, h, 0, 0, 1, 1, 0.2f, 0.2f, 0.25f);
    }
    // Flushed before depth is switched on again, so that the quad still goes out with the states
    // set above.
    Render.Flush();
    Render.SetParams(RS_DEPTH, DEPTH_ON);
}

void FreeBack() {
    if (BACKGROUND) Render.FreeTexture(900);
}

float GridGroundHeight() {
    if (processing_world_illumination) return 0.0f;
    // Starting from 0 means the grid never sinks below the origin: heights of 0.5, -2 and 1.5 give
    // 1.5, and -2 alone gives 0.
    float g = 0.0f;
    for (int i = 0; i < Scene.nbObjects && i < WOX_MAX_OBJECTS; i++)
        if (Scene.objects[i] && Scene.objects[i]->GridHeight > g) g = Scene.objects[i]->GridHeight;
    return g;
}

void DrawGrid() {
    // While an animation is on, the grid needs its own flag; leaving here changes no render state.
    if (ANIM != 0 && !TAG_ANIM_SHOWGRID) return;
    CMatrix id;
    id.Id();
    Render.LoadViewMatrix(MVIEW);
    Render.LoadWorldMatrix(id);
    Render.SetTexture(1023);
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetParams(RS_CULL, CULL_OFF);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    if (TOGGLE_GRID) {
        float g = GridGroundHeight();
        Render.SetParams(RS_BLEND, BLEND_HIGH);
        Render.SetTexture(1023);
        Render.SetParams(RS_DEPTH, DEPTH_OFF);
        FlatQuad(MakeVector(-128, g, -128), MakeVector(128, g, -128), MakeVector(128, g, 128),
                 MakeVector(-128, g, 128), 0.2f, 0.2f, 0.2f);
        Render.SetParams(RS_BLEND, BLEND_OFF);
        Render.SetParams(RS_DEPTH, DEPTH_ON);
        // The lines are still tested against depth but write none. The filled ground before them
        // was drawn with depth off altogether.
        Render.SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        // The light lines fall at 4, 8 and 12 past each multiple of 16, from -124 to 124. The
        // multiples themselves are left to the next loop, so no line is drawn twice.
        for (int k = -8; k <= 7; k++)
            for (int o = 4; o <= 12; o += 4) {
                float c = (float)(16 * k + o);
                Render.Line(MakeVector(-128, g, c), MakeVector(128, g, c), 0.8f, 0.8f, 0.8f);
                Render.Line(MakeVector(c, g, -128), MakeVector(c, g, 128), 0.8f, 0.8f, 0.8f);
            }
        // Runs to 8 inclusive to close the far edge: 17 lines each way from -128 to 128. The
        // middle one is replaced by the coloured axes.
        for (int k = -8; k <= 8; k++) {
            float c = (float)(16 * k);
            if (k != 0) {
                Render.Line(MakeVector(-128, g, c), MakeVector(128, g, c), 0, 0, 0);
                Render.Line(MakeVector(c, g, -128), MakeVector(c, g, 128), 0, 0, 0);
                continue;
            }
            Render.Line(MakeVector(0, g, -128), MakeVector(0, g, 128), 0, 0, 1);
            Render.Line(MakeVector(-128, g, 0), MakeVector(128, g, 0), 1, 0, 0);
            // Ruler marks every 4 units on each axis: four small flat
            // triangles around each mark, each 0.14 along the axis and
            // 0.0404 across it from the mark, in the axis colour.
            const float len = 0.14f, wid = 0.0404f;
            // Only the positive half of each axis is marked, from 4 to 60.
            for (int i = 1; i <= 15; i++) {
                float d = 4.0f * (float)i;
                RulerMark(MakeVector(0, g, d), MakeVector(0, 0, len), MakeVector(wid, 0, 0), 0, 0, 1);
                RulerMark(MakeVector(d, g, 0), MakeVector(len, 0, 0), MakeVector(0, 0, wid), 1, 0, 0);
            }
        }
        // The axis arrows at the editing offset: x red, y green, z blue.
        // Depth writes stay off, so the scene is drawn over them.
        DrawArrow2(Decalage, Decalage + MakeVector(1, 0, 0), 0.5f, 1090);
        DrawArrow2(Decalage, Decalage + MakeVector(0, 1, 0), 0.5f, 1091);
        DrawArrow2(Decalage, Decalage + MakeVector(0, 0, 1), 0.5f, 1092);
    }
    Render.SetParams(RS_CULL, CULL_ON);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
}

// Returns a new buffer that the caller releases with free, or null for missing pixels, an empty
// size or failed memory.
uint8_t *ENVGlowCopy(const uint8_t *rgba, int w, int h) {
    if (!rgba || w <= 0 || h <= 0) return nullptr;
    size_t n = (size_t)w * (size_t)h;
    uint8_t *g = (uint8_t *)malloc(n * 4);
    if (!g) return nullptr;
    for (size_t i = 0; i < n; i++) {
        for (int c = 0; c < 3; c++) {
            unsigned v = rgba[4 * i + c];
            // Cubing keeps bright pixels and drops dark ones: 255 gives 253, 128 gives 32, and 40
            // or less gives 0. The result always fits in a byte.
            g[4 * i + c] = (uint8_t)((v * v * v) >> 16);
        }
        g[4 * i + 3] = 255;
    }
    return g;
}

// Decodes the environment image already held in memory. Unlike the two loaders below, it gives the
// probe the glow copy.
void ENVLoadTexture2(int, int, uint8_t **env, uint8_t **glow) {
    IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
    READ_JPEG2000_FROM_MEM((const char *)PlayerEnvironmentImage, PlayerEnvironmentImage_size, &img, 0);
    SetEnvironment(img, env, glow, true);
}

void ENVLoadTexture(int, const char *name, int, uint8_t **env, uint8_t **glow) {
    IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
    // Without a name the image stays empty, and both outputs become null.
    if (name) READ_IMG(name, &img, 0);
    SetEnvironment(img, env, glow, false);
}

void ENVLoadTextureMem(int, const char *name, int, uint8_t **env, uint8_t **glow, const char *data, int size) {
    IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
    if (name && data && size > 0) {
        // The name serves only to choose the decoder. With any other extension nothing is decoded
        // and the outputs are null.
        const char *ext = getExt(name);
        if (!strcmp(ext, "JP2") || !strcmp(ext, "J2K")) {
            // The bytes of the file itself, opaque.
            READ_JPEG2000((const unsigned char *)data, (unsigned)size, &img, 0, 255);
        } else if (!strcmp(ext, "PNG")) {
            // Opacity 255 for this image only: the shared setting is the
            // scene loader's.
            _READ_PNG_FROM_MEM(data, (size_t)size, &img, 0, 255);
        }
    }
    SetEnvironment(img, env, glow, false);
}

// Copies a w by h block of 4-byte pixels, with the row lengths counted in pixels. Nothing is
// clipped, so the block must lie inside both images.
void ENVPatch(uint8_t *dst, int x, int y, const uint8_t *src, int sx, int sy, int w, int h, int dstRow, int,
              int srcRow, int, int mirrorX, int mirrorY) {
    if (!dst || !src) return;
    for (int k = 0; k < h; k++)
        for (int i = 0; i < w; i++) {
            // Mirroring reads the same source block backwards: for sx = 10 and w = 4, columns come
            // from 13, 12, 11 and 10.
            int sxx = mirrorX ? sx + w - 1 - i : sx + i;
            int syy = mirrorY ? sy + h - 1 - k : sy + k;
            memcpy(dst + ((size_t)(y + k) * dstRow + (x + i)) * 4, src + ((size_t)syy * srcRow + sxx) * 4, 4);
        }
}

// Always -1, whatever the argument; the two functions after it do nothing.
int GetTextureNumPanel(int) { return -1; }
void MargeTexturePanel(int) {}
void RenderTextureMenu() {}
// Sets the shared window colour to opaque white.
void getColorWindow() { color_window.Init(1, 1, 1, 1); }
