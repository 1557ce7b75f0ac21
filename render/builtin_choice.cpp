// The built-in effect of a vertex buffer drawn without an effect of its
// own: chosen from the buffer's layout code and flags and from the render
// state, its parameters set from the renderer's matrices, lights and
// textures. Installed as the draw's hook when this file is linked.
#include <epoxy/gl.h>

#include <cmath>

#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/texture.h"
#include "render/vertex_buffer.h"

namespace {

// The named state, or STATE_ABSENT.
int State(C3DAPIBASE *api, const char *name) { return api->states.getState(name); }

// The view matrix takes world space to camera space, so the translation of its inverse is the
// camera's place in the world. The matrix is inverted anew at each call.
CVector CameraPosition(C3DAPIBASE *api) { return api->viewMatrix.Inverse4x4().Translation(); }
CVector ObjectPosition(C3DAPIBASE *api) { return api->worldMatrix.Translation(); }

// Both limits count: nLights may be smaller than the array, and RENDER_MAX_LIGHTS bounds the array
// itself. A negative index means no light.
bool ValidLight(C3DAPIBASE *api, int i) { return i >= 0 && i < api->nLights && i < RENDER_MAX_LIGHTS; }

// "WORLD" and "VIEWPROJ", set by every choice but the plain colour one.
void SetWorldViewProj(CVertexBuffer *e) {
    e->setMatrixWorld("WORLD");
    e->setMatrixViewProj("VIEWPROJ");
}

// The three darkening lights of the bump-mapping effects.
void SetBumpLights(C3DAPIBASE *api, CVertexBuffer *vb, CVertexBuffer *e) {
    static const char *pos[3] = {"vecLight1", "vecLight2", "vecLight3"};
    static const char *var[3] = {"vecVar1", "vecVar2", "vecVar3"};
    for (int k = 0; k < 3; k++) {
        int i = vb->bumpLights[k];
        if (ValidLight(api, i)) {
            // One strength in all three components, since BUMP_DARKEN reads only x of the finished
            // sum.
            float r = api->lights[i].varValue;
            e->setPoint(pos[k], api->lights[i].position);
            e->setVector(var[k], MakeVector(r, r, r));
        } else {
            // Zero strength takes the light out of the darkening sum, so its position need not be
            // set.
            e->setVector(var[k], MakeVector(0, 0, 0));
        }
    }
}

}  // namespace

void SetVertexLightingLights(C3DAPIBASE *api, CVertexBuffer *e) {
    static const char *lightNames[8] = {"LIGHT1", "LIGHT2", "LIGHT3", "LIGHT4",
                                        "LIGHT5", "LIGHT6", "LIGHT7", "LIGHT8"};
    static const char *colourNames[8] = {"COUL1", "COUL2", "COUL3", "COUL4", "COUL5", "COUL6", "COUL7", "COUL8"};
    // Size of the two stack arrays. The gathering loop also tests n against it, so it cannot write
    // past them whatever RENDER_MAX_LIGHTS is.
    const int most = 64;
    int slot[most];
    float dist[most];
    int n = 0;
    CVector o = ObjectPosition(api);
    for (int i = 0; i < RENDER_MAX_LIGHTS && n < most; i++) {
        const CLightSlot &l = api->lights[i];
        if (l.enabled != 1) continue;
        slot[n] = i;
        // A directional light keeps its direction in position, so a unit direction ranks at 1,
        // ahead of a point light 5 units from the object.
        dist[n] = l.directional ? l.position.Norme() : (l.position - o).Norme();
        n++;
    }
    // Exchanges of neighbours on strictly greater distances: equal distances
    // keep slot order (an exchange across others could pass a slot over an
    // equal one, and the eighth light would then depend on the others).
    for (int pass = 0; pass + 1 < n; pass++)
        for (int b = 0; b + 1 < n - pass; b++)
            if (dist[b] > dist[b + 1]) {
                // Distance and slot are exchanged together, so that slot[b] stays the light
                // measured by dist[b]. Distances 5, 2, 9 become 2, 5, 9.
                float d = dist[b];
                dist[b] = dist[b + 1];
                dist[b + 1] = d;
                int s = slot[b];
                slot[b] = slot[b + 1];
                slot[b + 1] = s;
            }
    int used = n < 8 ? n : 8;
    // Writes all eight names even with fewer lights: the effect object is shared between draws and
    // could otherwise keep another object's lights.
    for (int k = 0; k < 8; k++) {
        if (k < used) {
            const CLightSlot &l = api->lights[slot[k]];
            e->setPoint(colourNames[k], l.colour);
            // LIGHT_TERM knows only points, so a direction becomes a far point against it:
            // direction (0, -1, 0) with the object at (10, 0, 0) gives (10, 100, 0).
            e->setVector(lightNames[k], l.directional ? o - l.position * 100.0f : l.position);
        } else {
            e->setVector(lightNames[k], o);
            // w = 0: the specular forms weight each light by its colour's w.
            e->setVector(colourNames[k], MakeVector(0, 0, 0));
        }
    }
}

