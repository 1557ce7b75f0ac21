// The object pickers of the editor: the segment tests, the skinning pass of
// the skinned world objects and the three mouse pickers over the world and
// added tables of Scene.
#include "frame/picking.h"

#include "frame/frame_draw.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <cmath>

// Finds the object of Scene under the mouse by testing a segment from the camera against placed
// faces. Each picker starts a MousePick, which WorldPass and AddedPass narrow first by a radius
// test, then face by face, while RecordHit keeps the nearest hit across both tables. The passes do
// not place skinned objects, so Precalcs must run first for them to be hit in their current pose.
// Picking overwrites shared state: calculated positions, Visible, FACE, Pointer and the toggles.
// Two segment tests stand apart from the pickers.
CVector Intersection = {0.0f, 0.0f, 0.0f};
int32_t TEXTURE_FACE_POINTER = -1;
int32_t TOGGLE_TEMPNOADDED = 0;
int32_t TAG_DONTDRAW = 0;
float TAG_DONTDRAW_Y = 0.0f;
int32_t TOGGLE_POZGREEN = 0;
int32_t TOGGLE_POZADDED = 0;

namespace {

// The 3 x 3 part of m applied to v (no translation).
CVector PickRotate(const CVector &v, const CMatrix &m) {
    // v multiplies from the left, so x takes e[0], e[4] and e[8]; reading e[0], e[1], e[2] instead
    // would apply the inverse turn.
    const float *e = m.m;
    return MakeVector(v.x * e[0] + v.y * e[4] + v.z * e[8], v.x * e[1] + v.y * e[5] + v.z * e[9],
                      v.x * e[2] + v.y * e[6] + v.z * e[10]);
}

CMatrix PlacementMatrix(const CObject3D *o) {
    CMatrix M;
    M.Id();
    M.RotationDegre(o->Rot);
    M.Translation(o->Coo);
    return M;
}

// The pick of the mouse: direction, segment and best distance so far.
struct MousePick {
    CVector d, a, b;
    float best = 50000.0f;
    int result = -1;
};

MousePick StartPick() {
    FACE = -1;
    list_seg.Free();
    MousePick p;
    p.d = PickDirection();
    p.a = Camera;
    // d is not normalised, so the reach is 1000 times its length, not 1000 units.
    p.b = Camera + p.d * 1000.0f;
    return p;
}

// Distance from P to the line through the camera along d; infinite for a
// null direction, so that nothing is picked.
float LineDistance(const MousePick &p, CVector P) {
    const float dd = DotProduct(p.d, p.d);
    if (!(dd > 0.0f)) return INFINITY;
    const CVector r = P - Camera;
    // t may be negative, so an object behind the camera can pass the radius test; the segment,
    // which starts at the camera, then misses its faces.
    const float t = DotProduct(r, p.d) / dd;
    return (r - p.d * t).Norme();
}

// The first face of m facing the pick by side sign s that the segment
// meets, -1 none.
int FirstFaceHit(CObject3D *m, const MousePick &p, float s) {
    for (int f = 0; f < m->nFaces; f++) {
        CFace *F = &m->Faces[f];
        // With d = (0, 0, 1), a normal of (0, 0, -1) gives -1: s = 1 accepts that face and s = -1
        // rejects it.
        if (DotProduct(F->NormCalc, p.d) * s < 0.0f && Scene.IntersectFace(p.a, p.b, F)) return f;
    }
    return -1;
}

bool GroupEnabled(const CObject3D *o) {
    // A group outside 0 to 3 has no bit and is always enabled. For the others the mask decides: 5
    // (binary 101) enables groups 0 and 2.
    if (o->Group < 0 || o->Group > 3) return true;
    const int id = Scene.SceneID >= 0 && Scene.SceneID < 4 ? Scene.SceneID : 0;
    return (Scene.SceneIDGroups[id] >> o->Group) & 1;
}

bool KindEnabled(const CObject3D *o) {
    // Env 2 objects depend on FILTER_FULL alone, the others on FILTER_VOID alone.
    return (FILTER_VOID != 0 || o->Env == 2) && (FILTER_FULL != 0 || o->Env != 2);
}

void VisibilityRules() {
    WOX &s = Scene;
    for (int i = 0; i < s.nbObjects && i < WOX_MAX_OBJECTS; i++)
        if (s.objects[i]) s.objects[i]->Visible = 1;
    for (int i = 0; i < s.nbAddedObjects && i < WOX_MAX_OBJECTS; i++)
        if (s.addedObjects[i]) s.addedObjects[i]->Visible = 1;
    if (TAG_DONTDRAW != 0) {
        const bool above = TAG_DONTDRAW > 0;
        // The sign picks the side and the rest is the index plus one, since 0 means off: 4 and -4
        // both keep world object 3.
        const int kept = above ? TAG_DONTDRAW - 1 : -TAG_DONTDRAW - 1;
        for (int i = 0; i < s.nbObjects && i < WOX_MAX_OBJECTS; i++) {
            CObject3D *o = s.objects[i];
            if (!o || i == kept) continue;
            if (above ? o->Box[2] > TAG_DONTDRAW_Y : o->Box[3] < TAG_DONTDRAW_Y) o->Visible = 0;
        }
        for (int i = 0; i < s.nbAddedObjects && i < WOX_MAX_OBJECTS; i++) {
            CObject3D *o = s.addedObjects[i];
            // Added objects are judged by their position alone, not by a box, and none of them is
            // excepted.
            if (o && (above ? o->Coo.y > TAG_DONTDRAW_Y : o->Coo.y < TAG_DONTDRAW_Y)) o->Visible = 0;
        }
    }
    if (TAG_DONTDRAWIMP == 1)
        for (int i = 0; i < s.nbAddedObjects && i < WOX_MAX_OBJECTS; i++)
            if (s.addedObjects[i] && s.addedObjects[i]->Shared >= 0) s.addedObjects[i]->Visible = 0;
}

enum PickerKind { PICK_QUICK, PICK_FULL, PICK_TEMP };

// Radius of the mesh that is tested: computed, or the stored one.
float TestRadius(CObject3D *m, PickerKind k) { return k == PICK_TEMP ? m->Radius : m->CalculateRadius(); }

// Records a hit of candidate i on face f of mesh m; true when it is the
// nearest so far.
bool RecordHit(MousePick &p, int i, int f, bool pointerRule) {
    // Each hit is listed, also one that turns out not to be the nearest.
    list_seg.Add(PickSegment{Scene.HitPoint, Camera});
    const float rr = (Scene.HitPoint - Camera).Norme();
    if (!(rr < p.best)) return false;
    FACE = f;
    p.best = rr;
    p.result = i;
    // Without the slope rule Pointer keeps its previous value although FACE and the result move
    // on.
    if (pointerRule) Pointer = Scene.HitPoint;
    return true;
}

void WorldPass(MousePick &p, PickerKind k) {
    WOX &s = Scene;
    for (int i = 0; i < s.nbObjects && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = s.objects[i];
        if (!o || !KindEnabled(o)) continue;
        if (k != PICK_QUICK) {
            // Env 666 and 667 pass whatever the group mask says, but still have to be visible.
            const bool special = o->Env == 666 || o->Env == 667;
            if ((!special && !GroupEnabled(o)) || o->Visible == 0) continue;
        }
        const bool skinned = s.skeletons[i] != nullptr;
        if (!skinned && k != PICK_TEMP) o->Calculate();
        if (!(LineDistance(p, o->Coo) < TestRadius(o, k))) continue;
        // The temp picker places an object only after the stored radius let it through, which
        // spares the distant ones the work.
        if (!skinned && k == PICK_TEMP) o->Calculate();
        // Env 0 objects are hit on faces whose normals oppose the ray; other and skinned ones on
        // faces whose normals run along it.
        const float side = skinned ? -1.0f : (o->Env == 0 ? 1.0f : -1.0f);
        const int f = FirstFaceHit(o, p, side);
        if (f < 0) continue;
        const float ny = std::fabs(o->Faces[f].NormCalc.y);
        // A small |y| means a nearly vertical face. The quick picker moves Pointer on those only;
        // the others do so for Env 0, and on the remaining faces for other kinds.
        const bool rule = k == PICK_QUICK ? ny < 0.1f : (o->Env == 0 ? ny < 0.1f : ny > 0.1f);
        if (!RecordHit(p, i, f, rule)) continue;
        if (k == PICK_FULL) {
            TOGGLE_ADDED = 0;
            TEXTURE_FACE_POINTER = o->Faces[f].nT;
        } else if (k == PICK_TEMP) {
            STATE_TOGGLE_ADDED = 0;
        }
    }
}

void AddedPass(MousePick &p, PickerKind k) {
    WOX &s = Scene;
    for (int i = 0; i < s.nbAddedObjects && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = s.addedObjects[i];
        if (!o) continue;
        if (k != PICK_QUICK && (!GroupEnabled(o) || o->Visible == 0)) continue;
        // An instance is tested on its source mesh, placed by its own
        // transform.
        CObject3D *m = o;
        // An index out of range or an empty source slot falls back to the object's own mesh.
        if (o->Shared >= 0 && o->Shared < s.nbAddedObjects && o->Shared < WOX_MAX_OBJECTS && s.addedObjects[o->Shared])
            m = s.addedObjects[o->Shared];
        auto place = [&]() {
            if (m == o) {
                o->Calculate();
                return;
            }
            // Normals take the rotation R alone, positions the full T. The source mesh is placed
            // again for each instance, so this must happen right before that instance's face test.
            CMatrix R, T;
            R.Id();
            R.RotationDegre(o->Rot);
            T = R;
            T.Translation(o->Coo);
            m->Calculate(&T, &R);
        };
        if (k != PICK_TEMP) place();
        // The centre is the instance's own, but the radius belongs to the mesh being tested.
        if (!(LineDistance(p, o->Coo) < TestRadius(m, k))) continue;
        if (k == PICK_TEMP) place();
        const float side = k == PICK_QUICK ? (o->Env == 0 ? 1.0f : -1.0f) : 1.0f;
        const int f = FirstFaceHit(m, p, side);
        if (f < 0) continue;
        const bool rule = std::fabs(m->Faces[f].NormCalc.y) < 0.1f;
        // The recorded index is the instance's, while f counts faces of the source mesh m.
        if (!RecordHit(p, i, f, rule)) continue;
        if (k == PICK_FULL) {
            TOGGLE_ADDED = 1;
            TOGGLE_TEMPNOADDED = 0;
            TEXTURE_FACE_POINTER = m->Faces[f].nT;
        } else if (k == PICK_TEMP) {
            STATE_TOGGLE_ADDED = 1;
        }
    }
}

}  // namespace

