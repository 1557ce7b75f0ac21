// Potentially visible sets and their side files, the shadow grid, the plant
// shadow maps drawn on the CPU rasteriser and their receivers, and the
// projected light-map buffers of emitting world objects (the last two on a
// real OpenGL context: their buffers live in buffer objects).
#include "scene_fixtures.h"

#include "core/datacontainer.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/pvs_files.h"
#include "scene/scene_blocks.h"
#include "scene/vegetal.h"
#include "scene/vegetal_shadows.h"
#include "scene/wox.h"
#include "tests/render/gl_test_window.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

int PvsAddCube(WOX *w, float size, CVector at, int env, bool inside = false) {
    CObject3D *o = new CObject3D;
    if (inside) o->Cube2i(size, size, size);
    else o->Cube(size, size, size);
    o->Coo = at;
    o->Rot.Init(0, 0, 0);
    o->Env = env;
    const int k = w->nbObjects++;
    w->objects[k] = o;
    return k;
}

void PvsLink(WOX *w, int a, int b) {
    w->WorldNeighbours[a][w->nWorldNeighbours[a]++] = (int16_t)b;
    w->WorldNeighbours[b][w->nWorldNeighbours[b]++] = (int16_t)a;
}

// A scene of three objects with a hand-made PVS and a 2 x 3 x 4 grid.
void PvsFillByHand(WOX *w) {
    for (int i = 0; i < 3; i++) PvsAddCube(w, 1, MakeVector(3.0f * i, 0, 0), 1);
    w->PVS = new uint8_t[9];
    for (int i = 0; i < 9; i++) w->PVS[i] = (uint8_t)(i % 2);
    w->PVSSize = 3;
    w->ShadowGrid = (uint8_t *)malloc(24);
    for (int i = 0; i < 24; i++) w->ShadowGrid[i] = (uint8_t)(i & 15);
    w->ShadowGridSize[0] = 2, w->ShadowGridSize[1] = 3, w->ShadowGridSize[2] = 4;
    w->ShadowGridOrigin = MakeVector(-1, -2, -3);
    w->ShadowGridEnd = MakeVector(5, 10, 9);
}

long PvsFileSize(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return -1;
    fseek(f, 0, SEEK_END);
    const long n = ftell(f);
    fclose(f);
    return n;
}

}  // namespace

TEST(PVS, BaseNameRule) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"levels/hall.dat", "levels/hall"}, {"hall", "hall"},        {".hidden", ".hidden"},
        {"a.b.c", "a.b"},                   {"Hall.DAT", "Hall"},    {"my.dir/scene", "my.dir/scene"},
        {"dir/.wox", "dir/.wox"},           {"x.", "x"},             {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(PVSBaseName(c.in), c.out) << c.in;
}

