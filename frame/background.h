// The background quad behind every frame, the editor grid on the ground
// plane with its axis rulers and arrows, and the environment map (a colour
// image and its glow copy with darkened mid-tones) decoded from the image
// the program holds, from a file or from memory.
#pragma once

#include "core/image.h"
#include "core/maths.h"
#include "frame/frame_draw.h"

#include <cstdint>

// Draw the background quad; texture of the quad (negative: the plain
// grey-blue quad).
extern int32_t BACKGROUND;
extern char NameOfBackGroundImage[2048];
extern char NameOfBackGroundImagePrev[2048];
// 1 once a background image was loaded; render size at that load.
extern uint8_t init_back;
extern int32_t BACKsx, BACKsy;
// TOGGLE_GRID (draw the grid) is frame/frame_draw.h's, TAG_ANIM_SHOWGRID
// (draw it while the animation runs too) builtins/builtins_camera.h's.
// 1 while the loader computes the scene's lighting (the grid stays at 0).
extern int32_t processing_world_illumination;
extern CRGBA color_window;

// The environment image the program holds (JPEG 2000) and the font image
// (PNG), written at build time.
extern const unsigned char PlayerEnvironmentImage[];
extern const size_t PlayerEnvironmentImage_size;
extern const unsigned char PlayerFontImage[];
extern const size_t PlayerFontImage_size;

void InitBack();
void LoadBack();
void DrawBack();
void FreeBack();
// Ground height of the grid: the largest grid height of the world objects,
// never below 0, 0 while the lighting is computed.
float GridGroundHeight();
void DrawGrid();

// The glow copy of an RGBA image: each colour byte c becomes c^3 / 65536,
// alpha 255 (malloc'd; null for an empty image).
uint8_t *ENVGlowCopy(const uint8_t *rgba, int w, int h);
// Decode an environment image into *env (the pixels, malloc'd) and *glow
// (its glow copy); n and m are not used. An image that does not decode
// leaves both empty (null) with probe 0 x 0.
void ENVLoadTexture2(int n, int m, uint8_t **env, uint8_t **glow);
void ENVLoadTexture(int n, const char *name, int m, uint8_t **env, uint8_t **glow);
void ENVLoadTextureMem(int n, const char *name, int m, uint8_t **env, uint8_t **glow, const char *data, int size);
// Copies a w x h block of RGBA pixels, mirrored on x and/or y when asked.
void ENVPatch(uint8_t *dst, int x, int y, const uint8_t *src, int sx, int sy, int w, int h, int dstRow, int,
              int srcRow, int, int mirrorX, int mirrorY);

int GetTextureNumPanel(int n);
void MargeTexturePanel(int n);
void RenderTextureMenu();
void getColorWindow();
