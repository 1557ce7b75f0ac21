// The key-frame record of a scene, its storage, and the two records of the
// program (the player's operations on a record are anim/anim.h's).
//
// A record holds, for key frames 0 to nFrames, a camera placement (distance,
// position, target, offset) and a placement of every world object (position,
// Euler rotation in degrees, skeleton key number) and of every added object
// (position, Euler rotation, orientation quaternion, morph key number), with
// one cut flag per key, and the start placement of every object so that a
// stop or a reset can put it back. The main scene's record is the global
// `Anim`; a secondary scene owns a record of its own.
//
// Key arrays. The camera arrays are allocated with the keys (nKeyEntries
// entries each). The per-slot arrays of the 8,192 world and 8,192 added
// slots are allocated one slot at a time, when a slot is first needed
// (AnimEnsureWorldSlot / AnimEnsureAddedSlot): the object tables' used
// entries get theirs when the keys are sized, a slot past them when an
// object appears there or a reader fills it. A slot whose arrays are null
// holds no keys; every reader tests the pointer. A new slot's arrays start
// with the object's current placement (its start placement when there is
// no object), identity orientations and key numbers 0.
//
// A reader of stored key frames: AnimRelease when the record is present,
// set the counts, AnimAllocKeys(a, N), then for each stored world (added)
// record i AnimEnsureWorldSlot(a, i, nullptr) (AnimEnsureAddedSlot) and
// fill keys 0 to N of the slot's arrays.
//
// Everything here runs on the main thread.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CObject3D;
struct WOX;

enum {
    ANIM_SLOTS = 8192,       // world and added object slots
    ANIM_CUT_FLAGS = 8192,   // one cut flag per key
    ANIM_MAX_FRAMES = 8190,  // the last key the animation tools make (they mark the key after it)
    ANIM_LAST_STORED_KEY = ANIM_CUT_FLAGS - 1,  // the last key a stored chunk may hold: one per cut flag
    ANIM_DEFAULT_SPEED = 10,
};

struct AnimContainer {
    int32_t nKey;            // key now shown: the whole part of ANIM_DT ("KEY")
    int32_t nKeyMarked;      // key at the last scene update; not stored in files
    int32_t nKeysAllocated;  // frame count the key arrays were last sized for; 0 none
    int32_t present;         // 1 while key arrays are allocated
    float SavedZoom;         // scene camera distance at the last capture
    CVector SavedCamera;     // Camera at the last capture
    CVector SavedTarget;     // Target at the last capture
    CVector SavedOffset;     // Decalage at the last capture
    CVector StartPositions[ANIM_SLOTS];       // world objects, at the last capture
    CVector StartRotations[ANIM_SLOTS];       // degrees
    CVector AddedStartPositions[ANIM_SLOTS];  // added objects
    CVector AddedStartRotations[ANIM_SLOTS];  // degrees
    float *ZoomKeys;         // camera distance per key
    CVector *CameraKeys;
    CVector *TargetKeys;
    CVector *OffsetKeys;
    CVector *Positions[ANIM_SLOTS];                  // world position keys
    CVector *Rotations[ANIM_SLOTS];                  // world Euler keys, degrees
    CVector *AddedPositions[ANIM_SLOTS];
    CVector *AddedRotations[ANIM_SLOTS];             // degrees
    CQuaternion *AddedOrientations[ANIM_SLOTS];      // scalar first; composed with the Euler key
    float *SkeletonKeys[ANIM_SLOTS];  // world: skeleton key number (fraction blends)
    float *MorphKeys[ANIM_SLOTS];     // added: morph key number (fraction blends)
    uint8_t Cut[ANIM_CUT_FLAGS];      // non-zero: no interpolation from this key to the next
    int32_t nFrames;         // number of the last key ("NBFRAMES")
    int32_t Speed;           // keys per 1,000 sixtieths of a second ("SPEED")
    int32_t nLoops;          // wraps from the last key to key 0
    // Entries of every allocated key array (camera and slot arrays alike),
    // whatever the counts above say; 0 when none are allocated.
    int32_t nKeyEntries;
};

// The main scene's record, and the record the scene reader attaches to a
// scene that carries key frames but has none.
extern AnimContainer Anim;
extern AnimContainer anim_container_by_default;

// ---------------------------------------------------------------------------
// Storage of a record.

// Frees every key array (camera and slots) and clears the pointers;
// nKeyEntries becomes 0. Nothing else changes.
void AnimFreeKeys(AnimContainer *a);
// The release of the scene reader and the kills: AnimFreeKeys, then present
// 0, current key 0, allocated key count 0, speed 10.
void AnimRelease(AnimContainer *a);
// Frees the key arrays held, then allocates the four camera arrays with
// n + 1 entries (zeroed) and sets nKeyEntries; the slot arrays are left to
// AnimEnsure*Slot. False, nothing allocated, for n outside 0 to 8,191 or
// when memory runs out.
bool AnimAllocKeys(AnimContainer *a, int n);
// Makes sure that world (added) slot `slot` holds its key arrays, with
// nKeyEntries entries filled from `o` (its position, rotation) or, with no
// object, from the slot's start placement. True when the arrays exist after
// the call; false for a slot outside 0 to 8,191, with no keys allocated, or
// when memory runs out.
bool AnimEnsureWorldSlot(AnimContainer *a, int slot, const CObject3D *o);
bool AnimEnsureAddedSlot(AnimContainer *a, int slot, const CObject3D *o);
// The last key the arrays hold: nFrames, bounded by the entries allocated.
inline int LastKeyOf(const AnimContainer *a) {
    return a->nFrames < a->nKeyEntries - 1 ? a->nFrames : a->nKeyEntries - 1;
}

