// The script built-ins of the shadows method, the shadow-edge buffers, the
// shadow-volume length and the environment view.
#include "app/frame_state.h"
#include "app/main_init.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "script/builtins_args.h"
#include "script/builtins_hosts.h"
#include "script/script_types.h"

// "int setShadersMethod(int value)": the method switch of the scene in use;
// a value that names no method (0 to 3) changes nothing.
int script_set_method_shaders(Variable *params) {
    const int method = params[0].int_value;
    if (method < 0 || method > 3) return 0;
    SceneInUse()->UpdateVertexBufferInChangeOfShadowsMethod(method);
    return 0;
}

// "int setShadowsLength(float len)": the volume length given to the scenes
// prepared from now on.
int script_set_shadows_length(Variable *params) {
    SHADOW_LENGTH_VALUE = params[0].float_value;
    return 0;
}

// "int renderDrawCreateEdgesBuffers()" and "int renderDrawDeleteEdgesBuffers()":
// on the main scene and its registered secondary scenes.
int script_create_edges_buffers(Variable *) {
    Scene.CreateFullEdgesBuffers();
    return 0;
}

int script_delete_edges_buffers(Variable *) {
    Scene.DeleteFullEdgesBuffers();
    return 0;
}

// "int drawEnviro(int depth,vector pos)": the environment seen from pos, with
// a visible set of that depth, towards the frame camera, into the scene's
// environment surface, then the environment sphere; drawing then goes back
// to the target in use before.
int script_draw_enviro(Variable *params) {
    CVector pos;
    if (!ArgVector(params[1], &pos)) return 0;
    WOX *s = SceneInUse();
    C3DAPIBASE *api = s->API ? s->API : &Render;
    const int target = api->states.getState("J");
    api->SetParams(9, s->EnviroSurface);
    api->ClearVideoAndZBuffer();
    api->SetParams(8, 36);
    api->SetParams(21, 265);
    api->SetProjection(1024, 1024);
    s->DrawEnviro(Camera, pos, params[0].int_value);
    CMatrix m;
    m.Id();
    m.RotationDegre(0, 0, 180);
    api->LoadWorldMatrix(m);
    api->SetTexture(1100);
    api->SetVertexBuffer(&vbEnv);
    api->DrawVertexBuffer();
    m.Id();
    api->LoadWorldMatrix(m);
    if (target != STATE_ABSENT) s->BackToDrawingSurface(target);
    return 0;
}
