// The other draws of one added object: the sunlit exterior draw (sun and one
// scene light, with the daylight effects), one dynamic light alone, the
// ambient contribution alone, and the two parameter helpers of the
// environment-mapped effects.
#include "scene/added_draw_common.h"

using namespace added_draw;

namespace {

// "LightDir" and "Color" of the sun on E.
void SunParameters(WOX *w, CVertexBuffer *E) {
    // The stored vector is negated, so the effect gets the direction towards the sun. CachedLight
    // is left to the caller, which has to record that the effect now holds the sun.
    E->setVector("LightDir", -w->DayLightVector);
    E->setRGB("Color", w->DaylightColor[0], w->DaylightColor[1], w->DaylightColor[2]);
}

}  // namespace

// The result is 0 on each path, drawn or not, so it says nothing about success. The sun argument
// is no light slot: it is only checked for being non-negative and different from skip. A non-zero
// live asks for the environment re-render of glass. Pass, shadow method and shadow state are read
// from scene, but ambient and daylight colours from this object.
int WOX::DrawAddedExt(int n, int sun, CVector, CMatrix world, CMatrix reflection, int skip, int live, int,
                      CMatrix *matrices, WOX *scene) {
    if (!scene) scene = this;
    C3DAPIBASE *api = Renderer(this);
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS) return 0;
    CObject3D *obj = addedObjects[n];
    CVertexBuffer *vb = AddedVB[n];
    if (!obj || !vb) return 0;
    // Glass and objects with Env 7 set the texture translation to 0, so the value found on entry
    // is kept and put back at the end.
    const int kept = api->textureTranslate;
    const bool morph = KeyOwner(this, n)->nKeys > 0;
    api->states.getState("P");
    api->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    api->SetParams(RS_ALPHA_TEST, 16);

    // The scene light: the containing world object's first light (its
    // second when the first is the sun), else the object's second own light.
    int L = -1;
    CObject3D *wo = WorldObject(scene, obj->ContainingWorld);
    // World lights {-666, 5, 9} give 5, and {3, 5, 9} give 3. The sun is stepped over because it
    // has its own draw here.
    if (wo) L = wo->Lights[0] == -666 ? wo->Lights[1] : wo->Lights[0];
    // Also reached when the world object has no usable light, for example {-666, -1, 9}: the 9 is
    // not looked at, and the object's own second light is taken.
    if (!wo || L < 0) L = obj->AddedLights[1];
    // Folds other negative codes, -666 among them, into -1, so the sun cannot come in again as the
    // scene light.
    if (L < -1) L = -1;
    const int method = scene->ShadowsMethod;

    if ((obj->Env & 7) == 4) {
        // Glass: the object's own effect, counter-clockwise then clockwise.
        api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
        if (morph) vb->setFloat("Interpolant", vb->morphFactor);
        // The re-render sets its own target, cull and depth states, so it has to precede the
        // texture and the states of the two glass draws.
        if (live) GlassEnvironment(this, api, n);
        api->SetTexture(EnviroPrecalc);
        const CMatrix light = GlassLight(this, obj);
        api->SetTextureTranslate(0);
        // The winding order is fixed here, unlike the precalculated glass in DrawAdded, which
        // swaps it by state "P".
        api->SetParams(RS_CULL, CULL_FRONT_CCW);
        api->SetParams(RS_DEPTH, DEPTH_ON);
        // Depth stays unwritten for the first side so that it cannot hide the second, which is
        // drawn with writes on again.
        api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        GlassDraw(this, api, vb, world, reflection, light);
        api->SetParams(RS_CULL, CULL_FRONT_CW);
        api->SetParams(RS_DEPTH, DEPTH_ON);
        GlassDraw(this, api, vb, world, reflection, light);
    } else if (obj->EnvMapping && scene->LightPass < 2) {
        // Only passes below 2 come here. In pass 2 an environment-mapped object takes the standard
        // branch, which adds its scene light.
        api->SetEffectContext(nullptr);
        vb->CameraCopy = CameraEye;
        const CVector toSun = -DayLightVector;
        CVertexBuffer *E = nullptr;
        // The world matrix and the blend differ from object to object, so they are sent outside
        // the CachedLight tests; a cached effect would otherwise draw at the previous object's
        // place.
        auto common = [&](CVertexBuffer *e) {
            e->setMatrix("WORLD", world);
            if (morph) e->setFloat("Interpolant", vb->morphFactor);
        };
        // Without a separate sun pass, sun and ambient go out in one draw.
        if (scene->SunBySeparatePass == 0) {
            E = morph ? EFFECT_SCRIPT_BUMP_ENVMAP_MORPH : EFFECT_SCRIPT_BUMP_ENVMAP;
            if (E) {
                common(E);
                // -667 means sun with ambient. The same effects are used further down with the sun
                // and black ambient under -666, so the two keys must differ, or one draw would
                // reuse the other's ambient.
                if (E->CachedLight != -667) {
                    E->CachedLight = -667;
                    E->setVector("CAMERA", vb->CameraCopy);
                    E->setVector("VECLIGHT", toSun);
                    E->setRGB("COLOR", DaylightColor[0], DaylightColor[1], DaylightColor[2]);
                    E->setRGB("AMBIENT", Ambient);
                }
                api->SetParams(RS_BLEND, BLEND_ON);
                DrawWith(api, E, vb);
                api->SetFixedContextParameters(0, nullptr);
            }
        } else {
            const int s = scene->ShadowPassState;
            // State 0 lays down the ambient layer and state 2 adds the sun over it.
            if (s == 0 || s == 2) {
                if (s == 0) E = morph ? EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_AMB : EFFECT_SCRIPT_BUMP_ENVMAP_AMB;
                else E = morph ? EFFECT_SCRIPT_BUMP_ENVMAP_MORPH : EFFECT_SCRIPT_BUMP_ENVMAP;
                if (E) {
                    common(E);
                    E->setVector("CAMERA", vb->CameraCopy);
                    if (s == 0) {
                        // The key -1 marks the ambient set. The camera is sent before this test,
                        // so it is renewed even when the rest is reused.
                        if (E->CachedLight != -1) {
                            E->CachedLight = -1;
                            E->setVector("VECLIGHT", toSun);
                            E->setRGB("AMBIENT", Ambient);
                        }
                        api->SetParams(RS_BLEND, BLEND_ON);
                    } else {
                        if (E->CachedLight != -666) {
                            E->CachedLight = -666;
                            E->setVector("VECLIGHT", toSun);
                            E->setRGB("COLOR", DaylightColor[0], DaylightColor[1], DaylightColor[2]);
                            // Ambient is black because the layer of state 0 already holds it; with
                            // BLEND_ADD it would be counted twice.
                            E->setVector("AMBIENT", MakeVector(0, 0, 0));
                        }
                        api->SetParams(RS_BLEND, BLEND_ADD);
                    }
                    DrawWith(api, E, vb);
                    if (method <= 1) api->SetFixedContextParameters(0, nullptr);
                }
            } else if (s == 1) {
                // Methods up to 1 use the basic effect and add the sun with black ambient. Method
                // 3 takes the soft effect and other methods above 1 the plain one, both with
                // BLEND_ON.
                if (method <= 1) {
                    E = morph ? EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_BASIC : EFFECT_SCRIPT_BUMP_ENVMAP_BASIC;
                } else {
                    api->SetParams(RS_DEPTH, DEPTH_ON);
                    if (method == 3) E = morph ? EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE_SOFT : EFFECT_SCRIPT_BUMP_ENVMAP_ONE_SOFT;
                    else E = morph ? EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE : EFFECT_SCRIPT_BUMP_ENVMAP_ONE;
                }
                if (E) {
                    common(E);
                    // Sent on each draw with no look at CachedLight, so this state does not depend
                    // on what the effect held before.
                    E->setVector("VECLIGHT", toSun);
                    E->setVector("CAMERA", vb->CameraCopy);
                    E->setRGB("COLOR", DaylightColor[0], DaylightColor[1], DaylightColor[2]);
                    if (method <= 1) {
                        E->setVector("Ambient", MakeVector(0, 0, 0));
                        api->SetParams(RS_BLEND, BLEND_ADD);
                    } else {
                        api->SetParams(RS_BLEND, BLEND_ON);
                    }
                    DrawWith(api, E, vb);
                }
            }
        }
        api->SetEffect(nullptr);
    } else {
        if ((obj->Env & 7) == 7) api->SetTextureTranslate(0);
        if (!matrices) {
            // A ambient, E scene light, D sun alone, LA sun and ambient.
            CVertexBuffer *const *ctx = obj->Effects;
            CVertexBuffer *A, *E, *D, *LA;
            if (!morph) {
                A = EFFECT_SCRIPT_AMBIENT;
                // The object's own effect comes first, plain or shadowed according to whether the
                // shared effect is the basic one, and the shared effect is the fallback. D and LA
                // follow the same idea with the daylight contexts.
                E = EFFECT_SCRIPT_BUMPWO_A == EFFECT_SCRIPT_BUMPWO_A_BASIC ? ctx[SHADER_CONTEXT_LIGHT]
                                                                           : ctx[SHADER_CONTEXT_LIGHT_SHADOW_FOURTY];
                if (!E) E = EFFECT_SCRIPT_BUMPWO_A;
                D = EFFECT_SCRIPT_BUMPWO_D == EFFECT_SCRIPT_BUMPWO_D_BASIC ? ctx[SHADER_CONTEXT_DAYLIGHT]
                                                                           : ctx[SHADER_CONTEXT_LIGHT_SHADOW_ONE];
                // The fallback for the sun also depends on the shadow method: above 1 it is the
                // mixed effect.
                if (!D) D = method <= 1 ? EFFECT_SCRIPT_BUMPWO_D : EFFECT_SCRIPT_BUMPWO_D_MIX;
                LA = ctx[SHADER_CONTEXT_LIGHT_AND_AMBIENT] ? ctx[SHADER_CONTEXT_LIGHT_AND_AMBIENT] : EFFECT_SCRIPT_BUMPWO_D_AMB;
            } else {
                A = EFFECT_SCRIPT_AMBIENT_MORPH;
                E = EFFECT_SCRIPT_BUMPWO_A_MORPH == EFFECT_SCRIPT_BUMPWO_A_MORPH_BASIC
                        ? ctx[SHADER_CONTEXT_LIGHT]
                        : ctx[SHADER_CONTEXT_LIGHT_SHADOW_FOURTY];
                if (!E) E = EFFECT_SCRIPT_BUMPWO_A_MORPH;
                D = EFFECT_SCRIPT_BUMPWO_D_MORPH == EFFECT_SCRIPT_BUMPWO_D_MORPH_BASIC
                        ? ctx[SHADER_CONTEXT_DAYLIGHT]
                        : ctx[SHADER_CONTEXT_LIGHT_SHADOW_ONE];
                if (!D) D = method <= 1 ? EFFECT_SCRIPT_BUMPWO_D_MORPH : EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH;
                LA = ctx[SHADER_CONTEXT_LIGHT_AND_AMBIENT] ? ctx[SHADER_CONTEXT_LIGHT_AND_AMBIENT]
                                                           : EFFECT_SCRIPT_BUMPWO_D_AMB_MORPH;
                // Each of the four may be null, and which of them is drawn is settled only later,
                // so all get the blend now.
                for (CVertexBuffer *e : {A, E, D, LA})
                    if (e) e->setFloat("Interpolant", vb->morphFactor);
            }
            api->SetEffectContext(nullptr);
            api->SetParams(RS_DEPTH, DEPTH_ON);
            // A sun number of -1, or one equal to skip, turns the sun off.
            const bool sunValid = sun >= 0 && sun != skip;
            const bool lightValid = ValidLight(L) && L != skip;
            // The ambient draw, with the sun in it when it has no pass of
            // its own and is valid (LA), else the plain ambient (A).
            auto ambient = [&](bool withSun) {
                CVertexBuffer *e = withSun ? LA : A;
                if (!e) return;
                api->SetEffect(e);
                e->setMatrix("WORLD", world);
                // The key is -666 for sun with ambient and -1 for ambient alone. Since the sun and
                // the ambient are the same for all objects, a run of objects sends them once and
                // then only the world matrix.
                const int key = withSun ? -666 : -1;
                if (e->CachedLight != key) {
                    e->CachedLight = key;
                    if (withSun) SunParameters(this, e);
                    e->setRGB("Ambient", Ambient);
                }
                DrawWith(api, e, vb);
            };
            const int pass = scene->LightPass;
            if (pass < 0) {
                // When all layers are drawn in one call, a separate sun pass means the sun is
                // drawn alone here, with no ambient layer. Otherwise ambient is drawn, with the
                // sun in it if the sun is valid.
                if (scene->SunBySeparatePass == 0) {
                    ambient(sunValid);
                } else if (sunValid && D) {
                    api->SetEffect(D);
                    D->setMatrix("WORLD", world);
                    SunParameters(this, D);
                    DrawWith(api, D, vb);
                }
                if (lightValid && E) {
                    api->SetEffect(E);
                    E->setMatrix("WORLD", world);
                    // -222 matches no light slot, so a later pass 2 will not take the values set
                    // here for its own and sends them again.
                    E->CachedLight = -222;
                    SetLightParameters(E, api, L);
                    DrawWith(api, E, vb);
                }
            } else if (pass == 0) {
                ambient(scene->SunBySeparatePass == 0);
            } else if (pass == 1 && sunValid && D) {
                api->SetEffect(D);
                D->setMatrix("WORLD", world);
                // Only morphing meshes get the offset, and it is removed right after the draw so
                // that it does not reach other objects.
                if (morph) api->SetParams(RS_POLYGON_OFFSET, 6);
                api->SetParams(RS_DEPTH, DEPTH_ON);
                api->SetParams(RS_BLEND, BLEND_OFF);
                if (D->CachedLight != -666) {
                    D->CachedLight = -666;
                    SunParameters(this, D);
                }
                DrawWith(api, D, vb);
                api->SetParams(RS_DEPTH, DEPTH_ON);
                if (morph) api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
            } else if (pass == 2 && lightValid && E) {
                api->SetEffect(E);
                E->setMatrix("WORLD", world);
                api->SetParams(RS_DEPTH, DEPTH_ON);
                // This light is added to surfaces drawn in earlier passes, so depth is tested but
                // not written; DEPTH_ON follows the draw.
                api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
                if (morph) api->SetParams(RS_POLYGON_OFFSET, 6);
                // The parameters depend on the light slot alone, so objects sharing light L reuse
                // them. No branch follows for pass 3 and above: a single scene light is all this
                // draw handles.
                if (E->CachedLight != L) {
                    E->CachedLight = L;
                    SetLightParameters(E, api, L);
                }
                DrawWith(api, E, vb);
                if (morph) api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
                api->SetParams(RS_DEPTH, DEPTH_ON);
            }
            api->SetEffect(nullptr);
            api->SetEffectContext(nullptr);
        }
    }
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    api->SetTextureTranslate(kept);
    return 0;
}

