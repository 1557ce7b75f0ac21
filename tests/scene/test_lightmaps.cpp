// The lightmap bake of a world object on the worker form (no OpenGL): golden
// texels of one quad patch, the bases, one-light mode, the patch kinds, the
// daylight and the emissive objects, the numbering of the patches, the
// plant boxes and the small helpers; shadow masks against Embree occlusion
// rays.
#include "embree_oracle.h"
#include "lightmap_fixtures.h"

#include "scene/lightmap_workers.h"
#include "scene/vegetal.h"
#include "spatial/bsp_light.h"

#include <cmath>
#include <array>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

struct Patch {
    CVector p0, U, V, N;
    float sigma;
};

// The patch record of group g of object n, as the numbering left it (read
// before the bake frees it).
Patch PatchOf(LightmapScene &s, int n, int g) {
    const float *e = s.O(n)->LightmapPatches + 18 * g;
    Patch p;
    p.p0 = MakeVector(e[0], e[1], e[2]);
    p.U = MakeVector(e[3], e[4], e[5]) - p.p0;
    p.V = MakeVector(e[6], e[7], e[8]) - p.p0;
    // The side the bake lights: the record's normal, reversed for an
    // object of a kind other than 0.
    p.N = MakeVector(e[9], e[10], e[11]) * (s.O(n)->Env != 0 ? -1.0f : 1.0f);
    p.sigma = e[12] * e[16] - e[13] * e[15] > 0 ? 1.0f : -1.0f;
    return p;
}

void ExpectTexel(const unsigned char *t, int r, int g, int b, int a) {
    EXPECT_EQ(t[0], r);
    EXPECT_EQ(t[1], g);
    EXPECT_EQ(t[2], b);
    EXPECT_EQ(t[3], a);
}

// An object of separate quads, one patch each: quad q has corner c and
// sides a and b.
int Quads(LightmapScene &s, const std::vector<std::array<CVector, 3>> &quads) {
    CObject3D *o = new CObject3D;
    o->Init(4 * (int)quads.size(), 2 * (int)quads.size());
    for (size_t q = 0; q < quads.size(); q++) {
        const CVector c = quads[q][0], a = quads[q][1], b = quads[q][2];
        const int v = 4 * (int)q;
        o->Vertices[v].Stok = c;
        o->Vertices[v + 1].Stok = c + a;
        o->Vertices[v + 2].Stok = c + a + b;
        o->Vertices[v + 3].Stok = c + b;
        o->Vertices[v].Map.Init(0, 0);
        o->Vertices[v + 1].Map.Init(1, 0);
        o->Vertices[v + 2].Map.Init(1, 1);
        o->Vertices[v + 3].Map.Init(0, 1);
        o->Carre(2 * (int)q, v, v + 1, v + 2, v + 3);
    }
    o->Coo.Init(0, 0, 0);
    o->Rot.Init(0, 0, 0);
    o->Env = 1;
    o->SetFaces();
    o->CalculateNormals(-1);
    for (int l = 0; l < 16; l++) o->Lights[l] = -1;
    const int k = s.w->nbObjects++;
    s.w->objects[k] = o;
    return k;
}

}  // namespace

TEST(LightmapBake, CornersLieOnThePatchCornersAndTheFadeKeepsItsShare) {
    // A point light one unit above a corner along the normal, attenuation 1:
    // the texel on that corner gets the light's whole colour, and is the
    // brightest of the image.
    struct Case {
        int corner;  // 0: texel (0, 0) on p0; 1: texel (15, 15) on p0 + U + V
        float distance, attenuation, fade;
        int expected;
    } cases[] = {
        {0, 1.0f, 1.0f, 10.0f, 127},
        {1, 1.0f, 1.0f, 10.0f, 127},
        // 0.85 of the fade distance keeps 1 - sqrt(0.5) of the light.
        {0, 8.5f, 1.0f / 8.5f, 10.0f, 74},
        {0, 10.0f, 0.1f, 10.0f, 0},
    };
    LightmapScene s;
    s.w->LightFade = 10.0f;
    float along = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        const int q = s.Quad(4, 4, MakeVector(1 + along, 2, 3));
        along += 100;
        s.w->CreateLightmapWorldObject1(q);
        const Patch p = PatchOf(s, q, 1);
        const CVector at = (c.corner ? p.p0 + p.U + p.V : p.p0) + s.O(q)->Coo;
        const float colour = c.expected == 127 ? 0.5f : 1.0f;
        s.O(q)->Lights[0] = s.PointLight(at + p.N * c.distance, MakeVector(colour, colour, colour), c.attenuation, 50);
        s.w->CreateLightmapWorldObject2(0, q);
        ASSERT_EQ(s.O(q)->LightmapQueue.Length, 8);
        const int x = c.corner ? 15 : 0;
        ExpectTexel(s.Texel(q, 1, 0, x, x), c.expected, c.expected, c.expected, 255);
        if (c.expected == 127) {
            int brightest = 0;
            for (int y = 0; y < 16; y++)
                for (int i = 0; i < 16; i++) brightest = std::max(brightest, (int)s.Texel(q, 1, 0, i, y)[0]);
            EXPECT_EQ(brightest, 127);
            EXPECT_LT(s.Texel(q, 1, 0, 15 - x, 15 - x)[0], 20);
        }
    }
}

