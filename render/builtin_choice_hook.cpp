// The plain chooser: every buffer draws with its own effect.
#include "render/vertex_buffer.h"

CVertexBuffer *DefaultBuiltinEffect(C3DAPIBASE *, CVertexBuffer *vb, bool *rangeTextures, bool *endDraw) {
    *rangeTextures = false;
    *endDraw = false;
    return vb;
}
