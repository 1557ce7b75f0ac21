// Ragdolls: building them from skeletons (world objects and clones), the
// mapping of their bodies onto the bone palette, the rest test, pushes, and
// their removal. See physics/deformable.h.
//
// Numbers from scripts are checked: a world object without skeleton, an
// environment without world, a ragdoll or clone number that names nothing
// do nothing (the builders answer 0 or -1). A ragdoll that would not fit the
// 64 ragdoll entries, the scene's 8192 added objects or the world's 2048
// joint systems is refused before anything changes.
#include "physics/deformable.h"

#include "mesh/object3d.h"
#include "physics/physics_env.h"
#include "scene/housekeeping.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Turns a skeleton into physics bodies joined at its pivots, then feeds the bodies' motion back
// into the matrices that skin the mesh. A builder checks limits, poses the skeleton, makes the
// bodies, registers them as props, joins them, and last raises the active count. The mapping
// functions then run on the result, reading each body's matrix through Props. The tables below are
// parallel arrays, dense from 0 to the active count, so a deletion has to renumber everything that
// stores a ragdoll, body or joint number.
int32_t NB_DEFORMABLE_ACTIVE = 0;
// Half-open range of added-object numbers, root body first; the same numbers index Props.
DeformableRange WOADDED_DEFORMABLE[DEFORMABLE_MAX];
// Half-open range of joint numbers, counted within the world of the ragdoll's own environment.
DeformableRange JOINT_DEFORMABLE[DEFORMABLE_MAX];
// Holds the environment number, not a world object; the world object is in the next table.
int32_t WO_DEFORMABLE[DEFORMABLE_MAX];
int32_t WOTREE_DEFORMABLE[DEFORMABLE_MAX];
// Rotation of the object when the ragdoll was built. The mapping needs this value, not the current
// one, because it is what was baked into the bodies.
CVector ROTATION_DEFORMABLE[DEFORMABLE_MAX];
// Reverse lookup from world object to ragdoll number; -1 after that ragdoll is deleted.
int32_t NUM_DEFORMABLE[DEFORMABLE_WORLD_OBJECTS];

