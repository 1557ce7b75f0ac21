// The lightmap atlas: lightmaps are packed into pages of TILE_LIGHTMAPS x
// TILE_LIGHTMAPS texels held in the lightmap container in use. Each page has
// an allocation grid of n x n cells, n = (TILE_LIGHTMAPS x 4) / SIZE_LIGHTMAPS,
// a full tile being 4 x 4 cells. A lightmap of span k takes a k x k block of
// cells found first-fit in row order. With several page streams (named state
// "B") successive allocations go to the streams in turn, so an object that
// takes one lightmap per stream gets the same place in consecutive pages.
#include "render/3d_api_base.h"

#include "mesh/object3d.h"
#include "render/texture.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

int TILE_LIGHTMAPS = 128;

static const int LIGHTMAP_PAGES = 2048;

// Cells per page side with the current sizes; at least 1 so that a tile size
// larger than a page still gives a usable (one-cell) grid.
static int GridSide() {
    const int s = SIZE_LIGHTMAPS > 0 ? SIZE_LIGHTMAPS : 1;
    const int n = (TILE_LIGHTMAPS * 4) / s;
    return n > 0 ? n : 1;
}

// Marks (value 1) or clears (value 0) the block of a span at cell (x, y).
// Spans other than 1, 2 and 4 mark nothing; cells outside the grid are left
// alone.
static void FillLMG(unsigned char *grid, int x, int y, int span, unsigned char value) {
    if (!grid || (span != 1 && span != 2 && span != 4)) return;
    const int n = GridSide();
    for (int j = y; j < y + span; j++)
        for (int i = x; i < x + span; i++)
            if (i >= 0 && i < n && j >= 0 && j < n) grid[j * n + i] = value;
}

void setLMG(unsigned char *grid, int x, int y, int span, int) { FillLMG(grid, x, y, span, 1); }

void clearLMG(unsigned char *grid, int x, int y, int span, int) { FillLMG(grid, x, y, span, 0); }

int seekLMG(unsigned char *grid, int stepX, int stepY) {
    if (!grid) return -1;
    const int n = GridSide();
    // A step below 1 would never advance: such requests search every cell.
    if (stepX < 1) stepX = 1;
    if (stepY < 1) stepY = 1;
    for (int y = 0; y < n; y += stepY)
        for (int x = 0; x < n; x += stepX)
            if (grid[y * n + x] == 0) return (y << 16) | x;
    return -1;
}

// Number of page streams: the named state "B", 1 to 15.
static int StreamCount(C3DAPIBASE *api) {
    const int b = api->states.getState("B");
    return (b >= 1 && b <= 15) ? b : 1;
}

unsigned char *C3DAPIBASE::LightmapGridOf(int page) {
    if (page < 0 || page >= LIGHTMAP_PAGES) return nullptr;
    return static_cast<unsigned char *>(lightmapPixels[page]);
}

void C3DAPIBASE::CreateTextureLightmap(int n) {
    if (n < 0 || n >= LIGHTMAP_PAGES) return;
    const int t = TILE_LIGHTMAPS;
    char *pixels = (char *)calloc((size_t)t * t * 4, 1);
    lightmapContainer[0]->create(n, t, t, pixels, t, t, 0);
    free(pixels);
    free(lightmapPixels[n]);
    const int side = GridSide();
    lightmapPixels[n] = calloc((size_t)side * side, 1);
}

void C3DAPIBASE::CreateTextureLightmapCache(int n, float r, float g, float b) {
    unsigned char pixels[16 * 16 * 4];
    const unsigned char cr = (unsigned char)(int)(r * 255.0f);
    const unsigned char cg = (unsigned char)(int)(g * 255.0f);
    const unsigned char cb = (unsigned char)(int)(b * 255.0f);
    for (int i = 0; i < 16 * 16; i++) {
        pixels[4 * i] = cr;
        pixels[4 * i + 1] = cg;
        pixels[4 * i + 2] = cb;
        pixels[4 * i + 3] = 255;
    }
    lightmapContainer[0]->create(n, 16, 16, (const char *)pixels, 16, 16, 0);
}

