// Plane cut, square portion and object merging: the golden cut triangle,
// the on-plane rules, interpolation at the cut, cut edges not shared, box
// cuts against their analytic area, tiles of a mapped surface, and the two
// joins.
#include "mesh/cut_plane.h"
#include "mesh/merge_objects.h"

#include "closed_mesh.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

using meshcheck::Area;

CVector Corner(const CObject3D &o, int f, int k) {
    const CFace &F = o.Faces[f];
    return o.Vertices[k == 0 ? F.i0 : k == 1 ? F.i1 : F.i2].Stok;
}

// One triangle whose corners carry distinct colours, normals and corner
// coordinates equal to their (x, y).
void Tri(CObject3D &o, CVector a, CVector b, CVector c) {
    meshfix::Triangle(o, a, b, c);
    const CVector p[3] = {a, b, c};
    for (int k = 0; k < 3; k++) {
        o.Faces[0].MapCorner[k].Init(p[k].x, p[k].y);
        o.Vertices[k].Diffuse.Init(k == 0, k == 1, k == 2, 1);
        o.Vertices[k].Norm = k == 0 ? V(1, 0, 0) : k == 1 ? V(0, 1, 0) : V(0, 0, 1);
        o.Vertices[k].Tag = (int16_t)(10 + k);
        o.Vertices[k].Sel = 20 + k;
    }
    o.Faces[0].nT = 7;
    o.Faces[0].Tag = 3;
    o.Faces[0].Tag2 = 4;
    o.Faces[0].nL = 99;
}

TEST(MeshCutPlane, GoldenTriangle) {
    CObject3D t;
    Tri(t, V(0, 0, 0), V(2, 0, 0), V(0, 2, 0));
    // Keep x <= 1: L = (2, 0, 0), M = (0, 2, 0), N = (0, 0, 0).
    CObject3D r = CutPlane(t, 1, 0, 0, -1);
    ASSERT_EQ(r.nVertices, 4);
    ASSERT_EQ(r.nFaces, 2);
    const CVector want[2][3] = {{V(0, 0, 0), V(1, 0, 0), V(0, 2, 0)}, {V(0, 2, 0), V(1, 0, 0), V(1, 1, 0)}};
    for (int f = 0; f < 2; f++) {
        for (int k = 0; k < 3; k++) ExpectVec(Corner(r, f, k), want[f][k], 1e-6f, "face " + std::to_string(f));
        // The corner coordinates follow the positions, the face keeps its
        // texture and tags and nothing else.
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(r.Faces[f].MapCorner[k].x, want[f][k].x, 1e-6f);
            EXPECT_NEAR(r.Faces[f].MapCorner[k].y, want[f][k].y, 1e-6f);
        }
        EXPECT_EQ(r.Faces[f].nT, 7);
        EXPECT_EQ(r.Faces[f].Tag, 3);
        EXPECT_EQ(r.Faces[f].Tag2, 4);
        EXPECT_EQ(r.Faces[f].nL, 0);
        EXPECT_EQ(r.Faces[f].p0, &r.Vertices[r.Faces[f].i0]);
    }
    // X = (1, 1, 0) half way from L to M, Y = (1, 0, 0) half way to N:
    // normals, colours and marks come from the edge and from L.
    const CVertex &X = r.Vertices[2], &Y = r.Vertices[3];
    ExpectVec(X.Stok, V(1, 1, 0), 1e-6f);
    ExpectVec(X.Norm, V(0, 0.70710677f, 0.70710677f), 1e-5f);
    EXPECT_NEAR(X.Diffuse.g, 0.5f, 1e-6f);
    EXPECT_NEAR(X.Diffuse.b, 0.5f, 1e-6f);
    EXPECT_EQ(X.Tag, 11);
    EXPECT_EQ(X.Sel, 21);
    ExpectVec(Y.Stok, V(1, 0, 0), 1e-6f);
    ExpectVec(Y.Norm, V(0.70710677f, 0.70710677f, 0), 1e-5f);
    // The kept source vertices keep their records.
    EXPECT_EQ(r.Vertices[0].Tag, 10);
    EXPECT_EQ(r.Vertices[1].Tag, 12);
    // The result has the settings of a new mesh.
    EXPECT_STREQ(r.Name, "");
    EXPECT_EQ(r.Env, 0);
    r.Free();

    // Keep x >= 1: one face (L, X, Y) with L = (2, 0, 0) kept.
    r = CutPlane(t, -1, 0, 0, 1);
    ASSERT_EQ(r.nFaces, 1);
    ASSERT_EQ(r.nVertices, 3);
    ExpectVec(Corner(r, 0, 0), V(2, 0, 0), 0);
    ExpectVec(Corner(r, 0, 1), V(1, 1, 0), 1e-6f);
    ExpectVec(Corner(r, 0, 2), V(1, 0, 0), 1e-6f);
    EXPECT_NEAR(r.Faces[0].MapCorner[1].y, 1, 1e-6f);
    r.Free();
    t.Free();
}

