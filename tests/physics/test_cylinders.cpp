// Cylinder bodies against balls, planes, faces, box trees and each other:
// the contact tables of the worked cases, and touching answers and depths
// against Bullet's cylinder shapes.
#include "collide_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace collidefix;

namespace {

bool Near(const CVector &a, const CVector &b, float tol = 1e-4f) { return (a - b).Norme() <= tol; }

struct CylinderScene {
    std::unique_ptr<CPhysic> w = MakeWorld();
    std::vector<std::unique_ptr<CPhysicObject>> b;
    int Add(std::unique_ptr<CPhysicObject> body) {
        Place(*body);
        b.push_back(std::move(body));
        w->bodies[w->bodyCount] = b.back().get();
        return w->bodyCount++;
    }
    // A cylinder of radius r and full length len along axis (body frame).
    int Cylinder(float r, float len, CVector p, CVector axis = V3(0, 1, 0), CQuaternion q = Identity()) {
        auto c = std::make_unique<CPhysicObject>();
        c->IsACylinder();
        c->InitCylinder(r, len, axis);
        c->SetMass(1);
        c->position = p;
        c->orientation = q;
        c->Reset();
        c->orientation = q;
        return Add(std::move(c));
    }
    static CQuaternion Identity() {
        CQuaternion q;
        q.Id();
        return q;
    }
    void Clear() { w->contacts[0].Free(); }
    // Empty again, for the next case on the same world (a world is costly
    // to make).
    void Restart() {
        Clear();
        b.clear();
        w->bodyCount = 0;
        w->planeCount = 0;
    }
};

// A mesh freed with its face collision records.
struct OwnedMesh {
    CObject3D o;
    ~OwnedMesh() {
        FreeFaceCollision(&o);
        o.Free();
    }
};

}  // namespace

TEST(Cylinder, BallBoundsAndRim) {
    CylinderScene s;
    const int c = s.Cylinder(1, 2, V3(0, 0, 0));
    const int ball = s.Add(MakeSphereBody(0.5f, 1, V3(5, 5, 5)));
    struct Case {
        CVector centre;
        int touch;
    } cases[] = {
        {V3(1.5f, 0, 0), 0},      // exactly r + rb from the axis
        {V3(0, 1.5f, 0), 0},      // exactly h + rb along the axis
        {V3(0, -1.5f, 0), 0},
        {V3(1.4f, 1.4f, 0), 1},   // off the rim on the diagonal: the square margin
        {V3(1.49f, 0, 0), 1},
        {V3(0.3f, -1.49f, 0.2f), 1},
    };
    for (const Case &k : cases) {
        s.Clear();
        EXPECT_EQ(s.w->IsCylinder1CollidingBall2(c, ball, k.centre, 0.5f, 1, 0), k.touch) << k.centre.x;
        const auto got = Contacts(*s.w);
        ASSERT_EQ((int)got.size(), k.touch);
        if (!k.touch) continue;
        CVector n = V3(0, 0, 0) - k.centre;
        n.Normalise();
        EXPECT_TRUE(Near(got[0].normal, n));
        EXPECT_TRUE(Near(got[0].point, k.centre + n * 0.5f));
        EXPECT_EQ(got[0].kind, 2);
        EXPECT_EQ(got[0].other, ball);
        EXPECT_EQ(s.w->IsCylinder1CollidingBall2(c, ball, k.centre, 0.5f, 0, 0), 1);
    }
    // A ball centred on the cylinder's centre gets a unit normal, not NaN.
    s.Clear();
    EXPECT_EQ(s.w->IsCylinder1CollidingBall2(c, ball, V3(0, 0, 0), 0.5f, 1, 0), 1);
    EXPECT_NEAR(Contacts(*s.w)[0].normal.Norme(), 1.0f, 1e-5f);

    // Reversed: nothing found leaves the list alone; a hit rewrites only the
    // new contact, for the ball's body.
    s.Clear();
    s.w->AddContact(0, 7, V3(1, 0, 0), V3(0, 0, 0), 1, 99);
    EXPECT_EQ(s.w->IsBall1CollidingCylinder2(ball, c, V3(3, 0, 0), 0.5f, 1, 0), 0);
    ASSERT_EQ(Contacts(*s.w).size(), 1u);
    EXPECT_EQ(s.w->IsBall1CollidingCylinder2(ball, c, V3(1.2f, 0, 0), 0.5f, 1, 0), 1);
    const auto got = Contacts(*s.w);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].other, 99);
    EXPECT_TRUE(Near(got[0].normal, V3(1, 0, 0)));
    EXPECT_EQ(got[1].other, c);
    EXPECT_TRUE(Near(got[1].normal, V3(1, 0, 0)));   // along c - P
    EXPECT_TRUE(Near(got[1].point, V3(0.7f, 0, 0)));  // on the ball's surface
}

