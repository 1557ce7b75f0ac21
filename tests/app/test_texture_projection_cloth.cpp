// Texture coordinates and texels projected from one mesh onto another, and
// the cloth: hanging, free fall, springs and the collision with a skinned
// body through the CPU rasteriser's depth images.
#include "tests/app/editor_tools_fixture.h"

#include "frame/cloth.h"
#include "frame/texture_projection.h"
#include "mesh/edge_tables.h"
#include "render/software_renderer.h"
#include "scene/skeleton.h"

#include <cmath>

namespace {

// A quad of two faces in the plane z = z0 over [x0, x1] x [y0, y1], mapped
// from (u0, v0) to (u1, v1), texture slot nt.
CObject3D *ProjQuad(float x0, float y0, float x1, float y1, float z0, float u0, float v0, float u1, float v1, int nt) {
    CObject3D *o = new CObject3D;
    o->Init(4, 2);
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; i++) {
        o->Vertices[i].Stok = MakeVector(xs[i], ys[i], z0);
        o->Vertices[i].Map = MakeVector2(us[i], vs[i]);
    }
    o->Faces[0].Init(0, 1, 2);
    o->Faces[1].Init(0, 2, 3);
    for (int f = 0; f < 2; f++) o->Faces[f].nT = (int16_t)nt, o->Faces[f].Tag2 = 0;
    o->SetFaces();
    o->CalculateNormals(-1);
    return o;
}

void ProjFree(CObject3D *o) {
    o->Free();
    delete o;
}

}  // namespace

TEST(TextureProjection, AddNTKeepsEachNumberOnce) {
    ListUpdateTextures.Free();
    AddNT(5);
    AddNT(5);
    AddNT(7);
    AddNT(5);
    ASSERT_EQ(ListUpdateTextures.Length, 2);
    EXPECT_EQ(ListUpdateTextures[0], 5);
    EXPECT_EQ(ListUpdateTextures[1], 7);
    ListUpdateTextures.Free();
}

TEST(TextureProjection, CoordinatesFollowTheSourceAlongItsNormals) {
    CObject3D *source = ProjQuad(0, 0, 4, 4, 0, 0, 0, 1, 1, 0);
    CObject3D *target = ProjQuad(1, 1, 3, 3, 2, 0, 0, 0, 0, 0);
    ProjectMapping(target, source);
    // (x, y) of each vertex over the source gives (x / 4, y / 4).
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(target->Vertices[i].Map.x, target->Vertices[i].Stok.x / 4, 1e-5f) << i;
        EXPECT_NEAR(target->Vertices[i].Map.y, target->Vertices[i].Stok.y / 4, 1e-5f) << i;
    }
    for (int f = 0; f < 2; f++) EXPECT_EQ(target->Faces[f].Tag, 1);

    // One face of non-zero Tag2: only its vertices move (vertex 1 belongs
    // to face 0 only), and the other face loses its Tag.
    for (int i = 0; i < 4; i++) target->Vertices[i].Map = MakeVector2(9, 9);
    target->Faces[1].Tag2 = 1;
    ProjectMapping(target, source);
    EXPECT_EQ(target->Faces[0].Tag, 0);
    EXPECT_EQ(target->Faces[1].Tag, 1);
    EXPECT_EQ(target->Vertices[1].Map.x, 9.0f);
    EXPECT_NEAR(target->Vertices[3].Map.y, 0.75f, 1e-5f);
    target->Faces[1].Tag2 = 0;

    // Farther than 100 along the normal, or beside the source: unchanged.
    for (int i = 0; i < 4; i++) target->Vertices[i].Map = MakeVector2(9, 9);
    target->Coo = MakeVector(0, 0, 150);
    ProjectMapping(target, source);
    target->Coo = MakeVector(20, 0, 0);
    ProjectMapping(target, source);
    for (int i = 0; i < 4; i++) EXPECT_EQ(target->Vertices[i].Map.x, 9.0f) << i;

    // At right angles to the source (|dot| <= 0.05): the pair is skipped.
    target->Coo = MakeVector(0, 0, 0);
    target->Rot = MakeVector(0, 90, 0);
    ProjectMapping(target, source);
    for (int i = 0; i < 4; i++) EXPECT_EQ(target->Vertices[i].Map.x, 9.0f) << i;
    // Turned the other way round (normals opposed): projected all the same.
    target->Rot = MakeVector(0, 180, 0);
    target->Coo = MakeVector(4, 0, 0);
    ProjectMapping(target, source);
    EXPECT_NE(target->Vertices[0].Map.x, 9.0f);
    ProjFree(source);
    ProjFree(target);
}

