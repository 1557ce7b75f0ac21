// Grass, impostors and plumes on the scene, and the warp, plume, light,
// cloud, generator and procedural-bank commands.
#include "core/random_table.h"
#include "edit/placement_generators.h"
#include "edit/scatter_tools.h"
#include "mesh/procedural_mesh.h"
#include "mesh/scatter.h"
#include "mesh/shaping_path.h"
#include "render/3d_api_base.h"

#include "edit_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A flat square world object of side `side` in the xz plane, normals up.
CObject3D *ScatterTestFloor(float side) {
    CObject3D *o = new CObject3D;
    o->Init(4, 2);
    const float h = side * 0.5f;
    o->Vertices[0].Stok.Init(-h, 0, -h);
    o->Vertices[1].Stok.Init(-h, 0, h);
    o->Vertices[2].Stok.Init(h, 0, h);
    o->Vertices[3].Stok.Init(h, 0, -h);
    o->Carre(0, 0, 1, 2, 3);
    o->SetFaces();
    o->CalculateNormals(-1);
    snprintf(o->Name, sizeof(o->Name), "FLOOR");
    o->Env = 1;
    return o;
}

double ScatterTestSum(WOX *s, int from) {
    double c = 0;
    for (int i = from; i < s->nbAddedObjects; i++) {
        const CObject3D *o = s->addedObjects[i];
        c += o->Coo.x + 2 * o->Coo.y + 3 * o->Coo.z;
        for (int v = 0; v < o->nVertices; v++) c += (v % 5 + 1) * (o->Vertices[v].Stok.x - o->Vertices[v].Stok.z);
    }
    return c;
}

int ScatterTestFaces(WOX *s, int from) {
    int n = 0;
    for (int i = from; i < s->nbAddedObjects; i++) n += s->addedObjects[i]->nFaces;
    return n;
}

class EditScatter : public EditScene {
protected:
    void SetUp() override {
        EditScene::SetUp();
        World(ScatterTestFloor(8.0f));
        s->firstSelectedWorldObject = 0;
        s->textures[0].width = 64;
        s->textures[0].height = 128;
        initrandom();
    }
    void TearDown() override {
        s->textures[0].width = s->textures[0].height = 0;
        EditScene::TearDown();
    }
};

}  // namespace

TEST_F(EditScatter, GrassPiecesTargetAndRepeatability) {
    // Density 0: one spot per face, two cards each (16 vertices, 8 faces).
    EXPECT_TRUE(Run("IMPOSTORS 0 10 20 0 0 1 1 0"));
    ASSERT_EQ(s->nbAddedObjects, 1);
    EXPECT_STREQ(s->addedObjects[0]->Name, "GRASS");
    EXPECT_EQ(s->addedObjects[0]->nVertices, 32);
    EXPECT_EQ(s->addedObjects[0]->nFaces, 16);
    EXPECT_EQ(s->addedObjects[0]->Env, 2);
    EXPECT_EQ(s->addedObjects[0]->Attribut, 10);
    EXPECT_EQ(TOGGLE_ADDED, 1);
    EXPECT_EQ(s->firstSelectedWorldObject, 0);
    EXPECT_EQ(s->secondSelectedWorldObject, 0);
    EXPECT_FLOAT_EQ(s->CameraZoom, 10.0f);
    // Each quad's two faces keep the unit-square corners their construction
    // gives; the vertices carry the card's coordinates (0.99 / 0.01).
    {
        const CObject3D *g = s->addedObjects[0];
        const float corners[2][3][2] = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
        for (int f = 0; f < 2; f++)
            for (int k = 0; k < 3; k++) {
                EXPECT_FLOAT_EQ(g->Faces[f].MapCorner[k].x, corners[f][k][0]) << f << " " << k;
                EXPECT_FLOAT_EQ(g->Faces[f].MapCorner[k].y, corners[f][k][1]) << f << " " << k;
            }
        EXPECT_FLOAT_EQ(g->Vertices[g->Faces[0].i0].Map.x, 0.99f);
    }

    // Split depth 2: 16 pieces holding all the faces; the same table
    // position gives the same pieces.
    int faces[2];
    double sums[2];
    for (int run = 0; run < 2; run++) {
        s->firstSelectedWorldObject = 0;
        initrandom();
        const int from = s->nbAddedObjects;
        EXPECT_TRUE(Run("IMPOSTORS 0 10 20 40 2 1 0 0"));
        EXPECT_EQ(s->nbAddedObjects - from, 16);
        EXPECT_EQ(s->firstSelectedWorldObject, from);
        faces[run] = ScatterTestFaces(s, from);
        sums[run] = ScatterTestSum(s, from);
    }
    EXPECT_GT(faces[0], 8);
    EXPECT_EQ(faces[0], faces[1]);
    // The pieces hold exactly the faces of the unsplit grass.
    s->firstSelectedWorldObject = 0;
    initrandom();
    const int whole = s->nbAddedObjects;
    EXPECT_TRUE(Run("IMPOSTORS 0 10 20 40 0 1 0 0"));
    EXPECT_EQ(s->nbAddedObjects - whole, 1);
    EXPECT_EQ(ScatterTestFaces(s, whole), faces[0]);
    // Split depth 1: the quadrants -x-z, +x-z, -x+z, +x+z in that order.
    s->firstSelectedWorldObject = 0;
    initrandom();
    const int q = s->nbAddedObjects;
    EXPECT_TRUE(Run("IMPOSTORS 0 10 20 40 1 1 0 0"));
    ASSERT_EQ(s->nbAddedObjects - q, 4);
    CObject3D **p = s->addedObjects + q;
    for (int k = 0; k < 4; k++) ASSERT_GT(p[k]->nFaces, 0);
    EXPECT_LT(p[0]->Coo.x, p[1]->Coo.x);
    EXPECT_LT(p[2]->Coo.x, p[3]->Coo.x);
    EXPECT_LT(p[0]->Coo.z, p[2]->Coo.z);
    EXPECT_LT(p[1]->Coo.z, p[3]->Coo.z);
    EXPECT_DOUBLE_EQ(sums[0], sums[1]);
}