TEST(Cylinder, PlaneCases) {
    // D(X) = y, solid at y < 0.
    struct Case {
        CVector p, axis;
        int answer;
        std::vector<CVector> points;
        float depth;
    } cases[] = {
        // Standing on its end: the axis crosses the plane, one contact there.
        {V3(0, 0.5f, 0), V3(0, 1, 0), 1, {V3(0, 0, 0)}, 0.5f},
        // Lying flat wholly behind: the two ends of the lowest side line.
        {V3(0, -2, 0), V3(1, 0, 0), 1, {V3(1, -3, 0), V3(-1, -3, 0)}, 0.0f},
        // Top end in the plane, bottom behind: nothing.
        {V3(0, -1, 0), V3(0, 1, 0), 0, {}, 0.0f},
        // Top end behind, bottom in the plane: two contacts.
        {V3(0, -1, 0), V3(0, -1, 0), 1, {V3(0, -2, 0), V3(0, 0, 0)}, 0.0f},
        // Lying flat in front.
        {V3(0, 1.5f, 0), V3(1, 0, 0), 0, {}, 0.0f},
    };
    CylinderScene one;
    for (const Case &k : cases) {
        one.Restart();
        one.w->AddPlan(0, 1, 0, 0, 0, 0);
        const int c = one.Cylinder(1, 2, k.p, k.axis);
        EXPECT_EQ(one.w->IsObjCollidingPlane(c, 0, 1, 0), k.answer) << k.p.y;
        const auto got = Contacts(*one.w);
        ASSERT_EQ(got.size(), k.points.size()) << k.p.y;
        for (size_t n = 0; n < got.size(); n++) {
            EXPECT_TRUE(Near(got[n].point, k.points[n])) << k.p.y << " " << n;
            EXPECT_NEAR(got[n].depth, k.depth, 1e-5f);
            EXPECT_TRUE(Near(got[n].normal, V3(0, 1, 0)));
            EXPECT_EQ(got[n].kind, 1);
            EXPECT_EQ(got[n].other, 0);
        }
        EXPECT_EQ(one.w->IsCylinderCollidingPlane(c, 0, 0, 0), k.answer);
    }
}

// Random poses over a tilted plane, away from the touching boundary: the
// answer agrees with Bullet, and a single crossing's depth is Bullet's
// deepest penetration.
TEST(Cylinder, PlaneAgreesWithBullet) {
    Rng rng(11);
    const float n[3] = {0.f, 0.8f, 0.6f}, d = -0.3f;
    int compared = 0, depths = 0;
    CylinderScene s;
    for (int k = 0; k < 400; k++) {
        s.Restart();
        s.w->AddPlan(n[0], n[1], n[2], d, 0, 0);
        const float r = rng.In(0.3f, 1.2f), h = rng.In(0.3f, 1.5f);
        const int c = s.Cylinder(r, 2 * h, V3(rng.In(-1, 1), rng.In(-1.5f, 2.5f), rng.In(-1, 1)), V3(0, 1, 0),
                                 rng.Rotation());
        const oracle::Touch bt = oracle::CylinderPlane(r, h, PoseOf(*s.b[0]), n, d);
        const float deepest = bt.points.empty() ? 1.0f : bt.deepest;
        if (f_abs(deepest) < 0.02f) continue;
        compared++;
        const int ours = s.w->IsCylinderCollidingPlane(c, 0, 1, 0);
        ASSERT_EQ(ours, deepest < 0 ? 1 : 0) << k;
        const auto got = Contacts(*s.w);
        if (got.size() == 1) {
            EXPECT_NEAR(got[0].depth, -deepest, 2e-3f) << k;
            depths++;
        }
    }
    EXPECT_GT(compared, 300);
    EXPECT_GT(depths, 50);
}

