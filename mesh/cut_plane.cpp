// Plane cut of a mesh and the square portion built on four cuts.
#include "mesh/cut_plane.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

enum class Fate { Drop, Whole, CutAway, CutKeep };

// What one face gives, and for a crossing face its lone corner (0 to 2):
// CutAway when the lone corner lies above the plane (two faces), CutKeep
// when it lies below (one face).
Fate Classify(const float dist[3], int &lone) {
    int k = 0;
    for (int j = 0; j < 3; j++) k += dist[j] > 0;
    lone = -1;
    if (k == 3) return Fate::Drop;
    if (k == 0) return Fate::Whole;
    for (int j = 0; j < 3 && lone < 0; j++)
        if (k == 1 ? dist[j] > 0 : dist[j] < 0) lone = j;
    // k = 2 with the third corner exactly on the plane: only an edge or a
    // corner touches the kept side.
    if (lone < 0) return Fate::Drop;
    const float dm = dist[(lone + 1) % 3], dn = dist[(lone + 2) % 3];
    // The two other corners on the plane: the face lies on the side of its
    // lone corner, and a cut would only make slivers.
    if (std::fabs(dm) < SMALLF && std::fabs(dn) < SMALLF) return k == 1 ? Fate::Drop : Fate::Whole;
    return k == 1 ? Fate::CutAway : Fate::CutKeep;
}

}  // namespace

