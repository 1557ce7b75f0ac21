// Texture mapping and mesh conversion of added objects of the scene in use:
// the mappings of the mesh model run on the object, a transform baked into
// it, the welded copies that replace it, and the reference byte of its
// faces. Every built-in answers 0 and ends by marking the object changed, so
// that the frame loop rebuilds its buffer from the mesh. An object number
// outside the used entries of the added table, or a mesh whose faces name
// vertices outside it, is left alone.
//
// Field names of the mesh record: face tag Tag and selection mark Tag2,
// reference byte Ref, vertex flag word Sel and key word Index.
#include "mesh/mapping_paradize.h"
#include "mesh/object3d.h"
#include "mesh/repair.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_selection.h"
#include "script/script_types.h"

#include <cstdint>

namespace {

CObject3D *Mapped(Variable *p) {
    WOX *w = SceneInUse();
    const int n = p[0].int_value;
    if (n < 0 || n >= w->nbAddedObjects || n >= WOX_MAX_OBJECTS) return nullptr;
    CObject3D *o = w->addedObjects[n];
    return MeshIndicesValid(o) ? o : nullptr;
}

void ClearFaceMarks(CObject3D *o) {
    for (int i = 0; i < o->nFaces; i++) o->Faces[i].Tag = o->Faces[i].Tag2 = 0;
}

void ClearVertexWords(CObject3D *o) {
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = o->Vertices[i].Index = 0;
}

template <typename Op>
int Map(Variable *p, Op op) {
    CObject3D *o = Mapped(p);
    if (!o) return 0;
    o->SetFaces();
    op(o);
    o->Modified = 1;
    return 0;
}

// The welded copy takes the object's entry; the old object is released.
int Weld(Variable *p, float tolMap) {
    CObject3D *o = Mapped(p);
    if (!o) return 0;
    CObject3D *r = ConvertLinear(o, SMALLF, tolMap);
    if (!r) return 0;
    ReplaceAddedMesh(SceneInUse(), p[0].int_value, r);
    ClearFaceMarks(r);
    ClearVertexWords(r);
    r->Modified = 1;
    return 0;
}

}  // namespace

int script_mapping_paradize(Variable *p) {
    return Map(p, [](CObject3D *o) { MappingParadize(o); });
}

int script_mapping_invert(Variable *p) {
    const int x = p[1].int_value, y = p[2].int_value;
    return Map(p, [x, y](CObject3D *o) {
        if (x == 1) o->InvertXMap();
        if (y == 1) o->InvertYMap();
    });
}

int script_mapping_left(Variable *p) {
    return Map(p, [](CObject3D *o) { o->RotateLeftMap(); });
}

int script_mapping_right(Variable *p) {
    return Map(p, [](CObject3D *o) { o->RotateRightMap(); });
}

int script_mapping_scale(Variable *p) {
    const float su = p[1].float_value, sv = p[2].float_value;
    return Map(p, [su, sv](CObject3D *o) { o->MappingScale(su, sv); });
}

int script_mapping_planar(Variable *p) {
    return Map(p, [](CObject3D *o) { o->PlanarMapping(); });
}

int script_mapping_spherical(Variable *p) {
    return Map(p, [](CObject3D *o) { o->SphericalMapping(); });
}

int script_mapping_cylindrical(Variable *p) {
    return Map(p, [](CObject3D *o) { o->CylindricalMapping(); });
}

int script_mapping_bounds(Variable *p) {
    return Map(p, [](CObject3D *o) { o->PlanarMappingBound(); });
}

int script_mapping_bounds_ortho(Variable *p) {
    return Map(p, [](CObject3D *o) { o->PlanarMappingBoundOrtho(); });
}

int script_mapping_bounds_xyz(Variable *p) {
    CVector mini, maxi;
    if (!ArgVector(p[1], &mini) || !ArgVector(p[2], &maxi)) return 0;
    return Map(p, [mini, maxi](CObject3D *o) {
        ClearFaceMarks(o);
        o->Calculate();
        o->PlanarMappingBoundXYZ(mini, maxi);
    });
}

int script_mesh_linear(Variable *p) { return Weld(p, SMALLF2 * 0.1f); }

int script_mesh_linear_full(Variable *p) { return Weld(p, 100.0f); }

// The script matrix is read by storage: member k is element k of the
// row-vector matrix, so a14, a24 and a34 are its translation.
int script_mesh_applyx(Variable *p) {
    CMatrix m;
    if (!ArgMatrixByStorage(p[1], &m)) return 0;
    return Map(p, [&m](CObject3D *o) {
        o->Apply(m, m);
        o->CalculateNormals(-1);
        ClearFaceMarks(o);
        ClearVertexWords(o);
    });
}

int script_mesh_setref(Variable *p) {
    const uint8_t ref = (uint8_t)p[1].int_value;
    return Map(p, [ref](CObject3D *o) {
        ClearFaceMarks(o);
        for (int i = 0; i < o->nFaces; i++) o->Faces[i].Ref = ref;
        ClearVertexWords(o);
    });
}
