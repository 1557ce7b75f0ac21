// Object switches, visibility and groups; object positions, rotations,
// placement matrices, reflection planes, heights, radii, world-space
// recomputation and impostor links. All act on the scene in use.
//
// Field names of the mesh record: position Coo, rotation Rot (degrees),
// own placement World, surface kind Env (bit 4 glass), secondary status
// Attribut (bit 8 casts no shadow), the shadow switch the shadow passes read
// ShadowCaster, the environment texture of a face nT2, the cached
// bounding radius Radius, the added object an impostor shows Shared.
//
// Matrices given to scripts here convert by storage: member k of the script
// matrix is element k of the engine's matrix, so a14, a24, a34 hold the
// translation.
#include "anim/anim.h"
#include "mesh/object3d.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_objects.h"
#include "script/script_types.h"

#include <cstdint>

AnimContainer *ScriptAnimation() {
    WOX *s = ObjectsScene();
    return s->Animation ? s->Animation : &Anim;
}

namespace {

CObject3D *World(Variable *p) { return ScriptWorldObject(p[0].int_value); }
CObject3D *Added(Variable *p) { return ScriptAddedObject(p[0].int_value); }

bool InWorld(int n) { return ScriptWorldObject(n) != nullptr; }
bool InAdded(int n) { return ScriptAddedObject(n) != nullptr; }

// The placement matrix of a position and Euler rotation: identity, the
// rotation, then the translation.
CMatrix Placement(const CVector &rot, const CVector &pos) {
    CMatrix m;
    m.Id();
    m.RotationDegre(rot);
    m.Translation(pos);
    return m;
}

// Largest rest y over the vertices, from -10000.
float MaxY(const CObject3D *o) {
    float y = -10000.0f;
    if (!o || !o->Vertices) return y;
    for (int i = 0; i < o->nVertices; i++)
        if (o->Vertices[i].Stok.y > y) y = o->Vertices[i].Stok.y;
    return y;
}

// Largest y between two morph keys at fraction t; -10000 without keys or
// vertices or for a key outside 0 to the key count - 1.
float MaxYKeys(const CObject3D *o, int k1, int k2, float t) {
    const float none = -10000.0f;
    if (!o || o->nKeys <= 0 || o->nVertices <= 0) return none;
    const int n = o->nKeys < MAX_MORPH_KEYS ? o->nKeys : MAX_MORPH_KEYS;
    if (k1 < 0 || k2 < 0 || k1 >= n || k2 >= n) return none;
    const CShortVertex *a = o->VerticesKeys[k1], *b = o->VerticesKeys[k2];
    if (!a || !b) return none;
    float y = none;
    for (int i = 0; i < o->nVertices; i++) {
        const float v = a[i].Stok.y + (b[i].Stok.y - a[i].Stok.y) * t;
        if (v > y) y = v;
    }
    return y;
}

// The cached radius, or the radius computed and cached; -1 for a number
// outside the table.
float Radius(CObject3D *o, bool recompute) {
    if (!o) return -1.0f;
    if (recompute || o->Radius < 0.0f) o->Radius = o->CalculateRadius();
    return o->Radius;
}

// Reflection plane np of world object wo; null outside the object table or
// the object's planes.
const CPlane *Plane(Variable *p) {
    CObject3D *o = World(p);
    const int np = p[1].int_value;
    if (!o || np < 0 || np >= o->nPlanes || np >= 6) return nullptr;
    return &o->Planes[np];
}

void SetVisibleGroup(WOX *s, bool added, int group, uint8_t vs) {
    // The count is read again after every change.
    for (int i = 0; i < (added ? s->nbAddedObjects : s->nbObjects) && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = added ? s->addedObjects[i] : s->objects[i];
        if (!o || o->Group != group) continue;
        (added ? s->AddedVisible : s->WorldVisible)[i] = vs;
    }
}

}  // namespace