bool IntersectFace2(CVector a, CVector b, CFace *face) {
    if (!face || !face->p0 || !face->p1 || !face->p2) return false;
    const CVector n = face->Norm;
    const CVector P0 = face->p0->Stok, P1 = face->p1->Stok, P2 = face->p2->Stok;
    const float d0 = DotProduct(n, P0);
    const float na = DotProduct(n, a), nb = DotProduct(n, b);
    const float sa = na - d0, sb = nb - d0;
    // An end lying on the plane makes the product 0 and counts as a miss; the negated test also
    // rejects NaN.
    if (!(sa * sb < 0.0f)) return false;
    // With signed distances 3 and -1 the divisor is 4 and t = 0.75, three quarters of the way from
    // a to b.
    const float t = sa / (na - nb);
    if (!(t > 0.0f)) return false;
    const CVector P = a + (b - a) * t;
    // Each product must be zero or positive, which ties the corner order to Norm: flipping one
    // without the other would reject the points inside.
    if (DotProduct(CrossProduct(P - P2, P0 - P2), n) < 0.0f) return false;
    if (DotProduct(CrossProduct(P - P0, P1 - P0), n) < 0.0f) return false;
    if (DotProduct(CrossProduct(P - P1, P2 - P1), n) < 0.0f) return false;
    Intersection = P;
    return true;
}

