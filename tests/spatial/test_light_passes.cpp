// Light passes and their cutting kernels: floors cut along the shadows of
// occluders, the light bits of the faces, the facing tests, the failure of
// the re-merge, and the kernels' shared cut vertices, distinct planes and
// early-stopping walk.
#include "light_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

using namespace lightfix;

namespace {

const CVector kLight = {0, 10, 0};

// A floor of 10 x 10 at y = 0 in 200 faces facing +y.
void Floor(CObject3D &floor) { floor.Grid(10, 10, 10); }

// One square occluder of side s at height h centred on (x, z).
void Occluder(CBSPLight &light, float x, float z, float h, float s, CVector L = kLight, bool day = false) {
    AddOccluder(light, Square(V(x, h, z), V(1, 0, 0), V(0, 0, 1), s), L, day);
}

double FaceArea(const CObject3D *m, const CFace &f) {
    const CVector a = m->Vertices[f.i0].Calc, b = m->Vertices[f.i1].Calc, c = m->Vertices[f.i2].Calc;
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
    return 0.5 * std::sqrt(x * x + y * y + z * z);
}

double AreaWithBit(CObject3D *m, int bit, bool with = true) {
    m->Calculate();
    double area = 0;
    for (int i = 0; i < m->nFaces; i++)
        if (((m->Faces[i].Tag & bit) != 0) == with) area += FaceArea(m, m->Faces[i]);
    return area;
}

CVector Centre(const CObject3D *m, const CFace &f) {
    return (m->Vertices[f.i0].Calc + m->Vertices[f.i1].Calc + m->Vertices[f.i2].Calc) * (1.0f / 3.0f);
}

// Every face whose centre lies inside the square |x - cx|, |z - cz| < h
// lacks the bit and every face outside it has it (faces within 1e-3 of the
// square's border are not judged).
void ExpectShadowSquare(CObject3D *m, int bit, float cx, float cz, float h) {
    m->Calculate();
    for (int i = 0; i < m->nFaces; i++) {
        const CVector c = Centre(m, m->Faces[i]);
        const float dx = std::fabs(c.x - cx), dz = std::fabs(c.z - cz);
        if (std::fabs(dx - h) < 1e-3f || std::fabs(dz - h) < 1e-3f) continue;
        const bool inside = dx < h && dz < h;
        EXPECT_EQ((m->Faces[i].Tag & bit) != 0, !inside) << "face " << i << " at " << c.x << "," << c.z;
    }
}

void ExpectWorkListsEmpty(const CBSPLight &light) {
    EXPECT_EQ(light.WorkVertices.Length, 0);
    EXPECT_EQ(light.LitFaces.Length, 0);
    EXPECT_EQ(light.ShadowFaces.Length, 0);
    EXPECT_EQ(light.CutResult.Length, 0);
    EXPECT_EQ(light.ToCut.Length, 0);
    EXPECT_EQ(light.TreePlanes.Length, 0);
    EXPECT_EQ(light.VertexCount, 0);
}

// Work vertices at the given world positions; their pointers by index.
std::vector<CVertex *> WorkVertices(CBSPLight &light, const std::vector<CVector> &at) {
    std::vector<CVertex *> p;
    for (const CVector &c : at) {
        CVertex v{};
        v.Stok = c;
        v.Calc = c;
        p.push_back(light.WorkVertices.Add(v));
    }
    return p;
}

CShortFace Face(const std::vector<CVertex *> &p, int a, int b, int c) {
    CShortFace f;
    f.i0 = a;
    f.i1 = b;
    f.i2 = c;
    f.p0 = p[(size_t)a];
    f.p1 = p[(size_t)b];
    f.p2 = p[(size_t)c];
    return f;
}

// Fails the re-merge from the given call on.
int remergeCalls = 0, remergeFailFrom = 0;
CObject3D *FailingRemerge(CObject3D *mesh, int n) {
    return ++remergeCalls >= remergeFailFrom ? nullptr : mesh->OptimizeMeshBooleanTag(n);
}

// A re-merge whose result covers more than its input.
CObject3D *GrowingRemerge(CObject3D *mesh, int n) {
    CObject3D *r = mesh->OptimizeMeshBooleanTag(n);
    if (r && r->nFaces > 0) r->Vertices[r->Faces[0].i0].Stok.x -= 0.5f;
    return r;
}

}  // namespace

