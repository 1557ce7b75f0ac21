// Colour of the script quads whose prototype carries none, and the texture
// numbering the quad and texture-stage built-ins share.
#pragma once

// (1, 1, 1) at start; kept for the whole run of the player. QUADS_A is
// stored by the colour built-ins and used by no quad.
extern float QUADS_R, QUADS_G, QUADS_B, QUADS_A;

// Secondary surfaces a script may name as textures: render targets 50038 to
// 50057 (surfaces 0 to 19).
const int SCRIPT_TEXTURE_SURFACES = 20;

// The render-target number 50038 + k of secondary surface k (k 0 to 19)
// becomes that surface's colour texture -(k + 1); other numbers are
// textures of the container in use, passed as they are.
inline int ScriptTextureNumber(int nt) {
    const int first = 50038;
    if (nt >= first && nt < first + SCRIPT_TEXTURE_SURFACES) return first - 1 - nt;
    return nt;
}
