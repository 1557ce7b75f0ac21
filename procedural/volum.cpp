/*
 * Turns a cube of bytes into a triangle mesh of one level of its interpolated values. Calculate
 * samples the potential at every grid corner, then hands itself to IsoMarch, which reads the
 * corners back from the grid and has crossed edges placed on the volume itself. Vertices and
 * triangles gather in the shared state S until Output copies them into Object, after which grid
 * and stores are released. The level therefore lives both here and in S, and the two must agree.
 */
#include "procedural/volum.h"

#include <cmath>

CVolum VOLUM;

CVolum::CVolum() { Object.Name[0] = 0; }

CVolum::~CVolum() {
    // The mesh record's destructor releases its derived blocks; the
    // geometry is released here, the owner of the record.
    if (Built) Object.Free();
    Built = 0;
}

// Only the pointer is kept, so the bytes must outlive the last Calculate or Potentiel that reads
// them.
void CVolum::SetVolum(const unsigned char *v, int n) {
    volume = v;
    N = n;
    NxN = n * n;
}

void CVolum::SetEquipotentielle(float level, float precision) {
    Level = level;
    Precision = precision;
    S.Level = level;
    S.Precision = precision;
}

namespace {
// Cubes per axis for a side and a step; -1 when the step is not usable.
int CubesPerAxis(int n, float step) {
    if (n < 3 || !std::isfinite(step) || !(step > 0.0f)) return -1;
    // The quotient is bounded before the cast, as a tiny step could exceed int. A side of 64 and a
    // step of 0.5 give 62 / 0.5 = 124 cubes.
    const float c = (float)(n - 2) / step;
    if (!(c < (float)(VOLUM_MAX_ROWS + 1))) return -1;
    return (int)c;
}
}  // namespace

void CVolum::Init() {
    S.ResetCorners();
    BoxMin.Init(0, 0, 0);
    const float hi = N >= 2 ? (float)(N - 2) : 0.0f;
    BoxMax.Init(hi, hi, hi);
    S.Step = Step;
    const int c = CubesPerAxis(N, Step);
    S.IMin = S.JMin = S.KMin = 0;
    S.IMax = S.JMax = S.KMax = c > 0 ? c : 0;
    S.Winding = 1;
    S.NbVertices = S.NbFaces = 0;
}

float CVolum::Potentiel(const CVector &p) const {
    if (!volume || N < 2) return 0.0f;
    const float c[3] = {p.x, p.y, p.z};
    int i[3];
    float f[3];
    for (int a = 0; a < 3; a++) {
        // Clamped so that the eight voxels read lie inside the volume.
        float x = c[a];
        if (!(x > 0.0f)) x = 0.0f;
        int ix = (int)(x < (float)N ? x : (float)N);
        float fx = x - (float)ix;
        // At the far face the last cell is used with fraction 1: for N = 4, x = 3.2 becomes cell 2
        // with fx = 1 and reads voxel 3 exactly. A NaN has already become 0 above.
        if (ix >= N - 1) {
            ix = N - 2;
            fx = 1.0f;
        }
        i[a] = ix;
        f[a] = fx;
    }
    const size_t n = (size_t)N, nn = n * n;
    const size_t base = (size_t)i[0] + n * (size_t)i[1] + nn * (size_t)i[2];
    auto v = [&](size_t a, size_t b, size_t cz) { return (float)volume[base + a + n * b + nn * cz]; };
    const float c00 = v(0, 0, 0) + (v(1, 0, 0) - v(0, 0, 0)) * f[0];
    const float c10 = v(0, 1, 0) + (v(1, 1, 0) - v(0, 1, 0)) * f[0];
    const float c01 = v(0, 0, 1) + (v(1, 0, 1) - v(0, 0, 1)) * f[0];
    const float c11 = v(0, 1, 1) + (v(1, 1, 1) - v(0, 1, 1)) * f[0];
    const float c0 = c00 + (c10 - c00) * f[1];
    const float c1 = c01 + (c11 - c01) * f[1];
    return c0 + (c1 - c0) * f[2];
}

