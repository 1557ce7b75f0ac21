// Damaged copies of the demo scene through the player's scene load: each is
// refused with a message naming the block, leaves the empty scene, and its
// script (whose OPEN asks the player to stop) never runs. Copies whose
// header holds values the writer never writes, or that carry bytes after
// their last block, are read as the header's fields say: they play.
#include "anim/anim.h"
#include "builtins/anim_script.h"
#include "anim/animation_time.h"
#include "app/scene_load.h"
#include "core/datacontainer.h"
#include "scene/scene_blocks.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"
#include "scene/wox.h"
#include "builtins/builtins_scene_control.h"
#include "builtins/scene_script_state.h"
#include "tests/scene/scene_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Image = std::vector<uint8_t>;

// The scene script of every copy: its OPEN posts the stop request, a state
// the test reads back after the player's start of the script.
const char kProbe[] = "void OPEN()\n{\n  stopWOX();\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";

int32_t I32(const Image &b, size_t at) {
    int32_t v;
    memcpy(&v, &b[at], 4);
    return v;
}

void PutI32(Image &b, size_t at, int32_t v) { memcpy(&b[at], &v, 4); }

// The demo file with the probe as its script text (form 4: count, text,
// sixteen words).
Image WithProbe(const Image &demo) {
    WOXHeader h;
    memcpy(&h, demo.data(), sizeof(h));
    if (h.scriptForm != 4) return {};
    size_t at = sizeof(h) + (h.comment ? WOX_COMMENT_SIZE : 0);
    if (h.thumb) at += 4 + (size_t)I32(demo, at);
    const size_t old = 4 + (size_t)I32(demo, at) + 64;
    Image text(kProbe, kProbe + sizeof(kProbe));
    Image block(4);
    PutI32(block, 0, (int32_t)text.size());
    block.insert(block.end(), text.begin(), text.end());
    block.insert(block.end(), demo.begin() + (long)(at + old - 64), demo.begin() + (long)(at + old));
    Image out(demo.begin(), demo.begin() + (long)at);
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), demo.begin() + (long)(at + old), demo.end());
    return out;
}

// Where each loading stage starts reading, found by loading the image from
// memory with a progress callback that notes the cursor; at the lightmaps'
// stage the drawing copies that name the tiles are read, and the first tile
// none of them names is noted then.
const char *imageStart = nullptr;
size_t imageSize = 0;
std::map<std::string, size_t> *stageAt = nullptr;
WOX *stageScene = nullptr;
int *stageUnwritten = nullptr;
void NoteStage(const char *text, float) {
    if (!MyFILEBuffer || stageAt->count(text)) return;
    const size_t at = (size_t)(MyFILEBuffer - imageStart);
    (*stageAt)[text] = at;
    if (strcmp(text, "lightmaps...") != 0 || at + 8 > imageSize) return;
    int32_t N;
    memcpy(&N, imageStart + at + 4, 4);
    std::vector<uint8_t> marks(N > 0 ? (size_t)N : 0);
    if (N > 0) LightmapUsedMarks(stageScene, N, marks.data());
    for (int i = 0; i < N && *stageUnwritten < 0; i++)
        if (!marks[(size_t)i]) *stageUnwritten = i;
}

// The offsets, and in *unwritten the first lightmap tile that no face of the
// loaded drawing copies names (-1 when every tile is named).
std::map<std::string, size_t> StageOffsets(Image image, int *unwritten) {
    std::map<std::string, size_t> at;
    *unwritten = -1;
    std::unique_ptr<AnimContainer> anim(new AnimContainer());
    memset((void *)anim.get(), 0, sizeof(AnimContainer));
    std::unique_ptr<WOX> w(new WOX());
    w->Animation = anim.get();
    w->LoadProgress = NoteStage;
    imageStart = (const char *)image.data();
    imageSize = image.size();
    stageAt = &at;
    stageScene = w.get();
    stageUnwritten = unwritten;
    SetWOXTemporaryFile((char *)image.data(), image.size());
    w->Load(nullptr, 0);
    SetWOXTemporaryFile(nullptr);
    if (WOXFileRefused()) at.clear();
    w->ResetWorldObjectsAnd(1);
    AnimRelease(anim.get());
    return at;
}

// The first record of the world pre-calculation block (one compressed block
// per object) rewritten by `change`, which gets the decoded bytes.
bool RewritePrecalcRecord(Image &b, size_t block, const std::function<void(Image &)> &change) {
    const size_t at = block + 4;  // past the object count
    CDataReader r;
    const unsigned used = r.getLZ((const char *)&b[at], (unsigned)(b.size() - at));
    if (r.error || !r.getData()) return false;
    Image record(r.getData(), r.getData() + r.getSize());
    change(record);
    CDataContainer c;
    c.store(record.data(), (int)record.size());
    c.compressFast();
    Image packed(8);
    const uint32_t L = c.getLZLength(), N = c.getLength();
    memcpy(&packed[0], &L, 4);
    memcpy(&packed[4], &N, 4);
    packed.insert(packed.end(), c.getLZData(), c.getLZData() + L);
    b.erase(b.begin() + (long)at, b.begin() + (long)(at + used));
    b.insert(b.begin() + (long)at, packed.begin(), packed.end());
    return true;
}

