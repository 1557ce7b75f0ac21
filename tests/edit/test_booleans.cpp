// The boolean and shattering commands on the scene: crossing boxes under
// the union, common surface and cut, against the analytic volumes, every
// result closed; ghosts; operands that do not touch and an operand in the
// last slot keep every object; shattering through BROKEN, BROKE and
// BROKEPATCH; every refused command changes nothing; "splitAdded" from a
// script.
#include "edit/booleans.h"
#include "edit/command_queue.h"
#include "edit/shatter.h"
#include "edit/shattering.h"
#include "edit_fixture.h"
#include "scene/world_buffers.h"
#include "script/codegen_compile.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "script/translation_vars.h"
#include "spatial/bsp_volumic.h"
#include "tests/closed_together.h"
#include "tests/mesh_test_helpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Signed volume enclosed by the faces of several meshes together (world
// positions), positive when they face out.
double BoolWorldVolume(std::vector<CObject3D *> meshes) {
    double v = 0;
    for (CObject3D *o : meshes) {
        if (!o) continue;
        o->Calculate();
        for (int f = 0; f < o->nFaces; f++) {
            const CVector &a = o->Vertices[o->Faces[f].i0].Calc, &b = o->Vertices[o->Faces[f].i1].Calc,
                          &c = o->Vertices[o->Faces[f].i2].Calc;
            v -= (double)a.x * ((double)b.y * c.z - (double)b.z * c.y) +
                 (double)a.y * ((double)b.z * c.x - (double)b.x * c.z) +
                 (double)a.z * ((double)b.x * c.y - (double)b.y * c.x);
        }
    }
    return v / 6.0;
}

bool BoolMarksClear(const CObject3D *o) {
    for (int v = 0; v < o->nVertices; v++)
        if (o->Vertices[v].Sel || o->Vertices[v].Index) return false;
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].Tag || o->Faces[f].Tag2) return false;
    return true;
}

// A tetrahedron (see Tetrahedron) named `name`, of kind 1, placed at c.
CObject3D *Tetra(const char *name, float h, CVector turn, CVector c) {
    CObject3D *o = Tetrahedron(h, turn, MakeVector(0, 0, 0));
    snprintf(o->Name, sizeof(o->Name), "%s", name);
    o->Env = 1;
    o->Coo = c;
    o->Modified = 0;
    return o;
}

class BooleanCommands : public EditScene {
protected:
    // Two crossing 2 x 2 x 2 boxes: A (current) at the origin, B (previous)
    // at (bx, 0.5, 0.25), no face of one in a plane of the other. They
    // overlap in 1 x 1.5 x 1.75.
    void Crossing(int kind = 1, float bx = 1.0f) {
        World(Box("A", kind, 0.0f));
        World(Box("B", kind, bx));
        s->objects[1]->Coo.Init(bx, 0.5f, 0.25f);
        s->objects[0]->Group = 2;
        s->objects[1]->Group = 3;
        s->firstSelectedWorldObject = 0;
        s->secondSelectedWorldObject = 1;
    }
    // Unit spheres of one tessellation: A (current) at the origin, B
    // (previous) at c. Returns the volume of one.
    double CrossingSpheres(int slices, CVector c) {
        CObject3D *a = new CObject3D, *b = new CObject3D;
        a->Sphere(1.0f, slices);
        b->Sphere(1.0f, slices);
        b->Coo = c;
        a->Env = b->Env = 1;
        World(a);
        World(b);
        s->firstSelectedWorldObject = 0;
        s->secondSelectedWorldObject = 1;
        return BoolWorldVolume({a});
    }
    // Runs a script whose OPEN queues the edit line `command` and does it,
    // as generated code or interpreted; false when it does not load.
    bool RunCommandScript(const std::string &command, bool generated) {
        const std::string text = "{\nvoid OPEN()\n{\n  GenScriptClean();\n  GenScriptAdd(\"" + command +
                                 "\");\n  GenScriptDo();\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        CodegenInstall(generated);
        Program *p = new Program();
        const bool loaded = ScriptLoadText(p, text.c_str(), Translate, Class);
        if (loaded) p->open->intExecute(nullptr, nullptr);
        p->Release();
        delete p;
        CodegenInstall(true);
        return loaded;
    }
    void Shatterable(int n, int kind = 2) {
        for (int i = 0; i < n; i++) World(Box("ROCK", kind, 4.0f * i));
    }
    void SetUp() override {
        EditScene::SetUp();
        GHOST_MANIA = 1;
        SimiliVoronoiIterations = 3;
        SimiliVoronoiPatch = SimiliVoronoiPatchBroke = -1;
    }
};

// A placement of the second operand of a boolean: a unit sphere of `slices`
// (0: a 2 x 2 x 2 box turned by `turn`, in degrees) centred at c; the first
// operand is the same solid, not turned, at the origin.
struct Placement {
    int slices;
    CVector c, turn;
};

// Placements drawn from a fixed seed: sphere tessellations of 8 to 24
// slices, centres in [-1, 1] on each axis (spheres that cross), boxes turned
// by up to 180 degrees about each axis.
class PlacementDraws {
public:
    explicit PlacementDraws(uint32_t seed) : rng_(seed) {}
    Placement Sphere() {
        Placement p{SPHERE_SLICES_MIN + (int)(rng_() % (SPHERE_SLICES_MAX - SPHERE_SLICES_MIN + 1)), {}, {}};
        do p.c = MakeVector(Unit(), Unit(), Unit());
        while (!(p.c.Norme() < CROSSING_DISTANCE));
        return p;
    }
    Placement TurnedBox() {
        Placement p{0, MakeVector(Unit(), Unit(), Unit()), {}};
        p.turn = MakeVector(180.0f * Unit(), 180.0f * Unit(), 180.0f * Unit());
        return p;
    }

private:
    static constexpr int SPHERE_SLICES_MIN = 8, SPHERE_SLICES_MAX = 24;
    static constexpr float CROSSING_DISTANCE = 1.9f;
    float Unit() { return (float)((double)rng_() / 4294967296.0 * 2.0 - 1.0); }
    std::mt19937 rng_;
};

std::string Describe(const Placement &p) {
    std::ostringstream o;
    o.precision(9);
    if (p.slices > 0) o << p.slices << " slices";
    else o << "box turned " << p.turn.x << " " << p.turn.y << " " << p.turn.z;
    o << ", centre " << p.c.x << " " << p.c.y << " " << p.c.z;
    return o.str();
}

