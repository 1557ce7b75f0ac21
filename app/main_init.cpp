/*
 * Prepares what the frames draw with: textures computed in memory under fixed numbers, secondary
 * surfaces, the interface font, the sphere and arrow buffers, and an emptied scene. MAIN_INIT runs
 * the steps in a fixed order: renderer settings and surface sizes first, then the video start-up,
 * then everything uploaded to it. PlayerStartUp must call RandomTexture before it, because texture
 * 999 is uploaded from ptr_rand, and may call StartInterfaceFont earlier so the font is rasterised
 * meanwhile. The loading display is hooked up afterwards, since it draws with texture 1023 made
 * here.
 */
#include "app/main_init.h"

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "app/prog.h"
#include "app/shell.h"
#include "audio/ogg.h"
#include "core/random_table.h"
#include "frame/background.h"
#include "frame/texture_slots.h"
#include "gui/font_generator.h"
#include "gui/font_image_worker.h"
#include "gui/fonte.h"
#include "mesh/object3d.h"
#include "physics/physics_env.h"
#include "procedural/lightning.h"
#include "procedural/metaballs.h"
#include "procedural/particles.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/scene_hooks.h"
#include "builtins/anim_script.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

char stringDate[1024];
char path_at_launch[1024];
char CommandLine[1024];
CVector2 SPRAY_POS, MAPPEREDIT_XY1, MAPPEREDIT_XY2;
float SPRAY_POSGRADIANTX = 0.0f, SPRAY_GRADIANT = 0.0f;
CRGBA SPRAY_COLOR = {0.0f, 0.0f, 0.0f, 0.0f};
int32_t CREATED = 0;
CObject3D ReplicateAdded;
const char *InterfaceFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

