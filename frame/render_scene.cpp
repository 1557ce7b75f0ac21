// RenderScene: the scene in use drawn once into the current render target,
// a reduced form of the frame drawing without clearing, background,
// animated camera, metaballs or editor aids. Scripts and the probes call
// it; the caller chooses the target, viewport, projection and camera.
#include "frame/render_scene.h"

#include "anim/animation_time.h"
#include "frame/fog_layers.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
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

bool tagprobe = false;

namespace {

// Fog, the environment sphere and the halos follow the animation, or the
// probe renders that ask for them.
bool AsAnimating() { return ANIM == 1 || tagprobe; }

// One glow quad over each light slot in front of the eye, 0.4 units nearer
// than the light.
void RenderSceneHalos() {
    C3DAPI &r = Render;
    const int count = r.nLights < RENDER_MAX_LIGHTS ? r.nLights : RENDER_MAX_LIGHTS;
    for (int k = 0; k < count; k++) {
        const CVector p = r.lights[k].position;
        const CVector v = FrameViewSpace(p);
        if (!(v.z > 0.0f)) continue;
        const CVector s = FrameProjectNoWorld(p);
        const float half = r.focal * 0.5f / v.z;
        const CVector d = FrameProjectView(MakeVector(v.x, v.y, v.z - 0.4f));
        Render.SetParams({{RS_CULL, CULL_OFF}, {RS_BLEND, BLEND_HIGH}, {RS_DEPTH, DEPTH_WRITEOFF}});
        r.SetTexture(1022);
        r.QuadZ(d.z, 1.0f, s.x - half, s.y - half, 2 * half, 2 * half, 0, 0, 1, 1, 1, 1, 1, 1);
        Render.SetParams({{RS_STAGE0, STAGE_OFF}, {RS_STAGE1, STAGE_OFF}, {RS_STAGE0, STAGE_ON}});
    }
}

void RenderSceneFull(WOX &s, float w, float h) {
    C3DAPI &r = Render;
    if (DrawMirrorThenDirect(s, w, h, FOG_set && AsAnimating(), false)) return;
    s.SetInverseCulling(false);
    r.SetParams(RS_CULL, CULL_FRONT_CW);
    DrawSceneView(s, false);
}

void RenderSceneGlow(WOX &s) { DrawSceneGlow(s, LOWRENDERBOOL != 0, false); }

}  // namespace

void RenderScene(bool full) {
    if (!ActualScene) return;
    WOX &s = *ActualScene;
    C3DAPI &r = Render;
    const int nw = s.nbObjects < WOX_MAX_OBJECTS ? (s.nbObjects > 0 ? s.nbObjects : 0) : WOX_MAX_OBJECTS;
    // 1. Textures shifted for a glow image that no longer exists.
    if (s.TextureShift > 0 && s.ShiftedTextures == 0) {
        r.textureTranslate = 0;
        s.TextureShift = 0;
    }
    // 2.
    s.ClonesActive = 0;
    const float w = (float)r.GetWidth(), h = (float)r.GetHeight();
    if (ANIM == 0) s.ZFar = s.ZFarShadows = 10000.0f;
    // 3.
    Render.SetParams({{RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF}, {RS_CULL, CULL_FRONT_CW}});
    // 4. Fog backdrop.
    if (FOG_set && AsAnimating()) {
        r.SetParams(RS_DEPTH, DEPTH_ON);
        if (FOG_set == 2) r.SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        Render.SetParams({{RS_STAGE0, STAGE_OFF}, {RS_STAGE1, STAGE_OFF}, {RS_STAGE0, STAGE_ON}, {RS_BLEND, BLEND_ON},
                          {RS_CULL, CULL_FRONT_CW}});
        DrawBrouillard(w, h, FOG_zfar2 * 1.9f);
        r.SetParams(RS_BLEND, BLEND_OFF);
    }
    // 5.
    if (INITCERCLE == 0) {
        INITCERCLE = 1;
        if (FrameHooks.genereCercles) FrameHooks.genereCercles();
    }
    // 6.
    r.SetParams(RS_CULL, CULL_FRONT_CW);
    r.LoadViewMatrix(MVIEW);
    r.SetAmbient(0.1f, 0.1f, 0.3f);
    // 7. Environment sphere.
    if ((ANIM != 0 || tagprobe) && TAG_ANIM_DRAWENV) {
        CMatrix m = FrameIdentity();
        m.RotationDegre(0, 0, 180);
        r.LoadWorldMatrix(m);
        r.SetTexture(full ? 1100 : 1101);
        r.SetVertexBuffer(&vbEnv);
        r.DrawVertexBuffer();
    }
    // 8.
    r.LoadWorldMatrix(FrameIdentity());
    r.SetParams(RS_LIGHTING, LIGHTING_OFF);
    // 9. Skeletons that follow their ragdolls.
    for (int i = 0; i < nw; i++) {
        CTree *t = s.skeletons[i];
        if (t && t->Link >= 0 && FrameHooks.mappingWOTree) FrameHooks.mappingWOTree(i);
    }
    // 10 - 14. The scene.
    if ((s.nbObjects > 0 || s.nbAddedObjects > 0) && s.FullRendering == 1) {
        if (ANIM) s.ClonesActive = 1;
        TAG_VIEW_WIREFRAME = 0;
        for (int i = 0; i < nw; i++) {
            CObject3D *o = s.objects[i];
            if (o) o->Visible = (s.WorldObjectKeyCount[i] == 0 && o->nKeys == 0) ? 1 : 0;
        }
        s.SetCamera(Camera, Target);
        if (full) RenderSceneFull(s, w, h);
        else RenderSceneGlow(s);
        FrameVisibility(s);
    }
    // 15.
    Render.SetParams({{RS_LIGHTING, LIGHTING_OFF}, {RS_CULL, CULL_OFF}, {RS_BLEND, BLEND_HIGH},
                      {RS_DEPTH, DEPTH_WRITEOFF}});
    // 16. Light halos.
    if (r.nLights > 0 && (ANIM == 0 || TAG_ANIM_LIGHTS == 1 || tagprobe)) RenderSceneHalos();
    // 17. Fog layers.
    if (FOG_set && full && AsAnimating()) {
        DrawFogLayerStack(w, h, false);
        r.SetParams(RS_BLEND, BLEND_ON);
    }
    // 18.
    r.LoadWorldMatrix(FrameIdentity());
    Render.SetParams({{RS_DEPTH, DEPTH_ON}, {RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF}, {RS_BLEND, BLEND_OFF},
                      {RS_CULL, CULL_FRONT_CW}});
    if (s.FullRendering) RunFrameHook(function_after_draw);
    // 19 - 21. Particles (world matrix identity, their blending and depth
    // states; drawn only while animating) and the lightning.
    DrawParticlePasses(w, h, s.ZFar);
    r.SetParams(RS_CULL, CULL_FRONT_CW);
}
