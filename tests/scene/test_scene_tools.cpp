// Picking tests, surface operations and skeleton editing services of the
// scene.
#include "services_fixtures.h"

#include "mesh/edge_tables.h"
#include "physics/physic.h"
#include "scene/skeleton.h"
#include "scene/world_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Face (V0, V1, V2) of a mesh with its world normal along
// (V2 - V0) x (V1 - V0).
struct Triangle {
    CObject3D mesh;
    Triangle(CVector a, CVector b, CVector c) {
        mesh.Init(3, 1);
        mesh.Vertices[0].Calc = a;
        mesh.Vertices[1].Calc = b;
        mesh.Vertices[2].Calc = c;
        mesh.Faces[0].Init(0, 1, 2);
        mesh.SetFaces();
        CVector n = CrossProduct(c - a, b - a);
        n.Normalise();
        mesh.Faces[0].NormCalc = n;
    }
    ~Triangle() { mesh.Free(); }
    CFace *face() { return &mesh.Faces[0]; }
};

}  // namespace

TEST(SceneServices, IntersectFaceCases) {
    ServicesScene s;
    const CVector A = MakeVector(0, 0, 0), B = MakeVector(2, 0, 0), C = MakeVector(0, 0, 2);
    struct Case {
        CVector a, b;
        bool hit;
        const char *what;
    } cases[] = {
        {MakeVector(0.5f, 1, 0.5f), MakeVector(0.5f, -1, 0.5f), true, "through the inside"},
        {MakeVector(0.5f, -1, 0.5f), MakeVector(0.5f, 1, 0.5f), true, "from the other side"},
        {MakeVector(1, 1, 0), MakeVector(1, -1, 0), true, "on an edge"},
        {MakeVector(0, 1, 0), MakeVector(0, -1, 0), true, "on a corner"},
        {MakeVector(3, 1, 3), MakeVector(3, -1, 3), false, "outside"},
        {MakeVector(0.5f, 0, 0.5f), MakeVector(0.5f, -1, 0.5f), false, "ending on the plane"},
        {MakeVector(-1, 0, 0.5f), MakeVector(3, 0, 0.5f), false, "in the plane"},
        {MakeVector(0.5f, 2, 0.5f), MakeVector(0.5f, 1, 0.5f), false, "not reaching it"},
    };
    for (const Case &c : cases) {
        Triangle t(A, B, C);
        s.w->HitPoint.Init(9, 9, 9);
        EXPECT_EQ(s.w->IntersectFace(c.a, c.b, t.face()), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(s.w->HitPoint.y, 0, 1e-6f) << c.what;
        } else {
            EXPECT_EQ(s.w->HitPoint.x, 9) << c.what;
        }
        // Corners listed the other way (normal reversed with them) still
        // hit; only the normal reversed misses.
        Triangle r(A, C, B);
        EXPECT_EQ(s.w->IntersectFace(c.a, c.b, r.face()), c.hit) << c.what;
        t.mesh.Faces[0].NormCalc = -t.mesh.Faces[0].NormCalc;
        if (c.hit && std::string(c.what) == "through the inside") {
            EXPECT_FALSE(s.w->IntersectFace(c.a, c.b, t.face()));
        }
    }
}

TEST(SceneServices, ScreenCircleAndSegmentFoot) {
    ServicesScene s;
    C3DAPIBASE &api = *s.api;
    api.viewMatrix.Id();
    api.projectionMatrix.Id();
    api.screenMatrix.Id();
    api.focal = 100;
    // At depth 10 a size of 1 is a circle of radius 10 pixels.
    const CVector p = MakeVector(50, 40, 10);
    EXPECT_TRUE(s.w->TestCubeVect(p, 1, 55, 40));
    EXPECT_FALSE(s.w->TestCubeVect(p, 1, 60, 40));  // exactly the radius
    EXPECT_FALSE(s.w->TestCubeVect(MakeVector(50, 40, -10), 1, 50, 40));  // behind
    EXPECT_TRUE(s.w->IntSegment(MakeVector(0, 0, 0), MakeVector(2, 0, 0), MakeVector(0, 5, 0)));
    EXPECT_FALSE(s.w->IntSegment(MakeVector(0, 0, 0), MakeVector(2, 0, 0), MakeVector(2, 5, 0)));
    EXPECT_FLOAT_EQ(s.w->SegmentFoot.x, 2);
    EXPECT_FALSE(s.w->IntSegment(MakeVector(0, 0, 0), MakeVector(0, 0, 0), MakeVector(1, 0, 0)));
}