CObject3D CutPlane(CObject3D obj, float a, float b, float c, float d) {
    const CVector n = MakeVector(a, b, c);
    const int nv = obj.nVertices > 0 ? obj.nVertices : 0, nf = obj.nFaces > 0 ? obj.nFaces : 0;
    std::vector<float> dist((size_t)nv);
    for (int i = 0; i < nv; i++) dist[(size_t)i] = (n | obj.Vertices[i].Stok) + d;

    // A face naming a vertex outside the array is dropped.
    auto corners = [&](const CFace &F, float dd[3], int idx[3]) {
        idx[0] = F.i0;
        idx[1] = F.i1;
        idx[2] = F.i2;
        for (int j = 0; j < 3; j++) {
            if (idx[j] < 0 || idx[j] >= nv) return false;
            dd[j] = dist[(size_t)idx[j]];
        }
        return true;
    };

    // First pass: marks and counts.
    std::vector<int> mark((size_t)nv, 0), fate((size_t)nf, 0), lone((size_t)nf, -1);
    int outFaces = 0, newVertices = 0;
    for (int f = 0; f < nf; f++) {
        float dd[3];
        int idx[3], l = -1;  // the lone corner; -1 for a face dropped unread
        const Fate fa = corners(obj.Faces[f], dd, idx) ? Classify(dd, l) : Fate::Drop;
        fate[(size_t)f] = (int)fa;
        lone[(size_t)f] = l;
        switch (fa) {
            case Fate::Drop: break;
            case Fate::Whole:
                for (int j = 0; j < 3; j++) mark[(size_t)idx[j]] = 1;
                outFaces++;
                break;
            case Fate::CutAway:
                mark[(size_t)idx[(l + 1) % 3]] = mark[(size_t)idx[(l + 2) % 3]] = 1;
                outFaces += 2;
                newVertices += 2;
                break;
            case Fate::CutKeep:
                mark[(size_t)idx[l]] = 1;
                outFaces += 1;
                newVertices += 2;
                break;
        }
    }

    // Kept source vertices, in source order.
    std::vector<int> newIndex((size_t)nv, -1);
    int kept = 0;
    for (int i = 0; i < nv; i++)
        if (mark[(size_t)i]) newIndex[(size_t)i] = kept++;

    CObject3D r;
    r.Init(kept + newVertices, outFaces);
    for (int i = 0; i < r.nVertices; i++) memset((void *)&r.Vertices[i], 0, sizeof(CVertex));
    for (int f = 0; f < r.nFaces; f++) memset((void *)&r.Faces[f], 0, sizeof(CFace));
    for (int i = 0; i < nv; i++) {
        if (!mark[(size_t)i]) continue;
        const CVertex &s = obj.Vertices[i];
        CVertex &v = r.Vertices[newIndex[(size_t)i]];
        v.Stok = s.Stok;
        v.Norm = s.Norm;
        v.Sel = s.Sel;
        v.Index = s.Index;
        v.Tag = s.Tag;
        v.Diffuse = s.Diffuse;
    }

    // Second pass: faces, and the two cut vertices of each crossing face.
    int nvOut = kept, nfOut = 0;
    auto addFace = [&](const CFace &parent, int i0, int i1, int i2, const CVector2 &u0,
                       const CVector2 &u1, const CVector2 &u2) {
        CFace &F = r.Faces[nfOut++];
        F.Init(i0, i1, i2);
        F.MapCorner[0] = u0;
        F.MapCorner[1] = u1;
        F.MapCorner[2] = u2;
        F.nT = parent.nT;
        F.Tag = parent.Tag;
        F.Tag2 = parent.Tag2;
    };
    auto cutVertex = [&](int L, int M, float t) {
        const CVertex &pl = obj.Vertices[L], &pm = obj.Vertices[M];
        CVertex &v = r.Vertices[nvOut];
        v.Stok = pl.Stok + (pm.Stok - pl.Stok) * t;
        v.Norm = pl.Norm + (pm.Norm - pl.Norm) * t;
        v.Norm.Normalise();
        v.Diffuse.Init(pl.Diffuse.r + t * (pm.Diffuse.r - pl.Diffuse.r),
                       pl.Diffuse.g + t * (pm.Diffuse.g - pl.Diffuse.g),
                       pl.Diffuse.b + t * (pm.Diffuse.b - pl.Diffuse.b),
                       pl.Diffuse.a + t * (pm.Diffuse.a - pl.Diffuse.a));
        v.Sel = pl.Sel;
        v.Index = pl.Index;
        v.Tag = pl.Tag;
        return nvOut++;
    };
    for (int f = 0; f < nf; f++) {
        const CFace &F = obj.Faces[f];
        float dd[3];
        int idx[3];
        const Fate fa = (Fate)fate[(size_t)f];
        if (fa == Fate::Drop) continue;
        corners(F, dd, idx);
        if (fa == Fate::Whole) {
            addFace(F, newIndex[(size_t)idx[0]], newIndex[(size_t)idx[1]], newIndex[(size_t)idx[2]],
                    F.MapCorner[0], F.MapCorner[1], F.MapCorner[2]);
            continue;
        }
        const int l = lone[(size_t)f], m = (l + 1) % 3, k = (l + 2) % 3;
        const int L = idx[l], M = idx[m], N = idx[k];
        const CVector &PL = obj.Vertices[L].Stok;
        const float tM = -dd[l] / (n | (obj.Vertices[M].Stok - PL));
        const float tN = -dd[l] / (n | (obj.Vertices[N].Stok - PL));
        const int X = cutVertex(L, M, tM), Y = cutVertex(L, N, tN);
        const CVector2 &uL = F.MapCorner[l], &uM = F.MapCorner[m], &uN = F.MapCorner[k];
        const CVector2 uX = uL + (uM - uL) * tM, uY = uL + (uN - uL) * tN;
        if (fa == Fate::CutKeep) {
            addFace(F, newIndex[(size_t)L], X, Y, uL, uX, uY);
        } else {
            const int nN = newIndex[(size_t)N], nM = newIndex[(size_t)M];
            addFace(F, nN, Y, nM, uN, uY, uM);
            addFace(F, nM, Y, X, uM, uY, uX);
        }
    }
    r.nVertices = nvOut;
    r.nFaces = nfOut;
    r.SetFaces();
    return r;
}

CObject3D CObject3D::PortionCarree(float x0, float y0, float x1, float y1, int n, float du, float dv) {
    CObject3D a = CutPlane(*this, 1, 0, 0, -x1);
    CObject3D b = CutPlane(a, 0, 1, 0, -y1);
    a.Free();
    CObject3D c = CutPlane(b, -1, 0, 0, x0);
    b.Free();
    CObject3D r = CutPlane(c, 0, -1, 0, y0);
    c.Free();
    for (int f = 0; f < r.nFaces; f++) {
        CFace &F = r.Faces[f];
        F.nT = (int16_t)n;
        for (int j = 0; j < 3; j++) F.MapCorner[j].Mod1(du, dv);
    }
    return r;
}
