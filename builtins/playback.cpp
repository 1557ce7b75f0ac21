// Animation playback: one frame of the key-frame player. The scene script's
// LOOP runs first, then the time advances and the keys around it are applied
// to the camera, the world objects with their skeletons and the added
// objects with their orientations and morphs.
#include "anim/anim.h"

#include "anim/animation_time.h"
#include "mesh/object3d.h"
#include "scene/frame_state.h"
#include "scene/scene_passes.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/anim_script.h"
#include "builtins/playback.h"
#include "builtins/scene_script_state.h"

#include <cmath>


namespace {

// Cut flag of key k; keys outside the table are not cuts.
inline int CutAt(const AnimContainer *a, long k) {
    return (k >= 0 && k < ANIM_CUT_FLAGS) ? a->Cut[k] : 0;
}

inline CVector Lerp(const CVector &a, const CVector &b, float u) {
    return MakeVector(a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), a.z + u * (b.z - a.z));
}

// Whole part toward zero of a time or a key number, kept inside the int
// range so that a wild value set by a script cannot overflow.
inline long Trunc(float t) {
    if (!(t > -2.0e9f)) return -2000000000L;
    if (t > 2.0e9f) return 2000000000L;
    return (long)t;
}

// Blends between keys k1 and k2 of a key pair: neighbouring keys blend along
// the interpolated key number, others directly by u.
template <typename Apply>
void BlendKeys(float k1, float k2, float u, Apply apply) {
    const long a = Trunc(k1), b = Trunc(k2);
    if (a == b || a == b + 1 || a + 1 == b) {
        const float s = k1 + u * (k2 - k1);
        const long si = Trunc(s);
        apply((int)si, (int)si + 1, s - (float)si);
    } else {
        apply((int)a, (int)b, u);
    }
}

// CQuaternion::Slerp in single precision: linear where a and b are within
// SMALLF, towards -b with the angle of a negative dot product, through the
// quarter turn (b.z, -b.y, b.x, -b.s) when they are nearly opposite;
// normalised.
inline void Slerp(CQuaternion *out, const CQuaternion &a, const CQuaternion &b, float t) {
    const float d = a.s * b.s + a.x * b.x + a.y * b.y + a.z * b.z;
    const double small = (double)SMALLF;
    CQuaternion o = b;
    float k0, k1;
    if (d >= 0.0f && 1.0 - (double)d <= small) {
        k0 = 1.0f - t;
        k1 = t;
    } else if (d >= 0.0f || 1.0 + (double)d > small) {
        const float omega = acosf(d);
        const float so = 1.0f / sinf(omega);
        k0 = sinf((1.0f - t) * omega) * so;
        k1 = sinf(t * omega) * so;
        if (d < 0.0f) k1 = -k1;
    } else {
        o.Init(b.z, -b.y, b.x, -b.s);
        k0 = sinf((1.0f - t) * 1.5707964f);
        k1 = -sinf(t * 1.5707964f);
    }
    float s = k0 * a.s + k1 * o.s, x = k0 * a.x + k1 * o.x;
    float y = k0 * a.y + k1 * o.y, z = k0 * a.z + k1 * o.z;
    const float n = sqrtf(s * s + x * x + y * y + z * z);
    const float inv = n > 0.0f ? 1.0f / n : 0.0f;
    out->Init(s * inv, x * inv, y * inv, z * inv);
}

}  // namespace

void AnimPlaceMatrix(CMatrix *out, const CVector &rot, const CQuaternion &q, const CVector &pos) {
    // RotationDegre(rot), then Mq(q), then Translation(pos) on an identity,
    // with the zero terms of the 4 x 4 products left out.
    const float k = 0.017453292f;
    const float x = rot.x * k, y = rot.y * k, z = rot.z * k;
    float cx, sx, cy, sy, cz, sz;
    sincosf(x, &sx, &cx);
    sincosf(y, &sy, &cy);
    sincosf(z, &sz, &cz);
    float r[9];
    r[0] = cz * cy;                 r[1] = -cy * sz;                r[2] = sy;
    r[3] = sz * cx + cz * sy * sx;  r[4] = cz * cx - sy * sx * sz;  r[5] = -sx * cy;
    r[6] = sz * sx - cz * sy * cx;  r[7] = cz * sx + sy * cx * sz;  r[8] = cy * cx;
    const float s = q.s, qx = q.x, qy = q.y, qz = q.z;
    float m[9];
    m[0] = 1.0f - 2.0f * (qy * qy + qz * qz);
    m[1] = 2.0f * (qx * qy + s * qz);
    m[2] = 2.0f * (qx * qz - s * qy);
    m[3] = 2.0f * (qx * qy - s * qz);
    m[4] = 1.0f - 2.0f * (qx * qx + qz * qz);
    m[5] = 2.0f * (qy * qz + s * qx);
    m[6] = 2.0f * (qx * qz + s * qy);
    m[7] = 2.0f * (qy * qz - s * qx);
    m[8] = 1.0f - 2.0f * (qx * qx + qy * qy);
    float *o = out->m;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            o[i * 4 + j] = r[i * 3] * m[j] + r[i * 3 + 1] * m[3 + j] + r[i * 3 + 2] * m[6 + j];
        o[i * 4 + 3] = 0.0f;
    }
    o[12] = pos.x;
    o[13] = pos.y;
    o[14] = pos.z;
    o[15] = 1.0f;
}

