// Mesh repair after editing: the tolerance weld ConvertLinear, removal of
// degenerate and folded faces (Degen), the weld followed by the coplanar
// re-merge (Optimize), the weld at a chosen scale (OEF_Function), the mesh
// reset of the scene (ResetWO) and four small vertex queries.
//
// Each operation that builds a mesh returns a new heap mesh that the caller
// owns (Free, then delete). The inputs stay with the caller, but
// ConvertLinear works on its input: it zeroes the input's lightmap
// coordinates, overwrites its vertex flag (Sel) and key (Index) words and
// moves its property text (Text) into the result.
#pragma once

#include "core/maths.h"

struct CObject3D;

// Welds vertices closer than tolPos whose texture coordinates lie closer
// than tolMap, drops the faces that collapse and recomputes the normals.
// With any face selected (Tag2 non-zero) only the corners of selected faces
// weld. A mesh with morph keys takes CObject3D::ConvertLinearSimple_m.
// The result carries the name, placement, reflection planes, lights,
// volume kind, the words beside the flags word, the environment-mapping
// flag, the stored word, layer and group, and takes the property text.
CObject3D *ConvertLinear(CObject3D *obj, float tolPos, float tolMap);
// tolPos SMALLF, tolMap 0.001.
CObject3D *ConvertLinear(CObject3D *obj);
// The same weld with each vertex compared with every earlier one (quadratic):
// the reference that the hashed cells of ConvertLinear must agree with.
CObject3D *ConvertLinearScan(CObject3D *obj, float tolPos, float tolMap);

// Welded copy without degenerate faces (tiny edges, a corner on the
// opposite edge, no normal, bad indices) and without faces folded back onto
// a neighbour; tags, selection marks and vertex words cleared.
CObject3D *Degen(CObject3D *obj);
// Welded copy whose coplanar regions are triangulated again (the plain weld
// when a region fails to triangulate).
CObject3D *Optimize(CObject3D *obj);
// Weld and coplanar re-merge of obj scaled by 1 / scale, scaled back: the
// position tolerance acts at scale x SMALLF. A scale of 0 or not a number
// acts as 1; a negative scale as its magnitude.
CObject3D *OEF_Function(CObject3D *obj, float scale);

// Prepares a mesh for the scene after loading or rebuilding: asks for its
// vertex buffers to be rebuilt (Modified), clears the face tags and
// selection marks and sets Bounds (minimum x, y, z then maximum) over the
// rest positions, started at +10000 / -10000.
void ResetWO(CObject3D *obj);

// Mean rest position of the vertices sharing a face with vertex v (the
// vertex flags keep the neighbours marked); medium2 also gathers the
// neighbours of every vertex whose reference position (Placed) lies within
// SMALLF of v's. v's own position when it has no neighbour; (0, 0, 0) for
// a vertex number out of range.
CVector medium(CObject3D *obj, int v);
CVector medium2(CObject3D *obj, int v);
// Reference positions of a and b closer than SMALLF.
bool closie(CObject3D *obj, int a, int b);
// Rest positions closer than SMALLF and squared texture distance below
// SMALLF.
bool closy(CObject3D *obj, int a, int b);

// The attributes that a rebuilt mesh takes from its source (see
// ConvertLinear); the property text is moved: src's pointer becomes null and
// a text dst held is freed first.
void CarryOverAttributes(CObject3D *dst, CObject3D *src);