TEST(LightmapBake, BasesDirectionsAndOneLightMode) {
    // One scene, its settings changed between the blocks; each block bakes a
    // quad of its own, far from the others.
    LightmapScene s;
    float along = 0;
    auto settings = [&](int shadows, int oneLight) {
        s.w->LightmapShadows = (uint8_t)shadows;
        s.w->OneLightLightmaps = oneLight;
        s.w->Ambient.Init(0, 0, 0);
        s.w->AmbientSecond.Init(0, 0, 0);
        along += 100;
        return MakeVector(along, 0, 0);
    };
    // Unlit, unshadowed, ObjectKind 1: the second ambient colour, and the
    // direction left at (0, 0, 1).
    {
        const CVector at = settings(0, 0);
        s.w->AmbientSecond.Init(0.2f, 0.4f, 0.6f);
        s.w->Ambient.Init(1, 1, 1);
        const int q = s.Quad(2, 2, at);
        s.Bake(q);
        for (int e = 0; e < 7; e++) ExpectTexel(s.Texel(q, 1, e, 1, 2), 51, 102, 153, 255);
        ExpectTexel(s.Texel(q, 1, 7, 0, 0), 128, 128, 255, 128);
    }
    // Underwater in shadowed mode: no ambient base at all.
    {
        const CVector at = settings(1, 0);
        s.w->Ambient.Init(0.5f, 0.5f, 0.5f);
        s.w->AmbientSecond.Init(0.5f, 0.5f, 0.5f);
        const int q = s.Quad(2, 2, at);
        naming(s.O(q)->Name, "POOL_UNDERWATER");
        s.Bake(q);
        ExpectTexel(s.Texel(q, 1, 0, 0, 0), 0, 0, 0, 255);
    }
    // A light out of its range lights nothing but, unshadowed, still pulls
    // the direction with weight 1.
    {
        const CVector at = settings(0, 0);
        const int q = s.Quad(4, 4, at);
        s.w->CreateLightmapWorldObject1(q);
        const Patch p = PatchOf(s, q, 1);
        CVector u = p.U;
        u.Normalise();
        s.O(q)->Lights[0] = s.PointLight(p.p0 + at + p.N + u, MakeVector(1, 1, 1), 1, 0.5f);
        s.w->CreateLightmapWorldObject2(0, q);
        ExpectTexel(s.Texel(q, 1, 0, 0, 0), 0, 0, 0, 255);
        const float r = 1.0f / std::sqrt(2.0f);
        CVector D = MakeVector(p.sigma * r, 0, 1 + r);
        D.Normalise();
        ExpectTexel(s.Texel(q, 1, 7, 0, 0), (int)(128 - 127 * D.x), 128, (int)(128 + 127 * D.z), 128);
    }
    // One-light mode: only slot 0 counts; image 2 is the base and image 3
    // equals image 1.
    {
        const CVector at = settings(0, 1);
        s.w->AmbientSecond.Init(0.1f, 0.1f, 0.1f);
        const int q = s.Quad(4, 4, at);
        s.w->CreateLightmapWorldObject1(q);
        const Patch p = PatchOf(s, q, 1);
        s.O(q)->Lights[0] = s.PointLight(p.p0 + at + p.N * 2.0f, MakeVector(1, 0.5f, 0.25f), 0.25f, 50);
        s.O(q)->Lights[3] = s.PointLight(p.p0 + at + p.N, MakeVector(1, 1, 1), 0.25f, 50);
        s.w->CreateLightmapWorldObject2(0, q);
        for (int y = 0; y < 16; y += 5)
            for (int x = 0; x < 16; x += 5) {
                ExpectTexel(s.Texel(q, 1, 1, x, y), 25, 25, 25, 255);
                EXPECT_EQ(memcmp(s.Texel(q, 1, 2, x, y), s.Texel(q, 1, 0, x, y), 4), 0);
            }
        // Texel (0, 0): 0.1 + 2 x (1, 0.5, 0.25) x 1 / (0.25 x 2), clamped.
        ExpectTexel(s.Texel(q, 1, 0, 0, 0), 255, 255, 153, 255);
    }
    // Images m of three slots: slot 0 in the odd images, slot 1 in 2, 3, 6, 7,
    // slot 2 in 4 to 7; slot 3 in all.
    {
        const CVector at = settings(0, 0);
        const int q = s.Quad(4, 4, at);
        s.w->CreateLightmapWorldObject1(q);
        const Patch p = PatchOf(s, q, 1);
        for (int l = 0; l < 4; l++)
            s.O(q)->Lights[l] = s.PointLight(p.p0 + at + p.N * 1.0f, MakeVector(l == 0 ? 0.1f : 0, l == 1 ? 0.1f : 0,
                                                                          l == 2 ? 0.1f : (l == 3 ? 0.2f : 0)),
                                             1, 50);
        s.w->CreateLightmapWorldObject2(0, q);
        for (int m = 1; m <= 7; m++) {
            SCOPED_TRACE(m);
            const unsigned char *t = s.Texel(q, 1, m - 1, 0, 0);
            EXPECT_EQ(t[0], (m & 1) ? 25 : 0);
            EXPECT_EQ(t[1], (m & 2) ? 25 : 0);
            EXPECT_EQ(t[2], (m & 4) ? 76 : 51);
        }
    }
}

