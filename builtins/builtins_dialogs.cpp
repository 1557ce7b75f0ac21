// The built-ins with which scene scripts create dialogs and their items,
// move and scale them, and read and change the items' contents. Every
// handle coming from a script is checked: a dialog slot that holds no
// dialog, an item index outside the dialog or an item of another kind
// changes nothing and gives -1.
#include "builtins/builtins_dialogs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/image.h"
#include "gui/interface_records.h"
#include "gui/windowing.h"
#include "platform/input.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_paths.h"
#include "script/host_helpers.h"
#include "script/script_types.h"

namespace {

// Copies at most max characters of text, without CR, into dest (max + 1
// bytes), after the `used` characters already there.
void CopyWithoutCR(char *dest, size_t used, const char *text, size_t max) {
    // The count n takes in the `used` characters, so max limits the whole text and a skipped CR
    // uses up no room. The caller must keep `used` within max. A null text adds nothing and only
    // writes the terminator at `used`, which empties dest when `used` is 0.
    size_t n = used;
    if (text)
        for (const char *c = text; *c && n < max; c++)
            if (*c != '\r') dest[n++] = *c;
    dest[n] = 0;
}

// The label must have DIALOG_LABEL_MAX + 1 bytes. A longer text is cut there and a null one gives
// an empty label.
void CopyLabel(char *label, const char *text) {
    snprintf(label, DIALOG_LABEL_MAX + 1, "%.*s", (int)DIALOG_LABEL_MAX, text ? text : "");
}

// A text goes into a script's string parameter, cut at its storage.
void OutText(Variable &p, const char *text) {
    if (!p.string_value) return;
    // A positive bound is taken as the storage size in bytes, otherwise the storage is taken to be
    // BUILTIN_TEXT_SIZE bytes. One byte is kept for the terminator, so a bound of 1 can only
    // receive an empty text.
    size_t cap = p.bound > 0 ? (size_t)p.bound : (size_t)BUILTIN_TEXT_SIZE;
    size_t n = strnlen(text ? text : "", cap - 1);
    // memmove, unlike memcpy, allows the text to overlap the parameter's own storage.
    memmove(p.string_value, text ? text : "", n);
    p.string_value[n] = 0;
}

bwDialog *DialogOf(Variable *params) { return WindowingDialog(params[0].int_value); }

// Item params[1] of dialog params[0], of that kind (any kind when -1).
DialogItem *ItemOf(Variable *params, int kind = -1) {
    bwDialog *d = DialogOf(params);
    if (!d || !d->items) return nullptr;
    int n = params[1].int_value;
    // The index is held to the fixed limit as well as to the count, so a count above
    // DIALOG_MAX_ITEMS still cannot lead past the children a dialog may have.
    if (n < 0 || n >= d->items->childCount || n >= DIALOG_MAX_ITEMS) return nullptr;
    DialogItem *it = d->items->children[n];
    if (!it || (kind >= 0 && it->kind != kind)) return nullptr;
    return it;
}

// The kind tag is tested first, then the real C++ type. dynamic_cast passes a null through, so one
// null test in the caller covers a missing dialog, a bad index and a wrong kind.
template <class T>
T *ItemAs(Variable *params, int kind) {
    return dynamic_cast<T *>(ItemOf(params, kind));
}

// The count is clamped on each read, so loops over an array stay inside its items even when the
// stored count is negative or too large.
int ArrayCount(const bwArrayString &a) { return std::clamp(a.count, 0, (int)ARRAY_STRING_MAX); }

// Frees the strings the array owns. The count is reset last because the loop condition reads it on
// each pass; clearing it earlier would end the loop and leak the rest.
void FreeArray(bwArrayString &a) {
    for (int i = 0; i < ArrayCount(a); i++) {
        free(a.items[i]);
        a.items[i] = nullptr;
    }
    a.count = 0;
}

// params[first] to params[first + 3] are x, y, w and h, so each caller passes the position at
// which its geometry begins. The new item belongs to AppendDialogItem from the call on, also when
// that fails, so nothing is freed here.
template <class T>
int Create(Variable *params, int kind, int id, const char *label, int first) {
    bwDialog *d = DialogOf(params);
    if (!d) return -1;
    T *it = new T();
    return AppendDialogItem(d, it, kind, id, label, params[first].int_value, params[first + 1].int_value,
                            params[first + 2].int_value, params[first + 3].int_value);
}

// Bitmap sources: a size that is positive, bounded, and whose pixels fit.
bool SourceSize(int w, int h) { return w > 0 && h > 0 && w <= 65536 && h <= 65536; }

void FileCtrlDirectory(Variable *params, const char *path) {
    if (auto *fc = ItemAs<bwFileCtrl>(params, ITEM_FILE_CTRL)) fc->SetDirectory(path);
}

}  // namespace

