// The face tagging, face texture and reflection commands, the flags of
// added objects and CREATEFACE, run as command lines on the scene.
#include "edit_fixture.h"

#include "core/png.h"
#include "core/random_table.h"
#include "tests/mesh_test_helpers.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace test_edit_facetags {

// Collects the indices in ascending order, so a result can be compared directly with a literal
// list such as {1, 3}. A non-zero Tag2 of whatever value counts as marked.
std::vector<int> Marked(const CObject3D *o) {
    std::vector<int> m;
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].Tag2) m.push_back(f);
    return m;
}


// Extends the scene fixture with texture slots that hold a compressed image. The slots filled by
// StorePng are remembered in stored_, and TearDown empties just those.
class EditFaceTags : public EditScene {
protected:
    // The slots are emptied before the base teardown, while s is still in use. Pixels is freed
    // along with the image because a reflection command may have decoded the picture into the slot
    // during the test. Opacity goes back to 100 since those commands change it too.
    void TearDown() override {
        for (int n : stored_) {
            TextureSlot &t = s->textures[n];
            free(t.png);
            free(t.pixels);
            t.png = nullptr;
            t.pixels = nullptr;
            t.pngSize = t.width = t.height = 0;
            t.used = 0;
            t.opacity = 100;
        }
        EditScene::TearDown();
    }
    // Texture slot n holds the PNG file image of a 2 x 2 RGB picture.
    void StorePng(int n) {
        // Four pixels of four bytes each, 2 x 2 x 4 = 16, with the fourth byte at 255 throughout.
        unsigned char px[16] = {200, 10, 10, 255, 10, 200, 10, 255, 10, 10, 200, 255, 90, 90, 90, 255};
        IMAGE_DATAS img{px, 2, 2, 0, 0};
        // The buffer takes the upper bound for this image; the real length comes back in size, and
        // only that many bytes are copied to the slot.
        std::vector<char> out(PNG_BOUND(&img));
        int size = 0;
        // A failed ASSERT leaves StorePng only, not the calling test. It stands before the slot is
        // touched, so a failure leaves nothing for TearDown to release.
        ASSERT_EQ(COMPRESS_PNG(&img, 0, out.data(), out.size(), &size), 1);
        TextureSlot &t = s->textures[n];
        t.used = 1;
        // Must come from malloc, because TearDown releases it with free.
        t.png = (char *)malloc((size_t)size);
        memcpy(t.png, out.data(), (size_t)size);
        // Width and height are left as they were. A test can therefore tell from a width of 2 that
        // a command has decoded the image.
        t.pngSize = size;
        stored_.push_back(n);
    }
    std::vector<int> stored_;
};

// --- Tagging by rule ----------------------------------------------------------

TEST_F(EditFaceTags, SetTagMarksAFifthOrATenthAndEndsAsUnknown) {
    // The expected count is the face number divided by 5 or 10, rounded down: 12 faces give 12 / 5
    // = 2 or 12 / 10 = 1, and 4 faces give none.
    struct {
        const char *keyword;
        int faces, marked;
    } cases[] = {{"SETTAG15", 4, 0}, {"SETTAG15", 5, 1}, {"SETTAG15", 12, 2}, {"SETTAG15", 64, 12},
                 {"SETTAG110", 9, 0}, {"SETTAG110", 12, 1}, {"SETTAG110", 64, 6}};
    for (auto &k : cases) {
        EmptyScene(s);
        CObject3D *o = Strip(k.faces);
        // With each face marked beforehand, the final count also proves that the command drops old
        // marks before it sets its own.
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag2 = 1;
        s->firstSelectedWorldObject = World(o);
        // Run returns false here although the command has done its work, so false must not be read
        // as "nothing happened".
        EXPECT_FALSE(Run(std::string(k.keyword) + " 77"));
        EXPECT_EQ((int)Marked(o).size(), k.marked) << k.keyword << " on " << k.faces;
        // Holds for the cases with no marked face as well: the object counts as changed once the
        // command has run on it.
        EXPECT_EQ(o->Modified, 1);
    }
}