TEST(LightmapBake, DaylightAndEmissiveObjects) {
    // The sun falling onto the quad's front lights it with its colour times
    // the cosine; turned away it gives nothing and leaves the direction.
    LightmapScene s;
    for (float sign : {1.0f, -1.0f}) {
        s.w->DaylightColor[0] = 1.0f;
        s.w->DaylightColor[1] = 0.5f;
        s.w->DaylightColor[2] = 0.0f;
        const int q = s.Quad(2, 2, MakeVector(sign * 50, 0, 0), 2);
        s.w->CreateLightmapWorldObject1(q);
        const Patch p = PatchOf(s, q, 1);
        // The sun travels against the lit side's normal when sign is 1.
        s.w->DayLightVector = p.N * -sign;
        s.O(q)->Lights[0] = -666;
        s.w->CreateLightmapWorldObject2(0, q);
        // The cosine of the normal with its own direction: its length,
        // a rounding step below 1 for the quad's diagonal triangles.
        CVector toward = p.N;
        toward.Normalise();
        const float cosine = p.N | toward;
        auto channel = [](float x) { return x >= 1.0f ? 255 : (int)(x * 255.0f); };
        if (sign > 0) ExpectTexel(s.Texel(q, 1, 0, 3, 3), channel(cosine), channel(0.5f * cosine), 0, 255);
        else {
            ExpectTexel(s.Texel(q, 1, 0, 3, 3), 0, 0, 0, 255);
            ExpectTexel(s.Texel(q, 1, 7, 3, 3), 128, 128, 255, 128);
        }
    }
    // Shadowed, with an emissive pane: the texels under it take the pane's
    // texel colour, the others keep the daylight.
    {
        s.w->LightmapShadows = 1;
        s.w->DaylightColor[0] = s.w->DaylightColor[1] = s.w->DaylightColor[2] = 1.0f;
        const int floor = s.Quad(8, 8, MakeVector(0, 0, 0), 2);
        const int pane = s.Quad(2, 2, MakeVector(-2, -3, -2), 1);
        s.O(pane)->EmittingFaces = 1;
        TextureSlot &t = s.w->textures[3];
        t.used = 1;
        t.kind = 2;
        t.width = t.height = 1;
        t.pixels = (uint8_t *)malloc(4);
        t.pixels[0] = 255, t.pixels[1] = 0, t.pixels[2] = 0, t.pixels[3] = 255;
        for (int f = 0; f < s.O(pane)->nFaces; f++) s.O(pane)->Faces[f].nT = 3;
        s.O(pane)->Calculate();
        s.w->CreateLightmapWorldObject1(floor);
        const Patch p = PatchOf(s, floor, 1);
        // The floor's lit side faces y < 0, where the pane is; the sun
        // travels along +y.
        ASSERT_LT(p.N.y, -0.5f);
        s.w->DayLightVector = MakeVector(0, 1, 0);
        s.O(floor)->Lights[0] = -666;
        s.w->CreateLightmapWorldObject2(0, floor);
        // Full daylight at the floor's normal, whose unit length comes out
        // a rounding step below 1 for its diagonal triangles.
        const float cosine = -p.N.y;
        const int full = cosine >= 1.0f ? 255 : (int)(cosine * 255.0f);
        int red = 0, white = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                const CVector W = p.p0 + p.U * (x / 15.0f) + p.V * (y / 15.0f);
                const unsigned char *c = s.Texel(floor, 1, 0, x, y);
                const bool under = W.x > -3.1f && W.x < -0.9f && W.z > -3.1f && W.z < -0.9f;
                const bool inside = W.x > -2.95f && W.x < -1.05f && W.z > -2.95f && W.z < -1.05f;
                if (inside) {
                    ExpectTexel(c, 255, 0, 0, 255);
                    red++;
                } else if (!under) {
                    ExpectTexel(c, full, full, full, 255);
                    white++;
                }
            }
        EXPECT_GT(red, 0);
        EXPECT_GT(white, 100);
        free(t.pixels);
        t.pixels = nullptr;
        t.used = 0;
    }
}

TEST(LightmapBake, KindsByAreaAndQuality) {
    struct Case {
        float side;
        int env, quality, kind;
    } cases[] = {
        {2, 1, 0, 1}, {2, 2, 1, 4}, {2, 1, 1, 1}, {2, 1, 2, 4}, {3, 1, 0, 2}, {6, 1, 0, 4},
    };
    LightmapScene s;
    float along = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.side * 10 + c.env);
        s.w->LightmapQuality = c.quality;
        s.w->LightmapCounter = 8;
        const int q = s.Quad(c.side, c.side, MakeVector(along += 100, 0, 0), c.env);
        s.Bake(q);
        ASSERT_EQ(s.O(q)->LightmapQueue.Length, 8);
        for (int e = 0; e < 8; e++) EXPECT_EQ(s.Image(q, 1, e).kind, c.kind);
        // Vertices carry the kind and coordinates inset to the texel
        // centres of their tile.
        const float h = c.kind * 16 / 4.0f;
        for (int v = 0; v < s.O(q)->nVertices; v++) {
            const CVertex &V = s.O(q)->Vertices[v];
            EXPECT_EQ(V.Mass, (float)c.kind);
            for (float m : {V.Map2.x, V.Map2.y}) {
                const bool edge = std::fabs(m - 0.5f / h) < 1e-5f || std::fabs(m - (1 - 0.5f / h)) < 1e-5f;
                EXPECT_TRUE(edge) << m;
            }
        }
        for (int f = 0; f < s.O(q)->nFaces; f++) {
            EXPECT_EQ(s.O(q)->Faces[f].nL, 8);
            EXPECT_EQ(s.O(q)->Faces[f].Aux, 9);
        }
    }
}

