// The quick-ball built-ins.
#include "mesh/object3d.h"
#include "physics/physics_env.h"
#include "procedural/quickballs.h"
#include "procedural/screen_point.h"
#include "render/3d_api_base.h"
#include "render/quad_placement.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

// --- Built-ins -----------------------------------------------------------


namespace {

// Reads the argument's first three floats, so its storage must hold at least three; an argument
// without storage gives the origin.
CVector VectorOf(const Variable &v) {
    const float *s = v.float_storage;
    return s ? MakeVector(s[0], s[1], s[2]) : MakeVector(0, 0, 0);
}

// Shared by the four draw built-ins: p[0] is an integer, p[1] a vector and p[2] a float. The look
// is stored before the set-up and draw calls, so both run with it in place.
int DrawLook(int look, Variable *p) {
    shaderQZ_value = look;
    INIT_QUICKBALLS();
    DRAW_QUICKBALLS(p[0].int_value, p[2].float_value, VectorOf(p[1]));
    return 0;
}

}  // namespace

int script_reset_quickball(Variable *) {
    CST_QUICKBALLS.Init(0.0075f, 0.35f, 0.0f);
    QuickBallsReset(true);
    return 0;
}

// Unlike the plain reset, takes the third constant from the script and passes false to the reset.
int script_resetextra_quickball(Variable *p) {
    CST_QUICKBALLS.Init(0.0075f, 0.35f, p[0].float_value);
    QuickBallsReset(false);
    return 0;
}

int script_setex_quickballs(Variable *p) {
    texture_sprite_quickballs = p[0].int_value;
    return 0;
}

// Puts the third constant back to 0, dropping one given earlier through the extra form; the reset
// is not called.
int script_setparams_quickball(Variable *p) {
    CST_QUICKBALLS.Init(p[0].float_value, p[1].float_value, 0.0f);
    return 0;
}

int script_setparamsextra_quickball(Variable *p) {
    CST_QUICKBALLS.Init(p[0].float_value, p[1].float_value, p[2].float_value);
    return 0;
}

int script_add_quickball(Variable *p) {
    QuickBallsAdd(p[0].float_value, p[1].float_value, p[2].float_value, p[3].float_value);
    return 0;
}

// "int quickballEnvPhysicAdd(int wo,float R)": a ball at every active
// particle of the environment, the box of the balls left as it is; the
// list stops at its capacity.
int script_add_quickballs_env(Variable *p) {
    const int env = p[0].int_value;
    CPhysic *w = env >= 0 && env < PHYSIC_ENV_SLOTS ? EnvPhysic[env] : nullptr;
    if (!w || !w->particles) return 0;
    const float R = p[1].float_value;
    for (int i = 0; i < w->particleCount; i++) {
        const CPhysicParticle &q = w->particles[i];
        // An inactive particle short-circuits the test, so it is skipped without ending the loop;
        // only a refused append breaks out.
        if (q.active && !QuickBallsAppend(q.position.x, q.position.y, q.position.z, R)) break;
    }
    return 0;
}

// A vector argument without storage still adds a ball, at the origin.
int script_addV_quickball(Variable *p) {
    const CVector v = VectorOf(p[0]);
    QuickBallsAdd(v.x, v.y, v.z, p[1].float_value);
    return 0;
}

// Only exactly 1 switches this on; 2 or -1 stores 0.
int script_draw_quickball_zfight(Variable *p) {
    ENVIRONMENT_QUICKBALLS = p[0].int_value == 1 ? 1 : 0;
    return 0;
}

int script_draw_quickball_set_param(Variable *p) {
    QUICKBALLS_DrawSilhouette = p[0].int_value == 1 ? 1 : 0;
    return 0;
}

int script_draw_quickball(Variable *p) { return DrawLook(0, p); }
int script_draw_quickball_smoke(Variable *p) { return DrawLook(1, p); }
int script_draw_quickball_smoke2(Variable *p) { return DrawLook(2, p); }

int script_draw_quickball_owner(Variable *p) {
    const int shader = p[3].int_value;
    // Must precede the table lookup below, which indexes with this number.
    if (shader < 0 || shader >= WOX_MAX_SCRIPT_SHADERS) return -1;
    WOX *w = SceneInUse();
    // An empty slot draws nothing yet returns 0, as a completed draw does; only a number out of
    // range gives -1.
    if (!w->ScriptShaders[shader]) return 0;
    // Script shaders use negative looks, clear of 0 to 2: shader 0 becomes -1, shader 3 becomes
    // -4.
    return DrawLook(-shader - 1, p);
}