// The cover test on the scene's added objects: a spot is free unless a
// visible added object, not named TAG or NAV, holds it strictly inside its
// x and z bounds and its mesh crosses the vertical segment at the spot.
TEST_F(EditScatter, StarringSeesTheScenesAddedObjects) {
    CObject3D *rock = new CObject3D;
    rock->Cube2(2.0f, 2.0f, 2.0f);
    snprintf(rock->Name, sizeof(rock->Name), "ROCK");
    rock->Coo.Init(3, 0, 0);
    Added(rock);
    ScatterCoverSetup(s->objects, s->nbObjects, s->addedObjects, s->nbAddedObjects);
    struct Row {
        const char *name;
        int visible;
        float x, z;
        bool free;
    };
    const Row rows[] = {
        {"ROCK", 1, 3.2f, 0.3f, false},
        {"ROCK", 1, 4.0f, 0.0f, true},   // on the bound
        {"ROCK", 1, 0.0f, 0.0f, true},   // beside it
        {"ROCK", 0, 3.2f, 0.3f, true},   // hidden
        {"TAG1", 1, 3.2f, 0.3f, true},
        {"NAVMESH", 1, 3.2f, 0.3f, true},
    };
    for (const Row &r : rows) {
        snprintf(rock->Name, sizeof(rock->Name), "%s", r.name);
        rock->Visible = r.visible;
        EXPECT_EQ(Starring(0, MakeVector(r.x, 0.5f, r.z)), r.free) << r.name << " " << r.x;
    }
}

TEST_F(EditScatter, NothingWithoutWorldObjectOrTexture) {
    const char *lines[] = {"IMPOSTORS 1 10 20 0 0 1 1 0", "IMPOSTORS 300 10 20 0 0 1 1 0", "IMPOSTORS -1 10 20"};
    for (const char *line : lines) EXPECT_TRUE(Run(line)) << line;
    s->firstSelectedWorldObject = 5;
    EXPECT_TRUE(Run("IMPOSTORS 0 10 20 0 0 1 1 0"));
    EXPECT_EQ(s->nbAddedObjects, 0);
    EXPECT_EQ(TOGGLE_ADDED, 0);
}

TEST_F(EditScatter, ImpostorsBank) {
    CObject3D *bank = Box("bank", 1);
    Bank_Object[1] = bank;
    // Bank numbers outside 0 .. 3 and empty banks do nothing.
    for (const char *line : {"IMPOSTORS BANK 4 0 0 0 0 0", "IMPOSTORS BANK -1 0 0 0 0 0", "IMPOSTORS BANK 2 0 0 0 0 0"})
        EXPECT_TRUE(Run(line)) << line;
    EXPECT_EQ(s->nbAddedObjects, 0);
    EXPECT_TRUE(Run("IMPOSTORS BANK 1 0 0 0 0 0"));
    ASSERT_EQ(s->nbAddedObjects, 1);
    EXPECT_STREQ(s->addedObjects[0]->Name, "GRASS");
    EXPECT_EQ(s->addedObjects[0]->nFaces, 2 * bank->nFaces);
    EXPECT_EQ(TOGGLE_ADDED, 1);
}

