// Shadow-volume edge buffers of small meshes: which edges each builder
// keeps, the side faces and normals of every quad, open edges, caps, edge
// sources and their refills, and morph streams.
#include "mesh/edge_tables.h"
#include "mesh/object3d.h"
#include "mesh_fixtures.h"
#include "render/vertex_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

void ExpectNear(const CVector &a, const CVector &b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Every quad of a closed mesh joins two different faces, and each face
// borders exactly three quads (each directed edge appears once).
void ExpectClosedQuads(const VB &vb, const Mesh &o, int quads) {
    std::vector<int> seen(o.nFaces, 0);
    for (int j = 0; j < quads; j++) {
        const int s1 = vb.edgeFaceSource[4 * j], s2 = vb.edgeFaceSource[4 * j + 2];
        ASSERT_GE(s1, 0);
        ASSERT_GE(s2, 0);
        EXPECT_NE(s1, s2);
        EXPECT_EQ(vb.edgeFaceSource[4 * j + 1], s1);
        EXPECT_EQ(vb.edgeFaceSource[4 * j + 3], s2);
        seen[s1]++;
        seen[s2]++;
        // Corners: a, b on side 1, then b, a on side 2.
        const int a = vb.edgeVertexSource[4 * j], b = vb.edgeVertexSource[4 * j + 1];
        EXPECT_EQ(vb.edgeVertexSource[4 * j + 2], b);
        EXPECT_EQ(vb.edgeVertexSource[4 * j + 3], a);
        ExpectNear(vb.P(4 * j), o.Vertices[a].Stok);
        ExpectNear(vb.P(4 * j + 2), o.Vertices[b].Stok);
        ExpectNear(vb.N(4 * j), o.Faces[s1].Norm);
        ExpectNear(vb.N(4 * j + 3), o.Faces[s2].Norm);
        const CFace &f1 = o.Faces[s1];
        const bool runs = (f1.i0 == a && f1.i1 == b) || (f1.i1 == a && f1.i2 == b) || (f1.i2 == a && f1.i0 == b);
        EXPECT_TRUE(runs) << "side 1 runs a to b";
    }
    for (int f = 0; f < o.nFaces; f++) EXPECT_EQ(seen[f], 3) << f;
}

TEST(EdgeBuffers, ClosedCubeEveryEdgeTwice) {
    Mesh o;
    SharedCube(o);
    VB merged;
    merged.CreateDegeneratedEdgesDynamicMerged(&o, 0x300d & ~VB_BUFFER_OBJECTS);
    EXPECT_EQ(merged.nVertices, 72 + 36);
    EXPECT_EQ(merged.nIndices, 108 + 36);
    EXPECT_EQ(merged.nEdgeVertices, 72);
    EXPECT_EQ(merged.nEdgeTriangles, 36);
    EXPECT_EQ(merged.drawByRanges, 0);
    ExpectClosedQuads(merged, o, 18);
    // Quads open with both sides: all corners move.
    for (int k = 0; k < 72; k++) EXPECT_FLOAT_EQ(merged.texCoo0Data[2 * k], 1.0f);
    // Quad triangles (4j, 4j+2, 4j+1), (4j, 4j+3, 4j+2); caps reversed.
    EXPECT_EQ(merged.indicesData[6 * 5 + 1], 22u);
    EXPECT_EQ(merged.indicesData[6 * 5 + 4], 23u);
    EXPECT_EQ(merged.indicesData[108 + 3 * 2 + 1], 72u + 6u + 2u);
    // Caps: the faces' corners with their negated normals, sources -l-1.
    for (int l = 0; l < 12; l++) {
        const int k = 72 + 3 * l;
        ExpectNear(merged.P(k + 1), o.Vertices[o.Faces[l].i1].Stok);
        ExpectNear(merged.N(k), -o.Faces[l].Norm);
        EXPECT_EQ(merged.edgeFaceSource[k + 2], -l - 1);
        EXPECT_EQ(merged.edgeVertexSource[k + 2], o.Faces[l].i2);
        EXPECT_FLOAT_EQ(merged.texCoo0Data[2 * k + 1], 1.0f);
    }

    VB plain;
    plain.CreateDegeneratedEdges(&o);
    EXPECT_EQ(plain.flags, 4109u);
    EXPECT_EQ(plain.nVertices, 72);
    EXPECT_EQ(plain.indicesData[1], 1u);
    EXPECT_FLOAT_EQ(plain.texCoo0Data[2 * 2 + 1], 1.0f);  // corner 2: (1, 1)

    VB facing;
    facing.CreateDegeneratedEdgesDynamicFacing(&o);
    EXPECT_EQ(facing.nVertices, 72);
    ExpectClosedQuads(facing, o, 18);
    ASSERT_NE(facing.linked, nullptr);
    EXPECT_EQ(facing.linked->nVertices, 36);
    EXPECT_EQ(facing.linked->edgeFaceSource[35], 11);
    EXPECT_FLOAT_EQ(facing.linked->normalsData[3 * 35 + 2], o.Faces[11].Norm.z);
    // The cap buffer belongs to the edge buffer: released and deleted with it.
    facing.Release();
    EXPECT_EQ(facing.linked, nullptr);

    // Only the 12 edges between faces at right angles are not flat.
    VB dyn;
    dyn.CreateDegeneratedEdgesDynamic(&o);
    EXPECT_EQ(dyn.nVertices, 48);
    EXPECT_EQ(dyn.nIndices, 72);
    for (int j = 0; j < 12; j++) {
        const CVector &n1 = o.Faces[dyn.edgeFaceSource[4 * j]].Norm;
        const CVector &n2 = o.Faces[dyn.edgeFaceSource[4 * j + 2]].Norm;
        EXPECT_NEAR(DotProduct(n1, n2), 0.0f, 1e-5f);
    }
}

TEST(EdgeBuffers, SplitCubeIsWeldedByTheDynamicBuilder) {
    Mesh o;
    SplitCube(o);
    VB dyn;
    dyn.CreateDegeneratedEdgesDynamic(&o);
    EXPECT_EQ(dyn.nVertices, 48);
    // Each of the 12 cube edges once: distinct position pairs.
    for (int j = 0; j < 12; j++)
        for (int i = 0; i < j; i++) {
            const bool same = ((dyn.P(4 * i) - dyn.P(4 * j)).Norme() < 1e-6f &&
                               (dyn.P(4 * i + 1) - dyn.P(4 * j + 1)).Norme() < 1e-6f) ||
                              ((dyn.P(4 * i) - dyn.P(4 * j + 1)).Norme() < 1e-6f &&
                               (dyn.P(4 * i + 1) - dyn.P(4 * j)).Norme() < 1e-6f);
            EXPECT_FALSE(same) << i << " " << j;
        }
    // Without welding the split cube has no edge with a face on both sides.
    std::vector<int> remap(24);
    for (int i = 0; i < 24; i++) remap[i] = i;
    EXPECT_FALSE(CDED_Valid(&o, 0, 1, remap.data()));
}

TEST(EdgeBuffers, OpenEdgesOfTwoTriangles) {
    Mesh o;
    Hinge(o);
    VB facing;
    facing.CreateDegeneratedEdgesDynamicFacing(&o, 4109 | VB_NO_CAPS);
    EXPECT_EQ(facing.linked, nullptr);
    EXPECT_EQ(facing.flags, 4109u);
    ASSERT_EQ(facing.nVertices, 20);
    int open = 0;
    for (int j = 0; j < 5; j++) {
        EXPECT_FLOAT_EQ(facing.texCoo0Data[8 * j], 1.0f);
        EXPECT_FLOAT_EQ(facing.texCoo0Data[8 * j + 2], 1.0f);
        const float side2 = facing.texCoo0Data[8 * j + 4];
        EXPECT_FLOAT_EQ(facing.texCoo0Data[8 * j + 6], side2);
        if (side2 == 0.0f) {
            open++;
            // The missing side carries the negated normal of the other.
            ExpectNear(facing.N(4 * j + 2), -facing.N(4 * j));
        }
    }
    EXPECT_EQ(open, 4);

    VB merged;
    merged.CreateDegeneratedEdgesDynamicMerged(&o, 4109 | VB_EDGE_SOURCES | VB_NO_CAPS);
    ASSERT_EQ(merged.nVertices, 20);
    EXPECT_EQ(merged.nEdgeTriangles, 0);
    // Edge 1-2 is open: its side 2 names -f-1 of face 0.
    int j12 = -1;
    for (int j = 0; j < 5; j++)
        if (merged.edgeVertexSource[4 * j] == 1 && merged.edgeVertexSource[4 * j + 1] == 2) j12 = j;
    ASSERT_GE(j12, 0);
    EXPECT_EQ(merged.edgeFaceSource[4 * j12 + 2], -1);
    EXPECT_FLOAT_EQ(merged.texCoo0Data[2 * (4 * j12 + 2)], 0.0f);

    // A refill from moved geometry: positions from the sources, a -1 entry
    // gives the negated normal of face 0.
    o.Vertices[2].Stok.Init(0, 5, 0);
    o.Faces[0].Norm.Init(0, 0, 1);
    merged.FillMorphStreamEDGESDG(0, &o);
    ExpectNear(merged.P(4 * j12 + 1), MakeVector(0, 5, 0));
    ExpectNear(merged.N(4 * j12 + 2), MakeVector(0, 0, -1));
    ExpectNear(merged.N(4 * j12), MakeVector(0, 0, 1));
    for (int i = 0; i < 4; i++) o.Vertices[i].Calc = o.Vertices[i].Stok + MakeVector(0, 0, 3);
    o.Faces[0].NormCalc.Init(1, 0, 0);
    merged.FillMorphStreamEDGESDGCalc(0, &o);
    EXPECT_FLOAT_EQ(merged.P(4 * j12 + 1).z, 3.0f);
    ExpectNear(merged.N(4 * j12 + 2), MakeVector(-1, 0, 0));
}

TEST(EdgeBuffers, MergedMorphStreamsFollowTheKeys) {
    Mesh o;
    SharedCube(o);
    AddKeys(o, 2, [&](int k, int i, CShortVertex &e) {
        e.Stok = o.Vertices[i].Stok * (float)(k + 2);
        e.Norm = o.Vertices[i].Norm;
    });
    const CVector rest1 = o.Vertices[1].Stok;
    const CVector norm3 = o.Faces[3].Norm;
    VB vb;
    vb.CreateDegeneratedEdgesDynamicMerged(&o, 0x108000d & ~(unsigned)VB_SKINNING);
    ASSERT_EQ(vb.nMorphStreams, 2);
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < vb.nVertices; i++) {
            const float *p = vb.morphPositionsData[k] + 3 * i;
            ASSERT_NEAR(p[0], vb.positionsData[3 * i] * (k + 2), 1e-5f);
            ASSERT_NEAR(p[2], vb.positionsData[3 * i + 2] * (k + 2), 1e-5f);
            // A uniform scale keeps the face normals.
            ASSERT_NEAR(vb.morphNormalsData[k][3 * i + 1], vb.normalsData[3 * i + 1], 1e-5f);
        }
    ExpectNear(o.Vertices[1].Stok, rest1);
    ExpectNear(o.Faces[3].Norm, norm3);
}

