// Texture slots: the texture block of the scene file, the decoding of stored
// images on the loader's worker pool, the glow copies, the downscaling and
// the slot services of the script built-ins.
#include "scene/scene_textures.h"

#include "core/image.h"
#include "core/jpeg2000.h"
#include "core/png.h"
#include "render/3d_api_base.h"
#include "scene/scene_blocks.h"
#include "scene/scene_file.h"
#include "scene/texture_pool.h"
#include "scene/wox.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Nonzero makes WriteTextureBlock encode the pixels of a slot without a stored JPEG 2000 copy as
// JPEG 2000, but only when the header's jpeg2000Selector is set. The writer reads it and does not
// reset it.
int WOXSaveJpeg2000Request = 0;

namespace {

const char *WHAT = "texture block";

// Glow tables 0 to 2 as every load start fills them.
void EnsureGlowTables() {
    // The last entries of tables 1 and 2 show whether the tables are filled: 255 x 255 x 255 /
    // 65536 truncates to 253 and 255 x 255 / 256 to 254.
    if (precalc_colors[256 + 255] == 253 && precalc_colors[512 + 255] == 254) return;
    for (int i = 0; i < 256; i++) {
        // The tables darken middle values far more than bright ones: 128 becomes 16, 32 and 64 in
        // tables 0, 1 and 2, while 255 becomes 255, 253 and 254.
        const double x = i / 255.0;
        precalc_colors[i] = (int)(255.0 * x * x * x * x);
        precalc_colors[256 + i] = (int)((double)i * i * i / 65536.0);
        precalc_colors[512 + i] = (int)((double)i * i / 256.0);
    }
}

// Frees what slot n holds (copies, pixels, glow pixels, external data) and
// leaves it empty; the renderer's textures are not touched.
void ClearSlotData(TextureSlot &t) {
    free(t.png);
    free(t.jpeg2000);
    free(t.pixels);
    free(t.glowPixels);
    free(t.externalData);
    free(t.spare);
    // Drops the freed pointers, so clearing the same slot again does not free them twice.
    t = TextureSlot();
}

// An 8 x 8 opaque white image: what a stored copy that cannot be decoded
// gives, as the PNG reader does for an absurd size.
void WhiteImage(IMAGE_DATAS *img) {
    img->data = (unsigned char *)malloc(8 * 8 * 4);
    if (img->data) memset(img->data, 255, 8 * 8 * 4);
    // When memory runs out the size becomes 0 x 0 with null data, which ReDim and
    // UploadTextureSlot pass over.
    img->width = img->height = img->data ? 8 : 0;
    img->alpha = 0;
    img->grey = 0;
}

// A grey image widened to RGBA, alpha a.
void GreyToRGBA(IMAGE_DATAS *img, int a) {
    const size_t n = (size_t)img->width * img->height;
    unsigned char *p = (unsigned char *)malloc(n * 4 + 1);
    if (!p) return;
    for (size_t i = 0; i < n; i++) {
        p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = img->data[i];
        p[4 * i + 3] = (unsigned char)a;
    }
    free(img->data);
    img->data = p;
    img->grey = 0;
    // Marks the image as having no alpha of its own, so UploadTextureSlot later fills the alpha
    // from the slot's opacity.
    img->alpha = 0;
}

// Serves both as the test for whether workers are needed and as the filter given to
// LOADTEXTURE_RunJobs, so slots holding only pixels are not decoded over.
bool HasStoredCopy(WOX *w, int n) {
    const TextureSlot &t = w->textures[n];
    return t.used && (t.png || t.jpeg2000);
}

// The PNG file image of an RGBA slot image into a new malloc buffer; null
// when it cannot be encoded.
char *EncodePNG(const TextureSlot &t, int *size) {
    *size = 0;
    if (!t.pixels || t.width <= 0 || t.height <= 0) return nullptr;
    IMAGE_DATAS img{t.pixels, (unsigned)t.width, (unsigned)t.height, 1, 0};
    // The buffer keeps this upper bound as its capacity; *size tells how many bytes of it are the
    // PNG file. The caller frees the buffer.
    const size_t cap = PNG_BOUND(&img);
    char *out = (char *)malloc(cap);
    if (!out) return nullptr;
    if (!COMPRESS_PNG_ALPHA(&img, 0, out, cap, size)) {
        free(out);
        *size = 0;
        return nullptr;
    }
    return out;
}

// Renderer texture n + 448 is the glow copy of slot n, so slot 3 has 451. Without glow pixels, as
// with glow mode 0, it duplicates texture n, so texture n has to be created before this is called.
void CreateGlowCopy(WOX *w, int n, const uint8_t *glow, int alpha) {
    C3DAPIBASE *api = w->API;
    if (!api) return;
    const TextureSlot &t = w->textures[n];
    if (glow) api->CreateTexture(n + 448, t.width, t.height, (char *)glow, t.width, t.height, alpha);
    else api->DuplicateTexture(n + 448, n);
}

}  // namespace

