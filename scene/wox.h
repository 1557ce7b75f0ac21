// The scene object WOX: one record that owns everything a loaded scene is made
// of (world objects, added objects, clones, lights, vegetation, texture and
// bump slots, lightmap state, inside files, secondary scenes, effect slots)
// with the scene-wide settings that the loader, the drawing passes and the
// script built-ins read and write. Every table has a fixed capacity and lives
// inside the record; heap memory holds only what the tables point to. The
// record is large (about 13 MiB): build it with new or as a global, never on
// the stack.
//
// The global Scene is the main scene; ActualScene points at the scene in use
// (the main scene, or a secondary scene's own WOX while it is drawn or
// scripted).
//
// Other names met for members of this record (same member, one definition):
//   nWorldObjects = WorldObjectCount = nbObjects, nAddedObjects =
//   AddedObjectCount = nbAddedObjects, WorldObjects = objects, AddedObjects =
//   addedObjects, Textures = TextureSlots = textures, BumpMaps = bumps,
//   TextureUploadPending = changed, Skeletons = WorldSkeletons = skeletons,
//   FocusIndex = FocusObject = firstSelectedWorldObject, PreviousFocusIndex =
//   secondSelectedWorldObject, SceneCamera = CameraEye, SceneTarget =
//   CameraTarget, OrbitX = CameraXDep, OrbitY = CameraYDep, OrbitDistance =
//   CameraZoom, Renderer = API, DaylightColor = DayLightColor,
//   DaylightPosition = DayLightVector, CloneTable = CloneRecords = Clones,
//   nbClones = nClones, nbScriptShaders = nScriptShaders, EffectSlots (the 64
//   script effects) = ScriptShaders, WorldObjectSmoothing = WorldSmoothing,
//   WorldObjectNodes = WorldObjectKeyCount, AddedPhysicShape = AddedTag,
//   WorldMainBuffers = WorldBuffers, WorldShadowBuffers = WorldEdgeVB for
//   the stencil volumes, and for the shadow-map passes the white copy of a
//   lightmapped object, WorldDynamicVB (ShadowMapWorldBuffer),
//   SkinnedBuffers = WorldReflectionVB, AddedMainBuffers = AddedVB,
//   AddedShadowBuffers = AddedEdgeVB, AddedCpuMorphBuffers = AddedMorphVB,
//   FarDistance = ZFar, ShadowFarDistance = ZFarShadows, StandaloneScene =
//   IsSecondaryScene, IntersectionPoint = HitPoint, CurrentGroup = SceneID,
//   LightmapCounter = LightmapCounter, EnvironmentTexture = EnviroTexture,
//   EnvironmentTarget = EnviroSurface, EnvironmentPrecalc = EnviroPrecalc,
//   WaterEffectScaling = WaterScaling, ShadowGridScale = ShadowGridScale,
//   DynamicShadowsMethodOverride = DynamicLightsMethod, ShiftedTextures = the
//   glow switch, SUPERRENDU's copy = FullRendering, the lightmap-mode byte =
//   ShadowBSP.
//
// Names of the numbered SetParams switches: lightmap switch A = 1/2,
//   lightmap switch B (the multitexture option) = 3/4, lightmap switch C = 5,
//   SunShadedBumps (SunShadedTextures) = 6, ShadowPass = 7/8, VegetalShadowSize (vegetation
//   shadow maps) = 9/10/13, KeepRawPixels (raw-data side file) = 11/12/29,
//   AlphaOverride = 14/15, DynamicLightBuffers = 16/26, VegetalShadowMode =
//   17/18/21, ShadowMethodSwitch = 19/20, ApproximateVegetalShadows (exterior
//   lighting switch) = 22/23, CreateVertexBuffers = 24/25, ConeVolumes (spot
//   shadow switch) = 27/28, WaterEffect (reflection pass byte) = 30/31,
//   DayLightSpot (frame pass byte) = 32/33, ShowInstances (overlay switch) =
//   34/35.
#pragma once

#include "core/clist.h"
#include "core/maths.h"
#include "render/vertex_buffer.h"
#include "scene/effect_slots.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <vector>

struct CObject3D;
struct CTree;
struct CNode;
struct CVertexBuffer;
struct CGenerator;
struct CBSPLight;
struct CTriangles;
struct CPhysic;
struct CFace;
struct CVegetal;
struct C3DAPIBASE;
struct Fonction;
struct AnimContainer;
struct SecondaryScene;
struct CTextureAPIContainer;
struct CStatement;
struct CLightmap;
struct wolight;

enum {
    WOX_TEXTURE_SLOTS = 224,
    WOX_MAX_OBJECTS = 8192,
    WOX_MAX_CLONES = 4096,
    WOX_MAX_LINKS = 256,
    WOX_LINK_CHILDREN = 32,
    WOX_MAX_NEIGHBOURS = 64,
    WOX_MAX_NODES = 128,
    WOX_MAX_SCRIPT_SHADERS = 64,
    WOX_MAX_LIGHT_TREES = 256,
    WOX_WORKERS = 32,
    WOX_COMMENT_SIZE = 4096,
    WOX_BONE_SEGMENTS = 256,
    WOX_LIGHT_SHORTLIST = 15,
    WOX_SOFT_SHADOW_LIGHTS = 1024,
    WOX_LIGHTMAP_SCRATCH = 256 * 1024,
};

// Lightmap tile size a scene starts with and returns to at every reset.
const int DEF_SIZE_LIGHTMAP_INIT = 16;

// The common head of a texture slot and a bump slot: the decoded image.
// Textures hold 4 bytes per pixel (R, G, B, A), bump maps 1 byte per pixel;
// rows of `width` pixels follow one another, top first.
struct WOXImageSlot {
    uint8_t used = 0;          // non-zero when the slot holds an image
    uint8_t *pixels = nullptr; // owned by the slot once the scene filled it
    int32_t width = 0;
    int32_t height = 0;
};

// Texture slot n: the image as stored in the scene file and decoded.
struct TextureSlot : WOXImageSlot {
    uint8_t alpha = 0;         // the decoded image has its own alpha channel
    uint8_t opacity = 100;     // percent, 100 opaque
    uint8_t glowMode = 0;      // 0 none, 1, 2 or 3
    uint16_t glowColour = 0;   // glow mode 3: gains r bits 0-3, g 4-7, b 8-11
    char *png = nullptr;       // PNG file image as stored, owned
    char *jpeg2000 = nullptr;  // JPEG 2000 stream as stored, owned
    int32_t pngSize = 0;
    int32_t jpeg2000Size = 0;
    int32_t kind = 0;          // 0 plain, 1 animated, 2 emitting
    int32_t storageForm = 0;   // 0 not stated, 1 PNG, 2 JPEG 2000
    char *name = nullptr;      // externally held texture; never set here
    char *externalData = nullptr;
    int32_t externalSize = 0;
    void *spare = nullptr;
    uint8_t spareFlag = 0;
    uint8_t *glowPixels = nullptr;  // glow copy waiting to be uploaded
};

// Bump slot n: the 8-bit height map of texture slot n's bump map.
struct BumpSlot : WOXImageSlot {
    void *spare = nullptr;
    char *jpeg2000 = nullptr;
    int32_t jpeg2000Size = 0;
};

// The 360-byte scene file header, with the file's layout (no padding: every
// field lies at its natural alignment). ReadHeader and SaveHeader move it
// field by field.
struct WOXHeader {
    char magic[4];
    char text[256];
    int32_t worldVersion;          // 260
    int32_t addedVersion;          // 264
    int32_t miscVersion;           // 268
    int32_t reserved272;
    int32_t textureVersion;        // 276
    int32_t legacyPacked;          // 280
    int32_t reserved284;
    int32_t bumpVersion;           // 288
    int16_t recordForm;            // 292
    int16_t outline;               // 294
    int32_t skeletonVersion;       // 296
    int32_t precalcVersion;        // 300
    int32_t lightmapForm;          // 304
    int32_t nodeTable;             // 308
    int32_t skeletonForm;          // 312
    int32_t reserved316;
    int32_t compression;           // 320
    uint8_t jpeg2000Selector;      // 324
    uint8_t lightmapFormByte;      // 325
    uint8_t tessellation;          // 326
    uint8_t propertyTexts;         // 327
    uint8_t tagTableSize;          // 328
    uint8_t vegetalForm;           // 329
    uint8_t colourForm;            // 330
    uint8_t reserved331;
    uint8_t texturePacking;        // 332
    uint8_t reserved333;
    uint8_t vegetalShadowMode;     // 334
    uint8_t precision;             // 335
    uint8_t comment;               // 336
    uint8_t animKind;              // 337
    uint8_t scriptForm;            // 338
    uint8_t thumb;                 // 339
    uint8_t animUpdate;            // 340
    uint8_t envTexture;            // 341
    uint8_t reserved342[2];
    uint8_t morphKeys;             // 344
    uint8_t reserved345[3];
    uint8_t smoothingForm;         // 348
    uint8_t secondaryStatus;       // 349
    uint8_t reserved350;
    uint8_t linkForm;              // 351
    uint8_t rawPixels;             // 352
    uint8_t glow;                  // 353
    int16_t shadowsMethod;         // 354
    uint16_t insideFiles;          // 356
    uint8_t keepLoadTimeData;      // 358
    uint8_t reserved359;
};
static_assert(sizeof(WOXHeader) == 360, "scene header is 360 bytes");

