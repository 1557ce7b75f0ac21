// Storage of the key-frame record: the camera arrays, the per-slot arrays
// allocated on first need, and their release.
#include "scene/keyframe_record.h"

#include "mesh/object3d.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Builds and frees a record's key arrays in two stages tied together by nKeyEntries. AnimAllocKeys
// drops what the record held, makes the camera arrays and sets that count; the two ensure
// functions then give a slot arrays of the same length, and refuse while the count is 0. A slot's
// arrays are replaced only as a complete set. Both records are globals and start zeroed, so a
// first AnimFreeKeys meets only null pointers.
AnimContainer Anim;
AnimContainer anim_container_by_default;

namespace {

// Takes the pointer by reference so that null is left behind; freeing the same member twice then
// does nothing.
template <typename T> void release(T *&p) {
    delete[] p;
    p = nullptr;
}

// Gives null instead of throwing when memory runs out, which the callers test. Floats come back
// unset, so each caller fills the whole array.
template <typename T> T *allocate(int n) { return new (std::nothrow) T[n]; }

}  // namespace

void AnimFreeKeys(AnimContainer *a) {
    release(a->ZoomKeys);
    release(a->CameraKeys);
    release(a->TargetKeys);
    release(a->OffsetKeys);
    for (int i = 0; i < ANIM_SLOTS; i++) {
        release(a->Positions[i]);
        release(a->Rotations[i]);
        release(a->SkeletonKeys[i]);
        release(a->AddedPositions[i]);
        release(a->AddedRotations[i]);
        release(a->AddedOrientations[i]);
        release(a->MorphKeys[i]);
    }
    a->nKeyEntries = 0;
}

// nFrames, nLoops, the cut flags and the start placements keep their values.
void AnimRelease(AnimContainer *a) {
    AnimFreeKeys(a);
    a->present = 0;
    a->nKey = 0;
    a->nKeysAllocated = 0;
    a->Speed = ANIM_DEFAULT_SPEED;
}

bool AnimAllocKeys(AnimContainer *a, int n) {
    AnimFreeKeys(a);
    // The old keys are already gone here, so a refused n leaves the record without keys. An n of
    // 100 gives 101 entries, for keys 0 to 100.
    if (n < 0 || n > ANIM_LAST_STORED_KEY) return false;
    const int m = n + 1;
    a->ZoomKeys = allocate<float>(m);
    a->CameraKeys = allocate<CVector>(m);
    a->TargetKeys = allocate<CVector>(m);
    a->OffsetKeys = allocate<CVector>(m);
    if (!a->ZoomKeys || !a->CameraKeys || !a->TargetKeys || !a->OffsetKeys) {
        AnimFreeKeys(a);
        return false;
    }
    std::memset(a->ZoomKeys, 0, sizeof(float) * m);
    std::memset(a->CameraKeys, 0, sizeof(CVector) * m);
    std::memset(a->TargetKeys, 0, sizeof(CVector) * m);
    std::memset(a->OffsetKeys, 0, sizeof(CVector) * m);
    a->nKeyEntries = m;
    return true;
}

bool AnimEnsureWorldSlot(AnimContainer *a, int slot, const CObject3D *o) {
    if (slot < 0 || slot >= ANIM_SLOTS || a->nKeyEntries <= 0) return false;
    // A slot holding only some of its arrays counts as unfilled, and all three are made anew.
    if (a->Positions[slot] && a->Rotations[slot] && a->SkeletonKeys[slot]) return true;
    const int m = a->nKeyEntries;
    CVector *p = allocate<CVector>(m);
    CVector *r = allocate<CVector>(m);
    float *s = allocate<float>(m);
    // The record is still untouched, so a failure leaves the slot as it was.
    if (!p || !r || !s) {
        delete[] p;
        delete[] r;
        delete[] s;
        return false;
    }
    const CVector pos = o ? o->Coo : a->StartPositions[slot];
    const CVector rot = o ? o->Rot : a->StartRotations[slot];
    for (int k = 0; k < m; k++) {
        p[k] = pos;
        r[k] = rot;
        s[k] = 0.0f;
    }
    release(a->Positions[slot]);
    release(a->Rotations[slot]);
    release(a->SkeletonKeys[slot]);
    a->Positions[slot] = p;
    a->Rotations[slot] = r;
    a->SkeletonKeys[slot] = s;
    return true;
}

bool AnimEnsureAddedSlot(AnimContainer *a, int slot, const CObject3D *o) {
    if (slot < 0 || slot >= ANIM_SLOTS || a->nKeyEntries <= 0) return false;
    if (a->AddedPositions[slot] && a->AddedRotations[slot] && a->AddedOrientations[slot] &&
        a->MorphKeys[slot])
        return true;
    const int m = a->nKeyEntries;
    CVector *p = allocate<CVector>(m);
    CVector *r = allocate<CVector>(m);
    CQuaternion *q = allocate<CQuaternion>(m);
    float *s = allocate<float>(m);
    if (!p || !r || !q || !s) {
        delete[] p;
        delete[] r;
        delete[] q;
        delete[] s;
        return false;
    }
    const CVector pos = o ? o->Coo : a->AddedStartPositions[slot];
    const CVector rot = o ? o->Rot : a->AddedStartRotations[slot];
    for (int k = 0; k < m; k++) {
        p[k] = pos;
        r[k] = rot;
        q[k].Id();
        s[k] = 0.0f;
    }
    release(a->AddedPositions[slot]);
    release(a->AddedRotations[slot]);
    release(a->AddedOrientations[slot]);
    release(a->MorphKeys[slot]);
    a->AddedPositions[slot] = p;
    a->AddedRotations[slot] = r;
    a->AddedOrientations[slot] = q;
    a->MorphKeys[slot] = s;
    return true;
}