TEST(LightmapBake, NumberingAndSmoothedObjects) {
    LightmapScene s;
    const CVector X = MakeVector(1, 0, 0), Y = MakeVector(0, 1, 0), Z = MakeVector(0, 0, 1);
    const int a = Quads(s, {{MakeVector(0, 0, 0), X, Z}, {MakeVector(5, 0, 0), Y, Z}, {MakeVector(9, 0, 0), X, Y}});
    const int b = Quads(s, {{MakeVector(0, 4, 0), X * 2, Z}, {MakeVector(0, 9, 0), Y, Z * 3}});
    const int smooth = s.Quad(2, 2, MakeVector(0, -5, 0));
    s.w->WorldSmoothing[smooth] = 1;
    s.O(smooth)->LightSlotMarks[1] = 7;
    for (int n : {a, b, smooth}) s.w->CreateLightmapWorldObject1(n);
    EXPECT_EQ(s.O(a)->LightmapBase, 8);
    EXPECT_EQ(s.O(a)->LightmapPatchCount, 3);
    EXPECT_EQ(s.O(b)->LightmapBase, 32);
    EXPECT_EQ(s.O(b)->LightmapPatchCount, 2);
    EXPECT_EQ(s.w->LightmapCounter, 48);
    EXPECT_EQ(s.O(smooth)->LightmapPatches, nullptr);
    // Baked in the other order, the numbers stay those of the numbering.
    for (int n : {smooth, b, a}) s.w->CreateLightmapWorldObject2(0, n);
    for (int f = 0; f < s.O(a)->nFaces; f++) EXPECT_EQ(s.O(a)->Faces[f].nL, 8 + 8 * (f / 2));
    for (int f = 0; f < s.O(b)->nFaces; f++) EXPECT_EQ(s.O(b)->Faces[f].nL, 32 + 8 * (f / 2));
    EXPECT_EQ(s.O(a)->LightmapQueue.Length, 24);
    EXPECT_EQ(s.O(b)->LightmapQueue.Length, 16);
    EXPECT_EQ(s.O(smooth)->LightmapQueue.Length, 0);
    EXPECT_EQ(s.O(smooth)->LightSlotMarks[1], 0);
    EXPECT_EQ(s.O(a)->LightmapPatches, nullptr);
    // Without a renderer the upload only empties the queues.
    s.w->API = nullptr;
    s.w->UploadLightmapWorldObjects();
    EXPECT_EQ(s.O(a)->LightmapQueue.Length, 0);
    s.w->API = s.api.get();
    // The alternative numbering gives the same face numbers without a bake.
    EXPECT_EQ(s.w->CreateLightmapWorldObject_precalc(100, b), 116);
    EXPECT_EQ(s.O(b)->Faces[3].nL, 108);
    EXPECT_EQ(s.O(b)->Faces[3].Aux, 109);
    EXPECT_EQ(modulo(-3, 8), 5);
    EXPECT_EQ(modulo(-8, 8), 0);
    EXPECT_EQ(modulo(11, 8), 3);
}

TEST(LightmapBake, PlantBoxes) {
    CVegetalParams params;
    params.Levels = 0;
    CVegetal v;
    v.Params = &params;
    v.Position = MakeVector(10, 0, 0);
    CObject3D *m = new CObject3D;
    m->Cube(2, 2, 2);
    v.Meshes[0] = m;
    WOX *w = new WOX;
    w->BoxVegetal(&v);
    EXPECT_EQ(v.BoxDone, 1);
    EXPECT_FLOAT_EQ(v.BoxMin.x, 8.5f);
    EXPECT_FLOAT_EQ(v.BoxMin.y, -1.5f);
    EXPECT_FLOAT_EQ(v.BoxMax.x, 11.5f);
    EXPECT_FLOAT_EQ(v.BoxMax.z, 1.5f);
    EXPECT_FLOAT_EQ(v.BoxCentre.x, 10.0f);
    EXPECT_FLOAT_EQ(v.BoxCentre.y, 0.0f);
    CObject3D *cube = w->CubeVegetal(&v);
    EXPECT_NEAR(v.BoxMax.x - v.BoxMin.x, 2.1f, 1e-5f);
    EXPECT_FLOAT_EQ(cube->Coo.x, 10.0f);
    cube->Free();
    delete cube;
    // A plant without vertices keeps the start values.
    m->Free();
    v.BoxDone = 0;
    w->BoxVegetal(&v);
    EXPECT_EQ(v.BoxMin.x, 100000.0f);
    EXPECT_EQ(v.BoxMax.y, -100000.0f);
    delete m;
    v.Meshes[0] = nullptr;
    v.Params = nullptr;
    delete w;
}