TEST(LightPasses, FloorUnderOneOccluder) {
    CObject3D floor;
    Floor(floor);
    CBSPLight light;
    Occluder(light, 0, 0, 1, 1);  // shadow of side 10 / 9 on the floor
    TRIANGULARISATION_ERROR = 0;
    CObject3D *r = light.BspApply(&floor, 1, kLight);
    const double shadow = (10.0 / 9.0) * (10.0 / 9.0);
    EXPECT_NEAR(AreaWithBit(r, 1), 100.0 - shadow, 1e-4);
    EXPECT_NEAR(AreaWithBit(r, 1, false), shadow, 1e-4);
    ExpectShadowSquare(r, 1, 0, 0, 5.0f / 9.0f);
    for (int i = 0; i < r->nFaces; i++) EXPECT_TRUE(r->Faces[i].Tag == 0 || r->Faces[i].Tag == 1);
    EXPECT_LT(r->nFaces, 300);  // welded and re-merged, not left in slivers
    EXPECT_EQ(TRIANGULARISATION_ERROR.load(), 0);
    ExpectWorkListsEmpty(light);
    // The input's box is rewritten; its geometry is not.
    EXPECT_FLOAT_EQ(floor.Box[0], -5.0f);
    EXPECT_FLOAT_EQ(floor.Box[1], 5.0f);
    EXPECT_FLOAT_EQ(floor.Box[2], 0.0f);
    EXPECT_FLOAT_EQ(floor.Box[3], 0.0f);
    EXPECT_EQ(floor.nFaces, 200);
    Release(r);
    floor.Free();
}

TEST(LightPasses, BitsOfPassesInARow) {
    // Bit 1 with one light, then bit 2 with another whose occluder shadows
    // another part of the floor; a face ends with the bits of the lights
    // that reach it. Bit 1 first drops every earlier tag.
    CObject3D floor;
    Floor(floor);
    for (int i = 0; i < floor.nFaces; i++) floor.Faces[i].Tag = 6;
    CBSPLight first, second;
    Occluder(first, -2, -2, 1, 1);
    const CVector L2 = V(2, 10, 2);
    Occluder(second, 2, 2, 5, 2, L2);  // shadow of side 4 around (2, 2)
    CObject3D *a = first.BspApply(&floor, 1, kLight);
    ExpectShadowSquare(a, 1, -2.0f * 10 / 9, -2.0f * 10 / 9, 5.0f / 9.0f);
    for (int i = 0; i < a->nFaces; i++) EXPECT_EQ(a->Faces[i].Tag & ~1, 0);
    CObject3D *b = second.BspApply(a, 2, L2);
    ExpectShadowSquare(b, 1, -2.0f * 10 / 9, -2.0f * 10 / 9, 5.0f / 9.0f);
    ExpectShadowSquare(b, 2, 2, 2, 2);
    EXPECT_NEAR(AreaWithBit(b, 2), 100.0 - 16.0, 1e-4);
    EXPECT_NEAR(AreaWithBit(b, 1), 100.0 - (10.0 / 9.0) * (10.0 / 9.0), 1e-4);
    Release(a);
    Release(b);
    floor.Free();
}

