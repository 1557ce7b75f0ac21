// Vertex buffers from meshes: a whole mesh (CreateFrom2) or the faces of one
// tag (CreateFrom) as one buffer vertex per mesh vertex and three indices
// per face; refills of the base or a morph stream from a morph key or, for
// shadow-volume edge buffers, from the mesh's current geometry; the cheap
// per-frame phong look computed from normals; position blends between two
// meshes. Every function ends with an upload so that buffers kept in OpenGL
// buffer objects are current afterwards.
//
// Streams are written only when the buffer has them: a flag that asks for
// data of a stream the flags word did not create is ignored.
#include "render/vertex_buffer.h"

#include "mesh/object3d.h"

// Mesh vertex v written as buffer vertex k into the selected stream.
static void WriteVertex(CVertexBuffer *vb, int k, const CVertex &v, int flags) {
    if (vb->positionsData) vb->SetVertex(k, (flags & VB_WORLD_POSITIONS) ? v.Calc : v.Stok);
    if (flags & VB_TEXCOO_FROM_VERTICES) {
        if (vb->texCoo0Data) vb->SetTexCoo(k, v.Map);
        if ((flags & VB_TEXCOO1) && vb->texCoo1Data) vb->SetTexCoo2(k, v.Map2);
    }
    if ((flags & VB_NORMALS) && vb->normalsData) vb->SetNormal(k, v.Norm);
    if ((flags & VB_COLORS) && vb->colorsData)
        vb->SetColor(k, v.Diffuse.r, v.Diffuse.g, v.Diffuse.b, v.Diffuse.a);
    if ((flags & VB_SKINNING) && vb->skinData)
        for (int j = 0; j < 4; j++) {
            vb->SetWeights(k, j, v.Weights[j]);
            vb->SetMatrixIndex(k, j, v.Bones[j]);
        }
}

// Triangle t from face f with buffer vertices a, b, c; without 0x80 and with
// 0x4 the corner coordinates go to the corners' vertices.
static void WriteFace(CVertexBuffer *vb, int t, const CFace &f, int a, int b, int c, int flags) {
    vb->SetIndices(t, a, b, c);
    if (!(flags & VB_TEXCOO_FROM_VERTICES) && (flags & VB_TEXCOO0) && vb->texCoo0Data &&
        vb->lockedStream < 0) {
        vb->SetTexCoo(a, f.MapCorner[0]);
        vb->SetTexCoo(b, f.MapCorner[1]);
        vb->SetTexCoo(c, f.MapCorner[2]);
    }
}

void CVertexBuffer::CreateFrom2(CObject3D *obj, int fl) {
    drawByRanges = 0;
    flags = (uint32_t)fl;
    const int k = ((fl & VB_MORPH) && (fl & VB_NORMALS)) ? 1 : 0;
    Init(obj->nVertices, 3 * obj->nFaces, k);
    lockedStream = -1;
    for (int i = 0; i < obj->nVertices; i++) WriteVertex(this, i, obj->Vertices[i], fl);
    for (int f = 0; f < obj->nFaces; f++) {
        const CFace &face = obj->Faces[f];
        WriteFace(this, f, face, face.i0, face.i1, face.i2, fl);
    }
    UnlockVertices();
    UnlockIndices();
}

void CVertexBuffer::CreateFrom(CObject3D *obj, int tag, int fl) {
    for (int i = 0; i < obj->nVertices; i++) obj->Vertices[i].Tag = 0;
    int nf = 0;
    for (int f = 0; f < obj->nFaces; f++) {
        const CFace &face = obj->Faces[f];
        if (face.Tag != tag) continue;
        obj->Vertices[face.i0].Tag = obj->Vertices[face.i1].Tag = obj->Vertices[face.i2].Tag = 1;
        nf++;
    }
    int nv = 0;
    for (int i = 0; i < obj->nVertices; i++)
        if (obj->Vertices[i].Tag == 1) nv++;
    if (nf == 0 || nv == 0) return;

    flags = (uint32_t)fl;
    Init(nv, 3 * nf, 0);
    lockedStream = -1;
    int *table = new int[obj->nVertices];
    int k = 0;
    for (int i = 0; i < obj->nVertices; i++) {
        table[i] = -1;
        if (obj->Vertices[i].Tag != 1) continue;
        table[i] = k;
        WriteVertex(this, k++, obj->Vertices[i], fl);
    }
    int t = 0;
    for (int f = 0; f < obj->nFaces; f++) {
        const CFace &face = obj->Faces[f];
        if (face.Tag == tag) WriteFace(this, t++, face, table[face.i0], table[face.i1], table[face.i2], fl);
    }
    delete[] table;
    UnlockVertices();
    UnlockIndices();
}

// Selects stream s (0 base, s >= 1 morph stream s - 1); false when the
// buffer has no such stream.
static bool SelectStream(CVertexBuffer *vb, int stream) {
    if (stream < 0 || stream - 1 >= vb->nMorphStreams) return false;
    if (stream == 0 && !vb->positionsData) return false;
    vb->lockedStream = stream - 1;
    return true;
}

static void UploadStream(CVertexBuffer *vb, int stream) {
    if (stream >= 1) vb->UnlockStream();
    else vb->UnlockVertices();
}