// The number after the keyword is the start position in the random table. The same seed must give
// both the same marks and the same end position.
TEST_F(EditFaceTags, SetTagOneSeedMarksTheSameFacesEveryTime) {
    CObject3D *o = Strip(40);
    s->firstSelectedWorldObject = World(o);
    Run("SETTAG110 1234");
    const std::vector<int> first = Marked(o);
    // Expected to be 1234 + 12800 = 14034, below 65536, so the 16-bit mask does not alter this
    // value.
    const int after = pos_RAND;
    // A run with another seed in between moves the position and sets other marks, so the repeat
    // cannot succeed on leftovers.
    Run("SETTAG110 9");
    Run("SETTAG110 1234");
    EXPECT_EQ(Marked(o), first);
    EXPECT_EQ(pos_RAND, after);
    // Eight passes of 40 x 40 draws from the seed.
    EXPECT_EQ(after, (1234 + 8 * 40 * 40) & 0xFFFF);
}

TEST_F(EditFaceTags, SetTagActsOnlyOnACurrentObjectOutsideTheSelectionMode) {
    EXPECT_FALSE(Run("SETTAG15 1"));  // an empty scene
    CObject3D *o = Strip(10);
    // This mark is the witness: a command that wrongly ran would first clear the tags and lose it.
    o->Faces[3].Tag2 = 1;
    s->firstSelectedWorldObject = World(o);
    TOGGLE_SELECTION = 1;
    for (const char *line : {"SETTAG15 1", "SETTAG110 1", "SETTAGNORMALRADIUS", "SETTAGALPHA"}) EXPECT_FALSE(Run(line));
    EXPECT_EQ(Marked(o), std::vector<int>{3});
    TOGGLE_SELECTION = 0;
    // The scene holds one object, at index 0, so index 1 names none.
    s->firstSelectedWorldObject = 1;
    EXPECT_FALSE(Run("SETTAG15 1"));
    EXPECT_EQ(Marked(o), std::vector<int>{3});
}

// A box has 12 faces, and its marks are all or none. An added object of kind 2 is marked when its
// faces look outward. World objects depend on kind: outward faces match for kind 0 but not for
// kind 1, and inward ones match for kind 2.
TEST_F(EditFaceTags, SetTagNormalRadiusMarksFacesFacingAlongTheRadius) {
    struct {
        bool added, inward;
        int kind, marked;
    } cases[] = {{true, false, 2, 12}, {true, true, 2, 0}, {false, false, 0, 12},
                 {false, false, 1, 0}, {false, true, 2, 12}};
    for (auto &k : cases) {
        EmptyScene(s);
        TOGGLE_ADDED = k.added;
        CObject3D *o = Box("R", k.kind);
        if (k.inward) o->InverseOrientation();
        // Lets the cases that expect 0 also show that an old mark is removed.
        o->Faces[0].Tag2 = 1;
        s->firstSelectedWorldObject = k.added ? Added(o) : World(o);
        EXPECT_FALSE(Run("SETTAGNORMALRADIUS"));
        EXPECT_EQ((int)Marked(o).size(), k.marked) << k.added << " kind " << k.kind << " inward " << k.inward;
    }
}

TEST_F(EditFaceTags, SetTagAlphaWithoutTexturesMarksNothing) {
    CObject3D *o = Strip(3);
    // The old mark on face 1 has to vanish even though no face qualifies.
    o->Faces[1].Tag2 = 1;
    // A texture number far above the stored slots must be coped with and simply not match.
    o->Faces[2].nT = 1023;
    s->firstSelectedWorldObject = World(o);
    EXPECT_FALSE(Run("SETTAGALPHA"));
    EXPECT_TRUE(Marked(o).empty());
}

// --- Face textures --------------------------------------------------------------

TEST_F(EditFaceTags, FacesSetTagTexTextureAndSetRef) {
    CObject3D *o = Strip(4);
    o->Faces[1].nT = o->Faces[3].nT = 6;
    s->firstSelectedWorldObject = World(o);
    // The FACES commands return true, unlike the SETTAG ones.
    EXPECT_TRUE(Run("FACES SETTAGTEX 6"));
    EXPECT_EQ(Marked(o), (std::vector<int>{1, 3}));
    // SETREF and the later TEXTURE both work from the tags on faces 1 and 3, so the odd faces end
    // with Ref 1 and texture 9 while the even ones keep 0.
    EXPECT_TRUE(Run("FACES SETREF"));
    EXPECT_TRUE(Run("FACES TEXTURE 9"));
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(o->Faces[f].Ref, f % 2) << f;
        EXPECT_EQ(o->Faces[f].nT, f % 2 ? 9 : 0) << f;
    }
    // In selection mode the current object no longer counts, and nothing is selected. Run still
    // returns true, but texture 9 stays.
    TOGGLE_SELECTION = 1;
    EXPECT_TRUE(Run("FACES TEXTURE 2"));
    EXPECT_EQ(o->Faces[1].nT, 9);
}

