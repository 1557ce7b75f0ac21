// The texture and bump slot built-ins, script images, videos and GIFs on
// textures and the environment pair, run from scene scripts interpreted and
// with native code. Video frames are compared with opj_decompress's pixels,
// GIF frames with Pillow's, resampled frames and frame times with numpy
// renderings of the formulas (tests/script/make_media_fixtures.py).
#include "tests/render/gl_test_window.h"
#include "tests/script/builtins_scene_fixture.h"
#include "tests/script/script_test_values.h"

#include "app/main_init.h"
#include "core/gif.h"
#include "core/image.h"
#include "core/jpeg2000.h"
#include "core/png.h"
#include "frame/frame_resources.h"
#include "frame/probes.h"
#include "render/texture.h"
#include "scene/frame_state.h"
#include "scene/secondary_scene.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_secondary.h"
#include "builtins/builtins_video.h"
#include "builtins/scene_script_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Builds on the source folder fixed at compile time, so a fixture is still found after
// MediaWorkingFolder has changed the working folder.
std::string MediaFixture(const char *name) {
    return std::string(ENGINE_SOURCE_DIR) + "/tests/script/data/media/" + name;
}

// A path that cannot be opened gives an empty vector and no error, so a test that indexes the
// bytes has to check the size first.
std::vector<uint8_t> MediaRead(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The RGB pixels of a P6 file written by the fixture maker (no comments).
std::vector<uint8_t> MediaReadPPM(const std::string &path, int *w, int *h) {
    std::vector<uint8_t> all = MediaRead(path);
    // Only the first 32 bytes are parsed as text. They must reach beyond the maximum value,
    // because tellg gives -1 once the extraction has run into the end of the string.
    std::string head(all.begin(), all.begin() + std::min<size_t>(all.size(), 32));
    std::istringstream s(head);
    std::string magic;
    int maxv = 0;
    s >> magic >> *w >> *h >> maxv;
    // One whitespace byte separates the maximum value from the pixels. With "P6", "5 4" and "255"
    // on three lines, tellg stops at 10 and the pixels start at 11. Skipping more whitespace would
    // eat pixel bytes that look like blanks.
    const size_t at = (size_t)s.tellg() + 1;
    return std::vector<uint8_t>(all.begin() + at, all.end());
}

// Fills a texture slot with a pattern that can be computed: channel c of texel (x, y) is seed + 4
// * (y * width + x) + c, cut to a byte. The old pixels are freed, so the slot must hold null or a
// malloc block. Both change flags are cleared, so a flag seen later was raised by the script.
void MediaSlot(WOX *w, int n, int width, int height, uint8_t seed) {
    TextureSlot &t = w->textures[n];
    free(t.pixels);
    t.used = 1;
    t.width = width;
    t.height = height;
    t.pixels = (uint8_t *)malloc((size_t)width * height * 4);
    for (int i = 0; i < width * height * 4; i++) t.pixels[i] = (uint8_t)(seed + i);
    w->changed[n][0] = w->changed[n][1] = 0;
}

// A bump slot has one byte per texel, here zero. Only the bump flag is cleared, so a texture
// prepared under the same number keeps its own flag.
void MediaBump(WOX *w, int n, int width, int height) {
    BumpSlot &b = w->bumps[n];
    free(b.pixels);
    b.used = 1;
    b.width = width;
    b.height = height;
    b.pixels = (uint8_t *)calloc((size_t)width * height, 1);
    w->changed[n][1] = 0;
}

// The blocks are freed before the records are replaced by new ones, since assigning a fresh record
// would lose the pointers. One loop serves both tables, as textures and bumps are numbered alike.
void MediaClearSlots(WOX *w) {
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        free(w->textures[n].pixels);
        free(w->textures[n].png);
        free(w->bumps[n].pixels);
        w->textures[n] = TextureSlot();
        w->bumps[n] = BumpSlot();
        w->changed[n][0] = w->changed[n][1] = 0;
    }
}

// A folder of its own for the disk files of a test, as the scene folder.
struct MediaFolder {
    std::string dir;
    MediaFolder() {
        const char *t = getenv("TMPDIR");
        // The process number keeps test programs running side by side out of each other's folders.
        dir = std::string(t ? t : "/tmp") + "/media_builtins_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
        // The engine's scene folder name ends with a slash, so a file name can be appended to it
        // directly.
        snprintf(the_name_of_the_bisounours, sizeof the_name_of_the_bisounours, "%s/", dir.c_str());
    }
    // The quotes keep a temporary path with blanks in one piece. ADD_FAILURE is used because the
    // fatal assertions return from the function, which a destructor does not allow. The folder
    // name is emptied so that later tests do not look in a folder that is gone.
    ~MediaFolder() {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
        the_name_of_the_bisounours[0] = 0;
    }
    std::string Path(const char *name) const { return dir + "/" + name; }
};

// A folder of its own made the working folder for the test's time.
struct MediaWorkingFolder {
    // The prefix differs from that of MediaFolder, so a test can hold both folders at once and
    // tell from which one a file was read.
    std::string dir;
    char old[4096] = {};
    MediaWorkingFolder() {
        const char *t = getenv("TMPDIR");
        dir = std::string(t ? t : "/tmp") + "/media_working_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
        // The old folder is recorded before the change, as the destructor needs it. The working
        // folder belongs to the whole process, so relative paths are affected until this object is
        // destroyed.
        if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) ADD_FAILURE() << dir;
    }
    // Goes back first and removes the folder after, so that the process is not left standing in a
    // deleted folder.
    ~MediaWorkingFolder() {
        if (chdir(old) != 0) ADD_FAILURE() << old;
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    std::string Path(const char *name) const { return dir + "/" + name; }
};

// Writes a square image with one value in the four channels. Tests give each file another side, so
// the width that is loaded names the file it came from. The assertion makes this a void function,
// and SAVE_PNG reports success with 1.
void MediaSavePng(const std::string &path, int side, uint8_t value) {
    std::vector<uint8_t> px((size_t)side * side * 4, value);
    IMAGE_DATAS img = {px.data(), (unsigned)side, (unsigned)side, 1, 0};
    ASSERT_EQ(SAVE_PNG(path.c_str(), &img, 0), 1);
}

// The same for JPEG 2000, where success is 0 and not 1.
void MediaSaveJp2(const std::string &path, int side) {
    std::vector<uint8_t> px((size_t)side * side * 4, 90);
    IMAGE_DATAS img = {px.data(), (unsigned)side, (unsigned)side, 1, 0};
    ASSERT_EQ(SAVE_JPEG2000(path.c_str(), &img, 10), 0);
}

// Runs the slot built-ins on the global scene without a renderer, starting and ending with empty
// texture, bump and image slots, so that no test sees the pixels of the one before.
struct MediaBuiltins : ::testing::Test {
    C3DAPIBASE *api = nullptr;
    void SetUp() override {
        // The scene is global, so its renderer pointer is kept here and given back in TearDown.
        api = Scene.API;
        Scene.API = nullptr;  // no renderer: uploads are only counted
        ActualScene = ActualTextureScene = &Scene;
        MediaClearSlots(&Scene);
        FREE_IMAGES();
    }
    void TearDown() override {
        MediaClearSlots(&Scene);
        FREE_IMAGES();
        Scene.API = api;
        ActualScene = ActualTextureScene = &Scene;
    }
};

}  // namespace

