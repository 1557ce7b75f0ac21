// The immediate interface items: the one built-in "interface" that sets,
// reads, fills and draws them. Every item number and line index from a
// script is checked (0 to 511, 0 to 4,095); a bad one changes nothing and
// gives -1. Lines are 1,024-byte buffers: longer texts are cut, and the
// caret is brought within the line it edits before any change.
#include "core/strings.h"
#include "gui/immediate_items.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

#include "core/image.h"
#include "gui/fonte.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "script/host_helpers.h"
#include "script/script_types.h"

// Holds the state of the items between calls, then draws them and applies input in one pass.
// moulinette changes or reads one item at a time; DrawImmediateItems wraps each item of a drawable
// kind in a Drawer, which paints it and reacts to the mouse and keys. The button, the key table
// and KeyDown are shared globals: the code that reacts to one sets it to 0, so a click or key acts
// once, for the first taker in item order. Line texts sit in heap tables that SetLine fills and
// FreeLines releases.
InterfaceItem items[IMMEDIATE_ITEMS];
// EditableRow shows the caret mark from 6 up, so over the counts 0 to 9 it is visible for 4 out of
// 10.
int32_t CLIGNO = 0;

namespace {

// Line tables allocated and not freed. While there are none, the end of the
// program destroys the 512 items without reading them (each read would map
// a page of the table of items that nothing else touched).
int LiveLineTables = 0;

bool LineIndex(int i) { return i >= 0 && i < IMMEDIATE_LINES; }

// calloc leaves the text pointers null and the edit flags false, so a line counts as absent until
// SetLine gives it a buffer. The result is null when memory runs out.
ImmediateLines::Table *LineTable(InterfaceItem &it) {
    if (!it.lines.table) {
        it.lines.table = (ImmediateLines::Table *)calloc(1, sizeof(ImmediateLines::Table));
        if (it.lines.table) LiveLineTables++;
    }
    return it.lines.table;
}

// The caller must have checked i with LineIndex. The buffer is allocated once at its full 1,024
// bytes and then reused, which lets Keys insert characters in place. A null text gives an empty
// line.
void SetLine(InterfaceItem &it, int i, const char *text) {
    ImmediateLines::Table *t = LineTable(it);
    if (!t) return;
    if (!t->text[i]) t->text[i] = (char *)malloc(IMMEDIATE_LINE_BYTES);
    if (!t->text[i]) return;
    snprintf(t->text[i], IMMEDIATE_LINE_BYTES, "%s", text ? text : "");
    // Refilling a line drops its edit flag, so IMM_EDIT has to come after IMM_FILL.
    t->editable[i] = false;
}

void FreeLines(InterfaceItem &it) {
    if (!it.lines.table) return;
    for (int i = 0; i < IMMEDIATE_LINES; i++) free(it.lines.table->text[i]);
    free(it.lines.table);
    // The null makes a second call do nothing and lets LineTable build a new table later.
    it.lines.table = nullptr;
    LiveLineTables--;
}

// The number of colons picks the format, and any other number keeps all the defaults. "10:20"
// gives x 10, y 20 and the default 128 by 16 size; "10:20:300" has two colons, so even x and y
// stay 0.
void SetFromText(InterfaceItem &it, const char *s) {
    int x = 0, y = 0, w = 128, h = 16, r = 180, g = 180, b = 180;
    switch (count(s)) {
    case 1: sscanf(s, "%d:%d", &x, &y); break;
    case 3: sscanf(s, "%d:%d:%d:%d", &x, &y, &w, &h); break;
    case 6: sscanf(s, "%d:%d:%d:%d:%d:%d:%d", &x, &y, &w, &h, &r, &g, &b); break;
    default: break;
    }
    it.x = x, it.y = y, it.w = w, it.h = h;
    it.red = r, it.green = g, it.blue = b;
}

// The data folder's entries: folders as "[name]", or files of s's extension.
int FillFolder(InterfaceItem &it, int value, bool dirs, const char *s) {
    char folder[2048];
    snprintf(folder, sizeof(folder), "%s/", current_path);
    str_parse_slash(folder);
    std::string want = dirs ? "" : getExt(s);
    DIR *d = opendir(folder);
    if (!d) return -1;
    int i = value;
    while (struct dirent *e = readdir(d)) {
        if (!LineIndex(i)) break;
        std::string path = std::string(folder) + e->d_name;
        struct stat st;
        // -1 means stat failed: such an entry is left out of a folder list but can still appear in
        // a file list, where only folders (1) are excluded.
        const int kind = stat(path.c_str(), &st) != 0 ? -1 : (S_ISDIR(st.st_mode) ? 1 : 0);
        if (dirs) {
            if (kind != 1) continue;
            char line[IMMEDIATE_LINE_BYTES];
            // The 1,000-character limit leaves room for the closing bracket, which a plain cut at
            // the buffer's end could lose.
            snprintf(line, sizeof(line), "[%.1000s]", e->d_name);
            SetLine(it, i++, line);
        } else {
            if (LOGING) C3DAPIBASE::LIB3DLog(e->d_name);
            if (kind == 1 || want != getExt(e->d_name)) continue;
            SetLine(it, i++, e->d_name);
        }
    }
    closedir(d);
    return -1;
}

// Returns the line after the last one filled, so a script can append another file there; a file
// that cannot be opened returns value itself. With the table filled to its end the result is
// 4,096, which is no longer a valid line index. Stored lines keep their line end.
int FillText(InterfaceItem &it, int value, const char *s) {
    FILE *f = fopen(s, "rb");
    if (!f) return value;
    char line[IMMEDIATE_LINE_BYTES];
    int i = value;
    while (LineIndex(i) && ReadBoundedLine(f, line)) SetLine(it, i++, line);
    fclose(f);
    return i;
}

// Tests and consumes in one step: on a hit the button is cleared, so callers must act on true at
// once, and later areas see no click in this pass.
bool Click(int x, int y, int w, int h) {
    if (!(zone(x, y, w, h) && Bouton[0] == 1)) return false;
    Bouton[0] = 0;
    return true;
}

// The range test comes first because isalnum is undefined for most values outside 0 to 255. The
// test for 0 is needed because strchr also finds the terminator of its string.
bool Accepted(int c) {
    if (c < 0 || c > 255) return false;
    if (isalnum(c) || c == ' ') return true;
    return strchr("+*-&$%<>()[]=!?;:,./\\\"'", c) != nullptr && c != 0;
}

struct Drawer {
    InterfaceItem &it;
    float r, g, b, ri, gi, bi;
    float t, textTop;  // text scale, and offset of the text top from a row centre

