// Shadow-volume edge buffers. Each chosen edge of a mesh becomes a
// degenerate quad: corners 4j and 4j+1 at the edge's ends a and b with the
// normal of the face in which the edge runs a to b (side 1), corners 4j+2
// and 4j+3 at b and a with the normal of the face in which it runs b to a
// (side 2); a missing side takes the negated normal of the other. The
// stencil shadow effects push a corner away from the light by its first
// texture coordinate x when its normal faces away, so a quad whose sides
// disagree opens into a side of the volume. Optional caps (copies of the
// faces) close the volume.
//
// Edge sources record, per corner, the mesh vertex and the face whose normal
// it carries (-f-1 for the negated normal of face f), so that the buffer can
// be refilled later from new geometry.
#include "render/vertex_buffer.h"

#include "mesh/edge_tables.h"
#include "mesh/object3d.h"

#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

// Whether face f runs from a to b along one of its edges.
static bool HasDirectedEdge(const CFace &f, int a, int b) {
    return (f.i0 == a && f.i1 == b) || (f.i1 == a && f.i2 == b) || (f.i2 == a && f.i0 == b);
}

// First face that runs from a to b, -1 when none.
static int FirstFaceWith(CObject3D *obj, int a, int b) {
    for (int f = 0; f < obj->nFaces; f++)
        if (HasDirectedEdge(obj->Faces[f], a, b)) return f;
    return -1;
}

// The same through a vertex remap.
static int FirstFaceWithRemapped(CObject3D *obj, int a, int b, const int *remap) {
    for (int f = 0; f < obj->nFaces; f++) {
        const CFace &fc = obj->Faces[f];
        const int r0 = remap[fc.i0], r1 = remap[fc.i1], r2 = remap[fc.i2];
        if ((r0 == a && r1 == b) || (r1 == a && r2 == b) || (r2 == a && r0 == b)) return f;
    }
    return -1;
}

bool CDED_Valid(CObject3D *obj, int a, int b, int *remap) {
    const int ra = remap[a], rb = remap[b];
    const int f1 = FirstFaceWithRemapped(obj, ra, rb, remap);
    if (f1 < 0) return false;
    const int f2 = FirstFaceWithRemapped(obj, rb, ra, remap);
    if (f2 < 0) return false;
    return DotProduct(obj->Faces[f1].Norm, obj->Faces[f2].Norm) <= 1.0f - SMALLF2;
}

int CDED_WitchEdge(EdgeList *list, int *remap, int a, int b) {
    if (a == b) return -1;
    const int ra = remap[a], rb = remap[b];
    for (int i = 0; i < list->nList; i++) {
        const int ea = remap[list->List[i].a], eb = remap[list->List[i].b];
        if ((ea == ra && eb == rb) || (ea == rb && eb == ra)) return i;
    }
    return -1;
}

// The normal a corner carries: face e, or the negated normal of face -e-1.
static CVector SourceNormal(CObject3D *obj, int e) {
    if (e >= 0) return obj->Faces[e].Norm;
    return -obj->Faces[-e - 1].Norm;
}

// Skinning data of vertex v copied to buffer vertex k.
static void CopySkin(CVertexBuffer *vb, int k, const CVertex &v) {
    if (!(vb->flags & VB_SKINNING) || !vb->skinData) return;
    for (int j = 0; j < 4; j++) {
        vb->SetWeights(k, j, v.Weights[j]);
        vb->SetMatrixIndex(k, j, v.Bones[j]);
    }
}

// One edge: its two ends and the faces on side 1 (a to b) and side 2.
struct SideEdge {
    int a, b;
    int f1, f2;
};

