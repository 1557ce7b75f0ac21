// The metaball built-ins of scene scripts: they fill the one metaball set
// META with balls and tubes inside a spherical region of interest,
// polygonise it, draw the result or copy it into a new added object, and
// query the field. Sizes given by scripts are multiplied by 1000. Balls and
// tubes past the set's capacity of 512 each are refused. Main thread only.
#include "core/maths.h"
#include "mesh/object3d.h"
#include "procedural/metaballs.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_module.h"
#include "builtins/builtins_surfaces.h"
#include "script/script_types.h"

// The region of interest: its centre is the module's CentreENV; its
// squared radius.
float RadiusENV = 0.0f;
// The env-map mode of the last "metaballCalculate": -1 before any, 0 off,
// 1 on.
int METABALL_ENVMODE = -1;

namespace {
bool Inside(const CVector &p) {
    const CVector d = p - CentreENV;
    return DotProduct(d, d) < RadiusENV;
}

void Ball(const CVector &c, float r, bool sub) {
    if (!Inside(c)) return;
    if (sub) META.SubMetaball(c, 1000.0f * r);
    else META.AddMetaball(c, 1000.0f * r);
}

void Tube(Variable *p, bool sub) {
    CVector a, b;
    if (!ArgVector(p[0], &a) || !ArgVector(p[1], &b)) return;
    if (!Inside(a) && !Inside(b)) return;
    const float ra = 1000.0f * p[2].float_value, rb = 1000.0f * p[3].float_value;
    if (sub) META.SubMetaballTube(a, b, ra, rb);
    else META.AddMetaballTube(a, b, ra, rb);
}

void Draw(int stage0, int stage1, bool two) {
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    if (META.Object.nFaces <= 0 || !META.VBBuilt) return;
    CMatrix m;
    m.Id();
    m.Translation(META.Object.Coo.x, META.Object.Coo.y, META.Object.Coo.z);
    Render.LoadWorldMatrix(m);
    Render.SetTexture(stage0);
    if (two) Render.SetTexture2(stage1);
    Render.SetVertexBuffer(&META.VB);
    Render.DrawVertexBuffer();
}
}  // namespace

int script_reset_metaball(Variable *p) {
    META.ResetCharges();
    CentreENV.Init(p[0].float_value, p[1].float_value, p[2].float_value);
    RadiusENV = p[3].float_value * p[3].float_value;
    return 0;
}

int script_add_metaball(Variable *p) {
    Ball(MakeVector(p[0].float_value, p[1].float_value, p[2].float_value), p[3].float_value, false);
    return 0;
}

int script_sub_metaball(Variable *p) {
    Ball(MakeVector(p[0].float_value, p[1].float_value, p[2].float_value), p[3].float_value, true);
    return 0;
}

int script_add_metaballv(Variable *p) {
    CVector c;
    if (ArgVector(p[0], &c)) Ball(c, p[1].float_value, false);
    return 0;
}

int script_sub_metaballv(Variable *p) {
    CVector c;
    if (ArgVector(p[0], &c)) Ball(c, p[1].float_value, true);
    return 0;
}

int script_add_metaball_tube(Variable *p) {
    Tube(p, false);
    return 0;
}

int script_sub_metaball_tube(Variable *p) {
    Tube(p, true);
    return 0;
}

int script_calculate_metaball(Variable *p) {
    META.Buffered = 1;
    const int mode = p[2].int_value == 1 ? 1 : 0;
    // A change into or out of the env-map mode starts from no result (the
    // buffer's streams differ); a third value after an env-map call keeps
    // the result until the new one replaces it.
    const int envmap = p[2].int_value;
    if ((METABALL_ENVMODE != 1 && envmap == 1) || (METABALL_ENVMODE == 1 && envmap == 0)) META.Free();
    METABALL_ENVMODE = mode;
    META.EnvMap = (uint8_t)mode;
    META.SetEquipotentielle(1000.0f * p[0].float_value, 0.0001f);
    META.Step = p[1].float_value * 0.1f;
    META.Init();
    META.Calculate();
    return 0;
}

int script_upload_metaball(Variable *p) {
    WOX *w = SceneInUse();
    if (w->nbAddedObjects < 0 || w->nbAddedObjects >= WOX_MAX_OBJECTS) return -1;
    CObject3D *o = META.Object.Duplicate2();
    if (!o) return -1;
    o->Modified = 1;
    o->Coo = META.Object.Coo;
    o->Rot.Init(0, 0, 0);
    for (int i = 0; i < o->nFaces; i++) {
        o->Faces[i].nT = (int16_t)p[0].int_value;
        o->Faces[i].nT2 = (int16_t)p[1].int_value;
        o->Faces[i].Tag = 0;
    }
    const int n = AppendAddedObject(w, o);
    if (n < 0) {
        o->Free();
        delete o;
    }
    return n;
}

float script_potentiel_metaball(Variable *p) {
    CVector c;
    if (!ArgVector(p[0], &c)) return 0.0f;
    return META.Potentiel(c);
}

int script_gradiant_metaball(Variable *p) {
    CVector c;
    if (!ArgVector(p[0], &c)) return 0;
    SetArgVector(p[1], META.Gradiant(c));
    return 0;
}

int script_draw_metaball(Variable *p) {
    Draw(p[0].int_value, 0, false);
    return 0;
}

int script_draw_metaball_env(Variable *p) {
    Draw(p[1].int_value, p[0].int_value, true);
    return 0;
}

int script_free_metaball(Variable *) {
    META.Free();
    return 0;
}