    explicit Drawer(InterfaceItem &i) : it(i) {
        r = it.red / 255.0f, g = it.green / 255.0f, b = it.blue / 255.0f;
        ri = 1 - r, gi = 1 - g, bi = 1 - b;
        const float G = (float)font.imageHeight;
        // Scales the text so that the strip height less 2 pixels fills a row, and lifts it by half
        // its scaled height to centre it. With a row of 16 and a strip of 34, t is 0.5 and textTop
        // is -8.5. Strips of 2 pixels or less, including a font not loaded, would divide by zero
        // or flip the sign, so they take scale 1.
        t = G > 2 ? it.h / (G - 2) : 1;
        textTop = G > 2 ? -0.5f * it.h * G / (G - 2) : -0.5f * it.h;
    }
    void Quad(float x, float y, float w, float h, bool inverse) {
        Render.SetTexture(it.texture);
        if (inverse) Render.Quad(x, y, w, h, 0, 0, 1, 1, ri, gi, bi);
        else Render.Quad(x, y, w, h, 0, 0, 1, 1, r, g, b);
    }
    void Text(Fonte &f, float x, float centreY, const char *s, bool centred) {
        if (!f.imageHeight) return;
        if (centred) f.AffString_c2(x, centreY + textTop, s, t, 1, 1, 1);
        else f.AffString2(x, centreY + textTop, s, t, 1, 1, 1);
    }

    void Check() {
        Quad(it.x, it.y, it.h, it.h, false);
        if (it.checkState == 1) Quad(it.x + 2, it.y + 2, it.h - 4, it.h - 4, true);
        Text(font, it.x + it.h + 2, it.y + it.h * 0.5f, it.name, false);
        // Only 1 counts as checked: after any other value a click sets 1. The box is drawn before
        // this test, so the change shows in the next DRAW.
        if (Click(it.x + 2, it.y + 2, it.h - 4, it.h - 4)) it.checkState = it.checkState == 1 ? 0 : 1;
    }