TEST_F(EditScatter, PlumeSettingsAndFur) {
    // Radius r of the floor; furhazard 10 and furseed 14 on radius 100 make
    // a card of 1 by 1.
    EXPECT_FALSE(Run("PLUME 0 0 1 3 0 0 20 10 14"));
    EXPECT_EQ(furdensity, 20);
    EXPECT_EQ(furseed, 14);
    ASSERT_EQ(s->nbAddedObjects, 1);
    CObject3D *fur = s->addedObjects[0];
    EXPECT_STREQ(fur->Name, "FUR");
    EXPECT_EQ(fur->nFaces % 12, 0);
    EXPECT_GE(fur->nFaces, 24);
    EXPECT_EQ(fur->Faces[0].nT, 3);
    EXPECT_EQ(fur->Attribut, 2);
    EXPECT_EQ(TOGGLE_ADDED, 0);  // the target stays
    // Settings stay: PLUME without numbers repeats them (texture k 0).
    EXPECT_FALSE(Run("PLUME"));
    EXPECT_EQ(s->nbAddedObjects, 2);
    EXPECT_EQ(s->addedObjects[1]->Faces[0].nT, 0);
    EXPECT_EQ(furhazard, 10);
    // PLUME4: four passes, one added object each.
    EXPECT_FALSE(Run("PLUME4 0 0 1 0 0 0 5 10 14"));
    EXPECT_EQ(s->nbAddedObjects, 6);
    for (int i = 2; i < 6; i++) EXPECT_STREQ(s->addedObjects[i]->Name, "FUR");
    // Without a current world object: settings read, nothing more.
    s->firstSelectedWorldObject = -1;
    EXPECT_FALSE(Run("PLUME 0 1 0 0 0 0 7 10 14"));
    EXPECT_EQ(furdensity, 7);
    EXPECT_EQ(s->nbAddedObjects, 6);
}

TEST_F(EditScatter, PlumeOverAWhollyCoveredFloorEnds) {
    // The added object covers the whole floor; PLUME passes a cover
    // per-mille of 0, so no spot is ever free. Run in a child with an alarm
    // so that a sampler that never ends fails the test instead of hanging.
    CObject3D *cover = Box("ROCK", 1);
    for (int v = 0; v < cover->nVertices; v++) {
        cover->Vertices[v].Stok.x *= 10.0f;
        cover->Vertices[v].Stok.z *= 10.0f;
    }
    Added(cover);
    CObject3D **added = s->addedObjects;
    ScatterCoverSetup(nullptr, 0, added, 1);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(20);
        Run("PLUME 0 0 1 0 0 0 50 10 14");
        const bool ok = s->nbAddedObjects == 2 && s->addedObjects[1]->nFaces == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the sampler did not end";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(EditScatter, AddLight) {
    EXPECT_TRUE(Run("ADDLIGHT 3 at 1 2 3 colour 0.5 0.6 0.7"));
    EXPECT_EQ(Render.lightUsed[3], 1);
    EXPECT_FLOAT_EQ(Render.lights[3].position.y, 2.0f);
    EXPECT_FLOAT_EQ(Render.lights[3].colour.z, 0.7f);
    EXPECT_FLOAT_EQ(Render.lights[3].attenuation, 0.4f);
    EXPECT_FLOAT_EQ(Render.lights[3].range, 12.0f);
    EXPECT_FLOAT_EQ(s->SoftShadowFalloff[3], 0.042f);
    EXPECT_TRUE(Run("ADDLIGHT 4 a 1 1 1 c 1 1 1 x 0.2 30 FO 0.5"));
    EXPECT_FLOAT_EQ(Render.lights[4].attenuation, 0.2f);
    EXPECT_FLOAT_EQ(Render.lights[4].range, 30.0f);
    EXPECT_FLOAT_EQ(s->SoftShadowFalloff[4], 0.5f);
    // Outside the light slots: nothing is set, and the command ends with
    // true.
    const CLightSlot kept = Render.lights[4];
    EXPECT_TRUE(Run("ADDLIGHT 5000 a 1 1 1 c 1 1 1"));
    EXPECT_TRUE(Run("ADDLIGHT -2 a 7 7 7 c 1 1 1"));
    EXPECT_FLOAT_EQ(Render.lights[4].position.x, kept.position.x);
    Render.lightUsed[3] = Render.lightUsed[4] = 0;
}

