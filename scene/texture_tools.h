// Texture tools of the editing side that work on the main scene `Scene`:
// world mapping of its objects, pasting its textures into a gathered image,
// relief from its bump maps, bump maps made from its textures' colours, and
// the texture-use query.
#pragma once

struct CObject3D;

// World mapping with the scale s: every world object, world object n, added
// object n. An index outside its table or an empty entry does nothing. The
// whole-world form raises every world object's changed mark; the single
// forms leave it to their caller.
void WorldMapper(float s);
void WorldMapperSingle(int n, float s);
void WorldMapperSingleA(int n, float s);

// Copies texture slot t, resized (nearest pixel) to w x h, into the RGBA
// image dst at pixel (x, y); stride is dst's row length in pixels. The 90
// form exchanges the source's rows and columns. A slot outside 0 .. 223 or
// without pixels, or a region of no width or height, writes nothing; the
// region must lie inside dst.
void PTTS_PasteTexture(int t, char *dst, int x, int y, int w, int h, int stride);
void PTTS_PasteTexture90(int t, char *dst, int x, int y, int w, int h, int stride);

// TextureBump (mesh/texture_bump.h) with the scene's 224 bump slots.
CObject3D *TextureBump(int levels, float amount, CObject3D *source, int keepBorders);

// Bump maps of the textures used by the current object of the edit target
// (TOGGLE_SELECTION 0) or by the selected objects, every texture in use when
// they use none, from the textures' grey levels: (3R + 6G + B) / 10, the low
// form (3R + 6G + B) / 40 + 64 and the very low form (3R + 6G + B) / 100 + 64.
// Each is stored in the bump slot of its texture and its bump texture made.
void AutomaticGenerateBumpMaps();
void AutomaticGenerateBumpMapsLow();
void AutomaticGenerateBumpMapsVeryLow();

// Whether a face of a world object, or of an added object (its second
// texture number too when the object takes an environment map), uses
// texture number t.
bool isThereAnObjectWithNT(int t);
