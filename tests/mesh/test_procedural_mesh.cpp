// The procedural relief over a base mesh, and the bank files: the file of
// one triangle byte by byte, round trips, and refused files.
#include "mesh/bank_file.h"
#include "mesh/object3d.h"
#include "mesh/procedural_mesh.h"
#include "tests/mesh/mesh_fixtures.h"
#include "tests/mesh/pmesh_triangle_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace {

// A unit bank box, so that a grid setting of 25 gives 4 lines per texture
// unit.
void PmeshBank(CObject3D &b) { b.Cube2(1.0f, 1.0f, 1.0f); }

struct PmeshParams {
    int grid, scale, decal, keep;
    PmeshParams(int g, int s, int d, int k) : grid(pmesh_var_grid), scale(pmesh_var_scale), decal(pmesh_var_decal), keep(pmesh_var_keepmapping) {
        pmesh_var_grid = g;
        pmesh_var_scale = s;
        pmesh_var_decal = d;
        pmesh_var_keepmapping = k;
    }
    ~PmeshParams() {
        pmesh_var_grid = grid;
        pmesh_var_scale = scale;
        pmesh_var_decal = decal;
        pmesh_var_keepmapping = keep;
    }
};

// Geometry and mapping of a mesh, to see that an input is left as it was.
std::vector<float> PmeshState(const CObject3D &o) {
    std::vector<float> s;
    for (int i = 0; i < o.nVertices; i++) {
        const CVertex &v = o.Vertices[i];
        for (float x : {v.Stok.x, v.Stok.y, v.Stok.z, v.Map.x, v.Map.y, v.Norm.x, v.Norm.y, v.Norm.z}) s.push_back(x);
    }
    for (int f = 0; f < o.nFaces; f++)
        for (int x : {o.Faces[f].i0, o.Faces[f].i1, o.Faces[f].i2}) s.push_back((float)x);
    return s;
}

float PmeshArea(const CObject3D &o) {
    float a = 0.0f;
    for (int f = 0; f < o.nFaces; f++) {
        const CVector &p = o.Vertices[o.Faces[f].i0].Stok, &q = o.Vertices[o.Faces[f].i1].Stok,
                      &r = o.Vertices[o.Faces[f].i2].Stok;
        const CVector c = (q - p) ^ (r - p);
        a += 0.5f * sqrtf(c.x * c.x + c.y * c.y + c.z * c.z);
    }
    return a;
}

void PmeshRelease(CObject3D *o) {
    if (!o) return;
    o->Free();
    delete o;
}

}  // namespace

TEST(ProceduralMesh, BlobIndex) {
    const struct {
        float x;
        int want;
    } cases[] = {{2.7f, 2}, {2.3f, 1}, {0.3f, 0}, {-1.2f, 0}, {-2.7f, -2}, {0.0f, 0}};
    for (const auto &c : cases) EXPECT_EQ(blob(c.x), c.want) << c.x;
}

