// Script-made objects and the selected object: new added objects (empty ones
// to fill element by element, spheres, cubes), the object switches of the
// selection ("selectObject", builtins_selection.cpp) and the accessors of its
// vertices, weights, matrix indices, morph keys and faces.
//
// Without a selection an accessor answers -1 (-1.0). Every vertex, face,
// key, weight and index number passes one range check against its table;
// outside it the accessor answers -1 as well and changes nothing. Names stop
// at 127 characters, morph keys at 256, new objects at the 8,192 entries of
// the added table; element counts of a new object at 1,048,576 each.
//
// Field names of the mesh record: rest position Stok, rest normal Norm,
// matrix indices Bones (each the bone number times 4), face corners i0, i1,
// i2, face normal Norm, face tag Tag, texture numbers nT and nT2, reference
// byte Ref, status word Attribut (bit 8: casts no shadow), the changed byte
// Modified, morph keys VerticesKeys with their count nKeys.
#include "edit/edit_objects.h"
#include "mesh/object3d.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_selection.h"
#include "script/script_types.h"

#include <cstdint>
#include <cstring>

namespace {

const int MAX_NEW_ELEMENTS = 1 << 20;

CVertex *VertexOf(CObject3D *o, int n) {
    if (!o || !o->Vertices || n < 0 || n >= o->nVertices) return nullptr;
    return &o->Vertices[n];
}

CFace *FaceOf(CObject3D *o, int n) {
    if (!o || !o->Faces || n < 0 || n >= o->nFaces) return nullptr;
    return &o->Faces[n];
}

CVertex *SelVertex(Variable *p) { return VertexOf(SelectedObject(), p[0].int_value); }
CFace *SelFace(Variable *p) { return FaceOf(SelectedObject(), p[0].int_value); }

// Faces start on vertex 0, so a mesh with faces and no vertex would have
// every face name a vertex outside it.
bool CountsValid(int nv, int nf) {
    return nv >= 0 && nf >= 0 && nv <= MAX_NEW_ELEMENTS && nf <= MAX_NEW_ELEMENTS && (nv > 0 || nf == 0);
}

// A mesh of nv vertices and nf faces, every field of them zero.
CObject3D *Blank(int nv, int nf) {
    CObject3D *o = new CObject3D();
    o->Init(nv, nf);
    if (nv > 0) memset((void *)o->Vertices, 0, sizeof(CVertex) * (size_t)nv);
    if (nf > 0) memset((void *)o->Faces, 0, sizeof(CFace) * (size_t)nf);
    return o;
}

// Appends o to the added table of the scene in use, marked changed; its
// number, or -1 (o released) when the table is full.
int Append(CObject3D *o) {
    WOX *w = SceneInUse();
    const int n = w->nbAddedObjects;
    if (n < 0 || n >= WOX_MAX_OBJECTS) {
        EditReleaseObject(o);
        return -1;
    }
    // An entry left past the used ones would be lost otherwise.
    if (w->addedObjects[n]) {
        w->SRCleanWOAdded(n);
        EditReleaseObject(w->addedObjects[n]);
    }
    o->Modified = 1;
    w->addedObjects[n] = o;
    w->nbAddedObjects = n + 1;
    return n;
}

bool TableFull() {
    const WOX *w = SceneInUse();
    return w->nbAddedObjects < 0 || w->nbAddedObjects >= WOX_MAX_OBJECTS;
}

int Corner(Variable *p, int k) {
    const CFace *f = SelFace(p);
    if (!f) return -1;
    return k == 0 ? f->i0 : (k == 1 ? f->i1 : f->i2);
}

bool Slot(int i) { return i >= 0 && i < 4; }

}  // namespace

// --- Creation ----------------------------------------------------------------

int script_new_object(Variable *p) {
    const int nv = p[0].int_value, nf = p[1].int_value;
    if (!CountsValid(nv, nf) || TableFull()) return -1;
    CObject3D *o = Blank(nv, nf);
    o->Group = SceneInUse()->SceneID;
    return Append(o);
}

int script_new_sphere(Variable *p) {
    if (TableFull()) return -1;
    CObject3D *o = new CObject3D();
    o->OpenSphereTri(p[0].float_value, p[1].int_value);
    o->InverseOrientation();
    o->Group = SceneInUse()->SceneID;
    return Append(o);
}