// Clamps to the same limit on both sides of zero, so negative positions stay possible while
// extreme script values are cut.
int DialogCoordinate(int v) { return std::clamp(v, -(int)DIALOG_COORDINATE_LIMIT, (int)DIALOG_COORDINATE_LIMIT); }

// Returns the slot number, which is the handle scripts later pass as params[0], or -1 when
// GET_NEWDIALOG gives no slot. The home values keep the unscaled geometry that ScaleDialogFromHome
// starts from.
int NewDialogInSlot(const char *name, int x, int y, int w, int h) {
    int k = GET_NEWDIALOG();
    if (k < 0) return -1;
    bwDialog *d = new bwDialog();
    CopyLabel(d->label, name);
    d->x = d->homeX = DialogCoordinate(x);
    d->y = d->homeY = DialogCoordinate(y);
    d->w = d->homeW = DialogCoordinate(w);
    d->h = d->homeH = DialogCoordinate(h);
    d->titleScale = d->itemTextScale = 1.0f;
    d->items = new bwItemContainer();
    d->items->owner = d;
    // The dialog enters its slot last, when its item container already exists and points back to
    // it.
    windowing_dialogs[k] = d;
    return k;
}

// Takes ownership of the item: it is deleted when the dialog is null, has no container or is full,
// so the caller must not touch it after a -1. The index returned is the item handle for scripts.
int AppendDialogItem(bwDialog *d, DialogItem *it, int kind, int id, const char *label, int x, int y, int w,
                     int h) {
    bwItemContainer *c = d ? d->items : nullptr;
    if (!c || c->childCount < 0 || c->childCount >= DIALOG_MAX_ITEMS) {
        delete it;
        return -1;
    }
    it->parent = c;
    it->kind = kind;
    it->id = id;
    CopyLabel(it->label, label);
    // x0, y0, w0 and h0 hold the unscaled geometry and x, y, w and h the current one. They start
    // out equal.
    it->x = it->x0 = DialogCoordinate(x);
    it->y = it->y0 = DialogCoordinate(y);
    it->w = it->w0 = DialogCoordinate(w);
    it->h = it->h0 = DialogCoordinate(h);
    int index = c->childCount;
    c->children[c->childCount++] = it;
    c->x0 = c->x, c->y0 = c->y, c->w0 = c->w, c->h0 = c->h;
    return index;
}

// Scales from the home values and not from the current ones, so repeated calls do not add up: an
// x0 of 100 is multiplied to 150 at scale 1.5, and a later scale of 2 gives 200, not 300. The
// dialog's own position stays, and so does itemTextScale.
void ScaleDialogFromHome(bwDialog *d, float scale) {
    if (!d) return;
    // NaN takes the least scale too; a scale past the largest gives text
    // sizes no int holds.
    const float s = scale >= 0.1f ? std::min(scale, DIALOG_SCALE_MAX) : 0.1f;
    d->titleScale = s;
    if (d->items)
        for (int i = 0; i < d->items->childCount && i < DIALOG_MAX_ITEMS; i++) {
            DialogItem *it = d->items->children[i];
            if (!it) continue;
            // This overwrites any position or size set since the item was created, because
            // script_setitemxy and script_setitemwh leave the unscaled values alone.
            it->x = DialogCoordinate(BuiltinTrunc(it->x0 * s));
            it->y = DialogCoordinate(BuiltinTrunc(it->y0 * s));
            it->w = DialogCoordinate(BuiltinTrunc(it->w0 * s));
            it->h = DialogCoordinate(BuiltinTrunc(it->h0 * s));
        }
    d->w = DialogCoordinate(BuiltinTrunc(d->homeW * s));
    d->h = DialogCoordinate(BuiltinTrunc(d->homeH * s));
}

// Resamples the source to the size of the item's image by taking the nearest lower source pixel,
// without blending. Both sides have 4 bytes a pixel, and rgba must hold sw * sh of them. The image
// itself never changes size here.
void UpdateBitmap(bwBitmapButton *item, const unsigned char *rgba, int sw, int sh) {
    if (!item) return;
    bwBitmapImage *im = item->image;
    if (im && im->pixels && rgba && sw > 0 && sh > 0 && im->w > 0 && im->h > 0) {
        const int w = im->w, h = im->h;
        for (int i = 0; i < h; i++) {
            // As i stays below h, the row stays below sh. With sh 4 and h 2, rows 0 and 2 are
            // taken; with sh 2 and h 4, rows 0, 0, 1 and 1. The product is made in 64 bits because
            // two large sides could overflow an int.
            const long long row = (long long)sh * i / h;
            for (int j = 0; j < w; j++) {
                const long long col = (long long)j * sw / w;
                memcpy(im->pixels + ((size_t)i * w + j) * 4, rgba + ((size_t)row * sw + col) * 4, 4);
            }
        }
    }
    // The flag is set even when no pixel was copied, for example for an image with a side of 0.
    item->imageChanged = true;
}