// A flat open base: no relief (pm_SCALE 0), every new point inside lifted
// by the constant only, the border and the base's vertices on the base.
TEST(ProceduralMesh, FlatOpenBase) {
    PmeshParams p(25, 2000, 500, 1);  // lift 1, mapping (x, z) kept
    CObject3D base, bank;
    meshfix::Grid(base, 2, 2);
    PmeshBank(bank);
    const std::vector<float> b0 = PmeshState(base), k0 = PmeshState(bank);
    CObject3D *r = ProceduralMesh(&base, &bank);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(PmeshState(base), b0);
    EXPECT_EQ(PmeshState(bank), k0);
    ASSERT_GT(r->nVertices, base.nVertices);
    // The base's vertices first, same indices.
    for (int i = 0; i < base.nVertices; i++) {
        EXPECT_FLOAT_EQ(r->Vertices[i].Stok.x, base.Vertices[i].Stok.x);
        EXPECT_FLOAT_EQ(r->Vertices[i].Stok.z, base.Vertices[i].Stok.z);
    }
    // The base's own vertices and the border's side crossings stay on the
    // base; a walk's point through one of them is a point of its own, and
    // lifted when its walk is displaced.
    int lifted = 0, liftedOnBorder = 0;
    for (int i = 0; i < r->nVertices; i++) {
        const CVector &v = r->Vertices[i].Stok;
        ASSERT_TRUE(fabsf(v.y) < 1e-5f || fabsf(v.y - 1.0f) < 1e-5f) << i << " y " << v.y;
        if (i < base.nVertices) {
            EXPECT_NEAR(v.y, 0.0f, 1e-5f) << i;
        }
        if (v.y > 0.5f) lifted++;
        const bool border = v.x < 1e-4f || v.x > 2 - 1e-4f || v.z < 1e-4f || v.z > 2 - 1e-4f;
        if (!border || v.y < 0.5f) continue;
        liftedOnBorder++;
        bool kept = false;
        for (int j = 0; j < r->nVertices; j++) {
            const CVector &o = r->Vertices[j].Stok;
            kept |= fabsf(o.x - v.x) < 1e-4f && fabsf(o.z - v.z) < 1e-4f && fabsf(o.y) < 1e-5f;
        }
        EXPECT_TRUE(kept) << i << " at " << v.x << "," << v.z;
    }
    EXPECT_GT(lifted, 8);
    EXPECT_GT(liftedOnBorder, 0);
    // Seen from above the relief covers the base once: no hole, no overlap.
    float covered = 0.0f;
    for (int f = 0; f < r->nFaces; f++) {
        const CVector &a = r->Vertices[r->Faces[f].i0].Stok, &b = r->Vertices[r->Faces[f].i1].Stok,
                      &c = r->Vertices[r->Faces[f].i2].Stok;
        covered += 0.5f * fabsf((b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x));
    }
    EXPECT_NEAR(covered, 4.0f, 1e-3f);
    // Winding: faces keep the base's side (normals along +y; the walls up to
    // a lifted point through a base vertex stand upright).
    int up = 0;
    for (int f = 0; f < r->nFaces; f++) {
        EXPECT_GT(r->Faces[f].Norm.y, -1e-4f) << f;
        if (r->Faces[f].Norm.y > 0.5f) up++;
    }
    EXPECT_GT(up, r->nFaces / 2);
    EXPECT_FLOAT_EQ(r->Coo.x, base.Coo.x);
    PmeshRelease(r);
    base.Free();
    bank.Free();
}

// The height read from the bank: a tilted bank plane y = x gives a relief
// of (1 - u) x pm_SCALE plus the lift inside each tile, the lift alone
// within 2.5 % of a tile border. pm_SCALE = (1000 - 500) x 0.02 x the cube
// root of the base's box volume (2 x 2 x 2, an unused vertex gives it
// height) x 0.25 = 5.
TEST(ProceduralMesh, ReliefFollowsTheBankHeight) {
    PmeshParams p(25, 1000, 500, 1);
    CObject3D base, bank;
    meshfix::Grid(base, 2, 2);
    CObject3D tall;
    meshfix::Begin(tall, base.nVertices + 1, base.nFaces);
    for (int i = 0; i < base.nVertices; i++) tall.Vertices[i] = base.Vertices[i];
    for (int f = 0; f < base.nFaces; f++) tall.Faces[f] = base.Faces[f];
    meshfix::Vertex(tall, base.nVertices, 0.0f, 2.0f, 0.0f);
    meshfix::End(tall);
    meshfix::Grid(bank, 1, 1);
    for (int i = 0; i < bank.nVertices; i++) bank.Vertices[i].Stok.y = bank.Vertices[i].Stok.x;
    bank.CalculateNormals(-1);
    CObject3D *r = ProceduralMesh(&tall, &bank);
    ASSERT_NE(r, nullptr);
    auto reduce = [](float x) {
        x = x > 0.0f ? x - truncf(x) : x + 1.0f + truncf(-x);
        return x - truncf(x);
    };
    int relief = 0;
    for (int i = 0; i < r->nVertices; i++) {
        const CVertex &v = r->Vertices[i];
        if (v.Stok.y < 1e-5f || i == base.nVertices) continue;
        const float u = reduce(v.Map.x), w = reduce(v.Map.y);
        const bool inside = u >= 0.025f && u <= 0.975f && w >= 0.025f && w <= 0.975f;
        const float want = (inside ? (1.0f - u) * 5.0f : 0.0f) + 1.0f;
        ASSERT_NEAR(v.Stok.y, want, 2e-3f) << i << " uv " << v.Map.x << "," << v.Map.y;
        if (inside && u < 0.9f) relief++;
    }
    EXPECT_GT(relief, 4);
    PmeshRelease(r);
    base.Free();
    tall.Free();
    bank.Free();
}

