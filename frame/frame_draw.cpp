// UpdateFrame: the drawing of one frame between the clearing of the target
// and the end of the frame, in fourteen phases, with the lit frame and its
// mirror protocol.
#include "frame/frame_draw.h"

#include "anim/animation_time.h"
#include "frame/fog_layers.h"
#include "frame/frame_overlays.h"
#include "frame/frame_resources.h"
#include "mesh/object3d.h"
#include "procedural/particles.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "script/script_types.h"

#include <initializer_list>
#include <utility>

CMatrix FrameIdentity() {
    CMatrix m;
    m.Id();
    return m;
}

void RunFrameHook(Fonction *f) {
    if (f) f->intExecute(nullptr, nullptr);
}

namespace {

float CurrentWidth() { return (float)Render.GetWidth(); }
float CurrentHeight() { return (float)Render.GetHeight(); }

void DirectDraw(WOX &s) {
    s.SetInverseCulling(false);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    DrawSceneView(s, true);
}

// Draws the lit scene for the normal image or the glow image. The Visible marks set before the
// draw serve that draw; FrameVisibility overwrites them at the end for the phases that follow.
void LitFrame(WOX &s, bool normal, float w, float h) {
    if (ANIM) s.ClonesActive = 1;
    TAG_VIEW_WIREFRAME = 0;
    for (int i = 0; i < s.nbObjects && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = s.objects[i];
        // An object with an entry in WorldObjectKeyCount or with morph keys is hidden from the
        // plain pass. Outside animation the worldKeyMorph hook draws the morphing ones instead.
        if (o) o->Visible = (s.WorldObjectKeyCount[i] == 0 && o->nKeys == 0) ? 1 : 0;
    }
    s.SetCamera(Camera, Target);
    if (!normal) {
        DrawSceneGlow(s, true, SHADOWS_GLOW >= 2);
    } else {
        // DrawMirrorThenDirect also draws the direct view when it returns true, so DirectDraw is
        // the fallback for false; running both would draw the scene twice.
        if (!DrawMirrorThenDirect(s, w, h, FOG_set && ANIM == 1, true)) DirectDraw(s);
        Render.SetViewport(0, 0, Render.windowWidth, Render.windowHeight);
    }
    Render.SetTexture(1023);
    Render.SetParams(RS_POLYGON_OFFSET, 4);
    if (SHOW_DETAILS && FrameHooks.wireframeDetails) FrameHooks.wireframeDetails();
    Render.SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    SUPERRENDU = s.FullRendering;
    FrameVisibility(s);
}

}  // namespace

void DrawSceneView(WOX &s, bool keyMorph, bool offsetOff) {
    RunFrameHook(function_before_draw);
    if (offsetOff) Render.SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    s.Draw(Camera, Target, CurrentWidth(), CurrentHeight(), 0, false, true, STENCILSHADOW_MANIA != 0, true,
           STENCILSHADOW_MANIA, LOWRENDERBOOL != 0);
    // The morph pass follows the scene draw and is skipped while ANIM is set, even when the caller
    // asks for it.
    if (keyMorph && ANIM == 0 && FrameHooks.worldKeyMorph) FrameHooks.worldKeyMorph();
    DrawVegetauxShadowMapsandLightmaps(&s);
    if (FrameHooks.dynamicLighting) FrameHooks.dynamicLighting(&s, STENCILSHADOW_MANIA != 0);
}

// The states set here are not put back. Both callers turn blending off afterwards, and the overlay
// phase of UpdateFrame also restores depth before the after-draw hook runs.
void DrawFogLayerStack(float w, float h, bool currentSize) {
    Render.SetParams({{RS_DEPTH, DEPTH_ON}, {RS_DEPTH, DEPTH_WRITEOFF}, {RS_STAGE0, STAGE_OFF}, {RS_STAGE1, STAGE_OFF},
                      {RS_STAGE0, STAGE_ON}, {RS_BLEND, BLEND_ON}, {RS_CULL, CULL_FRONT_CW}});
    DrawFogLayers(w, h, currentSize);
}

