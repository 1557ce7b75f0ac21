// The editing and value controls of dialogs: the text editor of text
// controls, the path line of file controls, the slider, the directory
// listing of file controls, the characters the keyboard may type into them,
// and three glyphs of the large font.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

#include "core/image.h"
#include "core/strings.h"
#include "gui/interface.h"
#include "platform/input.h"
#include "render/3d_api_base.h"

namespace {

// The whole of a text control's text while it is edited, and its lines.
enum { EDIT_MAX_CHARS = 2047, EDIT_MAX_LINES = 512 };

struct LineSpan {
    int start, end;  // end: index of the line feed, or the text length
};
// One table shared by all text controls. SplitLines refills it, and it describes the text only
// until the next insertion or removal.
LineSpan lines[EDIT_MAX_LINES + 1];

const char kTextKeys[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                         ":;,.!? $*%^|&+-/\\()[]{}_=$<>#\"'";
const char kFileKeys[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789. _+-/\\()!?";

// strchr also finds the terminating zero of the set, so a zero character has to be refused
// separately.
bool InSet(const char *set, char c) { return c != 0 && strchr(set, c) != nullptr; }

// Uses a key: its entry and the key-down flag are cleared.
bool TakeKey(int code) {
    // Taking a key hides it from whatever is tested later, and clearing KeyDown keeps the same
    // press from also being typed as a character.
    if (!TabKeys[code]) return false;
    TabKeys[code] = 0;
    KeyDown = 0;
    return true;
}

// Splits a text into lines; returns their count (at least 1). Lines past
// the table's size are counted into the last entry.
int SplitLines(const char *text, int len) {
    // "ab\ncd" gives the spans 0-2 and 3-5 and returns 2; an empty text gives one empty line.
    int n = 0;
    lines[0].start = 0;
    for (int i = 0; i < len; i++)
        if (text[i] == '\n' && n < EDIT_MAX_LINES - 1) {
            lines[n].end = i;
            lines[++n].start = i + 1;
        }
    lines[n].end = len;
    return n + 1;
}

// Searching from the last line finds the nearest start at or before the index. A caret standing on
// a line feed therefore still belongs to the line which that feed ends.
int LineOf(int count, int index) {
    for (int l = count - 1; l >= 0; l--)
        if (index >= lines[l].start) return l;
    return 0;
}

// Length of a line up to its line feed (a carriage return counts).
int LineLength(int l) { return lines[l].end - lines[l].start; }

// The count includes the terminating zero, so the text stays terminated. The caller must have
// checked that one more character fits.
void Insert(char *text, int &len, int at, char c) {
    memmove(text + at + 1, text + at, (size_t)(len - at + 1));
    text[at] = c;
    len++;
}

// Moves the rest of the text down with its terminating zero; at must be below len.
void Remove(char *text, int &len, int at) {
    memmove(text + at, text + at + 1, (size_t)(len - at));
    len--;
}

void CaretQuad(float x, float y, float h) {
    Render.SetTexture(GI_TEX_WHITE);
    Render.Quad(x, y, 3, h, 0, 0, 1, 1, 0.15f, 0.15f, 0.15f, 1);
}

}  // namespace

bool iskeyallowed(char c) { return InSet(kTextKeys, c); }
bool KeyAllowed(int c) { return iskeyallowed((char)(c & 255)); }
bool isfilekeyallowed(char c) { return InSet(kFileKeys, c); }

// Draws the text first and handles keys last, so a typed character or a moved caret shows at the
// next call. In between, a click is matched against the layout just drawn, the caret is placed and
// the scroll strip handled. The caret's line and column are worked out before the keys, which rely
// on them.
void bwGraphicalInterface::EditCursor(float x, float y, bwTextCtrl *c, int caretShown, float size,
                                      bool focused) {
    char *text = c->text;
    // Terminates the buffer before strlen, which would otherwise run past an unterminated text.
    text[sizeof(c->text) - 1] = 0;
    int len = (int)strlen(text);
    // A built-in may have changed the text under the caret.
    if (c->caret < 0) c->caret = 0;
    if (c->caret > len) c->caret = len;
    if (c->firstLine < 0) c->firstLine = 0;

    const float G = GlyphHeight();
    const float lineH = G * size;
    const int w = c->w, h = c->h;
    // Only whole rows count: a height of 100 with rows of 30 gives 3.
    const int V = lineH > 0 ? (int)(h / lineH) : 1;
    // The horizontal scroll comes from the caret position stored by the previous call. With w =
    // 200 and caretX = 250 the text moves left by 250 - 184 = 66 pixels; a negative result means
    // no scroll.
    float X = c->caretX - (w - 16);
    if (X < 0) X = 0;

    if (c->multiLine) {
        Render.SetTexture(interfaceTexture);
        Render.Quad(x + w - 20, y - 2, 16, (float)h, 0, 0, 1, 1, 0, 1, 1, 0.4f);
    }
    Render.Flush();
    Render.SetParams(RS_TARGET, PASS_RENDER);
    Render.SetViewport((int)x, (int)y, (int)(x + w - 20), (int)(y + h));
    Render.SetParams(RS_BLEND, BLEND_ON);

    // Draw, and lay the characters out for the mouse and the caret.
    const bool click = !idle && Bouton[0] == 1 && focused;
    // -1 means that no character was hit, in which case the caret stays where it was.
    int clickedCaret = -1;
    int line = 0;
    float px = x - X;
    for (int i = 0; i <= len; i++) {
        const int vl = line - c->firstLine;
        const bool visible = vl >= 0 && vl < V;
        const float rowY = y + vl * lineH;
        const char ch = text[i];
        if (ch == '\n' || ch == 0) {
            // Right of a line's end up to the scroll strip: the caret goes
            // after its last character.
            if (ch == '\n' && visible && click && xMouse > px && xMouse < x + w - 16 &&
                yMouse > rowY && yMouse < rowY + lineH) {
                // Steps back over carriage returns, so the caret lands before a "\r\n" pair and
                // not inside it.
                int at = i;
                while (at > 0 && text[at - 1] == '\r') at--;
                clickedCaret = at;
            }
            if (ch == 0) break;
            line++;
            px = x - X;
            continue;
        }
        if (ch == '\r') continue;
        // Characters outside the visible rows are measured without being drawn.
        float start = px, adv;
        if (ch == ' ') adv = textFont.spaceWidth * size;
        else if (visible) adv = textFont.AffCaractere1(px, rowY, ch, size, 1, 1, 1) + textFont.letterSpacing * size;
        else adv = textFont.Glyph(ch).width * size / textFont.widthDivisor + textFont.letterSpacing * size;
        // The position is cut to a whole pixel after each character. The caret pass below rounds
        // in the same way, otherwise the caret would drift away from the glyphs on a long line.
        px = (float)(int)(px + adv);
        // The hit boxes reach 2 pixels to the left and 4 to the right, so neighbours overlap and
        // the later character wins. The caret goes before the character that was hit.
        if (visible && click && xMouse > start - 2 && xMouse < px + 4 && yMouse > rowY &&
            yMouse < rowY + lineH)
            clickedCaret = i;
    }
    // The button is cleared once the click has been used, so that code running later in the frame
    // does not act on it again.
    if (clickedCaret >= 0) {
        c->caret = clickedCaret;
        if (!idle) Bouton[0] = 0;
    }

    int count = SplitLines(text, len);
    int caretLine = LineOf(count, c->caret);
    int caretCol = c->caret - lines[caretLine].start;

    // The caret, after the character before it.
    if (focused && caretShown) {
        // Walks the text again up to the caret, with the same advances as the drawing above, to
        // find its position and line.
        float cxp = x - X;
        int l = 0;
        for (int i = 0; i < c->caret; i++) {
            const char ch = text[i];
            if (ch == '\n') {
                l++;
                cxp = x - X;
            } else if (ch == ' ') {
                cxp = (float)(int)(cxp + textFont.spaceWidth * size);
            } else if (ch != '\r') {
                cxp = (float)(int)(cxp + textFont.Glyph(ch).width * size / textFont.widthDivisor +
                                   textFont.letterSpacing * size);
            }
        }
        const int vl = l - c->firstLine;
        if (c->caret == 0) {
            CaretQuad(x - X, y + 0.2f * lineH, 0.9f * lineH);
            c->caretX = 0;
        } else {
            if (vl >= 0 && vl < V) CaretQuad(cxp, y + vl * lineH + 0.2f * lineH, 0.7f * lineH);
            // Kept unshifted: the shifted value would make the scroll offset
            // alternate every frame, so the control would flicker.
            c->caretX = cxp + X - x;
        }
    }
    Render.Flush();
    // Ends the narrow viewport of the control: the area goes back to the whole screen below the
    // menu bar.
    Render.SetViewport(0, (int)(menuBarShown * G * lineScale), screenWidth, screenHeight);
    Render.SetParams(RS_BLEND, BLEND_ON);

    // Scrolling of a multi-line control.
    if (c->multiLine) {
        const int N = count;
        // P is the number of scroll steps, kept at 1 or more because it divides the thumb position
        // below.
        int P = N - V;
        if (P <= 0) P = 1;
        if (N < V) {
            c->firstLine = 0;
        } else {
            if (!idle && Bouton[0] == 1 && zone((int)(x + w - 20), (int)(y - 1), (int)(x + w - 4), (int)(y + 2 + h))) {
                Bouton[0] = 0;
                int band = h / (P + 2);
                if (band < 1) band = 1;
                int slot = (int)((yMouse - y) / band);
                // The extra 1 lets the text scroll one line past its end, leaving an empty row at
                // the bottom.
                int most = (N - V > 0 ? N - V : 0) + 1;
                c->firstLine = slot < most ? slot : most;
                if (c->firstLine < 0) c->firstLine = 0;
            }
        }
        // The thumb shows whenever there is a line, also when all fit.
        if (N > 0) {
            // With h = 200 and P = 5 a part is 199 / 6 = 33 pixels. The travel per step, (199 -
            // 66) / 5 = 26.6, leaves room for the one step past the end: at firstLine = 6 the
            // thumb starts at 159.6 and still ends inside the strip.
            const int part = (h - 1) / (P + 1);
            float ty = (float)c->firstLine * (h - 1 - 2 * part) / P;
            if (ty < 0) ty = 0;
            Render.SetTexture(interfaceTexture);
            Render.Quad(x + w - 20, y - 1 + ty, 16, (float)(part + 1), 0, 0, 1, 1, 0, 0, 0, 0.6f);
        }
    }

    // Keys belong to the focused control alone. The chain below handles at most one key per call.
    if (!focused) return;
    const bool multi = c->multiLine != 0;
    if (multi && TabKeys[13]) {
        // Return is used up even when the text is full, so it does not reach another control.
        TakeKey(13);
        if (!idle) Bouton[0] = 0;
        // A text at its size or line limit refuses the key.
        if (len < EDIT_MAX_CHARS && count < EDIT_MAX_LINES) {
            Insert(text, len, c->caret, '\n');
            c->caret++;
            caretLine++;
            if (caretLine >= c->firstLine + V) c->firstLine++;
        }
    } else if (multi && TakeKey(256)) {
        if (caretLine > 0) {
            int col = LineLength(caretLine - 1);
            // The column is kept but limited to the length of the target line: from column 8 onto
            // a line of 3 characters the caret goes to column 3.
            c->caret = lines[caretLine - 1].start + (caretCol < col ? caretCol : col);
            // Scrolls early, so that a row stays visible above the caret unless it is on the first
            // line.
            if (caretLine - 1 <= c->firstLine) c->firstLine = caretLine - 2 > 0 ? caretLine - 2 : 0;
        }
    } else if (multi && TakeKey(257)) {
        if (c->caret < len) {
            if (caretLine < count - 1) {
                int col = LineLength(caretLine + 1);
                c->caret = lines[caretLine + 1].start + (caretCol < col ? caretCol : col);
                if (caretLine >= c->firstLine + V - 1) c->firstLine++;
            } else {
                // On the last line there is nowhere further down, so the caret goes to the end of
                // the text.
                c->caret = len;
            }
        }
    } else if (TakeKey(258)) {
        if (c->caret > 0) c->caret--;
    } else if (TakeKey(259)) {
        if (c->caret < len) c->caret++;
    } else if (TakeKey(127)) {
        if (c->caret > 0) {
            Remove(text, len, c->caret - 1);
            c->caret--;
            // The removed character may have been a line feed, which makes the line table out of
            // date. The caret's line is therefore counted again from the text, and the view
            // scrolls up if that line is above it.
            int l = 0;
            for (int i = 0; i < c->caret; i++) l += text[i] == '\n';
            if (l < c->firstLine) c->firstLine = l;
        }
    } else if (TakeKey(296)) {
        if (c->caret < len) Remove(text, len, c->caret);
    } else if (TakeKey(299)) {
        // A single-line control treats its whole text as one line, so End and Home go to the
        // limits of the text.
        c->caret = multi ? lines[caretLine].start + LineLength(caretLine) : len;
    } else if (TakeKey(297)) {
        c->caret = multi ? lines[caretLine].start : 0;
    } else if (KeyDown) {
        // The press is used up even when the character is refused or the text is full.
        KeyDown = 0;
        if (KeyAllowed(LastKeyDown) && len < EDIT_MAX_CHARS) {
            Insert(text, len, c->caret, (char)(LastKeyDown & 255));
            c->caret++;
        }
    }
}

// Draws and edits the path, then checks it on disk at each call. Returns 1 when Return is pressed
// on an existing path that is not a folder, 2 when it is pressed on a folder, and 0 otherwise.
int bwGraphicalInterface::FileCursor(float x, float y, bwFileCtrl *f, int caretShown, float size) {
    char *text = f->editText;
    text[sizeof(f->editText) - 1] = 0;
    int len = (int)strlen(text);
    if (f->editCaret < 0) f->editCaret = 0;
    if (f->editCaret > len) f->editCaret = len;
    const float G = GlyphHeight();
    const float lineH = G * size;
    const int w = f->w;
    float X = f->editCaretX - (w - 32);
    if (X < 0) X = 0;

    Render.Flush();
    Render.SetParams(RS_TARGET, PASS_RENDER);
    Render.SetViewport((int)x, (int)y, (int)(x + w - 20), (int)(y + lineH));
    Render.SetParams(RS_BLEND, BLEND_ON);
    float px = x - X, caretPx = x - X;
    for (int i = 0; i < len; i++) {
        const char ch = text[i];
        if (ch == ' ') px += textFont.spaceWidth * size;
        else px += textFont.AffCaractere1(px, y, ch, size, 1, 1, 1) + textFont.letterSpacing * size;
        px = (float)(int)px;
        // The caret stands after the character before it; with editCaret = 0 nothing matches and
        // it stays at the start of the line.
        if (i == f->editCaret - 1) caretPx = px;
    }
    if (caretShown) CaretQuad(caretPx, y + 0.2f * lineH, 0.7f * lineH);
    f->editCaretX = caretPx + X - x;  // unshifted, as for text controls: no flicker
    Render.Flush();
    Render.SetViewport(0, (int)(menuBarShown * G * lineScale), screenWidth, screenHeight);

    if (TakeKey(258)) {
        if (f->editCaret > 0) f->editCaret--;
    } else if (TakeKey(259)) {
        if (f->editCaret < len) f->editCaret++;
    } else if (TakeKey(127)) {
        if (f->editCaret > 0) {
            Remove(text, len, f->editCaret - 1);
            f->editCaret--;
        }
    } else if (TakeKey(296)) {
        if (f->editCaret < len) Remove(text, len, f->editCaret);
    } else if (TakeKey(299)) {
        f->editCaret = len;
    } else if (TakeKey(297)) {
        f->editCaret = 0;
    } else if (KeyDown) {
        KeyDown = 0;
        // The code is checked as a whole and not just by its low byte: 321, for instance, has the
        // low byte of 'A' but is refused.
        if (isfilekeyallowed((char)(LastKeyDown & 255)) && LastKeyDown > 0 && LastKeyDown < 256 &&
            len < (int)sizeof(f->editText) - 1) {
            Insert(text, len, f->editCaret, (char)LastKeyDown);
            f->editCaret++;
        }
    }

    struct stat st;
    // While the typed path does not exist, the folder fields keep their last values and Return is
    // left untaken.
    if (text[0] == 0 || stat(text, &st) != 0) return 0;
    if (S_ISDIR(st.st_mode)) {
        // The folder follows the text as soon as it names one, without waiting for Return.
        snprintf(f->currentDir, sizeof(f->currentDir), "%s", text);
        snprintf(f->directory, sizeof(f->directory), "%s", text);
        if (TakeKey(13)) return 2;
        return 0;
    }
    snprintf(f->currentDir, sizeof(f->currentDir), "%s", text);
    snprintf(f->directory, sizeof(f->directory), "%s", text);
    // The search starts after the first character, so a leading slash is never the one cut.
    // "/home/a.txt" gives "/home"; "/a.txt" has no further slash and gives an empty folder, which
    // Folder reads as "/".
    char *a = strrchr(f->directory + 1, '/'), *b = strrchr(f->directory + 1, '\\');
    char *cut = a > b ? a : b;
    if (cut) *cut = 0;
    else f->directory[0] = 0;
    if (TakeKey(13)) return 1;
    return 0;
}

void bwGraphicalInterface::SliderDraw(float x, float y, bwSlider *s, int, float) {
    const int w = s->w, h = s->h;
    Render.SetTexture(interfaceTexture);
    Render.Quad(x + 0.70710677f * h, y + h / 3, w - 1.41421354f * h, (float)(h / 3), 0, 0, 1, 1, 1,
                0, 0, 0.5f);
    // Worked out in 64 bits: the bounds and the value are a script's ints.
    const int64_t span = (int64_t)s->max - s->min + 1;
    // The knob stands in the middle of its value's share of the track. With min 0, max 9 and w =
    // 200, value 3 is at (2 * 3 + 1) * 200 / 10 * 0.5 = 70 pixels. A span of 0, from max = min -
    // 1, would divide by zero and puts the knob at the left end.
    const float knob = span ? x + (2.0f * (float)((int64_t)s->value - s->min) + 1) * w / (float)span * 0.5f : x;
    Render.QuadRot(knob, y + h / 2, (float)(h / 2), (float)(h / 2), 45, 0, 0, 1, 1, 0, 1, 0, 0.5f);
    if (idle || Bouton[0] != 1) return;
    const bool rows = y < yMouse && yMouse < y + h;
    if (!rows) return;
    // A margin of 5 pixels on either side snaps to the bounds, so the extremes are easy to reach.
    if (x - 5 < xMouse && xMouse < x) {
        s->value = s->min;
    } else if (x + w < xMouse && xMouse < x + w + 5) {
        s->value = s->max;
    } else if (x < xMouse && xMouse < x + w) {
        // The inverse of the knob position: a click at 70 pixels in the example above gives 3.5,
        // cut to 3.
        s->value = (int)(s->min + (xMouse - x) * (float)span / (float)w);
    } else {
        return;
    }
    Bouton[0] = 0;
}

// ---------------------------------------------------------------------------
// Directory listing

namespace {

// The names come from strdup in Append and belong to the list, so they are freed here. The count
// is limited first, which keeps the loop inside the array.
void ClearStrings(bwArrayString &a) {
    int n = a.count < 0 ? 0 : (a.count > ARRAY_STRING_MAX ? ARRAY_STRING_MAX : a.count);
    for (int i = 0; i < n; i++) {
        free(a.items[i]);
        a.items[i] = nullptr;
    }
    a.count = 0;
}

void Append(bwArrayString &a, const char *name) {
    // A full list drops further names without notice.
    if (a.count < 0 || a.count >= ARRAY_STRING_MAX) return;
    a.items[a.count++] = strdup(name);
}

// The folder to read, with a slash after it.
std::string Folder(const char *directory) {
    // An empty directory becomes "/", so it reads the root and not the working folder.
    std::string d = directory;
    if (d.empty() || (d.back() != '/' && d.back() != '\\')) d += '/';
    return d;
}

}  // namespace

// Both lists must be emptied before the searches, which only append. The slashes are treated
// before the path is copied, so directory, currentDir and the edited text agree.
void bwFileCtrl::SetDirectory(const char *path) {
    snprintf(directory, sizeof(directory), "%s", path ? path : "");
    str_parse_slash(directory);
    firstColumn = 0;
    editCaret = 0;
    editText[0] = 0;
    ClearStrings(dirs);
    ClearStrings(files);
    memset(selected, 0, sizeof(selected));
    snprintf(currentDir, sizeof(currentDir), "%s", directory);
    snprintf(editText, sizeof(editText), "%s", directory);
    editCaret = (int)strlen(editText);
    Directory_SearchDir("*.*");
    int n = wildcardCount < 0 ? 0 : (wildcardCount > 64 ? 64 : wildcardCount);
    for (int i = 0; i < n; i++) {
        // A pattern is cut to its first 7 characters. Two patterns with the same extension list
        // the matching files twice.
        char pattern[9];
        snprintf(pattern, sizeof(pattern), "%.7s", wildcards[i]);
        Directory_Search(pattern);
    }
    changed = true;
}

// The pattern is not used: all subfolders are listed, after a ".." that comes first whatever order
// readdir gives. A folder that cannot be opened leaves the list empty.
void bwFileCtrl::Directory_SearchDir(const char *) {
    const std::string folder = Folder(directory);
    DIR *dir = opendir(folder.c_str());
    if (!dir) return;
    Append(dirs, "..");
    while (struct dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        // stat follows symbolic links, so a link to a folder is listed as a folder. An entry whose
        // stat fails is left out.
        if (stat((folder + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Append(dirs, e->d_name);
        if (dirs.count >= ARRAY_STRING_MAX) break;
    }
    closedir(dir);
}

void bwFileCtrl::Directory_Search(const char *pattern) {
    char wanted[1024];
    // Only the extension counts: the part of the pattern before it has no effect, and the
    // comparison is for exact equality.
    snprintf(wanted, sizeof(wanted), "%s", getExt((char *)(pattern ? pattern : "")));
    const std::string folder = Folder(directory);
    DIR *dir = opendir(folder.c_str());
    if (!dir) return;
    while (struct dirent *e = readdir(dir)) {
        struct stat st;
        // Folders are skipped. An entry whose stat fails is still compared as a file.
        if (stat((folder + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (strcmp(getExt(e->d_name), wanted) == 0) Append(files, e->d_name);
        if (files.count >= ARRAY_STRING_MAX) break;
    }
    closedir(dir);
}

// ---------------------------------------------------------------------------
// Glyphs of the large font

void bwGraphicalInterface::AffBack(float x, float y, float size) {
    const FonteGlyph &g = largeFont.Glyph('<');
    const float fh = (float)largeFont.imageHeight;
    Render.SetTexture(g.texture);
    // The quad is centred on x and drawn at 1.5 times the glyph's width, while y is its top edge.
    Render.Quad(x - 0.75f * g.width * size, y, 1.5f * g.width * size, size * fh, g.pageX / 1024.0f,
                g.pageY / 1024.0f, (g.pageX + g.width) / 1024.0f, (g.pageY + fh) / 1024.0f, 1, 0, 0, 1);
}

// Works as AffBack does, with the top and bottom texture coordinates exchanged, so the glyph
// appears upside down.
void bwGraphicalInterface::AffDel(float x, float y, float size) {
    const FonteGlyph &g = largeFont.Glyph('^');
    const float fh = (float)largeFont.imageHeight;
    Render.SetTexture(g.texture);
    Render.Quad(x - 0.75f * g.width * size, y, 1.5f * g.width * size, size * fh, g.pageX / 1024.0f,
                (g.pageY + fh) / 1024.0f, (g.pageX + g.width) / 1024.0f, g.pageY / 1024.0f, 1, 0, 0, 1);
}

// Turns the '<' glyph about its centre: direction 0 gives 90 degrees and direction 1 gives 270, so
// the two point opposite ways.
void bwGraphicalInterface::AffUpDown(float x, float y, float size, int direction) {
    const FonteGlyph &g = largeFont.Glyph('<');
    const float fh = (float)largeFont.imageHeight;
    Render.SetTexture(g.texture);
    Render.QuadRot(x, y + fh * size / 2, g.width * size / 2, fh * size / 2, direction * 180.0f + 90,
                   g.pageX / 1024.0f, g.pageY / 1024.0f, (g.pageX + g.width) / 1024.0f,
                   (g.pageY + fh) / 1024.0f, 1, 0, 1, 1);
}