// Each case: a triangle, a plane, and the faces and vertices it gives.
TEST(MeshCutPlane, OnPlaneRules) {
    struct Case {
        const char *name;
        CVector a, b, c;
        float plane[4];
        int faces, vertices;
    };
    const float e = 0.5f * SMALLF;
    const Case cases[] = {
        {"corner on the plane, others below: whole", V(1, 0, 0), V(0, 0, 0), V(0, 1, 0), {1, 0, 0, -1}, 1, 3},
        {"edge on the plane, third below: whole", V(1, 0, 0), V(0, 0, 0), V(1, 1, 0), {1, 0, 0, -1}, 1, 3},
        {"all on the plane: whole", V(1, 0, 0), V(1, 1, 0), V(1, 0, 1), {1, 0, 0, -1}, 1, 3},
        {"above, touching at a corner: nothing", V(1, 0, 0), V(2, 0, 0), V(2, 1, 0), {1, 0, 0, -1}, 0, 0},
        {"above, touching along an edge: nothing", V(1, 0, 0), V(2, 0, 0), V(1, 1, 0), {1, 0, 0, -1}, 0, 0},
        {"all above: nothing", V(2, 0, 0), V(3, 0, 0), V(2, 1, 0), {1, 0, 0, -1}, 0, 0},
        {"two corners barely above, third below: whole", V(0, 0, 0), V(1 + e, 0, 0), V(1 + e, 1, 0),
         {1, 0, 0, -1}, 1, 3},
        {"two corners barely below, third above: nothing", V(2, 0, 0), V(1 - e, 1, 0), V(1 - e, 0, 0),
         {1, 0, 0, -1}, 0, 0},
        {"one corner barely above: cut", V(0, 0, 0), V(1 + e, 0, 0), V(0.5f, 1, 0), {1, 0, 0, -1}, 2, 4},
        {"null normal, d > 0: nothing", V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), {0, 0, 0, 1}, 0, 0},
        {"null normal, d = 0: whole", V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), {0, 0, 0, 0}, 1, 3},
    };
    for (const Case &c : cases) {
        CObject3D t;
        Tri(t, c.a, c.b, c.c);
        CObject3D r = CutPlane(t, c.plane[0], c.plane[1], c.plane[2], c.plane[3]);
        EXPECT_EQ(r.nFaces, c.faces) << c.name;
        EXPECT_EQ(r.nVertices, c.vertices) << c.name;
        r.Free();
        t.Free();
    }
}

// A face naming a vertex past the array is dropped, not read.
TEST(MeshCutPlane, BadIndexDropped) {
    CObject3D g;
    meshfix::Grid(g, 2, 1);
    g.Faces[1].i2 = 1000;
    g.Faces[2].i0 = -4;
    CObject3D r = CutPlane(g, 0, 1, 0, -1);
    EXPECT_EQ(r.nFaces, 2);
    r.Free();
    g.Free();
}

// Two faces crossing the plane along a shared edge each make their own cut
// vertex there.
TEST(MeshCutPlane, CutEdgesNotShared) {
    CObject3D g;
    meshfix::Grid(g, 1, 1);  // (0,0) (1,0) (1,1) and (0,0) (1,1) (0,1) in y = 0
    CObject3D r = CutPlane(g, 0, 0, 1, -0.5f);
    // Both faces cross; the shared diagonal is cut once per face.
    int kept = 0, cut = 0;
    for (int i = 0; i < r.nVertices; i++) (std::fabs(r.Vertices[i].Stok.z - 0.5f) < 1e-6f ? cut : kept)++;
    EXPECT_EQ(cut, 4);
    EXPECT_EQ(kept, 2);
    int onDiagonal = 0;
    for (int i = 0; i < r.nVertices; i++)
        if (std::fabs(r.Vertices[i].Stok.x - 0.5f) < 1e-6f && std::fabs(r.Vertices[i].Stok.z - 0.5f) < 1e-6f)
            onDiagonal++;
    EXPECT_EQ(onDiagonal, 2);
    EXPECT_NEAR(Area(r), 0.5, 1e-6);
    r.Free();
    g.Free();
}