// False position on the trilinear potential: three refinements at most,
// until the value lies within half a byte of the level, then one last
// interpolation on the side of the level the refined point fell.
int CVolum::EquiPotentielle(CVector &p1, CVector &p2, float value1, float value2) {
    const float L = Level;
    CVector H, Lo;
    float vH, vL;
    if (value1 < L) {
        H = p2, vH = value2, Lo = p1, vL = value1;
    } else {
        H = p1, vH = value1, Lo = p2, vL = value2;
    }
    // Without a strict crossing the answer is H, for instance when H lies exactly on the level.
    // The strict test also keeps vL - vH from being zero.
    CVector point = H;
    if ((vH > L && vL < L) || (vH < L && vL > L)) {
        // With level 100, vH = 140 and vL = 60, t = -40 / -80 = 0.5. If the potential there is
        // 110, X replaces H and the next t is -10 / -50 = 0.2.
        float t = (L - vH) / (vL - vH);
        CVector X = H + (Lo - H) * t;
        float vX = Potentiel(X);
        for (int r = 0; r < 3 && std::fabs(vX - L) > 0.5f; r++) {
            if (vX >= L) H = X, vH = vX;
            else Lo = X, vL = vX;
            t = (L - vH) / (vL - vH);
            X = H + (Lo - H) * t;
            vX = Potentiel(X);
        }
        if (vX < L) point = H + (X - H) * ((L - vH) / (vX - vH));
        else if (vX > L) point = X + (Lo - X) * ((L - vX) / (vL - vX));
        else point = X;
    }
    return S.UploadVertices(point);
}

int CVolum::Calculate() {
    Failure = 0;
    Init();
    S.ClearStores();
    S.MaxVertices = VOLUM_MAX_VERTICES;
    S.MaxFaces = VOLUM_MAX_FACES;
    S.ShareWithinSmallf();
    S.Parity = 0;
    const int count = CubesPerAxis(N, Step);
    bool ok = volume != nullptr && count >= 0;
    if (ok) {
        // There is one more corner than cubes on each axis. The limit of 2^26 samples admits B up
        // to 406, so the cube count also fits the int returned.
        B = (size_t)count + 1;
        ok = (int64_t)B * (int64_t)B * (int64_t)B <= VOLUM_MAX_GRID;
    }
    int64_t cubes = 0;
    if (ok) {
        Grid.assign(B * B * B, 0.0f);
        for (size_t k = 0; k < B; k++)
            for (size_t j = 0; j < B; j++)
                for (size_t i = 0; i < B; i++)
                    Grid[i + B * (j + B * k)] = Potentiel(CornerPosition((int)i, (int)j, (int)k));
        RowTable.Reset(S.JMin, S.JMax);
        if (!IsoMarch(*this, S)) Failure = 1;
        cubes = (int64_t)count * count * count;
    } else {
        Failure = 2;
    }
    // Output must run before the stores are released. It also runs after a refusal, replacing the
    // previous mesh with an empty one.
    Output();
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<float>().swap(Grid);
    B = 0;
    S.FreeStores();
    std::vector<int>().swap(RowTable.Rows);
    return ok ? (int)cubes : 0;
}

void CVolum::Output() {
    if (Built) Object.Free();
    const int nv = S.NbVertices, nf = S.NbFaces;
    Object.Init(nv, nf);
    Built = 1;
    for (int i = 0; i < nf; i++) {
        Object.Faces[i] = CFace{};
        Object.Faces[i].Init(S.Faces[(size_t)i].a, S.Faces[(size_t)i].b, S.Faces[(size_t)i].c);
    }
    for (int i = 0; i < nv; i++) {
        Object.Vertices[i] = CVertex{};
        Object.Vertices[i].Stok = S.Vertices[(size_t)i];
        Object.Vertices[i].Diffuse.Init(1, 1, 1, 1);
    }
    Object.nVertices = nv;
    Object.nFaces = nf;
    // Needs the faces, positions and counts set above.
    Object.SetFaces();
    Object.CalculateNormalsQuick();
    Object.Coo.Init(0, 0, 0);
    naming(Object.Name, "Volum");
}

void CVolum::Free() {
    if (Built) Object.Free();
    Built = 0;
    Object.nVertices = Object.nFaces = 0;
    volume = nullptr;
    N = NxN = 0;
    std::vector<float>().swap(Grid);
}
