/*
 * Keeps one global list of vertex buffers: CVertexBuffer::Init appends a buffer, and
 * CVertexBuffer::Release has it removed by a linear search that stops at the first match.
 */
#include "render/vb_registry.h"

VBContainer VertexBufferContainer;

void VBContainer::New(CVertexBuffer *vb) {
    VBElement *e = InsertLast();
    e->vb = vb;
}

void VBContainer::Del(CVertexBuffer *vb) {
    for (VBElement *e = GetFirst(); e; e = GetNext())
        if (e->vb == vb) {
            DeleteAndGetNext();
            return;
        }
}

void VBContainer::Release() {
    for (VBElement *e = GetFirst(); e; e = GetNext()) {
    }
}

void VBContainer::Restore() {
    for (VBElement *e = GetFirst(); e; e = GetNext()) {
    }
}
