// Script built-ins of joints between props: one joint at a time between two
// props or a prop and a world point, the link lines ("SLINK", "DLINK") of
// added objects' property texts, the removal of a joint system, the sub-step
// and rest settings, and the lookup of a tag object by its text.
//
// Numbers from a script are checked: an environment without its world, an
// added object that is not in the scene or has no body does nothing and
// answers 0 (-1 for the joint makers and getAddedTag). Link lines come from
// scene files: the reader keeps within its buffers (lines, lists and
// numbers too long are passed over), and a vertex list with an index outside
// the object's vertices, or no index at all, is passed over.
#include "anim/anim.h"
#include "core/strings.h"
#include "mesh/object3d.h"
#include "physics/deformable.h"
#include "physics/link_lines.h"
#include "physics/physics_env.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int LinkI(Variable *p, int k) { return p[k].int_value; }
float LinkF(Variable *p, int k) { return p[k].float_value; }

CPhysic *LinkWorld(int env) { return env >= 0 && env < PHYSIC_ENV_SLOTS ? EnvPhysic[env] : nullptr; }

CObject3D *LinkAdded(WOX *s, int n) {
    const int count = s->nbAddedObjects < WOX_MAX_OBJECTS ? s->nbAddedObjects : WOX_MAX_OBJECTS;
    return n >= 0 && n < count ? s->addedObjects[n] : nullptr;
}

CPhysicObject *LinkBody(WOX *s, int n) { return LinkAdded(s, n) ? Props[n] : nullptr; }

// Placement of an added object: rotation, then the move to its position.
CMatrix LinkPlacement(const CObject3D *o) {
    CMatrix M;
    M.Id();
    M.RotationDegre(o->Rot);
    M.Translation(o->Coo);
    return M;
}

CVector LinkRelative(const CVector &p, const CMatrix &M) { return p * M.Inverse4x4(); }

AnimContainer *LinkAnim(WOX *s) { return s->Animation ? s->Animation : &Anim; }

// The chain an object's link lines append to, when it is still one of the
// world's chains (a chain removed or reset since is forgotten).
CPhysicJoint *LinkChainOf(CPhysic *w, CObject3D *o) {
    if (!o->LinkJoint) return nullptr;
    for (int i = 0; i < w->jointCount && i < PHYSIC_MAX_JOINTS; i++)
        if (w->joints[i] == o->LinkJoint) return o->LinkJoint;
    o->LinkJoint = nullptr;
    return nullptr;
}

void LinkBodySettings(CPhysicObject *b, float damping, int group) {
    b->spinDamping = damping;
    b->group = group;
    b->jointed = 1;
}

// The mean of the listed vertices' rest positions, each first placed by M
// when one is given: each vertex counted once in the sum, every entry of
// the list in the count. A fixed point (SLINK) places the vertices before
// summing them, a joint point (DLINK) sums them in the object's own frame
// (no M) and places the mean, so that a vertex listed twice moves the two
// differently.
CVector LinkListCentroid(CObject3D *o, const LinkLine &line, const CMatrix *M) {
    for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Sel = 0;
    for (int k = 0; k < line.count; k++) o->Vertices[line.vertices[k]].Sel = 1;
    CVector sum = MakeVector(0.0f, 0.0f, 0.0f);
    for (int v = 0; v < o->nVertices; v++)
        if (o->Vertices[v].Sel == 1) sum += M ? o->Vertices[v].Stok * *M : o->Vertices[v].Stok;
    return sum / (float)line.count;
}

}  // namespace

void PhysicsDeleteJointSystem(int env, int j) {
    CPhysic *w = LinkWorld(env);
    if (!w || j < 0 || j >= w->jointCount) return;
    CPhysicJoint *head = w->joints[j];
    WOX *s = SceneInUse();
    const int count = s->nbAddedObjects < WOX_MAX_OBJECTS ? s->nbAddedObjects : WOX_MAX_OBJECTS;
    for (int i = 0; i < count; i++)
        if (s->addedObjects[i] && s->addedObjects[i]->LinkJoint == head) s->addedObjects[i]->LinkJoint = nullptr;
    w->DeleteJointSystem(j);
    DeformableJointRemoved(env, j);
}

