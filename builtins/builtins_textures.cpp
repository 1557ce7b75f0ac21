// Scene texture and bump slots for scene scripts: single texels, whole
// buffers, resized, created and erased slots, the scene whose slots the
// built-ins use, renderer textures made straight from script buffers, and
// the once-a-frame upload (UPDATEMEGAZOB) of every slot whose update flag a
// built-in raised. Writes go to the slot's raw copy only: the upload is
// deferred to the end of the frame and made once per slot.
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "scene/scene_textures.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_media.h"
#include "builtins/builtins_scene_control.h"
#include "builtins/builtins_secondary.h"
#include "builtins/scene_script_state.h"
#include "script/script_types.h"

#include <cstdlib>
#include <cstring>

namespace {

// Most texels of a slot resized by a script: those of the largest image a
// scene holds. A script's sizes are outside input, and w x h x 4 bytes of
// any two ints would take the memory (or not fit a size at all); any shape
// within that many texels is made.
const long long TEXTURE_SCRIPT_MAX_TEXELS = (long long)WOX_MAX_IMAGE_SIDE * WOX_MAX_IMAGE_SIDE;

WOX *TexScene() { return ActualTextureScene; }

TextureSlot *TexSlot(int nt) {
    WOX *w = TexScene();
    return w && nt >= 0 && nt < WOX_TEXTURE_SLOTS ? &w->textures[nt] : nullptr;
}

BumpSlot *TexBumpSlot(int nt) {
    WOX *w = TexScene();
    return w && nt >= 0 && nt < WOX_TEXTURE_SLOTS ? &w->bumps[nt] : nullptr;
}

// The byte offset of texel (x, y) of a used slot of w x h texels of bpp
// bytes, -1 outside it.
long long TexTexel(const WOXImageSlot *s, int x, int y, int bpp) {
    if (!s || !s->used || !s->pixels || x < 0 || y < 0 || x >= s->width || y >= s->height) return -1;
    return ((long long)y * s->width + x) * bpp;
}

int TexPeek(Variable *params, int channel) {
    TextureSlot *t = TexSlot(params[0].int_value);
    const long long at = TexTexel(t, params[1].int_value, params[2].int_value, 4);
    return at < 0 ? 0 : t->pixels[at + channel];
}

// Writes the low bytes of values into channels first .. first + count - 1
// of a texel; flags the slot.
int TexPoke(Variable *params, int first, int count, const int *values) {
    const int nt = params[0].int_value;
    TextureSlot *t = TexSlot(nt);
    const long long at = TexTexel(t, params[1].int_value, params[2].int_value, 4);
    if (at < 0) return 0;
    for (int c = 0; c < count; c++) t->pixels[at + first + c] = (uint8_t)(values[c] & 0xFF);
    TexScene()->changed[nt][0] = 1;
    return 0;
}

// The buffer named by argument 1 when it holds w x h pixels of bpp bytes
// (arguments 2 and 3); *bytes gets their count.
unsigned char *TexBuffer(Variable *params, int bpp, size_t *bytes) {
    size_t capacity = 0;
    unsigned char *buffer = ScriptBufferNamed(params[1].string_value, &capacity);
    if (!buffer) return nullptr;
    if (!ScriptPixelBytes(params[2].int_value, params[3].int_value, bpp, capacity, bytes)) return nullptr;
    return buffer;
}

size_t TexSlotBytes(const WOXImageSlot *s, int bpp) {
    if (!s || !s->pixels || s->width <= 0 || s->height <= 0) return 0;
    return (size_t)s->width * (size_t)s->height * (size_t)bpp;
}

// Serves the raised update flags of slot n of a scene.
int TexServeSlot(WOX *w, int n) {
    int served = 0;
    if (w->changed[n][0] == 1) {
        w->UpdateTextureFromRaw(n);
        w->changed[n][0] = 0;
        served++;
    }
    if (w->changed[n][1] == 1) {
        const BumpSlot &b = w->bumps[n];
        if (b.pixels && b.width > 0 && b.height > 0) w->CreateBumpMap(n, (char *)b.pixels, b.width, b.height);
        w->changed[n][1] = 0;
        served++;
    }
    return served;
}

int TexServeScene(WOX *w) {
    int served = 0;
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) served += TexServeSlot(w, n);
    return served;
}

}  // namespace

int UPDATEMEGAZOB() {
    int served = 0;
    bool switched = false;
    for (int i = 0; i < SECONDARY_SLOTS; i++) {
        SecondaryScene *r = SCENES[i];
        if (!r) continue;
        SecondarySwitchRenderer(r);
        switched = true;
        if (r->scene) served += TexServeScene(r->scene);
    }
    if (SCENEMODULE) {
        SecondarySwitchRenderer(SCENEMODULE);
        switched = true;
        if (SCENEMODULE->scene) served += TexServeScene(SCENEMODULE->scene);
    }
    if (switched) SecondarySwitchRendererBack();
    served += TexServeScene(&Scene);
    return served;
}