// One clone of an object: a world or added object drawn again at the
// clone's own place, with its own rotation, scale and animation keys.
// Secondary scenes save and restore the fields from `Position` up to and
// including `DrawEnviro` (CloneCopy below). The clone passes are in
// scene/clones.cpp.
struct CloneRecord {
    CVector Position;
    CVector Rotation;          // Euler angles, degrees
    CVector Scale;             // (1, 1, 1) after reset
    int16_t Object;            // object shown; -1 record not in use
    uint8_t CloneKind;         // 0 world (skinned when it has a tree), 1 world with keys, 2 added, 3 added with keys
    uint8_t Shadow;            // 1: casts stencil shadow volumes; 1 after reset
    int16_t Key1, Key2;        // skeleton keys (kind 0) or morph keys (kinds 1 and 3)
    float Interpolant;         // blend between Key1 and Key2
    uint8_t OwnPalette;        // 1: bone matrices of its own in Palette (deformable bodies)
    uint8_t Grounded;          // 1 after "setClonePositionGround"; stored only
    int16_t Shader;            // script shader of an added-object clone, -1 none
    int16_t ShadowedShader;    // script shader of the shadowed draw, -1 none; stored only
    Fonction *ShaderFunction;  // run before each draw with Shader
    Fonction *ShadowedShaderFunction;  // stored only
    CMatrix Matrix;            // world matrix, computed by ClonesDrawing every frame
    CMatrix *Palette;          // owned array, one matrix per bone; the reset frees it
    int16_t ContainingWorldObject;  // world object holding the clone's centre, every frame
    int16_t DeformableAdded;   // added object made for a deformable clone
    int16_t DeformableIndex;   // entry of that deformable body
    uint8_t Visible;           // 1: visible this frame (ClonesDrawing)
    uint8_t DrawEnviro;        // 1: a glass clone re-renders the environment; 1 after reset
    uint8_t ShadowDrawn;       // 1: drawn with the sun in the shadowed draw this frame
};

// The clone records of a scene. A record takes its start values (zero, the
// identity matrix, then CloneReset's values) the first time it is reached,
// together with every record before it that was not reached yet: a new
// scene writes none of the table's pages until clones are used, and a record
// reads the same however it is reached. Records never move. Records past
// Prepared() are in their start state and own no palette, so the resets and
// the destructor visit only the prepared ones. Script threads reach the
// records too: preparing is serialised and the count published with release
// order, so that a record seen prepared is never prepared again.
//
// The table has no initialisers: zero storage is a table with no record
// prepared; the scene's constructor calls Clear for any other storage.
struct CloneTable {
    CloneRecord &operator[](int i) { return *Ready(i); }
    const CloneRecord &operator[](int i) const { return *Ready(i); }
    // Walking the whole table prepares every record.
    CloneRecord *begin() { return All(); }
    CloneRecord *end() { return All() + WOX_MAX_CLONES; }
    const CloneRecord *begin() const { return All(); }
    const CloneRecord *end() const { return All() + WOX_MAX_CLONES; }
    // Records prepared so far (the leading ones).
    int Prepared() const { return prepared.load(std::memory_order_acquire); }
    // No record prepared, in storage that may hold anything.
    void Clear() { prepared.store(0, std::memory_order_relaxed); }

  private:
    CloneRecord *Ready(int i) const {
        if (i >= prepared.load(std::memory_order_acquire)) PrepareThrough(i);
        return &records[i];
    }
    CloneRecord *All() const {
        Ready(WOX_MAX_CLONES - 1);
        return records;
    }
    // Prepares the records up to i (at most the last one).
    void PrepareThrough(int i) const;
    mutable std::atomic<int32_t> prepared;
    mutable CloneRecord records[WOX_MAX_CLONES];
};
static_assert(std::is_trivially_default_constructible<CloneTable>::value,
              "a clone table in zero storage is made without writing it");

// One entry of the object link table: a parent carrying up to 32 children.
struct LinkEntry {
    int16_t parent;
    int16_t children[WOX_LINK_CHILDREN];
    CVector offsets[WOX_LINK_CHILDREN];
    int32_t mode;              // 0 plain, else the factor of the link
    int16_t count;
};

// One file carried inside the scene file.
struct WOXFile {
    char name[1024];           // as given, maybe with directories
    char *data = nullptr;      // malloc'd, owned
    int32_t size = 0;

    // Replaces the data with the whole content of a disk file; false (data
    // empty) when it cannot be read.
    bool loadfromdisk(const char *path);
};

// One edge of a portion outline of the shadow-tree builds.
struct OutlineEdge {
    CVector a, b;
    int32_t neighbour;
    int32_t start, end;
    int32_t used;
};

// One bone segment of a skeleton, for node picking.
struct BoneSegment {
    CVector start, end;
    int16_t node, child;
    float childCount;
};

struct sort_value {
    float value;
    int16_t index;
};

struct AutoSavingParameters {
    uint8_t precalc = 0;
    int32_t selector = 0;
    uint8_t lightmapForm = 0;
    int32_t flags = 0;
};

typedef void (*WOXLoadProgress)(const char *text, float fraction);
typedef void (*WOXSaveProgress)(float fraction);

struct WOX {
    // --- Head of the object ---------------------------------------------
    uint8_t Graphics = 1;          // off: meshes prepared, no vertex buffer made
    CVector CameraEye{}, CameraTarget{};
    int32_t Surface = 13;          // render target, 13 the window
    int32_t TextureShift = 0;      // texture offset of the shadow rendering
    int32_t Glow = 0;              // the scripts' "GLOW"
    int32_t EditTarget = 0;        // 0 world objects, 1 added objects
    int32_t SceneIDGroups[4] = {15, 15, 15, 15};  // display masks per group
    char *LegacyBlock = nullptr;
    BoneSegment BoneSegments[WOX_BONE_SEGMENTS];
    CVector HitPoint{};            // face hit point of IntersectFace
    CVector SegmentFoot{};
    int32_t nBoneSegments = 0;
    float FogValues[3] = {0, 0, 0};
    int32_t FogNumber = 1023;
    uint8_t TipSwitch = 0;
    CRGBA UnderwaterColor;
    CRGBA Ambient;
    CRGBA AmbientSecond;
    float DaylightColor[4] = {1.0f, 1.0f, 0.9f, 0.0f};
    CVector DayLightVector{};      // direction sunlight travels
    float LightColor[4] = {0, 0, 0, 0};
    float LightRange = 12.0f;      // R, the distance scale of static lights
    uint8_t NodeDisplay = 1;
    float NodeDisplaySize = 0.3f;
    C3DAPIBASE *API = nullptr;
    int32_t LightmapSize = DEF_SIZE_LIGHTMAP_INIT;
    uint8_t ShadowBSP = 0;
    int32_t MetaballsPercent = 27;
    int32_t MetaballsPotential = 35;
    uint8_t ShowInstances = 1;     // overlay switch
    CList<SecondaryScene *> SecondaryScenes;
    CGenerator *Generator = nullptr;
    CGenerator *Generators[WOX_WORKERS] = {};
    WOXHeader Header{};
    TextureSlot textures[WOX_TEXTURE_SLOTS];
    BumpSlot bumps[WOX_TEXTURE_SLOTS];
    int32_t nLights = 0;
    uint8_t NoReflection = 0;
    // World objects (the static meshes of the scene file) and added objects
    // (the dynamic ones placed on top): used leading entries.
    int32_t nbObjects = 0;
    int32_t nbAddedObjects = 0;
    uint8_t ClonesActive = 1;      // clone drawing switch
    int16_t WorldNeighbours[WOX_MAX_OBJECTS][WOX_MAX_NEIGHBOURS];
    int8_t nWorldNeighbours[WOX_MAX_OBJECTS];
    int32_t SecondLightmapCoords = 1;
    char *AutoSavingFileName = nullptr;  // the caller's text, not owned
    AutoSavingParameters AutoSaving;
    // Object switch tables, 1 at every load start: AddedVisible then
    // WorldVisible (read together as one 16,384-byte table: added objects,
    // then world objects at 8192 + j), then the added animation switches.
    uint8_t AddedVisible[WOX_MAX_OBJECTS];
    uint8_t WorldVisible[WOX_MAX_OBJECTS];
    uint8_t AddedAnimated[WOX_MAX_OBJECTS];
    AnimContainer *Animation = nullptr;  // the scene's key-frame data (Anim for Scene)
    uint8_t AnimationFilled = 0;         // an animation chunk was read
    int32_t LoadFlags = 0;               // flags of Load(path)
    CList<WOXFile> InsideFiles;

