// Drawing of one dialog with its items, with the mouse and keyboard focus
// handling of the items, and the stand-alone progress window. Each frame
// redraws the dialog from its record; the same pass tests the mouse and
// changes the record, and returns the id of the item used.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gui/interface.h"
#include "platform/input.h"
#include "render/3d_api_base.h"

namespace {

// Runs a dialog as one pass over its children, where drawing, hit testing and state changes happen
// together. The dialog entry point first handles title dragging, keyboard lift and double-click
// timing, since the item code relies on the resulting origin and flags. It then fills a pass
// context and walks the children twice: static boxes and a check for presses on other controls
// come first, then the item of each kind. Items share the press in Bouton[0], and whoever uses it
// clears it, so child order decides who gets it. They also share the focus flags and one result,
// where the last writer wins. The progress window is separate and only draws.
struct Rect {
    int x, y, w, h;
};

// Context of one dialog drawing.
struct DialogPass {
    bwGraphicalInterface *gi;
    bwDialog *d;
    float G;     // glyph height of the text font
    // cy lies below the title bar and includes the lift over the on-screen keyboard, so hit tests
    // made through Abs follow the items to where they are drawn.
    int cx, cy;  // client origin
    // Set in the first walk over the children when a press lands on a check box, button or slider
    // while a text has the focus. FileCtrl reads it to drop what was typed.
    bool otherClicked;
    int result;

    // Tests a state, not a change: it stays true for the following items until one calls UseClick.
    // An idle dialog gets false here, and UseClick leaves the press alone for it.
    bool Click() const { return !gi->idle && Bouton[0] == 1; }
    void UseClick() const {
        if (!gi->idle) Bouton[0] = 0;
    }
    Rect Abs(const DialogItem *it) const { return {cx + it->x, cy + it->y, it->w, it->h}; }
    bool Inside(const Rect &r) const { return gi->zone(r.x, r.y, r.x + r.w, r.y + r.h); }
    // Only the speed is set here, and a negative one moves the keyboard out; keyboardSlide itself
    // is not changed.
    void SlideOut() const {
        if (gi->keyboardEnabled) gi->keyboardSlideSpeed = -0.05f;
    }
    // A click gives the item the keyboard focus.
    void TakeFocus(DialogItem *it) const {
        // Items test this flag before they react, so nothing drawn later in the pass can take the
        // focus as well. DrawDialog clears it on a later call once focusedText is set.
        gi->focusTaken = true;
        UseClick();
        gi->SetFocusedItem(it);
        // Restarts the lift of the dialog. DrawDialog adds 0.05 per call, so the full lift is
        // reached after 20 draws.
        gi->liftFade = 0;
        gi->keyboardSlide = 0;
        if (gi->keyboardEnabled) gi->keyboardSlideSpeed = 0.05f;
        gi->keyboardShown = true;
    }
    void Panel(const Rect &r, float u2, float v2, float R, float Gr, float B, float A) const {
        Render.SetTexture(gi->interfaceTexture);
        Render.Quad((float)r.x, (float)r.y, (float)r.w, (float)r.h, 0, 0, u2, v2, R, Gr, B, A);
    }
    // Background texture coordinates of an item: its share of the dialog.
    float U(const DialogItem *it) const { return d->w ? (float)it->w / (float)d->w : 0; }
    // An item 50 high in a dialog 200 high spans 0.25 of the texture. A dialog of size 0 gives 0
    // instead of a division by zero.
    float V(const DialogItem *it) const { return d->h ? (float)it->h / (float)d->h : 0; }