// A floor under a box, lit by a point light in a room: the shadowed texels
// are those whose four mask samples the occluder hides from the light, as
// Embree's occlusion rays see it, away from the shadow's edge.
TEST(LightmapBake, ShadowMasksAgreeWithEmbreeOcclusion) {
    if (!EmbreeOracleAvailable()) GTEST_SKIP() << "Embree is not installed";
    LightmapScene s;
    s.w->LightmapShadows = 1;
    CObject3D *room = new CObject3D;
    room->Cube2i(40, 40, 40);
    room->Coo.Init(0, 0, 0);
    room->Rot.Init(0, 0, 0);
    room->Env = 0;
    room->SetFaces();
    room->CalculateNormals(-1);
    for (int l = 0; l < 16; l++) room->Lights[l] = -1;
    const int r = s.w->nbObjects++;
    s.w->objects[r] = room;
    const int floor = s.Quad(10, 10, MakeVector(0, 5, 0), 1, 4);
    const int box = s.Box(2, 2, 2, MakeVector(0.5f, 2, 0.5f));
    s.Link(r, floor);
    s.Link(r, box);
    for (int i = 0; i < s.w->nbObjects; i++) s.O(i)->Calculate();
    s.w->Boxes(-1);
    const int k = s.PointLight(MakeVector(0, -2, 0), MakeVector(1, 1, 1), 0.02f, 60);
    s.w->CalculeBSPLight(k, 1.0f, 1.0f);
    ASSERT_NE(s.w->LightBSP[k], nullptr);
    s.w->DuplicateBaseBSP();
    for (int l = 0; l < 6; l++) s.O(floor)->Lights[l] = -1;
    s.O(floor)->Lights[0] = k;
    s.w->CreateLightmapWorldObject1(floor);
    const Patch p = PatchOf(s, floor, 1);
    s.w->CreateLightmapWorldObject2(0, floor);

    std::vector<float> tris;
    CObject3D *B = s.O(box);
    for (int f = 0; f < B->nFaces; f++)
        for (CVertex *v : {B->Faces[f].p0, B->Faces[f].p1, B->Faces[f].p2})
            tris.insert(tris.end(), {v->Calc.x, v->Calc.y, v->Calc.z});
    const int L = 16, L2 = 32;
    const CVector Lp = s.api->lights[k].position;
    const CVector origin = s.O(floor)->Coo;
    std::vector<float> segs;
    for (int j = 0; j < L2; j++)
        for (int i = 0; i < L2; i++) {
            const CVector W = p.p0 + p.U * (i / (float)L2) + p.V * (j / (float)L2) + origin;
            segs.insert(segs.end(), {W.x, W.y, W.z, Lp.x, Lp.y, Lp.z});
        }
    const std::vector<int> hidden = EmbreeOccluded(tris, segs);
    ASSERT_EQ(hidden.size(), (size_t)L2 * L2);
    int dark = 0, lit = 0;
    for (int y = 0; y < L; y++)
        for (int x = 0; x < L; x++) {
            int h = 0;
            for (int dj = 0; dj < 2; dj++)
                for (int di = 0; di < 2; di++) h += hidden[(size_t)(2 * x + di) + (size_t)L2 * (2 * y + dj)];
            const unsigned char *c = s.Texel(floor, 1, 0, x, y);
            if (h == 4) {
                EXPECT_EQ(c[0], 0) << x << " " << y;
                dark++;
            } else if (h == 0) {
                EXPECT_GT(c[0], 0) << x << " " << y;
                lit++;
            }
        }
    EXPECT_GT(dark, 4);
    EXPECT_GT(lit, 100);
    s.w->CleanGenerators();
}

// Drawing copies made for 16-texel tiles refitted to 8-texel tiles: the
// coordinates move from the inset range of the old tile size to that of the
// new one, by the kind of each face's lightmap.
TEST(LightmapBake, TileRefitOfTheDrawingCopies) {
    LightmapScene s;
    SIZE_LIGHTMAPS = 8;
    const int q = s.Quad(2, 2, MakeVector(0, 0, 0));
    CObject3D *D = s.O(q)->Duplicate2();
    s.w->WorldMeshes2[q] = D;
    for (int k = 0; k < 10; k++) {
        CLightmap *l = s.api->lightmapList->InsertLast();
        l->cellsW = l->cellsH = k == 9 ? 2 : 4;
    }
    D->Faces[0].nL = 9;   // a half tile
    D->Faces[1].nL = 40;  // past the list: lightmap 3 (a full tile)
    for (int v = 0; v < D->nVertices; v++) D->Vertices[v].Map2.Init(0.5f / 16, 1 - 0.5f / 16);
    s.w->RefitDrawingLightmapCoordinates();
    EXPECT_EQ(D->Faces[1].nL, 3);
    EXPECT_EQ(D->Faces[0].nL, 9);
    // Vertices take the kind of the last face that uses them.
    int only0 = -1;
    for (int v : {D->Faces[0].i0, D->Faces[0].i1, D->Faces[0].i2})
        if (v != D->Faces[1].i0 && v != D->Faces[1].i1 && v != D->Faces[1].i2) only0 = v;
    ASSERT_GE(only0, 0);
    const int v1 = D->Faces[1].i0;
    // Full tile: 16 texels to 8; the ends of the inset range map onto the
    // new ones.
    EXPECT_NEAR(D->Vertices[v1].Map2.x, 0.5f / 8, 1e-6f);
    EXPECT_NEAR(D->Vertices[v1].Map2.y, 1 - 0.5f / 8, 1e-6f);
    {
        // Half tile: 8 texels to 4, from 0.5 / 16 (below the old range's start 1 / 16).
        const float h16 = 8, h = 4;
        const float w0 = 0.5f / 16;
        const float want = (w0 - 0.5f / h16) * ((1 - 0.5f / h) - 0.5f / h) / ((1 - 0.5f / h16) - 0.5f / h16) + 0.5f / h;
        EXPECT_NEAR(D->Vertices[only0].Map2.x, want, 1e-6f);
    }
}

