/*
 * Builds new meshes from the selected faces of an old one and moves vertices afterwards. An
 * extrusion starts flat: the lifted copies and upper wall corners lie exactly on old vertices, and
 * the tags and selection marks left on them let a later move pull them out together. Face
 * selection comes in through Tag2, while Sel on the source's vertices is scratch and gets
 * overwritten. Result meshes are sized by counting first, so the counts must match what the later
 * loops write. The remaining functions drop faces with a repeated edge, look for shared corners
 * and strip morph keys.
 */
#include "mesh/extrude.h"

#include "mesh/object3d.h"
#include "mesh/region_rect.h"
#include "mesh/vertex_tools.h"

#include <cstring>
#include <vector>

namespace {

// Unit frame of a normal: its two Base vectors and itself.
void Frame(CVector n, CVector *a, CVector *b, CVector *nn) {
    a->Base(n, 0);
    b->Base(n, 1);
    // Lengths are removed because an averaged normal is shorter than 1 where its parts disagree,
    // which would shrink the move.
    a->Normalise();
    b->Normalise();
    *nn = n;
    nn->Normalise();
}

// Normal of vertex i in morph key k, or the rest normal for k < 0.
CVector NormalOf(const CObject3D *o, int k, int i) {
    if (k >= 0) return o->VerticesKeys[k][i].Norm;
    return o->Vertices[i].Norm;
}

// The range tests come before the array read, so a negative or too large k never indexes
// VerticesKeys.
bool HasKey(const CObject3D *o, int k) { return k >= 0 && k < o->nKeys && k < MAX_MORPH_KEYS && o->VerticesKeys[k]; }

// Sum of the normals of the copies at vertex i's place; a selected vertex
// that no copy lies on (count 0) keeps its own normal.
CVector Average777(const CObject3D *o, int k, int i) {
    CVector s = MakeVector(0.0f, 0.0f, 0.0f);
    int n = 0;
    // Placed is matched for morph keys too, so vertices that coincide at rest are averaged
    // together even where a key pulls them apart.
    const CVector p = o->Vertices[i].Placed;
    for (int j = 0; j < o->nVertices; j++) {
        const CVertex &v = o->Vertices[j];
        if (v.Tag != EXTRUDE_COPY_TAG) continue;
        if ((v.Placed - p).Norme() < SMALLF2) {
            s += NormalOf(o, k, j);
            n++;
        }
    }
    if (n == 0) return NormalOf(o, k, i);
    // The mean is not unit length: two copies with normals (1,0,0) and (0,1,0) give (0.5,0.5,0),
    // about 0.71 long.
    return s * (1.0f / (float)n);
}

bool ValidVertex(const CObject3D *o, int i) { return o && i >= 0 && i < o->nVertices; }

}  // namespace