// Returns a new RGBA buffer that the caller frees, or null for a mode outside 1 to 3, a grey image
// or lack of memory. Colours go through one 256-entry table per channel and alpha is copied
// unchanged. CreateGlowCopy takes a null result as a request for a plain duplicate.
uint8_t *OverglowTexture(IMAGE_DATAS *image, uint16_t colour, int mode) {
    if (mode < 1 || mode > 3 || !image || !image->data || image->grey) return nullptr;
    const size_t n = (size_t)image->width * image->height;
    uint8_t *out = (uint8_t *)malloc(n * 4 + 1);
    if (!out) return nullptr;
    EnsureGlowTables();
    uint8_t r[256], g[256], b[256];
    if (mode == 3) {
        // The gain tables belong to this call: workers make glow copies at
        // the same time.
        const int gr = colour & 15, gg = (colour >> 4) & 15, gb = (colour >> 8) & 15;
        for (int i = 0; i < 256; i++) {
            // Gains count in quarters: 4 keeps a value and 8 doubles it, so 200 with gain 8 gives
            // 400 and is capped at 255. Red uses the lowest four bits of colour, so 0x048 doubles
            // red, keeps green and turns blue black.
            r[i] = (uint8_t)((i * gr) >> 2 > 255 ? 255 : (i * gr) >> 2);
            g[i] = (uint8_t)((i * gg) >> 2 > 255 ? 255 : (i * gg) >> 2);
            b[i] = (uint8_t)((i * gb) >> 2 > 255 ? 255 : (i * gb) >> 2);
        }
    } else {
        // Modes 1 and 2 pick the table of the same number; mode 0 has already returned null.
        const int *table = precalc_colors + 256 * mode;
        for (int i = 0; i < 256; i++) r[i] = g[i] = b[i] = (uint8_t)(table[i] & 0xff);
    }
    const uint8_t *src = image->data;
    for (size_t i = 0; i < n; i++) {
        out[4 * i] = r[src[4 * i]];
        out[4 * i + 1] = g[src[4 * i + 1]];
        out[4 * i + 2] = b[src[4 * i + 2]];
        out[4 * i + 3] = src[4 * i + 3];
    }
    return out;
}

// Shrinks the image to a square without keeping its proportions: 1024 x 600 with flag 0x100
// becomes 256 x 256. An image not larger than the chosen side in both directions is left alone, as
// it is when memory runs out.
void ReDim(IMAGE_DATAS *image, unsigned flags) {
    if (!image || !image->data) return;
    const long long w = image->width, h = image->height;
    const int m = (w > 2048 && h > 2048) ? 2 : 1;
    int side = 0;
    const int candidates[3][2] = {{0x1000, 128}, {0x100, 256}, {0x800, 512}};
    for (const auto &c : candidates) {
        const int s = c[1] * m;
        // The largest side that fits wins: flags 0x1000 and 0x100 together turn 1024 x 1024 into
        // 256 x 256. For 4096 x 4096 the factor m doubles the sides, giving 512 x 512.
        if ((flags & (unsigned)c[0]) && w > s && h > s && s > side) side = s;
    }
    if (side == 0) return;
    const int bpp = image->grey ? 1 : 4;
    unsigned char *out = (unsigned char *)malloc((size_t)side * side * bpp);
    if (!out) return;
    const unsigned char *src = image->data;
    for (int i = 0; i < side; i++) {
        // Ties the first output row to source row 0 and the last to row h - 1. From 1024 rows to
        // 256, row 1 reads 1023 / 255 = 4 and row 255 reads 1023, where y1 has to stay at y
        // because there is no row 1024.
        const long long y = (h - 1) * i / (side - 1);
        const long long y1 = y + 1 < h ? y + 1 : y;
        for (int j = 0; j < side; j++) {
            const long long x = (w - 1) * j / (side - 1);
            const long long x1 = x + 1 < w ? x + 1 : x;
            for (int c = 0; c < bpp; c++) {
                // Averages a 2 x 2 block at the sampled position, not the whole area the output
                // pixel covers. The sum is at most 4 x 255 = 1020, which the shift brings back to
                // 255.
                const int s = src[(y * w + x) * bpp + c] + src[(y * w + x1) * bpp + c] +
                              src[(y1 * w + x) * bpp + c] + src[(y1 * w + x1) * bpp + c];
                out[((size_t)i * side + j) * bpp + c] = (unsigned char)(s >> 2);
            }
        }
    }
    free(image->data);
    image->data = out;
    image->width = image->height = (unsigned)side;
}