// The text before the bar becomes the label and the patterns after it are split at semicolons.
// "Images|*.png;*.jpg" gives the label "Images" and the two patterns "*.png" and "*.jpg". The
// split works on the stored copy, so a text longer than wildcardText is cut first.
void bwFileCtrl::SetWildcard(const char *text) {
    snprintf(wildcardText, sizeof(wildcardText), "%s", text ? text : "");
    const char *bar = strchr(wildcardText, '|');
    if (!bar) {
        // No patterns: the whole text is the description.
        CopyLabel(label, wildcardText);
        wildcardCount = 0;
        return;
    }
    snprintf(label, sizeof(label), "%.*s", (int)(bar - wildcardText), wildcardText);
    int n = 0;
    const char *p = bar + 1;
    // At most 64 patterns are taken and the rest is dropped. An empty stretch counts as a pattern
    // too, so a bar at the very end gives one empty pattern.
    while (n < 64) {
        const char *end = strchr(p, ';');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        // A pattern keeps 7 characters at most, plus its terminator: "*.config" is stored as
        // "*.confi".
        size_t keep = len < 7 ? len : 7;
        memcpy(wildcards[n], p, keep);
        wildcards[n][keep] = 0;
        n++;
        if (!end) break;
        p = end + 1;
    }
    wildcardCount = n;
}

// Replaces the contents of out with copies of the selected names, which then belong to out. It
// must not be the control's own files array, since out is freed before files is read.
void bwFileCtrl::GetFilenames(bwArrayString &out) {
    FreeArray(out);
    for (int i = 0; i < ArrayCount(files); i++)
        if (selected[i] && files.items[i] && out.count < ARRAY_STRING_MAX) out.items[out.count++] = strdup(files.items[i]);
}

// ---------------------------------------------------------------------------
// Dialogs

int script_newdialog(Variable *params) {
    return NewDialogInSlot(params[0].string_value, params[1].int_value, params[2].int_value, params[3].int_value,
                           params[4].int_value);
}

int script_setdlgxy(Variable *params) {
    bwDialog *d = DialogOf(params);
    if (!d) return -1;
    // Only the current position moves. The home position keeps its value.
    d->x = DialogCoordinate(params[1].int_value), d->y = DialogCoordinate(params[2].int_value);
    return 0;
}

int script_setdlgwh(Variable *params) {
    bwDialog *d = DialogOf(params);
    if (!d) return -1;
    // homeW and homeH stay as they were, so the next script_dialogscale replaces this size with
    // one worked out from them.
    d->w = DialogCoordinate(params[1].int_value), d->h = DialogCoordinate(params[2].int_value);
    return 0;
}

int script_getdlgx(Variable *params) { bwDialog *d = DialogOf(params); return d ? d->x : -1; }
int script_getdlgy(Variable *params) { bwDialog *d = DialogOf(params); return d ? d->y : -1; }
int script_getdlgw(Variable *params) { bwDialog *d = DialogOf(params); return d ? d->w : -1; }
int script_getdlgh(Variable *params) { bwDialog *d = DialogOf(params); return d ? d->h : -1; }

int script_dialogcenter(Variable *params) {
    bwDialog *d = DialogOf(params);
    if (!d) return -1;
    // Uses the current width and height, so a dialog must be scaled or resized before it is
    // centred. With RENDERX 1920 and a width of 400, x becomes 760. The home position follows
    // here, unlike in script_setdlgxy.
    d->x = d->homeX = (RENDERX - d->w) / 2;
    d->y = d->homeY = (RENDERY - d->h) / 2;
    return 0;
}

int script_dialogscale(Variable *params) {
    bwDialog *d = DialogOf(params);
    if (!d) return -1;
    // While SCENEMODULE is set the scale is ignored, yet the call still counts as a success and
    // gives 0.
    if (!SCENEMODULE) ScaleDialogFromHome(d, params[1].float_value);
    return 0;
}

// ---------------------------------------------------------------------------
// Item creation

