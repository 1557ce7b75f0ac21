/*
 * Moves, turns and scales whatever the edit switches make current: a plant, a light, a skeleton or
 * an object of the world or added table. The switches are tested in a fixed order and the first
 * that applies takes the whole command. World objects change alone, while a move or turn of an
 * added object is carried on to the objects linked below it. The ScaleSelectedWO and
 * ScaleSelectedWOmulti calls derive factors from a growth amount, whereas the raw and "a" forms
 * take the factors themselves.
 */
#include "edit/object_transforms.h"

#include "edit/edit_objects.h"
#include "mesh/matrix_eulers.h"
#include "mesh/object3d.h"
#include "mesh/object_transforms.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/skeleton.h"
#include "scene/vegetal.h"
#include "scene/wox.h"

#include <vector>

namespace {

WOX *S() { return &Scene; }

int Current() { return Scene.firstSelectedWorldObject; }

// These are the kinds whose move or scaling has to raise CALC_METABALLS. EditGrowObject tests for
// 666 and above instead.
bool IsMetaball(const CObject3D *o) { return o->Env == 666 || o->Env == 667; }

CTree *SkeletonOf(int i) {
    return i >= 0 && i < Scene.nbObjects && i < WOX_MAX_OBJECTS ? Scene.skeletons[i] : nullptr;
}

// The light slot of the light tools, or null.
CLightSlot *SelectedLightSlot() {
    if (SelectedLight < 0 || SelectedLight >= RENDER_MAX_LIGHTS) return nullptr;
    return &Render.lights[SelectedLight];
}

// Calls fn on every bone node kept for world object i.
template <class F>
void ForNodes(WOX *s, int i, F fn) {
    if (i < 0 || i >= WOX_MAX_OBJECTS) return;
    int n = s->WorldObjectKeyCount[i];
    if (n > WOX_MAX_NODES) n = WOX_MAX_NODES;
    for (int k = 0; k < n; k++)
        if (CNode *b = s->NodeBuffers[i][k]) fn(b);
}

CVector Mul(CVector a, CVector s) { return MakeVector(a.x * s.x, a.y * s.y, a.z * s.z); }

// Marks the added objects linked below added object c (link depth mark 1,
// 2, ...); every other mark ends 0. Calls fn on each marked object.
template <class F>
void ForLinkedBelow(int c, F fn) {
    WOX *s = S();
    // Old marks are cleared first, because after TagAddedLink any mark other than 0 is read as
    // linked below c.
    for (int i = 0; i < s->nbAddedObjects && i < WOX_MAX_OBJECTS; i++)
        if (CObject3D *o = s->addedObjects[i]) o->LinkDepth = 0;
    s->TagAddedLink(0, c);
    for (int i = 0; i < s->nbAddedObjects && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = s->addedObjects[i];
        // A link cycle through c would mark c too: c has had its change.
        if (o && i != c && o->LinkDepth != 0) fn(o);
    }
}

// The placement of o after the turn q about the pivot p.
void TurnAbout(CObject3D *o, CVector p, const CMatrix &q) {
    // Position and angles are both taken from the one combined matrix, whose elements 12 to 14
    // hold the translation, so they stay consistent with each other.
    const CMatrix m = CalcMatricePivot(p, o, q);
    o->Coo = MakeVector(m.m[12], m.m[13], m.m[14]);
    ConvertMatrixToEulersVector(m, &o->Rot);
}

// The growth of ScaleSelectedWO and ScaleSelectedWOmulti on the current
// object; multi carries the centre of the position scaling.
void Grow(CVector d, const CVector *centre) {
    WOX *s = S();
    if (TOGGLE_AMPOULES == 1) {
        if (CLightSlot *l = SelectedLightSlot())
            Render.SetLightPoint(SelectedLight, l->position, l->colour.x, l->colour.y, l->colour.z, 50.0f,
                                 l->range * d.x * d.y * d.z);
        return;
    }
    const int c = Current();
    if (TOGGLE_TREEEDIT) {
        CTree *t = SkeletonOf(c);
        if (!t || !t->Root) return;
        // The amounts in d are added to the skeleton's extent on each axis and turned into
        // factors: an extent of 4 with d.x = 1 gives (1 + 4) / 4 = 1.25.
        CVector g = MakeVector(0.0f, 0.0f, 0.0f);
        t->GetScale_x(t->Root, &g.x);
        t->GetScale_y(t->Root, &g.y);
        t->GetScale_z(t->Root, &g.z);
        // An axis on which every joint lies at 0 has nothing to scale.
        t->Scale(g.x > 0.0f ? (d.x + g.x) / g.x : 1.0f, g.y > 0.0f ? (d.y + g.y) / g.y : 1.0f,
                 g.z > 0.0f ? (d.z + g.z) / g.z : 1.0f);
        return;
    }
    // Only a call with a centre can keep the size. With TabKeys[13] set, the object's position
    // spreads from the centre but its mesh is not scaled.
    EditGrowObject(s, c, d, centre, centre && TabKeys[13]);
}

}  // namespace