TEST(LightPasses, MeshesOutsideOrFacingAway) {
    // No shadow reaches the cube: every face keeps the bit, those turned
    // away from the light too.
    CObject3D cube;
    cube.Cube2(1, 1, 1);
    CBSPLight light;
    Occluder(light, 100, 0, 5, 1);
    CObject3D *r = light.BspApply(&cube, 1, kLight);
    ASSERT_EQ(r->nFaces, 12);
    for (int i = 0; i < r->nFaces; i++) EXPECT_EQ(r->Faces[i].Tag, 1);
    Release(r);
    // A light without trees gives the same.
    CBSPLight none;
    r = none.BspApply(&cube, 2, kLight);
    for (int i = 0; i < r->nFaces; i++) EXPECT_EQ(r->Faces[i].Tag, 2);
    Release(r);
    cube.Free();

    // A floor facing down, under an occluder that the box test finds: every
    // face loses the bit.
    CObject3D down;
    down.Plane(5);
    CBSPLight over;
    Occluder(over, 0, 0, 1, 1);
    r = over.BspApply(&down, 1, kLight);
    ASSERT_EQ(r->nFaces, 2);
    for (int i = 0; i < r->nFaces; i++) EXPECT_EQ(r->Faces[i].Tag, 0);
    Release(r);
    down.Free();
}

TEST(LightPasses, ShadowBetweenPiecesDropsTheCut) {
    // Two strips of floor left and right of the shadow: the tree's planes
    // cross them, yet no piece is shadowed, so the mesh comes back whole.
    CObject3D m;
    m.Init(8, 4);
    const float xs[2][2] = {{-5, -3}, {3, 5}};
    for (int k = 0; k < 2; k++) {
        m.Vertices[4 * k + 0].Stok.Init(xs[k][0], 0, -1);
        m.Vertices[4 * k + 1].Stok.Init(xs[k][1], 0, -1);
        m.Vertices[4 * k + 2].Stok.Init(xs[k][1], 0, 1);
        m.Vertices[4 * k + 3].Stok.Init(xs[k][0], 0, 1);
        m.Carre(2 * k, 4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3);
    }
    m.SetFaces();
    m.CalculateNormals(-1);
    for (int i = 0; i < 4; i++) m.Faces[i].Tag = 1;
    CBSPLight light;
    Occluder(light, 0, 0, 1, 1);
    CObject3D *r = light.RootApply(light.Trees[0], &m, 1, kLight);
    EXPECT_EQ(r->nFaces, 4);
    EXPECT_EQ(r->nVertices, 8);
    for (int i = 0; i < 4; i++) EXPECT_EQ(r->Faces[i].Tag, 1);
    ExpectWorkListsEmpty(light);
    Release(r);
    m.Free();
}

TEST(LightPasses, OneTreeOrdersShadowedFacesFirst) {
    CObject3D floor;
    Floor(floor);
    for (int i = 0; i < floor.nFaces; i++) floor.Faces[i].Tag = 1;
    // One face without the bit and one with a vanishing normal.
    floor.Faces[0].Tag = 0;
    floor.Faces[1].Norm.Init(0, 0, 0);
    CBSPLight light;
    Occluder(light, 0, 0, 1, 1);
    CObject3D *r = light.RootApply(light.Trees[0], &floor, 1, kLight);
    EXPECT_EQ(floor.Faces[0].Tag2, 1);   // kept from the cut: the light does not reach it
    EXPECT_EQ(floor.Faces[1].Tag2, -1);  // cut and sorted whatever its facing
    EXPECT_EQ(floor.Faces[2].Tag2, 0);
    bool litSeen = false;
    int lit = 0;
    for (int i = 0; i < r->nFaces; i++) {
        const bool isLit = r->Faces[i].Tag & 1;
        if (litSeen) {
            EXPECT_TRUE(isLit) << "shadowed face " << i << " after a lit one";
        }
        litSeen = litSeen || isLit;
        lit += isLit;
    }
    EXPECT_GT(lit, 150);
    // Before the weld, every cut vertex is shared by the faces on both sides
    // of its edge: the grid's vertices and one vertex per cut edge, no two
    // at one place (a cut per face would make twice as many).
    EXPECT_LE(r->nVertices, 121 + 100);
    int twins = 0;
    for (int i = 0; i < r->nVertices; i++)
        for (int j = i + 1; j < r->nVertices; j++)
            twins += (r->Vertices[i].Stok - r->Vertices[j].Stok).Norme2() < 1e-12f;
    EXPECT_EQ(twins, 0);
    EXPECT_NEAR(AreaWithBit(r, 1) + AreaWithBit(r, 1, false), 100.0, 1e-4);
    Release(r);
    floor.Free();
}