struct TextureProjectionGL : EditorToolsGL {
    void SetSlot(int n, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        WOXImageSlot &s = Scene.textures[n];
        free(s.pixels);
        s.pixels = (uint8_t *)malloc((size_t)w * h * 4);
        for (int i = 0; i < w * h; i++) s.pixels[4 * i] = r, s.pixels[4 * i + 1] = g, s.pixels[4 * i + 2] = b, s.pixels[4 * i + 3] = a;
        s.width = w, s.height = h, s.used = 1;
    }
    void TearDown() override {
        for (int n : {1, 2, 3}) {
            WOXImageSlot &s = Scene.textures[n];
            free(s.pixels);
            s.pixels = nullptr;
            s.used = 0;
            s.width = s.height = 0;
        }
        ListUpdateTextures.Free();
        EditorToolsGL::TearDown();
    }
};

TEST_F(TextureProjectionGL, TexelsArePastedIntoTheTargetSlot) {
    SetSlot(1, 4, 4, 200, 10, 20, 255);
    SetSlot(2, 8, 8, 0, 0, 250, 77);
    ListUpdateTextures.Free();
    // The source covers the target's left half only.
    CObject3D *source = ProjQuad(0, 0, 2, 4, 0, 0, 0, 1, 1, 1);
    CObject3D *target = ProjQuad(0, 0, 4, 4, 1, 0, 0, 1, 1, 2);
    PasteTexture3d(target, source);
    const uint8_t *px = Scene.textures[2].pixels;
    int red = 0;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const uint8_t *p = px + (y * 8 + x) * 4;
            EXPECT_EQ(p[3], 77) << x << "," << y;  // alpha untouched
            if (x < 3) {
                EXPECT_EQ(p[0], 200) << x << "," << y;
            }
            if (x > 4) {
                EXPECT_EQ(p[2], 250) << x << "," << y;
            }
            red += p[0] == 200 && p[1] == 10 && p[2] == 20;
        }
    EXPECT_GE(red, 24);
    EXPECT_LE(red, 40);
    ASSERT_EQ(ListUpdateTextures.Length, 1);
    EXPECT_EQ(ListUpdateTextures[0], 2);
    EXPECT_EQ(Render.GetWidthTexture(2), 8);

    // Source coordinates beyond the slot read its last texel; a target
    // face on an unused slot is left alone.
    SetSlot(1, 2, 2, 1, 2, 3, 255);
    Scene.textures[1].pixels[4 * 3] = 99;  // the last texel
    for (int i = 0; i < 4; i++) source->Vertices[i].Map = MakeVector2(1.5f, 1.5f);
    SetSlot(2, 8, 8, 0, 0, 250, 77);
    PasteTexture3d(target, source);
    EXPECT_EQ(Scene.textures[2].pixels[0], 99);
    for (int f = 0; f < 2; f++) target->Faces[f].nT = 3;
    PasteTexture3d(target, source);
    EXPECT_EQ(ListUpdateTextures.Length, 1);
    ProjFree(source);
    ProjFree(target);
}