TEST(PVS, FileImagesAndTheirReaders) {
    uint8_t bytes[9] = {1, 0, 1, 0, 1, 0, 1, 0, 1};
    const std::vector<uint8_t> pvs = PVSFileImage(3, bytes);
    EXPECT_EQ(pvs.size(), 13u);
    int n = -1;
    std::vector<uint8_t> back;
    ASSERT_TRUE(ParsePVSFile(pvs.data(), pvs.size(), &n, &back));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(back, std::vector<uint8_t>(bytes, bytes + 9));
    // A short file, a negative count, counts past the bytes; bytes after the
    // table are not read.
    EXPECT_FALSE(ParsePVSFile(pvs.data(), pvs.size() - 1, &n, &back));
    std::vector<uint8_t> longer = pvs;
    longer.push_back(5);
    ASSERT_TRUE(ParsePVSFile(longer.data(), longer.size(), &n, &back));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(back, std::vector<uint8_t>(bytes, bytes + 9));
    const uint8_t negative[4] = {0xff, 0xff, 0xff, 0xff}, huge[4] = {0x01, 0x20, 0, 0}, big[4] = {0, 0, 1, 0};
    EXPECT_FALSE(ParsePVSFile(negative, 4, &n, &back));
    EXPECT_FALSE(ParsePVSFile(huge, 4, &n, &back));  // 8193 objects, no bytes
    EXPECT_FALSE(ParsePVSFile(big, 4, &n, &back));
    EXPECT_FALSE(ParsePVSFile(nullptr, 0, &n, &back));
    // Any count whose bytes are all there is read, 8193 objects too.
    std::vector<uint8_t> many(4 + (size_t)8193 * 8193, 1);
    memcpy(many.data(), huge, 4);
    ASSERT_TRUE(ParsePVSFile(many.data(), many.size(), &n, &back));
    EXPECT_EQ(n, 8193);

    const int32_t dims[3] = {2, 3, 4};
    std::vector<uint8_t> cells(24, 7);
    const std::vector<uint8_t> shd = ShadowGridFileImage(dims, MakeVector(1, 2, 3), MakeVector(4, 5, 6), cells.data());
    EXPECT_EQ(shd.size(), 60u);
    int32_t d[3];
    CVector o, e;
    std::vector<uint8_t> c;
    ASSERT_TRUE(ParseShadowGridFile(shd.data(), shd.size(), d, &o, &e, &c));
    EXPECT_EQ(d[0] * 100 + d[1] * 10 + d[2], 234);
    EXPECT_EQ(o.z, 3.0f);
    EXPECT_EQ(e.x, 4.0f);
    EXPECT_EQ(c, cells);
    EXPECT_FALSE(ParseShadowGridFile(shd.data(), shd.size() - 1, d, &o, &e, &c));
    std::vector<uint8_t> shdLonger = shd;
    shdLonger.push_back(9);
    ASSERT_TRUE(ParseShadowGridFile(shdLonger.data(), shdLonger.size(), d, &o, &e, &c));
    EXPECT_EQ(c, cells);
    // A negative size, or more cells than the bytes that follow.
    for (int field = 0; field < 3; field++)
        for (int32_t bad : {-2, 1 << 20, 0x7fffffff}) {
            std::vector<uint8_t> b = shd;
            memcpy(&b[4 * field], &bad, 4);
            EXPECT_FALSE(ParseShadowGridFile(b.data(), b.size(), d, &o, &e, &c)) << field << " " << bad;
        }
    // A size of 0 is a grid of no cells, whatever the other two; a corner
    // that is not a number is read as stored.
    std::vector<uint8_t> none(shd.begin(), shd.begin() + 36);
    const int32_t zero = 0, large = 0x7fffffff;
    memcpy(&none[0], &zero, 4);
    memcpy(&none[4], &large, 4);
    ASSERT_TRUE(ParseShadowGridFile(none.data(), none.size(), d, &o, &e, &c));
    EXPECT_EQ(d[0], 0);
    EXPECT_TRUE(c.empty());
    std::vector<uint8_t> nan = shd;
    const float q = NAN;
    memcpy(&nan[16], &q, 4);
    ASSERT_TRUE(ParseShadowGridFile(nan.data(), nan.size(), d, &o, &e, &c));
    EXPECT_TRUE(std::isnan(o.y));
}