// Cutting a box keeps exactly the surface on the kept side, with the
// box's facing: its sides shortened, its far side gone, no cap.
TEST(MeshCutPlane, BoxAreaOnKeptSide) {
    struct Case {
        float plane[4];
        double area;
    };
    // A box of side 2 centred on the origin.
    const Case cases[] = {
        {{1, 0, 0, -0.3f}, 4 + 4 * 2 * 1.3},           // keep x <= 0.3
        {{0, -1, 0, 0.5f}, 4 + 4 * 2 * 0.5},           // keep y >= 0.5
        {{1, 0, 0, -1}, 24},                           // through the +x side: all kept
        {{1, 0, 0, 1}, 4},                             // through the -x side: that side alone
        {{1, 0, 0, -5}, 24},
        {{1, 0, 0, 5}, 0},
        {{1, 1, 0, 0}, 12},                            // -x, -y and half of each z side
        {{0.6f, 0.8f, 0, 0}, 12},                      // through the centre: half the surface
    };
    for (bool split : {false, true}) {
        CObject3D box;
        if (split)
            box.Cube2(2, 2, 2);
        else
            box.Cube(2, 2, 2);
        for (const Case &c : cases) {
            const std::string what = std::string(split ? "Cube2 " : "Cube ") + std::to_string(c.plane[0]) + " " +
                                     std::to_string(c.plane[1]) + " " + std::to_string(c.plane[3]);
            CObject3D r = CutPlane(box, c.plane[0], c.plane[1], c.plane[2], c.plane[3]);
            EXPECT_NEAR(Area(r), c.area, 1e-5) << what;
            for (int i = 0; i < r.nVertices; i++) {
                const CVector &p = r.Vertices[i].Stok;
                EXPECT_LE(c.plane[0] * p.x + c.plane[1] * p.y + c.plane[2] * p.z + c.plane[3], 1e-5f) << what;
            }
            // Winding kept: every face's normal matches its source side.
            for (int f = 0; f < r.nFaces; f++) {
                CVector n = (Corner(r, f, 2) - Corner(r, f, 0)) ^ (Corner(r, f, 1) - Corner(r, f, 0));
                if (n.Norme() < 1e-6f) continue;
                const CVector c0 = (Corner(r, f, 0) + Corner(r, f, 1) + Corner(r, f, 2)) / 3;
                EXPECT_GT(n | c0, 0) << what << " face " << f;
            }
            r.Free();
        }
        box.Free();
    }
}

// A mapped surface in the x-y plane cut into one tile.
TEST(MeshCutPlane, SquarePortion) {
    CObject3D g;
    meshfix::Grid(g, 4, 4);
    // Into the x-y plane, corner coordinates equal to (x, y), textures 2.
    for (int i = 0; i < g.nVertices; i++) {
        CVector &p = g.Vertices[i].Stok;
        p.Init(p.x, p.z, 0);
    }
    for (int f = 0; f < g.nFaces; f++) {
        CFace &F = g.Faces[f];
        F.nT = 2;
        for (int k = 0; k < 3; k++) {
            const CVector &p = g.Vertices[k == 0 ? F.i0 : k == 1 ? F.i1 : F.i2].Stok;
            F.MapCorner[k].Init(p.x, p.y);
        }
    }
    CObject3D r = g.PortionCarree(0.5f, 1.25f, 2.75f, 3.5f, 5, 0.5f, 0.25f);
    ASSERT_GT(r.nFaces, 0);
    EXPECT_NEAR(Area(r), 2.25 * 2.25, 1e-5);
    for (int f = 0; f < r.nFaces; f++) {
        EXPECT_EQ(r.Faces[f].nT, 5);
        for (int k = 0; k < 3; k++) {
            const CVector p = Corner(r, f, k);
            EXPECT_GE(p.x, 0.5f - 1e-5f);
            EXPECT_LE(p.x, 2.75f + 1e-5f);
            EXPECT_GE(p.y, 1.25f - 1e-5f);
            EXPECT_LE(p.y, 3.5f + 1e-5f);
            EXPECT_NEAR(r.Faces[f].MapCorner[k].x, p.x - 0.5f, 1e-5f);
            EXPECT_NEAR(r.Faces[f].MapCorner[k].y, p.y - 0.25f, 1e-5f);
        }
    }
    r.Free();
    // An inverted rectangle leaves nothing.
    r = g.PortionCarree(3, 1, 1, 3, 5, 0, 0);
    EXPECT_EQ(r.nFaces, 0);
    r.Free();
    g.Free();
}

