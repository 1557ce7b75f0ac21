// Stroke recognition: signatures of empty and degenerate drawings, the
// distance, recognition of sample strokes against stored shapes, self
// crossings, the template file, and a script registering its arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/prog.h"
#include "builtins/builtins_hosts.h"
#include "builtins/services_strokes.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "tests/script/script_test_util.h"

namespace {

// A drawing as the two point arrays of the built-ins, from polylines.
struct Drawing {
    // Both arrays hold three floats a point, with z left at 0. Segment i runs from start[3 * i] to
    // end[3 * i], so the two must grow together.
    std::vector<float> start, end;
    int count() const { return (int)start.size() / 3; }
    void Segment(float x1, float y1, float x2, float y2) {
        start.insert(start.end(), {x1, y1, 0.0f});
        end.insert(end.end(), {x2, y2, 0.0f});
    }
    // Joins consecutive points, so n points give n - 1 segments: {3, 1, 3, 5, 3, 9} gives
    // (3,1)-(3,5) and (3,5)-(3,9). A single point adds nothing, because the loop needs four floats
    // from i on.
    void Polyline(std::initializer_list<float> xy) {
        std::vector<float> p(xy);
        for (size_t i = 0; i + 3 < p.size(); i += 2) Segment(p[i], p[i + 1], p[i + 2], p[i + 3]);
    }
};

// The same drawing moved, scaled and slightly bent.
Drawing Variant(const Drawing &d, float sx, float sy, float ox, float oy, float wobble) {
    Drawing v;
    for (int i = 0; i < d.count(); i++) {
        float x1 = d.start[3 * i], y1 = d.start[3 * i + 1], x2 = d.end[3 * i], y2 = d.end[3 * i + 1];
        // Even segments lean by -wobble and odd ones by +wobble, in proportion to y. A joint
        // shared by two segments therefore splits: at y = 1 with wobble 0.04 and sx 3, the two
        // ends land 0.24 apart.
        float w1 = wobble * ((i % 2) ? 1.0f : -1.0f);
        v.Segment(ox + sx * (x1 + w1 * y1), oy + sy * y1, ox + sx * (x2 + w1 * y2), oy + sy * y2);
    }
    return v;
}

// Signatures that are to be compared need the same number of probes, since the bins of one
// signature add up to 11 * probes.
RecgSignature Signature(const Drawing &d, int probes = 400) {
    RecgSignature s;
    processrecg(d.start.data(), d.end.data(), d.count(), &s, probes);
    return s;
}

// The globals point into the drawing's vectors, so it must stay alive and must not grow while the
// built-ins read them.
void Register(Drawing &d) {
    recgstart = d.start.data();
    recgend = d.end.data();
    recgstartpoints = recgendpoints = d.count();
}

}  // namespace

TEST(Strokes, EmptyAndDegenerateDrawings) {
    Drawing empty, vertical;
    // All x are equal, so the drawing has no width to scale by. It is expected to sign just as the
    // empty drawing does.
    vertical.Polyline({3, 1, 3, 5, 3, 9});
    for (const Drawing *d : {&empty, &vertical}) {
        RecgSignature s = Signature(*d, 300);
        // All 11 * 300 = 3300 counts stay in bin 0: no probe finds anything.
        EXPECT_EQ(s.bin[0], 11 * 300);
        for (int j = 1; j < RECG_BINS; j++) EXPECT_EQ(s.bin[j], 0);
    }
    // A drawing far out at x above 10000 is scaled from x = 10000.
    Drawing far;
    far.Polyline({20000, 0, 20001, 1});
    Signature(far, 1);
    // processrecg leaves its scaled segments in the global lines. Here x becomes (20000 - 10000) /
    // (20001 - 10000), about 0.9999, where scaling from the drawing's own least x would give 0.
    EXPECT_NEAR(lines[0].a.x, 10000.0f / 10001.0f, 1e-4);
}

