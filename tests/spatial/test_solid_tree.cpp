// The solid tree: inside and outside tables of a cube for both signs, a
// one-face tree, an empty tree, coplanar grouping, the plane list, the
// builder's triangle cut at its tolerances, and point tests of spheres,
// tori and an L-shaped prism against CGAL's Side_of_triangle_mesh.
#include "spatial/bsp_volumic.h"

#include "mesh/object3d.h"
#include "solid_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

using solid::Mesh;

namespace {

int CountNodes(const CBSPNode *n, int type) {
    if (!n) return 0;
    int k = n->Type == type;
    if (n->Type == BSP_SPLIT) k += CountNodes(n->Left, type) + CountNodes(n->Right, type);
    return k;
}

TEST(SolidTree, CubeInsideOutsideBothSigns) {
    Mesh cube = solid::Box(2, 2, 2);
    struct Case {
        CVector p;
        bool inside;  // for sign +1
    } cases[] = {
        {MakeVector(0, 0, 0), true},          {MakeVector(0.9f, -0.9f, 0.9f), true},
        {MakeVector(1.5f, 0, 0), false},      {MakeVector(0, -3, 0), false},
        {MakeVector(5, 5, 5), false},         {MakeVector(-1.2f, 0.5f, 0.5f), false},
        {MakeVector(0, 0, 1.0f), false},      // on a face: plane value 0 goes to the front
        {MakeVector(0, 0, 1.0f - 5e-6f), false},  // within SMALLF behind a face: front too
        {MakeVector(0, 0, 0.999f), true},
    };
    for (float sign : {1.0f, -1.0f}) {
        CBSPVolumic t;
        for (int f = 0; f < cube->nFaces; f++) cube->Faces[f].Tag = 0;  // the last build left group numbers
        t.Build(cube.get(), sign, 1.0f);
        ASSERT_NE(t.Root, nullptr);
        for (const Case &c : cases) {
            // Points on or within SMALLF of a face go to the front, which is
            // the inside with sign -1: those are checked with sign +1 only.
            const bool onFace = std::fabs(std::fabs(c.p.z) - 1) <= 1e-5f;
            if (sign < 0 && onFace) continue;
            const bool in = sign > 0 ? c.inside : !c.inside;
            EXPECT_EQ(t.Inside(c.p), in) << sign << " " << c.p.x << "," << c.p.y << "," << c.p.z;
            EXPECT_EQ(t.Outside(c.p), !in);
        }
        // 12 triangles, one group each, all in the tree's chain.
        EXPECT_EQ(CountNodes(t.Root, BSP_SPLIT), 12);
        t.Free();
        EXPECT_EQ(t.Root, nullptr);
    }
    // Build writes the group numbers into the face tags.
    for (int f = 0; f < cube->nFaces; f++) EXPECT_EQ(cube->Faces[f].Tag, f + 1);
}

TEST(SolidTree, OneFaceAndEmptyTrees) {
    Mesh tri(new CObject3D);
    tri->Init(3, 1);
    for (int i = 0; i < 3; i++) tri->Vertices[i] = CVertex{};
    tri->Vertices[0].Stok.Init(0, 0, 0);
    tri->Vertices[1].Stok.Init(0, 0, 1);
    tri->Vertices[2].Stok.Init(1, 0, 0);
    tri->Faces[0] = CFace{};
    tri->Faces[0].Init(0, 1, 2);
    tri->SetFaces();
    tri->CalculateNormals(-1);
    CBSPVolumic t;
    t.Build(tri.get(), 1, 1);
    ASSERT_NE(t.Root, nullptr);
    ASSERT_EQ(t.Root->Type, BSP_SPLIT);
    EXPECT_EQ(t.Root->Left->Type, BSP_OUTSIDE);
    EXPECT_EQ(t.Root->Right->Type, BSP_INSIDE);
    // Normal (P2 - P0) x (P1 - P0) = (1,0,0) x (0,0,1) = (0,-1,0): behind is y > 0,
    // anywhere in the plane's half space.
    EXPECT_TRUE(t.Inside(MakeVector(50, 1, -30)));
    EXPECT_FALSE(t.Inside(MakeVector(0.2f, -1, 0.2f)));
    t.Free();

    // Degenerate faces give no tree: neither inside nor outside.
    tri->Vertices[2].Stok.Init(0, 0, 2);  // collinear corners
    tri->CalculateNormals(-1);
    tri->Faces[0].Tag = 0;
    t.Build(tri.get(), 1, 1);
    EXPECT_EQ(t.Root, nullptr);
    EXPECT_FALSE(t.Inside(MakeVector(0, 0, 0)));
    EXPECT_FALSE(t.Outside(MakeVector(0, 0, 0)));
    CFace *f = &tri->Faces[0];
    EXPECT_FALSE(t.FaceInside(t.Root, f, 1));
    t.ListePlans(t.Root);
    EXPECT_EQ(t.Plans.Length, 0);
    Mesh empty(new CObject3D);
    t.Build(empty.get(), 1, 1);
    EXPECT_EQ(t.Root, nullptr);
}

TEST(SolidTree, CoplanarGroupingAndPlaneList) {
    Mesh cube = solid::Box(2, 2, 2);
    CBSPVolumic plain, grouped;
    grouped.Coplanar = 1;
    plain.Build(cube.get(), 1, 1);
    for (int f = 0; f < cube->nFaces; f++) cube->Faces[f].Tag = 0;
    grouped.Build(cube.get(), 1, 1);
    // Two triangles per side: one node per side with grouping, two without,
    // the second behind the first in the same plane.
    EXPECT_EQ(CountNodes(grouped.Root, BSP_SPLIT), 6);
    EXPECT_EQ(CountNodes(plain.Root, BSP_SPLIT), 12);
    EXPECT_EQ(plain.Root->Right->a, plain.Root->a);
    EXPECT_EQ(plain.Root->Right->d, plain.Root->d);
    // The plane list stores each of the six planes once.
    plain.ListePlans(plain.Root);
    EXPECT_EQ(plain.Plans.Length, 6);
    grouped.ListePlans(grouped.Root);
    EXPECT_EQ(grouped.Plans.Length, 6);
    for (int i = 0; i < plain.Plans.Length; i++) {
        const CPlane p = plain.Plans[i];
        EXPECT_NEAR(p.a * p.a + p.b * p.b + p.c * p.c, 1.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(p.d), 1.0f, 1e-5f);
    }
    // A plane met again facing the other way is the same plane: a slab of
    // two opposite faces seen from the inside of a box within a box.
    CBSPNode *n1 = new CBSPNode{nullptr, nullptr, 0, 0, 1, -1, BSP_SPLIT};
    CBSPNode *n2 = new CBSPNode{nullptr, nullptr, 0, 0, -1, 1, BSP_SPLIT};
    n1->Left = new CBSPNode{};
    n1->Left->Type = BSP_OUTSIDE;
    n1->Right = n2;
    n2->Left = new CBSPNode{};
    n2->Left->Type = BSP_OUTSIDE;
    n2->Right = new CBSPNode{};
    n2->Right->Type = BSP_INSIDE;
    CBSPVolumic t;
    t.Root = n1;
    t.ListePlans(t.Root);
    EXPECT_EQ(t.Plans.Length, 1);
    t.ListePlans(t.Root);  // not emptied first, but no duplicate added
    EXPECT_EQ(t.Plans.Length, 1);
    t.Free();
    EXPECT_EQ(t.Plans.Length, 0);
    plain.Free();
    grouped.Free();
}

TEST(SolidTree, TriangleCutTolerances) {
    // Plane z = 0, normal +z.
    auto cut = [](CVector a, CVector b, CVector c, int *nf, int *nb, float tol = 1.0f) {
        CTriangle t{a, b, c};
        CList<CTriangle> f, k;
        DecoupeTRIANGLE(tol, &t, 0, 0, 1, 0, &f, &k);
        *nf = f.Length;
        *nb = k.Length;
        double area = 0;
        for (CList<CTriangle> *l : {&f, &k})
            for (CElement<CTriangle> *e = l->First; e; e = e->next)
                area += 0.5 * ((e->data.P1 - e->data.P0) ^ (e->data.P2 - e->data.P0)).Norme();
        return area;
    };
    int nf, nb;
    // A corner exactly at the tolerance counts as back.
    cut(MakeVector(0, 0, SMALLF), MakeVector(1, 0, SMALLF), MakeVector(0, 1, SMALLF), &nf, &nb);
    EXPECT_EQ(nf, 0);
    EXPECT_EQ(nb, 1);
    cut(MakeVector(0, 0, 1), MakeVector(1, 0, 1), MakeVector(0, 1, 1), &nf, &nb);
    EXPECT_EQ(nf, 1);
    EXPECT_EQ(nb, 0);
    // A real cut: one piece on the lone corner's side, two on the other; the
    // pieces keep the area.
    const double area = cut(MakeVector(0, 0, 1), MakeVector(1, 0, -1), MakeVector(0, 1, -1), &nf, &nb);
    EXPECT_EQ(nf, 1);
    EXPECT_EQ(nb, 2);
    const double whole = 0.5 * ((MakeVector(1, 0, -2)) ^ (MakeVector(0, 1, -2))).Norme();
    EXPECT_NEAR(area, whole, 1e-5);
    // Both crossings within SMALLF2 of the lone corner: not cut, whole to the
    // majority side.
    cut(MakeVector(0, 0, 1e-4f), MakeVector(1, 0, -1), MakeVector(0, 1, -1), &nf, &nb);
    EXPECT_EQ(nf, 0);
    EXPECT_EQ(nb, 1);
    // Both crossings near the far corners: whole to the lone corner's side.
    cut(MakeVector(0, 0, 1), MakeVector(1, 0, -1e-4f), MakeVector(0, 1, -1e-4f), &nf, &nb);
    EXPECT_EQ(nf, 1);
    EXPECT_EQ(nb, 0);
}

// Random points of the bounding box, tested against CGAL away from the
// surface: points CGAL puts on the boundary, or whose answer changes when
// nudged by 2e-3 along an axis, are skipped.
void CompareWithCgal(CObject3D *m, float extent, const char *name) {
    if (!cgal_oracle::Available()) GTEST_SKIP() << "built without CGAL";
    CBSPVolumic t;
    t.Build(m, 1, 1);
    const cgal_oracle::Soup soup = solid::ToSoup(*m);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-extent, extent);
    std::vector<std::array<double, 3>> pts;
    std::vector<CVector> ours;
    for (int i = 0; i < 10000; i++) {
        const CVector p = MakeVector(u(rng), u(rng), u(rng));
        ours.push_back(p);
        pts.push_back({p.x, p.y, p.z});
        // Neighbours at 2e-3 decide whether p is away from the surface.
        for (int k = 0; k < 6; k++) {
            CVector q = p;
            (&q.x)[k / 2] += (k % 2 ? 2e-3f : -2e-3f);
            pts.push_back({q.x, q.y, q.z});
        }
    }
    const std::vector<int> sides = cgal_oracle::Sides(soup, pts);
    int compared = 0, inside = 0, wrong = 0;
    for (size_t i = 0; i < ours.size(); i++) {
        const int s = sides[i * 7];
        bool away = s != 0;
        for (int k = 1; k < 7 && away; k++) away = sides[i * 7 + (size_t)k] == s;
        if (!away) continue;
        compared++;
        inside += s > 0;
        if (t.Inside(ours[i]) != (s > 0)) wrong++;
        if (t.Outside(ours[i]) != (s < 0)) wrong++;
    }
    EXPECT_EQ(wrong, 0) << name;
    EXPECT_GT(compared, 9000) << name;
    EXPECT_GT(inside, 150) << name;
    t.Free();
}

