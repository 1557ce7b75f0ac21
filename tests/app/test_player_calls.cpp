// What the player's own frames and restarts call on the scene, each seen
// through a scene file played in this process: the animation player's
// per-frame placement, the built-in effects put back when the script stops,
// the shader log of the effects a script makes,
// the bounds and holder of objects that edit commands make, and the scene
// snapshot that a script takes and puts back.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "edit/edit_state.h"
#include "mesh/object3d.h"
#include "mesh/procedural_mesh.h"
#include "core/image.h"
#include "core/png.h"
#include "gui/interface.h"
#include "gui/windowing.h"
#include "platform/input.h"
#include "procedural/particles.h"
#include "builtins/builtins_sound.h"
#include "procedural/plant_entry.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/scene_blocks.h"
#include "scene/vegetal.h"
#include "scene/wox.h"
#include "builtins/anim_script.h"
#include "builtins/builtins_net.h"
#include "script/script_types.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string CallsFolder() {
    const std::string d = std::string(ENGINE_BINARY_DIR) + "/tests/player_calls_" + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    return d;
}

bool CallsWriteText(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// The player started in this process on one scene, shut down at the end.
struct CallsPlayer {
    bool started = false;
    explicit CallsPlayer(const std::string &scene) {
        if (!PlayerTestWindow(320, 240)) return;
        NetOffline = true;
        started = PlayerStartUp(scene.c_str());
    }
    ~CallsPlayer() {
        if (started) PlayerShutDown();
        NetOffline = false;
        CloseTestWindow();
    }
};

// A world box ROOM of side 4 round the origin and an added box BOX inside
// it, with `script` (as a scene file keeps it).
std::string CallsRoomScene(const char *name, const std::string &script, bool lit) {
    const PlayerSceneBox boxes[2] = {{false, "ROOM", 0, 0, 0, 4, 4, 4, 1023}, {true, "BOX", 0, 0, 0, 0.5f, 0.5f, 0.5f, 1023}};
    const std::string path = CallsFolder() + "/" + name + ".wox";
    if (!WritePlayerScene(path.c_str(), boxes, 2, script.c_str(), nullptr, 0, lit)) return "";
    return path;
}

// The animation player places the objects every frame before LOOP runs:
// in a scene drawn unlit (the editor's view, whose draw places nothing) the
// box that LOOP carried out of the room is seen outside it on the next
// frame, and inside again once carried back.
TEST(PlayerCallsFrames, EveryFramePlacesTheObjectsBeforeTheScript) {
    const std::string script = "int frame;\n"
                               "vector p;\n"
                               "void OPEN()\n{\n  frame = 0;\n}\n"
                               "void LOOP()\n{\n  frame = frame + 1;\n"
                               "  p.x = 0.0;\n  p.y = 0.0;\n  p.z = 0.0;\n"
                               "  if (frame >= 3) p.x = 3.0;\n"
                               "  if (frame >= 6) p.x = 0.0;\n"
                               "  setAddedVectorXYZ(0, p);\n}\n"
                               "void CLOSE()\n{\n}\n";
    const std::string scene = CallsRoomScene("placed", script, false);
    ASSERT_FALSE(scene.empty());
    CallsPlayer player(scene);
    ASSERT_TRUE(player.started);
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    CObject3D *box = Scene.addedObjects[0];
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Scene.FullRendering, 0);
    int seen[8];
    for (int f = 0; f < 8; f++) {
        Rendu();
        seen[f] = box->ContainingWorld;
    }
    // LOOP of start-up was frame 1; Rendu's LOOPs are frames 2 to 9. The
    // placement of a frame sees where the LOOP before it put the box.
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[2], -1) << "carried out of the room by frame 3";
    EXPECT_EQ(seen[3], -1);
    EXPECT_EQ(seen[5], 0) << "back inside by frame 6";
}

// A built-in effect that the script replaced by one of its own is put back
// when the script stops: after Tab, whose new OPEN replaces nothing, the
// effect slot holds the built-in effect, not the script's deleted one.
TEST(PlayerCallsRestart, TabPutsBackTheBuiltInEffects) {
    const std::string folder = CallsFolder();
    const char *fx = "[VERTEXFORMAT]\nXYZ DIFFUSE TEX0\n[DEFINES]\nMATRIX WORLD;\nMATRIX VIEWPROJ;\nVECTOR COLOR;\n"
                     "[TECHNIQUE]\n[PASS0]\n[RENDER_STATE]\nCULL NONE\n[POSITION]\np = iPos *4 WORLD;\n"
                     "oPos = p *4 VIEWPROJ;\n[DIFFUSE]\noDiffuse = COLOR;\n[SHADER]\nOut = Diffuse;\n[END]\n";
    ASSERT_TRUE(CallsWriteText(folder + "/calls_fx.txt", fx));
    // Effect number 13, the water effect, is registered at every shadows
    // level. Only the first OPEN replaces it.
    const std::string script = "int runs;\n"
                             "void OPEN()\n{\n"
                             "  if (runs == 0)\n  {\n"
                             "    createShader(3, $calls_fx.txt$);\n"
                             "    setShaderReference(13, 3);\n"
                             "  }\n"
                             "  runs = runs + 1;\n}\n"
                             "void LOOP()\n{\n}\n"
                             "void CLOSE()\n{\n}\n";
    const std::string scene = CallsRoomScene("effects", script, true);
    ASSERT_FALSE(scene.empty());
    CallsPlayer player(scene);
    ASSERT_TRUE(player.started);
    CVertexBuffer **slot = Scene.EffectRegistry[13];
    ASSERT_NE(slot, nullptr) << "effect number 13 is registered";
    CVertexBuffer *builtin = Scene.EffectBackup[13];
    ASSERT_NE(Scene.ScriptShaders[3], nullptr) << "the script made its effect";
    EXPECT_EQ(*slot, Scene.ScriptShaders[3]);
    Rendu();
    TabKeys[KEY_TAB] = 1;
    Rendu();
    EXPECT_EQ(Scene.ScriptShaders[3], nullptr) << "the stop released the script's effect";
    EXPECT_EQ(*slot, builtin) << "the built-in effect is back";
    Rendu();
}

