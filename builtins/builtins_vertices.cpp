// Vertex, normal and face queries: read-only built-ins through which a
// scene script walks the meshes of the scene in use. Each reads one field of
// one vertex or face record of a world object, or of the mesh an added
// object shows (the object its impostor link names, else the object itself).
//
// Three forms: the vector form writes the field into its vector argument
// and returns 0; the component form returns one coordinate, 0.0 for an
// element number outside the mesh; the face-index form returns one corner
// of a face, 0 for a face number outside the mesh. Every object and element
// number passes one range check against its table: outside it the vector
// form leaves its argument as it was.
#include "mesh/object3d.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_objects.h"
#include "script/script_types.h"

namespace {

enum Field { REST, WORLD, NORMAL, WORLD_NORMAL, FACE_NORMAL, FACE_WORLD_NORMAL };

// The mesh read for added object n: the source of an impostor, else n.
const CObject3D *AddedMesh(int n) {
    const CObject3D *o = ScriptAddedObject(n);
    if (o && o->Shared >= 0) return ScriptAddedObject(o->Shared);
    return o;
}

const CObject3D *Mesh(bool added, int n) { return added ? AddedMesh(n) : ScriptWorldObject(n); }

bool IsFaceField(Field f) { return f == FACE_NORMAL || f == FACE_WORLD_NORMAL; }

// The field of element e, false (nothing read) outside the mesh.
bool Read(const CObject3D *o, Field f, int e, CVector *out) {
    if (!o) return false;
    if (IsFaceField(f)) {
        if (!o->Faces || e < 0 || e >= o->nFaces) return false;
        const CFace &face = o->Faces[e];
        *out = f == FACE_NORMAL ? face.Norm : face.NormCalc;
        return true;
    }
    if (!o->Vertices || e < 0 || e >= o->nVertices) return false;
    const CVertex &v = o->Vertices[e];
    switch (f) {
        case REST: *out = v.Stok; break;
        case WORLD: *out = v.Calc; break;
        case NORMAL: *out = v.Norm; break;
        default: *out = v.NormCalc; break;
    }
    return true;
}

int VectorForm(Variable *p, bool added, Field f) {
    CVector c;
    if (Read(Mesh(added, p[0].int_value), f, p[1].int_value, &c)) SetArgVector(p[2], c);
    return 0;
}

float Component(Variable *p, bool added, Field f, int axis) {
    CVector c;
    if (!Read(Mesh(added, p[0].int_value), f, p[1].int_value, &c)) return 0.0f;
    return axis == 0 ? c.x : (axis == 1 ? c.y : c.z);
}

int Corner(Variable *p, bool added, int k) {
    const CObject3D *o = Mesh(added, p[0].int_value);
    const int nf = p[1].int_value;
    if (!o || !o->Faces || nf < 0 || nf >= o->nFaces) return 0;
    const CFace &f = o->Faces[nf];
    return k == 0 ? f.i0 : (k == 1 ? f.i1 : f.i2);
}

int VertexCount(const CObject3D *o) { return o ? o->nVertices : 0; }
int FaceCount(const CObject3D *o) { return o ? o->nFaces : 0; }

}  // namespace
// Vector form.
int script_get_object_wn(Variable *p) { return VectorForm(p, false, REST); }
int script_get_object_wn_C(Variable *p) { return VectorForm(p, false, WORLD); }
int script_get_object_normal_wn(Variable *p) { return VectorForm(p, false, NORMAL); }
int script_get_object_normal_wn_C(Variable *p) { return VectorForm(p, false, WORLD_NORMAL); }
int script_get_object_normal_wn_F(Variable *p) { return VectorForm(p, false, FACE_NORMAL); }
int script_get_object_normal_wn_CF(Variable *p) { return VectorForm(p, false, FACE_WORLD_NORMAL); }

int script_get_object_wan(Variable *p) { return VectorForm(p, true, REST); }
int script_get_object_wan_C(Variable *p) { return VectorForm(p, true, WORLD); }
int script_get_object_normal_wan(Variable *p) { return VectorForm(p, true, NORMAL); }
int script_get_object_normal_wan_C(Variable *p) { return VectorForm(p, true, WORLD_NORMAL); }
int script_get_object_normal_wan_F(Variable *p) { return VectorForm(p, true, FACE_NORMAL); }
int script_get_object_normal_wan_CF(Variable *p) { return VectorForm(p, true, FACE_WORLD_NORMAL); }

