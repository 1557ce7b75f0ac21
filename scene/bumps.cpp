// Bump slots: the bump-map block of the scene file with its decoding
// workers, the legacy packed block, the bump slot services and the bump
// (normal) maps built from the height maps.
#include "scene/scene_textures.h"

#include "core/image.h"
#include "core/inflate_records.h"
#include "core/jpeg2000.h"
#include "render/3d_api_base.h"
#include "scene/scene_blocks.h"
#include "scene/scene_file.h"
#include "scene/texture_pool.h"
#include "scene/wox.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Reads, writes and edits the scene's table of height maps, one slot per texture number. Loading
// first takes the block off the file into the slots; JPEG 2000 streams wait there until jobs turn
// them into pixels through DecodeBumpSlot, and then each filled slot goes through ReDim to
// CreateBumpMap. Raw-pixel files skip the waiting and build each map as it is read. Saving walks
// the same slots and has to mirror the reader's branches word for word. A slot owns its malloc
// buffers, and its used flag decides whether they count.
const char *WHAT = "bump-map block";

// Frees the three buffers and puts the slot back to its default state, so that no stale pointer is
// left to be freed twice. Each pointer must be null or come from malloc.
void ClearBump(BumpSlot &b) {
    free(b.pixels);
    free(b.jpeg2000);
    free(b.spare);
    b = BumpSlot();
}

// Picks the slots that need a decoding job. Dimensions play no part here; DecodeBumpSlot sorts out
// the small maps itself.
bool HasJpeg2000(WOX *w, int n) {
    const BumpSlot &b = w->bumps[n];
    return b.used && b.jpeg2000;
}

}  // namespace

// Turns the slot's stream into pixels, or clears the used flag when that fails. The stream itself
// stays in place, which lets WriteBumpBlock store it again without a new encoding. It runs as a
// job and touches slot n alone.
void DecodeBumpSlot(WOX *w, int n) {
    BumpSlot &b = w->bumps[n];
    // One side above 31 is enough: 31 x 32 is decoded, 31 x 31 is dropped.
    if (b.width > 31 || b.height > 31) {
        IMAGE_DATAS img{};
        READ_JPEG2000((const unsigned char *)b.jpeg2000, (unsigned)b.jpeg2000Size, &img, 6);
        // The grey map is the slot's, its stated size unchanged; one smaller
        // than that size would be read past its end by everything that
        // takes the stored size: it is dropped.
        const unsigned long long have = (unsigned long long)img.width * img.height;
        // The decoded buffer becomes the slot's own without a copy, so it is freed only on the
        // other branch. The test counts pixels and not sides: a decoded 64 x 64 passes for a
        // stated 64 x 32, since 4,096 covers 2,048.
        if (img.data && img.grey && have >= (unsigned long long)b.width * (unsigned long long)b.height) {
            free(b.pixels);
            b.pixels = img.data;
            b.spare = nullptr;
        } else {
            free(img.data);
            free(b.pixels);
            b.pixels = nullptr;
            b.used = 0;
            b.width = b.height = 0;
        }
    } else {
        free(b.pixels);
        b.pixels = nullptr;
        b.used = 0;
    }
}

namespace {
void BumpJob(LoadTextureRecord *r, int n) { DecodeBumpSlot(r->scene, n); }
}  // namespace

void *LOADBUMP_ThreadObj(void *record) {
    LOADTEXTURE_Serve((LoadTextureRecord *)record, BumpJob);
    return nullptr;
}