TEST(PVS, SideFilesRoundTripAndRefusals) {
    const std::string scene = TempPath("pvs_hall.dat"), base = TempPath("pvs_hall");
    remove((base + ".pvs").c_str());
    remove((base + ".shd").c_str());
    auto w = OwnedScene();
    PvsFillByHand(w.get());
    ASSERT_EQ(w->SavePVS((char *)scene.c_str()), 1);
    EXPECT_EQ(PvsFileSize(base + ".pvs"), 13);
    EXPECT_EQ(PvsFileSize(base + ".shd"), 60);

    auto r = OwnedScene();
    for (int i = 0; i < 3; i++) PvsAddCube(r.get(), 1, MakeVector(0, 0, 0), 1);
    ASSERT_EQ(r->LoadPVS((char *)scene.c_str()), 1);
    ASSERT_NE(r->PVS, nullptr);
    EXPECT_EQ(memcmp(r->PVS, w->PVS, 9), 0);
    ASSERT_NE(r->ShadowGrid, nullptr);
    EXPECT_EQ(memcmp(r->ShadowGrid, w->ShadowGrid, 24), 0);
    for (int a = 0; a < 3; a++) EXPECT_EQ(r->ShadowGridSize[a], w->ShadowGridSize[a]);
    EXPECT_FLOAT_EQ(r->ShadowGridScale[0], 2.0f / 6.0f);
    EXPECT_FLOAT_EQ(r->ShadowGridScale[2], 4.0f / 12.0f);
    EXPECT_EQ(r->ShadowGridEnd.y, 10.0f);
    // The grid look-ups read the loaded grid.
    EXPECT_GE(r->ShadowGridCell(MakeVector(0, 0, 0)), 0);

    // Written for three objects, read into a scene of four: 0, but what it
    // read is kept.
    PvsAddCube(r.get(), 1, MakeVector(0, 0, 0), 1);
    EXPECT_EQ(r->LoadPVS((char *)scene.c_str()), 0);
    ASSERT_NE(r->PVS, nullptr);
    EXPECT_EQ(r->PVSSize, 3);
    EXPECT_EQ(memcmp(r->PVS, w->PVS, 9), 0);
    ASSERT_NE(r->ShadowGrid, nullptr);
    EXPECT_EQ(r->ShadowGridSize[0], 2);
    EXPECT_GE(r->ShadowGridCell(MakeVector(0, 0, 0)), 0);

    // Files with a byte more than their sizes ask for are read.
    auto t = OwnedScene();
    for (int i = 0; i < 3; i++) PvsAddCube(t.get(), 1, MakeVector(0, 0, 0), 1);
    std::vector<uint8_t> shd = ReadFile(base + ".shd");
    {
        std::vector<uint8_t> pvsFile = ReadFile(base + ".pvs"), longPvs = pvsFile, longShd = shd;
        longPvs.push_back(1);
        longShd.push_back(1);
        WriteFile(base + ".pvs", longPvs);
        WriteFile(base + ".shd", longShd);
        EXPECT_EQ(t->LoadPVS((char *)scene.c_str()), 1);
        ASSERT_NE(t->PVS, nullptr);
        EXPECT_EQ(memcmp(t->PVS, w->PVS, 9), 0);
        ASSERT_NE(t->ShadowGrid, nullptr);
        EXPECT_EQ(memcmp(t->ShadowGrid, w->ShadowGrid, 24), 0);
        WriteFile(base + ".pvs", pvsFile);
        WriteFile(base + ".shd", shd);
    }
    // A truncated grid file leaves the grid absent and the PVS read.
    shd.pop_back();
    WriteFile(base + ".shd", shd);
    EXPECT_EQ(t->LoadPVS((char *)scene.c_str()), 1);
    EXPECT_NE(t->PVS, nullptr);
    EXPECT_EQ(t->ShadowGrid, nullptr);
    EXPECT_EQ(t->ShadowGridSize[0], -1);
    // No grid file: the PVS alone.
    remove((base + ".shd").c_str());
    EXPECT_EQ(t->LoadPVS((char *)scene.c_str()), 1);
    EXPECT_NE(t->PVS, nullptr);
    EXPECT_EQ(t->ShadowGrid, nullptr);
    // A truncated PVS file.
    std::vector<uint8_t> pvs = ReadFile(base + ".pvs");
    pvs.pop_back();
    WriteFile(base + ".pvs", pvs);
    EXPECT_EQ(t->LoadPVS((char *)scene.c_str()), 0);
    EXPECT_EQ(t->PVS, nullptr);
    // No PVS file: 0, nothing changed.
    remove((base + ".pvs").c_str());
    t->PVS = new uint8_t[9]();
    t->PVSSize = 3;
    EXPECT_EQ(t->LoadPVS((char *)scene.c_str()), 0);
    EXPECT_NE(t->PVS, nullptr);

    // While a scene is read from memory nothing is written or read.
    char image[4] = {};
    MyFILEBuffer = image;
    EXPECT_EQ(w->SavePVS((char *)scene.c_str()), 0);
    EXPECT_EQ(t->LoadPVS((char *)scene.c_str()), 0);
    MyFILEBuffer = nullptr;
    EXPECT_EQ(PvsFileSize(base + ".pvs"), -1);
    w->FreePVS();
    EXPECT_EQ(w->PVS, nullptr);
    EXPECT_EQ(w->ShadowGridSize[1], -1);
}

TEST(PVS, NeighboursBetweenTwoObjects) {
    auto w = OwnedScene();
    for (int i = 0; i < 5; i++) PvsAddCube(w.get(), 1, MakeVector(0, 0, 0), 1);
    PvsLink(w.get(), 0, 2);
    PvsLink(w.get(), 0, 3);
    PvsLink(w.get(), 1, 2);
    PvsLink(w.get(), 1, 3);
    EXPECT_EQ(w->WOBetween(0, 1), 3);  // the last of 0's list that 1 lists
    EXPECT_EQ(w->WOBetween(0, 4), -1);  // 4 has no neighbour
    EXPECT_EQ(w->WOBetween(2, 3), 1);
    EXPECT_EQ(w->WOBetween(-1, 3), -1);
    EXPECT_EQ(w->WOBetween(0, 9000), -1);
}

