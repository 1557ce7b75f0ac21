// The lock of the vertex-buffer writing built-ins ("VBlock", "VIlock"): one
// added object's drawing buffer at a time, for vertex data or for indices.
#pragma once

struct CObject3D;
struct CVertexBuffer;

// The locked object and its buffer; null when nothing is locked.
extern CObject3D *objlock;
extern CVertexBuffer *vblock;

// Forgets a lock taken on o (its buffer is unlocked first when the scene
// still draws it); nothing when o is not the locked object.
void DropVertexLock(const CObject3D *o);
