// The outline editor's built-ins: called from a script through scriptrun,
// the interaction step with injected mouse and key state, the sweeps and
// extrusions into the scene, the six object transfers, the forms file under
// the executable folder, and the drawing read back from a real OpenGL
// context.
#include "tests/edit/edit_fixture.h"
#include "tests/render/gl_test_window.h"

#include "app/prog.h"
#include "edit/form_editor.h"
#include "mesh/form.h"
#include "mesh/form_sweep.h"
#include "mesh/forms_file.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "builtins/builtins_form_objects.h"
#include "builtins/builtins_hosts.h"
#include "script/host_helpers.h"
#include "builtins/translate.h"
#include "script/script_load.h"
#include "script/script_types.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// --- From a script ---------------------------------------------------------------

// Runs with generated code, or every statement in the interpreter.
std::map<std::string, std::string> RunScript(const std::string &globals, const std::string &body,
                                             bool interpret = false) {
    // mkdtemp replaces the XXXXXX in place, so the array must be writable. Each run gets its own
    // folder, and parallel test processes do not share a script file.
    char dir[] = "/tmp/formsXXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/s.txt";
    FILE *f = fopen(path.c_str(), "w");
    // The globals come first inside the outer braces, then OPEN holds the body. LOOP and CLOSE
    // stay empty, so the values printed afterwards are those OPEN left.
    fprintf(f, "{\n%s\nvoid OPEN()\n{\n%s\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n", globals.c_str(),
            body.c_str());
    fclose(f);
    // Standard error is joined to standard output, so a diagnostic also arrives through the pipe.
    // It has no " = " in it and is then reported as a test failure below instead of being lost.
    const std::string cmd =
        std::string(ENGINE_BINARY_DIR) + "/tools/scriptrun " + path + (interpret ? " --interpret" : "") + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::map<std::string, std::string> out;
    char line[4096];
    while (p && fgets(line, sizeof line, p)) {
        std::string s(line);
        const size_t eq = s.find(" = ");
        if (eq == std::string::npos) {
            ADD_FAILURE() << "scriptrun: " << s;
            continue;
        }
        // The length leaves out the line ending. For "r = 4\n", eq is 1, the value starts at 4 and
        // the last kept character is at 4, so the length is 4 - 1 - 2 = 1. An empty value gives
        // length 0, since the last kept character is then the space after the equals sign.
        out[s.substr(0, eq)] = s.substr(eq + 3, s.find_last_not_of("\r\n") - eq - 2);
    }
    // A pipe that failed to open counts as -1, so it fails the same check as a non-zero exit
    // status.
    EXPECT_EQ(p ? pclose(p) : -1, 0);
    // The file goes first because rmdir removes only an empty folder.
    remove(path.c_str());
    rmdir(dir);
    return out;
}

