/*
 * Builds OpenGL 2D textures from pixels in memory and keeps them in a table of numbered slots. A
 * container call picks a slot, addRef releases what the slot held and appends a fresh record to
 * the list, and create32 resamples the pixels and uploads them. The table only points into the
 * list, which holds the records. Clones copy the source's texture name, material and attached
 * list, so releaseShared takes the last two out of the clones before a source goes. Two side
 * tables, of plain white names and of live names, are updated as textures are made, changed and
 * released.
 */
#include "render/texture.h"

#include "platform/platform.h"
#include "render/3d_api_base.h"

#include <epoxy/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

CMaterial::CMaterial() : power(20) {
    for (int i = 0; i < 4; i++) ambient[i] = diffuse[i] = specular[i] = 1.0f;
}

static void Set4(float *d, float r, float g, float b, float a) {
    d[0] = r;
    d[1] = g;
    d[2] = b;
    d[3] = a;
}

void CMaterial::setAmbient(float r, float g, float b, float a) { Set4(ambient, r, g, b, a); }
void CMaterial::setDiffuse(float r, float g, float b, float a) { Set4(diffuse, r, g, b, a); }
void CMaterial::setSpecular(float r, float g, float b, float a) { Set4(specular, r, g, b, a); }

int TextureMaxLevel(int m, bool mipmaps) {
    if (!mipmaps) return 1;
    // The smallest level kept has about 16 texels on its shorter side. Below
    // 64 texels no halving brings bit 5 down into place, so such textures
    // keep the two levels that the smallest sizes get.
    if (m < 64) return 2;
    // Counts the halvings until bit 5 is set. With m = 256 the shifts give 128, 64 and 32, so k
    // stops at 3 and the result is 4, the level of 256 >> 4 = 16 texels. From 64 up the highest
    // bit must pass through bit 5, so the loop ends.
    int k = 1;
    while (!((m >> k) & 32)) k++;
    return k + 1;
}

// The source is read as packed four-byte texels; stride only spaces the output. Null comes back
// for a missing source, a side below 2 or failed memory.
unsigned char *CreateMipMap(const unsigned char *src, int w, int h, int stride) {
    int ow = w / 2, oh = h / 2;
    if (!src || ow <= 0 || oh <= 0) return nullptr;
    if (stride < 4) stride = 4;
    unsigned char *out = (unsigned char *)calloc((size_t)ow * oh, stride);
    if (!out) return nullptr;
    auto s = [&](int x, int y, int c) -> int { return src[((size_t)y * w + x) * 4 + c]; };
    for (int y = 0; y < oh; y++)
        for (int x = 0; x < ow; x++)
            for (int c = 0; c < 4; c++) {
                // The weights add up to 8 in every case: a neighbour beyond the top or left edge
                // is left out and its weight goes to the centre. At the right and bottom, 2x + 1
                // and 2y + 1 stay inside. Five texels of 255 give 2040, and 2040 >> 3 = 255 fits
                // the byte.
                int cx = 2 * x, cy = 2 * y;
                int v;
                if (x == 0 && y == 0) v = 6 * s(0, 0, c) + s(1, 0, c) + s(0, 1, c);
                else if (y == 0) v = 5 * s(cx, 0, c) + s(cx - 1, 0, c) + s(cx + 1, 0, c) + s(cx, 1, c);
                else if (x == 0) v = 5 * s(0, cy, c) + s(1, cy, c) + s(0, cy - 1, c) + s(0, cy + 1, c);
                else
                    v = 4 * s(cx, cy, c) + s(cx - 1, cy, c) + s(cx + 1, cy, c) + s(cx, cy - 1, c) +
                        s(cx, cy + 1, c);
                out[((size_t)y * ow + x) * stride + c] = (unsigned char)(v >> 3);
            }
    return out;
}

// ---------------------------------------------------------------------------
// One texture

