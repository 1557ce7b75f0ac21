// Calls of the scene into code above it: the growth of the plants a scene
// file carries and the physics' share of added objects. The player's
// start-up sets them (InstallEngineHooks, builtins/engine_hooks.h).
#pragma once

struct WOX;
class CDataReader;

// Grows the plants of the vegetation block whose records the scene has just
// read: `block` is the block's decoded bytes from the start, `version` its
// form (GrowScenePlants). False, with a message, refuses the file. Null:
// the records are kept and no plant grows.
extern bool (*WOXGrowVegetals)(WOX *scene, CDataReader *block, int version, char *message, int messageSize);

// The physics' share of an added object (its prop body, environment tag
// and collision copy): released with the object, and moved with it when the
// object moves to another slot (PhysicsReleaseAdded, PhysicsMoveAdded).
extern void (*WOXReleaseAddedPhysics)(WOX *scene, int n);
extern void (*WOXMoveAddedPhysics)(WOX *scene, int from, int to);
// The last notice of a load that went on without something.
extern char WOXLoadNotice[256];