// Runs one long script in which later calls depend on the groups made by earlier ones, then
// compares the printed globals as text. Inserting or moving a creating call shifts the group
// numbers used after it.
TEST(FormScript, BuiltinsFromAScript) {
    const std::string globals =
        "int r;\nint rayon0;\nint rayon7;\nint def;\nint misc;\nint groups;\nint nUnion;\nint nSub;\nint nAdd;\n"
        "int nCircle;\nint afterDel;\nint afterDelPast;\nint newIndex;\nint nOld;\nint selNum;\nint tagged;\n"
        "int refused;\nint wo;\nint wo2;\nint shape;\nint tex;\nint none;\nint reset;\nint rayonReset;\n"
        "vector v;\nfloat px;\nfloat len;\nfloat lenOut;\nfloat oldLen;\nint nAfterDelPoint;\n";
    // Groups are numbered in order of creation: 0 the quad, 1 the hand-set square from (0,0) to
    // (2,2), 2 the merge, 3 the subtraction, 4 the sum, 5 the circle. Selecting an outline turns
    // the previously selected one into the old outline, so selecting 0 and then 1 supplies both
    // operands, and selecting 2 and then 3 leaves the union as the old one.
    const std::string body = R"(
rayon0=formsGetRAYON();
formsSetRAYON(7);
rayon7=formsGetRAYON();
formsSetDEF(12);
def=formsGetDEF();
formsSetMISC(3);
misc=formsGetMISC();
formsSetRAYON(1);
formCreateQuad();
formNewForms();
formNewFormFromIndex(1);
formSetNumberOfPointsFromIndex(1,0,4);
v.x=0; v.y=0; v.z=0; formSetPointFromIndex(1,0,0,v);
v.x=2; v.y=0; formSetPointFromIndex(1,0,1,v);
v.x=2; v.y=2; formSetPointFromIndex(1,0,2,v);
v.x=0; v.y=2; formSetPointFromIndex(1,0,3,v);
formSelect(0,0);
formSelect(1,0);
formsMerge();
formsSubtract();
formsAdd();
formSelect(2,0);
nUnion=formSelectedNB(0,0,0);
formSelect(3,0);
nSub=formSelectedNB(0,0,0);
nOld=formOldNB(0,0,0);
formSelect(4,0);
nAdd=formSelectedNB(0,0,0);
formCreateCircle();
formSelect(5,0);
nCircle=formSelectedNB(0,0,0);
formSelectedGetPoint(0,v);
px=v.x;
formSelectedSetLen(0,2.5);
len=formSelectedGetLen(0);
lenOut=formSelectedGetLen(99);
oldLen=formOldGetLen(0);
formDelPointFromIndex(5,0,3);
nAfterDelPoint=formSelectedNB(0,0,0);
formTag();
tagged=formGetFormNumber(0,0);
groups=formGetNBForms();
formSetNumberOfPointsFromIndex(0,0,5000);
formSelect(0,0);
refused=formSelectedNB(0,0,0);
wo=formsUploadObjectExtrude();
wo2=formsUploadObjectExtrudeAll();
shape=formsUploadShape();
tex=getTextureSelectedIndex();
none=uploadAddedToScene(0);
formNewFormFromIndex(0);
formNewFormFromIndex(0);
newIndex=formNewFormFromIndex(0);
formDelete(-1);
afterDel=formGetNBForms();
formDelete(afterDel);
afterDelPast=formGetNBForms();
selNum=formSelectedNum();
formsReset();
reset=formGetNBForms();
rayonReset=formsGetRAYON();
)";
    std::map<std::string, std::string> g = RunScript(globals, body);
    EXPECT_EQ(g["rayon0"], "4");
    EXPECT_EQ(g["rayon7"], "7");
    EXPECT_EQ(g["def"], "12");
    EXPECT_EQ(g["misc"], "3");
    EXPECT_EQ(g["nUnion"], "8");  // two overlapping squares
    EXPECT_EQ(g["nSub"], "6");    // the L-shape
    EXPECT_EQ(g["nOld"], "8");    // the old outline is the union
    EXPECT_EQ(g["nAdd"], "8");    // both lists, nothing straight
    // The circle takes its point count from the DEF parameter, set to 12 at the top of the script.
    // Deleting point 3 later leaves the 11 checked below.
    EXPECT_EQ(g["nCircle"], "12");
    EXPECT_EQ(g["px"], "1");
    EXPECT_EQ(g["len"], "2.5");
    // Index 99 is past the circle's 12 points, and the read gives 0.
    EXPECT_EQ(g["lenOut"], "0");
    EXPECT_EQ(g["oldLen"], "1");
    EXPECT_EQ(g["nAfterDelPoint"], "11");
    EXPECT_EQ(g["tagged"], "1");
    EXPECT_EQ(g["groups"], "6");
    // A count of 5000 is over the limit of 4,096 points, so the call leaves the quad with its 4
    // points.
    EXPECT_EQ(g["refused"], "4");
    // The two extrusions return the indexes of the new scene objects, 0 and then 1, which shows
    // that the scene started empty.
    EXPECT_EQ(g["wo"], "0");
    EXPECT_EQ(g["wo2"], "1");
    EXPECT_EQ(g["shape"], "0");
    EXPECT_EQ(g["tex"], "0");
    EXPECT_EQ(g["none"], "0");
    EXPECT_EQ(g["newIndex"], "3");  // a group of 3 outlines before the call
    // Index -1 does delete a group: 6 become 5. The following call passes 5, one past the last
    // index 4, and changes nothing.
    EXPECT_EQ(g["afterDel"], "5");
    EXPECT_EQ(g["afterDelPast"], "5");
    EXPECT_EQ(g["reset"], "0");
    EXPECT_EQ(g["rayonReset"], "4");
}

// An extruded outline's faces follow its direction: the quad and its
// inverse give the first (cap) face opposite normals, one looking out of
// the prism and one into it.
TEST(FormScript, ExtrudedFacesFollowTheOutlinesDirection) {
    const std::string globals = "int wo1;\nint wo2;\nfloat ny1;\nfloat ny2;\n";
    const std::string body = R"(
formCreateQuad();
formSelect(0,0);
wo1=formsUploadObjectExtrude();
ny1=getObjectFaceNormalWnY(wo1,0);
formInvert();
wo2=formsUploadObjectExtrude();
ny2=getObjectFaceNormalWnY(wo2,0);
)";
    // The same script runs through both execution paths, because the face normal must not depend
    // on how the statements are executed.
    for (bool interpret : {false, true}) {
        SCOPED_TRACE(interpret ? "interpreted" : "generated");
        std::map<std::string, std::string> g = RunScript(globals, body, interpret);
        EXPECT_EQ(g["wo1"], "0");
        // formInvert changes the selected outline itself, so the second extrusion uses the
        // reversed points and becomes object 1.
        EXPECT_EQ(g["wo2"], "1");
        EXPECT_EQ(g["ny1"], "-1");  // counter-clockwise: into the prism
        EXPECT_EQ(g["ny2"], "1");
    }
}

