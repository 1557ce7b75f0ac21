// Bodies against collision meshes: balls, box trees, cubes and mesh bodies
// against floor faces, the swept test of fast bodies, two full meshes face
// to face, and whole steps on mesh floors (a stack of boxes against the
// analytic heights and Bullet, a fast sphere, inline against pooled runs).
#include "collide_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace collidefix;

namespace {

// A world whose slot 1 is a floor of n x n squares at y = 0 over
// [-size, size] (slot 0 a small mesh far away, so that face tags name the
// slot: 16,384 for slot 1).
struct FloorWorld {
    std::unique_ptr<CPhysic> w = MakeWorld();
    CObject3D far, floor;
    std::vector<std::unique_ptr<CPhysicObject>> b;

    FloorWorld(int n, float size, int depth) {
        Floor(far, 1, 0.5f, 500);
        Floor(floor, n, size, 0);
        EXPECT_EQ(w->AddMesh(&far, 0.3f, 0.5f, 1), 1);
        EXPECT_EQ(w->AddMesh(&floor, 0.1f, 0.5f, depth), 1);
        // Fixed scenery, refreshed once.
        for (int s = 0; s < 2; s++) {
            w->meshes[s].AtRest = 1;
            w->meshes[s].Actualise(s + 1);
        }
    }
    ~FloorWorld() {
        for (int s = 0; s < w->meshCount; s++) w->meshes[s].Tree.Free();
        far.Free();
        floor.Free();
    }
    int Add(std::unique_ptr<CPhysicObject> body) {
        b.push_back(std::move(body));
        w->NewObject(b.back().get());
        return w->bodyCount - 1;
    }
    int Test(int i, int add = 1) {
        w->contacts[0].Free();
        return w->IsObjCollidingMesh(i, &w->meshes[1], add, 0);
    }
};

}  // namespace

// A ball on a two-triangle floor: beside the shared diagonal one contact;
// exactly above it both faces answer (the ball would otherwise sink
// through the floor there); a centre behind the floor gets none.
TEST(MeshCollide, BallOnTwoTriangleFloor) {
    FloorWorld f(1, 2, 4);
    const int s = f.Add(MakeSphereBody(0.5f, 1, V3(0.3f, -0.45f, -0.3f)));
    ASSERT_EQ(f.Test(s), 1);
    auto cs = Contacts(*f.w);
    ASSERT_EQ(cs.size(), 2u);
    for (const auto &c : cs) EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
    f.b[0]->position = V3(0.3f, -0.45f, 0.2f);
    ASSERT_EQ(f.Test(s), 1);
    cs = Contacts(*f.w);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_NEAR(cs[0].depth, 0.05f, 1e-5f);
    EXPECT_NEAR(cs[0].normal.y, -1.0f, 1e-6f);
    EXPECT_NEAR(cs[0].point.x, 0.3f, 1e-5f);
    EXPECT_NEAR(cs[0].point.y, 0.0f, 1e-5f);
    EXPECT_EQ(cs[0].kind, 3);
    EXPECT_EQ(cs[0].other, 16384);
    // Without contacts the same answer and nothing appended.
    EXPECT_EQ(f.Test(s, 0), 1);
    EXPECT_EQ(f.w->contacts[0].Length, 0);
    // The centre 0.1 behind the floor: however deep, no contact.
    f.b[0]->position = V3(0.3f, 0.1f, 0.2f);
    EXPECT_EQ(f.Test(s), 0);
    // Far from the mesh's box: nothing, and no face list is asked for.
    f.b[0]->position = V3(0.3f, -40, 0.2f);
    EXPECT_EQ(f.Test(s), 0);
}