// Quad j of an edge into the selected stream: four corners at rest
// positions with the normals of their source faces; with the base stream
// also texture coordinates, skinning data and edge sources.
static void WriteQuad(CVertexBuffer *vb, CObject3D *obj, int j, const int vtx[4], const int face[4],
                      const float u[4], const float v[4]) {
    const bool base = vb->lockedStream < 0;
    for (int c = 0; c < 4; c++) {
        const int k = 4 * j + c;
        const CVertex &vert = obj->Vertices[vtx[c]];
        if (vb->positionsData) vb->SetVertex(k, vert.Stok);
        if ((vb->flags & VB_NORMALS) && (!base || vb->normalsData)) vb->SetNormal(k, SourceNormal(obj, face[c]));
        if (!base) continue;
        if (vb->texCoo0Data) vb->SetTexCoo(k, u[c], v[c]);
        CopySkin(vb, k, vert);
        if (vb->edgeVertexSource) vb->edgeVertexSource[k] = vtx[c];
        if (vb->edgeFaceSource) vb->edgeFaceSource[k] = face[c];
    }
}

static void AllocateSources(CVertexBuffer *vb, int n) {
    vb->edgeVertexSource = (int32_t *)malloc(sizeof(int32_t) * (n > 0 ? n : 1));
    vb->edgeFaceSource = (int32_t *)malloc(sizeof(int32_t) * (n > 0 ? n : 1));
}

// Corner faces of an edge: both sides, or the existing side with its
// negated normal on the missing one.
static void SideFaces(const SideEdge &e, int face[4]) {
    const int s1 = e.f1 >= 0 ? e.f1 : -e.f2 - 1;
    const int s2 = e.f2 >= 0 ? e.f2 : -e.f1 - 1;
    face[0] = face[1] = s1;
    face[2] = face[3] = s2;
}

// Quads of the two simple builders: corners (0,0), (1,0), (1,1), (0,1) and
// triangles (4j, 4j+1, 4j+2), (4j, 4j+2, 4j+3).
static void WriteSimpleQuads(CVertexBuffer *vb, CObject3D *obj, const std::vector<SideEdge> &edges) {
    static const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    for (int j = 0; j < (int)edges.size(); j++) {
        const SideEdge &e = edges[j];
        const int vtx[4] = {e.a, e.b, e.b, e.a};
        int face[4];
        SideFaces(e, face);
        WriteQuad(vb, obj, j, vtx, face, u, v);
        vb->SetIndices(2 * j, 4 * j, 4 * j + 1, 4 * j + 2);
        vb->SetIndices(2 * j + 1, 4 * j, 4 * j + 2, 4 * j + 3);
    }
    vb->UnlockVertices();
    vb->UnlockIndices();
}

static void StartBuffer(CVertexBuffer *vb, unsigned flags, int nv, int ni, int k) {
    vb->flags = flags;
    vb->Init(nv, ni, k);
    vb->drawByRanges = 0;
    vb->lockedStream = -1;
}

void CVertexBuffer::CreateDegeneratedEdges(CObject3D *obj, unsigned fl) {
    EdgeList list;
    list.Init(3 * obj->nFaces);
    for (int f = 0; f < obj->nFaces; f++) {
        const CFace &fc = obj->Faces[f];
        list.AddEdge(fc.i0, fc.i1);
        list.AddEdge(fc.i1, fc.i2);
        list.AddEdge(fc.i2, fc.i0);
    }
    std::vector<SideEdge> edges(list.nList);
    for (int j = 0; j < list.nList; j++) {
        SideEdge &e = edges[j];
        e.a = list.List[j].a;
        e.b = list.List[j].b;
        e.f1 = FirstFaceWith(obj, e.a, e.b);
        e.f2 = FirstFaceWith(obj, e.b, e.a);
    }
    const int n = (int)edges.size();
    StartBuffer(this, fl, 4 * n, 6 * n, 0);
    WriteSimpleQuads(this, obj, edges);
}