// Appends the record of a span-k lightmap at cell (x, y) of a page and marks
// its cells; returns its number.
static int AppendLightmap(C3DAPIBASE *api, int page, int x, int y, int k) {
    FillLMG(api->LightmapGridOf(page), x, y, k, 1);
    CLightmap *l = api->lightmapList->InsertLast();
    l->page = page;
    l->tileX = x >> 2;
    l->tileY = y >> 2;
    l->cellX = x & 3;
    l->cellY = y & 3;
    l->cellsW = l->cellsH = k;
    l->backup = l->backup2 = nullptr;
    return api->lightmapList->Length - 1;
}

int C3DAPIBASE::CreateNewLightmap() { return CreateNewLightmap(4); }

int C3DAPIBASE::CreateNewLightmap(int span) {
    const int b = StreamCount(this);
    int page;
    int found;
    if (b == 1) {
        // The last page of the run of pages that have grids; the pages below
        // the first grid are the flat colour textures. Without any grid the
        // search of page 0 finds nothing and page 1 is opened, as after a
        // start with one flat texture.
        int first = 0;
        while (first < LIGHTMAP_PAGES && !lightmapPixels[first]) first++;
        if (first == LIGHTMAP_PAGES) first = 0;
        page = first;
        while (page + 1 < LIGHTMAP_PAGES && lightmapPixels[page + 1]) page++;
        found = seekLMG(LightmapGridOf(page), span, span);
        if (found < 0) page++;
        lightmapStream = 0;
    } else {
        int s = lightmapStream;
        if (s < 0 || s >= b) s %= b;
        if (s < 0) s += b;
        page = lightmapStreamPages[s];
        found = seekLMG(LightmapGridOf(page), span, span);
        if (found < 0) {
            page += b;
            if (page < LIGHTMAP_PAGES) lightmapStreamPages[s] = page;
        }
        lightmapStream = (s + 1) % b;
    }
    if (found < 0) {
        // A page beyond the last grid slot cannot be opened.
        if (page < 0 || page >= LIGHTMAP_PAGES) return -1;
        CreateTextureLightmap(page);
        found = 0;
    }
    return AppendLightmap(this, page, found & 0xFFFF, found >> 16, span);
}

// Common start of the three Begin operations, after the flat textures.
static void BeginAtlas(C3DAPIBASE *api, int first) {
    const int b = StreamCount(api);
    for (int i = 0; i < b; i++) {
        api->lightmapStreamPages[i] = first + i;
        api->CreateTextureLightmap(first + i);
    }
    AppendLightmap(api, first, 0, 0, 4);
    api->lightmapStream = 1 % b;
}

static void ClearGrids(C3DAPIBASE *api) {
    for (int i = 0; i < LIGHTMAP_PAGES; i++) {
        free(api->lightmapPixels[i]);
        api->lightmapPixels[i] = nullptr;
    }
}

void C3DAPIBASE::BeginLightmaps() {
    ClearGrids(this);
    BeginAtlas(this, 0);
}

void C3DAPIBASE::BeginLightmapsCache(float r, float g, float b) {
    ClearGrids(this);
    CreateTextureLightmapCache(0, r, g, b);
    BeginAtlas(this, 1);
}

void C3DAPIBASE::BeginLightmapsCache3(float r1, float g1, float b1, float r2, float g2, float b2,
                                      float r3, float g3, float b3) {
    ClearGrids(this);
    CreateTextureLightmapCache(0, r1, g1, b1);
    CreateTextureLightmapCache(1, r2, g2, b2);
    CreateTextureLightmapCache(2, 1.0f, 1.0f, 1.0f);
    CreateTextureLightmapCache(3, r3, g3, b3);
    for (int i = 4; i < 8; i++) CreateTextureLightmapCache(i, 1.0f, 1.0f, 1.0f);
    BeginAtlas(this, 8);
}

