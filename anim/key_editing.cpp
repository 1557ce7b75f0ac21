// Key editing of the main scene's record: the key setters and the two fills.
#include "anim/key_editing.h"

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "mesh/object3d.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/wox.h"

namespace {

// Links deeper than this below the current object are not followed.
const int LINK_DEPTH_FOLLOWED = 15;
// The correction from the top of the link tree down is repeated this often.
const int LINK_PASSES = 4;

// Guards both the setters and the fills: the key arrays may be indexed only while this holds. A
// frame count of 0 passes here; FillRange asks for at least 1 on its own.
bool HasKeys(const AnimContainer *a) { return a->present && a->nKeyEntries > 0 && a->nFrames >= 0; }

// A key number the setters may write.
bool SettableKey(int n) { return !ANIM && HasKeys(&Anim) && n >= 0 && n <= LastKeyOf(&Anim); }

// The index is checked against ANIM_SLOTS as well as the object count, because the record's tables
// end there. An empty place in the scene's list also gives null, so callers need one test for both
// cases.
CObject3D *WorldAt(int i) { return i >= 0 && i < Scene.nbObjects && i < ANIM_SLOTS ? Scene.objects[i] : nullptr; }
CObject3D *AddedAt(int i) {
    return i >= 0 && i < Scene.nbAddedObjects && i < ANIM_SLOTS ? Scene.addedObjects[i] : nullptr;
}

CVector Lerp(const CVector &p, const CVector &q, float a) { return p + (q - p) * a; }
float Lerp(float p, float q, float a) { return p + (q - p) * a; }

// Both quaternions arrive by value, so the Slerp call works on copies and the stored keys at b and
// c cannot be changed through the pointers.
CQuaternion Slerp(CQuaternion p, CQuaternion q, float a) {
    CQuaternion r;
    r.Slerp(&p, &q, a);
    return r;
}

// The marked and current frames when a fill may run on them: b >= 0,
// c - b >= 2, c within the keys held.
bool FillRange(int *b, int *c) {
    const AnimContainer *a = &Anim;
    if (!HasKeys(a) || a->nFrames < 1) return false;
    *b = a->nKeyMarked;
    *c = a->nKey;
    // With marked frame 10 and current frame 14 the fills get n = 4 and write keys 11, 12 and 13.
    // At 10 and 11 nothing lies between, and a marked frame after the current one gives a negative
    // difference; both are refused.
    return *b >= 0 && *c - *b >= 2 && *c <= LastKeyOf(a);
}

void Report() { TooltipMessage((char *)"INTERPOLATION"); }

// Point where added object `child` hangs from `parent` at key k: the
// parent's position key plus the stored offset turned by its orientation.
CVector Attachment(int parent, const CVector &offset, int k) {
    CMatrix m;
    m.Id();
    m.Mq(Anim.AddedOrientations[parent][k]);
    return Anim.AddedPositions[parent][k] + offset * m;
}

// Steps 2 and 3 of the added-object fill: the objects linked below d follow
// it, depth by depth.
void FollowLinks(int d, int b, int c) {
    AnimContainer *a = &Anim;
    const int count = Scene.nbAddedObjects < ANIM_SLOTS ? Scene.nbAddedObjects : ANIM_SLOTS;
    // Depths left from an earlier fill are cleared before TagAddedLink marks the links of d. An
    // object still at 0 is passed over, since the loop below starts at depth 1.
    for (int i = 0; i < count; i++)
        if (Scene.addedObjects[i]) Scene.addedObjects[i]->LinkDepth = 0;
    Scene.TagAddedLink(0, d);
    const int n = c - b;
    for (int i = 1; i < n; i++) {
        const int h = b + i;
        const float w = (float)i / (float)n;
        // The depths rise within a pass so that a parent is already placed at key h when the
        // objects hanging from it are corrected.
        for (int pass = 0; pass < LINK_PASSES; pass++)
            for (int depth = 1; depth <= LINK_DEPTH_FOLLOWED; depth++)
                for (int l = 0; l < count; l++) {
                    CObject3D *lo = Scene.addedObjects[l];
                    if (!lo || lo->LinkDepth != depth || !AnimEnsureAddedSlot(a, l, lo)) continue;
                    // Straight interpolation is only the first estimate. Repeating it in a later
                    // pass would throw away the positions corrected so far.
                    if (pass == 0) {
                        a->AddedPositions[l][h] = Lerp(a->AddedPositions[l][b], a->AddedPositions[l][c], w);
                        a->AddedRotations[l][h].Init(0.0f, 0.0f, 0.0f);
                        a->AddedOrientations[l][h] =
                            Slerp(a->AddedOrientations[l][b], a->AddedOrientations[l][c], w);
                    }
                    const int o = Ancestor(l);
                    if (!AddedAt(o) || !AnimEnsureAddedSlot(a, o, AddedAt(o))) continue;
                    const CVector v = Pivotfc(o, l);
                    const CVector Pb = Attachment(o, v, b);
                    const CVector Ph = Attachment(o, v, h);
                    // r is measured at key b, which this loop does not write, so each pass aims at
                    // the same distance. The object then slides along the line to its attachment
                    // point Ph: with r = 4 and a present distance of 10, it moves 6 units towards
                    // Ph.
                    const float r = (Pb - a->AddedPositions[l][b]).Norme();
                    CVector D = Ph - a->AddedPositions[l][h];
                    D.Normalise();
                    a->AddedPositions[l][h] = Ph - D * r;
                }
    }
}

}  // namespace