// Reads slot records up to the end mark. False means the block could not be read to its end; slots
// filled before the failure keep their contents. A file without the block counts as success.
bool ReadBumpBlock(WOX *w, unsigned flags, FILE *f) {
    const WOXHeader &h = w->Header;
    if (h.bumpVersion <= 0) return true;
    const bool discard = (flags & WOX_LOAD_DISCARD_IMAGES) != 0;
    bool read[WOX_TEXTURE_SLOTS] = {};
    if (h.rawPixels) {
        for (;;) {
            const int n = ReadRawSlotNumber(f, WHAT);
            if (n == RAW_SLOTS_FAILED) return false;
            if (n == RAW_SLOTS_END) break;
            int32_t width = 0, height = 0;
            if (!BlockReadValue(width, f) || !BlockReadValue(height, f)) return BlockFail("%s: truncated", WHAT);
            const long long bytes = RawSlotBytes(f, WHAT, n, width, height, 1);
            if (bytes < 0) return false;
            BumpSlot &b = w->bumps[n];
            ClearBump(b);
            b.used = 1;  // a refused block frees what the slot holds
            if (!ReadRawSlotPixels(f, WHAT, bytes, &b.pixels)) return false;
            // Unwanted pixels still have to be read, because that is what moves the file on to the
            // next record.
            if (discard) {
                ClearBump(b);
                continue;
            }
            b.used = 1;
            b.width = width;
            b.height = height;
            w->CreateBumpMap(n, (char *)b.pixels, width, height);
        }
        return true;
    }

    bool anyJpeg2000 = false;
    for (;;) {
        // kind keeps its 1, a packed map, unless a version 2 block brings its own word.
        int32_t n = 0, width = 0, height = 0, kind = 1;
        if (!BlockReadValue(n, f)) return BlockFail("%s: truncated", WHAT);
        if (n < 0) break;
        if (n >= WOX_TEXTURE_SLOTS) return BlockFail("%s: slot %d outside 0 to 223", WHAT, n);
        if (!BlockReadValue(width, f) || !BlockReadValue(height, f)) return BlockFail("%s: truncated", WHAT);
        if (h.bumpVersion == 2 && !BlockReadValue(kind, f)) return BlockFail("%s: truncated", WHAT);
        // The height map is read (or unpacked) with one int count.
        const long long bytes = (long long)width * height;
        // The product is formed in 64 bits, so 65,536 x 65,536 gives 4,294,967,296 and is refused
        // instead of wrapping to 0.
        if (width < 0 || height < 0 || bytes > INT_MAX) return BlockFail("%s: slot %d of %d x %d", WHAT, n, width, height);
        BumpSlot &b = w->bumps[n];
        // A slot number may occur twice; the later record replaces the earlier one, whose buffers
        // go here.
        ClearBump(b);
        b.used = 1;
        b.width = width;
        b.height = height;
        read[n] = true;
        // The header goes before the kind word: compression 0 means raw bytes and jpeg2000Selector
        // means a stream, whatever kind says. With neither, a kind other than 1 or 2 leaves the
        // slot in use without pixels.
        if (h.compression == 0) {
            if (!BlockFits(bytes, f)) return BlockFail("%s: slot %d beyond the file", WHAT, n);
            // Asking for one byte when the map is empty keeps a null result meaning out of memory.
            b.pixels = (uint8_t *)malloc(bytes > 0 ? (size_t)bytes : 1);
            if (!b.pixels) return BlockFail("%s: out of memory", WHAT);
            if (!BlockRead(b.pixels, (int)bytes, f)) return BlockFail("%s: truncated", WHAT);
        } else if (h.jpeg2000Selector || kind == 2) {
            int32_t c = 0;
            if (!BlockReadValue(c, f)) return BlockFail("%s: truncated", WHAT);
            if (!BlockFits(c, f)) return BlockFail("%s: slot %d stream of %d bytes beyond the file", WHAT, n, c);
            char *stream = (char *)malloc((size_t)c + 1);
            if (!stream) return BlockFail("%s: out of memory", WHAT);
            if (!BlockRead(stream, c, f)) {
                free(stream);
                return BlockFail("%s: truncated", WHAT);
            }
            stream[c] = 0;
            // The stream had to be read to get past it, but a map this small is not kept.
            // ClearBump has already emptied the slot, so resetting it loses no buffer.
            if (h.jpeg2000Selector && width <= 31 && height <= 31) {
                free(stream);
                b = BumpSlot();
                read[n] = false;
                continue;
            }
            b.jpeg2000 = stream;
            b.jpeg2000Size = c;
            b.spare = nullptr;
            anyJpeg2000 = true;
        } else if (kind == 1) {
            int32_t p = 0;
            if (!BlockReadValue(p, f)) return BlockFail("%s: truncated", WHAT);
            if (!BlockFits(p, f)) return BlockFail("%s: slot %d packed map of %d bytes beyond the file", WHAT, n, p);
            // Compares the stated size with the most that p bytes can unpack to, so a tiny packed
            // map cannot ask for a huge buffer.
            if ((unsigned long long)bytes > DeflateExpansionBound((unsigned long long)p))
                return BlockFail("%s: slot %d: %d packed bytes cannot hold %lld", WHAT, n, p, bytes);
            char *packed = (char *)malloc(p > 0 ? (size_t)p : 1);
            if (!packed) return BlockFail("%s: out of memory", WHAT);
            if (!BlockRead(packed, p, f)) {
                free(packed);
                return BlockFail("%s: truncated", WHAT);
            }
            Inflate record{2, p, (int)bytes, packed};
            // Despite the names, DeflateDatas unpacks here and InflateSub packs in WriteBumpBlock.
            char *map = DeflateDatas(&record);
            free(packed);
            if (!map) return BlockFail("%s: slot %d: damaged packed map", WHAT, n);
            b.pixels = (uint8_t *)map;
            b.jpeg2000 = nullptr;
            b.spare = nullptr;
        }
    }
    // Done before the jobs start, so discarded streams are not decoded. read limits the clearing
    // to slots this block filled; the others keep their maps.
    if (discard) {
        for (int n = 0; n < WOX_TEXTURE_SLOTS; n++)
            if (read[n]) ClearBump(w->bumps[n]);
        return true;
    }
    // The jobs must be finished when this step ends, because the loop below takes pixels and sizes
    // straight from the slots.
    if (anyJpeg2000 || (h.compression != 0 && h.jpeg2000Selector)) {
        LOADTEXTURE_Prepare(w, flags);
        LOADTEXTURE_Start(LOADBUMP_ThreadObj, BumpJob);
        LOADTEXTURE_RunJobs(WOX_TEXTURE_SLOTS, HasJpeg2000, w);
    }
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        BumpSlot &b = w->bumps[n];
        if (!b.used || !b.pixels) continue;
        // ReDim may exchange the buffer and the sizes, so all three go back into the slot before
        // the map is built from them.
        IMAGE_DATAS img{b.pixels, (unsigned)b.width, (unsigned)b.height, 0, 1};
        ReDim(&img, flags);
        b.pixels = img.data;
        b.width = (int32_t)img.width;
        b.height = (int32_t)img.height;
        if (flags & WOX_LOAD_STOP_AFTER_IMAGES) w->CreateBumpMapMinima(n, (char *)b.pixels, b.width, b.height);
        else w->CreateBumpMap(n, (char *)b.pixels, b.width, b.height);
    }
    return true;
}

