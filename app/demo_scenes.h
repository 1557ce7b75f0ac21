// Scenes the player is tried on, made in memory and written with the
// scene writer (WOX::Save): the demo scene the configuration names, and
// small scenes of a few boxes with a scene script for the tests.
#pragma once

#include <cstddef>

struct CObject3D;

// One box of a scene: world (false) or added (true), name, position, sizes.
struct PlayerSceneBox {
    bool added;
    const char *name;
    float x, y, z;
    float sx, sy, sz;
    int texture = 0;  // texture number of every face
    bool realTime = false;  // a world object shaded in real time (no lightmap)
    const char *text = nullptr;  // an added object's property text (its lights), null for none
    int kind = -1;          // a world object's kind (0 EMPTY, 1 PLAIN, 2 EXTERIOR); -1 as the box is made
    bool mirror = false;    // a world object that reflects about the plane of its top face
    int bones = 0;          // a world object skinned by a chain of this many bones (2 or more) up its height
    float poseShift = 0.0f; // key 1 of that skeleton moves its root bone, and the whole chain, this far along z
    int plant = 0;          // > 0: in place of a box, a plant of that many branch levels grown to sy at (x, y, z)
    int keys = 0;           // an added object morphing between this many keys (2 or more): key 0 the box as made,
    float morphShift = 0.0f; // key k the box moved k times this far along z
    int cells = 0;          // > 0: in place of a box, a flat square of sx by sz cut into cells x cells squares
    float dent = 0.0f;      // with cells: the second point of the square's first edge moved this far along z
    CObject3D *mesh = nullptr; // not null: in place of a box, a copy of this mesh (its rest positions and faces)
};

// One point light of a scene: position, colour, attenuation and range, as
// the renderer's light slots hold them, and whether it casts shadows.
struct PlayerSceneLight {
    float x, y, z;
    float r, g, b;
    float attenuation = 0.4f;
    float range = 12.0f;
    bool shadow = true;
};

// A file the scene carries inside it (a sound, a song), found by a scene
// script's loaders before the scene's folder.
struct PlayerSceneFile {
    const char *name;
    const unsigned char *data;
    int size;
};

// Writes a scene of the given boxes with the scene script `script` (as a
// scene file keeps it: the top-level items without braces, '$' for '"';
// null or empty for none) and, when png is not null, a thumbnail of
// pngSize bytes; lit sets the scene's lighting flag, so that the player
// lights the scene (it carries no lightmaps) when it loads it; the scene
// carries the `nLights` lights as its light slots 0 on and, when whiteSlot
// is not negative, a white texture in slot whiteSlot; with precalc (and
// lit, and a window open, before the player starts) the scene is lit here
// and the file carries its lightmaps and the world objects'
// pre-calculation, so that its load builds the objects' buffers itself and
// bakes nothing, as a secondary scene's load needs; with unlitPrecalc in
// place of precalc the scene is lit the same way but the file carries the
// pre-calculation without the lightmaps, so that its load bakes them again;
// the scene carries the `nFiles` inside files.
// True when written; the reason is on the standard error otherwise.
bool WritePlayerScene(const char *path, const PlayerSceneBox *boxes, int count, const char *script,
                      const unsigned char *png, size_t pngSize, bool lit = false,
                      const PlayerSceneLight *lights = nullptr, int nLights = 0, int whiteSlot = -1,
                      bool precalc = false, bool unlitPrecalc = false, const PlayerSceneFile *files = nullptr,
                      int nFiles = 0);
struct WOX;
// The demo: a textured room (floor, two walls, a pillar, a crate, a dome,
// the room's shell and a step as world objects) lit by three coloured point
// lights, with fifteen added objects: a cube, a ring and a ball that the
// scene script moves, four boxes and three balls that fall and stack and a
// chain of five links, all bodies of the physics world the script builds;
// and the living things of app/demo_showcase_life.h (two skinned figures,
// plants, a metaball blob and 3D text).
// The script circles the camera, moves the first light, switches the shadow
// technique and the fog by key (or by itself, on a tour) and draws the
// frame rate and the menu of techniques. WriteDemoScene bakes the lightmaps (in a
// window of its own unless one is open) and saves them with the world
// objects' pre-calculation: the player's load bakes nothing.
// BuildDemoScene fills an empty scene record (textures, objects, the
// renderer's light slots 0 to 2 with w->API set to the renderer, script);
// false when memory runs out.
bool BuildDemoScene(WOX *w);
// The demo's scene script, as the scene file keeps it.
const char *DemoSceneScript();
bool WriteDemoScene(const char *path);
