// Text built-ins: script fonts made from TrueType faces, measuring and
// drawing with the current font, text formatted from a parameter list, and
// the animated text slots. Indexes from scripts outside their tables do
// nothing; texts are cut to their buffers.
#include "builtins/builtins_texts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "gui/font_generator.h"
#include "gui/fonte.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_objects.h"
#include "builtins/builtins_paths.h"
#include "script/named_values.h"
#include "script/script_types.h"

// Index of the script font in use. script_setfonte stores whatever it is given; the range test is
// in CurrentScriptFont, where -1 or any other index outside the table selects Rfont.
int32_t FONT = -1;
LazyTable<Fonte, SCRIPT_FONTS> fonts;
TextParam PARAMS[TEXT_PARAMS];
int32_t nPARAMS = 0;
// Colour and scale for the next script_add_text, which copies them into its slot. Changing them
// later leaves existing slots alone.
float TMP_r = 1.0f, TMP_g = 1.0f, TMP_b = 1.0f, TMP_scale = 1.0f;
TextAnimSlot list_text[TEXT_SLOTS];

namespace {

// The largest shadow offset of a script font, in pixels: a font page.
const long long SHADOW_OFFSET_MAX = 1024;

// A bone slot poses world object `object`'s skeleton between keys key and
// key + 1.
void PoseSkeletonSlot(int object, int key, float fraction) {
    WOX *w = ObjectsScene();
    if (!ScriptWorldObject(w, object)) return;
    if (CTree *tree = w->skeletons[object]) tree->InterpolateKeys(key, key + 1, fraction);
}

// A morph slot sets added object `object`'s rest positions between its
// morph keys key and key + 1, and rebuilds its buffers when it has them.
void MorphSlot(int object, int key, float fraction) {
    WOX *w = ObjectsScene();
    CObject3D *o = ScriptAddedObject(w, object);
    // Both keys of the pair must exist: with nKeys = 3, keys 0 and 1 pass and key 2 does not,
    // having no successor.
    if (!o || !o->Vertices || key < 0 || key + 1 >= o->nKeys || key + 1 >= MAX_MORPH_KEYS) return;
    const CShortVertex *A = o->VerticesKeys[key], *B = o->VerticesKeys[key + 1];
    if (!A || !B) return;
    // Linear blend: a fraction of 0.25 takes three quarters of A and one quarter of B.
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok = A[i].Stok * (1.0f - fraction) + B[i].Stok * fraction;
    o->Modified = 1;
    // The old buffers are released before new ones are made. An object without buffers only gets
    // the Modified mark.
    if (w->AddedVB[object]) {
        w->SRCleanWOAdded(object);
        w->CreateVertexBufferAdded(object);
    }
}

// Copies of the string parameters: a string argument lives in the script's
// temporary string pool, which later calls reuse.
char ParamStrings[TEXT_PARAMS][TEXT_EXPANDED];

bool ValidFont(int n) { return n >= 0 && n < SCRIPT_FONTS; }
// The range check for every slot built-in: null for an index outside the table, which the setters
// treat as nothing to do.
TextAnimSlot *Slot(int n) { return n >= 0 && n < TEXT_SLOTS ? &list_text[n] : nullptr; }
bool ValidEntry(int n) { return n >= 0 && n < TEXT_SLOT_ENTRIES; }

// Text drawing happens between depth test off plus alpha blending and
// blending off plus depth test on.
void BeginText() {
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.SetParams(RS_BLEND, BLEND_ON);
}

// Sets fixed values rather than restoring earlier ones, so blending is off and depth testing on
// after any text, whatever the caller had set.
void EndText() {
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
}

// A key given to the animation setters: -100 the first frame, -101 the last,
// -102 the middle; other negative keys keep the stored one.
void StoreKey(int32_t *dst, int key) {
    // The frame count is read when the key is stored, so a later change of animation length does
    // not move it. With 101 frames, -102 stores 50.
    if (key == -100) *dst = 0;
    else if (key == -101) *dst = Anim.nFrames;
    else if (key == -102) *dst = Anim.nFrames / 2;
    else if (key >= 0) *dst = key;
}

// Stops one byte short of the buffer, leaving room for the terminator that aaaText writes at the
// end.
void AppendText(char *out, int *n, const char *s) {
    while (*s && *n < TEXT_EXPANDED - 1) out[(*n)++] = *s++;
}

// k1 and k2 must differ. Callers ensure it by testing k1 <= t < k2 first, which an empty range
// never meets. t = 15 between 10 and 30 gives 0.25.
float Fraction(float t, int k1, int k2) { return (t - k1) / (float)(k2 - k1); }

// Projects a point through the view, projection and screen matrices, each
// product divided by its fourth component.
void ProjectToScreen(float x, float y, float z, float *sx, float *sy) {
    CVector4 v = MakeVector4(x, y, z, 1.0f);
    const CMatrix *m[3] = {&Render.viewMatrix, &Render.projectionMatrix, &Render.screenMatrix};
    for (const CMatrix *M : m) {
        v = v * *M;
        // Dividing here brings the fourth component back to 1 before the next matrix. A zero is
        // left undivided.
        if (v.w != 0.0f) v = v * (1.0f / v.w);
    }
    *sx = v.x;
    *sy = v.y;
}

}  // namespace