    void Slider() {
        Quad(it.x, it.y, it.w, it.h, false);
        Quad(it.x + 1 + (it.w - it.h) * 0.01f * it.percent, it.y + 2, it.h - 4, it.h - 4, true);
        // The knob's travel is w - h, and the test keeps it from being a zero divisor. With w 216
        // and h 16 the travel is 200, so a click at x + 101 gives 100 / 200 * 100 = 50 percent.
        if (it.w - it.h > 0 && Click(it.x, it.y, it.w - it.h, it.h))
            it.percent = BuiltinTrunc((float)(int)(xMouse - (it.x + 1)) / (float)(it.w - it.h) * 100);
    }

    void Button() {
        // The state read here is from the previous DRAW. A click is thus shown inverted one DRAW
        // later, and without a new click the state falls back to 0.
        const bool was = it.state == 1;
        Quad(it.x, it.y, it.w, it.h, was);
        Text(was ? fontz : font, it.x + it.w / 2.0f, it.y + it.h * 0.5f, it.name, true);
        it.state = Click(it.x, it.y, it.w, it.h) ? 1 : 0;
    }

    void List();
    void EditableRow(int r, int line, float yr);
    void Keys(int line);
};

void Drawer::List() {
    int last = 0;
    for (int i = IMMEDIATE_LINES - 1; i >= 0; i--)
        if (it.lines[i]) {
            last = i;
            break;
        }
    const int rows = std::clamp(it.visibleRows, 0, (int)IMMEDIATE_LINES);
    if (rows < last) {
        const float track = (float)(rows * it.h - it.h);
        Quad(it.x + it.w + 5, it.y, it.h, rows * it.h, false);
        Quad(it.x + it.w + 7, it.y + 2 + (float)it.firstLine / last * track, it.h - 4, it.h - 4, true);
        if (zone(it.x + it.w + 5, it.y, it.h, rows * it.h) && Bouton[0] != 0) {
            Bouton[0] = 0;
            // With one row the track is 0 and with none it is negative; firstLine then keeps its
            // value.
            if (track > 0) it.firstLine = BuiltinTrunc((yMouse - (it.y + 2)) * (float)last / track);
            it.firstLine = std::clamp(it.firstLine, 0, last);
        }
    } else {
        it.firstLine = 0;
    }
    it.firstLine = std::clamp(it.firstLine, 0, IMMEDIATE_LINES - 1);
    for (int r = 0; r < rows; r++) {
        const int i = it.firstLine + r;
        const float yr = (float)(it.y + r * it.h);
        if (!LineIndex(i) || !it.lines[i]) {
            Quad(it.x, yr, it.w, it.h, false);
            continue;
        }
        if (!it.lines.Editable(i)) {
            char shown[IMMEDIATE_LINE_BYTES];
            // Characters are cut from the end of a copy until the text fits the row; the stored
            // line stays whole.
            snprintf(shown, sizeof(shown), "%s", it.lines[i]);
            size_t n = strlen(shown);
            while (n > 0 && font.imageHeight && font.LenStrings(shown, t) > it.w) shown[--n] = 0;
            const bool sel = r == it.selectedRow;
            Quad(it.x, yr, it.w, it.h, sel);
            Text(sel ? fontz : font, it.x + 4, yr + it.h * 0.5f, shown, false);
            if (Click(it.x, yr, it.w, it.h)) it.selectedRow = r;
        } else {
            EditableRow(r, i, yr);
        }
        // Runs for each shown row that has a line, but the flags are cleared on first use, so a
        // key is handled by the first such row.
        Keys(i);
    }
}

void Drawer::EditableRow(int r, int i, float yr) {
    const char *line = it.lines[i];
    const int L = (int)strlen(line);
    // One byte more than a line, for the caret mark inserted into a full one.
    char shown[IMMEDIATE_LINE_BYTES + 1];
    int caret = -1;
    if (r == it.selectedRow && CLIGNO >= 6) {
        caret = std::clamp(it.state, 0, L);
        snprintf(shown, sizeof(shown), "%.*s|%s", caret, line, line + caret);
    } else {
        snprintf(shown, sizeof(shown), "%s", line);
    }
    float px = (float)(it.x + 2);
    const float right = (float)(it.x + it.w);
    const float cy = yr + it.h * 0.5f;
    for (int k = 0; shown[k]; k++) {
        const bool isCaret = k == caret;
        char one[2] = {shown[k], 0};
        const float cw = font.imageHeight ? font.LenStrings(one, t) : 0;
        if (!isCaret && px + cw >= right) break;
        if (font.imageHeight) font.AffString2(px, cy + textTop, one, t, 1, 1, 1);
        // A click in the character's cell puts the caret at its index: the
        // cell starts after the character (at it, for the caret mark).
        const float cellX = isCaret ? px : px + cw;
        if (cw > 0 && Click((int)cellX, (int)yr, (int)cw, it.h)) {
            it.selectedRow = r;
            it.state = k;
        }
        // The mark does not advance px, so the text stays in place as the caret blinks.
        if (!isCaret) px += cw;
    }
    // Reached with the button still set only if no character cell took the click; the caret then
    // goes to the end of the line.
    if (px < right && Click((int)px, (int)yr, (int)(right - px), it.h)) {
        it.selectedRow = r;
        it.state = L;
    }
}

void Drawer::Keys(int i) {
    const int L = (int)strlen(it.lines[i]);
    if (TabKeys[13]) {
        TabKeys[13] = 0;
        it.selectedRow++;
        // L belongs to the row handling the key and may exceed the newly selected line, so drawing
        // and editing clamp the caret again.
        it.state = L;
    }
    if (TabKeys[256]) {
        TabKeys[256] = 0;
        it.selectedRow = std::max(it.selectedRow - 1, 0);
        it.state = std::min(it.state, L);
    }
    if (TabKeys[257]) {
        TabKeys[257] = 0;
        it.selectedRow = std::min(it.selectedRow + 1, it.visibleRows - 1);
        it.state = std::min(it.state, L);
    }
    if (TabKeys[258]) {
        TabKeys[258] = 0;
        it.state = std::max(it.state - 1, 0);
    }
    if (TabKeys[259]) {
        TabKeys[259] = 0;
        it.state = std::min(it.state + 1, L);
    }
    const int target = it.firstLine + it.selectedRow;
    const bool editing = it.selectedRow >= 0 && it.selectedRow < it.visibleRows && LineIndex(target) &&
                         it.lines[target];
    if (TabKeys[296]) {
        TabKeys[296] = 0;
        // Delete edits the line of the row that handles the keys, with the
        // caret first brought within that line.
        {
            char *s = it.lines[i];
            const int n = (int)strlen(s);
            const int c = std::clamp(it.state, 0, n);
            if (c > 0) {
                // Removes the character before the caret and moves the terminator along: "abcd"
                // with the caret at 2 moves 3 bytes and becomes "acd", caret 1.
                memmove(s + c - 1, s + c, (size_t)(n - c + 1));
                it.state = c - 1;
            } else {
                it.state = 0;
            }
        }
    }
    // With a row selected the key is consumed even if the character is refused or the line is
    // full.
    if (KeyDown && it.selectedRow >= 0 && it.selectedRow < it.visibleRows) {
        KeyDown = 0;
        if (editing && Accepted(LastKeyDown)) {
            char *s = it.lines[target];
            const int n = (int)strlen(s);
            const int c = std::clamp(it.state, 0, n);
            if (n < IMMEDIATE_LINE_BYTES - 1) {
                // Opens a gap, terminator included: typing X in "abc" at caret 1 moves 3 bytes and
                // gives "aXbc", caret 2. The length test above keeps the last byte for the
                // terminator.
                memmove(s + c + 1, s + c, (size_t)(n - c + 1));
                s[c] = (char)LastKeyDown;
                it.state = c + 1;
            }
        }
    }
}

}  // namespace