CObject3D *Extrude(CObject3D *src) {
    const CVector coo = src->Coo, rot = src->Rot;
    const int nV = src->nVertices, nF = src->nFaces;
    for (int i = 0; i < nV; i++) src->Vertices[i].Sel = 0;
    std::vector<int> marked;
    int T = 0;
    for (int f = 0; f < nF; f++) {
        const CFace &F = src->Faces[f];
        if (F.Tag2 == 0) continue;
        marked.push_back(f);
        // When the marked faces differ in nT, the last one decides it for the walls.
        T = F.nT;
        src->Vertices[F.i0].Sel = src->Vertices[F.i1].Sel = src->Vertices[F.i2].Sel = 1;
    }
    // A vertex shared by several marked faces counts once, so the lifted faces stay joined to each
    // other.
    int c = 0;
    for (int i = 0; i < nV; i++) c += src->Vertices[i].Sel != 0;
    const std::vector<EdgeListDElement> border = RegionOutline(src, marked);
    const int e = (int)border.size();

    CObject3D *R = new CObject3D;
    // Two marked triangles that form a whole four-vertex quad have c = 4 and e = 4, giving 4 + 4 +
    // 16 = 24 vertices and 2 + 8 = 10 faces.
    R->Init(nV + c + 4 * e, nF + 2 * e);
    for (int i = 0; i < nV; i++) {
        R->Vertices[i] = src->Vertices[i];
        R->Vertices[i].Tag = 0;
    }
    // -1 means no copy. Every corner of a marked face has Sel set, so the remapped faces below
    // never pick it up.
    std::vector<int> remap((size_t)nV, -1);
    int next = nV;
    for (int i = 0; i < nV; i++)
        if (src->Vertices[i].Sel != 0) {
            R->Vertices[next] = src->Vertices[i];
            R->Vertices[next].Tag = EXTRUDE_COPY_TAG;
            remap[(size_t)i] = next++;
        }
    // Unmarked faces come first, then the lifted ones, then the walls, so face numbers can differ
    // from src's.
    int face = 0;
    for (int f = 0; f < nF; f++)
        if (src->Faces[f].Tag2 == 0) R->Faces[face++] = src->Faces[f];
    for (int f : marked) {
        CFace &F = R->Faces[face++];
        F = src->Faces[f];
        F.i0 = remap[(size_t)F.i0];
        F.i1 = remap[(size_t)F.i1];
        F.i2 = remap[(size_t)F.i2];
    }
    for (const EdgeListDElement &E : border) {
        const int w = next;
        next += 4;
        CVertex *W = &R->Vertices[w];
        for (int k = 0; k < 4; k++) {
            W[k] = CVertex();
            W[k].SetDiffuse(1.0f, 1.0f, 1.0f, 1.0f);
        }
        // Corners 0 and 1 lie on the old edge, 2 and 3 on the copies of b and then a, so the four
        // run round the quad.
        W[0].Stok = src->Vertices[E.a].Stok;
        W[1].Stok = src->Vertices[E.b].Stok;
        W[2].Stok = R->Vertices[remap[(size_t)E.b]].Stok;
        W[3].Stok = R->Vertices[remap[(size_t)E.a]].Stok;
        W[2].Tag = W[3].Tag = EXTRUDE_WALL_TAG;
        for (int k = 0; k < 2; k++) {
            CFace &F = R->Faces[face++];
            F = CFace();
            // k = 0 gives w, w+1, w+2 and k = 1 gives w, w+2, w+3: the quad split along 0-2, both
            // halves wound alike.
            F.Init(w, w + 1 + k, w + 2 + k);
            F.f01 = F.f12 = F.f20 = -2;
            F.nT = (int16_t)T;
            F.SetDiffuse(1.0f, 1.0f, 1.0f, 1.0f);
        }
    }
    R->SetFaces();
    R->CalculateNormals(-1);
    R->Coo = coo;
    R->Rot = rot;
    for (int f = 0; f < R->nFaces; f++) {
        CFace &F = R->Faces[f];
        F.Tag = 0;
        F.Ref = 0;
        F.Tag2 = 0;
    }
    for (int i = 0; i < R->nVertices; i++) {
        CVertex &v = R->Vertices[i];
        v.Sel = 0;
        v.Index = v.Tag != 0 ? 1 : 0;
    }
    R->Env = src->Env;
    R->Layer = src->Layer;
    R->Group = src->Group;
    return R;
}

CVector NormalTemp777(CObject3D *obj, int i) {
    if (!ValidVertex(obj, i)) return MakeVector(0.0f, 0.0f, 0.0f);
    return Average777(obj, -1, i);
}

CVector NormalTemp777K(CObject3D *obj, int k, int i) {
    if (!ValidVertex(obj, i) || !HasKey(obj, k)) return MakeVector(0.0f, 0.0f, 0.0f);
    return Average777(obj, k, i);
}

void MoveVerticesN(CObject3D *obj, CVector d) {
    obj->Modified = 1;
    obj->UpdateVB = 1;
    const CVector s = d * 0.25f;
    // Reference positions are frozen before anything moves. Were the averaging to compare Stok, a
    // copy already moved would no longer match the wall corner on it, and the wall could tear off.
    for (int i = 0; i < obj->nVertices; i++) obj->Vertices[i].Placed = obj->Vertices[i].Stok;
    for (int i = 0; i < obj->nVertices; i++) {
        if (obj->Vertices[i].Index == 0) continue;
        CVector A, B, N;
        Frame(Average777(obj, -1, i), &A, &B, &N);
        // With d = (0, 4, 0), s.y is 1 and the vertex moves one unit along N.
        obj->Vertices[i].Stok += A * s.x + N * s.y + B * s.z;
        for (int k = 0; k < obj->nKeys && k < MAX_MORPH_KEYS; k++) {
            if (!obj->VerticesKeys[k]) continue;
            Frame(Average777(obj, k, i), &A, &B, &N);
            obj->VerticesKeys[k][i].Stok += A * s.x + N * s.y + B * s.z;
        }
    }
    // This waits until all vertices have moved, because the averages above read the old normals.
    obj->CalculateNormals(-1);
}

void MoveVertices(CObject3D *obj, CVector d) {
    obj->UpdateVB = 1;
    script_MoveVertices(obj, d);
    obj->CalculateNormals(-1);
}

