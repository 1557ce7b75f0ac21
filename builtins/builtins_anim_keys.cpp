// Key writers of the scene's key-frame record (object positions and
// rotations, camera, target, zoom, skeleton and morph key numbers), skeleton
// poses and morphs set by scripts, and the pose animations of the animated
// text records (kind 64 a world object's skeleton, kind 128 an added
// object's morph) that "playAnim" plays.
//
// DoMorphAdded morphs an added object between two of its morph keys: with
// the scene's GpuMorphs the effects interpolate the key pair and fraction
// stored in the object; otherwise the rest positions and normals are
// interpolated here and written into the object's morph buffer.
//
// Every write of a key marks its frame in the record's per-frame key byte.
// A frame outside the record's key arrays, an object slot outside the 8,192
// slots or a pose record outside the 128 records changes nothing; a pose
// record holds at most 64 segments, and a 65th is refused.
#include "anim/anim.h"
#include "core/strings.h"
#include "mesh/object3d.h"
#include "render/vertex_buffer.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_objects.h"
#include "builtins/builtins_texts.h"
#include "builtins/scene_script_state.h"
#include "script/script_types.h"

#include <cmath>
#include <cstdint>

namespace {

int Clamp(int k, int c) { return k < 0 ? 0 : (k >= c ? c - 1 : k); }

// Key count of an added object's key source: the object it shows when it
// is an impostor, else itself.
int KeySourceCount(WOX *s, const CObject3D *o) {
    if (o->Shared >= 0) {
        const CObject3D *src = ScriptAddedObject(s, o->Shared);
        return src ? src->nKeys : 0;
    }
    return o->nKeys;
}

// A unit vector by the refined reciprocal-root estimate; the zero vector
// stays zero (a normal blended from two opposite normals at one half).
CVector Unit(const CVector &v) {
    const float s = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(s > 0.0f)) return MakeVector(0.0f, 0.0f, 0.0f);
    return v * RefinedInverseRoot(s);
}

float Clamp(float c, float lo, float hi) { return c < lo ? lo : (c > hi ? hi : c); }

}  // namespace

void DoMorphAddedScene(WOX *s, int n, int k1, int k2, float t) {
    CObject3D *o = ScriptAddedObject(s, n);
    if (!o) return;
    o->MorphApplied = 1;
    if (s->GpuMorphs) {
        int c = KeySourceCount(s, o);
        if (c > MAX_MORPH_KEYS) c = MAX_MORPH_KEYS;
        if (c > 0) {
            o->KeyFrom = Clamp(k1, c);
            o->KeyTo = Clamp(k2, c);
            o->KeyBlend = t;
        }
        return;
    }
    int c = o->nKeys < MAX_MORPH_KEYS ? o->nKeys : MAX_MORPH_KEYS;
    if (c <= 0 || !o->Vertices) return;
    const int a = Clamp(k1, c), b = Clamp(k2, c);
    const CShortVertex *A = o->VerticesKeys[a], *B = o->VerticesKeys[b];
    if (!A || !B) return;
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        v.Stok = A[i].Stok + (B[i].Stok - A[i].Stok) * t;
        v.Norm = Unit(A[i].Norm + (B[i].Norm - A[i].Norm) * t);
    }
    // Shade from the world normals as they were before this morph.
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        const float g = Clamp(v.NormCalc.x + 0.3f * v.NormCalc.y + 0.5f * v.NormCalc.z, 0.3f, 0.8f);
        v.Diffuse.Init(g, g, g, 1.0f);
    }
    CVertexBuffer *vb = s->AddedMorphVB[n];
    if (!vb || !vb->positionsData) return;
    const bool env = o->EnvMapping != 0;
    if (env ? !(vb->normalsData && vb->normalsCopy) : !vb->colorsData) return;
    const int nv = vb->nVertices < o->nVertices ? vb->nVertices : o->nVertices;
    vb->LockVertices();
    for (int i = 0; i < nv; i++) {
        const CVertex &v = o->Vertices[i];
        if (env) {
            vb->SetVertex(i, v.Stok);
            vb->SetNormal(i, v.Norm);
        } else {
            vb->SetColor(i, v.Diffuse.r, v.Diffuse.g, v.Diffuse.b);
            vb->SetVertex(i, v.Stok);
        }
    }
    vb->UnlockVertices();
}

void DoMorphAdded(int n, int k1, int k2, float t) { DoMorphAddedScene(ObjectsScene(), n, k1, k2, t); }

