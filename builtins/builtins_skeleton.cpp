// Skeleton built-ins: pose a world object's skeleton and read from it the
// joints (pivots), their Euler angles, bone directions and bone matrices,
// the node counts and children, the lowest point and horizontal reach of
// the posed mesh, one animated vertex, or a random point along the bones;
// the same reads for the skeleton that a clone poses with its own keys.
//
// The bone chain of a pivot (the node, its parent and so on up to the root)
// goes into the scratch tables shared with the inverse kinematics
// (_listnode, _nlist, _positions, _Ms): _positions[0] is the pivot's joint
// in skeleton space for the current pose, _positions[1] its parent's, _Ms[0]
// the full transform of the pivot's bone.
//
// Failure: a number outside its table, an object without skeleton, a pivot
// the skeleton does not hold or a chain deeper than 127 nodes writes zeros
// (vector (0, 0, 0), a zero matrix); a bone that has no parent gives the
// bone direction (0, 0, 0); a vertex bone index beyond the palette is not
// read. Matrices convert by storage (member k is element k).
#include "mesh/object3d.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_objects.h"
#include "script/script_types.h"

#include <cstdlib>
#include <cstring>

namespace {

const CVector kZero = {0.0f, 0.0f, 0.0f};

CMatrix ZeroMatrix() {
    CMatrix m;
    memset(m.m, 0, sizeof m.m);
    return m;
}

CNode *NodeById(CTree *t, int id) {
    if (!t || !t->Root) return nullptr;
    CNode *b = nullptr;
    t->GetNodeById(t->Root, &b, id);
    return b;
}

// The chain of node `pivot`, its matrices and joints; false when the tree
// lacks the node or the chain does not reach the root within 127 nodes.
bool Chain(CTree *t, int pivot) {
    CNode *b = NodeById(t, pivot);
    if (!b) return false;
    int depth = 0;
    for (CNode *c = b;; c = c->Parent) {
        if (++depth >= SKELETON_MAX_BONES) return false;
        if (c == t->Root || !c->Parent) break;
    }
    if (!BuildChain(t, pivot)) return false;
    CalcMatricesAndLengths();
    return true;
}

// The pivot's bone direction: its joint less its parent's.
CVector BoneDirection() { return _nlist >= 2 ? _positions[0] - _positions[1] : kZero; }

// Poses t between keys k1 and k2 at fraction t.
void Pose(CTree *t, int k1, int k2, float f) {
    if (t) t->InterpolateKeys(k1, k2, f);
}

// Whether palette entry b may be read.
bool PaletteHas(const CTree *t, int b) { return t && t->Palette && b >= 0 && b < t->nMatrices; }

// The skeleton a clone poses: its source world object's, posed with the
// clone's keys. Null for a clone number outside the table, a source
// outside the world table or one without skeleton.
CTree *ClonePose(Variable *p, const CloneRecord **clone) {
    const CloneRecord *c = ScriptClone(p[0].int_value);
    if (!c) return nullptr;
    CTree *t = ScriptSkeleton(c->Object);
    if (!t) return nullptr;
    Pose(t, c->Key1, c->Key2, c->Interpolant);
    *clone = c;
    return t;
}

enum What { JOINT, LOCAL_JOINT, ANGLES, DIRECTION, LOCAL_DIRECTION };

// Writes into v what the chain of `pivot` in t gives, placed by m where
// the read is placed.
void ReadChain(CTree *t, int pivot, What what, const CMatrix *m, Variable &v) {
    if (!t || !Chain(t, pivot)) {
        SetArgVector(v, kZero);
        return;
    }
    CVector r = kZero;
    switch (what) {
    case JOINT: r = m ? _positions[0] * *m : _positions[0]; break;
    case LOCAL_JOINT: r = _positions[0]; break;
    case ANGLES: r = _listnode[0]->Angles; break;
    case DIRECTION: r = m ? TransformDirection(BoneDirection(), *m) : BoneDirection(); break;
    case LOCAL_DIRECTION: r = BoneDirection(); break;
    }
    SetArgVector(v, r);
}

void ReadChainMatrix(CTree *t, int pivot, const CMatrix *m, Variable &v) {
    if (!t || !Chain(t, pivot)) {
        SetArgMatrixByStorage(v, ZeroMatrix());
        return;
    }
    SetArgMatrixByStorage(v, m ? _Ms[0] * *m : _Ms[0]);
}

// Posed rest positions of world object n: the largest y (start -10000) or
// the largest x^2 + z^2 (start 0), the vertex bone index read as four times
// the node id.
float PosedExtent(Variable *p, bool radius) {
    const float none = radius ? 0.0f : -10000.0f;
    const int n = p[0].int_value;
    CTree *t = ScriptSkeleton(n);
    const CObject3D *o = ScriptWorldObject(n);
    if (!t || !o) return none;
    Pose(t, p[1].int_value, p[2].int_value, p[3].float_value);
    t->MatrixPalette();
    float best = none;
    for (int i = 0; o->Vertices && i < o->nVertices; i++) {
        const int b = o->Vertices[i].Bones[0] / 4;
        if (!PaletteHas(t, b)) continue;
        const CVector q = o->Vertices[i].Stok * t->Palette[b];
        const float v = radius ? q.x * q.x + q.z * q.z : q.y;
        if (v > best) best = v;
    }
    return best;
}

}  // namespace