// Faces smaller than one grid cell get no rows: each comes back as its two
// undisplaced halves, split at the height of its middle corner.
TEST(ProceduralMesh, SmallFacesSplitInTwo) {
    PmeshParams p(25, 3000, 500, 1);
    CObject3D base, bank;
    meshfix::Begin(base, 4, 2);
    const float pos[4][2] = {{0, 0}, {1, 0.5f}, {0.2f, 1}, {1.5f, 1.6f}};
    for (int i = 0; i < 4; i++) {
        meshfix::Vertex(base, i, pos[i][0], 0.0f, pos[i][1]);
        base.Vertices[i].Map.Init(0.1f + 0.01f * pos[i][0], 0.1f + 0.01f * pos[i][1]);
    }
    base.Faces[0].Init(0, 2, 1);
    base.Faces[1].Init(1, 2, 3);
    meshfix::End(base);
    PmeshBank(bank);
    CObject3D *r = ProceduralMesh(&base, &bank);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nFaces, 4);
    EXPECT_EQ(r->nVertices, 4 + 4);  // one split vertex per part
    for (int i = 0; i < r->nVertices; i++) EXPECT_NEAR(r->Vertices[i].Stok.y, 0.0f, 1e-6f);
    EXPECT_NEAR(PmeshArea(*r), PmeshArea(base), 1e-4f);
    PmeshRelease(r);
    base.Free();
    bank.Free();
}

// A closed base (shared corners) has every side displaced: no point but
// the corners stays on a cube edge (a walk's point at a corner is lifted
// off the cube with its face). With split corners every side is open
// border and its points stay on the edges.
TEST(ProceduralMesh, ClosedAndOpenBases) {
    PmeshParams p(25, 2000, 500, 0);
    CObject3D bank;
    PmeshBank(bank);
    auto onEdges = [](const CObject3D &o) {
        int n = 0;
        for (int i = 0; i < o.nVertices; i++) {
            const CVector &v = o.Vertices[i].Stok;
            const int at = (fabsf(fabsf(v.x) - 1) < 1e-4f) + (fabsf(fabsf(v.y) - 1) < 1e-4f) + (fabsf(fabsf(v.z) - 1) < 1e-4f);
            const bool inside = fabsf(v.x) < 1 + 1e-4f && fabsf(v.y) < 1 + 1e-4f && fabsf(v.z) < 1 + 1e-4f;
            if (at == 2 && inside) n++;
        }
        return n;
    };
    CObject3D closed;
    closed.Cube(2, 2, 2);
    CObject3D *r = ProceduralMesh(&closed, &bank);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < closed.nVertices; i++) {
        const CVector d = r->Vertices[i].Stok - closed.Vertices[i].Stok;
        EXPECT_LT(fabsf(d.x) + fabsf(d.y) + fabsf(d.z), 1e-5f) << i;
    }
    EXPECT_GT(r->nVertices, closed.nVertices);
    EXPECT_EQ(onEdges(*r), 0);
    // The new mapping is the base's planar mapping.
    CObject3D *mapped = closed.Duplicate2();
    mapped->PlanarMapping();
    for (int i = 0; i < closed.nVertices; i++) {
        EXPECT_FLOAT_EQ(r->Vertices[i].Map.x, mapped->Vertices[i].Map.x) << i;
        EXPECT_FLOAT_EQ(r->Vertices[i].Map.y, mapped->Vertices[i].Map.y) << i;
    }
    PmeshRelease(mapped);
    PmeshRelease(r);

    CObject3D split;
    split.Cube2(2, 2, 2);
    r = ProceduralMesh(&split, &bank);
    ASSERT_NE(r, nullptr);
    EXPECT_GT(onEdges(*r), 0);
    PmeshRelease(r);
    closed.Free();
    split.Free();
    bank.Free();
}