// The player's exit releases the effects the scene script made (no CLOSE
// runs then): their slots are empty afterwards. Emptying the scene forgets
// them (without releasing them); the test hands them back before the exit.
TEST(PlayerCallsRestart, TheExitReleasesTheScriptsEffects) {
    const std::string folder = CallsFolder();
    const char *fx = "[VERTEXFORMAT]\nXYZ DIFFUSE\n[DEFINES]\nMATRIX WORLD;\nMATRIX VIEWPROJ;\n"
                     "[TECHNIQUE]\n[PASS0]\n[POSITION]\np = iPos *4 WORLD;\noPos = p *4 VIEWPROJ;\n"
                     "[DIFFUSE]\noDiffuse = iDiffuse;\n[SHADER]\nOut = Diffuse;\n[END]\n";
    ASSERT_TRUE(CallsWriteText(folder + "/exit_fx.txt", fx));
    const std::string script = "void OPEN()\n{\n  createShader(5, $exit_fx.txt$);\n  createShader(63, $exit_fx.txt$);\n}\n"
                               "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
    const std::string scene = CallsRoomScene("exit_effects", script, false);
    ASSERT_FALSE(scene.empty());
    {
        CallsPlayer player(scene);
        ASSERT_TRUE(player.started);
        Rendu();
        ASSERT_NE(Scene.ScriptShaders[5], nullptr) << "the script made its effects";
        ASSERT_NE(Scene.ScriptShaders[63], nullptr);
        // Emptying the scene forgets the script's effects.
        CVertexBuffer *made[2] = {Scene.ScriptShaders[5], Scene.ScriptShaders[63]};
        Scene.Clean();
        EXPECT_EQ(Scene.ScriptShaders[5], nullptr);
        EXPECT_EQ(Scene.ScriptShaders[63], nullptr);
        Scene.ScriptShaders[5] = made[0];
        Scene.ScriptShaders[63] = made[1];
    }
    EXPECT_EQ(Scene.ScriptShaders[5], nullptr) << "the exit released the script's effect";
    EXPECT_EQ(Scene.ScriptShaders[63], nullptr);
}

