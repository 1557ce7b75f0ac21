// The receiving side of a projection onto a world object (the light maps of
// emitters, the plants' shadows): a buffer of its own that the renderer's
// projections fill, cut against a welded world-space copy of the object.
#pragma once

#include <functional>

struct C3DAPI;
struct CCollisionMesh;
struct CGenerator;
struct CVertexBuffer;

// A new buffer with the given flags on api, made the projection target while
// `cast` projects onto `receiver` (the collision tree of the mesh that
// `weld` adds to the emptied generator g, welded and in world space; `cast`
// is not called when weld adds nothing). The renderer's target is left
// pointing at the buffer. Null when nothing landed on it.
CVertexBuffer *ProjectOntoReceiver(C3DAPI *api, CGenerator *g, unsigned flags, int treeMode,
                                   const std::function<void(CGenerator *g)> &weld,
                                   const std::function<void(CCollisionMesh *receiver)> &cast);