namespace {

// Names of the live textures that hold only white opaque texels. A plain
// table (no destructor: textures of static renderers are released at exit);
// when it is full a further white texture is simply not counted.
const int PLAIN_WHITE_ROOM = 64;
uint32_t plainWhite[PLAIN_WHITE_ROOM];
int plainWhiteCount = 0;

// The last entry fills the gap, so the table stays packed but keeps no order. Name 0 is never
// stored, so passing it changes nothing.
void ForgetPlainWhite(uint32_t id) {
    for (int i = 0; i < plainWhiteCount; i++)
        if (plainWhite[i] == id) {
            plainWhite[i] = plainWhite[--plainWhiteCount];
            return;
        }
}

void RememberPlainWhite(uint32_t id) {
    if (plainWhiteCount < PLAIN_WHITE_ROOM) plainWhite[plainWhiteCount++] = id;
}

bool AllBytes255(const unsigned char *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i] != 255) return false;
    return true;
}

// One bit per texture name, for the names of one context (no destructor,
// as above).
const uint32_t LIVE_NAME_ROOM = 1u << 16;
uint8_t liveNames[LIVE_NAME_ROOM / 8];
unsigned liveNamesContext = 0;

// The table of the current context: a new context starts with none.
uint8_t *LiveNames() {
    // Names start afresh with a new context, so bits set under the earlier serial would mark the
    // wrong textures as live.
    if (liveNamesContext != PlatformContextSerial()) {
        memset(liveNames, 0, sizeof liveNames);
        liveNamesContext = PlatformContextSerial();
    }
    return liveNames;
}

}  // namespace

bool TextureNameIsLive(uint32_t id) { return id && id < LIVE_NAME_ROOM && (LiveNames()[id >> 3] >> (id & 7) & 1); }

void TextureNameMade(uint32_t id) {
    if (id && id < LIVE_NAME_ROOM) LiveNames()[id >> 3] |= (uint8_t)(1u << (id & 7));
}

void TextureNameDeleted(uint32_t id) {
    if (id && id < LIVE_NAME_ROOM) LiveNames()[id >> 3] &= (uint8_t)~(1u << (id & 7));
}

bool TextureIsPlainWhite(uint32_t apiID) {
    if (!apiID) return false;
    for (int i = 0; i < plainWhiteCount; i++)
        if (plainWhite[i] == apiID) return true;
    return false;
}

CTextureAPI::~CTextureAPI() {
    // release resets isClone, so ownership has to be read before it. For an owner, release leaves
    // attached in place and the list is deleted here.
    bool own = !isClone;
    release();
    if (own) delete attached;
    attached = nullptr;
}

void CTextureAPI::release() {
    // A clone drops the shared name without deleting the texture, which belongs to the source, and
    // frees a material only when it has its own.
    if (isClone) {
        if (materialOwned) delete material;
        attached = nullptr;  // the source's list
        apiID = 0;
        material = nullptr;
        materialOwned = 0;
        isClone = 0;
        return;
    }
    // Without a window the context, and every texture with it, is gone.
    ForgetPlainWhite(apiID);
    if (apiID && PlatformWindowIsOpen()) {
        GLuint id = apiID;
        glDeleteTextures(1, &id);
        TextureNameDeleted(id);
    }
    apiID = 0;
    delete material;
    material = nullptr;
    materialOwned = 0;
}

void CTextureAPI::create(int w, int h, const char *pixels, int srcW, int srcH, int alpha,
                         int clampMode, int mipmapMode, int spare) {
    create32(w, h, pixels, srcW, srcH, alpha, clampMode, mipmapMode, spare);
}

