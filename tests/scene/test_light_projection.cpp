// The renderer's light projections, shadow volumes and light shadows on a
// real OpenGL context (Mesa offscreen): cast geometry checked against
// GLM's ray-plane intersection and against polygon areas clipped on the
// CPU, the draw ranges and buffer bounds, the stencil volume edges and the
// states left behind, and the shadows onto planes, meshes and collision
// meshes.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "spatial/collision_mesh.h"
#include "tests/render/gl_test_window.h"

#include <glm/glm.hpp>
#include <glm/gtx/intersect.hpp>

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// One axis-aligned quad at height y (normal +y): x0..x1, z0..z1, texture t.
struct LpQuad {
    float x0, x1, z0, z1, y;
    int t;
};

// A mesh of separate quads facing +y, mapped 0..1 over each quad.
CObject3D *LpQuads(const std::vector<LpQuad> &qs) {
    CObject3D *o = new CObject3D;
    o->Init(4 * (int)qs.size(), 2 * (int)qs.size());
    for (size_t q = 0; q < qs.size(); q++) {
        const LpQuad &Q = qs[q];
        const float xs[4] = {Q.x0, Q.x1, Q.x1, Q.x0}, zs[4] = {Q.z0, Q.z0, Q.z1, Q.z1};
        const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; k++) {
            CVertex &v = o->Vertices[4 * q + k];
            v.Stok.Init(xs[k], Q.y, zs[k]);
            v.Map2.Init(us[k], vs[k]);
            v.Sel = v.Index = 0;
            v.Map.Init(us[k], vs[k]);
        }
        const int b = 4 * (int)q;
        const int tri[2][3] = {{b, b + 1, b + 2}, {b, b + 2, b + 3}};
        for (int f = 0; f < 2; f++) {
            CFace &F = o->Faces[2 * q + f];
            F.Init(tri[f][0], tri[f][1], tri[f][2]);
            F.Tag = F.nL = F.Aux = 0;
            F.Tag2 = F.Tag3 = 0;
            F.nT2 = 0;
            F.Ref = F.Cell = F.Flags8 = F.Flags8b = 0;
            F.nT = (int16_t)Q.t;
            F.f01 = F.f12 = F.f20 = -2;
            for (int k = 0; k < 3; k++) F.MapCorner[k] = o->Vertices[tri[f][k]].Map;
        }
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    o->Coo.Init(0, 0, 0);
    o->Rot.Init(0, 0, 0);
    return o;
}

void LpFree(CObject3D *o) {
    if (!o) return;
    o->Free();
    delete o;
}

// A collision mesh over the faces' coplanar groups, placed at its origin.
struct LpReceiver {
    CObject3D *mesh;
    CCollisionMesh cm;
    explicit LpReceiver(CObject3D *m) : mesh(m) {
        cm.Init2(mesh, 0, 0, 6);
        CMatrix id;
        id.Id();
        cm.OwnerMatrix(id);
    }
    ~LpReceiver() {
        cm.Tree.Free();
        LpFree(mesh);
    }
};

// Area of the triangles of a buffer, in the xz plane.
double LpArea(const CVertexBuffer *vb, int firstIndex = 0) {
    double a = 0;
    for (int i = firstIndex; i + 2 < vb->nIndicesToDraw; i += 3) {
        const float *p[3];
        for (int k = 0; k < 3; k++) p[k] = vb->positionsData + 3 * vb->indicesData[i + k];
        a += 0.5 * std::fabs((double)(p[1][0] - p[0][0]) * (p[2][2] - p[0][2]) -
                             (double)(p[2][0] - p[0][0]) * (p[1][2] - p[0][2]));
    }
    return a;
}

// Area of an axis-aligned rectangle clipped to another, on the CPU.
double LpClippedRect(float ax0, float ax1, float az0, float az1, float bx0, float bx1, float bz0, float bz1) {
    const double w = std::fmin(ax1, bx1) - std::fmax(ax0, bx0), h = std::fmin(az1, bz1) - std::fmax(az0, bz0);
    return w > 0 && h > 0 ? w * h : 0.0;
}

// Triangles of the buffer whose normal (p2 - p0) x (p1 - p0) points to
// -y, and those pointing to +y.
void LpWinding(const CVertexBuffer *vb, int *down, int *up) {
    *down = *up = 0;
    for (int i = 0; i + 2 < vb->nIndicesToDraw; i += 3) {
        const float *p[3];
        for (int k = 0; k < 3; k++) p[k] = vb->positionsData + 3 * vb->indicesData[i + k];
        const float ny = (p[2][2] - p[0][2]) * (p[1][0] - p[0][0]) - (p[2][0] - p[0][0]) * (p[1][2] - p[0][2]);
        if (ny < 0) ++*down;
        else if (ny > 0) ++*up;
    }
}

void LpExpectIndicesInside(const CVertexBuffer *vb) {
    ASSERT_LE(vb->nVerticesToDraw, vb->vertexCapacity);
    for (int i = 0; i < vb->nIndicesToDraw; i++) ASSERT_LT((int)vb->indicesData[i], vb->nVerticesToDraw) << i;
}

