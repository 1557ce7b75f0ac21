// The face tagging and face texture commands of the edit command language:
// SETTAG15, SETTAG110, SETTAGNORMALRADIUS and SETTAGALPHA mark faces of the
// current object in their second tag (the user's face selection); the FACES
// sub-words SETTAGTEX, TEXTURE, SETREF, SETREFLECT, SETWATERREFLECT and
// SETTEXREF mark faces by texture or give the marked faces a texture number
// or the reflection flag.
#include "core/random_table.h"
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "edit/selection_transforms.h"
#include "mesh/alpha_tess.h"
#include "mesh/object3d.h"
#include "scene/wox.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// --- Face tagging ---------------------------------------------------------------

// The object the four SETTAG commands work on: only with TOGGLE_SELECTION
// 0, only in a scene that holds an object (else the empty hook runs), and
// only a current object of the edit target.
CObject3D *TagTarget(WOX *s) {
    if (TOGGLE_SELECTION) return nullptr;
    if (s->nbObjects <= 0 && s->nbAddedObjects <= 0) {
        POK_NOTHING();
        return nullptr;
    }
    return EditCurrentObject(s);
}

// Marks the faces p[0] .. p[n / d - 1] of a permutation p shuffled with the
// random table from the seed of word 1: every pass visits every pair (a, b)
// and exchanges them when the draw's low byte is above 128. The quadratic
// shuffle is what decides the marked faces for a seed, so it is kept as it
// is even for large meshes.
EditOutcome TagFraction(EditLine &l, int d) {
    CObject3D *o = TagTarget(l.scene());
    if (!o) return EDIT_GO_ON;
    const int n = o->nFaces;
    std::vector<int> p((size_t)(n > 0 ? n : 0));
    for (int i = 0; i < n; i++) p[(size_t)i] = i;
    pos_RAND = l.intAt(1, pos_RAND) & 0xFFFF;
    const int passes = n / 237 > 8 ? n / 237 : 8;
    for (int r = 0; r < passes; r++)
        for (int a = 0; a < n; a++)
            for (int b = 0; b < n; b++)
                if ((staticrandom() & 255) > 128) std::swap(p[(size_t)a], p[(size_t)b]);
    for (int f = 0; f < n; f++) o->Faces[f].Tag2 = 0;
    if (n >= d)
        for (int i = 0; i < n / d; i++) o->Faces[p[(size_t)i]].Tag2 = 1;
    o->Modified = 1;
    return EDIT_GO_ON;
}

EditOutcome SetTag15(EditLine &l) { return TagFraction(l, 5); }
EditOutcome SetTag110(EditLine &l) { return TagFraction(l, 10); }

bool CornersValid(const CObject3D *o, const CFace &f) {
    const int n = o->nVertices;
    return f.i0 >= 0 && f.i0 < n && f.i1 >= 0 && f.i1 < n && f.i2 >= 0 && f.i2 < n;
}

// The faces whose normal lines up with the direction from the object's
// origin to their centre (outward on an added or empty object, inward on a
// plain or exterior world object).
EditOutcome SetTagNormalRadius(EditLine &l) {
    CObject3D *o = TagTarget(l.scene());
    if (!o) return EDIT_GO_ON;
    const float sign = EditTargetAdded() || o->Env == 0 ? 1.0f : -1.0f;
    for (int f = 0; f < o->nFaces; f++) {
        CFace &F = o->Faces[f];
        F.Tag2 = 0;
        if (!CornersValid(o, F)) continue;
        CVector c = (o->Vertices[F.i0].Stok + o->Vertices[F.i1].Stok + o->Vertices[F.i2].Stok) * (1.0f / 3.0f);
        const float len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
        if (len > 0.0f) c = c * (1.0f / len);
        if ((c.x * F.Norm.x + c.y * F.Norm.y + c.z * F.Norm.z) * sign > 0.9f) F.Tag2 = 1;
    }
    o->Modified = 1;
    return EDIT_GO_ON;
}