int script_newstatictext(Variable *params) {
    // Static texts, like static boxes and bitmaps, take no id from the script and get -1.
    int k = Create<DialogItem>(params, ITEM_STATIC_TEXT, -1, params[1].string_value, 2);
    if (k >= 0) DialogOf(params)->items->children[k]->changed = true;
    return k;
}

int script_newstaticbox(Variable *params) {
    return Create<DialogItem>(params, ITEM_STATIC_BOX, -1, params[1].string_value, 2);
}

int script_newbutton(Variable *params) {
    return Create<DialogItem>(params, ITEM_BUTTON, params[1].int_value, params[2].string_value, 3);
}

int script_newcheck(Variable *params) {
    return Create<DialogItem>(params, ITEM_CHECK_BOX, params[1].int_value, params[2].string_value, 3);
}

int script_newedit(Variable *params) {
    int k = Create<bwTextCtrl>(params, ITEM_TEXT_CTRL, params[1].int_value, "", 4);
    if (k < 0) return k;
    // The cast needs no check, because Create has just put a bwTextCtrl at index k.
    auto *t = static_cast<bwTextCtrl *>(DialogOf(params)->items->children[k]);
    CopyWithoutCR(t->text, 0, params[2].string_value, DIALOG_TEXT_MAX);
    // The label holds a second copy of the starting text, cut to the label length. The later text
    // calls change only the text.
    CopyLabel(t->label, t->text);
    t->caret = (int)strlen(t->text);
    t->multiLine = params[3].int_value != 0 ? 1 : 0;
    t->changed = true;
    return k;
}

int script_newslider(Variable *params) {
    // The value, minimum and maximum come before the geometry, which therefore starts at
    // params[5].
    int k = Create<bwSlider>(params, ITEM_SLIDER, params[1].int_value, "", 5);
    if (k < 0) return k;
    DialogItem *s = DialogOf(params)->items->children[k];
    s->value = params[2].int_value;
    s->min = params[3].int_value;
    s->max = params[4].int_value;
    return k;
}

int script_newgauge(Variable *params) {
    int k = Create<bwGauge>(params, ITEM_GAUGE, params[1].int_value, "", 3);
    if (k < 0) return k;
    // params[2] sets the range only. The gauge's value is set separately, by script_setgauge.
    static_cast<bwGauge *>(DialogOf(params)->items->children[k])->range = params[2].int_value;
    return k;
}

int script_newbitmap(Variable *params) {
    bwDialog *d = DialogOf(params);
    const int w = params[3].int_value, h = params[4].int_value;
    // A side of 0 makes an item of no pixels; a negative side is no size.
    // The pixels a script may ask for are bounded, not the sides.
    if (!d || w < 0 || h < 0 || (long long)w * h > (long long)BITMAP_SIDE_MAX * BITMAP_SIDE_MAX) return -1;
    // A full dialog is turned away before anything is allocated. d->items must also be known to
    // exist for the direct access below.
    if (!d->items || d->items->childCount >= DIALOG_MAX_ITEMS) return -1;
    int k = Create<bwBitmapButton>(params, ITEM_BITMAP, -1, "", 1);
    if (k < 0) return k;
    auto *b = static_cast<bwBitmapButton *>(d->items->children[k]);
    b->image = new bwBitmapImage();
    // The image keeps the size asked for here. script_setitemwh and scaling change only the item's
    // rectangle, and UpdateBitmap fits new contents to this image.
    b->image->w = w;
    b->image->h = h;
    // calloc gives zeroed pixels, so the bitmap starts with all channels at 0, alpha included. If
    // the allocation fails the item stays, and UpdateBitmap copies nothing into it.
    b->image->pixels = (unsigned char *)calloc((size_t)w * h, 4);
    b->texture = GETBITMAPTEXTURE();
    return k;
}

int script_newfilectrl(Variable *params) {
    int k = Create<bwFileCtrl>(params, ITEM_FILE_CTRL, params[1].int_value, "", 3);
    if (k < 0) return k;
    // Only the low byte of the flag counts: 1 allows several files, 256 does not.
    static_cast<bwFileCtrl *>(DialogOf(params)->items->children[k])->multi = (params[2].int_value & 255) != 0;
    return k;
}

int script_newlistbox(Variable *params) {
    int k = Create<bwListBox>(params, ITEM_LIST_BOX, params[1].int_value, "", 3);
    if (k < 0) return k;
    auto *l = static_cast<bwListBox *>(DialogOf(params)->items->children[k]);
    l->multi = params[2].int_value != 0;
    // -1 means no entry is selected, and ListEntryOut refuses it as an index.
    l->selection = -1;
    return k;
}