// Vertex order: the base's vertices, then the side crossings of the edge
// table in order: face (0, 1, 2) sides (0, 1), (1, 2), (0, 2).
TEST(ProceduralMesh, IndexOrder) {
    PmeshParams p(25, 2000, 500, 1);
    CObject3D base, bank;
    meshfix::Begin(base, 3, 1);
    const float(*uv)[2] = PMESH_TRIANGLE_UV;
    for (int i = 0; i < 3; i++) {
        meshfix::Vertex(base, i, 4 * uv[i][0], 0.0f, 4 * uv[i][1]);
        base.Vertices[i].Map.Init(uv[i][0], uv[i][1]);
    }
    base.Faces[0].Init(0, 2, 1);
    meshfix::End(base);
    PmeshBank(bank);
    CObject3D *r = ProceduralMesh(&base, &bank);
    ASSERT_NE(r, nullptr);
    ExpectPmeshTriangleCrossings(r);
    // Open border: all undisplaced.
    for (int i = 3; i < 3 + 5; i++) EXPECT_NEAR(r->Vertices[i].Stok.y, 0.0f, 1e-6f) << i;
    PmeshRelease(r);
    base.Free();
    bank.Free();
}

// Refusals: null, and neither input changed.
TEST(ProceduralMesh, Refusals) {
    CObject3D bank, flatBank, base, big;
    PmeshBank(bank);
    meshfix::Grid(flatBank, 1, 1);
    for (int i = 0; i < flatBank.nVertices; i++) flatBank.Vertices[i].Stok.x = 0.0f;  // no x extent
    meshfix::Grid(base, 1, 1);
    meshfix::Grid(big, 40, 26);  // 2080 faces
    const std::vector<float> b0 = PmeshState(base);
    {
        PmeshParams p(0, 2000, 2000, 0);
        EXPECT_EQ(ProceduralMesh(&base, &bank), nullptr);
        pmesh_var_grid = -5;
        EXPECT_EQ(ProceduralMesh(&base, &bank), nullptr);
    }
    {
        PmeshParams p(150, 2000, 2000, 0);
        EXPECT_EQ(ProceduralMesh(&base, &flatBank), nullptr);
        EXPECT_EQ(ProceduralMesh(&big, &bank), nullptr);
        EXPECT_EQ(ProceduralMesh(nullptr, &bank), nullptr);
        EXPECT_EQ(ProceduralMesh(&base, nullptr), nullptr);
    }
    {
        // A side across more than 1000 grid lines, after the mapping was
        // (on a copy) redone: the base keeps its own.
        PmeshParams p(1, 2000, 2000, 1);
        for (int i = 0; i < base.nVertices; i++) base.Vertices[i].Map.y *= 20.0f;
        const std::vector<float> b1 = PmeshState(base);
        EXPECT_EQ(ProceduralMesh(&base, &bank), nullptr);
        EXPECT_EQ(PmeshState(base), b1);
    }
    EXPECT_NE(PmeshState(base), b0);
    base.Free();
    big.Free();
    bank.Free();
    flatBank.Free();
}

// A base or a bank without faces is no refusal: a base without faces gives
// its vertices and no face, a bank without faces no relief. The result
// takes the base's position, rotation and attribute words, not its name.
TEST(ProceduralMesh, EmptyBaseOrBankAndTheCarriedFields) {
    PmeshParams p(25, 2000, 500, 1);
    CObject3D bank, base, loose, empty, points;
    PmeshBank(bank);
    meshfix::Grid(base, 2, 2);
    strcpy(base.Name, "RENAMED");
    base.Coo.Init(1, 2, 3);
    base.Rot.Init(0, 90, 0);
    base.Env = 4;
    base.Attribut = 10;
    loose.Init(3, 0);
    for (int i = 0; i < 3; i++) loose.Vertices[i].Stok.Init((float)i, 0, 0);
    empty.Init(0, 0);
    points.Init(bank.nVertices, 0);
    for (int i = 0; i < bank.nVertices; i++) points.Vertices[i].Stok = bank.Vertices[i].Stok;
    CObject3D *r = ProceduralMesh(&base, &bank);
    ASSERT_NE(r, nullptr);
    EXPECT_STRNE(r->Name, "RENAMED");
    EXPECT_FLOAT_EQ(r->Coo.z, 3.0f);
    EXPECT_FLOAT_EQ(r->Rot.y, 90.0f);
    EXPECT_EQ(r->Env, 4);
    EXPECT_EQ(r->Attribut, 10);
    PmeshRelease(r);
    r = ProceduralMesh(&loose, &bank);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nVertices, 3);
    EXPECT_EQ(r->nFaces, 0);
    PmeshRelease(r);
    r = ProceduralMesh(&empty, &bank);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nFaces, 0);
    PmeshRelease(r);
    r = ProceduralMesh(&base, &points);
    ASSERT_NE(r, nullptr);
    EXPECT_GT(r->nFaces, base.nFaces);
    PmeshRelease(r);
    base.Free();
    bank.Free();
    loose.Free();
    empty.Free();
    points.Free();
}