    void StaticBox(DialogItem *it);
    void TextCtrl(bwTextCtrl *t);
    void CheckBox(DialogItem *it);
    void Bitmap(bwBitmapButton *b);
    void Button(DialogItem *it);
    void Gauge(bwGauge *g);
    void ListBox(bwListBox *l);
    void FileCtrl(bwFileCtrl *f);
    void EnterDirectory(bwFileCtrl *f, const char *name, bool typed);
    void ChooseFile(bwFileCtrl *f, const char *name, bool typed);
};

// Draws a frame whose top edge is left open for the caption. It runs in the first walk over the
// children, so the other items are painted on top of it.
void DialogPass::StaticBox(DialogItem *it) {
    const Rect r = Abs(it);
    const float s = d->itemTextScale;
    const float hw = d->homeW ? (float)it->w0 / (float)d->homeW : 0;
    const float hh = d->homeH ? (float)it->h0 / (float)d->homeH : 0;
    Panel(r, hw, hh, 0.3f, 0.3f, 0.3f, 0.5f);
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetTexture(GI_TEX_WHITE);
    const float x = (float)r.x, y = (float)r.y, x2 = (float)(r.x + r.w), y2 = (float)(r.y + r.h);
    const float lw = gi->textFont.LenString(it->label) * 0.8f * s * gi->lineScale;
    Render.Line(x, y2, x2, y2, 0.75f, 0.75f, 0.75f);
    Render.Line(x, y, x, y2, 0.75f, 0.75f, 0.75f);
    Render.Line(x2, y, x2, y2, 0.75f, 0.75f, 0.75f);
    Render.Line(x, y, x + 24 * s, y, 0.75f, 0.75f, 0.75f);
    // Leaves the gap for the caption. With s = 1 and a label 60 wide, the top edge is open from x
    // + 24 to x + 100, while the tab runs from x + 16 to x + 108 and so covers both line ends by
    // 8.
    Render.Line(x + 40 * s + lw, y, x2, y, 0.75f, 0.75f, 0.75f);
    // The caption tab: a band across the top edge with pointed ends.
    const int H = (int)(G * gi->lineScale * s * 0.8f + 1);
    const float t0 = x + 16 * s, t1 = x + 40 * s + lw + 8 * s;
    // The tab is centred on the top edge and each point is half as long as the tab is high: with H
    // = 20 the left one runs from t0 to t0 + 10.
    const float top = y - H / 2.0f, bottom = top + H, mid = y, tip = H / 2.0f;
    Render.TriMC(t0, mid, t0 + tip, top, t0 + tip, bottom, 0, 0, 0, 0, 0, 0, 0, 0.3f, 0.3f, 1);
    Render.TriMC(t1, mid, t1 - tip, bottom, t1 - tip, top, 0, 0, 0, 0, 0, 0, 0, 0.3f, 0.3f, 1);
    // With a very short tab the two points meet or cross, and the band between them would have no
    // width or a negative one.
    if (t1 - tip > t0 + tip)
        Render.Quad(t0 + tip, top, t1 - t0 - 2 * tip, (float)H, 0, 0, 0, 0, 0, 0.3f, 0.3f, 1);
    Render.Flush();
    Render.SetParams(RS_BLEND, BLEND_ON);
    const float size = 0.8f * s * gi->lineScale;
    gi->textFont.AffString2(x + 30 * s, y - H / 2.0f + (H - G * gi->lineScale * 0.8f * s) * 0.5f,
                            it->label, size, 1, 1, 1);
}

// Draws the box and its text, then decides the focus. While focused, the control reports its id on
// every draw, not just when the edit ends.
void DialogPass::TextCtrl(bwTextCtrl *t) {
    const Rect r = Abs(t);
    const bool focused = gi->FocusedItem() == t;
    // Swings between -0.1 and 0.1 with caretPhase and drives both the brightness of the box and
    // the blinking of the caret.
    const float pulse = 0.1f * sinf(gi->caretPhase * 0.942477f);
    const float grey = focused ? 0.4f + pulse : 0.3f;
    Render.SetParams(RS_BLEND, BLEND_ADD);
    Panel({r.x, r.y, t->multiLine ? r.w - 16 : r.w, r.h}, U(t), V(t), grey, grey, grey, 1);
    Render.Flush();
    Render.SetParams(RS_BLEND, BLEND_ON);
    // The caret shows only while the pulse is positive. At phase 1 the pulse is about 0.08 and the
    // caret is visible; at phase 5 it is about -0.1, so the caret is hidden and the grey falls to
    // 0.3.
    const int caretShown = focused && 0.4f < 0.4f + pulse;
    gi->EditCursor((float)(r.x + 4), (float)(r.y + 2), t, caretShown,
                   gi->lineScale * d->itemTextScale, focused);
    gi->QuadLine(r.x, r.y, r.w, r.h, 0.8f, 0.8f, 0.8f);

    const bool inside = Inside(r);
    if (Click() && inside && !focused && !gi->focusTaken) {
        TakeFocus(t);
    } else if (Click() && !inside && focused) {
        // A press outside ends the edit and is used up, so items later in the child order do not
        // react to it. If an earlier item has already used the press, Click is false and this
        // branch is not reached.
        if (!gi->focusTaken) {
            UseClick();
            SlideOut();
        }
        gi->focusedText = nullptr;
        result = t->id;
    }
    // Key 13 ends the edit of a single-line box only; a multi-line box leaves it alone. The entry
    // is cleared so that one key press does not also end something drawn later.
    if (gi->FocusedItem() == t && !t->multiLine && TabKeys[13]) {
        TabKeys[13] = 0;
        UseClick();
        result = t->id;
        gi->focusedText = nullptr;
        SlideOut();
    }
    if (gi->FocusedItem() == t) result = t->id;
}

void DialogPass::CheckBox(DialogItem *it) {
    const Rect r = Abs(it);
    const float ts = d->titleScale;
    const float by = r.y + (r.h - 18 * ts) / 2;
    Render.SetTexture(gi->interfaceTexture);
    Render.Quad((float)r.x, by, 18 * ts, 18 * ts, 0, 0, 1, 1, 0, 0.5f, 0, 0.5f);
    // Only a square at the left, as wide as the item is high, reacts; the rest of the label does
    // not. The toggle comes before the mark is drawn, so the new state shows in the same frame.
    if (Click() && !gi->focusTaken && gi->zone(r.x, r.y, r.x + r.h, r.y + r.h)) {
        it->value = it->value ? 0 : 1;
        result = it->id;
        UseClick();
    }
    if (it->value == 1)
        Render.Quad(r.x + 2 * ts, by + 2 * ts, 14 * ts, 14 * ts, 0, 0, 1, 1, 1, 0, 0, 0.5f);
    else
        Render.Quad(r.x + 2 * ts, by + 2 * ts, 14 * ts, 14 * ts, 0, 0, 1, 1, 0, 0, 0, 0.5f);
    gi->textFont.AffString2(r.x + 24 * ts, (float)r.y, it->label,
                            0.9f * d->itemTextScale * gi->lineScale, 1, 1, 1);
}

void DialogPass::Bitmap(bwBitmapButton *b) {
    const Rect r = Abs(b);
    // The upload is repeated only for a new image or after a reload. A negative texture number
    // skips it. The old texture is freed first, so a button whose image is now missing or empty
    // ends up without one.
    if (b->texture >= 0 && (b->imageChanged || gi->reloaded)) {
        b->imageChanged = false;
        if (Render.IsActiveTexture(b->texture)) Render.FreeTexture(b->texture);
        if (b->image && b->image->pixels && b->image->w > 0 && b->image->h > 0)
            Render.CreateTexture(b->texture, b->image->w, b->image->h, (char *)b->image->pixels,
                                 b->image->w, b->image->h, 0);
    }
    Render.SetParams(RS_BLEND, BLEND_ON);
    Render.SetTexture(b->texture);
    Render.Quad((float)r.x, (float)r.y, (float)r.w, (float)r.h, 0, 0, 1, 1, 1, 1, 1, 1);
    Render.Flush();
    gi->QuadLine(r.x, r.y, r.w, r.h, 1, 1, 1);
}

// Draws the label and frame over the panel DrawDialog has already painted. It fires on the press,
// not on the release.
void DialogPass::Button(DialogItem *it) {
    const Rect r = Abs(it);
    const bool hover = Inside(r);
    const float size = gi->lineScale * d->itemTextScale;
    const float ty = r.y + (r.h - G * size) * 0.5f;
    if (hover) gi->textFont.AffString_c2(r.x + r.w / 2.0f, ty, it->label, size, 1, 1, 0.5f);
    else gi->textFont.AffString_c2(r.x + r.w / 2.0f, ty, it->label, size, 1, 1, 1);
    if (hover && Click() && !gi->focusTaken) {
        result = it->id;
        UseClick();
        gi->keyboardSlideSpeed = -0.05f;
    }
    gi->QuadLine(r.x, r.y, r.w, r.h, 0.6f, 0.8f, 0.6f);
}

void DialogPass::Gauge(bwGauge *g) {
    const Rect r = Abs(g);
    Panel(r, U(g), V(g), 0, 0, 0, 0.3f);
    // A range of 0 shows a full bar.
    long long bar = g->range ? (long long)g->gaugeValue * r.w / g->range - 6 : r.w - 6;
    // The product is formed in 64 bits so that a large value cannot overflow it. For a width of
    // 206, a range of 200 and a value of 100, the text is 50% and the bar is 103 - 6 = 97 wide; at
    // 200 it is 200, the inner width left by the 3 pixel margins.
    long long percent = g->range ? (long long)g->gaugeValue * 100 / g->range : 100;
    // Near zero the 6 pixels of margin exceed the scaled value: a value of 0 gives -6.
    if (bar < 0) bar = 0;
    Render.Quad((float)(r.x + 3), (float)(r.y + 3), (float)bar, (float)(r.h - 6), 0, 0, 1, 1, 0,
                1, 0, 0.5f);
    char text[32];
    snprintf(text, sizeof(text), "%lld%%", percent);
    const float size = d->itemTextScale * gi->lineScale;
    gi->textFont.AffString_c2(r.x + r.w / 2.0f, r.y + (r.h - G * size) * 0.5f, text, size, 1, 1, 1);
}

// Draws the visible rows and handles their clicks, then the scroll strip. Strip clicks change
// scroll after the rows are drawn, so the rows follow on the next draw.
void DialogPass::ListBox(bwListBox *l) {
    const Rect r = Abs(l);
    const float ts = d->titleScale;
    const float L = G * gi->lineScale * ts;
    const int R = L > 0 ? (int)(r.h / L) : 0;
    const float S = gi->lineScale * d->itemTextScale;
    Panel(r, 1, 1, 0, 1, 1, 0.25f);
    Render.Quad(r.x + r.w - 16 * ts, (float)r.y, 16 * ts, (float)r.h, 0, 0, 1, 1, 0, 1, 1, 0.4f);
    gi->QuadLine(r.x, r.y, r.w, r.h, 1, 1, 1);
    if (l->scroll < 0) l->scroll = 0;
    // The strip counts every entry: counted only to the end of the visible
    // rows, E - R would be 0 at scroll 0, and a long list could never be
    // scrolled past its first rows.
    const int E = l->entries.count < 0 ? 0 : (l->entries.count > ARRAY_STRING_MAX ? ARRAY_STRING_MAX : l->entries.count);
    int row = 0;
    for (int i = l->scroll; i < E && row < R; i++, row++) {
        const float ry = r.y + row * L;
        // The two modes keep separate state: marks holds one flag per entry, selection a single
        // index.
        const bool marked = l->multi ? l->marks[i] != 0 : l->selection == i;
        if (marked) {
            Render.SetTexture(gi->interfaceTexture);
            Render.Quad((float)(r.x + 1), ry, (float)r.w, L, 0, 0, 1, 1, 1, 0.1f, 0, 0.35f);
        }
        const bool over = gi->zone((int)(r.x + L), (int)ry, r.x + r.w - 16, (int)(ry + L));
        const char *text = gi->getStringCompletion(l->entries.items[i] ? l->entries.items[i] : "", S, r.w - 16);
        if (over) gi->textFont.AffString2((float)(r.x + 1), ry, text, S, 1, 0, 0);
        else gi->textFont.AffString2((float)(r.x + 1), ry, text, S, 1, 1, 1);
        if (over && Click()) {
            // A double click picks the entry in both modes and is the only click here that reports
            // the id. The flag is cleared so that no later item acts on the same double click. A
            // single click toggles a mark in multi mode and does nothing otherwise.
            if (gi->doubleClick) {
                UseClick();
                gi->doubleClick = false;
                l->selection = i;
                result = l->id;
            } else if (l->multi) {
                l->marks[i] = !l->marks[i];
                UseClick();
            }
        }
    }
    // Number of scroll steps, kept at 1 or more because the thumb size and position below divide
    // by it.
    int P = E - R;
    if (P <= 0) P = 1;
    if (Click() && gi->zone(r.x + r.w - 16, r.y + 1, r.x + r.w, r.y + 1 + r.h)) {
        UseClick();
        // The strip is cut into P + 1 bands, one for each scroll value from 0 to P. With 30
        // entries, 10 rows and a height of 210, P is 20 and a band is 10 high, so a press 55 below
        // the top scrolls to 5. With more bands than pixels the height would be 0, hence the
        // minimum of 1.
        int band = (int)(r.h / (P + 1));
        if (band < 1) band = 1;
        int s = (yMouse - r.y) / band;
        // Rounding the band down can push s past the end: at a height of 200 the band is 9 and a
        // press at 199 gives 22, which is cut to 20. A list that fits entirely stays at 0.
        int most = E - R > 0 ? E - R : 0;
        l->scroll = s < most ? s : most;
        if (l->scroll < 0) l->scroll = 0;
    }
    if (E > 0) {
        const int thumb = (r.h - 1) / P;
        // The thumb travels over the height it does not fill: at height 211 with P = 20 it is 10
        // high and has 200 to move, so scroll 5 puts it at 50.
        float ty = (float)l->scroll / P * (r.h - 1 - thumb);
        if (ty < 0) ty = 0;
        Render.SetTexture(gi->interfaceTexture);
        Render.Quad(r.x + r.w - 16 * ts, r.y + 1 + ty, 15 * ts, (float)thumb, 0, 0, 1, 1, 0, 0, 0,
                    0.6f);
    }
}

// Builds the new path in one of three ways: a typed path is taken whole, ".." drops the last
// component, and another name is appended to the current directory.
void DialogPass::EnterDirectory(bwFileCtrl *f, const char *name, bool typed) {
    static char next[4096];
    if (typed) {
        snprintf(next, sizeof(next), "%s", name);
    } else if (strcmp(name, "..") == 0) {
        snprintf(next, sizeof(next), "%s", f->directory);
        char *a = strrchr(next, '/'), *b = strrchr(next, '\\');
        // Takes the later of the two separator kinds, so "/home/a/docs" becomes "/home/a". Without
        // a separator the path stays as it is.
        char *cut = a > b ? a : b;
        if (cut) *cut = 0;
    } else {
        // Each part is limited to 2047 characters: with the slash and the final zero that makes
        // exactly the 4096 bytes of the buffer.
        snprintf(next, sizeof(next), "%.2047s/%.2047s", f->directory, name);
    }
    f->SetDirectory(next);
    UseClick();
    result = f->id;
    // Both actions report the same item id; menuResult tells them apart, 111 for a directory
    // change and 222 for a chosen file.
    gi->menuResult = 111;
}

void DialogPass::ChooseFile(bwFileCtrl *f, const char *name, bool typed) {
    static char path[4096];
    if (typed) snprintf(path, sizeof(path), "%s", name);
    else snprintf(path, sizeof(path), "%.2047s/%.2047s", f->directory, name);
    // The path goes to both fields because FileCtrl shows currentDir in multi mode and editText
    // otherwise.
    snprintf(f->currentDir, sizeof(f->currentDir), "%s", path);
    snprintf(f->editText, sizeof(f->editText), "%s", path);
    // Measured on the stored text, not on path, so the caret stays inside editText even if the
    // copy was cut short.
    f->editCaret = (int)strlen(f->editText);
    UseClick();
    result = f->id;
    gi->menuResult = 222;
}

// Draws, from top to bottom, the listing, its column bar, the path line and the label line. The
// path line handles its clicks before the listing does, so a press that ends the edit does not
// also act on an entry.
void DialogPass::FileCtrl(bwFileCtrl *f) {
    const Rect r = Abs(f);
    const float S = gi->lineScale * d->itemTextScale;
    const float L = G * S;
    // Height left for the listing after 24 pixels for the column bar, two text lines and two gaps
    // of a third of a line. With r.h = 304 and L = 15 it is 304 - 24 - 40 = 240; the path line
    // then starts at 269 and the label at 289.
    const float A = r.h - 24 - (8.0f / 3.0f) * L;
    const int W = r.w / 2 - 24;
    // Number of columns drawn at once: a width of 400 gives columns of 176 and so 2 of them. A
    // control too narrow for a column counts as 1.
    const int V = W > 0 ? r.w / W : 1;
    const float pathY = r.y + A + 24 + L / 3;

    Panel({r.x, r.y, r.w, (int)(A + 24)}, 1, 1, 0, 1, 1, 0.25f);
    Render.QuadRot(r.x + r.w / 2.0f - 8, r.y + 16 + A, 8, r.w / 2.0f - 8, 90, 0, 0, 1, 1, 0, 1, 1,
                   0.4f);
    Render.Quad((float)(r.x + r.w - 16), (float)r.y, 16, A + 24, 0, 0, 1, 1, 0, 1, 1, 0.4f);
    gi->QuadLine(r.x, r.y, r.w, (int)(A + 24), 1, 1, 1);
    Render.SetTexture(gi->interfaceTexture);
    Render.Quad((float)r.x, pathY, (float)r.w, L, 0, 0, 1, 1, 1, 1, 1, 0.25f);
    Render.Quad((float)r.x, r.y + r.h - L, (float)r.w, L, 0, 0, 1, 1, 1, 1, 1, 0.25f);
    gi->QuadLine(r.x, (int)pathY, r.w, (int)L, 0.75f, 0.75f, 0.75f);

    // The path line.
    const bool focused = gi->FocusedItem() == f;
    const Rect pathRect = {r.x, (int)pathY, r.w, (int)L};
    if (!f->multi && focused) {
        const float pulse = 0.1f * sinf(gi->caretPhase * 0.942477f);
        // A result of 0 means the edit goes on, 1 submits the text as a file, and other values
        // submit it as a directory.
        int typed = gi->FileCursor((float)(r.x + 4), pathY, f, 0.4f < 0.4f + pulse, S);
        if (otherClicked) {
            if (!gi->focusTaken) SlideOut();
        } else if (typed != 0) {
            static char text[4096];
            // Works on a copy because ChooseFile writes to editText, the very buffer the typed
            // text comes from.
            snprintf(text, sizeof(text), "%s", f->editText);
            if (typed == 1) ChooseFile(f, text, true);
            else EnterDirectory(f, text, true);
            if (!gi->focusTaken) {
                UseClick();
                SlideOut();
            }
            gi->focusedText = nullptr;
        }
    } else {
        const char *line = f->multi ? f->currentDir : f->editText;
        // Shifts a long path left so that its end stays visible. At a width of 400, a text of 500
        // is shifted by 132 and ends at r.x + 372, inside the viewport edge at r.x + 380.
        float shift = gi->textFont.LenString(line) * S - (r.w - 32);
        if (shift < 0) shift = 0;
        Render.SetParams(RS_TARGET, PASS_RENDER);
        // Cuts off the part of the shifted text that sticks out on the left. The flush has to come
        // before the viewport is widened again, so that the text is drawn with this one.
        Render.SetViewport(r.x, 0, r.x + r.w - 20, gi->screenHeight);
        gi->textFont.AffString2(r.x + 4 - shift, pathY, line, S, 1, 1, 1);
        Render.Flush();
        Render.SetViewport(0, (int)(gi->menuBarShown * G * gi->lineScale), gi->screenWidth,
                           gi->screenHeight);
    }
    if (!f->multi) {
        const bool onLine = Inside(pathRect);
        if (Click() && onLine && gi->FocusedItem() != f && !gi->focusTaken) {
            TakeFocus(f);
        } else if (Click() && !onLine && gi->FocusedItem() == f) {
            if (!gi->focusTaken) {
                UseClick();
                SlideOut();
            }
            gi->focusedText = nullptr;
        }
    }

    gi->textFont.AffString2((float)(r.x + 4), r.y + r.h - L, f->label, S, 1, 1, 1);

    // The listing, column by column.
    const int R = L > 0 ? (int)(A / L) : 0;
    const int nd = f->dirs.count < 0 ? 0 : (f->dirs.count > ARRAY_STRING_MAX ? ARRAY_STRING_MAX : f->dirs.count);
    const int nf = f->files.count < 0 ? 0 : (f->files.count > ARRAY_STRING_MAX ? ARRAY_STRING_MAX : f->files.count);
    // Without a full row there is nothing to list, and the division and remainder by R would fail.
    if (R > 0) {
        for (int n = 0; n < nd + nf; n++) {
            // Entries fill one column before the next, directories first: with 16 rows, entry 35
            // is in column 2, row 3. File arrays are therefore indexed by n - nd.
            const int c = n / R, row = n % R;
            if (c < f->firstColumn || c >= f->firstColumn + V) continue;
            const bool isDir = n < nd;
            const char *name = isDir ? f->dirs.items[n] : f->files.items[n - nd];
            if (!name) name = "";
            const float ex = (float)(r.x + 1 + (c - f->firstColumn) * W), ey = r.y + row * L;
            const bool over = gi->zone((int)ex, (int)ey, (int)(ex + W), (int)(ey + L));
            if (!isDir && f->multi && f->selected[n - nd]) {
                Render.SetTexture(gi->interfaceTexture);
                Render.Quad(ex, ey, (float)W, L, 0, 0, 1, 1, 1, 0.1f, 0, 0.35f);
            }
            Render.SetTexture(isDir ? GI_TEX_DIRS : gi->GetTextureExt(name));
            Render.Quad(ex, ey, L, L, 0, 0, 1, 1, 1, 1, 1, 1);
            const char *shown = gi->getStringCompletion(name, S, (int)(W - L));
            if (over) gi->textFont.AffString2(ex + L, ey, shown, S, 1, 0, 0);
            else gi->textFont.AffString2(ex + L, ey, shown, S, 1, 1, 1);
            if (!over || !Click()) continue;
            if (gi->doubleClick) {
                gi->doubleClick = false;
                static char picked[4096];
                // The name points into the lists, which entering a directory may replace, so it is
                // copied before the call.
                snprintf(picked, sizeof(picked), "%s", name);
                if (isDir) EnterDirectory(f, picked, false);
                else ChooseFile(f, picked, false);
                break;  // the lists may have changed
            }
            // A single click only toggles the mark of a file in multi mode. It reports no id, and
            // on a directory it does nothing.
            if (!isDir && f->multi) {
                f->selected[n - nd] = !f->selected[n - nd];
                UseClick();
            }
        }
    }

    // Column bar; without a full column there is nothing to scroll.
    const int C = R > 0 ? (nd + nf) / R : 0;
    if (C > 0) {
        // Only full columns count. With 70 entries in 16 rows C is 4, and a control 417 wide gets
        // a thumb of 100. The last position is column 3; the 6 entries left over appear in the
        // column beside it when two or more are visible.
        const float tw = (r.w - 17) / (float)C;
        Render.SetTexture(gi->interfaceTexture);
        Render.Quad(r.x + 1 + f->firstColumn * tw, r.y + A + 8, tw, 15, 0, 0, 1, 1, 0, 0, 0, 0.6f);
        if (Click() && gi->zone(r.x, (int)(r.y + A + 8), r.x + r.w, (int)(r.y + A + 24))) {
            UseClick();
            int band = r.w / C;
            if (band < 1) band = 1;
            int col = (xMouse - r.x) / band;
            f->firstColumn = col < C - 1 ? col : C - 1;
            if (f->firstColumn < 0) f->firstColumn = 0;
        }
    } else {
        // Keeps a short listing from staying scrolled out of view after a long one. The listing
        // above is already drawn, so this shows on the next draw.
        f->firstColumn = 0;
    }
}

}  // namespace