// --- Skeleton of a world object ---------------------------------------------

int script_get_xyz_bones(Variable *params) {
    const CObject3D *o = ScriptWorldObject(params[0].int_value);
    ReadChain(ScriptSkeleton(params[0].int_value), params[1].int_value, JOINT, o ? &o->World : nullptr, params[2]);
    return 0;
}

int script_get_local_xyz_bones(Variable *params) {
    ReadChain(ScriptSkeleton(params[0].int_value), params[1].int_value, LOCAL_JOINT, nullptr, params[2]);
    return 0;
}

int script_get_rxyz_bones(Variable *params) {
    ReadChain(ScriptSkeleton(params[0].int_value), params[1].int_value, ANGLES, nullptr, params[2]);
    return 0;
}

int script_get_local_rxyz_bones(Variable *params) { return script_get_rxyz_bones(params); }

int script_get_local_apply_xyz_bones(Variable *params) {
    CTree *t = ScriptSkeleton(params[0].int_value);
    Pose(t, params[2].int_value, params[3].int_value, params[4].float_value);
    ReadChain(t, params[1].int_value, LOCAL_JOINT, nullptr, params[5]);
    return 0;
}

int script_get_local_apply_rxyz_bones(Variable *params) {
    CTree *t = ScriptSkeleton(params[0].int_value);
    Pose(t, params[2].int_value, params[3].int_value, params[4].float_value);
    ReadChain(t, params[1].int_value, ANGLES, nullptr, params[5]);
    return 0;
}

// The first argument is both a world object (the skeleton) and a clone
// (the placement); each is checked against its own table.
int script_get_local_orientation_bones(Variable *params) {
    const CloneRecord *c = ScriptClone(params[0].int_value);
    CTree *t = c ? ScriptSkeleton(params[0].int_value) : nullptr;
    Pose(t, params[2].int_value, params[3].int_value, params[4].float_value);
    ReadChain(t, params[1].int_value, DIRECTION, c ? &c->Matrix : nullptr, params[5]);
    return 0;
}

int script_get_local_matrix_bones(Variable *params) {
    const CloneRecord *c = ScriptClone(params[0].int_value);
    CTree *t = c ? ScriptSkeleton(params[0].int_value) : nullptr;
    Pose(t, params[2].int_value, params[3].int_value, params[4].float_value);
    ReadChainMatrix(t, params[1].int_value, c ? &c->Matrix : nullptr, params[5]);
    return 0;
}

float script_get_local_distance_to_ground_bones(Variable *params) { return PosedExtent(params, false); }

float script_get_local_radius_bones(Variable *params) { return PosedExtent(params, true); }

// --- Skeleton posed by a clone -------------------------------------------------

int script_get_xyz_bones_clone(Variable *params) {
    const CloneRecord *c = nullptr;
    CTree *t = ClonePose(params, &c);
    ReadChain(t, params[1].int_value, JOINT, c ? &c->Matrix : nullptr, params[2]);
    return 0;
}

int script_get_local_xyz_bones_clone(Variable *params) {
    const CloneRecord *c = nullptr;
    ReadChain(ClonePose(params, &c), params[1].int_value, LOCAL_JOINT, nullptr, params[2]);
    return 0;
}

// The node's angles, without a chain.
int script_get_rxyz_bones_clone(Variable *params) {
    const CloneRecord *c = nullptr;
    const CNode *b = NodeById(ClonePose(params, &c), params[1].int_value);
    SetArgVector(params[2], b ? b->Angles : kZero);
    return 0;
}

int script_get_orientation_bones_clone(Variable *params) {
    const CloneRecord *c = nullptr;
    CTree *t = ClonePose(params, &c);
    ReadChain(t, params[1].int_value, DIRECTION, c ? &c->Matrix : nullptr, params[2]);
    return 0;
}

int script_get_local_orientation_bones_clone(Variable *params) {
    const CloneRecord *c = nullptr;
    ReadChain(ClonePose(params, &c), params[1].int_value, LOCAL_DIRECTION, nullptr, params[2]);
    return 0;
}

int script_get_matrix_bones_clone(Variable *params) {
    const CloneRecord *c = nullptr;
    CTree *t = ClonePose(params, &c);
    ReadChainMatrix(t, params[1].int_value, c ? &c->Matrix : nullptr, params[2]);
    return 0;
}