// The shader log after a scene script made one effect of each text, into
// slots 3, 4 ... on its third frame (the test clears the log of earlier runs
// first); empty when every effect translated, compiled and linked.
std::string LogOfTheScriptsEffects(const char *name, const std::vector<std::string> &effects) {
    const std::string folder = CallsFolder();
    std::string calls;
    for (size_t i = 0; i < effects.size(); i++) {
        const std::string file = std::string(name) + "_fx" + std::to_string(i) + ".txt";
        if (!CallsWriteText(folder + "/" + file, effects[i])) return "cannot write " + file;
        calls += "    createShader(" + std::to_string(3 + i) + ", $" + file + "$);\n";
    }
    const std::string script = "int frame;\n"
                               "void OPEN()\n{\n}\n"
                               "void LOOP()\n{\n"
                               "  frame = frame + 1;\n"
                               "  if (frame == 3)\n  {\n" +
                               calls + "  }\n}\nvoid CLOSE()\n{\n}\n";
    const std::string scene = CallsRoomScene(name, script, true);
    if (scene.empty()) return "cannot write the scene";
    CallsPlayer player(scene);
    if (!player.started) return "the player did not start";
    const std::string log = std::string(ExecutablePath) + "/shader_debug.log";
    remove(log.c_str());
    for (int f = 0; f < 3; f++) Rendu();
    for (size_t i = 0; i < effects.size(); i++)
        if (!Scene.ScriptShaders[3 + i]) return "no effect in slot " + std::to_string(3 + i);
    std::string text;
    if (FILE *f = fopen(log.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
    }
    return text;
}

const char *const kEffectHead = "[VERTEXFORMAT]\nXYZ\n[DEFINES]\nMATRIX WORLD;\nMATRIX VIEWPROJ;\n[TECHNIQUE]\n"
                                "[PASS0]\n[POSITION]\np = iPos *4 WORLD;\n";

// A scene script's effect whose component-wise function gets a wider
// argument than its destination is refused with the selector error in the
// shader log; the same statement on one component translates.
TEST(PlayerCallsEffects, AWiderArgumentThanTheDestinationIsReported) {
    const std::string tail = "oPos = p *4 VIEWPROJ;\n[SHADER]\nOut = Diffuse;\n[END]\n";
    const std::string text = LogOfTheScriptsEffects(
        "wide", {kEffectHead + std::string("p.x = sqrt(iPos.x);\n") + tail,
                 kEffectHead + std::string("p.x = sqrt(iPos);\n") + tail});
    EXPECT_NE(text.find("Syntax error on modifiers"), std::string::npos) << text;
    EXPECT_NE(text.find("sqrt(iPos)"), std::string::npos) << text;
    EXPECT_EQ(text.find("sqrt(iPos.x)"), std::string::npos) << text;
}

// Float values written to an output register, to "Out" and to the depth
// output reach them: the effects compile and link, so the log stays empty.
TEST(PlayerCallsEffects, FloatValuesIntoOutputsCompile) {
    const std::string text = LogOfTheScriptsEffects(
        "floats", {kEffectHead + std::string("oPos = p *4 VIEWPROJ;\n[DIFFUSE]\noDiffuse = 0.5;\n[SHADER]\n"
                                             "Out = 0.5;\n[END]\n"),
                   std::string("[VERTEXFORMAT]\nXYZ\n[DEFINES]\nMATRIX WORLD;\nMATRIX VIEWPROJ;\n[TECHNIQUE] DEPTH\n"
                               "[PASS0]\n[POSITION]\np = iPos *4 WORLD;\noPos = p *4 VIEWPROJ;\n[SHADER]\n"
                               "Out = 1.0;\nDepth = 0.5;\n[END]\n")});
    EXPECT_EQ(text, "");
}

// Objects that the script's edit commands make get their bounds and the
// world object that holds them at once, before any frame places them.
TEST(PlayerCallsEdits, ObjectsMadeByEditCommandsGetBoundsAndHolder) {
    const std::string script = "void OPEN()\n{\n"
                               "  GenScriptClean();\n"
                               "  GenScriptAdd($ADD CUBE 1 1 1$);\n"
                               "  GenScriptAdd($CONVERT_TO_ADDED$);\n"
                               "  GenScriptDo();\n}\n"
                               "void LOOP()\n{\n}\n"
                               "void CLOSE()\n{\n}\n";
    const std::string scene = CallsRoomScene("edits", script, true);
    ASSERT_FALSE(scene.empty());
    CallsPlayer player(scene);
    ASSERT_TRUE(player.started);
    ASSERT_EQ(Scene.nbAddedObjects, 2) << "the cube became an added object";
    CObject3D *made = Scene.addedObjects[1];
    ASSERT_NE(made, nullptr);
    EXPECT_GT(made->Radius, 0.5f);
    EXPECT_FLOAT_EQ(made->Radius, made->CalculateRadius());
    EXPECT_EQ(made->ContainingWorld, 0) << "the room holds it";
}

// A script's edit commands copy a new cube into the first bank object and
// rebuild the cube over it with relief, ten grid lines per texture unit (grid
// word 10; the default 150 gives the unit cube no row at all): the rebuilt
// mesh replaces the cube in its slot, keeps the cube's corners first and in
// place, has its new points lifted off the faces, and the frames draw it.
TEST(PlayerCallsEdits, ProceduralReliefFromABankObjectReplacesTheCube) {
    const std::string script = "void OPEN()\n{\n"
                               "  GenScriptClean();\n"
                               "  GenScriptAdd($ADD CUBE 1 1 1$);\n"
                               "  GenScriptAdd($GETBANK 0$);\n"
                               "  GenScriptAdd($PROCEDURALBANK1 0 2000 10 2000$);\n"
                               "  GenScriptDo();\n}\n"
                               "void LOOP()\n{\n}\n"
                               "void CLOSE()\n{\n}\n";
    const std::string scene = CallsRoomScene("relief", script, true);
    ASSERT_FALSE(scene.empty());
    CallsPlayer player(scene);
    ASSERT_TRUE(player.started);
    ASSERT_EQ(Scene.nbObjects, 2) << "the room and the rebuilt cube";
    CObject3D *bank = Bank_Object[0];
    ASSERT_NE(bank, nullptr) << "the cube was copied into the bank";
    CObject3D *made = Scene.objects[1];
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, bank);
    EXPECT_GT(made->nFaces, bank->nFaces) << "the faces were cut by the grid";
    ASSERT_GT(made->nVertices, bank->nVertices);
    // The base's vertices come first and stay where they were.
    for (int i = 0; i < bank->nVertices; i++) {
        const CVector d = made->Vertices[i].Stok - bank->Vertices[i].Stok;
        EXPECT_LT(d.Norme(), 1e-4f) << "corner " << i;
    }
    // New points are lifted along their face's normal by the constant
    // 2000 x 0.002 = 4 plus the relief: far outside the unit-sized cube.
    CVector lo, hi;
    bank->RestExtent(lo, hi, 100000.0f);
    float farthest = 0.0f;
    for (int i = bank->nVertices; i < made->nVertices; i++) {
        const CVector &p = made->Vertices[i].Stok;
        const float out = std::max({lo.x - p.x, p.x - hi.x, lo.y - p.y, p.y - hi.y, lo.z - p.z, p.z - hi.z});
        farthest = std::max(farthest, out);
    }
    EXPECT_GT(farthest, 3.5f);
    for (int f = 0; f < 3; f++) Rendu();
    EXPECT_EQ(Scene.objects[1], made) << "the frames keep the rebuilt mesh";
    Bank_Object[0] = nullptr;
    bank->Free();
    delete bank;
    pmesh_var_grid = 150;
}

