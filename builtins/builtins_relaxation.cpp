// Mesh relaxation of the selected object: every triangle edge longer than
// its limit is brought back to exactly that length, face after face, edge
// (i0, i1), (i1, i2), (i2, i0) after edge, each step reading the positions
// the previous one left. "relaxation" limits every edge to 2 x len;
// "relaxationMesh" and "relaxationMeshMelt" record each edge's rest length
// in the u coordinate of the face's corner (corner 0 edge i0-i1, corner 1
// i1-i2, corner 2 i2-i0) when given a negative count, and constrain the
// edges to those lengths for a positive one. The first form moves the pair
// towards the edge's first vertex, the melt form keeps its midpoint. Only
// rest positions move; edges are never stretched.
//
// Lengths come from the refined reciprocal-root estimate (RefinedLength).
// Faces whose corners name vertices outside the mesh are skipped.
#include "mesh/object3d.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_selection.h"
#include "script/script_types.h"

namespace {

bool FaceValid(const CObject3D *o, const CFace &f) {
    const int n = o->nVertices;
    return f.i0 >= 0 && f.i1 >= 0 && f.i2 >= 0 && f.i0 < n && f.i1 < n && f.i2 < n;
}

void Constrain(CObject3D *o, int a, int b, float R, bool melt) {
    CVector &A = o->Vertices[a].Stok, &B = o->Vertices[b].Stok;
    const CVector d = A - B;
    const float L = RefinedLength(d);
    if (!(L > R)) return;
    const CVector u = d / L;
    const CVector M = (A + B) * 0.5f;
    CVector A2, B2;
    if (melt) {
        A2 = M + u * (R * 0.5f);
        B2 = M - u * (R * 0.5f);
    } else {
        A2 = (M + A + u * (R * 0.5f)) * 0.5f;
        B2 = A2 - u * R;
    }
    A = A2;
    B = B2;
}

// One pass, with the limit given or (recorded) each corner's recorded length.
void Pass(CObject3D *o, bool recorded, float limit, bool melt) {
    for (int i = 0; i < o->nFaces; i++) {
        CFace &f = o->Faces[i];
        if (!FaceValid(o, f)) continue;
        const int e[3][2] = {{f.i0, f.i1}, {f.i1, f.i2}, {f.i2, f.i0}};
        for (int k = 0; k < 3; k++) Constrain(o, e[k][0], e[k][1], recorded ? f.MapCorner[k].x : limit, melt);
    }
}

void Record(CObject3D *o) {
    for (int i = 0; i < o->nFaces; i++) {
        CFace &f = o->Faces[i];
        if (!FaceValid(o, f)) continue;
        const CVector *v[3] = {&o->Vertices[f.i0].Stok, &o->Vertices[f.i1].Stok, &o->Vertices[f.i2].Stok};
        for (int k = 0; k < 3; k++) f.MapCorner[k].x = RefinedLength(*v[k] - *v[(k + 1) % 3]);
    }
}

CObject3D *Relaxable() {
    CObject3D *o = SelectedObject();
    if (!o || (o->nFaces > 0 && (!o->Faces || !o->Vertices))) return nullptr;
    return o;
}

int MeshForm(Variable *p, bool melt) {
    CObject3D *o = Relaxable();
    if (!o) return -1;
    const int n = p[0].int_value;
    if (n < 0) {
        Record(o);
        return 0;
    }
    for (int k = 0; k < n; k++) Pass(o, true, 0.0f, melt);
    return 0;
}

}  // namespace

int script_relaxation(Variable *p) {
    CObject3D *o = Relaxable();
    if (!o) return -1;
    const float R = 2.0f * p[1].float_value;
    for (int k = 0; k < p[0].int_value; k++) Pass(o, false, R, false);
    return 0;
}

int script_relaxation_mesh(Variable *p) { return MeshForm(p, false); }

int script_relaxation_mesh2(Variable *p) { return MeshForm(p, true); }