struct LightProjectionGL : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() { ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        Render.FreeVideo();
        CloseTestWindow();
    }
    CVertexBuffer *vb = nullptr;
    CVertexBuffer *savedTarget = nullptr;
    int savedE = 0;
    void SetUp() override {
        ASSERT_TRUE(ready);
        savedTarget = Render.ProjectionTarget;
        savedE = Render.states.getState("E");
        Render.states["E"] = 0;
        vb = NewTarget(2000, 3000);
        Render.ProjectionTarget = vb;
        Render.SetAmbient(0.25f, 0.5f, 0.75f);
    }
    void TearDown() override {
        Render.ProjectionTarget = savedTarget;
        Render.states["E"] = savedE;
        FreeVB(vb);
    }
    static CVertexBuffer *NewTarget(int v, int i) {
        CVertexBuffer *b = new CVertexBuffer;
        b->flags = VB_POSITIONS | VB_COLORS | VB_TEXCOO0 | VB_TEXCOO1 | VB_LIGHTMAP2;
        b->Init(v, i);
        b->nVertices = b->nIndices = b->nVerticesToDraw = b->nIndicesToDraw = 0;
        return b;
    }
    static void Light(int n, CVector p) { Render.SetLightPoint(n, p, 1, 1, 1, 0, 50); }
};
bool LightProjectionGL::ready = false;

}  // namespace

// --- Light projection of meshes ---------------------------------------------

// Cast corners agree with GLM's ray-plane intersection, and the cast area
// with the projector's shadow clipped to the receiver face on the CPU
// (a projector that straddles the receiver's edge is cut).
TEST_F(LightProjectionGL, ObjectCastPointsAndClippedArea) {
    const CVector L = MakeVector(0, 10, 0);
    Light(0, L);
    struct Case {
        float cx;  // projector centre x (side 2 at y = 5: its shadow is 4 wide)
    };
    for (const Case c : {Case{0.0f}, Case{4.5f}, Case{9.5f}}) {
        CObject3D *floor = LpQuads({{-10, 10, -10, 10, 0, 0}});
        CObject3D *proj = LpQuads({{c.cx - 1, c.cx + 1, -1, 1, 5, 7}});
        Render.LightProjectObject(0, proj, floor);
        LpExpectIndicesInside(vb);
        EXPECT_EQ(vb->ranges.Length, 0);
        for (int i = 0; i < vb->nVerticesToDraw; i++) EXPECT_NEAR(vb->positionsData[3 * i + 1], 0.0f, 1e-4f);
        const double want = LpClippedRect(2 * c.cx - 2, 2 * c.cx + 2, -2, 2, -10, 10, -10, 10);
        EXPECT_NEAR(LpArea(vb), want, 1e-3) << c.cx;
        // The projector's faces (normal +y) reversed.
        int down = 0, up = 0;
        LpWinding(vb, &down, &up);
        EXPECT_EQ(up, 0);
        EXPECT_EQ(down > 0, want > 0);
        // Every projector corner whose cast lies inside the floor is a
        // vertex, where GLM's ray meets the plane.
        for (int k = 0; k < proj->nVertices; k++) {
            const CVector P = proj->Vertices[k].Calc;
            float dist = 0;
            const glm::vec3 o(L.x, L.y, L.z), dir = glm::normalize(glm::vec3(P.x - L.x, P.y - L.y, P.z - L.z));
            ASSERT_TRUE(glm::intersectRayPlane(o, dir, glm::vec3(0, 0, 0), glm::vec3(0, 1, 0), dist));
            const glm::vec3 hit = o + dir * dist;
            if (std::fabs(hit.x) >= 10 || std::fabs(hit.z) >= 10) continue;
            bool found = false;
            for (int i = 0; i < vb->nVerticesToDraw && !found; i++) {
                const float *q = vb->positionsData + 3 * i;
                found = std::fabs(q[0] - hit.x) < 1e-3f && std::fabs(q[2] - hit.z) < 1e-3f;
            }
            EXPECT_TRUE(found) << c.cx << " corner " << k;
        }
        LpFree(floor);
        LpFree(proj);
    }
}