// Booleans of two closed solids through the edit commands: every result
// closes the solid with the other, whatever the placement and turn.
class ClosedBooleans : public BooleanCommands {
protected:
    // The two operands of a placement as world objects 0 (current, at the
    // origin) and 1 (previous); the volume of one.
    double Operands(const Placement &p) {
        CObject3D *o[2];
        for (CObject3D *&m : o) {
            m = new CObject3D;
            if (p.slices > 0) m->Sphere(1.0f, p.slices);
            else m->Cube2(2.0f, 2.0f, 2.0f);
            m->Env = 1;
            World(m);
        }
        snprintf(o[0]->Name, sizeof o[0]->Name, "A");
        snprintf(o[1]->Name, sizeof o[1]->Name, "B");
        o[1]->Coo = p.c;
        o[1]->Rot = p.turn;
        s->firstSelectedWorldObject = 0;
        s->secondSelectedWorldObject = 1;
        return BoolWorldVolume({o[0]});
    }
    // The union ("BOOLEAN ADD") and then the common part ("BOOLEAN SUB") of
    // the placement, by the command or by a script as generated code or
    // interpreted: both results of each closed together; the two volumes
    // add up to those of the operands; for spheres of 16 slices or more the
    // union holds the two round spheres' union scaled to the tessellation.
    void UnionAndCommonPart(const Placement &p, int mode) {
        SCOPED_TRACE(Describe(p) + (mode == BY_COMMAND ? "" : mode == GENERATED ? " (generated)" : " (interpreted)"));
        double volume[2] = {0, 0}, one = 0;
        const char *commands[2] = {"BOOLEAN ADD", "BOOLEAN SUB"};
        for (int k = 0; k < 2; k++) {
            one = Operands(p);
            if (mode == BY_COMMAND) ASSERT_TRUE(Run(commands[k]));
            else ASSERT_TRUE(RunCommandScript(commands[k], mode == GENERATED));
            ASSERT_EQ(s->nbObjects, 2) << commands[k];
            EXPECT_TRUE(BoolClosedTogether({s->objects[0], s->objects[1]})) << commands[k];
            volume[k] = BoolWorldVolume({s->objects[0], s->objects[1]});
            EditQueueClean();
            EmptyScene(s);
        }
        EXPECT_NEAR(volume[0] + volume[1], 2.0 * one, 1e-3 * one);
        if (p.slices >= LENS_SLICES) {
            const double round = 4.0 * M_PI / 3.0, d = p.c.Norme();
            const double lens = M_PI * (4.0 + d) * (2.0 - d) * (2.0 - d) / 12.0;
            EXPECT_NEAR(volume[0], (2.0 * round - lens) * one / round, 0.01 * one);
        }
    }
    static constexpr int BY_COMMAND = 0, GENERATED = 1, INTERPRETED = 2;
    // Below 16 slices the lens of two tessellated spheres differs from the
    // round spheres' lens scaled by the tessellation by more than 1 % at
    // some centres.
    static constexpr int LENS_SLICES = 16;
};

}  // namespace

TEST_F(BooleanCommands, CrossingBoxesUnionCommonAndCut) {
    const double common = 1.0 * 1.5 * 1.75;
    // Union: each keeps its outside part; together they enclose the union.
    Crossing();
    ASSERT_TRUE(Run("BOOLEAN ADD"));
    ASSERT_EQ(s->nbObjects, 2);
    CObject3D *a = s->objects[0], *b = s->objects[1];
    EXPECT_STREQ(a->Name, "A");
    EXPECT_STREQ(b->Name, "B");
    EXPECT_EQ(a->Group, 2);
    EXPECT_EQ(b->Group, 3);
    EXPECT_NEAR(BoolWorldVolume({a, b}), 16.0 - common, 1e-3);
    EXPECT_TRUE(BoolClosedTogether({a, b}));
    EXPECT_TRUE(BoolMarksClear(a) && BoolMarksClear(b));
    EXPECT_TRUE(a->Ghost && b->Ghost);
    EmptyScene(s);

    // Common surface: each keeps its inside part; together they enclose
    // the overlap.
    Crossing();
    ASSERT_TRUE(Run("BOOLEAN SUB"));
    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_NEAR(BoolWorldVolume({s->objects[0], s->objects[1]}), common, 1e-3);
    EXPECT_TRUE(BoolClosedTogether({s->objects[0], s->objects[1]}));
    EXPECT_EQ(s->objects[0]->Ghost, nullptr);
    EmptyScene(s);

    // Cut: A's part inside B stays in A's slot, the part outside is
    // appended; the two share A's surface, and each closes with the part
    // of B's surface inside A.
    Crossing();
    ASSERT_TRUE(Run("WAZABOOL"));
    ASSERT_EQ(s->nbObjects, 3);
    EXPECT_STREQ(s->objects[2]->Name, "A");
    EXPECT_EQ(s->objects[2]->Group, 2);
    EXPECT_NEAR(BoolWorldVolume({s->objects[1]}), 8.0, 1e-4);  // B unchanged
    EXPECT_TRUE(BoolMarksClear(s->objects[0]) && BoolMarksClear(s->objects[2]));
    double area = 0;
    for (CObject3D *o : {s->objects[0], s->objects[2]})
        for (int f = 0; f < o->nFaces; f++) {
            const CFace &F = o->Faces[f];
            area += 0.5 * ((o->Vertices[F.i2].Stok - o->Vertices[F.i0].Stok) ^
                           (o->Vertices[F.i1].Stok - o->Vertices[F.i0].Stok))
                              .Norme();
        }
    EXPECT_NEAR(area, 24.0, 1e-3);
    CObject3D *B = s->objects[1];
    B->Calculate();
    const CVector lo = MakeVector(0.0f, -0.5f, -0.75f), hi = MakeVector(2.0f, 1.5f, 1.25f);
    auto insideB = [&](const CVector &p, float e) {
        return p.x > lo.x - e && p.x < hi.x + e && p.y > lo.y - e && p.y < hi.y + e && p.z > lo.z - e &&
               p.z < hi.z + e;
    };
    s->objects[0]->Calculate();
    for (int v = 0; v < s->objects[0]->nVertices; v++) EXPECT_TRUE(insideB(s->objects[0]->Vertices[v].Calc, 1e-4f));
    s->objects[2]->Calculate();
    for (int f = 0; f < s->objects[2]->nFaces; f++) {
        const CFace &F = s->objects[2]->Faces[f];
        const CVector g = (F.p0->Calc + F.p1->Calc + F.p2->Calc) * (1.0f / 3.0f);
        EXPECT_FALSE(insideB(g, -1e-4f));
    }
}

// Unit spheres of one tessellation, the second moved, joined by the union
// command: every face of one is parallel to a face of the other, so both
// are cut all over, and the two results together still enclose the union
// (more than one sphere, less than two) with a closed surface.
TEST_F(BooleanCommands, UnionOfCrossingSpheresIsClosed) {
    struct Row {
        int slices;
        float x, y, z;  // the second sphere's centre
    };
    const Row rows[] = {
        {12, 0.8f, 0.3f, 0.1f}, {16, 0.8f, 0.3f, 0.1f}, {20, 0.8f, 0.3f, 0.1f},
        {16, 0.7f, 0.0f, 0.0f}, {16, 0.3f, 0.6f, 0.2f},
        // The cut leaves corners close to edges they do not lie on.
        {8, 0.150923923f, 0.152132481f, -0.0149477422f}, {14, 0.754354179f, 0.00278934836f, 0.305894583f},
        // Corners of the curve where the spheres meet lie close to vertices
        // that one result alone has.
        {14, 0.635043919f, 0.0715404153f, 0.374865323f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.slices << " slices, centre " << r.x << " " << r.y << " " << r.z);
        const double v = CrossingSpheres(r.slices, MakeVector(r.x, r.y, r.z));
        ASSERT_TRUE(Run("BOOLEAN ADD"));
        ASSERT_EQ(s->nbObjects, 2);
        const double u = BoolWorldVolume({s->objects[0], s->objects[1]});
        EXPECT_GT(u, v);
        EXPECT_LT(u, 2.0 * v);
        EXPECT_TRUE(BoolClosedTogether({s->objects[0], s->objects[1]}));
        EmptyScene(s);
    }
}