// Outside selection mode the current object gets the number in nT; in selection mode the selected
// object gets it in nT2. Down is judged in world space, so the turned box B receives it on what
// are its top faces at rest.
TEST_F(EditFaceTags, FacesTextureGroundSetsTextureOrSecondTextureOfDownFaces) {
    CObject3D *a = Box("A"), *b = Box("B");
    b->Rot.Init(180, 0, 0);  // the top faces turned down
    s->firstSelectedWorldObject = World(a);
    WorldObjectSelected[World(b)] = 1;
    auto down = [](CObject3D *o, bool second) {
        std::vector<int> f;
        // NormCalc follows the rotation only after Calculate, so this must come before the normals
        // are read.
        o->Calculate();
        for (int i = 0; i < o->nFaces; i++)
            if ((second ? o->Faces[i].nT2 : o->Faces[i].nT) == 5) f.push_back(i);
        for (int i : f) EXPECT_LT(o->Faces[i].NormCalc.y, -0.5f);
        return f.size();
    };
    EXPECT_TRUE(Run("FACES TEXTURE GROUND 5"));
    // One side of a box is two triangles. B is selected but gets nothing yet, as selection mode is
    // off.
    EXPECT_EQ(down(a, false), 2u);
    EXPECT_EQ(down(b, false), 0u);
    TOGGLE_SELECTION = 1;
    // Cleared so that the 1 checked below can only come from this second run.
    b->Modified = 0;
    EXPECT_TRUE(Run("FACES TEXTURE GROUND 5"));
    EXPECT_EQ(down(b, true), 2u);
    EXPECT_EQ(down(b, false), 0u);
    EXPECT_EQ(b->Modified, 1);
}

// The command needs no current object or selection: it goes through both the world objects and the
// added ones.
TEST_F(EditFaceTags, FacesSetTexRefMarksEveryObjectChanged) {
    CObject3D *w = Strip(2), *a = Strip(3);
    a->Faces[2].nT = 4;
    World(w);
    Added(a);
    ClearMarks();
    EXPECT_TRUE(Run("FACES SETTEXREF 4"));
    EXPECT_EQ(a->Faces[2].Ref, 1);
    EXPECT_EQ(a->Faces[0].Ref, 0);
    ClearMarks();
    // No face carries texture 77, yet both objects end as changed.
    EXPECT_TRUE(Run("FACES SETTEXREF 77"));
    EXPECT_EQ(w->Modified, 1);
    EXPECT_EQ(a->Modified, 1);
}

// --- Reflections ----------------------------------------------------------------

// Distance of face f's world corners from plane p, the largest.
float PlaneError(CObject3D *o, int f, const CPlane &p) {
    // Calc holds the corners in world space and is refreshed here, so the plane is tested against
    // the placed object.
    o->Calculate();
    const CFace &F = o->Faces[f];
    float e = 0.0f;
    for (int i : {F.i0, F.i1, F.i2}) e = std::fmax(e, std::fabs(p.Distance(o->Vertices[i].Calc)));
    return e;
}