int script_new_cube(Variable *p) {
    if (TableFull()) return -1;
    CObject3D *o = new CObject3D();
    o->Cube2i(p[0].float_value, p[1].float_value, p[2].float_value);
    o->InverseOrientation();
    o->Group = SceneInUse()->SceneID;
    return Append(o);
}

int script_modify_object(Variable *p) {
    WOX *w = SceneInUse();
    const int wo = p[0].int_value, nv = p[1].int_value, nf = p[2].int_value;
    if (wo < 0 || wo >= WOX_MAX_OBJECTS || !CountsValid(nv, nf)) return -1;
    CObject3D *o = Blank(nv, nf);
    o->Modified = 1;
    ModifyAddedMesh(w, wo, o);
    return wo;
}

// --- Object switches ---------------------------------------------------------

int script_settagshadow(Variable *p) {
    CObject3D *o = SelectedObject();
    if (!o) return 0;
    if (p[0].int_value == 0) o->Attribut &= ~8;
    else if (p[0].int_value == 1) o->Attribut |= 8;
    return 0;
}

int script_envmap(Variable *p) {
    CObject3D *o = SelectedObject();
    if (!o) return -1;
    if (p[0].int_value == 0 || p[0].int_value == 1) o->EnvMapping = (uint8_t)p[0].int_value;
    o->Modified = 1;
    return 0;
}

int script_invorientation(Variable *) {
    CObject3D *o = SelectedObject();
    if (!o) return -1;
    o->InverseOrientation();
    return 0;
}

// Registered without a parameter, so a script gives it no value to store:
// the status word is left as it is.
int script_set_status(Variable *) { return SelectedObject() ? 0 : -1; }

int script_setname(Variable *p) {
    CObject3D *o = SelectedObject();
    if (!o) return -1;
    const char *s = p[0].string_value ? p[0].string_value : "";
    const size_t n = strnlen(s, sizeof o->Name - 1);
    memcpy(o->Name, s, n);
    o->Name[n] = 0;
    return 0;
}

int script_get_vertices(Variable *) {
    const CObject3D *o = SelectedObject();
    return o ? o->nVertices : -1;
}

int script_get_faces(Variable *) {
    const CObject3D *o = SelectedObject();
    return o ? o->nFaces : -1;
}

// --- Vertices, weights and keys ----------------------------------------------

int script_get_vertice2(Variable *p) {
    const CVertex *v = SelVertex(p);
    if (!v) return -1;
    SetArgVector(p[1], v->Stok);
    return 0;
}

int script_set_vertice(Variable *p) {
    CVertex *v = SelVertex(p);
    CVector c;
    if (!v || !ArgVector(p[1], &c)) return -1;
    v->Stok = c;
    return 0;
}

int script_get_normal2(Variable *p) {
    const CVertex *v = SelVertex(p);
    if (!v) return -1;
    SetArgVector(p[1], v->Norm);
    return 0;
}

int script_get_map2(Variable *p) {
    const CVertex *v = SelVertex(p);
    Variable &m = p[1];
    if (!v) return -1;
    if (ArgHasFloats(m, 3)) {
        m.float_storage[0] = v->Map.x;
        m.float_storage[1] = v->Map.y;
    }
    return 0;
}

int script_get_map(Variable *p) {
    const CVertex *v = SelVertex(p);
    if (!v) return -1;
    Fonction *f = function_in_execution;
    if (!f) return 0;
    const float uv[2] = {v->Map.x, v->Map.y};
    for (int k = 0; k < 2; k++) {
        if (!p[1 + k].string_value) continue;
        Variable *x = f->QuelleVar(p[1 + k].string_value);
        if (x && x->kind == VAR_FLOAT) x->float_value = uv[k];
    }
    return 0;
}

int script_set_vertice_map(Variable *p) {
    CVertex *v = SelVertex(p);
    if (!v) return -1;
    v->Map.Init(p[1].float_value, p[2].float_value);
    return 0;
}

