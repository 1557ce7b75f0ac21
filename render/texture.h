// Texture objects and the numbered texture container: 2,048 slots of OpenGL
// 2D textures made from RGBA pixels in memory, with a group name given to the
// textures made next, clones that share another slot's OpenGL texture,
// nearest-neighbour resampling, optional mipmaps, bump textures from height
// maps and sub-rectangle updates.
#pragma once

#include "core/clist.h"

#include <cstdint>

struct C3DAPIBASE;

const int TEXTURE_SLOTS = 2048;

// Numbers of the container taken by the scene and the editor (keep them
// free for these uses):
//   n (0 to 223)          scene texture slot n;
//   n + 224               its bump map;
//   n + 448               its glow copy made by the scene loader and the
//                         glow switch;
//   n + 512 (512 to 735)  its glow copy rebuilt by the editor's texture
//                         rebuild (GetTextureScene): the range meets the
//                         loader's glow copies of slots 64 to 223, so a
//                         rebuild of slot k replaces the loader's copy of
//                         slot k + 64;
//   n + 672, n + 1120     copies derived from the bump map;
//   n + 1344              the sun-shaded bump copy;
//   1022 sun glow, 1023 plain white, 1090 to 1095 plain colours, 1100 and
//   1101 the environment map and its glow copy, 1700 + i plant i's shadow.
const int GLOW_COPY_TEXTURE_OFFSET = 512;

// Texture flags word of the creating operations.
const int TEXFLAG_ALPHA = 1;
const int TEXFLAG_CLAMP = 4;
const int TEXFLAG_MIPMAP = 16;

// Material of one texture.
struct CMaterial {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    int32_t power;

    CMaterial();
    void setAmbient(float r, float g, float b, float a);
    void setDiffuse(float r, float g, float b, float a);
    void setSpecular(float r, float g, float b, float a);
    void setPower(int n) { power = n; }
};

// Entry of a texture's attached list (kept for callers that hang data on a
// texture; nothing here adds to it).
struct CTextureAttached {
    int32_t data[4];
};

struct CTextureAPI {
    int32_t number = -1;
    int32_t clamp = 0;
    int32_t maxSide = 0;
    int32_t width = 0, height = 0;
    int32_t mipmap = 0;
    const char *group = nullptr;      // not owned
    CMaterial *material = nullptr;    // owned unless a clone
    CList<CTextureAttached> *attached = nullptr;  // owned unless a clone
    uint8_t isClone = 0;
    uint32_t apiID = 0;
    // A clone that asked for its own material owns it.
    uint8_t materialOwned = 0;

    CTextureAPI() = default;
    CTextureAPI(const CTextureAPI &) = delete;
    CTextureAPI &operator=(const CTextureAPI &) = delete;
    ~CTextureAPI();

    void create32(int w, int h, const char *pixels, int srcW, int srcH, int alpha, int clampMode,
                  int mipmapMode, int spare);
    void create(int w, int h, const char *pixels, int srcW, int srcH, int alpha, int clampMode,
                int mipmapMode, int spare);
    void createBump(const char *heights, int w, int h, float scale);
    void modifyRGB(int x, int y, int w, int h, const char *pixels);
    void modifyRGBA(int x, int y, int w, int h, const char *pixels);
    void release();
    uint32_t getApiID() const { return apiID; }
    CTextureAPI *getTextureInfo() { return this; }
    // A zero-filled buffer of width x height x 4 bytes; the caller frees it.
    char *get();

private:
    void modify(int x, int y, int w, int h, const char *pixels, unsigned format);
};

// True when the OpenGL texture of that name was made by create32 with every
// texel white and opaque and has not been modified or released since:
// sampling it gives exactly (1, 1, 1, 1) everywhere. Clones share their
// source's name, so what one does to the texture the others see.
bool TextureIsPlainWhite(uint32_t apiID);

// Names of the textures the renderer made on the current context and has not
// deleted since (every one is bound as a 2D texture when it is made). Binding
// such a name to a unit directly is safe; asking the driver instead would
// make a driver that runs commands on a thread of its own stop and catch up.
// Names past the table's room are not counted (false).
bool TextureNameIsLive(uint32_t id);
void TextureNameMade(uint32_t id);
void TextureNameDeleted(uint32_t id);

// Largest mipmap level of a texture whose shorter side is m.
int TextureMaxLevel(int m, bool mipmaps);

// Half-size RGBA image of a w x h image; each output pixel takes stride
// bytes of which the first four are written. The caller frees it.
unsigned char *CreateMipMap(const unsigned char *pixels, int w, int h, int stride);

// The numbered table. Slot numbers outside 0 to 2047 are refused: the
// creators return -1 (or null) and the others do nothing.
struct CTextureAPIContainerBase {
    CList<CTextureAPI> list;
    CTextureAPI **table = nullptr;
    const char *group = nullptr;
    C3DAPIBASE *api = nullptr;

    CTextureAPIContainerBase() = default;
    // Frees the slot table; the list destroys the records.
    ~CTextureAPIContainerBase();
    CTextureAPIContainerBase(const CTextureAPIContainerBase &) = delete;
    CTextureAPIContainerBase &operator=(const CTextureAPIContainerBase &) = delete;

    void init(void *renderer);
    bool is(int n);
    CTextureAPI *get(int n);
    void setGroup(const char *name) { group = name; }
    const char *getGroup() { return group; }
    CTextureAPI *addRef(int n);
    CTextureAPI *newRef();
    void del(int n);
    void delAll();
    void clean();
    // First free slot, -1 when all are taken.
    int firstFree();

protected:
    bool inGroup(const CTextureAPI *t);
    // Releases t's OpenGL texture; clones that shared t's material or
    // attached list forget them first.
    void releaseShared(CTextureAPI *t);
};

struct CTextureAPIContainer : CTextureAPIContainerBase {
    int add(int w, int h, const char *pixels, int srcW, int srcH, int flags);
    void create(int n, int w, int h, const char *pixels, int srcW, int srcH, int flags);
    int addBump(const char *heights, int w, int h, float scale);
    void createBump(int n, const char *heights, int w, int h, float scale);
    CTextureAPI *clone(int n, int src);
    int addclone(int src);
    void modifyRGB(int n, int x, int y, int w, int h, const char *pixels);
    void modifyRGBA(int n, int x, int y, int w, int h, const char *pixels);

private:
    void make(CTextureAPI *t, int w, int h, const char *pixels, int srcW, int srcH, int flags);
};