void CTextureAPI::create32(int w, int h, const char *pixels, int srcW, int srcH, int alpha,
                           int clampMode, int mipmapMode, int) {
    clamp = clampMode;
    mipmap = mipmapMode;
    maxSide = w > h ? w : h;
    width = w;
    height = h;
    material = nullptr;
    if (w <= 0 || h <= 0) return;
    // Without a window there is no context to hold the texture; GLU's
    // mipmap builder would read a missing version string and crash.
    if (!PlatformWindowIsOpen()) {
        ForgetPlainWhite(apiID);
        apiID = 0;
        return;
    }

    // Rows are handed over without padding: an RGB row of width 5 has 15 bytes, while the default
    // alignment of 4 would look for the next row at 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);

    // Nearest-neighbour resampling in 8.8 fixed point; a missing source
    // gives a black texture. A four-byte source of the texture's own size
    // resamples to itself, and is handed over as it stands.
    int bpp = alpha ? 4 : 3;
    const unsigned char *src = (const unsigned char *)pixels;
    // The source has four bytes per texel whatever alpha says. Without alpha it is copied even at
    // equal size, to squeeze each texel to three bytes.
    const bool itself = src && bpp == 4 && srcW == w && srcH == h;
    unsigned char *tmp = itself ? nullptr : (unsigned char *)calloc((size_t)w * h, bpp);
    if (!tmp && !itself) return;
    const unsigned char *texels = itself ? src : tmp;
    if (!itself && src && srcW > 0 && srcH > 0) {
        // From 3 source columns to 2 the step is 768 / 2 = 384, so acc is 0 and 384 and picks
        // columns 0 and 1. From 2 to 4 the step is 128 and picks 0, 0, 1, 1. Rounding the step
        // down keeps acc below srcW * 256, hence inside the row.
        int64_t step = ((int64_t)srcW * 256) / w;
        for (int i = 0; i < h; i++) {
            const unsigned char *row = src + (size_t)(((int64_t)i * srcH) / h) * srcW * 4;
            unsigned char *d = tmp + (size_t)i * w * bpp;
            int64_t acc = 0;
            for (int j = 0; j < w; j++) {
                const unsigned char *p = row + (size_t)(acc >> 8) * 4;
                for (int c = 0; c < bpp; c++) d[c] = p[c];
                d += bpp;
                acc += step;
            }
        }
    }

    glEnable(GL_TEXTURE_2D);
    ForgetPlainWhite(apiID);
    GLuint id = 0;
    glGenTextures(1, &id);
    apiID = id;
    // Without an alpha channel every texel samples with alpha 1. Mipmaps of
    // a side that is not a power of two are made from a rescaled image,
    // whose rounding is GLU's: those are not counted.
    bool exactLevels = mipmapMode != 1 || ((w & (w - 1)) == 0 && (h & (h - 1)) == 0);
    if (id && exactLevels && AllBytes255(texels, (size_t)w * h * bpp)) RememberPlainWhite(id);
    glBindTexture(GL_TEXTURE_2D, id);
    // glGenTextures only reserves a name; the bind above is what makes it a texture.
    TextureNameMade(id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    mipmapMode == 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    GLint wrap = clampMode == 1 ? GL_CLAMP : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // GLU builds levels down to 1 x 1. This limit stops sampling earlier: a 256 x 1024 mipmapped
    // texture uses levels 0 to 4.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
                    TextureMaxLevel(w < h ? w : h, mipmapMode == 1));
    GLenum format = alpha ? GL_RGBA : GL_RGB;
    if (mipmapMode == 1)
        gluBuild2DMipmaps(GL_TEXTURE_2D, (GLint)format, w, h, format, GL_UNSIGNED_BYTE, texels);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, w, h, 0, format, GL_UNSIGNED_BYTE, texels);
    free(tmp);
}

// Compares each height with the next one in its row and in its column. Both wrap at the edges, so
// the result tiles under GL_REPEAT.
void CTextureAPI::createBump(const char *heights, int w, int h, float scale) {
    if (!heights || w <= 0 || h <= 0) {
        create32(w, h, nullptr, 0, 0, 0, 0, 0, 0);
        return;
    }
    const unsigned char *H = (const unsigned char *)heights;
    unsigned char *rgba = (unsigned char *)malloc((size_t)w * h * 4);
    if (!rgba) return;
    float d = scale * (-1.0f / 255.0f);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int c = H[(size_t)y * w + x];
            int r = H[(size_t)y * w + (x + 1) % w];
            int b = H[(size_t)((y + 1) % h) * w + x];
            float e = d * (float)(r - c), f = d * (float)(b - c);
            // n scales (e, f, 1) to length 1, so the bytes stay within 1 to 255. Flat ground gives
            // (128, 128, 1). With scale 1 and a step from 0 to 255 along the row, e = -1 and n =
            // 0.707, which gives (38, 128, 38).
            float n = 1.0f / sqrtf(e * e + 1.0f + f * f);
            unsigned char *o = rgba + ((size_t)y * w + x) * 4;
            o[0] = (unsigned char)(int)(127.0f * e * n + 128.0f);
            o[1] = (unsigned char)(int)(127.0f * f * n + 128.0f);
            o[2] = (unsigned char)(int)(128.0f - 127.0f * n);
            o[3] = 255;
        }
    // create32 expects four bytes per texel, hence the filler byte; with alpha 0 it is dropped and
    // the upload is GL_RGB.
    create32(w, h, (const char *)rgba, w, h, 0, 0, 0, 0);
    free(rgba);
}