// Each run adds one plane, taken from the last tagged face, and sets Ref on the tagged faces.
// Planes pile up over repeated runs until there are six.
TEST_F(EditFaceTags, FacesSetReflectTakesAnySlotAndKeepsSixPlanes) {
    StorePng(3);
    CObject3D *o = Strip(3);
    // Moving and turning the strip separates its world plane from the one at rest, which the later
    // check on d relies on.
    o->Coo.Init(0, 0, 5);
    o->Rot.Init(30, 0, 0);
    o->Faces[0].Tag2 = o->Faces[1].Tag2 = 1;
    s->firstSelectedWorldObject = World(o);
    // A slot outside the table, or one without a stored image, changes no
    // texture, but the tagged faces reflect all the same; the slot takes
    // the opacity when it is one of the table.
    for (const char *line : {"FACES SETREFLECT 224 50", "FACES SETREFLECT -1 50", "FACES SETREFLECT 4 50",
                             "FACES SETREFLECT 100000 50"}) {
        // Without this reset the planes of earlier rounds would add up and the count of 1 would
        // fail.
        o->nPlanes = 0;
        o->Faces[0].Ref = o->Faces[1].Ref = 0;
        EXPECT_TRUE(Run(line));
        EXPECT_EQ(o->nPlanes, 1) << line;
        EXPECT_EQ(o->Faces[0].Ref, 1) << line;
        EXPECT_EQ(o->Faces[2].Ref, 0) << line;
    }
    EXPECT_EQ(s->textures[4].opacity, 50);
    EXPECT_EQ(s->textures[4].width, 0);  // nothing to rebuild it from
    o->nPlanes = 0;
    o->Faces[0].Ref = o->Faces[1].Ref = 0;
    // 306 - 256 = 50, so this gives the same opacity as the other lines.
    EXPECT_TRUE(Run("FACES SETREFLECT 3 306"));
    EXPECT_EQ(s->textures[3].opacity, 50);  // the low byte of 306
    EXPECT_EQ(s->textures[3].width, 2);     // rebuilt from its image
    ASSERT_EQ(o->nPlanes, 1);
    EXPECT_LT(PlaneError(o, 1, o->Planes[0]), 1e-4f);  // the last tagged face
    EXPECT_GT(std::fabs(o->Planes[0].d), 1.0f);  // through the placed face, not the rest one
    EXPECT_EQ(o->Faces[0].Ref, 1);
    EXPECT_EQ(o->Faces[1].Ref, 1);
    EXPECT_EQ(o->Faces[2].Ref, 0);
    // One plane is there already; eight more would make nine, but the count stops at six.
    for (int i = 0; i < 8; i++) EXPECT_TRUE(Run("FACES SETREFLECT 3 50"));
    EXPECT_EQ(o->nPlanes, 6);
    // No tagged face: no plane is taken.
    CObject3D *bare = Strip(2);
    s->firstSelectedWorldObject = World(bare);
    EXPECT_TRUE(Run("FACES SETREFLECT 3 50"));
    EXPECT_EQ(bare->nPlanes, 0);
}

// No face is tagged here: the plane fits the last face of the current object, and the faces of
// each object that takes it get Ref 1. Planes the objects held before are replaced, not added to.
TEST_F(EditFaceTags, FacesSetWaterReflectLeavesOneWaterPlaneOnTheWorld) {
    StorePng(7);
    CObject3D *water = Strip(2), *other = Strip(3), *third = Box("T");
    water->Coo.Init(0, 2, 0);
    water->Rot.Init(90, 0, 0);
    // Two unrelated planes with d = 9 that must not survive the command.
    water->nPlanes = 2;
    water->Planes[0].Init(1, 0, 0, 9);
    water->Planes[1].Init(0, 1, 0, 9);
    s->firstSelectedWorldObject = World(water);
    World(other);
    // Selected while selection mode is off, so this has no effect on the first run and matters
    // only for the second.
    WorldObjectSelected[World(third)] = 1;
    EXPECT_TRUE(Run("FACES SETWATERREFLECT 7 40"));
    ASSERT_EQ(water->nPlanes, 1);
    EXPECT_LT(PlaneError(water, 1, water->Planes[0]), 1e-4f);
    for (CObject3D *o : {water, other, third}) {
        EXPECT_EQ(o->nPlanes, 1);
        EXPECT_EQ(o->Planes[0].d, water->Planes[0].d);
        EXPECT_EQ(o->Planes[0].b, water->Planes[0].b);
        for (int f = 0; f < o->nFaces; f++) EXPECT_EQ(o->Faces[f].Ref, 1);
    }
    // In the selection mode only the selected objects take the plane; the
    // water object, not selected, still ends with its plane alone.
    const CPlane plane = water->Planes[0];
    other->nPlanes = 0;
    third->nPlanes = 0;
    water->nPlanes = 3;
    // Overwrites the good plane, so the match with the saved copy proves that it was computed
    // again.
    water->Planes[0].Init(0, 0, 1, 4);
    TOGGLE_SELECTION = 1;
    EXPECT_TRUE(Run("FACES SETWATERREFLECT 7 40"));
    EXPECT_EQ(other->nPlanes, 0);
    EXPECT_EQ(third->nPlanes, 1);
    ASSERT_EQ(water->nPlanes, 1);
    EXPECT_EQ(water->Planes[0].d, plane.d);
    EXPECT_EQ(water->Planes[0].c, plane.c);
}

// --- Flags of added objects -----------------------------------------------------

