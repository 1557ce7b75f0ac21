// Font images made on a worker thread: the same bytes as made on the calling
// thread, with a worker that cannot be started, with two workers at once,
// and for a face that does not open.
#include "gui/font_generator.h"
#include "gui/font_image_worker.h"
#include "tests/refused_threads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

const char *kWorkerFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Settings of three kinds, as (parameter, value) pairs given in order to a
// fresh generator: a small plain face; a large bold one with a shadow (the
// player's interface font); one with outline rings and gradients.
struct WorkerParam {
    unsigned type, value;
};
const WorkerParam kPlain[] = {{2, 15}};
const WorkerParam kBoldShadow[] = {{1, 0xFFFFFF}, {8, 0}, {2, 48}, {11, 12}, {5, 0}, {6, 0xA000A}, {13, 150}};
const WorkerParam kOutlined[] = {{3, 0xFF8000}, {4, 0x2040FF}, {9, 0x101010}, {2, 24}, {5, 2}};

template <const WorkerParam *P, size_t N>
void WorkerSettings(CFont2DGenerator &g) {
    memset(&g, 0, sizeof(g));
    g.init();
    for (size_t i = 0; i < N; i++) g.setParams(P[i].type, P[i].value);
}
const FontImageSettings WorkerPlain = WorkerSettings<kPlain, 1>;
const FontImageSettings WorkerBoldShadow = WorkerSettings<kBoldShadow, 7>;
const FontImageSettings WorkerOutlined = WorkerSettings<kOutlined, 5>;

struct WorkerMade {
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    bool opened = false;
};

WorkerMade KeepImage(FontImage f) {
    WorkerMade m;
    m.opened = f.opened;
    m.width = f.width;
    m.height = f.height;
    if (f.pixels) m.pixels.assign(f.pixels, f.pixels + (size_t)f.width * f.height * 4);
    free(f.pixels);
    return m;
}

void ExpectSameImage(const WorkerMade &a, const WorkerMade &b, const char *what) {
    EXPECT_EQ(a.opened, b.opened) << what;
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_TRUE(a.pixels == b.pixels) << what;
}

struct WorkerCase {
    const char *name;
    FontImageSettings settings;
};
const WorkerCase kWorkerCases[] = {{"plain", WorkerPlain}, {"bold with a shadow", WorkerBoldShadow}, {"outlined", WorkerOutlined}};

TEST(FontImageThreads, AWorkerMakesTheSameImageAsTheCallingThread) {
    for (const WorkerCase &c : kWorkerCases) {
        const WorkerMade inline_ = KeepImage(MakeFontImage(c.settings, kWorkerFace));
        ASSERT_TRUE(inline_.opened) << c.name;
        ASSERT_GT(inline_.width, 0) << c.name;
        ASSERT_GT(inline_.height, 0) << c.name;
        ASSERT_EQ(inline_.pixels.size(), (size_t)inline_.width * inline_.height * 4);
        FontImageWorker w;
        w.Start(c.settings, kWorkerFace);
        EXPECT_TRUE(w.Pending());
        EXPECT_TRUE(w.Running());
        ExpectSameImage(KeepImage(w.Take()), inline_, c.name);
        EXPECT_FALSE(w.Pending());
        EXPECT_FALSE(w.Running());
        // Taken once: a second Take has nothing.
        const WorkerMade again = KeepImage(w.Take());
        EXPECT_FALSE(again.opened);
        EXPECT_TRUE(again.pixels.empty());
    }
}

TEST(FontImageThreads, WorkersAtOnceEachMakeTheirOwnImage) {
    WorkerMade want[3];
    for (int i = 0; i < 3; i++) want[i] = KeepImage(MakeFontImage(kWorkerCases[i].settings, kWorkerFace));
    FontImageWorker w[3];
    for (int i = 0; i < 3; i++) w[i].Start(kWorkerCases[i].settings, kWorkerFace);
    // A start while one is pending changes nothing.
    w[0].Start(WorkerOutlined, kWorkerFace);
    for (int i = 2; i >= 0; i--) ExpectSameImage(KeepImage(w[i].Take()), want[i], kWorkerCases[i].name);
}

TEST(FontImageThreads, AWorkerThatCannotStartLeavesTheImageToTake) {
    const WorkerMade want = KeepImage(MakeFontImage(WorkerBoldShadow, kWorkerFace));
    FontImageWorker w;
    {
        RefusedThreads refuse(0);
        w.Start(WorkerBoldShadow, kWorkerFace);
    }
    EXPECT_TRUE(w.Pending());
    EXPECT_FALSE(w.Running());
    ExpectSameImage(KeepImage(w.Take()), want, "made by Take");
}

TEST(FontImageThreads, AFaceThatDoesNotOpenGivesNoImage) {
    const char *missing = "/nonexistent/face.ttf";
    for (bool refuse : {false, true}) {
        FontImageWorker w;
        {
            std::optional<RefusedThreads> refused;
            if (refuse) refused.emplace(0);
            w.Start(WorkerBoldShadow, missing);
        }
        const WorkerMade m = KeepImage(w.Take());
        EXPECT_FALSE(m.opened) << refuse;
        EXPECT_TRUE(m.pixels.empty()) << refuse;
        EXPECT_EQ(m.width, 0) << refuse;
    }
    const WorkerMade direct = KeepImage(MakeFontImage(WorkerBoldShadow, missing));
    EXPECT_FALSE(direct.opened);
    // Nothing started: nothing to take.
    FontImageWorker idle;
    EXPECT_FALSE(idle.Pending());
    EXPECT_FALSE(KeepImage(idle.Take()).opened);
}

TEST(FontImageThreads, AnImageNotTakenIsFreedWithItsWorker) {
    // Run under the sanitizers: the worker is joined and its image freed.
    FontImageWorker w;
    w.Start(WorkerPlain, kWorkerFace);
}

}  // namespace
