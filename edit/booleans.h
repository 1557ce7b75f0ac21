// Solid booleans between the current world object A and the previous one
// B, each operation run as two halves on two worker threads:
// - BooleanAdd: A keeps its surface outside B, B its surface outside A
//   (the union's surface, left in two objects);
// - BooleanSub: each keeps its surface inside the other (the common part);
// - WazaBool: A is cut along B into the piece inside B (in A's slot) and
//   the piece outside (appended to the world table); B keeps its shape.
//
// Each half computes one CBSPVolumic::Boolean on private copies of the two
// operands that the calling thread makes before the threads start, so the
// two halves write no mesh in common; each hands its result back in its own
// slot (_thread_obj1, _thread_obj2), read by the caller after both joins. A
// half whose thread cannot be made runs on the calling thread. The halves
// share the working copies of the operands both use (each makes one and
// hands a copy to the other); that half then needs no copy of that operand.
//
// The union and the common surface of two closed operands (neither cut
// against a ghost) close the solid: where the halves, each cleaned apart,
// leave loops open between them, those are closed (CloseOpenLoops), and
// where that is not enough the clean-up runs again stage by stage, keeping
// no stage's change to a half where it opens the two.
//
// Results are applied to their operands by identity: an operand whose
// result is empty leaves the table only after both results are in place,
// the higher index first, so no other object is lost or moved onto a
// stale index.
#pragma once

struct CObject3D;
struct WOX;

// Result slots of the two halves of the last boolean (null when empty).
extern CObject3D *_thread_obj1;
extern CObject3D *_thread_obj2;

void BooleanAdd(WOX *scene);
void BooleanSub(WOX *scene);
void WazaBool(WOX *scene);

// The clean-up of a boolean's raw result: marks cleared, face edges split
// at the corners lying on them, welded, re-merged, welded by connected
// group (the faces' lightmap numbers), welded in the order of world
// positions, sliver faces removed, re-merged and welded by group again. A
// new mesh the caller owns; m's marks are cleared, m itself is kept. Null
// for null.
CObject3D *PostBool(CObject3D *m);
// Vertex flag and key words, face tags and second tags set to 0.
void CleanObj(CObject3D *m);
// A copy in which no two faces share a vertex (three per face); it takes
// the source's placement and settings and its text block. Null for null.
CObject3D *Separate(CObject3D *m);
// Whether the bounding spheres of world objects i and j of Scene are apart
// (true also when either is missing).
bool DisjointObject(int i, int j);

// The six halves (thread entry functions). arg is the half's job: its two
// operand copies, its solid tree and its result slot (booleans.cpp).
void *ThreadBooleanAdd1Proc(void *arg);
void *ThreadBooleanAdd2Proc(void *arg);
void *ThreadBooleanSub1Proc(void *arg);
void *ThreadBooleanSub2Proc(void *arg);
void *ThreadBooleanCut1Proc(void *arg);
void *ThreadBooleanCut2Proc(void *arg);