// A script that turns the sun on sees it in the frame: with the sun
// straight ahead its glow lights the middle of the screen.
TEST(PlayerCallsFrames, TheSunThatTheScriptTurnsOnIsDrawn) {
    const std::string script = "void OPEN()\n{\n  setDayLightSpot(1);\n}\n"
                               "void LOOP()\n{\n}\n"
                               "void CLOSE()\n{\n}\n";
    const std::string scene = CallsRoomScene("sun", script, true);
    ASSERT_FALSE(scene.empty());
    CallsPlayer player(scene);
    ASSERT_TRUE(player.started);
    ASSERT_EQ(Scene.DayLightSpot, 1);
    // No room in the way: the sun is seen over the background.
    Scene.WorldVisible[0] = 0;
    Scene.AddedVisible[0] = 0;
    ASSERT_EQ(Scene.FullRendering, 1) << "the lit draw places the scene's camera";
    const std::string dir = CallsFolder();
    PlayerNextFrame(dir);
    const CVector view = Scene.CameraTarget - Scene.CameraEye;
    ASSERT_GT(view.Norme(), 0.0f);
    Scene.DayLightVector = view * (-1.0f / view.Norme());
    auto middle = [&]() {
        const PlayerShot s = PlayerNextFrame(dir);
        return s.w > 0 ? PlayerShotLuma(s, s.w / 2, s.h / 2) : -1.0f;
    };
    const float lit = middle();
    Scene.DayLightSpot = 0;
    const float dark = middle();
    ASSERT_GE(dark, 0.0f);
    EXPECT_GT(lit, dark + 30.0f) << "the sun's glow in the middle of the frame";
}

// The player's exit releases the scene's built-in effects with the scene.
TEST(PlayerCallsExit, TheBuiltInEffectsGoWithTheScene) {
    const std::string scene = CallsRoomScene("exit", "", false);
    ASSERT_FALSE(scene.empty());
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    NetOffline = true;
    ASSERT_TRUE(PlayerStartUp(scene.c_str()));
    CVertexBuffer **slot = Scene.EffectRegistry[13];
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(*slot, nullptr) << "the start-up made the effect";
    Rendu();
    PlayerShutDown();
    EXPECT_EQ(*slot, nullptr) << "released at exit";
    NetOffline = false;
    CloseTestWindow();
}

// A scene of a floor and one plant, as a scene file keeps it (the plant
// grows from its record when the scene loads).
std::string CallsPlantScene(const char *name) {
    struct Release {
        void operator()(WOX *w) const {
            w->ResetWorldObjectsAnd(1);
            delete w;
        }
    };
    std::unique_ptr<WOX, Release> w(new WOX);
    CObject3D *floor = new CObject3D;
    floor->Cube(8, 0.2f, 8);
    snprintf(floor->Name, sizeof(floor->Name), "FLOOR");
    for (int f = 0; f < floor->nFaces; f++) floor->Faces[f].nT = 1023;
    floor->CalculateNormals(-1);
    w->objects[0] = floor;
    w->nbObjects = 1;
    CPlantEntry e;
    e.Params.Levels = 2;
    e.Params.Param1 = 1.0f;
    e.Params.LengthFactor = 0.62f;
    e.Params.RadiusFactor = 0.045f;
    e.Params.BranchFactor = 1.0f;
    e.Params.LeafSize = 0.3f;
    e.Params.StartFraction = 0.3f;
    e.Params.LeafLevel = 2;
    e.RawSides = 7.0f;
    e.RawAngle = 45.0f;
    e.Size = 1.5f;
    for (int k = 0; k < 5; k++) e.Textures[k] = 1023;
    VegetalRecord *rec = (VegetalRecord *)calloc(1, sizeof(VegetalRecord));
    if (!rec) return "";
    PlantRecordFromEntry(e, rec->words);
    w->VegetalRecords[0] = rec;
    w->nVegetals = 1;
    const std::string path = CallsFolder() + "/" + name + ".wox";
    if (w->Save((char *)path.c_str(), false, 0, false, 0) == 0) return "";
    return path;
}

// The player's load keeps of a plant what it draws and, in the lighting
// mode the start-up leaves the scene in (-1), the meshes it was grown from.
TEST(PlayerCallsLoad, PlantsKeepTheirBuffersAndTheirGrowthMeshes) {
    const std::string scene = CallsPlantScene("plant");
    ASSERT_FALSE(scene.empty());
    CallsPlayer player(scene);
    ASSERT_TRUE(player.started);
    ASSERT_EQ(Scene.LightingMode, -1);
    ASSERT_EQ(Scene.nVegetals, 1);
    int drawn = 0;
    for (CVegetal *v : Scene.Vegetals[0]) {
        ASSERT_NE(v, nullptr);
        EXPECT_GT(v->TotalFaces, 0);
        for (int i = 0; i < VEGETAL_LEVELS; i++) {
            if (!v->Buffers[i]) continue;
            drawn++;
            EXPECT_NE(v->Meshes[i], nullptr) << "level " << i;
        }
    }
    EXPECT_GT(drawn, 0) << "the plants are still drawn";
    Rendu();
    Rendu();
}

