// The fixed reset lists of a scene run: after a scene load (InitScene, in
// anim_script.h), at the start of a run and at its stop, so that every run
// of a scene starts from the same state and leaves nothing behind.
#pragma once

struct CObject3D;
struct WOX;

// The start list, the first part of StartScriptAnim.
void SceneRunStartResets();
// The stop list after CLOSE and the freeing of images and windows (it ends
// with StopScriptAnimBasic).
void SceneRunStopResets();
// Index of the first added object of the scene whose name is exactly
// `name`, or -1.
int SceneFindAdded(const WOX *scene, const char *name);
// The object's local bounds: the smallest and largest of its calculated
// vertex positions per axis (from +1,000,000 and -1,000,000, so an object
// without vertices keeps those), minus its position.
void SetLocalBounds(CObject3D *o);
// The object's eight per-pass effects none and their numbers -1.
void ResetShaderContext(CObject3D *o);
