// The generator command script: primitives, placement, the number and
// colour registers, word splitting (one separator per word, empty words,
// END only as a first word), the colour gradient, the boolean statement,
// and texts that end early or carry overlong words.
#include "mesh/generator.h"

#include "closed_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct Result {
    CObject3D *m = nullptr;
    ~Result() {
        if (m) {
            m->Free();
            delete m;
        }
    }
    float Min(int axis) const {
        float v = 1e30f;
        for (int i = 0; i < m->nVertices; i++) v = std::min(v, (&m->Vertices[i].Stok.x)[axis]);
        return v;
    }
    float Max(int axis) const {
        float v = -1e30f;
        for (int i = 0; i < m->nVertices; i++) v = std::max(v, (&m->Vertices[i].Stok.x)[axis]);
        return v;
    }
};

// Runs a script on a fresh accumulator and takes the result.
void RunScript(const std::string &text, Result &r, CObject3D *o1 = nullptr, CObject3D *o2 = nullptr) {
    std::string copy = text;
    CGenerator g;
    g.ReadScript(&copy[0], o1, o2);
    EXPECT_EQ(copy, text);  // the text is only read
    r.m = g.pResObjet();
}

CObject3D *Box(float sx, float sy, float sz, float x, float y, float z) {
    CObject3D *m = new CObject3D;
    m->Cube2(sx, sy, sz);
    for (int i = 0; i < m->nVertices; i++) m->Vertices[i].Stok += MakeVector(x, y, z);
    m->CalculateNormals(-1);
    return m;
}

void Drop(CObject3D *m) {
    m->Free();
    delete m;
}

TEST(GeneratorScript, CubeAndEnd) {
    Result r;
    RunScript("OBJ CUBE 2 2 2 END ", r);
    ASSERT_EQ(r.m->nVertices, 24);
    EXPECT_EQ(r.m->nFaces, 12);
    for (int a = 0; a < 3; a++) {
        EXPECT_FLOAT_EQ(r.Min(a), -1);
        EXPECT_FLOAT_EQ(r.Max(a), 1);
    }
    EXPECT_NEAR(meshcheck::SignedVolume(*r.m), 8.0, 1e-5);
}

TEST(GeneratorScript, PlaneThenPosAndRot) {
    Result r;
    RunScript("OBJ PLANE 1 OBJ POS 0 5 0 END ", r);
    ASSERT_EQ(r.m->nVertices, 4);
    EXPECT_EQ(r.m->nFaces, 2);
    EXPECT_FLOAT_EQ(r.Min(1), 5);
    EXPECT_FLOAT_EQ(r.Max(1), 5);
    EXPECT_FLOAT_EQ(r.Min(0), -1);
    EXPECT_FLOAT_EQ(r.Max(2), 1);
    Result t;
    RunScript("OBJ CUBE 4 2 2 OBJ ROT 0 0 90 END ", t);  // x extent turned onto y
    EXPECT_NEAR(t.Max(1) - t.Min(1), 4, 1e-4);
    EXPECT_NEAR(t.Max(0) - t.Min(0), 2, 1e-4);
}

TEST(GeneratorScript, NumberRegisters) {
    struct Case {
        const char *script;
        float x;  // full x size of the cube built from A-registers
    } cases[] = {
        {"A0 MOV 2 A1 MUL A0 3 OBJ CUBE A1 1 1 END ", 6},
        {"A0 MOV 2 A1 MUL A0 3 A1 NEG A2 SUB 0 A1 OBJ CUBE A2 1 1 END ", 6},
        {"A0 MOV 2 A1 MUL A0 3 A1 NEG A2 MOV A1 A2 NEG A3 DIV A2 4 OBJ CUBE A3 1 1 END ", 1.5f},
        {"A0 ADD 1.5 2.5 OBJ CUBE A0 1 1 END ", 4},
        {"A0 MOV 3 A0 FOO A0 NEG A0 NEG OBJ CUBE A0 1 1 END ", 3},  // unknown operation: nothing
    };
    for (const Case &c : cases) {
        Result r;
        RunScript(c.script, r);
        ASSERT_EQ(r.m->nFaces, 12) << c.script;
        EXPECT_NEAR(r.Max(0) - r.Min(0), c.x, 1e-5) << c.script;
    }
    // RADIUS of an object into a register: a cube of side 2 has radius sqrt 3.
    Result r;
    RunScript("OBJ1 CUBE 2 2 2 A0 RADIUS OBJ1 OBJ CUBE A0 A0 A0 END ", r);
    EXPECT_NEAR(r.Max(0) - r.Min(0), std::sqrt(3.0f), 1e-4);
}

