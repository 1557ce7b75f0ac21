// Oriented bounding boxes and box trees over the faces of a mesh.
//
// A box's axes are the principal axes of the face corners it covers: the
// eigenvectors of their covariance matrix about a reference point, found by
// cyclic Jacobi turns. Its extents are those of the covered vertices along
// the axes. A tree splits the faces at the plane through the reference point
// across the box's longest axis; a face that crosses the plane goes to both
// children.
//
// The tree builders select their faces by Tag. They work on face lists
// rather than retagging faces for the children, so every face keeps its Tag
// (even when other faces already carry the tag a child would use), and the
// vertices of the last box built are left marked in Sel.
#include "mesh/pob.h"

#include "mesh/object3d.h"

#include <cmath>
#include <vector>

CPOBGenerator genPob;

void CPOB::InitCube(float w, float h, float d) {
    AxisX.Init(1.0f, 0.0f, 0.0f);
    AxisY.Init(0.0f, 1.0f, 0.0f);
    AxisZ.Init(0.0f, 0.0f, 1.0f);
    Center.Init(0.0f, 0.0f, 0.0f);
    Max[0] = w * 0.5f;
    Max[1] = h * 0.5f;
    Max[2] = d * 0.5f;
    for (int k = 0; k < 3; k++) Min[k] = -Max[k];
    Child1 = Child2 = nullptr;
    Type = 2;
}

CMatrix CPOBGenerator::Jacobi(CMatrix A) {
    // The turns run in double precision: covariance sums of large meshes
    // would otherwise stop at float noise far above the end threshold.
    double a[3][3], v[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            a[i][j] = A.m[4 * i + j];
            v[i][j] = i == j ? 1.0 : 0.0;
        }
    static const int pivots[3][2] = {{2, 1}, {2, 0}, {1, 0}};
    for (int turn = 0; turn < 500; turn++) {
        // Done when the off-diagonal entries are below the threshold.
        double off = 0.0;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                if (i != j) off += a[i][j] * a[i][j];
        if (off < 1e-8) break;
        double largest = 0.0;
        for (const auto &pv : pivots) largest = std::fmax(largest, std::fabs(a[pv[0]][pv[1]]));
        int p = 1, q = 0;
        for (const auto &pv : pivots)
            if (std::fabs(a[pv[0]][pv[1]]) >= largest - 1e-8) {
                p = pv[0];
                q = pv[1];
                break;
            }
        // Equal diagonal entries (within SMALLF) give no turn: the pivot
        // stays and every further turn is the same.
        const double d = a[p][p] - a[q][q];
        const double angle = std::fabs(d) > SMALLF ? 0.5 * std::atan(2.0 * a[q][p] / d) : 0.0;
        const double c = std::cos(angle), s = std::sin(angle);
        // R: identity with R[p][p] = R[q][q] = c, R[p][q] = -s, R[q][p] = s.
        // V := Rt V touches rows p and q; A := Rt A R rows, then columns.
        for (int j = 0; j < 3; j++) {
            const double vp = v[p][j], vq = v[q][j];
            v[p][j] = c * vp + s * vq;
            v[q][j] = c * vq - s * vp;
            const double ap = a[p][j], aq = a[q][j];
            a[p][j] = c * ap + s * aq;
            a[q][j] = c * aq - s * ap;
        }
        for (int i = 0; i < 3; i++) {
            const double ap = a[i][p], aq = a[i][q];
            a[i][p] = c * ap + s * aq;
            a[i][q] = c * aq - s * ap;
        }
    }
    CMatrix r;
    r.Id();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r.m[4 * i + j] = (float)v[i][j];
    return r;
}

namespace {

const CVector &Corner(const CObject3D *o, const CFace &f, int k, bool calc) {
    const int i = k == 0 ? f.i0 : (k == 1 ? f.i1 : f.i2);
    return calc ? o->Vertices[i].Calc : o->Vertices[i].Stok;
}

bool ValidFace(const CObject3D *o, const CFace &f) {
    return f.i0 >= 0 && f.i0 < o->nVertices && f.i1 >= 0 && f.i1 < o->nVertices && f.i2 >= 0 &&
           f.i2 < o->nVertices;
}

// Faces whose Tag equals tag, in index order (faces with a vertex index
// outside the mesh are left out).
std::vector<int> FacesOfTag(const CObject3D *o, int tag) {
    std::vector<int> faces;
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].Tag == tag && ValidFace(o, o->Faces[f])) faces.push_back(f);
    return faces;
}

