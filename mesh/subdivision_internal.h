// Steps shared by the splitting operations: blank records, the fields a
// field-by-field copy carries, the midpoint vertex, the result record and
// the four-way split of one face.
#pragma once

#include "mesh/object3d.h"

namespace subdiv {

constexpr float kThird = 0.33333334f;

// A vertex or face record with every field cleared; faces start with no
// neighbours computed.
inline CVertex BlankVertex() { return CVertex(); }

inline CFace BlankFace() {
    CFace f = CFace();
    f.f01 = f.f12 = f.f20 = -2;
    return f;
}

// The face fields that the field-by-field builders carry over from the
// parent: normal, tag, both texture numbers, the reference byte, the
// lightmap number and, with aux, the value after it, and the colour block.
inline void CarryFaceFields(CFace &dst, const CFace &src, bool aux) {
    dst.Norm = src.Norm;
    dst.Tag = src.Tag;
    dst.nT = src.nT;
    dst.nT2 = src.nT2;
    dst.Ref = src.Ref;
    dst.nL = src.nL;
    if (aux) dst.Aux = src.Aux;
    dst.Diffuse = src.Diffuse;
}

// Rest position, normal, both coordinate pairs and colour of a source vertex.
inline void CarryVertexFields(CVertex &dst, const CVertex &src) {
    dst.Stok = src.Stok;
    dst.Norm = src.Norm;
    dst.Map = src.Map;
    dst.Map2 = src.Map2;
    dst.Diffuse = src.Diffuse;
}

// The midpoint vertex of edge a-b: the mean of position, normal (not
// renormalised), both coordinate pairs and colour.
inline CVertex Midpoint(const CVertex &a, const CVertex &b) {
    CVertex m = BlankVertex();
    m.Stok = (a.Stok + b.Stok) * 0.5f;
    m.Norm = (a.Norm + b.Norm) * 0.5f;
    m.Map = (a.Map + b.Map) * 0.5f;
    m.Map2 = (a.Map2 + b.Map2) * 0.5f;
    m.Diffuse.r = (a.Diffuse.r + b.Diffuse.r) * 0.5f;
    m.Diffuse.g = (a.Diffuse.g + b.Diffuse.g) * 0.5f;
    m.Diffuse.b = (a.Diffuse.b + b.Diffuse.b) * 0.5f;
    m.Diffuse.a = (a.Diffuse.a + b.Diffuse.a) * 0.5f;
    return m;
}

inline CObject3D *NewResult(const CObject3D *src, int nv, int nf) {
    CObject3D *o = new CObject3D;
    o->Init(nv, nf);
    CopyResultSettings(o, src);
    return o;
}

inline void SetCorners(CFace &f, int a, int b, int c, CVector2 ta, CVector2 tb, CVector2 tc) {
    f.Init(a, b, c);
    f.MapCorner[0] = ta;
    f.MapCorner[1] = tb;
    f.MapCorner[2] = tc;
}

// The four children of face p into out[0..3], with mab, mbc, mca the
// midpoint vertices of its edges: corner a's, the middle one, b's and c's,
// all wound as the parent. out[] must hold the fields to keep already.
inline void FourWay(CFace *out, const CFace &p, int mab, int mbc, int mca) {
    const CVector2 t0 = p.MapCorner[0], t1 = p.MapCorner[1], t2 = p.MapCorner[2];
    const CVector2 t01 = (t0 + t1) * 0.5f, t12 = (t1 + t2) * 0.5f, t20 = (t2 + t0) * 0.5f;
    SetCorners(out[0], p.i0, mab, mca, t0, t01, t20);
    SetCorners(out[1], mca, mab, mbc, t20, t01, t12);
    SetCorners(out[2], p.i1, mbc, mab, t1, t12, t01);
    SetCorners(out[3], p.i2, mca, mbc, t2, t20, t12);
}

// Face p of src split at its centroid: vertex nv of o becomes the corners'
// mean (position and normal), and out[0..2] copies of `face` fan around it,
// wound as the parent.
inline void ThreeWay(const CObject3D *src, const CFace &p, const CFace &face, CObject3D *o, int nv, CFace *out) {
    const CVector2 t0 = p.MapCorner[0], t1 = p.MapCorner[1], t2 = p.MapCorner[2];
    const CVertex &a = src->Vertices[p.i0], &b = src->Vertices[p.i1], &c = src->Vertices[p.i2];
    CVertex g = BlankVertex();
    g.Stok = (a.Stok + b.Stok + c.Stok) * kThird;
    g.Norm = (a.Norm + b.Norm + c.Norm) * kThird;
    o->Vertices[nv] = g;
    const CVector2 tc = (t0 + t1 + t2) * kThird;
    for (int k = 0; k < 3; k++) out[k] = face;
    SetCorners(out[0], p.i0, p.i1, nv, t0, t1, tc);
    SetCorners(out[1], p.i1, p.i2, nv, t1, t2, tc);
    SetCorners(out[2], p.i2, p.i0, nv, t2, t0, tc);
}

inline void ClearTags(CObject3D *o) {
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = o->Faces[f].Tag2 = 0;
}

}  // namespace subdiv
