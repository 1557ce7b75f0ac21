// Whole-scene displacement and scaling.
#include "edit/scene_scaling.h"

#include "anim/anim.h"
#include "edit/edit_objects.h"
#include "mesh/object3d.h"
#include "procedural/random_manager.h"
#include "render/3d_api_base.h"
#include "scene/scene_blocks.h"
#include "scene/vegetal.h"
#include "scene/wox.h"

#include <cstring>

float SCALING_FACTOR = 1.0f;
float SCALING_FACTORX = 1.0f, SCALING_FACTORY = 1.0f, SCALING_FACTORZ = 1.0f;

namespace {

const int POINT_RECORDS = 4;  // optional point records per added object

C3DAPIBASE *Lights(WOX *s) { return s->API ? s->API : &Render; }

// Holds a table count to 0 .. WOX_MAX_OBJECTS, so that the loops over the scene's tables stay
// inside them whatever the stored count says.
int Count(int n) { return n < 0 ? 0 : (n > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : n); }

// Every renderer light slot set again as a point light at f(position), its
// colour, range and attenuation unchanged.
template <class F>
void MoveLights(WOX *s, F f) {
    C3DAPIBASE *api = Lights(s);
    const int n = api->nLights < RENDER_MAX_LIGHTS ? api->nLights : RENDER_MAX_LIGHTS;
    for (int i = 0; i < n; i++) {
        // Taken by value, because SetLightPoint sets the very slot its arguments are read from.
        const CLightSlot l = api->lights[i];
        api->SetLightPoint(i, f(l.position), l.colour.x, l.colour.y, l.colour.z, l.attenuation, l.range);
    }
}

// The first vector (a position) of every point record of the added objects.
template <class F>
void MovePointRecords(WOX *s, F f) {
    for (int i = 0; i < Count(s->nbAddedObjects); i++)
        for (int k = 0; k < POINT_RECORDS; k++)
            if (float *p = (float *)s->AddedPlacements[i][k]) {
                const CVector v = f(MakeVector(p[0], p[1], p[2]));
                p[0] = v.x, p[1] = v.y, p[2] = v.z;
            }
}

CVector Scaled(const CVector &v, const CVector &f) { return MakeVector(v.x * f.x, v.y * f.y, v.z * f.z); }

// Placement baked into the rest positions, which are scaled; the mesh is
// then centred on its mean vertex, which becomes its position.
void Rebuild(CObject3D *o, const CVector &f) {
    // Set must come before the scaling, so that the factors act along the scene's axes and not
    // along those of a rotated object.
    o->Set();
    for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Stok = Scaled(o->Vertices[v].Stok, f);
    // The centre is read before Centered moves the vertices about it. Placed vertices at x = 2 and
    // 4 with a factor of 3 become 6 and 12; the centre is 9, so they end as -3 and 3 with Coo.x =
    // 9.
    const CVector c = o->Center();
    o->Centered();
    o->Coo = c;
    o->Rot.Init(0.0f, 0.0f, 0.0f);
}

// Positions and offsets take the factor of each axis, while the zooms are single numbers and take
// the mean m. An animation without key entries or frames is left alone, its saved view and start
// positions included.
void ScaleKeys(WOX *s, const CVector &f, float m) {
    AnimContainer *a = s->Animation ? s->Animation : &Anim;
    if (!a->present || a->nKeyEntries <= 0 || a->nFrames < 1) return;
    // The last key is itself scaled: the loops below run from 0 to `last` inclusive.
    const int last = LastKeyOf(a);
    // This one test stands for the camera, target, offset and zoom tracks, so the four have to be
    // allocated together.
    if (a->CameraKeys)
        for (int k = 0; k <= last; k++) {
            a->CameraKeys[k] = Scaled(a->CameraKeys[k], f);
            a->TargetKeys[k] = Scaled(a->TargetKeys[k], f);
            a->OffsetKeys[k] = Scaled(a->OffsetKeys[k], f);
            a->ZoomKeys[k] *= m;
        }
    for (int i = 0; i < ANIM_SLOTS; i++) {
        // A track is scaled only when its slot lies below the object count, so tracks left in
        // higher slots keep their old values.
        if (i < Count(s->nbObjects) && a->Positions[i])
            for (int k = 0; k <= last; k++) a->Positions[i][k] = Scaled(a->Positions[i][k], f);
        if (i < Count(s->nbAddedObjects) && a->AddedPositions[i])
            for (int k = 0; k <= last; k++) a->AddedPositions[i][k] = Scaled(a->AddedPositions[i][k], f);
    }
    a->SavedZoom *= m;
    a->SavedCamera = Scaled(a->SavedCamera, f);
    a->SavedTarget = Scaled(a->SavedTarget, f);
    a->SavedOffset = Scaled(a->SavedOffset, f);
    for (int i = 0; i < Count(s->nbObjects) && i < ANIM_SLOTS; i++)
        a->StartPositions[i] = Scaled(a->StartPositions[i], f);
    for (int i = 0; i < Count(s->nbAddedObjects) && i < ANIM_SLOTS; i++)
        a->AddedStartPositions[i] = Scaled(a->AddedStartPositions[i], f);
}

// The record keeps its floats as raw bits in int words; copying the bytes gets the value back
// without a numeric conversion. Word 9 is the plant's size.
float RecordSize(const VegetalRecord *r) {
    float v;
    memcpy(&v, &r->words[9], 4);
    return v;
}

void ScaleRecordWord(VegetalRecord *r, int k, float by) {
    float v;
    memcpy(&v, &r->words[k], 4);
    v *= by;
    memcpy(&r->words[k], &v, 4);
}

// A stored float truncated to an int; a value no int holds (or not a
// number) gives 0.
int Truncated(float v) { return v > -2147483520.0f && v < 2147483520.0f ? (int)v : 0; }

// The parameters of a stored plant record: four values, the two shape
// floats, the two further floats truncated to ints, one more value, then
// the leaf level, twist and six further floats.
CVegetalParams *ParamsOf(const VegetalRecord *r) {
    const int32_t *w = r->words;
    // The same 18 words are viewed as ints through w and as floats through f. Words 0 and 10 are
    // true ints and must be read through w; word 9, the size, is skipped here because RecordSize
    // reads it.
    float f[18];
    memcpy(f, w, sizeof(f));
    // The new block belongs to the caller, which hands it to a plant by setting OwnsParams.
    CVegetalParams *p = new CVegetalParams;
    p->Levels = w[0];
    p->Param1 = f[1];
    p->LengthFactor = f[2];
    p->RadiusFactor = f[3];
    p->BranchFactor = f[4];
    p->LeafSize = f[5];
    p->Sides = Truncated(f[6]);
    p->Angle = Truncated(f[7]);
    p->StartFraction = f[8];
    // Plants draw from the shared generator `hazard`, so the order in which they are grown affects
    // the numbers each one gets.
    p->Random = &hazard;
    p->LeafLevel = w[10];
    p->Twist = f[11];
    for (int k = 0; k < 6; k++) p->Extra[k] = f[12 + k];
    return p;
}

CVegetal *NewPlant(WOX *s, CVegetalParams *params, const VegetalRecord *r, int mode) {
    CVegetal *v = new CVegetal;
    v->Api = s->API ? s->API : &Render;
    // The pointer is kept, not a copy, so two plants built from the same parameters share one
    // block.
    v->Params = params;
    // An inverted box, the usual start for a minimum and maximum search: the first point compared
    // replaces both ends.
    v->LeafMin.Init(100000.0f, 100000.0f, 100000.0f);
    v->LeafMax.Init(-100000.0f, -100000.0f, -100000.0f);
    // Grown as at the scene's load: the same body switch, textures and
    // leaves-only flag.
    if (s->RecordForm == 0) v->UseMetaballs = 0;
    v->setTex(r->words[18], r->words[19], r->words[20], r->words[21], r->words[22]);
    v->setBump(r->words[23], r->words[24], r->words[25], r->words[26], r->words[27]);
    v->LeavesOnly = r->leavesOnly;
    v->setMode(mode);
    return v;
}

// Moves a plant without growing it again. Both plants of the slot and the stored record get the
// same position, so the record stays in step with the scene.
void MovePlant(WOX *s, int i, const CVector &f) {
    CVegetal *first = s->Vegetals[i][0];
    if (!first) return;
    const CVector p = Scaled(first->Position, f);
    first->Position = p;
    if (s->Vegetals[i][1]) s->Vegetals[i][1]->Position = p;
    if (VegetalRecord *r = (VegetalRecord *)s->VegetalRecords[i])
        for (int k = 0; k < 3; k++) r->position[k] = (&p.x)[k];
}

void RegrowPlant(WOX *s, int i, const CVector &f, float m) {
    CVegetal *first = s->Vegetals[i][0];
    VegetalRecord *r = (VegetalRecord *)s->VegetalRecords[i];
    if (!first || !r) return;
    if (first->AuxMesh) {
        EditReleaseObject(first->AuxMesh);
        first->AuxMesh = nullptr;
    }
    // Position and mode are saved here because the plants holding them are freed just below.
    const CVector position = first->Position;
    const int mode = first->Mode;
    // The second plant shares the first one's parameters: it goes first.
    FreeVegetal(s->Vegetals[i][1]);
    FreeVegetal(first);
    s->Vegetals[i][0] = s->Vegetals[i][1] = nullptr;
    // The record is scaled before ParamsOf reads it, so the new plants and the stored record
    // agree. Words 4 and 5 become BranchFactor and LeafSize.
    ScaleRecordWord(r, 4, m);
    ScaleRecordWord(r, 5, m);
    ScaleRecordWord(r, 9, m);
    // The size takes SCALING_FACTOR on top of the mean: a size of 2 with m = 1.5 and
    // SCALING_FACTOR = 2 becomes 6.
    ScaleRecordWord(r, 9, SCALING_FACTOR);
    const float size = RecordSize(r);
    CVegetalParams *params = ParamsOf(r);
    CVegetal *a = NewPlant(s, params, r, mode), *b = NewPlant(s, params, r, mode);
    // Both plants point at the same parameters, and only the first is marked as their owner, so
    // that they are released once.
    a->OwnsParams = 1;
    int source = -1, grown = 0;
    // Only lower slots are searched. FullSceneScaling goes through the plants in index order, so
    // those already have their new size and can be compared with this one. The loop does not stop
    // at a match, because `grown` has to count every earlier plant with geometry of its own; the
    // last match is the one used.
    for (int j = 0; j < i; j++) {
        CVegetal *other = s->Vegetals[j][0];
        const VegetalRecord *rj = (const VegetalRecord *)s->VegetalRecords[j];
        if (!other || !other->Params || !rj) continue;
        if (!other->Shared) grown++;
        if (CVegetal::isClone(params, size, other->Params, RecordSize(rj))) source = j;
    }
    if (source >= 0) {
        a->clone(params, s->Vegetals[source][0]);
        b->clone(params, s->Vegetals[source][1]);
    } else {
        // The third argument depends on the earlier plants that were not clones: with two of them
        // both calls get 6, and the last argument tells the first plant from the second.
        a->gen(params, size, 3 * grown, 0);
        b->gen(params, size, 3 * grown, 1);
    }
    a->Position = b->Position = Scaled(position, f);
    for (int k = 0; k < 3; k++) r->position[k] = (&a->Position.x)[k];
    s->Vegetals[i][0] = a;
    s->Vegetals[i][1] = b;
}

}  // namespace