CVector CornerMean(const CObject3D *o, const std::vector<int> &faces, bool calc) {
    double s[3] = {0.0, 0.0, 0.0};
    for (int f : faces)
        for (int k = 0; k < 3; k++) {
            const CVector &p = Corner(o, o->Faces[f], k, calc);
            s[0] += p.x;
            s[1] += p.y;
            s[2] += p.z;
        }
    const double n = 3.0 * (double)faces.size();
    return MakeVector((float)(s[0] / n), (float)(s[1] / n), (float)(s[2] / n));
}

// Centre of the corners' axis-aligned bounds, accumulated from the first
// corner.
CVector BoundsCentre(const CObject3D *o, const std::vector<int> &faces) {
    CVector lo = Corner(o, o->Faces[faces[0]], 0, false), hi = lo;
    for (int f : faces)
        for (int k = 0; k < 3; k++) {
            const CVector &p = Corner(o, o->Faces[f], k, false);
            lo.x = std::fmin(lo.x, p.x);
            lo.y = std::fmin(lo.y, p.y);
            lo.z = std::fmin(lo.z, p.z);
            hi.x = std::fmax(hi.x, p.x);
            hi.y = std::fmax(hi.y, p.y);
            hi.z = std::fmax(hi.z, p.z);
        }
    return (lo + hi) * 0.5f;
}

// Smallest and largest projection (P - c) . axis k over the corners of the
// faces, from the first corner on.
void Extents(const CObject3D *o, const std::vector<int> &faces, const CVector &c, const CVector axis[3],
             bool calc, float lo[3], float hi[3]) {
    bool first = true;
    for (int f : faces)
        for (int k = 0; k < 3; k++) {
            const CVector d = Corner(o, o->Faces[f], k, calc) - c;
            for (int a = 0; a < 3; a++) {
                const float t = d | axis[a];
                if (first || t < lo[a]) lo[a] = t;
                if (first || t > hi[a]) hi[a] = t;
            }
            first = false;
        }
}

// Principal axes of the corners about c: the normalised rows of the
// eigenvector matrix of their covariance.
void PrincipalAxes(CPOBGenerator *gen, const CObject3D *o, const std::vector<int> &faces, const CVector &c,
                   bool calc, CVector axis[3]) {
    double C[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for (int f : faces)
        for (int k = 0; k < 3; k++) {
            const CVector d = Corner(o, o->Faces[f], k, calc) - c;
            const double e[3] = {d.x, d.y, d.z};
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) C[i][j] += e[i] * e[j];
        }
    const double n = 3.0 * (double)faces.size();
    CMatrix M;
    M.Id();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) M.m[4 * i + j] = (float)(C[i][j] / n);
    const CMatrix V = gen->Jacobi(M);
    for (int k = 0; k < 3; k++) {
        axis[k].Init(V.m[4 * k], V.m[4 * k + 1], V.m[4 * k + 2]);
        axis[k].Normalise();
    }
}

// Surface of the box of the given extents.
// A leaf of zero size on the world axes at c: the box of an empty face set.
CPOB *EmptyBox(const CVector &c) {
    CPOB *b = new CPOB;
    b->InitCube(0.0f, 0.0f, 0.0f);
    b->Center = c;
    b->Extra = nullptr;
    return b;
}

// A leaf box with the given axes and the extents re-centred: half sizes in
// Max and Min, Center moved to the middle of the extents.
CPOB *CentredBox(const CVector &c, const CVector axis[3], const float lo[3], const float hi[3]) {
    CPOB *b = new CPOB;
    b->Type = 2;
    b->AxisX = axis[0];
    b->AxisY = axis[1];
    b->AxisZ = axis[2];
    b->Center = c;
    for (int k = 0; k < 3; k++) {
        const float h = (hi[k] - lo[k]) * 0.5f;
        b->Max[k] = h;
        b->Min[k] = -h;
        b->Center += axis[k] * ((hi[k] + lo[k]) * 0.5f);
    }
    return b;
}

