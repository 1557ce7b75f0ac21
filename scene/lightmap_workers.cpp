// The loader's lighting stage: lightmap numbering of every eligible world
// object in advance, the bake on the pool of lightmap workers, and the
// upload of the queued images into the renderer's atlas in numbering order,
// so that the numbers the faces received before the bake are the numbers
// the upload creates. Also the tile refit of the drawing copies for tiles
// below 16 texels and the image helpers of the bake.
#include "scene/lightmap_workers.h"

#include "core/wake_signal.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/scene_hooks.h"
#include "scene/vegetal.h"
#include "scene/wox.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int LM_NBTH = 8;
std::atomic<uint8_t> LM_THREADS{0};
LM_Flag LM_obj_num[LM_MAX_THREADS];
LM_Flag LM_TH_EXIT[LM_MAX_THREADS];
pthread_t LM_th[LM_MAX_THREADS];
int LM_indexth[LM_MAX_THREADS];
WOX *LM_SC = nullptr;
int LM_WORKERS_OVERRIDE = 0;
int LM_FAIL_START_AT = -1;

int modulo(int a, int b) {
    if (b == 0) return 0;
    const int r = a % b;
    return r < 0 ? r + (b < 0 ? -b : b) : r;
}

namespace {

// The main thread sleeps on this while every slot is busy; a worker that
// frees its slot wakes it.
WakeSignal LM_freed;
// Worker i sleeps on its own signal while its slot is idle; the main thread
// stores the job (or clears LM_THREADS) before it wakes the worker.
WakeSignal LM_given[LM_MAX_THREADS];

// Lowest idle slot of the first n, -1 when all are busy.
int LM_IdleSlot(int n) {
    for (int i = 0; i < n; i++)
        if (LM_obj_num[i].load(std::memory_order_acquire) < 0) return i;
    return -1;
}

bool LM_AllIdle(int n) {
    for (int i = 0; i < n; i++)
        if (LM_obj_num[i].load(std::memory_order_acquire) >= 0) return false;
    return true;
}

}  // namespace

void *LM_ThreadObj(void *arg) {
    const int i = *(int *)arg;
    while (LM_THREADS.load(std::memory_order_acquire)) {
        const int n = LM_obj_num[i].load(std::memory_order_acquire);
        if (n < 0) {
            LM_given[i].SleepUntil([i] {
                return LM_obj_num[i].load(std::memory_order_acquire) >= 0 || !LM_THREADS.load(std::memory_order_acquire);
            });
            continue;
        }
        LM_SC->CreateLightmapWorldObject2(i, n);
        LM_obj_num[i].store(-1, std::memory_order_release);
        LM_freed.Notify();
    }
    LM_TH_EXIT[i].store(1, std::memory_order_release);
    LM_freed.Notify();
    return nullptr;
}

int LM_THBusy() {
    int i = LM_IdleSlot(LM_NBTH);
    if (i < 0) LM_freed.SleepUntil([&] { return (i = LM_IdleSlot(LM_NBTH)) >= 0; });
    return i;
}

void LM_THFinish() { LM_freed.SleepUntil([] { return LM_AllIdle(LM_NBTH); }); }

void LM_THWaitThreads() {
    for (int i = 0; i < LM_NBTH; i++) LM_given[i].Notify();
    LM_freed.SleepUntil([] {
        for (int i = 0; i < LM_NBTH; i++)
            if (!LM_TH_EXIT[i].load(std::memory_order_acquire)) return false;
        return true;
    });
}

bool WOX::LightmapEligible(int n) const {
    if (n < 0 || n >= WOX_MAX_OBJECTS || n >= nbObjects || !objects[n]) return false;
    return !skeletons[n] && WorldObjectKeyCount[n] == 0 && objects[n]->nKeys == 0;
}

std::vector<int> LM_HandOutOrder(const WOX *scene) {
    std::vector<int> order;
    const int N = scene->nbObjects < WOX_MAX_OBJECTS ? scene->nbObjects : WOX_MAX_OBJECTS;
    for (int n = 0; n < N; n++)
        if (scene->LightmapEligible(n)) order.push_back(n);
    // A smoothed object is not baked: it costs nothing.
    auto cost = [&](int n) { return scene->WorldSmoothing[n] == 1 ? 0 : scene->objects[n]->LightmapPatchCount; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cost(a) > cost(b); });
    return order;
}

