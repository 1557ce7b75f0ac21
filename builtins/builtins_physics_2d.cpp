// Script built-ins of the 2D worlds. They act on the current world `PH2D`
// and the current body `ph`; bodies and joints are named by their slot or
// joint index in the current world.
//
// Outside input does nothing and answers 0: a world number outside 0..15,
// a slot, joint or segment index outside its table, a body built-in with no
// current body, and a body or joint that does not fit in its full table.
#include <cmath>

#include "physics/physic2d.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

namespace {

// Reads argument k straight from the array, with no check on k or on the kind of value stored
// there. Each built-in must use the index and type that the script passes.
int I(Variable *p, int k) { return p[k].int_value; }
float F(Variable *p, int k) { return p[k].float_value; }

// Slots count within the current world, so the same number can name another body after
// script_ph2d_choose. Slots from dynamicCount upwards give null, which callers must test.
CPhysicObject2D *Dynamic(int slot) {
    return slot >= 0 && slot < PH2D->dynamicCount ? PH2D->dynamics[slot] : nullptr;
}
CPhysicObject2D *Static(int slot) {
    return slot >= 0 && slot < PH2D->staticCount ? PH2D->statics[slot] : nullptr;
}
// Points at the table entry itself, not at a copy, so callers use it at once and do not keep it.
const CPhysicJoint2D *Joint(int j) { return j >= 0 && j < PH2D->jointCount ? &PH2D->joints[j] : nullptr; }
// Segments are looked up in the current body, so one must be selected first. The test of ph stands
// before the length test because that one already reads through ph.
const CSeg2D *Segment(int n) {
    if (!ph || n < 0 || n >= ph->segments.Length) return nullptr;
    return &ph->segments[n];
}

}  // namespace

// World selection, settings and step.

int script_ph2d_choose(Variable *params) {
    const int n = I(params, 0);
    // Only the world changes here. ph keeps pointing at the body selected before, so a script that
    // switches worlds has to select a body again.
    if (n >= 0 && n < PH2D_WORLDS) PH2D = PH2Ds[n];
    return 0;
}

int script_ph2d_init(Variable *) {
    // The same call as in script_ph2d_free: starting a world means emptying it.
    PH2D->free();
    return 0;
}

int script_ph2d_free(Variable *) {
    PH2D->free();
    return 0;
}

int script_ph2d_set_gravity(Variable *params) {
    PH2D->gravity = F(params, 0);
    return 0;
}

int script_ph2d_set_iter(Variable *params) {
    PH2D->iterations = I(params, 0);
    return 0;
}

int script_ph2d_levels(Variable *params) {
    PH2D->velocityThreshold = F(params, 0);
    PH2D->torqueThreshold = F(params, 1);
    return 0;
}

int script_ph2d_reset(Variable *) {
    PH2D->reset();
    return 0;
}

int script_ph2d_process(Variable *params) {
    PH2D->process(F(params, 0));
    return 0;
}

// Bodies and selection.

int script_ph2d_add_static(Variable *) { return PH2D->addStatic() ? PH2D->staticCount - 1 : 0; }

// The new body is taken to be the last in the table, so its slot is the count less one: a third
// body answers 3 - 1 = 2. The first body also answers 0, the same as a failure.
int script_ph2d_add_dynamic(Variable *) { return PH2D->addDynamic() ? PH2D->dynamicCount - 1 : 0; }

int script_ph2d_add_dynamic_ball(Variable *params) {
    return PH2D->addDynamicBall(F(params, 0)) ? PH2D->dynamicCount - 1 : 0;
}

int script_ph2d_del_dynamic(Variable *params) {
    // The slot is handed on as it is, without the Dynamic() test used for selection, so the range
    // check rests with delDynamic.
    PH2D->delDynamic(I(params, 0));
    return 0;
}

int script_ph2d_del_static(Variable *params) {
    PH2D->delStatic(I(params, 0));
    return 0;
}

int script_ph2d_set_dynamic_instance(Variable *params) {
    // A bad slot leaves the earlier selection in place; it does not clear ph.
    if (CPhysicObject2D *b = Dynamic(I(params, 0))) ph = b;
    return 0;
}