// The refit by the kind of a face's lightmap: kinds 1 and 5 (and any kind
// above 5) take the first row of the fit, 2 the second, 4 the third; kinds 0
// and 3 leave the coordinates alone. Both ends of the old inset range go to
// a = 2 / (S x width) and b = (c - 0.5) / c, c = S x width / 4.
TEST(LightmapBake, TileRefitRowByLightmapKind) {
    struct Case {
        int kind;
        float width;  // 0: left alone
    } cases[] = {{1, 1}, {5, 1}, {7, 1}, {2, 2}, {4, 4}, {0, 0}, {3, 0}};
    const float lo[] = {0.125f, 0.0625f, 0.03125f}, hi[] = {0.875f, 0.9375f, 0.96875f};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        LightmapScene s;
        SIZE_LIGHTMAPS = 8;
        const int q = s.Quad(2, 2, MakeVector(0, 0, 0));
        CObject3D *D = s.O(q)->Duplicate2();
        s.w->WorldMeshes2[q] = D;
        for (int k = 0; k < 4; k++) {
            CLightmap *l = s.api->lightmapList->InsertLast();
            l->cellsW = l->cellsH = c.kind;
        }
        const int row = c.width == 4 ? 2 : (c.width == 2 ? 1 : 0);
        for (int f = 0; f < D->nFaces; f++) D->Faces[f].nL = 3;
        for (int v = 0; v < D->nVertices; v++) D->Vertices[v].Map2.Init(lo[row], hi[row]);
        s.w->RefitDrawingLightmapCoordinates();
        const float S = 8, a = c.width ? 2 / (S * c.width) : lo[row], cc = S * c.width / 4;
        const float b = c.width ? (cc - 0.5f) / cc : hi[row];
        for (int v = 0; v < D->nVertices; v++) {
            EXPECT_NEAR(D->Vertices[v].Map2.x, a, 1e-6f) << v;
            EXPECT_NEAR(D->Vertices[v].Map2.y, b, 1e-6f) << v;
        }
    }
}

// The emitted colour towards a point is the texel under the place where the
// segment from the point to the object's position raised against the sun
// crosses the object's emitting faces; black where it misses or where the
// faces do not emit.
TEST(LightmapBake, EmittedColourTowardsAPoint) {
    LightmapScene s;
    // Off the plane y = 0: the barycentric inverse of the vertex rows is
    // singular for a face whose plane passes through the origin.
    const int pane = s.Quad(2, 2, MakeVector(10, -3, 4), 1);
    CObject3D *o = s.O(pane);
    TextureSlot &t = s.w->textures[3];
    t.used = 1;
    t.width = 2;
    t.height = 1;
    uint8_t pixels[8] = {255, 0, 0, 255, 0, 255, 0, 255};  // red | green
    t.pixels = pixels;
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT = 3;
    s.w->DayLightVector = MakeVector(0, 1, 0);  // the sun below: e = position - 100 y
    o->Calculate();
    // Texel of the pane's corner nearest to a point above it.
    auto cornerTexel = [&](float x, float z) {
        int best = 0;
        float d = 1e9f;
        for (int v = 0; v < o->nVertices; v++) {
            const CVector &c = o->Vertices[v].Calc;
            const float e = (c.x - x) * (c.x - x) + (c.z - z) * (c.z - z);
            if (e < d) d = e, best = v;
        }
        return o->Vertices[best].Map.x > 0.5f ? 1 : 0;
    };
    struct Case {
        int kind;
        CVector p;
        bool meets;
        const char *what;
    } cases[] = {
        {2, MakeVector(10.8f, 0, 4), true, "above one half"},
        {2, MakeVector(9.2f, 0, 4), true, "above the other half"},
        {2, MakeVector(14, 0, 4), false, "beside the pane"},
        {1, MakeVector(10.8f, 0, 4), false, "animated faces do not emit"},
    };
    std::vector<int> seen;
    for (const Case &c : cases) {
        t.kind = c.kind;
        float r = 9, g = 9, b = 9;
        s.w->CalcLightingEmitance(o, c.p, &r, &g, &b);
        EXPECT_EQ(b, 0.0f) << c.what;
        if (!c.meets) {
            EXPECT_EQ(r, 0.0f) << c.what;
            EXPECT_EQ(g, 0.0f) << c.what;
            continue;
        }
        // The crossing lies a little nearer the centre than p: 100 / 103 of its offset.
        const int texel = cornerTexel(10 + (c.p.x - 10) * 100 / 103, 4);
        seen.push_back(texel);
        EXPECT_EQ(r, texel == 0 ? 1.0f : 0.0f) << c.what;
        EXPECT_EQ(g, texel == 1 ? 1.0f : 0.0f) << c.what;
    }
    EXPECT_EQ(seen.size(), 2u);
    if (seen.size() == 2) {
        EXPECT_NE(seen[0], seen[1]);  // both texels are reached
    }
    t.pixels = nullptr;
    t.used = 0;
    t.kind = 0;
}