int LM_BakeAll(WOX *scene) {
    LM_SC = scene;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    int want = LM_WORKERS_OVERRIDE > 0 ? LM_WORKERS_OVERRIDE : (online > 0 ? (int)online : 1);
    if (want > LM_MAX_THREADS) want = LM_MAX_THREADS;
    if (want < 1) want = 1;
    for (int i = 0; i < LM_MAX_THREADS; i++) {
        LM_obj_num[i].store(-1, std::memory_order_relaxed);
        LM_TH_EXIT[i].store(0, std::memory_order_relaxed);
        LM_indexth[i] = i;
    }
    LM_THREADS.store(1, std::memory_order_release);
    int started = 0;
    for (int i = 0; i < want; i++) {
        if (LM_FAIL_START_AT >= 0 && i >= LM_FAIL_START_AT) break;
        if (pthread_create(&LM_th[i], nullptr, LM_ThreadObj, &LM_indexth[i]) != 0) break;
        started++;
    }
    LM_NBTH = started;
    const std::vector<int> order = LM_HandOutOrder(scene);
    if (started == 0) {
        // No worker could start: the bake runs here, with worker 0's copies.
        LM_THREADS.store(0, std::memory_order_release);
        for (int n : order) scene->CreateLightmapWorldObject2(0, n);
        return 0;
    }
    for (int n : order) {
        const int i = LM_THBusy();
        LM_obj_num[i].store(n, std::memory_order_release);
        LM_given[i].Notify();
    }
    LM_THFinish();
    LM_THREADS.store(0, std::memory_order_release);
    LM_THWaitThreads();
    for (int i = 0; i < started; i++) pthread_join(LM_th[i], nullptr);
    return started;
}

void WOX::CreateLightmapWorldObject1(int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS || !objects[n]) return;
    CObject3D *o = objects[n];
    o->LightSlotMarks[0] = o->LightSlotMarks[1] = o->LightSlotMarks[2] = 0;
    o->LightmapPatchCount = 0;
    if (WorldSmoothing[n] == 1) return;
    delete[] o->LightmapPatches;
    o->LightmapPatches = o->CalculateLightmapCoordinates(1);
    o->LightmapBase = LightmapCounter;
    int P = 0;
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].Tag > P) P = o->Faces[f].Tag;
    o->LightmapPatchCount = P;
    LightmapCounter += 8 * P;
}

int WOX::CreateLightmapWorldObject_precalc(int first, int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS || !objects[n]) return first;
    CObject3D *o = objects[n];
    float *patches = o->CalculateLightmapCoordinates(1);
    int P = 0;
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].Tag > P) P = o->Faces[f].Tag;
    for (int g = 1; g <= P; g++) {
        const float *e = patches + (size_t)g * 18;
        const CVector p0 = MakeVector(e[0], e[1], e[2]);
        const float A = (MakeVector(e[3], e[4], e[5]) - p0).Norme() * (MakeVector(e[6], e[7], e[8]) - p0).Norme();
        const int kind = A >= 25.0f ? 4 : (A >= 3.0625f ? 2 : 1);
        for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Sel = 0;
        for (int f = 0; f < o->nFaces; f++) {
            CFace &F = o->Faces[f];
            if (F.Tag != g) continue;
            for (int v : {F.i0, F.i1, F.i2})
                if (v >= 0 && v < o->nVertices) o->Vertices[v].Sel = 1;
            F.nL = first + 8 * (g - 1);
            F.Aux = F.nL + 1;
        }
        const int h = kind * SIZE_LIGHTMAPS / 4;
        const float fh = (float)(h > 0 ? h : 1);
        for (int v = 0; v < o->nVertices; v++) {
            CVertex &V = o->Vertices[v];
            if (V.Sel == 1) V.Map2.Init(V.Map2.x * (fh - 1.0f) / fh + 0.5f / fh, V.Map2.y * (fh - 1.0f) / fh + 0.5f / fh);
        }
    }
    delete[] patches;
    return first + 8 * P;
}

namespace {

void FreeQueue(CObject3D *o) {
    for (LightmapQueueElement *e = o->LightmapQueue.GetFirst(); e; e = o->LightmapQueue.GetNext()) free(e->pixels);
    o->LightmapQueue.Free();
}

int NewLightmap(C3DAPIBASE *api, int kind) {
    return kind == 4 ? api->CreateNewLightmap() : api->CreateNewLightmap(kind);
}

}  // namespace

