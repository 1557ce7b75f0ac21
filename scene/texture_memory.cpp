// Texture memory: releasing the slot copies that drawing no longer needs,
// the raw-data side file, the glow copies switched on and off, and the
// renderer textures of every slot made again.
#include "scene/scene_textures.h"

#include "core/image.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/scene_blocks.h"
#include "scene/scene_file.h"
#include "scene/scene_hooks.h"
#include "scene/scene_source.h"
#include "scene/vegetal.h"
#include "scene/vegetal_shadows.h"
#include "scene/wox.h"

#include <climits>
#include <cstdlib>
#include <cstring>


namespace {

// Takes the pointer by reference so that the owner's field itself becomes null. A second release
// then does nothing, and tests such as !t.pixels see an empty slot.
void FreePtr(uint8_t *&p) {
    free(p);
    p = nullptr;
}

// One record of the side file from the scene byte source into slot n; false
// for a record that is cut short or declares an impossible size (nothing of
// it is kept).
bool ReadRawRecord(WOX *w, int n, FILE *f, bool *mismatch) {
    // The layout is the one RawData(0) writes: slot number, width and height as int32, four bytes
    // per pixel, two int32 bump sizes, then one byte per bump pixel.
    int32_t head[3];
    if (Myfread(head, 1, sizeof(head), f) != (int)sizeof(head)) return false;
    if (head[0] != n) *mismatch = true;
    const int32_t width = head[1], height = head[2];
    // The pixels are read with one int count.
    if (width < 0 || height < 0 || (long long)width * height > INT_MAX / 4) return false;
    // The 8 extra bytes are the two bump sizes that must follow the pixels: a 256 x 128 texture
    // needs 131072 + 8 = 131080 bytes left. A negative count from MyfBytesLeft skips this test,
    // and the Myfread checks then catch a short record.
    const long long bytes = (long long)width * height * 4;
    const long long left = MyfBytesLeft(f);
    if (left >= 0 && bytes + 8 > left) return false;
    // At least one byte is asked for, so a null result means failure and not an empty image.
    uint8_t *px = (uint8_t *)malloc(bytes > 0 ? (size_t)bytes : 1);
    if (!px) return false;
    if (Myfread(px, 1, (int)bytes, f) != (int)bytes && bytes > 0) {
        free(px);
        return false;
    }
    int32_t bump[2];
    if (Myfread(bump, 1, sizeof(bump), f) != (int)sizeof(bump) || bump[0] < 0 || bump[1] < 0 ||
        (long long)bump[0] * bump[1] > INT_MAX) {
        free(px);
        return false;
    }
    const long long bb = (long long)bump[0] * bump[1];
    const long long left2 = MyfBytesLeft(f);
    // A bump size larger than what is left gives null without allocating, and so shares the
    // failure path of a failed malloc or a short read.
    uint8_t *map = (left2 >= 0 && bb > left2) ? nullptr : (uint8_t *)malloc(bb > 0 ? (size_t)bb : 1);
    if (!map || (bb > 0 && Myfread(map, 1, (int)bb, f) != (int)bb)) {
        free(px);
        free(map);
        return false;
    }
    // Nothing can fail from here on, so the slot's old buffers are freed only now. The slot then
    // owns px and map.
    TextureSlot &t = w->textures[n];
    free(t.pixels);
    t.pixels = px;
    t.width = width;
    t.height = height;
    BumpSlot &b = w->bumps[n];
    free(b.pixels);
    b.pixels = map;
    b.width = bump[0];
    b.height = bump[1];
    return true;
}

// Makes renderer texture n + 448 from the slot's pixels in memory. Without a renderer or pixels it
// leaves that texture alone.
void GlowCopy(WOX *w, int n) {
    TextureSlot &t = w->textures[n];
    if (!w->API || !t.pixels) return;
    IMAGE_DATAS img{t.pixels, (unsigned)t.width, (unsigned)t.height, 1, 0};
    uint8_t *glow = OverglowTexture(&img, t.glowColour, t.glowMode);
    // When no glow image comes back, texture n is duplicated, so that n + 448 is still requested
    // for this slot.
    if (glow) w->API->CreateTexture(n + 448, t.width, t.height, (char *)glow, t.width, t.height, 1);
    else w->API->DuplicateTexture(n + 448, n);
    free(glow);
}

}  // namespace

