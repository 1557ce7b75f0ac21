// Curved patches and displaced midpoints: the plain split at f = 0, the
// sphere law s = -f (1 - cos a), border edges left alone, the radius-0
// mesh; TesselateInf's weld map against a literal scan, the seam of Cube2,
// the selected form, SphereDerivate and Displace; closed meshes stay closed.
#include "closed_mesh.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <utility>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

using meshcheck::Closed;
using meshcheck::CountEdges;

// Unit sphere of shared vertices with exactly radial normals.
void RadialSphere(CObject3D &o, int n) {
    o.Sphere(1.0f, n);
    for (int i = 0; i < o.nVertices; i++) {
        o.Vertices[i].Norm = o.Vertices[i].Stok;
        o.Vertices[i].Norm.Normalise();
    }
}

TEST(MeshPatch, ZeroFactorIsThePlainSplit) {
    CObject3D s;
    RadialSphere(s, 6);
    s.Vertices[3].Bones[0] = 9;
    s.Vertices[3].Weights[2] = 0.25f;
    CObject3D *p = s.RTPatch2(0.0f);
    CObject3D *q = s.Tesselate2();
    ASSERT_EQ(p->nVertices, q->nVertices);
    ASSERT_EQ(p->nFaces, q->nFaces);
    for (int f = 0; f < p->nFaces; f++) {
        EXPECT_EQ(p->Faces[f].i0, q->Faces[f].i0);
        EXPECT_EQ(p->Faces[f].i2, q->Faces[f].i2);
        EXPECT_EQ(p->Faces[f].Tag, 0);
    }
    EXPECT_EQ(p->Vertices[3].Bones[0], 9);
    EXPECT_EQ(p->Vertices[3].Weights[2], 0.25f);
    for (int i = s.nVertices; i < p->nVertices; i++) {
        EXPECT_EQ(p->Vertices[i].Stok.x, q->Vertices[i].Stok.x);
        EXPECT_EQ(p->Vertices[i].Stok.z, q->Vertices[i].Stok.z);
        EXPECT_NEAR(p->Vertices[i].Norm.Norme(), 1.0f, 1e-5f);
        EXPECT_EQ(p->Vertices[i].Weights[0], 0.5f);
        EXPECT_EQ(p->Vertices[i].Weights[1], 0.5f);
        EXPECT_EQ(p->Vertices[i].Weights[2], 0.0f);
    }
    Release(p);
    Release(q);
    s.Free();
}

// On a sphere with radial normals each midpoint moves along its normal by
// s = -f (1 - cos a), a the angle between the edge's ends.
TEST(MeshPatch, SphereLaw) {
    CObject3D s;
    RadialSphere(s, 8);
    const int N = s.nVertices;
    for (float f : {1.0f, -0.5f, 3.0f}) {
        SCOPED_TRACE(f);
        CObject3D *p = s.RTPatch2(f);
        CObject3D *q = s.Tesselate2();  // same numbering, plain midpoints
        ASSERT_EQ(p->nVertices, q->nVertices);
        for (int i = N; i < p->nVertices; i++) {
            // The ends of midpoint i: the corners of the face holding it.
            const CVector mean = q->Vertices[i].Stok;
            CVector n = q->Vertices[i].Norm;
            n.Normalise();
            // cos a from the mean: |mean| = cos(a / 2).
            const float c2 = mean.Norme();
            const float cosA = 2 * c2 * c2 - 1;
            const CVector moved = p->Vertices[i].Stok - mean;
            EXPECT_NEAR(DotProduct(moved, n), -f * (1 - cosA), 1e-5f) << i;
            EXPECT_NEAR((moved - n * DotProduct(moved, n)).Norme(), 0.0f, 1e-5f) << i;
        }
        Release(p);
        Release(q);
    }
    s.Free();
}