TEST(SolidTree, InsideMatchesCgalSphere) {
    Mesh s = solid::Ball(1.0f, 16);
    CompareWithCgal(s.get(), 1.2f, "sphere");
}

// The second torus has cut pieces whose snapped crossings make two corners
// equal: they hold no surface and are left out of the tree (as the first
// piece of a cell they would give it a plane the face does not have).
TEST(SolidTree, InsideMatchesCgalTorus) {
    Mesh s = solid::Torus(1.0f, 0.4f, 12);
    CompareWithCgal(s.get(), 1.5f, "torus");
    Mesh t = solid::Torus(2.0f, 0.7f, 16);
    CompareWithCgal(t.get(), 3.0f, "torus 2, 0.7");
}

TEST(SolidTree, InsideMatchesCgalLShape) {
    Mesh s = solid::LShape();
    CompareWithCgal(s.get(), 2.5f, "L");
}

TEST(SolidTree, ChainDeeperThanAStackFrameBudget) {
    // A fine sphere makes a chain of a few thousand nodes: build, walks
    // and release run without recursion.
    Mesh s = solid::Ball(1.0f, 48);
    CBSPVolumic t;
    t.Build(s.get(), 1, 1);
    EXPECT_GT(CountNodes(t.Root, BSP_SPLIT), 4000);
    EXPECT_TRUE(t.Inside(MakeVector(0, 0, 0)));
    EXPECT_TRUE(t.Outside(MakeVector(0, 0, 1.1f)));
    t.ListePlans(t.Root);
    // The two triangles of each band quad share a plane.
    EXPECT_LE(t.Plans.Length, CountNodes(t.Root, BSP_SPLIT));
    EXPECT_GE(t.Plans.Length, CountNodes(t.Root, BSP_SPLIT) / 2);
    t.Free();
}