// The cases of the group form: the facing margin, appending after what the
// buffer holds, one range per texture node, the immediate draw and a full
// target.
TEST_F(LightProjectionGL, MeshCases) {
    // Facing margin: D.y = N.D just above and just below -0.1.
    for (const float dy : {-0.0995f, -0.1005f}) {
        LpReceiver r(LpQuads({{-200, 200, -200, 200, 0, 0}}));
        CObject3D *proj = LpQuads({{-1, 1, -1, 1, 0, 3}});
        // Light below the plane y = 5 where the projector lies: D = unit(P - L).
        const float dx = std::sqrt(1.0f - dy * dy);
        proj->Coo.Init(0, 5, 0);
        Light(0, MakeVector(-dx * 20, 5 - dy * 20, 0));
        Render.LightProjectMesh(0, proj, &r.cm, 1);
        if (dy > -0.1f) EXPECT_EQ(vb->nIndicesToDraw, 0) << dy;
        else EXPECT_GT(vb->nIndicesToDraw, 0) << dy;
        LpFree(proj);
    }
    Light(0, MakeVector(0, 10, 0));
    // Appending: flags 0 after 30 vertices and 10 triangles.
    {
        LpReceiver r(LpQuads({{-10, 10, -10, 10, 0, 0}}));
        CObject3D *proj = LpQuads({{-1, 1, -1, 1, 0, 3}});
        proj->Coo.Init(0, 5, 0);
        vb->ranges.Free();
        vb->nVertices = vb->nVerticesToDraw = 30;
        vb->nIndices = vb->nIndicesToDraw = 30;
        Render.LightProjectMesh(0, proj, &r.cm, 0);
        ASSERT_EQ(vb->ranges.Length, 1);
        EXPECT_EQ(vb->ranges.First->data.first, 30);
        EXPECT_EQ(vb->ranges.First->data.minVertex, 30);
        EXPECT_EQ(vb->ranges.First->data.end, vb->nIndicesToDraw);
        EXPECT_NEAR(LpArea(vb, 30), 16.0, 1e-3);
        // The cast corners carry the projector's own 0..1 mapping.
        float lo = 1e9f, hi = -1e9f;
        for (int i = 30; i < vb->nVertices; i++)
            for (int c = 0; c < 2; c++) {
                lo = std::min(lo, vb->texCoo0Data[2 * i + c]);
                hi = std::max(hi, vb->texCoo0Data[2 * i + c]);
            }
        EXPECT_NEAR(lo, 0.0f, 1e-4f);
        EXPECT_NEAR(hi, 1.0f, 1e-4f);
        LpFree(proj);
    }
    // A projector driven by its rigid body (placement word 256) stands where
    // the body is, not at its own position (40 units off the receiver).
    {
        LpReceiver r(LpQuads({{-10, 10, -10, 10, 0, 0}}));
        CObject3D *proj = LpQuads({{-1, 1, -1, 1, 0, 3}});
        proj->Coo.Init(40, 5, 0);
        proj->MatrixMode = 256;
        proj->Physic.position.Init(0, 5, 0);
        vb->ranges.Free();
        vb->nVertices = vb->nVerticesToDraw = 0;
        vb->nIndices = vb->nIndicesToDraw = 0;
        Render.LightProjectMesh(0, proj, &r.cm, 0);
        EXPECT_NEAR(LpArea(vb), 16.0, 1e-3);
        LpFree(proj);
    }
    // Texture nodes: groups of textures 3, 5 and 3 give two ranges (mode 2
    // carries the group's texture), covering every index once.
    {
        LpReceiver r(LpQuads({{-9, -5, -2, 2, 0, 3}, {-2, 2, -2, 2, 0, 5}, {5, 9, -2, 2, 0, 3}}));
        CObject3D *proj = LpQuads({{-5, 5, -1, 1, 0, 2}});
        proj->Coo.Init(0, 5, 0);
        Render.LightProjectMesh(0, proj, &r.cm, 3);
        ASSERT_EQ(vb->ranges.Length, 2);
        const CIndicesSE a = vb->ranges.First->data, b = vb->ranges.Last->data;
        EXPECT_NE(a.texture, b.texture);
        EXPECT_TRUE((a.texture == 3 || a.texture == 5) && (b.texture == 3 || b.texture == 5));
        EXPECT_EQ(a.first, 0);
        EXPECT_EQ(a.end, b.first);
        EXPECT_EQ(b.end, vb->nIndicesToDraw);
        // Shadow 20 x 4 over the three receivers: 4 + 4 + 4 wide.
        EXPECT_NEAR(LpArea(vb), 3 * 4 * 4.0, 1e-3);
        LpFree(proj);
    }
    // "E" set: drawn at once with polygon offset 4, left off.
    {
        LpReceiver r(LpQuads({{-10, 10, -10, 10, 0, 0}}));
        CObject3D *proj = LpQuads({{-1, 1, -1, 1, 0, 3}});
        proj->Coo.Init(0, 5, 0);
        Render.states["E"] = 1;
        glPolygonOffset(0, 0);
        Render.LightProjectMesh(0, proj, &r.cm, 1);
        GLfloat factor = 0;
        glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
        EXPECT_FLOAT_EQ(factor, -0.8f);
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
        EXPECT_EQ(Render.polygonOffsetLevel, 0);
        Render.states["E"] = 0;
        LpFree(proj);
    }
    // A full target keeps every index below the vertex count.
    {
        CVertexBuffer *small = NewTarget(5, 30);
        Render.ProjectionTarget = small;
        LpReceiver r(LpQuads({{-10, 10, -10, 10, 0, 0}}));
        CObject3D *proj = LpQuads({{-3, -1, -1, 1, 0, 3}, {1, 3, -1, 1, 0, 3}});
        proj->Coo.Init(0, 5, 0);
        Render.LightProjectMesh(0, proj, &r.cm, 1);
        EXPECT_EQ(small->nVerticesToDraw, 5);
        EXPECT_GT(small->nIndicesToDraw, 0);
        LpExpectIndicesInside(small);
        Render.ProjectionTarget = vb;
        FreeVB(small);
        LpFree(proj);
    }
}