// The point, transform and copy built-ins of the selected outline, from a
// script: each row a global the script read back after the call.
TEST(FormScript, PointTransformAndCopyBuiltins) {
    const std::string globals =
        "vector v;\nfloat gpx;\nfloat gpy;\nfloat opx;\nfloat qpx;\nfloat spx;\nfloat spy;\nfloat tpx;\nfloat tpy;\n"
        "float scx;\nfloat scy;\nfloat rox;\nfloat roy;\nfloat inx;\nfloat iny;\nint groups;\nfloat cpx;\nfloat cpy;\n"
        "int nsub;\nfloat sbx;\nint nsp;\nfloat spiralx;\nfloat cox;\nint r;\n";
    // The copy becomes group 2, the subdivision group 3 and the spiral group 4. The outline is
    // tagged 1, meaning open, before formSubdivise: 3 open points have 2 segments and give 4
    // corner points, with no segment from the last point back to the first.
    const std::string body = R"(
r=0;
formCreateQuad();
formNewForms();
formNewFormFromIndex(1);
formSetNumberOfPointsFromIndex(1,0,3);
v.x=1; v.y=0; formSetPointFromIndex(1,0,0,v);
v.x=3; v.y=0; formSetPointFromIndex(1,0,1,v);
v.x=3; v.y=2; formSetPointFromIndex(1,0,2,v);
formGetPointFromIndex(1,0,2,v);
gpx=v.x; gpy=v.y;
formSelect(0,0);
formSelect(1,0);
formOldGetPoint(1,v);
opx=v.x;
formGetPointFromIndex(0,0,1,v);
qpx=v.x;
r=r+formSelectedSetPoint(0,5,6);
formGetPointFromIndex(1,0,0,v);
spx=v.x; spy=v.y;
r=r+formTranslateVertex(0,1,-1);
formGetPointFromIndex(1,0,0,v);
tpx=v.x; tpy=v.y;
r=r+formScale(2,0.5);
formGetPointFromIndex(1,0,2,v);
scx=v.x; scy=v.y;
r=r+formRotate(90);
formGetPointFromIndex(1,0,2,v);
rox=v.x; roy=v.y;
r=r+formInvert();
formGetPointFromIndex(1,0,0,v);
inx=v.x; iny=v.y;
r=r+formCreateCopy();
groups=formGetNBForms();
formGetPointFromIndex(2,0,0,v);
cpx=v.x; cpy=v.y;
r=r+formSetTagFormFromIndex(1,0,1);
r=r+formSubdivise();
formSelect(3,0);
nsub=formSelectedNB(0,0,0);
formSelectedGetPoint(0,v);
sbx=v.x;
r=r+formGetCoo(v);
cox=v.x;
formsSetDEF(12);
formsSetMISC(2);
formsSetRAYON(3);
r=r+formCreateSpiral();
formSelect(4,0);
nsp=formSelectedNB(0,0,0);
formSelectedGetPoint(11,v);
spiralx=v.x;
)";
    std::map<std::string, std::string> g = RunScript(globals, body);
    // A global that was not printed reads as -12345 and fails its row by name, where std::stof on
    // an empty string would throw and end the test.
    auto num = [&](const char *k) { return g.count(k) ? std::stof(g[k]) : -12345.0f; };
    // The script adds up the return values of the editing calls, so this one check covers them
    // together: they return 0.
    EXPECT_EQ(g["r"], "0");
    struct FormRow {
        const char *global;
        float want;
        const char *what;
    };
    // For the subdivision, the inverted outline starts (1,-6), (0,-6), so x is (2 * 1 + 0) / 3 =
    // 0.667. For the spiral, 2 turns over 12 points are 60 degrees a step; point 11 is at 660
    // degrees with the full radius 3, so x is 3 * 0.5 = 1.5.
    const FormRow rows[] = {
        {"gpx", 3, "formGetPointFromIndex x"},
        {"gpy", 2, "formGetPointFromIndex y"},
        {"opx", num("qpx"), "formOldGetPoint reads the old outline (the quad)"},
        {"spx", 5, "formSelectedSetPoint x"},
        {"spy", 6, "formSelectedSetPoint y"},
        {"tpx", 6, "formTranslateVertex adds x"},
        {"tpy", 5, "formTranslateVertex adds y"},
        {"scx", 6, "formScale x by 2"},
        {"scy", 1, "formScale y by 0.5"},
        {"rox", 1, "formRotate: (c x + s y, c y - s x)"},
        {"roy", -6, "formRotate y"},
        {"inx", 1, "formInvert: the last point first"},
        {"iny", -6, "formInvert y"},
        {"cpx", 1, "formCreateCopy copies the points"},
        {"cpy", -6, "formCreateCopy y"},
        {"nsub", 4, "formSubdivise of an open outline of 3 points"},
        {"sbx", 2.0f / 3.0f, "first corner cut: (2 s0 + s1) / 3 of the inverted outline"},
        {"cox", 0, "formGetCoo: the offset"},
        {"nsp", 12, "formCreateSpiral: PARAM_DEF points"},
        {"spiralx", 3.0f * (float)std::cos(11.0 * (2.0 * 2.0 * 3.1415927 / 12.0)), "spiral radius grows to r"},
    };
    for (const FormRow &row : rows) EXPECT_NEAR(num(row.global), row.want, 1e-3f) << row.global << ": " << row.what;
    EXPECT_EQ(g["groups"], "3");
}

// --- In this process ----------------------------------------------------------------

// The parameter records of the host functions, cleared.
Variable *Args() {
    // The array is static, so the records outlive a test and are shared by both fixtures. Clearing
    // the pointers here keeps one test from reading a buffer that belonged to another.
    static Variable v[16];
    for (Variable &x : v) {
        x.int_value = 0;
        x.float_value = 0.0f;
        x.string_value = nullptr;
        x.float_storage = nullptr;
    }
    return v;
}