// Crossed (perpendicular) and parallel pairs at distances either side of
// touching: the answer agrees with Bullet.
TEST(Cylinder, CylinderAgreesWithBullet) {
    Rng rng(5);
    int compared = 0;
    CylinderScene s;
    for (int k = 0; k < 300; k++) {
        s.Restart();
        const float r1 = rng.In(0.3f, 1.0f), r2 = rng.In(0.3f, 1.0f), h1 = rng.In(1.0f, 2.0f);
        const bool crossed = k % 2 == 0;
        // The second's half length: long enough that crossed sides meet
        // side to side, equal to the first's for parallel pairs.
        const float h2 = crossed ? rng.In(1.2f, 2.0f) : h1;
        const float gap = rng.In(0.5f, 1.5f) * (r1 + r2);
        if (f_abs(gap - (r1 + r2)) < 0.03f) continue;
        const CVector P1 = V3(rng.In(-1, 1), rng.In(-1, 1), rng.In(-1, 1));
        CQuaternion spin;  // both turned about y: the pair stays crossed or parallel
        spin.AxisAngle(V3(0, 1, 0), rng.In(-3.1f, 3.1f));
        const CVector side = TransformDirection(V3(0, 0, 1), [&] {
            CMatrix m;
            m.Id();
            m.OrientationQuaternion(spin);
            return m;
        }());
        // Crossed pairs slide along the second's axis (a shift along the
        // first's axis would turn the second's chosen side line away).
        const CVector along = TransformDirection(V3(1, 0, 0), [&] {
            CMatrix m;
            m.Id();
            m.OrientationQuaternion(spin);
            return m;
        }());
        const CVector lift = crossed ? along * (rng.In(-0.3f, 0.3f) * h2) : V3(0, 0, 0);
        const int a = s.Cylinder(r1, 2 * h1, P1, V3(0, 1, 0), spin);
        const int b = s.Cylinder(r2, 2 * h2, P1 + side * gap + lift, crossed ? V3(1, 0, 0) : V3(0, 1, 0), spin);
        // Bullet's cylinders lie along y: the second crossed one is turned
        // from y to x about z, then spun like ours.
        oracle::Pose pb = PoseOf(*s.b[1]);
        if (crossed) {
            CQuaternion toX;
            toX.AxisAngle(V3(0, 0, 1), -1.5707963f);
            CPhysicObject tmp;
            tmp.orientation = toX * spin;
            const CMatrix R = tmp.ActualOrientationMatrix();
            // Row 1 (Bullet's y) must be our second axis.
            const CVector y = V3(R.m[4], R.m[5], R.m[6]);
            const CVector want = TransformDirection(V3(1, 0, 0), s.b[1]->orientationMatrix);
            if (!Near(y, want, 1e-3f) && !Near(y, -want, 1e-3f)) {
                tmp.orientation = spin * toX;
            }
            const CMatrix R2 = tmp.ActualOrientationMatrix();
            for (int r = 0; r < 3; r++)
                for (int col = 0; col < 3; col++) pb.R[3 * r + col] = R2.m[4 * r + col];
            const CVector y2 = V3(pb.R[3], pb.R[4], pb.R[5]);
            ASSERT_TRUE(Near(y2, want, 1e-3f) || Near(y2, -want, 1e-3f)) << k;
        }
        const oracle::Touch bt = oracle::CylinderCylinder(r1, h1, PoseOf(*s.b[0]), r2, h2, pb);
        const bool bulletTouch = !bt.points.empty() && bt.deepest < 0;
        compared++;
        const int ours = s.w->IsCylinder1CollidingCylinder2(a, b, 1, 0);
        ASSERT_EQ(ours, bulletTouch ? 1 : 0) << k << (crossed ? " crossed" : " parallel") << " gap " << gap
                                             << " r " << r1 + r2;
        EXPECT_EQ(s.w->IsCylinder1CollidingCylinder2(a, b, 0, 0), ours);
        for (const PhysicContact &c : Contacts(*s.w)) {
            EXPECT_NEAR(c.normal.Norme(), 1.0f, 1e-4f);
            EXPECT_EQ(c.other, b);
        }
    }
    EXPECT_GT(compared, 250);
}