// A fast sphere whose path crosses the floor between two tests: it is put
// back in front of the face with one contact for the part of its
// lengthened path behind it; while the collision phase runs the move waits
// in the body's pending move, where the body's own later tests find it.
TEST(MeshCollide, SweptTestCatchesFastBodies) {
    FloorWorld f(1, 2, 4);
    const int s = f.Add(MakeSphereBody(1, 1, V3(0.5f, 0.9f, 0.3f)));
    CPhysicObject &b = *f.b[0];
    b.startPosition = V3(0.5f, -1.5f, 0.3f);
    b.predictedPosition = V3(0.5f, 2.5f, 0.3f);
    b.velocity = V3(0, 100, 0);
    ASSERT_EQ(f.Test(s), 1);
    auto cs = Contacts(*f.w);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_NEAR(cs[0].depth, 3.5f, 1e-4f);
    EXPECT_NEAR(cs[0].point.y, 0.0f, 1e-5f);
    EXPECT_NEAR(cs[0].point.x, 0.5f, 1e-5f);
    EXPECT_EQ(cs[0].other, 16384);
    EXPECT_NEAR(b.position.y, -1.0f, 1e-5f);
    EXPECT_EQ(b.pendingMove, 0);
    // Without contacts: the answer only.
    b.position = V3(0.5f, 0.9f, 0.3f);
    EXPECT_EQ(f.Test(s, 0), 1);
    EXPECT_NEAR(b.position.y, 0.9f, 1e-6f);
    // Deferred: the position stays until the pending moves are applied.
    f.w->deferBodyMoves = true;
    EXPECT_EQ(f.Test(s), 1);
    EXPECT_NEAR(b.position.y, 0.9f, 1e-6f);
    EXPECT_EQ(b.pendingMove, 1);
    // The body's own later mesh tests of the phase meet it at its new place:
    // a step 0.2 above the floor, beyond the reach of the old place.
    CObject3D ledge;
    Floor(ledge, 1, 1, -0.2f);
    ASSERT_EQ(f.w->AddMesh(&ledge, 0.1f, 0.5f, 4), 1);
    f.w->meshes[2].AtRest = 1;
    f.w->meshes[2].Actualise(3);
    f.w->contacts[0].Free();
    EXPECT_EQ(f.w->IsObjCollidingMesh(s, &f.w->meshes[2], 1, 0), 1);
    cs = Contacts(*f.w);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_NEAR(cs[0].depth, 0.2f, 1e-4f);
    EXPECT_NEAR(cs[0].point.y, -0.2f, 1e-4f);
    EXPECT_EQ(cs[0].other, 2 * 16384);
    f.w->deferBodyMoves = false;
    f.w->ApplyPendingMoves(f.w->bodyCount);
    EXPECT_NEAR(b.position.y, -1.0f, 1e-5f);
    EXPECT_EQ(b.pendingMove, 0);
    // A slow body (speed x step within its radius) gets no swept test.
    b.position = V3(0.5f, 0.9f, 0.3f);
    b.velocity = V3(0, 20, 0);
    EXPECT_EQ(f.Test(s), 0);
    // A body that did not move has no path.
    b.velocity = V3(0, 100, 0);
    b.startPosition = b.predictedPosition = b.position;
    EXPECT_EQ(f.Test(s), 0);
    for (const auto &c : Contacts(*f.w)) EXPECT_TRUE(std::isfinite(c.normal.y));
    ledge.Free();
}