TEST(Strokes, RecognisesSampleStrokes) {
    struct Shape { const char *name; int label; Drawing d; };
    std::vector<Shape> shapes(5);
    shapes[0] = {"one", 1, {}};
    shapes[0].d.Polyline({0.2f, 0.2f, 0.6f, 0, 0.6f, 1});
    shapes[1] = {"seven", 7, {}};
    shapes[1].d.Polyline({0, 0, 1, 0, 0.4f, 1});
    shapes[2] = {"zero", 0, {}};
    shapes[2].d.Polyline({0.5f, 0, 1, 0.3f, 1, 0.7f, 0.5f, 1, 0, 0.7f, 0, 0.3f, 0.5f, 0});
    shapes[3] = {"four", 4, {}};
    shapes[3].d.Polyline({0.7f, 1, 0.7f, 0, 0, 0.7f, 1, 0.7f});
    shapes[4] = {"two", 2, {}};
    shapes[4].d.Polyline({0, 0.2f, 0.5f, 0, 1, 0.3f, 0, 1, 1, 1});
    for (size_t i = 0; i < shapes.size(); i++) {
        // Slot i holds shape i, and recgaffect turns the slot into its digit. All the slots are
        // filled before the first variant is compared.
        recgshapes[i] = Signature(shapes[i].d);
        recgaffect[i] = shapes[i].label;
        EXPECT_EQ(RecgDistance(recgshapes[i], recgshapes[i]), 0);
    }
    // Each row is sx, sy, ox, oy, wobble. Unequal scales and offsets must not matter, since a
    // signature is taken from the scaled drawing; the last value bends the strokes either way.
    const float variants[][5] = {{40, 60, 100, 200, 0.0f}, {3, 2, -5, 7, 0.04f}, {100, 100, 0, 0, -0.05f}};
    for (size_t i = 0; i < shapes.size(); i++)
        for (const auto &v : variants) {
            SCOPED_TRACE(shapes[i].name);
            RecgSignature h = Signature(Variant(shapes[i].d, v[0], v[1], v[2], v[3], v[4]));
            int best = -1, best_d = 0;
            for (size_t k = 0; k < shapes.size(); k++) {
                int d = RecgDistance(h, recgshapes[k]);
                // The first slot is taken unconditionally, then only a strictly smaller distance
                // replaces it, so a tie keeps the lower slot.
                if (best < 0 || d < best_d) best = (int)k, best_d = d;
            }
            EXPECT_EQ(recgaffect[best], shapes[i].label);
        }
}

TEST(Strokes, SelfCrossingsAndSlotText) {
    Variable p[SCRIPT_MAX_PARAMS];
    Drawing square, cross, zigzag;
    // The outline closes on its first point. Its segments meet only at their ends, and the
    // expected 0 shows that shared ends are not crossings.
    square.Polyline({0, 0, 1, 0, 1, 1, 0, 1, 0, 0});
    cross.Segment(0, 0, 1, 1);
    cross.Segment(0, 1, 1, 0);
    // The first segment (0,0)-(1,1) and the third (1,0)-(0,1) cross at (0.5, 0.5); the joints in
    // between do not count.
    zigzag.Polyline({0, 0, 1, 1, 1, 0, 0, 1});
    struct Case { Drawing *d; int crossings; };
    for (Case c : {Case{&square, 0}, Case{&cross, 1}, Case{&zigzag, 1}}) {
        Register(*c.d);
        p[0].int_value = c.d->count();
        EXPECT_EQ(script_recg_has_intersect(p), c.crossings);
    }
    // The buffer starts with other text, so the zeros below can only come from the call.
    char text[1024] = "junk";
    p[0].int_value = 8000;
    p[1].string_value = text;
    script_recg_get(p);
    EXPECT_STREQ(text, "0 0 0 0 0");
    // Compare before a slot is written, and against the slot just written.
    Register(square);
    p[0].int_value = 9;
    p[1].int_value = square.count();
    // Signs the registered square into slot 9. The compare below reads the same two parameters,
    // slot and segment count, so it measures the square against itself and gives 0.
    script_recg_calculate(p);
    EXPECT_EQ(script_recg_compare(p), 0);
    // Slots run from 0 to RECG_SLOTS - 1, so this is the first number past the end, and the answer
    // is -1 instead of a distance.
    p[0].int_value = RECG_SLOTS;
    EXPECT_EQ(script_recg_compare(p), -1);
}