// --- Switches, visibility and groups ----------------------------------------

int script_create_vb(Variable *params) {
    const int n = params[0].int_value;
    if (!InAdded(n)) return 0;
    WOX *s = ObjectsScene();
    s->SRCleanWOAdded(n);
    s->CreateVertexBufferAdded(n);
    return 0;
}

int script_set_envtex(Variable *params) {
    CObject3D *o = Added(params);
    if (!o || !o->Faces) return 0;
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT2 = (int16_t)params[1].int_value;
    return 0;
}

int script_set_added_glass(Variable *params) {
    if (CObject3D *o = Added(params)) {
        o->Env |= 4;
        o->EnvMapping = 0;
    }
    return 0;
}

int script_set_added_env(Variable *params) {
    if (CObject3D *o = Added(params)) {
        o->Env &= ~4;
        o->EnvMapping = 1;
    }
    return 0;
}

int script_set_added_basic(Variable *params) {
    if (CObject3D *o = Added(params)) {
        o->Env &= ~4;
        o->EnvMapping = 0;
    }
    return 0;
}

int script_set_added_2(Variable *params) {
    if (CObject3D *o = Added(params)) o->Attribut = params[1].int_value;
    return 0;
}

int script_set_added_shadow(Variable *params) {
    if (CObject3D *o = Added(params)) o->ShadowCaster = params[1].int_value;
    return 0;
}

int script_set_world_shadowed(Variable *params) {
    if (CObject3D *o = World(params)) o->ShadowCaster = params[1].int_value;
    return 0;
}

int script_set_self_shadows(Variable *params) {
    ObjectsScene()->SelfShadowedClones = params[0].int_value;
    return 0;
}

int script_toggle_added_visible(Variable *params) {
    const int n = params[0].int_value;
    if (InAdded(n)) ObjectsScene()->AddedVisible[n] = (uint8_t)params[1].int_value;
    return 0;
}

int script_toggle_world_visible(Variable *params) {
    const int n = params[0].int_value;
    if (InWorld(n)) ObjectsScene()->WorldVisible[n] = (uint8_t)params[1].int_value;
    return 0;
}

int script_toggle_added_visible_group(Variable *params) {
    SetVisibleGroup(ObjectsScene(), true, params[0].int_value, (uint8_t)params[1].int_value);
    return 0;
}

int script_toggle_world_visible_group(Variable *params) {
    SetVisibleGroup(ObjectsScene(), false, params[0].int_value, (uint8_t)params[1].int_value);
    return 0;
}

// The group is 1-based for scripts, 0-based in the scene and its objects.
int script_set_scene_id(Variable *params) {
    ObjectsScene()->SceneID = WrapSub(params[0].int_value, 1);
    return 0;
}

int script_get_scene_id(Variable *params) {
    (void)params;
    return WrapAdd(ObjectsScene()->SceneID, 1);
}

int script_toggle_anim_on_added(Variable *params) {
    const int n = params[0].int_value;
    if (InAdded(n)) ObjectsScene()->AddedAnimated[n] = (uint8_t)params[1].int_value;
    return 0;
}

// Turning the orientation keys off keeps the position keys (111); turning
// them on again is "toggleAddedAnim"'s.
int script_toggle_anim_on_added_rot(Variable *params) {
    const int n = params[0].int_value;
    if (!InAdded(n)) return 0;
    uint8_t &a = ObjectsScene()->AddedAnimated[n];
    if (a != 0 && params[1].int_value == 0) a = 111;
    return 0;
}

int script_toggle_anim_on_world(Variable *params) {
    const int n = params[0].int_value;
    if (InWorld(n)) ObjectsScene()->WorldAnimated[n] = (uint8_t)params[1].int_value;
    return 0;
}

// --- Positions and rotations -------------------------------------------------