// Returns the id reported by the pass, or -1 for a null dialog, a dialog without items, or when no
// item reported.
int bwGraphicalInterface::DrawDialog(bwDialog *d) {
    if (!d) return -1;
    const float G = GlyphHeight();
    if (focusedText) focusTaken = false;

    if (!idle) {
        if (Bouton[0] != 1) movingDialog = 0;
        // A drag starts in the top 24 pixels only, but once started it goes on until the button is
        // up, even if the pointer leaves that strip.
        if (Bouton[0] == 1 && movingDialog == 0 && zone(d->x, d->y, d->x + d->w, d->y + 24)) {
            movingDialog = 1;
            moveLastX = xMouse;
            moveLastY = yMouse;
        }
        if (movingDialog == 1 && Bouton[0] == 1) {
            d->x += xMouse - moveLastX;
            d->y += yMouse - moveLastY;
            if (d->x < 0) d->x = 0;
            const int top = 24 * (toolbarShown + menuBarShown);
            // Keeps the title below the bars, at 24 pixels for each one shown. The right and
            // bottom limits come after this one and so win when the dialog does not fit. For a
            // screen 600 high and a dialog of 200, the largest y is 375.
            if (d->y < top) d->y = top;
            if (d->x + d->w >= screenWidth) d->x = screenWidth - d->w - 1;
            if (d->y + 24 + d->h >= screenHeight) d->y = screenHeight - d->h - 25;
            moveLastX = xMouse;
            moveLastY = yMouse;
        }
    }

    Render.SetParams(RS_BLEND, BLEND_ON);
    liftFade += 0.05f;
    if (liftFade > 1) liftFade = 1;

    // Lift the dialog over the on-screen keyboard when it would hide the
    // focused control.
    int drawY = d->y;
    if (DialogItem *fc = FocusedItem()) {
        if (keyboardEnabled) {
            const int K = keyboardHeight;
            const float cyf = (float)fc->y, ch = (float)fc->h;
            // Only drawY is changed, so the dialog returns to its own place once the focus is
            // gone. With screen height 600, K = 200, no bars, d->y = 50 and a control at 300 that
            // is 20 high, 400 < 420 calls for a lift. At slide 1 the target is 30, and half way
            // through the fade drawY is 40. A target below the present place is ignored.
            if (screenHeight - K < 24 * menuBarShown + 24 * toolbarShown + cyf + ch + K / 2) {
                int target = (int)(d->y - cyf - ch - K / 2 - 24 * menuBarShown + screenHeight -
                                   24 * toolbarShown - K * keyboardSlide);
                if (target > d->y) target = d->y;
                drawY = (int)(d->y + (target - d->y) * liftFade);
            }
        }
    }

    if (!idle) {
        const int N = doubleClickFrames;
        int &C = clickCounter;
        const bool down = Bouton[0] == 1;
        // The sign of the counter is the state: 0 waits for a press, positive counts a held button
        // down, negative counts the time left for a second press. With N = 10 a press sets 10 and
        // a release sets -11, which rises by one per draw; a press before it reaches 0 is a double
        // click.
        if (down && C == 0) {
            C = N;
            doubleClick = false;
        } else if (C > 0) {
            if (down) C--;
            else C = -N - 1;
        } else if (C < 0) {
            if (down) {
                doubleClick = true;
                C = 1;
            } else {
                C++;
            }
        }
        // A double click on the title centres the dialog and makes that its home position too. The
        // flag is not cleared here; it falls with the next first press.
        if (doubleClick && zone(d->x, d->y, d->x + d->w, d->y + 24)) {
            d->x = d->homeX = (screenWidth - d->w) / 2;
            d->y = d->homeY = (screenHeight - d->h) / 2;
        }
    }

    int result = -1;
    if (d->items) {
        const float T = G * d->titleScale * lineScale;
        DialogPass p = {this, d, G, d->x, (int)(drawY + T), false, -1};
        Render.SetTexture(interfaceTexture);
        Render.Quad((float)d->x, (float)drawY, (float)d->w, T, 0, 0, 1, 0.2f, 1, 0.13f, 0.13f,
                    0.65f);
        Render.Quad((float)d->x, drawY + T, (float)d->w, (float)d->h, 0, 0, 1, 1, 0.13f, 0.13f,
                    0.13f, 0.9f);
        Render.Flush();
        Render.SetParams(RS_BLEND, BLEND_OFF);
        Render.SetTexture(GI_TEX_WHITE);
        const float x1 = (float)d->x, y1 = (float)drawY, x2 = (float)(d->x + d->w),
                    y2 = drawY + T + d->h;
        Render.Line(x1, y1, x2, y1, 0.75f, 0.75f, 0.75f);
        Render.Line(x1, y2, x2, y2, 0.75f, 0.75f, 0.75f);
        Render.Line(x1, y1, x1, y2, 0.75f, 0.75f, 0.75f);
        Render.Line(x2, y1, x2, y2, 0.75f, 0.75f, 0.75f);
        Render.Flush();
        Render.SetParams(RS_BLEND, BLEND_ON);
        textFont.AffString_c2(d->x + 8 + (d->w - 16) / 2.0f,
                              drawY + (d->titleScale - d->itemTextScale) * lineScale * G * 0.5f,
                              d->label, d->itemTextScale * lineScale, 1, 1, 1);

        bwItemContainer *c = d->items;
        const int n = c->childCount < 0 ? 0 : (c->childCount > DIALOG_MAX_ITEMS ? DIALOG_MAX_ITEMS : c->childCount);
        // This walk must finish before the other one: static boxes have to lie under the items,
        // and otherClicked has to be known before a file control is drawn, wherever it stands in
        // the child order.
        for (int i = 0; i < n; i++) {
            DialogItem *it = c->children[i];
            if (!it) continue;
            it->frameMark = false;
            if (focusedText && p.Click() &&
                (it->kind == ITEM_CHECK_BOX || it->kind == ITEM_BUTTON || it->kind == ITEM_SLIDER) &&
                p.Inside(p.Abs(it)))
                p.otherClicked = true;
            if (it->kind == ITEM_STATIC_BOX) p.StaticBox(it);
        }
        for (int i = 0; i < n; i++) {
            DialogItem *it = c->children[i];
            if (!it) continue;
            it->frameMark = false;
            const Rect r = p.Abs(it);
            switch (it->kind) {
            case ITEM_BUTTON: p.Panel(r, p.U(it), p.V(it), 0, 1, 0, 0.5f); break;
            case ITEM_BITMAP:
            case ITEM_LIST_BOX: p.Panel(r, p.U(it), p.V(it), 0, 0, 0, 0.5f); break;
            default: break;
            }
            switch (it->kind) {
            case ITEM_STATIC_TEXT:
                AffStringFormat((float)r.x, (float)r.y, it->label, (float)r.w,
                                lineScale * d->itemTextScale);
                break;
            case ITEM_TEXT_CTRL:
                // The cast checks that the object really has the type its kind claims; on a
                // mismatch the item is skipped.
                if (auto *t = dynamic_cast<bwTextCtrl *>(it)) p.TextCtrl(t);
                break;
            case ITEM_CHECK_BOX: p.CheckBox(it); break;
            case ITEM_BITMAP:
                if (auto *b = dynamic_cast<bwBitmapButton *>(it)) p.Bitmap(b);
                break;
            case ITEM_BUTTON: p.Button(it); break;
            case ITEM_SLIDER:
                if (auto *s = dynamic_cast<bwSlider *>(it)) {
                    // A slider reports its id whenever the pointer is over it, without a press.
                    SliderDraw((float)r.x, (float)r.y, s, 0, 0);
                    // Only the dialog that takes the mouse reports.
                    if (!idle && p.Inside(r)) p.result = it->id;
                }
                break;
            case ITEM_FILE_CTRL:
                if (auto *f = dynamic_cast<bwFileCtrl *>(it)) p.FileCtrl(f);
                break;
            case ITEM_LIST_BOX:
                if (auto *l = dynamic_cast<bwListBox *>(it)) p.ListBox(l);
                break;
            case ITEM_GAUGE:
                if (auto *g = dynamic_cast<bwGauge *>(it)) p.Gauge(g);
                break;
            default: break;
            }
        }
        result = p.result;
    }
    Render.Flush();
    // Cleared only after the walk, so that each bitmap button of this dialog has seen it and
    // uploaded its image again.
    reloaded = false;
    return result;
}