void CVertexBuffer::CreateDegeneratedEdgesDynamic(CObject3D *obj, unsigned fl) {
    const int nv = obj->nVertices;
    // Welding: a vertex close to an earlier representative maps to the last
    // such representative.
    std::vector<int> remap(nv > 0 ? nv : 1);
    for (int i = 0; i < nv; i++) {
        remap[i] = i;
        for (int j = 0; j < i; j++)
            if (remap[j] == j && (obj->Vertices[i].Stok - obj->Vertices[j].Stok).Norme() < SMALLF)
                remap[i] = j;
    }
    EdgeList kept;
    kept.Init(3 * obj->nFaces);
    for (int f = 0; f < obj->nFaces; f++) {
        const CFace &fc = obj->Faces[f];
        const int ends[3][2] = {{fc.i0, fc.i1}, {fc.i1, fc.i2}, {fc.i2, fc.i0}};
        for (auto &e : ends) {
            if (remap[e[0]] == remap[e[1]]) continue;
            if (CDED_WitchEdge(&kept, remap.data(), e[0], e[1]) >= 0) continue;
            if (CDED_Valid(obj, e[0], e[1], remap.data())) kept.AddEdge2(e[0], e[1]);
        }
    }
    std::vector<SideEdge> edges(kept.nList);
    for (int j = 0; j < kept.nList; j++) {
        SideEdge &e = edges[j];
        e.a = kept.List[j].a;
        e.b = kept.List[j].b;
        e.f1 = FirstFaceWithRemapped(obj, remap[e.a], remap[e.b], remap.data());
        e.f2 = FirstFaceWithRemapped(obj, remap[e.b], remap[e.a], remap.data());
    }
    const int n = (int)edges.size();
    StartBuffer(this, fl, 4 * n, 6 * n, (fl & VB_MORPH) ? 1 : 0);
    AllocateSources(this, 4 * n);
    WriteSimpleQuads(this, obj, edges);
}

// The distinct edges of a mesh in order of first appearance, oriented as in
// their first face, with the first face of each direction. Faces with two
// equal indices are left out.
static std::vector<SideEdge> GatherDirectedEdges(CObject3D *obj) {
    std::vector<SideEdge> edges;
    std::unordered_map<uint64_t, int> firstFace;  // directed edge -> first face
    auto key = [](int a, int b) { return ((uint64_t)(uint32_t)a << 32) | (uint32_t)b; };
    for (int f = 0; f < obj->nFaces; f++) {
        const CFace &fc = obj->Faces[f];
        if (fc.i0 == fc.i1 || fc.i1 == fc.i2 || fc.i2 == fc.i0) continue;
        const int ends[3][2] = {{fc.i0, fc.i1}, {fc.i1, fc.i2}, {fc.i2, fc.i0}};
        for (auto &e : ends) {
            const bool seen = firstFace.count(key(e[0], e[1])) || firstFace.count(key(e[1], e[0]));
            firstFace.emplace(key(e[0], e[1]), f);
            if (!seen) edges.push_back({e[0], e[1], -1, -1});
        }
    }
    for (SideEdge &e : edges) {
        auto i1 = firstFace.find(key(e.a, e.b));
        auto i2 = firstFace.find(key(e.b, e.a));
        e.f1 = i1 != firstFace.end() ? i1->second : -1;
        e.f2 = i2 != firstFace.end() ? i2->second : -1;
    }
    return edges;
}

// The edges of a large mesh: each face edge found in the list (undirected)
// gets this face as side 2, a new one is appended with this face as side 1.
static std::vector<SideEdge> GatherUndirectedEdges(CObject3D *obj) {
    std::vector<SideEdge> edges;
    std::unordered_map<uint64_t, int> index;  // smaller, larger -> edge
    for (int f = 0; f < obj->nFaces; f++) {
        const CFace &fc = obj->Faces[f];
        const int ends[3][2] = {{fc.i0, fc.i1}, {fc.i1, fc.i2}, {fc.i2, fc.i0}};
        for (auto &e : ends) {
            const int lo = e[0] < e[1] ? e[0] : e[1], hi = e[0] < e[1] ? e[1] : e[0];
            const uint64_t k = ((uint64_t)(uint32_t)lo << 32) | (uint32_t)hi;
            auto it = index.find(k);
            if (it == index.end()) {
                index.emplace(k, (int)edges.size());
                edges.push_back({e[0], e[1], f, -1});
            } else {
                edges[it->second].f2 = f;
            }
        }
    }
    return edges;
}

