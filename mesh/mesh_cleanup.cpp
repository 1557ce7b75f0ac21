/*
 * Splits marked vertices, moves a mesh into a unit box and back, compares two meshes and measures
 * a mesh's upper part. OBJRestore depends on the ImportScale record that OBJScale writes, so the
 * reference mesh has to be normalised first. ReMakeVertices and BoundsDown both use the vertices'
 * Sel as working storage, so results left there by one are lost when the other runs on the same
 * mesh.
 */
#include "mesh/mesh_cleanup.h"

#include "mesh/object3d.h"

#include <cstring>
#include <vector>

namespace {

bool ValidFace(const CObject3D *o, const CFace &f) {
    return f.i0 >= 0 && f.i1 >= 0 && f.i2 >= 0 && f.i0 < o->nVertices && f.i1 < o->nVertices && f.i2 < o->nVertices;
}

// The extent of a normalised axis: a flat axis divides by 1.
float Extent(float lo, float hi) {
    // An extent that is not a number fails e == e and also gives 1.
    const float e = hi - lo;
    return e != 0.0f && e == e ? e : 1.0f;
}

}  // namespace

CObject3D *ReMakeVertices(CObject3D *M) {
    if (!M || M->nVertices <= 0 || !M->Vertices) return nullptr;
    // Index is also written by the smoothing routines in mesh/normals.cpp, so marks must be set
    // after those have run.
    bool marked = false;
    for (int i = 0; i < M->nVertices; i++)
        if (M->Vertices[i].Index != 0) marked = true;
    if (!marked) return nullptr;

    std::vector<int> uses((size_t)M->nVertices, 0);
    int valid = 0;
    for (int f = 0; f < M->nFaces; f++) {
        const CFace &F = M->Faces[f];
        if (!ValidFace(M, F)) continue;
        valid++;
        uses[(size_t)F.i0]++;
        uses[(size_t)F.i1]++;
        uses[(size_t)F.i2]++;
    }
    std::vector<int> copies((size_t)M->nVertices);
    int total = 0;
    for (int i = 0; i < M->nVertices; i++) {
        CVertex &v = M->Vertices[i];
        // A marked vertex that no valid face uses gets 0 copies and is dropped. Sel is the running
        // total: with vertex 1 marked and used three times between two unmarked ones, Sel is 0, 1,
        // 4 and the total 5.
        copies[(size_t)i] = v.Index != 0 ? uses[(size_t)i] : 1;
        // Only the stored tag is capped, to fit 16 bits; the copies follow the full count.
        v.Tag = (int16_t)(uses[(size_t)i] < 32767 ? uses[(size_t)i] : 32767);
        v.Sel = total;
        total += copies[(size_t)i];
    }

    CObject3D *r = new CObject3D;
    r->Init(total, valid);
    int n = 0;
    for (int i = 0; i < M->nVertices; i++)
        for (int k = 0; k < copies[(size_t)i]; k++) r->Vertices[n++] = M->Vertices[i];
    std::vector<int> given((size_t)M->nVertices, 0);
    // Hands out a marked vertex's copies one after another. The face loop below must skip the same
    // faces as the counting loop, or the indices would run into the next vertex's copies.
    auto corner = [&](int v) {
        if (M->Vertices[v].Index == 0) return M->Vertices[v].Sel;
        return M->Vertices[v].Sel + given[(size_t)v]++;
    };
    int nf = 0;
    for (int f = 0; f < M->nFaces; f++) {
        const CFace &F = M->Faces[f];
        if (!ValidFace(M, F)) continue;
        CFace &d = r->Faces[nf++];
        d = F;
        // Separate declarators fix the order a, b, c; as arguments of one call the corners could
        // be evaluated in any order.
        const int a = corner(F.i0), b = corner(F.i1), c = corner(F.i2);
        d.Init(a, b, c);
    }
    r->SetFaces();
    // A split copy belongs to a single corner, so it takes that face's normal alone, while shared
    // vertices are still averaged.
    r->CalculateNormals(-1);
    r->Coo = M->Coo;
    r->Rot = M->Rot;
    for (int i = 0; i < 6; i++) r->Planes[i] = M->Planes[i];
    r->nPlanes = M->nPlanes;
    for (int i = 0; i < 16; i++) r->Lights[i] = M->Lights[i];
    r->Env = M->Env;
    r->SceneWord = M->SceneWord;
    r->Attribut = M->Attribut;
    r->Reflect = M->Reflect;
    r->nRef = M->nRef;
    r->EnvMapping = M->EnvMapping;
    r->Layer = M->Layer;
    r->Group = M->Group;
    return r;
}

