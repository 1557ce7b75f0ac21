// Grouped vertex buffers from meshes: one mesh becomes one buffer drawn by
// index groups, one group per combination of texture, second texture,
// lightmap page and draw class (and, in the per-tag form, face tag). Face
// lightmap coordinates are mapped into the lightmap atlas on the way.
//
// Two forms. The shared form keeps one buffer vertex per mesh vertex. The
// per-tag form copies, for every face tag 0 to G, the vertices that the
// faces of that tag use; faces whose tag lies outside 0 to 7 are grouped with
// the nearest tag of that range.
//
// Group key, unsigned 32-bit: ((texture x 1024 + page1 + second texture per
// bit) x 1024 + page2) x 4 + draw class, read back as texture = key >> 22,
// set-1 part = (key >> 12) & 0x3FF, set-2 page = (key >> 2) & 0x3FF,
// class = key & 3.
#include "render/3d_api_base.h"

#include "core/cmap.h"
#include "mesh/object3d.h"
#include "render/vertex_buffer.h"

#include <cstdlib>
#include <vector>

namespace {

const unsigned MG_SHARED = 0x800000;
const unsigned MG_SECOND_TEXTURE_BITS = VB_TEXCOO1 | VB_ENVMAP | 0x10000;
const int MG_TAGS = 8;

} // namespace

// Faces of one group key, per tag; each list has room for every face.
struct TmpFaces {
    int *faces[MG_TAGS];
    int count[MG_TAGS];
};

namespace {

int ClampTag(int tag) { return tag < 0 ? 0 : (tag >= MG_TAGS ? MG_TAGS - 1 : tag); }

struct MultiGroupBuild {
    C3DAPIBASE *api;
    CObject3D *obj;
    CVertexBuffer *vb;
    unsigned flags;
    CLightmap **lightmaps;
    bool shared;
    bool compact;

    // Lightmap record of lightmap number n; null when there is none.
    CLightmap *Record(int n) {
        CList<CLightmap> *list = api->lightmapList;
        if (lightmaps) {
            if (n < 0 || n >= list->Length) n = 0;
            return lightmaps[n];
        }
        if (!list->First) return nullptr;
        if (n < 0 || n >= list->Length) n = 0;
        return &(*list)[n];
    }

    // Lightmap coordinates of a vertex inside the page of record l (the
    // vertex's own coordinates when there is no record).
    static CVector2 AtlasCoordinates(const CLightmap *l, const CVector2 &uv) {
        if (!l) return uv;
        const float q = (float)SIZE_LIGHTMAPS / (float)TILE_LIGHTMAPS;
        const float q4 = q * 0.25f;
        const float scale = (float)l->cellsW * q4;
        const float offU = (float)l->cellX * q4 + (float)l->tileX * q;
        const float offV = (float)l->cellY * q4 + (float)l->tileY * q;
        CVector2 r;
        r.Init(uv.x * scale + offU, uv.y * scale + offV);
        return r;
    }

    void WriteVertex(int u, int w) {
        const CVertex &v = obj->Vertices[w];
        if (vb->vertexMap) vb->vertexMap[u] = w;
        if (compact) {
            if (vb->colorsData) {
                if (shared) vb->SetColor(u, 1.0f, 1.0f, 1.0f);
                else vb->SetColor(u, v.Diffuse.r, v.Diffuse.g, v.Diffuse.b);
            }
            if (vb->positionsData) vb->SetVertex(u, v.Stok);
            if (vb->texCoo0Data) vb->SetTexCoo(u, v.Map);
            return;
        }
        const bool world = (flags & VB_WORLD_POSITIONS) != 0;
        if ((flags & VB_COLORS) && vb->colorsData) {
            if (shared && lightmaps) vb->SetColor(u, 1.0f, 1.0f, 1.0f, 1.0f);
            else vb->SetColor(u, v.Diffuse.r, v.Diffuse.g, v.Diffuse.b, v.Diffuse.a);
        }
        if ((flags & VB_NORMALS) && vb->normalsData) vb->SetNormal(u, world ? v.NormCalc : v.Norm);
        if (vb->positionsData) vb->SetVertex(u, world ? v.Calc : v.Stok);
        if ((flags & VB_TEXCOO0) && vb->texCoo0Data) vb->SetTexCoo(u, v.Map);
        if ((flags & VB_TEXCOO1) && vb->texCoo1Data) vb->SetTexCoo2(u, v.Map2);
        if ((flags & VB_SKINNING) && vb->skinData)
            for (int k = 0; k < 4; k++) {
                vb->SetWeights(u, k, v.Weights[k]);
                vb->SetMatrixIndex(u, k, v.Bones[k]);
            }
    }

