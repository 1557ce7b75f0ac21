// Placement of a mesh (rest data to world data), baking transforms into the
// rest data, boxes and centres, the smooth normals of meshes with morph keys,
// bulk tag writes and the radius. Every routine works in place.
#include "mesh/object3d.h"

#include <cmath>

namespace {

// One pass over the vertices and one over the faces, the matrix elements
// held in locals.
void Transform(CObject3D *o, const CMatrix &M, const CMatrix &N) {
    const float m0 = M.m[0], m1 = M.m[1], m2 = M.m[2];
    const float m4 = M.m[4], m5 = M.m[5], m6 = M.m[6];
    const float m8 = M.m[8], m9 = M.m[9], m10 = M.m[10];
    const float m12 = M.m[12], m13 = M.m[13], m14 = M.m[14];
    const float n0 = N.m[0], n1 = N.m[1], n2 = N.m[2];
    const float n4 = N.m[4], n5 = N.m[5], n6 = N.m[6];
    const float n8 = N.m[8], n9 = N.m[9], n10 = N.m[10];
    CVertex *v = o->Vertices;
    for (int i = 0, n = o->nVertices; i < n; i++) {
        // Every input is read before the first write: a write to Calc
        // followed by a read of the Norm next to it would make the compiler
        // reload the stored bytes, stalling on each vertex.
        const float x = v[i].Stok.x, y = v[i].Stok.y, z = v[i].Stok.z;
        const float a = v[i].Norm.x, b = v[i].Norm.y, c = v[i].Norm.z;
        v[i].Calc.x = x * m0 + y * m4 + z * m8 + m12;
        v[i].Calc.y = x * m1 + y * m5 + z * m9 + m13;
        v[i].Calc.z = x * m2 + y * m6 + z * m10 + m14;
        v[i].NormCalc.x = a * n0 + b * n4 + c * n8;
        v[i].NormCalc.y = a * n1 + b * n5 + c * n9;
        v[i].NormCalc.z = a * n2 + b * n6 + c * n10;
    }
    CFace *f = o->Faces;
    for (int i = 0, n = o->nFaces; i < n; i++) {
        const float a = f[i].Norm.x, b = f[i].Norm.y, c = f[i].Norm.z;
        f[i].NormCalc.x = a * n0 + b * n4 + c * n8;
        f[i].NormCalc.y = a * n1 + b * n5 + c * n9;
        f[i].NormCalc.z = a * n2 + b * n6 + c * n10;
    }
}

// Rest positions (and key positions) by M as points, rest, key and face
// normals by N as directions.
void Bake(CObject3D *o, const CMatrix &M, const CMatrix &N) {
    for (int i = 0; i < o->nVertices; i++) {
        o->Vertices[i].Stok = o->Vertices[i].Stok * M;
        o->Vertices[i].Norm = TransformDirection(o->Vertices[i].Norm, N);
    }
    if (o->nVertices > 0)
        for (int k = 0; k < o->nKeys && k < MAX_MORPH_KEYS; k++) {
            CShortVertex *key = o->VerticesKeys[k];
            if (!key) continue;
            for (int i = 0; i < o->nVertices; i++) {
                key[i].Stok = key[i].Stok * M;
                key[i].Norm = TransformDirection(key[i].Norm, N);
            }
        }
    for (int i = 0; i < o->nFaces; i++) o->Faces[i].Norm = TransformDirection(o->Faces[i].Norm, N);
    o->Modified = 1;
}

// Moves the rest positions and the key positions by minus c.
void MoveRest(CObject3D *o, const CVector &c) {
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok -= c;
    if (o->nVertices > 0)
        for (int k = 0; k < o->nKeys && k < MAX_MORPH_KEYS; k++) {
            CShortVertex *key = o->VerticesKeys[k];
            if (!key) continue;
            for (int i = 0; i < o->nVertices; i++) key[i].Stok -= c;
        }
    o->Modified = 1;
}

// Mean of one position field; (0, 0, 0) without vertices.
CVector Mean(const CObject3D *o, CVector CVertex::*field) {
    CVector s = MakeVector(0.0f, 0.0f, 0.0f);
    if (o->nVertices <= 0) return s;
    for (int i = 0; i < o->nVertices; i++) s += o->Vertices[i].*field;
    return s * (1.0f / (float)o->nVertices);
}

void RestBox(const CObject3D *o, CVector &lo, CVector &hi) {
    lo.Init(100000.0f, 100000.0f, 100000.0f);
    hi.Init(-100000.0f, -100000.0f, -100000.0f);
    WidenToVertices(o, false, lo, hi);
}

// The placement rotation R, and M = R T.
void Placement(const CObject3D *o, CMatrix &R, CMatrix &M) {
    R.Id();
    R.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
    M = R;
    M.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
}

}  // namespace

void CObject3D::Calculate() {
    CMatrix R, M;
    Placement(this, R, M);
    Transform(this, M, M);
}

void CObject3D::Calculate(CMatrix *m, CMatrix *n) { Transform(this, *m, *n); }

void CObject3D::Apply(CMatrix &m, CMatrix &n) { Bake(this, m, n); }

