// Machinery shared by the renderer's light projections and light shadows
// (light_projection*.cpp, light_shadows*.cpp): the placement of meshes, the
// texture nodes of face groups, the receiver mapping, and one call's work
// on the target buffer (its write position, the compact face and corner
// arrays, the solid tree that cuts them, the casting of what is kept and
// the draw ranges).
//
// Every write into the target buffer is bounded by its vertex and index
// room: what does not fit is dropped, and a kept face one of whose corners
// was dropped gives no triangle.
#pragma once

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "spatial/bsp_ortho.h"
#include "spatial/bsp_volumic.h"
#include "spatial/collision_mesh.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace lightproj {

// Compact faces and corners copied in for one receiving face or group.
const int WORK = 20000;

// The placement matrices of a mesh: its rigid body's when the body places
// it (MatrixMode holds 256); with ownMatrix, its World and WorldRotation when
// MatrixMode holds 512; else its Euler rotation (degrees) then its position.
inline void Placement(CObject3D *o, bool ownMatrix, CMatrix *M, CMatrix *R) {
    if (o->MatrixMode & 256) {
        *M = o->Physic.ActualMatrix();
        *R = o->Physic.ActualOrientationMatrix();
    } else if (ownMatrix && (o->MatrixMode & 512)) {
        *M = o->World;
        *R = o->WorldRotation;
    } else {
        R->Id();
        R->RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
        *M = *R;
        M->Translation(o->Coo.x, o->Coo.y, o->Coo.z);
    }
}

// World positions and normals of the mesh from its placement.
inline void Place(CObject3D *o, bool ownMatrix = false) {
    CMatrix M, R;
    Placement(o, ownMatrix, &M, &R);
    o->Calculate(&M, &R);
}

inline bool FaceUsable(const CObject3D *mesh, int f) {
    if (f < 0 || f >= mesh->nFaces) return false;
    const CFace &F = mesh->Faces[f];
    return F.i0 >= 0 && F.i1 >= 0 && F.i2 >= 0 && F.i0 < mesh->nVertices && F.i1 < mesh->nVertices &&
           F.i2 < mesh->nVertices;
}

inline CVector Centroid(const CObject3D *mesh, const CFace &F) {
    return (mesh->Vertices[F.i0].Calc + mesh->Vertices[F.i1].Calc + mesh->Vertices[F.i2].Calc) * 0.33333334f;
}

// The plane of face F (world normal, through its first world corner).
inline CPlane FacePlane(const CObject3D *mesh, const CFace &F) {
    const CVector N = F.NormCalc;
    CPlane p;
    p.Init(N.x, N.y, N.z, -(N | mesh->Vertices[F.i0].Calc));
    return p;
}

// Groups in nodes keyed by key(group): keys in the order they first occur,
// groups in list order within a node. Groups without faces are left out.
template <class Key>
std::vector<std::vector<CFaceGROUP *>> GroupNodes(CList<CFaceGROUP *> *groups, Key key) {
    std::vector<std::vector<CFaceGROUP *>> nodes;
    std::vector<uint32_t> keys;
    if (!groups) return nodes;
    for (CElement<CFaceGROUP *> *e = groups->First; e; e = e->next) {
        CFaceGROUP *g = e->data;
        if (!g || !g->Faces || !g->Faces->First) continue;
        const uint32_t k = key(g);
        size_t i = 0;
        while (i < keys.size() && keys[i] != k) i++;
        if (i == keys.size()) {
            keys.push_back(k);
            nodes.emplace_back();
        }
        nodes[i].push_back(g);
    }
    return nodes;
}

// The texture nodes: groups by texture number.
inline std::vector<std::vector<CFaceGROUP *>> TextureNodes(CList<CFaceGROUP *> *groups) {
    return GroupNodes(groups, [](CFaceGROUP *g) { return (uint32_t)(uint16_t)g->nT; });
}