// ---------------------------------------------------------------------------
// Item geometry and labels

int script_setitemxy(Variable *params) {
    DialogItem *it = ItemOf(params);
    if (!it) return -1;
    // The unscaled x0 and y0 keep their values, so the next dialog scaling puts the item back at
    // its scaled original place.
    it->x = DialogCoordinate(params[2].int_value), it->y = DialogCoordinate(params[3].int_value);
    return 0;
}

int script_setitemwh(Variable *params) {
    DialogItem *it = ItemOf(params);
    if (!it) return -1;
    it->w = DialogCoordinate(params[2].int_value), it->h = DialogCoordinate(params[3].int_value);
    return 0;
}

int script_getitemx(Variable *params) { DialogItem *it = ItemOf(params); return it ? it->x : -1; }
int script_getitemy(Variable *params) { DialogItem *it = ItemOf(params); return it ? it->y : -1; }
int script_getitemw(Variable *params) { DialogItem *it = ItemOf(params); return it ? it->w : -1; }
int script_getitemh(Variable *params) { DialogItem *it = ItemOf(params); return it ? it->h : -1; }

int script_setlabel(Variable *params) {
    DialogItem *it = ItemOf(params);
    if (!it) return -1;
    CopyLabel(it->label, params[2].string_value);
    it->changed = true;
    return 0;
}

// ---------------------------------------------------------------------------
// Text controls

int script_gettextctrl(Variable *params) {
    auto *t = ItemAs<bwTextCtrl>(params, ITEM_TEXT_CTRL);
    if (!t) return -1;
    // Reading a single-line control also cleans it: line breaks are removed from the stored text
    // itself, not just from the result. The text is closed up in place, which works because n
    // never passes i. "ab", a line feed and "cd" become "abcd", and a caret at 5 moves back to 4.
    if (!t->multiLine) {
        size_t n = 0;
        for (size_t i = 0; t->text[i] && i < DIALOG_TEXT_MAX; i++)
            if (t->text[i] != '\r' && t->text[i] != '\n') t->text[n++] = t->text[i];
        t->text[n] = 0;
        if (t->caret > (int)n) t->caret = (int)n;
    }
    OutText(params[2], t->text);
    return 0;
}

int script_settextctrl(Variable *params) {
    auto *t = ItemAs<bwTextCtrl>(params, ITEM_TEXT_CTRL);
    if (!t) return -1;
    // A null text empties the control.
    CopyWithoutCR(t->text, 0, params[2].string_value, DIALOG_TEXT_MAX);
    t->caret = (int)strlen(t->text);
    t->changed = true;
    return 0;
}

int script_addtextctrl(Variable *params) {
    auto *t = ItemAs<bwTextCtrl>(params, ITEM_TEXT_CTRL);
    if (!t) return -1;
    // The limit covers the old and new text together, so the added part is cut where the whole
    // reaches DIALOG_TEXT_MAX. A full control takes nothing more.
    CopyWithoutCR(t->text, strnlen(t->text, DIALOG_TEXT_MAX), params[2].string_value, DIALOG_TEXT_MAX);
    t->caret = (int)strlen(t->text);
    t->changed = true;
    return 0;
}

int script_resettextctrl(Variable *params) {
    auto *t = ItemAs<bwTextCtrl>(params, ITEM_TEXT_CTRL);
    if (!t) return -1;
    t->text[0] = 0;
    t->caret = 0;
    t->changed = true;
    return 0;
}

// ---------------------------------------------------------------------------
// Check boxes, sliders and gauges

int script_setcheck(Variable *params) {
    DialogItem *it = ItemOf(params, ITEM_CHECK_BOX);
    if (!it) return -1;
    // Only exactly 1 checks the box; any other number, 2 included, clears it.
    it->value = params[2].int_value == 1 ? 1 : 0;
    it->changed = true;
    return 0;
}

int script_getcheck(Variable *params) {
    DialogItem *it = ItemOf(params, ITEM_CHECK_BOX);
    return it ? (it->value == 1 ? 1 : 0) : -1;
}

int script_setslider(Variable *params) {
    DialogItem *it = ItemOf(params, ITEM_SLIDER);
    if (!it) return -1;
    it->value = params[2].int_value;
    it->changed = true;
    return 0;
}

int script_getslider(Variable *params) {
    DialogItem *it = ItemOf(params, ITEM_SLIDER);
    return it ? it->value : -1;
}

int script_setgauge(Variable *params) {
    auto *g = ItemAs<bwGauge>(params, ITEM_GAUGE);
    if (!g) return -1;
    // A gauge keeps its number in gaugeValue, not in the value field that sliders and check boxes
    // use.
    g->gaugeValue = params[2].int_value;
    return 0;
}

