// Gradual separation of overlapping bodies, and the tests of velocities that
// carry a shape farther in one interval than its own size.
#include "physics/collide_internal.h"

#include <cmath>

using namespace collide;

namespace {

// World half-axis vectors of a cube body, from its orientation.
void CubeHalves(const CPhysicObject &b, CVector H[3]) {
    CMatrix R;
    R.Id();
    R.OrientationQuaternion(b.orientation);
    // The half length is folded into the axis, so LeastOverlap can take the same vectors both as
    // directions to test and as reaches to project.
    H[0] = TransformDirection(b.axisX * b.halfX, R);
    H[1] = TransformDirection(b.axisY * b.halfY, R);
    H[2] = TransformDirection(b.axisZ * b.halfZ, R);
}

// Least overlap over the unit directions of `axes` of the two shapes (the
// half axes of one or two cubes, and a sphere's radius), starting from d;
// false when some axis separates them.
bool LeastOverlap(const CVector *axes, int nAxes, const CVector *halves, int nHalves, float radius, const CVector &D,
                  float d, float &least) {
    // Starting from the centre distance caps the answer at d.
    least = d;
    for (int k = 0; k < nAxes; k++) {
        const CVector a = Unit(axes[k]);
        // The overlap along a is the sum of the projected reaches less the projected centre
        // distance. Two aligned cubes of half size 1 with D = (1.5, 0, 0) give 1 + 1 - 1.5 = 0.5
        // on x and 2 on y and z, so least ends at 0.5.
        float s = radius - f_abs(D | a);
        for (int h = 0; h < nHalves; h++) s += f_abs(halves[h] | a);
        if (s < 0.0f) return false;
        least = std::min(least, s);
    }
    return true;
}

float Speed(const CVector &v) { return std::sqrt(v | v); }

}  // namespace

// Picks a rule by the two shape types and moves positions only, by a small fraction of the
// overlap, so a deep overlap takes many calls to clear. The hit tests leave their depth and
// directions in hitScratch[0], which is read back here, so nothing else may use that slot
// meanwhile.
void CPhysic::ApproximateTimeCollision(int i, int j) {
    CPhysicObject &A = *bodies[i], &B = *bodies[j];
    const CVector D = A.position - B.position;
    const float d = D.Norme();
    const CVector u = Unit(D);
    // Overlap left alone by the rules that read hs.depth: radii 3 and 10 give about 0.01.
    const float m = 0.00333f * std::min(A.radius, B.radius);
    PhysicHitScratch &hs = hitScratch[0];
    hs.depth = 0.0f;
    const int si = A.shapeType, sj = B.shapeType;
    // Each body moves the full p, so along u, which runs from B to A, the centres part by 2p.
    auto push = [&](float p, const CVector &w) {
        B.position -= w * p;
        A.position += w * p;
    };
    // The push of the box-tree pairs, along the turned push directions.
    auto boxRule = [&](float p, bool checkResting) {
        // Scaling by the dot product with u flips a direction that points against u: (0, -1, 0)
        // with u = (0, 1, 0) becomes (0, 1, 0). Normalising then removes the scale.
        CVector pb = hs.pushB * (hs.pushB | u), pa = hs.pushA * (hs.pushA | u);
        pb.Normalise();
        pa.Normalise();
        hs.pushB = pb;
        hs.pushA = pa;
        if (!(checkResting && B.resting)) B.position -= pb * p;
        if (!(checkResting && A.resting)) A.position += pa * p;
    };
    // The normal of the least overlap turned to u's side.
    auto turned = [&]() {
        CVector N = hs.normal * (hs.normal | u);
        N.Normalise();
        return N;
    };

    if (si == 2 && sj == 2) {
        // An overlap within 1% of the radius sum is ignored. Radii 1 and 1 at d = 1.5 move each
        // sphere by 0.5 / 256, about 0.002.
        if (d < 0.99f * (A.radius + B.radius)) push((A.radius + B.radius - d) / 256.0f, u);
        return;
    }
    if (si == 5 && sj == 5) {
        // The distance check keeps the push positive; a negative one would draw the cylinders
        // together.
        if (IsCylinder1CollidingCylinder2(i, j, 0, 0) && d < A.radius + B.radius)
            push((A.radius + B.radius - d) / 64.0f, u);
        return;
    }
    if ((si == 5 && sj == 3) || (si == 3 && sj == 5)) {
        if (A.pob && B.pob && IsPob1CollidingPob2(i, j, A.pob, B.pob, 0, 0, 0) == 1 && hs.depth > m) {
            hs.depth -= m;
            boxRule(hs.depth / 64.0f, false);
        }
        return;
    }
    if (si == 1 && sj == 1) {
        CVector HA[3], HB[3];
        CubeHalves(A, HA);
        CubeHalves(B, HB);
        const CVector axes[6] = {HA[0], HA[1], HA[2], HB[0], HB[1], HB[2]};
        const CVector halves[6] = {HA[0], HA[1], HA[2], HB[0], HB[1], HB[2]};
        float least;
        if (LeastOverlap(axes, 6, halves, 6, 0.0f, D, d, least)) push(least / 64.0f, u);
        return;
    }
    if ((si == 1 && sj == 2) || (si == 2 && sj == 1)) {
        // Either order works, since LeastOverlap takes the absolute projection of D and u still
        // runs from B to A.
        const CPhysicObject &cube = si == 1 ? A : B, &sphere = si == 1 ? B : A;
        CVector H[3];
        CubeHalves(cube, H);
        float least;
        if (LeastOverlap(H, 3, H, 3, sphere.radius, D, d, least)) push(least / 128.0f, u);
        return;
    }

    hs.depth = 0.0f;
    // Cleared so that values from an earlier pair cannot pass for this pair's hit.
    hs.normal = hs.pushA = hs.pushB = MakeVector(0.0f, 0.0f, 0.0f);
    if (si == 3 && sj == 2) {
        if (A.pob && IsPob1CollidingSphere2(i, j, A.pob, 0, 0) == 1 && hs.depth > m) {
            hs.depth -= m;
            const CVector N = turned();
            // The box-tree body leaves along the turned normal, the sphere along the centre line;
            // the next branch mirrors this.
            B.position -= u * (hs.depth / 256.0f);
            A.position += N * (hs.depth / 256.0f);
        }
    } else if (si == 2 && sj == 3) {
        if (B.pob && IsSphere1CollidingPob2(i, j, B.pob, 0, 0) == 1 && hs.depth > m) {
            hs.depth -= m;
            const CVector N = turned();
            B.position -= N * (hs.depth / 256.0f);
            A.position += u * (hs.depth / 256.0f);
        }
    } else if (si == 3 && sj == 1) {
        if (A.pob && IsPob1CollidingCube2(i, j, A.pob, 0, 0) == 1 && hs.depth > m) {
            hs.depth -= m;
            push(hs.depth / 64.0f, u);
        }
    } else if (si == 1 && sj == 3) {
        if (B.pob && IsCube1CollidingPob2(i, j, B.pob, 0, 0) == 1 && hs.depth > m) {
            hs.depth -= m;
            push(hs.depth / 64.0f, u);
        }
    } else if (si == 6 && sj == 6) {
        if (IsObject1CollidingObject2(i, j, 0, 0) == 1 && hs.depth > m) {
            hs.depth -= m;
            const CVector N = turned();
            if (!B.resting) B.position -= N * (hs.depth / 16.0f);
            if (!A.resting) A.position += N * (hs.depth / 16.0f);
        }
    } else if ((si == 3 || si == 6) && (sj == 3 || sj == 6)) {
        // Pairs 3-3, 3-6 and 6-3 arrive here, as 6-6 was taken above. Resting bodies are not
        // moved.
        if (A.pob && B.pob && IsPob1CollidingPob2(i, j, A.pob, B.pob, 0, 0, 0) == 1 && hs.depth > m) {
            hs.depth -= m;
            boxRule(hs.depth / 64.0f, true);
        }
    }
}