namespace {

// Clamped to the table size, so loops and range checks built on it stay inside the arrays.
int DefWorldCount(const WOX *s) { return s->nbObjects < WOX_MAX_OBJECTS ? s->nbObjects : WOX_MAX_OBJECTS; }
int DefAddedCount(const WOX *s) { return s->nbAddedObjects < WOX_MAX_OBJECTS ? s->nbAddedObjects : WOX_MAX_OBJECTS; }

CMatrix DefId() {
    CMatrix m;
    m.Id();
    return m;
}

CMatrix DefRotation(const CVector &r) {
    CMatrix m = DefId();
    m.RotationDegre(r);
    return m;
}

// Rotation first, then translation: points are row vectors, so p * M turns p about the object's
// origin before moving it.
CMatrix DefPlacement(const CObject3D *o) {
    CMatrix m = DefRotation(o->Rot);
    m.Translation(o->Coo);
    return m;
}

CVector DefEulers(const CMatrix &M) { return PhysicEulers(M.m); }

// Searches the tree from the root, so a loop over all ids walks the tree once per id. Callers
// treat null as an id without a node.
CNode *DefNode(CTree *T, int id) {
    CNode *n = nullptr;
    T->GetNodeById(T->Root, &n, id);
    return n;
}

// Parent-child links of the skeleton (children that are the root skipped).
int DefLinks(CTree *T, int N) {
    // The skip tests must match those in DefMakeBodies and JointsNode, since the room check trusts
    // this count. A tree of 5 nodes has 4 links, hence 5 bodies and at most 4 joints.
    int e = 0;
    for (int i = 0; i < N; i++)
        if (CNode *n = DefNode(T, i))
            for (int c = 0; c < n->nChildren; c++)
                if (n->Children[c] && n->Children[c] != T->Root) e++;
    return e;
}

// The bodies of a skeleton posed by its palette, placed by W and turned by
// R: root body first, then one per bone in node order. Sets every node's
// body number.
void DefMakeBodies(CTree *T, int N, const CMatrix &W, const CMatrix &R, std::vector<CObject3D *> &out) {
    // One template mesh is duplicated for each body and freed at the end; the duplicates pass to
    // the caller through out. The palette must be filled beforehand, as entry 0 is read without a
    // check.
    CObject3D tmpl;
    tmpl.Bone(0.7f);
    CMatrix id = DefId();
    // The longest bone sets the size of the root body, which has no length of its own: a longest
    // bone of 2 gives a scale of 0.3.
    float maxLen = 0.0f;
    for (int i = 0; i < N; i++) {
        CNode *n = DefNode(T, i);
        if (!n) continue;
        for (int c = 0; c < n->nChildren; c++)
            if (CNode *ch = n->Children[c]) maxLen = std::max(maxLen, std::sqrt((ch->Pivot - n->Pivot).Norme2()));
    }
    const CMatrix &P0 = T->Palette[0];
    {
        CObject3D *root = tmpl.Duplicate2();
        CMatrix shape = DefId();
        shape.Scaling(0.15f * maxLen, 0.15f * maxLen, 0.15f * maxLen);
        root->Apply(shape, id);
        const CVector Q = T->Root->Pivot * P0;
        root->Coo = Q * W;
        root->JointPoint = Q * W;
        root->Rot = DefEulers(R);
        T->Root->PhysicBody = 0;
        out.push_back(root);
    }
    // Body 0 is the root, so numbering starts at 1 and stays equal to the position in out. That is
    // why first + PhysicBody is later the body's added-object number.
    int b = 1;
    for (int i = 0; i < N; i++) {
        CNode *n = DefNode(T, i);
        if (!n) continue;
        const CMatrix &Pi = i < T->nMatrices ? T->Palette[i] : P0;
        for (int c = 0; c < n->nChildren; c++) {
            CNode *ch = n->Children[c];
            if (!ch || ch == T->Root) continue;
            // Both ends go through the parent node's matrix, because that matrix carries the whole
            // segment from the node to its child.
            const CVector A = n->Pivot * Pi, C = ch->Pivot * Pi;
            const CVector d = C - A;
            const float len = std::sqrt(d.Norme2());
            CObject3D *body = tmpl.Duplicate2();
            CMatrix shape = DefId();
            // Only z follows the bone's length, since Orientation_z below turns that axis along
            // the bone; the cross-section is the same for all bones.
            shape.Scaling(0.5f, 0.5f, 0.6f * len);
            body->Apply(shape, id);
            const CVector mid = (A + C) * 0.5f;
            // A bone of length 0 keeps the identity direction.
            CMatrix O = DefId();
            if (len > 0.0f) O.Orientation_z(MakeVector(0.0f, 0.0f, 0.0f), d / len);
            O = O * R;
            body->Coo = mid * W;
            body->Rot = DefEulers(O);
            // The joint sits at the parent end, in world space. BoneOffset runs from that end to
            // the centre but stays in model space, before W: with A = (0,5,0) and C = (0,5,2) the
            // centre is (0,5,1) and the offset (0,0,1).
            body->JointPoint = A * W;
            body->BoneOffset = mid - A;
            ch->PhysicBody = b++;
            out.push_back(body);
        }
    }
    tmpl.Free();
}

// Bakes each body's rotation into its mesh (status word 2, saved pose), puts
// the bodies after the added objects and makes them props of env.
void DefPlaceBodies(WOX *s, int env, std::vector<CObject3D *> &bodies, int first) {
    // With the rotation moved into the vertices, every body starts at zero rotation, so its matrix
    // later holds only the turn gained in the simulation. The saved pose must be taken before Rot
    // is cleared.
    for (CObject3D *o : bodies) {
        o->Env = 2;
        o->CalculateNormals(-1);
        o->SavedCoo = o->Coo;
        o->SavedRot = o->Rot;
        CMatrix S = DefRotation(o->Rot);
        CMatrix S2 = S;
        o->Apply(S, S2);
        o->Rot.Init(0.0f, 0.0f, 0.0f);
    }
    const int b = (int)bodies.size();
    for (int k = 0; k < b; k++) {
        s->addedObjects[first + k] = bodies[(size_t)k];
        // Clears whatever pointers an earlier occupant of the slot left behind, before a buffer is
        // created for the new body.
        s->AddedVB[first + k] = s->AddedEdgeVB[first + k] = s->AddedMorphVB[first + k] = nullptr;
    }
    s->nbAddedObjects = first + b;
    for (int k = first; k < first + b; k++) {
        s->AddedVisible[k] = 1;
        s->AddedAnimated[k] = 0;
        s->AddedTag[k] = PROP_KIND_MESH;
        if (s->BuffersReady) s->CreateVertexBufferAdded(k);
        PhysicsAddProp(env, k);
        // A body may end up without a prop; joints and mapping test for that and pass over it. The
        // first body's number serves as the group shared by all bodies of this ragdoll.
        if (CPhysicObject *p = Props[k]) {
            p->spinDamping = 0.9f;
            p->group = first;
            p->jointed = 1;
            p->linkCollision = 0;
        }
    }
}

// Walks the tree depth first and joins each child's body to its parent's at the child's
// JointPoint. The caller must have checked that env has a world. Joints are appended one after
// another, so the joint count before and after the walk bounds the ragdoll's range.
void JointsNode(int env, CTree *T, CNode *node, int first) {
    WOX *s = SceneInUse();
    CPhysic *w = EnvPhysic[env];
    for (int c = 0; c < node->nChildren; c++) {
        CNode *ch = node->Children[c];
        if (!ch || ch == T->Root) continue;
        const int bc = first + ch->PhysicBody, bn = first + node->PhysicBody;
        CObject3D *oc = s->addedObjects[bc], *on = s->addedObjects[bn];
        if (oc && on && Props[bc] && Props[bn]) {
            const CVector J = oc->JointPoint;
            // The one world point is expressed in each body's own frame. Rotations are already
            // baked, so this is a plain difference: a joint at (1,2,3) and a body at (1,2,4) give
            // (0,0,-1).
            const CVector anchorC = GetRelativeVector2(bc, J, DefPlacement(oc));
            const CVector anchorN = GetRelativeVector2(bn, J, DefPlacement(on));
            if (CPhysicJoint *j = w->AddBaseJoint(Props[bc], Props[bn], anchorC, anchorN))
                j->angleLimit = PHYSIC_JOINT_ANGLE_LIMIT;
        }
        JointsNode(env, T, ch, first);
    }
}

// Room for a new ragdoll of E links (E + 1 bodies, E joint systems).
bool DefRoom(const WOX *s, const CPhysic *w, int E) {
    // The limits are inclusive: with 8180 added objects, 11 links need 12 bodies and just fit,
    // while 12 links are refused.
    return NB_DEFORMABLE_ACTIVE >= 0 && NB_DEFORMABLE_ACTIVE < DEFORMABLE_MAX &&
           DefAddedCount(s) + E + 1 <= WOX_MAX_OBJECTS && w->jointCount + E <= PHYSIC_MAX_JOINTS;
}

bool DefInRange(int n) { return n >= 0 && n < NB_DEFORMABLE_ACTIVE && n < DEFORMABLE_MAX; }

CloneRecord *DefClone(WOX *s, int clone) {
    return clone >= 0 && clone < WOX_MAX_CLONES && clone < s->nClones ? &s->Clones[clone] : nullptr;
}

}  // namespace