// Component form.
float script_get_object_wn_x(Variable *p) { return Component(p, false, REST, 0); }
float script_get_object_wn_y(Variable *p) { return Component(p, false, REST, 1); }
float script_get_object_wn_z(Variable *p) { return Component(p, false, REST, 2); }
float script_get_object_wn_xC(Variable *p) { return Component(p, false, WORLD, 0); }
float script_get_object_wn_yC(Variable *p) { return Component(p, false, WORLD, 1); }
float script_get_object_wn_zC(Variable *p) { return Component(p, false, WORLD, 2); }
float script_get_object_normal_wn_x(Variable *p) { return Component(p, false, NORMAL, 0); }
float script_get_object_normal_wn_y(Variable *p) { return Component(p, false, NORMAL, 1); }
float script_get_object_normal_wn_z(Variable *p) { return Component(p, false, NORMAL, 2); }
float script_get_object_normal_wn_xC(Variable *p) { return Component(p, false, WORLD_NORMAL, 0); }
float script_get_object_normal_wn_yC(Variable *p) { return Component(p, false, WORLD_NORMAL, 1); }
float script_get_object_normal_wn_zC(Variable *p) { return Component(p, false, WORLD_NORMAL, 2); }
float script_get_object_normal_wn_xF(Variable *p) { return Component(p, false, FACE_NORMAL, 0); }
float script_get_object_normal_wn_yF(Variable *p) { return Component(p, false, FACE_NORMAL, 1); }
float script_get_object_normal_wn_zF(Variable *p) { return Component(p, false, FACE_NORMAL, 2); }
float script_get_object_normal_wn_xCF(Variable *p) { return Component(p, false, FACE_WORLD_NORMAL, 0); }
float script_get_object_normal_wn_yCF(Variable *p) { return Component(p, false, FACE_WORLD_NORMAL, 1); }
float script_get_object_normal_wn_zCF(Variable *p) { return Component(p, false, FACE_WORLD_NORMAL, 2); }

float script_get_object_wan_x(Variable *p) { return Component(p, true, REST, 0); }
float script_get_object_wan_y(Variable *p) { return Component(p, true, REST, 1); }
float script_get_object_wan_z(Variable *p) { return Component(p, true, REST, 2); }
float script_get_object_wan_xC(Variable *p) { return Component(p, true, WORLD, 0); }
float script_get_object_wan_yC(Variable *p) { return Component(p, true, WORLD, 1); }
float script_get_object_wan_zC(Variable *p) { return Component(p, true, WORLD, 2); }
float script_get_object_normal_wan_x(Variable *p) { return Component(p, true, NORMAL, 0); }
float script_get_object_normal_wan_y(Variable *p) { return Component(p, true, NORMAL, 1); }
float script_get_object_normal_wan_z(Variable *p) { return Component(p, true, NORMAL, 2); }
float script_get_object_normal_wan_xC(Variable *p) { return Component(p, true, WORLD_NORMAL, 0); }
float script_get_object_normal_wan_yC(Variable *p) { return Component(p, true, WORLD_NORMAL, 1); }
float script_get_object_normal_wan_zC(Variable *p) { return Component(p, true, WORLD_NORMAL, 2); }
float script_get_object_normal_wan_xF(Variable *p) { return Component(p, true, FACE_NORMAL, 0); }
float script_get_object_normal_wan_yF(Variable *p) { return Component(p, true, FACE_NORMAL, 1); }
float script_get_object_normal_wan_zF(Variable *p) { return Component(p, true, FACE_NORMAL, 2); }
float script_get_object_normal_wan_xCF(Variable *p) { return Component(p, true, FACE_WORLD_NORMAL, 0); }
float script_get_object_normal_wan_yCF(Variable *p) { return Component(p, true, FACE_WORLD_NORMAL, 1); }
float script_get_object_normal_wan_zCF(Variable *p) { return Component(p, true, FACE_WORLD_NORMAL, 2); }

// Counts.
int script_get_object_nv(Variable *p) { return VertexCount(ScriptWorldObject(p[0].int_value)); }
int script_get_object_nf(Variable *p) { return FaceCount(ScriptWorldObject(p[0].int_value)); }
int script_get_objectadd_nv(Variable *p) { return VertexCount(AddedMesh(p[0].int_value)); }
int script_get_objectadd_nf(Variable *p) { return FaceCount(AddedMesh(p[0].int_value)); }

// Face-index form.
int script_get_face_indice0(Variable *p) { return Corner(p, false, 0); }
int script_get_face_indice1(Variable *p) { return Corner(p, false, 1); }
int script_get_face_indice2(Variable *p) { return Corner(p, false, 2); }
int script_get_add_face_indice0(Variable *p) { return Corner(p, true, 0); }
int script_get_add_face_indice1(Variable *p) { return Corner(p, true, 1); }
int script_get_add_face_indice2(Variable *p) { return Corner(p, true, 2); }