Fonte &CurrentScriptFont() { return ValidFont(FONT) ? fonts[FONT] : Rfont; }

// out must hold TEXT_EXPANDED bytes, and a null format gives an empty text. Each directive takes
// the next entry of PARAMS in order; the format, not the entry, decides which field is read. There
// is no escape for a percent sign: two in a row are both copied.
void aaaText(const char *format, char *out) {
    int n = 0, next = 0;
    memset(out, 0, TEXT_EXPANDED);
    for (const char *p = format; p && *p && n < TEXT_EXPANDED - 1; p++) {
        // The test of p[1] must precede strchr, which would otherwise find the string's own
        // terminator and take a trailing "%" for a directive.
        bool directive = p[0] == '%' && p[1] && strchr("dfsc", p[1]);
        if (!directive) {
            out[n++] = *p;
            // The byte after a lone "%" is ordinary text.
            if (p[0] == '%' && p[1] && n < TEXT_EXPANDED - 1) out[n++] = *++p;
            continue;
        }
        char kind = *++p;
        const TextParam *prm = next < TEXT_PARAMS ? &PARAMS[next] : nullptr;
        // Counts on even past the table, so surplus directives there expand to nothing.
        next++;
        if (!prm) continue;
        char tmp[64];
        switch (kind) {
        case 'd':
            snprintf(tmp, sizeof(tmp), "%d", prm->value);
            AppendText(out, &n, tmp);
            break;
        case 'f':
            // Long enough for any float: the largest takes 39 digits, a point and six decimals.
            snprintf(tmp, sizeof(tmp), "%f", prm->fvalue);
            AppendText(out, &n, tmp);
            break;
        case 's':
            if (prm->string) AppendText(out, &n, prm->string);
            break;
        case 'c':
            // A zero byte is dropped because it would end the text early. The loop condition has
            // already ensured room for one character.
            if (prm->value & 255) out[n++] = (char)(prm->value & 255);
            break;
        }
    }
    out[n] = 0;
}

// Only the state field changes; PlayTextSlot does not consult it.
void ResetTextSlotStates() {
    for (TextAnimSlot &s : list_text) s.state = 1;
}

float TextSlotClock(float speed) {
    float t = ANIM_DT * speed;
    float whole = truncf(t);
    int frames = Anim.nFrames;
    // With no frames the clock is left unwrapped.
    float wrapped = frames > 0 ? fmodf(whole, (float)frames) : whole;
    return t - whole + wrapped;
}