// The indices sit on the borders of an 8 x 6 texture: x = -1 and x = 8, y = -1 and y = 6, an
// unused slot and slot numbers outside the table.
TEST_F(MediaBuiltins, PeeksOutsideGiveZeroAndPokesOutsideChangeNothing) {
    std::vector<uint8_t> before;
    const SceneRun r = RunSceneBothWays(
        "k[0] = peekR(3,1,2);\nk[1] = peekG(3,1,2);\nk[2] = peekB(3,1,2);\nk[3] = peekA(3,1,2);\n"
        "k[4] = peekR(3,-1,0);\nk[5] = peekR(3,8,0);\nk[6] = peekG(3,0,6);\nk[7] = peekR(5,0,0);\n"
        "k[8] = peekR(300,0,0);\nk[9] = peekBump(3,3,1);\nk[10] = peekBump(3,4,0);\n"
        "pokeR(3,8,0,9);\npokeG(3,0,-1,9);\npokeRGBA(5,0,0,1,2,3,4);\npokeRGB(-2,0,0,1,2,3);\n"
        "pokeBump(3,0,4,1);\npokeBump(6,0,0,1);\n",
        [&] {
            MediaSlot(&Scene, 3, 8, 6, 10);
            MediaBump(&Scene, 3, 4, 4);
            Scene.bumps[3].pixels[1 * 4 + 3] = 77;
            // Taken after the slot is filled. The capture function compares the whole buffer with
            // it, so a poke that landed on a wrong texel inside the slot is found too.
            before.assign(Scene.textures[3].pixels, Scene.textures[3].pixels + 8 * 6 * 4);
        },
        [&](SceneRun &out) {
            out.state.push_back((float)Scene.changed[3][0]);
            out.state.push_back((float)Scene.changed[3][1]);
            out.state.push_back((float)Scene.changed[5][0]);
            EXPECT_EQ(std::vector<uint8_t>(Scene.textures[3].pixels, Scene.textures[3].pixels + 8 * 6 * 4), before);
        });
    // Texel (1, 2) of a texture 8 wide starts at byte 4 * (2 * 8 + 1) = 68, so with seed 10 its
    // red is 78 and the next three channels are 79, 80 and 81.
    const int at = 4 * (2 * 8 + 1);
    EXPECT_EQ(r.k[0], (uint8_t)(10 + at));
    EXPECT_EQ(r.k[1], (uint8_t)(10 + at + 1));
    EXPECT_EQ(r.k[2], (uint8_t)(10 + at + 2));
    EXPECT_EQ(r.k[3], (uint8_t)(10 + at + 3));
    for (int i = 4; i <= 8; i++) EXPECT_EQ(r.k[i], 0) << i;
    EXPECT_EQ(r.k[9], 77);
    EXPECT_EQ(r.k[10], 0);
    EXPECT_EQ(r.state, (std::vector<float>{0, 0, 0}));
}

// Values outside 0 to 255 must be cut to their low byte and not clamped, and a frame with 200
// pokes must cost one upload of the texture and one of the bump map.
TEST_F(MediaBuiltins, PokesStoreLowBytesAndOneUploadServesAFrameOfPokes) {
    int served = -1, again = -1;
    // 300 stores 44, -200 stores 56 and 258 stores 2. In the loop, texel (7, 0) is written at i =
    // 7, 55, 103, 151 and 199, so it ends at 199. The loop changes red alone, which leaves the
    // green, blue and alpha bytes poked before it readable.
    const SceneRun r = RunSceneBothWays(
        "int i;\npokeRGBA(3,2,2,1,2,3,300);\npokeRGB(3,1,1,511,256,-1);\npokeA(3,0,0,-200);\n"
        "for (i=0;i<200;i++) pokeR(3,i%8,(i/8)%6,i);\npokeBump(3,1,1,258);\nk[0] = peekA(3,2,2);\n",
        [&] {
            MediaSlot(&Scene, 3, 8, 6, 0);
            MediaBump(&Scene, 3, 4, 4);
            Scene.textures[3].pixels[4 * (8 + 1) + 3] = 99;
        },
        [&](SceneRun &out) {
            const uint8_t *p = Scene.textures[3].pixels;
            // The change flags are read before UPDATEMEGAZOB, which clears them; the texture flag
            // is then pushed again as the last value, 0. The second call shows that a served
            // request is not served twice.
            out.state = {(float)p[4 * (2 * 8 + 2) + 3], (float)p[4 * (8 + 1) + 1], (float)p[4 * (8 + 1) + 2],
                         (float)p[4 * (8 + 1) + 3], (float)p[3], (float)p[4 * 7], (float)Scene.bumps[3].pixels[5],
                         (float)Scene.changed[3][0], (float)Scene.changed[3][1]};
            served = UPDATEMEGAZOB();
            again = UPDATEMEGAZOB();
            out.state.push_back((float)Scene.changed[3][0]);
        });
    EXPECT_EQ(r.k[0], 44);
    // pokeRGB keeps the alpha byte (99); 256 stores 0, -1 stores 255.
    EXPECT_EQ(r.state, (std::vector<float>{44, 0, 255, 99, 56, 199, 2, 1, 1, 0}));
    EXPECT_EQ(served, 2);  // one texture re-creation and one bump-map rebuild
    EXPECT_EQ(again, 0);
}

// pokeB stores the low byte of blue and raises the texture flag;
// setDataBump copies heights without a flag; the two update built-ins raise
// the flag of the slot they name, used or not.
TEST_F(MediaBuiltins, BluePokeHeightCopyAndUpdateRequests) {
    // setDataBump is given 2 x 2 values for a 4 x 4 map and lays them end to end from the first
    // byte: height (1, 0) becomes 2, but (0, 1), the fifth byte, stays 0 where a copy by rows
    // would put 3.
    const SceneRun r = RunSceneBothWays(
        "int i;\nfor (i=0;i<4;i++) s[i] = i + 1;\n"
        "k[0] = pokeB(3,1,0,513);\nk[1] = peekB(3,1,0);\nk[2] = peekR(3,1,0);\n"
        "k[3] = setDataBump(3,\"s\",2,2);\nk[4] = peekBump(3,1,0);\nk[5] = peekBump(3,0,1);\n"
        "k[6] = updateTextureWith(4);\nk[7] = updateBumpWith(5);\n",
        [&] {
            MediaSlot(&Scene, 3, 8, 6, 10);
            MediaBump(&Scene, 3, 4, 4);
        },
        [&](SceneRun &out) {
            out.state = {(float)Scene.changed[3][0], (float)Scene.changed[3][1], (float)Scene.changed[4][0],
                         (float)Scene.changed[5][1], (float)Scene.changed[5][0]};
        });
    // The blue value 513 stores 1, and the red of the same texel keeps its 14, which is seed 10
    // plus byte 4.
    EXPECT_EQ(std::vector<int>(r.k.begin(), r.k.begin() + 8), (std::vector<int>{0, 1, 14, 0, 2, 0, 0, 0}));
    // The bump flag of slot 3 stays 0 after the height copy. Slots 4 and 5 hold nothing, yet their
    // requests are recorded, each in the flag of its own kind.
    EXPECT_EQ(r.state, (std::vector<float>{1, 0, 1, 1, 0}));
}