// Mode 0 moves raw and bump pixels to the side file; any other mode reads them back. Both
// directions walk the used slots in rising order, so the same slots must be in use both times or
// records and slots no longer match. With KeepRawPixels at 0 the file is not touched.
int WOX::RawData(int mode) {
    if (!DumpName[0]) return -1;
    DumpName[sizeof(DumpName) - 1] = 0;
    if (KeepRawPixels == 0) return 0;
    if (mode == 0) {
        FILE *f = fopen(DumpName, "wb");
        if (!f) return -1;  // the pixels stay where they are
        RawPixelsInMemory = 0;
        for (int32_t n = 0; n < WOX_TEXTURE_SLOTS; n++) {
            TextureSlot &t = textures[n];
            if (!t.used) continue;
            BumpSlot &b = bumps[n];
            const bool px = t.pixels != nullptr;
            const bool bx = b.pixels != nullptr;
            // A missing image is written with size 0 x 0, so each used slot still has a record and
            // the reader stays in step.
            const int32_t head[3] = {n, px ? t.width : 0, px ? t.height : 0};
            fwrite(head, 4, 3, f);
            if (px) fwrite(t.pixels, 4, (size_t)t.width * t.height, f);
            const int32_t bump[2] = {bx ? b.width : 0, bx ? b.height : 0};
            fwrite(bump, 4, 2, f);
            if (bx) fwrite(b.pixels, 1, (size_t)b.width * b.height, f);
            FreePtr(t.pixels);
            FreePtr(b.pixels);
        }
        fclose(f);
        return 0;
    }
    RawPixelsInMemory = 1;
    // When MyFILEBuffer is set no file is opened: f stays null, and the buffer is dropped at the
    // end through SetWOXTemporaryFile instead of fclose.
    const bool fromMemory = MyFILEBuffer != nullptr;
    FILE *f = fromMemory ? nullptr : fopen(DumpName, "rb");
    if (!fromMemory && !f) return -1;
    int result = 0;
    bool mismatch = false;
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        if (!textures[n].used) continue;
        // A bad record ends the loop, because the start of the next one can't be found. Slots read
        // before it keep their new pixels.
        if (!ReadRawRecord(this, n, f, &mismatch)) {
            result = -1;
            break;
        }
    }
    // A record bearing another slot's number is still stored in slot n; only the return value
    // reports it.
    if (mismatch) result = -1;
    if (fromMemory) SetWOXTemporaryFile(nullptr);
    else fclose(f);
    return result;
}

// Raw and bump pixels are kept, so ReloadTexturesSnd can still rebuild the renderer's textures
// after this call.
void WOX::FreeRessourcesForRealtimeExceptRawTexture() {
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        TextureSlot &t = textures[n];
        if (!t.used) continue;
        free(t.png);
        free(t.jpeg2000);
        free(bumps[n].jpeg2000);
        free(t.spare);
        t.png = t.jpeg2000 = nullptr;
        t.pngSize = t.jpeg2000Size = 0;
        bumps[n].jpeg2000 = nullptr;
        bumps[n].jpeg2000Size = 0;
        t.spare = nullptr;
        t.spareFlag = 0;
        FreePtr(t.glowPixels);
    }
    // A bump slot can be in use while the texture slot of the same number is not, and the loop
    // above skips those. Pointers it already cleared are null here, so freeing them again is
    // harmless.
    for (BumpSlot &b : bumps)
        if (b.used) {
            free(b.jpeg2000);
            b.jpeg2000 = nullptr;
            b.jpeg2000Size = 0;
        }
    for (int i = 0; i < nbObjects && i < WOX_MAX_OBJECTS; i++)
        if (objects[i]) objects[i]->Underwater = strstr(objects[i]->Name, "UNDERWATER") ? 1 : 0;
    FreeUnusedPlantData();
}

void WOX::FreeUnusedPlantData() {
    if (LightingMode < 0) return;
    for (int i = 0; i < nVegetals && i < WOX_MAX_OBJECTS; i++)
        for (CVegetal *p : Vegetals[i])
            if (p) p->freeUnusefullStuffs();
}