TEST(SceneServices, SurfaceOperations) {
    ServicesScene s;
    s.w->SetInverseCulling(true);
    EXPECT_EQ(s.w->InverseCulling, 1);
    s.w->SetInverseCulling(false);
    EXPECT_EQ(s.w->InverseCulling, 0);
    s.w->ReflectionPlaneFound = 1;
    EXPECT_TRUE(s.w->ReflectionPlane());
    CPhysic *env = nullptr;
    const int ext = s.World(0, 1, 0, 1, 0, 1, 2);
    EXPECT_FALSE(s.w->SetEnvPhysicWater(env));
    s.O(ext)->nPlanes = 1;
    s.O(ext)->Planes[0].Init(0, 1, 0, 2);
    EXPECT_TRUE(s.w->SetEnvPhysicWater(env));
}

namespace {

struct Skeleton {
    CTree tree;
    std::vector<CNode *> nodes;
    CNode *Add(CNode *parent, float x, float y, float z) {
        CNode *n = new CNode(parent, (int)nodes.size());
        n->SetPivot(x, y, z);
        if (parent) parent->Add(n);
        else tree.Root = n;
        nodes.push_back(n);
        return n;
    }
    void Ready() { tree.AllocMatrices((int)nodes.size()); }
};

}  // namespace

TEST(SceneServices, BoneSegmentsOfSmallSkeletons) {
    ServicesScene s;
    CMatrix id;
    id.Id();
    {
        Skeleton k;
        k.Add(nullptr, 1, 2, 3);
        k.Ready();
        s.w->CalcSegmentsNode(&k.tree, k.tree.Root, id, 0);
        ASSERT_EQ(s.w->nBoneSegments, 1);
        EXPECT_EQ(s.w->BoneSegments[0].child, -1);
        EXPECT_EQ(s.w->BoneSegments[0].end.y, 2);
        EXPECT_EQ(s.w->BoneSegments[0].childCount, 1.0f);
    }
    {
        // root -> a -> b with the tip switch: (root, a), (a, b), tip at b,
        // then the leaf record of b.
        Skeleton k;
        CNode *root = k.Add(nullptr, 0, 0, 0);
        CNode *a = k.Add(root, 0, 1, 0);
        k.Add(a, 0, 2, 0);
        k.Ready();
        s.w->TipSwitch = 1;
        s.w->CalcSegmentsNode(&k.tree, k.tree.Root, id, 0);
        ASSERT_EQ(s.w->nBoneSegments, 4);
        const int nodes[4] = {0, 1, 1, 2}, children[4] = {1, 2, -1, -1};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(s.w->BoneSegments[i].node, nodes[i]) << i;
            EXPECT_EQ(s.w->BoneSegments[i].child, children[i]) << i;
        }
        EXPECT_EQ(s.w->BoneSegments[2].start.y, 2);
    }
    {
        // Four levels of 32 children: with the tip switch, 3 records per
        // leaf, more than the 256 of the fixed table.
        Skeleton k;
        CNode *root = k.Add(nullptr, 0, 0, 0);
        CNode *parent = root;
        for (int level = 0; level < 4; level++) {
            CNode *next = nullptr;
            for (int c = 0; c < 31 && k.nodes.size() < 128; c++) next = k.Add(parent, (float)c, (float)level, 0);
            parent = next;
        }
        k.Ready();
        s.w->TipSwitch = 1;
        s.w->CalcSegmentsNode(&k.tree, k.tree.Root, id, 0);
        EXPECT_GT(s.w->nBoneSegments, 256);
        EXPECT_EQ(s.w->BoneSegmentAt(s.w->nBoneSegments - 1)->child, -1);
        EXPECT_EQ(s.w->BoneSegmentAt(s.w->nBoneSegments), nullptr);
    }
    s.w->TipSwitch = 0;
}

