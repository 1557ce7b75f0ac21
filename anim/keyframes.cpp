// The key-frame store: sizing the key arrays, capturing the camera and the
// start placements, filling every key from the scene, applying one key, and
// the default camera.
#include "anim/anim.h"

#include "anim/animation_time.h"
#include "mesh/matrix_eulers.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "scene/frame_state.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <cmath>
#include <cstring>
#include <new>

// While this is 0, AnimGetKey leaves the camera, its target, offset and zoom as they are and
// applies the object keys alone.
int32_t TAG_ANIM_CAMERA = 0;
int32_t INDEX_FLAG_OBJECT = -1;
int32_t INDEX_ADDED_FLAG_OBJECT = -1;
int32_t FLAG_NEWOBJECT = 0;
char Text_comment[4096];
char Text_script_anim[SCRIPT_TEXT_SIZE];

namespace {

// Clamped to the range 0 to ANIM_SLOTS, so loops over the scene's objects stay inside the record's
// tables whatever count the scene gives.
int WorldCount(const WOX *s) {
    int n = s->nbObjects;
    return n < 0 ? 0 : (n > ANIM_SLOTS ? ANIM_SLOTS : n);
}

int AddedCount(const WOX *s) {
    int n = s->nbAddedObjects;
    return n < 0 ? 0 : (n > ANIM_SLOTS ? ANIM_SLOTS : n);
}

CQuaternion EulerQuaternion(const CVector &r) {
    CQuaternion q;
    q.Id();
    q.SetEuler(r.x, r.y, r.z);
    return q;
}

// Allocates the slots of every existing object (keys present).
bool EnsureSceneSlots(AnimContainer *a, WOX *s) {
    // In both loops the slot call stands before "&& ok", so a failed slot lowers the result but
    // does not stop the later slots from being tried.
    bool ok = true;
    for (int i = 0; i < WorldCount(s); i++)
        ok = AnimEnsureWorldSlot(a, i, s->objects[i]) && ok;
    for (int i = 0; i < AddedCount(s); i++)
        ok = AnimEnsureAddedSlot(a, i, s->addedObjects[i]) && ok;
    return ok;
}

void CameraKeysFromSaved(AnimContainer *a) {
    if (!a->CameraKeys) return;
    const int last = a->nKeyEntries - 1;
    for (int k = 0; k <= last; k++) {
        a->ZoomKeys[k] = a->SavedZoom;
        a->CameraKeys[k] = a->SavedCamera;
        a->TargetKeys[k] = a->SavedTarget;
        a->OffsetKeys[k] = a->SavedOffset;
    }
}


// The key arrays of one resize, built aside so that a failed allocation
// leaves the record as it was.
struct NewArrays {
    float *zoom = nullptr;
    CVector *camera = nullptr, *target = nullptr, *offset = nullptr;
    CVector **pos = nullptr, **rot = nullptr, **apos = nullptr, **arot = nullptr;
    CQuaternion **orient = nullptr;
    float **skel = nullptr, **morph = nullptr;