void DeformableConvertMatrixToEulers(const CMatrix &M, CObject3D *object) { object->Rot = DefEulers(M); }

// Brings a world point into the frame of placement M; the number passed first is not used.
CVector GetRelativeVector2(int, const CVector &p, const CMatrix &M) { return p * M.Inverse4x4(); }

int GenerateDeformableFrom(int env, int wo) {
    WOX *s = SceneInUse();
    if (wo < 0 || wo >= DefWorldCount(s) || env < 0 || env >= PHYSIC_ENV_SLOTS) return 0;
    CTree *T = s->skeletons[wo];
    CObject3D *obj = s->objects[wo];
    CPhysic *w = EnvPhysic[env];
    if (!T || !T->Root || !obj || !w) return 0;
    // A link of 0 or more names a root body, so this skeleton already has a ragdoll.
    if (T->Link >= 0) return 0;

    const CMatrix W = DefPlacement(obj), R = DefRotation(obj->Rot);
    int N = 0;
    T->GetNbEntries(T->Root, &N);
    // The palette must hold an entry per node before MatrixPalette fills it and the bodies are
    // posed from it.
    if (N > T->nMatrices) T->AllocMatrices(N);
    const int E = N > 0 ? DefLinks(T, N) : 0;
    if (!DefRoom(s, w, E)) return 0;
    T->MatrixPalette();

    const int first = DefAddedCount(s);
    T->Link = first;
    if (N <= 0) {
        s->Boxes();
        return NB_DEFORMABLE_ACTIVE - 1;
    }
    // Binds each vertex wholly to its first bone, so that it follows a single body. The skinned
    // buffers are released afterwards because the weights have changed.
    for (int v = 0; v < obj->nVertices; v++) {
        CVertex &x = obj->Vertices[v];
        x.Weights[0] = 1.0f;
        x.Weights[1] = x.Weights[2] = x.Weights[3] = 0.0f;
    }
    s->ReleaseSkinnedBuffers(wo);

    std::vector<CObject3D *> bodies;
    DefMakeBodies(T, N, W, R, bodies);
    DefPlaceBodies(s, env, bodies, first);
    const int b = (int)bodies.size();

    const int r = NB_DEFORMABLE_ACTIVE;
    WOADDED_DEFORMABLE[r] = {first, first + b};
    NUM_DEFORMABLE[wo] = r;
    WO_DEFORMABLE[r] = env;
    WOTREE_DEFORMABLE[r] = wo;
    // The range is the joint count before and after the walk: 3 joints already present and 4 new
    // ones give {3, 7}.
    JOINT_DEFORMABLE[r].first = w->jointCount;
    JointsNode(env, T, T->Root, first);
    JOINT_DEFORMABLE[r].end = w->jointCount;
    ROTATION_DEFORMABLE[r] = obj->Rot;
    NB_DEFORMABLE_ACTIVE = r + 1;
    s->Boxes();
    return NB_DEFORMABLE_ACTIVE - 1;
}