void bwGraphicalInterface::DrawDialog(bwGenericProgressDialog *p) {
    if (!p) return;
    const float G = GlyphHeight();
    Render.SetParams(RS_TARGET, PASS_RENDER);
    Render.SetViewport(0, (int)(menuBarShown * G * lineScale), screenWidth, screenHeight);
    Render.SetParams(RS_BLEND, BLEND_ON);
    Render.SetTexture(interfaceTexture);
    const float T = G * p->textScale * lineScale;
    const float x = (float)p->x, y = (float)p->y, w = (float)p->w, h = (float)p->h;
    Render.Quad(x, y, w, T, 0, 0, 1, 0.2f, 1, 0.13f, 0.13f, 0.65f);
    Render.Quad(x, y + T, w, h, 0, 0, 1, 1, 0.13f, 0.13f, 0.13f, 0.9f);
    Render.Flush();
    QuadLine(p->x, p->y, p->w, (int)(T + p->h), 0.75f, 0.75f, 0.75f);
    const float size = p->textScale * lineScale;
    textFont.AffString_c2(x + 8 + (w - 16) / 2, y, p->label, size, 1, 1, 1);
    const int bw = (int)(0.8f * w), bh = (int)(0.4f * h);
    textFont.AffString_c2(x + 8 + bw / 2, y + T + 4, p->message, size, 1, 1, 1);
    // Centres the bar below the 24 scaled pixels kept for the message. With w = 400, h = 100 and
    // scale 1 the bar is 320 by 40 and starts at x + 40, y + T + 42.
    const float bx = x + (w - bw) / 2, by = y + T + 24 * p->textScale + (h - 24 * p->textScale - bh) / 2;
    // A range of 0 shows a full bar.
    const float part = p->range ? (float)p->progress / (float)p->range : 1.0f;
    Render.SetTexture(interfaceTexture);
    Render.Quad(bx, by, (float)bw, (float)bh, 0, 0, 1, 1, 0, 0, 0, 0.3f);
    Render.Quad(bx, by, bw * part, (float)bh, 0, 0, 1, 1, 0, 1, 0, 0.5f);
    char text[32];
    // Multiplied in 64 bits before dividing, and rounded down: 2 of 3 shows 66%.
    long long percent = p->range ? (long long)p->progress * 100 / p->range : 100;
    snprintf(text, sizeof(text), "%lld%%", percent);
    textFont.AffString_c2(bx + bw / 2.0f, by + (bh - G * size) / 2, text, size, 1, 1, 1);
    Render.Flush();
    // Gives the whole screen back to later drawing, after the flush has drawn the window within
    // the area below the menu bar.
    Render.SetViewport(0, 0, screenWidth, screenHeight);
}
