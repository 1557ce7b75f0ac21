// Texture mapping: the projections that compute vertex Map (planar per
// coplanar region, boxes, oriented box, two-sided box, spherical,
// cylindrical), the edits of existing coordinates, the re-mesh that gives
// every region of continuous mapping vertices of its own, and the resets of
// the face texture data. The painting layout is in mapping_painting.cpp.
//
// Map is a vertex field: a vertex shared by faces mapped differently keeps
// the value written last.
#include "mesh/mapping_common.h"
#include "mesh/pob.h"
#include "mesh/region_rect.h"

#include <algorithm>
#include <cmath>
#include <vector>

void MappingSelect(CObject3D *o) {
    bool any = false;
    for (int f = 0; f < o->nFaces; f++) {
        o->Faces[f].Tag = 1;
        any = any || o->Faces[f].Tag2 != 0;
    }
    if (any)
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = o->Faces[f].Tag2;
}

void MappingMarkVertices(CObject3D *o) {
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = 0;
    for (int f = 0; f < o->nFaces; f++) {
        const CFace &F = o->Faces[f];
        if (F.Tag != 0) o->Vertices[F.i0].Sel = o->Vertices[F.i1].Sel = o->Vertices[F.i2].Sel = 1;
    }
}

void MappingCleanUp(CObject3D *o) {
    for (int f = 0; f < o->nFaces; f++) {
        o->Faces[f].Tag = 0;
        o->Faces[f].Tag2 = 0;
    }
    for (int i = 0; i < o->nVertices; i++) {
        o->Vertices[i].Sel = 0;
        o->Vertices[i].Index = 0;
    }
}

namespace {

// Box of the positions of the vertices for which pick(i) holds, from the
// first such vertex; false when there is none.
template <class Pick, class Pos>
bool VertexBox(const CObject3D *o, Pick pick, Pos pos, CVector &lo, CVector &hi) {
    bool first = true;
    for (int i = 0; i < o->nVertices; i++) {
        if (!pick(i)) continue;
        const CVector &p = pos(o->Vertices[i]);
        if (first) {
            lo = hi = p;
            first = false;
            continue;
        }
        lo.x = std::fmin(lo.x, p.x);
        lo.y = std::fmin(lo.y, p.y);
        lo.z = std::fmin(lo.z, p.z);
        hi.x = std::fmax(hi.x, p.x);
        hi.y = std::fmax(hi.y, p.y);
        hi.z = std::fmax(hi.z, p.z);
    }
    return !first;
}

const CVector &RestPos(const CVertex &v) { return v.Stok; }

// Axis of the strictly largest of three values; on a tie between largest
// values y is taken first, then z, then x.
int StrictlyLargest(float x, float y, float z) {
    if (x > y && x > z) return 0;
    if (y > x && y > z) return 1;
    if (z > x && z > y) return 2;
    const float m = std::fmax(x, std::fmax(y, z));
    if (y == m) return 1;
    if (z == m) return 2;
    return 0;
}

// u of the spherical and cylindrical mappings: the angle of (x, z) from +z
// towards +x, over 2 pi.
double AngleU(const CVector &p) {
    const double pi = 3.14159265358979323846;
    double t;
    if (p.z > 0.0f) {
        t = std::atan((double)p.x / (double)p.z);
        if (t < 0.0) t += 2.0 * pi;
    } else if (p.z < 0.0f) {
        t = pi - std::atan((double)p.x / -(double)p.z);
    } else {
        t = p.x > 0.0f ? pi / 2.0 : 3.0 * pi / 2.0;
    }
    return t / (2.0 * pi);
}

// Per face concerned: u from AngleU with the seam rule, v from vOf.
template <class VOf>
void AngularMapping(CObject3D *o, VOf vOf) {
    for (int f = 0; f < o->nFaces; f++) {
        const CFace &F = o->Faces[f];
        if (F.Tag == 0) continue;
        const int idx[3] = {F.i0, F.i1, F.i2};
        float u[3], v[3];
        bool seam = false;
        for (int k = 0; k < 3; k++) {
            const CVector &p = o->Vertices[idx[k]].Stok;
            u[k] = (float)AngleU(p);
            v[k] = vOf(p);
            seam = seam || u[k] > 0.85f;
        }
        // A face across the seam continues past u = 1 instead of running
        // back across the whole texture.
        if (seam)
            for (int k = 0; k < 3; k++)
                if (u[k] < 0.15f) u[k] += 1.0f;
        for (int k = 0; k < 3; k++) o->Vertices[idx[k]].Map.Init(u[k], v[k]);
    }
}

// Coplanar regions of the faces whose Tag is 0 (fill seeded at the lowest
// untagged face, which is tagged even when its normal fails the test), by
// the given fill; returns the faces of each region, index 0 unused.
template <class Fill>
std::vector<std::vector<int>> TagRegions(CObject3D *o, Fill fill) {
    const FaceFillBatch batch(o);  // one edge table for all the fills
    int m = 0;
    for (int f = 0; f < o->nFaces; f++) {
        if (o->Faces[f].Tag != 0) continue;
        m++;
        fill(f, m);
        o->Faces[f].Tag = m;
    }
    std::vector<std::vector<int>> regions((size_t)m + 1);
    for (int f = 0; f < o->nFaces; f++) {
        const int t = o->Faces[f].Tag;
        if (t > 0 && t <= m) regions[(size_t)t].push_back(f);
    }
    return regions;
}

}  // namespace