// The walk of many points at once answers as each point's own walk: on
// convex and holed solids of both signs, for points scattered around, on
// the planes of the tree (ties with the threshold), far away and not
// finite, with thresholds on either side of zero; given the faces'
// corners, also for thin faces along a plane of the tree.
TEST(SolidTree, PointsWalkedTogetherAnswerAsAlone) {
    struct Case {
        const char *name;
        Mesh m;
        float sign;
    };
    std::vector<Case> cases;
    cases.push_back({"sphere", solid::Ball(1.0f, 24), 1});
    cases.push_back({"sphere turned", solid::Ball(1.0f, 24), -1});
    cases.push_back({"torus", solid::Torus(1.0f, 0.4f, 12), 1});
    cases.push_back({"L", solid::LShape(), -1});
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        CBSPVolumic t;
        t.Build(c.m.get(), c.sign, 1);
        // Each point is the centroid of a probe face, as the face walk takes it.
        std::vector<std::array<CVector, 3>> probes;
        for (int i = 0; i < 3001; i++) {
            const CVector p = MakeVector(u(rng), u(rng), u(rng));
            probes.push_back({p, p, p});
        }
        // Corners and face centroids lie on the planes of the tree.
        for (int v = 0; v < c.m->nVertices; v++) {
            const CVector p = c.m->Vertices[v].Calc;
            probes.push_back({p, p, p});
        }
        for (int f = 0; f < c.m->nFaces; f++) {
            const CFace &F = c.m->Faces[f];
            probes.push_back({F.p0->Calc, F.p1->Calc, F.p2->Calc});
        }
        // Thin pieces along a face's plane: two corners in it, the third
        // just beyond the threshold's reach, the centroid within it.
        const float beyond = 2.5f * SMALLF;
        for (int f = 0; f < c.m->nFaces; f++) {
            const CFace &F = c.m->Faces[f];
            for (float side : {-1.0f, 1.0f})
                probes.push_back({F.p0->Calc, F.p1->Calc, F.p2->Calc + F.NormCalc * (side * beyond)});
        }
        // Runs of one such piece, its centroid nearer the plane than the
        // rounding room of a cluster's test: whole clusters of it.
        const CFace &F0 = c.m->Faces[0];
        const CVector n0 = F0.NormCalc * (c.sign * SMALLF);
        for (float side : {-1.0f, 1.0f})
            for (int k = 0; k < 32; k++)
                probes.push_back({F0.p0->Calc + n0 * (side * 1.5f), F0.p1->Calc - n0 * (side * 1.5f),
                                  F0.p2->Calc + n0 * (side * 0.9f)});
        probes.push_back({MakeVector(1e30f, -1e30f, 0), MakeVector(1e30f, -1e30f, 0), MakeVector(1e30f, -1e30f, 0)});
        probes.push_back({MakeVector(NAN, 0, 0), MakeVector(NAN, 0, 0), MakeVector(NAN, 0, 0)});
        std::vector<CVector> pts;
        for (const auto &q : probes) pts.push_back((q[0] + q[1] + q[2]) * (1.0f / 3.0f));
        for (float factor : {-1.0f, 0.0f, 1.0f}) {
            SCOPED_TRACE(factor);
            std::vector<uint8_t> together(pts.size(), 7);
            t.PointsInside(pts.data(), (int)pts.size(), SMALLF * factor, together.data());
            int wrong = 0, inside = 0;
            for (size_t i = 0; i < pts.size(); i++) {
                CFace probe{};
                CVertex corners[3] = {};
                for (int k = 0; k < 3; k++) corners[k].Calc = probes[i][(size_t)k];
                probe.p0 = &corners[0];
                probe.p1 = &corners[1];
                probe.p2 = &corners[2];
                const bool alone = t.FaceInside(t.Root, &probe, factor);
                wrong += together[i] != (alone ? 1 : 0);
                inside += alone;
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(inside, 0);
            EXPECT_LT(inside, (int)pts.size());
            // With the corners, a centroid within the threshold's reach of
            // a plane keeps the threshold only when its corners all lie
            // within that reach; otherwise it goes by its own side.
            std::vector<CVector> corners;
            for (const auto &q : probes) corners.insert(corners.end(), q.begin(), q.end());
            std::vector<uint8_t> byCorners(pts.size(), 7);
            const float threshold = SMALLF * factor, reach = f_abs(threshold);
            t.PointsInside(pts.data(), (int)pts.size(), threshold, byCorners.data(), corners.data());
            int wrongByCorners = 0, moved = 0;
            for (size_t i = 0; i < pts.size(); i++) {
                const CBSPNode *n = t.Root;
                while (n && n->Type == BSP_SPLIT) {
                    auto value = [n](const CVector &p) { return n->a * p.x + n->b * p.y + n->c * p.z + n->d; };
                    const float v = value(pts[i]);
                    bool inPlane = true;
                    for (const CVector &q : probes[i]) inPlane = inPlane && f_abs(value(q)) <= reach;
                    n = v > (f_abs(v) <= reach && !inPlane ? 0.0f : threshold) ? n->Left : n->Right;
                }
                const uint8_t alone = n && n->Type == BSP_INSIDE ? 1 : 0;
                wrongByCorners += byCorners[i] != alone;
                moved += byCorners[i] != together[i];
            }
            EXPECT_EQ(wrongByCorners, 0);
            if (factor != 0.0f) {
                EXPECT_GT(moved, 0);
            }
        }
        t.Free();
    }
    CBSPVolumic empty;
    const CVector p = MakeVector(0, 0, 0);
    uint8_t answer = 7;
    empty.PointsInside(&p, 1, 0, &answer);
    EXPECT_EQ(answer, 0);
}