// Runs on a pool worker, or on the main thread when a worker could not be started. It therefore
// changes only slot n and makes no renderer call; UploadTextureSlot does that once the pool has
// ended.
void DecodeTextureSlot(WOX *w, int n, unsigned flags) {
    TextureSlot &t = w->textures[n];
    // Turns opacity in percent into an alpha value: 100 gives 255 and 50 gives 127.
    const int v = t.opacity * 255 / 100;
    IMAGE_DATAS img{};
    if (t.jpeg2000) {
        READ_JPEG2000((const unsigned char *)t.jpeg2000, (unsigned)t.jpeg2000Size, &img, 6, v);
        // The JPEG 2000 copy takes precedence, and dropping the PNG leaves the slot with a single
        // stored copy.
        if (t.png) {
            free(t.png);
            t.png = nullptr;
            t.pngSize = 0;
        }
    } else if (t.png) {
        _READ_PNG_FROM_MEM(t.png, (size_t)t.pngSize, &img, 6, v);
    }
    // A copy that yields no image does not fail the load: the slot gets the white image and
    // loading goes on.
    if (!img.data || img.width == 0 || img.height == 0) {
        free(img.data);
        WhiteImage(&img);
    } else if (img.grey) {
        GreyToRGBA(&img, v);
    }
    ReDim(&img, flags);
    // Made after ReDim, so the glow pixels have the same size as the slot, which is the size
    // CreateGlowCopy passes on for them.
    if (w->ShiftedTextures && !(flags & WOX_LOAD_STOP_AFTER_IMAGES)) {
        free(t.glowPixels);
        t.glowPixels = OverglowTexture(&img, t.glowColour, t.glowMode);
    }
    free(t.pixels);
    // The slot takes over the buffer, so img.data must not be freed from here on.
    t.pixels = img.data;
    t.alpha = img.alpha ? 1 : 0;
    t.width = (int32_t)img.width;
    t.height = (int32_t)img.height;
}

namespace {
// The job number is the slot number, so different jobs work on different slots.
void TextureJob(LoadTextureRecord *r, int n) { DecodeTextureSlot(r->scene, n, (unsigned)r->flags); }
}  // namespace

void *LOADTEXTURE_ThreadObj(void *record) {
    // Has to serve the same job function that ReadTextureBlock hands to LOADTEXTURE_Start, since
    // the main thread calls that one for workers that could not be started.
    LOADTEXTURE_Serve((LoadTextureRecord *)record, TextureJob);
    return nullptr;
}

