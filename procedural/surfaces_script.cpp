/*
 * Polygonizes a script function where it equals a level, inside a box given by min, max and step,
 * and leaves the result in mesh. Init empties the stores and refreshes the scene bounds, which
 * Calculate does not do itself, so it belongs before each new surface. Calculate then runs the
 * march, which takes values from Potentiel and vertices from the edge search, and Output builds
 * the mesh from S.
 */
#include "procedural/surfaces_script.h"

#include "procedural/surfaces.h"
#include "script/named_values.h"
#include "script/script_types.h"

#include <cmath>

CSurfacesScript CSS;

namespace {
// The two corner numbers of an edge differ in exactly one bit, as 5 and 7 do in the bit worth 2.
const int CubeEdges[12][2] = {{0, 1}, {1, 3}, {2, 3}, {0, 2}, {0, 4}, {4, 6}, {2, 6}, {1, 5},
                              {4, 5}, {3, 7}, {5, 7}, {6, 7}};

// trunc(v) as an int, false when it cannot be one.
bool TruncCell(float v, int *out) {
    if (!std::isfinite(v) || v > 1e7f || v < -1e7f) return false;
    *out = (int)v;
    return true;
}
}  // namespace

CSurfacesScript::CSurfacesScript() {
    mesh.Name[0] = 0;
    for (int e = 0; e < 12; e++) edges[e][0] = CubeEdges[e][0], edges[e][1] = CubeEdges[e][1];
}

CSurfacesScript::~CSurfacesScript() {
    if (calculated) mesh.Free();
    calculated = 0;
}

void CSurfacesScript::SetEquipotentielle(float l, float p) {
    level = l;
    precision = 0.01f * p;
    S.Level = level;
    S.Precision = precision;
}

// The point and the result travel through shared script variables, so a call overwrites them. With
// no function set, the result is whatever VAR_F already holds.
float CSurfacesScript::Potentiel(const CVector *P) {
    VAR_X = P->x;
    VAR_Y = P->y;
    VAR_Z = P->z;
    if (function) function->intExecute(nullptr, nullptr);
    return VAR_F;
}

CVector CSurfacesScript::EquiPotentielle(const CVector *P, const CVector *Q, float fP, float fQ) {
    const float L = level;
    // A negative value handed in is not trusted: the caller may not have
    // evaluated the point yet.
    if (fP < 0.0f) fP = Potentiel(P);
    if (fQ < 0.0f) fQ = Potentiel(Q);
    CVector hi, lo;
    if (fP >= L) hi = *P, lo = *Q;
    else hi = *Q, lo = *P;
    // An end exactly on the level, or two ends on the same side, gives hi without a search.
    if (!((fP < L && L < fQ) || (fP > L && L > fQ))) return hi;
    CVector M = (lo + hi) * 0.5f;
    float fM = Potentiel(&M);
    // Sixteen halvings reduce the bracket to 1/65536 of the edge, which bounds the work when the
    // function jumps across the level and never comes within the precision.
    for (int r = 0; r < 16; r++) {
        if (std::fabs(fM - L) <= precision) break;
        if (fM >= L) hi = M;
        else lo = M;
        M = (lo + hi) * 0.5f;
        fM = Potentiel(&M);
    }
    return M;
}

int CSurfacesScript::Init() {
    S.ResetCorners();
    for (int e = 0; e < 12; e++) edges[e][0] = CubeEdges[e][0], edges[e][1] = CubeEdges[e][1];
    S.Winding = 1;
    S.ClearStores();
    InitSalesCommunautes();
    return 1;
}

// The point is saved under both corner orders, so tetrahedra sharing an edge do not run the script
// for it again. The cache only marks the point as known; its vertex index comes from the distance
// search on each call.
int IsoEdgeVertex(CSurfacesScript &b, CIsoSurfaceState &s, int x, int y) {
    if (s.EdgeCache[x][y] == -1) {
        b.edgePoints[x][y] = b.edgePoints[y][x] =
            b.EquiPotentielle(&s.CornerPos[x], &s.CornerPos[y], s.CornerVal[x], s.CornerVal[y]);
        s.EdgeCache[x][y] = s.EdgeCache[y][x] = 1;
    }
    return b.UploadVertices(&b.edgePoints[x][y]);
}

int CSurfacesScript::CalculateIntersectionSegment(int a, int b) { return IsoEdgeVertex(*this, S, a, b); }