    // --- Object tables --------------------------------------------------
    CVertexBuffer *ScriptShaders[WOX_MAX_SCRIPT_SHADERS] = {};
    int32_t nScriptShaders = 0;
    // Script effects taken out of their slot (freed or replaced) while an
    // object's shader context, a shader reference or the quad batch still
    // drew with them: released once nothing does, at the latest with the
    // script shaders (clean_shaders).
    std::vector<CVertexBuffer *> RetiredScriptShaders;
    int32_t SelfShadowedClones = 0;
    uint8_t CloneShadows = 0;
    // After the small fields above, which share the page before it: a new
    // record writes none of the table's own pages.
    CloneTable Clones;
    uint8_t WorldSmoothing[WOX_MAX_OBJECTS];  // 0 lightmapped, 1 by regions, else by groups
    // Skeleton of each world object, null when it has none; owned.
    CTree *skeletons[WOX_MAX_OBJECTS];
    CNode *NodeBuffers[WOX_MAX_OBJECTS][WOX_MAX_NODES];  // attached nodes
    int16_t WorldObjectKeyCount[WOX_MAX_OBJECTS];    // bone counts
    CObject3D *objects[WOX_MAX_OBJECTS];
    CObject3D *WorldMeshes2[WOX_MAX_OBJECTS];  // drawing copies
    CObject3D *WorldMeshes3[WOX_MAX_OBJECTS];  // untessellated copies
    CObject3D *addedObjects[WOX_MAX_OBJECTS];
    CObject3D *WorldPhysicMeshes[WOX_MAX_OBJECTS];
    CObject3D *WorldPhysicVoidMeshes[WOX_MAX_OBJECTS];
    CObject3D *AddedPhysicVoidMeshes[WOX_MAX_OBJECTS];
    CVertexBuffer *WorldBuffers[WOX_MAX_OBJECTS];       // main
    CVertexBuffer *WorldEdgeVB[WOX_MAX_OBJECTS];        // shadow
    CVertexBuffer *WorldReflectionVB[WOX_MAX_OBJECTS];  // reflection (or the main buffer)
    CVertexBuffer *WorldDynamicVB[WOX_MAX_OBJECTS];     // dynamic lighting
    CVertexBuffer *AddedVB[WOX_MAX_OBJECTS];
    CVertexBuffer *AddedEdgeVB[WOX_MAX_OBJECTS];
    CVertexBuffer *AddedMorphVB[WOX_MAX_OBJECTS];       // further buffer
    CVertexBuffer *VegetalShadowVB[WOX_MAX_OBJECTS];    // vegetation receivers
    CVertexBuffer *LightmapVB[WOX_MAX_OBJECTS];
    void *VegetalShadowData[WOX_MAX_OBJECTS];
    int32_t VegetalShadowSizes[WOX_MAX_OBJECTS];  // side of each plant's shadow map
    LinkEntry LinkTable[WOX_MAX_LINKS];
    int32_t nLinks = 0;
    int32_t CleanWorld = 1, CleanAdded = 1, CleanLight = 1, CleanVegetals = 1, CleanTextures = 1;
    int32_t VegetalShadowMode = 0;
    int32_t CleanInsideFiles = 1;
    int32_t HighPrecision = 0;
    // Body kind of each added object when it becomes a prop ("BOX" 0 ...
    // "FULLMESH" 6; physics/physics_env.h).
    uint8_t AddedTag[WOX_MAX_OBJECTS];
    float VertexAlpha = 1.0f;
    CMatrix ViewMatrix;
    CBSPLight *DayLightBSP = nullptr;
    CBSPLight *LightBSP[WOX_MAX_LIGHT_TREES];  // null; written by the constructor only in used storage
    CBSPLight *LightBSPCopies[WOX_WORKERS][WOX_MAX_LIGHT_TREES];
    CBSPLight *DayLightBSPCopies[WOX_WORKERS] = {};
    CList<OutlineEdge> OutlineEdges;
    CList<int> LightCandidates;
    char *LightmapScratch = nullptr;     // 256 KiB
    int32_t CameraXDep = 0, CameraYDep = -512;
    float CameraZoom = 500000.0f;
    WOXLoadProgress LoadProgress = nullptr;
    WOXSaveProgress SaveProgress = nullptr;
    // The world objects the editing operations act on, -1 none.
    int32_t firstSelectedWorldObject = -1;
    int32_t secondSelectedWorldObject = -1;
    int32_t GroupSelections[4] = {0, 0, 0, 0};
    uint8_t GroupEditTargets[4] = {0, 0, 0, 0};
    int32_t SceneID = 0;                 // current object group 0 to 3
    int32_t FullRendering = 0;           // lighting state
    int32_t ReservedWord = 0;
    int32_t EdgeDisplay = 0;
    int32_t EnviroTexture = -1;          // environment mode
    int32_t LightingMode = -1;
    int32_t EnviroSurface = 50038;
    int32_t Tessellation = 0;
    int32_t EditValue = 0;
    void *AddedPlacements[WOX_MAX_OBJECTS][4];
    CVegetal *Vegetals[WOX_MAX_OBJECTS][2];
    void *VegetalRecords[WOX_MAX_OBJECTS];
    int32_t nVegetals = 0;
    int32_t RenderMode = 1;
    int32_t ScriptWords[16] = {};
    // Effect slots (scene/effect_slots.h): the 117 built-in effects, owned
    // by the main scene; the role slots, owning nothing; the 20 spot-variant
    // slots, which no built-in effect fills. A secondary scene's slots are
    // copies of the main scene's and own nothing.
    WOX_BUILTIN_EFFECT_SLOTS(WOX_DECLARE_EFFECT_SLOT)
    WOX_ROLE_EFFECT_SLOTS(WOX_DECLARE_EFFECT_SLOT)
    WOX_SPOT_VARIANT_EFFECT_SLOTS(WOX_DECLARE_EFFECT_SLOT)
    // By effect number: the slot of each built-in effect (null for 117 to
    // 127 and before the effect exists), the effect each registered slot
    // held at the last backup, and the script shader that replaced it.
    CVertexBuffer **EffectRegistry[WOX_EFFECT_NUMBERS] = {};
    CVertexBuffer *EffectBackup[WOX_EFFECT_NUMBERS] = {};
    WOXEffectReferences EffectReferences;
    // The effect this scene's set made for each number, whatever its slot
    // and backup hold now: what takes the place of a script shader there
    // before the script shaders are released.
    CVertexBuffer *EffectMade[WOX_EFFECT_NUMBERS] = {};
    uint8_t FullEffectSetBuilt = 0;      // the method-3 group has been made
    float LightmapIntensity = 1.0f;
    float ShadowVolumeLength = 4.0f;
    int32_t KeepLoadTimeData = 0;
    uint8_t *PVS = nullptr;
    int32_t *RandomShadowTable = nullptr;
    int32_t ModeWord = 0, Reflections = 1;
    // The SetParams switches (names in the header comment).
    int32_t LightmapSwitchA = 0, LightmapSwitchB = 1, LightmapSwitchC = 0;
    int32_t SunShadedBumps = 0;
    int32_t VegetalShadowTextureBase = 1700;
    int32_t ShadowPass = 1;
    int32_t VegetalShadowSize = 1;
    int32_t KeepRawPixels = 0;
    int32_t AlphaOverride = 0;
    char DumpName[1024] = {};            // raw-data side file
    int32_t RawPixelsInMemory = 1;
    int16_t AlphaOverrideTable[WOX_TEXTURE_SLOTS];
    int32_t DynamicLightBuffers = 1;     // dynamic data available
    CContextEffectParameters SmoothingContext00, SmoothingContextTex, SmoothingContext1,
        SmoothingContext2, SmoothingContext4, SmoothingContextAmbient, EffectContext;
    int32_t DynamicVegetalShadows = 0;
    int32_t InverseCulling = 0;
    int32_t ReflectionObject = -1;
    char Comment[WOX_COMMENT_SIZE] = {};
    char *ScriptText = nullptr;          // owned
    int32_t ScriptTextSize = 0;          // bytes allocated for ScriptText
    int32_t EnviroPrecalc = -1;
    char *Thumb = nullptr;
    int32_t ThumbSize = 0;
    int32_t AnimUpdate = 0;
    // Shadow grid (nx x ny x nz cell bytes, x fastest; malloc'd, owned):
    // bit 0 the sun reaches the cell, bits 1 to 3 the three lights of the
    // world object holding it. Absent when null or any size is 0 or less.
    uint8_t *ShadowGrid = nullptr;
    int32_t ShadowGridSize[3] = {-1, -1, -1};
    float ShadowGridScale[3] = {0, 0, 0};      // cells per unit along x, y, z
    CVector ShadowGridOrigin{}, ShadowGridEnd{};
    int32_t PickSurfaceWidth = -1, PickSurfaceHeight = -1;
    int32_t CreateVertexBuffers = 1;
    int16_t LightShortlist[WOX_MAX_OBJECTS][WOX_LIGHT_SHORTLIST];
    int16_t LightShortlistDistance[WOX_MAX_OBJECTS][WOX_LIGHT_SHORTLIST];
    uint8_t nLightShortlist[WOX_MAX_OBJECTS];
    int16_t DrawClasses[WOX_MAX_OBJECTS];
    float ZFar = 10000.0f, ZFarShadows = 10000.0f;
    int32_t RecordForm = 1;
    int32_t LightmapCounter = 0;
    uint8_t ShadowPassFirst = 1, WaterEffect = 0, DayLightSpot = 0;
    CVector WaterAspect{};
    float DayLightScale = 1.0f;
    int32_t WaterSurface[2] = {-6, 50043};
    int32_t ForcedScale = 0;
    CVector ScenePosition{}, SceneRotation{};
    CMatrix SceneMatrix;
    uint8_t IsSecondaryScene = 0;
    int32_t nClones = 0;
    int32_t ShadowsMethod = 0;           // 0 stencil, 1 shadow maps, 2 direct, 3 soft
    CMatrix ShadowRef;
    CMatrix ShadowRefFour[4];
    float WaterParams[4] = {0.05f, 0.01f, 0.03f, 0.015f};
    float WaterParams2[4] = {8, 1, 5, 5};
    float WaterParams3[4] = {3, 2, 1, 10};
    uint8_t RenderDaylight = 1, RenderLights = 1;
    int32_t ShadowsMethodOverride = -1, DynamicLightsMethod = -1, DynamicLightsState = -1;
    uint8_t DynLightFullDraw = 0;        // dynamic lighting switch
    int32_t DynLightRecursion = 2;       // dynamic lighting mode
    float SoftShadowFalloff[WOX_SOFT_SHADOW_LIGHTS];
    // {texture changed, bump map changed} of every slot: 1 asks for the
    // image to be uploaded again before the next frame.
    int32_t changed[WOX_TEXTURE_SLOTS][2] = {};
    int32_t ShiftedTextures = 0;         // glow switch
    int32_t ShadowPassState = 0;