// A mesh of n vertices of which only the first few are used, with the given
// faces at distinct, non-collinear corners.
void SparseMesh(Mesh &o, int n, const std::vector<std::array<int, 3>> &faces) {
    o.Init(n, (int)faces.size());
    for (int i = 0; i < n; i++) {
        SetCorner(o.Vertices[i], 0);
        o.Vertices[i].Stok.Init((float)(i % 7), (float)(i * i % 5), (float)(i % 3) + 0.25f * (float)i);
    }
    for (size_t f = 0; f < faces.size(); f++) {
        CFace &c = o.Faces[f];
        c.Init(faces[f][0], faces[f][1], faces[f][2]);
        c.Tag = 0;
        c.nT = c.nT2 = 0;
        c.Ref = 0;
        c.nL = c.Aux = 0;
    }
    FinishMesh(o);
}

// Quad of the merged buffer running a to b, or -1.
int QuadOf(const VB &vb, int quads, int a, int b) {
    for (int j = 0; j < quads; j++)
        if (vb.edgeVertexSource[4 * j] == a && vb.edgeVertexSource[4 * j + 1] == b) return j;
    return -1;
}

// Up to 16383 vertices the merged builder takes each direction's first
// face; above that it searches the undirected edge list, so side 2 is the
// last face holding the edge in either direction.
TEST(EdgeBuffers, MergedSidesOfSmallAndLargeMeshes) {
    struct Case {
        const char *what;
        std::vector<std::array<int, 3>> faces;
        int side1, side2Small, side2Large;  // of the quad running 0 to 1
    };
    const Case cases[] = {
        {"edge 0-1 in four faces, both ways", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 5}}, 0, 1, 3},
        {"edge 0-1 twice the same way", {{0, 1, 2}, {0, 1, 3}}, 0, -1, 1},
        {"edge 0-1 once", {{0, 1, 2}}, 0, -1, -1},
    };
    for (const Case &c : cases)
        for (int n : {8, 16383, 16384, 16400}) {
            SCOPED_TRACE(std::string(c.what) + ", vertices " + std::to_string(n));
            Mesh o;
            SparseMesh(o, n, c.faces);
            VB vb;
            vb.CreateDegeneratedEdgesDynamicMerged(&o, 4109 | VB_EDGE_SOURCES | VB_NO_CAPS);
            // Every face edge once: 0-1 plus two more per face.
            const int quads = 1 + 2 * (int)c.faces.size();
            ASSERT_EQ(vb.nVertices, 4 * quads);
            ASSERT_EQ(vb.nEdgeVertices, 4 * quads);
            const int j = QuadOf(vb, quads, 0, 1);
            ASSERT_GE(j, 0);
            EXPECT_EQ(j, 0) << "the first edge of the first face comes first";
            EXPECT_EQ(vb.edgeFaceSource[4 * j], c.side1);
            EXPECT_EQ(vb.edgeFaceSource[4 * j + 1], c.side1);
            const int side2 = n <= 16383 ? c.side2Small : c.side2Large;
            const int stored2 = side2 >= 0 ? side2 : -c.side1 - 1;
            EXPECT_EQ(vb.edgeFaceSource[4 * j + 2], stored2);
            EXPECT_EQ(vb.edgeFaceSource[4 * j + 3], stored2);
            const float t = side2 >= 0 ? 1.0f : 0.0f;
            EXPECT_FLOAT_EQ(vb.texCoo0Data[2 * (4 * j)], 1.0f);
            EXPECT_FLOAT_EQ(vb.texCoo0Data[2 * (4 * j + 2)], t);
            EXPECT_FLOAT_EQ(vb.texCoo0Data[2 * (4 * j + 3)], t);
            ExpectNear(vb.N(4 * j), o.Faces[c.side1].Norm);
            ExpectNear(vb.N(4 * j + 2), side2 >= 0 ? o.Faces[side2].Norm : -o.Faces[c.side1].Norm);
            // The other edges of each face: their own face on side 1.
            for (size_t f = 0; f < c.faces.size(); f++) {
                const int b = c.faces[f][1], d = c.faces[f][2], a = c.faces[f][0];
                for (auto e : {std::array<int, 2>{b, d}, std::array<int, 2>{d, a}}) {
                    const int q = QuadOf(vb, quads, e[0], e[1]);
                    ASSERT_GE(q, 0) << e[0] << "-" << e[1];
                    EXPECT_EQ(vb.edgeFaceSource[4 * q], (int)f);
                    EXPECT_EQ(vb.edgeFaceSource[4 * q + 2], -(int)f - 1);
                }
            }
        }
}