// Unlike the release for all slots, this one also drops the raw and bump pixels, so a later
// ReloadTexturesSnd skips slot n.
void WOX::FreeRessourcesTextureSingleForRealtime(int n) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS || !textures[n].used) return;
    TextureSlot &t = textures[n];
    free(t.png);
    free(t.jpeg2000);
    free(t.spare);
    t.png = t.jpeg2000 = nullptr;
    t.pngSize = t.jpeg2000Size = 0;
    t.spare = nullptr;
    t.spareFlag = 0;
    FreePtr(t.glowPixels);
    FreePtr(t.pixels);
    FreePtr(bumps[n].pixels);
}

// ShiftedTextures remembers the state, so repeating the same call neither builds nor frees the
// copies twice. ReloadTexturesSnd reads it to decide whether to renew them.
void WOX::ShiftTexture(bool on) {
    if (on) {
        if (ShiftedTextures == 0) {
            if (API) API->SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
            for (int n = 0; n < WOX_TEXTURE_SLOTS; n++)
                if (textures[n].used) GlowCopy(this, n);
        }
        ShiftedTextures = 1;
    } else {
        if (ShiftedTextures == 1 && API)
            for (int n = 0; n < WOX_TEXTURE_SLOTS; n++)
                if (textures[n].used) API->FreeTexture(n + 448);
        ShiftedTextures = 0;
    }
}

void WOX::ReloadTexturesSnd() {
    if (API) API->SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        TextureSlot &t = textures[n];
        // Pixels released to the side file or for real time leave the
        // renderer's texture as it is.
        if (!t.used || !t.pixels || !API) continue;
        API->CreateTexture(n, t.width, t.height, (char *)t.pixels, t.width, t.height, 1);
        if (ShiftedTextures) GlowCopy(this, n);
    }
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        BumpSlot &b = bumps[n];
        if (b.used && b.pixels) CreateBumpMap(n, (char *)b.pixels, b.width, b.height);
    }
}

void WOX::ReloadTextures() {
    ReloadTexturesSnd();
    InitLightmaps();
    UploadLightmapWorldObjects();
    ShadowMapsVegetalsReload();
}

void WOX::ShadowMapsVegetalsReload() {
    // With no plants only the precision setting is applied again, and the shaded bump copies below
    // are not made.
    if (nVegetals == 0) {
        if (HighPrecision != 0) SetHighPrecision();
        else SetLowPrecision();
        return;
    }
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        const BumpSlot &b = bumps[n];
        // No shaded copy without the height map it is made from.
        if (textures[n].used && b.pixels) GenerateFakeBumpTexture(n, (char *)b.pixels, b.width, b.height);
    }
    for (int i = 0; i < nVegetals && i < WOX_MAX_OBJECTS; i++) {
        const VegetalRecord *rec = (const VegetalRecord *)VegetalRecords[i];
        if (!rec) continue;
        // Words 5 and 9 of the record are floats (a shape parameter and the
        // plant's size).
        float shape, size;
        // memcpy reads the word's bits as a float without breaking the aliasing rules.
        memcpy(&shape, &rec->words[5], 4);
        memcpy(&size, &rec->words[9], 4);
        // Written as a negated test so that a value that is not a number is skipped too.
        if (!(shape > 0.0f)) continue;
        const int l = VegetalShadowSide[i];
        const uint8_t *map = (const uint8_t *)VegetalShadowData[i];
        const int s = VegetalShadowMapSize(VegetalShadowSize, size);
        // The buffer below is sized for side s but filled with side l, so l must not exceed s.
        if (!map || l <= 0 || l > s) continue;
        uint8_t *px = (uint8_t *)calloc((size_t)s * s * 4, 1);
        if (!px) continue;
        for (int r = 0; r < l; r++)
            for (int c = 0; c < l; c++) {
                // Rows are packed l pixels apart, not s, to match the l x l upload: with l = 64,
                // row 2, column 3 is pixel 131, at byte 524. Colour is white and the shadow value
                // goes into alpha.
                uint8_t *p = px + ((size_t)r * l + c) * 4;
                p[0] = p[1] = p[2] = 255;
                p[3] = map[(size_t)r * l + c];
            }
        if (API) API->CreateTexture(VegetalShadowTextureBase + i, l, l, (char *)px, l, l, 1);
        free(px);
    }
}
