// The on-screen keyboard: four rows of 18 keys sliding up from the bottom of
// the window. Pass 0 takes a click on a key and feeds it into the key state
// that the real keyboard fills; pass 1 draws the keys over everything.
#include <cstring>

#include "gui/interface.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "script/script_types.h"

namespace {

// One table of key bytes, kLayout, serves both the hit test and the drawing, so the two passes
// share the same key geometry. Printable keys stand for themselves, and SpecialCode translates the
// others. In pass 0 the resulting code goes into TabKeys and, for characters, LastKeyDown and the
// KeyDown flags; without a code the key state is cleared. Pass 1 picks labels by keyboardShift and
// tints the key under the mouse by keyFlash, both of which pass 0 changes.
enum : unsigned char {
    VK_BACKSPACE = 163,
    VK_TAB = 181,
    VK_SHIFT = 224,
    VK_RIGHT = 232,
    VK_LEFT = 233,
    VK_ENTER = 239,
    VK_UP = 244,
    VK_DOWN = 249,
};

// Letters are stored as capitals and turned into small ones while Shift is off; of the other
// printable keys only '$' changes, to '='.
const unsigned char kLayout[4][18] = {
    {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '_', '$', '[', ']', '(', ')', '{', '}'},
    {'A', 'Z', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '+', '-', '"', '\'', '^', '#', VK_BACKSPACE,
     VK_TAB},
    {'Q', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 'M', '/', '*', '|', '&', '<', '>', VK_UP,
     VK_ENTER},
    {VK_SHIFT, 'W', 'X', 'C', 'V', 'B', 'N', ' ', '.', ',', ';', ':', '\\', '!', '?', VK_LEFT,
     VK_DOWN, VK_RIGHT},
};

// Code fed into the key state for a special key; -1 for Shift, 0 for a
// printable key.
int SpecialCode(unsigned char key) {
    switch (key) {
    case VK_BACKSPACE: return 127;
    case VK_TAB: return 9;
    case VK_SHIFT: return -1;
    // The arrow codes lie above the byte range, so they cannot collide with a character code.
    case VK_RIGHT: return 259;
    case VK_LEFT: return 258;
    case VK_ENTER: return 13;
    case VK_UP: return 256;
    case VK_DOWN: return 257;
    default: return 0;
    }
}

bool Accepted(int c) {
    static const char set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                              ":;,.!? $*%^|&+-/\\()[]{}_=<>#\"'";
    // Zero must be refused first, because strchr would find it as the terminator of set.
    return c > 0 && c < 256 && strchr(set, c) != nullptr;
}

bool Shown(const bwGraphicalInterface &gi) {
    // The sign of the speed does not matter, but a magnitude below SMALLF3 makes both passes
    // return at once.
    float sp = gi.keyboardSlideSpeed < 0 ? -gi.keyboardSlideSpeed : gi.keyboardSlideSpeed;
    return gi.keyboardEnabled && gi.keyboardShown && sp >= SMALLF3;
}

// A triangle of horizontal or vertical stripes centred on (cx, cy), of side
// d, pointing in dir (0 left, 1 right, 2 up, 3 down).
void Triangle(float cx, float cy, float d, int dir, float r, float g, float b) {
    const int bands = 8;
    float step = d / bands;
    for (int i = 0; i < bands; i++) {
        // Using i + 1 gives the tip a visible stripe: for d 40 the stripes are 5 thick and 5, 10,
        // up to 40 long.
        float len = d * (i + 1) / bands;  // grows away from the tip
        float off = -d / 2 + i * step;
        switch (dir) {
        case 0: Render.Quad(cx + off, cy - len / 2, step, len, 0, 0, 1, 1, r, g, b, 1); break;
        case 1: Render.Quad(cx - off - step, cy - len / 2, step, len, 0, 0, 1, 1, r, g, b, 1); break;
        case 2: Render.Quad(cx - len / 2, cy + off, len, step, 0, 0, 1, 1, r, g, b, 1); break;
        default: Render.Quad(cx - len / 2, cy - off - step, len, step, 0, 0, 1, 1, r, g, b, 1); break;
        }
    }
}

}  // namespace

