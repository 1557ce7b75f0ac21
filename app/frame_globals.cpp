// The frame drawing's process-wide objects, in the order they are built
// before the program runs, and its editor and frame switches with their
// start values.
#include "app/frame_draw.h"

#include "scene/wox.h"

CList<int> ListTEX;
CVertexBuffer VB;
CVertexBuffer Cercle1;
CVertexBuffer Cercle2;
// clone_M is defined with the matrix built-ins (script/builtins_matrices.cpp).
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
float KT = 0.0f;
int INITCERCLE = 0;
int FILTER_VOID = 1;
int FILTER_FULL = 1;
int FACE = -1;
CVector Pointer = {0.0f, 0.0f, 0.0f};

int BROUILLARD_NB = 20;
// TAG_ANIM_DRAWENV, TAG_ANIM_LIGHTS and TAG_ANIM_OBJINFOS are the camera
// built-ins' (script/builtins_camera.cpp).
uint8_t LOWRENDERBOOL = 0;
int SHADOWS_GLOW = 0;
float ZFARGLOW = 10000.0f;
int SHOW_DETAILS = 0;
int TAG_VIEW_WIREFRAME = 0;
uint8_t SKIP_RENDERSCENE = 0;
int32_t STENCILSHADOW_MANIA = 0;

FramePhaseHooks FrameHooks = {};
// The planar reflection of the lit frame is the scene's own pass.
static const bool reflectionHooked = (FrameHooks.isExteriorReflection = [](WOX *s) { return s->IsExteriorReflection(); },
                                      FrameHooks.closeReflection = [](WOX *s) { s->CloseGrugeReflection(); }, true);
// So are the lights carried by added objects, drawn after the scene.
static const bool dynamicLightsHooked =
    (FrameHooks.dynamicLighting = [](WOX *s, bool shadows) { s->DrawDynamicLighting(shadows); }, true);