// Box trees against the floor's faces through the descent; a cube body
// has no face test of its own, only the swept one.
TEST(MeshCollide, BoxTreeAndCubeAgainstFaces) {
    FloorWorld f(1, 3, 4);
    const int box = f.Add(MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, V3(-1.2f, -0.4f, -1.2f)));
    ASSERT_EQ(f.Test(box), 1);
    auto cs = Contacts(*f.w);
    ASSERT_EQ(cs.size(), 4u);
    for (const auto &c : cs) {
        EXPECT_NEAR(c.depth, 0.1f, 1e-5f);
        EXPECT_EQ(c.other, 16384);
    }
    // Corners exactly on the floor's diagonal and outline: each crossing
    // counts for every face whose outline holds it.
    f.b[0]->position = V3(-1.5f, -0.4f, 1.5f);
    Place(*f.b[0]);
    ASSERT_EQ(f.Test(box), 1);
    EXPECT_GE(f.w->contacts[0].Length, 4);
    f.b[0]->position = V3(-1.2f, -0.4f, -1.2f);
    Place(*f.b[0]);
    const int cube = f.Add(MakeCubeBody(0.5f, 0.5f, 0.5f, 1, V3(1.2f, -0.4f, 1.2f)));
    Place(*f.b[1]);
    EXPECT_EQ(f.Test(cube), 0);
    CPhysicObject &c = *f.b[1];
    c.velocity = V3(0, 60, 0);
    c.startPosition = V3(1.2f, -1.0f, 1.2f);
    c.predictedPosition = V3(1.2f, 0.5f, 1.2f);
    ASSERT_EQ(f.Test(cube), 1);
    EXPECT_EQ(f.w->contacts[0].Length, 1);

    // A sphere tree of two leaves sunk 0.1 into the floor: the root is a
    // bound, each leaf a ball with its own contact; lifted, nothing.
    auto tree = std::make_unique<CPhysicObject>();
    tree->IsASphereTree();
    CSphereTree &T = *tree->sphereTree;
    T.capacity = 8;
    T.nodes = (SphereNode *)calloc((size_t)T.capacity, sizeof(SphereNode));
    for (int k = 0; k < 2; k++) {
        SphereNode &leaf = T.nodes[k];
        leaf.centre[0] = (float)k;
        leaf.radius = 1;
        leaf.childA = leaf.childB = leaf.childC = -1;
    }
    T.count = 2;
    T.levels = T.Recurs(0, 1);
    ASSERT_EQ(T.count, 3);
    tree->InitRadius(2);
    tree->SetMass(1);
    tree->position = V3(-1.2f, -0.9f, -1.2f);
    tree->orientation.Id();
    tree->Reset();
    Place(*tree);
    const int st = f.Add(std::move(tree));
    ASSERT_EQ(f.Test(st), 1);
    cs = Contacts(*f.w);
    ASSERT_EQ(cs.size(), 2u);
    for (int k = 0; k < 2; k++) {
        EXPECT_NEAR(cs[(size_t)k].depth, 0.1f, 1e-5f);
        EXPECT_NEAR(cs[(size_t)k].normal.y, -1.0f, 1e-5f);
        EXPECT_NEAR(cs[(size_t)k].point.x, -1.2f + (float)k, 1e-5f);
        EXPECT_EQ(cs[(size_t)k].kind, 3);
        EXPECT_EQ(cs[(size_t)k].other, 16384);
    }
    EXPECT_EQ(f.w->IsSphereTreeCollidingFace(st, 2, &f.floor.Faces[0], 0, 0), 1);
    EXPECT_EQ(f.w->IsSphereTreeCollidingFace(st, 2, &f.floor.Faces[1], 1, 0), 0);
    f.b[2]->position = V3(-1.2f, -1.2f, -1.2f);
    Place(*f.b[2]);
    EXPECT_EQ(f.Test(st), 0);
}