// The player shut down and started again on the same plant scene, each
// time in a window of its own: the plants are drawn with effects of the
// new window's context, so the frames of the two starts are alike.
TEST(PlayerCallsLoadAgain, APlantIsDrawnAlikeAfterAStartInANewWindow) {
    const std::string scene = CallsPlantScene("plantagain");
    ASSERT_FALSE(scene.empty());
    const std::string dir = CallsFolder();
    PlayerShot shots[2];
    for (PlayerShot &shot : shots) {
        CallsPlayer player(scene);
        ASSERT_TRUE(player.started);
        ASSERT_EQ(Scene.nVegetals, 1);
        PlayerNextFrame(dir);
        shot = PlayerNextFrame(dir);
        ASSERT_EQ(shot.w, 320);
    }
    int differ = 0, plant = 0;
    for (int y = 0; y < shots[0].h; y++)
        for (int x = 0; x < shots[0].w; x++) {
            differ += std::fabs(PlayerShotLuma(shots[0], x, y) - PlayerShotLuma(shots[1], x, y)) > 6.0f;
            plant += PlayerShotLuma(shots[0], x, y) > 10.0f;
        }
    EXPECT_GT(plant, 500) << "something is drawn";
    EXPECT_LE(differ, 20) << "pixels that differ between the two starts";
}

// In the unlit view a change in the number of added objects rebuilds all
// of them: an instance the script made stops borrowing its source's
// buffers and gets its own.
TEST(PlayerCallsFrames, InstancesBecomeObjectsWhenTheAddedObjectsAreRebuilt) {
    const std::string script = "vector p;\nvector r;\n"
                               "void OPEN()\n{\n  p.x = 1.0;\n  impostorAdded(0, p, r);\n}\n"
                               "void LOOP()\n{\n}\n"
                               "void CLOSE()\n{\n}\n";
    const std::string scene = CallsRoomScene("instance", script, false);
    ASSERT_FALSE(scene.empty());
    CallsPlayer player(scene);
    ASSERT_TRUE(player.started);
    ASSERT_EQ(Scene.nbAddedObjects, 2) << "the script made the instance";
    CObject3D *instance = Scene.addedObjects[1];
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->Shared, 0) << "an instance of added object 0";
    Rendu();
    EXPECT_EQ(instance->Shared, -1);
    ASSERT_NE(Scene.AddedVB[1], nullptr);
    EXPECT_NE(Scene.AddedVB[1], Scene.AddedVB[0]) << "a buffer of its own";
    Rendu();
}

// The scene snapshot through the frames: a restore puts back copies of the
// objects of the backup, and a restore after the snapshot was cleaned leaves the scene
// with no object and no light; the frames go on drawing in both cases.
TEST(PlayerCallsSnapshot, RestoreGivesTheBackupAndWithoutOneAnEmptyScene) {
    const std::string script = "int frame;\n"
                               "int got;\n"
                               "vector p;\n"
                               "void OPEN()\n{\n  frame = 0;\n  got = backupSceneData();\n}\n"
                               "void LOOP()\n{\n  frame = frame + 1;\n"
                               "  p.x = 3.0;\n  p.y = 0.0;\n  p.z = 0.0;\n"
                               "  if (frame == 2) setAddedVectorXYZ(0, p);\n"
                               "  if (frame == 4) got = got + 10 * restoreSceneData();\n"
                               "  if (frame == 6) cleanSceneData();\n"
                               "  if (frame == 6) got = got + 100 * restoreSceneData();\n}\n"
                               "void CLOSE()\n{\n}\n";
    const std::string scene = CallsRoomScene("snapshot", script, true);
    ASSERT_FALSE(scene.empty());
    CallsPlayer player(scene);
    ASSERT_TRUE(player.started);
    ASSERT_EQ(Scene.nbObjects, 1);
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    Rendu();  // frame 2: the box moves
    Rendu();
    ASSERT_NE(Scene.addedObjects[0], nullptr);
    EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.x, 3.0f);
    Rendu();  // frame 4: restored
    Rendu();
    EXPECT_EQ(Scene.nbObjects, 1);
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    ASSERT_NE(Scene.addedObjects[0], nullptr);
    EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.x, 0.0f) << "where the backup had it";
    Rendu();  // frame 6: cleaned, then restored from nothing
    EXPECT_EQ(Scene.nbObjects, 0);
    EXPECT_EQ(Scene.nbAddedObjects, 0);
    EXPECT_EQ(Scene.objects[0], nullptr);
    EXPECT_EQ(Scene.addedObjects[0], nullptr);
    EXPECT_EQ(Render.nLights, 0);
    Rendu();
    Rendu();
    int got = -1;
    for (int i = 0; AnimProg && i < AnimProg->nglobals; i++)
        if (AnimProg->globals[i].name && strcmp(AnimProg->globals[i].name, "got") == 0) got = AnimProg->globals[i].int_value;
    EXPECT_EQ(got, 0) << "backup, restore and the empty restore each answer 0";
}