// The union of crossing spheres run by a scene script that queues the
// command and runs the queue, read by the interpreter and as generated
// code: the two results together enclose the union of the two spheres,
// closed and facing out. Its volume is that of the union of two round
// spheres scaled by the ratio of one tessellated sphere to a round one.
TEST_F(BooleanCommands, UnionOfCrossingSpheresFromAScript) {
    struct Row {
        int slices;
        float x, y, z;  // the second sphere's centre
    };
    const Row rows[] = {
        // A corner of the curve where the spheres meet lies next to a small
        // hole that the clean-up of one result leaves.
        {16, 0.3f, 0.6f, 0.2f},
        // Two faces each way share a short link of the curve.
        {14, 0.635043919f, 0.0715404153f, 0.374865323f},
        // The clean-up meets thin faces whose middle corner the faces
        // beyond their two short edges share.
        {16, -0.743751109f, -0.999771237f, 0.865114689f},
        {16, 0.431941032f, 0.601489186f, 0.556778431f},
        {18, 0.581526995f, 0.0969798565f, -0.65189445f},
        // A thin piece cut along a plane of the other sphere, its centroid
        // within the threshold of that plane, is kept by the side it lies on.
        {12, 0.358459949f, 0.0555295944f, -0.000235021114f},
        // A thin face of one half whose sharpest corner passes the
        // re-merge's collinear test: taken out, it leaves a crack along the
        // face as long as the face.
        {18, 0.0363050699f, 0.384645224f, -0.814398408f},
        {18, 0.7892133f, 0.73004055f, 0.752778292f},
        {20, -0.15778476f, 0.186131001f, -0.803306341f},
        {22, -0.106988192f, 0.675835967f, -0.446970582f},
        // A needle of one half with a sliver on its side: a flat region whose
        // outline the quick re-merge finds too thin to keep.
        {24, 0.669251323f, 0.566628933f, 0.373001814f},
    };
    const double round = 4.0 * M_PI / 3.0;
    for (const Row &r : rows)
        for (bool generated : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.slices << " slices, centre " << r.x << " " << r.y << " " << r.z
                                            << (generated ? " (generated)" : " (interpreted)"));
            const double v = CrossingSpheres(r.slices, MakeVector(r.x, r.y, r.z));
            const double d = std::sqrt((double)r.x * r.x + (double)r.y * r.y + (double)r.z * r.z);
            const double lens = M_PI * (4.0 + d) * (2.0 - d) * (2.0 - d) / 12.0;
            ASSERT_TRUE(RunCommandScript("BOOLEAN ADD", generated));
            ASSERT_EQ(s->nbObjects, 2);
            EXPECT_NEAR(BoolWorldVolume({s->objects[0], s->objects[1]}), (2.0 * round - lens) * v / round, 0.01 * v);
            EXPECT_TRUE(BoolClosedTogether({s->objects[0], s->objects[1]}));
            EditQueueClean();
            EmptyScene(s);
        }
}

TEST_F(BooleanCommands, SliverRemovalOfTheCleanUpKeepsASolidClosedFromAScript) {
    // A solid on the corners X, Y, A, B whose edge A-B has, below the face
    // X B A, thin faces with a middle corner off the line by `off` (out of
    // that face's plane, so that the re-merge keeps it apart) instead of a
    // plain face.
    const float off = 1.2e-3f;
    const CVector A = V(1, 0, 0), B = V(-1, 0, 0), X = V(0, 1, 0.5f), Y = V(0, -0.5f, -1);
    const CVector M = V(-0.6f, -0.45f * off, 0.9f * off), N = V(0.4f, -0.45f * off, 0.9f * off);
    const CVector T = V(0, 0, 0), P = V(1, 0, 0), Q = V(0.9f, 1e-3f, 0), R = V(0.97f, 3e-4f, 0), C = V(0.5f, -1, -1),
                  D = V(0.5f, 1, -1);
    const std::vector<std::vector<std::array<CVector, 3>>> rows = {
        // A thin face whose face across is of another flat region.
        {{X, B, A}, {B, M, A}, {B, Y, M}, {M, Y, A}, {X, Y, B}, {X, A, Y}},
        // Two thin faces side by side, the face across one being the other.
        {{X, B, A}, {B, M, A}, {M, N, A}, {B, Y, M}, {M, Y, N}, {N, Y, A}, {X, Y, B}, {X, A, Y}},
        // A wedge whose top is a needle T P Q (Q 1e-3 off T-P near P) with
        // the sliver P R Q on its side: a flat region whose corners at T and
        // R both pass for points on a line.
        {{P, R, Q}, {T, P, Q}, {P, T, C}, {T, Q, D}, {Q, R, D}, {R, P, D}, {T, D, C}, {C, D, P}},
    };
    for (size_t r = 0; r < rows.size(); r++)
        for (bool generated : {false, true}) {
            SCOPED_TRACE(testing::Message() << "row " << r << (generated ? " (generated)" : " (interpreted)"));
            CObject3D *o = SeparateTriangles(rows[r]);
            World(o);
            ASSERT_TRUE(BoolClosedTogether({o}));
            const double v = BoolWorldVolume({o});
            ASSERT_TRUE(RunCommandScript("DEGEN", generated));
            ASSERT_EQ(s->nbObjects, 1);
            EXPECT_NEAR(BoolWorldVolume({s->objects[0]}), v, 1e-3);
            EXPECT_TRUE(BoolClosedTogether({s->objects[0]}));
            EditQueueClean();
            EmptyScene(s);
        }
}

TEST_F(BooleanCommands, GhostIsKeptThroughAFurtherUnion) {
    Crossing();
    ASSERT_TRUE(Run("BOOLEAN ADD"));
    ASSERT_TRUE(s->objects[1]->Ghost);
    const int ghostFaces = s->objects[1]->Ghost->nFaces;
    // A third box crossing B: B's ghost is handed on.
    World(Box("C", 1, 2.0f));
    s->firstSelectedWorldObject = 2;
    s->secondSelectedWorldObject = 1;
    ASSERT_TRUE(Run("BOOLEAN ADD"));
    ASSERT_TRUE(s->objects[1]->Ghost);
    EXPECT_EQ(s->objects[1]->Ghost->nFaces, ghostFaces);
}