// Bone and morph slots drive an object and return without drawing, whatever anim says. Other slots
// work out position and zoom, then draw with the interface font. Position and zoom have separate
// clocks because their speeds are set separately.
void PlayTextSlot(int n, int anim) {
    TextAnimSlot *s = Slot(n);
    if (!s) return;
    float T = TextSlotClock(s->speed);
    float Tz = TextSlotClock(s->zoomSpeed);
    if (s->flags & (TEXTANIM_BONES | TEXTANIM_MORPH)) {
        // The scan ends at the first negative start key. Start keys are inclusive and end keys
        // exclusive, so with ranges 0 to 10 and 10 to 20, clock 10 matches only the second.
        for (int i = 0; i < TEXT_SLOT_ENTRIES && s->tabKey1[i] >= 0; i++) {
            if (!(s->tabKey1[i] <= T && T < s->tabKey2[i])) continue;
            float f = Fraction(T, s->tabKey1[i], s->tabKey2[i]);
            // In these modes the zoom key arrays hold object keys, not times. Clock 15 in the
            // range 10 to 20 with keys 4 to 7 gives K = 5.5: key 5, half way to key 6.
            float K = s->tabZoomKey1[i] + f * (s->tabZoomKey2[i] - s->tabZoomKey1[i]);
            int k = (int)K;
            if (s->flags & TEXTANIM_BONES) {
                // Published even when the slot has no object to pose.
                KEYFRAMER_KEYNUM = k;
                if (s->object >= 0) PoseSkeletonSlot(s->object, k, K - k);
            } else if (s->object >= 0) {
                MorphSlot(s->object, k, f);
            }
        }
        return;
    }
    // Position restarts from the offsets at each play, so outside every key range the text sits
    // there. Zoom is not reset and keeps its last value.
    s->x = s->offX;
    s->y = s->offY;
    if (anim) {
        if ((s->flags & TEXTANIM_POSITION) && s->key1 <= T && T < s->key2) {
            float f = Fraction(T, s->key1, s->key2);
            s->x = s->x1 + f * (s->x2 - s->x1);
            s->y = s->y1 + f * (s->y2 - s->y1);
        }
        // The position table ends at its first negative key.
        if (s->flags & TEXTANIM_POSITION_TABLE)
            for (int i = 0; i < TEXT_SLOT_ENTRIES && s->tabKey1[i] >= 0; i++)
                if (s->tabKey1[i] <= T && T < s->tabKey2[i]) {
                    float f = Fraction(T, s->tabKey1[i], s->tabKey2[i]);
                    s->x = s->tabX1[i] + f * (s->tabX2[i] - s->tabX1[i]);
                    s->y = s->tabY1[i] + f * (s->tabY2[i] - s->tabY1[i]);
                }
        if ((s->flags & TEXTANIM_ZOOM) && s->zoomKey1 <= Tz && Tz < s->zoomKey2)
            s->zoom = s->zoom1 + Fraction(Tz, s->zoomKey1, s->zoomKey2) * (s->zoom2 - s->zoom1);
        // Scans every entry without stopping at a negative key: unused ones hold -1 for both keys,
        // an empty range that never matches.
        if (s->flags & TEXTANIM_ZOOM_TABLE)
            for (int i = 0; i < TEXT_SLOT_ENTRIES; i++)
                if (s->tabZoomKey1[i] <= Tz && Tz < s->tabZoomKey2[i])
                    s->zoom = s->tabZoom1[i] +
                              Fraction(Tz, s->tabZoomKey1[i], s->tabZoomKey2[i]) * (s->tabZoom2[i] - s->tabZoom1[i]);
    }
    float h = (float)Rfont.imageHeight;
    // Slot positions run from -1 to 1 across the screen: x = 0 with RENDERX = 800 gives 400.
    float x = (s->x + 1) * (float)(RENDERX / 2);
    // The text is raised by half the height that zooming adds, which keeps it centred on its line:
    // a font 20 high at zoom 2 moves up 10.
    float y = (s->y + 1) * (float)(RENDERY / 2) - h * (s->zoom - 1) / 2;
    BeginText();
    Rfont.AffString_c2(x, y, s->text, s->zoom, s->r, s->g, s->b);
    EndText();
}

// Fonts, measuring and direct drawing.