// The faces whose texture triangle covers a transparent texel.
EditOutcome SetTagAlpha(EditLine &l) {
    CObject3D *o = TagTarget(l.scene());
    if (!o) return EDIT_GO_ON;
    for (int f = 0; f < o->nFaces; f++) {
        CFace &F = o->Faces[f];
        F.Tag2 = 0;
        if (!CornersValid(o, F)) continue;
        if (AlphaTest(F.nT, o->Vertices[F.i0].Map, o->Vertices[F.i1].Map, o->Vertices[F.i2].Map)) F.Tag2 = 1;
    }
    o->Modified = 1;
    return EDIT_GO_ON;
}

}  // namespace

// --- FACES sub-words ------------------------------------------------------------

EditOutcome EditFacesSetTagTex(EditLine &l) {
    CObject3D *o = EditCurrentObject(l.scene());
    if (!o) return EDIT_DONE;
    const int t = l.intAt(2, 0);
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag2 = o->Faces[f].nT == t ? 1 : 0;
    o->Modified = 1;
    return EDIT_DONE;
}

namespace {

// FACES TEXTURE GROUND t: the faces facing down (world normal y below
// -0.5) take texture t on the current object, second texture t on the
// selected objects.
void TextureGround(WOX *s, int t) {
    if (!TOGGLE_SELECTION) {
        CObject3D *o = EditCurrentObject(s);
        if (!o) return;
        o->Calculate();
        for (int f = 0; f < o->nFaces; f++)
            if (o->Faces[f].NormCalc.y < -0.5f) o->Faces[f].nT = (int16_t)t;
        return;
    }
    EditForAddressed(s, EditTargetAdded(), [t](CObject3D *o, int) {
        o->Modified = 1;
        o->Calculate();
        for (int f = 0; f < o->nFaces; f++)
            if (o->Faces[f].NormCalc.y < -0.5f) o->Faces[f].nT2 = (int16_t)t;
    });
}

}  // namespace

EditOutcome EditFacesTexture(EditLine &l) {
    WOX *s = l.scene();
    if (l.is(2, "GROUND")) {
        TextureGround(s, l.intAt(3, 0));
        return EDIT_DONE;
    }
    if (TOGGLE_SELECTION) return EDIT_DONE;
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    const int t = l.intAt(2, 0);
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].Tag2) o->Faces[f].nT = (int16_t)t;
    return EDIT_DONE;
}

EditOutcome EditFacesSetRef(EditLine &l) {
    CObject3D *o = EditCurrentObject(l.scene());
    if (!o) return EDIT_DONE;
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].Tag2 == 1) o->Faces[f].Ref = 1;
    o->Modified = 1;
    return EDIT_DONE;
}

EditOutcome EditFacesSetTexRef(EditLine &l) {
    WOX *s = l.scene();
    const int t = l.intAt(2, 0);
    for (bool added : {false, true}) {
        const int n = *EditTableCount(s, added);
        for (int i = 0; i < n && i < EDIT_MAX_OBJECTS; i++) {
            CObject3D *o = EditObject(s, added, i);
            if (!o) continue;
            for (int f = 0; f < o->nFaces; f++)
                if (o->Faces[f].nT == t) o->Faces[f].Ref = 1;
            o->Modified = 1;
        }
    }
    return EDIT_DONE;
}

