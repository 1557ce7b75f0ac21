// The camera and view state, the camera selection and the view builds that
// the frame loop and the camera built-ins share.
#include "builtins/builtins_camera.h"

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "frame/view_interaction.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/host_helpers.h"

CVector TMP_Camera = {0.0f, 0.0f, 0.0f}, TMP_Target = {0.0f, 0.0f, 0.0f};
CVector TMP_Camera666 = {0.0f, 0.0f, 0.0f}, TMP_Target666 = {0.0f, 0.0f, 0.0f};
CVector zobie = {0.0f, 0.0f, 0.0f}, zobie2 = {0.0f, 0.0f, 0.0f};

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
            Target = ZOBIOS ? zobie2 : s->Clones[k].Position;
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

// One step of a projection: the point times m, divided by the product's w.
static CVector4 ProjectStep(const CVector4 &p, const CMatrix &m) {
    CVector4 q = p * m;
    return MakeVector4(q.x / q.w, q.y / q.w, q.z / q.w, 1.0f);
}

CVector ProjectToScreen(const CVector &p) {
    CVector4 q = MakeVector4(p.x, p.y, p.z, 1.0f);
    q = ProjectStep(q, Render.viewMatrix);
    q = ProjectStep(q, Render.projectionMatrix);
    q = ProjectStep(q, Render.screenMatrix);
    return MakeVector(q.x, q.y, q.z);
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
    SetFocusAS();
    WOX *s = SceneInUse();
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

// ---------------------------------------------------------------------------
// Camera built-ins. The orbit fields and the focus index are those of the
// scene in use.

namespace {


// Rebuilds MVIEW from Camera and Target with ROLL and loads it.
int ReloadView() {
    BuildViewMatrix(ROLL, true);
    return 0;
}

}  // namespace

int script_setcameratarget(Variable *params) {
    (void)params;
    CameraSelection(&Scene);
    TMP_Camera = Camera;
    TMP_Target = Target;
    return ReloadView();
}

// The roll is used for this view only; ROLL keeps its value.
int script_setCT(Variable *params) {
    CVector eye, target;
    if (!ArgVector(params[0], &eye) || !ArgVector(params[1], &target)) return 0;
    TMP_Camera = Camera;
    TMP_Target = Target;
    Camera = eye;
    Target = target;
    SceneInUse()->SetCamera(Camera, Target);
    BuildViewMatrix(params[2].float_value, true);
    return 0;
}

int script_setcamera(Variable *params) {
    Camera.Init(params[0].float_value, params[1].float_value, params[2].float_value);
    return ReloadView();
}

int script_settarget(Variable *params) {
    Target.Init(params[0].float_value, params[1].float_value, params[2].float_value);
    return ReloadView();
}

int script_retrieve(Variable *params) {
    (void)params;
    TAG_CAMERA = 0;
    Camera = TMP_Camera;
    Target = TMP_Target;
    SceneInUse()->SetCamera(Camera, Target);
    return ReloadView();
}

int script_retrieve2(Variable *params) {
    (void)params;
    TAG_CAMERA = 0;
    Camera = TMP_Camera666;
    Target = TMP_Target666;
    return ReloadView();
}

int script_param_state(Variable *params) {
    const int state = params[1].int_value;
    switch (params[0].int_value) {
    case 1: TAG_ANIM_DRAWENV = state; break;
    case 2: TAG_ANIM_CAMERA = state; break;
    case 3: TAG_ANIM_SHOWINFOS = state; break;
    case 4: TAG_ANIM_SHOWGRID = state; break;
    case 5: TAG_ANIM_EXECUTESCRIPT = state; break;
    case 6: TAG_ANIM_SINGLE = state; break;
    case 7: TAG_ANIM_LIGHTS = state; break;
    case 8: TAG_ANIM_OBJINFOS = state; break;
    default: break;
    }
    return 0;
}

int script_camera_focus(Variable *params) {
    TOGGLE_ADDED = 0;
    SceneInUse()->firstSelectedWorldObject = params[0].int_value;
    return 0;
}

int script_camera_focus_added(Variable *params) {
    ZOBIOS = 0;
    TAG_ATTACH_CAMERA = -1;
    TAG_ATTACH_TARGET = -1;
    TOGGLE_ADDED = 1;
    SceneInUse()->firstSelectedWorldObject = params[0].int_value;
    return 0;
}

int script_camera_added(Variable *params) {
    ZOBIOS = 0;
    TAG_ATTACH_CAMERA = params[0].int_value;
    return 0;
}

int script_target_added(Variable *params) {
    ZOBIOS = 0;
    TAG_ATTACH_TARGET = params[0].int_value;
    return 0;
}

// Clone n carries the target (-2 - n); a number outside the clone table
// changes nothing.
int script_camera_focus_clone(Variable *params) {
    const int n = params[0].int_value;
    if (n < 0 || n >= WOX_MAX_CLONES) return 0;
    ZOBIOS = 0;
    TAG_ATTACH_TARGET = -2 - n;
    return 0;
}

int script_camera_focus_xyz(Variable *params) {
    ZOBIOS = 1;
    TAG_ATTACH_TARGET = -1;
    zobie2.Init(params[0].float_value, params[1].float_value, params[2].float_value);
    return 0;
}

int script_camera_track(Variable *params) {
    TAG_CAMERA = 1;
    zobie.Init(params[0].float_value, params[1].float_value, params[2].float_value);
    return 0;
}

int script_no_camera_tack(Variable *params) {
    (void)params;
    TAG_CAMERA = 0;
    return 0;
}

int script_camera_follow_clone(Variable *params) {
    zobie.Init(params[0].float_value, params[1].float_value, params[2].float_value);
    return 0;
}

int script_camera_normal(Variable *params) {
    (void)params;
    CameraPosition = 0;
    return 0;
}

// Degrees to 4096ths of a turn.
int script_camera_rotation2(Variable *params) {
    CameraPosition = 1;
    XCameraPosition = params[0].float_value * 11.377778f;
    YCameraPosition = params[1].float_value * 11.377778f;
    ZoomCameraPosition = params[2].float_value;
    ROLL = params[3].float_value;
    return 0;
}

int script_camera_xy(Variable *params) {
    WOX *s = SceneInUse();
    s->CameraXDep = params[0].int_value;
    s->CameraYDep = params[1].int_value;
    return 0;
}

int script_camera_zoom(Variable *params) {
    SceneInUse()->CameraZoom = params[0].float_value;
    return 0;
}

int script_camera_rotation(Variable *params) {
    WOX *s = SceneInUse();
    s->CameraXDep = params[0].int_value;
    s->CameraYDep = params[1].int_value;
    s->CameraZoom = (float)params[2].int_value;
    return 0;
}

int script_camera_getx(Variable *params) {
    (void)params;
    return SceneInUse()->CameraXDep;
}

int script_camera_gety(Variable *params) {
    (void)params;
    return SceneInUse()->CameraYDep;
}

float script_camera_getzoom(Variable *params) {
    (void)params;
    return SceneInUse()->CameraZoom;
}

// 1 when the mouse lies strictly inside the screen rectangle that added
// object n covers: its vertices placed in the world, then taken through the
// renderer's view, projection and viewport matrices with a division by w
// after each (no clipping). 0 for an object outside the table or without
// vertices.
int script_mouse_on_added(Variable *params) {
    WOX *s = SceneInUse();
    const int n = params[0].int_value;
    if (n < 0 || n >= s->nbAddedObjects || n >= WOX_MAX_OBJECTS) return 0;
    CObject3D *o = s->addedObjects[n];
    if (!o || o->nVertices <= 0 || !o->Vertices) return 0;
    if (o->MatrixMode == 512) o->Calculate(&o->World, &o->WorldRotation);
    else o->Calculate();
    int left = Render.GetWidth(), top = Render.GetHeight(), right = 0, bottom = 0;
    for (int i = 0; i < o->nVertices; i++) {
        CVector p = ProjectToScreen(o->Vertices[i].Calc);
        if (p.x > right) right = BuiltinTrunc(p.x);
        if (p.x < left) left = BuiltinTrunc(p.x);
        if (p.y > bottom) bottom = BuiltinTrunc(p.y);
        if (p.y < top) top = BuiltinTrunc(p.y);
    }
    const float mx = (float)xMouse, my = (float)yMouse;
    return mx > (float)left && my < (float)bottom && mx < (float)right && my > (float)top ? 1 : 0;
}