class DamagedScenes : public ::testing::Test {
protected:
    static Image probe;
    static std::map<std::string, size_t> at;
    static int unwrittenTile;
    std::string dir;

    static void SetUpTestSuite() {
        probe = WithProbe(ReadFile(std::string(ENGINE_SOURCE_DIR) + "/data/demo.wox"));
        if (!probe.empty()) at = StageOffsets(probe, &unwrittenTile);
    }
    void SetUp() override {
        const char *t = getenv("TMPDIR");
        dir = std::string(t ? t : "/tmp") + "/damaged_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
        ASSERT_FALSE(probe.empty()) << "the demo scene keeps its script in form 4";
        for (const char *stage : {"world precalc...", "lightmaps...", "world objects...", "textures...", "bump maps..."})
            ASSERT_TRUE(at.count(stage)) << stage;
    }
    void TearDown() override {
        AnimScript(0);
        Scene.ResetWorldObjectsAnd(1);
        // The effect set the loads made goes too: made without a window, it
        // holds effects without programs, which a later player start in
        // this process would keep.
        Scene.shaders_kill();
        load_another_wox = SCENE_SWITCH_NONE;
        ANIM = 0;
    }
    std::string Write(const char *name, const Image &b) {
        const std::string p = dir + "/" + name;
        WriteFile(p, b);
        return p;
    }
    // LOAD_WOX, then the script's start as the player makes it; the
    // player's message, or empty.
    static std::string LoadAndStart(const std::string &path, int *loaded) {
        testing::internal::CaptureStderr();
        *loaded = LOAD_WOX(path.c_str(), 0);
        std::string err = testing::internal::GetCapturedStderr();
        ANIM = 1;
        StartScriptAnim();
        return err;
    }
};

Image DamagedScenes::probe;
std::map<std::string, size_t> DamagedScenes::at;
int DamagedScenes::unwrittenTile = -1;

// Lightmap tile `tile` of the block at `block` given g cells, its pixel bytes
// grown or cut to the side g makes (the block's tiles are a cell count and
// side x side x 3 bytes each).
void SetTileCells(Image &b, size_t block, int tile, uint32_t g) {
    const uint64_t SIZE = (uint32_t)I32(b, block);
    size_t p = block + 8;
    for (int i = 0; i < tile; i++) {
        const uint64_t s = (uint32_t)I32(b, p) * SIZE / 4;
        p += 4 + (size_t)(s * s * 3);
    }
    const uint64_t was = (uint32_t)I32(b, p) * SIZE / 4, now = g * SIZE / 4;
    PutI32(b, p, (int32_t)g);
    const size_t end = p + 4 + (size_t)(was * was * 3);
    if (now >= was) b.insert(b.begin() + (long)end, (size_t)((now * now - was * was) * 3), 0x40);
    else b.erase(b.begin() + (long)(end - (size_t)((was * was - now * now) * 3)), b.begin() + (long)end);
}

