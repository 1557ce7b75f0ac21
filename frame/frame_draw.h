// The drawing of one frame (UpdateFrame) and the process-wide objects and
// editor switches that the frame drawing, the editor overlays and the
// pickers share. Everything here is plain data of the main thread.
#pragma once

#include "core/clist.h"
#include "core/maths.h"
#include "render/vertex_buffer.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

struct Fonction;

// --- Objects built before the program runs -----------------------------

// A segment found by a mouse picker: the hit point, then the camera.
struct PickSegment {
    CVector a, b;
};

// Kept for the texture list of the editor; nothing fills it.
extern CList<int> ListTEX;
extern CVertexBuffer VB;
// The filled disc and the ring of 32 segments (GenereCercles).
extern CVertexBuffer Cercle1;
extern CVertexBuffer Cercle2;
// Handed back by the script's "getMatrix": always the identity.
// One element per hit of the last mouse pick (each pick empties it).
extern CList<PickSegment> list_seg;

// --- Editor switches -----------------------------------------------------

extern int TOGGLE_GRID;                // 1: grid and paths drawn
extern int SPRAY_MANIA;                // painting tool active
extern int MAPPEREDIT_MANIA;           // mapping tool active
extern int TOGGLE_SHOWBONESANDJOINTS;  // 1: skeleton bones drawn
extern int SELECTED_PIVOT;             // selected bone, -1 none
extern int PREV_SELECTED_PIVOT;        // previously selected bone, -1 none
extern int TMPSELWO;                   // object of the screen outline, -1 none
extern int STATE_TOGGLE_ADDED;         // table of the quick pick: 0 world, 1 added
extern int TAG_DONTDRAWIMP;            // 1: instances of other objects hidden
extern int SUPERRENDU;                 // FullRendering seen by the last lit frame
extern float KT;                       // phase of the dashed lines, in (0, 2]
extern int INITCERCLE;                 // 1 once the circle buffers are built
extern int FILTER_VOID;                // 1: objects that are not exterior drawn
extern int FILTER_FULL;                // 1: exterior objects drawn
extern int FACE;                       // face of the last mouse pick, -1 none
extern CVector Pointer;                // point of the last mouse pick

// --- Frame switches ------------------------------------------------------

extern int BROUILLARD_NB;        // fog layers after the scene (20)
// Animation-player switches of "setParam" that the frame drawing reads
// (TAG_ANIM_CAMERA, TAG_ANIM_EXECUTESCRIPT and TAG_ANIM_SINGLE belong to the
// key-frame player); all 1 at start.
extern int32_t TAG_ANIM_DRAWENV;   // environment sphere while animating
extern int32_t TAG_ANIM_LIGHTS;    // light halos while animating
extern int32_t TAG_ANIM_OBJINFOS;  // gizmo of the current object while animating
extern int32_t TAG_ANIM_SHOWINFOS, TAG_ANIM_SHOWGRID;
// View matrix of the frame: identity, then CMatrix::View(Camera, Target -
// Camera, roll).
extern CMatrix MVIEW;
// Draw hooks: script functions that the frame drawing runs before and after
// the scene draw, and in place of the built-in glow pass. Null when none;
// the scene-script runner clears them at every compile, start and stop.
extern Fonction *function_before_draw;
extern Fonction *function_after_draw;
extern Fonction *function_glow_draw;
extern uint8_t LOWRENDERBOOL;    // low-resolution shadow maps
extern int SHADOWS_GLOW;         // > 0 shadows in the glow image, >= 2 also the dynamic lights'
extern float ZFARGLOW;           // far distance of the glow image (10000)
extern int SHOW_DETAILS;         // wireframe details drawn
extern int TAG_VIEW_WIREFRAME;   // editor wireframe switch, cleared by every lit frame
// Set by "renderSkipDraw": the fog backdrop, environment sphere, scene and
// overlays are skipped. Stencil-shadow mode 0, 1 or 2 of the frame.
extern uint8_t SKIP_RENDERSCENE;
extern int32_t STENCILSHADOW_MANIA;
// Near and far planes of the frame's projection.
extern float FRONT, BACK;
// The water animation time, advanced every frame and wrapped.
extern float TIME_WATER;
// The screen vector of a scene drawn into a surface of w x h pixels (the
// water passes read it as their "SCALE"): the render size over the
// surface's, y turned, and the water time. A side of 0 counts as 1.
CVector ScreenVector(int w, int h);
// Catch-up steps (animation and script, no drawing) that the next frame runs
// first; the physics step asks for them when it falls behind.
extern int32_t SKIPFRAMECAUSEPROCESSING;
// The render size of the last frame (as RENDERX, RENDERY).
extern int32_t H_SIZE_RRENDER_X, H_SIZE_TRENDER_Y;