// Only the value 0 of state "F" picks the alternative form, which needs two more matrices than the
// simple one.
static CVertexBuffer *ShadowVolumeEffect(C3DAPIBASE *api, CVertexBuffer *vb) {
    bool morph = (vb->flags & VB_MORPH) != 0;
    bool alternative = State(api, "F") == 0;
    CVertexBuffer *e = alternative ? (morph ? &effect_hll_stencil_alternative_morph : &effect_hll_stencil_alternative)
                                   : (morph ? &effect_hll_stencil_simple_morph : &effect_hll_stencil_simple);
    SetBUILTINVertexBuffer(e);
    int ls = vb->shadowLight;
    // Tested against the array size alone, not nLights. Without a usable index the light stands at
    // the origin.
    CVector L = (ls >= 0 && ls < RENDER_MAX_LIGHTS) ? api->lights[ls].position : MakeVector(0, 0, 0);
    // A depth just beyond the near plane: near 1.0 gives 1.1. It travels in VAR z, where the
    // alternative shader compares view depths with it; VAR x is the extrusion and VAR y the zero
    // its facing test uses.
    float d = api->nearPlane + 0.1f;
    CVector4 var;
    var.Init(vb->extrusion, 0.0f, d, 0.0f);
    e->setVector4("VAR", var);
    e->setPoint("Light", L);
    e->setMatrixViewProj("VIEWPROJ");
    if (alternative) {
        CMatrix inv = api->viewMatrix.Inverse4x4();
        CVector F = MakeVector(inv.m[8], inv.m[9], inv.m[10]);
        F.Normalise();
        // The point at depth d straight ahead of the camera; with the direction F as normal it
        // fixes the plane that vertices are flattened onto.
        CVector P = inv.Translation() + F * d;
        CPlane plane;
        plane.Init(F.x, F.y, F.z, -(F | P));
        // Negating all four coefficients keeps the plane but turns its normal to the light's side.
        // With F = (0, 0, 1), the camera at the origin and d = 1.1, a light at the origin measures
        // -1.1, and 1.1 after the turn.
        if (plane.Distance(L) < 0.0f) plane.Init(-F.x, -F.y, -F.z, F | P);
        CVector4 l4;
        l4.Init(L);
        CMatrix proj;
        proj.Id();
        proj.ShadowProjection(l4, plane);
        e->setMatrix("PROJNEARPLANE", proj);
        e->setMatrix("VIEW", api->viewMatrix);
    }
    e->setMatrixWorld("WORLD");
    // Only the morph texts declare this parameter.
    if (morph) e->setFloat("Interpolant", vb->morphFactor);
    // The stencil-volume states are those of a two-sided pass record.
    TwoSidedStencilStates(api);
    return e;
}