// Unlike the pass draws, it ignores the containing world object and takes the light number
// straight from the caller. Glass, environment-mapped objects and numbers outside the renderer's
// slots draw nothing, but the render states are still set and the effect is still cleared.
void WOX::DrawAddedSingleLight(int n, CVector, CMatrix world, int light) {
    C3DAPIBASE *api = Renderer(this);
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS) return;
    CObject3D *obj = addedObjects[n];
    CVertexBuffer *vb = AddedVB[n];
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    api->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    api->SetParams(RS_ALPHA_TEST, 16);
    if (obj && vb && (obj->Env & 7) != 4 && ValidLight(light) && obj->EnvMapping == 0) {
        // Here the offset is applied to rigid and morphing meshes alike, and it is removed after
        // the draw.
        api->SetParams(RS_POLYGON_OFFSET, 8);
        const bool morph = KeyOwner(this, n)->nKeys > 0;
        CVertexBuffer *E = morph ? EFFECT_SCRIPT_BUMPWO_MORPH : EFFECT_SCRIPT_BUMPWO;
        if (E) {
            if (morph) E->setFloat("Interpolant", vb->morphFactor);
            api->SetEffect(E);
            api->SetEffectContext(nullptr);
            CMatrix id;
            id.Id();
            E->setMatrix("WORLD", world);
            // An identity matrix replaces any mirror left on the effect by an earlier draw, so the
            // light lands on the unmirrored object.
            E->setMatrix("REFLEC", id);
            SetLightParameters(E, api, light);
            DrawWith(api, E, vb);
        }
        api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    }
    api->SetEffect(nullptr);
    api->SetEffectContext(nullptr);
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
}

