// Link-time stand-ins for the built-in effect objects that the quad batch,
// lines and immediate primitives draw with. They are weak: the built-in
// effect table's own definitions replace them wherever it is linked in, and
// until then they are empty effects that draw nothing.
#include "render/builtin_effects.h"
#include "render/vertex_buffer.h"

#define WEAK_EFFECT(name) __attribute__((weak)) CVertexBuffer name;
WEAK_EFFECT(effect_hll_diffuse)
WEAK_EFFECT(effect_hll_diffuse_nomap)
WEAK_EFFECT(effect_hll_quads)
WEAK_EFFECT(effect_hll_quads_blend)
WEAK_EFFECT(effect_hll_quads_snd)
WEAK_EFFECT(effect_hll_quads_alphatest)
WEAK_EFFECT(effect_hll_quad2)
WEAK_EFFECT(effect_hll_quadglow)