// Call it only after the slot's decoding has finished, since it rewrites the alpha of the pixels
// in place before handing them over. A slot without pixels creates no texture.
void UploadTextureSlot(WOX *w, int n, unsigned flags) {
    TextureSlot &t = w->textures[n];
    const int v = t.opacity * 255 / 100;
    PNG_Opacity = v;
    if (!t.pixels || t.width <= 0 || t.height <= 0) return;
    const size_t count = (size_t)t.width * t.height;
    int alpha = 1;
    if (w->AlphaOverride == 1) {
        // A table entry of 0 or more replaces the alpha of every pixel; a negative one keeps the
        // decoded alpha. In this mode the slot's opacity is not written into the pixels.
        if (w->AlphaOverrideTable[n] >= 0)
            for (size_t i = 0; i < count; i++) t.pixels[4 * i + 3] = (uint8_t)(w->AlphaOverrideTable[n] & 0xff);
    } else if (!t.alpha) {
        // An image without its own alpha takes the slot's opacity in every pixel, 127 for 50
        // percent. Only at opacity 100 is the texture created without alpha.
        for (size_t i = 0; i < count; i++) t.pixels[4 * i + 3] = (uint8_t)v;
        alpha = t.opacity != 100 ? 1 : 0;
    }
    C3DAPIBASE *api = w->API;
    if (api) api->CreateTexture(n, t.width, t.height, (char *)t.pixels, t.width, t.height, alpha);
    if (!(flags & WOX_LOAD_STOP_AFTER_IMAGES) && w->ShiftedTextures) {
        const int glowAlpha = (t.opacity == 100 && !t.alpha) ? 0 : 1;
        CreateGlowCopy(w, n, t.glowPixels, glowAlpha);
        free(t.glowPixels);
        t.glowPixels = nullptr;
    }
}

// ---------------------------------------------------------------------------
// The texture block.

long long RawSlotBytes(FILE *f, const char *what, int n, int32_t width, int32_t height, int bpp) {
    // The bytes of the slot are read with one int count.
    const long long bytes = (long long)width * height * bpp;
    if (width < 0 || height < 0 || bytes > INT_MAX)
        return BlockFail("%s: slot %d of %d x %d pixels", what, n, width, height), -1;
    // The comma expression reports the failure and still returns -1, the value callers test for.
    if (!BlockFits(bytes, f)) return BlockFail("%s: slot %d beyond the file", what, n), -1;
    return bytes;
}

// Gives a slot number from 0 to 223, RAW_SLOTS_END at the closing -1, or RAW_SLOTS_FAILED after
// reporting the reason, so the caller tests for the two special values before using it as an
// index.
int ReadRawSlotNumber(FILE *f, const char *what) {
    int32_t n = 0;
    if (!BlockReadValue(n, f)) return BlockFail("%s: truncated", what), RAW_SLOTS_FAILED;
    if (n == -1) return RAW_SLOTS_END;
    if (n < 0 || n >= WOX_TEXTURE_SLOTS) return BlockFail("%s: slot %d outside 0 to 223", what, n), RAW_SLOTS_FAILED;
    return n;
}

// A slot of 0 bytes still gets a one-byte buffer, so null means only that memory ran out. After a
// failed read the buffer stays in *pixels, and the owner of the slot frees it.
bool ReadRawSlotPixels(FILE *f, const char *what, long long bytes, uint8_t **pixels) {
    *pixels = (uint8_t *)malloc(bytes > 0 ? (size_t)bytes : 1);
    if (!*pixels) return BlockFail("%s: out of memory", what);
    if (!BlockRead(*pixels, (int)bytes, f)) return BlockFail("%s: truncated", what);
    return true;
}