    // --- Switches of SetParams that the table above does not place -------
    int32_t ShadowMethodSwitch = 0;
    int32_t ApproximateVegetalShadows = 0;   // exterior lighting switch
    int32_t ConeVolumes = 1;                 // spot shadow switch

    // --- Texture stage and buffers ----------------------------------------
    int16_t TextureType4Secondary = -1;      // secondary texture of glass added objects
    int16_t VegetalShadowSide[WOX_MAX_OBJECTS];  // side of each plant's shadow map

    // --- Scene fields kept here for the drawing, lighting, physics,
    // animation and editing code -----------------------------------------
    int32_t UseStoredLights = 0;
    uint8_t ReflectionPlaneFound = 0;  // set by the exterior-reflection search
    uint8_t DrawEachEnviro = 1;
    int32_t FaceSelectMode = 0, VertexSelectMode = 0;
    int32_t DetailMeshes = 0;
    float LightingScale = 1.0f;
    int32_t BumpMapping = 1;             // BumpMapsOn
    int32_t ReliefMaps = 0;              // smoothed height and horizon maps of the bump maps
    int32_t LightPass = -1;
    uint8_t SunBySeparatePass = 0;
    int32_t HasExterior = 0, ShadowMapDirty = 0;
    int32_t SavedRenderTarget = 13;
    int32_t ShadowMapPrecision = 0;
    int32_t WaterScaling = 0;
    uint8_t WorldAnimated[WOX_MAX_OBJECTS];  // world key-animation switches
    uint8_t AddedLightActive[WOX_MAX_OBJECTS];  // light-pass flag: takes part in the light passes
    int32_t AddedBaseCount = 0;          // added objects when the scene script started
    int32_t BuffersReady = 0;            // 1 once the vertex buffers are built
    int32_t KeepScene = 0;
    int32_t LightmapQuality = 0, OneLightLightmaps = 0, RandomShadowsOn = 0;
    uint8_t LightmapShadows = 0;
    float AttenuationScale = 1.0f;
    int32_t ShadowMapTexture = -1;
    CVector ShadowLightPosition{};
    int32_t GpuMorphs = 0;
    float AnimTime = 0.0f;               // the scene's own animation time
    int32_t AnimPlayed = 0;              // 15 after every played frame, 0 when an animation ends
    CObject3D *EnvObjects[WOX_MAX_OBJECTS];
    CObject3D *WOCopies[WOX_MAX_OBJECTS];
    CObject3D *AddedCopies[WOX_MAX_OBJECTS];
    CGenerator *FixedObjects = nullptr;
    // Written by every Draw: 1 when no world object is exterior and no added
    // object has the exterior kind; the renderer's texture container,
    // lightmap container and named-state table when the draw began.
    int32_t NoExteriorObject = 1;
    CTextureAPIContainer *DrawTextureContainer = nullptr;
    CTextureAPIContainer *DrawLightmapContainer = nullptr;
    CStatement *DrawStateTable = nullptr;
    CList<CLightmap> *DrawLightmapList = nullptr;  // the renderer's lightmap list then

    // --- State of the whole-scene passes (scene/shadow_passes.h names
    // them) ------------------------------------------------------------
    int32_t ShadowMapFourtyDirty[4] = {0, 0, 0, 0};
    // Added objects by distance to the eye, farthest first (the main
    // scene's objects, then each secondary scene's in turn); the two counts
    // sit together after the lists, so that a new record writes one page
    // for them, not one between the lists.
    sort_value AddedSortList[WOX_MAX_OBJECTS];
    sort_value SecondarySortList[WOX_MAX_OBJECTS];
    int32_t nbAddedSorted = 0;
    int32_t nbSecondarySorted = 0;
    // Script effect slots in use this frame (the first nScriptShaders).
    int32_t ScriptShaderList[WOX_MAX_SCRIPT_SHADERS] = {};

    // --- Working data of the visibility walks, the light search and the
    // spatial services (scene/visibility.cpp, scene/object_lights.cpp).
    // Object fields they use: Coo (position), Box (world box), Env (status
    // word), Visible (visibility mark: 1 marked, 0 not, -1 contained),
    // Layer (visibility depth), PVSStep, nRef (lit mark; for added objects
    // and skinned world objects the containing world object), Lights[0..5]
    // (light slots), AddedLights[0..5] (added light slots), Shared (instance
    // index), Attribut (secondary status word), Shadowed (casts-shadows
    // word), EmittingFaces, nKeys (morph key count).
    int32_t TagPath[8] = {};             // path found by TagWorldObjects
    uint8_t LightTaken[WOX_MAX_LIGHT_TREES] = {};  // light search: light already listed
    int32_t LightSearchDepth = 4;        // light search: deepest depth searched
    // Calls the light search may make before it stops (a dense neighbour
    // graph would otherwise cost 64^5 steps); 0 means no bound.
    int32_t LightSearchBudget = 1 << 16;
    int32_t LightSearchCalls = 0;
    // Bone segments past the fixed table (tip records of large trees).
    std::vector<BoneSegment> MoreBoneSegments;

    // A record made with new comes from a fresh zeroed block (calloc of a
    // size this large maps pages the system gives zeroed, untouched), and the
    // global Scene lives in static storage, which is zero before it is
    // constructed: the constructor then writes only the values that are not
    // zero, so a new record touches a few hundred pages instead of all of
    // its 13 MiB. Any other storage is cleared in full.
    static void *operator new(size_t size);
    static void operator delete(void *p) noexcept;
    WOX();
    ~WOX();
    WOX(const WOX &) = delete;
    WOX &operator=(const WOX &) = delete;

    // --- Construction helpers and resets --------------------------------
    void SetToNull();
    void SetLowPrecision();
    void SetHighPrecision();
    void CleanUpdates();
    void resetClones();
    void Clean();
    void ResetWorldObjectsAndTextures();
    void ResetWorldObjectsAnd(int textures);
    void CleanAll_Obj_Vb();
    // The buffers, copies, shadow trees and accumulators of high-quality
    // lighting, then (SuperRendu) the lightmaps afresh.
    void CleanRRD();
    void ResetWorldObjectsAndTexturesSuperRendu();
    void FreeTexture(int n);
    void FreeTextureSlots(int pixelsToo);
    void FreeTextureSlot(int n, int pixelsToo);
    void FreeVegetals(bool onlyOwned);
    void SetParams(int n);
    void SetThumb(char *data, int size);
    void SetAutoSavingFileName(char *path);
    void SetAutoSavingParameters(bool precalc, int selector, bool lightmapForm, int flags);

    // --- Scene file: header, load and save ------------------------------
    static void ReadHeader(void *record, FILE *file);
    static void SaveHeader(void *record, FILE *file);
    // 1 when the closing stages ran here (or the 0x8000 stop), 0 when the
    // caller completes the scene; 0 as well, with the scene emptied and the
    // reason in WOXFileMessage (WOXFileRefused), when the file cannot be
    // opened or is refused.
    int Load(char *path, unsigned flags);
    int Load(char *path) { return Load(path, (unsigned)LoadFlags); }
    // 1 when written; 0 when the file cannot be written or the scene holds
    // content whose block writer is not available (reason in WOXFileMessage).
    int Save(char *path, bool precalc, int selector, bool lightmapForm, int flags);

    // --- Object links ---------------------------------------------------
    void CalcLinks();
    bool LinkOk(int a, int b);
    int DistanceLinkWO(int previous, int a, int b, int depth);
    void setlink(int parent, int child, CVector offset);
    void setlink(int parent, int child, CVector offset, float factor);
    // Remove child from parent's entry of added-object links (unlink) or of
    // world-object links (unlinkWorld); a negative child removes the entry.
    // 0: no such entry; 1: the entry keeps children; 666: entry removed.
    int unlink(int parent, int child);
    int unlinkWorld(int parent, int child);
    // One clean-up step before object n goes: 0 nothing left, 1 or 666 as
    // unlink answers (666 also when n's own entry was removed).
    int SingleUpdateLinks(int n);
    int SingleUpdateLinksWorld(int n);
    // CPU skinning of world object n: world positions from the rest
    // positions through its skeleton's palette, then the face normals.
    void DOFrame(int n);
    // Before world (added) object n is removed and the last object of its
    // table moves into slot n: the links of n are dropped and the links
    // naming the last object name n; no other number changes.
    void UpdateLinksWorld(int n);
    void UpdateLinks(int n);
    // When added object n's link depth mark (CObject3D::LinkDepth) is 0:
    // sets it to depth and goes on with depth + 1 into every object linked
    // below n. Called with 0 on an object whose marks are all 0, it leaves
    // that object at 0 and marks the linked ones 1, 2, ...; each object is
    // reached once, so link cycles end.
    void TagAddedLink(int depth, int n);

    // --- Object buffers (scene/object_deletion.cpp) ----------------------
    // Releases the vertex buffers kept for world object n (a buffer held in
    // two slots once) and clears the slots.
    void SRCleanWO(int n);

    // --- Scene clearing (scene/scene_clean.cpp) --------------------------
    // Instances (Shared >= 0) forget their borrowed buffers.
    void CleanImpostors();
    void CleanKeepTextures();
    // Every buffer and side table released; the object meshes stay.
    void CleanAllExceptObjects();
    void KillAdded(int n);
    void KillAddedVB(int n);
    void Kill();
    void SetMode(int mode);
    // The "SceneClean" selectors: each is 1 minus its argument (1 keeps).
    void SetCleanSelectors(int wo, int woadd, int veg, int textures, int light);
    int32_t LightmapOption = 0;          // SetMode 666 / 667
    int32_t VertexBufferMode = 1;        // SetMode, other values