void bwGraphicalInterface::DrawKeyboard(int pass) {
    if (!Shown(*this)) return;
    const float W = (float)screenWidth, H = (float)screenHeight;
    // The slide scales the keys as well as raising them: height 400 at slide 0.5 gives s 200 and
    // keys of 50, so the rows are 900 wide and start 200 above the bottom edge.
    const float s = keyboardHeight * keyboardSlide;
    const float k = s / 4;
    const float x0 = (W - 18 * k) / 2, y0 = H - s;
    auto over = [&](float left, float top) {
        return (int)left < xMouse && xMouse < (int)(left + k) && (int)top < yMouse &&
               yMouse < (int)(top + k);
    };

    if (pass == 0) {
        int c = -1;
        for (int r = 0; r < 4; r++)
            for (int col = 0; col < 18; col++) {
                if (!over(x0 + col * k, y0 + r * k) || Bouton[0] != 1 || idle) continue;
                // Consuming the click here limits a call to one key and hides the click from code
                // that tests the button later.
                Bouton[0] = 0;
                focusTaken = true;
                keyFlash = 1;
                unsigned char key = kLayout[r][col];
                int special = SpecialCode(key);
                if (special == 0) {
                    KeyDown = 1;
                    LastKeyDown = key;
                    c = key;
                    if (!keyboardShift) {
                        // Adding 32 turns an ASCII capital into its small letter: 'A', 65, becomes
                        // 'a', 97.
                        if (key >= 'A' && key <= 'Z') c = key + 32;
                        else if (key == '$') c = '=';
                        LastKeyDown = c;
                    }
                } else if (special < 0) {
                    KeyDown = 0;
                    // Shift is a lock: typing a letter does not release it, only another click on
                    // the key does.
                    keyboardShift = !keyboardShift;
                } else {
                    KeyDown = 0;
                    c = special;
                }
            }
        // This overrides the KeyDown values set in the loop; only an accepted character raises the
        // flag again below.
        KeyUp = KeyDown = KeyDownPass = 0;
        if (c < 0) {
            // Reached without a hit and also after Shift, which leaves c at -1. Key presses
            // already in the table are wiped too while the keyboard is up.
            memset(TabKeys, 0, sizeof(TabKeys));
            memset(timelapse, 0, sizeof(timelapse));
            LastKeyDown = 0;
        } else if (c == 9 || c == 13 || c == 127 || (c >= 256 && c <= 259) || c == 297 ||
                   c == 299 || c == 300 || c == 301 || c == 329 || c == 332) {
            // Special keys are reported through their table entry alone, with no character in
            // LastKeyDown.
            TabKeys[c] = 1;
            LastKeyDown = 0;
        } else if (Accepted(c)) {
            TabKeys[c] = 1;
            LastKeyDown = c;
            KeyDown = KeyDownPass = 1;
            KeyUp = 0;
        }
        return;
    }

    Render.SetParams(RS_BLEND, BLEND_ON);
    const float ls = s / 384;
    for (int r = 0; r < 4; r++)
        for (int col = 0; col < 18; col++) {
            float left = x0 + col * k, top = y0 + r * k;
            // Right after a click the key under the mouse is drawn at half brightness; it returns
            // to full as keyFlash falls to 0.
            float g = over(left, top) ? 1 - 0.5f * keyFlash : 1;
            Render.SetTexture(GI_TEX_KEY);
            Render.Quad(left, top, k, k, 0, 0, 1, 1, g, g, g, 0.5f);
            unsigned char key = kLayout[r][col];
            float cx = left + k / 2, cy = top + k / 2, d = k * 0.4f;
            if (SpecialCode(key) == 0) {
                char label[2] = {(char)key, 0};
                // This mapping must match the one in pass 0, or a key would show a different
                // character from the one it types.
                if (!keyboardShift) {
                    if (key >= 'A' && key <= 'Z') label[0] = (char)(key + 32);
                    else if (key == '$') label[0] = '=';
                }
                if (key == ' ') continue;
                float lw = largeFont.LenString(label) * ls;
                largeFont.AffString2(left + (k - lw) / 2, top + (k - largeFont.imageHeight * ls) / 2,
                                     label, ls, 0, 0, 0);
                continue;
            }
            // Set for each special key, since the key cap drawn just before selected its own
            // texture.
            Render.SetTexture(GI_TEX_WHITE);
            switch (key) {
            case VK_BACKSPACE: Triangle(cx, cy, d, 0, 1, 0, 0); break;
            case VK_TAB: {
                // The word is drawn at about 0.35 of the scale ls used for single characters, a
                // third of a key below the top.
                float ts = s * 0.00091145834f;
                float lw = largeFont.LenString("Tab") * ts;
                largeFont.AffString2(left + (k - lw) / 2, top + s / 12, "Tab", ts, 1, 0, 1);
                break;
            }
            case VK_SHIFT: Triangle(cx, cy, d, 2, 0, 1, 1); break;
            case VK_RIGHT: Triangle(cx, cy, d, 1, 1, 0, 1); break;
            case VK_LEFT: Triangle(cx, cy, d, 0, 1, 0, 1); break;
            case VK_ENTER:
                // The head covers the left half of the symbol and the bar the right half, together
                // an arrow d wide.
                Triangle(cx - d / 4, cy, d / 2, 0, 1, 0, 0);
                Render.Quad(cx, cy - d / 8, d / 2, d / 4, 0, 0, 1, 1, 1, 0, 0, 1);
                break;
            case VK_UP: Triangle(cx, cy, d, 2, 1, 0, 1); break;
            case VK_DOWN: Triangle(cx, cy, d, 3, 1, 0, 1); break;
            default: break;
            }
        }
    Render.Flush();
    Render.SetParams(RS_BLEND, BLEND_OFF);
}