int script_get_local_matrix_bones_clone(Variable *params) {
    const CloneRecord *c = nullptr;
    ReadChainMatrix(ClonePose(params, &c), params[1].int_value, nullptr, params[2]);
    return 0;
}

// --- Skeleton nodes of a world object ------------------------------------------

int script_WOtree1(Variable *params) {
    CTree *t = ScriptSkeleton(params[0].int_value);
    if (!t) return 0;
    t->InterpolateKeys(params[1].int_value, params[2].int_value, params[3].float_value);
    t->MatrixPalette();
    return 0;
}

int script_WOtree2(Variable *params) {
    CTree *t = ScriptSkeleton(params[0].int_value);
    if (!t || !t->Root) return 0;
    int n = 0;
    t->GetNbEntries(t->Root, &n);
    return n;
}

// The node's joint as posed by the palette; a node that is missing (or
// whose id the palette does not hold) writes (0, 0, 0) and answers 0.
int script_WOtree3(Variable *params) {
    CTree *t = ScriptSkeleton(params[0].int_value);
    if (!t) return 0;
    const CNode *b = NodeById(t, params[1].int_value);
    if (!b || !PaletteHas(t, b->Id)) {
        SetArgVector(params[2], kZero);
        return 0;
    }
    SetArgVector(params[2], b->Pivot * t->Palette[b->Id]);
    return 1;
}

int script_WOtree4(Variable *params) {
    const CNode *b = NodeById(ScriptSkeleton(params[0].int_value), params[1].int_value);
    return b ? b->nChildren : 0;
}

int script_WOtree5(Variable *params) {
    const CNode *b = NodeById(ScriptSkeleton(params[0].int_value), params[1].int_value);
    const int k = params[2].int_value;
    if (!b || k < 0 || k >= b->nChildren || k >= SKELETON_MAX_CHILDREN || !b->Children[k]) return -1;
    return b->Children[k]->Id;
}

// --- Animated vertex positions ----------------------------------------------------

// With a skeleton: the rest position through the palette entry of the
// vertex's first bone index (read as the node id); without one, between the
// vertex's positions in two morph keys.
int script_get_vertices_world_pos(Variable *params) {
    const int wo = params[0].int_value, nv = params[1].int_value;
    const int k1 = params[2].int_value, k2 = params[3].int_value;
    const float f = params[4].float_value;
    Variable &res = params[5];
    const CObject3D *o = ScriptWorldObject(wo);
    if (!o || !o->Vertices || nv < 0 || nv >= o->nVertices) {
        SetArgVector(res, kZero);
        return 0;
    }
    if (CTree *t = ScriptSkeleton(wo)) {
        t->InterpolateKeys(k1, k2, f);
        t->MatrixPalette();
        const int b = o->Vertices[nv].Bones[0];
        SetArgVector(res, PaletteHas(t, b) ? o->Vertices[nv].Stok * t->Palette[b] : kZero);
        return 0;
    }
    const int nk = o->nKeys < MAX_MORPH_KEYS ? o->nKeys : MAX_MORPH_KEYS;
    if (nk < 1 || k1 < 0 || k2 < 0 || k1 >= nk || k2 >= nk || !o->VerticesKeys[k1] || !o->VerticesKeys[k2]) {
        SetArgVector(res, kZero);
        return 0;
    }
    const CVector a = o->VerticesKeys[k1][nv].Stok, b = o->VerticesKeys[k2][nv].Stok;
    SetArgVector(res, a + (b - a) * f);
    return 0;
}

// A random node (rand() mod the node count), then for a node with children
// a random child and a random fraction (three rand() calls in this order):
// the point that far along the posed bone from the node to the child. A
// node without children gives its joint as stored.
int script_get_vertices_world_pos_homogene(Variable *params) {
    Variable &res = params[4];
    CTree *t = ScriptSkeleton(params[0].int_value);
    if (!t || !t->Root) {
        SetArgVector(res, kZero);
        return 0;
    }
    t->InterpolateKeys(params[1].int_value, params[2].int_value, params[3].float_value);
    t->MatrixPalette();
    int n = 0;
    t->GetNbEntries(t->Root, &n);
    const CNode *b = n > 0 ? NodeById(t, rand() % n) : nullptr;
    if (!b) {
        SetArgVector(res, kZero);
        return 0;
    }
    const int nc = b->nChildren < SKELETON_MAX_CHILDREN ? b->nChildren : SKELETON_MAX_CHILDREN;
    if (nc <= 0) {
        SetArgVector(res, b->Pivot);
        return 0;
    }
    const CNode *c = b->Children[rand() % nc];
    const float f = (float)(rand() % 1000) * 0.001f;
    if (!c || !PaletteHas(t, b->Id)) {
        SetArgVector(res, kZero);
        return 0;
    }
    const CVector P = b->Pivot * t->Palette[b->Id], Q = c->Pivot * t->Palette[b->Id];
    SetArgVector(res, P + (Q - P) * f);
    return 0;
}