// Writes the palette from the bodies. M is the matrix of the bone leading to this node, which a
// leaf takes over because no bone starts there.
void recursMappingTree(int wo, CNode *node, CMatrix M) {
    WOX *s = SceneInUse();
    CTree *T = s->skeletons[wo];
    const int r = NUM_DEFORMABLE[wo];
    if (!T || !node || !DefInRange(r) || T->Link < 0) return;
    const CMatrix Rr = DefRotation(ROTATION_DEFORMABLE[r]);
    const bool idOk = node->Id >= 0 && node->Id < T->nMatrices && T->Palette;
    if (node->nChildren > 0) {
        for (int c = 0; c < node->nChildren; c++) {
            CNode *ch = node->Children[c];
            if (!ch || ch == T->Root) continue;
            const int B = WOADDED_DEFORMABLE[r].first + ch->PhysicBody;
            // A missing body also ends the descent here, so the nodes below it keep their previous
            // matrices.
            if (B < 0 || B >= DefAddedCount(s) || !s->addedObjects[B] || !Props[B]) continue;
            CMatrix X = DefId();
            // Takes a vertex from model space to the body's frame, then to the world. At the start
            // the node's pivot goes to the origin, to minus BoneOffset, is turned by the build
            // rotation, and the body's matrix then lands it on the joint point.
            X.Translation(-node->Pivot);
            X.Translation(-s->addedObjects[B]->BoneOffset);
            X = X * Rr;
            X = X * Props[B]->ActualMatrix();
            // A node with several children is written once per child, so the last child with a
            // body decides its matrix.
            if (idOk) T->Palette[node->Id] = X;
            recursMappingTree(wo, ch, X);
        }
    } else if (idOk) {
        T->Palette[node->Id] = M;
    }
}

void MappingWOTree(int wo) {
    WOX *s = SceneInUse();
    if (wo < 0 || wo >= DefWorldCount(s) || wo >= DEFORMABLE_WORLD_OBJECTS) return;
    CTree *T = s->skeletons[wo];
    // After a deletion the palette is left as it last was, since there are no bodies to read.
    if (!T || !T->Root || T->Link < 0 || T->Link == DEFORMABLE_DELETED_LINK) return;
    recursMappingTree(wo, T->Root, DefId());
}

// --- Clones -------------------------------------------------------------------