TEST(Strokes, TemplateFile) {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/strokesXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    snprintf(str_directory_wox, sizeof(str_directory_wox), "%s", dir);
    Drawing d;
    // The file holds scaled coordinates: x from 2 to 4 and y from 5 to 9 both become 0 to 1, which
    // gives the row {0,0,1,1} below.
    d.Segment(2, 5, 4, 9);
    Register(d);
    Variable p[SCRIPT_MAX_PARAMS];
    // The parameters are the segment count, the number used in the file name, and the label. The
    // file's basedata lists them as label, then count.
    p[0].int_value = 1;
    p[1].int_value = 7;
    p[2].int_value = 3;
    EXPECT_EQ(script_recg_save(p), 0);
    // The second save replaces file_7.h but adds another line to each of the two header files,
    // which is why their lines are expected twice.
    EXPECT_EQ(script_recg_save(p), 0);
    std::string base = dir;
    EXPECT_EQ(ReadTextFile(base + "/file_7.h"),
              "int basedata_7[2]={ 3, 1 };\nfloat vects_7[1][4]={\n{0.000,0.000,1.000,1.000}\n};\n");
    EXPECT_EQ(ReadTextFile(base + "/fileheader.h"),
              "\t\t#include \"numbs/file_7.h\"\n\t\t#include \"numbs/file_7.h\"\n");
    EXPECT_EQ(ReadTextFile(base + "/fileheaderproc.h"),
              "\t\tregisterkey(7,basedata_7,vects_7);\n\t\tregisterkey(7,basedata_7,vects_7);\n");
    p[0].int_value = 0;
    p[1].int_value = 8;
    EXPECT_EQ(script_recg_save(p), 0);
    EXPECT_EQ(ReadTextFile(base + "/file_8.h"), "int basedata_8[2]={ 3, 0 };\nfloat vects_8[0][4]={\n};\n");
    // An empty template is written before any array is registered; segments
    // are not.
    float *saved_start = recgstart;
    recgstart = nullptr;
    // The count goes into the file as given, even when negative, and no rows follow. With nothing
    // to read from the arrays, the save succeeds although recgstart is null.
    p[0].int_value = -2;
    p[1].int_value = 9;
    EXPECT_EQ(script_recg_save(p), 0);
    EXPECT_EQ(ReadTextFile(base + "/file_9.h"), "int basedata_9[2]={ 3, -2 };\nfloat vects_9[-2][4]={\n};\n");
    // One segment would have to be read from the missing array, so this save fails.
    p[0].int_value = 1;
    p[1].int_value = 10;
    EXPECT_EQ(script_recg_save(p), -1);
    recgstart = saved_start;
    // Back to the empty template that was saved without error above, so that only the missing
    // folder can make the last save fail.
    p[0].int_value = 0;
    p[1].int_value = 8;
    // rmdir removes only an empty folder, so the written files have to go first.
    remove((base + "/file_9.h").c_str());
    for (const char *f : {"/file_7.h", "/file_8.h", "/fileheader.h", "/fileheaderproc.h"})
        remove((base + f).c_str());
    rmdir(dir);
    // A folder that does not exist: the failure is the result.
    snprintf(str_directory_wox, sizeof(str_directory_wox), "%s", "/nonexistent/folder");
    EXPECT_EQ(script_recg_save(p), -1);
    str_directory_wox[0] = 0;
}

TEST(Strokes, ScriptRegistersItsArrays) {
    // Elements 0 to 2 are the first point and 3 to 5 the second; the script sets x and y alone.
    // The segments (0,0)-(1,1) and (0,1)-(1,0) cross once, so x becomes 1, and d is 0 because slot
    // 40 was signed from the same arrays.
    const char script[] =
        "{\n"
        "float st[6];\n"
        "float en[6];\n"
        "int d;\n"
        "int x;\n"
        "int lab;\n"
        "void OPEN()\n{\n}\n"
        "void LOOP()\n"
        "{\n"
        "  st[0] = 0.0;\n"
        "  st[1] = 0.0;\n"
        "  en[0] = 1.0;\n"
        "  en[1] = 1.0;\n"
        "  st[3] = 0.0;\n"
        "  st[4] = 1.0;\n"
        "  en[3] = 1.0;\n"
        "  en[4] = 0.0;\n"
        "  patternSetting(200);\n"
        "  patternRegister(\"st\",\"en\");\n"
        "  patternCalculate(40,2);\n"
        "  patternSetAffect(40,8);\n"
        "  d = patternCompare(40,2);\n"
        "  x = patternHasIntersections(2);\n"
        "  lab = patternGetAffect(40);\n"
        "}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *program = LoadWithTableAndLoop(script);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(DebugCount(), 0);
    auto global = [program](const char *name) { return ProgramGlobal(program, name)->int_value; };
    EXPECT_EQ(global("d"), 0);
    EXPECT_EQ(global("x"), 1);
    EXPECT_EQ(global("lab"), 8);
    int total = 0;
    for (int j = 0; j < RECG_BINS; j++) total += recgshapes[40].bin[j];
    EXPECT_EQ(total, 11 * 200);
    // At least one count has left bin 0, which tells a real signature from that of an empty
    // drawing.
    EXPECT_LT(recgshapes[40].bin[0], 11 * 200);
    program->Release();
    delete program;
    recgstart = recgend = nullptr;
    // The script's patternSetting(200) outlives its program, so the probe count is put back for
    // the tests that follow.
    NBRECG = 2000;
    CleanDebug();
}