void MoveSelectedWO(float dx, float dy, float dz) {
    CVector d = MakeVector(dx, dy, dz);
    // The halving comes before the mode tests, so it holds for plants, lights, skeletons and
    // objects alike: a step of 2 becomes 1.
    if (TabKeys[16] == 1) d = d * 0.5f;
    WOX *s = S();
    const int c = Current();
    if (TOGGLE_GREEN) {
        if (c >= 0 && c < s->nVegetals && c < WOX_MAX_OBJECTS && s->Vegetals[c][0]) {
            s->Vegetals[c][0]->Position += d;
            // Both entries may point to the same plant, which must not be moved twice.
            if (s->Vegetals[c][1] && s->Vegetals[c][1] != s->Vegetals[c][0]) s->Vegetals[c][1]->Position += d;
        }
        return;
    }
    if (TOGGLE_AMPOULES == 1) {
        if (CLightSlot *l = SelectedLightSlot()) l->position += d;
        return;
    }
    if (TOGGLE_TREEEDIT) {
        if (CTree *t = SkeletonOf(c)) t->Translate(d.x, d.y, d.z);
        return;
    }
    CObject3D *o = EditCurrentObject(s);
    if (!o) return;
    if (IsMetaball(o)) CALC_METABALLS = 1;
    o->Coo += d;
    // Linked objects store their own positions, so each needs the same shift to keep its place
    // relative to c.
    if (EditTargetAdded()) ForLinkedBelow(c, [d](CObject3D *l) { l->Coo += d; });
}

void RotSelectedWO(float rx, float ry, float rz) {
    const CVector r = MakeVector(rx, ry, rz);
    WOX *s = S();
    const int c = Current();
    if (TOGGLE_TREEEDIT) {
        if (CTree *t = SkeletonOf(c)) t->Rotation += r;
        return;
    }
    CObject3D *o = EditCurrentObject(s);
    if (!o) return;
    o->Modified = 1;
    if (!EditTargetAdded()) {
        o->Rot += r;
        return;
    }
    // For an added object the three angles are read as one vector: its direction is the axis and
    // its length the angle in degrees. (0, 3, 4) is a turn of 5 degrees about (0, 0.6, 0.8).
    CVector v = r;
    // A zero turn still re-derives the angles from the placement (a zero
    // axis stays zero, and Q is then the identity).
    const float theta = v.Norme();
    // The angle has to be taken before this call, which brings the length to 1.
    v.Normalise();
    // Without this key the axis is meant in the object's own frame and is turned into world space
    // by its present rotation; with it the axis is used as given.
    if (!TabKeys[18]) {
        CMatrix R;
        R.Id();
        R.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
        v = TransformDirection(v, R);
    }
    CMatrix q;
    q.Id();
    q.RotationAngleVecteurDegre(v, -theta);
    // An object without a parent turns about its own position. With one, the pivot is the link
    // point, whose offset is rotated by the parent's angles and added to its position.
    CVector p = o->Coo;
    const int a = Ancestor(c);
    if (CObject3D *parent = EditObject(s, true, a)) {
        CMatrix R;
        R.Id();
        R.RotationDegre(parent->Rot.x, parent->Rot.y, parent->Rot.z);
        p = parent->Coo + TransformDirection(Pivotfc(a, c), R);
    }
    TurnAbout(o, p, q);
    // The linked objects turn about the same pivot by the same matrix, so the whole chain moves as
    // one rigid body.
    ForLinkedBelow(c, [p, &q](CObject3D *l) { TurnAbout(l, p, q); });
}

