// Drawing of one added object for one step of a lighting pass: its three
// lights, the glass, environment-mapped and standard forms, and the entry
// that the whole-scene passes call for each added object. Also the key pair
// of an object's buffers.
#include "scene/added_draw_common.h"
#include "scene/scene_passes.h"

using namespace added_draw;

// An instance answers with the keys of the object it shares, because the count is read from
// KeyOwner. The result is the key count itself, 0 for an index outside the table or an empty slot.
int WOX::HasKeys(int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS || !addedObjects[n]) return 0;
    return KeyOwner(this, n)->nKeys;
}

// The pair and the blend come from object n itself while the limit comes from its key owner, so
// two instances of one mesh can stand at different points of the same animation. With 5 keys, a
// pair of -1 and 7 is held to 0 and 4.
void WOX::SetMorph(int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS || !addedObjects[n]) return;
    CObject3D *o = addedObjects[n];
    const int K = KeyOwner(this, n)->nKeys;
    // Without keys there is no pair to stream (a pair of -1 would index
    // before the first key stream).
    if (K <= 0) return;
    int a = o->KeyFrom, b = o->KeyTo;
    if (a < 0) a = 0;
    if (b < 0) b = 0;
    if (a >= K) a = K - 1;
    if (b >= K) b = K - 1;
    // The mesh and edge buffers must get the same pair, or the edges would be drawn from another
    // frame than the mesh. Either buffer may be null. KeyBlend is passed on without a clamp.
    for (CVertexBuffer *vb : {AddedVB[n], AddedEdgeVB[n]})
        if (vb) {
            vb->morphKeyA = a;
            vb->morphKeyB = b;
            vb->morphFactor = o->KeyBlend;
        }
}

void added_draw::GlassEnvironment(WOX *w, C3DAPIBASE *api, int n) {
    // Read before RS_TARGET is switched to the environment surface, since this value is what
    // selects the earlier target again below.
    const int J = api->states.getState("J");
    if (w->DrawEachEnviro) {
        api->SetParams(RS_CULL, CULL_ON);
        api->SetParams(RS_CULL, CULL_FRONT_CW);
        api->SetParams(RS_DEPTH, DEPTH_ON);
        api->SetParams(RS_TARGET, w->EnviroSurface);
        api->ClearVideoAndZBuffer();
        api->SetParams(RS_SURFACES, SURFACES_SQUARE_ASPECT);
        api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
        // The hook is optional; without it the environment surface is only cleared.
        if (SceneDrawEnviroHook) SceneDrawEnviroHook(w, w->CameraEye, n);
    }
    // Alpha testing comes back on here even when the re-render was skipped. Both callers switch it
    // off once their two glass draws are done.
    api->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    api->SetParams(RS_ALPHA_TEST, 16);
    api->SetParams(RS_TARGET, J);
    api->SetParams(RS_SURFACES, SURFACES_WINDOW_ASPECT);
    w->BackToDrawingSurface(J);
    api->LoadViewMatrix(w->ViewMatrix);
    // These effects take the renderer's own mirror matrix, not the one passed to the glass draw.
    // This follows LoadViewMatrix because the view has just been put back to the scene's camera.
    for (CVertexBuffer *e : {w->EFFECT_SCRIPT_AMBIENT, w->EFFECT_SCRIPT_BUMPWO, w->EFFECT_SCRIPT_BUMPWO_D})
        if (e) {
            e->setMatrixViewProj("VIEWPROJ");
            e->setMatrix("REFLEC", api->reflectionMatrix);
        }
}

