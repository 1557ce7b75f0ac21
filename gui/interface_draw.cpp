// Drawing primitives of the interface: panels mapped by screen position,
// outlines, the mouse hit test, the deferred string queue, padding and
// shortening of texts to a width, and word-wrapped text with its tooltip box.
#include <cstdio>
#include <cstring>

#include "gui/interface.h"
#include "platform/input.h"
#include "render/3d_api_base.h"

// Panels, outlines and wrapped text go to Render at once, while AffString only copies its string
// into textQueue, which PollArrayStr later draws over the quads and empties. Quad also widens
// extent, which has to be reset elsewhere before a new area is measured. Wrapped text passes
// through WrapText, which fills one static Wrap and calls its Run; a tooltip does this twice,
// first to measure and then to draw.
void bwGraphicalInterface::Quad(float x, float y, float w, float h, float, float, float, float,
                                float r, float g, float b, float a) {
    if ((int)x < extent[0]) extent[0] = (int)x;
    if ((int)y < extent[1]) extent[1] = (int)y;
    if ((int)(x + w) > extent[2]) extent[2] = (int)(x + w);
    if ((int)(y + h) > extent[3]) extent[3] = (int)(y + h);
    // Texture coordinates follow the screen, not the panel: on a screen 800 wide, a panel at x 200
    // and 400 wide shows u 0.25 to 0.75. A size of 0 becomes 1 to avoid dividing by zero.
    float sw = screenWidth > 0 ? (float)screenWidth : 1.0f;
    float sh = screenHeight > 0 ? (float)screenHeight : 1.0f;
    Render.Quad(x, y, w, h, x / sw, y / sh, (x + w) / sw, (y + h) / sh, r, g, b, a);
}

void bwGraphicalInterface::QuadLine(int x, int y, int w, int h, float r, float g, float b) {
    Render.SetTexture(GI_TEX_WHITE);
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.Line((float)x, (float)y, (float)(x + w), (float)y, r, g, b);
    Render.Line((float)x, (float)(y + h), (float)(x + w), (float)(y + h), r, g, b);
    Render.Line((float)x, (float)y, (float)x, (float)(y + h), r, g, b);
    Render.Line((float)(x + w), (float)y, (float)(x + w), (float)(y + h), r, g, b);
    Render.SetParams(RS_BLEND, BLEND_ON);
}

// All bounds are exclusive: 10 and 20 accept 11 to 19, so a mouse on an edge shared by two zones
// hits neither.
bool bwGraphicalInterface::zone(int x1, int y1, int x2, int y2) const {
    return x1 < xMouse && xMouse < x2 && y1 < yMouse && yMouse < y2;
}

void bwGraphicalInterface::AffString(float x, float y, const char *text, float r, float g,
                                     float b) {
    // A full queue drops further strings; long texts are cut.
    if (textQueueCount < 0 || textQueueCount >= GI_TEXT_QUEUE) return;
    GIQueuedText &q = textQueue[textQueueCount++];
    q.x = x, q.y = y;
    // The copy lets the caller reuse its buffer at once; null becomes an empty string that still
    // takes a slot.
    snprintf(q.text, sizeof(q.text), "%s", text ? text : "");
    q.r = r, q.g = g, q.b = b;
}

// Strings are drawn in queue order with the textScale of this moment, not the one in force when
// they were queued.
void bwGraphicalInterface::PollArrayStr() {
    for (int i = 0; i < textQueueCount && i < GI_TEXT_QUEUE; i++) {
        const GIQueuedText &q = textQueue[i];
        textFont.AffString2(q.x, q.y, q.text, textScale, q.r, q.g, q.b);
    }
    textQueueCount = 0;
}