// The view ray under a screen point (identity view and projection, a
// 100 x 100 window: the centre looks along +z) against a mesh, a box and
// the joints of a skeleton placed by a matrix.
TEST(SceneServices, PickRayObjectsBoxesAndJoints) {
    ServicesScene s;
    C3DAPIBASE &api = *s.api;
    api.viewMatrix.Id();
    api.effectProjection.Id();
    api.windowWidth = api.windowHeight = 100;
    const CVector eye = MakeVector(0, 0, 0);
    // The ray's far end: 1000 times the point under the pixel.
    struct Ray {
        float x, y;
        int surface;  // pick surface side, -1 the window
        CVector end;
    } rays[] = {
        {50, 50, -1, MakeVector(0, 0, 1000)},
        {75, 25, -1, MakeVector(500, -500, 1000)},
        {100, 100, 200, MakeVector(0, 0, 1000)},
        {150, 50, 200, MakeVector(500, -500, 1000)},
    };
    for (const Ray &r : rays) {
        s.w->PickSurfaceWidth = s.w->PickSurfaceHeight = r.surface;
        const CVector e = s.w->PickRayEnd(r.x, r.y, eye);
        EXPECT_NEAR(e.x, r.end.x, 1e-3f) << r.x << "," << r.y;
        EXPECT_NEAR(e.y, r.end.y, 1e-3f) << r.x << "," << r.y;
        EXPECT_NEAR(e.z, r.end.z, 1e-3f) << r.x << "," << r.y;
    }
    s.w->PickSurfaceWidth = s.w->PickSurfaceHeight = -1;

    struct Target {
        CVector centre;
        float x, y;
        bool hit;
    } targets[] = {
        {MakeVector(0, 0, 10), 50, 50, true},
        {MakeVector(5, 0, 10), 50, 50, false},
        {MakeVector(0, 0, -10), 50, 50, false},   // behind the eye
        {MakeVector(5, 0, 10), 75, 50, true},     // x = 0.5 at depth 10
        {MakeVector(0, -5, 10), 50, 25, true},
    };
    for (const Target &t : targets) {
        SCOPED_TRACE(testing::Message() << t.centre.x << "," << t.centre.y << "," << t.centre.z << " at " << t.x
                                        << "," << t.y);
        EXPECT_EQ(s.w->TestCube(t.centre, 2, 2, 2, t.x, t.y, eye), t.hit);
        CObject3D cube;
        cube.Cube(2, 2, 2);
        CMatrix W, N;
        W.Id();
        W.Translation(t.centre.x, t.centre.y, t.centre.z);
        N.Id();
        cube.Calculate(&W, &N);
        EXPECT_EQ(s.w->GetObject(&cube, t.x, t.y, eye), t.hit);
        cube.Free();
    }

    // Joints at (0, 0, 5) and (3, 0, 5), moved 5 along z by the matrix;
    // marker cubes of side 0.3 x 3.
    Skeleton k;
    CNode *root = k.Add(nullptr, 0, 0, 5);
    k.Add(root, 3, 0, 5);
    k.Ready();
    CMatrix m;
    m.Id();
    m.Translation(0, 0, 5);
    struct Pick {
        float x, y;
        int node;
    } picks[] = {{50, 50, 0}, {65, 50, 1}, {50, 80, -1}, {58, 50, -1}};
    for (const Pick &p : picks) {
        EXPECT_EQ(s.w->SelectNode(&k.tree, m, eye, eye, p.x, p.y, eye, 3.0f), p.node) << p.x << "," << p.y;
        EXPECT_EQ(s.w->TipSwitch, 0);
        EXPECT_EQ(s.w->NodeDisplay, 0);
    }
    EXPECT_EQ(s.w->SelectNode(nullptr, m, eye, eye, 50, 50, eye, 3.0f), -1);
    // The three-argument segment build is the four-argument one with flag 0.
    s.w->CalcSegmentsNode(&k.tree, k.tree.Root, m);
    ASSERT_EQ(s.w->nBoneSegments, 2);
    EXPECT_EQ(s.w->BoneSegments[0].node, 0);
    EXPECT_EQ(s.w->BoneSegments[0].child, 1);
    EXPECT_EQ(s.w->BoneSegments[0].end.x, 3.0f);
    EXPECT_EQ(s.w->BoneSegments[1].node, 1);
    EXPECT_EQ(s.w->BoneSegments[1].child, -1);
}