// Environment-mapped buffers (step chosen before the layout step).
static CVertexBuffer *EnvironmentEffect(C3DAPIBASE *api, CVertexBuffer *vb) {
    bool morph = (vb->flags & VB_MORPH) != 0;
    bool two = State(api, "K") == 1;
    CVertexBuffer *e = two ? (morph ? &effect_hll_envmap2_morph : &effect_hll_envmap2)
                           : (morph ? &effect_hll_envmap1_morph : &effect_hll_envmap1);
    SetBUILTINVertexBuffer(e);
    CVector C = CameraPosition(api);
    CVector O = ObjectPosition(api);
    // Unit direction from the buffer's centre to the object's position. It lights the one-light
    // form and orients the map in both.
    CVector D = O - vb->centre;
    D.Normalise();
    CVector L1 = D, L2 = MakeVector(0, 0, 0);
    if (two) {
        int a = GetCloserLight(api, O);
        L1 = MakeVector(0, 0, 0);
        if (a >= 0) {
            // Points from the light to the object. The shader negates the normal as well, so their
            // product is positive on surfaces facing the light.
            L1 = O - api->lights[a].position;
            L1.Normalise();
            // Looked for only once a first light is known, which is passed along to be left out. A
            // direction left at zero gives a zero product, and the shader falls back to AMBIENT
            // for that light.
            int b = GetSecondCloserLight(api, a, O);
            if (b >= 0) {
                L2 = O - api->lights[b].position;
                L2.Normalise();
            }
        }
    }
    vb->envDirection = -D;
    CMatrix m;
    m.Id();
    // A view from the origin along -D, thus a rotation alone: the shader applies it to directions.
    m.View(MakeVector(0, 0, 0), -D, 0.0f);
    e->setMatrix("MATLIGHT", m);
    if (morph) e->setFloat("Interpolant", vb->morphFactor);
    SetWorldViewProj(e);
    e->setVector("VECLIGHT", L1);
    e->setPoint("CAMERA", C);
    if (two) {
        e->setVector("AMBIENT", MakeVector(api->ambient[0], api->ambient[1], api->ambient[2]));
        e->setVector("VECLIGHT2", L2);
    }
    // A buffer drawn by ranges gets no "Tex" here, and its "Env" comes from stage 0 instead of
    // stage 1.
    if (!vb->drawByRanges) {
        e->setTexture("Tex", api->stageTexture[0]);
        e->setTexture("Env", api->stageTexture[1]);
    } else if (State(api, "e") != 0) {
        e->setTexture("Env", api->stageTexture[0]);
    }
    return e;
}

// Specular power of the material of stage texture 0, 20 without one.
static float StagePower(C3DAPIBASE *api) {
    // The index is tested before the container is asked, and a texture without a material also
    // gives 20.
    int t = api->stageTexture[0];
    if (t < 0 || !api->textureContainer[1] || !api->textureContainer[1]->get(t)) return 20.0f;
    CTextureAPI *tex = api->textureContainer[1]->get(t);
    return tex->material ? (float)tex->material->power : 20.0f;
}

// Three switches pick one of eight effects: materialsOn adds the highlight, the morph flag blends
// two shapes, alphaTestOn adds the discard. Parameters follow the same switches, since each text
// declares only what it uses.
static CVertexBuffer *VertexLightingEffect(C3DAPIBASE *api, CVertexBuffer *vb) {
    bool morph = (vb->flags & VB_MORPH) != 0;
    bool at = api->alphaTestOn != 0;
    CVertexBuffer *e;
    if (api->materialsOn) {
        if (morph) e = at ? &effect_hll_TNL_specular_morph_alphatest : &effect_hll_TNL_specular_morph;
        else e = at ? &effect_hll_TNL_specular_alphatest : &effect_hll_TNL_specular;
    } else {
        if (morph) e = at ? &effect_hll_TNL_morph_alphatest : &effect_hll_TNL_morph;
        else e = at ? &effect_hll_TNL_alphatest : &effect_hll_TNL;
    }
    SetBUILTINVertexBuffer(e);
    if (api->materialsOn) e->setPoint("CAMERA", CameraPosition(api));
    if (morph) e->setFloat("Interpolant", vb->morphFactor);
    SetWorldViewProj(e);
    if (!vb->drawByRanges) e->setTexture("Tex", api->stageTexture[0]);
    SetVertexLightingLights(api, e);
    e->setVector("AMBIENT", MakeVector(api->ambient[0], api->ambient[1], api->ambient[2]));
    if (at) e->setFloat("ALPHA", api->alphaRef);
    if (!vb->drawByRanges && api->materialsOn) e->setFloat("POWER", StagePower(api));
    return e;
}

