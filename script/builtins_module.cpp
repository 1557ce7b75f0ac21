// Start-up of the script module's process-wide objects, in their fixed
// order. The built-in table itself needs no code: it is constant data, so
// it is complete before any of this runs.
#include "script/builtins_module.h"

CMatrix WORLD_VIEW_PROJ_VIEWPORT, WORLD_VIEW_PROJ, WORLD_VIEW, VIEW_PROJ_VIEWPORT, VIEW_PROJ,
    saREFLECTION;
CVector CentreENV;
float qFASTTRIGO_B, qFASTTRIGO_C;
CMatrix SceneStackMatrices[SCENE_STACK_SLOTS];
int32_t SceneStackInts[SCENE_STACK_SLOTS];
CMatrix DA_mat;

namespace {

struct ScriptModuleStart {
    ScriptModuleStart() {
        WORLD_VIEW_PROJ_VIEWPORT.Id();
        WORLD_VIEW_PROJ.Id();
        WORLD_VIEW.Id();
        VIEW_PROJ_VIEWPORT.Id();
        VIEW_PROJ.Id();
        saREFLECTION.Id();
        CentreENV.Init(0.0f, 0.0f, 0.0f);
        qFASTTRIGO_B = 1.2732395f;
        qFASTTRIGO_C = -0.4052847028f;
        for (CMatrix &m : SceneStackMatrices) m.Id();
        DA_mat.Id();
    }
};

ScriptModuleStart script_module_start;

}  // namespace