// Looks for a close vertex among the last dedupWindow ones only: with 1,000 stored and a window of
// 400, entries 600 to 999 are compared. An older match is not found and the point is stored again.
// SMALLF limits the squared distance.
int CSurfacesScript::UploadVertices(const CVector *P) {
    const int n = S.NbVertices;
    const int from = n - dedupWindow > 0 ? n - dedupWindow : 0;
    for (int i = from; i < n; i++) {
        const CVector &v = S.Vertices[(size_t)i];
        const float dx = v.x - P->x, dy = v.y - P->y, dz = v.z - P->z;
        if (dx * dx + dy * dy + dz * dz < SMALLF) return i;
    }
    if (n >= S.MaxVertices) {
        S.Overflow = 1;
        return -1;
    }
    S.Vertices.push_back(*P);
    return S.NbVertices++;
}

void CSurfacesScript::CalcTetrahedron(int a, int b, int c, int d) { IsoTetrahedron(*this, S, a, b, c, d, firstCall != 0); }

int CSurfacesScript::Calculate() {
    S.Parity = 0;
    S.Level = level;
    S.Precision = precision;
    S.Step = step;
    S.Overflow = 0;
    S.MaxVertices = CSS_MAX_VERTICES;
    S.MaxFaces = CSS_MAX_TRIANGLES;
    int b[6] = {0, 0, 0, 0, 0, 0};
    const bool ok = std::isfinite(step) && step > 0.0f && TruncCell(min.x / step, &b[0]) &&
                    TruncCell(min.y / step, &b[1]) && TruncCell(min.z / step, &b[2]) &&
                    TruncCell(max.x / step, &b[3]) && TruncCell(max.y / step, &b[4]) && TruncCell(max.z / step, &b[5]);
    // One bad axis clears all six bounds, so no march runs. Otherwise they are truncated towards
    // zero: -2.5 to 2.5 at step 1 becomes -2 to 2, four cells.
    for (int k = 0; k < 6; k++) bounds[k] = ok ? b[k] : 0;
    S.IMin = bounds[0], S.JMin = bounds[1], S.KMin = bounds[2];
    S.IMax = bounds[3], S.JMax = bounds[4], S.KMax = bounds[5];
    const int64_t di = S.IMax - S.IMin, dj = S.JMax - S.JMin, dk = S.KMax - S.KMin;
    int64_t cells = 0;
    if (ok && di > 0 && dj > 0 && dk > 0) {
        const int64_t window = dj * dk;
        // The window is one layer of cells across the first axis, capped at the store's capacity,
        // beyond which there is nothing more to compare.
        dedupWindow = window > CSS_MAX_VERTICES ? CSS_MAX_VERTICES : (int)window;
        running = 1;
        // The mirrored cells, their eight corner runs and the five
        // tetrahedra seen from each of their corners (iso_surface.h).
        IsoMarch(*this, S);
        running = 0;
        cells = di * dj * dk;
    }
    Output();
    return cells > 0x7fffffff ? 0x7fffffff : (int)cells;
}

// Subtracting the centre from the vertices and storing it in Coo leaves the surface where it was.
void CSurfacesScript::Output() {
    const int nv = S.NbVertices, nf = S.NbFaces;
    if (calculated) mesh.Free();
    mesh.Init(nv, nf);
    double sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < nv; i++) {
        sx += S.Vertices[(size_t)i].x;
        sy += S.Vertices[(size_t)i].y;
        sz += S.Vertices[(size_t)i].z;
    }
    centre.Init(0, 0, 0);
    if (nv > 0) centre.Init((float)(sx / nv), (float)(sy / nv), (float)(sz / nv));
    for (int i = 0; i < nv; i++) {
        mesh.Vertices[i] = CVertex{};
        mesh.Vertices[i].Stok = S.Vertices[(size_t)i] - centre;
        mesh.Vertices[i].Diffuse.Init(1, 1, 1, 1);
    }
    for (int i = 0; i < nf; i++) {
        mesh.Faces[i] = CFace{};
        mesh.Faces[i].Init(S.Faces[(size_t)i].a, S.Faces[(size_t)i].b, S.Faces[(size_t)i].c);
        mesh.Faces[i].f01 = mesh.Faces[i].f12 = mesh.Faces[i].f20 = -2;
    }
    mesh.nVertices = nv;
    mesh.nFaces = nf;
    mesh.SetFaces();
    if (nf > 0) mesh.CalculateNormals(-1);
    for (int i = 0; i < nv; i++) {
        const CVector &n = mesh.Vertices[i].Norm;
        mesh.Vertices[i].Map.Init(0.5f * n.x + 0.5f, 0.5f * n.y);
    }
    mesh.Coo = centre;
    naming(mesh.Name, "Surfaces");
    mesh.SetFaces();
    calculated = 1;
}

// With calculated at 0, neither the destructor nor the next Output frees the mesh a second time.
void CSurfacesScript::Free() {
    calculated = 0;
    mesh.Free();
    mesh.nVertices = mesh.nFaces = 0;
    S.FreeStores();
}