namespace {

// The skeleton display matrix starts as the identity.
struct StartMatrices {
    StartMatrices() {
        Mobj.Id();
    }
} start_matrices;

// Bytes of the scene's script text buffer.
const int SCRIPT_BUFFER_BYTES = 1048576;

// Limits the value before converting it, as converting a float outside the target's range is
// undefined. The fraction is cut, not rounded: 217.8 gives 217.
uint8_t ClampByte(float v) { return (uint8_t)(int)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Texture creation flag that keeps the pixels' alpha (RGBA upload); without
// it the texture is made from their colour alone.
const int TEXTURE_KEEPS_ALPHA = 1;

// Source and texture have the same square size. Callers free or overwrite the pixels as soon as
// this returns, so the renderer must be done with them by then.
void Texture(int n, int size, const uint8_t *rgba, int flags) {
    Render.CreateTexture(n, size, size, (char *)rgba, size, size, flags);
}

// A square texture, without its alpha, whose every pixel is (r, g, b, a).
void PlainTexture(int n, int size, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    size_t count = (size_t)size * size;
    uint8_t *px = (uint8_t *)malloc(count * 4);
    // Without memory the texture is left uncreated and the caller is not told.
    if (!px) return;
    for (size_t i = 0; i < count; i++) {
        px[4 * i] = r;
        px[4 * i + 1] = g;
        px[4 * i + 2] = b;
        px[4 * i + 3] = a;
    }
    Texture(n, size, px, 0);
    free(px);
}

}  // namespace

// The division drops the remainder before one step is added, so an exact multiple also moves up:
// 1024 gives 1536, 1920 gives 2048, and 6143 gives 11 + 1 steps, which is 6144.
int SecondarySurfaceSide(int s) {
    if (s < 1024 || s >= 6144) return 1024;
    int side = (s / 512 + 1) * 512;
    return side > 6144 ? 1024 : side;
}

// The caller provides side x side x 4 bytes. A number without a case here leaves the buffer
// untouched, even where BuiltinTextureSide knows it, as with 999 or 1023.
void BuiltinTexturePixels(int n, uint8_t *out) {
    switch (n) {
    case 1022:
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                // Distance from pixel (64, 64) as a fraction of the radius, 0 at the centre. The
                // corners lie beyond 1 and are limited on the next line, otherwise v would turn
                // negative there.
                float d = std::sqrt((float)((x - 64) * (x - 64) + (y - 64) * (y - 64))) / 64.0f;
                float v = 1.0f - (d < 1.0f ? d : 1.0f);
                uint8_t *p = out + (y * 128 + x) * 4;
                p[0] = p[1] = p[2] = (uint8_t)(int)(v * 255.0f);
                // Squaring makes alpha fall off faster than colour: halfway out v is 0.5, so
                // colour is 127 and alpha 63.
                p[3] = (uint8_t)(int)(v * v * 255.0f);
            }
        break;
    case 1026:
    case 1027:
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                float d = std::sqrt((float)((x - 128) * (x - 128) + (y - 128) * (y - 128))) / 128.0f;
                float v = 1.0f - (d < 1.0f ? d : 1.0f);
                uint8_t *p = out + (y * 256 + x) * 4;
                // Both discs turn from white to black at half the radius, 64 pixels from the
                // centre. In 1026 alpha has the same hard edge; in 1027 it fades on to the rim, so
                // at 96 pixels v is 0.25, colour 0 and alpha 15.
                if (n == 1026) {
                    float e = v > 0.5f ? 1.0f : 0.0f;
                    p[0] = p[1] = p[2] = (uint8_t)(int)(e * 255.0f);
                    p[3] = (uint8_t)(int)(e * e * 255.0f);
                } else {
                    p[0] = p[1] = p[2] = v > 0.5f ? 255 : 0;
                    p[3] = (uint8_t)(int)(v * v * 255.0f);
                }
            }
        break;
    case 1025:
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                uint8_t *p = out + (y * 128 + x) * 4;
                // Squares of 32 pixels, four to a side. Pixel (40, 10) is in column 1, row 0; the
                // sum is odd, so it gets 170.
                p[0] = p[1] = p[2] = ((x / 32 + y / 32) % 2 == 0) ? 100 : 170;
                p[3] = 255;
            }
        break;
    case 998:
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                // Each pixel holds the unit vector towards a point 128 above the centre, with -1
                // to 1 mapped to 1 to 255. The centre gives (128, 128, 255) and the middle of the
                // left edge (217, 128, 217). The constant vz keeps the length from ever being
                // zero.
                float vx = 128.0f - x, vy = 128.0f - y, vz = 128.0f;
                float l = std::sqrt(vx * vx + vy * vy + vz * vz);
                uint8_t *p = out + (y * 256 + x) * 4;
                p[0] = ClampByte(vx / l * 127.0f + 128.0f);
                p[1] = ClampByte(vy / l * 127.0f + 128.0f);
                p[2] = ClampByte(vz / l * 127.0f + 128.0f);
                p[3] = 255;
            }
        break;
    default: break;
    }
}

// Sizes both the pixel loops' buffers and the uploads, so a side changed here must also change in
// BuiltinTexturePixels, which has its own loop limits. Unknown numbers give 0.
int BuiltinTextureSide(int n) {
    switch (n) {
    case 1022: case 1025: return 128;
    case 1026: case 1027: case 998: case 999: return 256;
    case 1023: case 1024: return 32;
    case 1020: case 1021: return 8;
    default: return 0;
    }
}

