// Oriented box trees: the box-box leaf test against Bullet over random
// poses, boxes against cubes, spheres, balls, planes and faces (Bullet and
// analytic cases), and the tree, chain and multi-head walks on hand-built
// trees.
#include "collide_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace collidefix;

namespace {

struct Envelope {
    float saved = COEF_ENVELOPPE;
    explicit Envelope(float e) { COEF_ENVELOPPE = e; }
    ~Envelope() { COEF_ENVELOPPE = saved; }
};

// p in the box of body b (box `box`, half sizes grown by tol).
bool InBox(const CPhysicObject &b, const CPOB &box, const CVector &p, float tol) {
    CMatrix inv;
    inv.Inverse4x4(b.worldMatrix);
    const CVector l = p * inv - box.Center;
    return f_abs(l | box.AxisX) <= box.Max[0] + tol && f_abs(l | box.AxisY) <= box.Max[1] + tol &&
           f_abs(l | box.AxisZ) <= box.Max[2] + tol;
}

bool CornersInside(const CPhysicObject &a, const CPhysicObject &b) {
    const CPOB &ba = *a.pob;
    for (int k = 0; k < 8; k++) {
        const CVector c = ba.Center + ba.AxisX * (k & 1 ? ba.Max[0] : -ba.Max[0]) +
                          ba.AxisY * (k & 2 ? ba.Max[1] : -ba.Max[1]) + ba.AxisZ * (k & 4 ? ba.Max[2] : -ba.Max[2]);
        if (!InBox(b, *b.pob, c * a.worldMatrix, 0.0f)) return false;
    }
    return true;
}

float Dist(const CVector &a, const float b[3]) { return (a - V3(b[0], b[1], b[2])).Norme(); }

struct TwoBodies {
    std::unique_ptr<CPhysic> w = MakeWorld();
    std::vector<std::unique_ptr<CPhysicObject>> b;
    int Add(std::unique_ptr<CPhysicObject> body) {
        b.push_back(std::move(body));
        w->bodies[w->bodyCount] = b.back().get();
        return w->bodyCount++;
    }
};

}  // namespace

// 1,000 random poses of two boxes: wherever Bullet finds a penetration we
// touch (a box wholly inside the other, which the segment test does not
// see, is left out), and every contact of ours lies in both boxes and has a
// unit normal.
TEST(BoxTree, LeafBoxBoxAgreesWithBullet) {
    Envelope env(0.0f);
    Rng rng(7);
    int hits = 0, misses = 0;
    TwoBodies s;
    for (int k = 0; k < 1000; k++) {
        s.b.clear();
        s.w->bodyCount = 0;
        s.Add(MakeBoxTreeBody(rng.In(0.2f, 1.2f), rng.In(0.2f, 1.2f), rng.In(0.2f, 1.2f), 1, V3(0, 0, 0)));
        s.Add(MakeBoxTreeBody(rng.In(0.2f, 1.2f), rng.In(0.2f, 1.2f), rng.In(0.2f, 1.2f), 1,
                              V3(rng.In(-2.2f, 2.2f), rng.In(-2.2f, 2.2f), rng.In(-2.2f, 2.2f))));
        for (auto &b : s.b) {
            b->orientation = rng.Rotation();
            Place(*b);
        }
        CPhysicObject &A = *s.b[0], &B = *s.b[1];
        if (CornersInside(A, B) || CornersInside(B, A)) continue;
        CPhysic &w = *s.w;
        w.contacts[0].Free();
        const int quick = w.IsPobClosing1CollidingPobClosing2(0, 1, A.pob, B.pob, 0, 0);
        ASSERT_EQ(w.contacts[0].Length, 0);
        const int mine = w.IsPobClosing1CollidingPobClosing2(0, 1, A.pob, B.pob, 1, 0);
        ASSERT_EQ(mine, quick) << k;
        const float ha[3] = {A.pob->Max[0], A.pob->Max[1], A.pob->Max[2]};
        const float hb[3] = {B.pob->Max[0], B.pob->Max[1], B.pob->Max[2]};
        const oracle::Touch bt = oracle::BoxBox(ha, PoseOf(A), hb, PoseOf(B));
        if (bt.hits > 0 && bt.deepest < -1e-3f) {
            EXPECT_EQ(mine, 1) << "pose " << k << " depth " << bt.deepest;
        }
        // Our touching pairs need no oracle: every contact lies in both
        // boxes (below). Bullet's box-box detector reports some shallow
        // corner contacts as small gaps.
        if (mine == 1) {
            EXPECT_GT(w.contacts[0].Length, 0);
        } else {
            EXPECT_EQ(w.contacts[0].Length, 0);
        }
        for (const PhysicContact &c : Contacts(w)) {
            EXPECT_NEAR(c.normal.Norme(), 1.0f, 1e-4f);
            EXPECT_EQ(c.kind, 2);
            EXPECT_EQ(c.other, 1);
            EXPECT_EQ(c.depth, 0.0f);
            EXPECT_TRUE(InBox(A, *A.pob, c.point, 2e-3f) && InBox(B, *B.pob, c.point, 2e-3f)) << "pose " << k;
        }
        (mine ? hits : misses)++;
    }
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 200);
}