    // --- Texture and bump slots outside the loader (scene/texture_slots.cpp)
    // Lowest free texture slot, -1 when all are used.
    int GetIndexTextureNotUsed();
    // Slot n takes the caller's malloc'd RGBA pixels (freed with the slot);
    // false, nothing taken, for a bad slot or size.
    bool UploadTexture(int n, char *pixels, int width, int height);
    void CompleteBumpMap();
    void ReloadBumpMaps();

    // --- Per-object render data (scene/object_render_data.cpp) -----------
    void SetWordObjectDynamicDataRenderStuffs(int n, int);
    void FreeWordObjectDynamicDataRenderStuffs(int n);
    void CreateVertexBufferc(int n, int mode, CObject3D *obj);
    // Nearest and second nearest renderer light to p among the three lights
    // of the world object holding added object n; -1 when there is none.
    int GetLightAdded(int n, CVector p);
    int GetLightAddedSnd(int n, CVector p);
    uint8_t ClearFaceMarks = 0;

    // --- Visibility walks and neighbourhood (scene/visibility.cpp) -------
    // Marks (Visible) the world objects seen from n through the neighbour
    // lists up to maxDepth links, and the exterior objects whose boxes
    // overlap a marked object's position; started as (-1, n, 0, limit).
    void Recurs_CheckVisibility(int from, int n, int depth, int maxDepth);
    // Marks and records the visibility depth (Layer) through the neighbour
    // lists; the caller clears the marks and marks the start first.
    void Recurs_CheckVisibilityPVS(int from, int n, int depth, int maxDepth);
    // The step walk (PVSStep = steps + 1); the caller clears PVSStep.
    void Recurs_pPVS(int from, int n, int step, int maxStep);
    // a's position strictly inside b's world box widened by margin.
    bool ObjectInclusion(CObject3D *a, CObject3D *b, float margin);
    // a's position inside b's box widened by 0.3 on x and z (y not tested).
    bool Inclusion(CObject3D *a, CObject3D *b);
    // The world object containing p, -1 none.
    int WO_w(CVector p);
    // Tags (adds `bit` to nRef) the objects of the first path from n to
    // target of at most seven links; 1 when found.
    int TagWorldObjects(int from, int n, int target, int bit, int depth);
    // Entries 0 to last by value, largest first (the middle argument is
    // not used).
    void QuickSort(sort_value *entries, int ignored, int last);

    // --- Lights of objects (scene/object_lights.cpp) ------------------------
    // Whether a world box (min x, max x, min y, max y, min z, max z) is
    // within range r of a light at L, inside a vertical band of 0.65 R.
    bool BoxReachedByLight(const float box[6], CVector L, float r);
    void Recurs_MergeObjectsLight(int n, CVector light, float range, int depth);
    void Recurs_MergeObjectsLightAdded(int n, CVector light, float range, int unused);
    void Recurs_FindLights(int from, int n, int depth, int target);
    // Six lights of world object n, nearest in the graph first; -1 none.
    void TabLight(int n, int *out);
    void LightSort(CObject3D *object, CVector p, int wo, int *first, int *second, int *third, WOX *scene);
    bool PrimaryLight(int n, int k);
    int TrivialTestAddedLightWO(int n, int k);
    // Renderer lights the scene's services consider: the renderer's count,
    // at most one per light-tree slot; 0 without a renderer.
    int LightCount() const;
    CVector LightPosition(int k) const;

    // --- Object bounds pass (scene/bounds_pass.cpp) -----------------------
    // Silhouettes, radii, bounding spheres, world boxes, light slots and
    // containing world objects of every object (any argument: the whole
    // scene).
    void Boxes(int first);
    void Boxes() { Boxes(-1); }
    // The added-object part of the pass for added objects n to the last.
    void BoxesAdded(int n);
    void AddAddedToScene(int n);
    void BoundsAddedRadius(int i);
    void BoundsAddedLights(int first, bool sun, bool skinnedWorldObjects);
    void PlaceAddedInWorld(int i);
    // World box of the rest positions.
    void CalcBox(CObject3D *obj);
    // Texture number of the first face using an emitting (animated, with
    // ref byte 0) texture slot; -1 none.
    int DetectFacesEmitances(CObject3D *obj);
    int DetectFacesTextureAnimated(CObject3D *obj);
    // A flat 16 x 16 height map for an empty bump slot.
    void BumpMapVoid(int n);
    // New grey height map (malloc'd, width x height bytes) of texture slot n.
    char *CalculateBumpMap(int n);

    // --- Light shadow trees (scene/shadow_trees.cpp) -----------------------
    // Light k's tree (rebuild above 0 empties and rebuilds it; otherwise it
    // stays as it is), its occluders gathered within scale x 2R.
    void CalculeBSPLight(int k, float rebuild, float scale);
    void CalculeBSPLight(int k, float rebuild);
    // The sun's tree; mode is the scene's lighting mode (-2 takes the first
    // plant object's levels).
    void CalculeBSPDayLight(int mode);
    void CalculeBSPDayLight() { CalculeBSPDayLight(LightingMode); }
    // The occluders a point light at `light` held by world object holder
    // sees, gathered into the accumulator.
    void Recurs_MergeObjectsLightGen(int holder, CVector light, float range, int depth);
    // Flood fill of portion numbers (second face tag) over the coplanar faces
    // of one group.
    void RecursCoplanarFaces(int portion, int group, int face, int seed, CGenerator *accumulator);

    // --- Portion outlines (scene/portion_outlines.cpp) ---------------------
    // The first free edge of the outline-edge list (with the given start
    // index); null when none.
    OutlineEdge *GetEdge();
    OutlineEdge *Suivante(int index);
    // Side planes of every closed loop of the outline, through a point light
    // or along the daylight vector; every edge ends used.
    void AddPortion(CList<CTriangles> *out, CVector light);
    void AddPortionDirectionnal(CList<CTriangles> *out);

    // --- Drawing helpers (scene/drawing_helpers.cpp) ----------------------
    // The sun glow for the daylight vector, and for a sun in the direction
    // of a point.
    void DrawDayLight();
    void DrawLightVector(CVector point);
    // Surface n (13 the window, 50038 + k secondary surface k) the target
    // again, with its viewport and projection.
    void BackToDrawingSurface(int n);
    void SetRenderTarget();
    void SetInverseCulling(bool on);
    // Whether the exterior-reflection search found a reflecting plane.
    bool ReflectionPlane();
    // Gives the environment the water plane of the first world object of
    // environment kind 2 that has planes; false when there is none
    // (defined with the physics, physics/physics_env.cpp).
    bool SetEnvPhysicWater(CPhysic *environment);

    // --- Picking (scene/picking.cpp) ----------------------------------------
    // End of the pick ray of screen point (x, y) from eye.
    CVector PickRayEnd(float x, float y, CVector eye);
    bool GetObject(CObject3D *obj, float x, float y, CVector eye);
    bool TestCube(CVector centre, float sx, float sy, float sz, float x, float y, CVector eye);
    bool TestCubeVect(CVector p, float size, int x, int y);
    // Segment a-b strictly across the face's plane inside the triangle
    // (edges included); the crossing goes into HitPoint.
    bool IntersectFace(CVector a, CVector b, CFace *face);

    // --- Skeleton editing (scene/skeleton_tools.cpp) ------------------------
    BoneSegment *BoneSegmentAt(int i);
    void CalcSegmentsNode(CTree *tree, CNode *node, CMatrix m);
    void CalcSegmentsNode(CTree *tree, CNode *node, CMatrix m, int flag);
    int AfficheTreeNodes(CTree *tree, CMatrix m);
    void DrawCircle(CVector p, float radius, float r, float g, float b);
    void DrawCircle(CVector p, float radius, float r, float g, float b, float offset);
    int SelectNode(CTree *tree, CMatrix m, CVector, CVector, float x, float y, CVector eye, float size);
    bool IntSegment(CVector a, CVector b, CVector c);
    void AffectationWeights2(CObject3D *obj, CTree *tree, CMatrix m);
    bool Fix_bugs(CObject3D *obj);
    void CalcApproxCubes(CTree *tree, CMatrix m, CObject3D *obj, float scale);
    // Prepares obj as a hanging cloth: status word 3, the vertices within a
    // tenth of its radius of its lowest point pinned (key word 1, their
    // unturned rest position kept in the work vector), rest positions turned
    // by the object's rotation (which becomes 0), zeroed velocity and force
    // arrays and one spring per face edge with its rest length.
    void MakeObjectDoingLikeClothe(CObject3D *obj);

    // --- Silhouettes (scene/silhouettes.cpp) --------------------------------
    // Three vertical cards at 0, 120 and 240 degrees shaped like obj's
    // outline; new objects the caller owns. The work vectors (Placed) of
    // obj's vertices are overwritten.
    CObject3D *Create3DSilhouette(CObject3D *obj);
    CObject3D *Create3DSilhouettePartial(CObject3D *obj, CMatrix m);
    void SilhouetteLine(CObject3D *obj, int a, int b, int *smallest, int *largest);
    // --- Added-object buffers (scene/added_buffers.cpp) -------------------
    // Releases added object n's three vertex buffers (a buffer held in two
    // slots once) and clears the slots; the buffers of an object that shows
    // another's geometry (Shared >= 0) are that one's: the slots only forget
    // them, so that no later release frees them twice.
    void SRCleanWOAdded(int n);