// Texture coordinates at Q in the mapping of the receiving face F (a point
// outside F is extrapolated, so the whole plane takes F's mapping).
inline CVector2 ReceiverMapping(const CObject3D *mesh, const CFace &F, const CVector &Q) {
    const CVector A = mesh->Vertices[F.i0].Calc, B = mesh->Vertices[F.i1].Calc, C = mesh->Vertices[F.i2].Calc;
    const CVector2 a = F.MapCorner[0], b = F.MapCorner[1], c = F.MapCorner[2];
    const CVector N = F.NormCalc;
    CVector E1 = (B - A) ^ N, E2 = (C - A) ^ N;
    E1.Normalise();
    E2.Normalise();
    const float ds = (E2 | A) - (E2 | B), dt = (E1 | A) - (E1 | C);
    const float s = ds != 0.0f ? ((E2 | A) - (E2 | Q)) / ds : 0.0f;
    const float t = dt != 0.0f ? ((E1 | A) - (E1 | Q)) / dt : 0.0f;
    return MakeVector2(a.x + s * (b.x - a.x) + t * (c.x - a.x), a.y + s * (b.y - a.y) + t * (c.y - a.y));
}

// The parameter of the ray from L through P where it meets the plane
// N . X = d; false (a miss) when it is not finite (ray parallel to the
// plane).
inline bool RayPlane(const CVector &N, float d, const CVector &L, const CVector &P, float *t) {
    const float e = N | L;
    const float v = (d - e) / ((N | P) - e);
    if (!std::isfinite(v)) return false;
    *t = v;
    return true;
}

// One call's work on a target buffer.
struct Run {
    C3DAPIBASE *api;
    CVertexBuffer *vb;
    int vcount = 0, tcount = 0;        // write position: vertices, triangles
    int rangeTri = 0, rangeVertex = 0; // where the next range starts
    // The caller's work arrays (left uninitialised: every record used is
    // written first).
    std::unique_ptr<CShortFaceMap[]> faces{new CShortFaceMap[WORK]};
    std::unique_ptr<CShortVertexMap[]> verts{new CShortVertexMap[WORK]};
    CBSPVolumic bsp;
    // Per corner record of the last cut: kept mark, buffer index (-1 none)
    // and the distance beyond its caster point (or a plane value).
    std::vector<uint8_t> mark;
    std::vector<int> remap;
    std::vector<float> beyond;