TEST(PVS, RoomSeesWhatItHoldsAndExteriorsSeeNothing) {
    auto w = OwnedScene();
    const int room = PvsAddCube(w.get(), 10, MakeVector(0, 0, 0), 0, true);
    const int box = PvsAddCube(w.get(), 2, MakeVector(2, 0, 0), 1);
    const int far = PvsAddCube(w.get(), 2, MakeVector(100, 0, 0), 1);
    const int hidden = PvsAddCube(w.get(), 1, MakeVector(-3, 0, 0), 1);  // no neighbour: never a candidate
    PvsLink(w.get(), room, box);
    w->CreatePVS();
    ASSERT_NE(w->PVS, nullptr);
    const int n = 4;
    auto seen = [&](int a, int b) { return (int)w->PVS[a * n + b]; };
    EXPECT_EQ(seen(room, room), 1);
    EXPECT_EQ(seen(room, box), 1);
    EXPECT_EQ(seen(room, far), 0);
    // Not reached by the rays, but standing inside the room's box.
    EXPECT_EQ(seen(room, hidden), 1);
    EXPECT_EQ(seen(far, far), 1);
    EXPECT_EQ(seen(far, box), 0);
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++) EXPECT_EQ(seen(a, b), seen(b, a)) << a << "," << b;

    // Every object exterior: nothing is computed.
    for (int i = 0; i < n; i++) w->objects[i]->Env = 2;
    w->CreatePVS(3, 100);
    for (int i = 0; i < n * n; i++) EXPECT_EQ(w->PVS[i], 0) << i;
}

TEST(PVS, ShadowGridCellsAndNarrowScenes) {
    auto w = OwnedScene();
    // A box of 9 x 8 x 6 units: cells of 3 x 4 x 3.
    CObject3D *o = new CObject3D;
    o->CubeWorld(0, 0, 0, 9, 8, 6);
    o->Coo.Init(0, 0, 0);
    o->Rot.Init(0, 0, 0);
    w->objects[w->nbObjects++] = o;
    w->CreateArrayForShadowing();
    ASSERT_NE(w->ShadowGrid, nullptr);
    EXPECT_EQ(w->ShadowGridSize[0], 3);
    EXPECT_EQ(w->ShadowGridSize[1], 2);
    EXPECT_EQ(w->ShadowGridSize[2], 2);
    EXPECT_FLOAT_EQ(w->ShadowGridScale[1], 2.0f / 8.0f);
    // No sun tree: every cell is lit by the sun, and no light reaches one.
    for (int i = 0; i < 12; i++) EXPECT_EQ(w->ShadowGrid[i], 1) << i;
    // Two units wide in x: nx = 0 and an unfilled grid, which the side file
    // keeps as sizes and corners alone.
    o->Free();
    o->CubeWorld(0, 0, 0, 2, 8, 6);
    w->CreateArrayForShadowing();
    ASSERT_NE(w->ShadowGrid, nullptr);
    EXPECT_EQ(w->ShadowGridSize[0], 0);
    EXPECT_EQ(w->ShadowGridSize[1], 2);
    EXPECT_EQ(w->ShadowGridScale[0], 0.0f);
    EXPECT_EQ(w->ShadowGridCell(MakeVector(0, 0, 0)), -1);
    const std::string scene = TempPath("pvs_narrow.dat"), base = TempPath("pvs_narrow");
    w->PVS = new uint8_t[1]();
    w->PVSSize = 1;
    ASSERT_EQ(w->SavePVS((char *)scene.c_str()), 1);
    EXPECT_EQ(PvsFileSize(base + ".shd"), 36);
    auto r = OwnedScene();
    PvsAddCube(r.get(), 1, MakeVector(0, 0, 0), 1);
    EXPECT_EQ(r->LoadPVS((char *)scene.c_str()), 1);
    ASSERT_NE(r->ShadowGrid, nullptr);
    EXPECT_EQ(r->ShadowGridSize[0], 0);
    EXPECT_EQ(r->ShadowGridSize[2], 2);
    remove((base + ".pvs").c_str());
    remove((base + ".shd").c_str());
    // No world object: no cells at all.
    w->objects[0] = nullptr;
    w->nbObjects = 0;
    w->CreateArrayForShadowing();
    for (int a = 0; a < 3; a++) EXPECT_EQ(w->ShadowGridSize[a], 0) << a;
    o->Free();
    delete o;
}