void CTextureAPI::modify(int x, int y, int w, int h, const char *pixels, unsigned format) {
    if (!apiID || !pixels || w <= 0 || h <= 0) return;
    ForgetPlainWhite(apiID);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, apiID);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, format, GL_UNSIGNED_BYTE, pixels);
}

void CTextureAPI::modifyRGB(int x, int y, int w, int h, const char *pixels) {
    modify(x, y, w, h, pixels, GL_RGB);
}

void CTextureAPI::modifyRGBA(int x, int y, int w, int h, const char *pixels) {
    modify(x, y, w, h, pixels, GL_RGBA);
}

char *CTextureAPI::get() {
    size_t n = (size_t)(width > 0 ? width : 0) * (height > 0 ? height : 0) * 4;
    // An empty size still asks for one byte, because calloc of 0 bytes may return null, which
    // looks like a failure.
    return (char *)calloc(n ? n : 1, 1);
}

// ---------------------------------------------------------------------------
// The table

static bool SlotInRange(int n) { return n >= 0 && n < TEXTURE_SLOTS; }

CTextureAPIContainerBase::~CTextureAPIContainerBase() {
    free(table);
    table = nullptr;
    // Walks the list rather than the table, because a record replaced by addRef stays in the list
    // with no slot pointing at it.
    for (CElement<CTextureAPI> *e = list.First; e; e = e->next) releaseShared(&e->data);
}

void CTextureAPIContainerBase::init(void *renderer) {
    api = (C3DAPIBASE *)renderer;
    group = nullptr;
}

bool CTextureAPIContainerBase::is(int n) { return SlotInRange(n) && table && table[n]; }

CTextureAPI *CTextureAPIContainerBase::get(int n) {
    return (SlotInRange(n) && table) ? table[n] : nullptr;
}

int CTextureAPIContainerBase::firstFree() {
    if (!table) return 0;
    for (int n = 0; n < TEXTURE_SLOTS; n++)
        if (!table[n]) return n;
    return -1;
}

void CTextureAPIContainerBase::releaseShared(CTextureAPI *t) {
    if (!t->isClone) {
        // Sharers are found by comparing pointers, so a clone made from a clone is caught as well
        // when the first source goes. A clone with a material of its own keeps it.
        for (CElement<CTextureAPI> *e = list.First; e; e = e->next) {
            CTextureAPI *c = &e->data;
            if (c == t || !c->isClone) continue;
            if (t->material && c->material == t->material && !c->materialOwned) c->material = nullptr;
            if (t->attached && c->attached == t->attached) c->attached = nullptr;
        }
    }
    t->release();
}

// Returns null for a number out of range, which includes the -1 that firstFree gives for a full
// table. The record stores only the pointer to the current group name, so the name must outlive
// it.
CTextureAPI *CTextureAPIContainerBase::addRef(int n) {
    if (!SlotInRange(n)) return nullptr;
    if (!table) {
        table = (CTextureAPI **)calloc(TEXTURE_SLOTS, sizeof(CTextureAPI *));
        if (!table) return nullptr;
    }
    if (table[n]) releaseShared(table[n]);
    CTextureAPI *t = list.InsertLast();
    t->number = n;
    t->group = group;
    table[n] = t;
    return t;
}

CTextureAPI *CTextureAPIContainerBase::newRef() { return addRef(firstFree()); }

void CTextureAPIContainerBase::del(int n) {
    CTextureAPI *t = get(n);
    if (!t) return;
    // Only the entries are freed here; the list object goes with the record's destructor. A clone
    // must leave them alone, as they are the source's.
    if (!t->isClone && t->attached) t->attached->Free();
    releaseShared(t);
    for (CElement<CTextureAPI> *e = list.First; e; e = e->next)
        if (&e->data == t) {
            list.DelEl(e);
            break;
        }
    table[n] = nullptr;
}