    // Works on a half-built set: tables that were not allocated are skipped, and slots not reached
    // are null, which delete[] accepts. The slots' arrays go before the tables that hold their
    // pointers.
    void FreeAll() {
        delete[] zoom;
        delete[] camera;
        delete[] target;
        delete[] offset;
        for (int i = 0; i < ANIM_SLOTS; i++) {
            if (pos) delete[] pos[i];
            if (rot) delete[] rot[i];
            if (skel) delete[] skel[i];
            if (apos) delete[] apos[i];
            if (arot) delete[] arot[i];
            if (orient) delete[] orient[i];
            if (morph) delete[] morph[i];
        }
        delete[] pos;
        delete[] rot;
        delete[] skel;
        delete[] apos;
        delete[] arot;
        delete[] orient;
        delete[] morph;
    }
};

// ok is only ever lowered, so one flag can collect a whole run of allocations. Floats come back
// uninitialised, so the caller has to write every entry.
template <typename T> T *Alloc(int n, bool &ok) {
    T *p = new (std::nothrow) T[n];
    if (!p) ok = false;
    return p;
}

template <typename T> T **Table(bool &ok) {
    // The empty parentheses set every slot pointer to null, which FreeAll and the fill loops rely
    // on to tell unused slots.
    T **p = new (std::nothrow) T *[ANIM_SLOTS]();
    if (!p) ok = false;
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------

void AnimCaptureCamera(AnimContainer *a, WOX *s) {
    a->SavedCamera = Camera;
    a->SavedTarget = Target;
    a->SavedOffset = Decalage;
    a->SavedZoom = s->CameraZoom;
}

// An empty place in the scene's list keeps the start placement recorded earlier.
void AnimCaptureObjects(AnimContainer *a, WOX *s) {
    for (int i = 0; i < WorldCount(s); i++) {
        if (!s->objects[i]) continue;
        a->StartPositions[i] = s->objects[i]->Coo;
        a->StartRotations[i] = s->objects[i]->Rot;
    }
    for (int i = 0; i < AddedCount(s); i++) {
        if (!s->addedObjects[i]) continue;
        a->AddedStartPositions[i] = s->addedObjects[i]->Coo;
        a->AddedStartRotations[i] = s->addedObjects[i]->Rot;
    }
}

void AnimRestoreStart(AnimContainer *a, WOX *s) {
    for (int i = 0; i < WorldCount(s); i++) {
        if (!s->objects[i]) continue;
        s->objects[i]->Coo = a->StartPositions[i];
        s->objects[i]->Rot = a->StartRotations[i];
    }
    for (int i = 0; i < AddedCount(s); i++) {
        if (!s->addedObjects[i]) continue;
        s->addedObjects[i]->Coo = a->AddedStartPositions[i];
        s->addedObjects[i]->Rot = a->AddedStartRotations[i];
    }
}

bool AnimSetNbFrames(AnimContainer *a, WOX *s, int n) {
    if (n < 0 || n > ANIM_MAX_FRAMES) return false;
    // The first sizing fills the object keys from the start placements, so these have to be
    // captured before the arrays are filled. On a later resize the recorded start placements stay
    // as they are.
    if (!a->present) {
        AnimCaptureCamera(a, s);
        AnimCaptureObjects(a, s);
    }
    if (n == 0) {
        AnimFreeKeys(a);
        a->nKeysAllocated = 0;
        a->present = 0;
        return true;
    }
    // n frames need n + 1 keys, since the last frame ends on a key of its own: n = 100 gives keys
    // 0 to 100.
    const int m = n + 1;
    const bool first = !a->present || a->nKeyEntries <= 0;
    // Keys of the old arrays: 0 to old (their last entry).
    const int old = first ? -1 : a->nKeyEntries - 1;
    // Grown keys repeat key a - 1 of the old count a (key 0 when a is 0).
    int repeat = a->nKeysAllocated - 1;
    // For an old count of 10 the old keys run from 0 to 10 and repeat is 9: growing to 20 copies
    // keys 0 to 10 and fills 11 to 20 from key 9. When shrinking to 5, keys 0 to 5 are copied and
    // repeat goes unused.
    if (repeat > old) repeat = old;
    if (repeat < 0) repeat = 0;

    NewArrays na;
    bool ok = true;
    na.zoom = Alloc<float>(m, ok);
    na.camera = Alloc<CVector>(m, ok);
    na.target = Alloc<CVector>(m, ok);
    na.offset = Alloc<CVector>(m, ok);
    na.pos = Table<CVector>(ok);
    na.rot = Table<CVector>(ok);
    na.skel = Table<float>(ok);
    na.apos = Table<CVector>(ok);
    na.arot = Table<CVector>(ok);
    na.orient = Table<CQuaternion>(ok);
    na.morph = Table<float>(ok);
    const int nw = WorldCount(s), nadd = AddedCount(s);
    // Testing ok in the loop condition keeps a failed table from being indexed: the body is
    // entered only when every table exists.
    for (int i = 0; ok && i < ANIM_SLOTS; i++) {
        // A slot gets arrays when an object uses it or it held keys before.
        if (i < nw || (!first && a->Positions[i])) {
            // The arrays of a slot are made as a set, which is why later code tests Positions or
            // AddedPositions alone before using the others.
            na.pos[i] = Alloc<CVector>(m, ok);
            na.rot[i] = Alloc<CVector>(m, ok);
            na.skel[i] = Alloc<float>(m, ok);
        }
        if (i < nadd || (!first && a->AddedPositions[i])) {
            na.apos[i] = Alloc<CVector>(m, ok);
            na.arot[i] = Alloc<CVector>(m, ok);
            na.orient[i] = Alloc<CQuaternion>(m, ok);
            na.morph[i] = Alloc<float>(m, ok);
        }
    }
    if (!ok) {
        na.FreeAll();
        return false;
    }

    if (first) {
        // Raised only now that all the arrays exist, because other functions take it as leave to
        // use the keys.
        a->present = 1;
        std::memset(na.zoom, 0, sizeof(float) * m);
        std::memset(na.camera, 0, sizeof(CVector) * m);
        std::memset(na.target, 0, sizeof(CVector) * m);
        std::memset(na.offset, 0, sizeof(CVector) * m);
        for (int i = 0; i < ANIM_SLOTS; i++) {
            for (int k = 0; na.pos[i] && k < m; k++) {
                na.pos[i][k] = a->StartPositions[i];
                na.rot[i][k] = a->StartRotations[i];
                na.skel[i][k] = 0.0f;
            }
            for (int k = 0; na.apos[i] && k < m; k++) {
                na.apos[i][k] = a->AddedStartPositions[i];
                na.arot[i][k] = a->AddedStartRotations[i];
                na.orient[i][k].Id();
                na.morph[i][k] = 0.0f;
            }
        }
    } else {
        // Entry k of the new arrays: old key k when it exists, else old key
        // `repeat`. A slot without old keys starts from its start placement.
        auto src = [&](int k) { return k <= old ? k : repeat; };
        for (int k = 0; k < m; k++) {
            const int j = src(k);
            na.zoom[k] = a->ZoomKeys[j];
            na.camera[k] = a->CameraKeys[j];
            na.target[k] = a->TargetKeys[j];
            na.offset[k] = a->OffsetKeys[j];
        }
        for (int i = 0; i < ANIM_SLOTS; i++) {
            if (na.pos[i]) {
                for (int k = 0; k < m; k++) {
                    const int j = src(k);
                    if (a->Positions[i]) {
                        na.pos[i][k] = a->Positions[i][j];
                        na.rot[i][k] = a->Rotations[i][j];
                        na.skel[i][k] = a->SkeletonKeys[i][j];
                    } else {
                        na.pos[i][k] = a->StartPositions[i];
                        na.rot[i][k] = a->StartRotations[i];
                        na.skel[i][k] = 0.0f;
                    }
                }
            }
            if (na.apos[i]) {
                for (int k = 0; k < m; k++) {
                    const int j = src(k);
                    if (a->AddedPositions[i]) {
                        na.apos[i][k] = a->AddedPositions[i][j];
                        na.arot[i][k] = a->AddedRotations[i][j];
                        na.orient[i][k] = a->AddedOrientations[i][j];
                        na.morph[i][k] = a->MorphKeys[i][j];
                    } else {
                        na.apos[i][k] = a->AddedStartPositions[i];
                        na.arot[i][k] = a->AddedStartRotations[i];
                        na.orient[i][k].Id();
                        na.morph[i][k] = 0.0f;
                    }
                }
            }
        }
    }

    // The old arrays can go only after the copying above has read them, and must go before their
    // pointers are overwritten below, or they would be lost unfreed.
    AnimFreeKeys(a);
    a->ZoomKeys = na.zoom;
    a->CameraKeys = na.camera;
    a->TargetKeys = na.target;
    a->OffsetKeys = na.offset;
    for (int i = 0; i < ANIM_SLOTS; i++) {
        a->Positions[i] = na.pos[i];
        a->Rotations[i] = na.rot[i];
        a->SkeletonKeys[i] = na.skel[i];
        a->AddedPositions[i] = na.apos[i];
        a->AddedRotations[i] = na.arot[i];
        a->AddedOrientations[i] = na.orient[i];
        a->MorphKeys[i] = na.morph[i];
    }
    // Only the tables are released: the arrays they pointed to now belong to the record, so
    // calling FreeAll here would destroy the new keys.
    delete[] na.pos;
    delete[] na.rot;
    delete[] na.skel;
    delete[] na.apos;
    delete[] na.arot;
    delete[] na.orient;
    delete[] na.morph;
    a->nKeyEntries = m;
    a->nKeysAllocated = n;
    a->nFrames = n;
    return true;
}

void AnimGetKey(AnimContainer *a, WOX *s, int n) {
    if (!a->present || a->nKeyEntries <= 0 || ANIM) return;
    if (n < 0) {
        AnimRestoreStart(a, s);
        return;
    }
    if (n >= a->nKeyEntries) return;
    if (TAG_ANIM_CAMERA && a->CameraKeys) {
        Camera = a->CameraKeys[n];
        Target = a->TargetKeys[n];
        Decalage = a->OffsetKeys[n];
        s->CameraZoom = a->ZoomKeys[n];
    }
    for (int i = 0; i < WorldCount(s); i++) {
        CObject3D *o = s->objects[i];
        // An object that has no arrays yet gets them here; when that fails it is left where it is.
        if (!o || !AnimEnsureWorldSlot(a, i, o)) continue;
        o->Coo = a->Positions[i][n];
        o->Rot = a->Rotations[i][n];
        CTree *t = s->skeletons[i];
        if (t) {
            // Fills leave fractions, and the cast drops them: 2.75 reads skeleton key 2. The range
            // test keeps numbers outside the skeleton's keys from reaching ReadKey.
            const int key = (int)a->SkeletonKeys[i][n];
            if (key >= 0 && key < SKELETON_KEYS) {
                t->ReadKey(key);
                if (i == s->firstSelectedWorldObject) KEYFRAMER_KEYNUM = key;
            }
        }
    }
    for (int i = 0; i < AddedCount(s); i++) {
        CObject3D *o = s->addedObjects[i];
        if (!o || !AnimEnsureAddedSlot(a, i, o)) continue;
        o->Coo = a->AddedPositions[i][n];
        // The order matters: Rot takes the stored angles, the conversion then gets the
        // quaternion's matrix together with the object, and World is built from Rot as it stands
        // after that call. Since ANIM_SetKey stores zero angles, skipping the conversion would
        // lose the orientation.
        o->Rot = a->AddedRotations[i][n];
        CMatrix q;
        q.Id();
        q.Mq(a->AddedOrientations[i][n]);
        ConvertMatrixToEulers(q, o);
        o->World.Id();
        o->World.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
        o->World.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
        o->MatrixMode = 512;
    }
}

// ---------------------------------------------------------------------------

void ANIM_Init() {
    // Meant for a record that owns nothing: once keys exist, nulling the pointers here would leak
    // the arrays. ANIM_Kill is the way to empty a record in use.
    AnimContainer *a = &Anim;
    a->nLoops = 0;
    a->present = 0;
    a->nKey = 0;
    a->nKeyMarked = 0;
    std::memset(a->Cut, 0, sizeof(a->Cut));
    a->nFrames = 0;
    a->Speed = ANIM_DEFAULT_SPEED;
    // Forgets the pointers (nothing to free at program start).
    a->ZoomKeys = nullptr;
    a->CameraKeys = a->TargetKeys = a->OffsetKeys = nullptr;
    for (int i = 0; i < ANIM_SLOTS; i++) {
        a->Positions[i] = a->Rotations[i] = nullptr;
        a->AddedPositions[i] = a->AddedRotations[i] = nullptr;
        a->AddedOrientations[i] = nullptr;
        a->SkeletonKeys[i] = nullptr;
        a->MorphKeys[i] = nullptr;
    }
    a->nKeyEntries = 0;
}

bool ANIM_SetNbFrames(int n) { return AnimSetNbFrames(&Anim, &Scene, n); }

void SetCamera() {
    // k turns angle units into radians: 4096 units make a full turn, so 1024 are a quarter.
    const float k = 0.0015339808f;
    WOX *s = &Scene;
    // The lower limit is written back to the scene itself, whichever branch follows, so a zoom of
    // 0.2 becomes 0.5 for later readers too.
    if (s->CameraZoom < 0.5f) s->CameraZoom = 0.5f;
    if (CameraPosition) {
        const float a = XCameraPosition * k, b = YCameraPosition * k, r = ZoomCameraPosition;
        Camera.Init(sinf(a) * cosf(b) * r, sinf(b) * r, cosf(a) * cosf(b) * r);
    } else {
        const float a = (float)s->CameraXDep * k, b = (float)s->CameraYDep * k;
        const float r = s->CameraZoom < 0.5f ? 0.5f : s->CameraZoom;
        Camera.Init(sinf(a) * r * cosf(b), sinf(b) * r, cosf(a) * r * cosf(b));
    }
}

namespace {

// Shared by ANIM_Kill and ANIM_KillReset, which differ only in whether the objects move back.
// Freeing the keys first does not matter for that: the start placements are kept apart from the
// key arrays and are captured even when there are none.
void Kill(bool restore) {
    AnimContainer *a = &Anim;
    WOX *s = &Scene;
    std::memset(a->Cut, 0, sizeof(a->Cut));
    a->present = 0;
    a->nKey = 0;
    AnimFreeKeys(a);
    Decalage.Init(0.0f, 0.0f, 0.0f);
    // These settings have to stand before SetCamera reads them. With CameraPosition 0 they mean 45
    // degrees round and -11.25 degrees of height at distance 15, which puts Camera at about (10.4,
    // -2.9, 10.4).
    s->CameraXDep = 512;
    s->CameraYDep = -128;
    s->CameraZoom = 15.0f;
    Target.Init(0.0f, 0.0f, 0.0f);
    SetCamera();
    a->SavedCamera = Camera;
    a->SavedTarget = Target;
    if (restore) AnimRestoreStart(a, s);
    a->nKeysAllocated = 0;
    a->nFrames = 0;
    a->nKey = 0;
    a->nKeyMarked = 0;
    a->Speed = ANIM_DEFAULT_SPEED;
}

}  // namespace

void ANIM_Kill() { Kill(true); }
void ANIM_KillReset() { Kill(false); }

void ANIM_Reset() {
    AnimContainer *a = &Anim;
    WOX *s = &Scene;
    if (!a->present) return;
    a->nLoops = 0;
    std::memset(a->Cut, 0, sizeof(a->Cut));
    AnimCaptureCamera(a, s);
    CameraKeysFromSaved(a);
    AnimCaptureObjects(a, s);
    // Objects that joined since the last sizing get their arrays before the fill. The result can
    // be ignored, as the loop below tests each slot.
    EnsureSceneSlots(a, s);
    const int last = LastKeyOf(a);
    // The loop runs over all slots rather than the scene's count, so a slot that still holds keys
    // of an object no longer counted is reset too, to the start placement last recorded for it.
    for (int i = 0; i < ANIM_SLOTS; i++) {
        if (a->Positions[i]) {
            for (int k = 0; k <= last; k++) {
                a->Positions[i][k] = a->StartPositions[i];
                a->Rotations[i][k] = a->StartRotations[i];
                a->SkeletonKeys[i][k] = 0.0f;
            }
        }
        if (a->AddedPositions[i]) {
            const CQuaternion q = EulerQuaternion(a->AddedStartRotations[i]);
            for (int k = 0; k <= last; k++) {
                a->AddedPositions[i][k] = a->AddedStartPositions[i];
                a->AddedRotations[i][k].Init(0.0f, 0.0f, 0.0f);
                a->AddedOrientations[i][k] = q;
                a->MorphKeys[i][k] = 0.0f;
            }
        }
    }
}

void ANIM_ResetCamera() {
    AnimContainer *a = &Anim;
    if (!a->present) return;
    a->nLoops = 0;
    // Nothing is captured here: the keys get the camera saved last, not the present one.
    CameraKeysFromSaved(a);
}

void ANIM_Start() {
    FLAG_NEWOBJECT = 0;
    // Renews the start placements alone; the keys keep their values.
    if (Anim.nFrames > 0) AnimCaptureObjects(&Anim, &Scene);
}

void ANIM_StartAndReset() {
    AnimContainer *a = &Anim;
    WOX *s = &Scene;
    FLAG_NEWOBJECT = 0;
    AnimCaptureObjects(a, s);
    if (a->nFrames >= 1 && a->present) {
        const int last = LastKeyOf(a);
        // Keys before the current one are left alone: with current key 30 and last key 100, keys
        // 30 to 100 are written and 0 to 29 keep what they held.
        int from = a->nKey < 0 ? 0 : a->nKey;
        // An index still at -1 (no new object marked) starts at object 0.
        const int firstAdded = INDEX_ADDED_FLAG_OBJECT < 0 ? 0 : INDEX_ADDED_FLAG_OBJECT;
        // With the index at 5 and 7 added objects, objects 5 and 6 are keyed; an index at or past
        // the count keys none.
        for (int i = firstAdded; i < AddedCount(s); i++) {
            CObject3D *o = s->addedObjects[i];
            if (!o || !AnimEnsureAddedSlot(a, i, o)) continue;
            a->AddedStartPositions[i] = o->Coo;
            a->AddedStartRotations[i] = o->Rot;
            const CQuaternion q = EulerQuaternion(o->Rot);
            for (int k = from; k <= last; k++) {
                a->AddedPositions[i][k] = o->Coo;
                a->AddedRotations[i][k].Init(0.0f, 0.0f, 0.0f);
                a->AddedOrientations[i][k] = q;
                a->MorphKeys[i][k] = 0.0f;
            }
        }
        const int firstWorld = INDEX_FLAG_OBJECT < 0 ? 0 : INDEX_FLAG_OBJECT;
        for (int i = firstWorld; i < WorldCount(s); i++) {
            CObject3D *o = s->objects[i];
            if (!o || !AnimEnsureWorldSlot(a, i, o)) continue;
            a->StartPositions[i] = o->Coo;
            a->StartRotations[i] = o->Rot;
            for (int k = from; k <= last; k++) {
                a->Positions[i][k] = o->Coo;
                a->Rotations[i][k] = o->Rot;
                a->SkeletonKeys[i][k] = 0.0f;
            }
        }
    }
    TooltipMessage((char *)"UPDATE ANIMATION");
}

void SetAnimUpdate() {
    AnimContainer *a = &Anim;
    WOX *s = &Scene;
    // strncpy writes no terminator when the source fills the space, hence the explicit zero in the
    // last byte. The script below is handled alike, and an absent script becomes empty text.
    std::strncpy(Text_comment, s->Comment, sizeof(Text_comment) - 1);
    Text_comment[sizeof(Text_comment) - 1] = 0;
    if (s->ScriptText) {
        std::strncpy(Text_script_anim, s->ScriptText, SCRIPT_TEXT_SIZE - 1);
        Text_script_anim[SCRIPT_TEXT_SIZE - 1] = 0;
    } else {
        Text_script_anim[0] = 0;
    }
    // A set flag means that the object keys and start placements already in the record are kept,
    // and the objects may be moved to match them. Clearing it makes the next call take the other
    // branch unless it is set again.
    if (s->AnimationFilled) {
        s->AnimationFilled = 0;
        if (s->Header.animKind == 1) {
            AnimCaptureCamera(a, s);
            CameraKeysFromSaved(a);
        }
        if (s->AnimPlayed) {
            for (int i = 0; i < WorldCount(s); i++) {
                if (!s->objects[i]) continue;
                s->objects[i]->Coo = a->StartPositions[i];
                s->objects[i]->Rot = a->StartRotations[i];
                s->WorldAnimated[i] = 1;
                s->WorldVisible[i] = 1;
            }
            for (int i = 0; i < AddedCount(s); i++) {
                CObject3D *o = s->addedObjects[i];
                if (!o) continue;
                o->Coo = a->AddedStartPositions[i];
                o->Rot = a->AddedStartRotations[i];
                s->AddedVisible[i] =
                    (std::strcmp(o->Name, "TAG") == 0 || std::strcmp(o->Name, "NAV") == 0) ? 0 : 1;
                s->AddedAnimated[i] = 1;
            }
            LEVELEDIT_TIME_DT = 1.0f;
            ANIM_DT = 0.0f;
        }
    } else {
        // In this branch the scene is the source: camera and start placements are captured from it
        // even without keys, and where keys exist their positions are then overwritten from that
        // capture.
        AnimCaptureCamera(a, s);
        AnimCaptureObjects(a, s);
        if (a->present) {
            CameraKeysFromSaved(a);
            EnsureSceneSlots(a, s);
            const int last = LastKeyOf(a);
            for (int i = 0; i < ANIM_SLOTS; i++) {
                for (int k = 0; a->Positions[i] && k <= last; k++) {
                    a->Positions[i][k] = a->StartPositions[i];
                    a->Rotations[i][k] = a->StartRotations[i];
                    a->SkeletonKeys[i][k] = 0.0f;
                }
                for (int k = 0; a->AddedPositions[i] && k <= last; k++) {
                    a->AddedPositions[i][k] = a->AddedStartPositions[i];
                    a->AddedRotations[i][k] = a->AddedStartRotations[i];
                    a->AddedOrientations[i][k].Id();
                    a->MorphKeys[i][k] = 0.0f;
                }
            }
        }
    }
    // Marked and current frame coincide after a load, so FillRange refuses until they are at least
    // two apart.
    a->nKeyMarked = a->nKey;
    TimeInit();
}

void ANIM_GetKey(int n) { AnimGetKey(&Anim, &Scene, n); }

void ANIM_Precalc() {}