TEST(LightPasses, DaylightFacingByCalculatedNormal) {
    const CVector D = V(0, -1, 0);  // the daylight travels down
    CBSPLight day;
    Occluder(day, 0, 0, 2, 1, D, true);
    CObject3D floor;
    Floor(floor);
    CObject3D *r = day.BspDirectionnalApply(&floor, 1, D);
    EXPECT_NEAR(AreaWithBit(r, 1), 99.0, 1e-4);
    ExpectShadowSquare(r, 1, 0, 0, 0.5f);
    Release(r);
    floor.Free();
    // A floor facing down turned over by its placement faces the daylight:
    // the facing test reads the calculated normal.
    CObject3D down;
    down.Plane(5);
    down.Rot.Init(180, 0, 0);
    r = day.BspDirectionnalApply(&down, 1, D);
    EXPECT_NEAR(AreaWithBit(r, 1), 99.0, 1e-3);
    Release(r);
    down.Rot.Init(0, 0, 0);
    r = day.BspDirectionnalApply(&down, 1, D);
    EXPECT_NEAR(AreaWithBit(r, 1), 0.0, 1e-6);
    Release(r);
    down.Free();
}

TEST(LightPasses, FailedRemergeKeepsThePreviousResult) {
    CObject3D floor;
    Floor(floor);
    CBSPLight light;
    Occluder(light, -2, -2, 1, 1);
    Occluder(light, 2, 2, 1, 1);
    TRIANGULARISATION_ERROR = 0;
    remergeCalls = 0;
    remergeFailFrom = 2;  // the first tree's re-merge works, the second's fails
    CObject3D *(*saved)(CObject3D *, int) = BspLightRemerge;
    BspLightRemerge = FailingRemerge;
    CObject3D *r = light.BspApply(&floor, 1, kLight);
    BspLightRemerge = saved;
    EXPECT_EQ(TRIANGULARISATION_ERROR.load(), 1);
    const double shadow = (10.0 / 9.0) * (10.0 / 9.0);
    EXPECT_NEAR(AreaWithBit(r, 1), 100.0 - shadow, 1e-4);  // only the first tree's shadow
    ExpectShadowSquare(r, 1, -2.0f * 10 / 9, -2.0f * 10 / 9, 5.0f / 9.0f);
    Release(r);
    // Only a null re-merge fails: one that gives back another surface is
    // taken as it is, and both trees' shadows stay.
    TRIANGULARISATION_ERROR = 0;
    BspLightRemerge = GrowingRemerge;
    r = light.BspApply(&floor, 1, kLight);
    BspLightRemerge = saved;
    EXPECT_EQ(TRIANGULARISATION_ERROR.load(), 0);
    EXPECT_LT(r->nFaces, 200);
    EXPECT_GT(AreaWithBit(r, 1, false), 1.5 * shadow);
    Release(r);
    // With the re-merge switched off the cuts are not used at all.
    OPTIMIZE = 0;
    r = light.BspApply(&floor, 1, kLight);
    OPTIMIZE = 1;
    EXPECT_EQ(r->nFaces, 200);
    EXPECT_NEAR(AreaWithBit(r, 1), 100.0, 1e-4);
    Release(r);
    TRIANGULARISATION_ERROR = 0;
    floor.Free();
}