// --- Light projection of textured rectangles ---------------------------------

TEST_F(LightProjectionGL, TextureCases) {
    Light(0, MakeVector(0, 9, 0));
    struct Case {
        float y;     // rectangle centre height (light at 9, receiver at 0)
        int cells;
        int flags;
        double area;  // cast area expected
    };
    // t = 9 / (9 - y) must exceed 0.9: y = -1 gives exactly 0.9.
    const Case cases[] = {{5, 1, 1, 2.25 * 2.25 * 4}, {5, 4, 1, 2.25 * 2.25 * 4}, {5, 0, 1, 0},
                          {-1, 1, 1, 0},               {5, 2, 3, 2.25 * 2.25 * 4}};
    for (const Case &c : cases) {
        LpReceiver r(LpQuads({{-10, 10, -10, 10, 0, 4}}));
        Render.SetTexture(7);
        Render.LightProjectTextureMesh(0, MakeVector(0, c.y, 0), 1, 1, &r.cm, c.cells, c.flags);
        LpExpectIndicesInside(vb);
        EXPECT_NEAR(LpArea(vb), c.area, 1e-3) << c.y << " " << c.cells;
        if (c.area == 0) {
            EXPECT_EQ(vb->ranges.Length, 0);
        } else {
            // Mode 0 with "E" clear: one closing range; mode 2 a range per node.
            ASSERT_EQ(vb->ranges.Length, 1);
            const CIndicesSE &g = vb->ranges.First->data;
            if (c.flags & 2) {
                EXPECT_EQ(g.texture, 4);
                EXPECT_EQ(g.subPass, 0);
            } else {
                EXPECT_EQ(g.texture, 7);
                EXPECT_EQ(g.texture2, 0);
                EXPECT_EQ(g.subPass, 1);
            }
        }
    }
    // Mode 0 with "E" clear, both forms: a following call that casts nothing
    // (its rectangle's shadow falls beside the receiver) still leaves its one
    // closing range, empty, from the counts at its start.
    for (const bool plain : {false, true}) {
        LpReceiver r(LpQuads({{-10, 10, -10, 10, 0, 4}}));
        CObject3D *floor = LpQuads({{-10, 10, -10, 10, 0, 4}});
        Render.SetTexture(7);
        for (const int flags : {1, 0}) {
            const CVector centre = MakeVector(flags ? 0.0f : 100.0f, 5, 0);
            // The plain form's flags 1 call is the six-argument overload.
            if (plain && flags == 1) Render.LightProjectTexture(0, centre, 1, 1, floor, 1);
            else if (plain) Render.LightProjectTexture(0, centre, 1, 1, floor, 1, flags);
            else Render.LightProjectTextureMesh(0, centre, 1, 1, &r.cm, 1, flags);
            if (flags) Render.SetTexture(9);
        }
        EXPECT_NEAR(LpArea(vb), 2.25 * 2.25 * 4, 1e-3) << plain;
        ASSERT_EQ(vb->ranges.Length, 2) << plain;
        const CIndicesSE a = vb->ranges.First->data, b = vb->ranges.Last->data;
        EXPECT_EQ(a.first, 0);
        EXPECT_EQ(a.end, vb->nIndicesToDraw);
        EXPECT_EQ(a.texture, 7);
        EXPECT_EQ(b.first, vb->nIndicesToDraw);
        EXPECT_EQ(b.end, vb->nIndicesToDraw);
        EXPECT_EQ(b.minVertex, vb->nVerticesToDraw);
        EXPECT_EQ(b.maxVertex, vb->nVerticesToDraw);
        EXPECT_EQ(b.texture, 9);
        EXPECT_EQ(b.texture2, 0);
        EXPECT_EQ(b.subPass, 1);
        LpFree(floor);
    }
    // The plain-mesh form: per face, mode 2 ranges without a vertex span.
    CObject3D *floor = LpQuads({{-10, 0, -10, 10, 0, 4}, {0, 10, -10, 10, 0, 6}});
    Render.LightProjectTexture(0, MakeVector(0, 5, 0), 1, 1, floor, 2, 3);
    LpExpectIndicesInside(vb);
    EXPECT_NEAR(LpArea(vb), 2.25 * 2.25 * 4, 1e-3);
    EXPECT_GE(vb->ranges.Length, 2);
    for (CElement<CIndicesSE> *e = vb->ranges.First; e; e = e->next) {
        EXPECT_EQ(e->data.minVertex, -1);
        EXPECT_EQ(e->data.maxVertex, -1);
    }
    LpFree(floor);
}

// --- Shadow volumes -------------------------------------------------------

struct ShadowVolumeDraw : LightProjectionGL {};