TEST_F(EditScatter, CloudsMeshes) {
    // Defaults: the same mesh every time; the new object is current.
    int vertices[2];
    double sums[2];
    for (int run = 0; run < 2; run++) {
        const int before = s->firstSelectedWorldObject;
        EXPECT_FALSE(Run("CLOUDS"));
        const int i = s->nbObjects - 1;
        EXPECT_EQ(s->firstSelectedWorldObject, i);
        EXPECT_EQ(s->secondSelectedWorldObject, before);
        CObject3D *o = s->objects[i];
        EXPECT_EQ(o->nFaces * 2, o->nVertices);
        EXPECT_LE(o->nVertices, 4 * 63 * 63);
        vertices[run] = o->nVertices;
        sums[run] = 0;
        for (int v = 0; v < o->nVertices; v++) sums[run] += (v % 3 + 1) * o->Vertices[v].Stok.y;
    }
    EXPECT_GT(vertices[0], 0);
    EXPECT_EQ(vertices[0], vertices[1]);
    EXPECT_DOUBLE_EQ(sums[0], sums[1]);
    EXPECT_EQ(obj_generated, nullptr);
    // W or H below 2: an empty object appended and made current.
    for (const char *line : {"CLOUDS x 1 64", "CLOUDS x 64 0", "CLOUDS x -5 -5"}) {
        const int n = s->nbObjects;
        EXPECT_FALSE(Run(line));
        ASSERT_EQ(s->nbObjects, n + 1) << line;
        EXPECT_EQ(s->objects[n]->nFaces, 0) << line;
        EXPECT_EQ(s->firstSelectedWorldObject, n);
    }
    // A map of any side is made whole.
    std::vector<uint8_t> big = CloudsHeightMap(3000, 3, 0, 0);
    EXPECT_EQ(big.size(), (size_t)3000 * 3);
}