// The script buffer s holds 256 bytes, which is exactly 8 x 8 RGBA texels or 16 x 16 heights. Most
// calls lie on one side or the other of that limit: 16 x 16 texels need 1024 bytes and 9 x 8 need
// 288, so both are refused.
TEST_F(MediaBuiltins, BufferCopiesCheckNamesSizesAndCapacity) {
    const SceneRun r = RunSceneBothWays(
        "int i;\nchar *b;\nfor (i=0;i<256;i++) s[i] = i;\n"
        "floodTexture(3,\"s\",8,4);\nk[0] = peekR(3,0,0);\n"      // another size: nothing
        "floodTexture(3,\"s\",8,8);\nk[1] = peekR(3,5,0);\n"      // 256 bytes fill 8 x 8
        "floodTexture(4,\"s\",16,16);\nk[2] = peekR(4,1,0);\n"    // the buffer is too small
        "floodTexture(3,\"nosuch\",8,8);\nfloodTexture(3,\"k\",8,8);\n"
        "b = malloc(160000);\ngetDataTexture(6,\"b\",200,200);\nk[3] = b[159999];\n"
        "b[0] = 7;\nsetDataTexture(6,\"b\",200,200);\nk[4] = peekR(6,0,0);\n"
        "getDataTexture(6,\"b\",201,200);\nk[5] = b[0];\n"          // beyond the slot: nothing
        "initTexture(7,\"s\",8,8);\nk[6] = isTextureUsed(7);\nk[7] = getTextureX(7);\nk[8] = peekB(7,0,1);\n"
        "initTexture(8,\"s\",9,8);\nk[9] = isTextureUsed(8);\n"
        "floodBump(3,\"s\",16,16);\nk[10] = peekBump(3,15,15);\ngetDataBump(3,\"s\",4,4);\n"
        "initBump(9,\"s\",16,16);\nk[11] = getBumpX(9);\nk[12] = isBumpUsed(9);\nk[13] = getBumpY(10);\n"
        "resizeTexture(5,4,4);\nk[14] = isTextureUsed(5);\nresizeTexture(6,4,2);\nk[15] = getTextureX(6);\n"
        "k[16] = getTextureY(6);\nfreeTexture(7);\nk[17] = isTextureUsed(7);\nfreeBump(9);\nk[18] = isBumpUsed(9);\n"
        "resizeTexture(6,16385,1);\nk[19] = getTextureX(6);\nk[20] = getTextureY(6);\n",
        [&] {
            MediaSlot(&Scene, 3, 8, 8, 100);
            MediaSlot(&Scene, 4, 16, 16, 100);
            MediaSlot(&Scene, 6, 200, 200, 0);
            // Marks the last byte of the 200 x 200 texture, 200 * 200 * 4 - 1. Reading 33 at the
            // end of the script's 160000-byte buffer proves that the copy ran its full length.
            Scene.textures[6].pixels[159999] = 33;
            MediaBump(&Scene, 3, 16, 16);
        },
        [&](SceneRun &out) {
            out.state = {(float)Scene.changed[3][0], (float)Scene.changed[4][0], (float)Scene.changed[6][0],
                         (float)Scene.changed[7][0], (float)Scene.changed[3][1],
                         (float)(Scene.textures[6].png == nullptr)};
        });
    EXPECT_EQ(r.k[0], 100);
    EXPECT_EQ(r.k[1], 20);
    EXPECT_EQ(r.k[2], 104);
    EXPECT_EQ(r.k[3], 33);
    EXPECT_EQ(r.k[4], 7);
    // The request for 201 columns is refused whole: b[0] keeps the 7 written by the script.
    EXPECT_EQ(r.k[5], 7);
    EXPECT_EQ(r.k[6], 1);
    EXPECT_EQ(r.k[7], 8);
    // Texel (0, 1) of the new 8-wide texture begins at byte 32 and blue is its third byte; s holds
    // its own indices, so the value equals the offset.
    EXPECT_EQ(r.k[8], 32 + 2);
    EXPECT_EQ(r.k[9], 0);
    EXPECT_EQ(r.k[10], 255);  // 256 bytes hold 16 x 16 heights
    EXPECT_EQ(r.k[11], 16);
    EXPECT_EQ(r.k[12], 1);
    EXPECT_EQ(r.k[13], 0);
    // Resizing an unused slot does not create it.
    EXPECT_EQ(r.k[14], 0);
    EXPECT_EQ(r.k[15], 4);
    EXPECT_EQ(r.k[16], 2);
    EXPECT_EQ(r.k[17], 0);
    EXPECT_EQ(r.k[18], 0);
    EXPECT_EQ(r.k[19], 16385);  // any side, within the texels of the largest image
    EXPECT_EQ(r.k[20], 1);
    // setDataTexture raises no flag; floods and initTexture do.
    EXPECT_EQ(r.state, (std::vector<float>{1, 0, 0, 1, 1, 1}));
}

// Follows the choice of scene through three kinds of argument: -1 takes ActualScene, -666 takes
// the main scene, and a number takes the scene in that slot, or leaves the choice as it was when
// the slot is empty.
TEST_F(MediaBuiltins, TextureSceneChoiceAndSecondaryScenesServed) {
    // The second scene is built by hand and at first kept out of SCENES, so that choosing a scene
    // and serving its uploads can be told apart.
    WOX *other = new WOX();
    other->API = nullptr;
    SecondaryScene *record = new SecondaryScene();
    record->scene = other;
    MediaSlot(other, 2, 2, 2, 0);
    RunSceneScript(
        "setTextureScene(-1);\n", false, [&] { ActualScene = other; }, nullptr);
    EXPECT_EQ(ActualTextureScene, other);
    ActualScene = &Scene;
    RunSceneScript("setTextureScene(5);\npokeR(2,0,0,9);\n", true, nullptr, nullptr);
    EXPECT_EQ(ActualTextureScene, other);  // slot 5 holds no scene
    EXPECT_EQ(other->changed[2][0], 1);
    EXPECT_EQ(UPDATEMEGAZOB(), 0);  // a scene in no slot is not served
    // From here slot 5 finds the scene. Texel (0, 0) reads 0 in the main scene, whose slot 2 is
    // empty, and 9 in the other one, so each read shows which scene was chosen. The flag raised
    // earlier has waited and is now served.
    SCENES[5] = record;
    RunSceneScript("setTextureScene(-666);\nk[0] = peekR(2,0,0);\nsetTextureScene(5);\nk[1] = peekR(2,0,0);\n", false,
                   nullptr, [&](SceneRun &out) {
                       EXPECT_EQ(out.k[0], 0);
                       EXPECT_EQ(out.k[1], 9);
                   });
    EXPECT_EQ(UPDATEMEGAZOB(), 1);
    EXPECT_EQ(other->changed[2][0], 0);
    // The global pointers let go of the scene before it is destroyed, and the record is detached
    // from it, so that each of the two deletes deals with its own object.
    SCENES[5] = nullptr;
    ActualTextureScene = &Scene;
    MediaClearSlots(other);
    record->scene = nullptr;
    delete record;
    delete other;
}

// An image is the inside file of its name, else the disk file of its base
// name with ".png", ".jp2" or ".j2k", the name taken as given (from the
// working folder, not the scene folder).
TEST_F(MediaBuiltins, LoadImagePrefersInsideFileThenPngJp2J2k) {
    // Sides tell the files apart: 2, 3 and 4 for the three disk kinds, 5 for the inside file, 6
    // for the name in mixed case and 7 for the one in the scene folder.
    MediaFolder sceneFolder;
    MediaWorkingFolder folder;
    MediaSavePng(folder.Path("pic.png"), 2, 50);
    MediaSaveJp2(folder.Path("pic.jp2"), 3);
    MediaSaveJp2(folder.Path("pic.j2k"), 4);
    MediaSavePng(folder.Path("Mixed.PNG"), 6, 70);
    MediaSavePng(sceneFolder.Path("scene.png"), 7, 70);
    std::vector<uint8_t> inside((size_t)5 * 5 * 4, 200);
    IMAGE_DATAS img5 = {inside.data(), 5, 5, 1, 0};
    // PNG_BOUND gives the room to reserve before compressing; the real length comes back in size,
    // and only that many bytes are stored as inside files.
    std::vector<char> packed(PNG_BOUND(&img5));
    int size = 0;
    ASSERT_EQ(COMPRESS_PNG_ALPHA(&img5, 0, packed.data(), packed.size(), &size), 1);
    Scene.SavingInsideFile("pic.png", packed.data(), size);
    Scene.SavingInsideFile("odd.tga", packed.data(), size);
    const char *body = "loadImage(0,\"pic.png\");\nk[0] = valueImageW(0);\nk[1] = typeImage(0);\n"
                       "loadImage(1,\"data/odd.tga\");\nk[2] = valueImageW(1);\n"
                       "loadImage(2,\"mixed.png\");\nk[3] = valueImageW(2);\n"
                       "freeImage(2);\nk[4] = valueImageW(2);\n"
                       "loadImage(3,\"scene.png\");\nk[5] = valueImageW(3);\n";
    auto widths = [&] {
        std::vector<int> w;
        for (int n = 0; n < 4; n++) w.push_back(images[n].data ? (int)images[n].width : -1);
        return w;
    };
    // Slots 1 to 3 end without pixels: the ".tga" inside file is not read as an image, slot 2 was
    // freed by the script, and the scene folder's file is not found.
    SceneRun r = RunSceneBothWays(body, nullptr, [&](SceneRun &) { EXPECT_EQ(widths(), (std::vector<int>{5, -1, -1, -1})); });
    EXPECT_EQ(r.k[0], 5);
    EXPECT_EQ(r.k[1], 1);
    EXPECT_EQ(r.k[3], 6);  // the disk name matched without regard to case
    EXPECT_EQ(r.k[4], 6);  // freeing keeps the size
    EXPECT_NE(r.k[5], 7);  // a file of the scene folder alone is not read
    // Then the disk files of the base name, in the order PNG, JP2, J2K.
    Variable p[16];
    p[0].kind = VAR_INT;
    p[0].int_value = 0;
    p[1].kind = VAR_STRING;
    p[1].string_value = (char *)"pic.png";
    // With the inside files gone the search goes on to the disk.
    Scene.DeleteAllInsideFiles();
    // The built-in is called directly, as the script would call it. After each load the file just
    // found is removed, so the next one in the order has to answer: side 2, then 3, then 4. The
    // last unlink finds nothing left to remove, which does no harm.
    for (int want : {2, 3, 4}) {
        script_loadimage(p);
        EXPECT_EQ(images[0].data ? (int)images[0].width : -1, want);
        unlink(folder.Path(want == 2 ? "pic.png" : "pic.jp2").c_str());
    }
    // The pointer leads to a string literal, which must not be freed, so it is taken out before
    // the argument list goes out of scope.
    p[1].string_value = nullptr;
}