TEST_F(BooleanCommands, DisjointOperandsAndTheLastSlotKeepEveryObject) {
    // Apart: the union keeps both, the cut keeps the object whole.
    Crossing(1, 5.0f);
    ASSERT_TRUE(Run("BOOLEAN ADD"));
    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_NEAR(BoolWorldVolume({s->objects[0]}), 8.0, 1e-4);
    EXPECT_NEAR(BoolWorldVolume({s->objects[1]}), 8.0, 1e-4);
    ASSERT_TRUE(Run("WAZABOOL"));
    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_NEAR(BoolWorldVolume({s->objects[0]}), 8.0, 1e-4);
    EXPECT_STREQ(s->objects[0]->Name, "A");
    // The common surface of objects apart is empty: both leave.
    ASSERT_TRUE(Run("BOOLEAN SUB"));
    EXPECT_EQ(s->nbObjects, 0);
    EmptyScene(s);

    // Objects that touch nowhere (no face of one crosses, or is parallel
    // to, a face of the other): the union keeps both whole, the common
    // surface is empty and both leave.
    World(Tetra("A", 1.0f, MakeVector(37, 11, 23), MakeVector(6, 0.5f, 0)));
    World(Tetra("B", 1.2f, MakeVector(0, 0, 0), MakeVector(0, 0, 0)));
    s->firstSelectedWorldObject = 0;
    s->secondSelectedWorldObject = 1;
    const double va = BoolWorldVolume({s->objects[0]}), vb = BoolWorldVolume({s->objects[1]});
    ASSERT_GT(va, 0.5);
    ASSERT_TRUE(Run("BOOLEAN ADD"));
    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_NEAR(BoolWorldVolume({s->objects[0]}), va, 1e-4);
    EXPECT_NEAR(BoolWorldVolume({s->objects[1]}), vb, 1e-4);
    ASSERT_TRUE(Run("BOOLEAN SUB"));
    EXPECT_EQ(s->nbObjects, 0);
    EmptyScene(s);

    // A small box wholly inside B, B in the last slot: A's union part is
    // empty and A leaves; B (whole) and the object between stay.
    World(Box("A", 1, 0.0f));
    World(Box("MID", 1, 9.0f));
    CObject3D *big = new CObject3D;
    big->Cube2(6, 6, 6);
    snprintf(big->Name, sizeof big->Name, "B");
    big->Env = 1;
    World(big);
    s->firstSelectedWorldObject = 0;
    s->secondSelectedWorldObject = 2;
    ASSERT_TRUE(Run("BOOLEAN ADD"));
    ASSERT_EQ(s->nbObjects, 2);
    std::map<std::string, double> volumes;
    for (int i = 0; i < s->nbObjects; i++) volumes[s->objects[i]->Name] = BoolWorldVolume({s->objects[i]});
    EXPECT_NEAR(volumes["B"], 216.0, 1e-2);
    EXPECT_NEAR(volumes["MID"], 8.0, 1e-4);
    EXPECT_LT(s->firstSelectedWorldObject, s->nbObjects);
    EXPECT_LT(s->secondSelectedWorldObject, s->nbObjects);
}

// A cut of objects apart leaves nothing of either: A leaves first, the
// last object taking its slot, then B, in the slot the previous index
// names (or in A's, when B was the last).
TEST_F(BooleanCommands, OperandsLeaveInTheirOrder) {
    struct Row {
        const char *names;
        int current, previous;
        const char *after;
    };
    const Row rows[] = {{"ABCD", 0, 1, "DC"}, {"ABCD", 1, 0, "CD"}, {"ABCDE", 0, 2, "EBD"},
                        {"ABC", 0, 1, "C"},   {"ABC", 0, 2, "B"},   {"ABC", 2, 0, "B"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.names) + " " + std::to_string(r.current) + "," + std::to_string(r.previous));
        EmptyScene(s);
        for (int i = 0; r.names[i]; i++) World(Box(std::string(1, r.names[i]).c_str(), 1, 10.0f * (float)i));
        s->firstSelectedWorldObject = r.current;
        s->secondSelectedWorldObject = r.previous;
        ASSERT_TRUE(Run("BOOLEAN SUB"));
        std::string after;
        for (int i = 0; i < s->nbObjects; i++) after += s->objects[i]->Name;
        EXPECT_EQ(after, r.after);
    }
    EmptyScene(s);
}

TEST_F(BooleanCommands, RefusedBooleansChangeNothing) {
    Crossing();
    CObject3D *a = s->objects[0], *b = s->objects[1];
    const auto same = [&] { return s->nbObjects == 2 && s->objects[0] == a && s->objects[1] == b; };
    EXPECT_TRUE(Run("BOOLEAN XOR"));
    EXPECT_TRUE(same());
    s->secondSelectedWorldObject = 0;  // equal operands
    BooleanAdd(s);
    BooleanSub(s);
    EXPECT_TRUE(same());
    s->secondSelectedWorldObject = 7;  // outside the table
    EXPECT_TRUE(Run("BOOLEAN ADD"));
    EXPECT_TRUE(Run("WAZABOOL"));
    EXPECT_TRUE(same());
    s->secondSelectedWorldObject = 1;
    TOGGLE_SELECTION = 1;
    EXPECT_TRUE(Run("BOOLEAN ADD"));
    EXPECT_TRUE(Run("WAZABOOL"));
    EXPECT_TRUE(same());
    TOGGLE_SELECTION = 0;
    TOGGLE_ADDED = 1;
    EXPECT_TRUE(Run("BOOLEAN SUB"));
    EXPECT_TRUE(same());
    TOGGLE_ADDED = 0;
    // A full table refuses the cut's appended piece before any change.
    for (int i = 2; i < EDIT_MAX_OBJECTS; i++) s->objects[i] = new CObject3D;
    s->nbObjects = EDIT_MAX_OBJECTS;
    EXPECT_TRUE(Run("WAZABOOL"));
    EXPECT_EQ(s->objects[0], a);
    EXPECT_EQ(s->nbObjects, EDIT_MAX_OBJECTS);
}

TEST_F(BooleanCommands, PostBoolAndSeparate) {
    CObject3D *box = Box("S");
    box->Vertices[0].Sel = 5;
    box->Faces[0].Tag = 7;
    CObject3D *clean = PostBool(box);
    EXPECT_TRUE(BoolMarksClear(box));
    EXPECT_NEAR(BoolWorldVolume({clean}), 8.0, 1e-4);
    EXPECT_TRUE(BoolClosedTogether({clean}));
    CObject3D *apart = Separate(box);
    EXPECT_EQ(apart->nVertices, 3 * box->nFaces);
    EXPECT_STREQ(apart->Name, "S");
    EXPECT_NEAR(BoolWorldVolume({apart}), 8.0, 1e-4);
    EditReleaseObject(clean);
    EditReleaseObject(apart);
    EditReleaseObject(box);

    World(Box("P", 1, 0.0f));
    World(Box("Q", 1, 2.5f));
    World(Box("R", 1, 1.0f));
    EXPECT_TRUE(DisjointObject(0, 1) == (2.5f >= 2 * s->objects[0]->CalculateRadius()));
    EXPECT_FALSE(DisjointObject(0, 2));
    EXPECT_TRUE(DisjointObject(0, 99));

    // Finite corners whose extent passes the float range: the clean-up's
    // vertex grid falls back to one cell instead of an unbounded size.
    CObject3D *wide = new CObject3D;
    wide->Init(5, 3);
    const CVector at[5] = {MakeVector(-3e38f, 0, 0), MakeVector(3e38f, 0, 0), MakeVector(0, 1, 0), MakeVector(0, 0, 1),
                           MakeVector(0.5f, 0, 0)};
    for (int i = 0; i < 5; i++) wide->Vertices[i].Stok = wide->Vertices[i].Calc = at[i];
    wide->Faces[0].Init(0, 1, 2);
    wide->Faces[1].Init(2, 3, 4);
    wide->Faces[2].Init(4, 3, 0);
    wide->SetFaces();
    CObject3D *kept = PostBool(wide);
    ASSERT_NE(kept, nullptr);
    EXPECT_GE(kept->nFaces, 1);
    EditReleaseObject(kept);
    EditReleaseObject(wide);
}