void ANIM_SetKey(int n) {
    if (!SettableKey(n)) return;
    AnimContainer *a = &Anim;
    for (int i = 0; i < Scene.nbObjects && i < ANIM_SLOTS; i++) {
        CObject3D *o = Scene.objects[i];
        if (!o || !AnimEnsureWorldSlot(a, i, o)) continue;
        a->Positions[i][n] = o->Coo;
        a->Rotations[i][n] = o->Rot;
    }
    for (int i = 0; i < Scene.nbAddedObjects && i < ANIM_SLOTS; i++) {
        CObject3D *o = Scene.addedObjects[i];
        if (!o || !AnimEnsureAddedSlot(a, i, o)) continue;
        a->AddedPositions[i][n] = o->Coo;
        // The orientation of an added object is kept in the quaternion; the angle key is zeroed,
        // and AnimGetKey goes through the quaternion when it applies the key.
        a->AddedRotations[i][n].Init(0.0f, 0.0f, 0.0f);
        CQuaternion q;
        q.Id();
        q.SetEuler(o->Rot.x, o->Rot.y, o->Rot.z);
        a->AddedOrientations[i][n] = q;
    }
}

void ANIM_SetKeyKey(int n) {
    if (!SettableKey(n)) return;
    const int d = Scene.firstSelectedWorldObject;
    CObject3D *o = WorldAt(d);
    if (!o || !AnimEnsureWorldSlot(&Anim, d, o)) return;
    // Stored as a float so that a fill may leave fractions between two keys; AnimGetKey cuts them
    // back to an integer.
    Anim.SkeletonKeys[d][n] = (float)KEYFRAMER_KEYNUM;
}

void ANIM_SetMorphKey(int n) {
    if (!SettableKey(n)) return;
    const int d = Scene.firstSelectedWorldObject;
    // The same selection index serves both object lists: here it is looked up among the added
    // objects, in ANIM_SetKeyKey among the world objects.
    CObject3D *o = AddedAt(d);
    if (!o || !AnimEnsureAddedSlot(&Anim, d, o)) return;
    Anim.MorphKeys[d][n] = (float)o->KeyFrom;
}

void ANIM_SetCameraKey(int n) {
    if (!SettableKey(n) || !Anim.CameraKeys) return;
    Anim.ZoomKeys[n] = Scene.CameraZoom;
    Anim.CameraKeys[n] = Camera;
    Anim.TargetKeys[n] = Target;
    Anim.OffsetKeys[n] = Decalage;
}

void ANIM_SetTargetKey(int n) {
    if (!SettableKey(n) || !Anim.TargetKeys) return;
    Anim.ZoomKeys[n] = Scene.CameraZoom;
    Anim.TargetKeys[n] = Target;
}

void ANIM_InterpolKeyMorph() {
    int b, c;
    AnimContainer *a = &Anim;
    const int d = Scene.firstSelectedWorldObject;
    if (FillRange(&b, &c)) {
        float *keys = nullptr;
        if (TOGGLE_ADDED) {
            if (CObject3D *o = AddedAt(d))
                if (AnimEnsureAddedSlot(a, d, o)) keys = a->MorphKeys[d];
        } else if (CObject3D *o = WorldAt(d)) {
            if (AnimEnsureWorldSlot(a, d, o)) keys = a->SkeletonKeys[d];
        }
        const int n = c - b;
        // Keys 0 at b and 8 at c with n = 4 give 2, 4 and 6 between them.
        if (keys)
            for (int f = 1; f < n; f++) keys[b + f] = keys[b] + (keys[c] - keys[b]) * (float)f * (1.0f / (float)n);
    }
    Report();
}

void ANIM_Interpol() {
    int b, c;
    AnimContainer *a = &Anim;
    const int d = Scene.firstSelectedWorldObject;
    if (FillRange(&b, &c)) {
        const int n = c - b;
        if (!TOGGLE_ADDED) {
            CObject3D *o = WorldAt(d);
            if (o && AnimEnsureWorldSlot(a, d, o))
                for (int i = 1; i < n; i++) {
                    const float w = (float)i / (float)n;
                    a->Positions[d][b + i] = Lerp(a->Positions[d][b], a->Positions[d][c], w);
                    a->Rotations[d][b + i] = Lerp(a->Rotations[d][b], a->Rotations[d][c], w);
                    a->SkeletonKeys[d][b + i] = Lerp(a->SkeletonKeys[d][b], a->SkeletonKeys[d][c], w);
                }
        } else {
            CObject3D *o = AddedAt(d);
            if (o && AnimEnsureAddedSlot(a, d, o)) {
                for (int i = 1; i < n; i++) {
                    const float w = (float)i / (float)n;
                    a->AddedPositions[d][b + i] = Lerp(a->AddedPositions[d][b], a->AddedPositions[d][c], w);
                    a->AddedRotations[d][b + i].Init(0.0f, 0.0f, 0.0f);
                    a->AddedOrientations[d][b + i] =
                        Slerp(a->AddedOrientations[d][b], a->AddedOrientations[d][c], w);
                    a->MorphKeys[d][b + i] = Lerp(a->MorphKeys[d][b], a->MorphKeys[d][c], w);
                }
                // Runs after the object's own keys are filled, because the attachment points of
                // the linked objects are computed from its positions and orientations at those
                // same keys.
                FollowLinks(d, b, c);
            }
        }
    }
    Report();
}