// A floor of 100 x 100 in 71 x 71 cells under 50 occluders: one shadow
// lies in a pocket between two bridges of the re-merge's outline, whose
// every point it sees recurs; it is joined there rather than dropped and
// covered by the lit faces, so the floor keeps its whole area once, partly
// shadowed. A later re-merge fails (null): that tree's cut is dropped and
// the error flag set.
TEST(LightPasses, ManyOccludersKeepTheWholeFloor) {
    const CVector L = V(0.3f, 40.0f, -0.2f);
    CBSPLight light;
    std::mt19937 rng(7u);
    std::uniform_real_distribution<float> U(-1, 1);
    for (int k = 0; k < 50; k++) {
        const float x = 40 * U(rng), z = 40 * U(rng), y = 6 + 3 * U(rng), h = 1 + 0.5f * (U(rng) + 1);
        AddOccluder(light, {V(x - h, y, z - h), V(x - h, y, z + h), V(x + h, y, z + h), V(x + h, y, z - h)}, L);
    }
    CObject3D floor;
    floor.Grid(100, 100, 71);
    TRIANGULARISATION_ERROR = 0;
    CObject3D *r = light.BspApply(&floor, 1, L);
    const double lit = AreaWithBit(r, 1), shadowed = AreaWithBit(r, 1, false);
    EXPECT_NEAR(lit + shadowed, 10000.0, 0.05);
    EXPECT_GT(shadowed, 0.0);
    EXPECT_EQ(TRIANGULARISATION_ERROR.load(), 1);
    Release(r);
    TRIANGULARISATION_ERROR = 0;
    floor.Free();
}

TEST(LightPasses, NearlyStraightOutlineKeepsTheShadow) {
    // The front edge's middle point set delta inwards: the re-merge may
    // drop it as nearly straight, which moves the lit area, and the
    // occluder's shadow of side 4 stays.
    const float deltas[] = {0.0f, 1e-4f, 1e-3f, 1e-2f};
    for (float delta : deltas) {
        SCOPED_TRACE(delta);
        CObject3D floor;
        floor.Grid(10, 10, 2);
        floor.Vertices[1].Stok.z += delta;  // (0, 0, -5), between corners 10 apart
        CBSPLight light;
        Occluder(light, 0, 0, 5, 2);
        TRIANGULARISATION_ERROR = 0;
        CObject3D *r = light.BspApply(&floor, 1, kLight);
        EXPECT_NEAR(AreaWithBit(r, 1, false), 16.0, 1e-3);
        EXPECT_EQ(TRIANGULARISATION_ERROR.load(), 0);
        Release(r);
        floor.Free();
    }
    TRIANGULARISATION_ERROR = 0;
}

TEST(LightPasses, OlderPassRaisesTheLitFaces) {
    CObject3D floor;
    Floor(floor);
    CBSPLight light;
    Occluder(light, 0, 0, 1, 1);
    CObject3D *r = light.Apply(&floor, 4, kLight);
    const double shadow = (10.0 / 9.0) * (10.0 / 9.0);
    EXPECT_NEAR(AreaWithBit(r, 4), 100.0 - shadow, 1e-4);
    ExpectShadowSquare(r, 4, 0, 0, 5.0f / 9.0f);
    EXPECT_NEAR(r->Faces[r->nFaces - 1].Norm.y, 1.0f, 1e-5);  // normals computed
    ExpectWorkListsEmpty(light);
    Release(r);
    floor.Free();
}

