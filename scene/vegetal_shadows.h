// Helpers of the plant shadow maps (scene/vegetal_shadows.cpp).
#pragma once

// A new w x h byte image (malloc'd) of the alpha byte of each RGBA pixel
// (pixel k's byte 3); stores w and h. Null when rgba is null or the size is
// 0 or less.
char *shadowmapalphatexture(int *width, int *height, char *rgba, int w, int h);

// Side of a plant's shadow map for the scene's size option (-1, 0 or 1;
// anything else 64) and the plant's size: plants of size 3 or less take
// the smaller map.
int VegetalShadowMapSize(int option, float plantSize);

// The RGBA pixels of a plant's shadow texture (malloc'd, s x s): (255, 255,
// 255, map) with bump mapping, else the ambient bytes with the map as alpha.
// The ambient bytes are min(int(c x 255), 255) of each channel.
unsigned char *VegetalShadowTexture(const unsigned char *map, int s, bool bumpMapping, const float ambient[3]);