TEST_F(BooleanCommands, BrokenShattersAndSelectsTheFragments) {
    Shatterable(1);
    s->firstSelectedWorldObject = 0;
    ASSERT_TRUE(Run("BROKEN 2"));
    EXPECT_EQ(SimiliVoronoiIterations, 2);
    EXPECT_EQ(TOGGLE_SELECTION, 1);
    ASSERT_GE(s->nbObjects, 4);
    EXPECT_LE(s->nbObjects, 8);
    double volume = 0;
    for (int i = 0; i < s->nbObjects; i++) {
        EXPECT_EQ(WorldObjectSelected[i], 1);
        EXPECT_STREQ(s->objects[i]->Name, "ROCK");
        EXPECT_EQ(s->objects[i]->Env, 2);
        EXPECT_TRUE(BoolClosedTogether({s->objects[i]}));
        volume += BoolWorldVolume({s->objects[i]});
    }
    EXPECT_NEAR(volume, 8.0, 0.02);
}

TEST_F(BooleanCommands, BrokenInSelectionModeShattersEachSelectedOnce) {
    Shatterable(5);
    TOGGLE_SELECTION = 1;
    WorldObjectSelected[0] = WorldObjectSelected[1] = 1;
    ASSERT_TRUE(Run("BROKEN 0"));
    // Two objects of two pieces each, three untouched.
    EXPECT_EQ(s->nbObjects, 3 + 4);
    int selected = 0;
    for (int i = 0; i < s->nbObjects; i++) selected += WorldObjectSelected[i] == 1;
    EXPECT_EQ(selected, 4);
}

TEST_F(BooleanCommands, RefusedShatteringChangesNothing) {
    Shatterable(2);
    World(new CObject3D);  // no faces
    s->objects[2]->Env = 1;
    CObject3D *a = s->objects[0], *b = s->objects[1];
    const auto same = [&] { return s->nbObjects == 3 && s->objects[0] == a && s->objects[1] == b; };
    s->objects[0]->Env = 0;
    s->firstSelectedWorldObject = 0;
    EXPECT_FALSE(Run("BROKEN 4"));  // kind 0
    EXPECT_EQ(SimiliVoronoiIterations, 4);
    s->firstSelectedWorldObject = 9;
    EXPECT_FALSE(Run("BROKEN 1"));  // no such object
    EXPECT_FALSE(Run("BROKE 99 1"));
    EXPECT_FALSE(Run("BROKE -1 1"));
    EXPECT_FALSE(Run("BROKE 0 1"));  // kind 0
    EXPECT_TRUE(same());
    // A refused BROKEPATCH keeps the patch values it read, for the next
    // shattering; a refused BROKE leaves them too.
    const int iterations = SimiliVoronoiIterations;
    EXPECT_FALSE(Run("BROKEPATCH 0 1 3"));
    EXPECT_EQ(SimiliVoronoiPatchBroke, 0);
    EXPECT_EQ(SimiliVoronoiPatch, 1);
    EXPECT_EQ(SimiliVoronoiIterations, iterations);
    EXPECT_FALSE(Run("BROKE 0 1"));
    EXPECT_EQ(SimiliVoronoiPatchBroke, 0);
    EXPECT_EQ(SimiliVoronoiPatch, 1);
    EXPECT_TRUE(same());
    SimiliVoronoiPatch = SimiliVoronoiPatchBroke = -1;
    // Patch object missing, without faces, or the target itself.
    for (const char *line : {"BROKEPATCH 1 7 1", "BROKEPATCH 1 2 1", "BROKEPATCH 1 1 1"}) {
        SCOPED_TRACE(line);
        Run(line);
        EXPECT_TRUE(same());
        EXPECT_EQ(SimiliVoronoiPatch, -1);
        EXPECT_EQ(SimiliVoronoiPatchBroke, -1);
    }
    TOGGLE_ADDED = 1;
    s->firstSelectedWorldObject = 1;
    EXPECT_FALSE(Run("BROKEN 1"));
    EXPECT_FALSE(Run("BROKE 1 1"));
    EXPECT_FALSE(Run("BROKEPATCH 1 0 1"));
    EXPECT_TRUE(same());
    TOGGLE_ADDED = 0;
    TOGGLE_SELECTION = 1;
    EXPECT_FALSE(Run("BROKEN 1"));  // nothing selected
    EXPECT_TRUE(same());
}

// The pool's two scans over slots 0 .. BrokenNBTH - 1, each row a state of
// the slots: the first slot not busy, and whether any slot holds jobs.
TEST_F(BooleanCommands, PoolScansSeeOnlyThePoolsSlots) {
    const int saved = BrokenNBTH;
    struct Row {
        int pool;
        std::array<int, 4> busy, jobs;
        int free;
        bool working;
    };
    const Row rows[] = {
        {3, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, false},
        {3, {1, 0, 1, 0}, {0, 0, 2, 0}, 1, true},
        {3, {1, 1, 1, 0}, {0, 0, 0, 5}, -1, false},  // slot 3 is past the pool
        {4, {1, 1, 1, 0}, {0, 0, 0, 5}, 3, true},
    };
    for (const Row &r : rows) {
        BrokenNBTH = r.pool;
        for (int k = 0; k < 4; k++) {
            pws[k].busy.store((uint8_t)r.busy[k]);
            pws[k].jobs.store(r.jobs[k]);
        }
        EXPECT_EQ(busy_broken(), r.free) << r.pool;
        EXPECT_EQ(working_broken(), r.working) << r.pool;
    }
    for (int k = 0; k < 4; k++) pws[k].busy.store(0), pws[k].jobs.store(0);
    BrokenNBTH = saved;
}

