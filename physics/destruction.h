// Breaking props into pieces: the cut of a mesh by a plane into two closed
// pieces, and the removal of the added objects appended since the scene
// script started. The destroy built-ins live beside them
// (physics/destruction.cpp).
#pragma once

#include <cstdint>

struct CObject3D;
struct WOX;

// Prop kind (the scene's per-added-object kind) of every piece a
// destruction makes: "FULLMESH" at start, kept across scenes.
extern int32_t VALUE_MESHOUILLE;

// Cuts m by the plane through m's own origin with normal (nx, ny, nz) in
// m's frame (d is not used). *a receives the part behind the plane, closed
// by the cross-section facing along the normal; *b the part in front,
// closed by the reversed cross-section; each is centred, its position m's
// position plus its centre (in m's frame), with m's rotation, name and
// settings. A plane that misses m gives *a = a copy of m and *b = null. A
// part without faces, or one beyond 30,000 vertices or faces, leaves its
// output untouched: callers set both to null first. Main thread only (the
// cut uses the process-wide CP_BSP_SP and CP_GSP).
void CuttingPlane(CObject3D *m, float nx, float ny, float nz, float d, CObject3D **a, CObject3D **b);

// Every added object from the count saved at the scene script's start on
// is released, its buffers, its prop body (taken out of the worlds first)
// and its mesh; the count goes back. Hidden destroyed objects stay hidden.
void RestoreBaseAdded(WOX *scene);