// A scene script probes the texel under a ray's hit on the added box, whose
// mapping it scaled to (0, 0) everywhere, after giving the box's texture
// slot 16 x 16 texels of its own (the player keeps no texels of the loaded
// textures): u = 0 and v = 0 read the last column and the last row, not
// texel (0, 0).
TEST(PlayerCallsProbe, ATexelProbeAtZeroReadsTheLastColumnAndRow) {
    const std::string script = "int hit;\nint mapped;\nint red;\nint green;\nfloat cu;\nfloat cv;\nint i;\n"
                               "char s[1024];\nvector a;\nvector b;\nvector c;\n"
                               "void OPEN()\n{\n"
                               "  mappingScale(0, 0.0, 0.0);\n"
                               "  for (i = 0; i < 1024; i = i + 1) s[i] = 0;\n"
                               "  s[0] = 11; s[1] = 22; s[1020] = 77; s[1021] = 66;\n"
                               "  initTexture(3, $s$, 16, 16);\n"
                               "  a.x = 0.1; a.y = -1.5; a.z = 0.05;\n"
                               "  b.x = 0.0; b.y = 3.0; b.z = 0.0;\n"
                               "  hit = intersectionWOADD(0, a, b, c);\n"
                               "  mapped = getMappingInfosAdded(0);\n"
                               "  getValueMICoord(c); cu = c.x; cv = c.y;\n"
                               "  red = getValueMIR(); green = getValueMIG();\n"
                               "}\n"
                               "void LOOP()\n{\n}\n"
                               "void CLOSE()\n{\n}\n";
    const PlayerSceneBox boxes[2] = {{false, "ROOM", 0, 0, 0, 4, 4, 4, 3}, {true, "BOX", 0, 0, 0, 0.5f, 0.5f, 0.5f, 3}};
    const std::string path = CallsFolder() + "/probe.wox";
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 2, script.c_str(), nullptr, 0, false, nullptr, 0, 3));
    CallsPlayer player(path);
    ASSERT_TRUE(player.started);
    Rendu();
    auto global = [](const char *name) -> const Variable * {
        for (int i = 0; AnimProg && i < AnimProg->nglobals; i++)
            if (AnimProg->globals[i].name && strcmp(AnimProg->globals[i].name, name) == 0) return &AnimProg->globals[i];
        return nullptr;
    };
    for (const char *name : {"hit", "mapped", "red", "green", "cu", "cv"}) ASSERT_NE(global(name), nullptr) << name;
    EXPECT_EQ(global("hit")->int_value, 1);
    EXPECT_EQ(global("mapped")->int_value, 1);
    EXPECT_EQ(global("cu")->float_value, 0.0f);
    EXPECT_EQ(global("cv")->float_value, 0.0f);
    EXPECT_EQ(global("red")->int_value, 77) << "texel (15, 15)";
    EXPECT_EQ(global("green")->int_value, 66);
}