// --- Plant shadow maps on the CPU rasteriser --------------------------------

namespace {

// A plant of one level holding the given leaf triangles (rest positions and
// texture coordinates), owned by the test.
struct VegPlant {
    CVegetal plant;
    CVegetalParams params;
    CObject3D *leaves = new CObject3D;
    VegPlant(const std::vector<CVector> &corners, CVector2 map) {
        params.Levels = 0;
        params.Param1 = 1.0f;
        plant.Params = &params;
        const int n = (int)corners.size();
        leaves->Init(n, n / 3);
        for (int i = 0; i < n; i++) {
            leaves->Vertices[i].Stok = corners[i];
            leaves->Vertices[i].Map = map;
        }
        for (int f = 0; f < n / 3; f++) leaves->Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
        leaves->SetFaces();
        plant.Meshes[0] = leaves;
        plant.PlantMin = MakeVector(-1, -2, -1);
        plant.PlantMax = MakeVector(1, 0, 1);
        plant.LeafMin = plant.PlantMin;
        plant.LeafMax = plant.PlantMax;
    }
    ~VegPlant() {
        plant.Params = nullptr;
        plant.Meshes[0] = nullptr;
        leaves->Free();
        delete leaves;
    }
    void Into(WOX *w) {
        w->Vegetals[0][0] = &plant;
        w->nVegetals = 1;
    }
    static void Out(WOX *w) {
        w->Vegetals[0][0] = nullptr;
        w->nVegetals = 0;
    }
};

// One leaf triangle, given in both windings as plants give their leaves
// (the rasteriser draws one winding of each).
const std::vector<CVector> kVegLeaf = {MakeVector(0, 0, 0), MakeVector(1, 0, 0), MakeVector(0, 0, 1),
                                       MakeVector(0, 0, 0), MakeVector(0, 0, 1), MakeVector(1, 0, 0)};

}  // namespace

TEST(VegetalShadow, MapSizesAndTextureColours) {
    struct Case {
        int option;
        float size;
        int side;
    } cases[] = {{-1, 2.5f, 16}, {-1, 3.5f, 32}, {-1, 3.0f, 16}, {0, 2.0f, 32}, {0, 9.0f, 64},
                 {1, 1.0f, 64},  {1, 4.0f, 128}, {7, 1.0f, 64},  {7, 9.0f, 64}};
    for (const Case &c : cases) EXPECT_EQ(VegetalShadowMapSize(c.option, c.size), c.side) << c.option << " " << c.size;

    const unsigned char map[4] = {0, 10, 200, 255};
    const float ambient[3] = {0.5f, 0.25f, 2.0f};
    unsigned char *px = VegetalShadowTexture(map, 2, false, ambient);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 127);
    EXPECT_EQ(px[1], 63);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[4 * 2 + 3], 200);
    free(px);
    px = VegetalShadowTexture(map, 2, true, ambient);
    EXPECT_EQ(px[4 + 0], 255);
    EXPECT_EQ(px[4 + 2], 255);
    EXPECT_EQ(px[4 + 3], 10);
    free(px);

    char rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int w = 0, h = 0;
    char *alpha = shadowmapalphatexture(&w, &h, rgba, 2, 1);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(alpha[0], 4);
    EXPECT_EQ(alpha[1], 8);
    free(alpha);
    EXPECT_EQ(shadowmapalphatexture(&w, &h, nullptr, 2, 1), nullptr);
}