// A piece cleaned in the space of the last shattered object comes back in
// that space: closed, the same volume, its scene layer kept; the other
// entry point shatters as the command's one does.
TEST_F(BooleanCommands, PieceCleanedInTheLastBoxAndTheSecondEntryPoint) {
    EXPECT_EQ(PostBoolCPS(nullptr), nullptr);
    CPSmini = MakeVector(-1, -2, -4);
    CPSmaxi = MakeVector(3, 2, 4);
    CPSmedi = MakeVector(1, 0, 0);
    CObject3D *piece = Box("P");
    piece->Group = 3;
    piece->Faces[0].Tag = 9;
    CObject3D *clean = PostBoolCPS(piece);
    ASSERT_NE(clean, nullptr);
    EXPECT_NE(clean, piece);
    EXPECT_EQ(clean->Group, 3);
    EXPECT_TRUE(BoolClosedTogether({clean}));
    EXPECT_NEAR(BoolWorldVolume({clean}), BoolWorldVolume({piece}), 1e-3);
    EditReleaseObject(clean);
    EditReleaseObject(piece);

    Shatterable(2);
    SimiliVoronoiIterations = 0;
    SimiliVoronoi(0);
    // Object 1 moved into slot 0; the two halves appended with flag 2.
    ASSERT_EQ(s->nbObjects, 3);
    EXPECT_EQ(WorldObjectSelected[1], 2);
    EXPECT_EQ(WorldObjectSelected[2], 2);
    EXPECT_NEAR(BoolWorldVolume({s->objects[1], s->objects[2]}), 8.0, 0.02);
}

TEST_F(BooleanCommands, BrokePatchPlacesFragmentsOnThePatch) {
    Shatterable(2);
    ASSERT_TRUE(Run("BROKEPATCH 0 1 0"));
    // Object 1 moved into slot 0; two fragments on its faces.
    ASSERT_EQ(s->nbObjects, 3);
    EXPECT_EQ(SimiliVoronoiPatch, -1);
    for (int i = 1; i < 3; i++) {
        EXPECT_EQ(WorldObjectSelected[i], 1);
        EXPECT_NEAR(s->objects[i]->Coo.x, 4.0f, 1.0f + 1e-3f);
    }
}

TEST_F(BooleanCommands, SplitAddedFromAScript) {
    CObject3D *box = Box("CRATE", 0, 3.0f);
    box->InverseOrientation();  // added objects are seen from inside
    Added(box);
    const char text[] =
        "{\n"
        "int n;\nint none;\nvector p;\nvector d;\n"
        "void OPEN()\n{\n"
        "  p.x = 3.5; p.y = 0.0; p.z = 0.0;\n"
        "  d.x = 1.0; d.y = 0.0; d.z = 0.0;\n"
        "  n = splitAdded(0, p, d, 1.0);\n"
        "  none = splitAdded(7, p, d, 1.0);\n"
        "}\n"
        "void LOOP()\n{\n}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *p = new Program();
    ASSERT_TRUE(ScriptLoadText(p, text, Translate, Class));
    p->open->intExecute(nullptr, nullptr);
    int n = -1, none = -1;
    for (int i = 0; i < p->nglobals; i++) {
        if (p->globals[i].name && strcmp(p->globals[i].name, "n") == 0) n = p->globals[i].int_value;
        if (p->globals[i].name && strcmp(p->globals[i].name, "none") == 0) none = p->globals[i].int_value;
    }
    p->Release();
    delete p;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(none, 0);
    ASSERT_EQ(s->nbAddedObjects, 3);
    // The source stays; the pieces keep its winding and meet at x = 3.5.
    const double whole = BoolWorldVolume({s->addedObjects[0]});
    const double v1 = BoolWorldVolume({s->addedObjects[1]}), v2 = BoolWorldVolume({s->addedObjects[2]});
    EXPECT_NEAR(v1 + v2, whole, 1e-3);
    EXPECT_NEAR(std::min(std::fabs(v1), std::fabs(v2)), 2.0, 1e-3);
    EXPECT_NEAR(std::max(std::fabs(v1), std::fabs(v2)), 6.0, 1e-3);
    for (int i = 1; i < 3; i++) {
        EXPECT_STREQ(s->addedObjects[i]->Name, "CRATE");
        EXPECT_TRUE(BoolClosedTogether({s->addedObjects[i]}));
    }

    // The normal is taken in the object's unit box as given: on a 4 x 1 x 1
    // bar the plane through (0.5, 0, 0) with N = (1, 1, 0) is the world
    // plane (x - 0.5) / 4 + y = 0, which leaves 1.53125 of the 4 on its
    // front side (x + y = 0.5 would leave 1.5).
    CObject3D *bar = new CObject3D;
    bar->Cube2(4.0f, 1.0f, 1.0f);
    bar->InverseOrientation();
    strcpy(bar->Name, "BAR");
    const int b = Added(bar);
    const std::string tilt = std::string("{\nint n;\nvector p;\nvector d;\nvoid OPEN()\n{\n") +
                             "  p.x = 0.5; p.y = 0.0; p.z = 0.0;\n  d.x = 1.0; d.y = 1.0; d.z = 0.0;\n" +
                             "  n = splitAdded(" + std::to_string(b) + ", p, d, 1.0);\n}\n" +
                             "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    p = new Program();
    ASSERT_TRUE(ScriptLoadText(p, tilt.c_str(), Translate, Class));
    p->open->intExecute(nullptr, nullptr);
    p->Release();
    delete p;
    ASSERT_EQ(s->nbAddedObjects, b + 3);
    const double t1 = std::fabs(BoolWorldVolume({s->addedObjects[b + 1]}));
    const double t2 = std::fabs(BoolWorldVolume({s->addedObjects[b + 2]}));
    EXPECT_NEAR(t1 + t2, 4.0, 1e-3);
    EXPECT_NEAR(std::min(t1, t2), 1.53125, 1e-3);
}

// Crossing spheres of 8 to 24 slices and turned boxes at centres drawn
// from a fixed seed, joined and intersected by the commands.
TEST_F(ClosedBooleans, DrawnSpheresAndTurnedBoxesByTheCommands) {
    PlacementDraws draw(154);
    const int spheres = 40, boxes = 15;
    for (int i = 0; i < spheres; i++) UnionAndCommonPart(draw.Sphere(), BY_COMMAND);
    for (int i = 0; i < boxes; i++) UnionAndCommonPart(draw.TurnedBox(), BY_COMMAND);
}

