// The interface object: fonts, sizes that follow the screen, keyboard focus,
// dragging and double-click state, the on-screen keyboard and the queue of
// strings drawn after the quads of a frame. Drawing is immediate: every
// frame each menu, toolbar and dialog is drawn again from its record by the
// same call that tests the mouse against it.
#pragma once

#include <cstdint>

#include "core/maths.h"
#include "gui/fonte.h"
#include "gui/interface_records.h"

enum {
    GI_TEXT_QUEUE = 256,
    GI_TEXT_CHARS = 256,  // 255 characters and the terminator
    GI_WRAP_BUFFER = 4096,
};

// Renderer texture numbers of the interface.
enum {
    GI_TEX_SELECTION = 959,
    GI_TEX_KEY = 960,
    GI_TEX_MODEL = 961,
    GI_TEX_SCENE = 962,
    GI_TEX_BANK = 963,
    GI_TEX_OTHER = 964,
    GI_TEX_PICTURE = 965,
    GI_TEX_SHADER = 966,
    GI_TEX_SOUND = 967,
    GI_TEX_FILES = 968,
    GI_TEX_DIRS = 969,
    GI_TEX_WHITE = 1023,
};

struct GIQueuedText {
    float x, y;
    char text[GI_TEXT_CHARS];
    float r, g, b;
};

class bwGraphicalInterface {
public:
    // The scalar fields lead, then the buffers, the fonts and the text
    // queue: the interface object in static storage (zero) is made by
    // writing its first page and a page per font only.
    int32_t extent[4];  // min x, min y, max x, max y of the quads drawn
    int32_t textQueueCount;
    int32_t keyboardHeight;
    bwTextCtrl *focusedText;
    bool keyboardShift;
    float caretPhase;
    int32_t menuResult;
    bool doubleClick;
    int32_t clickCounter;
    int32_t doubleClickFrames;
    bool focusTaken;
    float liftFade;
    float keyboardSlide;
    float keyboardSlideSpeed;
    int32_t movingDialog;
    int32_t moveLastX, moveLastY;
    int32_t contextX, contextY;
    float lineScale;
    float textScale;
    float scale;
    float screenHalfInches;
    float desktopScale;
    bool idle;
    int32_t interfaceTexture;
    int32_t screenWidth, screenHeight;
    bool used;
    bool reloaded;
    int32_t menuBarShown;
    int32_t toolbarShown;
    float keyFlash;
    bool keyboardEnabled;
    CRGBA popupTextColour;
    CRGBA popupHighlightColour;
    bool keyboardShown;
    int32_t environment;
    char textureGroup[32];
    // Set by every menu-bar drawing whose bar has an open drop-down, cleared
    // at the start of every DrawMenu call; the toolbar refuses clicks while
    // it is set, so that a click on a drop-down entry over the strip does
    // not also reach a tool.
    bool menuDropDownOpen;
    char grayBuffer[1024];
    char fontName[1024];
    char ellipsisBuffer[1024];
    Fonte textFont;
    Fonte darkFont;
    Fonte largeFont;
    GIQueuedText textQueue[GI_TEXT_QUEUE];

    bwGraphicalInterface();
    ~bwGraphicalInterface();
    bwGraphicalInterface(const bwGraphicalInterface &) = delete;
    bwGraphicalInterface &operator=(const bwGraphicalInterface &) = delete;

    void Init(const char *fontFile, float scale, float screenHalfInches, float desktopScale);
    // Lines per screen and the factors that follow from screenHeight,
    // screenHalfInches, scale and desktopScale (part of Init).
    void ScreenSizes();
    // The eleven icon textures of environment 0 (file kinds, folder, key
    // cap, selection frame) in the texture group in use.
    void MakeIcons();
    void Free();
    void Reload();
    bool isUsed() const { return used; }
    void SetEnv(int n);
    int GetTextureExt(const char *fileName);
    void SetIdle() { idle = true; }
    void SetActive() { idle = false; }
    bool GetAction() const;
    bool GetActionKb() const { return GetAction(); }
    bool GetActionMove() const { return GetAction(); }
    void SetVoidAction();
    bool InKeyboard() const { return false; }
    void Step(float);

    // Drawing primitives and formatted text.
    void Quad(float x, float y, float w, float h, float, float, float, float, float r, float g,
              float b, float a);
    void QuadLine(int x, int y, int w, int h, float r, float g, float b);
    bool zone(int x1, int y1, int x2, int y2) const;
    void AffString(float x, float y, const char *text, float r, float g, float b);
    void PollArrayStr();
    char *ssGray(const char *text, int width);
    const char *getStringCompletion(const char *text, float scale, int width);
    void AffStringFormat(float x, float y, const char *text, float width, float scale);
    void AffStringFormatTooltip(float x, float y, const char *text, float width, float scale);

    // Menus.
    int DrawMenu(int x, int y, bwMenu *menu);
    void InitMenu(bwMenu *menu);
    void ResetMenu(bwMenu *menu);
    void HideMenu(bwMenu *menu) { ResetMenu(menu); }
    int InitMenuContextual(bwMenu *menu);
    int WidthMenu(bwMenu *menu);
    int HeightMenu(bwMenu *menu);

    // Toolbar and on-screen keyboard.
    int DrawToolbar(bwToolbar *bar, float f);
    void DrawKeyboard(int pass);

    // Dialogs: the id of the item that reported in this frame, or -1; the
    // stand-alone progress window.
    int DrawDialog(bwDialog *d);
    void DrawDialog(bwGenericProgressDialog *p);
    // The controls that dialogs delegate to.
    void EditCursor(float x, float y, bwTextCtrl *c, int caretShown, float size, bool focused);
    // 1: the typed path is an existing file and Return was pressed; 2: an
    // existing directory; else 0.
    int FileCursor(float x, float y, bwFileCtrl *f, int caretShown, float size);
    void SliderDraw(float x, float y, bwSlider *s, int, float);
    // One glyph of the large font: '<' in red, '^' upside down in red, '<'
    // turned by direction x 180 + 90 degrees.
    void AffBack(float x, float y, float size);
    void AffDel(float x, float y, float size);
    void AffUpDown(float x, float y, float size, int direction);
    // The item with the keyboard focus: a text control, or a file control
    // whose path line is edited (only its DialogItem part is read).
    DialogItem *FocusedItem() const { return reinterpret_cast<DialogItem *>(focusedText); }
    void SetFocusedItem(DialogItem *it) { focusedText = reinterpret_cast<bwTextCtrl *>(it); }

    // Glyph height of the text font, in pixels.
    float GlyphHeight() const { return (float)textFont.imageHeight; }

private:
    void MakeFont(Fonte &f, unsigned body, int size, int bold, int outline, int shadow,
                  int shadowAlpha, int firstTexture, float space);
    // Lays wrapped text out; draws it when draw is set. Returns the bottom
    // and the right-most pen x through the pointers.
    void WrapText(float x, float y, const char *text, float width, float scale, bool draw,
                  float *right, float *bottom);
};

// Characters accepted from the keyboard: by text controls (KeyAllowed
// compares the low 8 bits) and by file paths.
bool iskeyallowed(char c);
bool KeyAllowed(int c);
bool isfilekeyallowed(char c);

extern bwGraphicalInterface GI;
extern CRGBA col_popup;

// Lines per screen by the screen height in 12.7 mm units (entries 0 to 121).
extern const float inchs[122];