void PhysicsDeleteJointsOfBody(const CPhysicObject *b) {
    if (!b) return;
    for (int e = 0; e < PHYSIC_ENV_SLOTS; e++) {
        CPhysic *w = EnvPhysic[e];
        if (!w) continue;
        for (int i = w->jointCount - 1; i >= 0; i--) {
            bool names = false;
            for (const CPhysicJoint *j = w->joints[i]; j && !names; j = j->next)
                names = j->bodyA == b || j->bodyB == b;
            if (names) PhysicsDeleteJointSystem(e, i);
        }
    }
}

int PhysicsLinkLines(int wo, int add, int variant, float damping) {
    WOX *s = SceneInUse();
    CPhysic *w = LinkWorld(wo);
    CObject3D *o = LinkAdded(s, add);
    if (add < 0 || !w || !o || !Props[add] || !o->Text || o->nKeys > 0) return 0;
    // The text block may not be terminated within its size: read a copy.
    size_t size = o->TextSize > 0 ? (size_t)o->TextSize : strlen(o->Text);
    size = strnlen(o->Text, size);
    char *text = (char *)malloc(size + 1);
    if (!text) return 0;
    memcpy(text, o->Text, size);
    text[size] = 0;

    AnimContainer *anim = LinkAnim(s);
    const CVector startPos = add < ANIM_SLOTS ? anim->AddedStartPositions[add] : o->Coo;
    const CVector startRot = add < ANIM_SLOTS ? anim->AddedStartRotations[add] : o->Rot;
    CMatrix S, R;
    S.Id();
    S.RotationDegre(startRot);
    S.Translation(startPos);
    R.Id();
    R.RotationDegre(startRot);

    int made = 0;
    LinkLineReader reader(text, size);
    LinkLine line;
    while (reader.Next(&line)) {
        if (!line.valid || line.count <= 0) continue;
        bool listOk = true;
        for (int k = 0; k < line.count; k++)
            if (line.vertices[k] < 0 || line.vertices[k] >= o->nVertices) listOk = false;
        if (!listOk) continue;
        if (line.slink) {
            const CVector c = LinkListCentroid(o, line, &S);
            const CVector anchor = LinkRelative(c - startPos, R);
            CPhysicJoint *chain = LinkChainOf(w, o);
            CPhysicJoint *j = nullptr;
            if (chain) {
                j = chain->Fixe(c, Props[add], anchor);
            } else {
                j = w->AddBaseJointFixed(c, Props[add], anchor);
                if (j) o->LinkJoint = j;
            }
            if (j) {
                LinkBodySettings(Props[add], damping, add);
                made++;
            }
        }
        if (line.dlink && line.hasTarget) {
            const int m = line.target;
            CObject3D *mo = LinkAdded(s, m);
            if (!mo || !Props[m]) continue;
            const CVector W = LinkListCentroid(o, line, nullptr) * S;
            const CVector mPos = m < ANIM_SLOTS ? anim->AddedStartPositions[m] : mo->Coo;
            const CVector mRot = m < ANIM_SLOTS ? anim->AddedStartRotations[m] : mo->Rot;
            CMatrix Rb;
            Rb.Id();
            Rb.RotationDegre(mRot);
            const CVector anchorA = LinkRelative(W - startPos, R);
            const CVector anchorB = LinkRelative(W - mPos, Rb);
            CPhysicJoint *chain = LinkChainOf(w, mo);
            CPhysicJoint *j = nullptr;
            const bool ball = variant == 1;
            if (chain) {
                j = ball ? chain->AddJointBall(Props[add], Props[m], anchorA, anchorB)
                         : chain->AddJoint(Props[add], Props[m], anchorA, anchorB);
            } else {
                j = ball ? w->AddBaseJointBall(Props[add], Props[m], anchorA, anchorB)
                         : w->AddBaseJoint(Props[add], Props[m], anchorA, anchorB);
                if (j) mo->LinkJoint = j;
            }
            if (j) {
                LinkBodySettings(Props[add], damping, add);
                LinkBodySettings(Props[m], damping, m);
                made++;
            }
        }
    }
    free(text);
    return made;
}

// --- Settings ---------------------------------------------------------------

int script_iterations(Variable *params) {
    const int n = LinkI(params, 0);
    // The largest int has no count one above it.
    if (n < INT_MAX) PHYSIC_ITERATIONS = n + 1;
    return 0;
}

int script_velocity_min(Variable *params) {
    CONSTANT_STATIC_VELOCITY = LinkF(params, 0);
    CONSTANT_STATIC_TORQUE = LinkF(params, 1);
    return 0;
}