// Returns 1 only when the standard draw is reached and finished; glass, environment-mapped
// objects, a caller with matrices and a bad index give 0. Pass numbers and containing world
// objects come from scene (this when null), while the buffers, shared effects and camera come from
// this object. The skip light is honoured only in the standard draw.
int WOX::DrawAdded(int n, CVector centre, CMatrix world, CMatrix reflection, int skip, int, int, int translate,
                   CMatrix *matrices, WOX *scene) {
    if (!scene) scene = this;
    C3DAPIBASE *api = Renderer(this);
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS) return 0;
    CObject3D *obj = addedObjects[n];
    CVertexBuffer *vb = AddedVB[n];
    if (!obj || !vb) return 0;
    const bool morph = KeyOwner(this, n)->nKeys > 0;
    const int P = api->states.getState("P");
    api->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    api->SetParams(RS_ALPHA_TEST, 16);

    // The three lights.
    int L[3] = {-1, -1, -1};
    // An unusable containing index becomes -1, so LightSort and WorldObject see a single value for
    // "no world object".
    const int c = WorldObject(scene, obj->ContainingWorld) ? obj->ContainingWorld : -1;
    CObject3D *wo = WorldObject(scene, c);
    if (scene->LightPass < 0) {
        if (wo) {
            // A leading -666 is the sun, which is no renderer slot, so the others move up: {-666,
            // 5, 9} gives {5, 9, -1}.
            if (wo->Lights[0] == -666) L[0] = wo->Lights[1], L[1] = wo->Lights[2], L[2] = -1;
            else L[0] = wo->Lights[0], L[1] = wo->Lights[1], L[2] = wo->Lights[2];
        }
        // Slots still empty take the object's own light of the same position: {5, 9, -1} with own
        // lights {2, 3, 4} becomes {5, 9, 4}.
        for (int k = 0; k < 3; k++)
            if (L[k] < 0) L[k] = obj->AddedLights[k];
        // Unless the low two bits of Attribut equal 2, the object's own lights replace everything
        // chosen above.
        if ((obj->Attribut & 3) != 2)
            for (int k = 0; k < 3; k++) L[k] = obj->AddedLights[k];
    } else if (!scene->UseStoredLights) {
        LightSort(obj, centre, c, &L[0], &L[1], &L[2], scene);
    } else {
        // The stored numbers are taken unshifted, so -666 can stay in a slot. The
        // environment-mapped draw reads it as the sun, while the standard draw passes over it
        // through ValidLight.
        for (int k = 0; k < 3; k++) L[k] = wo ? wo->Lights[k] : obj->AddedLights[k];
    }

    // Glass: two draws of the object's own effect, the back faces first.
    if ((obj->Env & 7) == 4) {
        api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
        if (morph) vb->setFloat("Interpolant", vb->morphFactor);
        const CMatrix light = GlassLight(this, obj);
        // A negative translate, or a precalculated texture other than EnviroTexture, means the
        // glass uses the texture as it stands, with no re-render.
        if (translate < 0 || EnviroPrecalc != EnviroTexture) {
            api->LoadViewMatrix(ViewMatrix);
            api->SetTexture(EnviroPrecalc);
            api->SetParams(RS_DEPTH, DEPTH_ON);
            // The first draw leaves depth unwritten so that it cannot hide the second one;
            // DEPTH_ON before the second brings the writes back.
            api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
            // State "P" equal to 1 swaps the winding of both draws, so the order of the two sides
            // is kept: counter-clockwise then clockwise, otherwise the reverse.
            api->SetParams(RS_CULL, P == 1 ? CULL_FRONT_CCW : CULL_FRONT_CW);
            GlassDraw(this, api, vb, world, reflection, light);
            api->SetParams(RS_CULL, P == 1 ? CULL_FRONT_CW : CULL_FRONT_CCW);
            api->SetParams(RS_DEPTH, DEPTH_ON);
            GlassDraw(this, api, vb, world, reflection, light);
        } else {
            // Must come before the texture, cull and depth settings, because the re-render changes
            // cull, depth and target for itself.
            GlassEnvironment(this, api, n);
            api->SetTexture(EnviroPrecalc);
            api->SetParams(RS_CULL, CULL_FRONT_CCW);
            api->SetParams(RS_DEPTH, DEPTH_ON);
            api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
            GlassDraw(this, api, vb, world, reflection, light);
            api->SetParams(RS_CULL, CULL_FRONT_CW);
            api->SetParams(RS_DEPTH, DEPTH_ON);
            GlassDraw(this, api, vb, world, reflection, light);
        }
        api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
        return 0;
    }

    // Environment-mapped objects in the ambient and first two light passes.
    if (obj->EnvMapping && scene->LightPass <= 2) {
        const CVector p = world.getTranslation();
        const int s = scene->ShadowPassState;
        CVertexBuffer *E = nullptr;
        // The shadow state chooses the effect, in a morphing or a rigid form. Any other state, or
        // an effect that is null, draws nothing, yet the object still counts as handled and
        // returns 0.
        if (s == 0) E = morph ? EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_AMB : EFFECT_SCRIPT_BUMP_ENVMAP_AMB;
        else if (s == 2) E = morph ? EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_BASIC : EFFECT_SCRIPT_BUMP_ENVMAP_BASIC;
        else if (s == 1) E = morph ? EFFECT_SCRIPT_BUMP_ENVMAP_MORPH : EFFECT_SCRIPT_BUMP_ENVMAP;
        if (E) {
            vb->CameraCopy = CameraEye;
            if (s != 1) E->setMatrix("REFLEC", reflection);
            E->setMatrix("WORLD", world);
            if (morph) E->setFloat("Interpolant", vb->morphFactor);
            // Pass 2 shows the second light, earlier passes the first. In pass 3 the object no
            // longer enters this branch, and its third light goes through the standard draw.
            const int k = scene->LightPass == 2 ? 1 : 0;
            if (s == 0) {
                if (E->CachedLight != -1) {
                    E->CachedLight = -1;
                    E->setVector("VECLIGHT", LightDirection(this, api, L[0], p));
                    E->setVector("CAMERA", vb->CameraCopy);
                    E->setRGB("AMBIENT", Ambient);
                }
                api->SetParams(RS_BLEND, BLEND_ON);
            } else {
                // The direction depends on where this object stands, so the light is sent on each
                // draw and CachedLight is recorded without being tested.
                E->CachedLight = L[k];
                E->setVector("CAMERA", vb->CameraCopy);
                E->setVector("VECLIGHT", LightDirection(this, api, L[k], p));
                E->setRGB("COLOR", LightColour(this, api, L[k]));
                if (s == 2) {
                    // Black ambient and additive blending, so that this layer adds light only on
                    // top of what is already drawn.
                    E->setVector("AMBIENT", MakeVector(0, 0, 0));
                    api->SetParams(RS_BLEND, BLEND_ADD);
                } else if (scene->LightPass > 0) {
                    api->SetParams(RS_BLEND, BLEND_ADD);
                }
            }
            DrawWith(api, E, vb);
            api->SetEffect(nullptr);
        }
        api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
        return 0;
    }

    // Standard draw: the ambient effect A and the light effect E.
    if ((obj->Env & 7) == 7) api->SetTextureTranslate(0);
    if (matrices) {
        api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
        return 0;
    }
    CVertexBuffer *A, *E;
    if (!morph) {
        A = EFFECT_SCRIPT_AMBIENT;
        // While the shared light effect is the basic one, the object's plain light effect is
        // wanted, otherwise its shadowed one. An object without that effect falls back to the
        // shared effect in use.
        E = EFFECT_SCRIPT_BUMPWO_A == EFFECT_SCRIPT_BUMPWO_A_BASIC ? obj->Effects[SHADER_CONTEXT_LIGHT]
                                                                   : obj->Effects[SHADER_CONTEXT_LIGHT_SHADOW_FOURTY];
        if (!E) E = EFFECT_SCRIPT_BUMPWO_A;
    } else {
        A = EFFECT_SCRIPT_AMBIENT_MORPH;
        E = EFFECT_SCRIPT_BUMPWO_A_MORPH == EFFECT_SCRIPT_BUMPWO_A_MORPH_BASIC
                ? obj->Effects[SHADER_CONTEXT_LIGHT]
                : obj->Effects[SHADER_CONTEXT_LIGHT_SHADOW_FOURTY];
        if (!E) E = EFFECT_SCRIPT_BUMPWO_A_MORPH;
        if (E) E->setFloat("Interpolant", vb->morphFactor);
        if (A) A->setFloat("Interpolant", vb->morphFactor);
    }
    api->SetEffectContext(nullptr);
    const int pass = scene->LightPass;
    if (pass < 0) {
        if (A) {
            // The ambient layer takes the mirror with the light layers: the
            // one left from the previous draw would put it elsewhere.
            A->setMatrix("REFLEC", reflection);
            A->setMatrix("WORLD", world);
            A->setRGB("Ambient", scene->AmbientSecond);
            DrawWith(api, A, vb);
        }
        if (E) {
            api->SetEffect(E);
            E->setMatrix("WORLD", world);
            E->setMatrix("REFLEC", reflection);
            // The loop leaves the last light's values on the effect. -333 equals no light slot, so
            // the next single-light pass is sure to send its own.
            E->CachedLight = -333;
            for (int k = 0; k < 3; k++) {
                // Passes over empty slots, the sun and the one light the caller asked to leave
                // out.
                if (!ValidLight(L[k]) || L[k] == skip) continue;
                SetLightParameters(E, api, L[k]);
                DrawWith(api, E, vb);
            }
        }
    } else if (pass == 0) {
        if (A) {
            api->SetEffect(A);
            A->setMatrix("WORLD", world);
            if (A->CachedLight != -1) {
                A->CachedLight = -1;
                A->setRGB("Ambient", scene->AmbientSecond);
            }
            DrawWith(api, A, vb);
        }
    } else if (pass <= 3 && E) {
        api->SetEffect(E);
        E->setMatrix("WORLD", world);
        // Passes 1 to 3 map to slots 0 to 2: with {5, 9, 4}, pass 2 draws light 9.
        const int l = L[pass - 1];
        if (ValidLight(l) && l != skip) {
            // These parameters depend on the light slot alone, so successive objects under one
            // light need no new upload. Code that changes them on E must also change CachedLight.
            if (E->CachedLight != l) {
                E->CachedLight = l;
                SetLightParameters(E, api, l);
            }
            api->SetParams(RS_DEPTH, DEPTH_ON);
            api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
            // The offset applies to morphing meshes only and must be taken off again after the
            // draw, or later objects would inherit it.
            if (morph) api->SetParams(RS_POLYGON_OFFSET, 6);
            DrawWith(api, E, vb);
            if (morph) api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
            api->SetParams(RS_DEPTH, DEPTH_ON);
        }
    }
    api->SetEffect(nullptr);
    api->SetEffectContext(nullptr);
    // Sets the caller's value, not the one found on entry, so translate must be what the next
    // draws expect.
    api->SetTextureTranslate(translate);
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    return 1;
}