// A literal reference: midpoint e is displaced when EDGEN finds a face
// holding its edge the other way. Faces of a grid flipped at random give
// border-like edges inside; all three patterns must match.
TEST(MeshPatch, NeighbourSearchMatchesEdgenScan) {
    std::mt19937 rng(19);
    CObject3D g;
    meshfix::Grid(g, 6, 5);
    for (int i = 0; i < g.nVertices; i++) {
        g.Vertices[i].Stok.y = 0.3f * std::sin((float)i);
        g.Vertices[i].Norm = V(0.1f * (float)(i % 3), 1, 0);
        g.Vertices[i].Norm.Normalise();
    }
    for (int f = 0; f < g.nFaces; f++)
        if (rng() % 4 == 0) std::swap(g.Faces[f].i1, g.Faces[f].i2);
    for (int f = 0; f < g.nFaces; f++) g.Faces[f].Tag = (int)(rng() % 2);
    for (int tag : {-1, 1}) {
        CObject3D *p = g.RTPatchSelected2(tag, 2.0f);
        CObject3D *q = g.TesselateSelected2(tag == -1 ? 0 : tag);
        if (tag == -1) {  // TesselateSelected2 splits one tag: use the full split
            Release(q);
            q = g.Tesselate2();
        }
        ASSERT_EQ(p->nVertices, q->nVertices);
        ASSERT_EQ(p->nFaces, q->nFaces);
        int displaced = 0, kept = 0;
        for (int f = 0; f < p->nFaces; f++) {
            // Corner 0 of each child of a split face is an old vertex and
            // corner 1 the midpoint of its edge towards the next corner.
            const CFace &F = q->Faces[f];
            if (F.i0 >= g.nVertices || F.i1 < g.nVertices) continue;
            const int m = F.i1;
            // Find the two ends of m from the plain midpoint.
            for (int a = 0; a < g.nVertices; a++)
                for (int b = 0; b < g.nVertices; b++) {
                    if (a == b) continue;
                    const CVector mid = (g.Vertices[a].Stok + g.Vertices[b].Stok) * 0.5f;
                    if ((mid - q->Vertices[m].Stok).Norme2() > 0) continue;
                    if (EDGEN(&g, a, b) < 0 && EDGEN(&g, b, a) < 0) continue;  // not an edge
                    // The first end A holds A -> B; the midpoint moves when
                    // some face holds B -> A too.
                    const bool crossed = EDGEN(&g, a, b) >= 0 && EDGEN(&g, b, a) >= 0;
                    const float d = (p->Vertices[m].Stok - q->Vertices[m].Stok).Norme();
                    if (crossed) {
                        displaced += d > 0 ? 1 : 0;
                    } else {
                        EXPECT_EQ(d, 0.0f) << m;
                        kept++;
                    }
                }
        }
        EXPECT_GT(displaced, 0);
        EXPECT_GT(kept, 0);
        Release(p);
        Release(q);
    }
    g.Free();
}

TEST(MeshPatch, BordersUnknownTagsAndRadiusZero) {
    CObject3D t;
    meshfix::Triangle(t, V(0, 0, 0), V(2, 0, 0), V(0, 2, 0));
    CObject3D *p = t.RTPatch2(5.0f);
    ASSERT_EQ(p->nVertices, 6);
    EXPECT_EQ(p->Vertices[3].Stok.x, 1.0f);
    EXPECT_EQ(p->Vertices[4].Stok.y, 1.0f);
    Release(p);
    t.Faces[0].Tag = 3;
    CObject3D *c = t.RTPatchSelected2(4, 5.0f);
    EXPECT_EQ(c->nVertices, 3);
    ASSERT_EQ(c->nFaces, 1);
    EXPECT_EQ(c->Faces[0].Tag, 0);
    Release(c);
    t.Free();

    // Every vertex at the origin: nothing to scale by, nothing moves.
    CObject3D z;
    meshfix::SharedCube(z);
    for (int i = 0; i < z.nVertices; i++) z.Vertices[i].Stok = V(0, 0, 0);
    CObject3D *r = z.RTPatch2(1.0f);
    for (int i = 0; i < r->nVertices; i++) {
        EXPECT_EQ(r->Vertices[i].Stok.x, 0.0f);
        EXPECT_EQ(r->Vertices[i].Stok.y, 0.0f);
    }
    Release(r);
    z.Free();
}