void CreateUsefulTextures() {
    // Only the three discs keep their alpha; 1023 alone has mipmaps.
    Render.SetTextureGroup("USEFULL");
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
    PlainTexture(1023, BuiltinTextureSide(1023), 255, 255, 255, 255);
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
    Texture(999, BuiltinTextureSide(999), ptr_rand, 0);
    PlainTexture(1024, BuiltinTextureSide(1024), 0, 0, 0, 0);
    // One buffer of the largest side serves every computed texture in turn; the 128-pixel ones use
    // its first quarter.
    std::vector<uint8_t> px(256 * 256 * 4);
    BuiltinTexturePixels(1022, px.data());
    Texture(1022, BuiltinTextureSide(1022), px.data(), TEXTURE_KEEPS_ALPHA);
    for (int n : {1026, 1027}) {
        // Clamping is a renderer setting that lasts beyond one texture, so it is switched on for
        // each of these two and off again before the next ones are made.
        Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_CLAMP_ON);
        BuiltinTexturePixels(n, px.data());
        Texture(n, BuiltinTextureSide(n), px.data(), TEXTURE_KEEPS_ALPHA);
        Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_CLAMP_OFF);
    }
    BuiltinTexturePixels(1025, px.data());
    Texture(1025, BuiltinTextureSide(1025), px.data(), 0);
    PlainTexture(1021, BuiltinTextureSide(1021), 155, 40, 155, 255);
    PlainTexture(1020, BuiltinTextureSide(1020), 128, 128, 128, 128);
    BuiltinTexturePixels(998, px.data());
    Texture(998, BuiltinTextureSide(998), px.data(), 0);
    Render.SetTextureGroup(nullptr);
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_CLAMP_OFF);
}

// Red is the random table's byte and green is the red channel moved by (PRIME1, PRIME2), which
// lets one sample return two different random values. Blue and alpha stay 0.
void RandomTexture() {
    memset(ptr_rand, 0, sizeof(ptr_rand));
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) ptr_rand[(y * 256 + x) * 4] = (uint8_t)FILE_RAND[y * 256 + x];
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            // The mask wraps the shift round the 256-pixel side, so every pixel receives exactly
            // one green value and no write leaves the array.
            int gx = (x + PRIME1) & 255, gy = (y + PRIME2) & 255;
            ptr_rand[(gy * 256 + gx) * 4 + 1] = ptr_rand[(y * 256 + x) * 4];
        }
    memcpy(ptr_rand_backup, ptr_rand, sizeof(ptr_rand));
}

// 7 gives "07", while 123 keeps its three digits. The next call overwrites the text, so copy it
// before calling again.
char *zero(int n) {
    static char text[32];
    snprintf(text, sizeof(text), n < 10 ? "0%d" : "%d", n);
    return text;
}

// The comparison is exact, including case: "Mar" is index 2 and gives "03". A null name skips the
// loop and keeps "00". The buffer is shared between calls but separate from that of zero.
char *month_number(const char *name) {
    static const char *months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static char text[8];
    snprintf(text, sizeof(text), "00");
    for (int i = 0; name && i < 12; i++)
        if (!strcmp(name, months[i])) snprintf(text, sizeof(text), "%02d", (i + 1) % 100);
    return text;
}

void convertStringDate() {
    time_t now = time(nullptr);
    char text[64] = {0};
    ctime_r(&now, text);
    char weekday[16] = {0}, month[16] = {0}, clock[16] = {0}, year[16] = {0};
    int day = 0;
    // ctime_r pads a one-digit day with a space, which the conversions skip. The widths of 15
    // leave room for the terminator in each 16-byte buffer.
    sscanf(text, "%15s %15s %d %15s %15s", weekday, month, &day, clock, year);
    for (char *c = clock; *c; c++)
        if (*c == ':') *c = '_';
    char twodigits[16];
    snprintf(twodigits, sizeof(twodigits), "%02d", day);
    snprintf(stringDate, sizeof(stringDate), "%s_%s_%s", twodigits, month, clock);
}

void InitUserOptions() {
    font.SetAPI(&Render);
    fontz.SetAPI(&Render);
    Rfont.SetAPI(&Render);
    Rfont2.SetAPI(&Render);
}

void MAIN_KILL() {}

void InitProg() {
    Scene.nbObjects = 0;
    Scene.nbAddedObjects = 0;
    Scene.firstSelectedWorldObject = 0;
    for (int i = 0; i < WOX_TEXTURE_SLOTS; i++) {
        Scene.textures[i].name = nullptr;
    }
}