// --- Bank files -------------------------------------------------------------------

TEST(BankFile, OneTriangleIs124Bytes) {
    CObject3D o;
    meshfix::Triangle(o, MakeVector(0, 0, 0), MakeVector(1, 0, 0), MakeVector(0, 0, 1));
    o.Faces[0].nT = -1;
    o.Faces[0].nT2 = 12;
    o.Faces[0].Ref = 200;
    o.Faces[0].Tag = 70000;
    o.Faces[0].Tag2 = -3;
    o.Env = 4;
    o.Attribut = 10;
    o.EnvMapping = 1;
    o.Reflect = 77;
    o.Vertices[2].Map.Init(0.25f, 0.5f);
    const std::vector<uint8_t> bytes = WriteBankBytes(&o);
    ASSERT_EQ(bytes.size(), 124u);
    const uint8_t head[32] = {3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0, 77, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(bytes.data(), head, 32), 0);
    const uint8_t minusOne[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(&bytes[92 + 12], minusOne, 4), 0);  // texture number
    CObject3D *r = ReadBankBytes(bytes.data(), bytes.size());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nVertices, 3);
    EXPECT_EQ(r->Faces[0].nT, -1);
    EXPECT_EQ(r->Faces[0].nT2, 12);
    EXPECT_EQ(r->Faces[0].Ref, 200);
    EXPECT_EQ(r->Faces[0].Tag, 70000);
    EXPECT_EQ(r->Faces[0].Tag2, -3);
    EXPECT_EQ(r->Env, 4);
    EXPECT_EQ(r->Attribut, 10);
    EXPECT_EQ(r->EnvMapping, 1);
    EXPECT_EQ(r->Reflect, 77);
    EXPECT_FLOAT_EQ(r->Vertices[2].Map.y, 0.5f);
    EXPECT_STREQ(r->Name, "");
    // Normals are computed on reading.
    EXPECT_NEAR(fabsf(r->Faces[0].Norm.y), 1.0f, 1e-5f);
    PmeshRelease(r);
    // An environment-mapping value of 2 reads back as not set.
    std::vector<uint8_t> two = bytes;
    two[20] = 2;
    r = ReadBankBytes(two.data(), two.size());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->EnvMapping, 0);
    PmeshRelease(r);
    o.Free();
}

TEST(BankFile, KeysAndNamesRoundTrip) {
    CObject3D o;
    meshfix::Grid(o, 2, 1);
    o.nKeys = 2;
    for (int k = 0; k < 2; k++) {
        o.VerticesKeys[k] = new CShortVertex[o.nVertices];
        for (int i = 0; i < o.nVertices; i++) o.VerticesKeys[k][i].InitStok((float)i, (float)k, 0.5f);
    }
    const char names[] = "a\0bb";
    o.Text = (char *)malloc(sizeof(names));
    memcpy(o.Text, names, sizeof(names));
    o.TextSize = (int)sizeof(names);
    const std::vector<uint8_t> bytes = WriteBankBytes(&o);
    EXPECT_EQ(bytes[28], 4);  // "a", NUL, "bb"
    ASSERT_EQ(bytes.size(), 32u + 4 + 6 * 20 + 2 * 6 * 12 + 4 * 32);
    CObject3D *r = ReadBankBytes(bytes.data(), bytes.size());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->nKeys, 2);
    EXPECT_FLOAT_EQ(r->VerticesKeys[1][5].Stok.x, 5.0f);
    EXPECT_FLOAT_EQ(r->VerticesKeys[1][5].Stok.y, 1.0f);
    EXPECT_EQ(memcmp(r->Text, names, sizeof(names)), 0);
    EXPECT_EQ(WriteBankBytes(r), bytes);
    PmeshRelease(r);
    o.Free();
}