// The weld map of a literal scan: for each vertex the last earlier vertex
// still standing for itself within SMALLF2.
std::vector<int> LiteralWeldMap(const CObject3D &m, std::vector<int> &flags) {
    std::vector<int> map((size_t)m.nVertices);
    flags.assign((size_t)m.nVertices, 0);
    for (int k = 0; k < m.nVertices; k++) {
        flags[(size_t)k] = 1;
        map[(size_t)k] = k;
        for (int l = 0; l < k; l++)
            if (flags[(size_t)l] == 1 && (m.Vertices[l].Stok - m.Vertices[k].Stok).Norme() < SMALLF2) {
                map[(size_t)k] = l;
                flags[(size_t)k] = 0;
            }
    }
    return map;
}

TEST(MeshTesselateInf, WeldMapMatchesLiteralScan) {
    std::mt19937 rng(113);
    std::uniform_real_distribution<float> u(-1, 1);
    CObject3D m;
    // Clusters of nearly coincident vertices, some chains longer than the
    // tolerance, faces over random triples.
    const int nv = 400;
    meshfix::Begin(m, nv, 300);
    for (int i = 0; i < nv; i++) {
        const int cluster = (int)(rng() % 60);
        const float base = 0.01f * (float)cluster;
        m.Vertices[i].Stok = V(base + 0.0007f * u(rng), 0.3f + 0.0007f * u(rng), 0.0007f * u(rng));
        m.Vertices[i].Norm = V(u(rng), u(rng), u(rng));
    }
    for (int f = 0; f < 300; f++) m.Faces[f].Init((int)(rng() % nv), (int)(rng() % nv), (int)(rng() % nv));
    m.SetFaces();
    std::vector<int> flags;
    const std::vector<int> map = LiteralWeldMap(m, flags);
    CObject3D *o = m.TesselateInf2(0.5f);
    int mapped = 0;
    for (int k = 0; k < nv; k++) {
        EXPECT_EQ(m.Vertices[k].Sel, flags[(size_t)k]) << k;
        mapped += flags[(size_t)k] == 0;
    }
    EXPECT_GT(mapped, 100);
    // Each midpoint's normal is the mean of its ends' map entries' normals:
    // recompute it from the literal map for every face corner pair.
    CObject3D *plain = m.Tesselate2();
    ASSERT_EQ(o->nVertices, plain->nVertices);
    for (int f = 0; f < m.nFaces; f++) {
        const CFace &F = m.Faces[f];
        const int c[3] = {F.i0, F.i1, F.i2};
        const int mids[3] = {plain->Faces[4 * f].i1, plain->Faces[4 * f + 2].i1, plain->Faces[4 * f].i2};
        for (int j = 0; j < 3; j++) {
            const int a = c[j], b = c[(j + 1) % 3];
            const CVector n = (m.Vertices[map[(size_t)a]].Norm + m.Vertices[map[(size_t)b]].Norm) * 0.5f;
            const CVector &got = o->Vertices[mids[j]].Norm;
            EXPECT_EQ(got.x, n.x);
            EXPECT_EQ(got.y, n.y);
            EXPECT_EQ(got.z, n.z);
        }
    }
    Release(plain);
    Release(o);
    m.Free();
}

