// The lightmap workers: the images queued and the face lightmap numbers are
// the same with 1, 2 and 8 workers, with workers that fail to start, and as
// the one-thread bake of the same objects (run under ThreadSanitizer by
// ./test.sh --tsan).
#include "lightmap_fixtures.h"

#include "scene/lightmap_workers.h"
#include "spatial/bsp_light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A room holding two lights and the sun, a floor, boxes and a quad that is
// never baked (smoothed); shadowed lightmaps.
struct WorkerScene : LightmapScene {
    std::vector<int> baked;
    WorkerScene() {
        w->LightmapShadows = 1;
        // 8-texel tiles keep the runs short under ThreadSanitizer.
        w->LightmapSize = 8;
        SIZE_LIGHTMAPS = 8;
        w->Ambient.Init(0.1f, 0.1f, 0.1f);
        w->AmbientSecond.Init(0.05f, 0.1f, 0.05f);
        w->DayLightVector.Init(0.2f, 1, 0.1f);
        CObject3D *room = new CObject3D;
        room->Cube2i(40, 40, 40);
        room->Coo.Init(0, 0, 0);
        room->Rot.Init(0, 0, 0);
        room->SetFaces();
        room->CalculateNormals(-1);
        const int r = w->nbObjects++;
        w->objects[r] = room;
        baked.push_back(r);
        baked.push_back(Quad(12, 12, MakeVector(0, 5, 0), 1, 3));
        for (int i = 0; i < 3; i++) baked.push_back(Box(1.5f + 0.3f * i, 2, 1, MakeVector(-4.0f + 2 * i, 2, 0.5f * i)));
        const int smooth = Quad(2, 2, MakeVector(3, -3, 3));
        w->WorldSmoothing[smooth] = 1;
        for (int i = 1; i < w->nbObjects; i++) Link(r, i);
        for (int i = 0; i < w->nbObjects; i++) O(i)->Calculate();
        w->Boxes(-1);
        PointLight(MakeVector(0, -3, 0), MakeVector(1, 0.8f, 0.6f), 0.05f, 60);
        PointLight(MakeVector(5, -1, 4), MakeVector(0.3f, 0.3f, 1), 0.08f, 60);
        w->Boxes(-1);
        for (int k = 0; k < 2; k++) w->CalculeBSPLight(k, 1.0f, 1.0f);
        w->DuplicateBaseBSP();
        // The sun in slot 3 of the floor, lights in the others.
        CObject3D *floor = O(baked[1]);
        floor->Lights[0] = 0;
        floor->Lights[1] = 1;
        floor->Lights[3] = -666;
    }
    ~WorkerScene() { w->CleanGenerators(); }

    struct Result {
        std::vector<std::vector<unsigned char>> images;
        std::vector<int> kinds, numbers;
    };
    void Number() {
        w->LightmapCounter = 8;
        for (int n = 0; n < w->nbObjects; n++)
            if (w->LightmapEligible(n)) w->CreateLightmapWorldObject1(n);
    }
    Result Take() {
        Result r;
        for (int n = 0; n < w->nbObjects; n++) {
            CObject3D *o = O(n);
            for (LightmapQueueElement *e = o->LightmapQueue.GetFirst(); e; e = o->LightmapQueue.GetNext()) {
                const int side = w->LightmapSize * e->kind / 4;
                r.images.emplace_back(e->pixels, e->pixels + 4 * side * side);
                r.kinds.push_back(e->kind);
            }
            for (int f = 0; f < o->nFaces; f++) r.numbers.push_back(o->Faces[f].nL);
        }
        w->API = nullptr;  // the upload without a renderer only empties the queues
        w->UploadLightmapWorldObjects();
        w->API = api.get();
        return r;
    }
};

}  // namespace

TEST(LightmapThreads, WorkerCountsGiveTheOneThreadBake) {
    WorkerScene s;
    s.Number();
    for (int n = 0; n < s.w->nbObjects; n++)
        if (s.w->LightmapEligible(n)) s.w->CreateLightmapWorldObject2(0, n);
    const WorkerScene::Result reference = s.Take();
    ASSERT_GT(reference.images.size(), 8u * 7u);
    // Shadows took part: some texels of the lit images are darker than
    // the unshadowed ones would be... at least some texel is at the base.
    size_t dark = 0;
    for (const auto &im : reference.images)
        for (size_t i = 0; i < im.size(); i += 4) dark += im[i] <= 26;
    EXPECT_GT(dark, 0u);

    struct Run {
        int workers, failAt, ran;
    } runs[] = {{1, -1, 1}, {2, -1, 2}, {8, -1, 8}, {8, 0, 0}, {8, 1, 1}};
    for (const Run &r : runs) {
        SCOPED_TRACE(r.workers * 10 + r.failAt);
        LM_WORKERS_OVERRIDE = r.workers;
        LM_FAIL_START_AT = r.failAt;
        s.Number();
        EXPECT_EQ(LM_BakeAll(s.w.get()), r.ran);
        EXPECT_EQ(LM_NBTH, r.ran);
        EXPECT_EQ(LM_THREADS.load(), 0);
        const WorkerScene::Result got = s.Take();
        EXPECT_EQ(got.numbers, reference.numbers);
        EXPECT_EQ(got.kinds, reference.kinds);
        ASSERT_EQ(got.images.size(), reference.images.size());
        for (size_t i = 0; i < got.images.size(); i++) EXPECT_EQ(got.images[i], reference.images[i]) << i;
    }
    LM_WORKERS_OVERRIDE = 0;
    LM_FAIL_START_AT = -1;
}

// The workers get every eligible object once, the largest bakes first (a
// smoothed object, which is not baked, counting as none), index order
// among equals.
TEST(LightmapThreads, HandOutOrderIsLargestBakeFirst) {
    WorkerScene s;
    s.Number();
    const std::vector<int> order = LM_HandOutOrder(s.w.get());
    std::vector<int> eligible, sorted = order;
    for (int n = 0; n < s.w->nbObjects; n++)
        if (s.w->LightmapEligible(n)) eligible.push_back(n);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, eligible);
    auto patches = [&](int n) { return s.w->WorldSmoothing[n] == 1 ? 0 : s.O(n)->LightmapPatchCount; };
    ASSERT_GE(order.size(), 3u);
    EXPECT_GT(patches(order.front()), patches(order.back()));
    for (size_t i = 1; i < order.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_GE(patches(order[i - 1]), patches(order[i]));
        if (patches(order[i - 1]) == patches(order[i])) {
            EXPECT_LT(order[i - 1], order[i]);
        }
    }
}

TEST(LightmapThreads, NoEligibleObjectStartsAndStopsTheWorkers) {
    LightmapScene s;
    const int q = s.Quad(2, 2, MakeVector(0, 0, 0));
    s.w->WorldObjectKeyCount[q] = 3;  // skeleton nodes: not eligible
    LM_WORKERS_OVERRIDE = 4;
    EXPECT_EQ(LM_BakeAll(s.w.get()), 4);
    LM_WORKERS_OVERRIDE = 0;
    EXPECT_EQ(s.O(q)->LightmapQueue.Length, 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(LM_TH_EXIT[i].load(), 1);
}