CObject3D *DoubleSelectedFaces(CObject3D *source) {
    const int V = source->nVertices, F = source->nFaces;
    std::vector<int> selected;
    for (int f = 0; f < F; f++)
        if (source->Faces[f].Tag2 != 0) selected.push_back(f);
    if (selected.empty()) return source->Duplicate2();
    for (int i = 0; i < V; i++) source->Vertices[i].Sel = 0;
    for (int f : selected) {
        const CFace &S = source->Faces[f];
        source->Vertices[S.i0].Sel = source->Vertices[S.i1].Sel = source->Vertices[S.i2].Sel = 1;
    }
    std::vector<int> renum((size_t)V, -1);
    std::vector<int> list;
    for (int i = 0; i < V; i++)
        if (source->Vertices[i].Sel) {
            renum[(size_t)i] = (int)list.size();
            list.push_back(i);
        }
    const int c = (int)list.size(), s = (int)selected.size();
    CObject3D *r = new CObject3D;
    r->Init(V + c, F + s);
    for (int i = 0; i < V; i++) r->Vertices[i] = source->Vertices[i];
    // A vertex holds a single Norm, so the reversed side needs vertices of its own to carry the
    // opposite normal.
    for (int m = 0; m < c; m++) r->Vertices[V + m] = source->Vertices[list[(size_t)m]];
    for (int i = 0; i < V + c; i++) r->Vertices[i].Sel = r->Vertices[i].Index = 0;
    for (int f = 0; f < F; f++) {
        r->Faces[f] = source->Faces[f];
        r->Faces[f].Tag = 0;
        r->Faces[f].Tag2 = 0;
    }
    for (int m = 0; m < s; m++) {
        CFace &D = r->Faces[F + m];
        const CFace &S = source->Faces[selected[(size_t)m]];
        D = S;
        D.Tag = 0;
        D.Tag2 = 1;
        // Swapping the last two corners reverses the winding. With V = 8 and 2, 5, 6 as the only
        // selected face, renum gives 0, 1, 2 and the new face is 8, 10, 9.
        D.i0 = V + renum[(size_t)S.i0];
        D.i1 = V + renum[(size_t)S.i2];
        D.i2 = V + renum[(size_t)S.i1];
    }
    r->SetFaces();
    r->CalculateNormals(-1);
    r->Modified = 1;
    r->UpdateVB = 1;
    memcpy(r->Name, source->Name, sizeof(r->Name));
    r->Coo = source->Coo;
    r->Rot = source->Rot;
    memcpy(r->Planes, source->Planes, sizeof(r->Planes));
    r->nPlanes = source->nPlanes;
    memcpy(r->Lights, source->Lights, sizeof(r->Lights));
    r->Env = source->Env;
    r->Attribut = source->Attribut;
    r->Reflect = source->Reflect;
    r->nRef = source->nRef;
    r->SceneWord = source->SceneWord;
    r->EnvMapping = source->EnvMapping;
    r->Layer = source->Layer;
    r->Group = source->Group;
    r->Shared = source->Shared;
    return r;
}

namespace {

bool HasDirectedEdge(const CFace &f, int a, int b) {
    return (f.i0 == a && f.i1 == b) || (f.i1 == a && f.i2 == b) || (f.i2 == a && f.i0 == b);
}

}  // namespace

CObject3D *EraseBuggyFacesObject(CObject3D *source) {
    const int F = source->nFaces;
    for (int f = 0; f < F; f++) source->Faces[f].Tag = 1;
    for (int k = 1; k < F; k++) {
        const CFace &K = source->Faces[k];
        // Faces already marked for removal still count here, so a face can go because of one that
        // is itself dropped.
        for (int j = 0; j < k; j++) {
            const CFace &J = source->Faces[j];
            // Consistently wound neighbours run their common edge in opposite directions. Faces
            // 0,1,2 and 0,1,3 both run 0->1, so the later one goes, while 1,0,3 would stay.
            if (HasDirectedEdge(J, K.i0, K.i1) || HasDirectedEdge(J, K.i1, K.i2) || HasDirectedEdge(J, K.i2, K.i0)) {
                source->Faces[k].Tag = 0;
                break;
            }
        }
    }
    CObject3D *r = source->DuplicateSelected2(1);
    for (int f = 0; f < r->nFaces; f++) r->Faces[f].Tag = r->Faces[f].Tag2 = 0;
    return r;
}

bool connected(CObject3D *mesh, int n, int a) {
    if (!mesh || mesh->nFaces <= 0 || a < 0 || a >= mesh->nFaces) return false;
    // The match is by vertex number, so corners that merely coincide do not count. Passing n equal
    // to a keeps a from finding itself.
    const int v = mesh->Faces[a].i0;
    for (int f = 0; f < mesh->nFaces; f++) {
        if (f == n) continue;
        const CFace &F = mesh->Faces[f];
        if (F.i0 == v || F.i1 == v || F.i2 == v) return true;
    }
    return false;
}

void Unkeying(CObject3D *mesh) {
    if (mesh->nKeys <= 0) return;
    // Key 0 has to be read before the loop below frees it.
    if (mesh->VerticesKeys[0])
        for (int i = 0; i < mesh->nVertices; i++) mesh->Vertices[i].Stok = mesh->VerticesKeys[0][i].Stok;
    for (int k = 0; k < mesh->nKeys && k < MAX_MORPH_KEYS; k++) {
        delete[] mesh->VerticesKeys[k];
        mesh->VerticesKeys[k] = nullptr;
    }
    mesh->nKeys = 0;
    mesh->Modified = 1;
}
