#include "script/scene_script_state.h"

#include "core/image.h"
#include "mesh/object3d.h"
#include "scene/wox.h"

#include <cstdlib>

char *str_objects[SCRIPT_OBJECT_TEXTS];
char *str_objects_added[SCRIPT_OBJECT_TEXTS];
IMAGE_DATAS *ScriptImages[SCRIPT_IMAGES];
float BrushScale = 0.4f, BrushForce = 0.02f, BrushRadius = -1.0f;
int32_t BrushObject = -1;
Fonction *executewoxfunc = nullptr;
int32_t TAG_RES_LOG = 0;
void (*UpdateTexturesHook)() = nullptr;

void INIT_IMAGES() {
    for (int i = 0; i < SCRIPT_IMAGES; i++) ScriptImages[i] = nullptr;
}

void FREE_IMAGES() {
    for (int i = 0; i < SCRIPT_IMAGES; i++) {
        if (!ScriptImages[i]) continue;
        free(ScriptImages[i]->data);
        free(ScriptImages[i]);
        ScriptImages[i] = nullptr;
    }
}

void INITBRUSHMANIASCRIPTS() {
    BrushScale = 0.4f;
    BrushForce = 0.02f;
    BrushRadius = -1.0f;
    BrushObject = -1;
}

void UPDATEMEGAZOB() {
    if (UpdateTexturesHook) UpdateTexturesHook();
}

void DoMorphAdded(int n, int k1, int k2, float t) { DoMorphObject(ActualAddedObject(n), k1, k2, t); }

void DoMorphObject(CObject3D *o, int k1, int k2, float t) {
    if (!o || k1 < 0 || k2 < 0 || k1 >= o->nKeys || k2 >= o->nKeys || k1 >= MAX_MORPH_KEYS ||
        k2 >= MAX_MORPH_KEYS)
        return;
    const CShortVertex *a = o->VerticesKeys[k1];
    const CShortVertex *b = o->VerticesKeys[k2];
    if (!a || !b || !o->Vertices) return;
    const float s = 1.0f - t;
    for (int i = 0; i < o->nVertices; i++) {
        o->Vertices[i].Stok = a[i].Stok * s + b[i].Stok * t;
        o->Vertices[i].Norm = a[i].Norm * s + b[i].Norm * t;
    }
    o->KeyFrom = k1;
    o->KeyTo = k2;
    o->KeyBlend = t;
    o->MorphApplied = 1;
}
