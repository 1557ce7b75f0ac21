// One frame of clone updates of a secondary-scene slot: 1,000 calls of
// "setSecondaryClonePositionValues" on one slot holding 1,000 clones,
// beside the same 1,000 updates made on the main scene with its own clone
// built-in ("setClonePosition", reached through the built-in table; a
// plain write of the clone position stands in while that row is not
// bound). The goal is at most twice the main scene's time. A third entry
// alternates two slots that share one scene object, where every call has
// to copy the whole clone table in and out. Every entry checks the
// positions it wrote.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "mesh/object3d.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_secondary.h"
#include "builtins/builtins_unbound.h"
#include "builtins/translate.h"
#include "script/script_types.h"
#include "script/translation_vars.h"

namespace {

const int kClones = 1000;

// A scene object with one world object and kClones clones of it, shown
// through slots 0 and 1 (slot 1 a duplicate of slot 0).
struct Slots {
    WOX *w = new WOX;
    CObject3D *o = new CObject3D;
    Slots() {
        o->Cube(1, 1, 1);
        w->objects[0] = o;
        w->nbObjects = 1;
        w->resetClones();
        for (int i = 0; i < kClones; i++) w->Clones[i].Object = 0;
        w->nClones = kClones;
        for (int n = 0; n < 2; n++) {
            SecondaryScene *r = new SecondaryScene();
            r->scene = w;
            r->number = n;
            r->source = n ? 0 : -1;
            SCENES[n] = r;
            popDataClones(r);
            pushDataClones(r);
        }
    }
    ~Slots() {
        for (int n = 0; n < 2; n++) {
            delete SCENES[n];
            SCENES[n] = nullptr;
        }
        w->ResetWorldObjectsAnd(0);
        delete w;
    }
};

void Params(Variable *p, int a, float x, float y, float z, int first) {
    memset((void *)p, 0, sizeof(Variable) * 5);
    int k = 0;
    if (first >= 0) {
        p[k].kind = VAR_INT;
        p[k++].int_value = first;
    }
    p[k].kind = VAR_INT;
    p[k++].int_value = a;
    for (float f : {x, y, z}) {
        p[k].kind = VAR_FLOAT;
        p[k++].float_value = f;
    }
}

HostIntFunction MainClonePosition() {
    for (int i = TRANSLATE_FIRST_ROW; i < TRANSLATE_ROWS_END; i++) {
        const TranslationVars &e = Translate[i];
        if (e.name && strncmp(e.name, "int setClonePosition(", 21) == 0 && !TranslateRowUnbound(e))
            return e.int_function;
    }
    return nullptr;
}

// The main scene's update when its built-in is not bound yet.
int PlainClonePosition(Variable *p) {
    const int k = p[0].int_value;
    if (k < 0 || k >= WOX_MAX_CLONES) return 0;
    ActualScene->Clones[k].Position.Init(p[1].float_value, p[2].float_value, p[3].float_value);
    return 0;
}

void BM_SecondaryClonePositions(benchmark::State &state) {
    Slots s;
    Variable p[5];
    float t = 0;
    for (auto _ : state) {
        t += 1.0f;
        for (int i = 0; i < kClones; i++) {
            Params(p, i, t, (float)i, 0.0f, 0);
            script_set_snd_clone_position_xyz(p);
        }
    }
    for (int i = 0; i < kClones; i++)
        if (!SCENES[0]->clones[i] || SCENES[0]->clones[i]->Position.x != t || SCENES[0]->clones[i]->Position.y != i) {
            state.SkipWithError("a clone position was not saved in the slot");
            break;
        }
    state.SetItemsProcessed(state.iterations() * kClones);
}

void BM_MainClonePositions(benchmark::State &state) {
    WOX *saved = ActualScene;
    Slots s;
    ActualScene = s.w;
    HostIntFunction host = MainClonePosition();
    state.SetLabel(host ? "setClonePosition" : "plain write (row not bound)");
    if (!host) host = PlainClonePosition;
    Variable p[5];
    float t = 0;
    for (auto _ : state) {
        t += 1.0f;
        for (int i = 0; i < kClones; i++) {
            Params(p, i, t, (float)i, 0.0f, -1);
            host(p);
        }
    }
    for (int i = 0; i < kClones; i++)
        if (s.w->Clones[i].Position.x != t || s.w->Clones[i].Position.y != i) {
            state.SkipWithError("a clone position was not written");
            break;
        }
    ActualScene = saved;
    state.SetItemsProcessed(state.iterations() * kClones);
}

void BM_SharedSlotsAlternating(benchmark::State &state) {
    Slots s;
    Variable p[5];
    float t = 0;
    for (auto _ : state) {
        t += 1.0f;
        for (int i = 0; i < kClones; i++) {
            Params(p, i, t, (float)i, 0.0f, i & 1);
            script_set_snd_clone_position_xyz(p);
        }
    }
    for (int i = 0; i < kClones; i++) {
        const CloneRecord *c = SCENES[i & 1]->clones[i];
        if (!c || c->Position.x != t) {
            state.SkipWithError("a clone position was not saved in its slot");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kClones);
}

}  // namespace

BENCHMARK(BM_SecondaryClonePositions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainClonePositions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharedSlotsAlternating)->Unit(benchmark::kMicrosecond)->Iterations(20);