// The face tests that no step calls: a ball against a face with a plane
// given by the caller, and every edge of one face through another.
TEST(MeshCollide, FaceTestsOfTheirOwn) {
    FloorWorld f(1, 3, 4);
    CPhysic &w = *f.w;
    CFace *face = &f.floor.Faces[0];  // y = 0, normal -y, over x + z < 0
    struct Ball {
        CVector c;
        float r, d;  // plane y = d (0, 1, 0, -d)
        int hit;
        float depth;
    } balls[] = {
        {V3(-1, -0.5f, -1), 1.0f, 0.0f, 1, 0.5f},
        {V3(-1, -0.5f, -1), 1.0f, -0.2f, 1, 0.7f},  // the caller's plane, not the face's
        {V3(-1, -0.5f, -1), 0.4f, 0.0f, 0, 0},
        {V3(1, -0.5f, 1), 1.0f, 0.0f, 0, 0},        // foot beside the triangle
    };
    for (const Ball &b : balls) {
        w.contacts[0].Free();
        EXPECT_EQ(w.IsBallCollidingFace(b.c, b.r, face, 1, 0, 0, 1, 0, -b.d), b.hit) << b.r << " " << b.d;
        ASSERT_EQ(w.contacts[0].Length, b.hit);
        if (b.hit) {
            // The foot is found along a line 2,000 long: float precision.
            EXPECT_NEAR(w.contacts[0].First->data.depth, b.depth, 2e-4f);
            EXPECT_NEAR(w.contacts[0].First->data.point.y, b.d, 2e-4f);
        }
    }
    w.contacts[0].Free();
    // A vertical triangle through the floor: its two edges that cross the
    // floor's plane inside the floor triangle, with the floor's normal and
    // tag (or its own with useSecond off).
    CObject3D wall;
    wall.Init(3, 1);
    wall.Vertices[0].Stok.Init(-2, -1, -1);
    wall.Vertices[1].Stok.Init(-1, 0.5f, -1);
    wall.Vertices[2].Stok.Init(0, -1, -1);
    wall.Faces[0] = CFace{};
    wall.Faces[0].Init(0, 1, 2);
    wall.SetFaces();
    wall.CalculateNormals(-1);
    wall.Calculate();
    wall.Faces[0].Tag = 7;
    CFace *edge = &wall.Faces[0];
    EXPECT_EQ(w.IsFaceCollidingFace(edge, face, 1, 0), 1);
    auto cs = Contacts(w);
    ASSERT_EQ(cs.size(), 2u);
    for (const PhysicContact &c : cs) {
        EXPECT_NEAR(c.point.y, 0.0f, 1e-5f);
        EXPECT_NEAR(c.depth, 0.5f, 1e-5f);
        EXPECT_NEAR(c.normal.y, -1.0f, 1e-5f);
        EXPECT_EQ(c.kind, 3);
        EXPECT_EQ(c.other, 16384);
    }
    w.contacts[0].Free();
    EXPECT_EQ(w.FacesCollisionIntermediate(edge, face, false, 1, 0), 1);
    for (const PhysicContact &c : Contacts(w)) {
        EXPECT_EQ(c.other, 7);
        EXPECT_NEAR(std::fabs(c.normal.z), 1.0f, 1e-5f);
    }
    w.contacts[0].Free();
    // Test only: the same answer, no contact; above the floor: nothing.
    EXPECT_EQ(w.IsFaceCollidingFace(edge, face, 0, 0), 1);
    EXPECT_EQ(w.contacts[0].Length, 0);
    for (int v = 0; v < 3; v++) wall.Vertices[v].Calc.y -= 2.0f;
    EXPECT_EQ(w.IsFaceCollidingFace(edge, face, 1, 0), 0);
    EXPECT_EQ(w.contacts[0].Length, 0);
    wall.Free();
}

// A mesh body sunk 0.1 into the floor: one contact per welded edge that
// crosses it (four vertical edges and four side diagonals), each once
// although two faces share it; the same with a partition of its cells.
TEST(MeshCollide, MeshBodyEdgesAgainstFaces) {
    for (int level : {0, 2}) {
        FloorWorld f(1, 2, 4);
        CObject3D m;
        const int i = f.Add(MakeMeshBody(m, 1, 1, 1, V3(0.3f, -0.4f, 0.1f), false, level));
        for (int k = 0; k < m.nFaces; k++) {
            const CFace &F = m.Faces[k];
            const CVector c = (F.p0->Stok + F.p1->Stok + F.p2->Stok) / 3.0f;
            ASSERT_GT(c | F.Norm, 0.0f) << "the mesh faces outwards";
        }
        ASSERT_EQ(f.Test(i), 1) << level;
        const auto cs = Contacts(*f.w);
        EXPECT_EQ(cs.size(), 8u) << level;
        for (const auto &c : cs) {
            EXPECT_EQ(c.kind, 3);
            EXPECT_EQ(c.other, 16384);
            EXPECT_NEAR(c.depth, 0.1f, 1e-5f);
            EXPECT_NEAR(c.point.y, 0.0f, 1e-5f);
        }
        for (size_t a = 0; a < cs.size(); a++)
            for (size_t b = a + 1; b < cs.size(); b++) EXPECT_GT((cs[a].point - cs[b].point).Norme(), 1e-3f);
        // Lifted clear of the floor: nothing.
        f.b[0]->position = V3(0.3f, -0.6f, 0.1f);
        Place(*f.b[0]);
        m.Calculate(&f.b[0]->worldMatrix, &f.b[0]->orientationMatrix);
        EXPECT_EQ(f.Test(i), 0);
        f.w->delTemporary(f.b[0].get());
        m.Free();
    }
}