// Appends underscores while one more keeps the length plus 16 below width. With width 100,
// underscores of 8 and text of 60, two are added, because 76 + 16 + 8 is no longer below 100. The
// next call overwrites the returned buffer.
char *bwGraphicalInterface::ssGray(const char *text, int width) {
    snprintf(grayBuffer, sizeof(grayBuffer), "%s", text ? text : "");
    size_t n = strlen(grayBuffer);
    float under = textFont.LenString("_") * textScale;
    float len = textFont.LenString(grayBuffer) * textScale;
    while (len + 16 + under < width && n + 1 < sizeof(grayBuffer)) {
        grayBuffer[n++] = '_';
        grayBuffer[n] = 0;
        len = textFont.LenString(grayBuffer) * textScale;
    }
    return grayBuffer;
}

// Keeps the end of the text and drops characters from its front. Text that fits comes back as the
// caller's own pointer, otherwise as a buffer that the next call overwrites; at worst "..." alone
// remains, even if too wide.
const char *bwGraphicalInterface::getStringCompletion(const char *text, float sc, int width) {
    if (!text) text = "";
    if (textFont.LenString(text) * sc <= width) return text;
    const char *tail = text;
    do {
        if (*tail) tail++;
        snprintf(ellipsisBuffer, sizeof(ellipsisBuffer), "...%s", tail);
    } while (*tail && textFont.LenString(ellipsisBuffer) * sc > width);
    return ellipsisBuffer;
}

// ---------------------------------------------------------------------------
// Word wrap

namespace {

struct Wrap {
    bwGraphicalInterface *gi;
    Fonte *f;
    char buf[GI_WRAP_BUFFER];
    int len;
    float x, y, s, line, width;
    bool draw;
    float right;

    static bool Blank(char c) { return c == ' ' || c == '\t'; }
    float CharW(char c) const {
        if (c == ' ') return f->spaceWidth * s;
        if (c == '\t') return 8 * f->spaceWidth * s;
        return f->Glyph(c).width * s / f->widthDivisor;
    }
    float SpanW(int a, int b) const {
        float w = 0;
        for (int i = a; i < b; i++) w += CharW(buf[i]);
        return w;
    }
    // The font's own measure of characters a to b - 1 (Fonte::LenString,
    // where a tab is a glyph), which a line break takes off the width.
    float DrawnW(int a, int b) {
        // Ending the string at b for a moment lets the font measure part of buf; b may equal len,
        // which still lies inside the buffer.
        const char keep = buf[b];
        buf[b] = 0;
        const float w = f->LenString(buf + a) * s;
        buf[b] = keep;
        return w;
    }
    void Right(float px) {
        if (px > right) right = px;
    }
    // Characters a to b - 1 one by one at the pen, then one line down.
    void DrawChars(int a, int b) {
        // Each line starts at x. The pen's y is not changed here: the callers add the line height
        // themselves.
        float px = x;
        for (int i = a; i < b; i++) {
            char c = buf[i];
            if (c == ' ') px += f->spaceWidth * s;
            else if (c == '\t') px += 8 * f->spaceWidth * s;
            else {
                float adv = draw ? f->AffCaractere1(px, y, c, s, 1, 1, 1)
                                 : f->Glyph(c).width * s / f->widthDivisor;
                px += adv + f->letterSpacing * s;
            }
        }
        Right(px);
    }
    int LastBlank(int from, int before) const {
        for (int i = before - 1; i >= from; i--)
            if (Blank(buf[i])) return i;
        return -1;
    }
    // Splits the blank-free run [L, end) into pieces no wider than the
    // width (at least one character each) while it is too wide.
    void SplitWord(int &L, int end, float &W) {
        // With width 100 and eight characters of 30, two pieces of three are drawn and W falls
        // from 240 to 60. The last two characters stay undrawn, with L at the first of them, for
        // the caller to continue.
        while (W > width && end - L > 1 && LastBlank(L, end) < 0) {
            // Taking one character unconditionally keeps the loop moving when a single glyph is
            // wider than the line.
            int n = 1;
            float w = CharW(buf[L]);
            while (L + n < end && w + CharW(buf[L + n]) <= width) w += CharW(buf[L + n++]);
            DrawChars(L, L + n);
            y += line;
            L += n;
            W -= w;
        }
    }
    // Breaks the line [L, k) at its last blank, or inside an over-long word.
    void Break(int &L, int k, float &W) {
        int b = LastBlank(L, k);
        if (b >= 0) {
            DrawChars(L, b);
            W -= DrawnW(L, b);
            y += line;
            L = b + 1;
            int nb = LastBlank(L, k);
            float runW = SpanW(L, nb < 0 ? k : nb);
            if (nb < 0 && runW > width) {
                // The word carried to the new line may itself be too wide; W then loses only the
                // part that SplitWord has drawn.
                float w = runW;
                SplitWord(L, k, w);
                W -= runW - w;
            }
        } else {
            SplitWord(L, k, W);
        }
    }
    void Run(const char *text) {
        len = 0;
        for (const char *p = text ? text : ""; *p && len < GI_WRAP_BUFFER - 1; p++)
            if (*p != '\r') buf[len++] = *p;
        buf[len] = 0;
        right = x;
        int L = 0;
        float W = 0;
        // Width is tested only at blanks and at the end of the text, when a word is complete. With
        // width 100, words of 40 and blanks of 10, "aaa bbb ccc" reaches exactly 100 at the second
        // blank and 140 at the end, so "ccc" moves to a second line.
        for (int k = 0; k < len; k++) {
            char c = buf[k];
            if (Blank(c)) {
                W += CharW(c);
                if (W > width) Break(L, k, W);
            } else if (c == '\n') {
                char keep = buf[k];
                buf[k] = 0;
                if (draw) f->AffString2(x, y, buf + L, s, 1, 1, 1);
                Right(x + f->LenString(buf + L) * s);
                buf[k] = keep;
                y += line;
                L = k + 1;
                W = 0;
            } else {
                W += CharW(c);
            }
        }
        if (W > width) Break(L, len, W);
        // Text ending in a newline leaves L equal to len and adds no further line.
        if (L < len) {
            DrawChars(L, len);
            y += line;
        }
    }
};

}  // namespace