// ---------------------------------------------------------------------------
// Projections

void CObject3D::PlanarMapping() {
    for (int f = 0; f < nFaces; f++) Faces[f].Tag = 0;
    SetFaces();
    CalculateNormals(-1);
    // With a selection, the other faces take part in no region.
    bool selection = false;
    for (int f = 0; f < nFaces; f++) selection = selection || Faces[f].Tag2 != 0;
    if (selection)
        for (int f = 0; f < nFaces; f++)
            if (Faces[f].Tag2 == 0) Faces[f].Tag = -666;
    const auto regions = TagRegions(this, [&](int f, int m) { TagCoplanarFaces(f, f, m); });
    std::vector<int> stamp((size_t)nVertices, 0);
    for (size_t m = 1; m < regions.size(); m++) {
        const std::vector<int> &faces = regions[m];
        CVector N = Faces[faces[0]].Norm;
        for (int f : faces)
            if (Faces[f].Norm.Norme() > 0.5f) N = Faces[f].Norm;
        RegionRect r;
        if (!FitRegionRect(this, RegionOutline(this, faces), N, false, r)) continue;
        for (int f : faces)
            for (int v : {Faces[f].i0, Faces[f].i1, Faces[f].i2}) {
                if (stamp[(size_t)v] == (int)m) continue;
                stamp[(size_t)v] = (int)m;
                const CVector d = Vertices[v].Stok - r.O;
                Vertices[v].Map.Init(SafeRatio(r.U | d, r.eu), SafeRatio(r.V | d, r.ev));
            }
    }
    MappingCleanUp(this);
}

void CObject3D::SphericalMapping() {
    MappingSelect(this);
    AngularMapping(this, [](const CVector &p) {
        const double pi = 3.14159265358979323846;
        const float len = p.Norme();
        if (!(len > 0.0f)) return 0.5f;  // the origin: the equator
        // The length estimate can fall a hair short of |y| at a pole.
        double s = (double)p.y / (double)len;
        s = s > 1.0 ? 1.0 : (s < -1.0 ? -1.0 : s);
        return (float)((std::asin(s) + pi / 2.0) / pi);
    });
    MappingCleanUp(this);
}

void CObject3D::CylindricalMapping() {
    MappingSelect(this);
    CVector lo, hi;
    if (VertexBox(this, [](int) { return true; }, RestPos, lo, hi)) {
        const float ymin = lo.y, dy = hi.y - lo.y;
        AngularMapping(this, [&](const CVector &p) { return SafeRatio(p.y - ymin, dy); });
    }
    MappingCleanUp(this);
}

void CObject3D::MappingBoundsFixed(int type) {
    MappingSelect(this);
    MappingMarkVertices(this);
    if (type < 0 || type > 2) return;
    CVector lo, hi;
    if (!VertexBox(this, [&](int i) { return Vertices[i].Sel == 1; }, RestPos, lo, hi)) return;
    const CVector d = hi - lo;
    for (int i = 0; i < nVertices; i++) {
        CVertex &v = Vertices[i];
        if (v.Sel != 1) continue;
        const CVector p = v.Stok - lo;
        if (type == 0) v.Map.Init(SafeRatio(p.x, d.x), SafeRatio(p.z, d.z));
        else if (type == 1) v.Map.Init(SafeRatio(p.y, d.y), SafeRatio(p.z, d.z));
        else v.Map.Init(SafeRatio(p.x, d.x), SafeRatio(p.y, d.y));
    }
}

