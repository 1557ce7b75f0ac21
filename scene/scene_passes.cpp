#include "scene/scene_passes.h"

#include "render/vertex_buffer.h"
#include "scene/wox.h"

int32_t TagAdded[8192];
void (*SceneSetFrameHook)(WOX *scene) = nullptr;
void (*SceneBoxesHook)(WOX *scene) = nullptr;
void (*SceneRestoreShadersHook)(WOX *scene) = nullptr;
void (*SceneDrawEnviroHook)(WOX *scene, CVector eye, int n) = nullptr;
void (*SceneBoxesAddedHook)(WOX *scene, int from) = nullptr;

void SceneSetFrame(WOX *scene) {
    if (scene && SceneSetFrameHook) SceneSetFrameHook(scene);
}

void SceneBoxes(WOX *scene) {
    if (scene && SceneBoxesHook) SceneBoxesHook(scene);
}

void SceneRestoreShaders(WOX *scene) {
    if (scene && SceneRestoreShadersHook) SceneRestoreShadersHook(scene);
}

void SceneBoxesAdded(WOX *scene, int from) {
    if (scene && SceneBoxesAddedHook) SceneBoxesAddedHook(scene, from);
}

void SceneCleanShaders(WOX *scene) {
    if (!scene) return;
    for (int i = 0; i < WOX_MAX_SCRIPT_SHADERS; i++) {
        CVertexBuffer *vb = scene->ScriptShaders[i];
        if (!vb) continue;
        vb->Release();
        delete vb;
        scene->ScriptShaders[i] = nullptr;
    }
    for (CVertexBuffer *vb : scene->RetiredScriptShaders) {
        vb->Release();
        delete vb;
    }
    scene->RetiredScriptShaders.clear();
    scene->nScriptShaders = 0;
}

void SceneSetEnviroPrecalc(WOX *scene, int nt) {
    if (scene) scene->EnviroPrecalc = nt;
}