// Leaf cases of the box-box test: a box in front of one face plane, a box
// inside another, two boxes crossed like a plus sign.
TEST(BoxTree, LeafBoxBoxCases) {
    Envelope env(0.0f);
    TwoBodies s;
    s.Add(MakeBoxTreeBody(1, 1, 1, 1, V3(0, 0, 0)));
    s.Add(MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, V3(1.6f, 0, 0)));
    CPhysic &w = *s.w;
    CPOB *a = s.b[0]->pob, *b = s.b[1]->pob;
    // Wholly in front of the +x face of box 0 (gap 0.1).
    EXPECT_EQ(w.IsPobClosing1CollidingPobClosing2(0, 1, a, b, 1, 0), 0);
    EXPECT_EQ(w.IsPobClosing1CollidingPobClosing2(1, 0, b, a, 1, 0), 0);
    EXPECT_EQ(w.contacts[0].Length, 0);
    // The same gap with an envelope of 0.06 on both boxes: touching.
    {
        Envelope grown(0.06f);
        EXPECT_EQ(w.IsPobClosing1CollidingPobClosing2(0, 1, a, b, 0, 0), 1);
    }
    // Inside: no segment crosses a face.
    s.b[1]->position = V3(0.1f, 0.2f, 0);
    Place(*s.b[1]);
    EXPECT_EQ(w.IsPobClosing1CollidingPobClosing2(0, 1, a, b, 1, 0), 0);
    // A plus sign: a long thin box through the middle of a flat one; the
    // thin box's four long edges cross the flat box's two large faces
    // inside them, and its face diagonals add more.
    TwoBodies p;
    p.Add(MakeBoxTreeBody(1, 0.2f, 1, 1, V3(0, 0, 0)));
    p.Add(MakeBoxTreeBody(0.1f, 2, 0.1f, 1, V3(0.05f, 0, 0.03f)));
    CPhysic &q = *p.w;
    q.hitScratch[0].depth = 5;
    EXPECT_EQ(q.IsPobClosing1CollidingPobClosing2(0, 1, p.b[0]->pob, p.b[1]->pob, 1, 0), 1);
    EXPECT_EQ(q.hitScratch[0].depth, 0.0f);
    const auto cs = Contacts(q);
    // Segments of the thin box through the flat box's two large faces: its
    // 4 long edges and the 8 diagonals of its long faces, each twice.
    int fromThin = 0;
    for (const auto &c : cs)
        if (f_abs(c.normal.y) > 0.99f) {
            fromThin++;
            // From the thin box towards the flat one: down through its top
            // face, up through its bottom face.
            EXPECT_LT(c.normal.y * c.point.y, 0.0f);
        } else {
            // The flat box's diagonals through the thin box's sides: along
            // the side's outward normal, from the thin box towards the flat.
            const CVector d = c.point - p.b[1]->position;
            EXPECT_GT((c.normal.x * d.x + c.normal.z * d.z), 0.0f);
        }
    EXPECT_EQ(fromThin, 24);
    for (const auto &c : cs) EXPECT_TRUE(InBox(*p.b[0], *p.b[0]->pob, c.point, 1e-4f));
}

// Box against sphere: the answer without contacts against Bullet, the face
// contact's point and normal against Bullet's, and the least overlap (the
// hit record) against Bullet's depth for spheres over the middle of a face.
TEST(BoxTree, BoxSphereAgreesWithBullet) {
    Envelope env(0.0f);
    Rng rng(11);
    int faceCases = 0, touching = 0;
    TwoBodies s;
    for (int k = 0; k < 600; k++) {
        s.b.clear();
        s.w->bodyCount = 0;
        const float h[3] = {rng.In(0.3f, 1.0f), rng.In(0.3f, 1.0f), rng.In(0.3f, 1.0f)};
        s.Add(MakeBoxTreeBody(h[0], h[1], h[2], 1, V3(rng.In(-1, 1), rng.In(-1, 1), rng.In(-1, 1))));
        const float r = rng.In(0.2f, 0.8f);
        s.Add(MakeSphereBody(r, 1, V3(0, 0, 0)));
        CPhysicObject &B = *s.b[0], &S = *s.b[1];
        B.orientation = rng.Rotation();
        Place(B);
        // The sphere near a random face, in its middle half or anywhere.
        const int axis = (int)(rng.U() * 3) % 3;
        const float side = rng.U() < 0.5f ? -1.0f : 1.0f;
        const bool middle = rng.U() < 0.6f;
        float l[3];
        for (int a = 0; a < 3; a++) l[a] = rng.In(-1, 1) * h[a] * (middle ? 0.5f : 1.6f);
        l[axis] = side * (h[axis] + rng.In(-0.5f, 1.0f) * r);
        S.position = V3(l[0], l[1], l[2]) * B.worldMatrix;
        Place(S);
        CPhysic &w = *s.w;
        w.contacts[0].Free();
        const float c[3] = {S.position.x, S.position.y, S.position.z};
        const oracle::Touch bt = oracle::BoxSphere(h, PoseOf(B), c, r);
        const int quick = w.IsPobClosing1CollidingSphere2(0, 1, B.pob, 0, 0);
        if (bt.hits > 0 && bt.deepest < -1e-3f) {
            EXPECT_EQ(quick, 1) << k;
            touching++;
        }
        const bool inFaceRegion = middle && f_abs(l[axis]) > h[axis];
        if (!inFaceRegion || !(bt.hits > 0 && bt.deepest < -1e-3f)) continue;
        faceCases++;
        // The least overlap starts from the centres' distance, which a
        // deep sphere's overlap may exceed.
        const float centres = (S.position - B.position).Norme();
        EXPECT_NEAR(w.hitScratch[0].depth, std::min(-bt.deepest, centres), 2e-3f) << k;
        ASSERT_EQ(w.IsPobClosing1CollidingSphere2(0, 1, B.pob, 1, 0), 1);
        const auto cs = Contacts(w);
        ASSERT_EQ(cs.size(), 1u) << k;
        EXPECT_LT(Dist(cs[0].point, bt.pointOnA), 2e-3f) << k;
        EXPECT_LT(Dist(cs[0].normal, bt.normalTowardsA), 2e-3f) << k;
        EXPECT_EQ(cs[0].other, 1);
    }
    EXPECT_GT(faceCases, 60);
    EXPECT_GT(touching, 150);
}

