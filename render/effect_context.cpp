// Per-range effect parameter context: registered names and callbacks that
// the range draw runs before each range.
#include "render/vertex_buffer.h"

void CContextEffectParameters::reset() {
    count = 0;
    textureFunction = textureFunction2 = vectorFunction = vectorFunction2 = nullptr;
    contextFunction = nullptr;
    for (int i = 0; i < CONTEXT_MAX_NAMES; i++) names[i] = nullptr;
}

// Keeps the pointer, not a copy, so the text must outlive its registration. Returns the name's
// index, or -1 once the table is full; a name given twice takes two slots.
int CContextEffectParameters::registerName(char *name) {
    if (count >= CONTEXT_MAX_NAMES) return -1;
    names[count] = name;
    return count++;
}

// Runs the callbacks that are set for each name in registration order: the first of each pair gets
// a, the second b. Only contextFunction sees c, once and last.
bool CContextEffectParameters::update(CVertexBuffer *vb, int a, int b, int c) {
    for (int i = 0; i < count; i++) {
        if (textureFunction) textureFunction(vb, names[i], a);
        if (textureFunction2) textureFunction2(vb, names[i], b);
        if (vectorFunction) vectorFunction(vb, names[i], a);
        if (vectorFunction2) vectorFunction2(vb, names[i], b);
    }
    return contextFunction ? contextFunction(vb, a, b, c) : true;
}