// The light argument draws no light; it only selects which ambient colour is loaded. Glass is left
// out, while environment-mapped objects are drawn with the same ambient effect as the others.
void WOX::DrawAddedAmbient(int n, CVector, CMatrix world, int light) {
    C3DAPIBASE *api = Renderer(this);
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS) return;
    CObject3D *obj = addedObjects[n];
    CVertexBuffer *vb = AddedVB[n];
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    api->SetParams(RS_ALPHA_TEST, 16);
    if (obj && vb && (obj->Env & 7) != 4) {
        const bool morph = KeyOwner(this, n)->nKeys > 0;
        CVertexBuffer *E = morph ? EFFECT_SCRIPT_AMBIENT_MORPH : EFFECT_SCRIPT_AMBIENT;
        if (E) {
            if (morph) E->setFloat("Interpolant", vb->morphFactor);
            if (E->CachedLight != -1) {
                E->CachedLight = -1;
                // A slot number selects the second ambient colour and -666 the daylit one. Other
                // negative values, such as -1, keep the colour the effect already has.
                if (light >= 0) E->setRGB("Ambient", AmbientSecond);
                else if (light == -666) E->setRGB("Ambient", Ambient);
            }
            api->SetEffect(E);
            api->SetEffectContext(&SmoothingContextAmbient);
            E->setMatrix("WORLD", world);
            DrawWith(api, E, vb);
        }
    }
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
}

