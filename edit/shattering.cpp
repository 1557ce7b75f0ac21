#include "edit/shattering.h"

#include "edit/edit_objects.h"
#include "edit/plane_split.h"
#include "edit/shatter.h"
#include "mesh/cut_cleanup.h"
#include "mesh/object3d.h"
#include "mesh/open_edges.h"
#include "mesh/triangulation.h"
#include "scene/world_buffers.h"
#include "scene/wox.h"
#include "script/script_types.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Enclosed volume of the rest positions, positive when the faces point out.
double SignedVolume(const CObject3D *o) {
    double v = 0;
    for (int f = 0; f < o->nFaces; f++) {
        const CFace &F = o->Faces[f];
        if (F.i0 < 0 || F.i0 >= o->nVertices || F.i1 < 0 || F.i1 >= o->nVertices || F.i2 < 0 ||
            F.i2 >= o->nVertices)
            continue;
        const CVector &a = o->Vertices[F.i0].Stok, &b = o->Vertices[F.i1].Stok, &c = o->Vertices[F.i2].Stok;
        v -= (double)a.x * ((double)b.y * c.z - (double)b.z * c.y) +
             (double)a.y * ((double)b.z * c.x - (double)b.x * c.z) +
             (double)a.z * ((double)b.x * c.y - (double)b.y * c.x);
    }
    return v / 6.0;
}

// A copy of o facing out (the cuts keep the side behind the faces as the
// inside); *turned tells whether its winding was reversed.
CObject3D *OutwardCopy(CObject3D *o, bool *turned) {
    *turned = SignedVolume(o) < 0.0;
    return *turned ? o->Inverse2() : o->Duplicate2();
}

void ResetPatch() {
    SimiliVoronoiPatch = -1;
    SimiliVoronoiPatchBroke = -1;
}

}  // namespace

void fnSimiliVoronoi(int n) {
    WOX *s = &Scene;
    const bool patchMode = SimiliVoronoiPatchBroke >= 0;
    const int t = patchMode ? SimiliVoronoiPatchBroke : n;
    CObject3D *target = EditObject(s, false, t);
    CObject3D *patch = nullptr;
    if (patchMode) {
        patch = SimiliVoronoiPatch != t ? EditObject(s, false, SimiliVoronoiPatch) : nullptr;
        if (!patch || patch->nFaces <= 0) target = nullptr;
    }
    if (!target || target->nFaces <= 0) {
        ResetPatch();
        return;
    }
    char name[128];
    memcpy(name, target->Name, sizeof name);

    bool turned = false;
    CObject3D *W = OutwardCopy(target, &turned);
    tagNL(W);
    CObject3D *root = OptimizeCP(W);
    FreeMesh(W);
    const int kind = root->Env = target->Env;

    std::vector<CObject3D *> fragments;
    ShatterMesh(root, SimiliVoronoiIterations, patch, &fragments);
    FreeMesh(root);
    ResetPatch();
    // The object is replaced only when its fragments all fit.
    if (fragments.empty() || (size_t)s->nbObjects - 1 + fragments.size() > (size_t)EDIT_MAX_OBJECTS) {
        for (CObject3D *&f : fragments) FreeMesh(f);
        return;
    }
    EditRemoveEntry(s, false, t);
    for (CObject3D *F : fragments) {
        if (turned) F->InverseOrientation();
        memcpy(F->Name, name, sizeof F->Name);
        F->Env = kind;
        F->Modified = 1;
        resetobjecttags(F);
        const int i = EditAppendWorld(s, F);
        if (i >= 0) WorldObjectSelected[i] = 2;
    }
}

void SimiliVoronoi(int n) { fnSimiliVoronoi(n); }

int AddedSimiliVoronoi(int n, CVector p, CVector N, float sign) {
    WOX *s = &Scene;
    CObject3D *source = EditObject(s, true, n);
    if (!source || source->nFaces <= 0) return 0;
    count_number_of_triangularisation.store(0);
    bool turned = false;
    CObject3D *W = OutwardCopy(source, &turned);
    tagNL(W);
    CObject3D *O = OptimizeCP(W);
    FreeMesh(W);
    const bool closed = OpenEdgeCount({O}) == 0;

    // Placed, then in its unit box; the point goes with it, the normal is
    // taken in that space as it is (the box's unequal axes tilt the cut).
    ApplyPlacement(O);
    UnitBox box;
    box.Find(O);
    box.MapForward(O);
    CObject3D *front = nullptr, *back = nullptr;
    SplitObjectPN(O, box.Forward(p), N, sign, &front, &back);
    FreeMesh(O);

    int appended = 0;
    for (CObject3D *piece : {front, back}) {
        if (!piece) continue;
        piece->CalculateNormals(-1);
        CObject3D *c = PostBoolCP(piece);
        FreeMesh(piece);
        c->Calculate();
        for (int v = 0; v < c->nVertices; v++) c->Vertices[v].Stok = box.Reverse(c->Vertices[v].Calc);
        c->Coo.Init(0.0f, 0.0f, 0.0f);
        c->Rot.Init(0.0f, 0.0f, 0.0f);
        c->Coo = c->Centered();
        if (turned) c->InverseOrientation();
        c->CalculateNormals(-1);
        // The halves of a closed solid are closed: the cap and the cut part
        // of each are made apart and may leave a thin gap where they meet.
        if (closed) CloseOpenLoops(c, std::sqrt(SMALLF));
        c->Env = 0;
        c->Attribut = 2;
        memcpy(c->Name, source->Name, sizeof c->Name);
        c->Modified = 1;
        if (EditAppendAdded(s, c) >= 0) appended++;
    }
    return appended;
}