TEST(GeneratorScript, WordRules) {
    struct Case {
        const char *script;
        int faces;
        float ymid;
    } cases[] = {
        // The object statement RADIUS takes no further word: "OBJ" after it
        // starts the next statement.
        {"OBJ1 RADIUS OBJ CUBE 2 2 2 END ", 12, 0},
        // END in second place is an operation word doing nothing.
        {"OBJ1 END OBJ CUBE 2 2 2 END ", 12, 0},
        // Placement applies ...
        {"OBJ CUBE 2 2 2\nOBJ POS 0 5 0 END ", 12, 5},
        // ... unless an empty line shifts every following word by one.
        {"OBJ CUBE 2 2 2\n\nOBJ POS 0 5 0 END ", 12, 0},
        // The end of the text ends the run as END does.
        {"OBJ CUBE 2 2 2", 12, 0},
        {"OBJ CUBE 2 2 2 OBJ POS 0 5", 12, 0},  // a statement cut short is not run
        // A carriage return belongs to its word: "2\r" still reads as 2, "END\r" is no END.
        {"OBJ CUBE 2 2 2\r\nEND\r\nX OBJ POS 0 9 0 END ", 12, 9},
    };
    for (const Case &c : cases) {
        Result r;
        RunScript(c.script, r);
        ASSERT_EQ(r.m->nFaces, c.faces) << c.script;
        EXPECT_NEAR((r.Max(1) + r.Min(1)) / 2, c.ymid, 1e-5) << c.script;
    }
}

TEST(GeneratorScript, SlotsAndCopies) {
    CObject3D *cube = Box(2, 2, 2, 0, 0, 0);
    // DUPLICATE of an empty slot leaves the target as it was.
    Result r;
    RunScript("OBJ2 DUPLICATE OBJ3 OBJ DUPLICATE OBJ2 OBJ INVERSE END ", r, nullptr, cube);
    ASSERT_EQ(r.m->nFaces, 12);
    EXPECT_NEAR(meshcheck::SignedVolume(*r.m), -8.0, 1e-5);  // turned inside out
    EXPECT_NEAR(meshcheck::SignedVolume(*cube), 8.0, 1e-5);  // the input is untouched
    // TESSELATE, TAG_NT / TEXTURE / DUPLICATE_SELECTED.
    Result t;
    RunScript("OBJ CUBE 2 2 2 OBJ TESSELATE END ", t);
    EXPECT_EQ(t.m->nFaces, 48);
    Result s;
    RunScript("OBJ1 CUBE 2 2 2 OBJ1 TEXTURE 3 OBJ1 TAG_NT 3 OBJ DUPLICATE_SELECTED OBJ1 0 END ", s);
    EXPECT_EQ(s.m->nFaces, 12);
    for (int f = 0; f < s.m->nFaces; f++) EXPECT_EQ(s.m->Faces[f].nT, 3);
    // ADD merges two objects.
    Result a;
    RunScript("OBJ1 CUBE 2 2 2 OBJ2 CUBE 1 1 1 OBJ2 POS 5 0 0 OBJ ADD OBJ1 OBJ2 END ", a);
    EXPECT_EQ(a.m->nFaces, 24);
    EXPECT_FLOAT_EQ(a.Max(0), 5.5f);
    Drop(cube);
}