TEST(VegetalShadow, LeafSeenFromAboveCoversItsTriangle) {
    auto w = OwnedScene();
    VegPlant p(kVegLeaf, MakeVector2(0.75f, 0.0f));
    p.Into(w.get());
    w->VegetalShadowMode = 0;
    char *map = w->PrecalcShadowMapVegetal(0, 16, 16, nullptr, 0, 0);
    ASSERT_NE(map, nullptr);
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++)
            EXPECT_EQ((unsigned char)map[r * 16 + c], (c + r < 16) ? 255 : 0) << c << "," << r;
    free(map);
    // Through an alpha image [0, 255]: u = 0.75 reads 255, u = 0.25 reads 0.
    unsigned char alpha[2] = {0, 255};
    map = w->PrecalcShadowMapVegetal(0, 16, 16, alpha, 2, 1);
    EXPECT_EQ((unsigned char)map[2 * 16 + 2], 255);
    free(map);
    for (int v = 0; v < 6; v++) p.leaves->Vertices[v].Map = MakeVector2(0.25f, 0.0f);
    map = w->PrecalcShadowMapVegetal(0, 16, 16, alpha, 2, 1);
    for (int k = 0; k < 256; k++) EXPECT_EQ(map[k], 0) << k;
    free(map);

    // Seen from the sun: the leaf covers part of the map, stored turned.
    w->VegetalShadowMode = 666;
    w->DayLightVector = MakeVector(0.3f, 1.0f, 0.2f);
    map = w->PrecalcShadowMapVegetal(0, 32, 32, nullptr, 0, 0);
    int covered = 0;
    for (int k = 0; k < 32 * 32; k++) covered += (unsigned char)map[k] == 255;
    EXPECT_GT(covered, 32);
    EXPECT_LT(covered, 32 * 32);
    free(map);
    // A plant number outside the table, and a level without extent.
    map = w->PrecalcShadowMapVegetal(5, 8, 8, nullptr, 0, 0);
    for (int k = 0; k < 64; k++) EXPECT_EQ(map[k], 0);
    free(map);
    for (int v = 0; v < 6; v++) p.leaves->Vertices[v].Stok = MakeVector(1, 1, 1);
    w->VegetalShadowMode = 0;
    map = w->PrecalcShadowMapVegetal(0, 8, 8, nullptr, 0, 0);
    for (int k = 0; k < 64; k++) EXPECT_EQ(map[k], 0);
    free(map);
    VegPlant::Out(w.get());
}

// --- Receivers and light-map buffers on OpenGL -------------------------------

namespace {

struct LightmapBuffersGL : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() { ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        Render.FreeVideo();
        CloseTestWindow();
    }
    std::unique_ptr<WOX, ResetScene> w = OwnedScene();
    int savedLights = 0;
    void SetUp() override {
        ASSERT_TRUE(ready);
        savedLights = Render.nLights;
        Render.nLights = 0;
        w->API = &Render;
        w->Ambient.Init(0.2f, 0.2f, 0.2f);
    }
    void TearDown() override {
        w->LightMapsKill();
        w->ShadowMapsVegetalsKill();
        VegPlant::Out(w.get());
        w.reset();
        Render.nLights = savedLights;
    }
    // A square of side s at height y; faces +y when up is false (a plain
    // object whose faces the scene turns over), -y otherwise.
    int Square(float s, float y, int env, const char *name = "OBJ", bool flipped = false) {
        CObject3D *o = new CObject3D;
        o->Grid(s, s, 1);
        if (flipped) o->InverseOrientation();
        o->Coo.Init(0, y, 0);
        o->Rot.Init(0, 0, 0);
        o->Env = env;
        naming(o->Name, name);
        o->FillTexture(5);
        const int k = w->nbObjects++;
        w->objects[k] = o;
        return k;
    }
};
bool LightmapBuffersGL::ready = false;
// The plant receivers, on the same context.
struct VegetalShadowGL : LightmapBuffersGL {};

}  // namespace

TEST_F(LightmapBuffersGL, EmitterThrowsItsTextureOnTheFloor) {
    const int floor = Square(20, 0, 1);
    const int emitter = Square(4, -3, 55);
    w->LightMapsInit();
    EXPECT_EQ(w->LightmapVB[emitter], nullptr);
    CVertexBuffer *vb = w->LightmapVB[floor];
    ASSERT_NE(vb, nullptr);
    ASSERT_GT(vb->nVertices, 0);
    ASSERT_GT(vb->nIndices, 0);
    EXPECT_EQ(vb->nIndices % 3, 0);
    // The light one unit behind the emitter's faces (y = -4); the emitter's
    // corners (x, z = +-2 at y = -3) cast onto y = 0 lie at +-8.
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < vb->nVertices; i++) {
        const float *p = vb->positionsData + 3 * i;
        EXPECT_NEAR(p[1], 0.0f, 1e-3f) << i;
        lo = fminf(lo, p[0]);
        hi = fmaxf(hi, p[0]);
    }
    EXPECT_NEAR(lo, -8.0f, 1e-2f);
    EXPECT_NEAR(hi, 8.0f, 1e-2f);
    for (int i = 0; i < vb->nIndices; i++) EXPECT_LT((int)vb->indicesData[i], vb->nVertices);
    ASSERT_GE(vb->ranges.Length, 1);
    EXPECT_EQ(vb->ranges.First->data.texture, 5);  // the emitter's texture
    EXPECT_EQ(vb->ranges.Last->data.end, vb->nIndices);
    // Drawn for visible receivers only; the overlay leaves the offset off.
    w->objects[floor]->Visible = 1;
    w->DrawLightMaps();
    EXPECT_EQ(Render.polygonOffsetLevel, 0);
    w->LightMapsKill();
    EXPECT_EQ(w->LightmapVB[floor], nullptr);
}

