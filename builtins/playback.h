// Animation playback: one frame of the key-frame player.
#pragma once

#include "core/maths.h"

struct AnimContainer;
struct WOX;

// One frame of the main scene: the visibility pass, the script's LOOP (while
// TAG_ANIM_EXECUTESCRIPT is set), then the key step on Anim. A one-shot
// animation (TAG_ANIM_SINGLE) that passes its last key stops the script
// (CLOSE runs while ANIM is still 1), clears ANIM and puts every object back
// at its start placement.
void ANIM_Play();
// The key step alone on ActualScene and the record it points at; the caller
// has put that scene's time into ANIM_DT. 1 when a one-shot animation has
// passed its last key (nothing applied), else 0.
int ANIM_PlayActual();

// The key step of a record on a scene (main_scene: the one-shot end stops
// the run; otherwise it only returns 1).
int AnimPlayKeys(AnimContainer *a, WOX *s, bool main_scene);
// out = RotationDegre(rot) x Mq(q) x Translation(pos) on an identity.
void AnimPlaceMatrix(CMatrix *out, const CVector &rot, const CQuaternion &q, const CVector &pos);