int script_loadfonte(Variable *params) {
    int n = params[0].int_value;
    if (!ValidFont(n)) return 0;
    int size = params[8].int_value, bold = params[9].int_value, force = params[11].int_value;
    // Negative sizes and forces would wrap into offsets of 65,535 pixels.
    if (size < 1) size = 1;
    if (bold < 0) bold = 0;
    if (force < 0) force = 0;
    // Stays off until the end of the function; a return added in between would have to switch
    // mipmaps back on.
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
    CFont2DGenerator gen;
    memset(&gen, 0, sizeof(gen));
    gen.init();
    // Packs three parameters starting at k, red in the low byte: 255, 128, 0 becomes 33023.
    auto rgb = [&](int k) {
        return (unsigned)(params[k].int_value & 255) | (unsigned)(params[k + 1].int_value & 255) << 8 |
               (unsigned)(params[k + 2].int_value & 255) << 16;
    };
    gen.setParams(1, rgb(2));
    gen.setParams(8, rgb(5));
    gen.setParams(2, size < 64 ? size : 64);
    gen.setParams(11, bold < 16 ? bold : 16);
    gen.setParams(5, params[10].int_value > 0 ? params[10].int_value : 0);
    // The shadow offset grows the font image by d columns and rows: past a
    // font page (1,024) the image would take gigabytes, so it stops there.
    const long long shift = (long long)force * size / 255;
    const unsigned d = (unsigned)(shift < SHADOW_OFFSET_MAX ? shift : SHADOW_OFFSET_MAX);
    // The same offset goes into the low and the high 16 bits.
    gen.setParams(6, d | d << 16);
    gen.setParams(13, force);
    char path[1200], name[1200];
    gen.load(FontFacePath(BuiltinFontFile(params[1].string_value, name, sizeof(name)), path, sizeof(path)));
    unsigned char *img = gen.generate();
    fonts[n].SetAPI(&Render);
    // Each slot has its own texture number, 16 apart. When no image was generated the slot is
    // still loaded, with null and size 0, instead of keeping its former font.
    if (img)
        fonts[n].MemLoad((char *)img, gen.outWidth, gen.outHeight, nullptr, SCRIPT_FONT_TEXTURE + 16 * n);
    else
        fonts[n].MemLoad(nullptr, 0, 0, nullptr, SCRIPT_FONT_TEXTURE + 16 * n);
    // Integer division: size 33 gives a space of 16 and a letter spacing of 3.
    fonts[n].SetEspace((float)(size / 2));
    fonts[n].SetEspacement((float)(size / 10));
    // Must follow MemLoad, which reads the image gen produced.
    gen.release();
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
    return 0;
}

int script_freefonte(Variable *params) {
    // FONT is not touched, so the current choice outlives the release of its font.
    if (ValidFont(params[0].int_value)) fonts[params[0].int_value].Free();
    return 0;
}

int script_setfonte(Variable *params) {
    FONT = params[0].int_value;
    return 0;
}

float script_len_text(Variable *params) {
    const char *s = params[0].string_value;
    return s ? CurrentScriptFont().LenStrings(s, params[1].float_value) : 0.0f;
}

float script_h_text(Variable *params) { return CurrentScriptFont().imageHeight * params[0].float_value; }

float script_draw_car(Variable *params) {
    Fonte &f = CurrentScriptFont();
    float scale = params[3].float_value;
    char c = (char)params[2].int_value;
    // A space returns its width without drawing and without letter spacing; other characters
    // return both, so scripts can advance by the result.
    if (params[2].int_value == 32) return scale * f.spaceWidth;
    BeginText();
    float w = f.AffCaractere1(params[0].float_value, params[1].float_value, c, scale, params[4].float_value,
                              params[5].float_value, params[6].float_value);
    EndText();
    return w + scale * f.letterSpacing;
}

int script_draw_text(Variable *params) {
    // Tested before BeginText so that an early return leaves the render states alone.
    if (!params[2].string_value) return 0;
    BeginText();
    CurrentScriptFont().AffString2(params[0].float_value, params[1].float_value, params[2].string_value,
                                   params[3].float_value, params[4].float_value, params[5].float_value,
                                   params[6].float_value);
    EndText();
    return 0;
}

int script_draw_textc(Variable *params) {
    if (!params[2].string_value) return 0;
    BeginText();
    CurrentScriptFont().AffString_c2(params[0].float_value, params[1].float_value, params[2].string_value,
                                     params[3].float_value, params[4].float_value, params[5].float_value,
                                     params[6].float_value);
    EndText();
    return 0;
}

// Formatted text with parameters, always with the interface font.