// A load frees the slot's pixels, then reads into it: a name that reads
// nothing leaves the slot empty with the size and kind of what it held.
TEST_F(MediaBuiltins, ALoadThatReadsNothingKeepsTheSlotsSizeAndKind) {
    MediaWorkingFolder folder;
    MediaSavePng(folder.Path("img64.png"), 64, 30);
    // These bytes form no image; the name exists inside the scene, but loading it must read
    // nothing.
    std::vector<char> skin(100, 7);
    Scene.SavingInsideFile("skin.tga", skin.data(), (int)skin.size());
    struct Row {
        const char *what, *name;
        int side, grey;  // what the slot holds before
        int w, h, type, empty;
    };
    // Each row gives the file name, what the slot held before, and the size, kind and emptiness
    // expected after. In the last row the load succeeds over an 8 x 8 grey image, so size and kind
    // must change to those of the file.
    const Row rows[] = {
        {"inside file of another extension over RGBA", "skin.tga", 64, 0, 64, 64, 1, 1},
        {"missing file over grey", "missing.png", 8, 1, 8, 8, 0, 1},
        {"disk file over grey", "img64.png", 8, 1, 64, 64, 1, 0},
    };
    for (const Row &row : rows) {
        const std::string body = std::string("loadImage(0,\"") + row.name +
                                 "\");\nk[0] = valueImageW(0);\nk[1] = valueImageH(0);\nk[2] = typeImage(0);\n";
        int empty = -1;
        const SceneRun r = RunSceneBothWays(
            body,
            [&] {
                // Rebuilt before a run, since the load under test has freed the pixels. They come
                // from calloc because the engine releases them with free; a grey image has 1 byte
                // per texel, an RGBA one 4.
                FREE_IMAGES();
                const size_t bytes = (size_t)row.side * row.side * (row.grey ? 1 : 4);
                images[0] = {(unsigned char *)calloc(bytes, 1), (unsigned)row.side, (unsigned)row.side,
                             row.grey ? 0 : 1, row.grey};
            },
            [&](SceneRun &) { empty = images[0].data == nullptr; });
        EXPECT_EQ(r.k[0], row.w) << row.what;
        EXPECT_EQ(r.k[1], row.h) << row.what;
        EXPECT_EQ(r.k[2], row.type) << row.what;
        EXPECT_EQ(empty, row.empty) << row.what;
    }
    Scene.DeleteAllInsideFiles();
}

// "loadVideo" counts every frame whose record starts before the end of the
// file, a last one cut short too; a file of fewer than 10 bytes has none.
TEST_F(MediaBuiltins, LoadVideoCountsEveryFrameThatStarts) {
    const std::vector<uint8_t> v = MediaRead(MediaFixture("video.vid"));
    // The slices below take up to 11 bytes from the front and index into the third record, so a
    // file that could not be read must stop the test here.
    ASSERT_GT(v.size(), 20u);
    const long long third = VideoFrameOffset(v.data(), v.size(), 2);
    ASSERT_GT(third, 0);
    // The header takes 9 bytes and a frame record starts with a 4-byte length, lowest byte first.
    std::vector<uint8_t> empty(v.begin(), v.begin() + 9);
    empty.insert(empty.end(), 4, 0);  // one frame of length 0
    std::vector<uint8_t> negative = v;
    // The fourth byte of the length is its highest, so 0x80 sets the sign bit.
    negative[third + 3] = 0x80;
    // A length of -1 steps 3 bytes on: the next record, length 255, starts
    // inside the file.
    std::vector<uint8_t> minusOne(v.begin(), v.begin() + 9);
    // The first record starts at byte 9. Its length -1 puts the next at 9 + 4 - 1 = 12, where the
    // bytes FF 00 00 00 read as 255. That record starts within the 18 bytes and counts; the one
    // after it would start far beyond them. So there are two frames.
    for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}) minusOne.push_back(b);
    struct Row {
        const char *what;
        std::vector<uint8_t> bytes;
        int frames;
    };
    const Row rows[] = {
        {"whole file", v, 3},
        {"last frame cut by one byte", std::vector<uint8_t>(v.begin(), v.end() - 1), 3},
        {"header and a length of 0", empty, 1},
        {"length field cut (11 bytes)", std::vector<uint8_t>(v.begin(), v.begin() + 11), 1},
        {"10 bytes", std::vector<uint8_t>(v.begin(), v.begin() + 10), 1},
        {"9 bytes", std::vector<uint8_t>(v.begin(), v.begin() + 9), 0},
        {"negative length in the third frame", negative, 3},
        {"a length of -1 steps on", minusOne, 2},
    };
    // Serves as the setup of a run as well as the cleanup at the end: loadVideo refuses a slot
    // that is already taken, so the slot must be empty before the native run follows the
    // interpreted one.
    auto freeVideo = [] {
        free(MOVIEBUFFER[0]);
        MOVIEBUFFER[0] = nullptr;
        nMOVIEIMAGES[0] = 0;
    };
    for (const Row &row : rows) {
        Scene.DeleteAllInsideFiles();
        Scene.SavingInsideFile("v.vid", (const char *)row.bytes.data(), (int)row.bytes.size());
        int held = -1;
        const SceneRun r = RunSceneBothWays("k[0] = loadVideo(0,\"v.vid\");\n", freeVideo,
                                            [&](SceneRun &) { held = MOVIEBUFFER[0] != nullptr; });
        EXPECT_EQ(r.k[0], row.frames) << row.what;
        // A file without frames must leave the slot empty, so that it stays free for another load.
        EXPECT_EQ(held, row.frames > 0) << row.what;
    }
    freeVideo();
    Scene.DeleteAllInsideFiles();
}