int script_set_texture_scene(Variable *params) {
    const int scn = params[0].int_value;
    if (scn == -666) {
        ActualTextureScene = &Scene;
    } else if (scn == -1) {
        ActualTextureScene = ActualScene;
    } else if (SecondaryScene *r = SecondaryLoaded(scn)) {
        ActualTextureScene = r->scene;
    }
    return 0;
}

int script_resize_texture(Variable *params) {
    const int nt = params[0].int_value, w = params[1].int_value, h = params[2].int_value;
    TextureSlot *t = TexSlot(nt);
    if (!t || !t->used) return 0;
    if (w <= 0 || h <= 0 || (long long)w * h > TEXTURE_SCRIPT_MAX_TEXELS) return 0;
    // The new texels start black: the script writes them next.
    uint8_t *pixels = (uint8_t *)calloc((size_t)w * h, 4);
    if (!pixels) return 0;
    free(t->pixels);
    t->pixels = pixels;
    t->width = w;
    t->height = h;
    free(t->png);
    free(t->jpeg2000);
    t->png = t->jpeg2000 = nullptr;
    t->pngSize = t->jpeg2000Size = 0;
    TexScene()->UpdateTextureFromRaw(nt);
    return 0;
}

int script_peekR(Variable *params) { return TexPeek(params, 0); }
int script_peekG(Variable *params) { return TexPeek(params, 1); }
int script_peekB(Variable *params) { return TexPeek(params, 2); }
int script_peekA(Variable *params) { return TexPeek(params, 3); }

int script_peekBump(Variable *params) {
    BumpSlot *b = TexBumpSlot(params[0].int_value);
    const long long at = TexTexel(b, params[1].int_value, params[2].int_value, 1);
    return at < 0 ? 0 : b->pixels[at];
}

int script_pokeR(Variable *params) { return TexPoke(params, 0, 1, &params[3].int_value); }
int script_pokeG(Variable *params) { return TexPoke(params, 1, 1, &params[3].int_value); }
int script_pokeB(Variable *params) { return TexPoke(params, 2, 1, &params[3].int_value); }
int script_pokeA(Variable *params) { return TexPoke(params, 3, 1, &params[3].int_value); }

int script_pokeRGB(Variable *params) {
    const int v[3] = {params[3].int_value, params[4].int_value, params[5].int_value};
    return TexPoke(params, 0, 3, v);
}

int script_pokeRGBA(Variable *params) {
    const int v[4] = {params[3].int_value, params[4].int_value, params[5].int_value, params[6].int_value};
    return TexPoke(params, 0, 4, v);
}

int script_pokeBump(Variable *params) {
    const int nt = params[0].int_value;
    BumpSlot *b = TexBumpSlot(nt);
    const long long at = TexTexel(b, params[1].int_value, params[2].int_value, 1);
    if (at < 0) return 0;
    b->pixels[at] = (uint8_t)(params[3].int_value & 0xFF);
    TexScene()->changed[nt][1] = 1;
    return 0;
}

int script_texture_flood(Variable *params) {
    const int nt = params[0].int_value;
    TextureSlot *t = TexSlot(nt);
    if (!t || !t->used || !t->pixels || params[2].int_value != t->width || params[3].int_value != t->height)
        return 0;
    size_t bytes = 0;
    unsigned char *buffer = TexBuffer(params, 4, &bytes);
    if (!buffer) return 0;
    memcpy(t->pixels, buffer, bytes);
    TexScene()->changed[nt][0] = 1;
    return 0;
}

int script_bump_flood(Variable *params) {
    const int nt = params[0].int_value;
    BumpSlot *b = TexBumpSlot(nt);
    if (!b || !b->used || !b->pixels || params[2].int_value != b->width || params[3].int_value != b->height)
        return 0;
    size_t bytes = 0;
    unsigned char *buffer = TexBuffer(params, 1, &bytes);
    if (!buffer) return 0;
    memcpy(b->pixels, buffer, bytes);
    TexScene()->changed[nt][1] = 1;
    return 0;
}

int script_update_texture(Variable *params) {
    const int nt = params[0].int_value;
    if (TexSlot(nt)) TexScene()->changed[nt][0] = 1;
    return 0;
}

int script_update_bump(Variable *params) {
    const int nt = params[0].int_value;
    if (TexBumpSlot(nt)) TexScene()->changed[nt][1] = 1;
    return 0;
}

int script_is_texture_nt_used(Variable *params) {
    TextureSlot *t = TexSlot(params[0].int_value);
    return t && t->used ? 1 : 0;
}