// --- Direct joints ----------------------------------------------------------

namespace {

int LinkJointMade(CPhysic *w, CPhysicJoint *j) { return j ? w->jointCount - 1 : -1; }

int LinkJoint(Variable *params, bool fromBodies) {
    WOX *s = SceneInUse();
    CPhysic *w = LinkWorld(LinkI(params, 0));
    const int a = LinkI(params, 1), b = LinkI(params, 2);
    CPhysicObject *A = LinkBody(s, a), *B = LinkBody(s, b);
    CVector p;
    if (!w || !A || !B || !ArgVector(params[3], &p)) return -1;
    const CMatrix Ma = fromBodies ? A->ActualMatrix() : LinkPlacement(s->addedObjects[a]);
    const CMatrix Mb = fromBodies ? B->ActualMatrix() : LinkPlacement(s->addedObjects[b]);
    CPhysicJoint *j = w->AddBaseJoint(A, B, LinkRelative(p, Ma), LinkRelative(p, Mb));
    if (j && LinkI(params, 4) == 1) j->angleLimit = PHYSIC_JOINT_ANGLE_LIMIT;
    return LinkJointMade(w, j);
}

int LinkFixed(Variable *params, bool fromBody) {
    WOX *s = SceneInUse();
    CPhysic *w = LinkWorld(LinkI(params, 0));
    const int n = LinkI(params, 1);
    CPhysicObject *A = LinkBody(s, n);
    CVector p;
    if (!w || !A || !ArgVector(params[2], &p)) return -1;
    const CMatrix M = fromBody ? A->ActualMatrix() : LinkPlacement(s->addedObjects[n]);
    return LinkJointMade(w, w->AddBaseJointFixed(p, A, LinkRelative(p, M)));
}

}  // namespace

int script_set_links(Variable *params) { return LinkJoint(params, false); }
int script_set_links_prop(Variable *params) { return LinkJoint(params, true); }
int script_set_fixed(Variable *params) { return LinkFixed(params, false); }
int script_set_fixed_prop(Variable *params) { return LinkFixed(params, true); }

int script_delete_joint(Variable *params) {
    PhysicsDeleteJointSystem(LinkI(params, 0), LinkI(params, 1));
    return 0;
}

// --- Link lines ---------------------------------------------------------------

int script_process_links_in_script(Variable *params) {
    PhysicsLinkLines(LinkI(params, 0), LinkI(params, 1), 0, 0.1f);
    return 0;
}

int script_process_links_in_script_ball(Variable *params) {
    PhysicsLinkLines(LinkI(params, 0), LinkI(params, 1), 1, 0.1f);
    return 0;
}

int script_process_links_in_script_f(Variable *params) {
    PhysicsLinkLines(LinkI(params, 0), LinkI(params, 1), 0, LinkF(params, 2));
    return 0;
}

// --- Tag objects ----------------------------------------------------------------

int PhysicsAddedTag(const char *s, int n) {
    char t[128];
    const int len = snprintf(t, sizeof t, "%s%d", s ? s : "", n);
    if (len < 0 || len >= (int)sizeof t) return -1;
    WOX *scene = SceneInUse();
    const int count = scene->nbAddedObjects < WOX_MAX_OBJECTS ? scene->nbAddedObjects : WOX_MAX_OBJECTS;
    int found = -1;
    for (int i = 0; i < count; i++) {
        const CObject3D *o = scene->addedObjects[i];
        if (!o || strcmp(o->Name, "TAG") != 0 || !o->Text || o->nKeys > 0) continue;
        const size_t size = o->TextSize > 0 ? (size_t)o->TextSize : strlen(o->Text);
        const size_t l = strnlen(o->Text, size);
        if (l < 2) continue;
        // The text may run to the end of its block without a NUL.
        if (l == size) {
            std::string copy(o->Text, l);
            if (str_cmp_match(copy.c_str(), t)) found = i;
        } else if (str_cmp_match(o->Text, t)) {
            found = i;
        }
    }
    return found;
}

int script_test_tag_number(Variable *params) {
    const Variable &v = params[0];
    if (!v.string_value || v.bound <= 0) return -1;
    std::string s(v.string_value, strnlen(v.string_value, (size_t)v.bound));
    return PhysicsAddedTag(s.c_str(), LinkI(params, 1));
}