    // --- Inside files ---------------------------------------------------
    WOXFile *LoadingInsideFile(const char *name);
    bool IsInsideFile(const char *name);
    void *SavingInsideFile(const char *name, const char *data, int size);
    bool DeleteInsideFile(const char *name);
    void DeleteAllInsideFiles();
    void GetAllScriptInsideFiles(const char *text);

    // --- Secondary scenes -----------------------------------------------
    void registerSecondaryScene(SecondaryScene *scene);
    void deleteSecondaryScene(SecondaryScene *scene);

    // --- Built-in effect set (scene/effect_set.cpp) ------------------------
    void RegisterShaders();
    void BackupShaders();
    void RestoreShaders();
    void shaders_kill();
    void init_shaders();
    void clean_shaders();
    void InitEffects();
    void shaders_init();
    void full_shaders_init();
    void MultiShaders();
    // Copies this scene's effect, role and spot-variant slots into every
    // scene of its secondary-scene list (nothing while IsSecondaryScene).
    void ShareShaders();
    // Every registered slot and backup entry that holds one of this scene's
    // script shaders (in its 64 slots or retired) gets back the built-in
    // effect of its number, so that releasing them leaves none in use.
    void PutBuiltInEffectsBack();
    // Script replacement by effect number: 1 done, 0 refused.
    int SetShaderReference(int ref, int shd);
    int RestoreShaderReference(int ref);

    // --- Shadow-map object draws (scene/shadow_map_draws.cpp) --------------
    void DrawShadowMapping(CVertexBuffer *vb, int);
    void DrawShadowMappingStencil(CVertexBuffer *vb, int);
    void DrawMorphShadowMapping(CVertexBuffer *vb, int);
    void DrawMorphShadowMappingStencil(CVertexBuffer *vb, int);
    int DrawKeyMorphShadowMapping(CVertexBuffer *vb, CVector, int, int key1, int key2, float t);
    int DrawKeyMorphShadowMappingStencil(CVertexBuffer *vb, CVector, int, int key1, int key2, float t);

    // --- Shadow maps of the scene's lights (scene/shadow_casters.cpp,
    // shadow_maps.cpp) ----------------------------------------------------
    // Whether a sphere may appear in the map being drawn (a pyramid along
    // ShadowDirection from ShadowOrigin, through the view matrix last
    // loaded, whose sides rise ShadowMapSlope per unit of depth).
    bool OcclusionShadowMap(CVector &c, float r);
    // Its test through the view matrix last loaded alone, sides rising s
    // per unit of depth.
    bool InViewPyramid(const CVector &c, float r, float s);
    // The clones (true when one was drawn) and one skinned world object
    // drawn into the current map, and their twins drawn from the camera
    // with the shadow-map tests.
    bool ClonesStencilBufferShadowMapping(int light, WOX *main);
    int WorldObjectTreeDrawingShadowMapping(int, int n, int, CVector, int flag, WOX *);
    int ClonesStencilBufferShadowMappingStencil(int light, WOX *main);
    int WorldObjectTreeDrawingShadowMappingStencil(int, int n, int, CVector, int flag, WOX *);
    // The sun's map and map i of a scene light's four: 1 when a dynamic
    // caster was drawn into it.
    int MainSingleShadowMapping(int s, CMatrix &view, wolight *group, int light, CVector &direction, int surface);
    int MainSingleShadowMappingFourty(int i, int s, CMatrix &view, wolight *group, int light, CVector &direction,
                                      int surface);
    // "REF" (or "REF1" to "REF4") and "LIGHTPOS" on the lighting effects of
    // methods 2 and 3 and on the frame's script effects.
    void AffectRefsEffectsOne(CVector eye);
    void AffectRefsEffectsFourty(int i, CVector P);
    // Method 1's receivers of a scene light's four maps drawn from the
    // camera into the stencil (1 where a map shadows them); returns 0
    // (scene/shadow_receivers.cpp).
    int MainSingleShadowMappingStencil(int s, CMatrix &view, wolight *group, int light, CVector &direction,
                                       int surface);
    // The receivers of a dynamic light's maps (point or spot) marked in the
    // stencil of the current surface; returns 0.
    int SingleShadowMappingStencil(CMatrix &camera, int light, CVector &direction, int surface);
    // The single-light maps of the dynamic lights
    // (scene/shadow_dynamic_maps.cpp): map i of a point light's four (the
    // generic form takes its surface set from `details`), a spot light's map
    // along `direction`, and the orthographic map of a script's directional
    // light with its own receiver phase. 1 when a caster was drawn.
    int SingleShadowMappingFourty(int i, CMatrix &camera, int light, CVector &direction, int surface);
    int SingleShadowMappingFourtyGeneric(int i, CMatrix &camera, int light, CVector &direction, int surface,
                                         int details);
    int SingleShadowMappingSpot(CMatrix &camera, int light, CVector &direction, int surface, int noRefs);
    int SingleShadowMappingGeneric(CMatrix &camera, int light, CVector &direction, int surface, int details);
    // "REF" and "LIGHTPOS" of the spot lighting effects of methods 2 and 3
    // and of the frame's script effects.
    void AffectRefsEffectsSpot(CVector lightPosition);
    // Per map index of the dynamic lights: casters were drawn into it the
    // last time it was drawn.
    int32_t DynamicMapsDrawn[4] = {0, 0, 0, 0};
    int32_t ShadowMapTarget = 50046;     // render target of the map (map 0 of a set)
    CVector ShadowOrigin{}, ShadowDirection{}, ShadowLightDirection{};
    // The slope of the sides of the sphere test of the map being drawn:
    // SHADOW_MAP_PYRAMID_SLOPE (90 degrees) for every map.
    float ShadowMapSlope = 1.0f;
    CMatrix SavedView;                   // camera view of the map being drawn
    float ShadowLightRange = 1000.0f;
    // The eye of the map about to be drawn: origin, direction (normalised
    // here), the slope of its field and the light's range, set together so
    // that none is left from the previous map.
    void SetShadowMapEye(const CVector &origin, const CVector &direction, float slope, float range);
    // A secondary scene's sphere tests take the field of the main scene's
    // map (its own ShadowOrigin and ShadowDirection stay its own).
    void ShareShadowMapSlope(const WOX &main);
    // Per secondary surface: casters were drawn into it since its last
    // clear (1 at construction: a surface is cleared at its first use).
    uint8_t ShadowSurfaceDirty[24] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

    // --- Scene draw entry (scene/scene_draw.cpp) ---------------------------
    // Draws the scene once with its lighting and shadows through the pass of
    // its shadows method; the caller has set target, viewport, projection,
    // view matrix and camera (SetCamera).
    void Draw(CVector eye, CVector target, float width, float height, int reserved, bool reservedFlag,
              bool drawScene, bool shadows, bool shadowStage, int shadowMode, bool lowResShadows);
    // Sets the CachedLight of every registered effect to value.
    void resetContexts(int value);
    // The four whole-scene passes, one per shadows method
    // (scene/shadow_passes.cpp).
    void DrawSTENCIL(CVector eye, CVector target, float width, float height, int reserved, bool reservedFlag,
                     bool drawScene, bool shadows, bool shadowStage, int shadowMode);
    void DrawSHDMAP(CVector eye, CVector target, float width, float height, int reserved, bool reservedFlag,
                    bool drawScene, bool shadows, bool shadowStage, int shadowMode);
    void DrawDIRECTSHDMAP(CVector eye, CVector target, float width, float height, int reserved,
                          bool reservedFlag, bool drawScene, bool shadows, bool shadowStage, int shadowMode);
    void DrawSOFTSHDMAP(CVector eye, CVector target, float width, float height, int reserved, bool reservedFlag,
                        bool drawScene, bool shadows, bool shadowStage, int shadowMode);

    // --- Scene settings (scene/scene_settings.cpp) -------------------------
    void SetCamera(CVector position, CVector target);
    void SetFog(int n, float a, float b, float c);
    void SetSurface(int n) { Surface = n; }
    void BSPHighPrecision() {}
    void BSPLowPrecision() {}
    // Copies at most 1023 characters; a null name empties it.
    void SetDumpName(const char *name);
    void SetEnviroPrecalc(int n) { EnviroPrecalc = n; }
    void InitVideo(int width, int height, float ratio);
    void InitVideoWindowed(int width, int height, float ratio);
    void DrawGreen(CVector viewer);

    // --- Frame set-up (scene/frame_setup.cpp) ------------------------------
    // Script effects in use, visible world and added objects, the world
    // object holding each added object and its three lights, placements.
    void SetFrame();
    // The added-object steps of SetFrame for added object n alone.
    void SetFrame(int n);
    // Whether a sphere of radius r around p may be seen from the camera.
    bool OcclusionSimple(const CVector &p, float r);