float script_get_object_x(Variable *params) { const CObject3D *o = World(params); return o ? o->Coo.x : 0.0f; }
float script_get_object_y(Variable *params) { const CObject3D *o = World(params); return o ? o->Coo.y : 0.0f; }
float script_get_object_z(Variable *params) { const CObject3D *o = World(params); return o ? o->Coo.z : 0.0f; }
float script_get_added_x(Variable *params) { const CObject3D *o = Added(params); return o ? o->Coo.x : 0.0f; }
float script_get_added_y(Variable *params) { const CObject3D *o = Added(params); return o ? o->Coo.y : 0.0f; }
float script_get_added_z(Variable *params) { const CObject3D *o = Added(params); return o ? o->Coo.z : 0.0f; }
float script_get_object_rx(Variable *params) { const CObject3D *o = World(params); return o ? o->Rot.x : 0.0f; }
float script_get_object_ry(Variable *params) { const CObject3D *o = World(params); return o ? o->Rot.y : 0.0f; }
float script_get_object_rz(Variable *params) { const CObject3D *o = World(params); return o ? o->Rot.z : 0.0f; }
float script_get_added_rx(Variable *params) { const CObject3D *o = Added(params); return o ? o->Rot.x : 0.0f; }
float script_get_added_ry(Variable *params) { const CObject3D *o = Added(params); return o ? o->Rot.y : 0.0f; }
float script_get_added_rz(Variable *params) { const CObject3D *o = Added(params); return o ? o->Rot.z : 0.0f; }

int script_get_object_xyz(Variable *params) {
    if (const CObject3D *o = World(params)) SetArgVector(params[1], o->Coo);
    return 0;
}

int script_get_object_rxyz(Variable *params) {
    if (const CObject3D *o = World(params)) SetArgVector(params[1], o->Rot);
    return 0;
}

int script_get_added_xyz(Variable *params) {
    if (const CObject3D *o = Added(params)) SetArgVector(params[1], o->Coo);
    return 0;
}

int script_get_added_rxyz(Variable *params) {
    if (const CObject3D *o = Added(params)) SetArgVector(params[1], o->Rot);
    return 0;
}

// "setXYZ" and "setRXYZ" leave MatrixMode: a world object placed by its own
// matrix keeps being drawn there.
int script_set_object_xyz(Variable *params) {
    if (CObject3D *o = World(params)) o->Coo.Init(params[1].float_value, params[2].float_value, params[3].float_value);
    return 0;
}

int script_set_object_Rxyz(Variable *params) {
    if (CObject3D *o = World(params)) o->Rot.Init(params[1].float_value, params[2].float_value, params[3].float_value);
    return 0;
}

int script_set_Added_xyz(Variable *params) {
    if (CObject3D *o = Added(params)) {
        o->MatrixMode = 0;
        o->Coo.Init(params[1].float_value, params[2].float_value, params[3].float_value);
    }
    return 0;
}

int script_set_Added_Rxyz(Variable *params) {
    if (CObject3D *o = Added(params)) {
        o->MatrixMode = 0;
        o->Rot.Init(params[1].float_value, params[2].float_value, params[3].float_value);
    }
    return 0;
}

namespace {

// Position (rotation when rot) from a vector argument; MatrixMode 0.
void MoveBy(CObject3D *o, Variable &v, bool rot) {
    CVector c;
    if (!o || !ArgVector(v, &c)) return;
    o->MatrixMode = 0;
    (rot ? o->Rot : o->Coo) = c;
}

}  // namespace

int script_move_object_xyz(Variable *params) {
    MoveBy(World(params), params[1], false);
    return 0;
}

int script_move_object_rxyz(Variable *params) {
    MoveBy(World(params), params[1], true);
    return 0;
}

int script_move_added_xyz(Variable *params) {
    MoveBy(Added(params), params[1], false);
    return 0;
}

int script_move_added_rxyz(Variable *params) {
    MoveBy(Added(params), params[1], true);
    return 0;
}