bool WritableBumpBlock(WOX *, int) { return true; }

// Writes records in the layout ReadBumpBlock expects and closes with -1. Raw-pixel files follow
// the texture slots in use, the other layouts the bump slots in use whose texture has no name.
void WriteBumpBlock(WOX *w, FILE *f, CDataContainer *, int flags) {
    const WOXHeader &h = w->Header;
    if (h.bumpVersion == 0) return;
    const int32_t end = -1;
    if (h.rawPixels) {
        for (int32_t n = 0; n < WOX_TEXTURE_SLOTS; n++) {
            if (!w->textures[n].used) continue;
            const BumpSlot &b = w->bumps[n];
            // A texture without a usable height map still gets its record, as 0 x 0 with no bytes
            // after it.
            const bool px = b.used && b.pixels && b.width > 0 && b.height > 0;
            const int32_t width = px ? b.width : 0, height = px ? b.height : 0;
            BlockWriteValue(n, f);
            BlockWriteValue(width, f);
            BlockWriteValue(height, f);
            BlockWrite(b.pixels, (size_t)width * height, f);
        }
        BlockWriteValue(end, f);
        return;
    }
    for (int32_t n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        const BumpSlot &b = w->bumps[n];
        if (!b.used || w->textures[n].name) continue;
        const bool px = b.pixels && b.width > 0 && b.height > 0;
        if (h.compression == 0) {
            // Blocks stored raw: the reader takes the height map's bytes as
            // they are, whatever the kind word says.
            const int32_t width = px ? b.width : 0, height = px ? b.height : 0, kind = 1;
            BlockWriteValue(n, f);
            BlockWriteValue(width, f);
            BlockWriteValue(height, f);
            if (h.bumpVersion == 2) BlockWriteValue(kind, f);
            BlockWrite(b.pixels, (size_t)width * height, f);
            continue;
        }
        if (!h.jpeg2000Selector) {
            // Only version 2 has a kind word to tell a stream from a packed map, so other versions
            // pack the pixels and leave out a slot that has none.
            const bool j2k = b.jpeg2000 && h.bumpVersion == 2;
            if (!j2k && !px) continue;
            BlockWriteValue(n, f);
            BlockWriteValue(b.width, f);
            BlockWriteValue(b.height, f);
            if (h.bumpVersion == 2) {
                const int32_t kind = j2k ? 2 : 1;
                BlockWriteValue(kind, f);
            }
            if (j2k) {
                BlockWriteValue(b.jpeg2000Size, f);
                BlockWrite(b.jpeg2000, (size_t)b.jpeg2000Size, f);
            } else {
                Inflate *r = InflateSub((const char *)b.pixels, (unsigned)((size_t)b.width * b.height));
                const int32_t p = r ? r->packed : 0;
                BlockWriteValue(p, f);
                if (r) BlockWrite(r->data, (size_t)r->packed, f);
                FreeInflate(r);
            }
            continue;
        }
        // The reader drops maps up to 31 x 31 under jpeg2000Selector, so they are not written.
        if (!px || (b.width <= 31 && b.height <= 31)) continue;
        BlockWriteValue(n, f);
        BlockWriteValue(b.width, f);
        BlockWriteValue(b.height, f);
        if (h.bumpVersion == 2) {
            const int32_t kind = 2;
            BlockWriteValue(kind, f);
        }
        if (b.jpeg2000) {
            BlockWriteValue(b.jpeg2000Size, f);
            BlockWrite(b.jpeg2000, (size_t)b.jpeg2000Size, f);
        } else {
            IMAGE_DATAS img{b.pixels, (unsigned)b.width, (unsigned)b.height, 0, 1};
            // On failure a count of 0 takes the stream's place, since the reader expects a byte
            // count at this point.
            if (WRITE_JPEG2000(f, &img, (flags & WOX_SAVE_NORMAL_LEVEL) ? 10 : 35) != 0) {
                const int32_t zero = 0;
                BlockWriteValue(zero, f);
            }
        }
    }
    BlockWriteValue(end, f);
}