// Box against sphere and ball: inside answers 1 without contacts and 0
// with them; a sphere beyond an edge gets the edge's two crossings; the
// envelope widens the sphere body's reach but not the ball's.
TEST(BoxTree, BoxSphereCases) {
    Envelope env(0.0f);
    TwoBodies s;
    s.Add(MakeBoxTreeBody(1, 1, 1, 1, V3(0, 0, 0)));
    s.Add(MakeSphereBody(0.3f, 1, V3(0.5f, 0.5f, -0.5f)));
    CPhysic &w = *s.w;
    CPOB *box = s.b[0]->pob;
    EXPECT_EQ(w.IsPobClosing1CollidingSphere2(0, 1, box, 0, 0), 1);
    EXPECT_EQ(w.IsPobClosing1CollidingSphere2(0, 1, box, 1, 0), 0);
    EXPECT_EQ(w.contacts[0].Length, 0);
    // Nearer a centre line it crosses the sphere: contacts.
    s.b[1]->position = V3(0.1f, 0.15f, -0.5f);
    EXPECT_EQ(w.IsPobClosing1CollidingSphere2(0, 1, box, 1, 0), 1);
    EXPECT_EQ(w.contacts[0].Length, 2);
    w.contacts[0].Free();
    // Centred on the box: least overlap 0 along no direction.
    s.b[1]->position = V3(0, 0, 0);
    w.hitScratch[0].normal = V3(1, 1, 1);
    w.IsPobClosing1CollidingSphere2(0, 1, box, 0, 0);
    EXPECT_EQ(w.hitScratch[0].depth, 0.0f);
    EXPECT_EQ(w.hitScratch[0].normal.Norme2(), 0.0f);
    // Beyond the edge x = 1, y = 1 along z: centre in front of two planes.
    s.b[1]->position = V3(1.1f, 1.1f, 0.2f);
    ASSERT_EQ(w.IsPobClosing1CollidingSphere2(0, 1, box, 1, 0), 1);
    auto cs = Contacts(w);
    ASSERT_EQ(cs.size(), 2u);
    for (const auto &c : cs) {
        EXPECT_NEAR((c.point - s.b[1]->position).Norme(), 0.3f, 1e-4f);
        EXPECT_NEAR(c.point.x, 1.0f, 1e-5f);
        EXPECT_NEAR(c.point.y, 1.0f, 1e-5f);
        // From the sphere towards the box's edge.
        EXPECT_LT(c.normal.x, 0.0f);
    }
    w.contacts[0].Free();
    // Resting on the top face (+y here): one contact at the foot.
    s.b[1]->position = V3(0.2f, 1.25f, -0.3f);
    ASSERT_EQ(w.IsPobClosing1CollidingSphere2(0, 1, box, 1, 0), 1);
    cs = Contacts(w);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_NEAR(cs[0].point.y, 1.0f, 1e-5f);
    EXPECT_NEAR(cs[0].normal.y, -1.0f, 1e-5f);
    w.contacts[0].Free();
    // Centre 0.35 above the face: the sphere (0.3) misses. With an envelope
    // of 0.1 (the box grows by it too) a ball 0.45 above misses, a sphere
    // body there reaches.
    s.b[1]->position = V3(0.2f, 1.35f, -0.3f);
    EXPECT_EQ(w.IsPobClosing1CollidingSphere2(0, 1, box, 0, 0), 0);
    {
        Envelope grown(0.1f);
        const CVector c = V3(0.2f, 1.45f, -0.3f);
        EXPECT_EQ(w.IsPobClosing1CollidingBall2(0, 1, box, c, 0.3f, 0, 0), 0);
        s.b[1]->position = c;
        EXPECT_EQ(w.IsPobClosing1CollidingSphere2(0, 1, box, 0, 0), 1);
        s.b[1]->position = V3(0.2f, 1.55f, -0.3f);
        EXPECT_EQ(w.IsPobClosing1CollidingSphere2(0, 1, box, 0, 0), 0);
    }
}