void RESETANIM() {
    Anim.nKey = 0;
    Anim.nKeyMarked = 0;
    Anim.nFrames = 0;
    Anim.Speed = 0;
    ANIM_SetNbFrames(0);
    ANIM_Reset();
}


// Installed as Scene.LoadProgress after MAIN_INIT. The text is ignored, and nothing is drawn until
// the video is up.
void fnct_progress_loadwox(const char *, float f) {
    if (!Render.videoInitialised) return;
    if (!Render.BEGIN()) return;
    Render.ClearVideoAndZBuffer();
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetTexture(1023);
    // The level tints the white texture over the whole render size: 0.25 gives a dark grey screen,
    // 1 a white one.
    Render.Quad(0, 0, (float)RENDERX, (float)RENDERY, 0, 0, 1, 1, f, f, f);
    // The quad is flushed while depth is still off, ahead of the switch back on.
    Render.Flush();
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.END();
    Render.FlipDoubleBuffer();
}

void InterfaceFontSettings(CFont2DGenerator &gen) {
    // Clearing must come before init, or it would wipe the values init sets.
    memset(&gen, 0, sizeof(gen));
    gen.init();
    gen.setParams(1, 0xFFFFFF);
    gen.setParams(8, 0);
    gen.setParams(2, 48);
    gen.setParams(11, 12);
    gen.setParams(5, 0);
    // Holds 10 in both the upper and the lower 16 bits, the two sides of the shadow.
    gen.setParams(6, 0xA000A);
    gen.setParams(13, 150);
}

namespace {

// The interface font's image, rasterised ahead by StartInterfaceFont.
FontImageWorker InterfaceFontAhead;

// The interface font from the TrueType face, as texture 1014.
void InterfaceFont() {
    Render.SetTextureGroup("RFONTS");
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
    // Uses the worker's image if one was started, else rasterises here. Both ways take the same
    // settings function and face, so they must be kept in step.
    FontImage f = InterfaceFontAhead.Pending() ? InterfaceFontAhead.Take()
                                               : MakeFontImage(InterfaceFontSettings, InterfaceFace);
    Rfont.SetAPI(&Render);
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
    // sMemLoad takes the image over. A face that did not open leaves no
    // image, and the font keeps what it held.
    if (f.pixels) Rfont.sMemLoad((char *)f.pixels, f.width, f.height, nullptr, 1014);
    // Mipmaps are on again for the textures made after the font, with or
    // without it.
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
    Rfont.SetEspace(12);
    Rfont.SetEspacement(5);
    Render.SetTextureGroup(nullptr);
}

void SecondarySurfaces() {
    Render.SetParams(RS_SURFACES, SurfacesCount(20));
    // Entry k belongs to surface 50038 + k. The two zeros are for 50044 and 50045, whose sizes
    // depend on the window and are chosen in the loop.
    const int sides[20] = {128, 256, 128, 1024, 1024, 1024, 0, 0, 2048, 2048,
                           2048, 2048, 512, 512, 512, 512, 128, 128, 128, 128};
    for (int k = 0; k < 20; k++) {
        int target = 50038 + k;
        // A 1920 x 1080 window gives 50044 a size of 2048 x 1536, and 50045 a side of 512, which
        // becomes 1024 once WX exceeds 2048.
        if (target == 50044)
            Render.SetTileSecondary(target, SecondarySurfaceSide(WX), SecondarySurfaceSide(WY));
        else if (target == 50045)
            Render.SetTileSecondary(target, WX < 2049 ? 512 : 1024);
        else
            Render.SetTileSecondary(target, sides[k]);
    }
    Render.SetSecondaryAsTemporary(50044);
    Render.SetParams(RS_BUMP_OFFSET, 224);
    Render.SetParams(RS_NAMED_L, NAMED_L_ONE);
}

}  // namespace

void StartInterfaceFont() { InterfaceFontAhead.Start(InterfaceFontSettings, InterfaceFace); }