void bwGraphicalInterface::WrapText(float x, float y, const char *text, float width, float sc,
                                    bool draw, float *right, float *bottom) {
    static Wrap w;  // the working buffer is not on the stack
    w.gi = this;
    w.f = &textFont;
    w.x = x, w.y = y;
    w.s = 0.9f * sc;
    // Line height uses the same reduced scale as the glyphs: an image height of 20 at scale 1
    // gives 18 pixels.
    w.line = textFont.imageHeight * w.s;
    w.width = width;
    w.draw = draw;
    w.Run(text);
    if (right) *right = w.right;
    if (bottom) *bottom = w.y;
}

void bwGraphicalInterface::AffStringFormat(float x, float y, const char *text, float width,
                                           float sc) {
    WrapText(x, y, text, width, sc, true, nullptr, nullptr);
}

void bwGraphicalInterface::AffStringFormatTooltip(float x, float y, const char *text,
                                                  float width, float sc) {
    float right, bottom;
    // The size must be known first, because the box is drawn before the text that lies on it.
    WrapText(x, y, text, width, sc, false, &right, &bottom);
    float x1 = x - 5, y1 = y - 5, x2 = right + 5, y2 = bottom + 5;
    float limX = (float)screenWidth - 5, limY = (float)screenHeight - 5;
    if (x2 > limX) {
        // Box and text shift together by the overflow plus 5. With a limit of 795 and x2 of 855,
        // both move 65 left while the box still ends at 795, so the wrapping stays the same.
        float d = x2 - limX;
        x2 = limX;
        x1 -= d + 5;
        x -= d + 5;
    }
    if (y2 > limY) {
        float d = y2 - limY;
        y2 = limY;
        y1 -= d + 5;
        y -= d + 5;
    }
    Render.SetParams(RS_BLEND, BLEND_ON);
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.SetTexture(GI_TEX_WHITE);
    Render.Quad(x1, y1, x2 - x1, y2 - y1, 0, 0, 0, 0, 0, 0, 0, 0.5f);
    WrapText(x, y, text, width, sc, true, nullptr, nullptr);
    Render.Flush();
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
}
