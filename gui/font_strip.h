// The player's built-in glyph strip: the bytes 33 to 255 (read as Latin-1
// code points) of a monospaced TrueType face, one glyph per 40-pixel cell of
// a 10,240 x 14 RGBA image, white ink whose alpha is the coverage. Every
// cell's last columns stay transparent so that the bitmap font cuts one
// glyph per cell (two for a double quote drawn as two ticks, which the font
// joins again).
#pragma once

#include <vector>

enum { FONT_STRIP_WIDTH = 10240, FONT_STRIP_HEIGHT = 14, FONT_STRIP_PITCH = 40 };

extern const char *FontStripFace;  // DejaVu Sans Mono
// Renders the strip into img (RGBA rows top to bottom); false when the face
// cannot be opened.
bool RenderFontStrip(const char *facePath, std::vector<unsigned char> &img);
