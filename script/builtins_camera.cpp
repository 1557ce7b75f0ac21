// The camera and view state, the camera selection and the view builds that
// the frame loop and the camera built-ins share.
#include "script/builtins_camera.h"

#include "anim/anim.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"

CMatrix MVIEW = [] {
    CMatrix m;
    m.Id();
    return m;
}();
CVector TMP_Camera = {0.0f, 0.0f, 0.0f}, TMP_Target = {0.0f, 0.0f, 0.0f};
CVector TMP_Camera666 = {0.0f, 0.0f, 0.0f}, TMP_Target666 = {0.0f, 0.0f, 0.0f};
CVector zobie = {0.0f, 0.0f, 0.0f}, zobie2 = {0.0f, 0.0f, 0.0f};
CMatrix WORLD_VIEW = MVIEW, WORLD_VIEW_PROJ = MVIEW, WORLD_VIEW_PROJ_VIEWPORT = MVIEW;
CMatrix VIEW_PROJ = MVIEW, VIEW_PROJ_VIEWPORT = MVIEW;
int32_t TAG_ANIM_DRAWENV = 1, TAG_ANIM_SHOWINFOS = 1, TAG_ANIM_SHOWGRID = 1;
int32_t TAG_ANIM_LIGHTS = 1, TAG_ANIM_OBJINFOS = 1;

namespace {

// Position of added object n of s; false (nothing written) outside the
// table or for an empty entry.
bool AddedPosition(const WOX *s, int n, CVector *out) {
    if (n < 0 || n >= s->nbAddedObjects || n >= WOX_MAX_OBJECTS || !s->addedObjects[n]) return false;
    *out = s->addedObjects[n]->Coo;
    return true;
}

}  // namespace

void CameraSelection(WOX *s) {
    if (!s) return;
    if (TAG_CAMERA == 666) {
        Camera = s->CameraEye;
        Target = s->CameraTarget;
        return;
    }
    if (TAG_ATTACH_CAMERA >= 0) AddedPosition(s, TAG_ATTACH_CAMERA, &Camera);
    if (TAG_ATTACH_TARGET >= 0) {
        AddedPosition(s, TAG_ATTACH_TARGET, &Target);
    } else if (TAG_ATTACH_TARGET != -1) {
        // Clone -2 - n; computed in 64 bits so that INT32_MIN stays out of
        // range instead of overflowing.
        const int64_t k = -2 - (int64_t)TAG_ATTACH_TARGET;
        if (k >= 0 && k < WOX_MAX_CLONES) {
            // While "FocusXYZ" holds its switch the stored point stands for
            // the clone.
            Target = ZOBIOS ? zobie2 : s->Clones[k].position;
            Camera = Target + zobie;
        }
    }
    if (TAG_CAMERA == 1) Camera = Target + zobie;
}

void BuildViewMatrix(float roll, bool load) {
    MVIEW.Id();
    MVIEW.View(Camera, Target - Camera, roll);
    if (load) Render.LoadViewMatrix(MVIEW);
}

void FrameCameraStep() {
    CameraSelection(&Scene);
    TMP_Camera = Camera;
    TMP_Target = Target;
    BuildViewMatrix(ROLL, false);
}

void UpdateViewProducts() {
    WORLD_VIEW = Render.worldMatrix * Render.viewMatrix;
    WORLD_VIEW_PROJ = WORLD_VIEW * Render.projectionMatrix;
    WORLD_VIEW_PROJ_VIEWPORT = WORLD_VIEW_PROJ * Render.screenMatrix;
    VIEW_PROJ = Render.viewMatrix * Render.projectionMatrix;
    VIEW_PROJ_VIEWPORT = VIEW_PROJ * Render.screenMatrix;
}

void SetViewMatrix() {
    SetCamera();
    WOX *s = ActualScene ? ActualScene : &Scene;
    CameraSelection(s);
    TMP_Camera = Camera;
    TMP_Target = Target;
    s->CameraEye = Camera;
    s->CameraTarget = Target;
    BuildViewMatrix(ROLL, true);
    UpdateViewProducts();
}

void CameraModeReset() {
    TAG_CAMERA = 0;
    TAG_ATTACH_CAMERA = -1;
    TAG_ATTACH_TARGET = -1;
    ROLL = 0.0f;
}
