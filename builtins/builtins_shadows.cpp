// The script built-ins of the shadows method, the shadow-edge buffers, the
// shadow-volume length and the environment view.
#include "frame/frame_resources.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_camera.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

// "int setShadersMethod(int value)": the method switch of the scene in use,
// to whatever value the script gives.
int script_set_method_shaders(Variable *params) {
    SceneInUse()->UpdateVertexBufferInChangeOfShadowsMethod(params[0].int_value);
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

// "int drawEnviro(int depth,vector pos)": the environment seen from the
// camera towards pos, over a visible set of that depth, into the scene's
// environment surface, then the environment sphere; drawing then goes back
// to the target in use before, with the window size the draw may change.
// Returns the environment texture now in use (the precomputed one).
int script_draw_enviro(Variable *params) {
    CVector pos;
    WOX *s = SceneInUse();
    if (!ArgVector(params[1], &pos)) return s->EnviroTexture;
    C3DAPIBASE *api = s->API ? s->API : &Render;
    s->EnviroTexture = s->EnviroPrecalc;
    const int target = api->states.getState("J");
    const int width = api->windowWidth, height = api->windowHeight;
    api->SetParams(RS_TARGET, s->EnviroSurface);
    api->ClearVideoAndZBuffer();
    api->SetParams(RS_SURFACES, SURFACES_WINDOW_ASPECT);
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    api->SetProjection(1024, 1024);
    s->DrawEnviro(Camera, pos, params[0].int_value);
    if (TAG_ANIM_DRAWENV) {
        Mobj.Id();
        Mobj.RotationDegre(0, 0, 180);
        api->LoadWorldMatrix(Mobj);
        api->SetTexture(1100);
        api->SetVertexBuffer(&vbEnv);
        api->DrawVertexBuffer();
    }
    api->windowWidth = width;
    api->windowHeight = height;
    api->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    api->SetParams(RS_ALPHA_TEST, 16);
    api->SetParams(RS_ALPHA_TEST, ALPHA_FUNC_GREATER);
    const int back = target == STATE_ABSENT ? RENDER_TARGET_WINDOW : target;
    api->SetParams(RS_TARGET, back);
    api->SetParams(RS_SURFACES, SURFACES_WINDOW_ASPECT);
    Scene.BackToDrawingSurface(back);
    api->LoadViewMatrix(MVIEW);
    for (CVertexBuffer *e : {s->EFFECT_SCRIPT_AMBIENT, s->EFFECT_SCRIPT_BUMPWO, s->EFFECT_SCRIPT_BUMPWO_D})
        if (e) {
            e->setMatrixViewProj("VIEWPROJ");
            e->setMatrix("REFLEC", api->reflectionMatrix);
        }
    return s->EnviroTexture;
}