// Two full meshes face to face: the edges of each crossing the faces of
// the other, with the other's face normal or the reversed own one, each
// welded edge once; the same with and without partitions, and with one
// of the two partitioned (its cells near the other body count).
TEST(MeshCollide, FullMeshesFaceToFace) {
    for (const int levels : {0, 22, 20, 2}) {
        const int level = levels;
        auto w = MakeWorld();
        CObject3D ma, mb;
        auto A = MakeMeshBody(ma, 1, 1, 1, V3(0, 0, 0), true, levels / 10);
        auto B = MakeMeshBody(mb, 0.8f, 0.8f, 0.8f, V3(0.85f, 0.05f, 0.03f), true, levels % 10);
        w->NewObject(A.get());
        w->NewObject(B.get());
        w->contacts[0].Free();
        w->hitScratch[0].depth = 4;
        ASSERT_EQ(w->IsObj1CollidingObj2(0, 1, 1, 0), 1) << level;
        EXPECT_EQ(w->hitScratch[0].depth, 0.0f);
        int reversedOwn = 0, downFace = 0, sideFace = 0;
        for (const auto &c : Contacts(*w)) {
            EXPECT_EQ(c.kind, 2);
            EXPECT_EQ(c.other, 1);
            if (c.normal.x < -0.99f) reversedOwn++;   // B's edges through A's +x face
            else if (c.normal.y < -0.99f) downFace++;  // A's diagonal through B's -y face
            else if (c.normal.z > 0.99f) sideFace++;   // ... and through B's +z face
            else ADD_FAILURE() << "normal " << c.normal.x << " " << c.normal.y << " " << c.normal.z;
        }
        EXPECT_EQ(reversedOwn, 8) << level;
        EXPECT_EQ(downFace, 1) << level;
        EXPECT_EQ(sideFace, 1) << level;
        // Only one of them full: the two root boxes meet as boxes.
        B->fullMesh = 0;
        w->contacts[0].Free();
        EXPECT_EQ(w->IsObj1CollidingObj2(0, 1, 1, 0), w->IsPobClosing1CollidingPobClosing2(0, 1, A->pob, B->pob, 0, 0));
        B->fullMesh = 1;
        // Root boxes apart: no face is looked at.
        B->position = V3(3, 0, 0);
        Place(*B);
        EXPECT_EQ(w->IsObj1CollidingObj2(0, 1, 1, 0), 0);
        w->contacts[0].Free();
        w->ResetObjsArray();
        ma.Free();
        mb.Free();
    }
}

// Three boxes stacked on a two-triangle floor mesh come to rest at the
// analytic heights, as Bullet's stack on its triangle-mesh floor does.
TEST(MeshCollide, StackRestsOnMeshFloor) {
    InlineSteps inlined;
    const std::vector<float> start = {-0.6f, -1.75f, -2.9f};
    FloorWorld f(1, 3, 4);
    for (float y : start) f.Add(MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, V3(0.3f, y, 0.1f)));
    for (int s = 0; s < 120; s++) f.w->CalculateScene();
    const std::vector<float> bullet = oracle::StackOnMeshFloor(0.5f, 0.3f, 0.1f, start, 0, 3, 120);
    for (int k = 0; k < 3; k++) {
        const float expected = -0.5f - (float)k;
        EXPECT_NEAR(f.b[k]->position.y, expected, 0.02f) << k;
        EXPECT_NEAR(bullet[k], expected, 0.02f) << k;
        EXPECT_NEAR(f.b[k]->position.x, 0.3f, 0.05f) << k;
        EXPECT_NEAR(f.b[k]->position.z, 0.1f, 0.05f) << k;
    }
}

// A sphere of radius 0.2 thrown at 150 units/s (0.5 per sub-step) at a
// floor of two triangles never ends a step behind it.
TEST(MeshCollide, FastSphereDoesNotPassThinFloor) {
    InlineSteps inlined;
    FloorWorld f(1, 3, 4);
    f.Add(MakeSphereBody(0.2f, 1, V3(0.3f, -1.0f, 0.2f)));
    f.b[0]->velocity = V3(0, 150, 0);
    for (int s = 0; s < 40; s++) {
        f.w->CalculateScene();
        ASSERT_LT(f.b[0]->position.y, 0.0f) << "step " << s;
        ASSERT_TRUE(std::isfinite(f.b[0]->position.x));
    }
}