// Puts the editor's global state into a known form around each test. The host functions are called
// directly with the records in a, and the pointer and button are injected through Click, so no
// window or real input is needed.
struct FormEditor : EditScene {
    Variable *a = Args();
    void SetUp() override {
        EditScene::SetUp();
        a = Args();
        savedActual = ActualScene;
        savedW = Render.windowWidth;
        savedH = Render.windowHeight;
        // The reset comes before Zoom and the view matrix are set below, because it would put the
        // view back to its own defaults.
        FormsEditorReset();
        EDIT_FORM = 0;
        memset(TabKeys, 0, sizeof TabKeys);
        Bouton[0] = 0;
        // Pick rays through a view of Zoom 10 on a 200 x 200 render: one
        // pixel is 0.1 outline units, pixel 100 the view's centre.
        RENDERX = RENDERY = 200;
        Render.effectProjection.Id();
        // Zoom must be set before FormsViewMatrix is called, so that the loaded matrix matches the
        // scale Click uses to place the pointer.
        Zoom = 10.0f;
        Render.LoadViewMatrix(FormsViewMatrix());
    }
    WOX *savedActual = nullptr;
    int savedW = 0, savedH = 0;
    void TearDown() override {
        ActualScene = savedActual;
        Render.windowWidth = savedW;
        Render.windowHeight = savedH;
        FormsEditorReset();
        Bouton[0] = 0;
        memset(TabKeys, 0, sizeof TabKeys);
        EditScene::TearDown();
    }
    // Pointer over outline point (x, y) and one interaction step.
    void Click(float x, float y, int button = 1) {
        // Inverse of the view mapping: at Zoom 10 and no view shift, x = 2 gives 2 / 10 * 100 +
        // 100 = pixel 120. Rounding to whole pixels limits the precision to 0.1 units at this
        // zoom, so the tests use coordinates that fall on a pixel or allow a tolerance.
        xMouse = (int)lroundf((x + decalx) / Zoom * 100.0f + 100.0f);
        yMouse = (int)lroundf((y + decaly) / Zoom * 100.0f + 100.0f);
        // The button is set before the step and not cleared after it. What Bouton[0] holds on
        // return therefore tells whether the step consumed the click; passing 0 simulates a
        // release or a plain pointer move.
        Bouton[0] = button;
        FormShaperStep();
    }
};

// Walks one outline through the whole life of a click: adding points, closing on the first point,
// then picking and dragging. The steps depend on each other, as the closing click is deliberately
// left pending for the pick that follows.
TEST_F(FormEditor, ClickDragAndCloseSequence) {
    script_form_startedit(a);
    ASSERT_NE(SelectedCF, nullptr);
    CForm *f = SelectedCF;
    EXPECT_EQ(EDIT_FORM, 1);
    EXPECT_EQ(f->tag, 1);
    Click(0, 0);
    EXPECT_EQ(Bouton[0], 0);  // consumed
    Click(2, 0);
    Click(2, 2);
    ASSERT_EQ(f->nb, 3);
    EXPECT_FLOAT_EQ(f->points[1].x, 2.0f);
    EXPECT_FLOAT_EQ(f->points[2].y, 2.0f);
    // Within Zoom x 0.01 of the first point: closed, no fourth point, the
    // click left for the next step.
    Click(0.0f, 0.0f);
    EXPECT_EQ(EDIT_FORM, 0);
    EXPECT_EQ(f->tag, 0);
    EXPECT_EQ(f->nb, 3);
    EXPECT_EQ(Bouton[0], 1);
    // The held button now picks the nearest point and starts a drag.
    Click(0.0f, 0.0f);
    EXPECT_EQ(FORM_MOVING, 1);
    EXPECT_EQ(selected_vertex, 0);
    // Picking a point of the outline that is already selected makes it the old outline as well.
    EXPECT_EQ(OldCF, f);
    EXPECT_FLOAT_EQ(f->offset.x, 0.0f);
    // A drag step adds the pointer's movement, here (0.5, 0.3) from the picked point, to the
    // outline's offset.
    Click(0.5f, 0.3f);
    EXPECT_EQ(selected_vertex, 0);
    EXPECT_NEAR(f->offset.x, 0.5f, 1e-5);
    EXPECT_NEAR(f->offset.y, 0.3f, 1e-5);
    EXPECT_FLOAT_EQ(f->points[0].x, 0.0f);  // the points never move
    Click(0.5f, 0.3f, 0);
    EXPECT_EQ(FORM_MOVING, 0);
    // A click far from every point picks nothing and still drags.
    Click(0.0f, 9.0f);
    // The second call has the button still held, so it runs the drag step after the pick.
    Click(0.0f, 9.0f);
    SUCCEED();
}

TEST_F(FormEditor, FarClicksTwoPointsAndFullOutlines) {
    FormsNewGroupWith(nullptr)->quad(1, 1);
    SelectedCF = FormsOutline(0, 0);
    // Ref is set to a known point so that the offset expected below can be worked out: 500 - 1 =
    // 499.
    Ref.Init(1, 1);
    // Squared distance of 100,000 or more: nothing picked.
    decalx = 0;
    // At this zoom a pixel covers 100 units, and x = 500 falls on pixel 105. The squared distance
    // to the square is then about 250,000, well over the limit.
    Zoom = 10000.0f;
    Render.LoadViewMatrix(FormsViewMatrix());
    Click(500.0f, 0.0f);
    EXPECT_EQ(selected_vertex, -1);
    EXPECT_EQ(SelectedCF, FormsOutline(0, 0));
    EXPECT_EQ(OldCF, SelectedCF);
    EXPECT_NEAR(SelectedCF->offset.x, 499.0f, 0.5f);  // Ref put under the pointer
    Click(500.0f, 0.0f, 0);
    Zoom = 10.0f;
    Render.LoadViewMatrix(FormsViewMatrix());

    // Two points and a click on the first adds a third.
    script_form_startedit(a);
    Click(0, 0);
    Click(1, 0);
    Click(0, 0);
    EXPECT_EQ(SelectedCF->nb, 3);
    EXPECT_EQ(EDIT_FORM, 1);
    // An outline already holding 4,096 points takes no more.
    SelectedCF->nb = FORM_MAX_POINTS;
    Click(5, 5);
    EXPECT_EQ(SelectedCF->nb, FORM_MAX_POINTS);
    script_form_endeditclose(a);
    EXPECT_EQ(SelectedCF->tag, 0);
    // Index 4,095 is the last slot of the array, so this covers the upper end after the close.
    EXPECT_EQ(SelectedCF->len[FORM_MAX_POINTS - 1], 1.0f);
}