void OBJScale(CObject3D *M) {
    if (!M) return;
    const CVector saved = M->Coo;
    M->Coo.Init(0, 0, 0);
    CMatrix points, normals;
    points.Id();
    points.RotationDegre(M->Rot.x, M->Rot.y, M->Rot.z);
    // Copied before the translation is added, so normals are only rotated.
    normals = points;
    points.Translation(saved.x, saved.y, saved.z);
    M->Apply(points, normals);
    M->Rot.Init(0, 0, 0);

    CVector lo, hi;
    M->RestExtent(lo, hi, 10000.0f);
    const CVector c = (lo + hi) * 0.5f;
    const float rec[9] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, c.x, c.y, c.z};
    memcpy(M->ImportScale, rec, sizeof(rec));
    const float ex = Extent(lo.x, hi.x), ey = Extent(lo.y, hi.y), ez = Extent(lo.z, hi.z);
    for (int i = 0; i < M->nVertices; i++) {
        CVector &p = M->Vertices[i].Stok;
        // With an axis from 2 to 6 the centre is 4 and the extent 4, so 6 becomes 0.5 and 2
        // becomes -0.5; OBJRestore gets back 0.5 x 4 + 4 = 6.
        p.Init((p.x - c.x) / ex, (p.y - c.y) / ey, (p.z - c.z) / ez);
    }
    M->Modified = 1;
}

void OBJRestore(CObject3D *M, const CObject3D *R) {
    if (!M || !R) return;
    M->Calculate();
    const float *s = R->ImportScale;
    const float ex = Extent(s[0], s[3]), ey = Extent(s[1], s[4]), ez = Extent(s[2], s[5]);
    for (int i = 0; i < M->nVertices; i++) {
        const CVector &w = M->Vertices[i].Calc;
        M->Vertices[i].Stok.Init(w.x * ex + s[6], w.y * ey + s[7], w.z * ez + s[8]);
    }
    M->Coo = M->Centered();
    M->Modified = 1;
}

bool OBJ_Compare(const CObject3D *a, const CObject3D *b) {
    if (!a || !b) return false;
    // Equal counts let one index serve both meshes in the loops below.
    if (a->nFaces != b->nFaces || a->nVertices != b->nVertices) return false;
    for (int f = 0; f < a->nFaces; f++) {
        const CFace &p = a->Faces[f], &q = b->Faces[f];
        if (p.i0 != q.i0 || p.i1 != q.i1 || p.i2 != q.i2 || p.nT != q.nT) return false;
    }
    auto differ = [](float x, float y) { return x < y || x > y; };
    for (int i = 0; i < a->nVertices; i++) {
        const CVector &p = a->Vertices[i].Stok, &q = b->Vertices[i].Stok;
        if (differ(p.x, q.x) || differ(p.y, q.y) || differ(p.z, q.z)) return false;
    }
    return true;
}

float BoundsDown(CObject3D *M, int t) {
    if (!M) return -10000.0f - 1.5f;
    for (int i = 0; i < M->nVertices; i++) M->Vertices[i].Sel = 0;
    for (int f = 0; f < M->nFaces; f++) {
        const CFace &F = M->Faces[f];
        if (F.nT == t || !ValidFace(M, F)) continue;
        M->Vertices[F.i0].Sel = M->Vertices[F.i1].Sel = M->Vertices[F.i2].Sel = 1;
    }
    // If no vertex is marked, h keeps this start value and the result is -10001.5, the same as for
    // a null mesh.
    float h = -10000.0f;
    for (int i = 0; i < M->nVertices; i++)
        if (M->Vertices[i].Sel && M->Vertices[i].Stok.y > h) h = M->Vertices[i].Stok.y;
    const float cut = h - 1.5f;
    // The object's bounding box: x min, x max, y min, y max, z min, z max.
    float b[6] = {10000, -10000, 10000, -10000, 10000, -10000};
    for (int i = 0; i < M->nVertices; i++) {
        if (!M->Vertices[i].Sel) continue;
        const CVector &p = M->Vertices[i].Stok;
        if (p.y < b[2]) b[2] = p.y;
        if (p.y > b[3]) b[3] = p.y;
        // With the top at 5 the cut is 3.5: a vertex at 3 widens only the height range, and one at
        // exactly 3.5 is left out of x and z too.
        if (p.y > cut) {
            if (p.x < b[0]) b[0] = p.x;
            if (p.x > b[1]) b[1] = p.x;
            if (p.z < b[4]) b[4] = p.z;
            if (p.z > b[5]) b[5] = p.z;
        }
    }
    memcpy(M->Box, b, sizeof(b));
    return cut;
}
