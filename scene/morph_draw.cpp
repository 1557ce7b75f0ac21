// Drawing of a key-morph object (a world object with morph keys, an added
// one, or a clone of either) for one step of a lighting pass, or its stencil
// shadow volume. The vertex buffer streams two keys and the vertex program
// blends them with "Interpolant".
#include "scene/morph_draw.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/added_draw_common.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

// Turns one request into either a stencil volume or a set of lit draws, both placed by the same
// world matrix. DrawKeyMorphObject and DrawKeyMorphObjectAdded check the index, set the culling
// and store their effect choice in EFFECT_SCRIPT_MORPH; DrawKeyMorph reads that value, so it must
// be set before the call. DrawKeyMorph then ranks the lights of the place with LightSort, swaps in
// effects the object brings itself, and branches on mode and on the scene's LightPass. The light
// value -666 stands for the sun, which has no slot of its own until PutSun writes it behind the
// scene's lights.
void (*SceneMorphShadowVolumeHook)(WOX *, CVertexBuffer *, CVector, CVector, float) =
    [](WOX *w, CVertexBuffer *edge, CVector origin, CVector light, float length) {
        w->DrawObjMorphShadowVolume(edge, origin, light, length);
    };
void (*SceneTreeShadowVolumeHook)(WOX *, int, CVector, CVector, float) = [](WOX *w, int n, CVector origin,
                                                                              CVector light, float length) {
    w->DrawObjTreeShadowVolume(n, origin, light, length);
};
void (*SceneAddedShadowVolumeConicHook)(WOX *, int, int, CMatrix, WOX *) = [](WOX *w, int n, int k, CMatrix m,
                                                                              WOX *s) {
    w->DrawAddedShadowVolumeConic(n, k, m, s);
};
bool (*SceneConicHook)(CVector &, CVector &, CVector &, float) = Conic;

namespace morph_draw {

CVector RangeCoefficients(float range) {
    return MakeVector(range, 0.7f * range, added_draw::LightInverse(3.3333333f, range));
}

bool LightSlot(int slot) { return slot >= 0 && slot < RENDER_MAX_LIGHTS; }

void SetLight(CVertexBuffer *E, C3DAPIBASE *api, int slot, const CVector &coef) {
    if (!E || !LightSlot(slot)) return;
    const CLightSlot &s = api->lights[slot];
    E->setVector("Light", s.position);
    E->setVector("value_coef", coef);
    E->setVector("Color", s.colour);
    E->setFloat("Attenuation", added_draw::LightInverse(1.0f, s.attenuation));
}

void SetLightRange(CVertexBuffer *E, C3DAPIBASE *api, int slot) {
    if (!LightSlot(slot)) return;
    SetLight(E, api, slot, RangeCoefficients(api->lights[slot].range));
}

// Because nLights is not raised, the next call writes the same slot again, so the sun's data holds
// only for the current draw. With nLights = 5 the sun goes into slot 5.
int PutSun(WOX *w, C3DAPIBASE *api, const CVector &p, bool normalise, float attenuation, float range) {
    const int S = api->nLights;
    if (!LightSlot(S)) return -1;
    CVector d = w->DayLightVector;
    if (normalise) d.Normalise();
    api->SetLightPoint(S, p - 100.0f * d, w->DaylightColor[0], w->DaylightColor[1], w->DaylightColor[2],
                       attenuation, range);
    return S;
}

}  // namespace morph_draw

using namespace morph_draw;

namespace {

bool OneMember(const WOX *w, const CVertexBuffer *M) {
    // The null test comes first because an unset effect member is null as well and would otherwise
    // match a null M.
    return M && (M == w->EFFECT_SCRIPT_MORPH_EMPTY_ONE || M == w->EFFECT_SCRIPT_MORPH_PLAIN_ONE ||
                 M == w->EFFECT_SCRIPT_MORPH_EMPTY_ONE_SOFT || M == w->EFFECT_SCRIPT_MORPH_PLAIN_ONE_SOFT);
}

bool FourtyMember(const WOX *w, const CVertexBuffer *M) {
    return M && (M == w->EFFECT_SCRIPT_MORPH_EMPTY_FOURTY || M == w->EFFECT_SCRIPT_MORPH_PLAIN_FOURTY ||
                 M == w->EFFECT_SCRIPT_MORPH_EMPTY_FOURTY_SOFT || M == w->EFFECT_SCRIPT_MORPH_PLAIN_FOURTY_SOFT);
}

// The world matrix W back in the renderer as it was read (loading it again
// would apply the reflection matrix a second time).
void RestoreWorld(C3DAPIBASE *api, const CMatrix &W) {
    api->worldMatrix = W;
    api->worldViewMatrix = W * api->viewMatrixGL;
}

}  // namespace