namespace {

// --- Reflections ------------------------------------------------------------------

const int kMaxReflectionPlanes = (int)(sizeof(((CObject3D *)nullptr)->Planes) / sizeof(CPlane));

// The start of both reflection commands: texture slot s takes opacity m and
// is rebuilt from its stored image, and the current world object gets its
// world positions. A slot outside the scene's texture slots is left out, and
// a slot without a stored image copy keeps its texture (it could not be made
// again); the reflection itself does not depend on the slot. Null when there
// is no current world object.
CObject3D *ReflectionStart(EditLine &l) {
    WOX *s = l.scene();
    const int slot = l.intAt(2, -1), m = l.intAt(3, 0);
    CObject3D *o = EditObject(s, false, s->firstSelectedWorldObject);
    if (!o) return nullptr;
    if (slot >= 0 && slot < WOX_TEXTURE_SLOTS) {
        TextureSlot &t = s->textures[slot];
        const uint8_t opacity = (uint8_t)(m & 0xFF);
        t.opacity = opacity;
        if ((t.png && t.pngSize > 0) || (t.jpeg2000 && t.jpeg2000Size > 0)) {
            const int glow = t.glowColour;
            GetTextureScene(s, slot, opacity, t.glowMode, glow & 15, (glow >> 4) & 15, (glow >> 8) & 15);
        }
    }
    o->Calculate();
    return o;
}

// The plane through the world position of face f's first corner, facing
// along its world normal.
CPlane FacePlane(const CObject3D *o, const CFace &f) {
    const CVector &n = f.NormCalc, &p = o->Vertices[f.i0].Calc;
    CPlane pl;
    pl.Init(n.x, n.y, n.z, -(n.x * p.x + n.y * p.y + n.z * p.z));
    return pl;
}

// The last face of o whose second tag is 1 (every face when `all`) with a
// valid first corner; -1 none.
int LastPlaneFace(const CObject3D *o, bool all) {
    for (int f = o->nFaces - 1; f >= 0; f--) {
        const CFace &F = o->Faces[f];
        if ((all || F.Tag2 == 1) && F.i0 >= 0 && F.i0 < o->nVertices) return f;
    }
    return -1;
}

void ReflectEveryFace(CObject3D *o) {
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].Ref = 1;
}

}  // namespace

// The marked faces reflect, and the object gains one reflection plane, that
// of its last marked face. An object that already holds all its planes, or
// has no marked face, gains none.
EditOutcome EditFacesSetReflect(EditLine &l) {
    CObject3D *o = ReflectionStart(l);
    if (!o) return EDIT_DONE;
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].Tag2 == 1) o->Faces[f].Ref = 1;
    const int last = LastPlaneFace(o, false);
    if (last >= 0 && o->nPlanes >= 0 && o->nPlanes < kMaxReflectionPlanes) o->Planes[o->nPlanes++] = FacePlane(o, o->Faces[last]);
    o->Modified = 1;
    return EDIT_DONE;
}

// Every face of the current world object reflects, and the plane of its
// last face becomes its one reflection plane (an object that held planes
// keeps only this one); the same plane and reflecting faces then go to the
// selected world objects (TOGGLE_SELECTION set) or to every world object.
EditOutcome EditFacesSetWaterReflect(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *o = ReflectionStart(l);
    if (!o) return EDIT_DONE;
    ReflectEveryFace(o);
    o->Modified = 1;
    const int last = LastPlaneFace(o, true);
    if (last < 0) return EDIT_DONE;
    const CPlane plane = FacePlane(o, o->Faces[last]);
    o->Planes[0] = plane;
    o->nPlanes = 1;
    for (int i = 0; i < s->nbObjects && i < EDIT_MAX_OBJECTS; i++) {
        CObject3D *w = EditObject(s, false, i);
        if (!w || (TOGGLE_SELECTION && !WorldObjectSelected[i])) continue;
        w->Planes[0] = plane;
        w->nPlanes = 1;
        w->Modified = 1;
        ReflectEveryFace(w);
    }
    return EDIT_DONE;
}

const EditKeyword EditKeywordsFaceTags[] = {
    {"SETTAG15", SetTag15},
    {"SETTAG110", SetTag110},
    {"SETTAGNORMALRADIUS", SetTagNormalRadius},
    {"SETTAGALPHA", SetTagAlpha},
    {nullptr, nullptr},
};
