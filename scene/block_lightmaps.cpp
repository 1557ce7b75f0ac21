// The lightmap block: the pixels of every lightmap tile in number order,
// recreated in the renderer's atlas in the same order so that each tile gets
// back the number its faces name.
#include "scene/scene_blocks.h"

#include "core/inflate_records.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/scene_file.h"
#include "scene/wox.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const char *WHAT = "lightmap block";

// The byte source reads a count as an int: a tile (and its packed bytes, at
// most SIZE x SIZE x 8) must stay within that.
bool ReadableSize(unsigned s) { return (unsigned long long)s * s * 8 <= (unsigned long long)INT_MAX; }

// Cell sizes above 4 make tiles larger than SIZE, which the tile buffers do
// not hold: only a tile whose bytes go to a buffer is held to SIZE. The
// saver keeps a lightmap's cell size within that.
const unsigned MAX_TILE_CELLS = 4;

// A tile side above this has more bytes than any file holds (and its square
// would not fit a count).
const unsigned long long MAX_TILE_SIDE = 1ull << 24;

// Resizes a tile buffer, never to nothing, so that its bytes are always
// somewhere even for a tile size of 0; false when memory runs out.
template <class T> bool Sized(std::vector<T> &v, size_t n) {
    try {
        v.resize(n ? n : 1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// The lightmap reset of a load: texture group kept aside, lightmaps
// released, the cache started with the scene's three base colours.
void ResetForLoad(WOX *w) {
    C3DAPIBASE *api = w->API;
    if (!api) return;
    const char *g = api->GetTextureGroup();
    const std::string group = g ? g : "";
    const bool hadGroup = g != nullptr;
    api->SetTextureGroup(nullptr);
    api->ReleaseLightmaps();
    api->SetParams(RS_LIGHTMAP_STREAMS, 8);
    SetLightMapSize(w->LightmapSize);
    const CRGBA &a = w->Ambient, &u = w->UnderwaterColor, &b = w->AmbientSecond;
    api->BeginLightmapsCache3(a.r, a.g, a.b, a.r * u.r, a.g * u.g, a.b * u.b, b.r, b.g, b.b);
    api->SetTextureGroup(hadGroup ? group.c_str() : nullptr);
}

// The lightmap that tile i goes to: 0 for the first, else a new one of g
// cells; -1 when the renderer has no room left.
int TileNumber(WOX *w, int i, int g) {
    if (!w->API) return i;
    if (i == 0) return 0;
    const int n = w->API->CreateNewLightmap(g);
    return n == i ? n : -1;
}

int FilterType(int compression, int bpp) {
    if (compression == 2) return bpp == 4 ? 3 : 4;
    if (compression == 1) return 2;
    if (compression == 0) return 0;
    return -1;
}

// Unpacks a tile into want bytes (zeros past what the stream holds). A
// stream too short for want bytes, as a small or uniform tile packs, is
// unpacked into the most its bytes can hold.
bool UnpackTile(int type, std::vector<char> &packed, uint32_t P, size_t want, unsigned char *out) {
    memset(out, 0, want);
    unsigned long long size = want;
    if (size > DeflateExpansionBound(P)) size = DeflateExpansionBound(P);
    Inflate rec{type, (int)P, (int)size, packed.data()};
    char *px = DeflateDatas(&rec);
    if (!px) return false;
    memcpy(out, px, (size_t)size);
    free(px);
    return true;
}

void TurnOff(WOX *w) {
    w->Header.precalcVersion = 0;
    w->Header.lightmapForm = 0;
    WOXClosingStages = 0;
}

}  // namespace

void LightmapUsedMarks(WOX *w, int n, uint8_t *marks) {
    memset(marks, 0, (size_t)n);
    for (int k = 0; k < 8 && k < n; k++) marks[k] = 1;
    auto mark = [&](long long k) {
        if (k >= 0 && k < n) marks[k] = 1;
    };
    const int count = w->nbObjects < 0 ? 0 : (w->nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : w->nbObjects);
    for (int i = 0; i < count; i++) {
        const CObject3D *m = w->WorldMeshes2[i];
        if (!m) continue;
        for (int f = 0; f < m->nFaces; f++) {
            const long long s = m->Faces[f].Aux, l = m->Faces[f].nL;
            if (s < 0 || s >= n) continue;
            mark(s);
            switch (l - s) {
            case -1: case 1: case 3: mark(l); break;
            case 2: mark(s - 1); mark(s + 1); mark(l); break;
            case 4: mark(s - 1); mark(s + 3); mark(l); break;
            case 5: mark(s + 1); mark(s + 3); mark(l); break;
            case 6:
                for (int d : {-1, 1, 2, 3, 4, 5}) mark(s + d);
                mark(l);
                break;
            default: break;
            }
        }
    }
}

bool ReadLightmapBlock(WOX *w, unsigned, FILE *f) {
    WOXHeader &h = w->Header;
    const int form = h.lightmapForm;
    if (form == 0) return true;
    if ((form == 3 || form == 5) && h.precalcVersion == 0) return true;
    // Every other form reads SIZE and N; the forms 1, 2, 3 and 5 then read
    // their tiles, the others none.
    uint32_t head[2];
    if (!BlockRead(head, 8, f)) return BlockFail("%s: truncated", WHAT);
    const unsigned SIZE = head[0], N = head[1];
    if (!ReadableSize(SIZE)) return BlockFail("%s: tile size %u", WHAT, SIZE);
    SetLightMapSize((int)SIZE);
    const bool lateZero = form == 5 && h.precalcVersion >= 2;
    if (N == 0 && !lateZero) {
        TurnOff(w);
        return true;
    }
    if (form != 1 && form != 2 && form != 3 && form != 5) return true;
    // The smallest bytes a tile takes: a count check before anything grows.
    // A form-5 tile of g = 0 is its cell size alone.
    const long long least = form == 1 ? (long long)SIZE * SIZE * 4 : 4;
    if (!BlockFits((long long)N * least, f)) return BlockFail("%s: %u tiles beyond the file", WHAT, N);
    C3DAPIBASE *api = w->API;
    const size_t full = (size_t)SIZE * SIZE;

    if (form == 1 || form == 2) {
        if (form == 2) w->LightmapSize = (int)SIZE;
        if (api) api->ReleaseLightmaps();
        std::vector<unsigned char> tile;
        if (!Sized(tile, full * 4)) return BlockFail("%s: out of memory", WHAT);
        std::vector<char> packed;
        for (unsigned i = 0; i < N; i++) {
            int n = (int)i;
            if (api) {
                if (i == 0) api->BeginLightmapsCache(w->Ambient.r, w->Ambient.g, w->Ambient.b);
                else n = api->CreateNewLightmap();
                if (n != (int)i) return BlockFail("%s: %u tiles beyond the renderer's lightmaps", WHAT, N);
            }
            if (form == 1) {
                if (!BlockRead(tile.data(), (int)(full * 4), f)) return BlockFail("%s: truncated tile", WHAT);
            } else {
                uint32_t P = 0;
                if (!BlockReadValue(P, f)) return BlockFail("%s: truncated", WHAT);
                if (P > full * 8 || !BlockFits(P, f)) return BlockFail("%s: packed tile of %u bytes", WHAT, P);
                packed.resize(P ? P : 1);
                if (!BlockRead(packed.data(), (int)P, f)) return BlockFail("%s: truncated tile", WHAT);
                const int type = FilterType(h.compression, 4);
                if (type < 0) return BlockFail("%s: compression word %d", WHAT, h.compression);
                if (!UnpackTile(type, packed, P, full * 4, tile.data()))
                    return BlockFail("%s: damaged packed tile", WHAT);
            }
            if (api) api->PatchLightmap(n, tile.data());
        }
        return true;
    }

    w->LightmapSize = (int)SIZE;
    ResetForLoad(w);
    if (N == 0) {
        TurnOff(w);
        return true;
    }
    std::vector<unsigned char> tile, px;
    if (!Sized(tile, full * 4)) return BlockFail("%s: out of memory", WHAT);
    std::vector<uint8_t> marks;
    const bool markUsed = form == 5 && h.precalcVersion >= 2;
    if (markUsed && N > 8) {
        marks.resize(N);
        LightmapUsedMarks(w, (int)N, marks.data());
    }
    std::vector<char> packed;
    for (unsigned i = 0; i < N; i++) {
        uint32_t g = 0;
        if (!BlockReadValue(g, f)) return BlockFail("%s: truncated", WHAT);
        const unsigned long long s = (unsigned long long)g * SIZE / 4;
        if (form == 5 && s > MAX_TILE_SIDE) return BlockFail("%s: truncated tile", WHAT);
        const long bytes = (long)(s * s * 3);
        if (markUsed && N <= 8) {
            if (!Myfskip(bytes, f)) return BlockFail("%s: truncated tile", WHAT);
            continue;
        }
        // Tile 0 of form 3 is lightmap 0 whatever its g; an unwritten tile
        // of form 5 is only skipped.
        const bool written = form == 3 ? i > 0 : !markUsed || marks[i];
        if (written && s > SIZE)
            return BlockFail("%s: tile %u of %u cells, larger than the tile size %u", WHAT, i, g, SIZE);
        const int n = TileNumber(w, (int)i, (int)g);
        if (n < 0) return BlockFail("%s: %u tiles beyond the renderer's lightmaps", WHAT, N);
        if (form == 5) {
            if (!written) {
                if (!Myfskip(bytes, f)) return BlockFail("%s: truncated tile", WHAT);
                continue;
            }
            memset(tile.data(), 0, full * 3);
            if (!BlockRead(tile.data(), (int)bytes, f)) return BlockFail("%s: truncated tile", WHAT);
            if (api) api->PatchLightmapRGB(n, tile.data());
            continue;
        }
        const int bpp = h.lightmapFormByte ? 3 : 4;
        uint32_t P = 0;
        if (!BlockReadValue(P, f)) return BlockFail("%s: truncated", WHAT);
        if (P > full * 8 || !BlockFits(P, f)) return BlockFail("%s: packed tile of %u bytes", WHAT, P);
        packed.resize(P ? P : 1);
        if (!BlockRead(packed.data(), (int)P, f)) return BlockFail("%s: truncated tile", WHAT);
        const int type = FilterType(h.compression, bpp);
        if (type < 0) return BlockFail("%s: compression word %d", WHAT, h.compression);
        if (!Sized(px, full * bpp)) return BlockFail("%s: out of memory", WHAT);
        if (!UnpackTile(type, packed, P, full * bpp, px.data())) return BlockFail("%s: damaged packed tile", WHAT);
        if (bpp == 4) {
            memcpy(tile.data(), px.data(), full * 4);
        } else {
            // Widened to 4 bytes a pixel; the fourth byte is not used.
            for (size_t k = 0; k < full; k++) {
                memcpy(&tile[4 * k], &px[3 * k], 3);
                tile[4 * k + 3] = 0;
            }
        }
        if (api) api->PatchLightmap(n, tile.data());
    }
    return true;
}

bool WritableLightmapBlock(WOX *, int) { return true; }

void WriteLightmapBlock(WOX *w, FILE *f, CDataContainer *, int) {
    const WOXHeader &h = w->Header;
    const int form = h.lightmapForm;
    if ((form != 3 && form != 5) || h.precalcVersion == 0) return;
    const unsigned SIZE = (unsigned)SIZE_LIGHTMAPS;
    CList<CLightmap> *list = w->API ? w->API->lightmapList : nullptr;
    const unsigned N = list ? (unsigned)list->Length : 0;
    BlockWriteValue(SIZE, f);
    BlockWriteValue(N, f);
    const size_t full = (size_t)SIZE * SIZE;
    std::vector<unsigned char> black(full * 4, 0), rgb(full * 3);
    for (unsigned i = 0; i < N; i++) {
        CElement<CLightmap> *e = list->At((int)i);
        const CLightmap *l = e ? &e->data : nullptr;
        // A tile keeps its cell size; one larger than SIZE is not held.
        uint32_t g = l && l->cellsW >= 0 && l->cellsW <= (int)MAX_TILE_CELLS ? (uint32_t)l->cellsW : MAX_TILE_CELLS;
        const size_t s = (size_t)g * SIZE / 4;
        const unsigned char *px = l && l->backup ? l->backup : black.data();
        BlockWriteValue(g, f);
        if (form == 3 && !h.lightmapFormByte) {
            Inflate *rec = h.compression == 0 ? InflateNormal((const char *)px, (unsigned)(s * s * 4))
                                              : InflateSub4((const char *)px, (unsigned)(s * s * 4));
            const uint32_t P = rec ? (uint32_t)rec->packed : 0;
            BlockWriteValue(P, f);
            if (rec) BlockWrite(rec->data, P, f);
            FreeInflate(rec);
            continue;
        }
        for (size_t k = 0; k < s * s; k++) memcpy(&rgb[3 * k], px + 4 * k, 3);
        if (form == 5) {
            BlockWrite(rgb.data(), s * s * 3, f);
            continue;
        }
        // Unfiltered under compression word 0, as the reader takes it.
        Inflate *rec = h.compression == 0 ? InflateNormal((const char *)rgb.data(), (unsigned)(s * s * 3))
                                          : InflateSub3((const char *)rgb.data(), (unsigned)(s * s * 3));
        const uint32_t P = rec ? (uint32_t)rec->packed : 0;
        BlockWriteValue(P, f);
        if (rec) BlockWrite(rec->data, P, f);
        FreeInflate(rec);
    }
}
