// Matrix, camera-value and placement built-ins: the renderer's view,
// projection and viewport matrices, the eye and target of the view and of
// the scene in use, the view prepared for one-shot renders, and the
// placement of added objects. Matrices convert by name (member a<i><j> is
// row i, column j) except "getMatrix", which copies by storage.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_camera.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

CVector Camera_old = {0.0f, 0.0f, 0.0f}, Target_old = {0.0f, 0.0f, 0.0f};
CVector clone_Coo = {0.0f, 0.0f, 0.0f}, clone_Rot = {0.0f, 0.0f, 0.0f};
CMatrix clone_M = [] {
    CMatrix m;
    m.Id();
    return m;
}();

namespace {


// Added object n of the scene in use; null outside the table.
CObject3D *Added(int n) {
    WOX *s = SceneInUse();
    if (n < 0 || n >= s->nbAddedObjects || n >= WOX_MAX_OBJECTS) return nullptr;
    return s->addedObjects[n];
}

}  // namespace

int script_getviewmatrix(Variable *params) {
    SetArgMatrixByName(params[0], Render.viewMatrix);
    return 0;
}

int script_getprojmatrix(Variable *params) {
    SetArgMatrixByName(params[0], Render.projectionMatrix);
    return 0;
}

int script_getviewportmatrix(Variable *params) {
    SetArgMatrixByName(params[0], Render.screenMatrix);
    return 0;
}

int script_get_matrix(Variable *params) {
    SetArgMatrixByStorage(params[0], clone_M);
    return 0;
}

int script_get_camera(Variable *params) {
    SetArgVector(params[0], SceneInUse()->CameraEye);
    return 0;
}

int script_get_target(Variable *params) {
    SetArgVector(params[0], SceneInUse()->CameraTarget);
    return 0;
}

int script_get_camera_gen(Variable *params) {
    SetArgVector(params[0], Camera);
    return 0;
}

int script_get_target_gen(Variable *params) {
    SetArgVector(params[0], Target);
    return 0;
}

// From the next frame the scene's stored camera drives the view.
int script_set_value_camera(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return 0;
    TMP_Camera666 = Camera;
    TAG_CAMERA = 666;
    SceneInUse()->CameraEye = v;
    return 0;
}

int script_set_value_target(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return 0;
    TMP_Target666 = Target;
    TAG_CAMERA = 666;
    SceneInUse()->CameraTarget = v;
    return 0;
}

// Prepares MVIEW for the one-shot renders; the eye and target it replaces
// are kept for "restoreViewForRendering". ROLL is not changed and the
// renderer's view matrix is not loaded.
int script_set_view_for_rendering(Variable *params) {
    CVector eye, target;
    if (!ArgVector(params[0], &eye) || !ArgVector(params[1], &target)) return 0;
    Camera_old = Camera;
    Target_old = Target;
    WOX *s = SceneInUse();
    Camera = s->CameraEye = eye;
    Target = s->CameraTarget = target;
    BuildViewMatrix(params[2].float_value, false);
    return 0;
}

int script_restore_rendering(Variable *params) {
    (void)params;
    WOX *s = SceneInUse();
    Camera = s->CameraEye = Camera_old;
    Target = s->CameraTarget = Target_old;
    BuildViewMatrix(ROLL, false);
    return 0;
}

int script_set_matrix_view_for_rendering(Variable *params) {
    ArgMatrixByName(params[0], &MVIEW);
    return 0;
}

int script_set_roll(Variable *params) {
    ROLL = params[0].float_value;
    return 0;
}

// The placement matrix's translation in placement-matrix mode (512), else
// the position.
int script_get_positionadded(Variable *params) {
    CObject3D *o = Added(params[0].int_value);
    if (!o) return 0;
    SetArgVector(params[1], o->MatrixMode == 512 ? o->World.getTranslation() : o->Coo);
    return 0;
}

int script_get_rotationadded(Variable *params) {
    CObject3D *o = Added(params[0].int_value);
    if (!o) return 0;
    SetArgVector(params[1], o->Rot);
    return 0;
}

int script_get_position(Variable *params) {
    SetArgVector(params[0], clone_Coo);
    return 0;
}

int script_get_rotation(Variable *params) {
    SetArgVector(params[0], clone_Rot);
    return 0;
}