// Cube2's sides own their corners; both copies of a shared edge use the
// normals of the same map entries, so their midpoints land together.
TEST(MeshTesselateInf, Cube2SeamsMeet) {
    CObject3D c;
    c.Cube2(2, 2, 2);
    ASSERT_EQ(c.nVertices, 24);
    CObject3D *zero = c.TesselateInf2(0.0f);
    int standing = 0;
    for (int i = 0; i < 24; i++) standing += c.Vertices[i].Sel;
    EXPECT_EQ(standing, 8);
    CObject3D *half = c.Tesselate2();
    ASSERT_EQ(zero->nVertices, half->nVertices);
    for (int i = 24; i < zero->nVertices; i++) {
        EXPECT_EQ(zero->Vertices[i].Stok.x, half->Vertices[i].Stok.x);
        EXPECT_EQ(zero->Vertices[i].Stok.y, half->Vertices[i].Stok.y);
        EXPECT_EQ(zero->Vertices[i].Stok.z, half->Vertices[i].Stok.z);
    }
    Release(half);
    Release(zero);
    CObject3D *o = c.TesselateInf2(-0.3f);
    // Midpoints at the cube's 12 edges: each position reached twice, the
    // diagonals once.
    std::map<std::pair<int, int>, std::vector<CVector>> byEdge;
    CObject3D *plain = c.Tesselate2();
    for (int i = 24; i < o->nVertices; i++) {
        const CVector &m = plain->Vertices[i].Stok;
        const int key = (int)std::lround(m.x * 10) * 10000 + (int)std::lround(m.y * 10) * 100 + (int)std::lround(m.z * 10);
        byEdge[{key, 0}].push_back(o->Vertices[i].Stok);
    }
    int pairs = 0;
    for (const auto &e : byEdge) {
        if (e.second.size() < 2) continue;
        pairs++;
        EXPECT_EQ(e.second[0].x, e.second[1].x);
        EXPECT_EQ(e.second[0].y, e.second[1].y);
        EXPECT_EQ(e.second[0].z, e.second[1].z);
        // Never pulled in (a mean of two opposite side normals is zero).
        EXPECT_GE(e.second[0].Norme(), std::sqrt(2.0f) - 1e-5f);
    }
    EXPECT_EQ(pairs, 12);
    Release(plain);
    Release(o);
    c.Free();
}

TEST(MeshTesselateInf, SelectedForm) {
    CObject3D g;
    meshfix::Grid(g, 2, 2);
    for (int i = 0; i < g.nVertices; i++) g.Vertices[i].Sel = 5;
    CObject3D *copy = g.TesselateInfSelected2(1.0f);
    EXPECT_EQ(copy->nVertices, g.nVertices);
    EXPECT_EQ(copy->nFaces, g.nFaces);
    EXPECT_EQ(g.Vertices[2].Sel, 1);
    Release(copy);
    // One tagged triangle: its three edges meet no second tagged face.
    g.Faces[3].Tag = 7;
    CObject3D *one = g.TesselateInfSelected2(1.0f);
    ASSERT_EQ(one->nVertices, g.nVertices + 3);
    ASSERT_EQ(one->nFaces, g.nFaces + 3);
    for (int i = g.nVertices; i < one->nVertices; i++) EXPECT_EQ(one->Vertices[i].Stok.y, 0.0f);
    for (int f = 0; f < one->nFaces; f++) EXPECT_EQ(one->Faces[f].Tag, 0);
    Release(one);
    // Two tagged triangles of one square: only their diagonal moves.
    g.Faces[2].Tag = 7;
    CObject3D *two = g.TesselateInfSelected2(1.0f);
    ASSERT_EQ(two->nVertices, g.nVertices + 5);
    int moved = 0;
    for (int i = g.nVertices; i < two->nVertices; i++) moved += two->Vertices[i].Stok.y != 0.0f;
    EXPECT_EQ(moved, 1);
    Release(two);
    g.Free();
}