void CObject3D::PlanarMappingBound() {
    MappingSelect(this);
    MappingMarkVertices(this);
    CVector lo, hi;
    if (VertexBox(this, [&](int i) { return Vertices[i].Sel == 1; }, RestPos, lo, hi)) {
        const CVector d = hi - lo;
        for (int i = 0; i < nVertices; i++) {
            CVertex &v = Vertices[i];
            if (v.Sel != 1) continue;
            const CVector p = v.Stok - lo;
            switch (StrictlyLargest(f_abs(v.Norm.x), f_abs(v.Norm.y), f_abs(v.Norm.z))) {
            case 0: v.Map.Init(SafeRatio(p.z, d.z), SafeRatio(p.y, d.y)); break;
            case 1: v.Map.Init(SafeRatio(p.z, d.z), SafeRatio(p.x, d.x)); break;
            default: v.Map.Init(SafeRatio(p.x, d.x), SafeRatio(p.y, d.y)); break;
            }
        }
    }
    MappingCleanUp(this);
}

void CObject3D::PlanarMappingBoundXYZ(CVector mini, CVector maxi) {
    MappingSelect(this);
    MappingMarkVertices(this);
    const CVector d = maxi - mini;
    const float ax = f_abs(d.x), ay = f_abs(d.y), az = f_abs(d.z);
    for (int i = 0; i < nVertices; i++) {
        CVertex &v = Vertices[i];
        if (v.Sel != 1) continue;
        const CVector p = v.Calc - mini;
        if (ax < ay && ax < az) v.Map.Init(SafeRatio(p.z, d.z), SafeRatio(p.y, d.y));
        else if (ay < ax && ay < az) v.Map.Init(SafeRatio(p.x, d.x), 1.0f - SafeRatio(p.z, d.z));
        else if (az < ax && az < ay) v.Map.Init(SafeRatio(p.x, d.x), SafeRatio(p.y, d.y));
        else v.Map.Init(SafeRatio(p.x, d.x), SafeRatio(p.z, d.z));
    }
    MappingCleanUp(this);
}

void CObject3D::PlanarMappingBoundOrtho() {
    MappingSelect(this);
    MappingMarkVertices(this);
    // The box covers the faces whose Tag is 1.
    bool any = false;
    for (int f = 0; f < nFaces && !any; f++) any = Faces[f].Tag != 0;
    if (any) {
        CPOBGenerator gen;
        CPOB *box = gen.POBFrom2(this, 1, 0);
        const CVector A0 = box->AxisX, Ak = box->AxisY.y > box->AxisZ.y ? box->AxisY : box->AxisZ;
        CPhysicObject::FreePob(box);
        float lo0 = 0, hi0 = 0, lok = 0, hik = 0;
        bool first = true;
        for (int i = 0; i < nVertices; i++) {
            if (Vertices[i].Sel != 1) continue;
            const float s = Vertices[i].Stok | A0, t = Vertices[i].Stok | Ak;
            if (first) {
                lo0 = hi0 = s;
                lok = hik = t;
                first = false;
            }
            lo0 = std::fmin(lo0, s);
            hi0 = std::fmax(hi0, s);
            lok = std::fmin(lok, t);
            hik = std::fmax(hik, t);
        }
        for (int i = 0; i < nVertices; i++) {
            CVertex &v = Vertices[i];
            if (v.Sel != 1) continue;
            v.Map.Init(SafeRatio((v.Stok | A0) - lo0, hi0 - lo0), SafeRatio((v.Stok | Ak) - lok, hik - lok));
        }
    }
    MappingCleanUp(this);
}

void CObject3D::PlanarMappingBound2() {
    MappingSelect(this);
    CVector lo, hi;
    if (VertexBox(this, [](int) { return true; }, RestPos, lo, hi)) {
        const CVector d = hi - lo;
        // The thinnest side; on a tie between thinnest sides y is taken
        // first, then z, then x.
        const int axis = StrictlyLargest(-d.x, -d.y, -d.z);
        for (int f = 0; f < nFaces; f++) {
            const CFace &F = Faces[f];
            if (F.Tag == 0) continue;
            for (int idx : {F.i0, F.i1, F.i2}) {
                const CVector p = Vertices[idx].Stok - lo;
                float a, b;
                if (axis == 0) {
                    a = SafeRatio(p.z, d.z) + (F.Norm.x < 0.1f ? 1.0f : 0.0f);
                    b = SafeRatio(p.y, d.y);
                } else if (axis == 1) {
                    a = SafeRatio(p.z, d.z) + (F.Norm.y < 0.1f ? 1.0f : 0.0f);
                    b = SafeRatio(p.x, d.x);
                } else {
                    a = SafeRatio(p.x, d.x) + (F.Norm.z < 0.1f ? 1.0f : 0.0f);
                    b = SafeRatio(p.y, d.y);
                }
                Vertices[idx].Map.Init(a * 0.5f, b);
            }
        }
    }
    MappingCleanUp(this);
}

// ---------------------------------------------------------------------------
// Edits of the coordinates