TEST(SceneServices, WeightsAndBoneCleanUp) {
    ServicesScene s;
    Skeleton k;
    CNode *root = k.Add(nullptr, 0, 0, 0);
    k.Add(root, 2, 0, 0);
    k.Add(root, -2, 0, 0);
    k.Ready();
    CObject3D m;
    m.Init(2, 0);
    m.Vertices[0].Stok.Init(1.9f, 0, 0);
    m.Vertices[1].Stok.Init(0, 5, 0);  // as far from 1 as from 2
    CMatrix id;
    id.Id();
    s.w->AffectationWeights2(&m, &k.tree, id);
    EXPECT_EQ(m.Vertices[0].Bones[0], 1);
    EXPECT_EQ(m.Vertices[0].Bones[1], 0);
    EXPECT_EQ(m.Vertices[0].Bones[2], 2);
    EXPECT_EQ(m.Vertices[1].Bones[1], 1);  // the tie keeps node order
    EXPECT_EQ(m.Vertices[1].Bones[2], 2);
    EXPECT_FLOAT_EQ(m.Vertices[0].Weights[0], 0.6f);
    m.Free();
    // A fan around vertex 0: with two neighbours on bone 5 it keeps its
    // bone, with three it moves; bone numbers of 32 and more are not
    // counted.
    for (int others = 2; others <= 3; others++) {
        CObject3D fan;
        fan.Init(5, 4);
        for (int f = 0; f < 4; f++) fan.Faces[f].Init(0, f + 1, (f + 1) % 4 + 1);
        for (int v = 0; v < 5; v++) fan.Vertices[v].Bones[0] = 1;
        for (int v = 1; v <= others; v++) fan.Vertices[v].Bones[0] = 5;
        fan.Vertices[4].Bones[0] = 200;
        EXPECT_EQ(s.w->Fix_bugs(&fan), others == 3);
        EXPECT_EQ(fan.Vertices[0].Bones[0], others == 3 ? 5 : 1);
        fan.Free();
    }
}