TEST(MeshTesselateInf, KeysFollowTheRule) {
    CObject3D t;
    meshfix::Grid(t, 1, 1);
    t.nKeys = 1;
    t.VerticesKeys[0] = new CShortVertex[4];
    for (int i = 0; i < 4; i++) {
        t.VerticesKeys[0][i].Stok = t.Vertices[i].Stok + V(0, 5, 0);
        t.VerticesKeys[0][i].Norm = V(0, 2, 0);
    }
    t.Text = (char *)calloc(4, 1);
    memcpy(t.Text, "up", 3);
    t.TextSize = 4;
    CObject3D *o = t.TesselateInf2(0.5f);
    ASSERT_EQ(o->nKeys, 1);
    // The keys go over, their names stay behind.
    EXPECT_EQ(o->Text, nullptr);
    CObject3D *sel = t.TesselateInfSelected2(0.5f);
    EXPECT_EQ(sel->nKeys, 1);
    EXPECT_EQ(sel->Text, nullptr);
    Release(sel);
    for (int i = 4; i < o->nVertices; i++) {
        // Same push as the rest pose (rest edge length), along the key normal.
        const CVector &r = o->Vertices[i].Stok;
        const CShortVertex &k = o->VerticesKeys[0][i];
        EXPECT_FLOAT_EQ(k.Norm.y, 2.0f);
        EXPECT_FLOAT_EQ(k.Stok.x, r.x);
        const float push = 5.0f - (k.Stok.y - 0.0f);  // 5 - 2 x push_rest
        EXPECT_NEAR(push, 2.0f * -r.y, 1e-5f);
    }
    Release(o);
    t.Free();
}

TEST(MeshTesselateInf, SphereDerivateAndDisplace) {
    CObject3D s;
    RadialSphere(s, 10);
    strcpy(s.Name, "ball");
    s.Coo = V(4, 5, 6);
    CObject3D *o = s.SphereDerivate2();
    EXPECT_STREQ(o->Name, "");
    EXPECT_EQ(o->Coo.x, 0.0f);
    for (int i = 0; i < s.nVertices; i++) EXPECT_NEAR(o->Vertices[i].Stok.Norme(), 2.0f, 1e-4f);
    for (int i = s.nVertices; i < o->nVertices; i++) {
        EXPECT_LT(o->Vertices[i].Stok.Norme(), 1.0f);
        EXPECT_GT(o->Vertices[i].Stok.Norme(), 0.9f);
    }
    Release(o);
    s.Free();

    CObject3D d;
    meshfix::Begin(d, 2, 0);
    d.Vertices[0].Stok = V(1, 1, 1);
    d.Vertices[0].Norm = V(0, 2, 0);
    d.Vertices[1].Stok = V(3, 3, 3);
    d.Vertices[1].Norm = V(0, 0, 0);
    d.Displace(1.0f);
    EXPECT_EQ(d.Vertices[0].Stok.y, 2.0f);
    EXPECT_EQ(d.Vertices[0].Norm.y, 2.0f);
    EXPECT_EQ(d.Vertices[1].Stok.y, 3.0f);
    d.Free();
}

// Every operation of this file keeps a closed mesh closed (through its
// shared vertices) with its Euler characteristic.
TEST(MeshTesselateInf, ClosedMeshesStayClosed) {
    std::function<CObject3D *(CObject3D &)> ops[] = {
        [](CObject3D &o) { return o.RTPatch2(0.7f); },
        [](CObject3D &o) { return o.TesselateInf2(-0.2f); },
        [](CObject3D &o) {
            for (int f = 0; f < o.nFaces; f++) o.Faces[f].Tag = 1;
            return o.TesselateInfSelected2(0.2f);
        },
        [](CObject3D &o) { return o.SphereDerivate2(); },
    };
    std::function<void(CObject3D &)> meshes[] = {
        [](CObject3D &o) { meshfix::SharedCube(o, V(0, 0, 0), 2.0f); },
        [](CObject3D &o) { RadialSphere(o, 8); },
    };
    for (int k = 0; k < 4; k++)
        for (int m = 0; m < 2; m++) {
            SCOPED_TRACE(testing::Message() << "op " << k << " mesh " << m);
            CObject3D src;
            meshes[m](src);
            ASSERT_TRUE(Closed(src));
            const int euler = src.nVertices - CountEdges(src) + src.nFaces;
            CObject3D *r = ops[k](src);
            EXPECT_TRUE(Closed(*r));
            EXPECT_EQ(r->nVertices - CountEdges(*r) + r->nFaces, euler);
            Release(r);
            src.Free();
        }
}

}  // namespace