void WOX::DrawAddedNormal(int n, WOX *scene) {
    if (!scene) scene = this;
    C3DAPIBASE *api = Renderer(this);
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS || !addedObjects[n]) return;
    CObject3D *obj = addedObjects[n];
    // Has to run before either draw, since both read morphFactor from the buffer.
    SetMorph(n);
    const CMatrix world = obj->World;
    const CVector centre = world.getTranslation() + obj->OptimalRadius;
    CObject3D *wo = WorldObject(scene, obj->ContainingWorld);
    // The exterior light test uses a point half a unit under the centre: (2, 3, 1) is tested at
    // (2, 2.5, 1).
    CVector below = centre - MakeVector(0, 0.5f, 0);
    // The sunlit route needs a scene with an exterior, an object in no world object or in one with
    // Env 2, a lit test point, and either Attribut bits equal to 2 or an instance of another
    // object.
    const bool shadowed = scene->HasExterior != 0 && (!wo || wo->Env == 2) && ExteriorLighted(below) &&
                          ((obj->Attribut & 3) == 2 || obj->Shared >= 0);
    if (shadowed) {
        // With a shadow method above 1, an environment-mapped object or a separate sun pass means
        // nothing is drawn here; the object is only marked by ShadowDrawn. The light count passed
        // as the sun argument serves only as a number that differs from skip.
        if (scene->ShadowsMethod <= 1 || (obj->EnvMapping == 0 && scene->SunBySeparatePass == 0))
            DrawAddedExt(n, api->nLights, centre, world, api->reflectionMatrix, -1, 0, 0, nullptr, scene);
        obj->ShadowDrawn = 1;
        return;
    }
    DrawAdded(n, centre, world, api->reflectionMatrix, -1, -1, 0, 0, scene);
}