void CVertexBuffer::CreateDegeneratedEdgesDynamicFacing(CObject3D *obj, unsigned fl) {
    const bool caps = !(fl & VB_NO_CAPS);
    const unsigned stored = fl & ~(unsigned)VB_NO_CAPS;
    const int k = (fl & VB_MORPH) ? 1 : 0;
    std::vector<SideEdge> edges = GatherDirectedEdges(obj);
    const int n = (int)edges.size();
    StartBuffer(this, stored, 4 * n, 6 * n, k);
    AllocateSources(this, 4 * n);
    for (int j = 0; j < n; j++) {
        const SideEdge &e = edges[j];
        const int vtx[4] = {e.a, e.b, e.b, e.a};
        int face[4];
        if (e.f1 >= 0 && e.f2 >= 0) {
            SideFaces(e, face);
        } else {
            const int only = e.f1 >= 0 ? e.f1 : (e.f2 >= 0 ? -e.f2 - 1 : 0);
            face[0] = face[1] = face[2] = face[3] = only;
        }
        const float m = (e.f1 >= 0 || e.f2 >= 0) ? 1.0f : 0.0f;
        const float l = (e.f1 >= 0 && e.f2 >= 0) ? 1.0f : 0.0f;
        const float u[4] = {m, m, l, l}, v[4] = {0, 0, 0, 0};
        WriteQuad(this, obj, j, vtx, face, u, v);
        // The normals follow the sides, whatever the sources say.
        if ((flags & VB_NORMALS) && normalsData) {
            int nf[4];
            SideFaces(e, nf);
            for (int c = 0; c < 4; c++) SetNormal(4 * j + c, SourceNormal(obj, nf[c]));
        }
        SetIndices(2 * j, 4 * j, 4 * j + 2, 4 * j + 1);
        SetIndices(2 * j + 1, 4 * j, 4 * j + 3, 4 * j + 2);
    }
    UnlockVertices();
    UnlockIndices();
    if (!caps) return;

    CVertexBuffer *cap = new CVertexBuffer;
    const int nf = obj->nFaces;
    StartBuffer(cap, stored, 3 * nf, 3 * nf, k);
    AllocateSources(cap, 3 * nf);
    for (int f = 0; f < nf; f++) {
        const CFace &fc = obj->Faces[f];
        const int corner[3] = {fc.i0, fc.i1, fc.i2};
        for (int c = 0; c < 3; c++) {
            const int i = 3 * f + c;
            const CVertex &vert = obj->Vertices[corner[c]];
            if (cap->positionsData) cap->SetVertex(i, vert.Stok);
            if ((stored & VB_NORMALS) && cap->normalsData) cap->SetNormal(i, fc.Norm);
            if (cap->texCoo0Data) cap->SetTexCoo(i, 1.0f, 1.0f);
            CopySkin(cap, i, vert);
            cap->edgeVertexSource[i] = corner[c];
            cap->edgeFaceSource[i] = f;
        }
        cap->SetIndices(f, 3 * f, 3 * f + 1, 3 * f + 2);
    }
    cap->UnlockVertices();
    cap->UnlockIndices();
    linked = cap;
}

// Quads and caps of the merged builder into the selected stream.
static void WriteMergedGeometry(CVertexBuffer *vb, CObject3D *obj, const std::vector<SideEdge> &edges,
                                bool caps) {
    const int n = (int)edges.size();
    for (int j = 0; j < n; j++) {
        const SideEdge &e = edges[j];
        const int vtx[4] = {e.a, e.b, e.b, e.a};
        int face[4];
        SideFaces(e, face);
        const float t = (e.f1 >= 0 && e.f2 >= 0) ? 1.0f : 0.0f;
        const float u[4] = {1, 1, t, t}, v[4] = {0, 0, 0, 0};
        WriteQuad(vb, obj, j, vtx, face, u, v);
    }
    if (!caps) return;
    const bool base = vb->lockedStream < 0;
    for (int l = 0; l < obj->nFaces; l++) {
        const CFace &fc = obj->Faces[l];
        const int corner[3] = {fc.i0, fc.i1, fc.i2};
        for (int c = 0; c < 3; c++) {
            const int k = 4 * n + 3 * l + c;
            const CVertex &vert = obj->Vertices[corner[c]];
            if (vb->positionsData) vb->SetVertex(k, vert.Stok);
            if ((vb->flags & VB_NORMALS) && (!base || vb->normalsData)) vb->SetNormal(k, -fc.Norm);
            if (!base) continue;
            if (vb->texCoo0Data) vb->SetTexCoo(k, 1.0f, 1.0f);
            CopySkin(vb, k, vert);
            if (vb->edgeVertexSource) vb->edgeVertexSource[k] = corner[c];
            if (vb->edgeFaceSource) vb->edgeFaceSource[k] = -l - 1;
        }
    }
}