// The emitted colour through faces of any placement. The look-up takes the
// crossing point's coordinates in the basis of the last emitting face's
// vertex positions over their sum; the oracle computes that in double
// precision wherever the basis is regular. Where the face's plane holds
// the origin the basis is singular: a crossing point in the plane takes its
// own weights (the limit of the same form as the plane moves off the
// origin), a point off it the weights of its foot on the plane. The crossing
// lies on the first face; the faces after it are emitting faces it does not
// cross.
TEST(LightmapBake, EmittedColourThroughFacesOfAnyPlane) {
    using Tri = std::array<CVector, 3>;
    const auto floorAt = [](float y) { return Tri{MakeVector(-4, y, -4), MakeVector(8, y, -4), MakeVector(-4, y, 8)}; };
    const Tri slanted = {MakeVector(-4, 2, 0), MakeVector(6, -1, -2), MakeVector(0, -4, 4)};  // x + 2y + 2z = 0
    const Tri wallOff = {MakeVector(-5, -10, 6), MakeVector(5, -10, 6), MakeVector(0, 10, 6)};
    const Tri wallThrough = {MakeVector(-5, -10, 0), MakeVector(5, -10, 0), MakeVector(0, 10, 0)};
    struct Case {
        std::vector<Tri> faces;
        CVector p;
        bool throughOrigin;  // the last face's plane holds the origin
        bool meets;
        const char *what;
    } cases[] = {
        {{floorAt(-3)}, MakeVector(0.7f, 2, 1.3f), false, true, "plane off the origin, crossing on the face"},
        {{floorAt(-0.001f)}, MakeVector(0.7f, 2, 1.3f), false, true, "plane just off the origin"},
        {{floorAt(0)}, MakeVector(0.7f, 5, 1.3f), true, true, "plane through the origin"},
        {{slanted}, MakeVector(0.3f, 4, 0.2f), true, true, "slanted plane through the origin"},
        {{floorAt(-3), wallOff}, MakeVector(0.7f, 2, 1.3f), false, true, "crossing off the last face, its plane off the origin"},
        {{floorAt(-3), wallThrough}, MakeVector(0.7f, 2, 1.3f), true, true, "crossing off the last face, its plane through the origin"},
        {{floorAt(-3)}, MakeVector(30, 2, 30), false, false, "the segment misses the object"},
    };
    const float uvs[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{0.1f, 0.2f}, {0.9f, 0.3f}, {0.4f, 0.8f}}};
    const int W = 4, H = 4;
    uint8_t pixels[4 * W * H];
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint8_t *px = pixels + 4 * (y * W + x);
            px[0] = (uint8_t)(10 + 60 * x), px[1] = (uint8_t)(10 + 60 * y), px[2] = 200, px[3] = 255;
        }
    typedef double D3[3];
    const auto det = [](const D3 &a, const D3 &b, const D3 &c) {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
    };
    const auto sub = [](const D3 &a, const D3 &b, D3 &r) { r[0] = a[0] - b[0], r[1] = a[1] - b[1], r[2] = a[2] - b[2]; };
    const auto dot = [](const D3 &a, const D3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const auto crossp = [](const D3 &a, const D3 &b, D3 &r) {
        r[0] = a[1] * b[2] - a[2] * b[1], r[1] = a[2] * b[0] - a[0] * b[2], r[2] = a[0] * b[1] - a[1] * b[0];
    };
    const auto wrap = [](double c, int n) {
        int i = (int)std::trunc(c * n) % n;
        return i < 0 ? i + n : i;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LightmapScene s;
        const int nf = (int)c.faces.size();
        CObject3D *o = new CObject3D;
        o->Init(3 * nf, nf);
        for (int f = 0; f < nf; f++) {
            for (int k = 0; k < 3; k++) {
                o->Vertices[3 * f + k].Stok = c.faces[f][k];
                o->Vertices[3 * f + k].Map.Init(uvs[f > 0][k][0], uvs[f > 0][k][1]);
            }
            o->Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
            o->Faces[f].nT = 3;
        }
        o->Coo.Init(0, 0, 0);
        o->Rot.Init(0, 0, 0);
        o->SetFaces();
        o->CalculateNormals(-1);
        s.w->objects[s.w->nbObjects++] = o;
        TextureSlot &t = s.w->textures[3];
        t.used = 1, t.kind = 2, t.width = W, t.height = H, t.pixels = pixels;
        s.w->DayLightVector = MakeVector(0, 1, 0);  // the segment runs from p down to (0, -100, 0)
        float r = 9, g = 9, b = 9;
        const bool met = s.w->CalcLightingEmitance(o, c.p, &r, &g, &b);
        t.pixels = nullptr, t.used = 0, t.kind = 0;
        EXPECT_EQ(met, c.meets);
        if (!c.meets) {
            EXPECT_EQ(r + g + b, 0.0f);
            continue;
        }
        // The crossing with the first face, in double precision.
        D3 v[3], e1, e2, n, P = {c.p.x, c.p.y, c.p.z}, E = {0, -100, 0}, X;
        for (int k = 0; k < 3; k++) v[k][0] = c.faces[0][k].x, v[k][1] = c.faces[0][k].y, v[k][2] = c.faces[0][k].z;
        sub(v[1], v[0], e1), sub(v[2], v[0], e2), crossp(e1, e2, n);
        const double h1 = dot(n, P) - dot(n, v[0]), h2 = dot(n, E) - dot(n, v[0]);
        ASSERT_LT(h1 * h2, 0.0);
        for (int k = 0; k < 3; k++) X[k] = P[k] + (E[k] - P[k]) * (h1 / (h1 - h2));
        // The weights in the last face.
        const Tri &L = c.faces.back();
        for (int k = 0; k < 3; k++) v[k][0] = L[k].x, v[k][1] = L[k].y, v[k][2] = L[k].z;
        const double d = det(v[0], v[1], v[2]);
        double wt[3];
        if (c.throughOrigin) {
            ASSERT_EQ(d, 0.0) << "the case's plane holds the origin";
            sub(v[1], v[0], e1), sub(v[2], v[0], e2), crossp(e1, e2, n);
            D3 Xa;
            sub(X, v[0], Xa);
            const double h = dot(n, Xa) / dot(n, n);
            D3 foot;
            for (int k = 0; k < 3; k++) foot[k] = X[k] - h * n[k];
            D3 f1, f2, c0, c1, c2;
            sub(v[1], foot, f1), sub(v[2], foot, f2), crossp(f1, f2, c0);
            sub(v[2], foot, f1), sub(v[0], foot, f2), crossp(f1, f2, c1);
            sub(v[0], foot, f1), sub(v[1], foot, f2), crossp(f1, f2, c2);
            wt[0] = dot(c0, n) / dot(n, n), wt[1] = dot(c1, n) / dot(n, n), wt[2] = dot(c2, n) / dot(n, n);
        } else {
            ASSERT_GT(std::fabs(d), 1e-3);
            const double a = det(X, v[1], v[2]) / d, bb = det(v[0], X, v[2]) / d, cc = det(v[0], v[1], X) / d;
            const double sum = a + bb + cc;
            wt[0] = a / sum, wt[1] = bb / sum, wt[2] = cc / sum;
        }
        const float(*uv)[2] = uvs[c.faces.size() > 1];
        const double u = wt[0] * uv[0][0] + wt[1] * uv[1][0] + wt[2] * uv[2][0];
        const double vv = wt[0] * uv[0][1] + wt[1] * uv[1][1] + wt[2] * uv[2][1];
        // Away from a texel's border, so that float and double agree.
        for (double q : {u * W, vv * H}) ASSERT_GT(std::fabs(q - std::round(q)), 0.01) << q;
        const int x = wrap(u, W), y = wrap(vv, H);
        EXPECT_EQ(r, (10 + 60 * x) / 255.0f) << x;
        EXPECT_EQ(g, (10 + 60 * y) / 255.0f) << y;
        EXPECT_EQ(b, 200 / 255.0f);
    }
}