int script_getmatrix_added(Variable *params) {
    if (const CObject3D *o = Added(params)) SetArgMatrixByStorage(params[1], Placement(o->Rot, o->Coo));
    return 0;
}

int script_getmatrixorientation_added(Variable *params) {
    if (const CObject3D *o = Added(params)) {
        CMatrix m;
        m.Id();
        m.RotationDegre(o->Rot);
        SetArgMatrixByStorage(params[1], m);
    }
    return 0;
}

// --- Reflection planes ---------------------------------------------------------

int script_get_object_nb_plane(Variable *params) {
    const CObject3D *o = World(params);
    return o ? o->nPlanes : 0;
}

// N = (a, b, c); P = (0, 0, -d / c), the plane's point on the z axis. A
// plane parallel to that axis (c = 0) gives its point nearest the origin
// instead, and a plane without normal (0, 0, 0).
int script_get_object_plane_n(Variable *params) {
    const CPlane *pl = Plane(params);
    if (!pl) return 0;
    CVector n, p;
    n.Init(pl->a, pl->b, pl->c);
    if (pl->c != 0.0f) {
        p.Init(0.0f, 0.0f, -pl->d / pl->c);
    } else {
        const float l2 = pl->a * pl->a + pl->b * pl->b;
        if (l2 > 0.0f)
            p.Init(-pl->d * pl->a / l2, -pl->d * pl->b / l2, 0.0f);
        else
            p.Init(0.0f, 0.0f, 0.0f);
    }
    SetArgVector(params[2], p);
    SetArgVector(params[3], n);
    return 0;
}

// Bound in the float-result slot: the coefficient comes back as a float.
float script_get_object_plane_n_a(Variable *params) { const CPlane *p = Plane(params); return p ? p->a : 0.0f; }
float script_get_object_plane_n_b(Variable *params) { const CPlane *p = Plane(params); return p ? p->b : 0.0f; }
float script_get_object_plane_n_c(Variable *params) { const CPlane *p = Plane(params); return p ? p->c : 0.0f; }
float script_get_object_plane_n_d(Variable *params) { const CPlane *p = Plane(params); return p ? p->d : 0.0f; }

// --- Heights and radii -----------------------------------------------------------

float script_get_object_size_y(Variable *params) { return MaxY(World(params)); }
float script_get_added_size_y(Variable *params) { return MaxY(Added(params)); }

float script_get_object_key_size_y(Variable *params) {
    return MaxYKeys(World(params), params[1].int_value, params[2].int_value, params[3].float_value);
}

float script_get_added_key_size_y(Variable *params) {
    return MaxYKeys(Added(params), params[1].int_value, params[2].int_value, params[3].float_value);
}

float script_radius_wo(Variable *params) { return Radius(World(params), false); }
float script_radius_added(Variable *params) { return Radius(Added(params), false); }
float script_radius_wo_calc(Variable *params) { return Radius(World(params), true); }
float script_radius_added_calc(Variable *params) { return Radius(Added(params), true); }

// --- Recomputation and impostors -----------------------------------------------

int script_object_calculate(Variable *params) {
    if (CObject3D *o = World(params)) o->Calculate();
    return 0;
}

// An impostor's world data is its source's geometry placed where the
// impostor stands.
int script_object_added_calculate(Variable *params) {
    CObject3D *o = Added(params);
    if (!o) return 0;
    if (o->Shared < 0) {
        o->Calculate();
        return 0;
    }
    CObject3D *src = ScriptAddedObject(o->Shared);
    if (!src) return 0;
    CMatrix m = Placement(o->Rot, o->Coo);
    src->Calculate(&m, &m);
    return 0;
}

// The added object whose geometry n shows: its source, or n itself; -1 for
// a number outside the table.
int script_object_added_impostor(Variable *params) {
    const CObject3D *o = Added(params);
    if (!o) return -1;
    return o->Shared >= 0 ? o->Shared : params[0].int_value;
}