// Items must not be copied: a copy would hold the same table pointer, and both destructors would
// free it.
InterfaceItem::~InterfaceItem() {
    if (LiveLineTables > 0) FreeLines(*this);
}

int count(const char *s) {
    int n = 0;
    for (; s && *s; s++)
        if (*s == ':') n++;
    return n;
}

bool zone(int x, int y, int w, int h) { return x <= xMouse && xMouse <= x + w && y <= yMouse && yMouse <= y + h; }

// line must hold 1,024 bytes. A blank line still returns true, as does a last line without a line
// end; only a read that finds no byte at all returns false.
bool ReadBoundedLine(void *file, char *line) {
    FILE *f = (FILE *)file;
    int n = 0, c;
    bool any = false;
    while ((c = fgetc(f)) != EOF) {
        any = true;
        if (n < IMMEDIATE_LINE_BYTES - 1) line[n++] = (char)c;
        if (c == '\n') break;
    }
    line[n] = 0;
    return any;
}

int moulinette(int n, int value, int op, const char *s, char *out, int outSize) {
    if (n < 0 || n >= IMMEDIATE_ITEMS) return -1;
    InterfaceItem &it = items[n];
    if (!s) s = "";
    switch (op) {
    case IMM_SET:
        // The kind is stored unchecked; values outside IMM_LIST to IMM_BUTTON simply are not
        // drawn. Lines, texture and selection survive, but the name is reset, so IMM_SETNAME has
        // to follow.
        it.kind = value;
        SetFromText(it, s);
        snprintf(it.name, sizeof(it.name), "Basic");
        return -1;
    case IMM_SETNAME: snprintf(it.name, sizeof(it.name), "%s", s); return -1;
    case IMM_LENGTH: it.visibleRows = std::clamp(value, 0, (int)IMMEDIATE_LINES); return -1;
    case IMM_GETSTATE: return it.state;
    case IMM_SETTEXT:
        // Unlike IMM_FILL, this changes only a line that exists and keeps its edit flag.
        if (LineIndex(value) && it.lines[value]) snprintf(it.lines[value], IMMEDIATE_LINE_BYTES, "%s", s);
        return -1;
    case IMM_GETINT: return it.number;
    case IMM_SETINT: it.number = value; return -1;
    case IMM_GETCHECK: return it.checkState;
    case IMM_SETCHECK: it.checkState = value; return -1;
    case IMM_SETSLIDER: it.percent = value; return -1;
    case IMM_GETSLIDER: return it.percent;
    case IMM_FILL:
        if (LineIndex(value)) SetLine(it, value, s);
        return -1;
    case IMM_FILLDIR: return LineIndex(value) ? FillFolder(it, value, true, s) : -1;
    case IMM_FILLFILES: return LineIndex(value) ? FillFolder(it, value, false, s) : -1;
    case IMM_FILLTEXT: return LineIndex(value) ? FillText(it, value, s) : -1;
    case IMM_SELECTED: return it.firstLine + it.selectedRow;
    case IMM_POSITION: return it.firstLine;
    case IMM_TEXTURE: it.texture = value; return -1;
    case IMM_EDIT:
        if (LineIndex(value) && LineTable(it)) it.lines.table->editable[value] = true;
        return -1;
    case IMM_FREE:
        it.kind = -1;
        FreeLines(it);
        return -1;
    case IMM_GETTEXT:
        if (out && outSize > 0 && LineIndex(value) && it.lines[value]) {
            // Copies at most outSize - 1 bytes and always terminates them. If the line is absent,
            // out is left untouched.
            size_t m = strnlen(it.lines[value], (size_t)outSize - 1);
            memmove(out, it.lines[value], m);
            out[m] = 0;
        }
        return -1;
    default: return -1;
    }
}

void DrawImmediateItems() {
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.SetParams(RS_BLEND, BLEND_ON);
    Render.SetTexture(1023);
    for (InterfaceItem &it : items) {
        // Skips free items, whose kind is -1, as well as unknown kinds.
        if (it.kind < IMM_LIST || it.kind > IMM_BUTTON) continue;
        Drawer d(it);
        switch (it.kind) {
        case IMM_LIST: d.List(); break;
        case IMM_CHECK: d.Check(); break;
        case IMM_SLIDER: d.Slider(); break;
        case IMM_BUTTON: d.Button(); break;
        }
    }
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.Flush();
}