int script_getgauge(Variable *params) {
    auto *g = ItemAs<bwGauge>(params, ITEM_GAUGE);
    return g ? g->gaugeValue : -1;
}

int script_getgaugerange(Variable *params) {
    auto *g = ItemAs<bwGauge>(params, ITEM_GAUGE);
    return g ? g->range : -1;
}

// ---------------------------------------------------------------------------
// Bitmaps

int script_setbitmap(Variable *params) {
    // params[2] is not the pixel data but the name of a string variable, looked up in the function
    // being executed. The bytes of that variable are read as 4-byte pixels, w by h.
    auto *b = ItemAs<bwBitmapButton>(params, ITEM_BITMAP);
    Fonction *f = function_in_execution;
    const int w = params[3].int_value, h = params[4].int_value;
    if (!b || !f) return -1;
    // A name that is no string variable holding the w x h pixels changes
    // nothing (the copy would read past the variable).
    if (!params[2].string_value || !SourceSize(w, h)) return 0;
    Variable *v = f->QuelleVar(params[2].string_value);
    if (!v || v->kind != VAR_STRING || !v->string_value || v->bound <= 0) return 0;
    // A 16 x 16 source needs a bound of at least 1024. SourceSize has limited both sides to 65536,
    // so the product fits in 64 bits.
    if ((long long)v->bound < (long long)w * h * 4) return 0;
    UpdateBitmap(b, (const unsigned char *)v->string_value, w, h);
    return 0;
}

int script_setbitmaptex(Variable *params) {
    auto *b = ItemAs<bwBitmapButton>(params, ITEM_BITMAP);
    const int nt = params[2].int_value;
    // ActualTextureScene must be set and the slot number inside the table before the slot may be
    // read.
    if (!b || !ActualTextureScene || nt < 0 || nt >= WOX_TEXTURE_SLOTS) return -1;
    const TextureSlot &t = ActualTextureScene->textures[nt];
    if (!t.pixels) return 0;  // the slot no longer holds its image: nothing changes
    if (!SourceSize(t.width, t.height)) return -1;
    UpdateBitmap(b, t.pixels, t.width, t.height);
    return 0;
}

int script_setbitmapbump(Variable *params) {
    auto *b = ItemAs<bwBitmapButton>(params, ITEM_BITMAP);
    const int nt = params[2].int_value;
    if (!b || !ActualTextureScene || nt < 0 || nt >= WOX_TEXTURE_SLOTS) return -1;
    const BumpSlot &s = ActualTextureScene->bumps[nt];
    if (!s.pixels) return 0;  // the slot no longer holds its image: nothing changes
    if (!SourceSize(s.width, s.height)) return -1;
    const size_t n = (size_t)s.width * s.height;
    unsigned char *rgba = (unsigned char *)malloc(n * 4);
    if (!rgba) return -1;
    for (size_t i = 0; i < n; i++) {
        // The bump slot has one byte a pixel, while UpdateBitmap reads four. A height of 90
        // becomes the opaque grey 90, 90, 90, 255 in a temporary buffer, freed after the copy.
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = s.pixels[i];
        rgba[i * 4 + 3] = 255;
    }
    UpdateBitmap(b, rgba, s.width, s.height);
    free(rgba);
    return 0;
}

int script_setbitmapfile(Variable *params) {
    auto *b = ItemAs<bwBitmapButton>(params, ITEM_BITMAP);
    if (!b) return -1;
    // The name must pass the scene file check before it is opened. A refused name gives -1, while
    // a missing name or an unreadable image gives 0.
    if (params[2].string_value &&
        !BuiltinSceneFileAllowed(BuiltinScriptRoot(), params[2].string_value, params[2].string_value))
        return -1;
    // An image that cannot be read changes nothing.
    IMAGE_DATAS img = {};
    if (!params[2].string_value || !READ_IMAGE(params[2].string_value, &img, 0) || !img.data) {
        // The reader may have left data behind even when it failed. Freeing a null pointer does
        // nothing, so one call serves every case.
        free(img.data);
        return 0;
    }
    // The sizes are also compared without the cast, since casting a huge value to int could turn
    // it into a small one that passes SourceSize.
    if (SourceSize((int)img.width, (int)img.height) && img.width <= 65536 && img.height <= 65536) {
        const size_t n = (size_t)img.width * img.height;
        // A grey image has one byte a pixel and is widened to four first; any other is passed on
        // as 4-byte pixels. If the buffer cannot be allocated, the bitmap keeps its contents and
        // the call still gives 0.
        if (img.grey) {
            unsigned char *rgba = (unsigned char *)malloc(n * 4);
            if (rgba) {
                for (size_t i = 0; i < n; i++) {
                    rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = img.data[i];
                    rgba[i * 4 + 3] = 255;
                }
                UpdateBitmap(b, rgba, (int)img.width, (int)img.height);
                free(rgba);
            }
        } else {
            UpdateBitmap(b, img.data, (int)img.width, (int)img.height);
        }
    }
    free(img.data);
    return 0;
}