int script_get_texture_nt_x(Variable *params) {
    TextureSlot *t = TexSlot(params[0].int_value);
    return t && t->used ? t->width : 0;
}

int script_get_texture_nt_y(Variable *params) {
    TextureSlot *t = TexSlot(params[0].int_value);
    return t && t->used ? t->height : 0;
}

int script_is_bump_nt_used(Variable *params) {
    BumpSlot *b = TexBumpSlot(params[0].int_value);
    return b && b->used ? 1 : 0;
}

int script_get_bump_nt_x(Variable *params) {
    BumpSlot *b = TexBumpSlot(params[0].int_value);
    return b && b->used ? b->width : 0;
}

int script_get_bump_nt_y(Variable *params) {
    BumpSlot *b = TexBumpSlot(params[0].int_value);
    return b && b->used ? b->height : 0;
}

int script_init_texture(Variable *params) {
    const int nt = params[0].int_value;
    if (!TexSlot(nt)) return 0;
    size_t bytes = 0;
    unsigned char *buffer = TexBuffer(params, 4, &bytes);
    if (!buffer) return 0;
    TexScene()->InitTexture(nt, (char *)buffer, params[2].int_value, params[3].int_value);
    return 0;
}

int script_init_bump(Variable *params) {
    const int nt = params[0].int_value;
    if (!TexBumpSlot(nt)) return 0;
    size_t bytes = 0;
    unsigned char *buffer = TexBuffer(params, 1, &bytes);
    if (!buffer) return 0;
    TexScene()->InitBump(nt, (char *)buffer, params[2].int_value, params[3].int_value);
    return 0;
}

// The copies between a slot and a script buffer move w x h pixels from the
// start of the raw copy, no more than the slot and the buffer hold.
int script_getdata_texture(Variable *params) {
    TextureSlot *t = TexSlot(params[0].int_value);
    size_t bytes = 0;
    unsigned char *buffer = t ? TexBuffer(params, 4, &bytes) : nullptr;
    if (!buffer || bytes > TexSlotBytes(t, 4)) return 0;
    memcpy(buffer, t->pixels, bytes);
    return 0;
}

int script_getdata_bump(Variable *params) {
    BumpSlot *b = TexBumpSlot(params[0].int_value);
    size_t bytes = 0;
    unsigned char *buffer = b ? TexBuffer(params, 1, &bytes) : nullptr;
    if (!buffer || bytes > TexSlotBytes(b, 1)) return 0;
    memcpy(buffer, b->pixels, bytes);
    return 0;
}

int script_setdata_texture(Variable *params) {
    TextureSlot *t = TexSlot(params[0].int_value);
    size_t bytes = 0;
    unsigned char *buffer = t ? TexBuffer(params, 4, &bytes) : nullptr;
    if (!buffer || bytes > TexSlotBytes(t, 4)) return 0;
    memcpy(t->pixels, buffer, bytes);
    return 0;
}

int script_setdata_bump(Variable *params) {
    BumpSlot *b = TexBumpSlot(params[0].int_value);
    size_t bytes = 0;
    unsigned char *buffer = b ? TexBuffer(params, 1, &bytes) : nullptr;
    if (!buffer || bytes > TexSlotBytes(b, 1)) return 0;
    memcpy(b->pixels, buffer, bytes);
    return 0;
}

int script_free_texture(Variable *params) {
    const int nt = params[0].int_value;
    if (TexSlot(nt)) TexScene()->EraseTexture(nt);
    return 0;
}

int script_free_bump(Variable *params) {
    const int nt = params[0].int_value;
    if (TexBumpSlot(nt)) TexScene()->EraseBump(nt);
    return 0;
}

int script_init_lib_texture(Variable *params) {
    const int nt = params[0].int_value;
    if (nt < 0 || nt >= TEXTURE_SLOTS) return 0;
    size_t bytes = 0;
    unsigned char *buffer = TexBuffer(params, 4, &bytes);
    if (!buffer) return 0;
    const int w = params[2].int_value, h = params[3].int_value;
    Render.CreateTexture(nt, w, h, (char *)buffer, w, h, 1);
    return 0;
}

int script_update_lib_texture(Variable *params) {
    const int nt = params[0].int_value;
    if (nt < 0 || nt >= TEXTURE_SLOTS) return 0;
    size_t bytes = 0;
    unsigned char *buffer = TexBuffer(params, 4, &bytes);
    if (!buffer) return 0;
    const int w = params[2].int_value, h = params[3].int_value;
    Render.FreeTexture(nt);
    Render.CreateTexture(nt, w, h, (char *)buffer, w, h, 1);
    return 0;
}

int script_kill_lib_texture(Variable *params) {
    const int nt = params[0].int_value;
    if (nt >= 0 && nt < TEXTURE_SLOTS) Render.FreeTexture(nt);
    return 0;
}