// Returns 1 only when a shadow volume was handed to the hook; the lit draws and the early exits
// return 0. Modes 1 and 2 ask for the volume, -1 for a single-light draw, and other values follow
// scene->LightPass.
int WOX::DrawKeyMorph(int light, int, int c, CVector p, int keyA, int keyB, float blend, int mode, CVertexBuffer *vb,
                      CVertexBuffer *edge, CObject3D *obj, WOX *scene) {
    // Ambient colours, the light pass and the volume switches are read from scene, while the sun's
    // direction and colour come from this object, so a clone pass can mix the two.
    if (!scene) scene = this;
    C3DAPIBASE *api = Renderer(this);
    if (!api) return 0;
    // 1.
    const CMatrix W = api->worldMatrix;
    if (!vb || !obj) return 0;
    // 2. The keys to show, when both name keys of the object.
    const int K = obj->nKeys;
    // Both keys must be valid, or the buffers keep the keys and factor they had. The edge buffer
    // gets the same values as vb, so that the shadow has the shape that is drawn.
    if (keyA >= 0 && keyA < K && keyB >= 0 && keyB < K) {
        for (CVertexBuffer *b : {vb, edge})
            if (b) {
                b->morphKeyA = keyA;
                b->morphKeyB = keyB;
                b->morphFactor = blend;
            }
    }
    // 3. The lights of the place.
    int L1 = -1, L2 = -1, L3 = -1;
    LightSort(nullptr, p, c, &L1, &L2, &L3, scene);
    // 4. Ambient colour and the sun's slot.
    CRGBA ambient = scene->AmbientSecond;
    int S = -1;
    // Only the sun's step uses Ambient; the other steps keep AmbientSecond. S stays -1 when the
    // draw is for another light or no slot is free.
    if (light == -666) {
        ambient = scene->Ambient;
        S = PutSun(this, api, p, true, 0.0001f, 100.0f);
    }
    // 5. Effects.
    CVertexBuffer *M = EFFECT_SCRIPT_MORPH;
    CVertexBuffer *E = M;
    if (OneMember(this, M) && obj->Effects[SHADER_CONTEXT_LIGHT_SHADOW_ONE])
        E = obj->Effects[SHADER_CONTEXT_LIGHT_SHADOW_ONE];
    if (FourtyMember(this, M) && obj->Effects[SHADER_CONTEXT_LIGHT_SHADOW_FOURTY])
        E = obj->Effects[SHADER_CONTEXT_LIGHT_SHADOW_FOURTY];
    // The general light effect applies only if neither shadow effect above replaced M, so the more
    // specific override wins.
    if (E == M && obj->Effects[SHADER_CONTEXT_LIGHT]) E = obj->Effects[SHADER_CONTEXT_LIGHT];
    CVertexBuffer *A = obj->Effects[SHADER_CONTEXT_AMBIENT] ? obj->Effects[SHADER_CONTEXT_AMBIENT]
                                                           : EFFECT_SCRIPT_MORPH_AMB;

    // 6. The stencil shadow volume.
    if ((mode == 1 || mode == 2) && edge) {
        int slot = -1;
        // Mode 1 gives a volume only to a light that counts at this place: the sun must rank
        // first, another light must be L1, or L2 or L3 when UseStoredLights is set. For light = 4
        // with L2 = 4 and UseStoredLights off, slot stays -1 and nothing is drawn. Mode 2 takes
        // the light as given.
        if (mode == 1) {
            api->SetParams(RS_DEPTH, DEPTH_ON);
            if (light == -666 && L1 == -666) slot = S;
            else if (light == L1 || (scene->UseStoredLights && (light == L2 || light == L3))) slot = light;
        } else {
            slot = light == -666 ? S : light;
        }
        if (!LightSlot(slot)) return 0;
        CVector L = api->lights[slot].position;
        if (scene->ConeVolumes) {
            CVector axis = (p + obj->OptimalRadius) - L;
            CVector eye = CameraEye;
            // Outside the cone only the side triangles are drawn, which are the first 3 *
            // nEdgeTriangles indices: 200 such triangles make 600 indices.
            if (SceneConicHook && !SceneConicHook(L, axis, eye, obj->OptimalRadiusValue))
                edge->nIndicesToDraw = 3 * edge->nEdgeTriangles;
            // The cone test takes L by non-const reference and may change it, so the light
            // position is read again before the extrusion.
            L = api->lights[slot].position;
        }
        RestoreWorld(api, W);
        const bool drawn = SceneMorphShadowVolumeHook != nullptr;
        if (drawn) SceneMorphShadowVolumeHook(this, edge, p, L, obj->Radius + ShadowVolumeLength);
        // Undoes the shortened index count, which would otherwise carry over to the next use of
        // this buffer.
        edge->nIndicesToDraw = edge->nIndices;
        return drawn ? 1 : 0;
    }

    // 7. The lit draws.
    api->SetEffectContext(nullptr);
    auto common = [&](CVertexBuffer *e) {
        e->setMatrixViewProj("VIEWPROJ");
        e->setMatrix("WORLD", W);
        e->setMatrix("REFLEC", api->reflectionMatrix);
        e->setFloat("Interpolant", vb->morphFactor);
    };
    // Selects e with the common parameters and, for a light slot, that
    // slot's parameters with the given coefficients; then draws.
    auto draw = [&](CVertexBuffer *e, int slot, const CVector &coef) {
        if (!e) return;
        api->SetEffect(e);
        common(e);
        // A negative slot skips the light parameters but still draws; a slot past the table draws
        // nothing. Callers that need a real light must therefore test for a negative slot
        // themselves.
        if (slot >= 0) {
            if (!LightSlot(slot)) return;
            SetLight(e, api, slot, coef);
        }
        api->SetVertexBuffer(vb);
        api->DrawVertexBuffer();
    };
    auto drawAmbient = [&]() {
        if (!A) return;
        api->SetEffect(A);
        common(A);
        A->setVector("Ambient", MakeVector(ambient.r, ambient.g, ambient.b));
        api->SetVertexBuffer(vb);
        api->DrawVertexBuffer();
    };
    // The slot is checked before the table is read; a bad one gives range 0, and draw then turns
    // it down.
    auto range = [&](int slot) { return RangeCoefficients(LightSlot(slot) ? api->lights[slot].range : 0.0f); };

    if (mode == -1) {
        draw(E, light, SingleLightCoefficients());
    } else if (!obj->EnvMapping) {
        // Pass 0 lays down the ambient light, passes 1 to 3 add the light of that rank, and -1
        // does it all in one call. With light = 7, L1 = 3 and L2 = 7, pass 1 draws nothing and
        // pass 2 draws light 7.
        switch (scene->LightPass) {
        case 0:
            drawAmbient();
            break;
        case -1: {
            drawAmbient();
            const int lights[3] = {L1, L2, L3};
            for (int k = 0; k < 3; k++) {
                const int l = lights[k];
                // The sun is accepted only as the first light; -666 in second or third place also
                // fails the l >= 0 test and is skipped.
                if (l == -666 && k == 0) {
                    // The sun's slot is set up here too when the draw was not
                    // asked for the sun.
                    if (S < 0) S = PutSun(this, api, p, true, 0.0001f, 100.0f);
                    if (S >= 0) draw(E, S, SunCoefficients());
                } else if (l >= 0) {
                    draw(E, l, range(l));
                }
            }
            break;
        }
        case 1:
            if (light == -666) {
                // S is tested because draw would still draw with slot -1, only without the sun's
                // parameters.
                if (S >= 0) draw(E, S, SunCoefficients());
            } else if (L1 >= 0 && L1 == light) {
                draw(E, L1, range(L1));
            }
            break;
        case 2:
            if (L2 >= 0 && L2 == light) draw(E, L2, range(L2));
            break;
        case 3:
            if (L3 >= 0 && L3 == light) draw(E, L3, range(L3));
            break;
        default:
            break;
        }
    } else if ((obj->Attribut & 3) == 2) {
        // This branch sets its parameters on vb itself instead of on E or A, and selects no effect
        // before drawing.
        vb->CameraCopy = CameraEye;
        vb->setMatrixViewProj("VIEWPROJ");
        if (obj->nKeys > 0) vb->setFloat("Interpolant", vb->morphFactor);
        // The reflection matrix is multiplied in here because this branch passes no separate
        // "REFLEC".
        vb->setMatrix("WORLD", W * api->reflectionMatrix);
        // Negated so that it points towards the sun, matching PutSun, which places the sun against
        // the daylight vector.
        CVector d = -DayLightVector;
        d.Normalise();
        vb->setVector("VECLIGHT", d);
        vb->setVector("CAMERA", vb->CameraCopy);
        vb->setVector("AMBIENT", MakeVector(api->ambient[0], api->ambient[1], api->ambient[2]));
        vb->setVector("COLOR", MakeVector(1, 1, 1));
        api->SetEffect(nullptr);
        api->SetVertexBuffer(vb);
        api->DrawVertexBuffer();
    } else {
        draw(E, light, SingleLightCoefficients());
    }
    api->SetEffect(nullptr);
    api->SetEffectContext(nullptr);
    return 0;
}