TEST_F(FormEditor, ArrowKeysChangeTheChosenLength) {
    FormsNewGroupWith(nullptr)->quad(1, 1);
    SelectedCF = FormsOutline(0, 0);
    // In this mode a click chooses the point whose length the keys change, instead of starting a
    // drag.
    EDIT_NORMALS = 1;
    // No chosen point: the keys do nothing, and are not consumed.
    TabKeys[256] = 1;
    Click(5, 5, 0);
    EXPECT_EQ(TabKeys[256], 1);
    Click(1.0f, 1.0f);  // point 2 of the square
    EXPECT_EQ(Bouton[0], 0);
    ASSERT_EQ(SelectedNormal, 2);
    EXPECT_EQ(selected_vertex, 2);
    // Key 256 raises the length and key 257 lowers it. Sixty steps are more than the range needs,
    // so the loops run into the limits: from 1 up to 5, then from 5 down to 0. The key is set
    // again each time because the step consumes it.
    for (int i = 0; i < 60; i++) {
        TabKeys[256] = 1;
        Click(1.0f, 1.0f, 0);
        EXPECT_EQ(TabKeys[256], 0);
    }
    EXPECT_FLOAT_EQ(SelectedCF->len[2], 5.0f);
    for (int i = 0; i < 60; i++) {
        TabKeys[257] = 1;
        Click(1.0f, 1.0f, 0);
    }
    EXPECT_FLOAT_EQ(SelectedCF->len[2], 0.0f);
    // At the lower limit the two keys must still cancel out. Lowering first would stop at 0 and
    // then raise the length above it.
    TabKeys[256] = TabKeys[257] = 1;  // both in one step
    Click(1.0f, 1.0f, 0);
    EXPECT_NEAR(SelectedCF->len[2], 0.0f, 1e-6);
    EXPECT_EQ(TabKeys[256] + TabKeys[257], 0);
    // The neighbouring point keeps its length of 1; the keys change the chosen point alone.
    EXPECT_EQ(SelectedCF->len[1], 1.0f);
    // Leaving the mode forgets the chosen point.
    EDIT_NORMALS = 0;
    // The chosen point is dropped by the step, not by the change of the flag, so one step has to
    // run first.
    Click(1.0f, 1.0f, 0);
    EXPECT_EQ(SelectedNormal, -1);
    // The pointer in outline space, through the window's size.
    Render.windowWidth = Render.windowHeight = 200;
    xMouse = 150;
    yMouse = 80;
    a[0].float_storage = new float[3];
    script_form_get_pointed(a);
    EXPECT_NEAR(a[0].float_storage[0], 5.0f, 1e-4);
    EXPECT_NEAR(a[0].float_storage[1], -2.0f, 1e-4);
    // The buffer belongs to the test. The record is shared static storage, so its pointer is
    // cleared as well and cannot reach the next user.
    delete[] a[0].float_storage;
    a[0].float_storage = nullptr;
}

