// The registry of live vertex buffers: every vertex buffer whose streams are
// set up is listed here, so that the renderer can visit all of them when the
// window's context is taken down or set up again. Main thread only.
#pragma once

#include "core/clist.h"

struct CVertexBuffer;

struct VBElement {
    CVertexBuffer *vb = nullptr;  // not owned
};

struct VBContainer : CList<VBElement> {
    // Appends vb (no duplicate check).
    void New(CVertexBuffer *vb);
    // Removes the first entry that holds vb; nothing when there is none.
    void Del(CVertexBuffer *vb);
    // Visit every buffer and leave it as it is: the buffers' OpenGL objects
    // are kept across a re-initialisation of the window.
    void Release();
    void Restore();
};

extern VBContainer VertexBufferContainer;