    // restart: empties the range list and writes from vertex 0 and
    // triangle 0; otherwise appends after the buffer's counts.
    Run(C3DAPIBASE *a, CVertexBuffer *b, bool restart) : api(a), vb(b) {
        if (restart) {
            vb->ranges.Free();
            vcount = tcount = 0;
        } else {
            vcount = vb->nVertices;
            tcount = vb->nIndices / 3;
        }
        Clamp();
        vb->LockVertices();
        vb->LockIndices();
    }
    ~Run() {
        bsp.Free();
        bsp.FreeWorkArrays();
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    void Clamp() {
        if (vcount < 0) vcount = 0;
        if (vcount > vb->vertexCapacity) vcount = vb->vertexCapacity;
        if (tcount < 0) tcount = 0;
        if (tcount > vb->indexCapacity / 3) tcount = vb->indexCapacity / 3;
        rangeTri = tcount;
        rangeVertex = vcount;
    }
    int MaxTriangles() const { return vb->indexCapacity / 3; }

    // Hands the first nv corners and nf faces of the arrays to the tree,
    // faces with state 0 and no split mark.
    void Attach(int nv, int nf) {
        bsp.FreeWorkArrays();
        for (int i = 0; i < nf; i++) {
            CShortFaceMap &f = faces[(size_t)i];
            f.p0 = &verts[(size_t)f.i0];
            f.p1 = &verts[(size_t)f.i1];
            f.p2 = &verts[(size_t)f.i2];
            f.Mask = 0;
            f.Cut = 0;
        }
        bsp.FacesMap = faces.get();
        bsp.VerticesMap = verts.get();
        bsp.nFacesMap = nf;
        bsp.nVerticesMap = nv;
        bsp.MaxFacesMap = WORK;
        bsp.MaxVerticesMap = WORK;
    }

    // The projector's first nv world corners (with their texture
    // coordinates) and its faces whose corners lie among them, attached as
    // above.
    void AttachProjector(const CObject3D *projector, int nv) {
        for (int v = 0; v < nv; v++) {
            CShortVertexMap &c = verts[(size_t)v];
            c.Stok = c.Calc = projector->Vertices[v].Calc;
            c.Map = projector->Vertices[v].Map;
            c.Done = 0;
            c.Extra = 1;
            c.Dist = 0.0f;
        }
        int nf = 0;
        for (int i = 0; i < projector->nFaces && nf < WORK; i++) {
            const CFace &pf = projector->Faces[i];
            if (pf.i0 < 0 || pf.i1 < 0 || pf.i2 < 0 || pf.i0 >= nv || pf.i1 >= nv || pf.i2 >= nv) continue;
            CShortFaceMap &c = faces[(size_t)nf++];
            memset(&c, 0, sizeof c);
            c.i0 = pf.i0;
            c.i1 = pf.i1;
            c.i2 = pf.i2;
            c.nT = pf.nT;
        }
        Attach(nv, nf);
    }

    // Classification of the attached faces by the tree in bsp.Root: by the
    // walk (byPlanes false: InOut) or by cutting along every plane of the
    // tree then testing each piece's centroid (CutFacesMap with the
    // mapped fields, or CutFaces). Each face ends with state 1 (inside)
    // or 0; the corners of inside faces are marked. Returns the number of
    // inside faces.
    enum Cutting { WALK, PLANES_MAP, PLANES };
    int Keep(Cutting how) {
        if (!bsp.Root) return 0;
        if (how == WALK) {
            bsp.InOut(0, 0, bsp.Root, -1.0f);
        } else {
            bsp.ListePlans(bsp.Root);
            const int n = how == PLANES_MAP ? bsp.CutFacesMap(0, bsp.FacesMap, bsp.nFacesMap, -1.0f)
                                            : bsp.CutFaces(0, bsp.FacesMap, bsp.nFacesMap, -1.0f);
            bsp.nFacesMap = n;
            for (int i = 0; i < n; i++)
                bsp.FacesMap[i].Mask = bsp.ShortFaceInside(bsp.Root, &bsp.FacesMap[i]) ? -1 : -2;
        }
        return MarkInside();
    }

    // States -1 become 1 and mark their corners; every other state 0.
    int MarkInside() {
        const int nf = bsp.nFacesMap, nv = bsp.nVerticesMap;
        mark.assign((size_t)(nv > 0 ? nv : 0), 0);
        remap.assign((size_t)(nv > 0 ? nv : 0), -1);
        beyond.assign((size_t)(nv > 0 ? nv : 0), 0.0f);
        int kept = 0;
        for (int i = 0; i < nf; i++) {
            CShortFaceMap &f = bsp.FacesMap[i];
            if (f.Mask != -1) {
                f.Mask = 0;
                continue;
            }
            f.Mask = 1;
            kept++;
            for (int c : {f.i0, f.i1, f.i2})
                if (c >= 0 && c < nv) mark[(size_t)c] = 1;
        }
        return kept;
    }

    // Each marked corner, in index order and while the buffer has room,
    // becomes a buffer vertex: where(corner, &X) gives its position (false:
    // not emitted), emit(k, X, corner) writes vertex k.
    template <class Where, class Emit>
    void EmitCorners(Where where, Emit emit) {
        const int nv = bsp.nVerticesMap;
        for (int v = 0; v < nv; v++) {
            if (!mark[(size_t)v] || vcount >= vb->vertexCapacity) continue;
            CVector X;
            if (!where(bsp.VerticesMap[v], v, &X)) continue;
            emit(vcount, X, bsp.VerticesMap[v], v);
            remap[(size_t)v] = vcount++;
        }
    }

    // Each kept face with every corner emitted and accepted by keep(corner)
    // becomes a triangle, wound (first, third, second); at(face) is called
    // for each triangle made.
    template <class KeepCorner, class At>
    int EmitTriangles(KeepCorner keep, At at) {
        const int nf = bsp.nFacesMap, nv = bsp.nVerticesMap;
        const int maxTri = MaxTriangles();
        int made = 0;
        for (int i = 0; i < nf && tcount < maxTri; i++) {
            const CShortFaceMap &f = bsp.FacesMap[i];
            if (f.Mask != 1) continue;
            const int a = f.i0, b = f.i1, c = f.i2;
            if (a < 0 || b < 0 || c < 0 || a >= nv || b >= nv || c >= nv) continue;
            const int ra = remap[(size_t)a], rb = remap[(size_t)b], rc = remap[(size_t)c];
            if (ra < 0 || rb < 0 || rc < 0) continue;
            if (!keep(a) || !keep(b) || !keep(c)) continue;
            vb->SetIndices(tcount++, ra, rc, rb);
            at(f);
            made++;
        }
        return made;
    }
    template <class KeepCorner>
    int EmitTriangles(KeepCorner keep) {
        return EmitTriangles(keep, [](const CShortFaceMap &) {});
    }

    // Frees the tree and its plane list; corner arrays the tree made for
    // itself are released, the caller's stay.
    void EndCut() {
        bsp.Free();
        bsp.FreeWorkArrays();
    }

    // Appends a range from the previous range's end to now when triangles
    // were added since (with evenEmpty, also when none were); vertex span
    // -1, -1 with noVertices.
    void AppendRange(int texture, int texture2, int third, int sixth, bool noVertices = false,
                     bool evenEmpty = false) {
        if (tcount <= rangeTri && !evenEmpty) return;
        CIndicesSE r;
        r.first = 3 * rangeTri;
        r.end = 3 * tcount;
        r.minVertex = noVertices ? -1 : rangeVertex;
        r.maxVertex = noVertices ? -1 : vcount;
        r.texture = (int16_t)texture;
        r.texture2 = (int16_t)texture2;
        r.lightmap = (int16_t)third;
        r.lightmap2 = 0;
        r.spare = 0;
        r.subPass = (int16_t)sixth;
        r.tag = 0;
        vb->ranges.Add(r);
        rangeTri = tcount;
        rangeVertex = vcount;
    }

    // Uploads what was written and stores the counts; draws the buffer at
    // once with the polygon offset given (0: never) when triangles were
    // made and the named state "E" is set.
    void Finish(int offset, bool loadIdentity = true) {
        if (loadIdentity) {
            CMatrix W;
            W.Id();
            api->LoadWorldMatrix(W);
        }
        // The streams lie in the buffer object at offsets scaled by the
        // room made at Init: upload the whole room, then keep the count.
        vb->nVertices = vb->vertexCapacity;
        vb->UnlockVertices();
        vb->nVertices = vb->nVerticesToDraw = vcount;
        vb->nIndices = vb->nIndicesToDraw = 3 * tcount;
        vb->UnlockIndices();
        if (offset != 0 && tcount > 0 && api->states.getState("E") != 0) {
            api->SetVertexBuffer(vb);
            api->SetParams(RS_POLYGON_OFFSET, offset);
            api->DrawVertexBuffer();
            api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
        }
    }
};


// The light-shadow members' work: a caster whose faces turned away from
// the light (tag 1) are cut to the light's pyramid through each receiving
// face and cast onto its plane, coloured with the renderer's ambient
// colour (light_shadows.cpp).
struct ShadowRun : Run {
    CObject3D *caster;
    CVector L;
    int nv = 0;  // caster corners copied into the records

    ShadowRun(C3DAPIBASE *a, CVertexBuffer *b, bool restart, CObject3D *g, const CVector &light)
        : Run(a, b, restart), caster(g), L(light) {}
    // Face tags of the caster from its world data: 1 when (C - L) . n >= 0.
    void TagCaster();
    // Caster corners (rest and world position) into the records.
    void CopyCaster();
    // The receiver-face procedure on face f of rec: the shadow vertices lie
    // offset along the face normal; widen pushes every piece's corners out
    // by h along the face's axes about their centroid. Returns the
    // triangles made.
    int ReceiverFace(CObject3D *rec, int f, float offset, float widen);
};

// The texture coordinates at X of receiving face F from its corners'
// coordinates, by the in-plane axes N1, N2 (false for a degenerate face;
// fast: unit lengths by the refined reciprocal root).
bool FaceAxes(const CObject3D *rec, const CFace &F, CVector *N1, CVector *N2, bool fast = false);
CVector2 FaceCoordinates(const CObject3D *rec, const CFace &F, const CVector &N1, const CVector &N2,
                         const CVector &X);

}  // namespace lightproj