// Axis of the largest half size: Y or Z when strictly the largest, else X.
int LongestAxis(const CPOB *b) {
    if (b->Max[1] > b->Max[0] && b->Max[1] > b->Max[2]) return 1;
    if (b->Max[2] > b->Max[0] && b->Max[2] > b->Max[1]) return 2;
    return 0;
}

// Leaves the vertices of the faces marked in Sel, every other vertex 0.
void MarkVertices(CObject3D *o, const std::vector<int> &faces) {
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = 0;
    for (int f : faces) {
        const CFace &F = o->Faces[f];
        o->Vertices[F.i0].Sel = o->Vertices[F.i1].Sel = o->Vertices[F.i2].Sel = 1;
    }
}

// The recursive course of POBFrom2 (centred on the corner mean, leaf when at
// most 7 faces lie wholly on the positive side) and POBFrom2F (centred on the
// bounds, split while levels remain, leaves numbered).
struct TreeBuilder {
    CPOBGenerator *gen;
    CObject3D *o;
    bool numbered;                 // the POBFrom2F course
    std::vector<int> lastFaces;    // faces of the last box built

    CPOB *Build(const std::vector<int> &faces, int levels, const CVector &parentRef) {
        lastFaces = faces;
        if (faces.empty()) {
            CPOB *b = EmptyBox(parentRef);
            Leaf(b, levels);
            return b;
        }
        const CVector c = numbered ? BoundsCentre(o, faces) : CornerMean(o, faces, false);
        CVector axis[3];
        PrincipalAxes(gen, o, faces, c, false, axis);
        float lo[3], hi[3];
        Extents(o, faces, c, axis, false, lo, hi);
        CPOB *b = CentredBox(c, axis, lo, hi);
        if (levels < 1) {
            if (numbered) Leaf(b, levels);
            else gen->nLeaves++;
            return b;
        }
        const CVector &n = axis[LongestAxis(b)];
        std::vector<int> below, above;
        int wholly = 0;
        for (int f : faces) {
            float d[3];
            for (int k = 0; k < 3; k++) d[k] = (Corner(o, o->Faces[f], k, false) - c) | n;
            const bool allPositive = d[0] > 0.0f && d[1] > 0.0f && d[2] > 0.0f;
            if (allPositive) wholly++;
            else below.push_back(f);
            if (d[0] >= 0.0f || d[1] >= 0.0f || d[2] >= 0.0f) above.push_back(f);
        }
        if (!numbered && wholly <= 7) {
            Leaf(b, levels);
            return b;
        }
        b->Type = 1;
        b->Child1 = Build(below, levels - 1, c);
        b->Child2 = Build(above, levels - 1, c);
        return b;
    }

    void Leaf(CPOB *b, int levels) {
        b->Type = 2;
        if (numbered) b->Count = gen->nLeaves;
        gen->Level = levels;
        gen->nLeaves++;
    }
};