TEST(MeshMerge, JoinAndTurnOver) {
    CObject3D a, b;
    meshfix::Triangle(a, V(0, 0, 0), V(0, 1, 0), V(1, 0, 0));  // normal (0, 0, 1)
    ASSERT_NEAR(a.Faces[0].Norm.z, 1, 1e-6f);
    a.Faces[0].Tag = 5;
    a.Faces[0].nT = 3;
    a.Faces[0].nT2 = 4;
    a.Faces[0].Ref = 1;
    a.Faces[0].nL = 8;
    a.Faces[0].Tag2 = 9;
    a.Vertices[1].Map.Init(0.25f, 0.75f);
    a.Vertices[1].Diffuse.Init(0.5f, 0.5f, 0.5f, 0.5f);
    meshfix::Grid(b, 1, 1);
    b.Faces[1].Tag = 6;
    b.Faces[1].nT = 11;

    CObject3D *r = AddObjsI(&a, &b);
    ASSERT_EQ(r->nVertices, 7);
    ASSERT_EQ(r->nFaces, 3);
    EXPECT_EQ(r->Faces[0].i0, 0);
    EXPECT_EQ(r->Faces[0].i1, 2);
    EXPECT_EQ(r->Faces[0].i2, 1);
    ExpectVec(r->Faces[0].Norm, V(0, 0, -1), 1e-6f);
    EXPECT_EQ(r->Faces[0].Tag, 5);
    EXPECT_EQ(r->Faces[0].nT, 3);
    EXPECT_EQ(r->Faces[0].nT2, 4);
    EXPECT_EQ(r->Faces[0].Ref, 1);
    EXPECT_EQ(r->Faces[0].nL, 8);
    EXPECT_EQ(r->Faces[0].Tag2, 0);  // not carried
    // b follows, shifted by a's three vertices, as it was.
    EXPECT_EQ(r->Faces[2].i0, b.Faces[1].i0 + 3);
    EXPECT_EQ(r->Faces[2].i1, b.Faces[1].i1 + 3);
    EXPECT_EQ(r->Faces[2].i2, b.Faces[1].i2 + 3);
    ExpectVec(r->Faces[2].Norm, b.Faces[1].Norm, 0);
    EXPECT_EQ(r->Faces[2].Tag, 6);
    EXPECT_EQ(r->Faces[2].nT, 11);
    EXPECT_EQ(r->Faces[2].p2, &r->Vertices[r->Faces[2].i2]);
    // Vertices: position, normal and coordinates only.
    EXPECT_EQ(r->Vertices[1].Map.y, 0.75f);
    EXPECT_EQ(r->Vertices[1].Diffuse.r, 0.0f);
    ExpectVec(r->Vertices[3 + 2].Stok, b.Vertices[2].Stok, 0);
    ExpectVec(r->Vertices[3 + 2].Norm, b.Vertices[2].Norm, 0);
    r->Free();
    delete r;

    // The plain join keeps a as it was; a is not changed by either.
    r = AddObjs(&a, &b);
    EXPECT_EQ(r->Faces[0].i1, 1);
    ExpectVec(r->Faces[0].Norm, V(0, 0, 1), 1e-6f);
    EXPECT_EQ(a.Faces[0].i1, 1);
    r->Free();
    delete r;

    // With an empty or missing mesh the other one comes through alone.
    CObject3D empty;
    for (CObject3D *none : {&empty, (CObject3D *)nullptr}) {
        r = AddObjs(&a, none);
        EXPECT_EQ(r->nVertices, 3);
        EXPECT_EQ(r->nFaces, 1);
        EXPECT_EQ(r->Faces[0].Tag, 5);
        r->Free();
        delete r;
        r = AddObjsI(none, &b);
        EXPECT_EQ(r->nVertices, 4);
        EXPECT_EQ(r->Faces[0].i1, b.Faces[0].i1);
        r->Free();
        delete r;
    }
    a.Free();
    b.Free();
}

// A cut box joined with its turned-over cap stays closed.
TEST(MeshMerge, CapOfACutBoxClosesIt) {
    CObject3D box;
    box.Cube2(2, 2, 2);
    CObject3D half = CutPlane(box, 0, 1, 0, 0);  // keep y <= 0
    // The cap: the square y = 0 facing +y, out of the kept half, with the
    // side midpoints where the cut crosses the sides' diagonals.
    CObject3D cap;
    cap.Grid(2, 2, 2);
    CObject3D *joined = AddObjs(&half, &cap);
    const meshcheck::Welded w = meshcheck::Weld(*joined, 1e-5f);
    EXPECT_TRUE(w.Closed());
    EXPECT_NEAR(meshcheck::SignedVolume(*joined), 4, 1e-5);
    // Turned over, the cap faces into the half and the edges clash.
    CObject3D *turned = AddObjsI(&cap, &half);
    EXPECT_FALSE(meshcheck::Weld(*turned, 1e-5f).Closed());
    turned->Free();
    delete turned;
    joined->Free();
    delete joined;
    cap.Free();
    half.Free();
    box.Free();
}

}  // namespace