// Box against cube: face-axis separation, the edge-against-edge gap that
// face axes do not see, the centre line's crossing, and the hit record.
TEST(BoxTree, BoxCubeCases) {
    Envelope env(0.0f);
    TwoBodies s;
    s.Add(MakeBoxTreeBody(2, 0.1f, 2, 1, V3(0, -0.5f, 0)));
    s.Add(MakeCubeBody(0.5f, 0.5f, 0.5f, 1, V3(0, 0, 0)));
    Place(*s.b[1]);
    CPhysic &w = *s.w;
    CPOB *box = s.b[0]->pob;
    // A flat plate lying across the cube's top face (y = -0.5): its edges
    // cross that plane far outside the face, its centre line inside it.
    ASSERT_EQ(w.IsPobClosing1CollidingCube2(0, 1, box, 1, 0), 1);
    int centreLine = 0, cubeEdges = 0;
    for (const auto &c : Contacts(w)) {
        EXPECT_EQ(c.other, 1);
        // Both kinds push the plate up, away from the cube (-y is up).
        EXPECT_NEAR(c.normal.y, -1.0f, 1e-5f);
        if (f_abs(c.point.y + 0.5f) < 1e-5f) {
            // The plate's centre line through the cube's top face.
            centreLine++;
            EXPECT_NEAR(c.point.x, 0.0f, 1e-5f);
            EXPECT_NEAR(c.point.z, 0.0f, 1e-5f);
        } else {
            // The cube's four vertical edges and its centre line through
            // the plate's lower face.
            cubeEdges++;
            EXPECT_NEAR(c.point.y, -0.4f, 1e-5f);
        }
    }
    EXPECT_EQ(centreLine, 1);
    EXPECT_EQ(cubeEdges, 5);
    w.contacts[0].Free();
    // Separated along the cube's face axis by 0.05: 0 and the hit record
    // left alone.
    s.b[0]->position = V3(0, -0.65f, 0);
    Place(*s.b[0]);
    w.hitScratch[0].depth = -7;
    EXPECT_EQ(w.IsPobClosing1CollidingCube2(0, 1, box, 1, 0), 0);
    EXPECT_EQ(w.hitScratch[0].depth, -7.0f);
    EXPECT_EQ(w.contacts[0].Length, 0);
    // Touching exactly (gap 0) is not a separation.
    s.b[0]->position = V3(0, -0.6f, 0);
    Place(*s.b[0]);
    EXPECT_EQ(w.IsPobClosing1CollidingCube2(0, 1, box, 0, 0), 1);
    EXPECT_NEAR(w.hitScratch[0].depth, 0.0f, 1e-5f);
    // Centred: least overlap 0 and a zero normal.
    s.b[0]->position = V3(0, 0, 0);
    Place(*s.b[0]);
    EXPECT_EQ(w.IsPobClosing1CollidingCube2(0, 1, box, 0, 0), 1);
    EXPECT_EQ(w.hitScratch[0].depth, 0.0f);
    EXPECT_EQ(w.hitScratch[0].normal.Norme2(), 0.0f);
    // Two unit cubes turned 45 degrees about z and x, edge over edge with
    // a gap of 0.05 along y: face axes overlap, so they touch, and no
    // segment crosses a face.
    TwoBodies e;
    e.Add(MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, V3(0, 0, 0)));
    e.Add(MakeCubeBody(0.5f, 0.5f, 0.5f, 1, V3(0, -(std::sqrt(2.0f) + 0.05f), 0)));
    e.b[0]->orientation.AxisAngle(V3(0, 0, 1), 0.785398f);
    e.b[1]->orientation.AxisAngle(V3(1, 0, 0), 0.785398f);
    Place(*e.b[0]);
    Place(*e.b[1]);
    EXPECT_EQ(e.w->IsPobClosing1CollidingCube2(0, 1, e.b[0]->pob, 1, 0), 1);
    EXPECT_EQ(e.w->contacts[0].Length, 0);
    const float hh[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_GT(oracle::BoxBox(hh, PoseOf(*e.b[0]), hh, PoseOf(*e.b[1])).deepest, 0.0f);
}

