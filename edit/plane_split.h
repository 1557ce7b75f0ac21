// Cutting one closed mesh in two along a plane, each half closed by a cap
// cut from a large triangle in the plane: SplitObject takes the plane
// through the centre of the piece's box, its normal from a face turned by
// three Euler angles (GetLargerFace chooses the face); SplitObjectPN takes
// a point and a normal. They are the cutting step of the shattering.
//
// The pieces are worked in unit-box space: coordinates mapped per axis by
// p' = (p - centre) / (maximum - minimum) into the bounding box of the mesh
// (an axis of zero extent maps with 1), and mapped back at the end, so the
// outputs are in the space of the input, each with its centroid as its
// position. The input is outward-facing (the side behind its faces is its
// inside); the pieces keep that winding.
//
// None of them changes its source or any global: the shattering workers
// run them on several threads at once, each on its own piece.
#pragma once

#include "core/maths.h"

struct CObject3D;

// The box of a mesh's rest positions and the maps into and out of it.
struct UnitBox {
    CVector mini, maxi, centre, extent;
    // Box of the rest positions: the maximum searched from -10,000 on each
    // axis, the minimum from +10,000; a zero (or missing) extent is 1.
    void Find(const CObject3D *mesh);
    CVector Forward(const CVector &p) const;
    CVector Reverse(const CVector &p) const;
    // Every rest position of the mesh mapped in or out.
    void MapForward(CObject3D *mesh) const;
    void MapReverse(CObject3D *mesh) const;
};

// Rest positions and normals put in their placed form (rotation, then
// position); position and rotation become zero.
void ApplyPlacement(CObject3D *m);

// The face whose smallest edge is the longest among the faces whose normal
// is not within the 0.9 cosine limit of their centre direction turned by
// the angles (degrees) and by -sign; the earliest wins ties; 0 when none
// qualifies or the mesh has no faces.
int GetLargerFace(CObject3D *mesh, float angleX, float angleY, float angleZ, float sign);
// Cuts source through the centre of its box, with the normal of the
// direction of face `face`'s centre turned by the angles and by -sign.
// *front and *back receive new meshes (the caller releases them) or stay
// as they were when a piece comes out empty (callers pass them null). A
// plane that misses the solid gives a copy of the source as front and
// leaves back. A source without vertices or faces gives nothing.
void SplitObject(CObject3D *source, int face, float sign, float angleX, float angleY, float angleZ,
                 CObject3D **front, CObject3D **back);
// The same by the plane through the point with the normal times sign, both
// taken as given in the space of the source's placed copy mapped into its
// unit box; the pieces also take the source's name.
void SplitObjectPN(CObject3D *source, CVector point, CVector normal, float sign, CObject3D **front,
                   CObject3D **back);