bool MAIN_INIT() {
    base_wox_variable = 1;
    // Releases the text of an earlier start, so the pointer must be null or come from the C
    // allocator.
    free(Scene.ScriptText);
    Scene.ScriptText = (char *)calloc(1, SCRIPT_BUFFER_BYTES);
    // The recorded size is 0 when the allocation fails, so it never promises bytes that are not
    // there.
    Scene.ScriptTextSize = Scene.ScriptText ? SCRIPT_BUFFER_BYTES : 0;

    // Copies whole buffers, terminators included. The caller must have set current_path and
    // ExecutablePath already.
    memcpy(backup_current_path, current_path, sizeof(backup_current_path));
    PreviousNameOfWOX[0] = 0;
    NameOfWOX[0] = 0;
    memcpy(str_directory_wox, ExecutablePath, sizeof(str_directory_wox));
    GET_EQUALIZER = 1;
    Scene.resetClones();

    Render.SetParams(RS_NAMED_R, NAMED_ON);
    const float width = (float)Render.GetWidth();
    SPRAY_POS = MakeVector2(0.0f, width * 0.8f);
    MAPPEREDIT_XY1 = MakeVector2(0.0f, 0.0f);
    MAPPEREDIT_XY2 = MakeVector2(1.0f, 1.0f);
    SPRAY_POSGRADIANTX = width * 0.1f;
    SPRAY_COLOR = {1.0f, 0.0f, 0.0f, 1.0f};
    SPRAY_GRADIANT = 0.5f;
    convertStringDate();
    InitUserOptions();
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_NAMED_Z_ON);
    // Low resolution fixes the width at 1024 and keeps the proportions: 1920 x 1080 becomes 1024 x
    // 576. This has to precede the focal length, the surface sizes and the window, which all read
    // WX or WY.
    if (LOWRESOLUTION && WX > 0 && WY > 0) {
        float ratio = (float)WX / (float)WY;
        WX = 1024;
        WY = (int)(1024.0f / ratio);
    }
    Render.focal = (float)WY * 0.7111111f;
    Decalage.Init(0, 0, 0);
    SecondarySurfaces();

    // On failure the function stops before any texture or vertex buffer is made, and CREATED is
    // not set by this call.
    if (Render.InitVideoWindowed(WX, WY, 3) < 0) return false;

    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_32BIT_PATH);
    Render.SetParams(RS_ENV_LAYERS, ENV_LAYERS_TWO);
    Render.SetParams(RS_ENV_SECOND_TEXTURE, ENV_SECOND_TEXTURE_ON);
    Render.SetParams(RS_VOLUME, VOLUME_ALTERNATIVE);
    Render.SetParams(RS_VOLUME, VOLUME_NAMED_H_OFF);
    Render.InitViewport();

    Scene.nbObjects = 0;
    Scene.nbAddedObjects = 0;
    Scene.API = &Render;
    Scene.ResetWorldObjectsAndTextures();
    // -1 stands for no selection, because 0 is a valid index.
    Scene.firstSelectedWorldObject = Scene.secondSelectedWorldObject = -1;
    Scene.InitLightmaps();
    Scene.SetEnviroPrecalc(Scene.EnviroPrecalc);
    Scene.init_shaders();
    Scene.SetParams(18);
    Scene.SetParams(16);
    Scene.BSPHighPrecision();
    Scene.CameraZoom = 10.0f;
    Scene.SetParams(3);
    Scene.SetParams(6);
    Scene.SetShadowVolumeLength(SHADOW_LENGTH_VALUE);

    CreateUsefulTextures();
    LIGHTCOLOR = MakeVector4(1.0f, 0.85f, 0.3f, 0.0f);
    Scene.LightColor[0] = LIGHTCOLOR.x;
    Scene.LightColor[1] = LIGHTCOLOR.y;
    Scene.LightColor[2] = LIGHTCOLOR.z;
    Scene.LightColor[3] = LIGHTCOLOR.w;
    InitTextureZero(0, 128);
    Scene.SetLowPrecision();

    InterfaceFont();

    Render.SetTextureGroup("ENVIRO");
    // PlayerStartUp loads the environment image beforehand. Without it 1100 and 1101 are not
    // created and the start-up carries on.
    if (ptr_enviro && probe.width > 0 && probe.height > 0) {
        Render.CreateTexture(1100, (int)probe.width, (int)probe.height, (char *)ptr_enviro, (int)probe.width,
                             (int)probe.height, 0);
        Render.CreateTexture(1101, (int)probe.width, (int)probe.height, (char *)ptr_enviro_glow,
                             (int)probe.width, (int)probe.height, 0);
    }
    Render.SetTextureGroup(nullptr);

    {
        // The mesh serves just to fill vbEnv and is released within this block, before any
        // drawing.
        CObject3D sphere;
        sphere.OpenSphere2(500.0f, 32, 0);
        vbEnv.CreateFrom2(&sphere, 135);
        sphere.Free();
    }
    Scene.CameraXDep = 512;
    Scene.CameraYDep = -128;

    // A builder runs on an empty object: the arrow of an earlier start goes.
    if (!objArrow) objArrow = new CObject3D;
    objArrow->Free();
    objArrow->Arrow(1.5f, 0.025f, 8);
    // The vertices are made white before vbArrow is filled from them; a later change would need
    // the buffer filled again.
    for (int i = 0; i < objArrow->nVertices; i++) objArrow->Vertices[i].SetDiffuse(1, 1, 1, 1);
    vbArrow.CreateFrom2(objArrow, 141);

    Render.SetTextureGroup("USEFULL2");
    PlainTexture(1090, 16, 255, 0, 0, 255);
    PlainTexture(1091, 16, 0, 255, 0, 255);
    PlainTexture(1092, 16, 0, 0, 255, 255);
    PlainTexture(1093, 16, 255, 0, 255, 255);
    PlainTexture(1094, 16, 255, 128, 255, 255);
    PlainTexture(1095, 16, 255, 255, 255, 255);
    Render.SetTextureGroup(nullptr);

    METABALLS.Init();
    // The slots are cleared without releasing what they point to, so physics objects of an earlier
    // run must be gone by now.
    for (int i = 0; i < PHYSIC_ENV_SLOTS; i++) EnvPhysic[i] = nullptr;
    // Raised while the scene resets below are still to come, so it does not mean that this
    // function has returned.
    CREATED = 1;
    GenereThunderBolt();
    Scene.ZFar = Render.farPlane;

    Scene.SetParams(18);
    // The script stays stopped while the scene loads; PlayerStartUp starts it once loading is
    // over.
    StopScriptAnim();
    AnimScript(0);
    Scene.AnimPlayed = 0;
    ANIM_DT = 0.0f;
    ANIM_KillReset();
    SCENE_CALCULATED = 0;
    // The flags are raised before Clean and again after it, leaving them at 1 for a later Clean
    // such as the one in PlayerShutDown, which raises none itself.
    Scene.CleanWorld = Scene.CleanAdded = Scene.CleanVegetals = Scene.CleanTextures = Scene.CleanLight = 1;
    Scene.Clean();
    // Free comes first because the assignment overwrites the members that refer to the old mesh.
    ReplicateAdded.Free();
    ReplicateAdded = CObject3D();
    Scene.CleanWorld = Scene.CleanAdded = Scene.CleanVegetals = Scene.CleanTextures = Scene.CleanLight = 1;
    Render.ReleaseLightmaps();
    InitTextureZero(0, 128);
    Scene.firstSelectedWorldObject = -1;
    lastWO = lastsWO = -1;
    Scene.FullRendering = 0;
    RESETANIM();
    TOGGLE_ADDED = 0;
    TOGGLE_SELECTION = 0;
    setParticulesEngine();
    Scene.shaders_init();
    return true;
}