// Reads one of two layouts chosen by the header: raw pixels, uploaded slot by slot, or stored
// images, which are all read first, then decoded by the pool and finally uploaded. It returns
// false after reporting a refused block; slots read up to then keep their data.
bool ReadTextureBlock(WOX *w, unsigned flags, FILE *f) {
    const WOXHeader &h = w->Header;
    if (h.textureVersion <= 0) return true;
    const bool discard = (flags & WOX_LOAD_DISCARD_IMAGES) != 0;
    C3DAPIBASE *api = w->API;
    if (api) api->SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
    bool read[WOX_TEXTURE_SLOTS] = {};

    if (h.rawPixels) {
        for (;;) {
            const int n = ReadRawSlotNumber(f, WHAT);
            if (n == RAW_SLOTS_FAILED) return false;
            if (n == RAW_SLOTS_END) break;
            int32_t kind = 0, width = 0, height = 0;
            uint8_t opacity = 0, glowMode = 0;
            uint16_t glowColour = 0;
            if (!BlockReadValue(kind, f) || !BlockReadValue(opacity, f) || !BlockReadValue(glowMode, f) ||
                !BlockReadValue(glowColour, f) || !BlockReadValue(width, f) || !BlockReadValue(height, f))
                return BlockFail("%s: truncated", WHAT);
            const long long bytes = RawSlotBytes(f, WHAT, n, width, height, 4);
            if (bytes < 0) return false;
            TextureSlot &t = w->textures[n];
            ClearSlotData(t);
            t.used = 1;  // a refused block frees what the slot holds
            if (!ReadRawSlotPixels(f, WHAT, bytes, &t.pixels)) return false;
            // The pixels are read even when they are discarded, because the next slot number
            // follows them in the file.
            if (discard) {
                ClearSlotData(t);
                continue;
            }
            t.used = 1;
            t.kind = kind;
            t.opacity = opacity;
            t.glowMode = glowMode;
            t.glowColour = glowColour;
            t.width = width;
            t.height = height;
            // An entry with an empty image keeps its slot in use but creates no texture.
            if (api && width > 0 && height > 0) {
                api->CreateTexture(n, width, height, (char *)t.pixels, width, height, 1);
                if (w->ShiftedTextures) {
                    IMAGE_DATAS img{t.pixels, (unsigned)width, (unsigned)height, 1, 0};
                    uint8_t *glow = OverglowTexture(&img, glowColour, glowMode);
                    CreateGlowCopy(w, n, glow, 1);
                    free(glow);
                }
            }
        }
        return true;
    }

    w->RawPixelsInMemory = 1;
    for (;;) {
        int32_t n = 0;
        do {
            if (!BlockReadValue(n, f)) return BlockFail("%s: truncated", WHAT);
        } while (n == -2);
        if (n == -1) break;
        if (n < 0 || n >= WOX_TEXTURE_SLOTS) return BlockFail("%s: slot %d outside 0 to 223", WHAT, n);
        int kind = 0, form = 0;
        if (h.textureVersion == 2) {
            uint32_t word = 0;
            if (!BlockReadValue(word, f)) return BlockFail("%s: truncated", WHAT);
            // The low half of the word is a signed kind and the high half the storage form:
            // 0x0002FFFF gives kind -1 and form 2.
            kind = (int16_t)(word & 0xffff);
            form = (int)(word >> 16);
        }
        uint8_t opacity = 0, glowMode = 0;
        uint16_t glowColour = 0;
        if (!BlockReadValue(opacity, f) || !BlockReadValue(glowMode, f) || !BlockReadValue(glowColour, f))
            return BlockFail("%s: truncated", WHAT);
        TextureSlot &t = w->textures[n];
        // If a slot number comes twice, the first entry is freed here and the last one stays.
        ClearSlotData(t);
        t.kind = kind;
        t.storageForm = form;
        t.opacity = opacity;
        t.glowMode = glowMode;
        t.glowColour = glowColour;
        PNG_Opacity = opacity * 255 / 100;
        // Form 0 leaves the choice to the header: JPEG 2000 (2) when its selector is set, else PNG
        // (1). With a form other than 0, 1 or 2 no image bytes are read and the slot stays without
        // a stored copy.
        const int stored = form == 0 ? (h.jpeg2000Selector ? 2 : 1) : form;
        if (stored == 1 || stored == 2) {
            int32_t c = 0;
            if (!BlockReadValue(c, f)) return BlockFail("%s: truncated", WHAT);
            if (!BlockFits(c, f)) return BlockFail("%s: slot %d image of %d bytes beyond the file", WHAT, n, c);
            char *bytes = (char *)malloc((size_t)c + 1);
            if (!bytes) return BlockFail("%s: out of memory", WHAT);
            if (!BlockRead(bytes, c, f)) {
                free(bytes);
                return BlockFail("%s: truncated", WHAT);
            }
            bytes[c] = 0;
            if (stored == 1) {
                t.png = bytes;
                t.pngSize = c;
            } else {
                t.jpeg2000 = bytes;
                t.jpeg2000Size = c;
            }
        }
        t.used = 1;
        read[n] = true;
    }
    // Only slots filled by this block are cleared, and only after the closing -1, so the file
    // stands at what follows the block.
    if (discard) {
        for (int n = 0; n < WOX_TEXTURE_SLOTS; n++)
            if (read[n]) ClearSlotData(w->textures[n]);
        return true;
    }

    bool any = false;
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) any |= HasStoredCopy(w, n);
    // Without a stored copy to decode, no threads are started.
    if (any) {
        LOADTEXTURE_Prepare(w, flags);
        LOADTEXTURE_Start(LOADTEXTURE_ThreadObj, TextureJob);
        LOADTEXTURE_RunJobs(WOX_TEXTURE_SLOTS, HasStoredCopy, w);
    }
    // LOADTEXTURE_RunJobs has joined the workers by now, so the decoded pixels are complete.
    // Uploading here keeps the renderer calls on the loading thread.
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++)
        if (w->textures[n].used) UploadTextureSlot(w, n, flags);
    return true;
}