TEST_F(MediaBuiltins, ImagesPourNearestPixelsAndCopyWhatFits) {
    // Writes the column into red and the row into green, so a value read back from a texture names
    // the source pixel it was taken from.
    auto rgba = [](int w, int h) {
        IMAGE_DATAS img = {(unsigned char *)malloc((size_t)w * h * 4), (unsigned)w, (unsigned)h, 0, 0};
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                unsigned char *p = img.data + 4 * (y * w + x);
                p[0] = (unsigned char)x;
                p[1] = (unsigned char)y;
                p[2] = 5;
                p[3] = 255;
            }
        return img;
    };
    const SceneRun r = RunSceneBothWays(
        "floodTextureImage(3,0);\nk[0] = peekR(3,7,0);\nk[1] = peekR(3,8,0);\nk[2] = peekG(3,0,3);\n"
        "k[3] = peekG(3,0,4);\nfloodTextureImage(4,1);\nfloodBumpImage(3,0);\nfloodBumpImage(3,1);\n"
        "k[4] = peekBump(3,3,1);\ncopyImage(2,\"s\");\nk[5] = s[4*9];\ncopyImage(0,\"s\");\nk[6] = typeImage(1);\n"
        "floodTextureImage(3,40);\nfloodTextureImage(-1,0);\n"
        "k[7] = valueImageW(5);\nk[8] = valueImageH(5);\nk[9] = valueImageH(-1);\nk[10] = valueImageH(64);\n",
        [&] {
            FREE_IMAGES();
            images[0] = rgba(64, 64);
            // A grey image with one byte per pixel and the values 0, 10, 20 and so on. Bump texel
            // (3, 1) of 8 x 8 maps to column 3 * 4 / 8 = 1 and row 1 * 4 / 8 = 0, which holds 10.
            images[1] = {(unsigned char *)malloc(16), 4, 4, 0, 1};
            for (int i = 0; i < 16; i++) images[1].data[i] = (unsigned char)(10 * i);
            images[2] = rgba(8, 8);
            images[5] = rgba(3, 7);
            // 256 x 128 against a 64 x 64 image gives different scales across and down, 4 and 2,
            // so swapped axes would show. Column 7 maps to 7 / 4 = 1 and column 8 to 2; row 3 maps
            // to 3 / 2 = 1 and row 4 to 2.
            MediaSlot(&Scene, 3, 256, 128, 0);
            MediaSlot(&Scene, 4, 8, 8, 0);
            MediaBump(&Scene, 3, 8, 8);
        },
        [&](SceneRun &out) {
            out.state = {(float)Scene.changed[3][0], (float)Scene.changed[4][0], (float)Scene.changed[3][1]};
        });
    EXPECT_EQ(r.k[0], 1);  // 4 columns per source pixel
    EXPECT_EQ(r.k[1], 2);
    EXPECT_EQ(r.k[2], 1);  // 2 rows per source pixel
    EXPECT_EQ(r.k[3], 2);
    EXPECT_EQ(r.k[4], 10 * (0 * 4 + 1));  // bump (3, 1) of 8 x 8 from grey (1, 0)
    EXPECT_EQ(r.k[5], 1);                  // pixel 9 of the 8 x 8 image: x = 1
    EXPECT_EQ(r.k[6], 0);
    EXPECT_EQ(r.k[7], 3);  // 3 wide, 7 high
    EXPECT_EQ(r.k[8], 7);
    EXPECT_EQ(r.k[9], 0);  // no slot -1
    EXPECT_EQ(r.k[10], 0);  // 64 slots: 0 to 63
    // The grey image left texture 4 alone; the RGBA one left the bump alone
    // (its flag comes from the grey pour).
    EXPECT_EQ(r.state, (std::vector<float>{1, 0, 1}));
}

// Checks the container functions directly, without a script, on the same file as the loadVideo
// test. Counting and finding have to agree: an index below the count has an offset, the index
// equal to the count gives -1.
TEST(MediaVideo, ContainersCountEveryFrameThatStarts) {
    std::vector<uint8_t> v = MediaRead(MediaFixture("video.vid"));
    ASSERT_GT(v.size(), 20u);
    EXPECT_EQ(VideoCountFrames(v.data(), v.size()), 3);
    // The count in the header is not trusted.
    std::vector<uint8_t> lie = v;
    // Changes a byte of the header; the count must still come from walking the records.
    lie[5] = 100;
    EXPECT_EQ(VideoCountFrames(lie.data(), lie.size()), 3);
    // A last frame cut short is counted and found where it starts.
    const long long third = VideoFrameOffset(v.data(), v.size(), 2);
    ASSERT_GT(third, 0);
    EXPECT_EQ(VideoCountFrames(v.data(), v.size() - 1), 3);
    EXPECT_EQ(VideoFrameOffset(v.data(), v.size() - 1, 2), third);
    EXPECT_EQ(VideoFrameOffset(v.data(), v.size(), 3), -1);
    std::vector<uint8_t> neg = v;
    // Makes the length of the third frame negative. The frame still counts because it starts
    // inside the file, but it leads to no fourth one.
    neg[third + 3] = 0x80;
    EXPECT_EQ(VideoCountFrames(neg.data(), neg.size()), 3);
    EXPECT_EQ(VideoFrameOffset(neg.data(), neg.size(), 2), third);
    EXPECT_EQ(VideoFrameOffset(neg.data(), neg.size(), 3), -1);
    {
        // Its decoder reads only the bytes present.
        IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
        // The outcome is left open, as a damaged frame may or may not give pixels; the call itself
        // must return. free accepts the null pointer that img starts with.
        VideoDecodeFrame(neg.data(), neg.size(), 2, &img);
        free(img.data);
    }
    EXPECT_EQ(VideoCountFrames(v.data(), 9), 0);
    // A negative index is taken as frame 0, whose record follows the 9-byte header.
    EXPECT_EQ(VideoFrameOffset(v.data(), v.size(), -4), 9);
    // Each frame decodes to opj_decompress's pixels (JPEG 2000 codestreams
    // and a JP2 file).
    for (int k = 0; k < 3; k++) {
        int w = 0, h = 0;
        std::vector<uint8_t> want = MediaReadPPM(MediaFixture(("frame" + std::to_string(k) + ".ppm").c_str()), &w, &h);
        IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
        VideoDecodeFrame(v.data(), v.size(), k, &img);
        ASSERT_NE(img.data, nullptr) << k;
        ASSERT_EQ((int)img.width, w);
        ASSERT_EQ((int)img.height, h);
        // The wanted pixels have 3 channels and the decoded ones 4, hence the two strides; alpha
        // is left out because a PPM has none. The assertion stops at the first difference instead
        // of reporting thousands.
        for (int i = 0; i < w * h; i++)
            for (int c = 0; c < 3; c++) ASSERT_EQ(img.data[4 * i + c], want[3 * i + c]) << k << " " << i;
        free(img.data);
    }
}

TEST(MediaVideo, BilinearResamplingMatchesTheFormulaAndClampsAtTheEdges) {
    FillPrecalcMuls();
    std::vector<uint8_t> v = MediaRead(MediaFixture("video.vid"));
    IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
    VideoDecodeFrame(v.data(), v.size(), 1, &img);
    ASSERT_NE(img.data, nullptr);
    // Room for 5 x 4 texels of 4 bytes, 80 in all.
    std::vector<uint8_t> out(5 * 4 * 4);
    VideoResample(img.data, (int)img.width, (int)img.height, out.data(), 5, 4, VIDEO_PIXELS_VIDEO, 0);
    EXPECT_EQ(out, MediaRead(MediaFixture("frame1_5x4.raw")));
    free(img.data);
    // A one-pixel source: every sample is that pixel (no read past it).
    const uint8_t one[4] = {9, 8, 7, 6};
    std::vector<uint8_t> grey(3 * 2);
    VideoResample(one, 1, 1, grey.data(), 3, 2, VIDEO_PIXELS_GREY, 0);
    // Grey is (3 * red + 6 * green + blue) / 10 in whole numbers: (27 + 48 + 7) / 10 = 8, here for
    // the six samples.
    EXPECT_EQ(grey, std::vector<uint8_t>(6, (3 * 9 + 6 * 8 + 7) / 10));
}

TEST(MediaGif, FramesMatchPillowAndFrameTimesTheFormula) {
    std::map<std::string, MULTIPLEGIF *> gifs;
    for (const char *name : {"delays", "nodelay"}) {
        std::vector<uint8_t> data = MediaRead(MediaFixture((std::string(name) + ".gif").c_str()));
        MULTIPLEGIF *g = READ_MULTIPLEGIFMEM(data.data(), data.size());
        ASSERT_NE(g, nullptr) << name;
        gifs[name] = g;
        // A frame is a full canvas of width x height RGBA pixels, also where the file stores only
        // a changed part, so it can be compared with one raw file. The size is asserted first
        // because it sets how many bytes are read from the frame.
        for (int k = 0; k < g->nframes; k++) {
            std::vector<uint8_t> want =
                MediaRead(MediaFixture((std::string(name) + "_" + std::to_string(k) + ".rgba").c_str()));
            ASSERT_EQ(want.size(), (size_t)g->width * g->height * 4);
            EXPECT_EQ(std::vector<uint8_t>(g->frames[k], g->frames[k] + want.size()), want) << name << k;
        }
    }
    EXPECT_EQ(gifs["delays"]->nframes, 3);
    EXPECT_EQ(gifs["nodelay"]->nframes, 4);
    EXPECT_EQ(gifs["nodelay"]->delays[2], 10);
    // A row of the table holds a file name, a time and the frame wanted at that time. The name
    // must be one of the two loaded above, since indexing the map with another would insert a null
    // pointer.
    std::ifstream table(MediaFixture("frames.txt"));
    std::string name;
    float time = 0;
    int frame = 0, rows = 0;
    while (table >> name >> time >> frame) {
        EXPECT_EQ(GifFrameAtTime(gifs[name], time), frame) << name << " at " << time;
        rows++;
    }
    // Without this count a table that could not be opened would end the loop at once and the test
    // would pass with nothing compared.
    EXPECT_EQ(rows, 20);
    for (auto &g : gifs) FREE_MULTIPLEGIF(g.second);
}