// A target face whose texture coordinates span 600 widths of its 16-texel
// slot is sampled in 9601 steps along that side (one per texel): every
// texel of its first row takes the source's colour, none skipped.
TEST_F(TextureProjectionGL, EveryTexelOfAWideSpanIsSampled) {
    SetSlot(1, 4, 4, 200, 10, 20, 255);
    SetSlot(2, 16, 16, 0, 0, 250, 77);
    ListUpdateTextures.Free();
    CObject3D *source = ProjQuad(-1, -1, 5, 5, 0, 0, 0, 1, 1, 1);
    CObject3D *target = new CObject3D;
    target->Init(3, 1);
    const float xs[3] = {0, 4, 4}, ys[3] = {0, 0, 4}, us[3] = {0, 600, 600};
    for (int i = 0; i < 3; i++) {
        target->Vertices[i].Stok = MakeVector(xs[i], ys[i], 1);
        target->Vertices[i].Map = MakeVector2(us[i], 0);
    }
    target->Faces[0].Init(0, 1, 2);
    target->Faces[0].nT = 2, target->Faces[0].Tag2 = 0;
    target->SetFaces();
    target->CalculateNormals(-1);
    PasteTexture3d(target, source);
    const uint8_t *px = Scene.textures[2].pixels;
    for (int x = 0; x < 16; x++) EXPECT_EQ(px[4 * x], 200) << x;
    ProjFree(source);
    ProjFree(target);
}

// --- Cloth ----------------------------------------------------------------------

namespace {

// A cloth of the given vertices (pinned ones at their attach position),
// faces and springs (every listed edge at its current length unless
// stretched is set), with no body.
struct ClothPiece {
    CObject3D o;
    ClothPiece(const std::vector<CVector> &at, const std::vector<int> &pinned, const std::vector<int> &faces,
               const std::vector<std::pair<int, int>> &edges) {
        o.Init((int)at.size(), (int)faces.size() / 3);
        for (size_t i = 0; i < at.size(); i++) {
            o.Vertices[i].Stok = o.Vertices[i].Placed = at[i];
            o.Vertices[i].Index = 0;
        }
        for (int p : pinned) o.Vertices[p].Index = 1;
        for (size_t f = 0; f + 2 < faces.size(); f += 3) o.Faces[f / 3].Init(faces[f], faces[f + 1], faces[f + 2]);
        o.SetFaces();
        o.ClothSpeed = new CVector[at.size()];
        o.ClothForce = new CVector[at.size()];
        for (size_t i = 0; i < at.size(); i++) o.ClothSpeed[i] = o.ClothForce[i] = MakeVector(0, 0, 0);
        o.ClothEdges = new EdgeList;
        o.ClothEdges->Init((int)edges.size() + 1);
        for (const auto &e : edges) {
            o.ClothEdges->AddEdge(e.first, e.second);
            o.ClothEdges->List[o.ClothEdges->nList - 1].length = (at[e.second] - at[e.first]).Norme();
        }
        o.Layer = -1;
    }
    ~ClothPiece() {
        delete[] o.ClothSpeed;
        delete[] o.ClothForce;
        delete o.ClothEdges;
        o.ClothSpeed = o.ClothForce = nullptr;
        o.ClothEdges = nullptr;
        o.Free();
    }
};

// The free-fall height gained in one call: four steps of gravity 0.1962
// with time factor 0.1 from rest.
const float kClothFall = 0.1f * 0.01962f * (1 + 2 + 3 + 4);

}  // namespace

struct Cloth : EditorToolsGL {
    CTree *tree = nullptr;
    void TearDown() override {
        Scene.skeletons[0] = nullptr;
        delete tree;
        tree = nullptr;
        EditorToolsGL::TearDown();
    }
    // World object 0: a box of side 2 about (0, 0, 10) skinned by one bone,
    // wound as the bodies are, normals inward (the cloth turns the face
    // normals of the body round).
    CObject3D *Body(float turn = 0) {
        CObject3D *b = new CObject3D;
        b->Cube2i(2.0f, 2.0f, 2.0f);
        b->Env = 1;
        for (int i = 0; i < b->nVertices; i++) {
            b->Vertices[i].Stok.z += 10;
            b->Vertices[i].Bones[0] = b->Vertices[i].Bones[1] = 0;
            b->Vertices[i].Weights[0] = 1, b->Vertices[i].Weights[1] = 0;
        }
        ToolsAddWorld(b);
        tree = new CTree;
        tree->Root = new CNode(nullptr, 0);
        tree->Root->Pivot = MakeVector(0, 0, 10);
        tree->Root->Angles = MakeVector(0, 0, turn);
        tree->AllocMatrices(1);
        tree->Active = 1;
        Scene.skeletons[0] = tree;
        return b;
    }
};