TEST(GeneratorScript, DiffuseGradient) {
    Result r;
    RunScript("RGB0 0 0 0 RGB1 1 0.5 0.25 OBJ CUBE 2 10 2 OBJ DIFFUSE Y 0 10 RGB0 RGB1 END ", r);
    ASSERT_EQ(r.m->nVertices, 24);
    for (int i = 0; i < r.m->nVertices; i++) {
        const CVertex &v = r.m->Vertices[i];
        const float k = v.Stok.y > 0 ? 0.5f : 0.0f;  // y = 5: the mean; y = -5: below lo
        EXPECT_FLOAT_EQ(v.Diffuse.r, k);
        EXPECT_FLOAT_EQ(v.Diffuse.g, 0.5f * k);
        EXPECT_FLOAT_EQ(v.Diffuse.b, 0.25f * k);
        EXPECT_FLOAT_EQ(v.Diffuse.a, 1.0f);
    }
    // Off the mean: y = 5 lies 10 / 25 of the way from lo -5 to hi 20.
    Result q;
    RunScript("RGB0 0 0 0 RGB1 1 1 1 OBJ CUBE 2 10 2 OBJ DIFFUSE Y -5 20 RGB0 RGB1 END ", q);
    for (int i = 0; i < q.m->nVertices; i++) {
        const CVertex &v = q.m->Vertices[i];
        EXPECT_NEAR(v.Diffuse.g, v.Stok.y > 0 ? 0.4f : 0.0f, 1e-6f);
    }
    // lo = hi: a step, never a division by zero.
    Result s;
    RunScript("RGB0 0 0 0 RGB1 1 1 1 OBJ CUBE 2 10 2 OBJ DIFFUSE Y 5 5 RGB0 RGB1 END ", s);
    for (int i = 0; i < s.m->nVertices; i++) {
        const CVertex &v = s.m->Vertices[i];
        EXPECT_FLOAT_EQ(v.Diffuse.r, v.Stok.y > 0 ? 1.0f : 0.0f);
    }
}

TEST(GeneratorScript, BooleanStatement) {
    CObject3D *a = Box(2, 2, 2, 0, 0, 0);
    CObject3D *b = Box(2, 2, 2, 1.0f, 0.25f, 0.35f);
    const double overlap = 1.0 * 1.75 * 1.65;
    // The second mode keeps what lies outside the other operand: the union.
    Result u;
    RunScript("SUB BOOLEEN OBJ1 OBJ2 OBJ ADD OBJ1 OBJ2 END ", u, a, b);
    EXPECT_NEAR(meshcheck::SignedVolume(*u.m), 16.0 - overlap, 1e-3);
    // "ADD" takes the complement of the other operand's solid: each keeps
    // what lies inside the other, the common part.
    Result i;
    RunScript("ADD BOOLEEN OBJ1 OBJ2 OBJ ADD OBJ1 OBJ2 END ", i, a, b);
    EXPECT_NEAR(meshcheck::SignedVolume(*i.m), overlap, 1e-3);
    // Disjoint operands: the union keeps both.
    CObject3D *far = Box(1, 1, 1, 5, 5, 5);
    Result d;
    RunScript("SUB BOOLEEN OBJ1 OBJ2 OBJ ADD OBJ1 OBJ2 END ", d, a, far);
    EXPECT_NEAR(meshcheck::SignedVolume(*d.m), 9.0, 1e-3);
    // One operand named twice: nothing happens.
    Result same;
    RunScript("SUB BOOLEEN OBJ1 OBJ1 OBJ DUPLICATE OBJ1 END ", same, a);
    EXPECT_EQ(same.m->nFaces, 12);
    EXPECT_NEAR(meshcheck::SignedVolume(*a), 8.0, 1e-5);
    Drop(a);
    Drop(b);
    Drop(far);
}