TEST_F(EditFaceTags, FlagCommandsChangeAddedObjectsOnly) {
    // In Attribut the low two bits hold the kind and survive, bit 8 means no shadow, and the
    // higher bits are dropped: 0x72 gives 2 + 8 = 0x0A, and 0x7A gives 0x02. Objects named TAG are
    // passed over by the glass and mapping commands but not by the shadow ones.
    struct {
        const char *line, *name;
        bool added;
        int env, envMapping, attribut;          // before
        int wantEnv, wantEnvMapping, wantAttr;  // after
    } cases[] = {
        {"SETENVMAPPING", "A", true, 0, 0, 2, 0, 1, 2},
        {"SETENVMAPPING", "A", false, 0, 0, 2, 0, 0, 2},
        {"SETENVMAPPING", "TAG", true, 0, 0, 2, 0, 0, 2},
        {"SETNONENVMAPPING", "A", true, 0, 1, 2, 0, 0, 2},
        {"SETGLASS", "A", true, 1, 1, 2, 4, 0, 2},
        {"SETGLASS", "TAG", true, 1, 1, 2, 1, 1, 2},
        {"SETNONGLASS", "A", true, 4, 1, 2, 0, 0, 2},
        {"SETDONOTCASTSHADOW", "A", true, 0, 0, 0x72, 0, 0, 0x0A},
        {"SETDONOTCASTSHADOW", "TAG", true, 0, 0, 0x71, 0, 0, 0x09},
        {"SETCASTSHADOW", "A", true, 0, 0, 0x7A, 0, 0, 0x02},
        {"SETCASTSHADOW", "A", false, 0, 0, 0x7A, 0, 0, 0x7A},
    };
    for (auto &k : cases) {
        EmptyScene(s);
        TOGGLE_ADDED = 0;
        CObject3D *o = Strip(1);
        snprintf(o->Name, sizeof(o->Name), "%s", k.name);
        o->Env = k.env;
        o->EnvMapping = (uint8_t)k.envMapping;
        o->Attribut = k.attribut;
        s->firstSelectedWorldObject = Added(o);
        // The object is in the added list either way. With the toggle off the same index refers to
        // the world list, so the object must stay as it was, though Run returns true.
        TOGGLE_ADDED = k.added;
        EXPECT_TRUE(Run(k.line));
        EXPECT_EQ(o->Env, k.wantEnv) << k.line << " " << k.name;
        EXPECT_EQ(o->EnvMapping, k.wantEnvMapping) << k.line << " " << k.name;
        EXPECT_EQ(o->Attribut, k.wantAttr) << k.line << " " << k.name;
    }
}

// Attribut starts at 0x41, 0x42 and 0x43, becomes 9, 10 and 11 without shadow, and ends at 1, 2
// and 3. The round trip restores the kind bits, not the 0x40.
TEST_F(EditFaceTags, ShadowFlagsRoundTripToTheKindBits) {
    TOGGLE_ADDED = 1;
    for (int i = 0; i < 3; i++) {
        CObject3D *o = Strip(1);
        o->Attribut = 0x41 + i;
        WorldObjectSelected[Added(o)] = 1;
    }
    TOGGLE_SELECTION = 1;
    EXPECT_TRUE(Run("SETDONOTCASTSHADOW"));
    EXPECT_TRUE(Run("SETCASTSHADOW"));
    for (int i = 0; i < 3; i++) EXPECT_EQ(s->addedObjects[i]->Attribut, (1 + i) & 3);
}

// --- CREATEFACE -----------------------------------------------------------------

TEST_F(EditFaceTags, CreateFaceRepeatsCornersWithTheLastFacesTexture) {
    CObject3D *o = Box("F", 2, 1.0f);
    // Face 11 is the last of the twelve, the one whose texture the new face takes.
    o->Faces[11].nT = 7;
    o->Faces[3].Tag = 4;
    o->Vertices[5].Index = 3;
    s->firstSelectedWorldObject = World(o);
    // Copied by value, because the command puts a different object in the slot and the old one is
    // not read again.
    const CVertex v0 = o->Vertices[0];
    EXPECT_TRUE(Run("CREATEFACE 0 1 2"));
    CObject3D *r = s->objects[0];
    ASSERT_NE(r, o);
    ASSERT_EQ(r->nFaces, 13);
    // The new face reuses vertices 0, 1 and 2, so the vertex count does not grow.
    ASSERT_EQ(r->nVertices, 24);
    const CFace &F = r->Faces[12];
    EXPECT_EQ(F.i0, 0);
    EXPECT_EQ(F.i1, 1);
    EXPECT_EQ(F.i2, 2);
    EXPECT_EQ(F.nT, 7);
    EXPECT_EQ(F.Ref, 0);
    EXPECT_EQ(F.Tag, 0);
    // The corner pointers must lead into the new object's own vertex array, not the replaced
    // one's.
    EXPECT_EQ(F.p0, &r->Vertices[0]);
    EXPECT_EQ(r->Faces[3].Tag, 4);
    ExpectNear(r->Vertices[0].Stok, v0.Stok, 0.0f);
    EXPECT_EQ(r->Vertices[5].Index, 0);  // the key words are cleared
    // A's position and kind, but no name: a selection by A's name misses it.
    EXPECT_STREQ(r->Name, "");
    EXPECT_EQ(r->Env, 2);
    ExpectNear(r->Coo, V(1, 0, 0), 0.0f);
    EXPECT_TRUE(Run("SELECTBYNAMES F"));
    EXPECT_EQ(WorldObjectSelected[0], 0);
}