int script_setbitmapsecondary(Variable *params) {
    auto *b = ItemAs<bwBitmapButton>(params, ITEM_BITMAP);
    if (!b) return -1;
    const int nt = params[2].int_value;
    // Numbers from 50038 to 50057 are turned into -1 down to -20; all others are stored as they
    // are.
    b->texture = nt >= 50038 && nt <= 50057 ? 50037 - nt : nt;
    return 0;
}

namespace {
// Item positions are relative to their dialog, so both offsets are taken off the mouse position:
// mouse x 300, dialog x 200 and item x 40 give 60. The outputs are written only when the result is
// true.
bool BitmapRelative(Variable *params, int *dx, int *dy, DialogItem **item) {
    DialogItem *it = ItemOf(params, ITEM_BITMAP);
    bwDialog *d = DialogOf(params);
    if (!it || !d) return false;
    *dx = xMouse - it->x - d->x;
    *dy = yMouse - it->y - d->y;
    *item = it;
    return true;
}
}  // namespace

int script_getbitmapx(Variable *params) {
    int dx, dy;
    DialogItem *it;
    return BitmapRelative(params, &dx, &dy, &it) ? dx : -1;
}

int script_getbitmapy(Variable *params) {
    int dx, dy;
    DialogItem *it;
    return BitmapRelative(params, &dx, &dy, &it) ? dy : -1;
}

// Gives the mouse position as a fraction of the item's current width: 0 at its left edge, 0.5 in
// the middle. It is not clamped, so a mouse outside the item gives less than 0 or more than 1. A
// width of 0 gives -1 instead of a division by zero.
float script_getbitmapfx(Variable *params) {
    int dx, dy;
    DialogItem *it;
    if (!BitmapRelative(params, &dx, &dy, &it) || it->w == 0) return -1;
    return (float)dx / (float)it->w;
}

float script_getbitmapfy(Variable *params) {
    int dx, dy;
    DialogItem *it;
    if (!BitmapRelative(params, &dx, &dy, &it) || it->h == 0) return -1;
    return (float)dy / (float)it->h;
}

// ---------------------------------------------------------------------------
// File controls

int script_setwildcard(Variable *params) {
    auto *fc = ItemAs<bwFileCtrl>(params, ITEM_FILE_CTRL);
    if (!fc) return -1;
    fc->SetWildcard(params[2].string_value);
    return 0;
}

// A folder a script names or sets, or its current folder, is listed only
// inside the scene's folder.
static int ListFolderInsideScene(Variable *params, const char *folder) {
    // The control is checked before the folder, so a bad handle gives -1 whatever the folder is.
    if (!ItemAs<bwFileCtrl>(params, ITEM_FILE_CTRL)) return -1;
    if (!folder) folder = "";
    // An empty or null folder skips the check and reaches SetDirectory as an empty text.
    if (folder[0] && !BuiltinSceneFileAllowed(BuiltinScriptRoot(), folder, folder)) return -1;
    FileCtrlDirectory(params, folder);
    return 0;
}

int script_setdirectory(Variable *params) { return ListFolderInsideScene(params, params[2].string_value); }

int script_setdirectorymodels(Variable *params) {
    if (!ItemAs<bwFileCtrl>(params, ITEM_FILE_CTRL)) return -1;
    // Unlike in ListFolderInsideScene, the check is made for an empty path too.
    if (!BuiltinSceneFileAllowed(BuiltinScriptRoot(), current_path, current_path)) return -1;
    FileCtrlDirectory(params, current_path);
    return 0;
}

int script_setdirectorytextures(Variable *params) { return ListFolderInsideScene(params, current_path_textures); }

int script_setdirectorywox(Variable *params) { return ListFolderInsideScene(params, str_directory_wox); }

int script_getdirectory(Variable *params) {
    auto *fc = ItemAs<bwFileCtrl>(params, ITEM_FILE_CTRL);
    if (!fc) return -1;
    OutText(params[2], fc->directory);
    return 0;
}

