// Mesh tools that work on the scene rather than on one mesh: removing the
// faces that repeat an edge of an earlier face from the current or the
// selected objects, and reversing a stretch of a world object's skeleton
// keys.
#pragma once

// EraseBuggyFacesObject on the current object of the edit target
// (TOGGLE_SELECTION 0) or on every selected object of it; each result takes
// its source's table entry.
void EraseBuggyFaces();

// Keys first .. end - 1 of every bone of world object w's skeleton (all
// four channels) in reverse order; the range is held within the 256 keys.
// Nothing without a skeleton, without bones, or when first >= end.
void InvertAnimBones(int w, int first, int end);

struct CObject3D;
// Tags (Tag 1) every face joined to the face through its neighbour links
// (CFace f01, f12, f20); a null object or a face outside it changes nothing.
void TAGCLOSE(CObject3D *object, int face);