void recursCloneMappingTree(int clone, CNode *node, CMatrix M) {
    // Same walk as recursMappingTree, but it writes the clone's own palette, finds bodies from
    // DeformableAdded and takes the rotation from the clone record.
    WOX *s = SceneInUse();
    CloneRecord *c = DefClone(s, clone);
    if (!c || !node || !c->Palette || c->Object < 0 || c->Object >= DefWorldCount(s)) return;
    CTree *T = s->skeletons[c->Object];
    if (!T) return;
    int N = 0;
    T->GetNbEntries(T->Root, &N);
    const CMatrix Rr = DefRotation(c->Rotation);
    const bool idOk = node->Id >= 0 && node->Id < N;
    if (node->nChildren > 0) {
        for (int k = 0; k < node->nChildren; k++) {
            CNode *ch = node->Children[k];
            if (!ch || ch == T->Root) continue;
            const int B = c->DeformableAdded + ch->PhysicBody;
            if (B < 0 || B >= DefAddedCount(s) || !s->addedObjects[B] || !Props[B]) continue;
            CMatrix X = DefId();
            X.Translation(-node->Pivot);
            X.Translation(-s->addedObjects[B]->BoneOffset);
            X = X * Rr;
            X = X * Props[B]->ActualMatrix();
            if (idOk) c->Palette[node->Id] = X;
            recursCloneMappingTree(clone, ch, X);
        }
    } else if (idOk) {
        c->Palette[node->Id] = M;
    }
}

void setCloneDeformableMatrix(int clone) {
    WOX *s = SceneInUse();
    CloneRecord *c = DefClone(s, clone);
    if (!c || !c->OwnPalette || c->DeformableIndex < 0 || c->Object < 0 || c->Object >= DefWorldCount(s)) return;
    CTree *T = s->skeletons[c->Object];
    if (T && T->Root) recursCloneMappingTree(clone, T->Root, DefId());
}

// Answers the new ragdoll's number, or -1 with the clone unchanged. Objects with keys and clones
// that already own a palette are refused.
int setCloneDeformable(int clone, int wo, int env) {
    WOX *s = SceneInUse();
    if (wo < 0 || wo >= DefWorldCount(s) || env < 0 || env >= PHYSIC_ENV_SLOTS) return -1;
    CObject3D *obj = s->objects[wo];
    CloneRecord *c = DefClone(s, clone);
    if (!obj || !c) return -1;
    if (obj->nKeys != 0 || c->OwnPalette == 1) return -1;
    CTree *T = s->skeletons[wo];
    CPhysic *w = EnvPhysic[env];
    // The clone shows a world object with its own skeleton.
    const int src = c->Object;
    if (!T || !T->Root || !w || src < 0 || src >= DefWorldCount(s) || !s->skeletons[src]) return -1;
    CTree *TS = s->skeletons[src];
    int N = 0;
    T->GetNbEntries(T->Root, &N);
    if (N > T->nMatrices) T->AllocMatrices(N);
    const int E = N > 0 ? DefLinks(T, N) : 0;
    if (!DefRoom(s, w, E)) return -1;

    c->OwnPalette = 1;
    c->Shader = -1;
    // Scale, then rotation, then translation. Rc leaves out the translation because it only turns
    // the bodies' directions.
    CMatrix Wc = DefId();
    Wc.Scaling(c->Scale);
    Wc.RotationDegre(c->Rotation);
    Wc.Translation(c->Position);
    CMatrix Rc = DefId();
    Rc.Scaling(c->Scale);
    Rc.RotationDegre(c->Rotation);
    // When wo is the object the clone shows, T and TS are the same skeleton, so the bodies are
    // built in the clone's current pose.
    TS->InterpolateKeys(c->Key1, c->Key2, c->Interpolant);
    TS->MatrixPalette();
    // The clone drawing copies one entry per node of the source's skeleton.
    int Nsrc = 0;
    TS->GetNbEntries(TS->Root, &Nsrc);
    // Sized for the larger skeleton and filled with identity, so entries beyond the copied ones
    // are still valid: with N = 5 and Nsrc = 8, entries 5 to 7 stay identity.
    const int room = std::max(std::max(N, Nsrc), 1);
    delete[] c->Palette;
    c->Palette = new CMatrix[room];
    for (int i = 0; i < room; i++) c->Palette[i].Id();
    if (N <= 0) return NB_DEFORMABLE_ACTIVE - 1;
    for (int i = 0; i < N && i < T->nMatrices; i++) c->Palette[i] = T->Palette[i];

    const int first = DefAddedCount(s);
    std::vector<CObject3D *> bodies;
    DefMakeBodies(T, N, Wc, Rc, bodies);
    DefPlaceBodies(s, env, bodies, first);
    const int b = (int)bodies.size();
    // The cast loses nothing: the room check keeps first below 8192.
    c->DeformableAdded = (int16_t)first;

    const int r = NB_DEFORMABLE_ACTIVE;
    WOADDED_DEFORMABLE[r] = {first, first + b};
    NUM_DEFORMABLE[wo] = r;
    WO_DEFORMABLE[r] = env;
    WOTREE_DEFORMABLE[r] = wo;
    JOINT_DEFORMABLE[r].first = w->jointCount;
    JointsNode(env, T, T->Root, first);
    JOINT_DEFORMABLE[r].end = w->jointCount;
    c->DeformableIndex = (int16_t)r;
    NB_DEFORMABLE_ACTIVE = r + 1;
    s->BoxesAdded(first);
    // Needs DeformableAdded and the props in place; it makes the palette match the bodies before
    // the first simulation step.
    recursCloneMappingTree(clone, TS->Root, DefId());
    return NB_DEFORMABLE_ACTIVE - 1;
}