// Placements whose halves the clean-up, each run apart, left open: a weld
// in the order of world positions parting a short link of the curve where
// the halves meet (the first four), halves that differ near a sphere's
// pole, a point kept in one outline of a corner where three flat regions
// meet and dropped from the others, a pole whose two corners carry texture
// coordinates apart, and turned boxes. Run by a script, as generated code
// and interpreted.
TEST_F(ClosedBooleans, PlacementsLeftOpenBeforeFromAScript) {
    const CVector none = MakeVector(0, 0, 0);
    const Placement rows[] = {
        {22, MakeVector(0.61785841f, 0.805668235f, -0.349387646f), none},
        {10, MakeVector(-0.308878541f, -0.224178493f, -0.627479553f), none},
        {20, MakeVector(-0.660339117f, -0.453900039f, -0.921890438f), none},
        {22, MakeVector(-0.176424265f, 0.915779114f, 0.34330821f), none},
        {22, MakeVector(-0.715759754f, -0.368968725f, -0.420740724f), none},
        {24, MakeVector(-0.094314158f, -0.832983792f, -0.447901905f), none},
        {18, MakeVector(-0.23070085f, 0.0468251705f, -0.102348387f), none},
        {22, MakeVector(-0.268219233f, -0.302487254f, -0.0451976657f), none},
        {0, MakeVector(-0.319623411f, -0.208166242f, -0.461049259f), MakeVector(146.502365f, 170.809875f, -169.338547f)},
        {0, MakeVector(-0.384113312f, 0.70933032f, -0.877216518f), MakeVector(37.2056503f, -120.433456f, -60.2227478f)},
        {0, MakeVector(0.332393646f, -0.250675201f, -0.0599178076f), MakeVector(21.3698673f, -125.273949f, 52.2002296f)},
    };
    for (const Placement &p : rows)
        for (int mode : {GENERATED, INTERPRETED}) UnionAndCommonPart(p, mode);
}

// "BROKEN 2" on one closed sphere of 8 to 24 slices, or one turned box,
// placed from a fixed seed: every fragment is closed by itself and the
// fragments hold the solid's volume. The first row, a sphere of 20 slices,
// left a fragment with a gap between its cap and its cut part; it is also
// run by a script in both modes.
TEST_F(ClosedBooleans, ShatteredSpheresAndTurnedBoxesKeepEveryFragmentClosed) {
    std::vector<Placement> rows = {{20, MakeVector(0.126789093f, 0.801645994f, -0.0768070221f), MakeVector(0, 0, 0)}};
    PlacementDraws draw(17);
    const int spheres = 20, boxes = 10;
    for (int i = 0; i < spheres; i++) rows.push_back(draw.Sphere());
    for (int i = 0; i < boxes; i++) rows.push_back(draw.TurnedBox());
    for (size_t r = 0; r < rows.size(); r++)
        for (int mode : {BY_COMMAND, GENERATED, INTERPRETED}) {
            if (r > 0 && mode != BY_COMMAND) continue;
            const Placement &p = rows[r];
            SCOPED_TRACE(Describe(p) + (mode == BY_COMMAND ? "" : mode == GENERATED ? " (generated)" : " (interpreted)"));
            CObject3D *o = new CObject3D;
            if (p.slices > 0) o->Sphere(1.0f, p.slices);
            else o->Cube2(2.0f, 2.0f, 2.0f);
            o->Coo = p.c;
            o->Rot = p.turn;
            o->Env = 2;
            snprintf(o->Name, sizeof o->Name, "ROCK");
            World(o);
            s->firstSelectedWorldObject = 0;
            const double whole = BoolWorldVolume({o});
            if (mode == BY_COMMAND) ASSERT_TRUE(Run("BROKEN 2"));
            else ASSERT_TRUE(RunCommandScript("BROKEN 2", mode == GENERATED));
            ASSERT_GE(s->nbObjects, 2);
            double volume = 0;
            for (int i = 0; i < s->nbObjects; i++) {
                EXPECT_TRUE(BoolClosedTogether({s->objects[i]})) << "fragment " << i;
                volume += BoolWorldVolume({s->objects[i]});
            }
            EXPECT_NEAR(volume, whole, 0.01 * whole);
            EditQueueClean();
            EmptyScene(s);
            TOGGLE_SELECTION = 0;
        }
}

// "BROKEPATCH" places the fragments of a sphere on the faces of a patch far
// from the origin: each is closed where it is placed.
TEST_F(ClosedBooleans, FragmentsPlacedOnAFarPatchAreClosed) {
    PlacementDraws draw(3003);
    const int rows = 6;
    for (int r = 0; r < rows; r++) {
        const Placement p = draw.Sphere();
        SCOPED_TRACE(Describe(p));
        CObject3D *ball = new CObject3D, *patch = new CObject3D;
        ball->Sphere(1.0f, p.slices);
        ball->Coo = p.c;
        patch->Cube2(2.0f, 2.0f, 2.0f);
        patch->Coo = MakeVector(1000.0f, 500.0f, -250.0f);
        ball->Env = patch->Env = 2;
        World(ball);
        World(patch);
        const double whole = BoolWorldVolume({ball});
        ASSERT_TRUE(Run("BROKEPATCH 0 1 3"));
        ASSERT_GE(s->nbObjects, 3);
        double volume = 0;
        for (int i = 1; i < s->nbObjects; i++) {
            EXPECT_GT(s->objects[i]->Coo.x, 900.0f) << "fragment " << i;
            EXPECT_TRUE(BoolClosedTogether({s->objects[i]})) << "fragment " << i;
            volume += BoolWorldVolume({s->objects[i]});
        }
        EXPECT_NEAR(volume, whole, 0.01 * whole);
        EmptyScene(s);
        TOGGLE_SELECTION = 0;
    }
}

// "splitAdded" from a script (generated and interpreted) on added spheres
// of 8 to 24 slices, placed and cut through drawn points by drawn planes:
// both halves closed, holding the sphere's volume.
TEST_F(ClosedBooleans, SplitAddedSpheresGiveClosedHalvesFromAScript) {
    PlacementDraws draw(2140);
    const int splits = 8;
    for (int i = 0; i < splits; i++) {
        const Placement p = draw.Sphere(), plane = draw.Sphere();
        for (bool generated : {true, false}) {
            SCOPED_TRACE(Describe(p) + ", plane through " + Describe(plane) + (generated ? " (generated)" : " (interpreted)"));
            CObject3D *ball = new CObject3D;
            ball->Sphere(1.0f, p.slices);
            ball->Coo = p.c;
            ball->InverseOrientation();  // added objects are seen from inside
            snprintf(ball->Name, sizeof ball->Name, "BALL");
            Added(ball);
            std::ostringstream text;
            text << "{\nint n;\nvector p;\nvector d;\nvoid OPEN()\n{\n"
                 << "  p.x = " << 0.2f * plane.c.x << "; p.y = " << 0.2f * plane.c.y << "; p.z = " << 0.2f * plane.c.z
                 << ";\n  d.x = " << plane.turn.x + plane.c.y << "; d.y = " << plane.c.z << "; d.z = " << plane.c.x
                 << ";\n  n = splitAdded(0, p, d, 1.0);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
            CodegenInstall(generated);
            Program *program = new Program();
            ASSERT_TRUE(ScriptLoadText(program, text.str().c_str(), Translate, Class));
            program->open->intExecute(nullptr, nullptr);
            program->Release();
            delete program;
            CodegenInstall(true);
            ASSERT_EQ(s->nbAddedObjects, 3);
            const double whole = BoolWorldVolume({s->addedObjects[0]});
            EXPECT_NEAR(BoolWorldVolume({s->addedObjects[1]}) + BoolWorldVolume({s->addedObjects[2]}), whole,
                        0.01 * std::fabs(whole));
            for (int k = 1; k < 3; k++) EXPECT_TRUE(BoolClosedTogether({s->addedObjects[k]})) << "half " << k;
            EmptyScene(s);
        }
    }
}