// A closed cube among many unused vertices: the undirected gathering keeps
// the same 18 edges, each quad joining its two faces.
TEST(EdgeBuffers, LargeMeshClosedCubeEveryEdgeTwice) {
    Mesh o;
    o.Init(16500, 12);
    for (int c = 0; c < 16500; c++) SetCorner(o.Vertices[c], c & 7);
    for (int q = 0; q < 6; q++)
        Quad(o, q, CUBE_QUADS[q][0], CUBE_QUADS[q][1], CUBE_QUADS[q][2], CUBE_QUADS[q][3]);
    FinishMesh(o);
    VB merged;
    merged.CreateDegeneratedEdgesDynamicMerged(&o, 0x300d & ~VB_BUFFER_OBJECTS);
    EXPECT_EQ(merged.nVertices, 72 + 36);
    EXPECT_EQ(merged.nEdgeVertices, 72);
    EXPECT_EQ(merged.nEdgeTriangles, 36);
    ExpectClosedQuads(merged, o, 18);
}

TEST(EdgeBuffers, EmptyMeshLeavesTheBufferAlone) {
    Mesh o;
    VB vb;
    vb.CreateDegeneratedEdgesDynamicMerged(&o);
    EXPECT_EQ(vb.initialised, 0);
}

TEST(EdgeBuffers, SkinningDataFromTheCornerVertices) {
    Mesh o;
    Hinge(o);
    for (int i = 0; i < 4; i++) {
        o.Vertices[i].Bones[0] = (uint8_t)(i + 1);
        o.Vertices[i].Weights[0] = 0.5f;
    }
    VB vb;
    vb.CreateDegeneratedEdgesDynamicMerged(&o, 0x900d | VB_EDGE_SOURCES);
    for (int k = 0; k < vb.nVertices; k++) {
        const int v = vb.edgeVertexSource[k];
        ASSERT_EQ(vb.boneIndicesData[4 * k], 2 * (v + 1));
        ASSERT_FLOAT_EQ(vb.skinData[4 * k], 2.0f * (v + 1) + 0.5f);
    }
}

} // namespace
