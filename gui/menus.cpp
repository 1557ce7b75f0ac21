// Menus: the menu bar line, drop-downs, sub-menus and context menus, drawn
// every frame while open; the same drawing takes the clicks and the wheel.
#include <cstdio>
#include <cstring>

#include "gui/interface.h"
#include "platform/input.h"
#include "render/3d_api_base.h"

// Closes m and every menu below it but leaves their scroll alone. The null test ends the
// recursion, since an entry without a sub-menu passes null here. The menus must form a tree: one
// that led back to itself would never end.
void bwGraphicalInterface::InitMenu(bwMenu *m) {
    if (!m) return;
    m->open = false;
    for (int i = 0; i < m->count && i < MENU_MAX_ITEMS; i++) InitMenu(m->items[i].submenu);
}

// The same walk as InitMenu, except that scroll also goes back to 0, so a menu opened afterwards
// starts at its first entry.
void bwGraphicalInterface::ResetMenu(bwMenu *m) {
    if (!m) return;
    m->scroll = 0;
    m->open = false;
    for (int i = 0; i < m->count && i < MENU_MAX_ITEMS; i++) ResetMenu(m->items[i].submenu);
}

static const char *Text(const Item &it) { return it.text ? it.text : ""; }

// Keeps the count within 0 to MENU_MAX_ITEMS, so the loops that use it stay in range whatever
// count holds.
static int Count(const bwMenu *m) {
    return m->count < 0 ? 0 : (m->count > MENU_MAX_ITEMS ? MENU_MAX_ITEMS : m->count);
}

// The widest entry plus 20 pixels, but at least an eighth of the screen: 160 on a screen 1280
// wide, even for an empty menu.
int bwGraphicalInterface::WidthMenu(bwMenu *m) {
    int W = 0;
    int n = Count(m);
    for (int i = 0; i < n; i++)
        if (m->items[i].enabled) {
            int w = (int)(textFont.LenString(Text(m->items[i])) * textScale + 20);
            if (w > W) W = w;
        }
    // Disabled entries need a second pass because ssGray is given W, which must already cover the
    // enabled ones.
    for (int i = 0; i < n; i++)
        if (!m->items[i].enabled) {
            int w = (int)(textFont.LenString(ssGray(Text(m->items[i]), W)) * textScale + 20);
            if (w > W) W = w;
        }
    int least = screenWidth / 8;
    return W > least ? W : least;
}

// The sum is cut to whole pixels after each row, not once at the end: rows of 20.5 + 4 give 24,
// 48, 72. An empty menu has height 0.
int bwGraphicalInterface::HeightMenu(bwMenu *m) {
    int H = 0;
    for (int i = 0; i < Count(m); i++) H = (int)(H + GlyphHeight() * lineScale + 4);
    return H;
}

// Opens m at the mouse with its sub-menus closed. If it would cross the right edge it is set
// against that edge, and leftward makes DrawMenu open its sub-menus to the left.
int bwGraphicalInterface::InitMenuContextual(bwMenu *m) {
    int w = WidthMenu(m);
    m->leftward = false;
    if (xMouse + w > screenWidth) {
        m->leftward = true;
        contextX = screenWidth - w;
    } else {
        contextX = xMouse;
    }
    int H = HeightMenu(m);
    // A small overflow sets the menu on the bottom edge, a large one lifts it a quarter screen
    // above the mouse. With a height of 800 and the mouse at 700, a menu of 200 overflows by 100
    // and starts at 600; one of 500 overflows by 400 and starts at 500. The toolbar and menu bar
    // stay uncovered either way.
    if (yMouse + H > screenHeight) {
        int overflow = yMouse + H - screenHeight;
        int Q = screenHeight / 4;
        contextY = overflow <= Q ? screenHeight - H : yMouse - Q;
        int top = (int)(toolbarShown * 24 + (GlyphHeight() * textScale + 16) * menuBarShown);
        if (contextY < top) contextY = top;
    } else {
        contextY = yMouse;
    }
    m->scroll = 0;
    m->open = true;
    for (int i = 0; i < Count(m); i++) InitMenu(m->items[i].submenu);
    return m->count;
}