TEST(Cylinder, CylinderCases) {
    // Parallel, side by side, axes 1.9 radii apart: touching; the three
    // axis points of a longer partner would give three identical contacts.
    {
        CylinderScene s;
        const int a = s.Cylinder(1, 2, V3(0, 0, 0));
        const int b = s.Cylinder(1, 2, V3(1.9f, 0, 0));
        EXPECT_EQ(s.w->IsCylinder1CollidingCylinder2(a, b, 1, 0), 1);
        const auto got = Contacts(*s.w);
        ASSERT_EQ(got.size(), 1u);  // the ends project onto the cap planes
        EXPECT_TRUE(Near(got[0].normal, V3(-1, 0, 0)));
        EXPECT_TRUE(Near(got[0].point, V3(0.9f, 0, 0)));
    }
    {
        CylinderScene s;
        const int a = s.Cylinder(1, 4, V3(0, 0, 0));
        const int b = s.Cylinder(1, 2, V3(1.9f, 0, 0));
        EXPECT_EQ(s.w->IsCylinder1CollidingCylinder2(a, b, 1, 0), 1);
        // Three identical contacts from the axis points, then the first's
        // side line through the second's two caps.
        const auto got = Contacts(*s.w);
        ASSERT_EQ(got.size(), 5u);
        EXPECT_TRUE(Near(got[0].point, got[1].point) && Near(got[1].point, got[2].point));
        EXPECT_TRUE(Near(got[3].normal, V3(0, 1, 0)) && Near(got[4].normal, V3(0, -1, 0)));
    }
    // Crossed: the second's nearest side line enters and leaves the first.
    {
        CylinderScene s;
        const int a = s.Cylinder(1, 4, V3(0, 0, 0));
        const int b = s.Cylinder(0.5f, 6, V3(0, 0, 1.2f), V3(1, 0, 0));
        EXPECT_EQ(s.w->IsCylinder1CollidingCylinder2(a, b, 1, 0), 1);
        const auto got = Contacts(*s.w);
        ASSERT_EQ(got.size(), 2u);
        const float x = std::sqrt(1.0f - 0.7f * 0.7f);
        EXPECT_TRUE(Near(got[0].point, V3(x, 0, 0.7f), 1e-3f) || Near(got[0].point, V3(-x, 0, 0.7f), 1e-3f));
        EXPECT_NEAR(got[0].point.x, -got[1].point.x, 1e-3f);
    }
    // Coincident centres: defined unit normals.
    {
        CylinderScene s;
        const int a = s.Cylinder(1, 2, V3(0, 0, 0));
        const int b = s.Cylinder(1, 2, V3(0, 0, 0), V3(1, 0, 0));
        s.w->IsCylinder1CollidingCylinder2(a, b, 1, 0);
        for (const PhysicContact &c : Contacts(*s.w)) EXPECT_TRUE(std::isfinite(c.normal.x + c.normal.y + c.normal.z));
    }
}