TEST_F(Cloth, PinnedVerticesHangFromTheNearestBone) {
    ClothPiece c({{1, 2, 3}, {2, 2, 3}, {1, 3, 4}}, {0, 1, 2}, {0, 1, 2}, {{0, 1}, {1, 2}, {2, 0}});
    for (int i = 0; i < 3; i++) c.o.Vertices[i].Stok = MakeVector(50, 50, 50);
    do_clothing(&c.o);
    for (int i = 0; i < 3; i++) EXPECT_NEAR((c.o.Vertices[i].Stok - c.o.Vertices[i].Placed).Norme(), 0.0f, 1e-6f) << i;
    // With a turned bone: the attach positions carried by its matrix.
    Body(30);
    c.o.Layer = 0;
    do_clothing(&c.o);
    for (int i = 0; i < 3; i++) {
        const CVector want = c.o.Vertices[i].Placed * tree->Palette[0];
        EXPECT_NEAR((c.o.Vertices[i].Stok - want).Norme(), 0.0f, 1e-5f) << i;
    }
    EXPECT_GT((c.o.Vertices[0].Stok - c.o.Vertices[0].Placed).Norme(), 0.1f);
}

TEST_F(Cloth, FreeVerticesFallAndSpringsHoldTheirLength) {
    // 0-1 at rest length; 2-3 stretched to twice theirs.
    ClothPiece c({{0, 0, 0}, {1, 0, 0}, {0, 5, 0}, {2, 5, 0}}, {}, {}, {{0, 1}, {2, 3}});
    c.o.ClothEdges->List[1].length = 1.0f;
    do_clothing(&c.o);
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(c.o.Vertices[i].Stok.y, kClothFall, 1e-6f) << i;
        EXPECT_NEAR(c.o.ClothSpeed[i].y, 4 * 0.01962f, 1e-6f) << i;
        EXPECT_NEAR(c.o.ClothSpeed[i].x, 0.0f, 1e-7f) << i;
    }
    EXPECT_NEAR((c.o.Vertices[1].Stok - c.o.Vertices[0].Stok).Norme(), 1.0f, 1e-5f);
    // The stretched pair is pulled together, symmetrically.
    const float d = (c.o.Vertices[3].Stok - c.o.Vertices[2].Stok).Norme();
    EXPECT_LT(d, 1.5f);
    EXPECT_NEAR(c.o.Vertices[2].Stok.x + c.o.Vertices[3].Stok.x, 2.0f, 1e-4f);
    // A cloth that was never prepared is left alone.
    CObject3D bare;
    do_clothing(&bare);
}

TEST_F(Cloth, BodyPushesAFreeVertexOutOfItsInside) {
    SoftRender.Free();
    CObject3D *body = Body();
    (void)body;
    // One face: a free vertex inside the body moving along z, and two
    // pinned ones well outside its screen; no springs.
    ClothPiece c({{0.1f, 0.2f, 10}, {5, 5, 10}, {5, -5, 10}}, {1, 2}, {0, 1, 2}, {});
    c.o.Layer = 0;
    c.o.ClothSpeed[0] = MakeVector(0, 0, 5);
    do_clothing(&c.o);
    // The rasteriser was given its surfaces by the cloth.
    EXPECT_EQ(SoftRender.Width, 256);
    ASSERT_NE(SoftRender.Surfaces[0], nullptr);
    ASSERT_NE(SoftRender.Surfaces[1], nullptr);
    const CVector v = c.o.Vertices[0].Stok;
    // On the body's front or back surface, its velocity along z gone.
    EXPECT_TRUE(std::fabs(v.z - 9.0f) < 1e-4f || std::fabs(v.z - 11.0f) < 1e-4f) << v.z;
    EXPECT_EQ(c.o.ClothSpeed[0].z, 0.0f);
    EXPECT_NEAR(v.x, 0.1f, 0.02f);
    EXPECT_NEAR(v.y, 0.2f + kClothFall, 0.02f);
    // A face whose corners met no edge-on body face is drawn grey.
    EXPECT_EQ(c.o.Faces[0].nT, 0);
    EXPECT_EQ(c.o.Faces[0].Diffuse.r, c.o.Faces[0].Diffuse.g);

    // In front of the body (outside the depth range): not moved by it.
    c.o.Vertices[0].Stok = MakeVector(0.1f, 0.2f, 5);
    c.o.ClothSpeed[0] = MakeVector(0, 0, 0.5f);
    do_clothing(&c.o);
    EXPECT_NEAR(c.o.Vertices[0].Stok.z, 5 + 4 * 0.1f * 0.5f, 1e-5f);
    EXPECT_EQ(c.o.ClothSpeed[0].z, 0.5f);
}