// An operand that is not closed (a square sheet) keeps its open border
// through the union, and the fragments of a sphere open at a pole keep
// theirs: only the surface of closed solids is closed.
TEST_F(ClosedBooleans, OpenOperandsAndOpenFragmentsStayOpen) {
    CObject3D *sheet = new CObject3D, *box = new CObject3D;
    sheet->Plane(3.0f);
    box->Cube2(2.0f, 2.0f, 2.0f);
    sheet->Env = box->Env = 1;
    sheet->Rot = MakeVector(10.0f, 20.0f, 0.0f);
    World(sheet);
    World(box);
    s->firstSelectedWorldObject = 0;
    s->secondSelectedWorldObject = 1;
    ASSERT_TRUE(Run("BOOLEAN ADD"));
    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_FALSE(BoolClosedTogether({s->objects[0], s->objects[1]}));
    EXPECT_FALSE(BoolClosedTogether({s->objects[0]}));
    EmptyScene(s);

    // A sphere without the faces about its top pole.
    CObject3D ball;
    ball.Sphere(1.0f, 16);
    for (int f = 0; f < ball.nFaces; f++) {
        const CFace &F = ball.Faces[f];
        ball.Faces[f].Tag = F.p0->Stok.y + F.p1->Stok.y + F.p2->Stok.y > 2.7f ? 1 : 0;
    }
    CObject3D *o = ball.DuplicateSelected2(0);
    ball.Free();
    ASSERT_LT(o->nFaces, 16 * 16 * 2);
    o->Env = 2;
    World(o);
    ASSERT_FALSE(BoolClosedTogether({o}));
    s->firstSelectedWorldObject = 0;
    ASSERT_TRUE(Run("BROKEN 2"));
    int open = 0;
    for (int i = 0; i < s->nbObjects; i++) open += BoolClosedTogether({s->objects[i]}) ? 0 : 1;
    EXPECT_GT(open, 0);
    TOGGLE_SELECTION = 0;
}

TEST(BooleanCommandsThreads, UnionOnTwoWorkers) {
    EmptyScene(&Scene);
    EditStateReset();
    WOX *s = &Scene;
    CObject3D *a = new CObject3D, *b = new CObject3D;
    a->Sphere(1.0f, 12);
    b->Sphere(1.0f, 12);
    b->Coo.Init(0.8f, 0.3f, 0.1f);
    a->Env = b->Env = 1;
    EditAppendWorld(s, a);
    EditAppendWorld(s, b);
    s->firstSelectedWorldObject = 0;
    s->secondSelectedWorldObject = 1;
    const double va = BoolWorldVolume({a}), vb = BoolWorldVolume({b});
    BooleanAdd(s);
    ASSERT_EQ(s->nbObjects, 2);
    const double u = BoolWorldVolume({s->objects[0], s->objects[1]});
    EXPECT_GT(u, std::max(va, vb));
    EXPECT_LT(u, va + vb);
    EXPECT_TRUE(BoolClosedTogether({s->objects[0], s->objects[1]}));
    EmptyScene(s);
}

namespace {

// The same vertices (rest positions, bit for bit) and faces.
bool BoolSameMesh(const CObject3D *a, const CObject3D *b) {
    if (!a || !b) return a == b;
    if (a->nVertices != b->nVertices || a->nFaces != b->nFaces) return false;
    for (int v = 0; v < a->nVertices; v++)
        if (memcmp(&a->Vertices[v].Stok, &b->Vertices[v].Stok, sizeof(CVector)) != 0) return false;
    for (int f = 0; f < a->nFaces; f++) {
        const CFace &F = a->Faces[f], &G = b->Faces[f];
        if (F.i0 != G.i0 || F.i1 != G.i1 || F.i2 != G.i2) return false;
    }
    return true;
}

CObject3D *BoolOperand(CObject3D *o) {
    CObject3D *c = o->Duplicate2();
    c->Ghost = o->Ghost ? o->Ghost->Duplicate2() : nullptr;
    tagNL(c);
    return c;
}

// One half as the commands run it, alone on this thread.
CObject3D *BoolHalfAlone(CObject3D *first, CObject3D *second, int mode, float side, float bias) {
    CObject3D *x = BoolOperand(first), *y = BoolOperand(second);
    CBSPVolumic t;
    CObject3D *raw = t.Boolean(x, y, mode, side, bias);
    CObject3D *r = PostBool(raw);
    for (CObject3D *m : {x, y, raw})
        if (m) {
            m->Free();
            delete m;
        }
    return r;
}

}  // namespace

// The halves on their workers share the operands' working copies: the
// commands give what their halves give run one by one on private copies,
// with and without a ghost on either operand.
TEST(BooleanCommandsThreads, CommandsGiveTheirHalvesRunAlone) {
    const int kAdd = 0, kSub = 1, kCut = 2;
    for (int op : {kAdd, kSub, kCut})
        for (int ghostOn : {-1, 0, 1}) {
            SCOPED_TRACE(testing::Message() << "command " << op << " ghost on " << ghostOn);
            EmptyScene(&Scene);
            EditStateReset();
            GHOST_MANIA = 0;
            WOX *s = &Scene;
            CObject3D *o[2];
            for (int k = 0; k < 2; k++) {
                o[k] = new CObject3D;
                o[k]->Sphere(1.0f, 12);
                o[k]->Env = 1;
                snprintf(o[k]->Name, sizeof o[k]->Name, "S%d", k);
            }
            o[1]->Coo.Init(0.8f, 0.3f, 0.1f);
            if (ghostOn >= 0) {
                CObject3D *g = new CObject3D;
                g->Sphere(1.1f, 10);
                g->Coo = o[ghostOn]->Coo;
                o[ghostOn]->Ghost = g;
            }
            EditAppendWorld(s, o[0]);
            EditAppendWorld(s, o[1]);
            s->firstSelectedWorldObject = 0;
            s->secondSelectedWorldObject = 1;
            CObject3D *A = o[0], *B = o[1];
            std::vector<CObject3D *> want;
            if (op == kCut) {
                want.push_back(BoolHalfAlone(A, B, 2, -1.0f, 1.0f));
                want.push_back(B->Duplicate2());
                want.push_back(BoolHalfAlone(A, B, 1, -1.0f, 1.0f));
                WazaBool(s);
            } else {
                const int mode = op == kAdd ? 1 : 2;
                want.push_back(BoolHalfAlone(A, B, mode, -1.0f, -1.0f));
                want.push_back(BoolHalfAlone(B, A, mode, -1.0f, 1.0f));
                if (op == kAdd) BooleanAdd(s);
                else BooleanSub(s);
            }
            ASSERT_EQ(s->nbObjects, (int)want.size());
            for (size_t k = 0; k < want.size(); k++) {
                ASSERT_NE(want[k], nullptr);
                EXPECT_TRUE(BoolSameMesh(s->objects[k], want[k])) << "object " << k;
                want[k]->Free();
                delete want[k];
            }
            EmptyScene(s);
        }
}