TEST(EditClouds, BandAndMirror) {
    struct {
        int v, lo, hi, out;
    } cases[] = {{70, 70, 130, 0},  {130, 70, 130, 0}, {100, 70, 130, 255}, {85, 70, 130, 127},
                 {115, 70, 130, 128}, {20, 70, 130, 0}, {6, 5, 7, 255},       {0, -2147483647, 2147483647, 255}};
    for (const auto &c : cases) EXPECT_EQ(CloudsBand(c.v, c.lo, c.hi), c.out) << c.v << " " << c.lo << " " << c.hi;
    std::vector<uint8_t> m = CloudsHeightMap(4, 4, 666, 1);
    EXPECT_EQ(m[0], m[3]);
    EXPECT_EQ(m[0], m[12]);
    EXPECT_EQ(m[0], m[15]);
    EXPECT_EQ(m[1], m[14]);
    std::vector<uint8_t> a = CloudsHeightMap(16, 16, 10, 0), b = CloudsHeightMap(16, 16, 10 + 65536, 0),
                         c = CloudsHeightMap(16, 16, 11, 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(EditScatter, GeneratorWordReaders) {
    EXPECT_TRUE(Run("POPULATED 50 4 20 7 2"));
    EXPECT_EQ(POPULATED_scale, 50);
    EXPECT_EQ(POPULATED_seed, 7);
    EXPECT_EQ(BANK_OBJ_NUMBER, 2);
    // Three numbers keep the seed and the bank number.
    EXPECT_TRUE(Run("POPULATED 60 3 10"));
    EXPECT_EQ(POPULATED_scale, 60);
    EXPECT_EQ(POPULATED_numbers, 3);
    EXPECT_EQ(POPULATED_seed, 7);
    EXPECT_EQ(BANK_OBJ_NUMBER, 2);
    EXPECT_TRUE(Run("FRACTAL 2 3 50 9 1 3"));
    EXPECT_EQ(FRACTAL_DEPTH, 2);
    EXPECT_EQ(FRACTAL_NUMBERS, 3);
    EXPECT_EQ(FRACTAL_PERCENT, 50);
    EXPECT_EQ(FRACTAL_SEED, 9);
    EXPECT_EQ(BANK_OBJ_NUMBER, 3);
    EXPECT_TRUE(Run("SHAPED 1 20 2"));
    EXPECT_EQ(BANK_OBJ_NUMBER, 1);
    // GRID ignores words 1 and 5.
    Bank_Object[0] = Box("bank", 1);
    const int n0 = s->nbObjects;
    EXPECT_TRUE(Run("GRID a 1 0 0 b 10 0"));
    const int n1 = s->nbObjects;
    EXPECT_EQ(n1 - n0, 3);
    EXPECT_TRUE(Run("GRID 77 1 0 0 99 10 0"));
    EXPECT_EQ(s->nbObjects - n1, 3);
    EXPECT_EQ(BANK_OBJ_NUMBER, 0);
    // PROCEDURALBANK3 with bank 3 empty: the words are read, the scene stays.
    const int nw = s->nbObjects;
    CObject3D *current = s->objects[s->firstSelectedWorldObject];
    EXPECT_TRUE(Run("PROCEDURALBANK3 1 900 120 1500"));
    EXPECT_EQ(pmesh_var_keepmapping, 1);
    EXPECT_EQ(pmesh_var_scale, 900);
    EXPECT_EQ(pmesh_var_grid, 120);
    EXPECT_EQ(pmesh_var_decal, 1500);
    EXPECT_EQ(s->nbObjects, nw);
    EXPECT_EQ(s->objects[s->firstSelectedWorldObject], current);
    pmesh_var_keepmapping = 0;
    pmesh_var_scale = 2000;
    pmesh_var_grid = 150;
    pmesh_var_decal = 2000;
    POPULATED_scale = 66, POPULATED_numbers = 8, POPULATED_density = 10, POPULATED_seed = 0;
    FRACTAL_DEPTH = 3, FRACTAL_NUMBERS = 10, FRACTAL_PERCENT = 66, FRACTAL_SEED = 0;
    BANK_OBJ_NUMBER = 0;
}

TEST_F(EditScatter, WarpContinues) {
    // Lower case is not an axis; every WARP goes on through the chain.
    EXPECT_FALSE(Run("WARP x"));
    EXPECT_FALSE(Run("WARP"));
    EXPECT_EQ(s->objects[0]->nVertices, 4);
}

// WARP Y on a path of two points (0,0,0) and (4,0,0), closed: L = 8, mean
// point G = (2,0,0). The object's y runs from 0 to 2, so lo = -0.01,
// E = 2.02. Below t = 0.5 a vertex lands on segment 0 (d = +x, U0 = -y,
// U1 = d x U0 = -z, w = 0); above it on the closing segment (A = (4,0,0),
// d = -x, U0 = -y, U1 = +z, w = 0.5). New position: A - G + (y - lo - w E) d
// + x U1 + z U0.
TEST_F(EditScatter, WarpBendsAlongThePath) {
    CObject3D *o = new CObject3D;
    o->Init(3, 1);
    o->Vertices[0].Stok.Init(1, 0, 0);     // t = 0.01 / 2.02
    o->Vertices[1].Stok.Init(0.5f, 2, 0.25f);  // t = 2.01 / 2.02
    o->Vertices[2].Stok.Init(0, 0.5f, 2);  // t = 0.51 / 2.02
    o->Faces[0].Init(0, 1, 2);
    o->SetFaces();
    o->CalculateNormals(-1);
    EditReleaseObject(s->objects[0]);
    s->objects[0] = o;
    Run("RESETSHAPE");
    Run("SHAPE 0 0 0");
    Run("SHAPE 4 0 0");
    ASSERT_EQ(SHAPING.Length, 2);
    EXPECT_FALSE(Run("WARP Yes"));
    const float expected[3][3] = {{-1.99f, 0, -1}, {1, -0.25f, 0.5f}, {-1.49f, -2, 0}};
    const float t[3] = {0.01f / 2.02f, 2.01f / 2.02f, 0.51f / 2.02f};
    for (int v = 0; v < 3; v++) {
        const CVector &p = o->Vertices[v].Stok;
        EXPECT_NEAR(p.x, expected[v][0], 1e-4f) << v;
        EXPECT_NEAR(p.y, expected[v][1], 1e-4f) << v;
        EXPECT_NEAR(p.z, expected[v][2], 1e-4f) << v;
        EXPECT_NEAR(o->Vertices[v].Mass, t[v], 1e-6f) << v;
    }
    EXPECT_EQ(o->UpdateVB, 1);
    Run("RESETSHAPE");
}