void LightmapTexelRect(const CLightmap &l, int *x, int *y, int *w, int *h) {
    const int s = SIZE_LIGHTMAPS;
    *x = l.tileX * s + (l.cellX * s) / 4;
    *y = l.tileY * s + (l.cellY * s) / 4;
    *w = (s * l.cellsW) / 4;
    *h = (s * l.cellsH) / 4;
}

// Record n of the list in use, clamped to its ends; null for an empty list.
// A load patches each lightmap right after making it, the last one of the
// list: taken from the end rather than walked to from the front.
static CLightmap *PatchRecord(C3DAPIBASE *api, int n) {
    CList<CLightmap> *list = api->lightmapList;
    CElement<CLightmap> *e = list->Last && n >= list->Length - 1 ? list->Last : list->At(n);
    return e ? &e->data : nullptr;
}

// Whether patches keep a copy of the pixels: unless "V" exists and is 0.
static bool KeepBackup(C3DAPIBASE *api) { return api->states.getState("V") != 0; }

// Uploads lightmap n's pixels (3 or 4 bytes each, rows packed) into its
// page, keeping a 4-byte-per-pixel copy unless "V" is 0. The page is RGB:
// 4-byte input loses its fourth byte on the way.
static void PatchPixels(C3DAPIBASE *api, int n, const unsigned char *px, int bpp) {
    CLightmap *l = PatchRecord(api, n);
    if (!l || !px) return;
    int x, y, w, h;
    LightmapTexelRect(*l, &x, &y, &w, &h);
    if (w <= 0 || h <= 0) return;
    const size_t count = (size_t)w * h;
    if (KeepBackup(api)) {
        if (!l->backup) l->backup = (unsigned char *)malloc(count * 4);
        if (bpp == 4) memcpy(l->backup, px, count * 4);
        else
            for (size_t i = 0; i < count; i++) memcpy(l->backup + 4 * i, px + 3 * i, 3);
    }
    if (bpp == 3) {
        api->lightmapContainer[0]->modifyRGB(l->page, x, y, w, h, (const char *)px);
        return;
    }
    unsigned char *rgb = (unsigned char *)malloc(count * 3);
    for (size_t i = 0; i < count; i++) memcpy(rgb + 3 * i, px + 4 * i, 3);
    api->lightmapContainer[0]->modifyRGB(l->page, x, y, w, h, (const char *)rgb);
    free(rgb);
}

void C3DAPIBASE::PatchLightmap(int n, unsigned char *rgba) { PatchPixels(this, n, rgba, 4); }

void C3DAPIBASE::PatchLightmapRGB(int n, unsigned char *rgb) { PatchPixels(this, n, rgb, 3); }

void C3DAPIBASE::ReleaseLightmapBackups() { FreeLightmapBackups(lightmapList); }

// Binds the page of lightmap n on one stage for fixed-function drawing.
static void BindLightmap(C3DAPIBASE *api, int stage, int n) {
    CList<CLightmap> *list = api->lightmapList;
    if (!list->First) {
        list->CachedIndex = -1;
        return;
    }
    CLightmap &l = list->At(n)->data;
    CTextureAPI *t = api->lightmapContainer[0]->get(l.page);
    if (!t || t->getApiID() == 0) return;
    if (stage == 0) api->lightmap1 = l.page;
    else api->lightmap2 = l.page;
    api->lightmapIndex[stage] = n;
    glActiveTexture(stage == 0 ? GL_TEXTURE0 : GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t->getApiID());
}

void C3DAPIBASE::SetLightmap(int n) { BindLightmap(this, 0, n); }

void C3DAPIBASE::SetLightmap2(int n) { BindLightmap(this, 1, n); }
