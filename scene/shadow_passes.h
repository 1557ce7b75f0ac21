// The whole-scene passes (WOX::DrawSTENCIL, DrawSHDMAP, DrawDIRECTSHDMAP,
// DrawSOFTSHDMAP) run one sequence of stages over a pass record that lives
// for one pass:
//   a  effect set-up                          (shadow_passes.cpp)
//   b  frame state, mirror groups, distance sort, interior pre-pass
//   c  per mirror group: stencil mark, background, reflected objects
//   d  glows seen in the mirrors, end of the reflections (shadow_mirrors.cpp)
//   e  base pass of the world objects         (shadow_base_pass.cpp)
//   f  added objects, clones, skinned trees, secondary scenes
//                                             (shadow_base_pass.cpp,
//                                              shadow_secondary.cpp)
//   g  gate, light groups and shadows of each light
//   h  lighting of each light with its shadow
//   i  the lights without shadow, glass last, restore (shadow_light_pass.cpp)
//   g  gate, light groups, each light's shadow maps (shadow_light_groups.cpp,
//      shadow_maps.cpp, shadow_casters.cpp)
//   h  each shadowed light over the world objects, clones, skinned and
//      added objects (shadow_lit_pass.cpp)
//   g  method 0: each light's stencil shadow volumes (shadow_volumes.cpp);
//      method 1: the receivers of each light's maps marked in the stencil
//      (shadow_receivers.cpp)
//
// Names used here for the scene's fields (one member, two names):
//   LightPassSlot = LightPass, LightPassMode = ShadowPassState,
//   SunReachable = HasExterior, DaylightInLightPasses = SunBySeparatePass,
//   DrawDaylight = RenderDaylight, DrawLights = RenderLights, GlassLast =
//   ShadowPass, NoFixedWorldPass = ShadowMethodSwitch, UseObjectLights =
//   UseStoredLights, AmbientColor = Ambient, AmbientInteriorColor =
//   AmbientSecond, SunColor = DaylightColor, SunDirection = DayLightVector,
//   WorldNoLightmap = WorldSmoothing, WorldTree = skeletons,
//   WorldDrawBuffer = WorldBuffers, WorldReflectBuffer = WorldReflectionVB,
//   AddedShadingMode = DrawClasses, TextureTranslate = TextureShift,
//   WaterTexture = WaterSurface[0], SavedTextureContainer =
//   DrawTextureContainer, SavedLightmapContainer = DrawLightmapContainer,
//   SavedLightmapList = DrawLightmapList;
// and for the objects': Matrix = World, Position = Coo, Type = Env,
//   Attribute = Attribut, Container = ContainingWorld, InstanceOf = Shared,
//   EnvMapped = EnvMapping, OwnLights = AddedLights, Reflective = Reflect,
//   Plane = Planes[0], Bounds = Box, PvsDepth = PVSStep, CentreOffset =
//   OptimalRadius, FrameFlag = ShadowDrawn, ObjectEffect =
//   Effects[SHADER_CONTEXT_LIGHT], ObjectEffectSun =
//   Effects[SHADER_CONTEXT_DAYLIGHT], ObjectEffectLightAndAmbient =
//   Effects[SHADER_CONTEXT_LIGHT_AND_AMBIENT].
#pragma once

#include "core/clist.h"
#include "core/maths.h"

#include <cstdint>
#include <vector>

struct WOX;
struct C3DAPIBASE;
struct CVertexBuffer;
struct CObject3D;
struct sort_value;
struct SecondaryScene;

// The sphere test of every map is a 90-degree pyramid, its sides rising 1
// per unit of depth, whatever the field of the map itself.
const float SHADOW_MAP_PYRAMID_SLOPE = 1.0f;

enum {
    SHADOW_MIRROR_GROUPS = 128,   // mirror planes one draw reflects
    SHADOW_LIGHT_ENTRIES = 8192,  // ShadowedLights: the sun, then renderer lights
};

// One mirror plane of a draw: the world objects lying in it, in the order
// they were found, and the plane of the object that opened the group.
struct MirrorGroup {
    CList<int> objects;
    CPlane plane{0, 0, 0, 0};
};

// What one pass keeps from stage a to its end.
struct ShadowPass {
    int method = 0;
    // The arguments of the pass.
    CVector eye{}, target{};
    float width = 0, height = 0;
    bool reflections = false, shadows = false, reflectionPass = false;
    int stencilMode = 0;
    // Render target and view matrix when the pass began (methods 1 to 3).
    int J = 13;
    CMatrix view;
    CMatrix identity;
    // Mirror groups of stage b, the reflection of the current group and the
    // glow factor of the reflection stage.
    MirrorGroup groups[SHADOW_MIRROR_GROUPS];
    int nGroups = 0;
    CMatrix reflection;
    float glowFactor = 0;
    // 0 still to be lit, 1 lit with its shadow, -1 its class switched off.
    int32_t ShadowedLights[SHADOW_LIGHT_ENTRIES] = {};
};

