#include "procedural/iso_surface.h"

const int IsoTetrahedra[5][4] = {
    {4, 1, 7, 2}, {0, 1, 4, 2}, {5, 7, 4, 1}, {3, 1, 2, 7}, {6, 2, 4, 7},
};

void CIsoSurfaceState::ResetCorners() {
    for (int k = 0; k < 8; k++) {
        RefCornerX[k] = CornerX[k] = (k >> 2) & 1;
        RefCornerY[k] = CornerY[k] = (k >> 1) & 1;
        RefCornerZ[k] = CornerZ[k] = k & 1;
    }
}

void CIsoSurfaceState::chg(int i, int j) {
    int t = CornerX[i];
    CornerX[i] = CornerX[j];
    CornerX[j] = t;
    t = CornerY[i];
    CornerY[i] = CornerY[j];
    CornerY[j] = t;
    t = CornerZ[i];
    CornerZ[i] = CornerZ[j];
    CornerZ[j] = t;
}

void CIsoSurfaceState::ClearStores() {
    Vertices.clear();
    Faces.clear();
    Tags.clear();
    NbVertices = NbFaces = 0;
    VertexFloor = 0;
    Overflow = 0;
}

void CIsoSurfaceState::FreeStores() {
    std::vector<CVector>().swap(Vertices);
    std::vector<CShortF2>().swap(Faces);
    std::vector<uint16_t>().swap(Tags);
    NbVertices = NbFaces = 0;
}

int CIsoSurfaceState::UploadVertices(const CVector &p) {
    const int floor = VertexFloor > 0 ? VertexFloor : 0;
    for (int i = NbVertices - 1; i >= floor; i--) {
        if ((uint16_t)(Tag - Tags[(size_t)i]) > 1) continue;
        const CVector &v = Vertices[(size_t)i];
        const float dx = v.x - p.x, dy = v.y - p.y, dz = v.z - p.z;
        if (dx * dx + dy * dy + dz * dz < ShareDistance2) return i;
    }
    if (NbVertices >= MaxVertices) {
        Overflow = 1;
        return -1;
    }
    Vertices.push_back(p);
    Tags.push_back(Tag);
    return NbVertices++;
}

namespace {
void Append(CIsoSurfaceState &s, int a, int b, int c) {
    if (a < 0 || b < 0 || c < 0) return;
    if (s.NbFaces >= s.MaxFaces) {
        s.Overflow = 1;
        return;
    }
    CShortF2 f;
    f.Init(a, b, c);
    s.Faces.push_back(f);
    s.NbFaces++;
}

// The winding rule: the order as given when (parity is 1) xor (the
// reference corner lies below the level) equals the winding setting.
bool AsGiven(const CIsoSurfaceState &s, int ref) {
    const int w = (s.Parity == 1) != (s.CornerVal[ref] < s.Level) ? 1 : 0;
    return w == s.Winding;
}
}  // namespace

void CIsoSurfaceState::UploadTriangle(int ref, int p, int q, int r) {
    if (AsGiven(*this, ref)) Append(*this, p, q, r);
    else Append(*this, p, r, q);
}

void CIsoSurfaceState::UploadQuad(int ref, int p, int q, int r, int s) {
    if (AsGiven(*this, ref)) {
        Append(*this, p, q, r);
        Append(*this, p, r, s);
    } else {
        Append(*this, p, r, q);
        Append(*this, p, s, r);
    }
}
