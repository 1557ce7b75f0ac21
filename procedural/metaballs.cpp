/*
 * Collects point and segment charges, samples their summed field on a lattice and turns the
 * surface where it equals Level into a mesh. Charges and SetEquipotentielle come first, then
 * Calculate, which runs Init for the bounds, MakeLattice for the samples, IsoMarch for the
 * triangles and Output for the mesh and vertex buffer. The march works through this object:
 * CornerValue reads Grid, and EquiPotentielle places vertices in the stores of S, which Output
 * then reads. Grid, the edge cache and those stores live only for one Calculate. Sampling and
 * normals may be split over threads, while the march stays on the calling thread.
 */
#include "procedural/metaballs.h"

#include "core/thread_start.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <utility>
#include <vector>

CMetaballs METABALLS;
CMetaballs META;
int METABALLS_POTENTIEL = 100;
int METABALLS_PERCENT = 10;
bool METABALLS_SOLVE_EVERY_EDGE = false;

namespace {
// A charge's term at squared distance d2. At the charge itself the term
// would be infinite; a floor keeps it finite (and huge), so an adding and a
// subtracting charge at one point cancel instead of giving no number.
const float MIN_D2 = 1e-20f;

// The comparison also sends a distance that is not a number to the floor.
inline float Term(float w, float d2) { return w / (d2 > MIN_D2 ? d2 : MIN_D2); }

inline bool Finite(const CVector &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Fewest field samples a sampling thread is given: below that, starting it
// costs more than the work.
const size_t SAMPLES_PER_THREAD = 4096;

// body(first, end) over [0, n) in up to `workers` contiguous ranges of at
// least `least` items (but for a single range): the
// first on the calling thread, each other one on a thread of its own (on
// the calling thread when that thread cannot be started). Returns when every
// range is done.
template <class Body>
void InRanges(int workers, size_t n, size_t least, const Body &body) {
    // The count is limited so that no range falls below `least`: 10000 items with a least of 4096
    // and 8 workers give 2 ranges of 5000.
    const size_t parts = std::min(workers < 1 ? (size_t)1 : (size_t)workers, n / (least ? least : 1));
    if (parts <= 1) {
        if (n) body((size_t)0, n);
        return;
    }
    std::vector<std::thread> threads;
    // Reserved up front so that push_back never has to allocate while started threads are still
    // waiting to be joined.
    threads.reserve(parts - 1);
    for (size_t t = 1; t < parts; t++) {
        // Multiplying before dividing makes each range end exactly where the next begins, without
        // gaps or overlaps, even when n is not a multiple of parts.
        const size_t first = n * t / parts, end = n * (t + 1) / parts;
        std::thread thread;
        // The body is captured by reference, which holds because every thread is joined before
        // this function returns; the bounds are copied, as they change with each turn.
        if (StartThread(thread, [&body, first, end]() { body(first, end); })) threads.push_back(std::move(thread));
        else body(first, end);
    }
    body((size_t)0, n / parts);
    for (std::thread &t : threads) t.join();
}

// trunc(v) as an int, false when it cannot be one.
bool TruncInt(float v, int *out) {
    // The limit of 1e8 leaves room in an int for the later widening of the bounds. Truncation goes
    // towards zero, so -2.7 gives -2.
    if (!std::isfinite(v) || v > 1e8f || v < -1e8f) return false;
    *out = (int)v;
    return true;
}
}  // namespace

float dist(const CVector &a, const CVector &b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

float DistancePointSegment(const CVector &p, const CVector &A, const CVector &B) {
    const CVector u = B - A;
    const float s = DotProduct(p - A, u), r = DotProduct(u, u);
    // When A and B coincide, s and r are both 0 and this return is taken, so the division below
    // never meets a zero r.
    if (s <= 0.0f) return dist(p, A);
    if (s >= r) return dist(p, B);
    // With A = (0, 0, 0), B = (4, 0, 0) and p = (1, 2, 0), s is 4 and r is 16, so q is (1, 0, 0)
    // and the result is 4.
    const CVector q = A + u * (s / r);
    return dist(p, q);
}

float PotentielPointSegment(const CVector &p, const CVector &A, const CVector &B, float a, float b) {
    const CVector u = B - A;
    const float s = DotProduct(p - A, u), r = DotProduct(u, u);
    if (s <= 0.0f) return a;
    if (s >= r) return b;
    return a + (b - a) * (s / r);
}

CMetaballs::CMetaballs() { Object.Name[0] = 0; }

CMetaballs::~CMetaballs() {
    delete[] Grid;
    Grid = nullptr;
    if (Built) Object.Free();
    Built = 0;
}

bool CMetaballs::AddMetaball(CVector centre, float w) {
    // Values that are not finite are refused here because a single one would spoil every sum in
    // Potentiel.
    if (NbBalls >= METABALLS_MAX_CHARGES || !Finite(centre) || !std::isfinite(w)) {
        Dropped++;
        return false;
    }
    Balls[NbBalls++] = CMetaball{centre, w, 0};
    return true;
}

bool CMetaballs::SubMetaball(CVector centre, float w) {
    if (!AddMetaball(centre, w)) return false;
    // Relies on AddMetaball having just appended the charge at the last index.
    Balls[NbBalls - 1].sub = 1;
    return true;
}

bool CMetaballs::AddMetaballTube(CVector A, CVector B, float wA, float wB) {
    if (NbTubes >= METABALLS_MAX_CHARGES || !Finite(A) || !Finite(B) || !std::isfinite(wA) || !std::isfinite(wB)) {
        Dropped++;
        return false;
    }
    Tubes[NbTubes++] = CMetaballTube{A, B, wA, wB, 0};
    return true;
}

bool CMetaballs::SubMetaballTube(CVector A, CVector B, float wA, float wB) {
    if (!AddMetaballTube(A, B, wA, wB)) return false;
    Tubes[NbTubes - 1].sub = 1;
    return true;
}

// Must precede Calculate: Init divides the weights by Level, and a level of 0 gives no usable
// bounds. The precision is given in percent and kept as a fraction.
void CMetaballs::SetEquipotentielle(float level, float precision) {
    Level = level;
    S.Level = level;
    Precision = precision * 0.01f;
    S.Precision = Precision;
}

// A ball adds w divided by the squared distance, so a lone ball of weight 9 reaches level 1 at
// distance 3. A tube acts as a ball at its nearest point with the weight interpolated there, found
// in one pass instead of through the two segment functions.
float CMetaballs::Potentiel(const CVector &p) const {
    float sum = 0.0f;
    for (int i = 0; i < NbBalls; i++) {
        const CMetaball &b = Balls[i];
        const float t = Term(b.w, dist(p, b.centre));
        sum += b.sub ? -t : t;
    }
    for (int i = 0; i < NbTubes; i++) {
        const CMetaballTube &t = Tubes[i];
        const CVector u = t.B - t.A;
        const float s = DotProduct(p - t.A, u), r = DotProduct(u, u);
        float d2, w;
        if (s <= 0.0f) {
            d2 = dist(p, t.A);
            w = t.wA;
        } else if (s >= r) {
            d2 = dist(p, t.B);
            w = t.wB;
        } else {
            const float k = s / r;
            d2 = dist(p, t.A + u * k);
            w = t.wA + (t.wB - t.wA) * k;
        }
        const float v = Term(w, d2);
        sum += t.sub ? -v : v;
    }
    return sum;
}

CVector CMetaballs::Gradiant(const CVector &p) const {
    CVector g = {0, 0, 0};
    if (NbTubes != 0) {
        // Tubes are handled by central differences. The division by 2h is left out because only
        // the direction survives the normalisation.
        const float h = SMALLF2;
        g.x = Potentiel(p + MakeVector(h, 0, 0)) - Potentiel(p - MakeVector(h, 0, 0));
        g.y = Potentiel(p + MakeVector(0, h, 0)) - Potentiel(p - MakeVector(0, h, 0));
        g.z = Potentiel(p + MakeVector(0, 0, h)) - Potentiel(p - MakeVector(0, 0, h));
    } else {
        for (int i = 0; i < NbBalls; i++) {
            const CMetaball &b = Balls[i];
            const CVector d = p - b.centre;
            float d2 = DotProduct(d, d);
            if (d2 < MIN_D2) d2 = MIN_D2;
            // The derivative of w / d2 is -2w d / d2², hence the subtraction for an adding ball
            // and the addition for a subtracting one.
            const float k = 2.0f * b.w / (d2 * d2);
            if (b.sub) g += d * k;
            else g -= d * k;
        }
    }
    CVector n = g;
    n.Normalise();
    // A probe 0.1 along the normal settles the side: if the potential rises there, the normal is
    // turned round to point out of the body.
    if (Potentiel(p + n * 0.1f) > Potentiel(p)) n = -n;
    return n;
}

size_t CMetaballs::EdgeKeyHash::operator()(const EdgeKey &k) const {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
    // Multiplication carries bits only upwards, so the high half is folded down to let the low
    // bits depend on the whole key.
    return (size_t)(h ^ (h >> 29));
}

int CMetaballs::EquiPotentielle(CVector &P1, CVector &P2, float f1, float f2) {
    const float L = Level;
    CVector A, B;
    float fA, fB;
    // Ordering the ends by level makes an edge give the same key and the same point whichever way
    // a cube names it.
    if (f1 >= L) {
        A = P1, fA = f1, B = P2, fB = f2;
    } else {
        A = P2, fA = f2, B = P1, fB = f1;
    }
    CVector point = A;
    // Otherwise A itself is the vertex, for instance when the level falls exactly on a lattice
    // point.
    if (fA > L && fB < L) {
        // While marching, the lattice's values are fixed: an edge's ends
        // give its point, solved by the first cube that asks.
        EdgeKey key;
        const float ends[6] = {A.x, A.y, A.z, B.x, B.y, B.z};
        memcpy(key.bits, ends, sizeof(ends));
        if (Marching) {
            const auto found = EdgePoints.find(key);
            if (found != EdgePoints.end()) return S.UploadVertices(found->second);
        }
        // Linear crossing between the ends: with L = 1, fA = 3 and fB = 0, t is 2/3.
        float t = (L - fA) / (fB - fA);
        CVector Q = A + (B - A) * t;
        float P = Potentiel(Q);
        for (int r = 0; r < Refine; r++) {
            if (std::fabs(P - L) <= SMALLF2) break;
            // The trial point replaces the end on its own side of the level, so A and B keep
            // enclosing the surface at every round.
            if (P >= L) A = Q, fA = P;
            else B = Q, fB = P;
            t = (L - fA) / (fB - fA);
            Q = A + (B - A) * t;
            P = Potentiel(Q);
        }
        if (P >= L) A = Q, fA = P;
        else B = Q, fB = P;
        // fB < L <= fA here, so the divisor is not zero.
        t = (L - fA) / (fB - fA);
        point = A + (B - A) * t;
        if (Marching) EdgePoints.emplace(key, point);
    }
    return S.UploadVertices(point);
}

bool CMetaballs::Init() {
    // The box starts inside out so that the first charge sets both of its corners.
    BoxMin.Init(100000, 100000, 100000);
    BoxMax.Init(-100000, -100000, -100000);
    auto widen = [this](const CVector &c, float m) {
        const float lo[3] = {c.x - m, c.y - m, c.z - m}, hi[3] = {c.x + m, c.y + m, c.z + m};
        float *mn[3] = {&BoxMin.x, &BoxMin.y, &BoxMin.z}, *mx[3] = {&BoxMax.x, &BoxMax.y, &BoxMax.z};
        for (int a = 0; a < 3; a++) {
            // A negative weight gives a negative margin, which would swap the two sides, so they
            // are sorted first.
            const float l = lo[a] < hi[a] ? lo[a] : hi[a], h = lo[a] < hi[a] ? hi[a] : lo[a];
            if (l < *mn[a]) *mn[a] = l;
            if (h > *mx[a]) *mx[a] = h;
        }
    };
    // The margin w / Level is the square of a lone ball's radius. Below 1 it is smaller than the
    // radius (0.25 against 0.5), and the extra unit added on every side further down makes up for
    // it.
    for (int i = 0; i < NbBalls; i++) widen(Balls[i].centre, Balls[i].w / Level);
    for (int i = 0; i < NbTubes; i++) {
        widen(Tubes[i].A, 2.0f * Tubes[i].wA / Level);
        widen(Tubes[i].B, Tubes[i].wB / Level);
    }
    BoxMin -= MakeVector(1, 1, 1);
    BoxMax += MakeVector(1, 1, 1);
    S.Step = Step;
    S.Winding = 1;
    S.NbVertices = S.NbFaces = 0;
    S.ResetCorners();
    if (!std::isfinite(Step) || !(Step > 0.0f)) return false;
    return TruncInt(BoxMin.x / Step, &S.IMin) && TruncInt(BoxMin.y / Step, &S.JMin) &&
           TruncInt(BoxMin.z / Step, &S.KMin) && TruncInt(BoxMax.x / Step, &S.IMax) &&
           TruncInt(BoxMax.y / Step, &S.JMax) && TruncInt(BoxMax.z / Step, &S.KMax);
}

// The widened lattice, -1 everywhere except the windows about the charges,
// which hold the field. False when it would be too large.
bool CMetaballs::MakeLattice() {
    // Also makes up for the truncation towards zero in Init: with a step of 2, a minimum of -7
    // becomes index -3, then -6, at position -12.
    S.IMin -= 3, S.JMin -= 3, S.KMin -= 3;
    S.IMax += 3, S.JMax += 3, S.KMax += 3;
    const int64_t x = (int64_t)S.IMax - S.IMin + 1, y = (int64_t)S.JMax - S.JMin + 1, z = (int64_t)S.KMax - S.KMin + 1;
    // The product of two sides is tested before the third is multiplied in; three large sides
    // could overflow even 64 bits.
    if (x <= 0 || y <= 0 || z <= 0 || x * y > METABALLS_MAX_LATTICE || x * y * z > METABALLS_MAX_LATTICE) return false;
    nx = (size_t)x, ny = (size_t)y, nz = (size_t)z;
    // A failed allocation is reported as a refused lattice and not thrown.
    Grid = new (std::nothrow) float[nx * ny * nz];
    if (!Grid) return false;
    for (size_t i = 0; i < nx * ny * nz; i++) Grid[i] = -1.0f;

    // These are the last indices that may be marked, one short of the final layer, which therefore
    // keeps its -1.
    const int ri = S.IMax - S.IMin - 1, rj = S.JMax - S.JMin - 1, rk = S.KMax - S.KMin - 1;
    auto mark = [&](const CVector &c) {
        const float fi = c.x / Step - (float)S.IMin, fj = c.y / Step - (float)S.JMin, fk = c.z / Step - (float)S.KMin;
        int ci, cj, ck;
        if (!TruncInt(fi, &ci) || !TruncInt(fj, &cj) || !TruncInt(fk, &ck)) return;
        // Eight points along each axis: a charge in cell 10 marks 6 to 13, cut off at the
        // lattice's edges.
        const int i0 = ci - 4 > 0 ? ci - 4 : 0, i1 = ci + 3 < ri ? ci + 3 : ri;
        const int j0 = cj - 4 > 0 ? cj - 4 : 0, j1 = cj + 3 < rj ? cj + 3 : rj;
        const int k0 = ck - 4 > 0 ? ck - 4 : 0, k1 = ck + 3 < rk ? ck + 3 : rk;
        for (int k = k0; k <= k1; k++)
            for (int j = j0; j <= j1; j++)
                for (int i = i0; i <= i1; i++) Grid[(size_t)i + (size_t)j * nx + (size_t)k * nx * ny] = 0.0f;
    };
    for (int b = 0; b < NbBalls; b++) mark(Balls[b].centre);
    for (int t = 0; t < NbTubes; t++)
        for (int s = 0; s < 20; s++) mark(Tubes[t].A + (Tubes[t].B - Tubes[t].A) * (0.05f * (float)s));

    // The marked points' field, in slabs of k (each point written once).
    InRanges(Workers, nz, SAMPLES_PER_THREAD / (nx * ny) + 1, [this](size_t k0, size_t k1) {
        // Threads write separate slabs and only read the charges and bounds, so no lock is needed.
        // With 32 x 32 points in a slab, a thread gets at least 5 slabs.
        for (size_t k = k0; k < k1; k++)
            for (size_t j = 0; j < ny; j++)
                for (size_t i = 0; i < nx; i++) {
                    float &g = Grid[i + j * nx + k * nx * ny];
                    if (g == 0.0f)
                        g = Potentiel(CornerPosition((int)i + S.IMin, (int)j + S.JMin, (int)k + S.KMin));
                }
    });
    return true;
}

// Runs after a refusal too; the stores are empty then, and so is the resulting mesh. It must run
// before Calculate releases the stores, which it reads throughout.
void CMetaballs::Output() {
    if (Built) Object.Free();
    const int nv = S.NbVertices, nf = S.NbFaces;
    Object.Init(nv, nf);
    Built = 1;
    Centre.Init(0, 0, 0);
    if (Recentre && nv > 0) {
        // Summed in double, since adding up to 262144 positions in float would lose precision.
        double sx = 0, sy = 0, sz = 0;
        for (int i = 0; i < nv; i++) {
            sx += S.Vertices[(size_t)i].x;
            sy += S.Vertices[(size_t)i].y;
            sz += S.Vertices[(size_t)i].z;
        }
        Centre.Init((float)(sx / nv), (float)(sy / nv), (float)(sz / nv));
    }
    for (int i = 0; i < nf; i++) {
        Object.Faces[i] = CFace{};
        Object.Faces[i].Init(S.Faces[(size_t)i].a, S.Faces[(size_t)i].b, S.Faces[(size_t)i].c);
        Object.Faces[i].f01 = Object.Faces[i].f12 = Object.Faces[i].f20 = -2;
    }
    for (int i = 0; i < nv; i++) {
        Object.Vertices[i] = CVertex{};
        Object.Vertices[i].Stok = S.Vertices[(size_t)i] - Centre;
        Object.Vertices[i].Diffuse.Init(1, 1, 1, 1);
    }
    Object.SetFaces();
    // Face normals, which the steps leave unset: a copy of this mesh made an
    // added object ("metaballUploadAdded") would otherwise have no face
    // normal, so its stencil shadow volume would find no silhouette (every
    // face taken as lit) and its collision planes none.
    for (int i = 0; i < nf; i++) {
        CFace &f = Object.Faces[i];
        // The second edge comes first in the product, which decides the side the normal points to:
        // corners (0, 0, 0), (1, 0, 0), (0, 1, 0) give (0, 0, -1).
        CVector n = CrossProduct(f.p2->Stok - f.p0->Stok, f.p1->Stok - f.p0->Stok);
        n.Normalise();
        f.Norm = n;
    }

    const bool buffered = Buffered != 0;
    if (buffered) {
        if (VBBuilt) VB.Release();
        VB.flags = EnvMap ? 2189u : 135u;
        VB.Init(nv, 3 * nf);
        VBBuilt = 1;
        VB.LockIndices();
        for (int i = 0; i < nf; i++) VB.SetIndices(i, S.Faces[(size_t)i].a, S.Faces[(size_t)i].b, S.Faces[(size_t)i].c);
        VB.UnlockIndices();
        VB.LockVertices();
        for (int i = 0; i < nv; i++) VB.SetVertex(i, Object.Vertices[i].Stok);
    }
    // The normals, each from the field alone (seven samples), in runs of
    // vertices.
    std::vector<CVector> normals((size_t)(nv > 0 ? nv : 0));
    InRanges(Workers, normals.size(), SAMPLES_PER_THREAD / 7, [this, &normals](size_t first, size_t end) {
        // Evaluated at the stored positions and not at Stok, because the charges are still in the
        // coordinates used before recentring.
        for (size_t i = first; i < end; i++) normals[i] = Gradiant(S.Vertices[i]);
    });
    for (int i = 0; i < nv; i++) {
        const CVector n = normals[(size_t)i];
        CVertex &v = Object.Vertices[i];
        v.Norm = n;
        // For n = (1, 0, 0) this gives (1, 0), and the other branch (0.75, 0.5).
        if (EnvMap) v.Map.Init(0.5f * n.x + 0.5f, 0.5f * n.y);
        else v.Map.Init(0.25f * (n.x + n.z) + 0.5f, 0.5f * n.y + 0.5f);
        if (buffered) {
            if (EnvMap) VB.SetNormal(i, n);
            VB.SetTexCoo(i, v.Map);
        }
    }
    if (buffered) {
        VB.UnlockVertices();
        VB.nVertices = nv;
        VB.nIndices = 3 * nf;
    }
    // Stok was reduced by Centre, so placing the object there puts the surface back where the
    // charges are.
    Object.Coo = Centre;
    naming(Object.Name, "Metaballs");
}

int CMetaballs::Calculate() {
    Failure = 0;
    if (NbBalls == 0 && NbTubes == 0) {
        // Only the counts are cleared; the mesh's memory stays for the next build or for Free.
        Object.nVertices = Object.nFaces = 0;
        return -1;
    }
    // Refinement rounds per edge: a buffered mesh makes do with one, an unbuffered one gets up to
    // four.
    Refine = Buffered ? 1 : 4;
    S.ClearStores();
    S.MaxVertices = METABALLS_MAX_VERTICES;
    S.MaxFaces = METABALLS_MAX_FACES;
    S.ShareWithinSmallf();
    S.Parity = 0;
    // Init must come first, as MakeLattice widens the bounds it sets; a failed Init skips the
    // allocation.
    const bool ok = Init() && MakeLattice();
    int64_t cubes = 0;
    if (ok) {
        RowTable.Reset(S.JMin, S.JMax);
        // Turns the edge cache on for the march alone. Outside it the ends' values need not come
        // from the lattice, so EquiPotentielle neither looks up nor stores points.
        Marching = !METABALLS_SOLVE_EVERY_EDGE;
        // A march that stops early is still output as a partial mesh, and the cube count is
        // returned as usual; Failure tells the difference.
        if (!IsoMarch(*this, S)) Failure = 1;
        Marching = false;
        // Swapping with an empty map also releases its buckets. Points kept longer would be wrong
        // once the charges or the level change.
        std::unordered_map<EdgeKey, CVector, EdgeKeyHash>().swap(EdgePoints);
        cubes = ((int64_t)S.IMax - S.IMin) * ((int64_t)S.JMax - S.JMin) * ((int64_t)S.KMax - S.KMin);
    } else {
        Failure = 2;
        S.ClearStores();
    }
    Output();
    delete[] Grid;
    Grid = nullptr;
    S.FreeStores();
    std::vector<int>().swap(RowTable.Rows);
    if (!ok) return 0;
    return cubes > INT_MAX ? INT_MAX : (int)cubes;
}

void CMetaballs::Free() {
    // Cleared so that neither the destructor nor the next Output frees the mesh again. The charges
    // and the level are kept, so Calculate can build anew.
    Built = 0;
    if (Buffered && VBBuilt) {
        VB.Release();
        VBBuilt = 0;
    }
    Object.Free();
    delete[] Grid;
    Grid = nullptr;
}