void SceneDisplace(WOX *s, CVector d, int lightsOnly, int keepLights) {
    if (!s) return;
    auto shift = [d](const CVector &p) { return p + d; };
    if (lightsOnly == 1) {
        MoveLights(s, shift);
        return;
    }
    // Only the positions move; rest positions and rotations are untouched.
    for (int i = 0; i < Count(s->nbObjects); i++)
        if (s->objects[i]) s->objects[i]->Coo += d;
    for (int i = 0; i < Count(s->nbAddedObjects); i++)
        if (s->addedObjects[i]) s->addedObjects[i]->Coo += d;
    MovePointRecords(s, shift);
    if (keepLights == 0) MoveLights(s, shift);
}

void MapperFullSceneScaling(WOX *s) {
    if (!s) return;
    const bool added = EditTargetAdded();
    const int n = Count(*EditTableCount(s, added));
    for (int i = 0; i < n; i++) {
        if (TOGGLE_SELECTION && !WorldObjectSelected[i]) continue;
        CObject3D *o = EditObject(s, added, i);
        if (!o) continue;
        o->Modified = 1;
        for (int v = 0; v < o->nVertices; v++) {
            o->Vertices[v].Map.x *= SCALING_FACTOR;
            o->Vertices[v].Map.y *= SCALING_FACTOR;
        }
    }
}