TEST_F(ShadowVolumeDraw, SilhouetteEdgesAndCulling) {
    if (!Render.hasStencil) GTEST_SKIP() << "no stencil buffer";
    CVertexBuffer *vb2 = Render.ShadowVolumeBuffer;
    ASSERT_NE(vb2, nullptr);
    const CVector L = MakeVector(5, -3, 1);
    Light(0, L);
    CObject3D *cube = new CObject3D;
    cube->Cube(2, 2, 2);
    // The lit/unlit boundary computed here.
    cube->Calculate();
    int expected = 0;
    for (int j = 0; j < cube->nFaces; j++) {
        const CFace &F = cube->Faces[j];
        const CVector c = (cube->Vertices[F.i0].Calc + cube->Vertices[F.i1].Calc + cube->Vertices[F.i2].Calc) * (1 / 3.0f);
        const bool lit = ((L - c) | F.NormCalc) >= 0;
        if (!lit) continue;
        for (int o : {cube->Face_01(j), cube->Face_12(j), cube->Face_20(j)}) {
            const CFace &G = cube->Faces[o];
            const CVector g = (cube->Vertices[G.i0].Calc + cube->Vertices[G.i1].Calc + cube->Vertices[G.i2].Calc) * (1 / 3.0f);
            if (((L - g) | G.NormCalc) < 0) expected++;
        }
    }
    ASSERT_GT(expected, 0);
    for (const int c : {0, 1}) {
        Render.states["C"] = c;
        Render.SetVertexBuffer(nullptr);
        Render.DrawShadowVolume(0, cube);
        EXPECT_EQ(Render.currentVertexBuffer, vb2) << "the volume's buffer stays the current one";
        EXPECT_EQ(vb2->nVerticesToDraw, 4 * expected);
        EXPECT_EQ(vb2->nIndicesToDraw, 6 * expected);
        EXPECT_EQ(Render.states.getState("P"), c);  // culling 4 or 5 left
    }
    // Each quad: an edge, then its ends pushed to six times their distance.
    for (int k = 0; k < expected; k++) {
        const float *q = vb2->positionsData + 12 * k;
        for (int e = 0; e < 2; e++) {
            const CVector A = MakeVector(q[3 * e], q[3 * e + 1], q[3 * e + 2]);
            const CVector A2 = MakeVector(q[9 - 3 * e], q[10 - 3 * e], q[11 - 3 * e]);
            const CVector w = A + (A - L) * 5.0f;
            EXPECT_NEAR((A2 - w).Norme(), 0, 1e-4f);
        }
    }
    // An open plane has no silhouette edge.
    CObject3D *plane = new CObject3D;
    plane->Grid(4, 4, 2);
    Render.DrawShadowVolume(0, plane);
    EXPECT_EQ(vb2->nVerticesToDraw, 0);
    Render.states["C"] = 0;
    LpFree(cube);
    LpFree(plane);
    Render.SetParams(RS_TARGET, PASS_RENDER);
}

TEST_F(ShadowVolumeDraw, QuadFlatKeepsBufferAndEffect) {
    CVertexBuffer *fx = Render.currentEffect, *cur = Render.currentVertexBuffer;
    Render.SetVertexBuffer(vb);
    Render.Quad_Flat(MakeVector(0, 0, 0), MakeVector(1, 0, 0), MakeVector(1, 1, 0), MakeVector(0, 1, 0), 1, 0, 0);
    EXPECT_EQ(Render.currentVertexBuffer, vb);
    EXPECT_EQ(Render.currentEffect, fx);
    EXPECT_EQ(Render.internalPass, 0);
    Render.SetVertexBuffer(cur);
}

// --- Light shadows ------------------------------------------------------------

struct LightShadowsGL : LightProjectionGL {};

namespace {

// A caster square facing away from a light above it (normal -y), side 2h.
CObject3D *LsCaster(float cx, float y, float cz, float h = 1) {
    CObject3D *o = LpQuads({{-h, h, -h, h, 0, 9}});
    o->InverseOrientation();
    o->CalculateNormals(-1);
    o->Coo.Init(cx, y, cz);
    return o;
}

// Solid trees cached in the groups of the leaves below node.
int LsCachedTrees(CBSPOrthoNode *node) {
    if (!node) return 0;
    int n = LsCachedTrees(node->Front) + LsCachedTrees(node->Back);
    if (node->GroupList)
        for (CElement<CFaceGROUP> *e = node->GroupList->First; e; e = e->next)
            if (e->data.Volumes) n += e->data.Volumes->Count;
    return n;
}

}  // namespace