namespace solid_tree_reference {

struct Group {
    CVector normal;
    std::vector<CTriangle> tris;
};

CBSPNode *Leaf(int type) {
    CBSPNode *n = new CBSPNode();
    n->Type = type;
    return n;
}

// The plain builder: the first group's plane, every later group's
// triangles split by it into a front and a back list, recursively.
CBSPNode *Build(const std::vector<Group> &groups, float tolerance) {
    if (groups.empty()) return nullptr;
    CBSPNode *n = new CBSPNode();
    n->Type = BSP_SPLIT;
    const Group &g0 = groups[0];
    n->a = g0.normal.x;
    n->b = g0.normal.y;
    n->c = g0.normal.z;
    n->d = -(g0.normal | (g0.tris.empty() ? MakeVector(0, 0, 0) : g0.tris[0].P0));
    std::vector<Group> front, back;
    for (size_t k = 1; k < groups.size(); k++) {
        CList<CTriangle> fr, bk;
        for (CTriangle t : groups[k].tris) DecoupeTRIANGLE(tolerance, &t, n->a, n->b, n->c, n->d, &fr, &bk);
        for (auto [list, out] : {std::make_pair(&bk, &back), std::make_pair(&fr, &front)}) {
            if (!list->First) continue;
            Group g{groups[k].normal, {}};
            for (CElement<CTriangle> *e = list->First; e; e = e->next) g.tris.push_back(e->data);
            out->push_back(g);
        }
        fr.Free();
        bk.Free();
    }
    n->Right = back.empty() ? Leaf(BSP_INSIDE) : Build(back, tolerance);
    n->Left = front.empty() ? Leaf(BSP_OUTSIDE) : Build(front, tolerance);
    return n;
}

// Same shape, leaf kinds and plane coefficients, bit for bit.
bool SameTree(const CBSPNode *a, const CBSPNode *b) {
    if (!a || !b) return a == b;
    if (a->Type != b->Type) return false;
    if (a->Type != BSP_SPLIT) return true;
    if (std::memcmp(&a->a, &b->a, 4 * sizeof(float)) != 0) return false;
    return SameTree(a->Left, b->Left) && SameTree(a->Right, b->Right);
}

}  // namespace solid_tree_reference

