// Editing of the main scene's key-frame record `Anim`: storing the scene's
// present state into one key, and filling the keys between the marked frame
// (nKeyMarked) and the current one (nKey) by interpolation. They work on the
// scene's current object (firstSelectedWorldObject), a world object or an
// added object as TOGGLE_ADDED chooses. Main thread only.
#pragma once

// The setters do nothing while the record holds no keys, while an
// animation runs (ANIM non-zero) or for a key number outside 0 to the last
// key held.
//
// Every world object's position and rotation into key n; every added
// object's position, a zero rotation and the quaternion of its rotation.
void ANIM_SetKey(int n);
// Skeleton key n of the current world object = KEYFRAMER_KEYNUM.
void ANIM_SetKeyKey(int n);
// Morph key n of the current added object = its current morph key.
void ANIM_SetMorphKey(int n);
// Distance, camera, target and offset keys n from the scene's camera.
void ANIM_SetCameraKey(int n);
// Distance and target keys n.
void ANIM_SetTargetKey(int n);

// Both fills need a frame count of at least 1, an existing current object
// and at least one key between the marked frame b and the current frame c
// (c - b >= 2); keys b and c keep their values. Both report
// "INTERPOLATION" through the tooltip, also when they filled nothing.
//
// The skeleton keys (world) or morph keys (added) of the current object.
void ANIM_InterpolKeyMorph();
// Every key of the current object; for an added object the objects linked
// below it (down to 15 links) follow, each keeping at every filled key the
// distance from its attachment point on its parent that it had at key b.
void ANIM_Interpol();