bool CPhysic::IsObjVelocityTooHigh(int i, float dt, CVector &v, CVector &) {
    return Speed(v) * dt > bodies[i]->radius;
}

bool CPhysic::IsBallVelocityTooHigh(CVector &, float r, float dt, CVector &v, CVector &) { return Speed(v) * dt > r; }

bool CPhysic::IsPOBClosingVelocityTooHigh(int, CPOB *box, float dt, CVector &v, CVector &) {
    if (!box) return false;
    const float s = Speed(v) * dt;
    // The direction of travel plays no part, so the smallest extent decides: Max = (2, 0.1, 2)
    // answers true for a distance of 0.2.
    return s > box->Max[0] || s > box->Max[1] || s > box->Max[2];
}

bool CPhysic::IsPOBVelocityTooHigh(int i, CPOB *box, float dt, CVector &v, CVector &w) {
    // A missing link answers false rather than being followed.
    if (!box) return false;
    switch (box->Type) {
    case POB_CLOSING: return IsPOBClosingVelocityTooHigh(i, box, dt, v, w);
    case POB_CHAIN: {
        const bool own = IsPOBClosingVelocityTooHigh(i, box, dt, v, w);
        return IsPOBVelocityTooHigh(i, box->Child1, dt, v, w) || own;
    }
    // The box of this node is not measured itself, only what hangs below it, unlike a chain link,
    // which tests its own box too.
    case POB_MULTI: return IsPOBVelocityTooHigh(i, box->Child1, dt, v, w);
    default: {
        const bool a = IsPOBVelocityTooHigh(i, box->Child1, dt, v, w);
        const bool b = IsPOBVelocityTooHigh(i, box->Child2, dt, v, w);
        return a || b;
    }
    }
}

bool CPhysic::IsSphereTreeVelocityTooHigh(int i, int node, float dt, CVector &v, CVector &w) {
    const CSphereTree *tree = bodies[i]->sphereTree;
    if (!tree || !tree->nodes || node < 0 || node >= tree->count) return false;
    const SphereNode &n = tree->nodes[node];
    // Levels 0 and 1 are measured by their own radius. A level of 255 reads as -1 and is measured
    // too, not descended into.
    if ((int8_t)n.level > 1) {
        bool any = false;
        for (int16_t k : {n.childA, n.childB, n.childC}) {
            // Children come before their parent; others are not followed.
            if (k < 0 || k >= node) continue;
            if (IsSphereTreeVelocityTooHigh(i, k, dt, v, w)) any = true;
        }
        return any;
    }
    return Speed(v) * dt > n.radius;
}
