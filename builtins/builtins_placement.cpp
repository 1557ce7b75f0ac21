// Placement, copies and measurements of the objects of the scene in use:
// the placement built-ins, which hand an object to its own matrix
// (MatrixMode 512, World = identity, its Euler rotation, then its
// position); the start positions the key-frame record keeps; the texts
// attached to objects; copies and impostors appended to the added objects;
// bounds, distances; and "bubbleSort", which sorts two script arrays
// together.
//
// A number outside its table does nothing (the built-ins that create an
// object answer -1, the distances -1.0), and no object is appended past the
// 8,192 entries of the added table.
#include "anim/anim.h"
#include "mesh/object3d.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_objects.h"
#include "builtins/scene_script_state.h"
#include "script/script_types.h"

#include <cstdlib>
#include <cstring>

namespace {

CObject3D *World(Variable *p) { return ScriptWorldObject(p[0].int_value); }
CObject3D *Added(Variable *p) { return ScriptAddedObject(p[0].int_value); }

void Place(CObject3D *o, const CVector &pos, const CVector &rot) {
    if (!o) return;
    o->Coo = pos;
    o->Rot = rot;
    o->MatrixMode = 512;
    o->World.Id();
    o->World.RotationDegre(o->Rot);
    o->World.Translation(o->Coo);
}

CVector Floats3(Variable *p) { return MakeVector(p[0].float_value, p[1].float_value, p[2].float_value); }

void SetText(char **table, int n, const char *text) {
    if (n < 0 || n >= SCRIPT_OBJECT_TEXTS) return;
    free(table[n]);
    table[n] = text ? strdup(text) : nullptr;
}

// Smallest and largest x, y and z of the vertices, world positions (calc)
// or rest positions, from the inverted box (10000 ... -10000).
void Bounds(const CObject3D *o, bool calc, Variable &mini, Variable &maxi) {
    CVector lo = MakeVector(10000.0f, 10000.0f, 10000.0f), hi = MakeVector(-10000.0f, -10000.0f, -10000.0f);
    WidenToVertices(o, calc, lo, hi);
    SetArgVector(mini, lo);
    SetArgVector(maxi, hi);
}

// Appends o as added object n of s, shown, not key-animated, with tag byte
// tag; the count grows and the object's bounds and lights are computed.
void Append(WOX *s, int n, CObject3D *o, uint8_t tag, bool buffers) {
    s->addedObjects[n] = o;
    s->AddedVisible[n] = 1;
    s->AddedAnimated[n] = 0;
    s->AddedTag[n] = tag;
    if (buffers) s->CreateVertexBufferAdded(n);
    s->nbAddedObjects = n + 1;
    s->BoxesAdded(n);
}

}  // namespace

int script_set_object_position(Variable *params) {
    if (CObject3D *o = World(params)) Place(o, Floats3(params + 1), o->Rot);
    return 0;
}

int script_set_object_rotation(Variable *params) {
    if (CObject3D *o = World(params)) Place(o, o->Coo, Floats3(params + 1));
    return 0;
}

int script_set_object_added_position(Variable *params) {
    if (CObject3D *o = Added(params)) Place(o, Floats3(params + 1), o->Rot);
    return 0;
}

int script_set_object_added_rotation(Variable *params) {
    if (CObject3D *o = Added(params)) Place(o, o->Coo, Floats3(params + 1));
    return 0;
}

int script_set_object_added_position_added(Variable *params) {
    CObject3D *o = Added(params);
    const CObject3D *from = ScriptAddedObject(params[1].int_value);
    if (o && from) Place(o, from->Coo, from->Rot);
    return 0;
}

int script_set_object_added_start_position(Variable *params) {
    const int n = params[0].int_value;
    CObject3D *o = Added(params);
    if (!o || n >= ANIM_SLOTS) return 0;
    const AnimContainer *a = ScriptAnimation();
    Place(o, a->AddedStartPositions[n], a->AddedStartRotations[n]);
    return 0;
}

// The world object's own matrix and MatrixMode stay: an object placed by
// matrix keeps being drawn where it was.
int script_set_object_start_position(Variable *params) {
    const int n = params[0].int_value;
    CObject3D *o = World(params);
    if (!o || n >= ANIM_SLOTS) return 0;
    const AnimContainer *a = ScriptAnimation();
    o->Coo = a->StartPositions[n];
    o->Rot = a->StartRotations[n];
    return 0;
}

