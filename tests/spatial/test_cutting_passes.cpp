// Face cutting passes: the inside / outside marks of the walks, the pieces
// and corners each cut adds, snapping near corners, the plane passes' depth
// order, and growth of arrays that start too small.
#include "spatial/bsp_volumic.h"

#include <gtest/gtest.h>

namespace {

CBSPNode *CutLeaf(int type) {
    CBSPNode *n = new CBSPNode();
    n->Type = type;
    return n;
}

// Split node of plane a x + b y + c z + d, front outside, back inside.
CBSPNode *CutSplit(float a, float b, float c, float d, CBSPNode *front, CBSPNode *back) {
    CBSPNode *n = new CBSPNode();
    n->Type = BSP_SPLIT;
    n->a = a;
    n->b = b;
    n->c = c;
    n->d = d;
    n->Left = front ? front : CutLeaf(BSP_OUTSIDE);
    n->Right = back ? back : CutLeaf(BSP_INSIDE);
    return n;
}

// A pass fixture: corner and face arrays owned by the test, with room.
struct Work {
    CBSPVolumic t;
    std::vector<CShortVertexMap> v;
    std::vector<CShortFaceMap> f;

    explicit Work(int room = 64) : v((size_t)room), f((size_t)room) {
        t.VerticesMap = v.data();
        t.FacesMap = f.data();
        t.MaxVerticesMap = room;
        t.MaxFacesMap = room;
    }
    ~Work() {
        t.Free();
        t.FreeWorkArrays();
    }
    int Corner(float x, float y, float z, float u = 0, float w = 0) {
        CShortVertexMap c{};
        c.Stok.Init(x, y, z);
        c.Calc.Init(x, y, z);
        c.Map.Init(u, w);
        t.VerticesMap[t.nVerticesMap] = c;
        return t.nVerticesMap++;
    }
    int Face(int a, int b, int c, int16_t nT = 7) {
        CShortFaceMap s{};
        s.i0 = a;
        s.i1 = b;
        s.i2 = c;
        s.p0 = &t.VerticesMap[a];
        s.p1 = &t.VerticesMap[b];
        s.p2 = &t.VerticesMap[c];
        s.nT = nT;
        s.Aux = 99;
        s.Ref = 3;
        t.FacesMap[t.nFacesMap] = s;
        return t.nFacesMap++;
    }
    // Corner pointers agree with indices on every face.
    bool Consistent(const CShortFaceMap *faces, int n) const {
        for (int i = 0; i < n; i++)
            if (faces[i].p0 != &t.VerticesMap[faces[i].i0] || faces[i].p1 != &t.VerticesMap[faces[i].i1] ||
                faces[i].p2 != &t.VerticesMap[faces[i].i2])
                return false;
        return true;
    }
};

TEST(CuttingPasses, WalkMarksWholeFaces) {
    for (bool map : {true, false}) {
        Work w;
        w.t.Root = CutSplit(0, 0, 1, 0, nullptr, nullptr);
        const int a = w.Corner(0, 0, 1), b = w.Corner(1, 0, 1), c = w.Corner(0, 1, 1);
        const int d = w.Corner(0, 0, -1), e = w.Corner(1, 0, -1), g = w.Corner(0, 1, -1);
        const int h = w.Corner(0, 0, SMALLF), i = w.Corner(1, 0, SMALLF), j = w.Corner(0, 1, SMALLF);
        w.Face(a, b, c);  // in front
        w.Face(d, e, g);  // behind
        w.Face(h, i, j);  // every value exactly tau: back
        if (map) w.t.InOut(0, 0, w.t.Root, 1);
        else w.t.InOutNoMap(0, 0, w.t.Root, 1);
        EXPECT_EQ(w.t.FacesMap[0].Mask, -2);
        EXPECT_EQ(w.t.FacesMap[1].Mask, -1);
        EXPECT_EQ(w.t.FacesMap[2].Mask, -1);
        EXPECT_EQ(w.t.nFacesMap, 3);
        EXPECT_EQ(w.t.nVerticesMap, 9);
    }
}

TEST(CuttingPasses, WalkCutsAndCounts) {
    struct Case {
        bool map;
        float z0;        // lone corner's height; the other two at -1
        int faces, corners;
        int16_t slotMask, pieceMask;
    } cases[] = {
        {true, 1, 3, 5, -2, -1},            // lone corner in front: slot outside, pieces inside
        {false, 1, 3, 5, -2, -1},
        {true, 1e-7f, 1, 3, -1, -1},        // both crossings within SMALLF of the lone corner: whole, back
        {false, 1e-7f, 1, 3, -1, -1},       // (within SMALLF3 for the map-free walk too)
        {false, 0.005f, 1, 3, -1, -1},      // within SMALLF3 only: the map-free walk keeps it whole
        {true, 0.005f, 3, 5, -2, -1},       // the mapped walk cuts it
    };
    for (const Case &k : cases) {
        Work w;
        w.t.Root = CutSplit(0, 0, 1, 0, nullptr, nullptr);
        const int a = w.Corner(0, 0, k.z0, 0, 0), b = w.Corner(1, 0, -1, 1, 0), c = w.Corner(0, 1, -1, 0, 1);
        w.Face(a, b, c);
        if (k.map) w.t.InOut(0, 0, w.t.Root, 1);
        else w.t.InOutNoMap(0, 0, w.t.Root, 1);
        SCOPED_TRACE(testing::Message() << "map " << k.map << " z0 " << k.z0);
        ASSERT_EQ(w.t.nFacesMap, k.faces);
        EXPECT_EQ(w.t.nVerticesMap, k.corners);
        EXPECT_EQ(w.t.FacesMap[0].Mask, k.slotMask);
        for (int i = 1; i < w.t.nFacesMap; i++) {
            EXPECT_EQ(w.t.FacesMap[i].Mask, k.pieceMask);
            EXPECT_EQ(w.t.FacesMap[i].nT, 7);
            EXPECT_EQ(w.t.FacesMap[i].Aux, 99);
            EXPECT_EQ(w.t.FacesMap[i].Ref, 3);
            EXPECT_EQ(w.t.FacesMap[i].Cut, 1);
        }
        EXPECT_TRUE(w.Consistent(w.t.FacesMap, w.t.nFacesMap));
        if (k.faces == 3) {
            // Slot (L, X1, X2), then (X2, X1, B), (X2, B, C); crossings at z = 0.
            const CShortFaceMap &s = w.t.FacesMap[0];
            EXPECT_EQ(s.i0, a);
            EXPECT_NEAR(s.p1->Calc.z, 0, 1e-6f);
            EXPECT_NEAR(s.p2->Calc.z, 0, 1e-6f);
            EXPECT_EQ(w.t.FacesMap[1].i0, s.i2);
            EXPECT_EQ(w.t.FacesMap[1].i1, s.i1);
            EXPECT_EQ(w.t.FacesMap[1].i2, b);
            EXPECT_EQ(w.t.FacesMap[2].i1, b);
            EXPECT_EQ(w.t.FacesMap[2].i2, c);
            const float t = k.z0 / (k.z0 + 1);  // I on the lone corner -> B edge
            EXPECT_NEAR(s.p1->Calc.x, t, 1e-5f);
            if (k.map) EXPECT_NEAR(s.p1->Map.x, t, 1e-5f);
            else EXPECT_EQ(s.p1->Map.x, 0.0f);
        }
    }
}

TEST(CuttingPasses, WalkSnapsCrossingToCorner) {
    // The crossing on L -> B falls within SMALLF of B: no corner made for it.
    Work w;
    w.t.Root = CutSplit(0, 0, 1, 0, nullptr, nullptr);
    const int a = w.Corner(0, 0, 1), b = w.Corner(1, 0, -1e-6f), c = w.Corner(0, 1, -1);
    w.Face(a, b, c);
    w.t.InOut(0, 0, w.t.Root, 1);
    EXPECT_EQ(w.t.nFacesMap, 3);
    EXPECT_EQ(w.t.nVerticesMap, 4);  // one new corner
    EXPECT_EQ(w.t.FacesMap[0].i1, b);
    // The map-free walk never snaps.
    Work u;
    u.t.Root = CutSplit(0, 0, 1, 0, nullptr, nullptr);
    const int a2 = u.Corner(0, 0, 1), b2 = u.Corner(1, 0, -1e-6f), c2 = u.Corner(0, 1, -1);
    u.Face(a2, b2, c2);
    u.t.InOutNoMap(0, 0, u.t.Root, 1);
    EXPECT_EQ(u.t.nVerticesMap, 5);
}

TEST(CuttingPasses, WalkThroughTwoLevels) {
    // Slab -1 < x < 1 as two nodes; a long face across both planes ends in
    // pieces, those in the slab inside.
    Work w;
    CBSPNode *inner = CutSplit(-1, 0, 0, -1, nullptr, nullptr);  // x > -1 behind
    w.t.Root = CutSplit(1, 0, 0, -1, nullptr, inner);            // x < 1 behind
    const int a = w.Corner(-3, 0, 0), b = w.Corner(3, 0, 0), c = w.Corner(3, 1, 0);
    w.Face(a, b, c);
    w.t.InOut(0, 0, w.t.Root, 1);
    double inArea = 0, outArea = 0;
    for (int i = 0; i < w.t.nFacesMap; i++) {
        const CShortFaceMap &f = w.t.FacesMap[i];
        ASSERT_TRUE(f.Mask == -1 || f.Mask == -2);
        const double ar = 0.5 * ((f.p1->Calc - f.p0->Calc) ^ (f.p2->Calc - f.p0->Calc)).Norme();
        const CVector g = (f.p0->Calc + f.p1->Calc + f.p2->Calc) * (1.0f / 3);
        EXPECT_EQ(f.Mask == -1, g.x > -1 && g.x < 1) << g.x;
        (f.Mask == -1 ? inArea : outArea) += ar;
    }
    // Triangle (-3,0) (3,0) (3,1): height at x is (x + 3) / 6.
    EXPECT_NEAR(inArea, (2.0 / 6 + 4.0 / 6) / 2 * 2, 1e-4);
    EXPECT_NEAR(inArea + outArea, 3.0, 1e-4);
    EXPECT_TRUE(w.Consistent(w.t.FacesMap, w.t.nFacesMap));
}

TEST(CuttingPasses, PlanePassesByDepth) {
    // Two planes x = 0 and y = 0; a face straddling both.
    for (bool map : {true, false}) {
        Work w;
        w.t.Root = CutSplit(1, 0, 0, 0, nullptr, CutSplit(0, 1, 0, 0, nullptr, nullptr));
        w.t.ListePlans(w.t.Root);
        ASSERT_EQ(w.t.Plans.Length, 2);
        const int a = w.Corner(-1, -1, 0), b = w.Corner(2, -1, 0), c = w.Corner(-1, 2, 0);
        w.Face(a, b, c);
        // The plane at position 1 alone: three pieces; the appended ones are
        // not cut again at the same depth.
        const int one = map ? w.t.CutFacesMap(1, w.t.FacesMap, 1, -1) : w.t.CutFaces(1, w.t.FacesMap, 1, -1);
        EXPECT_EQ(one, 3);
        // From depth 0: the pieces from the first plane meet the second one.
        Work v;
        v.t.Root = CutSplit(1, 0, 0, 0, nullptr, CutSplit(0, 1, 0, 0, nullptr, nullptr));
        v.t.ListePlans(v.t.Root);
        v.Face(v.Corner(-1, -1, 0), v.Corner(2, -1, 0), v.Corner(-1, 2, 0));
        const int n = map ? v.t.CutFacesMap(0, v.t.FacesMap, 1, -1) : v.t.CutFaces(0, v.t.FacesMap, 1, -1);
        EXPECT_GT(n, 3);
        int straddling = 0;
        for (int i = 0; i < n; i++) {
            const CShortFaceMap &f = v.t.FacesMap[i];
            for (int axis = 0; axis < 2; axis++) {
                const float p = (&f.p0->Calc.x)[axis], q = (&f.p1->Calc.x)[axis], r = (&f.p2->Calc.x)[axis];
                if (std::min({p, q, r}) < -1e-4f && std::max({p, q, r}) > 1e-4f) straddling++;
            }
        }
        EXPECT_EQ(straddling, 0);
        EXPECT_TRUE(v.Consistent(v.t.FacesMap, n));
        // Empty plane list: the count is returned unchanged.
        CBSPVolumic e;
        EXPECT_EQ(e.CutFaces(0, v.t.FacesMap, n, 1), n);
    }
}

TEST(CuttingPasses, MappedPlanePassKeepsDegeneratePieces) {
    // A crossing within SMALLF of the lone corner still gives three pieces,
    // two of them with a repeated corner.
    Work w;
    w.t.Root = CutSplit(0, 0, 1, 0, nullptr, nullptr);
    w.t.ListePlans(w.t.Root);
    w.Face(w.Corner(0, 0, 0), w.Corner(1, 0, -1), w.Corner(0, 1, -1));
    const int n = w.t.CutFacesMap(0, w.t.FacesMap, 1, -1);
    ASSERT_EQ(n, 3);
    int repeated = 0;
    for (int i = 0; i < n; i++) {
        const CShortFaceMap &f = w.t.FacesMap[i];
        repeated += f.i0 == f.i1 || f.i1 == f.i2 || f.i0 == f.i2;
    }
    EXPECT_EQ(repeated, 2);
}

TEST(CuttingPasses, ArraysGrowWithTheCuts) {
    // Arrays with no spare room: the walk moves them into larger arrays of
    // the instance's own and keeps every corner pointer valid.
    Work w(0);
    std::vector<CShortVertexMap> v(3 * 200);
    std::vector<CShortFaceMap> f(200);
    w.t.VerticesMap = v.data();
    w.t.FacesMap = f.data();
    w.t.MaxVerticesMap = 3 * 200;
    w.t.MaxFacesMap = 200;
    for (int i = 0; i < 200; i++) {
        const float x = (float)i * 3;
        w.Face(w.Corner(x, 0, 1), w.Corner(x + 1, 0, -1), w.Corner(x, 1, -1));
    }
    w.t.Root = CutSplit(0, 0, 1, 0, nullptr, nullptr);
    w.t.InOut(0, 0, w.t.Root, 1);
    EXPECT_EQ(w.t.nFacesMap, 600);
    EXPECT_EQ(w.t.nVerticesMap, 1000);
    EXPECT_TRUE(w.t.OwnsFacesMap && w.t.OwnsVerticesMap);
    EXPECT_NE(w.t.FacesMap, f.data());
    EXPECT_TRUE(w.Consistent(w.t.FacesMap, w.t.nFacesMap));
    int inside = 0;
    for (int i = 0; i < w.t.nFacesMap; i++) inside += w.t.FacesMap[i].Mask == -1;
    EXPECT_EQ(inside, 400);
    // The caller's arrays are untouched beyond what they held.
    EXPECT_EQ(f[0].Mask, 0);
}

TEST(CuttingPasses, ForeignFaceArrayBoundedByItsRoom) {
    // A face array other than FacesMap can not move: cuts stop when its room
    // (MaxFacesMap) is used up, leaving the rest whole.
    Work w(16);
    std::vector<CShortFaceMap> faces(4);
    for (int i = 0; i < 2; i++) {
        const float x = (float)i * 3;
        const int a = w.Corner(x, 0, 1), b = w.Corner(x + 1, 0, -1), c = w.Corner(x, 1, -1);
        CShortFaceMap s{};
        s.i0 = a;
        s.i1 = b;
        s.i2 = c;
        s.p0 = &w.t.VerticesMap[a];
        s.p1 = &w.t.VerticesMap[b];
        s.p2 = &w.t.VerticesMap[c];
        faces[(size_t)i] = s;
    }
    w.t.MaxFacesMap = 4;
    w.t.Root = CutSplit(0, 0, 1, 0, nullptr, nullptr);
    w.t.ListePlans(w.t.Root);
    const int n = w.t.CutFaces(0, faces.data(), 2, 1);
    EXPECT_EQ(n, 4);  // the first face cut, the second left whole
}

}  // namespace