// Box against a plane (corners of the box itself, threshold the envelope
// with contacts) and against a triangle (edges of the grown box, strictly
// inside), against Bullet's box-plane depth and the analytic cases.
TEST(BoxTree, BoxPlaneAndFace) {
    Envelope env(0.0f);
    TwoBodies s;
    s.Add(MakeBoxTreeBody(0.5f, 0.3f, 0.4f, 1, V3(0.1f, -0.2f, 0.3f)));
    CPhysicObject &B = *s.b[0];
    B.orientation.AxisAngle(V3(1, 0.3f, 0.2f), 0.6f);
    Place(B);
    CPhysic &w = *s.w;
    w.AddPlan(0, -1, 0, 0, 0.3f, 0.3f);  // floor y = 0, front towards -y
    ASSERT_EQ(w.IsPOBClosingCollidingPlane(0, B.pob, 0, 1, 0), 1);
    auto cs = Contacts(w);
    ASSERT_FALSE(cs.empty());
    const float n[3] = {0, -1, 0};
    const float half[3] = {0.5f, 0.3f, 0.4f};
    const oracle::Touch bt = oracle::BoxPlane(half, PoseOf(B), n, 0);
    ASSERT_GT(bt.hits, 0);
    float deepest = 0;
    CVector at{};
    for (const auto &c : cs) {
        EXPECT_EQ(c.kind, 1);
        EXPECT_NEAR(c.point.y, 0.0f, 1e-5f);
        EXPECT_NEAR(c.normal.y, -1.0f, 1e-6f);
        if (c.depth > deepest) {
            deepest = c.depth;
            at = c.point;
        }
    }
    EXPECT_NEAR(deepest, -bt.deepest, 1e-3f);
    EXPECT_LT(Dist(at, bt.pointOnB), 2e-3f);
    // Without contacts the threshold is 0: a corner 0.01 above the plane
    // does not count; with an envelope of 0.02 and contacts it does, with a
    // negative depth.
    TwoBodies f;
    f.Add(MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, V3(0, -0.51f, 0)));
    f.w->AddPlan(0, -1, 0, 0, 0.3f, 0.3f);
    EXPECT_EQ(f.w->IsPOBClosingCollidingPlane(0, f.b[0]->pob, 0, 0, 0), 0);
    {
        Envelope grown(0.02f);
        EXPECT_EQ(f.w->IsPOBClosingCollidingPlane(0, f.b[0]->pob, 0, 0, 0), 0);
        ASSERT_EQ(f.w->IsPOBClosingCollidingPlane(0, f.b[0]->pob, 0, 1, 0), 1);
        EXPECT_EQ(f.w->contacts[0].Length, 4);
        EXPECT_NEAR(f.w->contacts[0][0].depth, -0.01f, 1e-5f);
    }
    // The plane test of a whole body goes through its box tree.
    f.b[0]->position = V3(0, -0.4f, 0);
    Place(*f.b[0]);
    f.w->contacts[0].Free();
    EXPECT_EQ(f.w->IsObjCollidingPlane(0, 0, 1, 0), 1);
    EXPECT_EQ(f.w->contacts[0].Length, 4);

    // A triangle floor: the box sunk by 0.1 crosses it with its four
    // vertical edges; one corner exactly on the plane crosses with none.
    CObject3D tri;
    Floor(tri, 1, 3, 0);
    CFace *face = &tri.Faces[0];
    f.b[0]->position = V3(-1.2f, -0.4f, -1.2f);
    Place(*f.b[0]);
    f.w->contacts[0].Free();
    ASSERT_EQ(f.w->IsPobClosingCollidingFace(0, f.b[0]->pob, face, 1, 0), 1);
    cs = Contacts(*f.w);
    ASSERT_EQ(cs.size(), 4u);
    for (const auto &c : cs) {
        EXPECT_EQ(c.kind, 3);
        EXPECT_NEAR(c.depth, 0.1f, 1e-5f);
        EXPECT_NEAR(c.normal.y, -1.0f, 1e-6f);
    }
    EXPECT_TRUE(f.w->TrivialTestPobFace(0, f.b[0]->pob, face));
    f.b[0]->position = V3(-1.2f, -0.5f, -1.2f);  // resting exactly on the plane
    Place(*f.b[0]);
    EXPECT_EQ(f.w->IsPobClosingCollidingFace(0, f.b[0]->pob, face, 0, 0), 0);
    EXPECT_TRUE(f.w->TrivialTestPobFace(0, f.b[0]->pob, face));
    f.b[0]->position = V3(-1.2f, -0.6f, -1.2f);  // above it
    Place(*f.b[0]);
    EXPECT_FALSE(f.w->TrivialTestPobFace(0, f.b[0]->pob, face));
    EXPECT_EQ(f.w->IsPobClosingCollidingFace(0, f.b[0]->pob, face, 0, 0), 0);
    tri.Free();

    // A sphere against a free box of matrix m: 0 at exactly radius +
    // bound apart, 1 wholly inside, 0 beyond a corner within the bound.
    CMatrix m;
    m.Id();
    m.RotationDegre(0, 30, 0);
    m.Translation(1, 2, 3);
    const CVector hb = V3(1, 1, 1);
    EXPECT_EQ(w.IsPobSphere(V3(1, 2, 3) + V3(0.2f, 0, 0), 0.1f, hb, m, 2), 1);
    EXPECT_EQ(w.IsPobSphere(V3(1, 2, 3) + V3(2.5f, 0, 0), 0.5f, hb, m, 2), 0);
    EXPECT_EQ(w.IsPobSphere(V3(1, 2, 3) + V3(1.3f, 0, 0), 0.5f, hb, m, 2), 1);
    EXPECT_EQ(w.IsPobSphere(V3(1, 2, 3) + V3(2.4f, 0, 0), 0.5f, hb, m, 2), 0);
    // Beyond a corner of an unturned box: only the corner direction
    // separates.
    CMatrix m2;
    m2.Id();
    m2.Translation(1, 2, 3);
    EXPECT_EQ(w.IsPobSphere(V3(2.25f, 3.25f, 4.25f), 0.3f, hb, m2, 3), 0);
    EXPECT_EQ(w.IsPobSphere(V3(2.15f, 3.15f, 4.15f), 0.3f, hb, m2, 3), 1);
}