TEST(BankFile, MalformedFilesRefused) {
    CObject3D o;
    meshfix::Grid(o, 1, 1);
    const std::vector<uint8_t> good = WriteBankBytes(&o);
    ASSERT_EQ(good.size(), 32u + 4 * 20 + 2 * 32);
    auto withInt = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        memcpy(&b[at], &v, 4);
        return b;
    };
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"257 keys", withInt(8, 257)},
        {"negative vertices", withInt(0, -1)},
        {"negative faces", withInt(4, -2)},
        {"negative text", withInt(28, -1)},
        {"more vertices than bytes", withInt(0, 5)},
        {"more faces than bytes", withInt(4, 3)},
        {"huge counts", withInt(0, 0x7fffffff)},
        {"a key without its positions", withInt(8, 1)},
        {"text longer than the file", withInt(28, 40)},
        {"text over the limit", withInt(28, BANK_FILE_MAX_TEXT + 1)},
        {"face index at the count", withInt(32 + 80 + 4, 4)},
        {"negative face index", withInt(32 + 80 + 32 + 8, -1)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"header only in part", std::vector<uint8_t>(good.begin(), good.begin() + 31)},
    };
    for (const auto &c : cases) EXPECT_EQ(ReadBankBytes(c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    EXPECT_EQ(ReadBankBytes(nullptr, 10), nullptr);
    EXPECT_EQ(LoadBankFile("/nonexistent/bank0.tmp"), nullptr);
    EXPECT_FALSE(SaveBankFile(&o, "/nonexistent/dir/bank0.tmp"));
    // Trailing bytes are ignored.
    std::vector<uint8_t> longer = good;
    longer.push_back(9);
    CObject3D *r = ReadBankBytes(longer.data(), longer.size());
    EXPECT_NE(r, nullptr);
    PmeshRelease(r);
    o.Free();
}



// The split row is walked from the split vertex as displaced. A closed
// flat base (a square seen from both sides) lifted by a constant 1: the
// split vertex stands 1 off the base, so its row's points, displaced again
// on their way to M (on the base), stand strictly between 1 and 2 off it.
TEST(ProceduralMesh, SplitRowRunsFromTheDisplacedSplitVertex) {
    PmeshParams p(10, 0, 500, 1);  // no bank relief, lift 1, mapping kept
    CObject3D bank, base;
    PmeshBank(bank);
    meshfix::Begin(base, 4, 4);
    const float c[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    for (int i = 0; i < 4; i++) {
        meshfix::Vertex(base, i, c[i][0], 0.0f, c[i][1]);
        base.Vertices[i].Map.Init(c[i][0] * 0.4f + 0.05f, c[i][0] * 0.15f + c[i][1] * 0.25f + 0.05f);
    }
    base.Faces[0].Init(0, 2, 1);
    base.Faces[1].Init(0, 3, 2);
    base.Faces[2].Init(0, 1, 2);
    base.Faces[3].Init(0, 2, 3);
    meshfix::End(base);
    CObject3D *r = ProceduralMesh(&base, &bank);
    ASSERT_NE(r, nullptr);
    std::map<int, int> heights;  // |y| in hundredths
    for (int i = 0; i < r->nVertices; i++) heights[(int)lroundf(fabsf(r->Vertices[i].Stok.y) * 100)]++;
    int between = 0;
    for (const auto &h : heights) {
        EXPECT_LE(h.first, 200);
        if (h.first > 100 && h.first < 200) between += h.second;
    }
    EXPECT_GT(between, 0);
    PmeshRelease(r);
    base.Free();
    bank.Free();
}