// The group of one light in one draw: the world objects it lights, each
// once, in joining order; -666 the sun, n renderer light slot n.
struct wolight {
    CList<int> objects;
    int light = -1;
    std::vector<uint8_t> member;  // per world object: in `objects` (the grouping's mark)
};

// The groups of the lights found in light slot 0, 1 and 2 of the objects.
struct LightGroupLists {
    CList<wolight> lists[3];
    void Free() {
        for (CList<wolight> &l : lists) {
            for (wolight *g = l.GetFirst(); g; g = l.GetNext()) g->objects.Free();
            l.Free();
        }
    }
    ~LightGroupLists() { Free(); }
};

// Groups the visible reflecting EMPTY world objects of the scene by plane
// into at most `capacity` groups (planes past the last group are left out
// of this draw); the number of groups.
int GroupMirrors(WOX *w, MirrorGroup *groups, int capacity);

// "Light", "Color", "Attenuation" and "Range" of renderer light L on the
// effect; nothing for an index outside the renderer's light table.
void AffectLightParams(C3DAPIBASE *api, CVertexBuffer *effect, int L);

// The buffer a world object is drawn with as a shadow-map caster or
// receiver: its main buffer when it is shaded in real time, else its plain
// white copy (the dynamic-lighting buffer); the edge buffer of the stencil
// volumes stands in for an object with morph keys or a skeleton, which has
// no white copy.
CVertexBuffer *ShadowMapWorldBuffer(WOX *w, int n);

// Whether L names a slot of the renderer's light table (in use or not).
bool UsableLight(C3DAPIBASE *api, int L);

// The set-up of ordinary drawing that the stages return to: normal mode;
// in a mirrored draw without the water effect, the stencil test that keeps
// the drawing on the marked mirror (stencil 1). A mirrored draw for the
// water effect lands everywhere.
void ShadowSurfaceSetUp(WOX *w);

// Distance from eye to the translation of the matrix, as the sorts use it
// (reciprocal square root refined once; 0 for a zero vector).
float SortDistance(const CVector &eye, const CMatrix &m);

// The draw round of each of the first `count` added objects of w, for the
// walks that draw them round by round: 0 plain, 1 with morph keys, 2
// environment-mapped, 3 both, -1 for no object. Drawing changes neither
// keys nor mapping, so a walk finds the rounds once instead of once a round.
void ShadowAddedRounds(WOX *w, int count, std::vector<int8_t> &rounds);
// The base pass's mark of an added object's light slot 0 (1: done there):
// when the base pass adds the daylight itself, slot 0 of an object outside
// every world object or in an exterior holder is the sun's; an
// environment-mapped object's slot 0 is done unless it holds a light.
int ShadowAddedSlotZeroDone(WOX *w, const CObject3D *holder, CObject3D *o);

// An object's world matrix in the scene: its rotation (degrees), its
// position, then the scene's rotation, position and placement matrix.
CMatrix ScenePlacedMatrix(const WOX *w, const CVector &rotation, const CVector &position);

