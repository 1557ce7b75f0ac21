// The frame drawing's process-wide objects, in the order they are built
// before the program runs, and its editor and frame switches with their
// start values.
#include "frame/frame_draw.h"

#include "frame/editor_view.h"
#include "frame/frame_details.h"
#include "physics/deformable.h"
#include "scene/frame_state.h"
#include "scene/wox.h"

// Within this file the objects are constructed from top to bottom and destroyed in reverse at
// exit, so moving a definition changes both orders.
CList<int> ListTEX;
CVertexBuffer VB;
CVertexBuffer Cercle1;
CVertexBuffer Cercle2;
CList<PickSegment> list_seg;

int TOGGLE_GRID = 1;
int SPRAY_MANIA = 0;
int MAPPEREDIT_MANIA = 0;
int TOGGLE_SHOWBONESANDJOINTS = 1;
int SELECTED_PIVOT = -1;
int PREV_SELECTED_PIVOT = -1;
int TMPSELWO = -1;
int STATE_TOGGLE_ADDED = 0;
int TAG_DONTDRAWIMP = 0;
int SUPERRENDU = 0;
// PLineDashes adds this to each dash's step number. The pattern repeats every two steps, so
// raising KT from 0 to 2 moves the dashes by one full period.
float KT = 0.0f;
int INITCERCLE = 0;
int FILTER_VOID = 1;
int FILTER_FULL = 1;
int FACE = -1;
CVector Pointer = {0.0f, 0.0f, 0.0f};

int BROUILLARD_NB = 20;
int32_t TAG_ANIM_DRAWENV = 1, TAG_ANIM_SHOWINFOS = 1, TAG_ANIM_SHOWGRID = 1;
int32_t TAG_ANIM_LIGHTS = 1, TAG_ANIM_OBJINFOS = 1;
// The lambda runs Id() as part of the initialisation, so no separate setup call is needed before
// the matrix is first read.
CMatrix MVIEW = [] {
    CMatrix m;
    m.Id();
    return m;
}();
Fonction *function_before_draw = nullptr;
Fonction *function_after_draw = nullptr;
Fonction *function_glow_draw = nullptr;
uint8_t LOWRENDERBOOL = 0;
int SHADOWS_GLOW = 0;
float ZFARGLOW = 10000.0f;
int SHOW_DETAILS = 0;
int TAG_VIEW_WIREFRAME = 0;
uint8_t SKIP_RENDERSCENE = 0;
int32_t STENCILSHADOW_MANIA = 0;
float FRONT = 0.01f, BACK = 6666.0f;
float TIME_WATER = 0.0f;
int32_t SKIPFRAMECAUSEPROCESSING = 0;
int32_t H_SIZE_RRENDER_X = 0, H_SIZE_TRENDER_Y = 0;

// Sizes below 1 are raised to 1, which keeps both divisions away from zero. With w = RENDERX / 2
// and h = RENDERY / 4 the result is (2, -4, TIME_WATER).
CVector ScreenVector(int w, int h) {
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    return MakeVector((float)RENDERX / (float)w, -(float)RENDERY / (float)h, TIME_WATER);
}

FramePhaseHooks PlayerFrameHooks() {
    // The empty braces zero the hooks that are not assigned below, so a caller can test one before
    // calling it, as DrawFrameGizmo does with outlineBox.
    FramePhaseHooks h = {};
    h.checkKeyWoTree = do_check_key_wotree;
    h.genereCercles = GenereCercles;
    h.editorView = EditorView;
    h.clonePreview = ClonePreview;
    h.drawPaths = DrawPaths;
    h.worldKeyMorph = DrawUpdateFrameWorldKeyMorph;
    h.wireframeDetails = show_details;
    // Skeletons driven by ragdolls take their bodies' matrices first.
    h.mappingWOTree = MappingWOTree;
    h.outlineBox = OutlineBox;
    h.dynamicLighting = [](WOX *s, bool shadows) { s->DrawDynamicLighting(shadows); };
    h.isExteriorReflection = [](WOX *s) { return s->IsExteriorReflection(); };
    h.closeReflection = [](WOX *s) { s->CloseGrugeReflection(); };
    h.drawShadowMaps = [](WOX *s) { s->DrawShadowMaps(); };
    h.drawLightMaps = [](WOX *s) { s->DrawLightMaps(); };
    return h;
}
// Initialisers in other source files may run before this one, so they must not read FrameHooks.
FramePhaseHooks FrameHooks = PlayerFrameHooks();
