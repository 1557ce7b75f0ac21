// Script effects on a real OpenGL context (SDL's offscreen driver on Mesa):
// creation from text and shader files with the shader log, the parameter
// setters, the script-driven draw read back as pixels, the buffers the draw
// makes and the morph fields it writes, shader contexts and references.
// Every script runs interpreted and with native code.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/prog.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/effect_set.h"
#include "scene/scene_release.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/builtins_draw.h"
#include "builtins/builtins_effects.h"
#include "tests/render/gl_test_window.h"
#include "tests/script/fx_script_runner.h"

namespace {

// Vertex colour COLOR over world x view-projection.
const char *kFxColour =
    "[VERTEXFORMAT]\nXYZ DIFFUSE TEX0\n[DEFINES]\nMATRIX WORLD;\nMATRIX VIEWPROJ;\nVECTOR COLOR;\n[TECHNIQUE]\n"
    "[PASS0]\n[RENDER_STATE]\nCULL NONE\n[POSITION]\np = iPos *4 WORLD;\noPos = p *4 VIEWPROJ;\n[DIFFUSE]\n"
    "oDiffuse = COLOR;\n[SHADER]\nOut = Diffuse;\n[END]\n";
// One texture, sampled.
const char *kFxTextured =
    "[VERTEXFORMAT]\nXYZ DIFFUSE TEX0\n[DEFINES]\nMATRIX WORLD;\nMATRIX VIEWPROJ;\nTEXTURE Tex;\n[TECHNIQUE]\n"
    "[PASS0]\n[RENDER_STATE]\nTEXTURE[0] Tex\nTEXTURECOORDINATE[0] TEXCOO0\n[POSITION]\np = iPos *4 WORLD;\n"
    "oPos = p *4 VIEWPROJ;\n[DIFFUSE]\noDiffuse = iDiffuse;\n[MAPPING0]\noTexture0 = iTexture0;\n[SHADER]\n"
    "c = sample(0, Tex0);\nOut = c * Diffuse;\n[END]\n";

// A function for the tests' scripts, handed by name to the built-ins that set a draw's shader. It
// addresses effect 1 by number, so a script that draws with it has to fill slot 1. Red at 1.0 with
// green and blue at 0.0 is the colour that Red counts.
const char *kFxParams =
    "void FXPARAMS()\n{\n  setWorld(1, \"WORLD\");\n  setViewProj(1, \"VIEWPROJ\");\n"
    "  setVectorXYZ(1, \"COLOR\", 1.0, 0.0, 0.0);\n}\n";

// Reads a file whole, in pieces of up to 512 bytes. A file that cannot be opened gives the same
// empty string as an empty one, which lets a test compare with "" to say that no log was written.
std::string FxRead(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// Replaces the file's content. The assertion needs a void function and leaves only this helper
// when it fails: the calling test is marked failed but goes on.
void FxWrite(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Makes a box on the heap, unrotated and placed at the origin, with its normals calculated. The
// caller puts it in one of the first four entries of an object table, where TearDown frees it.
CObject3D *FxBox(float side) {
    CObject3D *o = new CObject3D;
    o->Cube(side, side, side);
    o->Coo.Init(0, 0, 0);
    o->Rot.Init(0, 0, 0);
    o->CalculateNormals(-1);
    return o;
}

// One window and one renderer serve the whole suite, while the global scene is emptied after each
// test. What a test changes outside the state that TearDown resets, such as renderer planes, the
// reflection matrix or inside files, it has to put back itself.
struct FxGL : ::testing::Test {
    static bool ready;
    static std::string dir;
    // Has the size of the array it saves, so one memcpy each way moves the whole path.
    static char savedExe[sizeof ExecutablePath];

    static void SetUpTestSuite() {
        // The renderer is started only if the window opened. The result is kept and not asserted
        // here, so that SetUp can fail each test by itself.
        ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        const char *t = getenv("TMPDIR");
        // The process number keeps runs at the same time out of each other's shader files and
        // logs.
        dir = std::string(t ? t : "/tmp") + "/fx_effects_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
        // The path has to be saved before the next line overwrites it. Shader files named in
        // scripts, and the shader log, are then found in the test's own directory.
        memcpy(savedExe, ExecutablePath, sizeof savedExe);
        snprintf(ExecutablePath, sizeof ExecutablePath, "%s", dir.c_str());
        snprintf(str_directory_wox, sizeof str_directory_wox, "%s", dir.c_str());
    }
    static void TearDownTestSuite() {
        memcpy(ExecutablePath, savedExe, sizeof savedExe);
        // The renderer goes first, while the window and its context still exist.
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override {
        // A fatal failure here keeps the test's body from running, but TearDown still runs, so
        // TearDown has to cope with empty tables.
        ASSERT_TRUE(ready);
        ActualScene = &Scene;
        Scene.API = &Render;
    }
    // Takes the scene apart from its users inwards: the quad batch and the objects let go of their
    // effects, then buffers, meshes and skeletons are freed, and clean_shaders removes the effects
    // last. Freeing the effects first would leave objects pointing at dead ones.
    void TearDown() override {
        Render.SetOverClassQuadEffect(nullptr);
        // Covers entries 0 to 3 of each table. A test that fills a higher entry has to free it
        // itself.
        for (int i = 0; i < 4; i++) {
            ResetContext(Scene.objects[i]);
            ResetContext(Scene.addedObjects[i]);
            FreeVB(Scene.AddedVB[i]);
            FreeVB(Scene.WorldBuffers[i]);
            FreeVB(Scene.WorldEdgeVB[i]);
            // Cleared so that the next test finds empty entries and its own TearDown does not free
            // the same buffers again.
            Scene.AddedVB[i] = Scene.WorldBuffers[i] = Scene.WorldEdgeVB[i] = nullptr;
            FreeMesh(Scene.objects[i]);
            FreeMesh(Scene.addedObjects[i]);
            delete Scene.skeletons[i];
            Scene.skeletons[i] = nullptr;
        }
        Scene.nbObjects = Scene.nbAddedObjects = 0;
        Scene.clean_shaders();
        // The draw built-ins keep their selection, shader and matrix in globals that outlive a
        // script. Without this reset a later test could draw with an object or an effect that is
        // already gone.
        DA_wo = 0;
        DA_ns = -1;
        DA_shader = nullptr;
        DA_CloneWO = DA_CloneEdgesWO = DA_TreeWO = 0;
        DA_mat.Id();
        Render.SetEffect(nullptr);
    }
    // Forgets the effects without freeing them, since the scene's slots and its retired list hold
    // them. A null object is accepted because TearDown walks empty entries too. The slot records
    // go back to -1, for no slot.
    static void ResetContext(CObject3D *o) {
        if (!o) return;
        for (CVertexBuffer *&e : o->Effects) e = nullptr;
        o->AmbientShader = o->OneShader = -1;
    }
    static std::string Log() { return FxRead(dir + "/shader_debug.log"); }

    // The view from (0, 0, -14) onto the origin.
    static void Camera() { FxCameraOnTheOrigin(); }
    // Reads the frame as RGBA, four bytes a pixel, bottom row first. glFinish lets the drawing
    // complete before the read. A row is 4 * WX bytes, a multiple of the default pack alignment of
    // 4, so no padding comes between rows.
    static std::vector<unsigned char> Frame() {
        glFinish();
        std::vector<unsigned char> px(4 * WX * WY);
        glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Pixels whose red is high and green low.
    static int Red(const std::vector<unsigned char> &px) {
        // Each comparison adds 0 or 1. The limits leave room for rounding, and the test on green
        // keeps white out: (255, 0, 0) counts, (255, 255, 255) does not. Blue is not looked at.
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4) n += px[i] > 200 && px[i + 1] < 50;
        return n;
    }
};
bool FxGL::ready = false;
std::string FxGL::dir;
char FxGL::savedExe[sizeof ExecutablePath];

}  // namespace

TEST_F(FxGL, CreationFromTextAndFilesAndTheShaderLog) {
    const std::string log = dir + "/shader_debug.log";
    // A shader file inside the scene and a broken one of the same name on
    // disk: the inside file wins.
    FxWrite(dir + "/fx.txt", "this is no shader");
    // Translates, but its two stages give one uniform two types: no link.
    FxWrite(dir + "/broken.txt",
            "[VERTEXFORMAT]\nXYZ\n[DEFINES]\nMATRIX Tex1;\nTEXTURE Tex1;\n[TECHNIQUE]\n[PASS0]\n[POSITION]\n"
            "oPos = iPos * Tex1;\n[SHADER]\na = sample(0, Tex0);\nOut = a;\n");
    // The script asks for "fx.txt" and is served from this entry under "effects/". Had the file on
    // disk been taken, slot 5 would hold an effect without a working shader.
    WOXFile inside;
    snprintf(inside.name, sizeof inside.name, "effects/fx.txt");
    // A heap copy, as the list is to hold data of its own and not a string constant. The size
    // leaves out the closing zero.
    inside.data = strdup(kFxColour);
    inside.size = (int32_t)strlen(kFxColour);
    Scene.InsideFiles.Add(inside);
    // Slot 3 is filled twice, slot 5 from a file and slot 7 from a file that does not exist, while
    // 64 and -1 lie outside the slots. All six calls return 1, so the return value says nothing
    // about success and the slots themselves are checked below.
    const char *body =
        "k[0] = createShaderFromString(3, fx);\nk[1] = createShaderFromString(3, fx);\n"
        "k[2] = createShader(5, \"fx.txt\");\nk[3] = createShader(7, \"missing.txt\");\n"
        "k[4] = createShaderFromString(64, fx);\nk[5] = createShader(-1, \"fx.txt\");\n";
    // The log is removed before each run, so an empty read afterwards speaks for that run alone.
    FxRunBoth("", body, [&] { remove(log.c_str()); },
              [&](const FxRun &run) {
                  for (int i = 0; i < 6; i++) EXPECT_EQ(run.k[i], 1) << i;
                  ASSERT_NE(Scene.ScriptShaders[3], nullptr);
                  // A slot can hold an effect whose shader failed, so a pointer that is not null
                  // is not enough.
                  EXPECT_TRUE(Scene.ScriptShaders[3]->HasGLSLEffect());
                  ASSERT_NE(Scene.ScriptShaders[5], nullptr);
                  EXPECT_TRUE(Scene.ScriptShaders[5]->HasGLSLEffect());
                  EXPECT_EQ(Scene.ScriptShaders[7], nullptr);  // no file: nothing changes
                  EXPECT_TRUE(Scene.RetiredScriptShaders.empty());  // the first slot-3 effect was released
                  EXPECT_EQ(FxRead(log), "");                       // no failure, no log
              },
              kFxColour);
    // A failing text still gives 1; its report replaces the log.
    FxRunBoth("", "k[0] = createShader(6, \"broken.txt\");\nk[1] = freeShader(3);\nk[2] = freeShader(40);\n",
              [&] { FxWrite(log, "old report"); },
              [&](const FxRun &run) {
                  EXPECT_EQ(run.k[0], 1);
                  ASSERT_NE(Scene.ScriptShaders[6], nullptr);  // the effect stays, failed
                  // The failure comes at linking: WORLD-like names are no issue, but Tex1 is
                  // declared as both a matrix and a texture. The object stays in its slot all the
                  // same, without a program.
                  EXPECT_FALSE(Scene.ScriptShaders[6]->HasGLSLEffect());
                  const std::string text = Log();
                  EXPECT_FALSE(text.empty());
                  EXPECT_EQ(text.find("old report"), std::string::npos);
                  // Slots outlive a script: this one was filled by the script before. In the
                  // second run it is empty already, so freeing an empty slot is tried as well.
                  EXPECT_EQ(Scene.ScriptShaders[3], nullptr);
              });
    // A shader file is read whole, whatever its size: one of 16 MB and more
    // (the effect, then blank lines).
    FxWrite(dir + "/big.txt", std::string(kFxColour) + std::string((16u << 20) + 1024, '\n'));
    // Run in one mode only. The text is the effect plus 16 * 1048576 + 1024 = 16778240 line ends.
    const FxRun big = FxRunScript("", "k[0] = createShader(8, \"big.txt\");\n", true);
    EXPECT_EQ(big.k[0], 1);
    ASSERT_NE(Scene.ScriptShaders[8], nullptr);
    EXPECT_TRUE(Scene.ScriptShaders[8]->HasGLSLEffect());
    // TearDown does not touch the inside files, so a test that adds some has to empty the list.
    Scene.DeleteAllInsideFiles();
    remove((dir + "/fx.txt").c_str());
    remove((dir + "/broken.txt").c_str());
    remove((dir + "/big.txt").c_str());
    remove(log.c_str());
}

TEST_F(FxGL, TextureNumbersQAndTheQuadEffect) {
    // The surfaces and planes belong to the renderer shared by the suite. They are put back at the
    // end by hand; a fatal assertion inside a check leaves only that check, so the restoring lines
    // are still reached.
    const uint32_t keep0 = Render.surfaceTexture[0], keep19 = Render.surfaceTexture[19];
    // Two different marker numbers show which surface a texture number led to. Numbers from 50038
    // count up through the surfaces: 50038 is entry 0, and 50057 - 50038 = 19 is the last one used
    // here, while 50058 is past them.
    Render.surfaceTexture[0] = 4242;
    Render.surfaceTexture[19] = 4343;
    const float keepNear = Render.nearPlane, keepFar = Render.farPlane;
    // With a near plane of 0 the quotient behind getQ is 250 / 250, exactly 1, so it can be
    // compared without a tolerance.
    Render.nearPlane = 0.0f;
    Render.farPlane = 250.0f;
    // Gives -1 for an empty slot or an unknown name, to tell these apart from a parameter that
    // holds texture 0.
    auto texture = [](const char *name) {
        CNamedParameter *p = Scene.ScriptShaders[2] ? Scene.ScriptShaders[2]->findParameter(name) : nullptr;
        return p ? (long)p->texture : -1L;
    };
    FxRunBoth("",
              "createShaderFromString(2, fx);\nsetShaderTexture(2, \"Tex\", 50038);\n"
              "r[0] = getQ();\nr[1] = near();\nr[2] = far();\nsetQuadShader(2);\nsetQuadShader(9);\n",
              nullptr,
              [&](const FxRun &run) {
                  EXPECT_EQ(texture("Tex"), 4242);  // render target 50038 is surface 0
                  EXPECT_EQ(run.r[0], 1.0f);        // far / (far - 0)
                  EXPECT_EQ(run.r[1], 0.0f);
                  EXPECT_EQ(run.r[2], 250.0f);
                  // The script set slot 2 first and the empty slot 9 after it, so this also shows
                  // that the second call dropped the first effect.
                  EXPECT_EQ(Render.quadEffect, nullptr);  // an empty slot: the built-in quad effect
              },
              kFxTextured);
    // No effect is created here: slot 2 still holds the one from the script above. The call on
    // slot 40, which is empty, must leave the value from the first call alone.
    FxRunBoth("", "setShaderTexture(2, \"Tex\", 50057);\nsetShaderTexture(40, \"Tex\", 50038);\n", nullptr,
              [&](const FxRun &) { EXPECT_EQ(texture("Tex"), 4343); });
    FxRunBoth("", "setShaderTexture(2, \"Tex\", 50058);\nresetQuadShader();\n", nullptr, [&](const FxRun &) {
        EXPECT_EQ(texture("Tex"), 0);  // texture number 50058, which does not exist
        EXPECT_EQ(Render.quadEffect, nullptr);
    });
    // A used slot's effect draws the quads; once the slot is freed, setting
    // it gives the batch the built-in effect again and the effect goes.
    FxRunBoth("", "setQuadShader(2);\n", nullptr,
              [&](const FxRun &) { EXPECT_EQ(Render.quadEffect, Scene.ScriptShaders[2]); });
    // The order matters: the slot is freed while the quad batch still draws with its effect, so
    // the effect has to live on until the second setQuadShader lets go of it.
    FxRunBoth("", "createShaderFromString(2, fx);\nsetQuadShader(2);\nfreeShader(2);\nsetQuadShader(2);\n", nullptr,
              [&](const FxRun &) {
                  EXPECT_EQ(Render.quadEffect, nullptr);
                  EXPECT_TRUE(Scene.RetiredScriptShaders.empty());
              },
              kFxTextured);
    Render.surfaceTexture[0] = keep0;
    Render.surfaceTexture[19] = keep19;
    Render.nearPlane = keepNear;
    Render.farPlane = keepFar;
}

// The renderer-matrix setters, the array setters and the value setters by
// name (a float, a vector, a matrix as the script stores it, a texture
// association): each parameter holds what the effect's own setter stores.
// "setArrayMatrix" is registered with a vector for its matrix, so a script
// cannot hand it one. An empty slot and an association kind out of range
// store nothing.
// "setViewProj" and "setInverseViewProj" give one effect a matrix and its
// inverse, whatever the view and the projection (to float rounding).
TEST_F(FxGL, InverseViewProjUndoesViewProj) {
    struct Row {
        const char *what;
        CVector eye, target;
        float roll;
        const char *projection;  // a script line run before the setters
    };
    // The last two rows share eye, target and roll, so a failure in the third alone points at the
    // projection.
    const Row rows[] = {
        {"plain view", V3(0, 0, -14), V3(0, 0, 14), 0.0f, ""},
        {"rolled view off the axis", V3(3, -2, -14), V3(0, 0, 14), 10.0f, ""},
        {"orthographic projection", V3(3, -2, -14), V3(0, 0, 14), 10.0f, "setOrthoProjection(2.0, 3.0);\n"},
    };
    for (const Row &row : rows) {
        // The projection line stands before the two setters because each stores the matrix as it
        // is at the time of its call.
        const std::string body = std::string("createShaderFromString(2, fx);\n") + row.projection +
                                 "setViewProj(2, \"VP\"); setInverseViewProj(2, \"IVP\");\n";
        FxRunBoth(
            "", body,
            [&] {
                // Done before each run. The row's view then replaces the one the camera helper
                // loaded.
                FxCameraOnTheOrigin();
                CMatrix view;
                view.Id();
                view.View(row.eye, row.target, row.roll);
                Render.LoadViewMatrix(view);
            },
            [&](const FxRun &) {
                CVertexBuffer *e = Scene.ScriptShaders[2];
                ASSERT_NE(e, nullptr) << row.what;
                // The shader text declares neither name, so setting a parameter creates it when
                // the effect has none of that name. That is why a missing parameter can stand for
                // a refused call in the tests below.
                CNamedParameter *vp = e->findParameter("VP"), *ivp = e->findParameter("IVP");
                ASSERT_TRUE(vp && ivp) << row.what;
                for (int i = 0; i < 4; i++)
                    for (int j = 0; j < 4; j++) {
                        // Row i of one matrix times column j of the other has to give the
                        // identity. For i = j = 0 this sums the products of elements 0 and 0, 1
                        // and 4, 2 and 8, 3 and 12. The result is the same if both are stored
                        // transposed.
                        float sum = 0.0f;
                        for (int n = 0; n < 4; n++) sum += vp->matrix[4 * i + n] * ivp->matrix[4 * n + j];
                        EXPECT_NEAR(sum, i == j ? 1.0f : 0.0f, 1e-4f) << row.what << " (" << i << ", " << j << ")";
                    }
            },
            kFxColour);
    }
}

TEST_F(FxGL, RendererMatrixAndArraySetters) {
    // A global that the setup overwrites and TearDown does not reset, so it is put back at the
    // end.
    const CMatrix keepReflection = saREFLECTION;
    auto setup = [] {
        Camera();
        saREFLECTION.Id();
        saREFLECTION.Translation(1, 2, 3);
        CMatrix world;
        world.Id();
        // A world matrix other than the identity makes the world-view-projection matrix differ
        // from plain view-projection, so a setter that left the world out would be noticed.
        world.Translation(0.5f, 0, 0);
        Render.LoadWorldMatrix(world);
    };
    const char *body =
        "createShaderFromString(2, fx);\n"
        "setView(2, \"A\"); setInverseView(2, \"B\"); setInverseViewProj(2, \"C\"); setViewport(2, \"D\");\n"
        "setReflection(2, \"E\"); setProcessReflection(2, \"F\"); setOrthoProj(2, \"G\");\n"
        "setWorldViewProj(2, \"H\"); setViewProjTex(2, \"I\");\n"
        "v.x = 7.0; v.y = 8.0; v.z = 9.0; k[1] = setArrayVector(2, \"AV\", 2, v);\n"
        "k[0] = setArrayMatrix(2, \"AM\", 1, v);\n"
        "k[2] = setAspect(2, \"ASP\");\n"
        "k[3] = setFloat(2, \"FL\", 2.5); w.x = 1.0; w.y = -2.0; w.z = 3.0; k[4] = setVector(2, \"VE\", w);\n"
        "m.a11 = 1.0; m.a12 = 2.0; m.a13 = 3.0; m.a22 = 1.0; m.a33 = 1.0; m.a41 = 4.0; m.a43 = -5.0; m.a44 = 1.0;\n"
        "k[5] = setMatrix(2, \"MA\", m); k[6] = setAssociation(2, \"T\", 1);\n"
        "k[7] = setFloat(9, \"F9\", 1.0); k[8] = setAssociation(2, \"T2\", 14); k[9] = setAssociation(9, \"T\", 1);\n";
    FxRunBoth(
        "", body, setup,
        [&](const FxRun &run) {
            CVertexBuffer *e = Scene.ScriptShaders[2];
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(run.k[0], 0);
            EXPECT_EQ(run.k[1], 0);
            // These calls return 0 whether they store something or not: k[7] and k[9] name an
            // empty slot and k[8] a kind out of range. What was refused shows only in the
            // parameters.
            for (int i = 2; i < 10; i++) EXPECT_EQ(run.k[(size_t)i], 0) << "k[" << i << "]";
            // The effects' view-projection is built from the GL form of the view matrix, view
            // first, while "setView" hands over viewMatrix itself.
            const CMatrix viewProj = Render.viewMatrixGL * Render.effectProjection;
            const struct {
                const char *name;
                CMatrix want;
            } rows[] = {{"A", Render.viewMatrix},
                        {"B", Render.viewMatrix.Inverse4x4()},
                        {"C", viewProj.Inverse4x4()},
                        {"D", Render.screenMatrix},
                        {"E", saREFLECTION},
                        {"F", Render.reflectionMatrix},
                        {"G", Render.quadProjection}};
            for (const auto &row : rows) {
                // The expected matrix goes through the effect's own setter, so whatever layout
                // that gives applies to both sides and the bytes can be compared exactly. REF is
                // overwritten for each row, so the comparison has to come before the next one.
                e->setMatrix("REF", row.want);
                CNamedParameter *got = e->findParameter(row.name), *want = e->findParameter("REF");
                ASSERT_TRUE(got && want) << row.name;
                EXPECT_EQ(0, memcmp(got->matrix, want->matrix, sizeof got->matrix)) << row.name;
            }
            // These two matrices are put together inside the effect, so its own methods supply the
            // expected value. 64 bytes are 16 floats of 4 bytes.
            e->setMatrixWorldViewProj("REF");
            EXPECT_EQ(0, memcmp(e->findParameter("H")->matrix, e->findParameter("REF")->matrix, 64));
            e->setMatrixViewProjTex("REF");
            EXPECT_EQ(0, memcmp(e->findParameter("I")->matrix, e->findParameter("REF")->matrix, 64));
            // Registered with a vector as its last argument, which holds no
            // matrix: nothing is stored.
            EXPECT_EQ(e->findParameter("AM"), nullptr);
            // The script wrote element 2 of the array. Its vector has three components, and the
            // fourth is stored as 0.
            const float *av = e->findParameter("AV")->arrayVector(2);
            EXPECT_EQ(std::vector<float>(av, av + 4), (std::vector<float>{7, 8, 9, 0}));
            // A size of 0 is taken as 1, so that the divisions below stay defined.
            const float w = (float)std::max(Render.GetWidth(), 1), h = (float)std::max(Render.GetHeight(), 1);
            const float *asp = e->findParameter("ASP")->vector;
            // Half the render size over the window size: a render width of 32 in a window 64 wide
            // would give 0.5 * 32 / 64 = 0.25.
            EXPECT_FLOAT_EQ(asp[0], 0.5f * RENDERX / w);
            EXPECT_FLOAT_EQ(asp[1], 0.5f * RENDERY / h);
            // "setAspect" also writes the scene's own water aspect. Its y is negative and lacks
            // the factor of one half.
            EXPECT_FLOAT_EQ(Scene.WaterAspect.y, -(float)RENDERY / h);
            CNamedParameter *fl = e->findParameter("FL"), *ve = e->findParameter("VE"), *ma = e->findParameter("MA");
            ASSERT_TRUE(fl && ve && ma);
            EXPECT_EQ(fl->vector[0], 2.5f);
            e->setFloat("REFF", 2.5f);
            // Compares the whole vector, so the components after the first have to match too.
            EXPECT_EQ(0, memcmp(fl->vector, e->findParameter("REFF")->vector, sizeof fl->vector));
            EXPECT_EQ(std::vector<float>(ve->vector, ve->vector + 3), (std::vector<float>{1, -2, 3}));
            CMatrix stored;
            ASSERT_EQ(run.m.size(), 16u);
            // The script assigns only some elements of m, so the expectation is built from the 16
            // floats read back after the run and not from the numbers in the script.
            for (int i = 0; i < 16; i++) stored.m[i] = run.m[(size_t)i];
            e->setMatrix("REFM", stored);
            EXPECT_EQ(0, memcmp(ma->matrix, e->findParameter("REFM")->matrix, sizeof ma->matrix));
            CNamedParameter *t = e->findParameter("T");
            ASSERT_NE(t, nullptr);
            // The kind is the index into both tables: the parameter itself in one, its name in the
            // other.
            EXPECT_EQ(e->associations[1], t);
            ASSERT_NE(e->associationNames[1], nullptr);
            EXPECT_STREQ(e->associationNames[1], "T");
            EXPECT_EQ(e->findParameter("T2"), nullptr) << "kinds run 0 to 13";
        },
        kFxColour);
    saREFLECTION = keepReflection;
    // The world matrix moved by the setup lives in the shared renderer, so later tests get the
    // identity back.
    CMatrix id;
    id.Id();
    Render.LoadWorldMatrix(id);
}

// The render-pass parameter built-ins on a script effect, the sampler
// binding reset, the two plane reflections and the off-screen particle
// scale.
TEST_F(FxGL, ShadowParametersReflectionsAndParticleScale) {
    // These four globals are changed by the setup or the script and are not reset by TearDown.
    const CVector keepMulti = VECTOR_MULTI;
    const CMatrix keepReflection = saREFLECTION;
    const float keepScale = SCALING_PARTICLES_OFFSCREEN;
    const int keepRenderX = RENDERX;
    auto setup = [] {
        // 0.5, 20 and 0.25 have exact float values, so the stored vector can be compared for
        // equality.
        VECTOR_MULTI = V3(0.5f, 20.0f, 0.25f);
        Scene.ShadowLightPosition = V3(3, -4, 5);
        Scene.ShadowRef.Id();
        Scene.ShadowRef.Translation(1, 0, 0);
        for (int i = 0; i < 4; i++) {
            // Each of the four matrices has its own shift, 1 to 4 along y, and the single one
            // shifts along x. A call that picked the wrong matrix would therefore store visibly
            // different numbers.
            Scene.ShadowRefFour[i].Id();
            Scene.ShadowRefFour[i].Translation(0, (float)(i + 1), 0);
        }
        // Half the window's width makes the expected particle scale differ from 1: for a width of
        // 64 it is 64 / 32 = 2.
        RENDERX = Render.windowWidth / 2;
    };
    const char *body =
        "createShaderFromString(2, fx);\n"
        "k[0] = drawRenderSetMulti(2, \"MU\"); k[1] = drawRenderSetLight(2, \"LI\");\n"
        "k[2] = drawRenderSetRef(2, -1, \"R0\"); k[3] = drawRenderSetRef(2, 2, \"R3\");\n"
        "k[4] = drawRenderSetRef(2, 4, \"R5\");\n"
        "k[5] = setNewAssociation(2); k[6] = setNewAssociation(64); k[7] = setNewAssociation(-1);\n"
        "k[8] = renderSetReflectionABCD(0.0, 1.0, 0.0, -2.0);\n"
        "k[9] = renderSetReflectionBuiltInABCD(1.0, 0.0, 0.0, 0.0);\n"
        "k[10] = renderOffScreenScaleParticles(1);\n";
    FxRunBoth(
        "", body, setup,
        [&](const FxRun &run) {
            CVertexBuffer *e = Scene.ScriptShaders[2];
            ASSERT_NE(e, nullptr);
            // Only "setNewAssociation" reports a slot out of range, with -1. "drawRenderSetRef"
            // returns 0 for map 4 just as for a good one, so the missing parameter R5 is checked
            // separately.
            EXPECT_EQ(std::vector<int>(run.k.begin(), run.k.begin() + 11),
                      (std::vector<int>{0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0}));
            const float *mu = e->findParameter("MU")->vector;
            EXPECT_EQ(std::vector<float>(mu, mu + 3), (std::vector<float>{0.5f, 20.0f, 0.25f}));
            const float *li = e->findParameter("LI")->vector;
            EXPECT_EQ(std::vector<float>(li, li + 3), (std::vector<float>{3, -4, 5}));
            // Map -1 selects the single shadow matrix, and 0 to 3 select one of the four.
            e->setMatrix("REF", Scene.ShadowRef);
            EXPECT_EQ(0, memcmp(e->findParameter("R0")->matrix, e->findParameter("REF")->matrix, 64));
            e->setMatrix("REF", Scene.ShadowRefFour[2]);
            EXPECT_EQ(0, memcmp(e->findParameter("R3")->matrix, e->findParameter("REF")->matrix, 64));
            EXPECT_EQ(e->findParameter("R5"), nullptr) << "map 4 does not exist";
            // y = 2 mirrors (1, 0, 3) to (1, 4, 3); x = 0 mirrors x.
            const CVector a = V3(1, 0, 3) * saREFLECTION, b = V3(2, 5, 6) * Render.reflectionMatrix;
            // The point lies at 0 - 2 = -2 from the plane, and taking away twice that distance
            // gives y = 0 + 4. The first built-in fills the global reflection matrix and the
            // second the renderer's, so each is tested with its own point.
            EXPECT_NEAR(a.x, 1.0f, 1e-5f);
            EXPECT_NEAR(a.y, 4.0f, 1e-5f);
            EXPECT_NEAR(a.z, 3.0f, 1e-5f);
            EXPECT_NEAR(b.x, -2.0f, 1e-5f);
            EXPECT_NEAR(b.y, 5.0f, 1e-5f);
            EXPECT_FLOAT_EQ(SCALING_PARTICLES_OFFSCREEN, (float)Render.windowWidth / (float)RENDERX);
        },
        kFxColour);
    // The scale was left changed by the runs above, and RENDERX is still halved, so the value 1
    // can only come from this call.
    FxRunBoth("", "k[0] = renderOffScreenScaleParticles(0);\n", nullptr,
              [&](const FxRun &) { EXPECT_EQ(SCALING_PARTICLES_OFFSCREEN, 1.0f); });
    VECTOR_MULTI = keepMulti;
    saREFLECTION = keepReflection;
    SCALING_PARTICLES_OFFSCREEN = keepScale;
    RENDERX = keepRenderX;
    CMatrix id;
    id.Id();
    // The script mirrored the renderer's matrix at x = 0; the identity takes that away for later
    // tests.
    Render.LoadReflectionMatrix(id);
}

TEST_F(FxGL, TheDrawPutsTheObjectOnScreenAndANewSelectionDropsTheEffect) {
    Scene.addedObjects[0] = FxBox(2.0f);
    Scene.nbAddedObjects = 1;
    // The draw takes its triangles from this buffer, not from the mesh, so the mesh alone would
    // put nothing on the screen.
    Scene.AddedVB[0] = Render.CreateMultiGroupFrom(Scene.addedObjects[0], 0x8D);
    ASSERT_NE(Scene.AddedVB[0], nullptr);
    // The object is selected first, because a selection drops the effect, and the matrix is
    // calculated once position, rotation and scale are set. The shader comes with the name of the
    // script function that fills its parameters.
    const char *draw =
        "createShaderFromString(1, fx);\ndrawAddedSetWO(0);\ndrawAddedSetPosition(0.0, 0.0, 0.0);\n"
        "drawAddedSetRotation(0.0, 0.0, 0.0);\ndrawAddedSetScale(1.0, 1.0, 1.0);\ndrawAddedCalculateMatrix();\n"
        "k[0] = drawAddedSetShader(1, \"FXPARAMS\");\nk[1] = drawAddedDraw();\n";
    // Run before each of the two runs, so that the pixels counted belong to the run just made.
    auto clear = [] {
        Camera();
        Render.ClearVideoAndZBuffer(0, 0, 0);
    };
    FxRunBoth(kFxParams, draw, clear,
              [&](const FxRun &run) {
                  EXPECT_EQ(run.k[0], 0);
                  EXPECT_EQ(run.k[1], 0);
                  // A low floor out of the whole frame: it shows that the box was drawn in the
                  // colour from FXPARAMS without depending on its exact outline.
                  EXPECT_GT(Red(Frame()), 20);
              },
              kFxColour);
    // Selecting again discards the effect: nothing is drawn. An effect on
    // an object beyond the buffers draws nothing either.
    FxRunBoth(kFxParams,
              "drawAddedSetWO(0);\nk[0] = drawAddedDraw();\ndrawAddedSetWO(5000);\n"
              "drawAddedSetShader(1, \"FXPARAMS\");\nk[1] = drawAddedDraw();\ndrawAddedSetWO(-4);\n"
              "drawAddedSetShader(1, \"FXPARAMS\");\nk[2] = drawAddedDraw();\n",
              clear, [&](const FxRun &run) {
                  // The draw returns 0 here too, although nothing was drawn, so the pixels carry
                  // the proof. Slot 1 still holds the effect of the first script.
                  EXPECT_EQ(run.k[0], 0);
                  EXPECT_EQ(Red(Frame()), 0);
              });
}

// "VIlock" of another number replaces the lock record without unlocking the
// buffer locked before: the triangles written there are not uploaded, and
// the box still draws whole; its own unlock uploads them (nothing drawn).
TEST_F(FxGL, ANewLockLeavesThePreviousBufferLocked) {
    Scene.addedObjects[0] = FxBox(2.0f);
    Scene.nbAddedObjects = 2;  // entry 1 empty
    // The buffer is rebuilt before each run because the script flattens its triangles. Otherwise
    // the second run would start with what the first had left.
    auto setup = [] {
        FreeVB(Scene.AddedVB[0]);
        // Kept in buffer objects, which an unlock uploads.
        Scene.AddedVB[0] = Render.CreateMultiGroupFrom(Scene.addedObjects[0], VB_BUFFER_OBJECTS | 0x8D);
        Camera();
        Render.ClearVideoAndZBuffer(0, 0, 0);
    };
    // A triangle whose three corners are all vertex 0 has no area and covers no pixel. The box has
    // six sides of two triangles each, so 12 passes flatten it completely.
    const std::string collapse = "int i;\nVIlock(0);\nfor (i = 0; i < 12; i++)\n{\n  setIndices(i, 0, 0, 0);\n}\n";
    const std::string draw =
        "createShaderFromString(1, fx);\ndrawAddedSetWO(0);\ndrawAddedSetPosition(0.0, 0.0, 0.0);\n"
        "drawAddedSetRotation(0.0, 0.0, 0.0);\ndrawAddedSetScale(1.0, 1.0, 1.0);\ndrawAddedCalculateMatrix();\n"
        "drawAddedSetShader(1, \"FXPARAMS\");\ndrawAddedDraw();\n";
    FxRunBoth(kFxParams, collapse + "VIlock(1);\n" + draw, setup,
              [&](const FxRun &) { EXPECT_GT(Red(Frame()), 20); }, kFxColour);
    // The counterpart to the run above: with the unlock, the same writes make the box vanish. This
    // shows that the writes do reach the buffer's data and that only the missing upload kept the
    // box visible before.
    FxRunBoth(kFxParams, collapse + "VIunlock();\n" + draw, setup,
              [&](const FxRun &) { EXPECT_EQ(Red(Frame()), 0); }, kFxColour);
}

TEST_F(FxGL, SkinnedBuffersAreMadeOnceAndClonesSetTheirMorphFields) {
    Scene.objects[0] = FxBox(1.0f);
    Scene.nbObjects = 1;
    CTree *t = new CTree;
    // The smallest skeleton that will do: one node without a parent, and one matrix for it.
    // TearDown deletes the skeleton through the scene.
    t->Root = new CNode(nullptr, 0);
    t->AllocMatrices(1);
    t->Active = 1;
    Scene.skeletons[0] = t;
    Scene.addedObjects[1] = FxBox(1.0f);
    Scene.nbAddedObjects = 2;
    Scene.AddedVB[1] = Render.CreateMultiGroupFrom(Scene.addedObjects[1], 0x8D);
    // A reference into the scene's own table. The clone stands for added object 1, so it draws
    // from AddedVB[1], whose morph fields are checked below.
    CloneRecord &c = Scene.Clones[9];
    c.Object = 1;
    c.Key1 = 3, c.Key2 = 4;
    c.Interpolant = 0.5f;
    // Holds the buffer found before a run: null before the first, the first run's buffer before
    // the second. Only the second run can therefore show that the buffer was kept.
    CVertexBuffer *first = nullptr;
    FxRunBoth(kFxParams,
              "createShaderFromString(1, fx);\ndrawTreeSetWO(0);\ndrawTreeSetShader(1, \"FXPARAMS\");\n"
              "drawTreeDraw();\ndrawTreeDraw();\n",
              [&] { first = Scene.WorldBuffers[0]; },
              [&](const FxRun &) {
                  ASSERT_NE(Scene.WorldBuffers[0], nullptr);
                  EXPECT_NE(Scene.WorldEdgeVB[0], nullptr);
                  if (first) {
                      EXPECT_EQ(Scene.WorldBuffers[0], first);  // kept from the first run
                  }
              },
              kFxColour);
    // A skeleton that may not skin: nothing is made.
    t->Active = 0;
    // The old buffer has to go and its entry be cleared by hand, or the check for null would find
    // the buffer of the earlier runs.
    FreeVB(Scene.WorldBuffers[0]);
    Scene.WorldBuffers[0] = nullptr;
    FxRunScript(kFxParams, "drawTreeSetWO(0);\ndrawTreeSetShader(1, \"FXPARAMS\");\ndrawTreeDraw();\n", true);
    EXPECT_EQ(Scene.WorldBuffers[0], nullptr);
    // Type 2 leaves the morph fields alone; type 3 writes the clone's keys.
    CVertexBuffer *vb = Scene.AddedVB[1];
    // The two kinds share one script, so the clone's type alone decides whether the morph fields
    // are written.
    for (int kind : {2, 3}) {
        FxRunBoth(kFxParams,
                  "drawCloneSetWO(9);\ndrawCloneSetShader(1, \"FXPARAMS\");\nk[0] = drawCloneGetType();\n"
                  "k[1] = drawCloneDraw();\n",
                  [&] {
                      c.CloneKind = (uint8_t)kind;
                      // Values unlike the clone's 3, 4 and 0.5, written again before each run, so
                      // fields left alone can be told from fields that were set.
                      vb->morphKeyA = 77, vb->morphKeyB = 78, vb->morphFactor = 0.125f;
                  },
                  [&](const FxRun &run) {
                      EXPECT_EQ(run.k[0], kind);
                      EXPECT_EQ(run.k[1], 0);
                      // For type 3 the fields take Key1, Key2 and the interpolant of clone 9; for
                      // type 2 the markers 77, 78 and 0.125 have to be still there.
                      EXPECT_EQ(vb->morphKeyA, kind == 2 ? 77 : 3);
                      EXPECT_EQ(vb->morphKeyB, kind == 2 ? 78 : 4);
                      EXPECT_EQ(vb->morphFactor, kind == 2 ? 0.125f : 0.5f);
                  });
    }
    // A clone of a secondary scene that is not loaded: -1, nothing drawn.
    const FxRun run = FxRunScript(kFxParams,
                                  "drawSecondaryCloneSetWO(4000, 9);\ndrawCloneSetShader(1, \"FXPARAMS\");\n"
                                  "k[0] = drawCloneDraw();\nk[1] = drawCloneGetType();\n",
                                  false);
    EXPECT_EQ(run.k[0], -1);
    EXPECT_EQ(run.k[1], -1);
    // Selecting a clone of another scene that is not loaded must not leave the renderer looking up
    // textures elsewhere than in its own container.
    EXPECT_EQ(Render.textureContainer[0], Render.ownTextureContainer);
    // TearDown does not clear the clones, so the record is emptied here.
    c = CloneRecord();
}

// Every context setter, world and added: the context it fills, the slot it
// records and the effect number it gives the effect; each returns 0.
TEST_F(FxGL, EveryShaderContextSetterFillsItsContext) {
    // Both tables use entry 0, so the scripts for the two differ only in the name of the built-in.
    Scene.addedObjects[0] = FxBox(1.0f);
    Scene.nbAddedObjects = 1;
    Scene.objects[0] = FxBox(1.0f);
    Scene.nbObjects = 1;
    // The suffix completes the built-in's name: "World" and "Light" give
    // setWorldShaderContextLight(0, 6). The context is the index into the object's Effects, and
    // the number is what effectKind has to be afterwards.
    const struct {
        const char *suffix;
        int context, number;
    } rows[] = {
        {"Ambient", SHADER_CONTEXT_AMBIENT, 1},
        {"Light", SHADER_CONTEXT_LIGHT, 1},
        {"Daylight", SHADER_CONTEXT_DAYLIGHT, 1},
        {"LightAndAmbient", SHADER_CONTEXT_LIGHT_AND_AMBIENT, 3},
        {"LightShadowOne", SHADER_CONTEXT_LIGHT_SHADOW_ONE, 2},
        {"LightShadowFourty", SHADER_CONTEXT_LIGHT_SHADOW_FOURTY, 1},
        {"LightShadowSpotlight", SHADER_CONTEXT_LIGHT_SHADOW_SPOTLIGHT, 1},
        {"LightShadowSpot", SHADER_CONTEXT_LIGHT_SHADOW_SPOT, 1},
    };
    for (const auto &row : rows)
        for (const char *table : {"World", "Added"}) {
            CObject3D *o = table[0] == 'W' ? Scene.objects[0] : Scene.addedObjects[0];
            FxRunBoth("",
                      std::string("createShaderFromString(6, fx);\nk[0] = set") + table + "ShaderContext" +
                          row.suffix + "(0, 6);\n",
                      [&] {
                          // The object lets go first; clean_shaders would otherwise leave it with
                          // a pointer to a removed effect.
                          ResetContext(o);
                          Scene.clean_shaders();
                      },
                      [&](const FxRun &run) {
                          EXPECT_EQ(run.k[0], 0) << table << row.suffix;
                          // Checks the other contexts of the eight, so an effect stored in a wrong
                          // or a second place is noticed.
                          for (int k = 0; k < 8; k++) {
                              if (k == row.context) continue;
                              EXPECT_EQ(o->Effects[k], nullptr) << table << row.suffix << " " << k;
                          }
                          ASSERT_NE(o->Effects[row.context], nullptr) << table << row.suffix;
                          // The context shares the slot's effect; it holds no copy.
                          EXPECT_EQ(o->Effects[row.context], Scene.ScriptShaders[6]) << table << row.suffix;
                          EXPECT_EQ(ShaderContextSlot(o, row.context), 6) << table << row.suffix;
                          EXPECT_EQ(o->Effects[row.context]->effectKind, row.number) << table << row.suffix;
                      },
                      kFxColour);
            ResetContext(o);
        }
    Scene.clean_shaders();
}

TEST_F(FxGL, ContextsSurviveASlotRefillAndReferencesComeBack) {
    for (int i = 0; i < 2; i++) Scene.addedObjects[i] = FxBox(1.0f);
    Scene.nbAddedObjects = 2;
    Scene.objects[0] = FxBox(1.0f);
    Scene.nbObjects = 1;
    CObject3D *a = Scene.addedObjects[0], *b = Scene.addedObjects[1];
    // The first effect goes to four contexts before slot 5 is filled again. The last four calls
    // must change nothing: slot 9 is empty, object 7 is beyond the table's two entries, object -1
    // does not exist, and slot 64 is out of range.
    FxRunBoth("",
              "createShaderFromString(5, fx);\nsetAddedShaderContextLight(0, 5);\n"
              "setAddedShaderContextLightShadowOne(1, 5);\nk[0] = 0;\nsetAddedShaderContextLight(1, 5);\n"
              "setWorldShaderContextDaylight(0, 5);\ncreateShaderFromString(5, fx);\n"
              "setAddedShaderContextAmbient(0, 9);\nsetAddedShaderContextAmbient(7, 5);\n"
              "setWorldShaderContextLight(-1, 5);\nsetAddedShaderContextLightShadowSpot(0, 64);\n",
              [&] {
                  for (CObject3D *o : {a, b, Scene.objects[0]}) ResetContext(o);
                  Scene.clean_shaders();
              },
              [&](const FxRun &) {
                  // Slot 5 holds the second effect by now, so the first can be reached only
                  // through an object that still uses it.
                  CVertexBuffer *old = a->Effects[SHADER_CONTEXT_LIGHT];
                  ASSERT_NE(old, nullptr);
                  EXPECT_NE(old, Scene.ScriptShaders[5]);  // the object keeps the first effect
                  EXPECT_TRUE(old->HasGLSLEffect());
                  EXPECT_EQ(b->Effects[SHADER_CONTEXT_LIGHT_SHADOW_ONE], old);
                  EXPECT_EQ(Scene.objects[0]->Effects[SHADER_CONTEXT_DAYLIGHT], old);
                  // An effect has one effectKind for all its contexts. The script's calls write 1,
                  // 2, 1 and 1 in turn.
                  EXPECT_EQ(old->effectKind, 1);  // the last write wins
                  // The record still names slot 5 although the slot's effect is another one now:
                  // it tells where the effect came from, not what the slot holds.
                  EXPECT_EQ(ShaderContextSlot(a, SHADER_CONTEXT_LIGHT), 5);
                  EXPECT_EQ(ShaderContextSlot(b, SHADER_CONTEXT_LIGHT_SHADOW_ONE), 5);
                  EXPECT_EQ(ShaderContextSlot(a, SHADER_CONTEXT_AMBIENT), -1);
                  EXPECT_EQ(a->Effects[SHADER_CONTEXT_AMBIENT], nullptr);
                  EXPECT_EQ(a->Effects[SHADER_CONTEXT_LIGHT_SHADOW_SPOT], nullptr);
                  // Four contexts use the old effect, yet it stands in the list once.
                  EXPECT_EQ(Scene.RetiredScriptShaders, std::vector<CVertexBuffer *>{old});
              },
              kFxColour);
    // The resets empty the contexts; the kept effect goes with the last one.
    FxRunBoth("", "resetAddedShaderContext(0);\nresetAddedShaderContext(1);\nresetWorldShaderContext(0);\n",
              nullptr, [&](const FxRun &) {
                  for (CObject3D *o : {a, b, Scene.objects[0]})
                      for (int k = 0; k < 8; k++) {
                          // The second run starts with the contexts already empty, so resetting an
                          // empty object is tried as well.
                          EXPECT_EQ(o->Effects[k], nullptr);
                          EXPECT_EQ(ShaderContextSlot(o, k), -1);
                      }
                  EXPECT_TRUE(Scene.RetiredScriptShaders.empty());
              });
    // A reference: the built-in effect variable takes the script effect and
    // gets its own back, the assigned slot kept.
    CVertexBuffer builtin;
    // The registry holds the address of the effect variable and the backup the effect to put back.
    // The built-in effect is a local object here, so the variable, the registry and the backup all
    // have to be cleared before the test returns.
    Scene.EffectRegistry[13] = &Scene.EFFECT_SCRIPT_WATER_BASIC;
    Scene.EFFECT_SCRIPT_WATER_BASIC = Scene.EffectBackup[13] = &builtin;
    FxRunBoth("",
              "createShaderFromString(3, fx);\nk[0] = setShaderReference(13, 64);\nk[1] = setShaderReference(127, 3);\n"
              "k[2] = setShaderReference(13, 9);\nk[3] = setShaderReference(13, 3);\n",
              [&] { Scene.EffectReferences.reset(); },
              [&](const FxRun &run) {
                  // Slot 64 is out of range and slot 9 is empty; the last call names a filled slot
                  // and is the one that takes hold.
                  EXPECT_EQ(Scene.EFFECT_SCRIPT_WATER_BASIC, Scene.ScriptShaders[3]);
                  EXPECT_EQ(Scene.EffectReferences[13], 3);
                  for (int i = 0; i < 4; i++) EXPECT_EQ(run.k[i], 0) << i;  // every call returns 0
              },
              kFxColour);
    // Freed while the reference draws with it, the effect stays alive.
    FxRunBoth("", "freeShader(3);\nk[0] = restoreShaderReference(13);\n", nullptr, [&](const FxRun &run) {
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(Scene.EFFECT_SCRIPT_WATER_BASIC, &builtin);
        EXPECT_EQ(Scene.EffectReferences[13], 3);
        EXPECT_EQ(Scene.ScriptShaders[3], nullptr);
    });
    // The effect was retired by the first run; the second finds slot 3 empty and adds nothing. It
    // waits in the list until TearDown calls clean_shaders.
    EXPECT_EQ(Scene.RetiredScriptShaders.size(), 1u);
    Scene.EffectReferences.reset();
    // Must come before the local effect goes out of scope, or the scene would keep pointers to it.
    Scene.EffectRegistry[13] = nullptr;
    Scene.EffectBackup[13] = nullptr;
    Scene.EFFECT_SCRIPT_WATER_BASIC = nullptr;
}