// --- Queries and pushes ---------------------------------------------------------

int DeformableIsStatic(int n, float h) {
    // An unknown ragdoll answers 0, one without moving bodies 1. A body counts as moving only if
    // both speeds exceed h: with h = 0.1, a speed of 0.5 and a spin of 0.05 still pass as rest.
    if (!DefInRange(n)) return 0;
    for (int k = WOADDED_DEFORMABLE[n].first; k < WOADDED_DEFORMABLE[n].end; k++) {
        const CPhysicObject *b = k >= 0 && k < PHYSIC_PROPS ? Props[k] : nullptr;
        if (!b || b->resting) continue;
        if (std::sqrt(b->velocity.Norme2()) > h && std::sqrt(b->angularVelocity.Norme2()) > h) return 0;
    }
    return 1;
}

void setDeformableForce(int d, float x, float y, float z) {
    if (!DefInRange(d)) return;
    for (int k = WOADDED_DEFORMABLE[d].first; k < WOADDED_DEFORMABLE[d].end; k++) {
        CPhysicObject *b = k >= 0 && k < PHYSIC_PROPS ? Props[k] : nullptr;
        if (!b) continue;
        b->resting = 0;
        // Scaling by mass gives heavy and light bodies the same acceleration: for y = 10, a body
        // of mass 2 gets a force of 20. The assignment replaces any force set before.
        b->appliedForce = MakeVector(x, y, z) * b->mass;
        b->forcePoint = b->position;
        b->staticCount = STATIC_METHOD_VALUE;
    }
}

void setDrawBonesDeformable(int d, int onoff) {
    if (!DefInRange(d)) return;
    WOX *s = SceneInUse();
    // Only drawing changes; the bodies go on being simulated. The low byte is stored, so 256 hides
    // them just as 0 does.
    for (int k = WOADDED_DEFORMABLE[d].first; k < WOADDED_DEFORMABLE[d].end; k++)
        if (k >= 0 && k < WOX_MAX_OBJECTS) s->AddedVisible[k] = (uint8_t)(onoff & 0xFF);
}

// --- Removal ----------------------------------------------------------------------

void DeformableJointRemoved(int env, int j) {
    // Joint numbers are per world, so only ragdolls of the same environment are touched. For a
    // range {4, 9}, removing joint 2 gives {3, 8}, removing joint 6 gives {4, 8}, and removing
    // joint 9 changes nothing.
    for (int r = 0; r < NB_DEFORMABLE_ACTIVE && r < DEFORMABLE_MAX; r++) {
        if (WO_DEFORMABLE[r] != env) continue;
        DeformableRange &J = JOINT_DEFORMABLE[r];
        if (j < J.first) {
            J.first--;
            J.end--;
        } else if (j < J.end) {
            J.end--;
        }
    }
}

// Resets the tables only; bodies, joints and skeleton links are not touched here.
void ForgetDeformables() {
    NB_DEFORMABLE_ACTIVE = 0;
    for (int i = 0; i < DEFORMABLE_MAX; i++) {
        WOADDED_DEFORMABLE[i] = DeformableRange{};
        JOINT_DEFORMABLE[i] = DeformableRange{};
        WO_DEFORMABLE[i] = WOTREE_DEFORMABLE[i] = 0;
        ROTATION_DEFORMABLE[i] = CVector{};
    }
    for (int i = 0; i < DEFORMABLE_WORLD_OBJECTS; i++) NUM_DEFORMABLE[i] = 0;
}