// A quad hanging from its top edge (the least y: the world's up is -y),
// turned 90 degrees about z: the cloth keeps its world shape with its
// rotation folded into the rest positions, pins the top row, and gets one
// spring per edge.
TEST(SceneServices, ClothConversionPinsTheTopAndKeepsTheShape) {
    ServicesScene s;
    CObject3D q;
    q.Init(4, 2);
    q.Vertices[0].Stok.Init(0, 0, 0);
    q.Vertices[1].Stok.Init(1, 0, 0);
    q.Vertices[2].Stok.Init(0, 2, 0);
    q.Vertices[3].Stok.Init(1, 2, 0);
    q.Faces[0].Init(0, 1, 2);
    q.Faces[1].Init(1, 3, 2);
    q.SetFaces();
    q.Coo.Init(0, 5, 0);
    q.Rot.Init(0, 0, 90);
    q.Calculate();
    CVector before[4], rest[4];
    for (int i = 0; i < 4; i++) before[i] = q.Vertices[i].Calc, rest[i] = q.Vertices[i].Stok;
    float lowest = 1e9f;
    for (const CVector &p : before) lowest = std::min(lowest, p.y);

    for (int pass = 0; pass < 2; pass++) {  // converting again starts over, leaking nothing
        if (pass == 1) {
            for (int i = 0; i < 4; i++) q.Vertices[i].Stok = rest[i];
            q.Rot.Init(0, 0, 90);
        }
        s.w->MakeObjectDoingLikeClothe(&q);
        EXPECT_EQ(q.Env, 3);
        EXPECT_EQ(q.Layer, 0);
        EXPECT_EQ(q.Rot.Norme(), 0.0f);
        for (int i = 0; i < 4; i++) {
            const CVertex &v = q.Vertices[i];
            EXPECT_EQ(v.Index, before[i].y < lowest + 0.01f ? 1 : 0) << i;
            EXPECT_NEAR(v.Mass, before[i].y - lowest, 1e-5f) << i;
            EXPECT_EQ(v.Placed.x, rest[i].x);
            EXPECT_EQ(v.Placed.y, rest[i].y);
            EXPECT_EQ(v.Calc.Norme(), 0.0f);
            EXPECT_EQ(q.ClothSpeed[i].Norme(), 0.0f);
            // Rest position turned + position = the world place before.
            EXPECT_NEAR((v.Stok + q.Coo - before[i]).Norme(), 0.0f, 1e-5f) << i;
        }
        ASSERT_NE(q.ClothEdges, nullptr);
        ASSERT_EQ(q.ClothEdges->nList, 5);  // the shared diagonal once
        for (int e = 0; e < 5; e++) {
            const EdgeListElement &el = q.ClothEdges->List[e];
            EXPECT_NEAR(el.length, (rest[el.b] - rest[el.a]).Norme(), 1e-5f);
        }
    }
    EXPECT_EQ(q.Vertices[0].Index + q.Vertices[1].Index + q.Vertices[2].Index + q.Vertices[3].Index, 2);

    // A face naming a vertex the mesh lacks adds no spring.
    q.Faces[1].i1 = 7;
    s.w->MakeObjectDoingLikeClothe(&q);
    EXPECT_EQ(q.ClothEdges->nList, 3);
    q.Faces[1].i1 = 3;  // the face whole again
    // The springs belong to the cloth, not to its geometry: a sleep and a
    // wake (which free and fill the mesh again) and a Free leave them.
    EdgeList *springs = q.ClothEdges;
    EXPECT_GT(q.sleep(), 0);
    q.awake();
    EXPECT_EQ(q.nVertices, 4);
    EXPECT_EQ(q.ClothEdges, springs);
    EXPECT_NE(q.ClothSpeed, nullptr);
    q.Free();
    ASSERT_EQ(q.ClothEdges, springs);
    EXPECT_EQ(springs->nList, 3);
    delete q.ClothEdges;
    q.ClothEdges = nullptr;
}