bool DrawMirrorThenDirect(WOX &s, float w, float h, bool fog, bool frameView) {
    if (!FrameHooks.isExteriorReflection || !FrameHooks.isExteriorReflection(&s)) return false;
    // The inverse-culling flag stays set for the whole mirrored part. Both script hooks run under
    // CULL_FRONT_CCW, while the scene, fog and sun start from CULL_FRONT_CW, hence the switches
    // around each hook.
    s.SetInverseCulling(true);
    Render.SetParams(RS_CULL, CULL_FRONT_CCW);
    RunFrameHook(function_before_draw);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    if (frameView) Render.SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    // The stencil-shadow mode is not passed on: this draw gets false and 0 where DrawSceneView
    // passes STENCILSHADOW_MANIA.
    s.Draw(Camera, Target, CurrentWidth(), CurrentHeight(), 0, false, false, false, false, 0, LOWRENDERBOOL != 0);
    if (fog) {
        // The mirror of a water effect is drawn into its own surface.
        DrawFogLayerStack(w, h, s.WaterEffect != 0);
        Render.SetParams(RS_BLEND, BLEND_OFF);
    }
    Render.SetParams(RS_CULL, CULL_FRONT_CCW);
    RunFrameHook(function_after_draw);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    if (s.DayLightSpot) s.DrawDayLight();
    // From here the mirror is undone before the direct view: culling back to normal, the
    // reflection matrix to identity, then the reflection closed. DrawSceneView must come after
    // these steps, or it would be drawn with mirror state.
    s.SetInverseCulling(false);
    Render.LoadReflectionMatrix(FrameIdentity());
    if (FrameHooks.closeReflection) FrameHooks.closeReflection(&s);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    DrawSceneView(s, frameView, frameView);
    Render.SetParams(RS_TARGET, PASS_RENDER);
    return true;
}

// Borrows the scene's own ZFar and Ambient for the glow pass, so both are saved first and put back
// last. An early return added in between would leave the scene dimmed.
void DrawSceneGlow(WOX &s, bool lowRender, bool dynamicShadows) {
    const float zfar = s.ZFar;
    s.ZFar = ZFARGLOW;
    s.SetInverseCulling(false);
    const CRGBA ambient = s.Ambient;
    s.Ambient.r *= 0.5f;
    s.Ambient.g *= 0.5f;
    s.Ambient.b *= 0.5f;
    s.Draw(Camera, Target, CurrentWidth(), CurrentHeight(), 0, false, true, SHADOWS_GLOW > 0, true, -1, lowRender);
    DrawVegetauxShadowMapsandLightmaps(&s);
    if (FrameHooks.dynamicLighting) FrameHooks.dynamicLighting(&s, dynamicShadows);
    // Restored only after the dynamic lights, so the plants and lights also see the halved
    // ambient. ZFar has to be back as well because UpdateFrame later hands it to the particle
    // passes.
    s.Ambient = ambient;
    s.ZFar = zfar;
}

void FrameVisibility(WOX &s) {
    const int nw = s.nbObjects < WOX_MAX_OBJECTS ? s.nbObjects : WOX_MAX_OBJECTS;
    const int na = s.nbAddedObjects < WOX_MAX_OBJECTS ? s.nbAddedObjects : WOX_MAX_OBJECTS;
    if (ANIM) {
        // Must run before the loop over the added objects, which copies the Visible marks it sets.
        ShowStillWorldObjects(s, nw);
        for (int i = 0; i < na; i++) {
            CObject3D *o = s.addedObjects[i];
            if (!o) continue;
            // An added object takes the visibility of the world object that contains it. When the
            // index is outside 0 .. nw - 1 or its slot is null, the object stays visible.
            o->ContainingWorld = s.WO_w_added(o->Coo);
            o->Visible = 1;
            const int c = o->ContainingWorld;
            if (c >= 0 && c < nw && s.objects[c]) o->Visible = s.objects[c]->Visible;
        }
    } else {
        for (int i = 0; i < nw; i++)
            if (s.objects[i]) s.objects[i]->Visible = 1;
        for (int i = 0; i < na; i++)
            if (s.addedObjects[i]) s.addedObjects[i]->Visible = 1;
    }
}