TEST(LightPasses, CutSharesVerticesAcrossEdges) {
    // A unit square in two faces, cut by x = 0.5: the diagonal's cut vertex
    // is made once and used by both faces.
    CBSPLight light;
    auto p = WorkVertices(light, {V(0, 0, 0), V(1, 0, 0), V(1, 0, 1), V(0, 0, 1)});
    CList<CShortFace> faces;
    faces.Add(Face(p, 0, 1, 2));
    faces.Add(Face(p, 0, 2, 3));
    CPlane x;
    x.Init(1, 0, 0, -0.5f);
    light.TreePlanes.Add(x);
    light.CutFacesFast(0, &faces, faces.Length, -1.0f);
    EXPECT_EQ(light.WorkVertices.Length, 7);
    ASSERT_EQ(light.CutResult.Length, 6);
    int atCentre = 0;
    double area = 0;
    for (CShortFace *f = light.CutResult.GetFirst(); f; f = light.CutResult.GetNext()) {
        for (CVertex *v : {f->p0, f->p1, f->p2})
            if (std::fabs(v->Calc.x - 0.5f) < 1e-6f && std::fabs(v->Calc.z - 0.5f) < 1e-6f) atCentre++;
        // Indices and pointers name the same work vertices.
        int i = 0;
        for (CElement<CVertex> *e = light.WorkVertices.First; e; e = e->next, i++) {
            if (&e->data == f->p0) {
                EXPECT_EQ(i, f->i0);
            }
            if (&e->data == f->p1) {
                EXPECT_EQ(i, f->i1);
            }
            if (&e->data == f->p2) {
                EXPECT_EQ(i, f->i2);
            }
        }
        const CVector n = CrossProduct(f->p2->Calc - f->p0->Calc, f->p1->Calc - f->p0->Calc);
        EXPECT_GE(n.y, 0.0f);  // every piece keeps the winding
        area += 0.5 * n.Norme();
        // Each piece lies on one side of the plane.
        float lo = 1e9f, hi = -1e9f;
        for (CVertex *v : {f->p0, f->p1, f->p2}) {
            lo = std::fmin(lo, v->Calc.x - 0.5f);
            hi = std::fmax(hi, v->Calc.x - 0.5f);
        }
        EXPECT_TRUE(lo >= -1e-6f || hi <= 1e-6f);
    }
    EXPECT_GE(atCentre, 4);  // the shared vertex is a corner of pieces of both faces
    EXPECT_NEAR(area, 1.0, 1e-5);

    // No plane: the faces are only copied.
    CBSPLight empty;
    auto q = WorkVertices(empty, {V(0, 0, 0), V(1, 0, 0), V(1, 0, 1)});
    CList<CShortFace> one;
    one.Add(Face(q, 0, 1, 2));
    empty.CutFacesFast(0, &one, 1, -1.0f);
    EXPECT_EQ(empty.CutResult.Length, 1);
    EXPECT_EQ(empty.WorkVertices.Length, 3);
}

TEST(LightPasses, CutToleranceCases) {
    struct Case {
        const char *what;
        std::vector<CVector> corners;
        int pieces, added, invalid;
    } cases[] = {
        {"up to 1e-5 behind the plane", {V(-0.9e-5f, 0, 0), V(1, 0, 0), V(-0.5e-5f, 0, 1)}, 1, 0, 0},
        {"within 0.001 of a corner on one edge", {V(-1, 0, 0), V(1999, 0, 0), V(1, 0, 1)}, 3, 1, 1},
        {"through the middle", {V(-1, 0, 0), V(1, 0, 0), V(1, 0, 1)}, 3, 2, 0},
    };
    for (const Case &c : cases) {
        CBSPLight light;
        auto p = WorkVertices(light, c.corners);
        CList<CShortFace> faces;
        faces.Add(Face(p, 0, 1, 2));
        CPlane x;
        x.Init(1, 0, 0, 0);
        light.TreePlanes.Add(x);
        light.CutFacesFast(0, &faces, 1, -1.0f);
        EXPECT_EQ(light.CutResult.Length, c.pieces) << c.what;
        EXPECT_EQ(light.WorkVertices.Length, 3 + c.added) << c.what;
        int invalid = 0;
        for (CShortFace *f = light.CutResult.GetFirst(); f; f = light.CutResult.GetNext()) invalid += !Valid(f);
        EXPECT_EQ(invalid, c.invalid) << c.what;
    }
}