bool WritableTextureBlock(WOX *, int) { return true; }

// Writes the layouts that ReadTextureBlock reads, so the order and size of the fields must change
// in both together. Either layout ends with slot number -1; version 0 writes nothing, not even
// that.
void WriteTextureBlock(WOX *w, FILE *f, CDataContainer *, int flags) {
    const WOXHeader &h = w->Header;
    if (h.textureVersion == 0) return;
    const int32_t end = -1;
    if (h.rawPixels) {
        for (int32_t n = 0; n < WOX_TEXTURE_SLOTS; n++) {
            const TextureSlot &t = w->textures[n];
            if (!t.used) continue;
            // Pixels moved to the side file are not here: the entry says so
            // with an empty image.
            const bool px = t.pixels && t.width > 0 && t.height > 0;
            const int32_t width = px ? t.width : 0, height = px ? t.height : 0;
            BlockWriteValue(n, f);
            BlockWriteValue(t.kind, f);
            BlockWriteValue(t.opacity, f);
            BlockWriteValue(t.glowMode, f);
            BlockWriteValue(t.glowColour, f);
            BlockWriteValue(width, f);
            BlockWriteValue(height, f);
            BlockWrite(t.pixels, (size_t)width * height * 4, f);
        }
        BlockWriteValue(end, f);
        return;
    }
    const bool request = WOXSaveJpeg2000Request != 0;
    for (int32_t n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        const TextureSlot &t = w->textures[n];
        // Slots with a name are left out of this layout, though the raw layout above writes them.
        if (!t.used || t.name) continue;
        const bool px = t.pixels && t.width > 0 && t.height > 0;
        BlockWriteValue(n, f);
        if (h.jpeg2000Selector) {
            // What follows: the stored JPEG 2000 copy, a JPEG 2000 encoding
            // of the pixels when one was asked for, else PNG.
            const bool j2k = t.jpeg2000 || (request && px);
            if (h.textureVersion == 2) {
                // Packs the word as the reader splits it: kind 5 with a JPEG 2000 image gives
                // 0x00020005, with PNG 0x00010005. The mask keeps a negative kind from spilling
                // into the storage form.
                const uint32_t word = ((uint32_t)(j2k ? 2 : 1) << 16) + (uint32_t)(t.kind & 0xffff);
                BlockWriteValue(word, f);
            }
            BlockWriteValue(t.opacity, f);
            BlockWriteValue(t.glowMode, f);
            BlockWriteValue(t.glowColour, f);
            if (t.jpeg2000) {
                BlockWriteValue(t.jpeg2000Size, f);
                BlockWrite(t.jpeg2000, (size_t)t.jpeg2000Size, f);
                continue;
            }
            if (j2k) {
                IMAGE_DATAS img{t.pixels, (unsigned)t.width, (unsigned)t.height, t.alpha ? 1 : 0, 0};
                if (WRITE_JPEG2000(f, &img, (flags & WOX_SAVE_NORMAL_LEVEL) ? 10 : 50) != 0) {
                    // The reader expects a byte count at this place, so a failed encoding is given
                    // a count of zero.
                    const int32_t zero = 0;
                    BlockWriteValue(zero, f);
                }
                continue;
            }
        } else {
            if (h.textureVersion == 2) {
                // Storage form 0 makes the reader go by the header, whose selector is 0 in this
                // branch, so it takes the image as PNG.
                const uint32_t word = (uint32_t)(t.kind & 0xffff);
                BlockWriteValue(word, f);
            }
            BlockWriteValue(t.opacity, f);
            BlockWriteValue(t.glowMode, f);
            BlockWriteValue(t.glowColour, f);
        }
        if (t.png) {
            BlockWriteValue(t.pngSize, f);
            BlockWrite(t.png, (size_t)t.pngSize, f);
        } else {
            // A slot filled by a script keeps no stored copy: its pixels are
            // stored as PNG.
            int32_t size = 0;
            char *png = EncodePNG(t, &size);
            // When the pixels cannot be encoded, png is null and size 0, so the entry is a zero
            // count without image bytes.
            BlockWriteValue(size, f);
            BlockWrite(png, (size_t)size, f);
            free(png);
        }
    }
    BlockWriteValue(end, f);
}