int script_set_object_text(Variable *params) {
    SetText(str_objects, params[0].int_value, params[1].string_value);
    return 0;
}

int script_set_object_added_text(Variable *params) {
    SetText(str_objects_added, params[0].int_value, params[1].string_value);
    return 0;
}

int script_duplicate_added_to_scene(Variable *params) {
    WOX *s = ObjectsScene();
    CObject3D *o = Added(params);
    const int n = s->nbAddedObjects;
    if (!o || n < 0 || n >= WOX_MAX_OBJECTS) return -1;
    CObject3D *copy = o->Duplicate2();
    if (!copy) return -1;
    Append(s, n, copy, (uint8_t)params[1].int_value, s->GpuMorphs != 0);
    return n;
}

// A 0.5 cube named "TAG" with texture 1023 that is drawn with the buffers of
// added object add (Shared), at pos turned by rot.
int script_add_impostor_added(Variable *params) {
    WOX *s = ObjectsScene();
    const int add = params[0].int_value;
    const int n = s->nbAddedObjects;
    if (!Added(params) || n < 0 || n >= WOX_MAX_OBJECTS) return -1;
    CVector pos = MakeVector(0, 0, 0), rot = MakeVector(0, 0, 0);
    ArgVector(params[1], &pos);
    ArgVector(params[2], &rot);
    CObject3D *o = new CObject3D;
    o->Cube(0.5f, 0.5f, 0.5f);
    for (int f = 0; o->Faces && f < o->nFaces; f++) o->Faces[f].nT = 1023;
    naming(o->Name, "TAG");
    o->nKeys = 0;
    o->EnvMapping = 0;
    o->Group = s->SceneID;
    o->Rot = rot;
    o->Coo = pos;
    o->Env = 0;
    o->Shared = add;
    Append(s, n, o, 0, false);
    return n;
}

int script_bounds_world(Variable *params) {
    CObject3D *o = World(params);
    if (!o) return 0;
    o->Calculate();
    Bounds(o, true, params[1], params[2]);
    return 0;
}

int script_bounds_added(Variable *params) {
    CObject3D *o = Added(params);
    if (!o) return 0;
    o->Calculate();
    Bounds(o, true, params[1], params[2]);
    return 0;
}

int script_get_added_bounds(Variable *params) {
    if (const CObject3D *o = Added(params)) Bounds(o, false, params[1], params[2]);
    return 0;
}

float script_distance_to_added(Variable *params) {
    const CObject3D *o = Added(params);
    if (!o) return -1.0f;
    return (o->Coo - Floats3(params + 1)).Norme();
}

float script_distance_added_to_added(Variable *params) {
    const CObject3D *a = Added(params), *b = ScriptAddedObject(params[1].int_value);
    if (!a || !b) return -1.0f;
    return (a->Coo - b->Coo).Norme();
}

// Sorts the float array named tab_z into decreasing order, applying every
// exchange to the int array named tab_n (filled with 0, 1, 2 ... it receives
// the order of the values). At most the shorter array's length is sorted.
int script_bubble_sort(Variable *params) {
    Fonction *f = function_in_execution;
    if (!f || !params[0].string_value || !params[1].string_value) return 0;
    Variable *vn = f->QuelleVar(params[0].string_value);
    Variable *vz = f->QuelleVar(params[1].string_value);
    if (!vn || !vz || vn->kind != VAR_INT_ARRAY || vz->kind != VAR_FLOAT_ARRAY) return 0;
    if (!vn->int_storage || !vz->float_storage) return 0;
    int nb = params[2].int_value;
    if (nb > vn->bound) nb = vn->bound;
    if (nb > vz->bound) nb = vz->bound;
    if (nb <= 0) return 0;
    int32_t *n = vn->int_storage;
    float *z = vz->float_storage;
    for (int i = 0; i < nb; i++)
        for (int j = 0; j < nb; j++)
            if (z[i] > z[j]) {
                const float t = z[i];
                z[i] = z[j];
                z[j] = t;
                const int32_t k = n[i];
                n[i] = n[j];
                n[j] = k;
            }
    return 0;
}