namespace {

template <class Edit>
void EditMarked(CObject3D *o, Edit edit) {
    MappingSelect(o);
    MappingMarkVertices(o);
    for (int i = 0; i < o->nVertices; i++)
        if (o->Vertices[i].Sel == 1) edit(o->Vertices[i].Map);
}

}  // namespace

void CObject3D::RotateLeftMap() {
    EditMarked(this, [](CVector2 &m) { m.Init(m.y, 1.0f - m.x); });
}

void CObject3D::RotateRightMap() {
    EditMarked(this, [](CVector2 &m) { m.Init(1.0f - m.y, m.x); });
}

void CObject3D::InvertXMap() {
    EditMarked(this, [](CVector2 &m) { m.x = 1.0f - m.x; });
}

void CObject3D::InvertYMap() {
    EditMarked(this, [](CVector2 &m) { m.y = 1.0f - m.y; });
}

void CObject3D::MappingScale(float su, float sv) {
    EditMarked(this, [&](CVector2 &m) { m.Init(m.x * su, m.y * sv); });
}

void CObject3D::ScaleMappingCoordinate(float su, float sv) {
    for (int i = 0; i < nVertices; i++) Vertices[i].Map.Init(Vertices[i].Map.x * su, Vertices[i].Map.y * sv);
}

// ---------------------------------------------------------------------------
// Re-mesh by mapping

CObject3D *CObject3D::ReMeshByMapping() {
    for (int f = 0; f < nFaces; f++) Faces[f].Tag = 0;
    const auto regions = TagRegions(this, [&](int f, int i) { TagCoplanarFacesMC(f, f, i); });

    // Each region's vertices in index order; a vertex used by two regions
    // is counted, and copied, twice.
    std::vector<int> stamp((size_t)nVertices, 0);
    std::vector<std::vector<int>> used(regions.size());
    size_t total = 0;
    for (size_t i = 1; i < regions.size(); i++) {
        for (int f : regions[i])
            for (int v : {Faces[f].i0, Faces[f].i1, Faces[f].i2})
                if (stamp[(size_t)v] != (int)i) {
                    stamp[(size_t)v] = (int)i;
                    used[i].push_back(v);
                }
        std::sort(used[i].begin(), used[i].end());
        total += used[i].size();
    }

    CObject3D *o = new CObject3D;
    o->Init((int)total, nFaces);
    // The new index of every vertex of the current region. It is kept in
    // 32 bits, so meshes of any size re-mesh; the 16-bit vertex Tag gets it
    // too, as far as it holds it, and a vertex copied again for a later
    // region carries that Tag into its copy.
    std::vector<int32_t> newIndex((size_t)nVertices, -1);
    int nv = 0, nf = 0;
    for (size_t i = 1; i < regions.size(); i++) {
        for (int v : used[i]) {
            o->Vertices[nv] = Vertices[v];
            newIndex[(size_t)v] = nv;
            Vertices[v].Tag = (int16_t)nv;
            nv++;
        }
        for (int f : regions[i]) {
            CFace &F = o->Faces[nf++];
            F = Faces[f];
            F.i0 = newIndex[(size_t)Faces[f].i0];
            F.i1 = newIndex[(size_t)Faces[f].i1];
            F.i2 = newIndex[(size_t)Faces[f].i2];
        }
    }
    // The last region's vertices stay marked.
    for (int v = 0; v < nVertices; v++) Vertices[v].Sel = 0;
    if (regions.size() > 1)
        for (int v : used.back()) Vertices[v].Sel = 1;

    o->SetFaces();
    o->CalculateNormals(-1);
    o->Coo = Coo;
    o->Rot = Rot;
    for (int k = 0; k < 6; k++) o->Planes[k] = Planes[k];
    o->nPlanes = nPlanes;
    for (int k = 0; k < 16; k++) o->Lights[k] = Lights[k];
    o->Env = Env;
    o->Reflect = Reflect;
    o->nRef = nRef;
    o->Layer = Layer;
    o->Group = Group;
    o->EnvMapping = EnvMapping;
    return o;
}

// ---------------------------------------------------------------------------
// Face texture data

void CObject3D::SetRefTexture() {
    for (int i = 0; i < nVertices; i++) Vertices[i].Sel = 0;
    for (int f = 0; f < nFaces; f++) {
        CFace &F = Faces[f];
        F.Ref = 0;
        F.Tag = 0;
        F.Tag2 = 0;
        F.nT = 0;
        F.nT2 = 0;
        F.nL = 0;
        F.Aux = 0;
    }
}

void CObject3D::SetTexture(int nt) {
    for (int f = 0; f < nFaces; f++) Faces[f].nT = (int16_t)nt;
}

void CObject3D::SetTexture2(int nt) {
    for (int f = 0; f < nFaces; f++) Faces[f].nT2 = (int16_t)nt;
}