void FullSceneScaling(WOX *s) {
    if (!s) return;
    const CVector f = MakeVector(SCALING_FACTORX, SCALING_FACTORY, SCALING_FACTORZ);
    // The mean of the three factors, for values that have no axis: factors 1, 2 and 3 give m = 2.
    const float m = (SCALING_FACTORY + SCALING_FACTORX + SCALING_FACTORZ) * 0.33333334f;
    ScaleKeys(s, f, m);
    for (int i = 0; i < Count(s->nbObjects); i++)
        if (CObject3D *o = s->objects[i]) {
            o->Modified = 1;
            Rebuild(o, f);
        }
    for (int i = 0; i < Count(s->nbAddedObjects); i++) {
        CObject3D *o = s->addedObjects[i];
        if (!o) continue;
        if (tag_preserve2 || strcmp(o->Name, "TAG") == 0) o->Coo = Scaled(o->Coo, f);
        else Rebuild(o, f);
    }
    MovePointRecords(s, [f](const CVector &p) { return Scaled(p, f); });
    for (int i = 0; i < Count(s->nVegetals); i++) {
        if (tag_preserve3) MovePlant(s, i, f);
        else RegrowPlant(s, i, f, m);
    }
    MoveLights(s, [f](const CVector &p) { return Scaled(p, f); });
}