// ---------------------------------------------------------------------------
// Frames onto renderer textures, and the environment pair: a real context.

namespace {

// The same global scene as in MediaBuiltins, but with a real OpenGL window, so uploads can be read
// back from the renderer. The window is opened once for the whole suite and its outcome kept in a
// static flag.
struct MediaGL : ::testing::Test {
    static bool ready;
    C3DAPIBASE *api = nullptr;
    // The renderer needs a current context, so it is started only if the window could be opened.
    static void SetUpTestSuite() { ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override {
        // Saved before the assertion: TearDown also runs after a failed SetUp and must then have
        // the right pointer to restore.
        api = Scene.API;
        ASSERT_TRUE(ready);
        ActualScene = ActualTextureScene = &Scene;
        Scene.API = &Render;
        MediaClearSlots(&Scene);
    }
    // Empties the video and GIF slots, which the scripts fill, with null pointers put back so that
    // a later load finds them free. Only textures 0 to 7 are released here; tests that use higher
    // numbers release their own.
    void TearDown() override {
        for (int n = 0; n < VIDEO_SLOTS; n++) {
            free(MOVIEBUFFER[n]);
            MOVIEBUFFER[n] = nullptr;
            nMOVIEIMAGES[n] = 0;
            FREE_MULTIPLEGIF(animated_gif[n]);
            animated_gif[n] = nullptr;
        }
        for (int n = 0; n < 8; n++) Render.FreeTexture(n);
        MediaClearSlots(&Scene);
        Scene.DeleteAllInsideFiles();
        SETBACKGROUND = -1;
        Scene.API = api;  // the window closes with the suite
    }
    // Creates the slot and the renderer texture under one number, since the frame built-ins need
    // both: a slot without a renderer texture makes them return -1.
    static void Texture(int n, int w, int h) {
        MediaSlot(&Scene, n, w, h, 1);
        Render.CreateTexture(n, w, h, (char *)Scene.textures[n].pixels, w, h, 1);
    }
};
bool MediaGL::ready = false;

// Reads a texture back from OpenGL as RGBA bytes. An inactive number gives an empty vector, which
// no expected image equals. The context must be current, and the texture stays bound afterwards.
std::vector<uint8_t> MediaTexturePixels(int n) {
    CTextureAPI *t = Render.IsActiveTexture(n) ? Render.textureContainer[0]->get(n) : nullptr;
    if (!t) return {};
    // Sized by what OpenGL holds (the renderer may round sizes up).
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, t->getApiID());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> px((size_t)w * h * 4);
    // The pack state may have been changed by the renderer. Rows must follow each other without
    // gaps, and no pixel buffer may be bound, because OpenGL would then take the pointer as an
    // offset into that buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

}  // namespace

// The renderer textures made straight from a script buffer: created,
// replaced at another size, deleted; a name that holds no buffer, or a
// number outside the container, does nothing.
TEST_F(MediaGL, LibraryTexturesFromAScriptBuffer) {
    // The number is also written out in the script texts below, so the two must be changed
    // together.
    const int n = 1500;
    std::vector<int> widths;
    for (bool native : {false, true}) {
        Render.FreeTexture(n);
        // The script fills the 256 bytes of s, enough for the 8 x 8 update as well as for this 2 x
        // 2 texture.
        RunSceneScript("int i;\nfor (i=0;i<256;i++) s[i] = 200;\n"
                       "k[0] = initLIBTexture(1500,\"s\",2,2);\n",
                       native, nullptr, [&](SceneRun &) { widths.push_back(Render.GetWidthTexture(n)); });
        // The width is read after three calls: the update to 8 x 8 must hold, and neither the
        // unknown buffer name nor the number 5000 may disturb it.
        RunSceneScript("k[0] = updateLIBTexture(1500,\"s\",8,8);\nk[1] = updateLIBTexture(1500,\"nosuch\",2,2);\n"
                       "k[2] = initLIBTexture(5000,\"s\",2,2);\n",
                       native, nullptr, [&](SceneRun &) { widths.push_back(Render.GetWidthTexture(n)); });
        RunSceneScript("k[0] = killLIBTexture(1500);\nk[1] = killLIBTexture(-3);\n", native, nullptr,
                       [&](SceneRun &) { widths.push_back(Render.IsActiveTexture(n)); });
    }
    EXPECT_EQ(widths, (std::vector<int>{2, 8, 0, 2, 8, 0}));
}

// The random table's texture: 999 made again, 256 x 256, from the table's
// bytes as they are at the call, and only at the call. It is made without
// its alpha channel: the texture is opaque.
TEST_F(MediaGL, RandomTextureMadeFromTheTableAtEachCall) {
    // The table also feeds the engine's random numbers, so its bytes are kept here and copied back
    // at the end.
    std::vector<uint8_t> keep(ptr_rand, ptr_rand + RANDOM_TEXTURE_BYTES);
    // Texels whose colour differs from the table's, or which are not opaque.
    auto wrong = [](const std::vector<uint8_t> &table) {
        const std::vector<uint8_t> got = MediaTexturePixels(999);
        // A texture that does not exist or has another size gives -1, which cannot be mistaken for
        // a full match, 0.
        if (got.size() != table.size()) return -1;
        int n = 0;
        for (size_t i = 0; i < got.size(); i += 4)
            n += got[i] != table[i] || got[i + 1] != table[i + 1] || got[i + 2] != table[i + 2] || got[i + 3] != 255;
        return n;
    };
    for (bool native : {false, true}) {
        SCOPED_TRACE(native);
        Render.FreeTexture(999);
        // A known pattern replaces the table. Its fourth bytes differ from 255 in most texels, the
        // first being 3 * 7 + 3 = 24, so an alpha copied from the table would be noticed.
        for (int i = 0; i < RANDOM_TEXTURE_BYTES; i++) ptr_rand[i] = (uint8_t)(i * 7 + 3);
        const std::vector<uint8_t> first(ptr_rand, ptr_rand + RANDOM_TEXTURE_BYTES);
        RunSceneScript("k[0] = randomTextureUpdate();\n", native, nullptr, [&](SceneRun &r) {
            EXPECT_EQ(r.k[0], 0);
            EXPECT_EQ(Render.GetWidthTexture(999), 256);
            EXPECT_EQ(wrong(first), 0);
        });
        // Flips one byte, the red of the first texel: enough to tell a texture made at the call
        // from one that follows the table by itself.
        ptr_rand[0] ^= 0xff;
        EXPECT_EQ(wrong(first), 0) << "the table changed, the texture not yet";
        RunSceneScript("k[0] = randomTextureUpdate();\n", native, nullptr, [&](SceneRun &) {
            EXPECT_EQ(wrong(std::vector<uint8_t>(ptr_rand, ptr_rand + RANDOM_TEXTURE_BYTES)), 0);
        });
    }
    Render.FreeTexture(999);
    memcpy(ptr_rand, keep.data(), keep.size());
}

TEST_F(MediaGL, VideoFramesReachTheTextureAtTheFramesEnd) {
    std::vector<uint8_t> file = MediaRead(MediaFixture("video.vid"));
    Scene.SavingInsideFile("clip.vid", (const char *)file.data(), (int)file.size());
    std::vector<uint8_t> frame1;
    const SceneRun r = RunSceneBothWays(
        "k[0] = loadVideo(0,\"clip.vid\");\nk[1] = loadVideo(0,\"clip.vid\");\nk[2] = frameVideo(0,3,1);\n"
        "k[3] = frameVideo(0,4,0);\nk[4] = frameVideo(1,3,0);\nk[5] = loadVideo(1,\"absent.vid\");\n"
        "k[6] = peekA(3,0,0);\n",
        [&] {
            // Both video slots are emptied before a run, because a slot left loaded by the run
            // before would make the first loadVideo give -1.
            for (int n = 0; n < 2; n++) {
                free(MOVIEBUFFER[n]);
                MOVIEBUFFER[n] = nullptr;
                nMOVIEIMAGES[n] = 0;
            }
            Texture(3, 5, 4);
            MediaSlot(&Scene, 4, 5, 4, 1);  // no renderer texture
        },
        [&](SceneRun &) {
            // The texture slot is copied and its flag checked while the upload is still pending.
            // Slot 4, which has no renderer texture, must not be flagged.
            frame1.assign(Scene.textures[3].pixels, Scene.textures[3].pixels + 5 * 4 * 4);
            EXPECT_EQ(Scene.changed[3][0], 1);
            EXPECT_EQ(Scene.changed[4][0], 0);
        });
    EXPECT_EQ(r.k[0], 3);
    EXPECT_EQ(r.k[1], -1);  // the slot is busy
    EXPECT_EQ(r.k[2], 0);
    EXPECT_EQ(r.k[3], -1);
    EXPECT_EQ(r.k[4], -1);
    EXPECT_EQ(r.k[5], 0);
    EXPECT_EQ(r.k[6], 0);  // video frames have alpha 0
    EXPECT_EQ(frame1, MediaRead(MediaFixture("frame1_5x4.raw")));
    EXPECT_GE(UPDATEMEGAZOB(), 1);
    // The read-back includes the alpha bytes, so the 0 of the video frames has reached the
    // renderer too.
    EXPECT_EQ(MediaTexturePixels(3), frame1);
    // Past the last frame: white; a negative frame is frame 0.
    RunSceneScript("k[0] = frameVideo(0,3,3);\n", true, nullptr, [&](SceneRun &out) {
        EXPECT_EQ(out.k[0], 0);
        EXPECT_EQ(std::vector<uint8_t>(Scene.textures[3].pixels, Scene.textures[3].pixels + 80),
                  std::vector<uint8_t>(80, 255));
    });
    // Once freeVideo has emptied the slot, asking for a frame must give -1, as for a slot never
    // loaded.
    RunSceneScript("frameVideo(0,3,-5);\nk[0] = peekR(3,0,0);\nfreeVideo(0);\nk[1] = frameVideo(0,3,0);\n", false,
                   nullptr, [&](SceneRun &out) {
                       int w = 0, h = 0;
                       std::vector<uint8_t> f0 = MediaReadPPM(MediaFixture("frame0.ppm"), &w, &h);
                       EXPECT_EQ(out.k[0], f0[0]);
                       EXPECT_EQ(out.k[1], -1);
                   });
}

TEST_F(MediaGL, GifFramesOntoTexturesAndBumpMaps) {
    MediaFolder folder;
    std::vector<uint8_t> file = MediaRead(MediaFixture("delays.gif"));
    {
        // The inner block closes both files, which writes out their buffers before the script
        // opens them. The script asks for the names in lower case, so the match has to ignore
        // case.
        std::ofstream out(folder.Path("Anim.gif"), std::ios::binary);
        out.write((const char *)file.data(), (std::streamsize)file.size());
        // The same file without its trailer: refused.
        std::ofstream cut(folder.Path("Cut.gif"), std::ios::binary);
        cut.write((const char *)file.data(), (std::streamsize)file.size() - 1);
    }
    std::vector<uint8_t> pillow = MediaRead(MediaFixture("delays_2.rgba"));
    const SceneRun r = RunSceneBothWays(
        "k[0] = loadGIF(2,\"anim.gif\");\nk[1] = loadGIF(2,\"anim.gif\");\nk[2] = numframeGIF(2,12.1);\n"
        "k[3] = numframeGIF(3,0.0);\nk[4] = frameGIF(2,3,2);\nk[5] = peekA(3,5,4);\nk[6] = peekR(3,0,0);\n"
        "k[7] = frameGIFAlpha(2,3,0,0.5);\nk[8] = peekA(3,0,0);\nk[9] = frameGIFAlpha(2,3,0,7.0);\n"
        "k[10] = peekA(3,1,1);\nk[11] = frameGIF(2,3,3);\nk[12] = peekG(3,2,2);\nk[13] = frameGIF(2,5,0);\n"
        "k[14] = frameGIFBump(2,3,1);\nk[15] = frameGIFBump(2,4,1);\nk[16] = frameGIF(2,3,-1);\n"
        "freeGIF(2);\nk[17] = numframeGIF(2,0.0);\nk[18] = freeGIF(2);\n"
        "k[19] = loadGIF(4,\"cut.gif\");\nk[20] = numframeGIF(4,0.0);\n",
        [&] {
            // Slots 2 and 4 start empty, as loading into a taken slot gives -1. Texture 3 gets a
            // renderer texture and bump 3 its heights; texture 5 and bump 4 are left out on
            // purpose for the refusals.
            FREE_MULTIPLEGIF(animated_gif[2]);
            animated_gif[2] = nullptr;
            FREE_MULTIPLEGIF(animated_gif[4]);
            animated_gif[4] = nullptr;
            Texture(3, 6, 5);
            MediaBump(&Scene, 3, 3, 3);
        },
        [&](SceneRun &out) { out.state = {(float)Scene.changed[3][1], (float)Scene.bumps[3].pixels[0]}; });
    EXPECT_EQ(r.k[0], 3);
    EXPECT_EQ(r.k[1], -1);
    EXPECT_EQ(r.k[2], 1);
    EXPECT_EQ(r.k[3], -1);
    // frameGIF returns a number that belongs to the frame shown: 20 for frame 0, 30 for frame 1
    // and 50 for frame 2.
    EXPECT_EQ(r.k[4], 50);
    EXPECT_EQ(r.k[5], 255);
    EXPECT_EQ(r.k[6], pillow[0]);  // the first sample is the first pixel
    EXPECT_EQ(r.k[7], 20);
    // An alpha of 0.5 gives 0.5 * 255 = 127.5, stored as 127. The factor 7 in the next call is
    // limited to 1, so alpha is 255.
    EXPECT_EQ(r.k[8], 127);
    EXPECT_EQ(r.k[9], 20);
    EXPECT_EQ(r.k[10], 255);
    EXPECT_EQ(r.k[11], 0);  // past the last frame: white
    EXPECT_EQ(r.k[12], 255);
    EXPECT_EQ(r.k[13], -1);
    EXPECT_EQ(r.k[14], 30);
    EXPECT_EQ(r.k[15], -1);  // bump slot 4 is not used
    EXPECT_EQ(r.k[16], 20);  // a negative frame is frame 0
    EXPECT_EQ(r.k[17], -1);
    EXPECT_EQ(r.k[18], 0);
    // The file without its trailer leaves the slot empty, and asking that slot for a frame number
    // gives -1.
    EXPECT_EQ(r.k[19], 0);
    EXPECT_EQ(r.k[20], -1);
    std::vector<uint8_t> f1 = MediaRead(MediaFixture("delays_1.rgba"));
    // The first height is the grey of frame 1's first pixel, with the weights 3, 6 and 1 used for
    // video frames.
    EXPECT_EQ(r.state, (std::vector<float>{1, (float)((3 * f1[0] + 6 * f1[1] + f1[2]) / 10)}));
}

TEST_F(MediaGL, EnvironmentPairAcceptsOnly1024SquareImagesAndBackground) {
    MediaFolder folder;
    MediaSavePng(folder.Path("small.png"), 16, 40);
    std::vector<uint8_t> sky = MediaRead(MediaFixture("sky1024.png"));
    Scene.SavingInsideFile("sky.png", (const char *)sky.data(), (int)sky.size());
    Render.FreeTexture(1100);
    std::vector<uint8_t> env((size_t)4 * 4 * 4, 9), glow((size_t)4 * 4 * 4, 3);
    uint8_t *keepEnv = ptr_enviro, *keepGlow = ptr_enviro_glow;
    const IMAGE_DATAS keepProbe = probe;
    ptr_enviro = env.data();
    ptr_enviro_glow = glow.data();
    probe.width = probe.height = 4;
    const SceneRun r = RunSceneScript(
        "k[0] = loadEnvironment(\"small.png\");\nk[1] = isTextureUsed(0);\nk[2] = loadEnvironment(\"sky.png\");\n"
        "setBackground(12);\n",
        false, nullptr, [&](SceneRun &) {
            // One load fills both textures of the pair, 1100 and 1101.
            EXPECT_EQ(Render.GetWidthTexture(1100), 1024);
            EXPECT_EQ(Render.GetWidthTexture(1101), 1024);
        });
    EXPECT_EQ(r.k[0], -1);
    EXPECT_EQ(r.k[2], 0);
    EXPECT_EQ(SETBACKGROUND, 12);
    EXPECT_EQ(probe.width, 4u);
    // The built-in is called directly, with an argument list left unset. It must make the pair
    // again from the two pointers above: width 4, and the glow's 3 in texture 1101.
    Variable p[16];
    script_restore_env(p);
    EXPECT_EQ(Render.GetWidthTexture(1100), 4);
    EXPECT_EQ(MediaTexturePixels(1101)[0], 3);
    // TearDown does not reach these numbers. The global pointers also have to go back before the
    // vectors they point into are destroyed.
    Render.FreeTexture(1100);
    Render.FreeTexture(1101);
    ptr_enviro = keepEnv;
    ptr_enviro_glow = keepGlow;
    probe = keepProbe;
}

// ---------------------------------------------------------------------------
// Probes.

TEST_F(MediaBuiltins, ProbeMapOfSixColoursMatchesTheLatitudeLongitudeMap) {
    const std::vector<uint8_t> cross = MediaRead(MediaFixture("probe_cross.raw"));
    const std::vector<uint8_t> map = MediaRead(MediaFixture("probe_map.raw"));
    // 192 texels hold 3 by 4 faces of 4 x 4, the layout for the base size 4 that fill asks for.
    ASSERT_EQ(cross.size(), 12u * 16 * 4);
    ASSERT_EQ(map.size(), 8u * 8 * 4);
    // Used as the setup of several runs, since scripts below free the probe or empty it.
    auto fill = [&] {
        Variable p[16];
        p[0].kind = VAR_INT;
        p[0].int_value = 4;
        script_init_probe(p);
        script_init_probe(p);  // replaces (and frees) the first image
        ASSERT_NE(probic.data, nullptr);
        memcpy(probic.data, cross.data(), cross.size());
    };
    // The map of side 8 is made last because it fills s, 8 * 8 * 4 = 256 bytes, which is compared
    // as a whole. It still matches after initProbe(5000), so that call left the probe as it was.
    SceneRun r = RunSceneBothWays("k[1] = createEnvMapFromProbe(1,\"s\");\nk[2] = createEnvMapFromProbe(9,\"s\");\n"
                                  "k[3] = initProbe(5000);\nk[4] = createEnvMapFromProbe(-3,\"s\");\n"
                                  "k[0] = createEnvMapFromProbe(8,\"s\");\n",
                                  fill);
    EXPECT_EQ(r.k[0], 8);
    EXPECT_EQ(r.k[4], -3);  // a negative size comes back, nothing copied
    EXPECT_EQ(r.k[1], 0);  // a map needs two columns
    EXPECT_EQ(r.k[2], 0);  // 324 bytes do not fit in 256
    EXPECT_EQ(r.sbytes, map);
    const std::vector<uint8_t> flipped =
        RunSceneScript("createEnvMapFromProbeFlip(8,\"s\");\nfreeProbe();\n", true, fill, nullptr).sbytes;
    ASSERT_EQ(flipped.size(), 256u);
    // The flipped map has rows and columns exchanged: texel (i, j) of one is texel (j, i) of the
    // other.
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            for (int c = 0; c < 4; c++) EXPECT_EQ(flipped[4 * (i * 8 + j) + c], map[4 * (j * 8 + i) + c]);
    EXPECT_EQ(probic.data, nullptr);
    EXPECT_EQ(probic.width, 0u);
    // A base size of 0 empties the probe: its map is black.
    const SceneRun e = RunSceneBothWays("initProbe(0);\nk[0] = createEnvMapFromProbe(8,\"s\");\n", fill);
    EXPECT_EQ(e.k[0], 8);
    ASSERT_EQ(e.sbytes.size(), 256u);
    // Black with full alpha: each fourth byte is 255 and the others are 0.
    for (size_t i = 0; i < e.sbytes.size(); i++) EXPECT_EQ(e.sbytes[i], i % 4 == 3 ? 255 : 0) << i;
    EXPECT_EQ(probic.data, nullptr);
}

TEST_F(MediaBuiltins, ProbeViewsSurfacesAndReflectionFlag) {
    // A position that no view in this test uses, so a camera moved by a call with set = 0 would be
    // seen.
    Camera = V3(9, 9, 9);
    const SceneRun r = RunSceneBothWays(
        "v.x = 1;\nv.y = 2;\nv.z = 3;\nr[0] = setViewWithProbe(v,\"Z\",m,w,u,0);\n"
        "setViewWithProbe(v,\"-y\",m2,w,u,0);\nk[0] = getDataSecondary(50062,\"s\");\n"
        "k[1] = getDataSecondary(50040,\"s\");\nk[2] = setDataSecondaryToProbe(50037,0,0,0,0);\n"
        "k[3] = setDataSecondaryToProbe(50040,0,0,0,0);\nk[4] = isReflection();\n",
        [] { Scene.InverseCulling = 1; });
    Scene.InverseCulling = 0;
    EXPECT_EQ(r.r[0], 0.0f);
    CMatrix view;
    CVector eye, target;
    int x, y, mx, my;
    // The script's second call, "-y", is compared with view 5 and its first, "Z", with view 0.
    // Both calls write to w and u, so these hold the eye and target of the second one.
    ProbeParams(V3(1, 2, 3), &view, 5, &x, &y, &mx, &my, &eye, &target);
    ExpectVector(r.w, 0, eye);
    ExpectVector(r.u, 0, target);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_FLOAT_EQ(r.m2[4 * j + i], view.m[4 * i + j]);  // by name
    ProbeParams(V3(1, 2, 3), &view, 0, &x, &y, &mx, &my, &eye, &target);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(r.m[i % 4 * 4 + i / 4], view.m[i]);
    EXPECT_EQ(Camera.x, 9.0f);  // set = 0 leaves the camera alone
    // With set 1 the view is a cube face's: a distance to the screen of half
    // the height, so a vertical field of 90 degrees.
    const float focal = Render.focal;
    const int ww = Render.windowWidth, wh = Render.windowHeight;
    Render.focal = 768.0f;
    RunSceneBothWays("v.x = 1;\nv.y = 2;\nv.z = 3;\nsetViewWithProbe(v,\"+x\",m,w,u,1);\n", [] {});
    const int h = Render.GetHeight();
    // With the screen at half its height, the edge lies at 45 degrees from the axis, since the
    // tangent is 1; twice that is the 90 degrees of a cube face.
    EXPECT_EQ(Render.focal, (float)(h / 2));
    EXPECT_EQ(Render.windowHeight, h);
    EXPECT_EQ(Render.windowWidth, Render.GetWidth());
    Render.focal = focal;
    Render.windowWidth = ww;
    Render.windowHeight = wh;
    EXPECT_EQ(r.k[0], 0);
    EXPECT_EQ(r.k[1], 0);  // no such surface here
    EXPECT_EQ(r.k[2], 0);
    EXPECT_EQ(r.k[3], 0);
    EXPECT_EQ(r.k[4], 1);
}