// Draws everything of one frame between the clearing of the target and the
// end of the frame: fog backdrop, environment sphere, the scene (lit, or
// the editor view), mirror, script hooks, overlays, fog layers, particles,
// lightning, metaballs and the editor markers. normal false draws the glow
// image (half ambient, glow far distance, no mirror, no lit-frame hooks, no
// fog layers, no gizmo).
void UpdateFrame(bool normal);

// Helpers of the frame's passes and of the one-shot scene render: the
// identity matrix and a script hook run when set.
struct Fonction;
CMatrix FrameIdentity();
void RunFrameHook(Fonction *f);

struct WOX;
// The world objects of the first nw that are drawn this frame: those with no
// keys and no skeleton, and not switched off.
void ShowStillWorldObjects(WOX &s, int nw);
// The scene seen from the camera, shadowed as STENCILSHADOW_MANIA says: the
// before-draw hook (then polygon offset 0 with offsetOff), the scene, in the
// editor the world objects' key-morph pass (keyMorph), the plants with their
// shadows and lightmaps, and the dynamic lights.
void DrawSceneView(WOX &s, bool keyMorph, bool offsetOff = false);
// The fog layers from FOG_zfar2 down to the nearest with their blending
// states, each of w x h or, with currentSize, of the target's current size.
void DrawFogLayerStack(float w, float h, bool currentSize);
// When a planar reflector is in view: the mirrored scene (culling reversed,
// both script hooks, the fog layers when fog is asked, the sun), the mirror
// closed, then the direct view; false, drawing nothing, otherwise. The frame
// (frameView) also turns polygon offset off before each scene draw and runs
// the editor's key-morph pass in the direct view; a one-shot render does not.
bool DrawMirrorThenDirect(WOX &s, float w, float h, bool fog, bool frameView);
// The glow image's scene: half the ambient, the glow far plane and shadows,
// then the plants and the dynamic lights (shadowed with dynamicShadows).
void DrawSceneGlow(WOX &s, bool lowRender, bool dynamicShadows);

// The phases of UpdateFrame that may be left out: each is called at its
// place in UpdateFrame, and a null entry draws nothing (a null
// isExteriorReflection answers false). The player runs with
// PlayerFrameHooks(); a test clears entries to draw a frame without them.
struct FramePhaseHooks {
    void (*checkKeyWoTree)();                 // skeleton-length edit
    void (*genereCercles)();                  // circle buffers, first frame only
    void (*editorView)();                     // the scene drawn unlit
    void (*clonePreview)();                   // clone preview of an unlit scene
    void (*drawPaths)();                      // animation paths (editor)
    void (*worldKeyMorph)();                  // key-morph pass of the world objects (editor)
    void (*wireframeDetails)();               // wireframe details
    void (*mappingWOTree)(int i);             // ragdoll bones of world object i
    void (*outlineBox)(int kind, int index);  // outline box: 0 world, 1 added, 2 plant
    void (*dynamicLighting)(WOX *scene, bool shadows);  // dynamic lights of the lit frame
    bool (*isExteriorReflection)(WOX *scene);  // a mirror is in view and set up
    void (*closeReflection)(WOX *scene);       // ends the mirror
    void (*drawShadowMaps)(WOX *scene);        // vegetation shadow maps
    void (*drawLightMaps)(WOX *scene);         // lightmap overlay
};
extern FramePhaseHooks FrameHooks;
// Every phase of the player's frame (the value FrameHooks starts with).
FramePhaseHooks PlayerFrameHooks();
// The outline box of the gizmo's object: kind 0 world object, 1 added
// object, 2 plant (CubeEng).
void OutlineBox(int kind, int index);

// The plants of the scene's vegetation table (near plant within 40 units,
// else the far one), then, on a lit scene, the vegetation shadows (while
// STENCILSHADOW_MANIA is set) and the lightmap overlay. The first form
// draws Scene; both take the eye from Camera.
void DrawVegetauxShadowMapsandLightmaps();
void DrawVegetauxShadowMapsandLightmaps(WOX *scene);
