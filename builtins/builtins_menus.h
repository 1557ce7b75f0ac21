// Menus, menu bars, the font menu, the toolbar and message boxes of scene
// scripts.
#pragma once

#include <cstdint>

enum {
    FONT_FILES_MAX = 65536,
    FONT_MENU_FIRST_ID = 10000,
    MESSAGE_BOX_OK_ID = 6666667,
    TOOLBAR_TEXTURE = 2035,  // the icon strip; 2036 its grey copy
};

// The dialog slot of the message box, -1 when none.
extern int32_t DLG_MESSAGEBOX;
// The font files found by the last font menu: names, count, folder.
extern char *fontfiles[FONT_FILES_MAX];
extern int32_t nfontfiles;
extern char dirfontfiles[4096];

// Lists the TrueType files (names holding ".ttf") of the font folder.
void ReadFontsFiles();
// Whether the first character of s lies between a and b, either case.
bool alphabet(const char *s, char a, char b);
// Alpha of every RGBA pixel: 0 for exactly (192, 192, 192), else 255; and
// a new malloc copy of grey (128, 128, 128) pixels with the same alpha.
unsigned char *GrayToAlpha(unsigned char *rgba, int w, int h);