TEST_F(LightmapBuffersGL, ReceiversThatGetNothing) {
    const int named = Square(20, 0, 1, "NOEMITANCE");
    const int away = Square(20, 1, 1, "OBJ", true);  // faces away from the light
    Square(4, -3, 55);
    w->LightMapsInit();
    EXPECT_EQ(w->LightmapVB[named], nullptr);
    EXPECT_EQ(w->LightmapVB[away], nullptr);
    // Without emitters nothing is built and the entries stay as they were.
    auto v = OwnedScene();
    v->API = &Render;
    CObject3D *o = new CObject3D;
    o->Grid(20, 20, 1);
    o->Env = 1;
    v->objects[v->nbObjects++] = o;
    CVertexBuffer *mark = new CVertexBuffer;
    v->LightmapVB[0] = mark;
    v->LightMapsInit();
    EXPECT_EQ(v->LightmapVB[0], mark);
    v->LightmapVB[0] = nullptr;
    delete mark;
}

TEST_F(VegetalShadowGL, PlantShadowsReachOnlyExteriorReceivers) {
    const int ground = Square(20, 0, 2);
    const int under = Square(20, 0, 2, "UNDERWATER");
    const int plain = Square(20, 0, 1);
    VegPlant p(kVegLeaf, MakeVector2(0.5f, 0.5f));
    p.plant.Position = MakeVector(0, -1, 0);
    p.Into(w.get());
    w->VegetalShadowMode = 0;
    w->DayLightVector = MakeVector(0, 1, 0);
    w->ShadowMapsVegetalsInit();
    EXPECT_EQ(w->VegetalShadowSizes[0], 64);  // size option 1, a plant of no stored size
    ASSERT_NE(w->VegetalShadowData[0], nullptr);
    EXPECT_TRUE(Render.IsActiveTexture(w->VegetalShadowTextureBase));
    EXPECT_EQ(w->VegetalShadowVB[under], nullptr);
    EXPECT_EQ(w->VegetalShadowVB[plain], nullptr);
    CVertexBuffer *vb = w->VegetalShadowVB[ground];
    ASSERT_NE(vb, nullptr);
    ASSERT_GT(vb->nIndices, 0);
    // The 6 x 6 rectangle at y = -2 cast from y = -102 onto the ground.
    for (int i = 0; i < vb->nVertices; i++) {
        const float *q = vb->positionsData + 3 * i;
        EXPECT_NEAR(q[1], 0.0f, 1e-3f);
        EXPECT_LE(fabsf(q[0]), 3.06f + 1e-2f);
    }
    w->objects[ground]->Visible = 1;
    w->DrawShadowMaps();
    w->DrawShadowMapsDec();
    EXPECT_EQ(Render.polygonOffsetLevel, 0);
    w->ShadowMapsVegetalsKill();
    EXPECT_EQ(w->VegetalShadowVB[ground], nullptr);
    EXPECT_EQ(w->VegetalShadowData[0], nullptr);
    EXPECT_EQ(w->VegetalShadowSizes[0], 0);
    // Seen from the sun (the mode every load sets), through the frustum of
    // the rectangle: the ground still receives the shadow.
    w->VegetalShadowMode = 666;
    w->ShadowMapsVegetalsInit();
    ASSERT_NE(w->VegetalShadowVB[ground], nullptr);
    EXPECT_GT(w->VegetalShadowVB[ground]->nIndices, 0);
    EXPECT_EQ(w->VegetalShadowVB[under], nullptr);
}