// The pick ray of a screen point runs from the eye through the view ray's
// point a thousand times as far, with the pick surface's size when one is
// set; it is tested against an object in place or a box made for the test.
TEST(SceneServices, PickRayAgainstAnObjectAndABox) {
    ServicesScene s;
    C3DAPIBASE &api = *s.api;
    api.viewMatrix.Id();
    api.effectProjection.Id();
    api.windowWidth = 800;
    api.windowHeight = 600;
    const CVector eye = MakeVector(0, 0, 0);
    // Identity view and projection: the view ray of (x, y) on a W x H
    // surface passes (2x / W - 1, 2y / H - 1, 1).
    const CVector end = s.w->PickRayEnd(600, 150, eye);
    EXPECT_FLOAT_EQ(end.x, 500);
    EXPECT_FLOAT_EQ(end.y, -500);
    EXPECT_FLOAT_EQ(end.z, 1000);
    CObject3D box;
    box.Cube(1, 1, 1);
    box.Coo.Init(0, 0, 10);
    box.Rot.Init(0, 0, 0);
    box.Calculate();
    struct Case {
        int surfaceW, surfaceH;
        float x, y;
        bool hit;
        const char *what;
    } cases[] = {
        {-1, -1, 400, 300, true, "window centre"},
        {-1, -1, 700, 300, false, "window, to the side"},
        {200, 100, 100, 50, true, "pick surface centre"},
        {200, 100, 400, 300, false, "the window centre is off the pick surface's"},
    };
    for (const Case &c : cases) {
        s.w->PickSurfaceWidth = c.surfaceW;
        s.w->PickSurfaceHeight = c.surfaceH;
        EXPECT_EQ(s.w->GetObject(&box, c.x, c.y, eye), c.hit) << c.what;
        EXPECT_EQ(s.w->TestCube(MakeVector(0, 0, 10), 1, 1, 1, c.x, c.y, eye), c.hit) << c.what;
    }
    s.w->PickSurfaceWidth = s.w->PickSurfaceHeight = -1;
    // A box behind the eye is never met by the ray.
    EXPECT_FALSE(s.w->TestCube(MakeVector(0, 0, -10), 1, 1, 1, 400, 300, eye));
    EXPECT_FALSE(s.w->GetObject(nullptr, 400, 300, eye));
    box.Free();
}

// Joint picking: the first bone record whose cube of node display size x
// size around its start the pick ray meets names the joint; the form with
// no flag fills the same records as flag 0.
TEST(SceneServices, SelectNodeFindsTheJointUnderThePoint) {
    ServicesScene s;
    C3DAPIBASE &api = *s.api;
    api.viewMatrix.Id();
    api.effectProjection.Id();
    api.windowWidth = 800;
    api.windowHeight = 600;
    CMatrix id;
    id.Id();
    Skeleton k;
    CNode *root = k.Add(nullptr, 0, 0, 10);
    k.Add(root, 3, 0, 10);
    k.Ready();
    s.w->NodeDisplaySize = 1.0f;
    s.w->TipSwitch = 1;
    s.w->NodeDisplay = 1;
    const CVector eye = MakeVector(0, 0, 0);
    struct Case {
        float x, y, size;
        int joint;
        const char *what;
    } cases[] = {
        {400, 300, 1, 0, "the root at the centre"},
        {520, 300, 1, 1, "the child at (3, 0, 10)"},   // 2 x / 800 - 1 = 0.3
        {460, 300, 1, -1, "between the two"},          // x = 1.5 at depth 10
        {460, 300, 4, 0, "between them with cubes of four"},
        {400, 50, 1, -1, "above both"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(s.w->SelectNode(&k.tree, id, eye, eye, c.x, c.y, eye, c.size), c.joint) << c.what;
    EXPECT_EQ(s.w->TipSwitch, 0);
    EXPECT_EQ(s.w->NodeDisplay, 0);
    EXPECT_EQ(s.w->SelectNode(nullptr, id, eye, eye, 400, 300, eye, 1), -1);
    s.w->nBoneSegments = 0;
    s.w->CalcSegmentsNode(&k.tree, k.tree.Root, id);
    ASSERT_EQ(s.w->nBoneSegments, 2);  // (root, child) and the child's leaf record
    EXPECT_EQ(s.w->BoneSegments[0].node, 0);
    EXPECT_EQ(s.w->BoneSegments[1].node, 1);
}

// The node array of a skeleton block: its 32 records deleted and forgotten.
TEST(SceneServices, FreeNodeArrayEmptiesEveryEntry) {
    CNode *nodes[32];
    for (int k = 0; k < 32; k++) nodes[k] = k % 3 ? new CNode(nullptr, k) : nullptr;
    WOXFREENODEARRAY(nodes);
    for (int k = 0; k < 32; k++) EXPECT_EQ(nodes[k], nullptr) << k;
    WOXFREENODEARRAY(nullptr);
}