float script_get_weight(Variable *p) {
    const CVertex *v = SelVertex(p);
    if (!v || !Slot(p[1].int_value)) return -1.0f;
    return v->Weights[p[1].int_value];
}

int script_set_weight(Variable *p) {
    CVertex *v = SelVertex(p);
    if (!v || !Slot(p[1].int_value)) return -1;
    v->Weights[p[1].int_value] = p[2].float_value;
    return 0;
}

int script_get_index(Variable *p) {
    const CVertex *v = SelVertex(p);
    if (!v || !Slot(p[1].int_value)) return -1;
    return v->Bones[p[1].int_value] >> 2;
}

int script_set_index(Variable *p) {
    CVertex *v = SelVertex(p);
    if (!v || !Slot(p[1].int_value)) return -1;
    v->Bones[p[1].int_value] = (uint8_t)((uint32_t)p[2].int_value * 4u);
    return 0;
}

// The key arrays the object had are released and nkeys new ones (at most
// 256, every record zero) take their place.
int script_init_keys(Variable *p) {
    CObject3D *o = SelectedObject();
    if (!o) return -1;
    int n = p[0].int_value;
    if (n < 0) n = 0;
    if (n > MAX_MORPH_KEYS) n = MAX_MORPH_KEYS;
    for (int k = 0; k < MAX_MORPH_KEYS; k++) {
        if (k < o->nKeys) delete[] o->VerticesKeys[k];
        o->VerticesKeys[k] = nullptr;
    }
    const int nv = o->nVertices > 0 ? o->nVertices : 0;
    for (int k = 0; k < n; k++) o->VerticesKeys[k] = new CShortVertex[nv]();
    o->nKeys = n;
    return 0;
}

int script_set_vertice_key(Variable *p) {
    CObject3D *o = SelectedObject();
    const int n = p[0].int_value, k = p[1].int_value;
    CVector c;
    if (!VertexOf(o, n) || k < 0 || k >= o->nKeys || k >= MAX_MORPH_KEYS || !o->VerticesKeys[k]) return -1;
    if (!ArgVector(p[2], &c)) return -1;
    o->VerticesKeys[k][n].Stok = c;
    return 0;
}

// --- Faces -------------------------------------------------------------------

int script_face_i0(Variable *p) { return Corner(p, 0); }
int script_face_i1(Variable *p) { return Corner(p, 1); }
int script_face_i2(Variable *p) { return Corner(p, 2); }

int script_set_face(Variable *p) {
    CObject3D *o = SelectedObject();
    CFace *f = FaceOf(o, p[0].int_value);
    if (!f) return -1;
    for (int k = 1; k <= 3; k++)
        if (!VertexOf(o, p[k].int_value)) return -1;
    f->Init(p[1].int_value, p[2].int_value, p[3].int_value);
    return 0;
}

int script_face_normal2(Variable *p) {
    const CFace *f = SelFace(p);
    if (!f) return -1;
    SetArgVector(p[1], f->Norm);
    return 0;
}

int script_gettag(Variable *p) {
    const CFace *f = SelFace(p);
    return f ? f->Tag : -1;
}

int script_set_tag(Variable *p) {
    CFace *f = SelFace(p);
    if (!f) return -1;
    f->Tag = p[1].int_value;
    return 0;
}

int script_getref(Variable *p) {
    const CFace *f = SelFace(p);
    return f ? f->Ref : -1;
}

int script_set_ref(Variable *p) {
    CFace *f = SelFace(p);
    if (!f) return -1;
    f->Ref = (uint8_t)p[1].int_value;
    return 0;
}

int script_get_facetexture(Variable *p) {
    const CFace *f = SelFace(p);
    return f ? f->nT : -1;
}

int script_set_facetexture(Variable *p) {
    CFace *f = SelFace(p);
    if (!f) return -1;
    f->nT = (int16_t)(uint16_t)p[1].int_value;
    return 0;
}

int script_get_facetexture2(Variable *p) {
    const CFace *f = SelFace(p);
    return f ? f->nT2 : -1;
}

int script_set_facetexture2(Variable *p) {
    CFace *f = SelFace(p);
    if (!f) return -1;
    f->nT2 = (int16_t)(uint16_t)p[1].int_value;
    return 0;
}