// The older cutter gives the pieces the plane-by-plane cutter gives, from
// plane k on, sharing cut vertices alike, and appends them to what the
// result list already holds.
TEST(LightPasses, OlderCutterMatchesAndAppends) {
    struct Case {
        const char *what;
        std::vector<CVector> corners;
        std::vector<std::array<int, 3>> faces;
        std::vector<std::array<float, 4>> planes;
        int k;
        int pieces, added;
    } cases[] = {
        {"up to 1e-5 behind the plane", {V(-0.9e-5f, 0, 0), V(1, 0, 0), V(-0.5e-5f, 0, 1)}, {{0, 1, 2}},
         {{1, 0, 0, 0}}, 0, 1, 0},
        {"within 0.001 of a corner on one edge", {V(-1, 0, 0), V(1999, 0, 0), V(1, 0, 1)}, {{0, 1, 2}},
         {{1, 0, 0, 0}}, 0, 3, 1},
        {"through the middle", {V(-1, 0, 0), V(1, 0, 0), V(1, 0, 1)}, {{0, 1, 2}}, {{1, 0, 0, 0}}, 0, 3, 2},
        {"square by x = 0.5", {V(0, 0, 0), V(1, 0, 0), V(1, 0, 1), V(0, 0, 1)}, {{0, 1, 2}, {0, 2, 3}},
         {{1, 0, 0, -0.5f}}, 0, 6, 3},
        {"square by two planes", {V(0, 0, 0), V(1, 0, 0), V(1, 0, 1), V(0, 0, 1)}, {{0, 1, 2}, {0, 2, 3}},
         {{1, 0, 0, -0.5f}, {0, 0, 1, -0.25f}}, 0, 0, 0},
        {"square from the second plane", {V(0, 0, 0), V(1, 0, 0), V(1, 0, 1), V(0, 0, 1)},
         {{0, 1, 2}, {0, 2, 3}}, {{1, 0, 0, -0.5f}, {0, 0, 1, -0.25f}}, 1, 0, 0},
        {"past the last plane", {V(-1, 0, 0), V(1, 0, 0), V(1, 0, 1)}, {{0, 1, 2}}, {{1, 0, 0, 0}}, 1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CBSPLight older, fast;
        auto p = WorkVertices(older, c.corners);
        auto q = WorkVertices(fast, c.corners);
        CList<CShortFace> a, b;
        for (const auto &f : c.faces) {
            a.Add(Face(p, f[0], f[1], f[2]));
            b.Add(Face(q, f[0], f[1], f[2]));
        }
        for (const auto &pl : c.planes) {
            CPlane x;
            x.Init(pl[0], pl[1], pl[2], pl[3]);
            older.TreePlanes.Add(x);
            fast.TreePlanes.Add(x);
        }
        // A face already in the result stays first.
        CShortFace kept = Face(p, 0, 1, 2);
        kept.Tag = 77;
        older.CutResult.Add(kept);
        older.CutFaces(c.k, &a);
        fast.CutFacesFast(c.k, &b, b.Length, -1.0f);
        if (c.pieces) {
            EXPECT_EQ(fast.CutResult.Length, c.pieces);
            EXPECT_EQ(fast.WorkVertices.Length, (int)c.corners.size() + c.added);
        }
        ASSERT_EQ(older.CutResult.Length, fast.CutResult.Length + 1);
        EXPECT_EQ(older.WorkVertices.Length, fast.WorkVertices.Length);
        EXPECT_EQ(older.CutResult.First->data.Tag, 77);
        // The same pieces, as sets of corner positions with their winding.
        auto pieces = [](CList<CShortFace> &l, bool skipFirst) {
            std::vector<std::array<float, 9>> out;
            for (CElement<CShortFace> *e = l.First; e; e = e->next) {
                if (skipFirst && e == l.First) continue;
                const CShortFace &f = e->data;
                const CVector *v[3] = {&f.p0->Calc, &f.p1->Calc, &f.p2->Calc};
                // Start at the smallest corner so the cyclic order is kept.
                int s = 0;
                for (int i = 1; i < 3; i++)
                    if (std::make_tuple(v[i]->x, v[i]->y, v[i]->z) < std::make_tuple(v[s]->x, v[s]->y, v[s]->z)) s = i;
                std::array<float, 9> r;
                for (int i = 0; i < 3; i++) {
                    const CVector &w = *v[(s + i) % 3];
                    r[3 * i] = w.x;
                    r[3 * i + 1] = w.y;
                    r[3 * i + 2] = w.z;
                }
                out.push_back(r);
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(pieces(older.CutResult, true), pieces(fast.CutResult, false));
    }
}

TEST(LightPasses, DistinctPlanesAndValidFaces) {
    // y = 1 three times (once reversed, once scaled) and x = 0 once.
    CBSPLightNode *root = Split(0, 1, 0, -1, Split(0, -1, 0, 1, Leaf(0), Leaf(1)),
                                Split(0, 2, 0, -2, Leaf(0), Split(1, 0, 0, 0, Leaf(0), Leaf(1))));
    CBSPLight light;
    light.PlaneList(root);
    ASSERT_EQ(light.TreePlanes.Length, 2);
    EXPECT_FLOAT_EQ(light.TreePlanes[0].b, 1.0f);
    EXPECT_FLOAT_EQ(light.TreePlanes[1].a, 1.0f);
    CBSPLight::FreeNode(root);

    struct Case {
        int i0, i1, i2, valid;
    } cases[] = {{5, 5, 7, 0}, {5, 7, 7, 0}, {5, 7, 5, 0}, {5, 6, 7, 1}};
    for (const Case &c : cases) {
        CShortFace f;
        f.i0 = c.i0;
        f.i1 = c.i1;
        f.i2 = c.i2;
        EXPECT_EQ(Valid(&f), c.valid);
    }
}

TEST(LightPasses, EarlyStoppingWalk) {
    // x >= 0 leads to a second plane, y >= 0 shadowed; x < 0 lit.
    CBSPLightNode *root = Split(1, 0, 0, 0, Split(0, 1, 0, 0, Leaf(0), Leaf(1)), Leaf(1));
    CBSPLight light;
    auto p = WorkVertices(light, {V(-1, -1, 0), V(1, -1, 0), V(1, -2, 1), V(-1, 1, 0), V(1, 1, 0), V(1, 2, 1)});
    // Wholly lit although cut at x = 0: Found stays 0, the cut adds vertices.
    CList<CShortFace> low;
    low.Add(Face(p, 0, 1, 2));
    light.Found = 0;
    light.ApplyToFacesGruged(root, &low);
    EXPECT_EQ(light.Found, 0);
    EXPECT_EQ(light.WorkVertices.Length, 8);
    // A face reaching y >= 0 beyond x = 0 is found.
    CList<CShortFace> high;
    high.Add(Face(p, 3, 4, 5));
    light.ApplyToFacesGruged(root, &high);
    EXPECT_EQ(light.Found, 1);
    // Found already set: nothing happens.
    const int before = light.WorkVertices.Length;
    light.ApplyToFacesGruged(root, &low);
    EXPECT_EQ(light.WorkVertices.Length, before);
    // One face sorted by its centroid.
    CShortFace f = Face(p, 3, 4, 5);
    f.Tag = 3;
    EXPECT_EQ(light.FaceShadowTraitment(root, &f, 0, 1), 1);
    EXPECT_EQ(f.Tag, 2);
    CShortFace g = Face(p, 0, 1, 2);
    g.Tag = 3;
    EXPECT_EQ(light.FaceShadowTraitment(root, &g, 0, 1), 0);
    EXPECT_EQ(g.Tag, 3);
    CBSPLight::FreeNode(root);
}

TEST(LightPassesThreads, PassesOnShells) {
    CBSPLight owner;
    Occluder(owner, 0, 0, 1, 1);
    Occluder(owner, 3, -3, 2, 1);
    CObject3D reference;
    Floor(reference);
    CObject3D *expected = owner.BspApply(&reference, 1, kLight);
    const double area = AreaWithBit(expected, 1);
    Release(expected);
    reference.Free();
    const int kThreads = 4;
    CBSPLight shells[kThreads];
    double areas[kThreads] = {};
    for (CBSPLight &s : shells) s.Duplicate(&owner);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t]() {
            CObject3D floor;
            Floor(floor);
            CObject3D *r = shells[t].BspApply(&floor, 1, kLight);
            areas[t] = AreaWithBit(r, 1);
            Release(r);
            floor.Free();
        });
    for (std::thread &th : threads) th.join();
    for (double a : areas) EXPECT_NEAR(a, area, 1e-6);
    EXPECT_EQ(TRIANGULARISATION_ERROR.load(), 0);
}