int script_getfilename(Variable *params) {
    auto *fc = ItemAs<bwFileCtrl>(params, ITEM_FILE_CTRL);
    if (!fc) return -1;
    OutText(params[2], fc->currentDir);
    return 0;
}

// Counts by the same test as script_getfileitem, so the indices from 0 to this count minus 1 are
// the ones that call accepts.
int script_getfilenumber(Variable *params) {
    auto *fc = ItemAs<bwFileCtrl>(params, ITEM_FILE_CTRL);
    if (!fc) return -1;
    int n = 0;
    for (int i = 0; i < ArrayCount(fc->files); i++)
        if (fc->selected[i] && fc->files.items[i]) n++;
    return n;
}

// params[2] counts selected files only, not places in the list. With files 1 and 3 selected, index
// 0 gives file 1 and index 1 gives file 3. The result is the folder and the name joined by a
// slash, cut to the parameter's storage.
int script_getfileitem(Variable *params) {
    auto *fc = ItemAs<bwFileCtrl>(params, ITEM_FILE_CTRL);
    if (!fc) return -1;
    int n = params[2].int_value;
    if (n < 0) return -1;
    for (int i = 0; i < ArrayCount(fc->files); i++) {
        if (!fc->selected[i] || !fc->files.items[i]) continue;
        if (n-- == 0) {
            char path[8192];
            snprintf(path, sizeof(path), "%s/%s", fc->directory, fc->files.items[i]);
            OutText(params[3], path);
            return 0;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// List boxes

int script_clearlist(Variable *params) {
    auto *l = ItemAs<bwListBox>(params, ITEM_LIST_BOX);
    if (!l) return -1;
    // The selection keeps its number, but with no entries left script_getlistitemsel gives -1 for
    // it.
    FreeArray(l->entries);
    memset(l->marks, 0, sizeof(l->marks));
    l->changed = true;
    return 0;
}

int script_setlistitem(Variable *params) {
    auto *l = ItemAs<bwListBox>(params, ITEM_LIST_BOX);
    if (!l || l->entries.count < 0 || l->entries.count >= ARRAY_STRING_MAX) return -1;
    // script_setlistsel can mark places beyond the last entry, so the mark is cleared here, or a
    // new entry could start out marked.
    l->marks[l->entries.count] = 0;
    // The list owns a copy of the text, which FreeArray releases. A null text is stored as an
    // empty entry.
    l->entries.items[l->entries.count++] = strdup(params[2].string_value ? params[2].string_value : "");
    l->changed = true;
    return 0;
}

int script_getlistitemnb(Variable *params) {
    auto *l = ItemAs<bwListBox>(params, ITEM_LIST_BOX);
    return l ? ArrayCount(l->entries) : -1;
}

namespace {
int ListEntryOut(bwListBox *l, int n, Variable &out) {
    if (!l || n < 0 || n >= ArrayCount(l->entries) || !l->entries.items[n]) return -1;
    OutText(out, l->entries.items[n]);
    return 0;
}
}  // namespace

int script_getlistitem(Variable *params) {
    return ListEntryOut(ItemAs<bwListBox>(params, ITEM_LIST_BOX), params[2].int_value, params[3]);
}

int script_getlistitemsel(Variable *params) {
    auto *l = ItemAs<bwListBox>(params, ITEM_LIST_BOX);
    return l ? ListEntryOut(l, l->selection, params[2]) : -1;
}

int script_setlistsel(Variable *params) {
    auto *l = ItemAs<bwListBox>(params, ITEM_LIST_BOX);
    int n = params[2].int_value;
    // The index is held to the capacity, not to the number of entries, so a place may be marked
    // before it has an entry. Adding the entry clears that mark again.
    if (!l || n < 0 || n >= ARRAY_STRING_MAX) return -1;
    // Only the low byte is kept, so 256 is stored as 0.
    l->marks[n] = (uint8_t)(params[3].int_value & 255);
    return 0;
}

int script_getlistsel(Variable *params) {
    auto *l = ItemAs<bwListBox>(params, ITEM_LIST_BOX);
    int n = params[2].int_value;
    if (!l || n < 0 || n >= ARRAY_STRING_MAX) return -1;
    return l->marks[n];
}

int script_setsel(Variable *params) {
    auto *l = ItemAs<bwListBox>(params, ITEM_LIST_BOX);
    if (!l) return -1;
    // The number is stored as it comes. One that fits no entry is turned away later, when
    // ListEntryOut reads through it.
    l->selection = params[2].int_value;
    return 0;
}

int script_getsel(Variable *params) {
    auto *l = ItemAs<bwListBox>(params, ITEM_LIST_BOX);
    return l ? l->selection : -1;
}