// One face tested by two boxes of one size in turn, each moved, turned and
// grown between the tests: every answer is the one of the box where it
// stands now (a box of half size 0.5 over the floor at y = 0, up is -y,
// crosses it below y = -0.5 + the envelope).
TEST(BoxTree, FaceTestFollowsEachBoxWhereItStandsNow) {
    TwoBodies f;
    f.Add(MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, V3(-1.2f, -0.4f, -1.2f)));
    f.Add(MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, V3(-1.2f, -0.6f, -1.2f)));
    CObject3D tri;
    Floor(tri, 1, 3, 0);
    CFace *face = &tri.Faces[0];
    const struct {
        int body;
        float y, yaw, envelope;
        int crossings;  // contacts made: vertical edges through the floor
    } cases[] = {
        {0, -0.4f, 0, 0, 4},  {1, -0.6f, 0, 0, 0},   {0, -0.4f, 0, 0, 4},    {0, -0.6f, 0, 0, 0},
        {0, -0.6f, 0, 0.2f, 4}, {1, -0.6f, 0, 0.2f, 4}, {1, -0.6f, 0, 0, 0},  {1, -0.4f, 45, 0, 4},
        {1, -0.4f, 45, 0, 4}, {0, -0.45f, 90, 0, 4},  {0, -0.55f, 90, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "body " << c.body << " y " << c.y << " yaw " << c.yaw << " envelope "
                                        << c.envelope);
        Envelope env(c.envelope);
        CPhysicObject &b = *f.b[c.body];
        b.position = V3(-1.2f, c.y, -1.2f);
        b.orientation.AxisAngle(V3(0, 1, 0), c.yaw * 3.14159265f / 180.0f);
        Place(b);
        f.w->contacts[0].Free();
        EXPECT_EQ(f.w->IsPobClosingCollidingFace(c.body, b.pob, face, 1, 0), c.crossings > 0 ? 1 : 0);
        EXPECT_EQ(f.w->contacts[0].Length, c.crossings);
        // The depth is how far the grown bottom lies past the floor.
        for (const PhysicContact &k : Contacts(*f.w)) EXPECT_NEAR(k.depth, c.y + 0.5f + c.envelope, 1e-4f);
    }
    tri.Free();
}

// Sphere against triangles from inside their outline: depth and foot point
// against Bullet's sphere-triangle contact.
TEST(BoxTree, BallFaceInteriorAgreesWithBullet) {
    Rng rng(5);
    auto w = MakeWorld();
    int cases = 0;
    for (int k = 0; k < 300; k++) {
        CObject3D t;
        t.Init(3, 1);
        for (int v = 0; v < 3; v++) {
            t.Vertices[v] = CVertex{};
            t.Vertices[v].Stok = V3(rng.In(-2, 2), rng.In(-2, 2), rng.In(-2, 2));
        }
        t.Faces[0] = CFace{};
        t.Faces[0].Init(0, 1, 2);
        t.SetFaces();
        t.Coo.Init(0, 0, 0);
        t.Rot.Init(0, 0, 0);
        t.CalculateNormals(-1);
        t.Calculate();
        const CFace &f = t.Faces[0];
        const CVector c0 = t.Vertices[0].Calc, c1 = t.Vertices[1].Calc, c2 = t.Vertices[2].Calc;
        const float area = ((c2 - c0) ^ (c1 - c0)).Norme();
        if (area < 0.5f) {
            t.Free();
            continue;
        }
        // A foot well inside, the centre in front of the face.
        float a = rng.In(0.15f, 0.7f), b = rng.In(0.15f, 0.7f);
        if (a + b > 0.85f) {
            a *= 0.5f;
            b *= 0.5f;
        }
        const CVector foot = c0 + (c1 - c0) * a + (c2 - c0) * b;
        const float r = rng.In(0.2f, 0.8f);
        const float d = rng.In(0.05f, 0.95f) * r;
        const CVector centre = foot + f.NormCalc * d;
        w->contacts[0].Free();
        ASSERT_EQ(w->IsBallCollidingFace(centre, r, &t.Faces[0], 1, 0), 1) << k;
        const PhysicContact c = w->contacts[0][0];
        const float cc[3] = {centre.x, centre.y, centre.z};
        const float tri[9] = {c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z};
        const oracle::Touch bt = oracle::SphereTriangle(cc, r, tri);
        ASSERT_GT(bt.hits, 0) << k;
        EXPECT_NEAR(c.depth, -bt.deepest, 1e-3f) << k;
        EXPECT_LT(Dist(c.point, bt.pointOnB), 1e-3f) << k;
        EXPECT_LT(Dist(c.normal, bt.normalTowardsA), 1e-3f) << k;
        EXPECT_EQ(c.kind, 3);
        cases++;
        t.Free();
    }
    EXPECT_GT(cases, 150);
}