CPOB *AxisAligned(CObject3D *o, const std::vector<int> &faces, int levels, const CVector &parentRef,
                  std::vector<int> &lastFaces) {
    lastFaces = faces;
    if (faces.empty()) return EmptyBox(parentRef);
    const CVector c = CornerMean(o, faces, false);
    CVector axis[3];
    axis[0].Init(1.0f, 0.0f, 0.0f);
    axis[1].Init(0.0f, 1.0f, 0.0f);
    axis[2].Init(0.0f, 0.0f, 1.0f);
    float lo[3], hi[3];
    Extents(o, faces, c, axis, false, lo, hi);
    CPOB *b = CentredBox(c, axis, lo, hi);
    if (levels < 1) return b;
    b->Type = 1;
    // Per axis, the faces whose corner mean lies strictly above c, against
    // the rest of the mesh.
    std::vector<CVector> mean(faces.size());
    double ratio[3];
    for (int a = 0; a < 3; a++) {
        int above = 0;
        for (size_t i = 0; i < faces.size(); i++) {
            const CFace &F = o->Faces[faces[i]];
            if (a == 0) mean[i] = (Corner(o, F, 0, false) + Corner(o, F, 1, false) + Corner(o, F, 2, false)) / 3.0f;
            const float m = a == 0 ? mean[i].x : (a == 1 ? mean[i].y : mean[i].z);
            const float cc = a == 0 ? c.x : (a == 1 ? c.y : c.z);
            if (m > cc) above++;
        }
        const double rest = (double)o->nFaces - above;
        ratio[a] = rest > 0.0 ? above / rest : HUGE_VAL;
    }
    int split = 0;
    if (ratio[1] > ratio[0] && ratio[1] > ratio[2]) split = 1;
    else if (ratio[2] > ratio[1] && ratio[2] > ratio[0]) split = 2;
    std::vector<int> up, down;
    for (size_t i = 0; i < faces.size(); i++) {
        const float m = split == 0 ? mean[i].x : (split == 1 ? mean[i].y : mean[i].z);
        const float cc = split == 0 ? c.x : (split == 1 ? c.y : c.z);
        (m > cc ? up : down).push_back(faces[i]);
    }
    b->Child1 = AxisAligned(o, up, levels - 1, c, lastFaces);
    b->Child2 = AxisAligned(o, down, levels - 1, c, lastFaces);
    return b;
}

}  // namespace

CPOB *CPOBGenerator::POBFrom2(CObject3D *mesh, int tag, int levels) {
    if (tag == 0) nLeaves = 0;
    TreeBuilder t{this, mesh, false, {}};
    CPOB *root = t.Build(FacesOfTag(mesh, tag), levels, MakeVector(0, 0, 0));
    MarkVertices(mesh, t.lastFaces);
    if (tag == 0) root->Count = nLeaves;
    return root;
}

CPOB *CPOBGenerator::POBFrom2F(CObject3D *mesh, int tag, int levels) {
    TreeBuilder t{this, mesh, true, {}};
    CPOB *root = t.Build(FacesOfTag(mesh, tag), levels, MakeVector(0, 0, 0));
    MarkVertices(mesh, t.lastFaces);
    return root;
}

CPOB *CPOBGenerator::POBFrom1(CObject3D *mesh, int tag, int levels) {
    std::vector<int> last;
    CPOB *root = AxisAligned(mesh, FacesOfTag(mesh, tag), levels, MakeVector(0, 0, 0), last);
    MarkVertices(mesh, last);
    return root;
}

CPOB *CPOBGenerator::POBFrom(CObject3D *mesh, int levels) {
    // Five rounds of splits of the edges longer than a twentieth of the
    // radius, each from the previous copy; the mesh itself is not changed.
    const float r = 0.05f * mesh->CalculateRadius();
    CObject3D *copy = mesh->TesselateLength42(r);
    for (int k = 1; k < 5; k++) {
        CObject3D *next = copy->TesselateLength42(r);
        copy->Free();
        delete copy;
        copy = next;
    }
    for (int f = 0; f < copy->nFaces; f++) copy->Faces[f].Tag = 0;
    CPOB *tree = POBFrom2(copy, 0, levels);
    copy->Free();
    delete copy;
    return tree;
}

CPOB *CPOBGenerator::POBFromEvictNT(CObject3D *mesh, int nT) {
    std::vector<int> faces;
    for (int f = 0; f < mesh->nFaces; f++)
        if (mesh->Faces[f].nT != nT && ValidFace(mesh, mesh->Faces[f])) faces.push_back(f);
    MarkVertices(mesh, faces);
    if (faces.empty()) return EmptyBox(MakeVector(0, 0, 0));
    const CVector c = CornerMean(mesh, faces, true);
    CVector axis[3];
    PrincipalAxes(this, mesh, faces, c, true, axis);
    float lo[3], hi[3];
    Extents(mesh, faces, c, axis, true, lo, hi);
    CPOB *b = new CPOB;
    b->Type = 2;
    b->Center = c;
    b->AxisX = axis[0];
    b->AxisY = axis[1];
    b->AxisZ = axis[2];
    for (int k = 0; k < 3; k++) {
        b->Max[k] = hi[k];
        b->Min[k] = lo[k];
    }
    return b;
}