// A click is used: the left button is cleared unless the interface is idle.
static void UseClick(bwGraphicalInterface *gi) {
    if (!gi->idle) Bouton[0] = 0;
}

// True when a sub-menu of m is open and has an open sub-menu of its own.
static bool TwoLevelsOpen(const bwMenu *m) {
    for (int i = 0; i < Count(m); i++) {
        const bwMenu *s = m->items[i].submenu;
        if (!s || !s->open) continue;
        for (int j = 0; j < Count(s); j++)
            if (s->items[j].submenu && s->items[j].submenu->open) return true;
    }
    return false;
}

// Draws m and, by calling itself, its open sub-menus, and handles the input for each on the way.
// Returns 1 when the mouse is over any of them, else 0. A chosen entry is reported through
// menuResult.
int bwGraphicalInterface::DrawMenu(int x, int y, bwMenu *m) {
    if (!m) return 0;
    menuDropDownOpen = false;
    Render.SetParams(RS_TARGET, PASS_RENDER);
    Render.SetViewport(0, 0, screenWidth, screenHeight);
    Render.SetParams(RS_BLEND, BLEND_ON);
    // Set even when m turns out to be closed, so after a nested call idle describes the sub-menu,
    // not the caller's menu.
    idle = TwoLevelsOpen(m);
    const float G = GlyphHeight() * textScale;
    const int n = Count(m);

    if (m->isMenuBar) {
        // An inverted rectangle, which the drawing calls that follow widen to what they cover;
        // zone then reads it.
        extent[0] = extent[1] = 10000;
        extent[2] = extent[3] = -10000;
        Render.SetTexture(interfaceTexture);
        Render.SetParams(RS_CULL, CULL_FRONT_CW);
        int px = x;
        for (int i = 0; i < n; i++) {
            Item &it = m->items[i];
            int w = (int)(textFont.LenString(Text(it)) * textScale + 16);
            float a = 0.75f;
            if (px < xMouse && xMouse < px + w && yMouse > y && yMouse < y + G) a = 0.9f;
            if (it.submenu && it.submenu->open) a = 0.9f;
            Quad((float)px, (float)y, (float)w, G, 0, 0, 0, 0, 0.13f, 0.13f, 0.13f, a);
            if (a >= 0.8f) AffString((float)(px + 4), (float)y, Text(it), 1, 1, 0.5f);
            else AffString((float)(px + 4), (float)y, Text(it), 1, 1, 1);
            // The second loop reads drawW back, so the click zones match the cells drawn here.
            it.drawX = px, it.drawY = y, it.drawW = w, it.drawBottom = (int)(y + G);
            px += w;
        }
        Render.Flush();
        PollArrayStr();
        Render.SetTexture(interfaceTexture);
        if (px < screenWidth)
            Quad((float)px, (float)y, (float)(screenWidth - px), G, 0, 0, 0, 0, 0.13f, 0.13f,
                 0.13f, 0.75f);
        Render.Flush();
        // Must be taken before the loop below: an open sub-menu starts extent afresh for itself.
        int over = zone(extent[0], extent[1], extent[2], extent[3]) ? 1 : 0;
        px = x;
        bool dropDown = false;
        for (int i = 0; i < n; i++) {
            Item &it = m->items[i];
            int w = it.drawW;
            bool clicked = zone(px, y, px + w, (int)(y + G)) && !idle && Bouton[0] == 1;
            if (!it.submenu) {
                if (clicked) menuResult = it.id;
            } else {
                if (clicked) {
                    // Read before ResetMenu, which closes everything. A click on an open entry
                    // thus closes it, and a click on another one switches to that.
                    bool wasOpen = it.submenu->open;
                    ResetMenu(m);
                    m->open = true;
                    if (!wasOpen) it.submenu->open = true;
                    UseClick(this);
                }
                if (it.submenu->open) dropDown = true;
                // The sub-menu's own start sets idle for the rest of the bar.
                over += DrawMenu(px, (int)(y + G), it.submenu);
            }
            px += w;
        }
        // Drawn after the sub-menus, whose own calls clear it.
        menuDropDownOpen = dropDown;
        return over > 1 ? 1 : over;
    }

    if (!m->open) return 0;
    const int w = WidthMenu(m);
    const float R = G + 4;
    int H = 0;
    for (int i = 0; i < n; i++) H = (int)(H + 4 + G);
    // Kept in a local that the first row to take the click clears, so one press acts once.
    // UseClick clears the button too, before the sub-menus are drawn and could see it.
    bool click = Bouton[0] == 1 && !TwoLevelsOpen(m);
    extent[0] = extent[1] = 10000;
    extent[2] = extent[3] = -10000;
    // Moves up to fit, but not above 8. A menu still too tall from there gets the scroll arrows.
    if (y + H > screenHeight) y = screenHeight - H;
    if (y < 8) y = 8;

    int visible = n;  // entry rows
    int firstRow = y;
    bool arrows = y + H > screenHeight;
    Render.SetTexture(interfaceTexture);
    // Arrow rows take the place of entries. With 30 entries, 24-pixel rows, y at 8 and a height of
    // 600, 24 rows fit. At scroll 0 that is 23 entries and the lower arrow; at scroll 7 it is the
    // upper arrow and entries 7 to 29.
    if (arrows) {
        visible = (int)((screenHeight - y) / R);
        if (m->scroll > 0) {
            bool hover = zone(x, y, x + w, (int)(y + G));
            Quad((float)x, (float)y, (float)w, R, 0, 0, 0, 0, 0.13f, 0.13f, 0.13f,
                 hover ? 0.9f : 0.75f);
            float tx = x + 4 + w / 2 - textFont.LenString("<<<") * textScale / 2;
            if (hover) AffString(tx, (float)(y + 2), "<<<", 0.8f, 0.5f, 0.2f);
            else AffString(tx, (float)(y + 2), "<<<", 0.5f, 0.5f, 0.2f);
            if (hover && click) {
                if (--m->scroll < 0) m->scroll = 0;
                UseClick(this);
                click = false;
            }
            y = (int)(y + 4 + G);
            visible--;
        }
    }
    int first = m->scroll;
    int last = first + visible;  // one past the last entry row
    bool downArrow = false;
    if (arrows && last < n) {
        last--;
        downArrow = true;
    }
    // A scroll left past the entries (the window grew) shows what remains.
    if (last > n) last = n;
    int entryRows = visible;
    firstRow = y;

    for (int i = first; i < last; i++) {
        Item &it = m->items[i];
        bool hover = zone(x, y, x + w, (int)(y + G));
        float a = 0.75f;
        if (hover && it.enabled) a = 0.9f;
        bool clicked = false;
        if (hover && click) {
            if (!it.submenu) {
                // Closes any open sub-menu of m. Unlike ResetMenu it keeps the scroll, so the list
                // does not jump.
                InitMenu(m);
                m->open = true;
                menuResult = it.id;
            }
            UseClick(this);
            clicked = true;
            click = false;
        }
        CRGBA tc = {1, 1, 1, 1};
        if (!it.submenu) {
            Quad((float)x, (float)y, (float)w, (float)(int)R, 0, 0, 0, 0, 0.13f, 0.13f, 0.13f, a);
        } else {
            if (it.submenu->open) a = 0.9f;
            Render.SetTexture(GI_TEX_WHITE);
            Quad((float)x, (float)y, (float)w, (float)(int)R, 0, 0, 0, 0, col_popup.r, col_popup.g,
                 col_popup.b, a);
            Render.SetTexture(interfaceTexture);
            tc = popupTextColour;
        }
        if (it.enabled)
            AffString((float)(x + 8), (float)(y + 2), Text(it), tc.r, tc.g,
                      a > 0.8f ? tc.b * 0.6f : tc.b);
        else
            AffString((float)(x + 8), (float)(y + 2), ssGray(Text(it), w), tc.r * 0.4f,
                      tc.g * 0.4f, tc.b * 0.4f);
        if (it.submenu) AffString(x + w + 3 - G, (float)(y + 2), ">", 1, 1, 1);
        // Only the rows drawn in this frame are updated; entries scrolled out keep their earlier
        // position.
        it.drawX = x, it.drawY = y;
        it.drawW = (int)(textFont.LenString(Text(it)) * textScale + 8);
        it.drawBottom = (int)(y + G);
        // ResetMenu zeroes m's scroll, but first and last are already fixed, so the rows change
        // from the next frame on.
        if (clicked && it.submenu) {
            bool wasOpen = it.submenu->open;
            ResetMenu(m);
            m->open = true;
            if (!wasOpen) it.submenu->open = true;
        }
        y = (int)(y + 4 + G);
    }
    Render.Flush();
    PollArrayStr();
    Render.Flush();

    // The row loop has left y just below the last entry, which is where this arrow goes.
    if (downArrow) {
        bool subOpen = false;
        for (int i = 0; i < n; i++)
            if (m->items[i].submenu && m->items[i].submenu->open) subOpen = true;
        bool hover = zone(x, y, x + w, (int)(y + G)) && !subOpen;
        Render.SetTexture(interfaceTexture);
        Quad((float)x, (float)y, (float)w, R, 0, 0, 0, 0, 0.13f, 0.13f, 0.13f,
             hover ? 0.7f : 0.5f);
        float tx = x + 4 + w / 2 - textFont.LenString(">>>") * textScale / 2;
        if (hover) AffString(tx, (float)(y + 2), ">>>", 0.8f, 0.5f, 0.2f);
        else AffString(tx, (float)(y + 2), ">>>", 0.5f, 0.5f, 0.2f);
        if (hover && click) {
            m->scroll++;
            if (m->scroll > n - entryRows) m->scroll = n - entryRows;
            UseClick(this);
        }
        Render.Flush();
        PollArrayStr();
        Render.Flush();
    }

    Render.SetTexture(GI_TEX_WHITE);
    float e0 = (float)extent[0], e1 = (float)extent[1], e2 = (float)extent[2], e3 = (float)extent[3];
    Render.Line(e0, e1, e2, e1, 0.65f, 0.65f, 0.65f);
    Render.Line(e0, e3, e2, e3, 0.65f, 0.65f, 0.65f);
    Render.Line(e0, e1, e0, e3, 0.65f, 0.65f, 0.65f);
    Render.Line(e2, e1, e2, e3, 0.65f, 0.65f, 0.65f);
    int over = zone(extent[0], extent[1], extent[2], extent[3]) ? 1 : 0;

    // Steps with the same rounding as the rows above, so each sub-menu lines up with its entry.
    int row = firstRow;
    for (int i = first; i < last; i++) {
        bwMenu *s = m->items[i].submenu;
        if (s) {
            int sw = WidthMenu(s);
            // Leftward is handed down, so a chain that has turned left keeps going left. With x
            // 900, w 200, sw 240 and a screen of 1280, the right side would end at 1340, so the
            // sub-menu goes to 660.
            if (x + w + sw > screenWidth || m->leftward) {
                s->leftward = true;
                over += DrawMenu(x - sw, row, s);
            } else {
                s->leftward = false;
                over += DrawMenu(x + w, row, s);
            }
        }
        row = (int)(row + 4 + G);
    }
    // The sub-menus have had their turn by now. WHEEL is zeroed so that the menus that called this
    // one do not scroll as well.
    if (zone(extent[0], extent[1], extent[2], extent[3]) && WHEEL != 0) {
        if (WHEEL > 0) {
            m->scroll++;
            if (m->scroll > n - entryRows) m->scroll = n - entryRows;
            if (m->scroll < 0) m->scroll = 0;
        } else if (--m->scroll < 0) {
            m->scroll = 0;
        }
        WHEEL = 0;
    }
    return over > 1 ? 1 : over;
}