    // --- Dynamic lights (scene/dynamic_lights.cpp, light_pass.cpp,
    // spot_light_pass.cpp, light_shadowing.cpp) ----------------------------
    // The additive passes of every light carried by an added object this
    // frame; with shadows false none draws shadows.
    void DrawDynamicLighting(bool shadows);
    // One point light held in renderer light slot `slot`, with its shadows
    // first when `shadows` is non-zero.
    void DrawDynamicLight(int slot, int shadows);
    // Spot lights of added object |spot| - 1, along its +Y (spot > 0) or -Y
    // axis; the second projects scene texture mapTexture from the light.
    void DrawSpotLight(int slot, int spot, int shadows);
    void DrawSpotLightMap(int slot, int spot, int shadows, int mapTexture);
    // Only the shadow stage of a light, for script draws: non-zero when a
    // shadow was drawn; the renderer is left restricted to the unshadowed
    // pixels (stencil) or with the maps in place.
    int DrawDynamicLightShadowing(int slot, bool shadows, int details);
    int DrawDynamicLightShadowingOne(CVector direction, CVector color, bool shadows, int details);
    // "REF" (the current view x projection) and "LIGHTPOS" of the
    // projected-map effects and the script effects in use.
    void AffectRefsEffectsSpotMap(CVector light);
    int32_t LightOwnerAdded = -1;        // own-object index of the light pass, -1 none
    uint8_t StencilCleared = 0;          // the stencil holds no shadow of this frame

    // --- Stencil shadow volumes (scene/shadow_volumes.cpp) -----------------
    // Added object n's volume for renderer light slot k, placed by world;
    // the Conic form draws only the sides when the cone test says the
    // camera cannot see the caps (scene's ConeVolumes on).
    void DrawAddedShadowVolume(int n, int k, CMatrix world);
    void DrawAddedShadowVolumeConic(int n, int k, CMatrix world, WOX *scene);
    // A morphing object's volume buffer, drawn with its own program.
    void DrawObjMorphShadowVolume(CVertexBuffer *buffer, CVector origin, CVector light, float length);
    void SetShadowVolumeLength(float length);
    // `buffer` as a volume through EFFECT_SCRIPT_SHADOWVOLUM (slot and
    // origin play no part).
    void DrawShadowVolume(int slot, CVertexBuffer *buffer, CVector origin, CVector light, float length);
    // Skinned world object n's volume, its buffer drawn with its own program.
    void DrawObjTreeShadowVolume(int n, CVector origin, CVector light, float length);
    // A skinned added object's volume with six bone matrices.
    void DrawAddedWeightedShadowVolume(int n, CVector position, CMatrix *palette, int k, float length);

    // --- Shadows-method switch and shadow-edge buffers
    // (scene/shadow_method.cpp) ------------------------------------------
    uint8_t ShadowsMethodUsed[4] = {0, 0, 0, 0};  // 1: the scene has switched to that method
    void UpdateVertexBufferInChangeOfShadowsMethod(int method);
    // The missing edge buffers of this scene, sharing the volume programs
    // of `provider`; FreeEdgesVertexBuffers releases them (its argument
    // plays no part). Both only while FullRendering is 1.
    void InitEdgesVertexBuffers(WOX *provider);
    void FreeEdgesVertexBuffers(WOX *scene);
    // The same for this scene and its registered secondary scenes.
    void CreateFullEdgesBuffers();
    void DeleteFullEdgesBuffers();

    // --- Planar reflection (scene/reflection.cpp) -------------------------
    // True when a mirrored view must be drawn now: the reflection matrix is
    // loaded and the target prepared. CloseGrugeReflection follows the
    // mirrored draw.
    bool IsExteriorReflection();
    void CloseGrugeReflection();

    // --- Environment drawing (scene/enviro_draw.cpp) ----------------------
    // The reduced view around added object n towards `towards`, and the
    // view from `eye` over a visible set of the given depth.
    void DrawEnviro(CVector towards, int n);
    void DrawEnviro(CVector towards, CVector eye, int depth);

    // --- Visibility tests (scene/visibility.cpp) ---------------------------
    // True when the box may appear on the screen from the current camera.
    bool OcclusionWO(int n, int);
    bool OcclusionADDED(int n, int);
    bool OcclusionM(CObject3D *obj, int);
    bool Occlusion(const CVector &p, float r);
    bool OcclusionShd(const CVector &p, float r);
    // z / w of p through m is within ZFarShadows (true for NaN).
    bool OcclusionShadows(const CVector &p, const CMatrix &m);

    // --- Sun and vegetation shadow tests (scene/sun_tests.cpp) -------------
    bool ExteriorLighted(CVector &p);
    bool ShadowedByVegetals(int i, CVector p, float r);
    bool ShadowedByVegetalsGruge(int i, CVector p, float);
    static bool IntersectQuad(CVector a, CVector b, CVector c0, CVector c1, CVector c2, CVector c3, CVector n);
    bool ArrayBoxesLighted(CVector p);
    bool ArrayBoxesLightedLightWO(int n, CVector p, int light);
    bool ArrayBoxesLightedLight(CVector, int) { return false; }
    // The grid cell index of p (clamped to the border cells), -1 without a
    // grid.
    int ShadowGridCell(const CVector &p) const;

    // --- Added-object draws (scene/added_draw.cpp, added_draw_ext.cpp) -----
    // Key count of added object n, or of the object it is an instance of.
    int HasKeys(int n);
    // Copies added object n's current key pair and blend into its buffers.
    void SetMorph(int n);
    int DrawAdded(int n, CVector centre, CMatrix world, CMatrix reflection, int skip, int, int, int translate,
                  CMatrix *matrices, WOX *scene);
    int DrawAdded(int n, CVector centre, CMatrix world, CMatrix reflection, int skip, int a, int b, int translate,
                  WOX *scene) {
        return DrawAdded(n, centre, world, reflection, skip, a, b, translate, nullptr, scene);
    }
    void DrawAddedNormal(int n, WOX *scene);
    int DrawAddedExt(int n, int sun, CVector, CMatrix world, CMatrix reflection, int skip, int live, int,
                     CMatrix *matrices, WOX *scene);
    int DrawAddedExt(int n, int sun, CVector v, CMatrix world, CMatrix reflection, int skip, int live, int k,
                     WOX *scene) {
        return DrawAddedExt(n, sun, v, world, reflection, skip, live, k, nullptr, scene);
    }
    void DrawAddedSingleLight(int n, CVector, CMatrix world, int light);
    void DrawAddedAmbient(int n, CVector, CMatrix world, int light);
    // --- Key-morph, skinned and clone draws (scene/morph_draw.cpp,
    // tree_draw.cpp, clones.cpp) ---------------------------------------
    // One step of a lighting pass (mode 0 by LightPass, -1 one light alone)
    // or the stencil volume (modes 1 and 2) of a key-morph object; 1 when a
    // volume was drawn.
    int DrawKeyMorph(int light, int, int c, CVector p, int keyA, int keyB, float blend, int mode, CVertexBuffer *vb,
                     CVertexBuffer *edge, CObject3D *obj, WOX *scene);
    int DrawKeyMorphObject(int light, int n, int c, CVector p, int keyA, int keyB, float blend, int mode,
                           WOX *scene);
    int DrawKeyMorphObjectAdded(int light, int n, int c, CVector p, int keyA, int keyB, float blend, int mode,
                                WOX *scene);
    // World object n drawn skinned through its active tree; 1 when a volume
    // was drawn.
    int WorldObjectTreeDrawing(int light, int n, int c, CVector p, int mode, int keepPalette, WOX *scene);
    // The five clone passes.
    void ClonesDrawing(WOX *scene);
    void ClonesDrawingSelfShadows(int light, bool stencil, WOX *scene);
    void ClonesDrawingSingleLight(int light, float range, WOX *scene);
    bool ClonesStencilBufferShadowing(int light, WOX *scene);
    bool ClonesStencilBufferShadowingSingleLight(int light, float range, WOX *scene);
    // --- Texture and bump slots (scene/textures.cpp, scene/bumps.cpp) -----
    void InitTexture(int n, char *rgba, int w, int h);
    void EraseTexture(int n);
    void UpdateTextureFromRaw(int n);
    void InitBump(int n, char *height, int w, int h);
    void EraseBump(int n);
    void BlankBumpMap(int n, int w, int h);
    void FlatBumpMaps();
    // --- Bump maps from height maps (scene/bump_maps.cpp) -----------------
    // CreateBumpMap: the normal map n + 224, the sun-shaded copy n + 1344
    // (SunShadedBumps and at least one plant), and with ReliefMaps the
    // smoothed height n + 672 and the horizon map n + 1120 (freed without);
    // nothing while BumpMapping is 0. CreateBumpMapMinima: the normal map
    // alone. GenerateFakeBumpTexture: only the sun-shaded copy, with
    // SunShadedBumps. FastBumpMap: the rectangle (x, y, w, h) of the
    // textures again from a height map of bump slot n's size. FakeTexture:
    // a new malloc'd sun-shaded copy of slot n's colour (null when none).
    void CreateBumpMap(int n, char *height, int w, int h);
    void CreateBumpMapMinima(int n, char *height, int w, int h);
    void GenerateFakeBumpTexture(int n, char *height, int w, int h);
    void FastBumpMap(int n, char *height, int x, int y, int w, int h);
    char *FakeTexture(int n, char *height, int w, int h);
    void FreeBumpMap(int n);
    static void Smooth(char *img, int w, int h);
    static void Conv(int *img, int w, int h);

    // --- Texture memory (scene/texture_memory.cpp) ------------------------
    // 0 written or read back, -1 with an empty path, a side file that does
    // not open, or a record that does not match (slot number, size, length).
    int RawData(int mode);
    void FreeRessourcesForRealtimeExceptRawTexture();
    // Drops the plants' generation data that drawing does not need (a
    // scene with lighting mode -1 keeps it).
    void FreeUnusedPlantData();
    void FreeRessourcesTextureSingleForRealtime(int n);
    void ShiftTexture(bool on);
    void ReloadTextures();
    void ReloadTexturesSnd();
    void ShadowMapsVegetalsReload();