// A negative corner n means vertex -n - 1 of the second selected object, so -5 is vertex 4. It is
// appended as a new vertex, number 24, and must keep its world position although the two objects
// are placed and turned differently.
TEST_F(EditFaceTags, CreateFaceTakesANegativeCornerFromThePreviousObject) {
    CObject3D *prev = Box("P", 1, -3.0f), *cur = Box("C", 1, 2.0f);
    prev->Rot.Init(0, 0, 40);
    cur->Rot.Init(0, 90, 0);
    cur->Coo.Init(2, 1, 0);
    World(prev);
    World(cur);
    s->firstSelectedWorldObject = 1;
    s->secondSelectedWorldObject = 0;
    prev->Calculate();
    // The world position is copied before the command runs, after Calculate has brought it up to
    // date.
    const CVector target = prev->Vertices[4].Calc;
    EXPECT_TRUE(Run("CREATEFACE 0 1 -5"));
    CObject3D *r = s->objects[1];
    ASSERT_EQ(r->nVertices, 25);
    ASSERT_EQ(r->nFaces, 13);
    EXPECT_EQ(r->Faces[12].i2, 24);
    r->Calculate();
    ExpectNear(r->Vertices[24].Calc, target, 1e-4f);
    EXPECT_EQ(s->objects[0], prev);
}

// A refused command still returns true; what shows the refusal is that the same object stays in
// its slot with 12 faces.
TEST_F(EditFaceTags, CreateFaceRefusesCornersOutsideTheObjects) {
    CObject3D *o = Box("C");
    s->firstSelectedWorldObject = World(o);
    s->secondSelectedWorldObject = -1;
    // Index 24 is one past the last vertex, 23; -1 fails for lack of a previous object; the other
    // two are the lowest int, which has no positive counterpart, and a number too large for an
    // int.
    for (const char *line : {"CREATEFACE 0 1 24", "CREATEFACE 0 1 -1", "CREATEFACE 0 -2147483648 1",
                             "CREATEFACE 99999999999 1 2"}) {
        EXPECT_TRUE(Run(line));
        EXPECT_EQ(s->objects[0], o) << line;
        EXPECT_EQ(o->nFaces, 12) << line;
    }
    // With the object as its own predecessor, -25 asks for vertex 24, again one past the end.
    s->secondSelectedWorldObject = 0;  // itself: 24 vertices
    EXPECT_TRUE(Run("CREATEFACE 0 1 -25"));
    EXPECT_EQ(s->objects[0], o);
    // An object without faces: the new face takes texture 0.
    CObject3D *bare = new CObject3D;
    bare->Init(3, 0);
    for (int i = 0; i < 3; i++) bare->Vertices[i] = CVertex();
    bare->Vertices[1].Stok.Init(1, 0, 0);
    bare->Vertices[2].Stok.Init(0, 1, 0);
    s->firstSelectedWorldObject = World(bare);
    EXPECT_TRUE(Run("CREATEFACE 0 2 1"));
    CObject3D *r = s->objects[1];
    ASSERT_EQ(r->nFaces, 1);
    EXPECT_EQ(r->Faces[0].nT, 0);
    // The three points lie in the plane z = 0, so the normal is along z with length 1. Its sign
    // depends on the corner order and is not tested.
    EXPECT_NEAR(std::fabs(r->Faces[0].Norm.z), 1.0f, 1e-5f);
    // No current world object: nothing.
    s->firstSelectedWorldObject = 5;
    EXPECT_TRUE(Run("CREATEFACE 0 1 2"));
    // Two objects also shows that the earlier CREATEFACE replaced the bare object instead of
    // adding a third.
    EXPECT_EQ(s->nbObjects, 2);
}

}  // namespace test_edit_facetags