// Two-texture effects by the combine modes of stages 0 and 1; null for a
// mode that is neither multiply nor add.
static CVertexBuffer *MultiTextureEffect(C3DAPIBASE *api, CVertexBuffer *vb) {
    // Indexed by stage 0's digit times 2 plus stage 1's: multiply then add is 0 * 2 + 1 = 1,
    // multi01. Both tables must keep this order.
    static CVertexBuffer *const plain[4] = {&effect_hll_multi00, &effect_hll_multi01, &effect_hll_multi10,
                                            &effect_hll_multi11};
    static CVertexBuffer *const tested[4] = {&effect_hll_multi00_at, &effect_hll_multi01_at,
                                             &effect_hll_multi10_at, &effect_hll_multi11_at};
    int digit[2];
    for (int s = 0; s < 2; s++) {
        if (api->stageEnvMode[s] == GL_MODULATE) digit[s] = 0;
        else if (api->stageEnvMode[s] == GL_ADD) digit[s] = 1;
        else return nullptr;
    }
    bool at = api->alphaTestOn != 0;
    CVertexBuffer *e = (at ? tested : plain)[digit[0] * 2 + digit[1]];
    SetBUILTINVertexBuffer(e);
    if (!vb->drawByRanges) {
        // A first lightmap of 0 or more turns both units to lightmaps; the second index is not
        // tested here.
        if (api->lightmap1 >= 0) {
            e->setLightmap("Tex1", api->lightmap1);
            e->setLightmap("Tex2", api->lightmap2);
        } else {
            e->setTexture("Tex1", api->stageTexture[0]);
            e->setTexture("Tex2", api->stageTexture[1]);
        }
    }
    e->setMatrixWorldViewProj("MODEL");
    if (at) e->setFloat("ALPHA", api->alphaRef);
    return e;
}

// Works in two steps. Bump-map layouts and environment-mapped buffers choose first; then the
// layout switch may replace that choice. Layouts 7 and 9 are not in the switch and keep theirs.
CVertexBuffer *ChooseBuiltinEffectFor(C3DAPIBASE *api, CVertexBuffer *vb, bool *rangeTextures, bool *endDraw) {
    *rangeTextures = false;
    *endDraw = false;
    CVertexBuffer *e = nullptr;
    int layout = vb->format;
    // With "h" at 19 the bump-map layouts use their flat stencil texts, which declare no lights.
    bool h19 = State(api, "h") == 19;

    if (layout == 7) {
        if (h19) {
            e = &effect_hll_bump_mapping_s;
        } else if (State(api, "b") == 0) {
            e = &effect_hll_bump_mapping;
        } else {
            e = &effect_hll_bump_mapping_anim;
        }
        SetBUILTINVertexBuffer(e);
        if (e == &effect_hll_bump_mapping_anim) SetBumpLights(api, vb, e);
        SetWorldViewProj(e);
    } else if (layout == 9) {
        e = h19 ? &effect_hll_bump_mapping_displacement_s : &effect_hll_bump_mapping_displacement;
        SetBUILTINVertexBuffer(e);
        if (!h19) SetBumpLights(api, vb, e);
        SetWorldViewProj(e);
        e->setPoint("Eye", CameraPosition(api));
    } else if (vb->flags & VB_ENVMAP) {
        e = EnvironmentEffect(api, vb);
    }

    // Placed after the first step so that a shadow volume wins over any layout or environment map.
    if (vb->flags & VB_SHADOW_VOLUME) return ShadowVolumeEffect(api, vb);

    switch (layout) {
    case 2:
        e = &effect_hll_diffuse_nomap;
        SetBUILTINVertexBuffer(e);
        e->setMatrixWorldViewProj("MODEL");
        break;
    case 0:
    case 1:
    case 3:
        e = api->alphaTestOn ? &effect_hll_diffuse_alphatest : &effect_hll_diffuse;
        SetBUILTINVertexBuffer(e);
        if (!vb->drawByRanges) e->setTexture("Tex", api->stageTexture[0]);
        SetWorldViewProj(e);
        break;
    case 5:
        // Keeps the environment effect chosen above, and so skips the lighting test below.
        if (vb->flags & VB_ENVMAP) break;
        if (!api->lightingOn) {
            *endDraw = true;
            return nullptr;
        }
        e = VertexLightingEffect(api, vb);
        *rangeTextures = true;
        break;
    case 4:
    case 6: {
        CVertexBuffer *m = MultiTextureEffect(api, vb);
        // With an unknown combine mode the earlier choice stands: the environment effect if there
        // was one, otherwise null, which draws nothing.
        if (m) e = m;
        break;
    }
    default: break;
    }
    return e;
}

// The draw's hook points at the choice above from program start (defined
// here, so that every program drawing through the renderer links the choice).
BuiltinEffectChooser ChooseBuiltinEffect = ChooseBuiltinEffectFor;
