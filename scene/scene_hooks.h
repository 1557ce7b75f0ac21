// Calls from the scene resets into code above or beside the scene that is
// not built into it: the light shadow trees, the plants and the lightmap
// restart. A hook left null means that kind of resource is never created,
// so the resets only forget the pointers.
#pragma once

struct WOX;
struct CBSPLight;
struct CVegetal;
class CDataReader;
struct CObject3D;
struct CVector;

// Frees a light shadow tree and deletes it.
extern void (*WOXFreeLightTree)(CBSPLight *tree);
// Cleans a plant object and deletes it (and its level array).
extern void (*WOXFreeVegetal)(CVegetal *plant);
// Grows the plants of the vegetation block whose records the scene has just
// read: `block` is the block's decoded bytes from the start, `version` its
// form. False, with a message, refuses the file. Null: the records are kept
// and no plant grows.
extern bool (*WOXGrowVegetals)(WOX *scene, CDataReader *block, int version, char *message, int messageSize);
// The level meshes of a plant object for the sun's shadow tree: fills up to
// room mesh pointers (levels from 0), the plant's position and its
// leaves-only flag, and returns the level count of its parameters (0 when
// it has none). Null: plants cast no shadow in the sun's tree.
extern int (*WOXPlantLevels)(CVegetal *plant, CObject3D **levels, int room, CVector *position, int *leavesOnly);
// Restarts the renderer's lightmaps for the scene.
extern void (*WOXInitLightmaps)(WOX *scene);

// Plant queries and hand-over of the scene's plant deletion (set with the
// plant hooks). Null: plants are taken as owning their geometry, at the
// origin, and never alike.
struct CVector;
// Whether the plant is a clone showing another plant's geometry.
extern bool (*WOXVegetalIsClone)(const CVegetal *plant);
// Whether two plants have equal parameters and sizes (a clone of one can
// show the other's geometry).
extern bool (*WOXVegetalAlike)(const CVegetal *a, float sizeA, const CVegetal *b, float sizeB);
extern void (*WOXVegetalPosition)(const CVegetal *plant, CVector *position);
// Makes clone the owner of the geometry that owner built, which then only
// refers to it.
extern void (*WOXVegetalHandOver)(CVegetal *owner, CVegetal *clone);

// The load-time lighting of a pre-calculated scene without stored
// lightmaps; true when it lit the scene. Null: the scene loads unlit with a
// notice in WOXLoadNotice.
extern bool (*WOXLoadLighting)(WOX *scene, unsigned flags);
// Puts the lightmap images of the world objects into the lightmap atlases.
extern void (*WOXUploadLightmaps)(WOX *scene);
// Frees a plant's generation data that drawing does not need.
extern void (*WOXVegetalFreeUnused)(CVegetal *plant);
// The last notice of a load that went on without something.
extern char WOXLoadNotice[256];

// Sets WOXInitLightmaps and WOXLoadLighting to the static lighting code
// (scene/lighting_build.cpp): the resets restart the base lightmaps and the
// loader bakes scenes that carry no lightmaps.
void InstallLightingHooks();
