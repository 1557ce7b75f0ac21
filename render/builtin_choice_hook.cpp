// The hook through which the draw asks for a built-in effect.
#include "render/vertex_buffer.h"

CVertexBuffer *DefaultBuiltinEffect(C3DAPIBASE *, CVertexBuffer *vb, bool *rangeTextures, bool *endDraw) {
    *rangeTextures = false;
    *endDraw = false;
    return vb;
}

BuiltinEffectChooser ChooseBuiltinEffect = DefaultBuiltinEffect;