    unsigned Key(const CFace &f, int page1, int page2) const {
        unsigned k = (unsigned)(int)f.nT * 1024u;
        if (flags & VB_LIGHTMAP1) k += (unsigned)page1;
        const unsigned second = (unsigned)(int)f.nT2;
        if (flags & VB_TEXCOO1) k += second;
        if (flags & VB_ENVMAP) k += second;
        if (flags & 0x10000) k += second;
        k = k * 1024u;
        if (flags & VB_LIGHTMAP2) k += (unsigned)page2;
        return k * 4u + (unsigned)f.Ref;
    }

    // Set 1 (first lightmap), set 2 (second lightmap) and the winding sign
    // of a face's three buffer vertices; the face's key.
    unsigned FaceAttributes(const CFace &f, const int idx[3]) {
        const int corner[3] = {f.i0, f.i1, f.i2};
        int page1 = 0, page2 = 0;
        if (flags & VB_LIGHTMAP1) {
            CLightmap *l = Record(f.nL);
            if (l) page1 = l->page;
            if (vb->texCoo1Data)
                for (int c = 0; c < 3; c++)
                    vb->SetTexCoo2(idx[c], AtlasCoordinates(l, obj->Vertices[corner[c]].Map2));
        }
        if (flags & VB_LIGHTMAP2) {
            CLightmap *l = Record(f.Aux);
            if (l) page2 = l->page;
            if (vb->texCoo2Data)
                for (int c = 0; c < 3; c++)
                    vb->SetTexCoo3(idx[c], AtlasCoordinates(l, obj->Vertices[corner[c]].Map2));
        }
        if ((flags & VB_TEXCOO3) && vb->texCoo3Data) {
            const CVector2 *t = f.MapCorner;
            const float area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
            const float sign = area > 0.0f ? 1.0f : -1.0f;
            for (int c = 0; c < 3; c++) vb->SetTexCoo4(idx[c], sign, 1.0f);
        }
        return Key(f, page1, page2);
    }
};

void AppendFace(TmpFaces &t, int tag, int face, int nFaces) {
    if (!t.faces[tag]) t.faces[tag] = new int[nFaces];
    t.faces[tag][t.count[tag]++] = face;
}

} // namespace

CVertexBuffer *C3DAPIBASE::CreateMultiGroupFrom(CObject3D *obj, unsigned flags) {
    return CreateMultiGroupFrom(obj, flags, nullptr);
}