void RotSelectedWOs(float rx, float ry, float rz) {
    WOX *s = S();
    const bool added = EditTargetAdded();
    std::vector<CObject3D *> group;
    const int n = *EditTableCount(s, added);
    for (int i = 0; i < n && i < EDIT_MAX_OBJECTS; i++) {
        if (!WorldObjectSelected[i]) continue;
        CObject3D *o = EditObject(s, added, i);
        // World objects with a skeleton are left out of the group. The test is skipped for added
        // objects, since the skeleton table is indexed by world object.
        if (o && (added || !SkeletonOf(i))) group.push_back(o);
    }
    RotateGroupAboutCentre(group.data(), (int)group.size(), MakeVector(rx, ry, rz));
}

void EditGrowObject(WOX *s, int c, CVector d, const CVector *centre, bool keep) {
    const bool world = !EditTargetAdded();
    CObject3D *o = EditObject(s, !world, c);
    if (!o) return;
    if (world && c < WOX_MAX_OBJECTS && s->skeletons[c]) return;
    o->Modified = 1;
    CVector f;
    // These kinds get one factor for all three axes, and their position stays even when a centre
    // is given.
    if (o->Env >= 666) {
        const float u = GrowFactorUniform(o, d);
        f = MakeVector(u, u, u);
        ScaleMesh(o, f);
        CALC_METABALLS = 1;
    } else {
        f = GrowFactors(o, d);
        if (!keep) ScaleMesh(o, f);
        // The distance from the centre is scaled, not the position itself: with the centre at 2
        // and a factor of 1.5, a coordinate of 6 becomes (6 - 2) * 1.5 + 2 = 8.
        if (centre) o->Coo = Mul(o->Coo - *centre, f) + *centre;
    }
    if (world) ForNodes(s, c, [f](CNode *b) { b->Pivot = Mul(b->Pivot, f); });
}

void ScaleSelectedWO(float dx, float dy, float dz) { Grow(MakeVector(dx, dy, dz), nullptr); }

void ScaleSelectedWOmulti(float dx, float dy, float dz, CVector centre) { Grow(MakeVector(dx, dy, dz), &centre); }

void ScaleSelectedWOraw(float sx, float sy, float sz) {
    WOX *s = S();
    const CVector f = MakeVector(sx, sy, sz);
    // The light and skeleton modes block this scaling only for a single current object; with
    // TOGGLE_SELECTION set it goes ahead.
    if (!TOGGLE_SELECTION && (TOGGLE_AMPOULES || TOGGLE_TREEEDIT)) return;
    EditForAddressed(s, EditTargetAdded(), [f](CObject3D *o, int) { ScaleMesh(o, f); });
}

void ScaleSelectedWOa(float sx, float sy, float sz) {
    WOX *s = S();
    const int c = Current();
    CObject3D *o = EditCurrentObject(s);
    if (!o) return;
    const bool world = !EditTargetAdded();
    if (world && SkeletonOf(c)) return;
    const CVector f = MakeVector(sx, sy, sz);
    ScaleMesh(o, f);
    if (!world) return;
    // Bone pivots and translation keys are scaled with the mesh, so that the bones keep their
    // places and movements in proportion to it.
    ForNodes(s, c, [f](CNode *b) {
        b->Pivot = Mul(b->Pivot, f);
        for (int k = 0; k < SKELETON_KEYS; k++) b->TranslationKeys[k] = Mul(b->TranslationKeys[k], f);
    });
    if (IsMetaball(o)) CALC_METABALLS = 1;
}

void InvSelectedWO() {
    if (CObject3D *o = EditCurrentObject(S())) InvertSelectedFaces(o);
}

// The three amounts are ignored; the result depends on the current object alone.
void RadialScaleSelectedWO(float, float, float) {
    if (CObject3D *o = EditCurrentObject(S())) RadialScaleMesh(o);
}
