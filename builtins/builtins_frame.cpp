// The script built-ins of the frame drawing: the fog settings, skipping the
// scene draw, and whether the mirrored view is being drawn.
#include "frame/fog_layers.h"
#include "frame/frame_draw.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

namespace {
void SetFog(Variable *params, int mode) {
    FOG_set = mode;
    FOG_nt = params[0].int_value;
    FOG_zfar1 = params[1].float_value;
    FOG_zfar2 = params[2].float_value;
}
}  // namespace

// "int setVolumetricFog(int nt,float zf1,float zf2)"
int script_set_fog(Variable *params) {
    SetFog(params, 1);
    return 0;
}

// "int setVolumetricFogNoErase(int nt,float zf1,float zf2)": the backdrop
// leaves depth writes off.
int script_set_fog_noerase(Variable *params) {
    SetFog(params, 2);
    return 0;
}

// "int setColorFog(int R,int G,int B)", in percent.
int script_set_color_fog(Variable *params) {
    R_FOG = params[0].int_value;
    G_FOG = params[1].int_value;
    B_FOG = params[2].int_value;
    return 0;
}

// "int setDetailFog(int nb)": the number of layers.
int script_set_detail_fog(Variable *params) {
    BROUILLARD_NB = params[0].int_value;
    return 0;
}

// "int unsetFog()"
int script_unset_fog(Variable *) {
    FOG_set = 0;
    return 0;
}

// "int renderSkipDraw(int toggle)": 1 skips the scene and its overlays.
int script_skiprenderscene(Variable *params) {
    SKIP_RENDERSCENE = params[0].int_value == 1 ? 1 : 0;
    return 0;
}

// "int isReflection()": 1 while the mirrored view is drawn.
int script_is_refl(Variable *) { return ActualScene && ActualScene->InverseCulling ? 1 : 0; }
