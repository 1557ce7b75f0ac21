/*
 * Empties the scene's script effect slots, sets its environment mode and holds the replaceable
 * environment drawing hook.
 */
#include "scene/scene_passes.h"

#include "render/vertex_buffer.h"
#include "scene/wox.h"

int32_t TagAdded[8192];
void (*SceneDrawEnviroHook)(WOX *scene, CVector eye, int n) = [](WOX *w, CVector eye, int n) {
    w->DrawEnviro(eye, n);
};

void SceneCleanShaders(WOX *scene) {
    if (!scene) return;
    scene->PutBuiltInEffectsBack();
    // Walks every slot rather than nScriptShaders of them, since empty slots may lie between used
    // ones.
    for (int i = 0; i < WOX_MAX_SCRIPT_SHADERS; i++) {
        CVertexBuffer *vb = scene->ScriptShaders[i];
        if (!vb) continue;
        vb->Release();
        delete vb;
        scene->ScriptShaders[i] = nullptr;
    }
    // Entries must be non-null and absent from the slots above, or they would be deleted twice.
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