// Keeps the block unpacked in LegacyBlock without interpreting it. The earlier block is freed only
// once the new one has unpacked, so a failed read leaves it as it was.
bool ReadLegacyBlock(WOX *w, unsigned, FILE *f) {
    if (w->Header.legacyPacked == 0) return true;
    int32_t size = 0, p = 0;
    if (!BlockReadValue(size, f) || !BlockReadValue(p, f)) return BlockFail("legacy packed block: truncated");
    // Its unpacked size is what its packed bytes can hold.
    if (!BlockFits(p, f) || size < 0 || (unsigned long long)size > DeflateExpansionBound((unsigned long long)p))
        return BlockFail("legacy packed block: %d bytes from %d packed", size, p);
    char *packed = (char *)malloc(p > 0 ? (size_t)p : 1);
    if (!packed) return BlockFail("legacy packed block: out of memory");
    if (!BlockRead(packed, p, f)) {
        free(packed);
        return BlockFail("legacy packed block: truncated");
    }
    Inflate record{2, p, size, packed};
    char *data = DeflateDatas(&record);
    free(packed);
    if (!data) return BlockFail("legacy packed block: damaged");
    free(w->LegacyBlock);
    w->LegacyBlock = data;
    return true;
}

// ---------------------------------------------------------------------------
// Bump slot services and bump maps.

void WOX::InitBump(int n, char *height, int w, int h) {
    // Copies the height map, so the caller keeps its buffer; height must not point into the slot's
    // own pixels, which are freed before the copy. No bump map is built here, the slot is only
    // marked in changed.
    if (n < 0 || n >= WOX_TEXTURE_SLOTS || !height || w <= 0 || h <= 0) return;
    BumpSlot &b = bumps[n];
    if (b.used) {
        free(b.pixels);
        free(b.jpeg2000);
        free(b.spare);
        b.pixels = nullptr;
    }
    // An old stream would win over the new pixels on saving, as WriteBumpBlock prefers b.jpeg2000
    // where the layout allows it.
    b.jpeg2000 = nullptr;
    b.jpeg2000Size = 0;
    b.spare = nullptr;
    b.used = 1;
    b.pixels = (uint8_t *)malloc((size_t)w * h);
    if (b.pixels) memcpy(b.pixels, height, (size_t)w * h);
    b.width = w;
    b.height = h;
    changed[n][1] = 1;
}

void WOX::EraseBump(int n) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS) return;
    BumpSlot &b = bumps[n];
    if (b.used) {
        // KeepRawPixels leaves the height map in a slot no longer in use; BlankBumpMap and
        // FlatBumpMaps free such a leftover before filling the slot.
        if (!KeepRawPixels) {
            free(b.pixels);
            b.pixels = nullptr;
        }
        if (API) {
            // The offsets are 1, 3 and 5 times the 224 slots: slot 10 releases textures 234, 682
            // and 1130.
            API->FreeTexture(n + 224);
            API->FreeTexture(n + 672);
            API->FreeTexture(n + 1120);
        }
    }
    b.used = 0;
}

void WOX::BlankBumpMap(int n, int w, int h) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS || w <= 0 || h <= 0) return;
    BumpSlot &b = bumps[n];
    if (b.used) return;
    free(b.pixels);
    // Zeroed memory is a map of equal heights, hence flat. used is set only after the allocation
    // has succeeded.
    b.pixels = (uint8_t *)calloc((size_t)w * h, 1);
    if (!b.pixels) return;
    b.used = 1;
    b.width = w;
    b.height = h;
    CreateBumpMap(n, (char *)b.pixels, w, h);
}

// Every texture slot in use without a bump map gets a flat one of 16 x 16.
void WOX::FlatBumpMaps() {
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        if (!textures[n].used || bumps[n].used) continue;
        BumpSlot &b = bumps[n];
        free(b.pixels);
        b.pixels = (uint8_t *)calloc(256, 1);
        if (!b.pixels) continue;
        b.used = 1;
        b.width = b.height = 16;
        CreateBumpMap(n, (char *)b.pixels, 16, 16);
    }
}