void CVertexBuffer::FillMorphStream(int stream, CObject3D *obj, int key) {
    if (key < 0 || key >= obj->nKeys || key >= MAX_MORPH_KEYS || !obj->VerticesKeys[key]) return;
    if (!SelectStream(this, stream)) return;
    const CShortVertex *row = obj->VerticesKeys[key];
    const int n = obj->nVertices < nVertices ? obj->nVertices : nVertices;
    const bool withNormals = (flags & VB_NORMALS) && (stream >= 1 || normalsData);
    for (int i = 0; i < n; i++) {
        SetVertex(i, row[i].Stok);
        if (withNormals) SetNormal(i, row[i].Norm);
    }
    UploadStream(this, stream);
}

// Refill of an edge buffer's stream from its edge sources: rest data, or
// with calc the calculated (world) positions and normals.
static void FillEdgeStream(CVertexBuffer *vb, int stream, CObject3D *obj, bool calc) {
    if (!vb->edgeVertexSource || !vb->edgeFaceSource || !SelectStream(vb, stream)) return;
    const bool withNormals = (vb->flags & VB_NORMALS) && (stream >= 1 || vb->normalsData);
    for (int i = 0; i < vb->nVertices; i++) {
        const int v = vb->edgeVertexSource[i];
        if (v < 0 || v >= obj->nVertices) continue;
        vb->SetVertex(i, calc ? obj->Vertices[v].Calc : obj->Vertices[v].Stok);
        if (!withNormals) continue;
        const int e = vb->edgeFaceSource[i];
        const int f = e >= 0 ? e : -e - 1;
        if (f >= obj->nFaces) continue;
        CVector n = calc ? obj->Faces[f].NormCalc : obj->Faces[f].Norm;
        if (e < 0) n = -n;
        vb->SetNormal(i, n);
    }
    UploadStream(vb, stream);
}

void CVertexBuffer::FillMorphStreamEDGESDG(int stream, CObject3D *obj) {
    FillEdgeStream(this, stream, obj, false);
}

void CVertexBuffer::FillMorphStreamEDGESDGCalc(int stream, CObject3D *obj) {
    FillEdgeStream(this, stream, obj, true);
}

void CVertexBuffer::PhongVertexBuffer(CObject3D *obj) {
    for (int i = 0; i < obj->nVertices; i++) {
        CVertex &v = obj->Vertices[i];
        v.Map2 = v.Map;
        v.Map.Init(0.5f * v.Norm.x + 0.5f, 0.5f * v.Norm.y + 0.5f);
        const float g = v.Norm.z > 0.0f ? v.Norm.z : 0.0f;
        v.Diffuse.Init(g, g, g, 1.0f);
    }
    CreateFrom2(obj, 199);
    source = obj;
}

// The phong look of buffer vertex j: the mesh vertex's rest normal turned by
// m (as a point) into its world normal, texture coordinates from that normal
// faded towards the centre by w, and a grey faded towards white by w and
// scaled by s.
static void PhongPass(CVertexBuffer *vb, const CMatrix &m, CObject3D *obj, float s, float w) {
    vb->lockedStream = -1;
    const int n = obj->nVertices < vb->nVertices ? obj->nVertices : vb->nVertices;
    for (int j = 0; j < n; j++) {
        CVertex &v = obj->Vertices[j];
        v.NormCalc = v.Norm * m;
        const CVector &c = v.NormCalc;
        float g = c.z > -0.5f ? 0.5f : -c.z;
        g = ((1.0f - w) * g + w) * s;
        if (vb->texCoo0Data)
            vb->SetTexCoo(j, (1.0f - w) * (0.5f * c.x + 0.5f) + 0.5f * w,
                          (1.0f - w) * (0.5f * c.y + 0.5f) + 0.5f * w);
        if (vb->colorsData) vb->SetColor(j, g, g, g, 1.0f);
    }
    vb->UnlockVertices();
}

void CVertexBuffer::ApplyPhong(const CMatrix &m, CObject3D *obj) { PhongPass(this, m, obj, 1.0f, 0.0f); }

void CVertexBuffer::ApplyPhong(const CMatrix &m, CObject3D *obj, float s) { PhongPass(this, m, obj, s, 0.0f); }

void CVertexBuffer::ApplyWhitePhong(const CMatrix &m, CObject3D *obj, float w) {
    PhongPass(this, m, obj, 1.0f, w);
}

void CVertexBuffer::ApplySimplePhong(const CMatrix &m, CObject3D *obj) { PhongPass(this, m, obj, 1.0f, 0.0f); }

void CVertexBuffer::ApplyMorph(CObject3D *a, CObject3D *b, float t) {
    lockedStream = -1;
    if (!positionsData) return;
    int n = nVertices;
    if (a->nVertices < n) n = a->nVertices;
    if (b->nVertices < n) n = b->nVertices;
    for (int j = 0; j < n; j++) {
        const CVector &pa = a->Vertices[j].Stok;
        const CVector &pb = b->Vertices[j].Stok;
        SetVertex(j, pa + (pb - pa) * t);
    }
    UnlockVertices();
}

void CVertexBuffer::BasicEffect() {
    CObject3D cube;
    cube.Cube(1, 1, 1);
    CreateFrom2(&cube, 135);
    cube.Free();
}
