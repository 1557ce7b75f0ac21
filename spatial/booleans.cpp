// Mesh booleans: the faces of A, cut along the faces of B where the two
// touch, kept or dropped by where they lie with respect to B's solid. A
// complete boolean of two meshes is two calls, one per operand.
//
// Outline of one call: working copies of both operands; a contact pass
// marks the faces of each that may touch the other; a partial solid tree
// of B's touching faces cuts A's touching faces (the cutting passes); a
// tree of all of B's faces then classifies every piece and every untouched
// face of A by its centroid.
#include "spatial/bsp_volumic.h"

#include "mesh/object3d.h"

#include <cstdint>
#include <limits>

namespace {

void Release(CObject3D *&m) {
    if (!m) return;
    m->Free();
    delete m;  // the body's box and sphere trees go with it
    m = nullptr;
}

// A working copy the caller's mesh never sees: the welding and re-merge
// use their input's working fields, so they run on a plain copy first.
CObject3D *WorkingCopy(CObject3D *m, bool optimize) {
    CObject3D *c = m->Duplicate2();
    if (optimize) {
        CObject3D *o = c->OptimizeMeshBoolean();
        Release(c);
        c = o;
    }
    c->CalculateNormals(-1);
    c->Calculate();
    c->SetFaces();
    return c;
}

// The settings a result takes from the working copy of A.
void TakeSettings(CObject3D *r, const CObject3D *a) {
    r->Coo = a->Coo;
    r->Rot = a->Rot;
    for (int i = 0; i < 6; i++) r->Planes[i] = a->Planes[i];
    r->nPlanes = a->nPlanes;
    for (int i = 0; i < 16; i++) r->Lights[i] = a->Lights[i];
    r->Env = a->Env;
    r->Reflect = a->Reflect;
    r->EnvMapping = a->EnvMapping;
    r->nRef = a->nRef;
}

// Face slot of a result, cleared, neighbours not computed.
void ClearFace(CFace &f) {
    f = CFace{};
    f.f01 = f.f12 = f.f20 = -2;
}

// Marks touching faces: face Tag 0 on A's and B's faces that may touch
// the other mesh, -1 on the others. Returns whether any face touches.
bool ContactPass(CObject3D *A, CObject3D *B) {
    for (int j = 0; j < B->nFaces; j++) B->Faces[j].Tag = -1;
    bool any = false;
    for (int i = 0; i < A->nFaces; i++) {
        CFace *F = &A->Faces[i];
        bool touching = false;
        for (int j = 0; j < B->nFaces; j++) {
            CFace *G = &B->Faces[j];
            if (CalcFacesCollision(F, G) || CalcFacesCollision(G, F)) {
                G->Tag = 0;
                touching = true;
            }
        }
        F->Tag = touching ? 0 : -1;
        any = any || touching;
    }
    return any;
}

// A finished result: face count, pointers, normals, settings, and the
// Duplicate2 copy handed to the caller (r is released).
CObject3D *Finish(CObject3D *r, int faces, const CObject3D *a) {
    r->nFaces = faces;
    r->SetFaces();
    r->CalculateNormals(-1);
    TakeSettings(r, a);
    CObject3D *out = r->Duplicate2();
    Release(r);
    return out;
}

// Without contact A lies wholly on one side of B's surface: the centroid
// of its first face, classified against B's full tree, tells whether A is
// kept.
bool WholeA(CBSPVolumic &t, CObject3D *A, CObject3D *B, float sign, int mode, float c) {
    for (int j = 0; j < B->nFaces; j++) B->Faces[j].Tag = 0;
    t.Build(B, sign, t.Tolerance);
    const bool inside = A->nFaces > 0 && t.FaceInside(t.Root, &A->Faces[0], c);
    t.Free();
    return (mode != 1) != inside;
}

// The common body of Boolean and Boolean2Parts. two: keep the other faces
// in *rest. optimize: weld and re-merge the working copies.
void Run(CBSPVolumic &t, CObject3D *Ain, CObject3D *Bin, int mode, float sign, float c, bool two,
         bool optimize, CObject3D **kept, CObject3D **rest) {
    *kept = nullptr;
    if (rest) *rest = nullptr;
    if (!Ain || !Bin) return;
    CObject3D *A = WorkingCopy(Ain, optimize);
    CObject3D *B = WorkingCopy(Bin->Ghost ? Bin->Ghost : Bin, optimize);
    CObject3D *R1 = nullptr, *R2 = nullptr;
    auto cleanup = [&]() {
        t.Free();
        t.FreeWorkArrays();
        Release(A);
        Release(B);
        Release(R1);
        Release(R2);
    };
    if (A->nFaces == 0 || B->nFaces == 0) {
        cleanup();
        return;
    }

    // Contact pass; without contact A goes whole or not at all.
    if (!ContactPass(A, B)) {
        if (WholeA(t, A, B, sign, mode, c)) {
            *kept = A->Duplicate2();
            if (two) {
                *rest = A->Duplicate2();
                (*rest)->nFaces = 0;
            }
        }
        cleanup();
        return;
    }

    // Work arrays: A's vertices and touching faces, room to grow.
    int touching = 0;
    for (int i = 0; i < A->nFaces; i++) touching += A->Faces[i].Tag == 0;
    t.AllocWorkArrays(2 * touching + 64, A->nVertices + 2 * touching + 64);
    for (int v = 0; v < A->nVertices; v++) {
        CShortVertexMap &x = t.VerticesMap[v];
        x = CShortVertexMap{};
        x.Stok = A->Vertices[v].Stok;
        x.Calc = A->Vertices[v].Calc;
        x.Map = A->Vertices[v].Map;
    }
    t.nVerticesMap = A->nVertices;
    t.nFacesMap = 0;
    for (int i = 0; i < A->nFaces; i++) {
        const CFace &F = A->Faces[i];
        if (F.Tag != 0) continue;
        CShortFaceMap &s = t.FacesMap[t.nFacesMap++];
        s = CShortFaceMap{};
        s.i0 = F.i0;
        s.i1 = F.i1;
        s.i2 = F.i2;
        s.p0 = &t.VerticesMap[F.i0];
        s.p1 = &t.VerticesMap[F.i1];
        s.p2 = &t.VerticesMap[F.i2];
        s.nT = F.nT;
        s.nT2 = F.nT2;
        s.Aux = F.Aux;
        s.nL = F.nL;
        s.Ref = F.Ref;
        s.Mask = 0;
    }

    // Partial tree of B's touching faces, then the cut of A's.
    t.Build(B, sign, t.Tolerance);
    if (two && !t.Root) {
        cleanup();
        return;
    }
    if (t.AllPlanes) {
        t.ListePlans(t.Root);
        t.nFacesMap = t.CutFacesMap(0, t.FacesMap, t.nFacesMap, c);
    } else {
        t.InOut(0, 0, t.Root, c);
    }

    const int64_t slots = (int64_t)A->nFaces + t.nFacesMap;
    if (slots > std::numeric_limits<int32_t>::max()) {
        cleanup();
        return;
    }
    auto makeResult = [&]() {
        CObject3D *r = new CObject3D;
        r->Init(t.nVerticesMap, (int)slots);
        for (int v = 0; v < t.nVerticesMap; v++) {
            CVertex &x = r->Vertices[v];
            x = CVertex{};
            x.Stok = t.VerticesMap[v].Stok;
            x.Calc = t.VerticesMap[v].Calc;
            x.Map = t.VerticesMap[v].Map;
        }
        return r;
    };
    R1 = makeResult();
    if (two) R2 = makeResult();
    t.Free();

    // Full tree of B, and the classification of every candidate.
    for (int j = 0; j < B->nFaces; j++) B->Faces[j].Tag = 0;
    t.Build(B, sign, t.Tolerance);
    int n1 = 0, n2 = 0;
    auto place = [&](int a, int b, int cc, int16_t nT, int16_t nT2, int32_t aux, int32_t nl, uint8_t ref) {
        CFace &f = R1->Faces[n1];
        ClearFace(f);
        f.i0 = a;
        f.i1 = b;
        f.i2 = cc;
        f.p0 = &R1->Vertices[a];
        f.p1 = &R1->Vertices[b];
        f.p2 = &R1->Vertices[cc];
        f.nT = nT;
        f.nT2 = nT2;
        f.Aux = aux;
        f.nL = nl;
        f.Ref = ref;
        f.Tag = 0;
        const bool inside = t.FaceInside(t.Root, &f, c);
        if ((mode != 1) != inside) {
            n1++;
        } else if (two) {
            CFace &g = R2->Faces[n2++];
            g = f;
            g.p0 = &R2->Vertices[a];
            g.p1 = &R2->Vertices[b];
            g.p2 = &R2->Vertices[cc];
        }
    };
    for (int i = 0; i < t.nFacesMap; i++) {
        const CShortFaceMap &s = t.FacesMap[i];
        place(s.i0, s.i1, s.i2, s.nT, s.nT2, s.Aux, s.nL, s.Ref);
    }
    for (int i = 0; i < A->nFaces; i++) {
        const CFace &F = A->Faces[i];
        if (F.Tag != -1) continue;
        place(F.i0, F.i1, F.i2, F.nT, F.nT2, F.Aux, F.nL, F.Ref);
    }
    t.Free();
    t.FreeWorkArrays();
    if (n1 == 0) {
        cleanup();
        return;
    }
    *kept = Finish(R1, n1, A);
    R1 = nullptr;
    if (two) {
        *rest = Finish(R2, n2, A);
        R2 = nullptr;
    }
    cleanup();
}

}  // namespace