    // --- Closing stages of the loader (scene/closing_stages.cpp) ----------
    void PostLoad();
    void LoadLighting(unsigned flags);
    void BumpMapVoidStage();
    void VertexBufferCreations(unsigned flags);
    void SmoothedLoadBuild(int i, CObject3D *drawingCopy);
    int FreeRessourcesForRealtime();
    void DuplicateBaseBSP();
    void CleanGenerators();

    // --- Static lighting (scene/lighting_build.cpp, lightmap_bake.cpp,
    // lightmap_workers.cpp). The lighting flag of these steps is
    // FullRendering (1: lit with lightmaps); LightingMode is the setting
    // handed to the sun's tree.
    // Step-wise build: Init_CalculateLighting once, then Do_CalculateLighting
    // until it returns true.
    void Init_CalculateLighting();
    bool Do_CalculateLighting();
    bool Step(int k);
    // The eight base lightmaps 0 to 7 (counter 8 after it).
    void InitLightmaps();
    void InitLightmapsLoad();
    void CalculeBSPLight(int n) { CalculeBSPLight(n, 1.0f, 1.0f); }
    // What the player's scene load does after Load: with loaded 0, at least
    // one world object and the lighting flag 1, the step-wise build (unless
    // KeepScene) and every added object's buffer; with loaded 0 otherwise
    // the lighting flag becomes 0. True when the build ran.
    bool LightAfterLoad(int loaded);
    // Bake of world object n on the calling thread, into the atlas at once.
    void CreateLightmapWorldObject(int n);
    // Bake of world object n on lightmap worker t, into the object's queue.
    void CreateLightmapWorldObject2(int t, int n);
    // Colour emitted towards p through obj's emissive faces; false (black)
    // when the segment towards the sun does not meet obj.
    bool CalcLightingEmitance(CObject3D *obj, CVector p, float *r, float *g, float *b);
    // The loader's lighting stage on the workers (none for a kept scene):
    // the tile size, the trees and the refit follow the lighting mode.
    void LoadLightingWorkers(unsigned flags);
    void CreateLightmapWorldObject1(int n);
    int CreateLightmapWorldObject_precalc(int first, int n);
    void UploadLightmapWorldObjects();
    // Refit of the drawing copies' lightmap coordinates to tiles below 16.
    void RefitDrawingLightmapCoordinates();
    // A world object that takes part in the worker bake: no skeleton, no
    // skeleton nodes, no morph keys.
    bool LightmapEligible(int n) const;
    char *scale1(char *img);
    char *scale2(char *img);
    char *scale4(char *img);
    char *scale1mt(char *img);
    char *scale2mt(char *img);
    char *scale4mt(char *img);
    int32_t LightingStep = 0;
    float LightFade = 100000.0f;         // point lights end here (fading over the last 30 %)
    // The skinned drawing effect of skinned world objects; null: the buffer
    // gets no program of its own.
    CVertexBuffer *SkinnedDrawEffect = nullptr;

    // --- Potentially visible sets and their side files (scene/pvs.cpp) ----
    // PVS: nbObjects x nbObjects bytes (new[]), byte a x n + b set when world
    // object b may be seen from a; then the shadow grid.
    void CreatePVS() { CreatePVS(3, 100.0f); }
    void CreatePVS(int depth, float distance);
    void CreateArrayForShadowing();
    // The grid's sizes, corners and cells per unit (none on an axis of no
    // extent).
    void SetShadowGridFrame(const int32_t dims[3], const CVector &origin, const CVector &end);
    // The last world object of a's neighbour list that b lists too; -1 none.
    int WOBetween(int a, int b);
    // "<base>.pvs" and "<base>.shd" beside the scene file (nothing while the
    // scene is read from memory); 1 when everything there was written.
    int SavePVS(char *sceneName);
    // 1 when the PVS file reads back whole and is of the current world
    // object count, else 0; what reads back whole is kept either way (a
    // grid file that does not is left out; a missing "<base>.pvs", or
    // reading from memory, changes nothing).
    int LoadPVS(char *sceneName);
    // The same from the two file images (shd null: no grid file).
    int LoadPVSImages(const uint8_t *pvs, size_t pvsSize, const uint8_t *shd, size_t shdSize);
    void FreePVS();
    void FreeArrayForShadowing();
    int32_t PVSSize = 0;                 // object count the PVS was made for

    // --- Lightmap drawing buffers (scene/lightmap_buffers.cpp) -------------
    void LightMapsInit();
    void LightMapsKill();
    void DrawLightMaps();

    // --- Vegetation shadow maps (scene/vegetal_shadows.cpp) ----------------
    void ShadowMapsVegetalsInit();
    char *PrecalcShadowMapVegetal(int plant, int width, int height, unsigned char *alpha, int alphaWidth,
                                  int alphaHeight);
    void ShadowMapsVegetalsKill();
    void DrawShadowMaps();
    void DrawShadowMapsDec();
    void SetDynamicShadowsForVegetals(bool (*fn)(CVertexBuffer *, int, int, int));

    // --- Plant boxes and skinned buffers (scene/world_buffers.cpp) --------
    void CalculateBonesDrawingVertexBuffer(int n);
    void BoxVegetal(CVegetal *v);
    CObject3D *CubeVegetal(CVegetal *v);

    // --- World-object buffers (scene/world_buffers.cpp) -------------------
    void CreateVertexBuffer(int index, int lit, CBSPLight **lightTrees, CBSPLight *sunTree, CGenerator **generator);
    void CreateVertexBuffer(int index, int lit);
    void FinalizeVertexBuffer(int index);
    CVertexBuffer *CreateReflectVB(CObject3D *mesh, CVertexBuffer *main);
    CVertexBuffer *CreateReflectVBSM(CObject3D *mesh, CVertexBuffer *main);
    void CalculateVertexBufferWorldClones(int index);
    void BuildFromDrawingCopy(int index);
    void ReleaseWorldBuffers(int index);
    // World object i's skinned drawing buffer and its shadow-edge buffer are
    // released; with the scene's buffers built they are made again from the
    // object's current skinning weights (a ragdoll changes them). Left null,
    // nothing in the frame would build them again and the mesh would vanish.
    void ReleaseSkinnedBuffers(int index);
    // The lightmapped buffer word (0x200687, plus 0x40008 with tessellation).
    unsigned LightmappedWord() const;
    // A grouped buffer of the mesh; null without a renderer or faces.
    CVertexBuffer *MultiGroup(CObject3D *mesh, unsigned word, CLightmap **records);

    // --- Added-object buffers (scene/added_buffers.cpp) -------------------
    void CreateVertexBufferAdded(int index);
    void CreateVertexBufferAdded(int index, int mode);
    int WO_w_added(CVector point);

    // --- Animation file -------------------------------------------------
    // SaveAnim: the result of closing the file, -1 when nothing was written.
    // LoadAnim: false (container released, reason in WOXFileMessage) for a
    // file that cannot be opened, is truncated or announces too much.
    int SaveAnim(char *path);
    bool LoadAnim(char *path);
};

// The main scene, and the scene whose images scripts read and write and the
// one whose changed flags they set (the same scene unless a secondary scene
// is being run).
extern WOX Scene;
extern WOX *ActualScene;
extern WOX *ActualTextureScene;
// The RGBA pixels of the main scene's texture slot nt, for the alpha tools
// of the mesh library (TextureSlotPixelsHook); false for a slot without.
bool SceneTexturePixels(int nt, const uint8_t **rgba, int *width, int *height);
// The scene in use: ActualScene, or the main scene when none is set.
inline WOX *SceneInUse() { return ActualScene ? ActualScene : &Scene; }

// Light passes drawn this frame, and those of them that drew shadows.
extern int DRAWDYNAMICLIGHTS_NB;
extern int DRAWDYNAMICLIGHTSSHADOWS_NB;
// Distance of the script light of DrawDynamicLightShadowingOne from the
// camera target (100).
extern float LIGHTDIST;
// The cone test of the shadow volumes: whether the camera may see the caps
// of a volume cast by a sphere of radius r at light + axis; axis is
// overwritten.
bool Conic(CVector &light, CVector &axis, CVector &camera, float radius);
// Skinned world object n's volume on the main scene Scene and the renderer
// Render (near offset Near + 0.5, bones always under the world matrix).
void DrawObjTreeShadowVolume(int n, CVector light, float length);

// Added object `add` of the scene in use, or null when there is no scene,
// `add` is outside the table's used entries or the entry is empty.
CObject3D *ActualAddedObject(int add);

// Copies the saved part of a clone record (Position up to DrawEnviro).
void CloneCopy(CloneRecord *dst, const CloneRecord *src);
// The clone-record defaults of a reset (the matrix is not touched; the
// palette is freed).
void CloneReset(CloneRecord *c);
// The values a clone record starts with, whatever c held (nothing is freed):
// zero bytes, the identity matrix, then the reset defaults.
void CloneStart(CloneRecord *c);

// Link queries on the main scene: the parent listing `child` (the last entry
// that does), -1 none; the offset stored for child under parent, (0, 0, 0)
// none.
int Ancestor(int child);
CVector Pivotfc(int parent, int child);
// Every face: ref byte 3 or more becomes 0, tag and second tag 0.
void resetobjecttags(CObject3D *mesh);

// Environment-mapped effect parameters in one call: "VECLIGHT" the
// normalised direction (zero for the Shd form), "CAMERA" the effect's
// CameraCopy, "AMBIENT" the renderer's ambient colour, "COLOR" white.
void BasicShaderEnv(CVertexBuffer *effect, C3DAPIBASE *api, CVector direction);
void BasicShaderEnvShd(CVertexBuffer *effect, C3DAPIBASE *api, CVector direction);