// The stages (each file's part of the sequence).
void ShadowStageA(WOX *w, ShadowPass &p);
void ShadowStageB(WOX *w, ShadowPass &p);
void ShadowStageReflections(WOX *w, ShadowPass &p);   // c and d
void ShadowStageE(WOX *w, ShadowPass &p);
// Stage f; true when the draw is mirrored (the pass goes on at stage i).
bool ShadowStageF(WOX *w, ShadowPass &p);
void ShadowStageI(WOX *w, ShadowPass &p);
// Stage g with stage h inside its light loop; false when the pass ends here
// (sun and lights both switched off).
bool ShadowStageG(WOX *w, ShadowPass &p);
// Stage h for one handed-over light group G of list s, nMaps 1 (the sun)
// or 4 (a renderer light) in methods 2 and 3.
void ShadowStageH(WOX *w, ShadowPass &p, wolight &G, int s, int nMaps);
// The grouping of stage g: the lights that cast shadows in this draw by
// light slot of the objects (also sets UseObjectLights from stencilMode);
// the number of sweeps (of the three light slots) that ran to their end: a
// grouping that the sun ends early stops in the middle of a sweep.
int ShadowGroupLights(WOX *w, int stencilMode, LightGroupLists &groups);
// The caster walk of the whole-scene maps: light L (-666 the sun, whose
// map exempts large static objects from the container test), slot s,
// camera view V, then the group's world objects after a dynamic caster;
// mapIndex -1 for the sun's map, else map i of a light's four. 1 when a
// dynamic caster was drawn.
int ShadowCasterWalk(WOX *w, wolight *G, int L, int s, const CMatrix &V, int mapIndex);
// Side of the sun map's orthographic window for the frame's objects.
float ShadowSunWindow(WOX *w);
// The secondary surface of the sun's map and of map i of a light's four
// (ShadowMapPrecision picks the set).
int ShadowSunSurface(int precision);
int ShadowFourtySurface(int precision, int i);
// Clears secondary surface k to (1, 1, 0) when casters were drawn into it
// since its last clear; the render target must be k.
void ShadowClearSurfaceIfDirty(WOX *w, int k);
// The three lights of an added object as the passes take them: its holder's
// stored lights (slot 0 the sun for an exterior object in the sunlight) or
// the nearest (LightSort on main for `owner`'s object).
void ShadowAddedLights(WOX *main, WOX *owner, CObject3D *o, const CVector &pos, int *l);
// Method 0's shadow step for group G of list s: the stencil is cleared and
// the shadow volumes of every caster of the light are counted into it;
// true when one was drawn (the light is then handed over to stage h).
bool ShadowVolumeStep(WOX *w, ShadowPass &p, wolight &G, int s);
// Method 1's receivers of the sun's map marked in the stencil (the end of
// the sun's map; drawing is back on the pass's surface and camera).
void ShadowSunReceivers(WOX *w, wolight *G, int s);
// The receivers of dynamic light `light` (a renderer slot) drawn with the
// current compare effects in the states the caller set: the world objects
// marked for the light, the added objects in the camera's view within reach,
// clones, skinned objects and secondary scenes. `directional` takes the
// rules of a script's directional light (world objects with polygon offset
// 2, added objects without, skinned objects whatever their show switch).
void DynamicReceivers(WOX *w, int light, bool directional);
// The 135-degree view of renderer light `light` along `direction` on a
// square map: projection, the map's eye, the view matrix loaded.
void ShadowLightView(WOX *w, C3DAPIBASE *api, int light, const CVector &direction);
// Side of a directional light's orthographic window: the spread of the
// shown casters within reach of its temporary light at L, at least 32.
float ShadowDirectionalWindow(WOX *w, const CVector &L, float range);
// The receiver phase of a directional light's map: the stencil cleared,
// the map bound, the receivers marked.
void DynamicReceiverPhase(WOX *w, int light);
// A map's view x projection as the effects that read the map take it: the
// current view x projection (the effects bring its clip square to the
// map's 0..1 coordinates themselves).
void ShadowMapRef(C3DAPIBASE *api, CVertexBuffer *e, const char *name);
// The secondary scenes of stage f: the preparation and the walk.
void ShadowSecondaryPrepare(WOX *w, ShadowPass &p);
void ShadowSecondaryWalk(WOX *w, ShadowPass &p);
// The renderer's texture and lightmap containers and lightmap list: those of
// a secondary scene's record, and back to those the scene draw began with.
void ShadowBindContainers(C3DAPIBASE *api, const SecondaryScene *R);
// Added object j of owner (its placed record o) drawn into w's shadow depth
// map, through the morph depth effect at its keys when morph; marks the
// map dirty.
void DrawShadowCaster(WOX *w, C3DAPIBASE *api, WOX *owner, int j, CObject3D *o, bool morph);
// Points the role effects of the scene and of its secondary scenes at the
// scene's unshadowed (BASIC) effects; the mix effects too with mix.
void UseBasicEffects(WOX *w, bool mix);
void ShadowRestoreContainers(WOX *w);

// Drawing functions of skinned world objects and clones (the scene's own
// by default); while a test sets one null its draws are skipped.
//   tree: owner's world object n lit by `light` through the main scene's
//   LightPassSlot (volume mode 1: its shadow volume); 0 when not drawn.
extern int (*SceneTreeDrawingHook)(WOX *owner, int light, int n, int container, CVector position, int volumeMode,
                                   WOX *main);
//   clones of the owner scene, lit as their sources through LightPassSlot.
extern void (*SceneClonesDrawingHook)(WOX *owner, WOX *main);
//   clones of the owner scene lit by one light (-666 the sun).
extern void (*SceneClonesSelfShadowsHook)(WOX *owner, int light, bool selfShadow, WOX *main);