TEST(GeneratorScript, LongWordsAndParseScript) {
    // A 2,000-character word is cut to 1,023 characters and read as one word.
    const std::string longWord(2000, 'Q');
    Result r;
    RunScript(longWord + " CUBE 2 2 2 " + longWord + " POS 0 5 0 OBJ " + longWord + " 1 END ", r);
    ASSERT_EQ(r.m->nFaces, 12);
    EXPECT_NEAR((r.Max(1) + r.Min(1)) / 2, 5, 1e-5);
    std::string text = "AB  C\n" + longWord;
    int off = 0;
    EXPECT_STREQ(ParseScript(&text[0], &off), "AB");
    EXPECT_EQ(off, 3);
    EXPECT_STREQ(ParseScript(&text[0], &off), "");
    EXPECT_STREQ(ParseScript(&text[0], &off), "C");
    EXPECT_EQ(strlen(ParseScript(&text[0], &off)), 1023u);
    EXPECT_EQ(off, (int)text.size());
    EXPECT_STREQ(ParseScript(&text[0], &off), "");
    EXPECT_EQ(off, (int)text.size());
    // Word codes.
    EXPECT_EQ(WitchRes("OBJ3"), 2);
    EXPECT_EQ(WitchRes("A2"), 2021);
    EXPECT_EQ(WitchRes("Z"), 1113);
    EXPECT_EQ(WitchRes("RGB3"), 3004);
    EXPECT_EQ(WitchRes("SUB"), 5013);
    EXPECT_EQ(WitchRes("obj1"), -1);
    EXPECT_EQ(WitchOp("END"), -1);
    EXPECT_EQ(WitchOp("CUBE"), 1);
    EXPECT_EQ(WitchOp("BOOLEEN"), 10);
    EXPECT_EQ(WitchOp("DIFFUSE"), 20);
    EXPECT_EQ(WitchOp("MOV"), 25);
    EXPECT_EQ(WitchOp("cube"), 0);
}

// Each entry form fills the slots OBJ1 to OBJ4 with the meshes it is given,
// in order, and leaves the others empty: a copy of slot k gives box k
// (each of its own height) when the form took that many meshes, nothing
// otherwise.
TEST(GeneratorScript, EntryFormsFillTheSlotsInOrder) {
    CObject3D *box[4];
    for (int k = 0; k < 4; k++) box[k] = Box(1, 2.0f * (float)(k + 1), 1, 0, 0, 0);
    for (int given = 0; given <= 4; given++)
        for (int k = 1; k <= 4; k++) {
            SCOPED_TRACE(testing::Message() << given << " meshes, slot " << k);
            std::string text = "OBJ DUPLICATE OBJ" + std::to_string(k) + " END ";
            CGenerator g;
            switch (given) {
            case 0: g.ReadScript(&text[0]); break;
            case 1: g.ReadScript(&text[0], box[0]); break;
            case 2: g.ReadScript(&text[0], box[0], box[1]); break;
            case 3: g.ReadScript(&text[0], box[0], box[1], box[2]); break;
            default: g.ReadScript(&text[0], box[0], box[1], box[2], box[3]); break;
            }
            Result r;
            r.m = g.pResObjet();
            ASSERT_NE(r.m, nullptr);
            if (k > given) {
                EXPECT_EQ(r.m->nFaces, 0);
                continue;
            }
            ASSERT_EQ(r.m->nFaces, 12);
            Result own;
            own.m = box[k - 1]->Duplicate2();
            EXPECT_FLOAT_EQ(r.Max(1) - r.Min(1), own.Max(1) - own.Min(1));
            EXPECT_GT(own.Max(1) - own.Min(1), 0.9f * (float)k);
        }
    // The caller's meshes are not changed.
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(box[k]->nFaces, 12);
        Drop(box[k]);
    }
}

}  // namespace