int AnimPlayKeys(AnimContainer *a, WOX *s, bool main_scene) {
    if (!a->present || a->nKeyEntries <= 0) return 0;
    const int frames = LastKeyOf(a);

    // Time.
    const long f = Trunc(ANIM_DT);
    a->nKey = (int32_t)f;
    float t;
    if (CutAt(a, f) && CutAt(a, f + 1) != 1)
        t = (float)(f + 1);
    else
        t = ANIM_DT + (LEVELEDIT_TIME_DT * 0.001f) * (float)a->Speed;
    ANIM_DT = t;

    // One-shot end.
    if (t > (float)frames && TAG_ANIM_SINGLE == 1) {
        if (!main_scene) return 1;
        if (TAG_ANIM_EXECUTESCRIPT) StopScriptAnim();
        ANIM_DT = 0.0f;
        ANIM = 0;
        s->AnimPlayed = 0;
        a->nKey = 0;
        a->nKeyMarked = 0;
        AnimGetKey(a, s, -1);
        return 1;
    }

    // Wrap, at most once a frame.
    const int N = frames + 1;
    if (t > (float)N) {
        t -= (float)N;
        ANIM_DT = t;
        a->nLoops++;
    }
    const long i = Trunc(t);
    const int e = (int)(((i % N) + N) % N);
    const int g = (e + 1) % N;
    const float u = t - (float)i;
    const bool cut = CutAt(a, e) != 0;

    if (TAG_ANIM_CAMERA && a->CameraKeys) {
        if (cut) {
            Camera = a->CameraKeys[e];
            Target = a->TargetKeys[e];
            Decalage = a->OffsetKeys[e];
        } else {
            Camera = Lerp(a->CameraKeys[e], a->CameraKeys[g], u);
            Target = Lerp(a->TargetKeys[e], a->TargetKeys[g], u);
            Decalage = Lerp(a->OffsetKeys[e], a->OffsetKeys[g], u);
        }
        s->CameraZoom = a->ZoomKeys[e] + u * (a->ZoomKeys[g] - a->ZoomKeys[e]);
    }

    int nw = s->nbObjects < ANIM_SLOTS ? s->nbObjects : ANIM_SLOTS;
    for (int j = 0; j < nw; j++) {
        CObject3D *o = s->objects[j];
        if (!o || o->Dynamic || s->WorldAnimated[j] == 0) continue;
        if (!AnimEnsureWorldSlot(a, j, o)) continue;
        const CVector *P = a->Positions[j], *R = a->Rotations[j];
        if (cut) {
            o->Coo = P[e];
            o->Rot = R[e];
            continue;
        }
        o->Coo = Lerp(P[e], P[g], u);
        o->Rot = Lerp(R[e], R[g], u);
        CTree *tree = s->skeletons[j];
        if (tree) {
            const float k1 = a->SkeletonKeys[j][e], k2 = a->SkeletonKeys[j][g];
            if (k1 >= 0.0f && k1 < 128.0f && k2 >= 0.0f && k2 < 128.0f)
                BlendKeys(k1, k2, u, [&](int x, int y, float w) { tree->InterpolateKeys(x, y, w); });
        }
    }

    int nadd = s->nbAddedObjects < ANIM_SLOTS ? s->nbAddedObjects : ANIM_SLOTS;
    for (int j = 0; j < nadd; j++) {
        CObject3D *o = s->addedObjects[j];
        if (!o) continue;
        const int m = s->AddedAnimated[j];
        if (m == 0) {
            if (TagAdded[j] < 0) {
                o->World.Id();
                o->World.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
                o->World.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
            }
            continue;
        }
        if (TagAdded[j] >= 0) continue;
        if (!AnimEnsureAddedSlot(a, j, o)) continue;
        const CVector *P = a->AddedPositions[j], *R = a->AddedRotations[j];
        CQuaternion q;
        if (m == 111) {
            o->Coo = cut ? P[e] : Lerp(P[e], P[g], u);
            q.Id();
        } else {
            if (cut) {
                o->Coo = P[e];
                o->Rot = R[e];
            } else {
                o->Coo = Lerp(P[e], P[g], u);
                o->Rot = Lerp(R[e], R[g], u);
            }
            const CQuaternion *Q = a->AddedOrientations[j];
            Slerp(&q, Q[e], Q[g], u);
        }
        AnimPlaceMatrix(&o->World, o->Rot, q, o->Coo);
        o->MatrixMode = 512;
        if (o->nKeys > 0 && !cut && !o->MorphApplied) {
            const float m1 = a->MorphKeys[j][e], m2 = a->MorphKeys[j][g];
            const float K = (float)o->nKeys;
            if (m1 >= 0.0f && m2 >= 0.0f && m1 < K && m2 < K)
                BlendKeys(m1, m2, u, [&](int x, int y, float w) { DoMorphAddedScene(s, j, x, y, w); });
        }
    }
    return 0;
}

void ANIM_Play() {
    WOX *s = &Scene;
    s->SetFrame();
    int nadd = s->nbAddedObjects < ANIM_SLOTS ? s->nbAddedObjects : ANIM_SLOTS;
    for (int j = 0; j < nadd; j++)
        if (s->addedObjects[j]) s->addedObjects[j]->MorphApplied = 0;
    if (TAG_ANIM_EXECUTESCRIPT) PlayScriptAnim();
    AnimContainer *a = s->Animation ? s->Animation : &Anim;
    AnimPlayKeys(a, s, true);
}

int ANIM_PlayActual() {
    WOX *s = ActualScene;
    if (!s) return 0;
    s->SetFrame();
    int nadd = s->nbAddedObjects < ANIM_SLOTS ? s->nbAddedObjects : ANIM_SLOTS;
    for (int j = 0; j < nadd; j++)
        if (s->addedObjects[j]) s->addedObjects[j]->MorphApplied = 0;
    AnimContainer *a = s->Animation;
    if (!a) return 0;
    return AnimPlayKeys(a, s, false);
}