namespace {

// Frame `key` of the record, null when its key arrays do not hold it.
AnimContainer *KeyFrame(int key) {
    AnimContainer *a = ScriptAnimation();
    if (key < 0 || key >= a->nKeyEntries || key >= ANIM_CUT_FLAGS) return nullptr;
    return a;
}

void MarkKey(AnimContainer *a, int key) { a->Cut[key] = 1; }

// The slot arrays of world (added) object slot nobj at frame key.
AnimContainer *WorldSlot(int key, int nobj) {
    AnimContainer *a = KeyFrame(key);
    if (!a || nobj < 0 || nobj >= ANIM_SLOTS) return nullptr;
    if (!AnimEnsureWorldSlot(a, nobj, ScriptWorldObject(nobj))) return nullptr;
    return a;
}

AnimContainer *AddedSlot(int key, int nobj) {
    AnimContainer *a = KeyFrame(key);
    if (!a || nobj < 0 || nobj >= ANIM_SLOTS) return nullptr;
    if (!AnimEnsureAddedSlot(a, nobj, ScriptAddedObject(nobj))) return nullptr;
    return a;
}

CVector Floats3(Variable *p) { return MakeVector(p[0].float_value, p[1].float_value, p[2].float_value); }

// Camera-track keys: the values follow the key and the object number, as
// the prototypes name them; the offset key becomes (0, 0, 0).
AnimContainer *CameraFrame(int key) {
    AnimContainer *a = KeyFrame(key);
    if (!a || !a->CameraKeys || !a->TargetKeys || !a->OffsetKeys || !a->ZoomKeys) return nullptr;
    a->OffsetKeys[key].Init(0.0f, 0.0f, 0.0f);
    MarkKey(a, key);
    return a;
}

TextAnimSlot *PoseRecord(int n) { return n >= 0 && n < TEXT_SLOTS ? &list_text[n] : nullptr; }

// Pose record n aimed at the last object whose name contains name.
void ResetPose(Variable *p, bool added, int kind) {
    TextAnimSlot *r = PoseRecord(p[0].int_value);
    if (!r) return;
    WOX *s = ObjectsScene();
    const char *name = p[1].string_value ? p[1].string_value : "";
    r->object = -1;
    const int count = added ? s->nbAddedObjects : s->nbObjects;
    for (int i = 0; i < count && i < WOX_MAX_OBJECTS; i++) {
        const CObject3D *o = added ? s->addedObjects[i] : s->objects[i];
        if (o && str_cmp_match(o->Name, name)) r->object = i;
    }
    r->flags = kind;
    r->entries = 0;
    for (int i = 0; i < TEXT_SLOT_ENTRIES; i++) {
        r->tabKey1[i] = r->tabKey2[i] = -1;
        r->tabZoomKey1[i] = r->tabZoomKey2[i] = -1;
    }
    r->speed = p[2].float_value;
}

// Segment: frames k1 to k2 go through keys ka1 to ka2; the loop value is
// 1.0 or -1.0.
void AddSegment(Variable *p, int kind) {
    TextAnimSlot *r = PoseRecord(p[0].int_value);
    if (!r || r->entries < 0 || r->entries >= TEXT_SLOT_ENTRIES) return;
    const int e = r->entries;
    r->tabKey1[e] = p[1].int_value;
    r->tabKey2[e] = p[2].int_value;
    r->tabZoomKey1[e] = p[3].int_value;
    r->tabZoomKey2[e] = p[4].int_value;
    r->tabZoom1[e] = p[5].int_value != 0 ? 1.0f : -1.0f;
    r->flags = kind;
    r->entries = e + 1;
}

}  // namespace

int script_set_added_morph(Variable *params) {
    DoMorphAdded(params[0].int_value, params[1].int_value, params[2].int_value, params[3].float_value);
    return 0;
}

int script_set_world_bones(Variable *params) {
    if (CTree *t = ScriptSkeleton(params[0].int_value))
        t->InterpolateKeys(params[1].int_value, params[2].int_value, params[3].float_value);
    return 0;
}

int script_set_positions(Variable *params) {
    const int key = params[0].int_value, nobj = params[1].int_value;
    if (AnimContainer *a = WorldSlot(key, nobj)) {
        a->Positions[nobj][key] = Floats3(params + 2);
        MarkKey(a, key);
    }
    return 0;
}

int script_set_rotations(Variable *params) {
    const int key = params[0].int_value, nobj = params[1].int_value;
    if (AnimContainer *a = WorldSlot(key, nobj)) {
        a->Rotations[nobj][key] = Floats3(params + 2);
        MarkKey(a, key);
    }
    return 0;
}

int script_set_positionsadd(Variable *params) {
    const int key = params[0].int_value, nobj = params[1].int_value;
    if (AnimContainer *a = AddedSlot(key, nobj)) {
        a->AddedPositions[nobj][key] = Floats3(params + 2);
        MarkKey(a, key);
    }
    return 0;
}

int script_set_rotationsadd(Variable *params) {
    const int key = params[0].int_value, nobj = params[1].int_value;
    if (AnimContainer *a = AddedSlot(key, nobj)) {
        a->AddedRotations[nobj][key] = Floats3(params + 2);
        MarkKey(a, key);
    }
    return 0;
}

int script_set_keys(Variable *params) {
    const int key = params[0].int_value, nobj = params[1].int_value;
    if (AnimContainer *a = WorldSlot(key, nobj)) {
        a->SkeletonKeys[nobj][key] = (float)params[2].int_value;
        MarkKey(a, key);
    }
    return 0;
}

int script_set_keysadd(Variable *params) {
    const int key = params[0].int_value, nobj = params[1].int_value;
    if (AnimContainer *a = AddedSlot(key, nobj)) {
        a->MorphKeys[nobj][key] = (float)params[2].int_value;
        MarkKey(a, key);
    }
    return 0;
}

int script_set_camera(Variable *params) {
    const int key = params[0].int_value;
    if (AnimContainer *a = CameraFrame(key)) a->CameraKeys[key] = Floats3(params + 2);
    return 0;
}

int script_set_target(Variable *params) {
    const int key = params[0].int_value;
    if (AnimContainer *a = CameraFrame(key)) a->TargetKeys[key] = Floats3(params + 2);
    return 0;
}

int script_set_zoom(Variable *params) {
    const int key = params[0].int_value;
    if (AnimContainer *a = CameraFrame(key)) a->ZoomKeys[key] = params[2].float_value;
    return 0;
}

int script_reset_bones_anim(Variable *params) {
    ResetPose(params, false, TEXTANIM_BONES);
    return 0;
}

int script_set_bones_anim(Variable *params) {
    AddSegment(params, TEXTANIM_BONES);
    return 0;
}

int script_reset_morph_anim(Variable *params) {
    ResetPose(params, true, TEXTANIM_MORPH);
    return 0;
}

int script_set_morph_anim(Variable *params) {
    AddSegment(params, TEXTANIM_MORPH);
    return 0;
}