CVertexBuffer *C3DAPIBASE::CreateMultiGroupFrom(CObject3D *obj, unsigned flags, CLightmap **lightmaps) {
    if (!obj || obj->nFaces <= 0) return nullptr;
    MultiGroupBuild b;
    b.api = this;
    b.obj = obj;
    b.flags = flags;
    b.lightmaps = lightmaps;
    b.shared = (flags & MG_SHARED) || (!lightmaps && (flags & VB_MORPH_POSITIONS));
    b.compact = (flags & (VB_LIGHTMAP2 | VB_TEXCOO3)) == VB_LIGHTMAP2;
    const bool morph = b.shared && !lightmaps && (flags & VB_MORPH_POSITIONS);
    const int nv = obj->nVertices, nf = obj->nFaces;

    CVertexBuffer *vb = new CVertexBuffer;
    b.vb = vb;
    vb->SetAPI(this);
    vb->flags = b.shared ? (flags & ~MG_SHARED) : flags;

    int g = 0;
    std::vector<std::vector<int>> table;  // per tag: mesh vertex -> buffer vertex
    if (b.shared) {
        if (flags & VB_EDGE_SOURCES) vb->vertexMap = (int32_t *)malloc(sizeof(int32_t) * (nv > 0 ? nv : 1));
        vb->Init(nv, 3 * nf, morph ? obj->nKeys : 0);
        vb->LockVertices();
        for (int i = 0; i < nv; i++) b.WriteVertex(i, i);
    } else {
        for (int f = 0; f < nf; f++)
            if (obj->Faces[f].Tag > g) g = obj->Faces[f].Tag;
        g = ClampTag(g);
        // Marks the vertices used by the faces of tag t in their flag word.
        auto mark = [&](int t) {
            for (int i = 0; i < nv; i++) obj->Vertices[i].Sel = 0;
            for (int f = 0; f < nf; f++) {
                const CFace &fc = obj->Faces[f];
                if (ClampTag(fc.Tag) != t) continue;
                obj->Vertices[fc.i0].Sel = obj->Vertices[fc.i1].Sel = obj->Vertices[fc.i2].Sel = 1;
            }
        };
        int total = 0;
        for (int t = 0; t <= g; t++) {
            mark(t);
            for (int i = 0; i < nv; i++) total += obj->Vertices[i].Sel == 1;
        }
        if (flags & VB_EDGE_SOURCES)
            vb->vertexMap = (int32_t *)malloc(sizeof(int32_t) * (total > 0 ? total : 1));
        vb->Init(total, 3 * nf);
        vb->LockVertices();
        table.assign(g + 1, std::vector<int>(nv, -1));
        int u = 0;
        for (int t = 0; t <= g; t++) {
            mark(t);
            for (int w = 0; w < nv; w++) {
                if (obj->Vertices[w].Sel != 1) continue;
                b.WriteVertex(u, w);
                table[t][w] = u++;
            }
        }
    }

    // Faces: atlas coordinates, winding sign, and their group.
    CMapSort<unsigned, TmpFaces> map;
    for (int f = 0; f < nf; f++) {
        const CFace &fc = obj->Faces[f];
        const int t = b.shared ? 0 : ClampTag(fc.Tag);
        int idx[3] = {fc.i0, fc.i1, fc.i2};
        if (!b.shared)
            for (int c = 0; c < 3; c++) idx[c] = table[t][idx[c]];
        const unsigned key = b.FaceAttributes(fc, idx);
        AppendFace(map[key]->data, t, f, nf);
    }
    vb->UnlockVertices();
    if (morph)
        for (int k = 0; k < obj->nKeys && k < vb->nMorphStreams && k < MAX_MORPH_KEYS; k++) {
            if (!obj->VerticesKeys[k]) continue;
            vb->LockStream(k);
            for (int i = 0; i < nv; i++) {
                vb->SetNormal(i, obj->VerticesKeys[k][i].Norm);
                vb->SetVertex(i, obj->VerticesKeys[k][i].Stok);
            }
            vb->UnlockStream();
        }

    // Index groups in node order, per tag within a node.
    vb->LockIndices();
    int triangles = 0;
    for (CMapSortNode<unsigned, TmpFaces> *n = map.First; n; n = n->next) {
        const unsigned key = n->key;
        for (int t = 0; t <= g; t++) {
            const int count = n->data.count[t];
            if (count == 0) continue;
            CIndicesSE r;
            r.first = 3 * triangles;
            int lo = vb->nVertices, hi = -1;
            for (int i = 0; i < count; i++) {
                const CFace &fc = obj->Faces[n->data.faces[t][i]];
                int idx[3] = {fc.i0, fc.i1, fc.i2};
                if (!b.shared)
                    for (int c = 0; c < 3; c++) idx[c] = table[t][idx[c]];
                vb->SetIndices(triangles++, idx[0], idx[1], idx[2]);
                for (int c = 0; c < 3; c++) {
                    if (idx[c] < lo) lo = idx[c];
                    if (idx[c] > hi) hi = idx[c];
                }
            }
            r.end = 3 * triangles;
            r.minVertex = lo - 1 > 0 ? lo - 1 : 0;
            r.maxVertex = hi + 1 < vb->nVertices ? hi + 1 : vb->nVertices;
            r.texture = (int16_t)(key >> 22);
            if (flags & MG_SECOND_TEXTURE_BITS) r.texture2 = (int16_t)((key >> 12) & 0x3FF);
            if (flags & VB_LIGHTMAP1) r.lightmap = (int16_t)((key >> 12) & 0x3FF);
            if (flags & VB_LIGHTMAP2) r.lightmap2 = (int16_t)((key >> 2) & 0x3FF);
            r.subPass = (int16_t)(key & 3);
            r.tag = (int16_t)t;
            vb->ranges.Add(r);
            vb->ranges.Current = nullptr;
        }
    }
    vb->UnlockIndices();

    for (CMapSortNode<unsigned, TmpFaces> *n = map.First; n; n = n->next)
        for (int t = 0; t < MG_TAGS; t++) delete[] n->data.faces[t];
    vb->drawByRanges = 1;
    return vb;
}