TEST_F(DamagedScenes, EachDamageIsRefusedByNameAndNothingOfTheFileRuns) {
    const size_t precalc = at["world precalc..."], lightmaps = at["lightmaps..."];
    const size_t objects = at["world objects..."], textures = at["textures..."], bumps = at["bump maps..."];
    struct Damage {
        const char *what;
        std::function<void(Image &)> apply;
        const char *named;  // a text of the message
    };
    auto cut = [](size_t n) { return [n](Image &b) { b.resize(n); }; };
    auto zero = [](size_t from, size_t n) {
        return [from, n](Image &b) { memset(&b[from], 0, std::min(n, b.size() - from)); };
    };
    auto i32 = [](size_t offset, int32_t v) { return [offset, v](Image &b) { PutI32(b, offset, v); }; };
    auto u8 = [](size_t offset, uint8_t v) { return [offset, v](Image &b) { b[offset] = v; }; };
    const Damage damages[] = {
        // Truncations.
        {"cut inside the header", cut(200), "header: truncated"},
        {"cut inside the script text", cut(sizeof(WOXHeader) + 20), "script text"},
        {"cut inside the world pre-calculation block", cut(precalc + 100), "world pre-calculation block"},
        {"cut inside the lightmap block", cut((lightmaps + objects) / 2), "lightmap block"},
        {"cut inside the texture block", cut((textures + bumps) / 2), "texture block"},
        {"last byte missing", [](Image &b) { b.pop_back(); }, "inside files"},
        // Zeroed ranges.
        {"a lightmap tile of 5 cells", i32(lightmaps + 8, 5), "lightmap block: tile 0 of 5 cells"},
        // Empty tiles: the block reads them, and the rest of the file is off.
        {"lightmap tile size 0", i32(lightmaps, 0), "world-object block"},
        {"the first world pre-calculation record zeroed", zero(precalc + 4, 64), "world pre-calculation block"},
        // A form that has no layout.
        {"vegetation block form 4", u8(329, 4), "vegetation block: version 4"},
        // Lengths and counts beyond the file.
        {"script byte count 0x7fffffff", i32(sizeof(WOXHeader), 0x7fffffff), "script text: byte count"},
        {"9000 world pre-calculation objects", i32(precalc, 9000), "world pre-calculation block: 9000 objects"},
        // Grown past the end of the file, whatever the file's size.
        {"first pre-calculation block packed length grown",
         [=](Image &b) { PutI32(b, precalc + 4, I32(b, precalc + 4) + (int32_t)b.size()); },
         "world pre-calculation block: damaged compressed block"},
        {"lightmap tile count 0x7fffffff", i32(lightmaps + 4, 0x7fffffff), "lightmap block"},
        // Face indices outside the vertices (the vertex count comes first).
        {"a face index outside the vertices",
         [=](Image &b) {
             ASSERT_TRUE(RewritePrecalcRecord(b, precalc, [](Image &r) {
                 const int32_t V = I32(r, 0);
                 PutI32(r, 8 + 24 + (size_t)V * 28, V + 1000);  // first face's first index
             }));
         },
         "world pre-calculation block: face indices outside the vertices"},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        Image b = probe;
        d.apply(b);
        int loaded = 0;
        const std::string err = LoadAndStart(Write("damaged.wox", b), &loaded);
        EXPECT_EQ(loaded, 0);
        EXPECT_NE(err.find("player: cannot load the scene"), std::string::npos) << err;
        EXPECT_NE(err.find(d.named), std::string::npos) << err;
        // The empty scene, and nothing of the file's script.
        EXPECT_EQ(Scene.nbObjects, 0);
        EXPECT_EQ(Scene.nbAddedObjects, 0);
        EXPECT_EQ(Scene.nVegetals, 0);
        EXPECT_EQ(Scene.nLights, 0);
        int used = 0;
        for (const TextureSlot &t : Scene.textures) used += t.used;
        EXPECT_EQ(used, 0);
        EXPECT_TRUE(!Scene.ScriptText || !Scene.ScriptText[0]);
        EXPECT_EQ(Text_script_anim[0], 0);
        EXPECT_EQ(AnimProg, nullptr);
        EXPECT_EQ(load_another_wox, SCENE_SWITCH_NONE);
        load_another_wox = SCENE_SWITCH_NONE;
        AnimScript(0);
    }
}

// The undamaged copy, and copies whose header or end the writer never
// makes: read as the fields say, they load whole and their script runs.
TEST_F(DamagedScenes, TheUndamagedCopyAndCopiesTheFieldsDescribeRunTheirScript) {
    auto i32 = [](size_t offset, int32_t v) { return [offset, v](Image &b) { PutI32(b, offset, v); }; };
    auto u8 = [](size_t offset, uint8_t v) { return [offset, v](Image &b) { b[offset] = v; }; };
    const struct {
        const char *what;
        std::function<void(Image &)> apply;
    } copies[] = {
        {"the undamaged copy", [](Image &) {}},
        {"another magic", u8(0, 'X')},
        {"bytes after the header text's terminator", i32(0x100, 0x7fffffff)},
        {"a header text without a terminator", [](Image &b) { memset(&b[4], 'A', 256); }},
        {"a world format version above 3", i32(260, 0x7fffffff)},
        {"a reserved field set", i32(272, 0x12345678)},
        {"an animation chunk kind above 8 and no chunk", u8(337, 9)},
        {"bytes after the last block", [](Image &b) { b.insert(b.end(), 16, 0xAB); }},
        // A tile no face names is skipped whatever its cell count.
        {"an unwritten lightmap tile of 5 cells",
         [&](Image &b) {
             ASSERT_GE(unwrittenTile, 8);
             SetTileCells(b, at["lightmaps..."], unwrittenTile, 5);
         }},
    };
    for (const auto &c : copies) {
        SCOPED_TRACE(c.what);
        Image b = probe;
        c.apply(b);
        int loaded = -2;
        const std::string err = LoadAndStart(Write("read.wox", b), &loaded);
        EXPECT_EQ(loaded, 1) << err;
        EXPECT_EQ(err.find("cannot load"), std::string::npos) << err;
        EXPECT_GT(Scene.nbObjects, 0);
        EXPECT_NE(AnimProg, nullptr);
        EXPECT_EQ(load_another_wox, SCENE_SWITCH_STOP);
        load_another_wox = SCENE_SWITCH_NONE;
        AnimScript(0);
    }
}

}  // namespace