// The builder's tree is that of the plain algorithm, plane for plane, on
// solids whose planes cut many of the later faces (a torus, an L, two
// spheres' faces together, a soup of crossing triangles), on a fine sphere
// (a long chain, whose nodes the builder finds by place) alone and with a
// crossing sphere's faces after it (the chain's planes cut those), in
// either orientation and with both tolerances.
TEST(SolidTree, BuilderMakesThePlainAlgorithmsTree) {
    using namespace solid_tree_reference;
    struct Case {
        const char *name;
        std::vector<Group> groups;
    };
    auto fromMesh = [](CObject3D *m, float sign, std::vector<Group> &out) {
        m->CalculateNormals(-1);
        m->Calculate();
        m->SetFaces();
        for (int f = 0; f < m->nFaces; f++) {
            const CFace &F = m->Faces[f];
            out.push_back({F.NormCalc * sign, {CTriangle{F.p0->Calc, F.p1->Calc, F.p2->Calc}}});
        }
    };
    std::vector<Case> cases;
    for (float sign : {1.0f, -1.0f}) {
        Case torus{sign > 0 ? "torus" : "torus turned", {}};
        Mesh t = solid::Torus(1.0f, 0.4f, 12);
        fromMesh(t.get(), sign, torus.groups);
        cases.push_back(torus);
        Case two{sign > 0 ? "two spheres" : "two spheres turned", {}};
        Mesh a = solid::Ball(1.0f, 12), b = solid::Ball(0.8f, 10, 0.7f, 0.2f, 0.1f);
        fromMesh(a.get(), sign, two.groups);
        fromMesh(b.get(), sign, two.groups);
        cases.push_back(two);
        Case fine{sign > 0 ? "fine sphere" : "fine sphere turned", {}};
        Mesh f = solid::Ball(1.0f, 14);
        fromMesh(f.get(), sign, fine.groups);
        cases.push_back(fine);
        Case crossed{sign > 0 ? "fine sphere crossed" : "fine sphere crossed turned", fine.groups};
        Mesh g = solid::Ball(0.6f, 8, 0.9f, 0.2f, 0.1f);
        fromMesh(g.get(), sign, crossed.groups);
        cases.push_back(crossed);
        // Specks just outside the fine sphere, each in front of the few
        // planes near it, in their own groups after the sphere's.
        Case specks{sign > 0 ? "fine sphere specks" : "fine sphere specks turned", fine.groups};
        std::mt19937 rng(9);
        std::normal_distribution<float> gauss;
        for (int k = 0; k < 16; k++) {
            CVector u = MakeVector(gauss(rng), gauss(rng), gauss(rng));
            u.Normalise();
            const CVector p = u * 1.01f, e1 = MakeVector(0.01f, 0, 0), e2 = MakeVector(0, 0.01f, 0.004f);
            CVector n = e1 ^ e2;
            n.Normalise();
            specks.groups.push_back({n * sign, {CTriangle{p, p + e1, p + e2}}});
        }
        cases.push_back(specks);
    }
    {
        Case l{"L", {}};
        Mesh m = solid::LShape();
        fromMesh(m.get(), 1, l.groups);
        cases.push_back(l);
    }
    {
        // Crossing triangles, two to a group.
        Case soup{"soup", {}};
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int g = 0; g < 100; g++) {
            const CVector c = MakeVector(u(rng), u(rng), u(rng)), e1 = MakeVector(u(rng), u(rng), u(rng)),
                          e2 = MakeVector(u(rng), u(rng), u(rng));
            CVector n = e1 ^ e2;
            n.Normalise();
            soup.groups.push_back({n, {CTriangle{c, c + e1, c + e2}, CTriangle{c, c + e2, c - e1}}});
        }
        cases.push_back(soup);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (float tolerance : {0.0f, 1.0f}) {
            SCOPED_TRACE(tolerance);
            CList<CTriangles> list;
            for (const Group &g : c.groups) {
                CTriangles *t = list.InsertLast();
                t->Normal = g.normal;
                for (const CTriangle &tri : g.tris) t->Triangles.Add(tri);
            }
            CBSPVolumic tree;
            CBSPNode *fast = tree.BuildNode(&list, tolerance);
            CBSPNode *plain = Build(c.groups, tolerance);
            if (!strstr(c.name, "fine sphere") || strstr(c.name, "crossed")) {
                EXPECT_GT(CountNodes(plain, BSP_SPLIT), (int)c.groups.size());  // later faces were cut
            }
            EXPECT_TRUE(SameTree(fast, plain));
            CBSPVolumic::FreeNode(fast);
            CBSPVolumic::FreeNode(plain);
            for (CElement<CTriangles> *e = list.First; e; e = e->next) e->data.Triangles.Free();
            list.Free();
        }
    }
}

}  // namespace

