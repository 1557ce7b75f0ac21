// The player's operations on the scene's texture slots: decoding a slot's
// packed image (PNG or JPEG 2000 copy) into its pixels and into renderer
// textures n and n + 512 (a copy reshaped by the slot's effect kind), the
// plain white zero texture of slot 0, the first free slot, clearing a bump
// map.
#pragma once

#include <cstdint>

// 1 once slot 0 holds the zero texture.
extern int texture_zero_init;

// Derived channel of the effect kinds: 0 c^4, 1 c^3, 2 c^2 (c in 0..1), 3 the
// channel times its integer factor (low 8 bits), any other c unchanged.
uint8_t TextureEffectChannel(uint8_t c, int kind, int factor);
// Decodes slot n's packed image and (re)creates renderer textures n and
// n + 512. opacity in percent; c1, c2, c3 the kind-3 factors.
void GetTexture(int n, int opacity, int kind, int c1, int c2, int c3);
// Slot n becomes a white, opaque size x size image (packed as PNG) and is
// decoded.
void InitTextureZero(int n, int size);
// First slot whose used flag is 0, -1 when all 224 are used.
int GetNumTexture();
void BumpMapZero(int n);
void GAMES_ACTIVATE_PROC(bool, bool);