TEST(Cylinder, FaceCases) {
    OwnedMesh fm;
    CObject3D &floor = fm.o;
    Floor(floor, 1, 10, 0);  // faces at y = 0 with normal (0, -1, 0): solid at y > 0
    CFace *f = &floor.Faces[0];
    struct Case {
        CVector p, axis;
        int answer;
        size_t count;
        float depth;
    } cases[] = {
        {V3(0.5f, -0.5f, -3), V3(0, 1, 0), 1, 1, 1.0f},  // standing, sunk 0.5: depth -2 x (-0.5)
        {V3(0.5f, 0.0f, -3), V3(0, 1, 0), 0, 0, 0},      // centre on the plane
        {V3(0.5f, 0.5f, -3), V3(0, 1, 0), 0, 0, 0},      // centre behind
        {V3(0.5f, -2.5f, -3), V3(0, 1, 0), 0, 0, 0},     // clear of the face
        {V3(0.5f, -0.8f, -3), V3(1, 0, 0), 1, 1, 0.0f},  // lying, its lowest side line 0.2 deep
    };
    CylinderScene s;
    for (const Case &k : cases) {
        s.Restart();
        const int c = s.Cylinder(1, 2, k.p, k.axis);
        EXPECT_EQ(s.w->IsCylinderCollidingFace(c, f, 1, 0), k.answer) << k.p.y;
        const auto got = Contacts(*s.w);
        ASSERT_EQ(got.size(), k.count) << k.p.y;
        if (!k.count) continue;
        EXPECT_EQ(got[0].kind, 3);
        EXPECT_EQ(got[0].other, f->Tag);
        EXPECT_TRUE(Near(got[0].normal, f->NormCalc));
        EXPECT_NEAR(got[0].point.y, 0.0f, 1e-4f);
        if (k.axis.y == 1) {
            EXPECT_NEAR(got[0].depth, k.depth, 1e-4f);
        }
        EXPECT_EQ(s.w->IsCylinderCollidingFace(c, f, 0, 0), k.answer);
    }
    // A small triangle whose edges pass through the bottom cap only: the
    // cap stage gives a contact per crossing, only with add = 1.
    OwnedMesh tm;
    CObject3D &tri = tm.o;
    tri.Init(3, 1);
    tri.Vertices[0] = CVertex{};
    tri.Vertices[1] = CVertex{};
    tri.Vertices[2] = CVertex{};
    tri.Vertices[0].Stok.Init(-0.3f, 0.9f, -0.3f);
    tri.Vertices[1].Stok.Init(0.3f, 1.1f, -0.3f);
    tri.Vertices[2].Stok.Init(0.0f, 1.1f, 0.4f);
    tri.Faces[0] = CFace{};
    tri.Faces[0].Init(0, 1, 2);
    tri.SetFaces();
    tri.Coo.Init(0, 0, 0);
    tri.Rot.Init(0, 0, 0);
    tri.CalculateNormals(-1);
    tri.CalculateSphereFaceOnCoef1();
    s.Restart();
    const int c = s.Cylinder(1, 2, V3(0, 0, 0));
    CFace *g = &tri.Faces[0];
    if ((g->NormCalc | (V3(0, 0, 0) - g->p0->Calc)) > 0) {
        EXPECT_EQ(s.w->IsCylinderCollidingFace(c, g, 2, 0), s.w->IsCylinderCollidingFace(c, g, 1, 0));
        for (const PhysicContact &k : Contacts(*s.w)) EXPECT_EQ(k.kind, 3);
    }
}