// The view, option, pick and drawing-mode rows from a script run in this
// process, each row with the pointer over one outline point (button down)
// and a check of the editor state its calls changed.
TEST_F(FormEditor, ViewOptionPickAndDrawingRowsFromAScript) {
    // The checks are lambdas without captures, since they are stored as plain function pointers.
    // They get the script's n and m and read the rest from the editor's globals.
    struct Row {
        const char *body;
        float px, py;  // the pointer over this outline point
        void (*check)(int n, int m);
    };
    const Row rows[] = {
        {"formsSetView(1.5,-2,8);\n", 0, 0,
         [](int, int) {
             EXPECT_FLOAT_EQ(decalx, 1.5f);
             EXPECT_FLOAT_EQ(decaly, -2.0f);
             EXPECT_FLOAT_EQ(Zoom, 8.0f);
         }},
        {"formToggleEditNormals(1);\nformsDrawCrosses(0);\n", 0, 0,
         [](int, int) {
             EXPECT_EQ(EDIT_NORMALS, 1);
             EXPECT_EQ(DRAWPOINTSFORMS2, 0);
         }},
        // A click in drawing mode adds the pointed point; the end leaves the
        // outline open.
        {"formStartEdit();\nformShaperEdit();\nformEndEdit();\nn = formSelectedNB(0,0,0);\n", 2, 1,
         [](int n, int) {
             EXPECT_EQ(n, 1);
             ASSERT_NE(SelectedCF, nullptr);
             // Rounding the pointer to a pixel of 0.1 units can shift a point by up to 0.05, hence
             // the tolerance of 0.06.
             EXPECT_NEAR(SelectedCF->points[0].x, 2.0f, 0.06f);
             EXPECT_NEAR(SelectedCF->points[0].y, 1.0f, 0.06f);
             EXPECT_EQ(SelectedCF->tag, 1);
             EXPECT_EQ(EDIT_FORM, 0);
             EXPECT_EQ(Bouton[0], 0);  // the click was used
         }},
        // The nearest corner of a square among all outlines (none selected);
        // the step then picks it again and starts a drag.
        {"formsSetRAYON(1);\nformCreateQuad();\nn = formGetCloser();\nformShaperEdit();\nm = formGetVertex();\n", 1,
         1,
         [](int n, int m) {
             EXPECT_EQ(n, 2);
             EXPECT_EQ(m, 2);
             EXPECT_EQ(SelectedCF, FormsOutline(0, 0));
             EXPECT_EQ(FORM_MOVING, 1);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body);
        // Rows must not see each other's outlines or view, so each starts from a reset. Zoom and
        // the matrix are set again afterwards, because the reset replaces them.
        FormsEditorReset();
        Zoom = 10.0f;
        Render.LoadViewMatrix(FormsViewMatrix());
        DRAWPOINTSFORMS2 = 1;
        xMouse = (int)lroundf(row.px / Zoom * 100.0f + 100.0f);
        yMouse = (int)lroundf(row.py / Zoom * 100.0f + 100.0f);
        Bouton[0] = 1;
        // Both globals start at -7, a value none of the checks expects, so a row whose assignment
        // did not run cannot pass by accident.
        const std::string text = "{\nint n;\nint m;\nvoid OPEN()\n{\nn = -7;\nm = -7;\n" + std::string(row.body) +
                                 "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        Program *program = new Program();
        ASSERT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
        // OPEN is executed directly; LOOP and CLOSE are present because the script has the same
        // shape as in RunScript, but they are not called.
        program->open->intExecute(nullptr, nullptr);
        int n = 0, m = 0;
        for (int i = 0; i < program->nglobals; i++) {
            if (!strcmp(program->globals[i].name, "n")) n = program->globals[i].int_value;
            if (!strcmp(program->globals[i].name, "m")) m = program->globals[i].int_value;
        }
        // The check runs while the program is still loaded; n and m are already copied out of its
        // globals.
        row.check(n, m);
        program->Release();
        delete program;
    }
    DRAWPOINTSFORMS2 = 1;
}

// Checks that the selected and old pointers follow the groups: the triangle is group 0, the quad
// group 1, and selecting them in turn leaves the triangle as the old outline.
TEST_F(FormEditor, DeletingTheSelectedGroupAndResetting) {
    script_form_create_tri(a);
    script_form_create_quad(a);
    script_form_select(a);  // group 0, outline 0
    a[0].int_value = 1;
    script_form_select(a);
    EXPECT_EQ(OldCF, FormsOutline(0, 0));
    EXPECT_EQ(SelectedCF, FormsOutline(1, 0));
    a[1].int_value = 5;  // no such outline: nothing changes
    script_form_select(a);
    EXPECT_EQ(SelectedCF, FormsOutline(1, 0));
    a[0].int_value = 1;
    // Group 1 holds the selected outline, so that pointer must become null instead of pointing at
    // a deleted outline. The old outline lies in group 0 and stays valid.
    script_form_delete(a);
    EXPECT_EQ(SelectedCF, nullptr);
    EXPECT_EQ(OldCF, FormsOutline(0, 0));
    a[0].int_value = 0;
    a[1].int_value = 0;
    script_form_invert(a);  // no selected outline: nothing
    // These are set away from their defaults, so the checks after the reset show that it wrote
    // them back.
    Zoom = 3;
    PARAM_DEF = 5;
    HEIGHTS[3] = 1;
    script_form_reset(a);
    EXPECT_EQ(Formes.Length, 0);
    EXPECT_EQ(OldCF, nullptr);
    EXPECT_EQ(Zoom, 12.0f);
    EXPECT_EQ(PARAM_DEF, 16);
    EXPECT_EQ(HEIGHTS[3], 0.0f);
    EXPECT_EQ(SELECTED_CLF, -1);
}

TEST_F(FormEditor, FormsFileUnderTheExecutableFolder) {
    char dir[] = "/tmp/formsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char saved[sizeof ExecutablePath];
    // The whole buffer is saved because ExecutablePath is global; later tests and the forms file
    // depend on it.
    memcpy(saved, ExecutablePath, sizeof saved);
    snprintf(ExecutablePath, sizeof ExecutablePath, "%s", dir);
    char name[] = "profile.png";
    a[0].string_value = name;
    script_form_setimage(a);
    script_form_create_circle(a);
    script_form_backup(a);
    script_form_reset(a);
    // The image name is wiped by hand, so the name read back at the end can come only from the
    // file.
    memset(str_image_filename, 0, sizeof str_image_filename);
    script_form_restore(a);
    EXPECT_EQ(Formes.Length, 1);
    ASSERT_NE(FormsOutline(0, 0), nullptr);
    // The circle was made with the default of 16 points, and the count comes back from the file.
    EXPECT_EQ(FormsOutline(0, 0)->nb, 16);
    char out[BUILTIN_TEXT_SIZE] = "";
    a[0].string_value = out;
    script_form_getimage(a);
    EXPECT_STREQ(out, "profile.png");
    // The record must not keep pointing at out, which is a local of this test.
    a[0].string_value = nullptr;
    const std::string path = std::string(dir) + "/forms.dat";
    remove(path.c_str());
    rmdir(dir);
    memcpy(ExecutablePath, saved, sizeof saved);
    memset(str_image_filename, 0, sizeof str_image_filename);
}

TEST_F(FormEditor, SweepsAndExtrusionsBecomeWorldObjects) {
    EXPECT_EQ(script_forms_uploadobjectextrude(a), 0);  // no selected outline
    EXPECT_EQ(s->nbObjects, 0);
    // With slot 0 taken, a successful call returns 1 or more. The return value 0, which stands for
    // a refusal but would also be the first index, is then unambiguous.
    s->objects[0] = Box("FIRST");
    s->nbObjects = 1;
    script_form_create_quad(a);
    SelectedCF = FormsOutline(0, 0);
    EXPECT_EQ(script_forms_uploadobjectextrude(a), 1);
    ASSERT_EQ(s->nbObjects, 2);
    CObject3D *o = s->objects[1];
    // The extruded square has 4 vertices for each of its 4 points, 16 in total.
    EXPECT_EQ(o->nVertices, 16);
    EXPECT_EQ(o->Env, 0);
    EXPECT_EQ(o->Attribut, 0);
    EXPECT_EQ(o->Modified, 1);
    EXPECT_NEAR(SignedVolume(o) / 6.0f, 2.0f * 64.0f, 1e-2);  // side 8, height 2
    EXPECT_EQ(script_forms_uploadobjectrev(a), 0);  // no old outline
    script_form_create_circle(a);
    OldCF = FormsOutline(1, 0);
    EXPECT_EQ(script_forms_uploadobjectrev(a), 2);
    // The sweep combines the selected square with the old circle: 4 points times 16 points give 64
    // vertices.
    EXPECT_EQ(s->objects[2]->nVertices, 16 * 4);
    EXPECT_EQ(script_forms_uploadobjectextrudeall(a), 3);
    // The extrusion of all outlines joins both groups in one object at 4 vertices a point: 16 for
    // the square and 64 for the circle.
    EXPECT_EQ(s->objects[3]->nVertices, 16 + 4 * 16);
    EXPECT_EQ(script_forms_uploadshape(a), 0);
    // The shape upload adds no scene object, so the count stays at the four made before it.
    EXPECT_EQ(s->nbObjects, 4);
    // A full table refuses.
    s->nbObjects = WOX_MAX_OBJECTS;
    EXPECT_EQ(script_forms_uploadobjectextrude(a), 0);
    s->nbObjects = 4;
}

TEST_F(FormEditor, SixTransfersAsOneTable) {
    std::unique_ptr<WOX> second(new WOX);
    struct Row {
        const char *what;
        int (*fn)(Variable *);
        bool fromMain, fromAdded, toMain, toAdded;
    };
    // The flags say which scene and which table a transfer reads and writes: the main scene or the
    // current one, and its added objects or its world objects. The loop works out source and
    // target from them, so one body tests the six functions.
    const Row rows[] = {
        {"uploadAddedToScene", script_uploadadded, false, true, true, false},
        {"uploadAddedToSceneAdditionnals", script_uploadadded2, false, true, true, true},
        {"downloadAddedToScene", script_downloadadded, true, true, false, false},
        {"downloadAddedToSceneAdditionnals", script_downloadadded2, true, true, false, true},
        {"downloadWorldToScene", script_downloadworld, true, false, false, false},
        {"downloadWorldToSceneAdditionnals", script_downloadworld2, true, false, false, true},
    };
    // The current scene is first a second one and then the main scene itself, where source and
    // target can be the same table. Ending with the main scene also means ActualScene does not
    // point at second when it is freed.
    for (bool secondary : {true, false}) {
        WOX *current = secondary ? second.get() : &Scene;
        ActualScene = current;
        for (const Row &r : rows) {
            EmptyScene(&Scene);
            EmptyScene(second.get());
            WOX *from = r.fromMain ? &Scene : current, *to = r.toMain ? &Scene : current;
            CObject3D **table = r.fromAdded ? from->addedObjects : from->objects;
            int *count = r.fromAdded ? &from->nbAddedObjects : &from->nbObjects;
            table[0] = Box("A", 2);
            table[0]->EnvMapping = 1;
            table[0]->Attribut = 8;
            table[1] = nullptr;  // an empty entry
            table[2] = Box("C", 1);
            *count = 3;
            int *target = r.toAdded ? &to->nbAddedObjects : &to->nbObjects;
            // Read after the source is filled, because the two tables may be one. The first copy
            // then lands at index 3 instead of 0.
            const int before = *target;
            a[0].int_value = 2;
            EXPECT_EQ(r.fn(a), before) << r.what;
            a[0].int_value = 2;
            EXPECT_EQ(r.fn(a), before + 1) << r.what << ": a second copy";
            ASSERT_EQ(*target, before + 2) << r.what;
            CObject3D **out = r.toAdded ? to->addedObjects : to->objects;
            CObject3D *c = out[before];
            EXPECT_NE(c, table[2]) << r.what;
            EXPECT_NE(c, out[before + 1]) << r.what;
            EXPECT_STREQ(c->Name, "C") << r.what;
            EXPECT_EQ(c->nFaces, table[2]->nFaces) << r.what;
            EXPECT_EQ(c->Env, 0) << r.what;
            // The attribute depends on the target table, not on the source: 2 among the added
            // objects, 0 among the world objects.
            EXPECT_EQ(c->Attribut, r.toAdded ? 2 : 0) << r.what;
            EXPECT_EQ(c->Modified, 1) << r.what;
            EXPECT_EQ(table[2]->Env, 1) << r.what << ": the source is not changed";
            // Object A was given EnvMapping 1 and attribute 8, so this copy shows that the mapping
            // is cleared in the result.
            a[0].int_value = 0;
            const int i0 = r.fn(a);
            EXPECT_EQ(out[i0]->EnvMapping, 0) << r.what;
            // Indexes outside the table and empty entries copy nothing.
            for (int bad : {-1, 1, 1000, (int)WOX_MAX_OBJECTS}) {
                a[0].int_value = bad;
                EXPECT_EQ(r.fn(a), 0) << r.what << " " << bad;
            }
            EXPECT_EQ(*target, before + 3) << r.what;
            // A full target table refuses.
            const int kept = *target;
            *target = WOX_MAX_OBJECTS;
            a[0].int_value = 2;
            EXPECT_EQ(r.fn(a), 0) << r.what;
            *target = kept;
        }
    }
    EmptyScene(second.get());
    EXPECT_EQ(script_gettextureindex(a), 0);
    SELECTED_TEXTURE = 5;
    EXPECT_EQ(script_gettextureindex(a), 5);
    // The fixture does not save this global, so the test puts it back itself.
    SELECTED_TEXTURE = -1;
}

// --- Drawing on a real context ----------------------------------------------------------

enum { GW = 240, GH = 200 };

// Shares one window and context among the drawing tests of the suite. Each test starts from a
// reset editor and a cleared window, and Window copies the result into memory where Count looks
// for colours.
struct FormDraw : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() {
        // The renderer is started only if the window opened. On failure ready stays false, and the
        // assertion in SetUp fails the test before it draws.
        ready = OpenTestWindow(GW, GH) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        if (ready) TheClass3DAPI = &Render;
    }
    static void TearDownTestSuite() {
        FormsEditorReset();
        // The renderer is released while the context still exists; the window is closed last.
        if (ready) Render.FreeVideo();
        CloseTestWindow();
    }
    Variable *a = Args();
    void SetUp() override {
        ASSERT_TRUE(ready);
        a = Args();
        FormsEditorReset();
        RENDERX = WX, RENDERY = WY;
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.SetProjection();
        Render.ClearVideoAndZBuffer(0, 0, 0);
    }
    std::vector<unsigned char> Window() {
        // Geometry the renderer still holds must be sent before the read, or the pixels would lack
        // it.
        Render.Flush();
        std::vector<unsigned char> px((size_t)WX * WY * 4);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        // With an alignment of 1 the rows follow each other without padding, which the buffer size
        // and the column computed in Count rely on.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Pixels of one colour (each channel within 40) and the mean of their x.
    static int Count(const std::vector<unsigned char> &px, int r, int g, int b, double *meanX = nullptr) {
        int n = 0;
        double sx = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            if (abs(px[i] - r) < 40 && abs(px[i + 1] - g) < 40 && abs(px[i + 2] - b) < 40) {
                n++;
                // Four bytes make a pixel and WX pixels a row, so the remainder is the column.
                // OpenGL returns the rows from the bottom up, which does not affect x.
                sx += (double)((i / 4) % (size_t)WX);
            }
        // With no matching pixel the mean is -1, which is not a valid column, and the division by
        // zero is avoided.
        if (meanX) *meanX = n ? sx / n : -1;
        return n;
    }
};
bool FormDraw::ready = false;

TEST_F(FormDraw, GridAndOutlinesReadBack) {
    script_form_drawgrid(a);
    std::vector<unsigned char> px = Window();
    // More matches than the window is wide means the grid covers more than a single horizontal
    // line would.
    EXPECT_GT(Count(px, 51, 51, 51), WX);  // grey grid lines
    EXPECT_EQ(Count(px, 0, 255, 255), 0);

    // Group 0: the selected square, the old triangle and a plain circle.
    Render.ClearVideoAndZBuffer(0, 0, 0);
    CForm *sq = FormsNewGroupWith(nullptr);
    sq->quad(2, 2);
    Formes[0].forms.InsertLast()->tri(3);
    Formes[0].forms.InsertLast()->circle(4.5f, 16);
    // The role decides the colour: the selected outline uses FORMS_R, FORMS_G and FORMS_B, the old
    // one magenta and the rest cyan. One outline of each kind lets the colour counts tell them
    // apart. The thresholds are low because line coverage can differ between drivers.
    SelectedCF = sq;
    OldCF = FormsOutline(0, 1);
    selected_vertex = 2;
    FORMS_R = 1, FORMS_G = 1, FORMS_B = 0;  // yellow, to tell it from the others
    decalx = decaly = 0.0f;
    Zoom = 48.0f;  // the renderer's projection shows about 6.5 units each way
    script_forms_draw(a);
    px = Window();
    double cyanX = 0;
    EXPECT_GT(Count(px, 255, 255, 0), 20);   // selected outline
    EXPECT_GT(Count(px, 255, 0, 255), 20);   // old outline
    EXPECT_GT(Count(px, 0, 255, 255, &cyanX), 20);  // any other
    EXPECT_GT(Count(px, 255, 0, 0), 2);      // the selected point's marker
    EXPECT_GT(Count(px, 0, 0, 255), 2);      // the selected outline's other points
    EXPECT_GT(Count(px, 0, 128, 0), 10);     // the normals
    EXPECT_NEAR(cyanX, WX / 2.0, 3.0);       // the circle is centred

    // Moved by its offset, drawn alone, without points or normals.
    Render.ClearVideoAndZBuffer(0, 0, 0);
    // The offset shifts the circle to the right without touching its points, so its mean x must
    // grow compared with the centred drawing above.
    FormsOutline(0, 2)->offset.Init(2.0f, 0.0f);
    a[0].int_value = 0;
    script_form_drawoption1(a);
    script_form_drawoption2(a);
    // Draws outline 2 of group 0 alone. The square is still selected, so the absence of yellow
    // shows that the other outlines were left out.
    a[0].int_value = 0;
    a[1].int_value = 2;
    script_form_draw(a);
    px = Window();
    double movedX = 0;
    EXPECT_GT(Count(px, 0, 255, 255, &movedX), 20);
    EXPECT_GT(movedX, cyanX + 10);
    EXPECT_EQ(Count(px, 255, 255, 0), 0);
    EXPECT_EQ(Count(px, 0, 128, 0), 0);
    EXPECT_EQ(Count(px, 0, 0, 255), 0);
    a[1].int_value = 9;  // no such outline: nothing drawn
    Render.ClearVideoAndZBuffer(0, 0, 0);
    script_form_draw(a);
    EXPECT_EQ(Count(Window(), 0, 255, 255), 0);
    // The colours and drawing options are globals that SetUp does not set one by one, so the test
    // returns them to 1 for those that follow.
    FORMS_R = FORMS_G = FORMS_B = 1.0f;
    DRAWPOINTSFORMS = DRAWNORMALSFORMS = 1;
}

}  // namespace
