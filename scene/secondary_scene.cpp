#include "scene/secondary_scene.h"

#include "scene/effect_set.h"

CVertexBuffer *WOX::*WOX_SPOT_MAP_EFFECT_SLOT = nullptr;

void SecondaryScene::FreeMatrices() {
    for (int k = 0; k < WOX_MAX_OBJECTS; k++) {
        delete WorldMatrices[k];
        WorldMatrices[k] = nullptr;
        delete AddedMatrices[k];
        AddedMatrices[k] = nullptr;
    }
}

SecondaryScene::~SecondaryScene() {
    ForgetClonesSync(this);
    FreeMatrices();
    if (!clones) return;
    for (int i = 0; i < WOX_MAX_CLONES; i++) delete clones[i];
    delete[] clones;
}

namespace {

bool MakeTable(SecondaryScene *s) {
    if (s->clones) return true;
    s->clones = new CloneRecord *[WOX_MAX_CLONES]();
    return s->clones != nullptr;
}

// The record whose saved state the clone table of its scene object holds,
// as the last one-clone save left it (a save now would give the record the
// state it has); null when none is known. Every whole save or restore
// forgets it: whoever calls them may have written the table meanwhile.
const SecondaryScene *synced = nullptr;
const WOX *syncedScene = nullptr;

int Clamp(int n) { return n < 0 ? 0 : (n > WOX_MAX_CLONES ? WOX_MAX_CLONES : n); }

void SaveOne(SecondaryScene *s, int i) {
    const CloneRecord &src = s->scene->Clones[i];
    if (src.Object < 0) {
        delete s->clones[i];
        s->clones[i] = nullptr;
        return;
    }
    CloneRecord *c = s->clones[i];
    if (!c) {
        c = new CloneRecord();
        CloneStart(c);
        s->clones[i] = c;
    }
    CloneCopy(c, &src);
}

}  // namespace

bool ClonesInSync(const SecondaryScene *s) {
    // While the scene object is the scene in use, the main scene's clone
    // built-ins write its table directly.
    return s && s->scene && synced == s && syncedScene == s->scene && ActualScene != s->scene;
}

void MarkClonesSync(const SecondaryScene *s) {
    synced = s;
    syncedScene = s ? s->scene : nullptr;
}

void ForgetClonesSync(const SecondaryScene *s) {
    if (!s || synced == s) synced = nullptr, syncedScene = nullptr;
}

void popDataClonesKept(SecondaryScene *s) {
    if (!s || !s->scene) return;
    if (!ClonesInSync(s)) {
        const bool table = s->clones != nullptr;
        popDataClones(s);
        // A first restore leaves the scene object's clones as they are.
        if (table) MarkClonesSync(s);
        return;
    }
    WOX *w = s->scene;
    w->ScenePosition = s->position;
    w->SceneRotation = s->rotation;
    w->SceneMatrix = s->matrix;
}

void pushDataClone(SecondaryScene *s, int k) {
    if (!s || !s->scene) return;
    WOX *w = s->scene;
    const int n = Clamp(w->nClones);
    if (!ClonesInSync(s) || !s->clones || n != s->nClones || k < 0 || k >= WOX_MAX_CLONES) {
        pushDataClones(s);
        MarkClonesSync(s);
        return;
    }
    s->position = w->ScenePosition;
    s->rotation = w->SceneRotation;
    s->matrix = w->SceneMatrix;
    if (k < n) SaveOne(s, k);
}

void pushDataClones(SecondaryScene *s) {
    ForgetClonesSync(nullptr);
    if (!s || !s->scene) return;
    WOX *w = s->scene;
    s->position = w->ScenePosition;
    s->rotation = w->SceneRotation;
    s->matrix = w->SceneMatrix;
    const int n = w->nClones < 0 ? 0 : (w->nClones > WOX_MAX_CLONES ? WOX_MAX_CLONES : w->nClones);
    s->nClones = n;
    MakeTable(s);
    for (int i = 0; i < n; i++) SaveOne(s, i);
}

void popDataClones(SecondaryScene *s) {
    ForgetClonesSync(nullptr);
    if (!s || !s->scene) return;
    WOX *w = s->scene;
    w->ScenePosition = s->position;
    w->SceneRotation = s->rotation;
    w->SceneMatrix = s->matrix;
    if (!s->clones) {
        MakeTable(s);
        return;
    }
    const int n = s->nClones < 0 ? 0 : (s->nClones > WOX_MAX_CLONES ? WOX_MAX_CLONES : s->nClones);
    w->nClones = n;
    for (int i = 0; i < n; i++) {
        const CloneRecord *c = s->clones[i];
        if (!c) w->Clones[i].Object = -1;
        else if (c->Object >= 0) CloneCopy(&w->Clones[i], c);
    }
}

void MOVWOXSHADERS(WOX *destination, WOX *source) {
    if (!destination || !source) return;
    CVertexBuffer *WOX::*const keep = WOX_SPOT_MAP_EFFECT_SLOT;
    CVertexBuffer *kept = keep ? destination->*keep : nullptr;
#define WOX_MOVE_SLOT(name) destination->name = source->name;
    WOX_BUILTIN_EFFECT_SLOTS(WOX_MOVE_SLOT)
    WOX_ROLE_EFFECT_SLOTS(WOX_MOVE_SLOT)
    WOX_SPOT_VARIANT_EFFECT_SLOTS(WOX_MOVE_SLOT)
#undef WOX_MOVE_SLOT
    if (keep) destination->*keep = kept;
}