bool IntersectObjet(CVector a, CVector b, CObject3D *object, int tag) {
    if (!object) return false;
    const CMatrix M = PlacementMatrix(object);
    // The placed positions stay in Calc after the return, replacing what was there.
    for (int i = 0; i < object->nVertices; i++) object->Vertices[i].Calc = object->Vertices[i].Stok * M;
    for (int f = 0; f < object->nFaces; f++)
        if (object->Faces[f].Tag != tag && Scene.IntersectFace(a, b, &object->Faces[f])) return true;
    return false;
}

void Precalcs() {
    WOX &s = Scene;
    for (int i = 0; i < s.nbObjects && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = s.objects[i];
        CTree *tree = s.skeletons[i];
        if (!o || !tree || !tree->Root) continue;
        // The placement enters at the root, so the palette leads straight from rest to world
        // positions and no further placement follows.
        tree->CalcMatrix(PlacementMatrix(o), tree->Root);
        if (!tree->Palette || tree->nMatrices <= 0) continue;
        auto bone = [&](const CVertex &v) -> const CMatrix & {
            // A bone index past the palette uses matrix 0, which exists because empty palettes
            // were skipped above.
            const int b = v.Bones[0] < tree->nMatrices ? v.Bones[0] : 0;
            return tree->Palette[b];
        };
        for (int k = 0; k < o->nVertices; k++) {
            CVertex &v = o->Vertices[k];
            const CMatrix &B = bone(v);
            v.Calc = v.Stok * B;
            v.NormCalc = PickRotate(v.Norm, B);
        }
        for (int f = 0; f < o->nFaces; f++) {
            CFace &F = o->Faces[f];
            if (F.p0) F.NormCalc = PickRotate(F.Norm, bone(*F.p0));
        }
    }
}

CVector PickDirection() { return Render.PickVecteur((float)xMouse, (float)yMouse, RENDERX, RENDERY) - Camera; }

int QuickGetObjectMouseCloser() {
    MousePick p = StartPick();
    Precalcs();
    WorldPass(p, PICK_QUICK);
    AddedPass(p, PICK_QUICK);
    return p.result;
}

int GetObjectMouseCloser() {
    Precalcs();
    TEXTURE_FACE_POINTER = -1;
    VisibilityRules();
    MousePick p = StartPick();
    // With TOGGLE_SELECTION on, only the table named by TOGGLE_ADDED is searched; with it off,
    // both are, and an added object must be strictly nearer to replace a world hit.
    if (!(TOGGLE_SELECTION != 0 && TOGGLE_ADDED != 0)) WorldPass(p, PICK_FULL);
    if (TOGGLE_POZADDED == 0 && TOGGLE_POZGREEN == 0 && (TOGGLE_SELECTION == 0 || TOGGLE_ADDED != 0))
        AddedPass(p, PICK_FULL);
    return p.result;
}

int TempGetObjectMouseCloser() {
    VisibilityRules();
    MousePick p = StartPick();
    // Skinned objects are tested on whatever positions were last calculated for them.
    WorldPass(p, PICK_TEMP);
    if (TOGGLE_POZADDED == 0 && TOGGLE_POZGREEN == 0) AddedPass(p, PICK_TEMP);
    return p.result;
}