// ---------------------------------------------------------------------------
// Slot services.

void WOX::InitTexture(int n, char *rgba, int w, int h) {
    // Copies the caller's pixels, so rgba stays the caller's. Only the slot's memory changes; the
    // renderer's textures are left as they are.
    if (n < 0 || n >= WOX_TEXTURE_SLOTS || !rgba || w <= 0 || h <= 0) return;
    TextureSlot &t = textures[n];
    if (t.used) {
        free(t.pixels);
        free(t.jpeg2000);
        free(t.png);
        t.pixels = nullptr;
        t.jpeg2000 = nullptr;
        t.png = nullptr;
        t.pngSize = t.jpeg2000Size = 0;
    }
    t.used = 1;
    t.alpha = 1;
    t.opacity = 100;
    t.glowMode = 0;
    t.glowColour = 0;
    t.spare = nullptr;
    t.width = w;
    t.height = h;
    const size_t bytes = (size_t)w * h * 4;
    t.pixels = (uint8_t *)malloc(bytes);
    if (t.pixels) memcpy(t.pixels, rgba, bytes);
    int size = 0;
    // Encoding now gives the slot a stored copy that WriteTextureBlock can write as it stands. If
    // the pixel buffer could not be made, the result is null with size 0.
    t.png = EncodePNG(t, &size);
    t.pngSize = size;
    // Without this the writer of stored images would skip the slot, as it does for slots with a
    // name.
    t.name = nullptr;
    changed[n][0] = 1;
}

void WOX::EraseTexture(int n) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS) return;
    TextureSlot &t = textures[n];
    if (t.used == 1) {
        free(t.png);
        free(t.externalData);
        free(t.jpeg2000);
        // With KeepRawPixels set the buffer stays in the slot, even though the slot is marked free
        // below.
        if (!KeepRawPixels) {
            free(t.pixels);
            t.pixels = nullptr;
        }
        t.png = t.jpeg2000 = t.externalData = nullptr;
        t.pngSize = t.jpeg2000Size = t.externalSize = 0;
        t.spareFlag = 0;
        free(t.glowPixels);
        t.glowPixels = nullptr;
        if (API) {
            // The glow copy at n + 448 goes together with its texture.
            API->FreeTexture(n);
            API->FreeTexture(n + 448);
            if (SunShadedBumps) API->FreeTexture(n + 1344);
        }
        free(t.spare);
        t.spare = nullptr;
    }
    t.used = 0;
}

void WOX::UpdateTextureFromRaw(int n) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS) return;
    EnsureGlowTables();
    TextureSlot &t = textures[n];
    if (!API || !t.pixels || t.width <= 0 || t.height <= 0) return;
    // Frees the old texture and its glow copy before both are created again from the slot's
    // current pixels.
    if (API->IsActiveTexture(n)) {
        API->FreeTexture(n);
        API->FreeTexture(n + 448);
    }
    API->CreateTexture(n, t.width, t.height, (char *)t.pixels, t.width, t.height, 1);
    IMAGE_DATAS img{t.pixels, (unsigned)t.width, (unsigned)t.height, 1, 0};
    uint8_t *glow = OverglowTexture(&img, t.glowColour, t.glowMode);
    // Follows the creation of texture n, because for a null glow the copy is duplicated from that
    // texture.
    CreateGlowCopy(this, n, glow, 1);
    free(glow);
}