// A script-function surface asked for by a scene script, over a checker
// potential whose sign alternates from each 0.1 lattice corner to the
// next: every lattice edge crosses, so the surface would need far more
// than the 100,000 vertices and triangles the surface lists hold. The
// added object keeps what fitted, names only its own vertices, and the
// player's frames draw it.
TEST(PlayerCallsSurfaces, AScriptSurfaceStopsAtTheListsCapacity) {
    const std::string folder = CallsFolder();
    const std::string script =
        "int res;\n"
        "void checker()\n{\n"
        "  FXYZ = (modf(X*10+100.5,2)-1)*(modf(Y*10+100.5,2)-1)*(modf(Z*10+100.5,2)-1);\n}\n"
        "void OPEN()\n{\n"
        "  borneInf(-2, -2, -2);\n"
        "  borneSup(2, 2, 2);\n"
        "  res = newNurbs(0.01, 0, $checker$);\n"
        "}\n"
        "void LOOP()\n{\n}\n"
        "void CLOSE()\n{\n}\n";
    const PlayerSceneBox boxes[1] = {{false, "ROOM", 0, 0, 0, 20, 4, 20, 3}};
    const std::string scene = folder + "/surface_cap.wox";
    ASSERT_TRUE(WritePlayerScene(scene.c_str(), boxes, 1, script.c_str(), nullptr, 0, false));
    CallsPlayer player(scene);
    ASSERT_TRUE(player.started);
    for (int f = 0; f < 2; f++) Rendu();
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    const CObject3D *o = Scene.addedObjects[0];
    ASSERT_NE(o, nullptr);
    EXPECT_GT(o->nFaces, 50000);
    EXPECT_LE(o->nVertices, 100000);
    EXPECT_LE(o->nFaces, 100000);
    EXPECT_TRUE(o->nVertices == 100000 || o->nFaces == 100000) << o->nVertices << " " << o->nFaces;
    int outside = 0;
    for (int f = 0; f < o->nFaces; f++) {
        const CFace &c = o->Faces[f];
        for (int v : {c.i0, c.i1, c.i2})
            if (v < 0 || v >= o->nVertices) outside++;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    remove(scene.c_str());
}

// The particle creators asked for by a scene script and drawn by the
// player's frames: a cloud layer from a density image (bright left half)
// and grass on the faces of the world object of texture 3. The room is 20
// wide and deep, so k = trunc(20 x 25/512 x 20) = 19 blades on each of its
// 12 faces. A slab of another texture lies just under the floor, wider
// than the room: every point drawn on the floor finds the slab's faces
// within 2 below it and is covered, so the floor keeps no blade, while the
// ceiling, far above the slab, keeps all of its own.
TEST(PlayerCallsParticles, CreatorsFillTheirSlotsAndTheFramesDrawThem) {
    const std::string folder = CallsFolder();
    const std::string png = folder + "/calls_density.png";
    std::vector<unsigned char> px(256 * 256);
    for (int j = 0; j < 256; j++)
        for (int i = 0; i < 256; i++) px[(size_t)j * 256 + i] = i < 128 ? 240 : 10;
    IMAGE_DATAS img = {};
    img.data = px.data();
    img.width = img.height = 256;
    img.grey = 1;
    ASSERT_NE(SAVE_PNG(png.c_str(), &img, 0), 0);
    const std::string script = "void OPEN()\n{\n"
                               "  petalsCreateClouds(2, $" + png + "$, 1023, 1, 3);\n"
                               "  petalsCreateFurOrGrass(1, 0, 3, 1023);\n"
                               "}\n"
                               "void LOOP()\n{\n  petalsDraw(2);\n  petalsDraw(1);\n}\n"
                               "void CLOSE()\n{\n}\n";
    const PlayerSceneBox boxes[3] = {{false, "ROOM", 0, 0, 0, 20, 4, 20, 3},
                                     {false, "SLAB", 0, -2.75f, 0, 22, 0.5f, 22, 7},
                                     {true, "BOX", 0, 0, 0, 0.5f, 0.5f, 0.5f, 1023}};
    const std::string scene = folder + "/particles.wox";
    ASSERT_TRUE(WritePlayerScene(scene.c_str(), boxes, 3, script.c_str(), nullptr, 0, false));
    CallsPlayer player(scene);
    ASSERT_TRUE(player.started);
    for (int f = 0; f < 3; f++) Rendu();
    particules *clouds = ParticleSystem(2);
    ASSERT_NE(clouds, nullptr);
    EXPECT_EQ(clouds->nParticles, 4096);
    int wrong = 0;
    for (int i = 0; i < clouds->nParticles; i++) {
        const particule &q = clouds->Particles[i];
        if (q.Kind != PARTICLE_CLOUD || q.Position.y != 3.0f || !(q.Position.x > 0.0f && q.Position.x <= 8.0f)) wrong++;
    }
    EXPECT_EQ(wrong, 0) << "clouds only over the bright half, at the height asked";
    particules *grass = ParticleSystem(1);
    ASSERT_NE(grass, nullptr);
    ASSERT_EQ(Scene.nbObjects, 2);
    EXPECT_EQ(grass->Capacity, Scene.objects[0]->nFaces * 19);
    int floor = 0, ceiling = 0;
    for (int i = 0; i < grass->nParticles; i++) {
        const particule &q = grass->Particles[i];
        EXPECT_EQ(q.Kind, PARTICLE_GRASS) << i;
        EXPECT_EQ(q.Texture, 1023) << i;
        if (fabsf(q.Position.y + 2.0f) < 1e-3f) floor++;
        if (fabsf(q.Position.y - 2.0f) < 1e-3f) ceiling++;
    }
    EXPECT_EQ(floor, 0) << "the slab covers the whole floor";
    EXPECT_EQ(ceiling, 2 * 19) << "nothing covers the ceiling's two faces";
    EXPECT_LT(grass->nParticles, grass->Capacity);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    remove(png.c_str());
    remove(scene.c_str());
}

// The player's exit releases the shared particle effects; the systems a
// script made hold them (and buffers of the window's context), so none may
// outlive the exit: a later animated frame would draw them through released
// effects. A static system (grass) and a plain one, made by OPEN.
TEST(PlayerCallsParticles, TheExitLeavesNoSystemBehind) {
    const std::string script = "void OPEN()\n{\n"
                               "  petalsCreateFurOrGrass(1, 0, 3, 1023);\n"
                               "  petalsInit(5, 10);\n"
                               "}\n"
                               "void LOOP()\n{\n  petalsDraw(1);\n  petalsDraw(5);\n}\n"
                               "void CLOSE()\n{\n}\n";
    const std::string scene = CallsRoomScene("exit_particles", script, false);
    ASSERT_FALSE(scene.empty());
    {
        CallsPlayer player(scene);
        ASSERT_TRUE(player.started);
        Rendu();
        particules *grass = ParticleSystem(1);
        ASSERT_NE(grass, nullptr) << "the script made its systems";
        ASSERT_NE(ParticleSystem(5), nullptr);
        ASSERT_NE(grass->SpriteEffect, nullptr) << "the static system draws through a shared effect";
        EXPECT_EQ(grass->SpriteEffect, vb_effect_particules);
    }
    EXPECT_EQ(vb_effect_particules, nullptr) << "the exit released the shared effects";
    int left = 0;
    for (int i = 0; i < PARTICLE_SYSTEMS; i++)
        if (ParticleSystem(i)) left++;
    EXPECT_EQ(left, 0) << "systems outlived the exit";
    remove(scene.c_str());
}

// A dialog with a static box, asked for by a scene script and drawn by the
// player's frames through the windowing built-in: the box's left and right
// edges are grey (0.75) lines down the box, and the box's inside is not.
TEST(PlayerCallsInterface, ScriptDialogWithAStaticBoxIsDrawnInTheFrame) {
    const std::string folder = CallsFolder();
    const std::string script = "int d;\n"
                               "void OPEN()\n{\n"
                               "  initWindowing(-1, 1.0, $DejaVuSans.ttf$);\n"
                               "  d = newDialog($Box$, 20, 20, 240, 160);\n"
                               "  newStaticBox(d, $Group$, 20, 30, 160, 80);\n"
                               "}\n"
                               "void LOOP()\n{\n  drawAndManageWindowing();\n}\n"
                               "void CLOSE()\n{\n  killWindowing();\n}\n";
    const std::string scene = CallsRoomScene("dialog", script, false);
    ASSERT_FALSE(scene.empty());
    CallsPlayer player(scene);
    ASSERT_TRUE(player.started);
    PlayerNextFrame(folder);
    const PlayerShot shot = PlayerNextFrame(folder);
    ASSERT_GT(shot.w, 0);
    bwDialog *d = nullptr;
    for (int i = 0; i < WINDOWING_SLOTS && !d; i++) d = windowing_dialogs[i];
    ASSERT_NE(d, nullptr) << "the script made its dialog";
    ASSERT_TRUE(d->items && d->items->childCount == 1);
    const DialogItem *box = d->items->children[0];
    ASSERT_EQ(box->kind, ITEM_STATIC_BOX);
    // Where the frame drew the box: the client origin is below the title bar.
    const int cy = (int)(d->y + GI.GlyphHeight() * d->titleScale * GI.lineScale);
    const int x0 = d->x + box->x, x1 = x0 + box->w, y0 = cy + box->y;
    ASSERT_TRUE(x1 + 2 < shot.w && y0 + box->h < shot.h);
    auto edgeGrey = [&](int x, int y) {
        for (int dx = -1; dx <= 1; dx++) {
            const unsigned char *p = &shot.rgb[((size_t)y * shot.w + x + dx) * 3];
            if (abs(p[0] - 191) < 12 && abs(p[1] - 191) < 12 && abs(p[2] - 191) < 12) return true;
        }
        return false;
    };
    int left = 0, right = 0, inside = 0, rows = 0;
    for (int y = y0 + 4; y < y0 + box->h - 4; y++, rows++) {
        left += edgeGrey(x0, y);
        right += edgeGrey(x1, y);
        inside += edgeGrey(x0 + box->w / 2, y);
    }
    EXPECT_GT(rows, 40);
    EXPECT_EQ(left, rows) << "the left edge runs down the whole box";
    EXPECT_EQ(right, rows) << "the right edge too";
    EXPECT_EQ(inside, 0) << "the inside is the panel, not a line";
    remove(scene.c_str());
}

// A sound file next to the scene file, loaded by the scene script with a
// name relative to the scene: the player resolves it in the scene's folder,
// whatever the working folder is.
TEST(PlayerCallsSound, ScriptSoundNamesAreFoundInTheScenesFolder) {
    const std::string folder = CallsFolder();
    // 0.1 s of 8-bit mono ramp at 8,000 Hz.
    std::string wav = "RIFF----WAVEfmt ";
    auto u32 = [&wav](uint32_t v) { for (int i = 0; i < 4; i++) wav += (char)((v >> (8 * i)) & 255); };
    auto u16 = [&wav](uint16_t v) { for (int i = 0; i < 2; i++) wav += (char)((v >> (8 * i)) & 255); };
    u32(16), u16(1), u16(1), u32(8000), u32(8000), u16(1), u16(8);
    wav += "data";
    u32(800);
    for (int i = 0; i < 800; i++) wav += (char)(i & 255);
    const uint32_t riff = (uint32_t)wav.size() - 8;
    for (int i = 0; i < 4; i++) wav[4 + i] = (char)((riff >> (8 * i)) & 255);
    ASSERT_TRUE(CallsWriteText(folder + "/calls_ramp.wav", wav));
    const std::string script = "int got;\n"
                               "void OPEN()\n{\n"
                               "  got = initSound();\n"
                               "  loadSound(3, $calls_ramp.wav$);\n"
                               "}\n"
                               "void LOOP()\n{\n}\n"
                               "void CLOSE()\n{\n  freeSound(3);\n  killSound();\n}\n";
    const std::string scene = CallsRoomScene("sound", script, false);
    ASSERT_FALSE(scene.empty());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir("/"), 0);  // a working folder that holds no such file
    {
        CallsPlayer player(scene);
        ASSERT_TRUE(player.started);
        Rendu();
        ASSERT_EQ(TAGSOUND, 1) << "the null audio device opens";
        EXPECT_NE(Sound[3], nullptr) << "the sound next to the scene file is loaded";
    }
    EXPECT_EQ(chdir(cwd), 0);
    remove((folder + "/calls_ramp.wav").c_str());
    remove(scene.c_str());
}

}  // namespace