bool CalcFacesCollision(CFace *F, CFace *G) {
    const CVector nG = G->NormCalc, nF = F->NormCalc;
    const CVector g[3] = {G->p0->Calc, G->p1->Calc, G->p2->Calc};
    const CVector f[3] = {F->p0->Calc, F->p1->Calc, F->p2->Calc};
    if (f_abs(nF | nG) > 1.0f - SMALLF) return true;
    float d[3];
    for (int k = 0; k < 3; k++) d[k] = nG | (f[k] - g[0]);
    for (int e = 0; e < 3; e++) {
        const int i = e, j = (e + 1) % 3;
        const float t = d[i] / (d[i] - d[j]);
        if (!(t > -SMALLF && t < 1.0f + SMALLF)) continue;
        const CVector P = f[i] + (f[j] - f[i]) * t;
        bool inside = true;
        for (int k = 0; k < 3 && inside; k++) {
            const CVector &a = g[k], &b = g[(k + 1) % 3];
            CVector w = (P - a) ^ (b - a);
            w.Normalise();
            if (!((w | nG) > -SMALLF)) inside = false;
        }
        if (inside) return true;
    }
    return false;
}

CObject3D *CBSPVolumic::Boolean(CObject3D *A, CObject3D *B, int mode, float sign, float threshold) {
    CObject3D *kept = nullptr;
    Run(*this, A, B, mode, sign, threshold, false, true, &kept, nullptr);
    return kept;
}

void CBSPVolumic::Boolean2Parts(CObject3D *A, CObject3D *B, int mode, float sign, float threshold,
                                CObject3D **kept, CObject3D **rest) {
    CObject3D *k = nullptr, *r = nullptr;
    Run(*this, A, B, mode, sign, threshold, true, false, &k, &r);
    if (kept) *kept = k;
    else Release(k);
    if (rest) *rest = r;
    else Release(r);
}