TEST_F(LightShadowsGL, PlaneMembers) {
    Light(0, MakeVector(0, 10, 0));
    // Mapping O, A, B unit on y = 0: every shadow vertex has uv = (x, z),
    // position y negated.
    CObject3D *caster = LsCaster(1, 5, 2);
    Render.LightShadowsPlaneMapping(0, caster, 0, 1, 0, 0, MakeVector(0, 0, 0), MakeVector(1, 0, 0),
                                    MakeVector(0, 0, 1), 1, 1);
    ASSERT_EQ(vb->nIndicesToDraw, 6);
    EXPECT_NEAR(LpArea(vb), 16.0, 1e-3);
    for (int i = 0; i < vb->nVerticesToDraw; i++) {
        const float *p = vb->positionsData + 3 * i, *t = vb->texCoo0Data + 2 * i, *c = vb->colorsData + 4 * i;
        EXPECT_NEAR(t[0], p[0], 1e-4f);
        EXPECT_NEAR(t[1], p[2], 1e-4f);
        EXPECT_NEAR(p[1], 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(c[2], 0.75f);
    }
    // The flat member: a caster beyond the light (every t < 0) makes no
    // triangle; a face one of whose rays misses is dropped.
    CVertexBuffer *flat = Render.ShadowFlatBuffer;
    ASSERT_NE(flat, nullptr);
    caster->Coo.Init(0, 20, 0);
    Render.LightShadowsPlaneFlat(0, caster, 0, 1, 0, 0);
    EXPECT_EQ(flat->nIndicesToDraw, 0);
    caster->Coo.Init(0, 5, 0);
    Render.LightShadowsPlaneFlat(0, caster, 0, 1, 0, 0);
    EXPECT_EQ(flat->nIndicesToDraw, 6);
    // Wound (i0, i2, i1): the caster faces' -y turned to +y.
    int down = 0, up = 0;
    LpWinding(flat, &down, &up);
    EXPECT_EQ(up, 2);
    EXPECT_EQ(down, 0);
    EXPECT_NEAR(flat->positionsData[1], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(flat->colorsData[3], 0.6f);
    // A ray parallel to the plane (corner at the light's height) is a miss.
    caster->Coo.Init(0, 10, 0);
    Render.LightShadowsPlaneFlat(0, caster, 0, 1, 0, 0);
    EXPECT_EQ(flat->nIndicesToDraw, 0);
    LpFree(caster);
}

// The plane members write world positions: whatever world matrix the
// caller left, they draw with the identity and leave it loaded, drawn or not.
TEST_F(LightShadowsGL, PlaneMembersDrawAndLeaveTheIdentityWorld) {
    Light(0, MakeVector(0, 10, 0));
    CObject3D *caster = LsCaster(0, 5, 0);
    struct Row {
        const char *what;
        bool mapping;
        int e;  // the named state "E"
    };
    const Row rows[] = {{"flat", false, 1}, {"mapping drawn", true, 1}, {"mapping not drawn", true, 0}};
    const int keepE = Render.states.getState("E");
    for (const Row &r : rows) {
        CMatrix placed;
        placed.Id();
        placed.Translation(100, 0, 0);
        Render.LoadWorldMatrix(placed);
        Render.states["E"] = r.e;
        if (r.mapping)
            Render.LightShadowsPlaneMapping(0, caster, 0, 1, 0, 0, MakeVector(0, 0, 0), MakeVector(1, 0, 0),
                                            MakeVector(0, 0, 1), 1, 1);
        else
            Render.LightShadowsPlaneFlat(0, caster, 0, 1, 0, 0);
        CMatrix identity;
        identity.Id();
        EXPECT_EQ(0, memcmp(Render.worldMatrix.m, identity.m, sizeof identity.m)) << r.what;
    }
    Render.states["E"] = keepE;
    LpFree(caster);
}

TEST_F(LightShadowsGL, ObjectMembers) {
    Light(0, MakeVector(0, 10, 0));
    CObject3D *caster = LsCaster(0, 5, 0);
    // Three textures side by side; the shadow (4 x 4 about 0) falls on the
    // middle one only.
    CObject3D *rec = LpQuads({{-30, -10, -10, 10, 0, 1}, {-10, 10, -10, 10, 0, 2}, {10, 30, -10, 10, 0, 3}});
    Render.LightShadowsObjectMapping(0, caster, rec);
    LpExpectIndicesInside(vb);
    EXPECT_EQ(vb->drawByRanges, 0);
    EXPECT_NEAR(LpArea(vb), 16.0, 1e-3);
    for (int i = 0; i < vb->nVerticesToDraw; i++) EXPECT_NEAR(vb->positionsData[3 * i + 1], 0.2f * SMALLF2, 1e-5f);
    int down = 0, up = 0;
    LpWinding(vb, &down, &up);
    EXPECT_GT(up, 0);
    EXPECT_EQ(down, 0);
    Render.LightShadowsObjectMapping_nT(0, caster, rec);
    ASSERT_EQ(vb->ranges.Length, 1);
    EXPECT_EQ(vb->ranges.First->data.texture, 2);
    EXPECT_EQ(vb->drawByRanges, 1);
    for (int i = 0; i < vb->nVerticesToDraw; i++) {
        const float *p = vb->positionsData + 3 * i, *t = vb->texCoo0Data + 2 * i;
        EXPECT_NEAR(p[1], 0.0f, 1e-5f);
        // The receiver's own mapping: 0..1 over x, z in -10..10.
        EXPECT_NEAR(t[0], (p[0] + 10) / 20, 1e-4f);
        EXPECT_NEAR(t[1], (p[2] + 10) / 20, 1e-4f);
    }
    // A receiver face turned away from the light adds nothing.
    rec->InverseOrientation();
    rec->CalculateNormals(-1);
    Render.LightShadowsObjectMapping(0, caster, rec);
    EXPECT_EQ(vb->nIndicesToDraw, 0);
    LpFree(rec);
    LpFree(caster);
}

TEST_F(LightShadowsGL, CollisionMeshMembers) {
    Light(0, MakeVector(0.3f, 10, 0.2f));
    CObject3D *caster = LsCaster(0, 5, 0);
    // Face form against the object member: pieces widened by 0.0005.
    CObject3D *plain = LpQuads({{-10, 10, -10, 10, 0, 1}});
    Render.LightShadowsObjectMapping(0, caster, plain);
    float maxObject = -1e9f;
    for (int i = 0; i < vb->nVerticesToDraw; i++) maxObject = std::fmax(maxObject, vb->positionsData[3 * i]);
    {
        LpReceiver r(LpQuads({{-10, 10, -10, 10, 0, 1}}));
        Render.LightShadowsMeshMapping(0, caster, &r.cm);
        ASSERT_GT(vb->nIndicesToDraw, 0);
        LpExpectIndicesInside(vb);
        float maxMesh = -1e9f;
        for (int i = 0; i < vb->nVerticesToDraw; i++) maxMesh = std::fmax(maxMesh, vb->positionsData[3 * i]);
        EXPECT_NEAR(maxMesh - maxObject, 0.5f * SMALLF2, 2e-4f);
    }
    LpFree(plain);
    // Two receiving groups, a platform under the caster and the floor: 2
    // shadows both, 2b only the first group in list order.
    Light(0, MakeVector(0, 10, 0));
    LpFree(caster);
    caster = LsCaster(0, 5, 0, 0.25f);
    {
        LpReceiver r(LpQuads({{-1.5f, 1.5f, -1.5f, 1.5f, 1, 1}, {-10, 10, -10, 10, 0, 1}}));
        Render.LightShadowsMeshMapping2(0, caster, &r.cm);
        LpExpectIndicesInside(vb);
        bool high = false, low = false;
        for (int i = 0; i < vb->nVerticesToDraw; i++) {
            const float y = vb->positionsData[3 * i + 1];
            high = high || std::fabs(y - 1) < 1e-4f;
            low = low || std::fabs(y) < 1e-4f;
        }
        EXPECT_TRUE(high && low);
        EXPECT_EQ(vb->drawByRanges, 1);
        ASSERT_EQ(vb->ranges.Length, 1);
        EXPECT_EQ(vb->ranges.First->data.minVertex, -1);
        Render.LightShadowsMeshMapping2b(0, caster, &r.cm);
        ASSERT_GT(vb->nVerticesToDraw, 0);
        const float y0 = vb->positionsData[1];
        for (int i = 0; i < vb->nVerticesToDraw; i++) EXPECT_NEAR(vb->positionsData[3 * i + 1], y0, 1e-4f);
    }
    // BL: groups lit by light 0 in the baked lighting; without 0x10 after a
    // call that left 300 indices the first new triangle is triangle 100, and
    // nothing is drawn nor any state set.
    {
        caster->Coo.Init(0, 4, 0);
        CObject3D *m = LpQuads({{-10, 10, -10, 10, 0, 1}});
        for (int f = 0; f < m->nFaces; f++) m->Faces[f].Aux = 1;  // group base number 0
        LpReceiver r(m);
        // Baked lighting: light 0 in the first slot, its mask bit set.
        for (int f = 0; f < m->nFaces; f++) m->Faces[f].Tag = (int32_t)(1u << 24);
        CList<CLightmap> records;
        for (int k = 0; k < 4; k++) records.InsertLast()->page = 40 + k;
        CList<CLightmap> *savedList = Render.lightmapList;
        Render.lightmapList = &records;
        vb->ranges.Free();
        vb->nVertices = vb->nVerticesToDraw = 50;
        vb->nIndices = vb->nIndicesToDraw = 300;
        Render.states["E"] = 1;
        GLCallCounter calls;
        Render.LightShadowsMeshMappingBL(0, caster, &r.cm, 0);
        EXPECT_EQ(calls.count(), 0);
        Render.states["E"] = 0;
        ASSERT_EQ(vb->ranges.Length, 1);
        EXPECT_EQ(vb->ranges.First->data.first, 300);
        EXPECT_EQ(vb->ranges.First->data.minVertex, 50);
        EXPECT_GT(vb->nIndicesToDraw, 300);
        LpExpectIndicesInside(vb);
        // The pyramid stays cached in the leaf's group for light 0, once.
        Render.LightShadowsMeshMappingBL(0, caster, &r.cm, 0x10);
        EXPECT_EQ(LsCachedTrees(r.cm.Tree.Root), 1);
        ASSERT_EQ(vb->ranges.Length, 1);
        EXPECT_EQ(vb->ranges.First->data.first, 0);
        EXPECT_EQ(vb->ranges.First->data.lightmap, 40);   // image of the remaining lights: record 0
        EXPECT_EQ(vb->ranges.First->data.lightmap2, 41);  // direction image: record base + 1
        Render.lightmapList = savedList;
    }
    LpFree(caster);
}

// The stencil counts of a cube's volume over a floor, read back, against a
// shadow ray-cast on the CPU (pixels on the shadow's border left out).
TEST_F(ShadowVolumeDraw, StencilMatchesRayCast) {
    if (!Render.hasStencil) GTEST_SKIP() << "no stencil buffer";
    const float floorY = 1.0f;
    const CVector L = MakeVector(0.5f, -4.0f, 0.3f), box = MakeVector(0, -1, 0);
    Light(0, L);
    CObject3D *cube = new CObject3D;
    cube->Cube(1, 1, 1);
    cube->CalculateNormals(-1);
    cube->Coo = box;
    const float saved[3] = {Render.nearPlane, Render.farPlane, Render.screenRatio};
    Render.nearPlane = 0.1f;
    Render.farPlane = 100.0f;
    Render.screenRatio = 1.0f;
    CMatrix view;
    const CVector eye = MakeVector(0, -6, -3);
    CVector dir = MakeVector(0, floorY, 0) - eye;
    dir.Normalise();
    view.View(eye, dir, 0);
    Render.LoadViewMatrix(view);
    Render.SetProjectionFov(60);
    CMatrix id;
    id.Id();
    Render.LoadWorldMatrix(id);
    Render.SetEffect(nullptr);
    Render.SetParams(RS_TARGET, PASS_RENDER);
    Render.ClearVideoAndZBuffer(0, 0, 0);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetParams(RS_CULL, CULL_OFF);
    Render.Quad_Flat(MakeVector(-9, floorY, -9), MakeVector(9, floorY, -9), MakeVector(9, floorY, 9),
                     MakeVector(-9, floorY, 9), 0.5f, 0.5f, 0.5f);
    Render.SetParams(RS_CULL, CULL_ON);
    Render.DrawShadowVolume(0, cube);
    glFinish();
    std::vector<unsigned char> st((size_t)(WX * WY));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WX, WY, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
    Render.SetParams(RS_TARGET, PASS_RENDER);
    // Whether the segment from p (the light by default) to q crosses the box.
    auto blocked = [&](const CVector &q, CVector p) {
        float t0 = 0, t1 = 1;
        const float a[3] = {p.x, p.y, p.z}, b[3] = {q.x, q.y, q.z}, c[3] = {box.x, box.y, box.z};
        for (int k = 0; k < 3; k++) {
            const float d = b[k] - a[k];
            float lo = (c[k] - 0.5f - a[k]) / d, hi = (c[k] + 0.5f - a[k]) / d;
            if (lo > hi) std::swap(lo, hi);
            t0 = std::fmax(t0, lo);
            t1 = std::fmin(t1, hi);
        }
        return t0 < t1;
    };
    const CMatrix ivp = (Render.viewMatrixGL * Render.effectProjection).Inverse4x4();
    auto classify = [&](float X, float Y) {
        const float nx = X / WX * 2 - 1, ny = Y / WY * 2 - 1;
        CVector4 a{nx, ny, -1, 1}, b{nx, ny, 1, 1};
        a = a * ivp, b = b * ivp;
        const CVector pa = MakeVector(a.x / a.w, a.y / a.w, a.z / a.w), pb = MakeVector(b.x / b.w, b.y / b.w, b.z / b.w);
        if (std::fabs(pb.y - pa.y) < 1e-6f) return -1;
        const float t = (floorY - pa.y) / (pb.y - pa.y);
        if (t <= 0) return -1;
        const CVector q = pa + (pb - pa) * t;
        if (std::fabs(q.x) > 8.5f || std::fabs(q.z) > 8.5f) return -1;
        // The cube itself hides these floor points (the volume has no caps:
        // a scene draws the cube over them).
        if (blocked(q, eye)) return -1;
        return blocked(q, L) ? 1 : 0;
    };
    int shadowed = 0, lit = 0, wrong = 0;
    for (int Y = 0; Y < WY; Y++)
        for (int X = 0; X < WX; X++) {
            const int c = classify(X + 0.5f, Y + 0.5f);
            if (c < 0) continue;
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; dy++)
                for (int dx = -1; dx <= 1 && !edge; dx++) edge = classify(X + 0.5f + dx, Y + 0.5f + dy) != c;
            if (edge) continue;
            (c ? shadowed : lit)++;
            if ((st[(size_t)(Y * WX + X)] != 0) != (c == 1)) wrong++;
        }
    EXPECT_GT(shadowed, 20);
    EXPECT_GT(lit, 20);
    EXPECT_EQ(wrong, 0);
    Render.nearPlane = saved[0];
    Render.farPlane = saved[1];
    Render.screenRatio = saved[2];
    LpFree(cube);
}
