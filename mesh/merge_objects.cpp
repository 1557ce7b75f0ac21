// Joining two meshes, the first one kept or turned over.
#include "mesh/merge_objects.h"

#include <cstring>

namespace {

// A negative count is taken as 0, so it cannot shrink the sums or offsets in Join.
int Count(int n) { return n > 0 ? n : 0; }

CObject3D *Join(CObject3D *a, CObject3D *b, bool reverseFirst) {
    const int nva = a ? Count(a->nVertices) : 0, nfa = a ? Count(a->nFaces) : 0;
    const int nvb = b ? Count(b->nVertices) : 0, nfb = b ? Count(b->nFaces) : 0;
    CObject3D *r = new CObject3D;
    r->Init(nva + nvb, nfa + nfb);
    // The copying below sets only some of the fields, so both arrays are cleared first and the
    // vertex fields left out stay zero.
    for (int i = 0; i < r->nVertices; i++) memset((void *)&r->Vertices[i], 0, sizeof(CVertex));
    for (int f = 0; f < r->nFaces; f++) memset((void *)&r->Faces[f], 0, sizeof(CFace));
    auto copyVertices = [&](const CObject3D *s, int n, int base) {
        for (int i = 0; i < n; i++) {
            CVertex &v = r->Vertices[base + i];
            v.Stok = s->Vertices[i].Stok;
            v.Norm = s->Vertices[i].Norm;
            v.Map = s->Vertices[i].Map;
        }
    };
    // Indices move up by vbase, where this mesh's vertices begin in r: with 10 vertices in a, b's
    // face (0, 1, 2) becomes (10, 11, 12). Swapping the last two corners reverses the winding, so
    // the normal is negated to stay on the matching side.
    auto copyFaces = [&](const CObject3D *s, int n, int vbase, int fbase, bool reverse) {
        for (int f = 0; f < n; f++) {
            const CFace &src = s->Faces[f];
            CFace &F = r->Faces[fbase + f];
            if (reverse)
                F.Init(src.i0 + vbase, src.i2 + vbase, src.i1 + vbase);
            else
                F.Init(src.i0 + vbase, src.i1 + vbase, src.i2 + vbase);
            F.Norm = src.Norm;
            if (reverse) F.Norm.neg();
            F.nT = src.nT;
            F.nT2 = src.nT2;
            F.Ref = src.Ref;
            F.nL = src.nL;
            F.Tag = src.Tag;
        }
    };
    if (a) {
        copyVertices(a, nva, 0);
        copyFaces(a, nfa, 0, 0, reverseFirst);
    }
    if (b) {
        copyVertices(b, nvb, nva);
        copyFaces(b, nfb, nva, nfa, false);
    }
    // Comes last, once the corner indices of both meshes are final.
    r->SetFaces();
    return r;
}

}  // namespace

CObject3D *AddObjs(CObject3D *a, CObject3D *b) { return Join(a, b, false); }

CObject3D *AddObjsI(CObject3D *a, CObject3D *b) { return Join(a, b, true); }