// A face's box starts from the ±10000 bounds and widens over its three
// corners' calculated positions; the overlap test of a box with the box of
// two points counts touching bounds as overlap.
TEST(SolidTree, FaceBoxAndBoxOverlap) {
    struct BoxCase {
        float c[3][3];
        float lo[3], hi[3];
    } boxes[] = {
        {{{1, 2, 3}, {-1, 5, 0}, {4, -2, 7}}, {-1, -2, 0}, {4, 5, 7}},
        {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}, {0, 0, 0}},
        // Beyond the starting bounds: the box still holds every corner.
        {{{-20000, 1, 1}, {30000, 1, 1}, {0, 1, -15000}}, {-20000, 1, -15000}, {30000, 1, 1}},
    };
    for (const BoxCase &b : boxes) {
        CShortVertexMap v[3] = {};
        for (int i = 0; i < 3; i++) v[i].Calc.Init(b.c[i][0], b.c[i][1], b.c[i][2]);
        // Rest positions are not looked at.
        for (int i = 0; i < 3; i++) v[i].Stok.Init(99999, 99999, 99999);
        CShortFaceMap f = {};
        f.p0 = &v[0];
        f.p1 = &v[1];
        f.p2 = &v[2];
        CVector lo, hi;
        _Box(&f, lo, hi);
        EXPECT_EQ(lo.x, b.lo[0]);
        EXPECT_EQ(lo.y, b.lo[1]);
        EXPECT_EQ(lo.z, b.lo[2]);
        EXPECT_EQ(hi.x, b.hi[0]);
        EXPECT_EQ(hi.y, b.hi[1]);
        EXPECT_EQ(hi.z, b.hi[2]);
    }

    const CVector lo = MakeVector(0, 0, 0), hi = MakeVector(1, 2, 3);
    struct Overlap {
        CVector p, q;
        bool expect;
    } pairs[] = {
        {MakeVector(0.5f, 1, 1), MakeVector(0.5f, 1, 1), true},
        {MakeVector(-5, -5, -5), MakeVector(5, 5, 5), true},      // spans the box
        {MakeVector(1, 2, 3), MakeVector(4, 4, 4), true},         // touches the top corner
        {MakeVector(-1, -1, -1), MakeVector(0, 0, 0), true},      // touches the low corner
        {MakeVector(1.01f, 0, 0), MakeVector(2, 1, 1), false},    // beyond on x
        {MakeVector(0, 2.5f, 0), MakeVector(1, 3, 1), false},     // beyond on y
        {MakeVector(0, 0, 4), MakeVector(1, 1, 3.01f), false},    // beyond on z
        {MakeVector(-1, 0, 0), MakeVector(-0.01f, 1, 1), false},  // below on x
        {MakeVector(0, -2, 0), MakeVector(1, -1, 1), false},      // below on y
        {MakeVector(0, 0, -1), MakeVector(1, 1, -3), false},      // below on z
        // Either order of the two points; one on each side of a bound.
        {MakeVector(2, 1, 1), MakeVector(-2, 1, 1), true},
        // Beyond on x and below on y at once.
        {MakeVector(2, -1, 1), MakeVector(3, -2, 1), false},
    };
    for (const Overlap &o : pairs) {
        SCOPED_TRACE(testing::Message() << o.p.x << "," << o.p.y << "," << o.p.z << " / " << o.q.x << "," << o.q.y
                                        << "," << o.q.z);
        EXPECT_EQ(_BoxBox(lo, hi, o.p, o.q), o.expect);
        EXPECT_EQ(_BoxBox(lo, hi, o.q, o.p), o.expect);
    }
}
