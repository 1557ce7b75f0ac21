// The texture and mapping keywords (TEXTURE, TEXTUREENV, MAPPER) run as
// command lines, and the texture tools of the scene: world mapping of its
// tables, texture paste from its slots, relief from its bump slots, the
// automatic bump maps and the texture-use query.
#include "edit_fixture.h"

#include "mesh/texture_bump.h"
#include "mesh/world_mapping.h"
#include "scene/texture_tools.h"

#include <cstdlib>
#include <vector>

namespace edit_mapping_test {

// A flat grid floor of side 2 s in y = 0 centred on the origin, faces up.
CObject3D *Floor(float s) {
    CObject3D *o = new CObject3D;
    o->Grid(2.0f * s, 2.0f * s, 2);
    o->SetFaces();
    snprintf(o->Name, sizeof(o->Name), "FLOOR");
    o->Modified = 0;
    return o;
}

std::vector<CVector2> MapOf(const CObject3D *o) {
    std::vector<CVector2> m;
    for (int i = 0; i < o->nVertices; i++) m.push_back(o->Vertices[i].Map);
    return m;
}

bool SameMap(const CObject3D *o, const std::vector<CVector2> &m, float tol = 0.0f) {
    for (int i = 0; i < o->nVertices; i++)
        if (std::fabs(o->Vertices[i].Map.x - m[(size_t)i].x) > tol || std::fabs(o->Vertices[i].Map.y - m[(size_t)i].y) > tol)
            return false;
    return true;
}

class EditMapping : public EditScene {
protected:
    void TearDown() override {
        for (int i = 0; i < WOX_TEXTURE_SLOTS; i++) s->FreeTextureSlot(i, 1);
        EditScene::TearDown();
    }
    // Texture slot n filled with one RGBA colour.
    void Texture(int n, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
        TextureSlot &t = s->textures[n];
        t.used = 1;
        t.width = w;
        t.height = h;
        t.pixels = (uint8_t *)malloc((size_t)w * h * 4);
        for (int i = 0; i < w * h; i++) {
            t.pixels[4 * i] = r;
            t.pixels[4 * i + 1] = g;
            t.pixels[4 * i + 2] = b;
            t.pixels[4 * i + 3] = 255;
        }
    }
    bool HasBump(int n) { return s->bumps[n].used && s->bumps[n].pixels; }
    void DropBump(int n) {
        free(s->bumps[n].pixels);
        s->bumps[n] = BumpSlot();
    }
};

TEST_F(EditMapping, TextureSetsTheAddressedObjectsOnly) {
    for (int i = 0; i < 4; i++) World(Box("B", 1, (float)i));
    TOGGLE_SELECTION = 1;
    WorldObjectSelected[0] = WorldObjectSelected[2] = WorldObjectSelected[3] = 1;
    EXPECT_TRUE(Run("TEXTURE 5"));
    EXPECT_TRUE(Run("TEXTUREENV 70000"));  // 16 bits kept: 70000 - 65536
    for (int i = 0; i < 4; i++)
        for (int f = 0; f < s->objects[i]->nFaces; f++) {
            EXPECT_EQ(s->objects[i]->Faces[f].nT, i == 1 ? 0 : 5) << "object " << i;
            EXPECT_EQ(s->objects[i]->Faces[f].nT2, i == 1 ? 0 : 4464) << "object " << i;
        }
    // Without selection mode: the current object; none, or no number: nothing.
    TOGGLE_SELECTION = 0;
    s->firstSelectedWorldObject = 1;
    EXPECT_TRUE(Run("TEXTURE 9"));
    EXPECT_TRUE(Run("TEXTURE X"));
    EXPECT_EQ(s->objects[1]->Faces[0].nT, 9);
    s->firstSelectedWorldObject = 4;
    EXPECT_TRUE(Run("TEXTURE 3"));
    TOGGLE_ADDED = 1;
    s->firstSelectedWorldObject = 0;
    EXPECT_TRUE(Run("TEXTURE 3"));
    EXPECT_EQ(s->objects[0]->Faces[0].nT, 5);
}

TEST_F(EditMapping, MapperWordsAndResults) {
    CObject3D *o = Box("B");
    s->firstSelectedWorldObject = World(o);
    o->SetFaces();
    o->SphericalMapping();
    const std::vector<CVector2> start = MapOf(o);
    EXPECT_TRUE(Run("MAPPER SCALE2"));
    EXPECT_FALSE(SameMap(o, start, 1e-3f));
    EXPECT_EQ(o->Vertices[3].Map.x, 2.0f * start[3].x);
    EXPECT_TRUE(Run("MAPPER SCALEDIV2"));
    EXPECT_TRUE(SameMap(o, start, 1e-6f)) << "SCALE2 then SCALEDIV2 gives the coordinates back";
    struct Case {
        const char *line;
        bool result, changes;
    } cases[] = {
        {"MAPPER SCALE4", true, true},      {"MAPPER SCALE8", true, true},       {"MAPPER INVERTX", true, true},
        {"MAPPER INVERTY", true, true},     {"MAPPER ROTATELEFT90", true, true}, {"MAPPER ROTATERIGHT90", true, true},
        {"MAPPER XY", true, true},          {"MAPPER YZ", true, true},           {"MAPPER XZ", true, true},
        {"MAPPER CYLINDRICAL", true, true}, {"MAPPER PLANAR", true, true},       {"MAPPER BOUND", true, true},
        {"MAPPER SPHERICAL", true, true},   {"MAPPER PARADIZE", true, true},     {"MAPPER AUTOMATIC", true, true},
        {"MAPPER THIS", false, true},       {"MAPPER ALL", false, true},         {"MAPPER", false, false},
        {"MAPPER SCALE3", false, false},    {"MAPPER xy", false, false},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Map.Init(0.3f + 0.01f * i, 0.7f - 0.02f * i);
        const std::vector<CVector2> before = MapOf(o);
        o->Modified = 0;
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        EXPECT_EQ(!SameMap(o, before, 1e-6f), c.changes) << c.line;
        EXPECT_EQ(o->Modified, 1) << c.line;
    }
}

TEST_F(EditMapping, MapperWithoutObjectOrOnSelectedAdded) {
    CObject3D *w = Box("W"), *a = Box("A");
    World(w);
    Added(a);
    for (CObject3D *o : {w, a})
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Map.Init(0.25f, 0.5f);
    const std::vector<CVector2> before = MapOf(w);
    s->firstSelectedWorldObject = -1;
    EXPECT_TRUE(Run("MAPPER XY"));
    EXPECT_TRUE(Run("MAPPER AUTOMATIC"));
    EXPECT_FALSE(Run("MAPPER THIS"));
    EXPECT_TRUE(SameMap(w, before));
    // Selection mode, added objects as target: AUTOMATIC maps nothing.
    TOGGLE_SELECTION = TOGGLE_ADDED = 1;
    WorldObjectSelected[0] = 1;
    EXPECT_TRUE(Run("MAPPER AUTOMATIC"));
    EXPECT_TRUE(SameMap(a, before));
    EXPECT_TRUE(SameMap(w, before));
    // Selection mode, world objects: every selected world object.
    TOGGLE_ADDED = 0;
    EXPECT_TRUE(Run("MAPPER AUTOMATIC"));
    EXPECT_FALSE(SameMap(w, before));
    // Without selection, added target: the added form on the current one.
    TOGGLE_SELECTION = 0;
    TOGGLE_ADDED = 1;
    s->firstSelectedWorldObject = 0;
    a->Modified = 0;
    EXPECT_TRUE(Run("MAPPER AUTOMATIC"));
    EXPECT_FALSE(SameMap(a, before));
    EXPECT_EQ(a->Modified, 1);
}

// MAPPER ALL maps the whole world: a floor ends with u = 0.5 x, v = 0.5 z
// in world coordinates; every world object is marked changed.
TEST_F(EditMapping, MapperAllMapsFloorsFromAbove) {
    CObject3D *floor = Floor(3.0f), *box = Box("B", 1, 4.0f);
    floor->Coo.Init(1.0f, -2.0f, 5.0f);
    World(box);
    World(floor);
    Added(Box("A"));
    s->addedObjects[0]->Modified = 0;
    EXPECT_FALSE(Run("MAPPER ALL"));
    for (int i = 0; i < floor->nVertices; i++) {
        const CVector p = floor->Vertices[i].Stok + floor->Coo;
        EXPECT_NEAR(floor->Vertices[i].Map.x, 0.5f * p.x, 1e-5f) << i;
        EXPECT_NEAR(floor->Vertices[i].Map.y, 0.5f * p.z, 1e-5f) << i;
    }
    EXPECT_EQ(floor->Modified, 1);
    EXPECT_EQ(box->Modified, 1);
    EXPECT_EQ(s->addedObjects[0]->Modified, 0) << "added objects are not world-mapped";
    // The single forms refuse an index outside their table.
    WorldMapperSingle(7, 0.5f);
    WorldMapperSingleA(-1, 0.5f);
    WorldMapperSingleA(1, 0.5f);
}

TEST_F(EditMapping, PasteFromTextureSlots) {
    Texture(3, 2, 2, 10, 20, 30);
    s->textures[3].pixels[4 * 1] = 99;  // pixel (1, 0)
    std::vector<char> dst(4 * 4 * 4, 0);
    PTTS_PasteTexture(3, dst.data(), 0, 0, 4, 4, 4);
    EXPECT_EQ(dst[0], 10);
    EXPECT_EQ(dst[4 * 2], 10) << "(W - 1) x 2 / 4 = 0: the last column is never read";
    PTTS_PasteTexture90(3, dst.data(), 0, 0, 1, 4, 4);
    EXPECT_EQ(dst[4 * 4 * 2], 10);
    std::vector<char> untouched(dst);
    PTTS_PasteTexture(4, dst.data(), 0, 0, 4, 4, 4);    // empty slot
    PTTS_PasteTexture(224, dst.data(), 0, 0, 4, 4, 4);  // no such slot
    PTTS_PasteTexture90(-1, dst.data(), 0, 0, 4, 4, 4);
    EXPECT_EQ(dst, untouched);
}

// The scene's bump slots: slot 2 white moves the faces of texture 2;
// texture 1023 (no bump slot) and texture 5 (an empty slot) stay flat.
TEST_F(EditMapping, ReliefFromTheSceneBumpSlots) {
    std::vector<char> white(16, (char)255);
    s->InitBump(2, white.data(), 4, 4);
    for (int nT : {2, 1023, 5}) {
        CObject3D *f = Floor(1.0f);
        for (int k = 0; k < f->nFaces; k++) {
            f->Faces[k].Tag = 1;
            f->Faces[k].nT = (int16_t)nT;
        }
        CObject3D *r = TextureBump(0, 1.0f, f, 0);
        ASSERT_NE(r, nullptr);
        bool moved = false;
        for (int i = 0; i < r->nVertices; i++) moved = moved || std::fabs(r->Vertices[i].Stok.y) > 1e-4f;
        EXPECT_EQ(moved, nT == 2) << "texture " << nT;
        EditReleaseObject(r);
        EditReleaseObject(f);
    }
}

TEST_F(EditMapping, AutomaticBumpMapsByUse) {
    Texture(1, 2, 2, 255, 255, 255);
    Texture(2, 2, 2, 0, 0, 0);
    Texture(4, 3, 1, 255, 255, 255);
    // Nothing addressed: every texture slot in use.
    AutomaticGenerateBumpMapsLow();
    for (int n : {1, 2, 4}) EXPECT_TRUE(HasBump(n)) << n;
    EXPECT_FALSE(HasBump(3));
    EXPECT_EQ(s->bumps[1].pixels[0], 127);
    EXPECT_EQ(s->bumps[2].pixels[0], 64);
    EXPECT_EQ(s->bumps[4].width, 3);
    for (int n : {1, 2, 4}) DropBump(n);
    // The current object uses textures 2 and 1023: slot 2 alone.
    CObject3D *o = Box("B");
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT = f == 0 ? 1023 : 2;
    s->firstSelectedWorldObject = World(o);
    AutomaticGenerateBumpMapsVeryLow();
    EXPECT_TRUE(HasBump(2));
    EXPECT_FALSE(HasBump(1));
    EXPECT_FALSE(HasBump(4));
    EXPECT_EQ(s->bumps[2].pixels[0], 64);
    // Selection mode: the selected objects' textures.
    o->Faces[1].nT = 1;
    TOGGLE_SELECTION = 1;
    WorldObjectSelected[0] = 1;
    AutomaticGenerateBumpMaps();
    EXPECT_TRUE(HasBump(1));
    EXPECT_EQ(s->bumps[1].pixels[0], 255);
    EXPECT_FALSE(HasBump(4));
}

TEST_F(EditMapping, TextureUseQuery) {
    CObject3D *w = Box("W"), *a = Box("A");
    w->Faces[3].nT = 7;
    a->Faces[2].nT = 8;
    a->Faces[5].nT2 = 9;
    World(w);
    Added(a);
    EXPECT_TRUE(isThereAnObjectWithNT(7));
    EXPECT_TRUE(isThereAnObjectWithNT(8));
    EXPECT_FALSE(isThereAnObjectWithNT(9)) << "second numbers count only with an environment map";
    a->EnvMapping = 1;
    EXPECT_TRUE(isThereAnObjectWithNT(9));
    EXPECT_FALSE(isThereAnObjectWithNT(11));
}

// TESSELATEBUMP on the current floor (texture 2, white bump slot 2): every
// face without a selection, only the selected face's corners with one;
// with the border switch the open edges stay flat; the result's tags clear.
TEST_F(EditMapping, TesselateBumpRaisesTheSelectedFacesByTheirBumpMap) {
    std::vector<char> white(16, (char)255);
    s->InitBump(2, white.data(), 4, 4);
    auto raised = [](const CObject3D *o, bool border) {
        int n = 0;
        for (int i = 0; i < o->nVertices; i++) {
            const CVector &p = o->Vertices[i].Stok;
            const bool edge = std::fabs(std::fabs(p.x) - 1.0f) < 1e-4f || std::fabs(std::fabs(p.z) - 1.0f) < 1e-4f;
            if (edge == border && std::fabs(p.y) > 1e-4f) n++;
        }
        return n;
    };
    struct {
        const char *line;
        int selected;  // face selected before the line, -1 for none
        bool edgesRaised, innerRaised;
    } cases[] = {
        {"TESSELATEBUMP 0 100 0", -1, true, true},
        {"TESSELATEBUMP 0 100 1", -1, false, true},
        {"TESSELATEBUMP 0 100 0", 0, true, true},
    };
    for (const auto &k : cases) {
        EmptyScene(s);
        CObject3D *f = Floor(1.0f);
        for (int i = 0; i < f->nFaces; i++) f->Faces[i].nT = 2;
        if (k.selected >= 0) f->Faces[k.selected].Tag2 = 1;
        const int faces = f->nFaces;
        s->firstSelectedWorldObject = World(f);
        EXPECT_TRUE(Run(k.line)) << k.line;
        const CObject3D *r = s->objects[0];
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r, f) << k.line;
        EXPECT_EQ(r->nFaces, k.selected < 0 ? 4 * faces : faces + 3) << k.line << " " << k.selected;
        EXPECT_EQ(raised(r, true) > 0, k.edgesRaised) << k.line << " " << k.selected;
        EXPECT_EQ(raised(r, false) > 0, k.innerRaised) << k.line << " " << k.selected;
        int tagged = 0;
        for (int i = 0; i < r->nFaces; i++) tagged += r->Faces[i].Tag != 0 || r->Faces[i].Tag2 != 0;
        EXPECT_EQ(tagged, 0) << k.line;
        if (k.selected >= 0) {
            // Only the selected face's corners move: the far corner stays flat.
            int far = 0;
            for (int i = 0; i < r->nVertices; i++)
                if (r->Vertices[i].Stok.x > 0.99f && r->Vertices[i].Stok.z > 0.99f && std::fabs(r->Vertices[i].Stok.y) < 1e-4f) far++;
            EXPECT_EQ(far, 1);
        }
    }
}

}  // namespace edit_mapping_test