// Largest vertex count for which edges are gathered with their directed
// faces; larger meshes take the undirected gathering.
static const int MERGED_TABLE_VERTICES = 16383;

void CVertexBuffer::CreateDegeneratedEdgesDynamicMerged(CObject3D *obj, unsigned fl) {
    if (obj->nVertices <= 0 || obj->nFaces <= 0) return;
    std::vector<SideEdge> edges = obj->nVertices <= MERGED_TABLE_VERTICES ? GatherDirectedEdges(obj)
                                                                          : GatherUndirectedEdges(obj);
    const int n = (int)edges.size();
    const bool caps = !(fl & VB_NO_CAPS);
    const int c = caps ? 3 * obj->nFaces : 0;
    int k = 0;
    if (fl & VB_MORPH) k = (fl & VB_MORPH_POSITIONS) ? obj->nKeys : 1;
    StartBuffer(this, fl, 4 * n + c, 6 * n + c, k);
    if (fl & VB_EDGE_SOURCES) AllocateSources(this, 4 * n + c);
    WriteMergedGeometry(this, obj, edges, caps);
    nEdgeVertices = 4 * n;
    UnlockVertices();

    if ((fl & VB_MORPH_POSITIONS) && (fl & VB_MORPH) && nMorphStreams > 0) {
        // Calc and NormCalc keep the rest geometry while each key's
        // positions stand in for it.
        for (int i = 0; i < obj->nVertices; i++) {
            obj->Vertices[i].Calc = obj->Vertices[i].Stok;
            obj->Vertices[i].NormCalc = obj->Vertices[i].Norm;
        }
        for (int f = 0; f < obj->nFaces; f++) obj->Faces[f].NormCalc = obj->Faces[f].Norm;
        for (int m = 0; m < nMorphStreams && m < MAX_MORPH_KEYS; m++) {
            if (!obj->VerticesKeys[m]) continue;
            for (int i = 0; i < obj->nVertices; i++) obj->Vertices[i].Stok = obj->VerticesKeys[m][i].Stok;
            for (int f = 0; f < obj->nFaces; f++) FaceNormalePrecalcBase(&obj->Faces[f], obj);
            LockStream(m);
            WriteMergedGeometry(this, obj, edges, caps);
            UnlockStream();
        }
        for (int i = 0; i < obj->nVertices; i++) {
            obj->Vertices[i].Stok = obj->Vertices[i].Calc;
            obj->Vertices[i].Norm = obj->Vertices[i].NormCalc;
        }
        for (int f = 0; f < obj->nFaces; f++) obj->Faces[f].Norm = obj->Faces[f].NormCalc;
    }

    for (int j = 0; j < n; j++) {
        SetIndices(2 * j, 4 * j, 4 * j + 2, 4 * j + 1);
        SetIndices(2 * j + 1, 4 * j, 4 * j + 3, 4 * j + 2);
    }
    if (caps) {
        nEdgeTriangles = 2 * n;
        for (int l = 0; l < obj->nFaces; l++)
            SetIndices(2 * n + l, 4 * n + 3 * l, 4 * n + 3 * l + 2, 4 * n + 3 * l + 1);
    }
    UnlockIndices();
}