void ShowStillWorldObjects(WOX &s, int nw) {
    for (int i = 0; i < nw; i++) {
        CObject3D *o = s.objects[i];
        if (!o) continue;
        o->Visible = (s.WorldObjectKeyCount[i] == 0 && !s.skeletons[i] && o->nKeys == 0) ? 1 : 0;
        // A zero in WorldVisible overrides the test above, so a still object that is switched off
        // stays hidden.
        if (s.WorldVisible[i] == 0) o->Visible = 0;
    }
}

// The order of the phases matters because each one inherits the render states, matrices and scene
// fields left by the one before. FullRendering is tested in three ways: 1 draws the lit frame; 0
// draws the editor view, clone preview and link display; another value, such as 2, draws the
// editor view and runs the after-draw hook but gets neither the preview nor the links.
void UpdateFrame(bool normal) {
    WOX &s = Scene;
    C3DAPI &r = Render;
    // 1. Frame globals.
    TMPSELWO = -1;
    KT += LEVELEDIT_TIME_DT * 0.05f;
    // Wraps the phase by repeated subtraction: 1.98 + 0.05 = 2.03 becomes 0.03, while exactly 2 is
    // kept. The guard ends the loop if KT is infinite, since subtracting 2 would then never lower
    // it.
    for (int guard = 0; KT > 2.0f && guard < 1000000; guard++) KT -= 2.0f;
    if (s.TextureShift > 0 && s.ShiftedTextures == 0) {
        r.textureTranslate = 0;
        s.TextureShift = 0;
    }
    // 2.
    Render.SetParams({{RS_STAGE0, STAGE_OFF}, {RS_STAGE0, STAGE_ON}, {RS_CULL, CULL_ON}});
    // Cleared on every call; LitFrame sets it again while ANIM is set, so an unlit frame reaches
    // its drawing with 0.
    s.ClonesActive = 0;
    const float w = CurrentWidth(), h = CurrentHeight();
    if (ANIM == 0) s.ZFar = s.ZFarShadows = 10000.0f;
    // 3.
    Render.SetParams({{RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF}, {RS_CULL, CULL_FRONT_CW}});
    // 4. Fog backdrop.
    if (FOG_set && ANIM == 1 && !SKIP_RENDERSCENE) {
        r.SetParams(RS_DEPTH, DEPTH_ON);
        if (FOG_set == 2) r.SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        Render.SetParams({{RS_STAGE0, STAGE_OFF}, {RS_STAGE1, STAGE_OFF}, {RS_STAGE0, STAGE_ON}, {RS_BLEND, BLEND_ON},
                          {RS_CULL, CULL_FRONT_CW}});
        // The backdrop lies behind the whole layer stack: with FOG_zfar2 at 50 it is at 95.
        DrawBrouillard(w, h, FOG_zfar2 * 1.9f);
        r.SetParams(RS_BLEND, BLEND_OFF);
    }
    // 5.
    Render.SetParams({{RS_CULL, CULL_ON}, {RS_CULL, CULL_FRONT_CW}});
    if (FrameHooks.checkKeyWoTree) FrameHooks.checkKeyWoTree();
    r.SetParams(RS_DEPTH, DEPTH_ON);
    if (INITCERCLE == 0) {
        // Marked as done before the hook is tested, so a null hook on the first frame also uses up
        // the single chance to build the circles.
        INITCERCLE = 1;
        if (FrameHooks.genereCercles) FrameHooks.genereCercles();
    }
    r.SetParams(RS_CULL, CULL_FRONT_CW);
    r.LoadViewMatrix(MVIEW);
    r.SetAmbient(0.1f, 0.1f, 0.3f);
    // 6. Environment sphere.
    if (ANIM && TAG_ANIM_DRAWENV && !SKIP_RENDERSCENE) {
        CMatrix m = FrameIdentity();
        m.RotationDegre(0, 0, 180);
        r.LoadWorldMatrix(m);
        r.SetTexture(normal ? 1100 : 1101);
        r.SetVertexBuffer(&vbEnv);
        r.DrawVertexBuffer();
    }
    // 7.
    r.LoadWorldMatrix(FrameIdentity());
    r.SetParams(RS_LIGHTING, LIGHTING_OFF);
    // 8. The scene.
    if ((s.nbObjects > 0 || s.nbAddedObjects > 0) && !SKIP_RENDERSCENE) {
        // Linked skeletons are mapped ahead of both branches, so the lit frame and the editor view
        // alike draw the updated bones.
        for (int i = 0; i < s.nbObjects && i < WOX_MAX_OBJECTS; i++) {
            CTree *t = s.skeletons[i];
            if (t && t->Link >= 0 && FrameHooks.mappingWOTree) FrameHooks.mappingWOTree(i);
        }
        if (s.FullRendering == 1)
            LitFrame(s, normal, w, h);
        else if (FrameHooks.editorView)
            FrameHooks.editorView();
        if (normal && (ANIM == 0 || TAG_ANIM_OBJINFOS == 1)) DrawFrameGizmo(s);
    }
    // 9.
    Render.SetParams({{RS_LIGHTING, LIGHTING_OFF}, {RS_CULL, CULL_FRONT_CW}});
    // This phase and the paths below stand outside the SKIP_RENDERSCENE test, so they still run
    // when the scene itself is skipped.
    if (s.FullRendering == 0 && FrameHooks.clonePreview) FrameHooks.clonePreview();
    // 10.
    if (ANIM == 0 && FrameHooks.drawPaths) FrameHooks.drawPaths();
    // 11. Overlays.
    if (!SKIP_RENDERSCENE) {
        Render.SetParams({{RS_LIGHTING, LIGHTING_OFF}, {RS_CULL, CULL_OFF}, {RS_BLEND, BLEND_HIGH},
                          {RS_DEPTH, DEPTH_WRITEOFF}});
        if (ANIM == 0 || TAG_ANIM_LIGHTS == 1) DrawLightHalos(s);
        // The lit frame has already drawn the plants in DrawSceneView or DrawSceneGlow, so they
        // are drawn here only for the other values of FullRendering.
        if (s.FullRendering != 1) DrawVegetauxShadowMapsandLightmaps();
        if (FOG_set && normal && ANIM == 1) {
            DrawFogLayerStack(w, h, false);
            r.SetParams(RS_BLEND, BLEND_ON);
        }
        // The halos, plants and fog layers may leave other states behind, so the after-draw hook
        // is given an identity world matrix, depth on, no polygon offset and no blending.
        r.LoadWorldMatrix(FrameIdentity());
        Render.SetParams({{RS_DEPTH, DEPTH_ON}, {RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF}, {RS_BLEND, BLEND_OFF}});
        if (s.FullRendering) RunFrameHook(function_after_draw);
        // The particle passes start with the identity world matrix and the
        // blending and depth states of the sprites, then draw the lightning.
        DrawParticlePasses(w, h, s.ZFar);
    }
    // 12.
    Render.SetParams({{RS_BLEND, BLEND_OFF}, {RS_CULL, CULL_ON}, {RS_DEPTH, DEPTH_ON}, {RS_STAGE0, STAGE_OFF},
                      {RS_STAGE0, STAGE_ON}});
    // 13.
    DrawFrameMetaballs(s);
    // 14.
    Render.SetParams({{RS_DEPTH, DEPTH_OFF}, {RS_ALPHA_TEST, STATE_DISABLE}, {RS_CULL, CULL_ON},
                      {RS_CULL, CULL_FRONT_CW}, {RS_DEPTH, DEPTH_ON}});
    if (s.FullRendering == 0) DrawLinkDisplay(s);
}