TEST(Cylinder, BoxTreeCases) {
    // A cube box beside the cylinder: side-line and segment contacts whose
    // normals push the cylinder away from the box; add 0 answers alike.
    {
        CylinderScene s;
        const int c = s.Cylinder(1, 2, V3(0, 0, 0));
        const int box = s.Add(MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, V3(1.3f, 0, 0)));
        EXPECT_EQ(s.w->IsObj1CollidingObj2(c, box, 1, 0), 1);
        const auto got = Contacts(*s.w);
        ASSERT_FALSE(got.empty());
        for (const PhysicContact &k : got) {
            EXPECT_LT(k.normal.x, 0.0f);
            EXPECT_EQ(k.other, box);
        }
        EXPECT_EQ(s.w->IsObj1CollidingObj2(c, box, 0, 0), 1);
        // The reversed walk: the same contacts for the box body.
        s.Clear();
        EXPECT_EQ(s.w->IsObj1CollidingObj2(box, c, 1, 0), 1);
        const auto rev = Contacts(*s.w);
        ASSERT_EQ(rev.size(), got.size());
        for (size_t n = 0; n < rev.size(); n++) {
            EXPECT_TRUE(Near(rev[n].normal, -got[n].normal));
            EXPECT_EQ(rev[n].other, c);
        }
    }
    // Far apart: the separating axes end the test.
    {
        CylinderScene s;
        const int c = s.Cylinder(1, 2, V3(0, 0, 0));
        const int box = s.Add(MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, V3(1.7f, 0, 0)));
        EXPECT_EQ(s.w->IsObj1CollidingObj2(c, box, 1, 0), 0);
        EXPECT_TRUE(Contacts(*s.w).empty());
    }
    // A thin box edge wholly inside the cylinder's radius, above the top cap:
    // the midpoint contact (no bound along the axis).
    {
        CylinderScene s;
        const int c = s.Cylinder(1, 2, V3(0, 0, 0));
        const int box = s.Add(MakeBoxTreeBody(0.2f, 0.2f, 0.2f, 1, V3(0, 1.1f, 0)));
        EXPECT_EQ(s.w->IsCylinder1CollidingPob2(c, box, s.b[1]->pob, 1, 0), 1);
        bool midpoint = false;
        for (const PhysicContact &k : Contacts(*s.w))
            if (k.point.y > 1.0f && Near(k.normal, V3(0, -1, 0))) midpoint = true;
        EXPECT_TRUE(midpoint);
    }
    // A box on the axis beyond the top cap, its lower face between the two
    // cap centres: the side line is the axis, so the face-plane contact sits
    // at the cylinder's centre with a zero normal (it pushes nothing); the
    // box's edges within the radius push the cylinder down, away from it.
    {
        CylinderScene s;
        const int c = s.Cylinder(1, 2, V3(0, 0, 0));
        const int box = s.Add(MakeBoxTreeBody(0.6f, 0.6f, 0.6f, 1, V3(0, 1.5f, 0)));
        EXPECT_EQ(s.w->IsCylinder1CollidingPobClosing2(c, box, s.b[1]->pob, 1, 0), 1);
        int atCentre = 0, down = 0;
        for (const PhysicContact &k : Contacts(*s.w)) {
            if (Near(k.point, V3(0, 0, 0))) {
                atCentre++;
                EXPECT_EQ(k.normal.Norme(), 0.0f);
            } else if (Near(k.normal, V3(0, -1, 0))) {
                down++;
            }
        }
        EXPECT_EQ(atCentre, 1);
        EXPECT_GT(down, 0);
    }
    // Trees of two boxes beside the cylinder, a node (both children) and a
    // multi head over a chain (every chain box): their boxes' contacts, both
    // walks; a root that misses the cylinder ends the walk.
    for (uint8_t kind : {(uint8_t)1, (uint8_t)4}) {
        CylinderScene s;
        const int c = s.Cylinder(1, 2, V3(0, 0, 0));
        const int box = s.Add(MakeBoxTreeBody(0.5f, 1, 0.5f, 1, V3(1.3f, 0, 0)));
        CPOB *root = s.b[1]->pob;
        CPOB *low = Box(0.5f, 0.5f, 0.5f, V3(0, -0.5f, 0), kind == 4 ? 3 : 2);
        CPOB *high = Box(0.5f, 0.5f, 0.5f, V3(0, 0.5f, 0));
        root->Type = kind;
        root->Child1 = low;
        if (kind == 4) low->Child1 = high;
        else root->Child2 = high;
        for (bool reversed : {false, true}) {
            auto one = [&](CPOB *x) {
                s.Clear();
                if (reversed) s.w->IsPobClosing1CollidingCylinder2(box, c, x, 1, 0);
                else s.w->IsCylinder1CollidingPobClosing2(c, box, x, 1, 0);
                const int n = (int)Contacts(*s.w).size();
                s.Clear();
                return n;
            };
            const int nl = one(low), nh = one(high);
            ASSERT_GT(nl, 0) << (int)kind << reversed;
            ASSERT_GT(nh, 0) << (int)kind << reversed;
            const int got = reversed ? s.w->IsPob1CollidingCylinder2(box, c, root, 1, 0)
                                     : s.w->IsCylinder1CollidingPob2(c, box, root, 1, 0);
            EXPECT_EQ(got, 1);
            EXPECT_EQ((int)Contacts(*s.w).size(), nl + nh) << (int)kind << reversed;
            s.Clear();
        }
        s.b[1]->position = V3(2.5f, 0, 0);
        Place(*s.b[1]);
        EXPECT_EQ(s.w->IsCylinder1CollidingPob2(c, box, root, 1, 0), 0);
        EXPECT_EQ(s.w->IsPob1CollidingCylinder2(box, c, root, 1, 0), 0);
        EXPECT_TRUE(Contacts(*s.w).empty());
    }
    // A cylinder that owns a box tree meets the box as box against box.
    {
        CylinderScene s;
        const int c = s.Cylinder(1, 2, V3(0, 0, 0));
        s.b[0]->pob = Box(3, 3, 3);
        const int box = s.Add(MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, V3(3.2f, 0, 0)));
        EXPECT_EQ(s.w->IsCylinder1CollidingPobClosing2(c, box, s.b[1]->pob, 0, 0),
                  s.w->IsPobClosing1CollidingPobClosing2(c, box, s.b[0]->pob, s.b[1]->pob, 0, 0));
        EXPECT_EQ(s.w->IsCylinder1CollidingPobClosing2(c, box, s.b[1]->pob, 0, 0), 1);
    }
}
