// The object flag commands of the edit command language (environment
// mapping, shadow casting and glass on added objects) and CREATEFACE, which
// adds one triangle to the current world object, its corners taken from the
// object itself or from the previous world object.
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "mesh/object3d.h"
#include "scene/wox.h"

#include <cstring>

namespace {

// --- Flags of added objects ---------------------------------------------------------

bool IsMarker(const CObject3D *o) { return !strcmp(o->Name, "TAG"); }

// fn on the addressed added objects; nothing while the edit target is the
// world table.
template <class F>
EditOutcome AddedFlag(EditLine &l, F fn) {
    if (EditTargetAdded()) EditForAddressed(l.scene(), true, [&fn](CObject3D *o, int) { fn(o); });
    return EDIT_DONE;
}

EditOutcome SetEnvMapping(EditLine &l) {
    return AddedFlag(l, [](CObject3D *o) {
        if (IsMarker(o)) return;
        o->EnvMapping = 1;
        o->Modified = 1;
    });
}

EditOutcome SetNonEnvMapping(EditLine &l) {
    return AddedFlag(l, [](CObject3D *o) {
        if (IsMarker(o)) return;
        o->EnvMapping = 0;
        o->Modified = 1;
    });
}

// Bits 0 and 1 of the added-object flags hold the object's kind; bit 3 set
// keeps it out of the shadows. Every other bit is dropped.
enum { ADDED_KIND_BITS = 3, ADDED_NO_SHADOW = 8 };

EditOutcome SetCastShadow(EditLine &l) {
    return AddedFlag(l, [](CObject3D *o) {
        o->Attribut &= ADDED_KIND_BITS;
        o->Modified = 1;
    });
}

EditOutcome SetDoNotCastShadow(EditLine &l) {
    return AddedFlag(l, [](CObject3D *o) {
        o->Attribut = (o->Attribut & ADDED_KIND_BITS) | ADDED_NO_SHADOW;
        o->Modified = 1;
    });
}

enum { KIND_EMPTY = 0, KIND_GLASS = 4 };

EditOutcome SetGlass(EditLine &l) {
    return AddedFlag(l, [](CObject3D *o) {
        if (IsMarker(o)) return;
        o->Env = KIND_GLASS;
        o->EnvMapping = 0;
    });
}

EditOutcome SetNonGlass(EditLine &l) {
    return AddedFlag(l, [](CObject3D *o) {
        if (IsMarker(o)) return;
        o->Env = KIND_EMPTY;
        o->EnvMapping = 0;
    });
}

// --- CREATEFACE -------------------------------------------------------------------

// CREATEFACE i j k: corner n >= 0 is vertex n of the current world object
// A; corner n < 0 is vertex -n - 1 of the previous world object B, brought
// into A's frame as a new vertex. A line naming a vertex that does not
// exist changes nothing. The new face comes last, textured like the face
// before it (texture 0 on an object without faces).
EditOutcome CreateFace(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *A = EditObject(s, false, s->firstSelectedWorldObject);
    CObject3D *B = EditObject(s, false, s->secondSelectedWorldObject);
    for (CObject3D *o : {A, B}) {
        if (!o) continue;
        o->Calculate();
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Index = 0;
    }
    if (!A) return EDIT_DONE;
    const int corner[3] = {l.intAt(1, 0), l.intAt(2, 0), l.intAt(3, 0)};
    int added = 0;
    for (int n : corner) {
        if (n >= 0 ? n >= A->nVertices : !B || -(long long)n - 1 >= B->nVertices) return EDIT_DONE;
        added += n < 0;
    }

    CMatrix M;
    M.Id();
    M.RotationDegre(A->Rot);
    M.Translation(A->Coo);
    const CMatrix inv = M.Inverse4x4();

    CObject3D *r = new CObject3D;
    r->Init(A->nVertices + added, A->nFaces + 1);
    for (int i = 0; i < A->nVertices; i++) r->Vertices[i] = A->Vertices[i];
    for (int f = 0; f < A->nFaces; f++) r->Faces[f] = A->Faces[f];
    CFace &F = r->Faces[A->nFaces];
    F = CFace();
    int index[3], next = A->nVertices;
    for (int c = 0; c < 3; c++) {
        if (corner[c] >= 0) {
            index[c] = corner[c];
            continue;
        }
        CVertex &v = r->Vertices[next];
        v = CVertex();
        v.Stok = B->Vertices[-corner[c] - 1].Calc * inv;
        index[c] = next++;
    }
    F.Init(index[0], index[1], index[2]);
    F.f01 = F.f12 = F.f20 = -1;
    F.nT = A->nFaces > 0 ? A->Faces[A->nFaces - 1].nT : 0;
    r->SetFaces();
    r->CalculateNormals(-1);
    // The result takes A's place and kind, not its name.
    EditCopyPlacement(r, A);
    EditReplaceObject(s, false, s->firstSelectedWorldObject, r);
    return EDIT_DONE;
}

}  // namespace

const EditKeyword EditKeywordsFlags[] = {
    {"SETENVMAPPING", SetEnvMapping},
    {"SETNONENVMAPPING", SetNonEnvMapping},
    {"SETCASTSHADOW", SetCastShadow},
    {"SETDONOTCASTSHADOW", SetDoNotCastShadow},
    {"SETGLASS", SetGlass},
    {"SETNONGLASS", SetNonGlass},
    {"CREATEFACE", CreateFace},
    {nullptr, nullptr},
};