void CObject3D::Set() {
    CMatrix R, M;
    Placement(this, R, M);
    Bake(this, M, R);
}

CVector CObject3D::BoundingCenter() {
    CVector lo, hi;
    RestBox(this, lo, hi);
    return (lo + hi) * 0.5f;
}

float CObject3D::Bounding(int axis) {
    CVector lo, hi;
    RestBox(this, lo, hi);
    switch (axis) {
    case 0: return hi.x - lo.x;
    case 1: return hi.y - lo.y;
    case 2: return hi.z - lo.z;
    default: return -1.0f;
    }
}

CVector CObject3D::BoundingCentered() {
    const CVector c = BoundingCenter();
    MoveRest(this, c);
    return c;
}

CVector CObject3D::BoundingCenteredCoo() {
    const CVector c = BoundingCenter();
    Coo = c;
    MoveRest(this, c);
    return c;
}

CVector CObject3D::Center() { return Mean(this, &CVertex::Stok); }

CVector CObject3D::CenterCalc() { return Mean(this, &CVertex::Calc); }

CVector CObject3D::Centered() {
    const CVector c = Center();
    MoveRest(this, c);
    return c;
}

void CObject3D::CalculateNormals2(int tag) {
    if (nKeys > 0) {
        // One coincidence table for every key; the rest positions keep the
        // last key's.
        CreateMCV();
        for (int k = 0; k < nKeys && k < MAX_MORPH_KEYS; k++) {
            CShortVertex *key = VerticesKeys[k];
            if (!key) continue;
            for (int i = 0; i < nVertices; i++) Vertices[i].Stok = key[i].Stok;
            CalculateNormalsBasic(-1);
            for (int i = 0; i < nVertices; i++) key[i].Norm = Vertices[i].Norm;
        }
        FreeMCV();
    }
    if (tag == -1) {
        CalculateNormalsBasic(-1);
        return;
    }
    // One tag: only the vertices of its faces are cleared, receive the
    // normals of its faces and are renormalised.
    for (int i = 0; i < nVertices; i++) {
        Vertices[i].Sel = -1;
        Vertices[i].Index = 0;
    }
    for (int f = 0; f < nFaces; f++) {
        const CFace &F = Faces[f];
        if (F.Tag != tag) continue;
        Vertices[F.i0].Sel = Vertices[F.i1].Sel = Vertices[F.i2].Sel = 0;
    }
    for (int i = 0; i < nVertices; i++)
        if (Vertices[i].Sel == 0) {
            Vertices[i].Norm.Init(0.0f, 0.0f, 0.0f);
            Vertices[i].Index = 1;
        }
    for (int f = 0; f < nFaces; f++)
        if (Faces[f].Tag == tag) FaceNormalePrecalc_allsmoothing(&Faces[f], this);
    for (int i = 0; i < nVertices; i++)
        if (Vertices[i].Index) Vertices[i].Norm.Normalise();
}

// Code bits, applied in this order:
//   0x02000000  every face tag = the low 24 bits
//   0x04000000  every reflection byte = the low 8 bits
//   0x08000000  every second tag = the low 16 bits
//   0x10000000  every vertex flag word = the low 24 bits
//   0x01000000  connected coplanar groups labelled 1, 2, ...
//   0x20000000  coplanar groups anywhere in the mesh labelled 1, 2, ...
// Returns the label after the last group of the last labelling run (1 for
// a mesh without faces), 0 when no labelling was asked.
unsigned int CObject3D::SetTag(unsigned int code) {
    const unsigned int value = code & 0xFFFFFF;
    if (code & 0x02000000)
        for (int f = 0; f < nFaces; f++) Faces[f].Tag = (int32_t)value;
    if (code & 0x04000000)
        for (int f = 0; f < nFaces; f++) Faces[f].Ref = (uint8_t)(code & 0xFF);
    if (code & 0x08000000)
        for (int f = 0; f < nFaces; f++) Faces[f].Tag2 = (int16_t)(code & 0xFFFF);
    if (code & 0x10000000)
        for (int i = 0; i < nVertices; i++) Vertices[i].Sel = (int32_t)value;
    unsigned int result = 0;
    for (int pass = 0; pass < 2; pass++) {
        const unsigned int bit = pass == 0 ? 0x01000000u : 0x20000000u;
        if (!(code & bit)) continue;
        for (int f = 0; f < nFaces; f++) Faces[f].Tag = 0;
        unsigned int label = 1;
        // Groups are found in face order: the first untagged face after the
        // previous seed starts the next one.
        for (int s = 0; s < nFaces; s++) {
            if (Faces[s].Tag != 0) continue;
            if (pass == 0)
                TagCoplanarFaces(s, s, (int)label);
            else
                TagCoplanarOnlyFaces(s, (int)label);
            Faces[s].Tag = (int32_t)label;
            label++;
        }
        result = label;
    }
    return result;
}

float CObject3D::CalculateRadius() {
    float best = 0.0f;
    for (int i = 0; i < nVertices; i++) {
        const float d = Vertices[i].Stok.Norme2();
        if (d > best) best = d;
    }
    return FastLengthFromSquare(best);
}
