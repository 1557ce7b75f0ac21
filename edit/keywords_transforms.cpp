// The placement and alignment keywords of the edit command language:
// re-centring objects on their vertices or their box, setting position and
// rotation, turning, mirroring and scaling, snapping the current object
// onto the previous one, lining objects up along an axis, lining up the
// morph keys of an object, and the axis step commands. Every command here
// ends with the result true, also when it had nothing to act on.
#include "core/strings.h"
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "edit/object_transforms.h"
#include "edit/selection_transforms.h"
#include "edit/shaping_tool.h"
#include "mesh/object3d.h"

#include <cstdio>
#include <cstring>

namespace {

// Bakes the rotation into the rest data (positions, normals, keys) and
// clears it: the object stays where it is in the world.
void BakeRotation(CObject3D *o) {
    CMatrix m;
    m.Id();
    m.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
    o->Apply(m, m);
    o->Rot.Init(0.0f, 0.0f, 0.0f);
}

// Moves the object's origin to the centre of its box (bounding) or to the
// mean of its vertices, keeping it in place.
void Recentre(CObject3D *o, bool bounding) {
    BakeRotation(o);
    const CVector c = bounding ? o->BoundingCentered() : o->Centered();
    o->Coo += c;
}

void RecentreAddressed(EditLine &l, bool bounding) {
    EditForAddressed(l.scene(), EditTargetAdded(), [bounding](CObject3D *o, int) { Recentre(o, bounding); });
}

EditOutcome Bounding(EditLine &l) {
    if (!l.is(1, "CENTER")) return EDIT_GO_ON;
    RecentreAddressed(l, true);
    return EDIT_DONE;
}

// In vertex mode the origin moves to the mean of the selected vertices;
// without a selected vertex there is no such mean and nothing changes.
EditOutcome Center(EditLine &l) {
    WOX *s = l.scene();
    if (!s->VertexSelectMode || TOGGLE_SELECTION) {
        RecentreAddressed(l, false);
        return EDIT_DONE;
    }
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    int n = 0;
    for (int i = 0; i < o->nVertices; i++) n += o->Vertices[i].Index != 0;
    if (n == 0) return EDIT_DONE;
    BakeRotation(o);
    CVector c = MakeVector(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < o->nVertices; i++)
        if (o->Vertices[i].Index != 0) c += o->Vertices[i].Stok;
    c = c * (1.0f / (float)n);
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok -= c;
    o->Modified = 1;
    o->Coo += c;
    return EDIT_DONE;
}

// Words 1 to 3 as a vector; a word without a number keeps that component.
CVector ReadVector(EditLine &l, CVector v) {
    l.readFloat(1, &v.x);
    l.readFloat(2, &v.y);
    l.readFloat(3, &v.z);
    return v;
}

EditOutcome MoveTo(EditLine &l) {
    if (TOGGLE_SELECTION) return EDIT_DONE;
    if (CObject3D *o = EditCurrentObject(l.scene())) o->Coo = ReadVector(l, o->Coo);
    return EDIT_DONE;
}

EditOutcome Eulers(EditLine &l) {
    if (TOGGLE_SELECTION) return EDIT_DONE;
    if (CObject3D *o = EditCurrentObject(l.scene())) o->Rot = ReadVector(l, o->Rot);
    return EDIT_DONE;
}

// "word 0 word 1" as a panel command.
int PanelId(EditLine &l) {
    char text[2 * 128 + 2];
    snprintf(text, sizeof(text), "%s %s", l.word(0), l.word(1));
    return script_getIdstr(text);
}

EditOutcome Rot(EditLine &l) {
    const int id = PanelId(l);
    if (id < 39 || id > 41) return EDIT_DONE;
    CObject3D *o = EditCurrentObject(l.scene());
    if (!o) return EDIT_DONE;
    const int n = l.intAt(2, 0);
    o->Modified = 1;
    if (id == 39) o->Rot.x += (float)n;
    else if (id == 40) o->Rot.y += (float)n;
    else o->Rot.z += (float)n;
    return EDIT_DONE;
}

EditOutcome Scale(EditLine &l) {
    if (PanelId(l) != 42) return EDIT_DONE;
    const float f = l.floatAt(2, 1.0f);
    ScaleSelectedWOa(f, f, f);
    return EDIT_DONE;
}

EditOutcome Flip(EditLine &l) {
    WOX *s = l.scene();
    switch (l.word(1)[0]) {
    case 'X': script_ScaleSelectedWOraw(s, -1.0f, 1.0f, 1.0f); break;
    case 'Y': script_ScaleSelectedWOraw(s, 1.0f, -1.0f, 1.0f); break;
    case 'Z': script_ScaleSelectedWOraw(s, 1.0f, 1.0f, -1.0f); break;
    default: break;
    }
    return EDIT_DONE;
}

// The current and the previous world objects, null when either index is
// outside the world table or names an empty entry.
bool CurrentAndPrevious(WOX *s, CObject3D **current, CObject3D **previous) {
    *current = EditObject(s, false, s->firstSelectedWorldObject);
    *previous = EditObject(s, false, s->secondSelectedWorldObject);
    return *current && *previous;
}

// The current object moves so that its last selected vertex meets the
// nearest vertex of the previous object; without a selected vertex there is
// no point to meet and nothing moves.
EditOutcome CloseClose(EditLine &l) {
    if (TOGGLE_ADDED) return EDIT_DONE;
    CObject3D *a, *b;
    if (!CurrentAndPrevious(l.scene(), &a, &b)) return EDIT_DONE;
    a->Calculate();
    b->Calculate();
    int last = -1;
    for (int i = 0; i < a->nVertices; i++)
        if (a->Vertices[i].Index != 0) last = i;
    if (last < 0) return EDIT_DONE;
    const CVector p = a->Vertices[last].Calc;
    float best = 10000000.0f;
    int nearest = -1;
    for (int i = 0; i < b->nVertices; i++) {
        const float d = (b->Vertices[i].Calc - p).Norme();
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    if (nearest >= 0) a->Coo += b->Vertices[nearest].Calc - p;
    return EDIT_DONE;
}

float &Component(CVector &v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

// The previous object's vertices shift along axis k so that its extreme
// (the greatest for top, else the smallest) in world space meets the
// current object's (position plus rest coordinate, rotation aside).
void Align(EditLine &l, int k, bool top) {
    if (TOGGLE_SELECTION) return;
    CObject3D *b, *a;
    if (!CurrentAndPrevious(l.scene(), &b, &a)) return;
    a->Modified = b->Modified = 1;
    auto extreme = [k, top](CObject3D *o) {
        float m = top ? -10000.0f : 10000.0f;
        for (int i = 0; i < o->nVertices; i++) {
            const float c = Component(o->Vertices[i].Stok, k);
            if (top ? c > m : c < m) m = c;
        }
        return m;
    };
    const float s = extreme(b) - extreme(a) + Component(b->Coo, k) - Component(a->Coo, k);
    for (int i = 0; i < a->nVertices; i++) Component(a->Vertices[i].Stok, k) += s;
}

EditOutcome AlignMX(EditLine &l) { return Align(l, 0, true), EDIT_DONE; }
EditOutcome AlignMY(EditLine &l) { return Align(l, 1, true), EDIT_DONE; }
EditOutcome AlignMZ(EditLine &l) { return Align(l, 2, true), EDIT_DONE; }
EditOutcome AlignX(EditLine &l) { return Align(l, 0, false), EDIT_DONE; }
EditOutcome AlignY(EditLine &l) { return Align(l, 1, false), EDIT_DONE; }
EditOutcome AlignZ(EditLine &l) { return Align(l, 2, false), EDIT_DONE; }

// The morph keys are shifted so that the vertex highest in key 0 stays put
// in every key, and the current key becomes the rest shape.
EditOutcome AlignGround(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *o = EditObject(s, false, s->firstSelectedWorldObject);
    if (!o || o->nKeys < 1 || o->nVertices <= 0 || !o->VerticesKeys[0]) return EDIT_DONE;
    const int keys = o->nKeys < MAX_MORPH_KEYS ? o->nKeys : MAX_MORPH_KEYS;
    const CShortVertex *k0 = o->VerticesKeys[0];
    int v = -1;
    float best = -10000000.0f;
    for (int i = 0; i < o->nVertices; i++)
        if (k0[i].Stok.y > best) {
            best = k0[i].Stok.y;
            v = i;
        }
    if (v >= 0)
        for (int k = 1; k < keys; k++) {
            CShortVertex *key = o->VerticesKeys[k];
            if (!key) continue;
            const CVector d = k0[v].Stok - key[v].Stok;
            for (int i = 0; i < o->nVertices; i++) key[i].Stok += d;
        }
    const int current = o->KeyFrom;
    if (current >= 0 && current < keys && o->VerticesKeys[current])
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok = o->VerticesKeys[current][i].Stok;
    o->Modified = 1;
    return EDIT_DONE;
}

// The six axis steps: word 1 "SPACE" or "++" takes the full step, word 1
// "RETURN" or "++" or word 2 "RETURN" keeps the objects' size. While the
// shaping path is the target of the steps (and the paths tool is not), they
// scale the path instead: SPOSX to SNEGZ give its step codes 12 to 17.
EditOutcome Step(EditLine &l, int code) {
    if (TOGGLE_SELECTSHAPE == 1 && TOGGLE_SELECTPATHS != 1) {
        DoACTShaping(12 + (5 - code));
        return EDIT_DONE;
    }
    const int big = (l.is(1, "SPACE") || l.is(1, "++")) ? 1 : 0;
    const int keep = (l.is(1, "RETURN") || l.is(2, "RETURN") || l.is(1, "++")) ? 1 : 0;
    SPOSNEGXYZ(l.scene(), code, big, keep);
    return EDIT_DONE;
}

EditOutcome SPosX(EditLine &l) { return Step(l, 5); }
EditOutcome SNegX(EditLine &l) { return Step(l, 4); }
EditOutcome SPosY(EditLine &l) { return Step(l, 3); }
EditOutcome SNegY(EditLine &l) { return Step(l, 2); }
EditOutcome SPosZ(EditLine &l) { return Step(l, 1); }
EditOutcome SNegZ(EditLine &l) { return Step(l, 0); }

}  // namespace

const EditKeyword EditKeywordsTransforms[] = {
    {"BOUNDING", Bounding},
    {"CENTER", Center},
    {"MOVETO", MoveTo},
    {"EULERS", Eulers},
    {"ROT", Rot},
    {"FLIP", Flip},
    {"SCALE", Scale},
    {"CLOSECLOSE", CloseClose},
    {"ALIGNMX", AlignMX},
    {"ALIGNMY", AlignMY},
    {"ALIGNMZ", AlignMZ},
    {"ALIGNX", AlignX},
    {"ALIGNY", AlignY},
    {"ALIGNZ", AlignZ},
    {"ALIGNGROUND", AlignGround},
    {"SPOSX", SPosX},
    {"SNEGX", SNegX},
    {"SPOSY", SPosY},
    {"SNEGY", SNegY},
    {"SPOSZ", SPosZ},
    {"SNEGZ", SNegZ},
    {nullptr, nullptr},
};