int WOX::DrawKeyMorphObject(int light, int n, int c, CVector p, int keyA, int keyB, float blend, int mode,
                            WOX *scene) {
    if (!scene) scene = this;
    C3DAPIBASE *api = Renderer(this);
    if (!api || n < 0 || n >= nbObjects || n >= WOX_MAX_OBJECTS || !objects[n]) return 0;
    CObject3D *obj = objects[n];
    const bool empty = obj->Env == 0;
    // An object with Env 0 and one with another Env get opposite culling: with InverseCulling 0
    // the first uses CW and the second CCW, and with 1 they swap.
    api->SetParams(RS_CULL,
            (empty && InverseCulling == 0) || (!empty && InverseCulling == 1) ? CULL_FRONT_CW : CULL_FRONT_CCW);
    if (scene->ShadowsMethod == 0)
        EFFECT_SCRIPT_MORPH = empty ? EFFECT_SCRIPT_MORPH_EMPTY_BASIC : EFFECT_SCRIPT_MORPH_PLAIN_BASIC;
    else
        EFFECT_SCRIPT_MORPH = empty ? EFFECT_SCRIPT_MORPH_EMPTY : EFFECT_SCRIPT_MORPH_PLAIN;
    return DrawKeyMorph(light, 0, c, p, keyA, keyB, blend, mode, WorldBuffers[n], WorldEdgeVB[n], obj, scene);
}

int WOX::DrawKeyMorphObjectAdded(int light, int n, int c, CVector p, int keyA, int keyB, float blend, int mode,
                                 WOX *scene) {
    if (!scene) scene = this;
    C3DAPIBASE *api = Renderer(this);
    if (!api || n < 0 || n >= nbAddedObjects || n >= WOX_MAX_OBJECTS || !addedObjects[n]) return 0;
    // Added objects are treated like world objects with Env 0, in culling and in effects, whatever
    // their own Env says.
    api->SetParams(RS_CULL, InverseCulling == 0 ? CULL_FRONT_CW : CULL_FRONT_CCW);
    EFFECT_SCRIPT_MORPH = scene->ShadowsMethod == 0 ? EFFECT_SCRIPT_MORPH_EMPTY_BASIC : EFFECT_SCRIPT_MORPH_EMPTY;
    return DrawKeyMorph(light, 0, c, p, keyA, keyB, blend, mode, AddedVB[n], AddedEdgeVB[n], addedObjects[n],
                        scene);
}