int script_reset_text_param(Variable *params) {
    (void)params;
    // Only the count goes back to 0; the entries keep their contents until they are set again.
    nPARAMS = 0;
    return 0;
}

int script_set_i_text_param(Variable *params) {
    // Each setter fills one field of the next entry, so the order and type of the calls must match
    // the directives in the format. Once the table is full, further values are dropped.
    if (nPARAMS < TEXT_PARAMS) PARAMS[nPARAMS++].value = params[0].int_value;
    return 0;
}

int script_set_f_text_param(Variable *params) {
    if (nPARAMS < TEXT_PARAMS) PARAMS[nPARAMS++].fvalue = params[0].float_value;
    return 0;
}

int script_set_s_text_param(Variable *params) {
    if (nPARAMS >= TEXT_PARAMS) return 0;
    // One buffer per entry, so the stored pointer stays good until that same entry is set again.
    char *copy = ParamStrings[nPARAMS];
    const char *s = params[0].string_value ? params[0].string_value : "";
    snprintf(copy, TEXT_EXPANDED, "%s", s);
    PARAMS[nPARAMS++].string = copy;
    return 0;
}

namespace {

// The four formatted draws: 0 left-aligned, 1 right-aligned, 2 centred.
int DrawTextParam(Variable *params, int align) {
    char text[TEXT_EXPANDED];
    aaaText(params[0].string_value, text);
    float scale = params[6].float_value;
    // Positions are fractions of the render size: 0.5 on a width of 800 is pixel 400.
    float x = params[1].float_value * Render.GetWidth(), y = params[2].float_value * Render.GetHeight();
    BeginText();
    if (align == 2)
        Rfont.AffString_c2(x, y, text, scale, params[3].float_value, params[4].float_value, params[5].float_value);
    else {
        // Moves the start left by the scaled width, cut to whole pixels so that the text keeps its
        // pixel alignment: 120.6 becomes 120.
        if (align == 1) x -= (float)(int)(Rfont.LenString(text) * scale);
        Rfont.AffString2(x, y, text, scale, params[3].float_value, params[4].float_value, params[5].float_value);
    }
    EndText();
    return 0;
}

}  // namespace

int script_draw_text_param(Variable *params) { return DrawTextParam(params, 0); }
int script_draw_right_text_param(Variable *params) { return DrawTextParam(params, 1); }
int script_draw_centered_text_param(Variable *params) { return DrawTextParam(params, 2); }

int script_draw_text3d_param(Variable *params) {
    char text[TEXT_EXPANDED];
    aaaText(params[0].string_value, text);
    float sx, sy;
    // Only the anchor point is projected. The text keeps the scale it is given, whatever its
    // distance.
    ProjectToScreen(params[1].float_value, params[2].float_value, params[3].float_value, &sx, &sy);
    BeginText();
    Rfont.AffString_c2(sx, sy, text, params[7].float_value, params[4].float_value, params[5].float_value,
                       params[6].float_value);
    EndText();
    return 0;
}

// Animated text.

int script_set_color(Variable *params) {
    TMP_r = params[0].float_value;
    TMP_g = params[1].float_value;
    TMP_b = params[2].float_value;
    return 0;
}

int script_set_scale(Variable *params) {
    TMP_scale = params[0].float_value;
    return 0;
}

int script_add_text(Variable *params) {
    // Call this before the animation setters: it reduces the flags to plain text and empties the
    // key tables. The offsets, the single key ranges, the zoom speed and the object are left as
    // they were.
    TextAnimSlot *s = Slot(params[0].int_value);
    if (!s) return 0;
    snprintf(s->text, TEXT_SLOT_CHARS, "%s", params[1].string_value ? params[1].string_value : "");
    s->r = TMP_r, s->g = TMP_g, s->b = TMP_b;
    s->zoom = TMP_scale;
    s->flags = TEXTANIM_TEXT;
    s->speed = 1.0f;
    for (int i = 0; i < TEXT_SLOT_ENTRIES; i++) {
        // -1 marks an entry as unused and ends the table scans that stop at a negative key.
        s->tabKey1[i] = s->tabKey2[i] = s->tabZoomKey1[i] = s->tabZoomKey2[i] = -1;
        s->tabX1[i] = s->tabY1[i] = s->tabX2[i] = s->tabY2[i] = 0;
    }
    return 0;
}

