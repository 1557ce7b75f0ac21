// Vertex welding: meshes that repeat a corner once per face made linear, the
// faces sharing one vertex per corner. The members of CObject3D
// (ConvertLinear, ConvertLinearNTLV, ConvertLinearSimple,
// ConvertLinearSimple_m) are declared with the mesh record; this header adds
// the fixed-tolerance weld and the reference form of every weld.
#pragma once

#include "mesh/object3d.h"

// Weld by position (closer than 0.0001) and texture coordinates (squared
// distance below 0.0001) that keeps every face, even one whose corners
// weld together. A new heap mesh sized to the input.
CObject3D *ConvertConnerie(CObject3D *obj);

// The welds, named for the reference form below.
enum class WeldForm { Linear, LinearNTLV, Simple, Simple_m, Connerie };

// The same welds with every vertex compared with every earlier
// representative in index order (quadratic). The members find the same
// representatives through a grid of cells; this form is their reference.
// a is the factor (or dpos for Simple_m), b is dmap for Simple_m.
CObject3D *ConvertLinearReference(CObject3D *obj, WeldForm form, float a, float b = 0.0f);

// Key normals that match a rebuilt mesh whose key arrays are set but whose
// key count is still 0: each of the first keys key positions in turn gives
// that key's normals, then the rest pose is key 0 with its normals.
void KeyNormalsFromPositions(CObject3D *obj, int keys);