void deleteDeformable(int n) {
    if (!DefInRange(n)) return;
    WOX *s = SceneInUse();
    // Copied before anything moves, because the table entry is overwritten further down while the
    // renumbering still needs the old bounds.
    const int first = WOADDED_DEFORMABLE[n].first, end = WOADDED_DEFORMABLE[n].end;
    const int k = end - first;
    const int env = WO_DEFORMABLE[n];
    const int wo = WOTREE_DEFORMABLE[n];
    if (wo >= 0 && wo < DefWorldCount(s) && s->skeletons[wo]) s->skeletons[wo]->Link = DEFORMABLE_DELETED_LINK;

    // Clones that carry a ragdoll.
    for (int i = 0; i < s->nClones && i < WOX_MAX_CLONES; i++) {
        CloneRecord &c = s->Clones[i];
        if (!c.OwnPalette || c.Object < 0 || c.Object >= DefWorldCount(s)) continue;
        // Later ragdolls were appended behind this one, so their clones lose one in the index and
        // k in the body number: deleting ragdoll 1 with 5 bodies turns index 2, body 12 into index
        // 1, body 7.
        if (c.DeformableIndex == n) {
            c.DeformableIndex = -1;
        } else if (c.DeformableIndex > n) {
            c.DeformableIndex--;
            c.DeformableAdded = (int16_t)(c.DeformableAdded - k);
        }
    }

    // The joint systems go first, while the bodies they name still exist;
    // the joint ranges of the ragdolls follow each removal.
    if (env >= 0 && env < PHYSIC_ENV_SLOTS && EnvPhysic[env]) {
        // Deletes from the back. The loop advances because DeformableJointRemoved lowers end with
        // each removal, so the range is read afresh every time.
        while (JOINT_DEFORMABLE[n].end > JOINT_DEFORMABLE[n].first) {
            const int j = JOINT_DEFORMABLE[n].end - 1;
            if (j < 0 || j >= EnvPhysic[env]->jointCount) break;
            PhysicsDeleteJointSystem(env, j);
        }
    }

    // The bodies leave the scene; the later added objects move down.
    if (k > 0 && first >= 0 && end <= DefAddedCount(s)) RemoveAddedObjectsInOrder(s, first, k);

    // Closes the gap so the tables stay dense; the ranges copied here still hold the old body
    // numbers and are corrected after the count drops.
    for (int i = n; i < NB_DEFORMABLE_ACTIVE - 1; i++) {
        WOADDED_DEFORMABLE[i] = WOADDED_DEFORMABLE[i + 1];
        JOINT_DEFORMABLE[i] = JOINT_DEFORMABLE[i + 1];
        WO_DEFORMABLE[i] = WO_DEFORMABLE[i + 1];
        WOTREE_DEFORMABLE[i] = WOTREE_DEFORMABLE[i + 1];
        ROTATION_DEFORMABLE[i] = ROTATION_DEFORMABLE[i + 1];
    }
    NB_DEFORMABLE_ACTIVE--;
    for (int r = 0; r < NB_DEFORMABLE_ACTIVE; r++) {
        DeformableRange &B = WOADDED_DEFORMABLE[r];
        // Removing bodies {5, 10} turns {10, 14} into {5, 9} and leaves {0, 5} alone.
        if (B.first >= end) {
            B.first -= k;
            B.end -= k;
        }
    }
    for (int i = 0; i < DEFORMABLE_WORLD_OBJECTS; i++) {
        // Follows the shifted tables. The deleted ragdoll's object gets -1, which DefInRange
        // rejects, so no mapping reads another ragdoll's bodies through it.
        if (NUM_DEFORMABLE[i] > n) NUM_DEFORMABLE[i]--;
        else if (NUM_DEFORMABLE[i] == n && i == wo) NUM_DEFORMABLE[i] = -1;
    }
    // Skeleton links hold root-body numbers: those above the removed bodies
    // move down with them.
    for (int i = 0; i < DefWorldCount(s); i++) {
        CTree *T = s->skeletons[i];
        // The deleted mark is excluded because it is not a body number and must survive unchanged.
        if (T && T->Link >= end && T->Link != DEFORMABLE_DELETED_LINK) T->Link -= k;
    }
}