TEST_F(Cloth, BodiesWithoutExtentOrPinsAreHandled) {
    Body();
    // No pinned vertex: the hanging matrix stays the identity.
    ClothPiece c({{0.1f, 0.2f, 20}, {0.3f, 0.2f, 20}, {0.1f, 0.4f, 20}}, {}, {0, 1, 2}, {});
    c.o.Layer = 0;
    do_clothing(&c.o);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(c.o.Vertices[i].Stok.y, c.o.Vertices[i].Placed.y + kClothFall, 1e-5f);
    // A body flattened in x: no images, so no collision; the cloth falls.
    CObject3D *b = Scene.objects[0];
    for (int i = 0; i < b->nVertices; i++) b->Vertices[i].Stok.x = 0;
    ClothPiece d({{0.0f, 0.2f, 10}, {0.0f, 0.3f, 10}, {0.0f, 0.2f, 10.5f}}, {}, {0, 1, 2}, {});
    d.o.Layer = 0;
    d.o.ClothSpeed[0] = MakeVector(0, 0, 1);
    do_clothing(&d.o);
    EXPECT_NEAR(d.o.Vertices[0].Stok.z, 10.4f, 1e-5f);
    // A body number outside the scene counts as none.
    d.o.Layer = 7;
    do_clothing(&d.o);
}

TEST_F(Cloth, EdgeOnBodyMarksTheFaceRed) {
    // Every body face seen edge-on: its normals lie in the screen plane.
    CObject3D *b = Body();
    for (int i = 0; i < b->nVertices; i++) b->Vertices[i].Norm = MakeVector(1, 0, 0);
    // The free vertex as corner 0: marked, not pushed.
    ClothPiece c({{0.1f, 0.2f, 10}, {5, 5, 10}, {5, -5, 10}}, {1, 2}, {0, 1, 2}, {});
    c.o.Layer = 0;
    c.o.ClothSpeed[0] = MakeVector(0, 0, 1);
    do_clothing(&c.o);
    EXPECT_NEAR(c.o.Vertices[0].Stok.z, 10.4f, 1e-5f);
    EXPECT_EQ(c.o.Faces[0].nT, 1);
    EXPECT_GT(c.o.Faces[0].Diffuse.r, 0.0f);
    EXPECT_EQ(c.o.Faces[0].Diffuse.g, 0.0f);
    EXPECT_EQ(c.o.Faces[0].Diffuse.b, 0.0f);
    // As corner 2 it is pushed all the same.
    ClothPiece d({{5, 5, 10}, {5, -5, 10}, {0.1f, 0.2f, 10}}, {0, 1}, {0, 1, 2}, {});
    d.o.Layer = 0;
    d.o.ClothSpeed[2] = MakeVector(0, 0, 1);
    do_clothing(&d.o);
    EXPECT_EQ(d.o.ClothSpeed[2].z, 0.0f);
    EXPECT_TRUE(std::fabs(d.o.Vertices[2].Stok.z - 9.0f) < 1e-4f || std::fabs(d.o.Vertices[2].Stok.z - 11.0f) < 1e-4f);
}
