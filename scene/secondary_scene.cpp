#include "scene/secondary_scene.h"

#include "scene/effect_set.h"

CVertexBuffer *WOX::*WOX_SPOT_MAP_EFFECT_SLOT = nullptr;

namespace {

WOX *SceneOf(SecondaryScene *s) { return s ? s->scene : nullptr; }

// The effect set walks the secondary scenes of a scene through this hook.
const bool hooked = (SecondarySceneObject = SceneOf, true);

}  // namespace

void SecondaryScene::FreeMatrices() {
    for (int k = 0; k < WOX_MAX_OBJECTS; k++) {
        delete WorldMatrices[k];
        WorldMatrices[k] = nullptr;
        delete AddedMatrices[k];
        AddedMatrices[k] = nullptr;
    }
}

SecondaryScene::~SecondaryScene() {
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

}  // namespace

void pushDataClones(SecondaryScene *s) {
    if (!s || !s->scene) return;
    WOX *w = s->scene;
    s->position = w->ScenePosition;
    s->rotation = w->SceneRotation;
    s->matrix = w->SceneMatrix;
    const int n = w->nClones < 0 ? 0 : (w->nClones > WOX_MAX_CLONES ? WOX_MAX_CLONES : w->nClones);
    s->nClones = n;
    MakeTable(s);
    for (int i = 0; i < n; i++) {
        delete s->clones[i];
        s->clones[i] = nullptr;
        if (w->Clones[i].Object >= 0) {
            CloneRecord *c = new CloneRecord();
            c->Matrix.Id();
            CloneReset(c);
            CloneCopy(c, &w->Clones[i]);
            s->clones[i] = c;
        }
    }
}

void popDataClones(SecondaryScene *s) {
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
    (void)hooked;
    CVertexBuffer *WOX::*const keep = WOX_SPOT_MAP_EFFECT_SLOT;
    CVertexBuffer *kept = keep ? destination->*keep : nullptr;
#define WOX_MOVE_SLOT(name) destination->name = source->name;
    WOX_BUILTIN_EFFECT_SLOTS(WOX_MOVE_SLOT)
    WOX_ROLE_EFFECT_SLOTS(WOX_MOVE_SLOT)
    WOX_SPOT_VARIANT_EFFECT_SLOTS(WOX_MOVE_SLOT)
#undef WOX_MOVE_SLOT
    if (keep) destination->*keep = kept;
}