// The worker-safe reduced copies keep pixel (i, j), (2i, 2j) or (4i, 4j) of
// the L x L image in a new buffer of L, L / 2 or L / 4 pixels a side.
TEST(LightmapBake, ReducedCopiesForTheWorkers) {
    LightmapScene s;
    const int L = 8;
    s.w->LightmapSize = L;
    std::vector<unsigned char> img(4 * L * L);
    for (int j = 0; j < L; j++)
        for (int i = 0; i < L; i++) {
            unsigned char *p = &img[4 * (j * L + i)];
            p[0] = (unsigned char)i, p[1] = (unsigned char)j, p[2] = 7, p[3] = (unsigned char)(i + j);
        }
    struct Case {
        char *(WOX::*scale)(char *);
        int step;
    } cases[] = {{&WOX::scale1mt, 1}, {&WOX::scale2mt, 2}, {&WOX::scale4mt, 4}};
    for (const Case &c : cases) {
        unsigned char *out = (unsigned char *)(s.w.get()->*c.scale)((char *)img.data());
        ASSERT_NE(out, nullptr);
        ASSERT_NE((char *)out, s.w->LightmapScratch) << "a new buffer, not the shared one";
        const int side = L / c.step;
        for (int j = 0; j < side; j++)
            for (int i = 0; i < side; i++) {
                const unsigned char *p = out + 4 * (j * side + i);
                EXPECT_EQ(p[0], c.step * i);
                EXPECT_EQ(p[1], c.step * j);
                EXPECT_EQ(p[2], 7);
                EXPECT_EQ(p[3], c.step * (i + j));
            }
        free(out);
    }
}