// The direction is a copy, so normalising it leaves the caller's vector alone. The camera is read
// from the effect's own CameraCopy, whereas the draws above store theirs on the object's buffer,
// so a caller must have filled it on the effect. CachedLight is not updated, although VECLIGHT,
// CAMERA and the colours change.
void BasicShaderEnv(CVertexBuffer *effect, C3DAPIBASE *api, CVector direction) {
    if (!effect || !api) return;
    direction.Normalise();
    effect->setVector("VECLIGHT", direction);
    effect->setVector("CAMERA", effect->CameraCopy);
    effect->setVector("AMBIENT", MakeVector(api->ambient[0], api->ambient[1], api->ambient[2]));
    effect->setVector("COLOR", MakeVector(1, 1, 1));
}

// Differs from BasicShaderEnv only in the light: the direction argument is ignored and a zero
// vector is sent. CameraCopy has to be filled on the effect here as well.
void BasicShaderEnvShd(CVertexBuffer *effect, C3DAPIBASE *api, CVector) {
    if (!effect || !api) return;
    effect->setVector("VECLIGHT", MakeVector(0, 0, 0));
    effect->setVector("CAMERA", effect->CameraCopy);
    effect->setVector("AMBIENT", MakeVector(api->ambient[0], api->ambient[1], api->ambient[2]));
    effect->setVector("COLOR", MakeVector(1, 1, 1));
}