bool CTextureAPIContainerBase::inGroup(const CTextureAPI *t) {
    // With no current group every texture matches. With one, names are compared by content, and a
    // texture made without a group does not match.
    if (!group) return true;
    return t->group && strcmp(t->group, group) == 0;
}

void CTextureAPIContainerBase::delAll() {
    if (!table) return;
    for (int n = 0; n < TEXTURE_SLOTS; n++)
        if (table[n] && inGroup(table[n])) del(n);
}

void CTextureAPIContainerBase::clean() {
    // This takes out the current group only; the steps after it release and free the records of
    // the other groups too.
    delAll();
    free(table);
    table = nullptr;
    // Sources first lose their clones' shared pointers, then all go.
    for (CElement<CTextureAPI> *e = list.First; e; e = e->next) releaseShared(&e->data);
    list.Free();
}

// ---------------------------------------------------------------------------
// Creating

void CTextureAPIContainer::make(CTextureAPI *t, int w, int h, const char *pixels, int srcW,
                                int srcH, int flags) {
    // Flags 21 = 16 + 4 + 1 sets alpha, clampMode and mip to 1, the value create32 compares the
    // last two with.
    int alpha = flags & 1, clampMode = (flags >> 2) & 1, mip = (flags >> 4) & 1;
    int spare = (flags >> 1) & 1;
    int W = api ? api->states.getState("W") : 0;
    if (W != 0) t->create32(w, h, pixels, srcW, srcH, alpha, clampMode, mip, spare);
    else t->create(w, h, pixels, srcW, srcH, alpha, clampMode, mip, spare);
}

int CTextureAPIContainer::add(int w, int h, const char *pixels, int srcW, int srcH, int flags) {
    int n = firstFree();
    CTextureAPI *t = addRef(n);
    if (!t) return -1;
    make(t, w, h, pixels, srcW, srcH, flags);
    // n is returned even when no OpenGL texture was made, for example without a window: the slot
    // is then taken and its apiID is 0.
    return n;
}

void CTextureAPIContainer::create(int n, int w, int h, const char *pixels, int srcW, int srcH,
                                  int flags) {
    CTextureAPI *t = addRef(n);
    if (t) make(t, w, h, pixels, srcW, srcH, flags);
}

int CTextureAPIContainer::addBump(const char *heights, int w, int h, float scale) {
    int n = firstFree();
    CTextureAPI *t = addRef(n);
    if (!t) return -1;
    t->createBump(heights, w, h, scale);
    return n;
}

void CTextureAPIContainer::createBump(int n, const char *heights, int w, int h, float scale) {
    CTextureAPI *t = addRef(n);
    if (t) t->createBump(heights, w, h, scale);
}

CTextureAPI *CTextureAPIContainer::clone(int n, int src) {
    CTextureAPI *s = get(src);
    if (!s || !SlotInRange(n)) return nullptr;
    // With equal numbers addRef would release the very source that is to be copied.
    if (n == src) return s;
    CTextureAPI *t = addRef(n);
    if (!t) return nullptr;
    t->clamp = s->clamp;
    t->maxSide = s->maxSide;
    t->width = s->width;
    t->height = s->height;
    t->mipmap = s->mipmap;
    t->material = s->material;
    t->attached = s->attached;
    t->apiID = s->apiID;
    // Makes release drop the copied pointers and name without freeing them. number and group are
    // not copied; addRef has set them.
    t->isClone = 1;
    return t;
}

int CTextureAPIContainer::addclone(int src) {
    if (!get(src)) return -1;
    // With a full table n is -1, which clone refuses, so -1 is returned here too.
    int n = firstFree();
    return clone(n, src) ? n : -1;
}

void CTextureAPIContainer::modifyRGB(int n, int x, int y, int w, int h, const char *pixels) {
    CTextureAPI *t = get(n);
    if (t) t->modifyRGB(x, y, w, h, pixels);
}

void CTextureAPIContainer::modifyRGBA(int n, int x, int y, int w, int h, const char *pixels) {
    CTextureAPI *t = get(n);
    if (t) t->modifyRGBA(x, y, w, h, pixels);
}