int script_ph2d_set_static_instance(Variable *params) {
    if (CPhysicObject2D *b = Static(I(params, 0))) ph = b;
    return 0;
}

int script_ph2d_set_joint_dynamic_instance1(Variable *params) {
    if (const CPhysicJoint2D *j = Joint(I(params, 0))) ph = j->a;
    return 0;
}

// The second body of a fixed-point joint is none: no body is selected.
int script_ph2d_set_joint_dynamic_instance2(Variable *params) {
    // A valid joint may set ph to null, and the body built-ins then do nothing or answer 0. A bad
    // joint index instead keeps the old selection.
    if (const CPhysicJoint2D *j = Joint(I(params, 0))) ph = j->b;
    return 0;
}

// Joints.

int script_ph2d_addjointfixe(Variable *params) {
    CPhysicObject2D *a = Dynamic(I(params, 0));
    if (!a) return 0;
    const int j = PH2D->addJointFixe(a, F(params, 1), F(params, 2));
    // addJointFixe reports failure with a negative number. Scripts get 0 instead, which is also
    // the index of the first joint.
    return j < 0 ? 0 : j;
}

int script_ph2d_addjoint(Variable *params) {
    CPhysicObject2D *a = Dynamic(I(params, 0)), *b = Dynamic(I(params, 1));
    // Both ends must be dynamic bodies, since both numbers are looked up in the dynamic table
    // only.
    if (!a || !b) return 0;
    const int j = PH2D->addJoint(a, b, F(params, 2), F(params, 3));
    return j < 0 ? 0 : j;
}

int script_ph2d_deljoint(Variable *params) {
    CPhysicObject2D *a = Dynamic(I(params, 0)), *b = Dynamic(I(params, 1));
    if (a && b) PH2D->delJoint(a, b);
    return 0;
}

int script_ph2d_deljointfixe(Variable *params) {
    // Passing a body selects the one-body overload of delJoint. script_ph2d_deljointi passes an
    // int and so reaches the one that takes a joint index.
    if (CPhysicObject2D *a = Dynamic(I(params, 0))) PH2D->delJoint(a);
    return 0;
}

int script_ph2d_deljointi(Variable *params) {
    PH2D->delJoint(I(params, 0));
    return 0;
}

float script_ph2d_get_joint_x(Variable *params) {
    const CPhysicJoint2D *j = Joint(I(params, 0));
    if (!j) return 0.0f;
    const CPhysicObject2D *a = j->a;
    // The anchor is stored in the frame of body a, so it is turned by a->w (radians) and then
    // moved by the body's position. With a at (10, 5), w = pi/2 and anchor (2, 0), x is 10 + 2 * 0
    // = 10.
    return a->x + j->anchorAX * std::cos(a->w) + j->anchorAY * std::sin(a->w);
}

float script_ph2d_get_joint_y(Variable *params) {
    const CPhysicJoint2D *j = Joint(I(params, 0));
    if (!j) return 0.0f;
    const CPhysicObject2D *a = j->a;
    // The signs of the sine terms must stay paired with those in script_ph2d_get_joint_x, or the
    // two would describe different rotations. In the same example y is 5 - 2 * 1 = 3.
    return a->y - j->anchorAX * std::sin(a->w) + j->anchorAY * std::cos(a->w);
}

// Setters of the current body.

int script_ph2d_add(Variable *params) {
    if (ph) ph->add(F(params, 0), F(params, 1), F(params, 2), F(params, 3));
    return 0;
}

int script_ph2d_center(Variable *) {
    if (ph) ph->center();
    return 0;
}

int script_ph2d_set_coo_r(Variable *params) {
    // Overwrites the pose only: velocities and forces stay, and the x1 to y2 values of the
    // segments are not recomputed here.
    if (ph) {
        ph->x = F(params, 0);
        ph->y = F(params, 1);
        ph->w = F(params, 2);
    }
    return 0;
}

int script_ph2d_set_vit_w(Variable *params) {
    if (ph) {
        ph->vx = F(params, 0);
        ph->vy = F(params, 1);
        ph->vw = F(params, 2);
    }
    return 0;
}