void WOX::UploadLightmapWorldObjects() {
    C3DAPIBASE *api = API;
    const char *g0 = api ? api->GetTextureGroup() : nullptr;
    const std::string group = g0 ? g0 : "";
    const bool hadGroup = g0 != nullptr;
    if (api) api->SetTextureGroup(nullptr);
    const int N = nbObjects < WOX_MAX_OBJECTS ? nbObjects : WOX_MAX_OBJECTS;
    for (int n = 0; n < N; n++) {
        if (!LightmapEligible(n) || WorldSmoothing[n] == 1) continue;
        CObject3D *o = objects[n];
        if (api) {
            // Runs of eight in queue order, up to the first run that is not
            // complete; what is left is freed with the queue.
            std::vector<LightmapQueueElement *> all;
            for (LightmapQueueElement *e = o->LightmapQueue.GetFirst(); e; e = o->LightmapQueue.GetNext())
                all.push_back(e);
            for (size_t r = 0; r + 8 <= all.size(); r += 8) {
                LightmapQueueElement **e = &all[r];
                const int kind = e[0]->kind;
                const int a = NewLightmap(api, kind);
                for (int k = 1; k < 8; k++) NewLightmap(api, kind);
                // An atlas without room makes no lightmap: nothing to fill.
                if (a < 0) continue;
                const int place[8] = {0, 2, 3, 4, 5, 6, 7, 1};
                // The pixels of an element of a smaller kind do not fill a
                // tile of the run's kind: the copy would read past them.
                for (int k = 0; k < 8; k++)
                    if (e[k]->pixels && e[k]->kind >= kind) api->PatchLightmap(a + place[k], e[k]->pixels);
            }
        }
        FreeQueue(o);
    }
    if (api) api->SetTextureGroup(hadGroup ? group.c_str() : nullptr);
}

void WOX::RefitDrawingLightmapCoordinates() {
    std::vector<int> kinds;
    if (API && API->lightmapList)
        for (CLightmap *l = API->lightmapList->GetFirst(); l; l = API->lightmapList->GetNext())
            kinds.push_back(l->cellsW);
    const int count = (int)kinds.size();
    const float S = (float)SIZE_LIGHTMAPS;
    const int N = nbObjects < WOX_MAX_OBJECTS ? nbObjects : WOX_MAX_OBJECTS;
    for (int n = 0; n < N; n++) {
        CObject3D *D = WorldMeshes2[n];
        if (!D || !objects[n]) continue;
        for (int f = 0; f < D->nFaces; f++) {
            CFace &F = D->Faces[f];
            for (int v : {F.i0, F.i1, F.i2})
                if (v >= 0 && v < D->nVertices) D->Vertices[v].Sel = f;
            // A lightmap number past the list names no tile.
            if (F.nL < 0 || F.nL >= count) F.nL = 0;
            if (objects[n]->Env != 2 && F.nL == 0) F.nL = 3;
        }
        for (int v = 0; v < D->nVertices; v++) {
            CVertex &V = D->Vertices[v];
            const int f = V.Sel;
            if (f < 0 || f >= D->nFaces) continue;
            const int nl = D->Faces[f].nL;
            int K = nl >= 0 && nl < count ? kinds[(size_t)nl] : 0;
            if (K == 0 || K == 3) continue;
            // Kind 5, and any kind above it, is fitted as a one-cell tile.
            if (K >= 5) K = 1;
            const float h16 = 16.0f * K / 4.0f, h = S * K / 4.0f;
            auto fit = [&](float w) {
                return (w - 0.5f / h16) * ((1.0f - 0.5f / h) - 0.5f / h) / ((1.0f - 0.5f / h16) - 0.5f / h16) + 0.5f / h;
            };
            V.Map2.Init(fit(V.Map2.x), fit(V.Map2.y));
        }
    }
}

void WOX::LoadLightingWorkers(unsigned flags) {
    // A kept scene is left as the file gave it.
    if (KeepScene) return;
    FullRendering = 1;
    int L = 16;
    if (LightingMode == 1) L = (flags & 0x20) ? 4 : ((flags & 0x10) ? 16 : 8);
    LightmapSize = L;
    SetLightMapSize(L);
    InitLightmaps();
    const int N = nbObjects < WOX_MAX_OBJECTS ? nbObjects : WOX_MAX_OBJECTS;
    // Lighting mode 1 builds the trees only for shadowed lightmaps.
    if (LightingMode != 1 || LightmapShadows) {
        bool sun = false;
        for (int n = 0; n < N && !sun; n++)
            if (LightmapEligible(n) && objects[n]->Env == 2) sun = true;
        if (sun) CalculeBSPDayLight(LightingMode);
        for (int k = 0; k < LightCount(); k++) CalculeBSPLight(k, 1.0f, 1.0f);
        DuplicateBaseBSP();
    }
    for (int n = 0; n < N; n++)
        if (LightmapEligible(n)) CreateLightmapWorldObject1(n);
    // What the bakes share is made here, before any worker starts: the plant
    // boxes and the world data of the emissive objects.
    for (int i = 0; i < nVegetals && i < WOX_MAX_OBJECTS; i++)
        for (CVegetal *v : Vegetals[i])
            if (v && !v->BoxDone) BoxVegetal(v);
    for (int n = 0; n < N; n++)
        if (objects[n] && objects[n]->EmittingFaces) objects[n]->Calculate();
    LM_BakeAll(this);
    UploadLightmapWorldObjects();
    CleanGenerators();
    if (LightingMode == 1 && !(flags & 0x10)) RefitDrawingLightmapCoordinates();
}