int script_set_text_state(Variable *params) {
    if (TextAnimSlot *s = Slot(params[0].int_value)) s->state = params[1].int_value;
    return 0;
}

int script_set_text_pos(Variable *params) {
    if (TextAnimSlot *s = Slot(params[0].int_value)) s->x = params[1].float_value, s->y = params[2].float_value;
    return 0;
}

int script_set_text_off_pos(Variable *params) {
    if (TextAnimSlot *s = Slot(params[0].int_value))
        s->offX = params[1].float_value, s->offY = params[2].float_value;
    return 0;
}

int script_set_text_off_zoom(Variable *params) {
    if (TextAnimSlot *s = Slot(params[0].int_value)) s->offZoom = params[1].float_value;
    return 0;
}

int script_set_text_anim(Variable *params) {
    TextAnimSlot *s = Slot(params[0].int_value);
    if (!s) return 0;
    StoreKey(&s->key1, params[1].int_value);
    StoreKey(&s->key2, params[2].int_value);
    s->x1 = params[3].float_value, s->y1 = params[4].float_value;
    s->x2 = params[5].float_value, s->y2 = params[6].float_value;
    // Added to the flags already set, so position and zoom animation can run together. Only
    // script_add_text clears them.
    s->flags |= TEXTANIM_POSITION;
    return 0;
}

int script_set_text_zoom_anim(Variable *params) {
    TextAnimSlot *s = Slot(params[0].int_value);
    if (!s) return 0;
    StoreKey(&s->zoomKey1, params[1].int_value);
    StoreKey(&s->zoomKey2, params[2].int_value);
    s->zoom1 = params[3].float_value, s->zoom2 = params[4].float_value;
    s->flags |= TEXTANIM_ZOOM;
    return 0;
}

int script_set_text_anim_multiple(Variable *params) {
    TextAnimSlot *s = Slot(params[0].int_value);
    int e = params[1].int_value;
    if (!s || !ValidEntry(e)) return 0;
    // Fill entries from 0 without gaps: playing stops at the first negative start key, so anything
    // after a gap is not reached.
    StoreKey(&s->tabKey1[e], params[2].int_value);
    StoreKey(&s->tabKey2[e], params[3].int_value);
    s->tabX1[e] = params[4].float_value, s->tabY1[e] = params[5].float_value;
    s->tabX2[e] = params[6].float_value, s->tabY2[e] = params[7].float_value;
    s->flags |= TEXTANIM_POSITION_TABLE;
    return 0;
}

int script_set_text_zoom_anim_multiple(Variable *params) {
    TextAnimSlot *s = Slot(params[0].int_value);
    int e = params[1].int_value;
    if (!s || !ValidEntry(e)) return 0;
    // Unlike the position table, gaps are allowed here when text is drawn, because that scan
    // visits every entry.
    StoreKey(&s->tabZoomKey1[e], params[2].int_value);
    StoreKey(&s->tabZoomKey2[e], params[3].int_value);
    s->tabZoom1[e] = params[4].float_value, s->tabZoom2[e] = params[5].float_value;
    s->flags |= TEXTANIM_ZOOM_TABLE;
    return 0;
}

int script_set_anim_speed(Variable *params) {
    if (TextAnimSlot *s = Slot(params[0].int_value)) s->speed = params[1].float_value;
    return 0;
}

int script_set_zanim_speed(Variable *params) {
    // Drives only the zoom clock; script_set_anim_speed drives the one for position, bones and
    // morphs.
    if (TextAnimSlot *s = Slot(params[0].int_value)) s->zoomSpeed = params[1].float_value;
    return 0;
}

int script_set_anim_speed_full(Variable *params) {
    // Acts on the shared animation, not on a slot, and cuts the value to a whole number: 2.9
    // becomes 2.
    Anim.Speed = (int32_t)params[0].float_value;
    return 0;
}

int script_play_text_anim(Variable *params) {
    // A second parameter of 0 draws the text at its offsets with its present zoom.
    PlayTextSlot(params[0].int_value, params[1].int_value);
    return 0;
}