// Hand-built trees: a tree walk adds the contacts of every touching pair
// of closing boxes; a multi head's chain stops at its first touching box in
// the tree walks but is walked to its end by the single-shape descents; a
// chain root gives 0; the reversed descents rewrite only their contacts.
TEST(BoxTree, HandBuiltTreesAppendTheirContacts) {
    Envelope env(0.0f);
    TwoBodies s;
    // Body 0: a node over two closing boxes side by side.
    s.Add(MakeBoxTreeBody(1, 0.5f, 0.5f, 1, V3(0, 0, 0)));
    CPhysicObject &A = *s.b[0];
    CPOB *left = Box(0.5f, 0.5f, 0.5f, V3(-0.5f, 0, 0)), *right = Box(0.5f, 0.5f, 0.5f, V3(0.5f, 0, 0));
    A.pob->Type = 1;
    A.pob->Child1 = left;
    A.pob->Child2 = right;
    // Body 1: one closing box across the middle of both, 0.1 deep.
    s.Add(MakeBoxTreeBody(0.6f, 0.3f, 0.3f, 1, V3(0.07f, -0.75f, 0.05f)));
    CPhysicObject &B = *s.b[1];
    CPhysic &w = *s.w;
    auto countOf = [&](CPOB *x, CPOB *y) {
        w.contacts[0].Free();
        w.IsPobClosing1CollidingPobClosing2(0, 1, x, y, 1, 0);
        const int n = w.contacts[0].Length;
        w.contacts[0].Free();
        return n;
    };
    const int nl = countOf(left, B.pob), nr = countOf(right, B.pob);
    ASSERT_GT(nl, 0);
    ASSERT_GT(nr, 0);
    EXPECT_EQ(w.IsPob1CollidingPob2(0, 1, A.pob, B.pob, 1, 0, 0), 1);
    EXPECT_EQ(w.contacts[0].Length, nl + nr);
    w.contacts[0].Free();
    // Roles exchanged: body 1's closing box against body 0's tree.
    EXPECT_EQ(w.IsPob1CollidingPob2(1, 0, B.pob, A.pob, 1, 0, 0), 1);
    int exchanged = w.contacts[0].Length;
    w.contacts[0].Free();
    w.IsPobClosing1CollidingPobClosing2(1, 0, B.pob, left, 1, 0);
    w.IsPobClosing1CollidingPobClosing2(1, 0, B.pob, right, 1, 0);
    EXPECT_EQ(exchanged, w.contacts[0].Length);
    w.contacts[0].Free();
    // The root box far from the other: one bounding test, nothing appended.
    B.position = V3(0, -5, 0);
    Place(B);
    EXPECT_EQ(w.IsPob1CollidingPob2(0, 1, A.pob, B.pob, 1, 0, 0), 0);
    EXPECT_EQ(w.contacts[0].Length, 0);
    B.position = V3(0.07f, -0.75f, 0.05f);
    Place(B);

    // Body 2: a multi head over a chain left (kind 3), right (kind 2).
    s.Add(MakeBoxTreeBody(1, 0.5f, 0.5f, 1, V3(0, 0, 0)));
    CPhysicObject &M = *s.b[2];
    M.pob->Type = 4;
    CPOB *c1 = Box(0.5f, 0.5f, 0.5f, V3(-0.5f, 0, 0), 3), *c2 = Box(0.5f, 0.5f, 0.5f, V3(0.5f, 0, 0), 2);
    M.pob->Child1 = c1;
    c1->Child1 = c2;
    // Tree walk: the chain stops at its first touching box.
    EXPECT_EQ(w.IsPob1CollidingPob2(2, 1, M.pob, B.pob, 1, 0, 0), 1);
    EXPECT_EQ(w.contacts[0].Length, nl);
    w.contacts[0].Free();
    EXPECT_EQ(w.IsPob1CollidingPob2(1, 2, B.pob, M.pob, 1, 0, 0), 1);
    w.contacts[0].Free();
    // A chain root gives 0, whatever the other root.
    EXPECT_EQ(w.IsPob1CollidingPob2(2, 1, c1, B.pob, 1, 0, 0), 0);
    EXPECT_EQ(w.IsPob1CollidingPob2(1, 2, B.pob, c1, 1, 0, 0), 0);

    // A sphere under both halves: the descent walks the chain to its end.
    s.Add(MakeSphereBody(0.4f, 1, V3(0.02f, -0.8f, 0.01f)));
    const int sphere = 3;
    const int sl = [&] {
        w.contacts[0].Free();
        w.IsPobClosing1CollidingSphere2(2, sphere, c1, 1, 0);
        const int n = w.contacts[0].Length;
        w.contacts[0].Free();
        return n;
    }();
    const int sr = [&] {
        w.IsPobClosing1CollidingSphere2(2, sphere, c2, 1, 0);
        const int n = w.contacts[0].Length;
        w.contacts[0].Free();
        return n;
    }();
    ASSERT_GT(sl, 0);
    ASSERT_GT(sr, 0);
    EXPECT_EQ(w.IsPob1CollidingSphere2(2, sphere, M.pob, 1, 0), 1);
    const auto forward = Contacts(w);
    EXPECT_EQ((int)forward.size(), sl + sr);
    w.contacts[0].Free();
    // Reversed: the sphere is processed; a contact already in the list
    // stays as it was.
    w.AddContact(0, 3, V3(0, 1, 0), V3(9, 9, 9), 1, 42);
    EXPECT_EQ(w.IsSphere1CollidingPob2(sphere, 2, M.pob, 1, 0), 1);
    const auto reversed = Contacts(w);
    ASSERT_EQ(reversed.size(), forward.size() + 1);
    EXPECT_EQ(reversed[0].other, 42);
    EXPECT_EQ(reversed[0].normal.y, 1.0f);
    for (size_t k = 0; k < forward.size(); k++) {
        EXPECT_EQ(reversed[k + 1].other, 2);
        EXPECT_EQ(reversed[k + 1].normal.x, -forward[k].normal.x);
        EXPECT_EQ(reversed[k + 1].normal.y, -forward[k].normal.y);
        EXPECT_EQ(reversed[k + 1].point.y, forward[k].point.y);
    }
    w.contacts[0].Free();
    // Through the dispatch, both orders; a sphere far away appends nothing.
    EXPECT_EQ(w.IsObj1CollidingObj2(sphere, 2, 1, 0), 1);
    EXPECT_EQ(w.contacts[0].Length, sl + sr);
    w.contacts[0].Free();
    s.b[3]->position = V3(0, -4, 0);
    EXPECT_EQ(w.IsObj1CollidingObj2(sphere, 2, 1, 0), 0);
    EXPECT_EQ(w.IsObj1CollidingObj2(2, sphere, 1, 0), 0);
    EXPECT_EQ(w.contacts[0].Length, 0);
    // A cube body against the tree: the reversed cube descent.
    s.Add(MakeCubeBody(0.3f, 0.3f, 0.3f, 1, V3(0.02f, -0.75f, 0.01f)));
    Place(*s.b[4]);
    EXPECT_EQ(w.IsObj1CollidingObj2(4, 0, 1, 0), 1);
    for (const auto &c : Contacts(w)) {
        EXPECT_EQ(c.other, 0);
        EXPECT_LT(c.normal.y, 0.5f);  // from the tree (below, +y) towards the cube
    }
    w.contacts[0].Free();

    // Body 5: a second multi head (chain e1 kind 3, e2 kind 2) under body
    // 2's. Multi head against multi head: the pairs of the two chains in
    // order, the first pair that touches gives the answer and its contacts.
    s.Add(MakeBoxTreeBody(0.6f, 0.3f, 0.3f, 1, V3(0.07f, -0.75f, 0.05f)));
    CPhysicObject &N = *s.b[5];
    N.pob->Type = 4;
    CPOB *e1 = Box(0.3f, 0.3f, 0.3f, V3(-0.3f, 0, 0), 3), *e2 = Box(0.3f, 0.3f, 0.3f, V3(0.3f, 0, 0), 2);
    N.pob->Child1 = e1;
    e1->Child1 = e2;
    int expected = 0, first = 0;
    for (CPOB *x : {c1, c2}) {
        for (CPOB *y : {e1, e2}) {
            w.contacts[0].Free();
            expected = w.IsPobClosing1CollidingPobClosing2(2, 5, x, y, 1, 0);
            first = w.contacts[0].Length;
            if (expected) break;
        }
        if (expected) break;
    }
    w.contacts[0].Free();
    ASSERT_EQ(expected, 1);
    ASSERT_GT(first, 0);
    EXPECT_EQ(w.IsPobMulti1CollidingPobMulti2(2, 5, M.pob, N.pob, 1, 0, 0), 1);
    EXPECT_EQ(w.contacts[0].Length, first);
    w.contacts[0].Free();
    EXPECT_EQ(w.IsPob1CollidingPob2(2, 5, M.pob, N.pob, 1, 0, 0), 1);
    EXPECT_EQ(w.contacts[0].Length, first);
    w.contacts[0].Free();
    // Test only: the same answer, nothing appended; a head that is not a
    // multi head, or heads apart, give 0.
    EXPECT_EQ(w.IsPobMulti1CollidingPobMulti2(2, 5, M.pob, N.pob, 0, 0, 0), 1);
    EXPECT_EQ(w.contacts[0].Length, 0);
    EXPECT_EQ(w.IsPobMulti1CollidingPobMulti2(2, 5, M.pob, e1, 1, 0, 0), 0);
    N.position = V3(0, -5, 0);
    Place(N);
    EXPECT_EQ(w.IsPobMulti1CollidingPobMulti2(2, 5, M.pob, N.pob, 1, 0, 0), 0);
    EXPECT_EQ(w.contacts[0].Length, 0);
}