// A registration holds the arrays' own segments, however many a call asks
// for, and goes with its program: programs run and are released in turn,
// the second calculating and comparing before it registers its own arrays.
TEST(Strokes, RegistrationsHoldTheirArraysAndGoWithTheirProgram) {
    const std::string head = "{\nfloat st[6];\nfloat en[6];\nint d;\nint x;\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n"
                             "  st[0] = 0.0;\n  st[1] = 0.0;\n  en[0] = 1.0;\n  en[1] = 1.0;\n"
                             "  st[3] = 0.0;\n  st[4] = 1.0;\n  en[3] = 1.0;\n  en[4] = 0.0;\n  patternSetting(200);\n";
    const std::string tail = "}\nvoid CLOSE()\n{\n}\n}\n";
    Drawing cross;
    cross.Segment(0, 0, 1, 1);
    cross.Segment(0, 1, 1, 0);
    // Taken with 200 probes to match the patternSetting(200) in head; otherwise the bins could not
    // be equal.
    const RecgSignature expected = Signature(cross, 200);
    // A copy, not a reference: the second row must leave slot 61 as it was, and a reference would
    // compare the slot with itself.
    const RecgSignature before = recgshapes[61];
    // Slot -1 marks the row that must sign nothing. There the compare answers -1 and the crossing
    // count is 0, for want of registered arrays.
    const struct {
        const char *calls;
        int slot, d, x;
        const char *what;
    } rows[] = {
        {"  patternRegister(\"st\",\"en\");\n  patternCalculate(60,50);\n  d = patternCompare(60,300);\n"
         "  x = patternHasIntersections(50);\n",
         60, 0, 1, "50 segments asked of arrays of 2: the 2 are signed"},
        {"  patternCalculate(61,2);\n  d = patternCompare(60,2);\n  x = patternHasIntersections(2);\n", -1, -1, 0,
         "the released program's arrays are registered no more"},
        {"  patternRegister(\"st\",\"en\");\n  patternCalculate(62,2);\n  d = patternCompare(60,2);\n"
         "  x = patternHasIntersections(2);\n",
         62, 0, 1, "the next program's own arrays"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        Program *program = LoadWithTableAndLoop((head + r.calls + tail).c_str());
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(ProgramGlobal(program, "d")->int_value, r.d);
        EXPECT_EQ(ProgramGlobal(program, "x")->int_value, r.x);
        const RecgSignature &got = r.slot >= 0 ? recgshapes[r.slot] : recgshapes[61];
        const RecgSignature &want = r.slot >= 0 ? expected : before;
        for (int j = 0; j < RECG_BINS; j++) EXPECT_EQ(got.bin[j], want.bin[j]) << j;
        // Releasing inside the loop is what the second row depends on: it has to start with the
        // first program's arrays already forgotten.
        program->Release();
        delete program;
    }
    EXPECT_EQ(recgstart, nullptr);
    EXPECT_EQ(recgend, nullptr);
    NBRECG = 2000;
    CleanDebug();
}

TEST(Strokes, BuiltInDigitTemplates) {
    const int labels[RECG_TEMPLATES] = {1, 1, 1, 1, 1, 6, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6,
                                        6, 7, 5, 7, 7, 7, 8, 8, 8, 9, 9, 9, 9, 0, 0, 2, 1, 7, 5, 9, 5, 5, 1, 6,
                                        6, 6, 7, 6, 9, 9, 6, 2, 2, 9, 9, 6, 2, 6, 7, 9, 4, 9, 2, 6, 7, 7, 7, 7};
    const int counts[RECG_TEMPLATES] = {8,  6,  7,  7,  3,  8,  10, 10, 12, 11, 12, 13, 11, 10, 11, 16, 10, 13,
                                        14, 13, 10, 10, 13, 12, 12, 10, 11, 12, 10, 11, 15, 16, 17, 12, 14, 11,
                                        10, 11, 10, 10, 9,  8,  7,  14, 9,  9,  7,  10, 10, 8,  10, 8,  9,  7,
                                        10, 8,  7,  9,  9,  9,  9,  8,  7,  9,  12, 13, 10, 10, 13, 14, 14, 13};
    int single = 0;
    for (int n = 0; n < RECG_TEMPLATES; n++) {
        const RecgTemplate &t = recg_templates[n];
        // These checks stop the test on a mismatch, because counts[n] bounds the reads of t.vects
        // below.
        ASSERT_EQ(t.basedata[0], labels[n]) << n;
        ASSERT_EQ(t.basedata[1], counts[n]) << n;
        // The starting values lie outside 0 to 1 on the wrong side, so the first segment replaces
        // them all.
        float minx = 2, maxx = -1, miny = 2, maxy = -1;
        bool connected = true;
        for (int i = 0; i < counts[n]; i++) {
            const float *v = t.vects[i];
            minx = std::min({minx, v[0], v[2]});
            maxx = std::max({maxx, v[0], v[2]});
            miny = std::min({miny, v[1], v[3]});
            maxy = std::max({maxy, v[1], v[3]});
            // A template is one stroke if each segment starts exactly where the one before ended;
            // there is no tolerance.
            if (i > 0 && (v[0] != t.vects[i - 1][2] || v[1] != t.vects[i - 1][3])) connected = false;
        }
        single += connected;
        EXPECT_EQ(minx, 0.0f) << n;
        EXPECT_EQ(miny, 0.0f) << n;
        EXPECT_EQ(maxy, 1.0f) << n;
        // Template 5 is the one exception to the full width: it reaches only 0.972.
        EXPECT_EQ(maxx, n == 5 ? 0.972f : 1.0f) << n;
    }
    // The other 17 of the 72 templates have at least one gap between segments.
    EXPECT_EQ(single, 55);
    const float four[3][4] = {{0, 0, 0.465f, 0.407f}, {0.465f, 0.407f, 1, 0.711f}, {1, 0.711f, 1, 1}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 4; k++) EXPECT_EQ(recg_templates[4].vects[i][k], four[i][k]);
    EXPECT_EQ(recg_templates[41].vects[6][0], 0.582f);
    EXPECT_EQ(recg_templates[41].vects[5][3], 1.0f);
}

TEST(Strokes, SetNumbersLoadsTemplatesThatRecogniseDrawnDigits) {
    NBRECG = 500;
    Variable p[SCRIPT_MAX_PARAMS];
    EXPECT_EQ(script_recg_setnumbers(p), RECG_TEMPLATES);
    // lines and NB still hold the template loaded last, number 71, which has 13 segments. Its
    // coordinates already span 0 to 1, so scaling leaves the last end point as it is in the table.
    EXPECT_EQ(NB, 13);
    EXPECT_FLOAT_EQ(lines[12].b.x, recg_templates[71].vects[12][2]);
    for (int n = 0; n < RECG_TEMPLATES; n++) {
        EXPECT_EQ(recgaffect[n], recg_templates[n].basedata[0]);
        int total = 0;
        for (int j = 0; j < RECG_BINS; j++) total += recgshapes[n].bin[j];
        EXPECT_EQ(total, 11 * 500) << n;
    }
    // Each template drawn again larger, moved and slightly bent (as a hand
    // would) is read as its digit.
    int right = 0;
    for (int n = 0; n < RECG_TEMPLATES; n++) {
        const RecgTemplate &t = recg_templates[n];
        Drawing d;
        for (int i = 0; i < t.basedata[1]; i++) d.Segment(t.vects[i][0], t.vects[i][1], t.vects[i][2], t.vects[i][3]);
        // NBRECG must be passed: the stored templates were signed with 500 probes, not with the
        // default 400.
        RecgSignature h = Signature(Variant(d, 120, 160, 35, -20, 0.015f), NBRECG);
        int best = 0, best_d = RecgDistance(h, recgshapes[0]);
        for (int k = 1; k < RECG_TEMPLATES; k++) {
            int dk = RecgDistance(h, recgshapes[k]);
            if (dk < best_d) best = k, best_d = dk;
        }
        // Labels are compared, not slots, so the nearest may be another template of the same
        // digit. Up to four misses are allowed below.
        right += recgaffect[best] == t.basedata[0];
    }
    EXPECT_GE(right, 68) << right << " of 72";
    // The hand-drawn samples of the test above, against the built-in set.
    struct Sample { int label; std::initializer_list<float> xy; } samples[] = {
        {7, {0, 0, 1, 0, 0.4f, 1}},
        {2, {0, 0.2f, 0.5f, 0, 1, 0.3f, 0, 1, 1, 1}},
        {0, {0.5f, 0, 1, 0.3f, 1, 0.7f, 0.5f, 1, 0, 0.7f, 0, 0.3f, 0.5f, 0}},
    };
    for (const Sample &s : samples) {
        Drawing d;
        d.Polyline(s.xy);
        RecgSignature h = Signature(d, NBRECG);
        int best = 0, best_d = RecgDistance(h, recgshapes[0]);
        for (int k = 1; k < RECG_TEMPLATES; k++) {
            int dk = RecgDistance(h, recgshapes[k]);
            if (dk < best_d) best = k, best_d = dk;
        }
        EXPECT_EQ(recgaffect[best], s.label);
    }
    NBRECG = 2000;
    // The slots are shared by all the tests in this program, so the loaded digits are cleared
    // again.
    memset(recgshapes, 0, sizeof recgshapes);
    memset(recgaffect, 0, sizeof recgaffect);
}

// The template rows as a scene script calls them: the built-in digits
// loaded, a slot's text read back and an empty template written.
TEST(Strokes, ScriptLoadsReadsAndSavesTemplates) {
    char dir[] = "/tmp/strokesXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    snprintf(str_directory_wox, sizeof(str_directory_wox), "%s", dir);
    NBRECG = 500;
    // With no arrays registered, the script's patternSaveShape(0,11,3) can still succeed, since a
    // template of 0 segments reads none.
    recgstart = recgend = nullptr;
    const char script[] =
        "{\n"
        "char s[1024];\n"
        "int n;\n"
        "int w;\n"
        "void OPEN()\n{\n}\n"
        "void LOOP()\n"
        "{\n"
        "  n = patternSetNumbers();\n"
        "  patternGet(40,s);\n"
        "  w = patternSaveShape(0,11,3);\n"
        "}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *program = LoadWithTableAndLoop(script);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(DebugCount(), 0);
    EXPECT_EQ(ProgramGlobal(program, "n")->int_value, RECG_TEMPLATES);
    EXPECT_EQ(ProgramGlobal(program, "w")->int_value, 0);
    EXPECT_EQ(recgaffect[40], recg_templates[40].basedata[0]);
    // The text is the one the host writes for the loaded slot, not empty.
    char text[1024] = "";
    // Asks the host function directly for the same slot 40, so the script's string is checked
    // against it and not against fixed numbers. This has to happen before the program is released,
    // as the string is one of its globals.
    Variable p[SCRIPT_MAX_PARAMS];
    p[0].int_value = 40;
    p[1].string_value = text;
    script_recg_get(p);
    EXPECT_STREQ(ProgramGlobal(program, "s")->string_value, text);
    EXPECT_STRNE(text, "0 0 0 0 0");
    const std::string base = dir;
    EXPECT_EQ(ReadTextFile(base + "/file_11.h"), "int basedata_11[2]={ 3, 0 };\nfloat vects_11[0][4]={\n};\n");
    program->Release();
    delete program;
    for (const char *f : {"/file_11.h", "/fileheader.h", "/fileheaderproc.h"}) remove((base + f).c_str());
    rmdir(dir);
    str_directory_wox[0] = 0;
    NBRECG = 2000;
    memset(recgshapes, 0, sizeof recgshapes);
    memset(recgaffect, 0, sizeof recgaffect);
    CleanDebug();
}