// Boxes and spheres falling on a 20,000-triangle floor: the pooled step
// gives exactly the inline results.
TEST(MeshCollideThreads, PooledStepsGiveTheInlineResults) {
    CObject3D floor;
    Floor(floor, 100, 10, 0);
    ASSERT_EQ(floor.nFaces, 20000);
    auto run = [&floor](bool pooled) {
        auto w = MakeWorld();
        w->AddMesh(&floor, 0.1f, 0.5f, 12);
        w->meshes[0].AtRest = 1;
        std::vector<std::unique_ptr<CPhysicObject>> bodies;
        for (int k = 0; k < 16; k++) {
            const CVector p = V3(-6.0f + 1.3f * (float)(k % 8), -0.55f, -3.0f + 0.7f * (float)k / 3);
            bodies.push_back(k % 2 ? MakeSphereBody(0.45f, 1, p) : MakeBoxTreeBody(0.4f, 0.4f, 0.4f, 1, p));
            w->NewObject(bodies.back().get());
        }
        const bool saved = PhysicMultithreadToggle;
        PhysicMultithreadToggle = pooled;
        if (pooled) PoolEveryPhase(*w, 4);
        for (int s = 0; s < 10; s++) w->CalculateScene();
        PhysicMultithreadToggle = saved;
        w->meshes[0].Tree.Free();
        std::vector<float> out;
        for (auto &b : bodies) out.insert(out.end(), {b->position.x, b->position.y, b->position.z});
        return out;
    };
    const std::vector<float> inlined = run(false), pooled = run(true);
    floor.Free();
    ASSERT_EQ(inlined.size(), pooled.size());
    for (size_t k = 0; k < inlined.size(); k++) {
        EXPECT_EQ(std::memcmp(&inlined[k], &pooled[k], sizeof(float)), 0) << k;
        EXPECT_LT(inlined[k], 50.0f);
    }
    // The bodies reached the floor and rest on it.
    for (size_t k = 1; k < inlined.size(); k += 3) {
        EXPECT_GT(inlined[k], -0.5f) << k / 3;
        EXPECT_LT(inlined[k], -0.35f) << k / 3;
    }
}

// Scenery that is not marked at rest is placed at every sub-step's pose
// between where it was and where it is at the step's start, the last pose
// (9/10 of the way) staying: still, moved, and creeping after the move.
TEST(MeshCollide, MovedSceneryIsPlacedEverySubStep) {
    InlineSteps inline_;
    for (const CVector start : {V3(0, 0, 0), V3(0.25f, 0.5f, -0.75f)}) {
        auto w = MakeWorld();
        CObject3D floor, expect;
        Floor(floor, 4, 2, 0);
        Floor(expect, 4, 2, 0);
        floor.Coo = start;
        floor.Rot = V3(0, start.x * 40.0f, 0);
        ASSERT_EQ(w->AddMesh(&floor, 0.1f, 0.5f, 4), 1);
        const float f = 9.0f / 10.0f;
        for (int step = 0; step < 3; step++) {
            if (step == 1) floor.Coo.x += 1.0f;
            const CVector from = w->meshes[0].PrevCoo, to = floor.Coo;
            w->CalculateScene();
            const CVector last = from * (1.0f - f) + to * f;
            EXPECT_EQ(0, std::memcmp(&floor.Coo, &last, sizeof(CVector))) << step;
            expect.Coo = last;
            expect.Rot = floor.Rot;
            expect.Calculate();
            float lowX = 1e9f;
            for (int v = 0; v < floor.nVertices; v++) {
                EXPECT_EQ(0, std::memcmp(&floor.Vertices[v].Calc, &expect.Vertices[v].Calc, sizeof(CVector)))
                    << step << " vertex " << v;
                lowX = std::min(lowX, expect.Vertices[v].Calc.x);
            }
            EXPECT_EQ(w->meshes[0].Min.x, lowX) << step;
        }
        w->meshes[0].Tree.Free();
        floor.Free();
        expect.Free();
    }
}