int script_ph2d_set_force(Variable *params) {
    // Replaces the stored force and does not add to it, so the last call wins.
    if (ph) {
        ph->fx = F(params, 0);
        ph->fy = F(params, 1);
    }
    return 0;
}

int script_ph2d_set_falling(Variable *) {
    // Copies the gravity of the current world at this moment, without multiplying by mass: gravity
    // 9.81 gives fy = -9.81. fx is kept, and a later script_ph2d_set_gravity does not update fy.
    if (ph) ph->fy = -PH2D->gravity;
    return 0;
}

int script_ph2d_set_mass(Variable *params) {
    // Stored as given, zero and negative values included.
    if (ph) ph->mass = F(params, 0);
    return 0;
}

int script_ph2d_set_momentum(Variable *params) {
    if (ph) ph->momentum = F(params, 0);
    return 0;
}

int script_ph2d_set_friction(Variable *params) {
    if (ph) ph->friction = F(params, 0);
    return 0;
}

int script_ph2d_set_restitution(Variable *params) {
    if (ph) ph->restitution = F(params, 0);
    return 0;
}

// Getters of the current body.

int script_ph2d_is_ball(Variable *) { return ph && ph->kind == 1 ? 1 : 0; }

// Hands out the stored value unchanged, not reduced to 0 or 1 as in script_ph2d_is_ball.
int script_ph2d_static(Variable *) { return ph ? ph->resting : 0; }

int script_ph2d_c_ground(Variable *) { return ph ? ph->groundHit : 0; }

int script_ph2d_c_object(Variable *) { return ph ? ph->objectHit : 0; }

float script_ph2d_get_R(Variable *) { return ph ? ph->radius : 0.0f; }
float script_ph2d_get_x(Variable *) { return ph ? ph->x : 0.0f; }
float script_ph2d_get_y(Variable *) { return ph ? ph->y : 0.0f; }
float script_ph2d_get_w(Variable *) { return ph ? ph->w : 0.0f; }
float script_ph2d_get_vx(Variable *) { return ph ? ph->vx : 0.0f; }
float script_ph2d_get_vy(Variable *) { return ph ? ph->vy : 0.0f; }
float script_ph2d_get_vw(Variable *) { return ph ? ph->vw : 0.0f; }

// Valid segment numbers run from 0 to this count less one. Loops should rely on it, because the
// coordinate getters answer 0 for a bad number and 0 can also be a real coordinate.
int script_ph2d_get_nb_seg(Variable *) { return ph ? ph->segments.Length : 0; }

// This getter and the three after it read the base coordinates of a segment;
// script_ph2d_get_seg_x1 and its siblings read the separate x1 to y2 set.
float script_ph2d_get_seg_x1a(Variable *params) {
    const CSeg2D *s = Segment(I(params, 0));
    return s ? s->baseX1 : 0.0f;
}

float script_ph2d_get_seg_y1a(Variable *params) {
    const CSeg2D *s = Segment(I(params, 0));
    return s ? s->baseY1 : 0.0f;
}

float script_ph2d_get_seg_x2a(Variable *params) {
    const CSeg2D *s = Segment(I(params, 0));
    return s ? s->baseX2 : 0.0f;
}

float script_ph2d_get_seg_y2a(Variable *params) {
    const CSeg2D *s = Segment(I(params, 0));
    return s ? s->baseY2 : 0.0f;
}

float script_ph2d_get_seg_x1(Variable *params) {
    const CSeg2D *s = Segment(I(params, 0));
    return s ? s->x1 : 0.0f;
}

float script_ph2d_get_seg_y1(Variable *params) {
    const CSeg2D *s = Segment(I(params, 0));
    return s ? s->y1 : 0.0f;
}

float script_ph2d_get_seg_x2(Variable *params) {
    const CSeg2D *s = Segment(I(params, 0));
    return s ? s->x2 : 0.0f;
}

float script_ph2d_get_seg_y2(Variable *params) {
    const CSeg2D *s = Segment(I(params, 0));
    return s ? s->y2 : 0.0f;
}