// The plant's second box holds its leaves, the third the whole plant: seen
// from the sun the ground shadow is sized from the whole plant, seen from
// above it lies at the leaves' middle height. A 10-unit tree whose crown
// fills its top 4 units, under a low sun.
TEST_F(VegetalShadowGL, GroundShadowsTakeTheLeafAndWholePlantBoxes) {
    const int ground = Square(60, 0, 2);
    VegPlant p(kVegLeaf, MakeVector2(0.5f, 0.5f));
    p.plant.Position = MakeVector(0, 0, 0);
    p.plant.LeafMin = MakeVector(-2, -10, -2);
    p.plant.LeafMax = MakeVector(2, -6, 2);
    p.plant.PlantMin = MakeVector(-2, -10, -2);
    p.plant.PlantMax = MakeVector(2, 0, 2);
    p.Into(w.get());
    w->DayLightVector = MakeVector(0.5f, 1, 0);
    w->DayLightVector.Normalise();
    struct Row {
        int mode;
        float xmin, xmax;
    };
    const Row rows[] = {{666, 0.0f, 11.769f}, {0, 0.400f, 7.710f}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode);
        w->VegetalShadowMode = r.mode;
        w->ShadowMapsVegetalsInit();
        CVertexBuffer *vb = w->VegetalShadowVB[ground];
        ASSERT_NE(vb, nullptr);
        ASSERT_GT(vb->nVertices, 0);
        float lo = 1e30f, hi = -1e30f;
        for (int i = 0; i < vb->nVertices; i++) {
            lo = std::min(lo, vb->positionsData[3 * i]);
            hi = std::max(hi, vb->positionsData[3 * i]);
        }
        EXPECT_NEAR(lo, r.xmin, 0.01f);
        EXPECT_NEAR(hi, r.xmax, 0.01f);
        w->ShadowMapsVegetalsKill();
    }
}

TEST_F(VegetalShadowGL, NoPlantsLeaveTheTolerances) {
    Square(20, 0, 2);
    w->SetHighPrecision();
    w->ShadowMapsVegetalsInit();
    EXPECT_EQ(w->HighPrecision, 1);
    EXPECT_FLOAT_EQ(SMALLF, 0.000001f);
    EXPECT_EQ(w->VegetalShadowVB[0], nullptr);
    w->SetLowPrecision();
}

// The reload makes each casting plant's shadow texture again from its map,
// in a buffer whose side follows the size option and the plant's size
// (stored as a float): a map larger than that buffer is not uploaded, and a
// plant whose fifth shape word is not above 0 gets nothing.
TEST_F(VegetalShadowGL, ReloadSizesEachPlantByItsStoredSize) {
    struct Case {
        int option;
        float size, shape;
        int side;      // the map's side
        bool uploaded;
    } cases[] = {
        {0, 3.0f, 1.0f, 32, true},    // a 32-pixel buffer holds it
        {0, 3.0f, 1.0f, 64, false},   // size 3 or less: 32, too small
        {0, 3.5f, 1.0f, 64, true},    // above 3: 64
        {-1, 3.0f, 1.0f, 32, false},  // 16
        {-1, 8.0f, 1.0f, 32, true},   // 32
        {1, 2.0f, 1.0f, 64, true},    // 64
        {0, 8.0f, 0.0f, 16, false},   // no leaves
        {0, 8.0f, -2.0f, 16, false},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);
    for (int i = 0; i < n; i++) {
        VegetalRecord *r = (VegetalRecord *)calloc(1, sizeof(VegetalRecord));
        memcpy(&r->words[5], &cases[i].shape, 4);
        memcpy(&r->words[9], &cases[i].size, 4);
        w->VegetalRecords[i] = r;
        const int l = cases[i].side;
        unsigned char *map = (unsigned char *)malloc((size_t)l * l);
        for (int k = 0; k < l * l; k++) map[k] = (unsigned char)(k % 251);
        w->VegetalShadowData[i] = map;
        w->VegetalShadowSide[i] = (int16_t)l;
    }
    w->nVegetals = n;
    for (int i = 0; i < n; i++) Render.FreeTexture(w->VegetalShadowTextureBase + i);
    // The option is the scene's, one value per reload.
    for (int option : {-1, 0, 1}) {
        w->VegetalShadowSize = option;
        w->ShadowMapsVegetalsReload();
        for (int i = 0; i < n; i++) {
            if (cases[i].option != option) continue;
            SCOPED_TRACE(i);
            const int t = w->VegetalShadowTextureBase + i;
            EXPECT_EQ(Render.IsActiveTexture(t) != 0, cases[i].uploaded);
            if (cases[i].uploaded) {
                EXPECT_EQ(Render.GetWidthTexture(t), cases[i].side);
            }
        }
    }
    w->ShadowMapsVegetalsKill();
    w->FreeVegetals(false);
}
