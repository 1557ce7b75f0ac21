// Face-group trees: the grouping of a mesh's faces into connected coplanar
// groups of one surface kind with their boundary outlines, the tree over
// the groups (3D and 2D), and the outline-edge matcher.
//
// The build uses the faces' Tag (group numbers) and Tag3 (the earlier tag,
// cut to 16 bits) as working storage and leaves every face's Tag at its
// earlier value cut to 16 bits.
#include "spatial/bsp_ortho.h"

#include "mesh/object3d.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

inline uint64_t EdgeKey(int a, int b) { return ((uint64_t)(uint32_t)a << 32) | (uint32_t)b; }

// Neighbours of every face across its three edges, computed once per build:
// across a -> b, the lowest-index other face that holds b -> a (-1 none),
// as the mesh's own neighbour look-ups define it.
struct Neighbours {
    std::vector<int> across;  // 3 per face

    explicit Neighbours(const CObject3D *m) {
        struct Entry {
            uint64_t key;
            int face;
            bool operator<(const Entry &o) const { return key != o.key ? key < o.key : face < o.face; }
        };
        const int n = m->nFaces;
        std::vector<Entry> edges;
        edges.reserve((size_t)n * 3);
        for (int f = 0; f < n; f++) {
            const CFace &F = m->Faces[f];
            edges.push_back({EdgeKey(F.i0, F.i1), f});
            edges.push_back({EdgeKey(F.i1, F.i2), f});
            edges.push_back({EdgeKey(F.i2, F.i0), f});
        }
        std::sort(edges.begin(), edges.end());
        across.assign((size_t)n * 3, -1);
        for (int f = 0; f < n; f++) {
            const CFace &F = m->Faces[f];
            const int a[3] = {F.i0, F.i1, F.i2};
            for (int e = 0; e < 3; e++) {
                const uint64_t key = EdgeKey(a[(e + 1) % 3], a[e]);
                auto it = std::lower_bound(edges.begin(), edges.end(), Entry{key, -1});
                for (; it != edges.end() && it->key == key; ++it)
                    if (it->face != f) {
                        across[(size_t)f * 3 + e] = it->face;
                        break;
                    }
            }
        }
    }
};

// Tags with `tag` every face reachable from the seed across shared edges
// that is untagged (Tag 0), has the seed's nT, nL and Tag3 and a normal
// within 0.1 x SMALLF2 of the seed's (dot product): the region that
// TagCoplanarFaces_nTnLTag3 marks, through the build's neighbour table.
// The region's faces are returned in mesh order.
void FillGroup(CObject3D *m, const Neighbours &nb, int seed, int tag, std::vector<int> &faces) {
    const float limit = 1.0f - 0.1f * SMALLF2;
    const CFace S = m->Faces[seed];
    faces.clear();
    std::vector<int> stack{seed};
    while (!stack.empty()) {
        const int f = stack.back();
        stack.pop_back();
        CFace &F = m->Faces[f];
        if (F.Tag != 0) continue;
        if (!(F.nT == S.nT && F.nL == S.nL && F.Tag3 == S.Tag3 && (F.Norm | S.Norm) > limit)) continue;
        F.Tag = tag;
        faces.push_back(f);
        for (int e = 2; e >= 0; e--) {
            const int g = nb.across[(size_t)f * 3 + e];
            if (g >= 0) stack.push_back(g);
        }
    }
    // The seed belongs to its group even when the fill passed it over (a
    // face without a normal meets no plane test, its own included).
    if (m->Faces[seed].Tag != tag) {
        m->Faces[seed].Tag = tag;
        faces.push_back(seed);
    }
    std::sort(faces.begin(), faces.end());
}

// The boundary edges of a face set, in the order a directed edge table
// keeps them when each face adds (i0, i1), (i1, i2), (i2, i0) and an edge
// whose reverse is held removes that reverse instead: the first held
// reverse goes, the others keep their order.
struct Boundary {
    struct Edge {
        int a, b;
        int flag;
    };
    std::vector<Edge> edges;
    std::unordered_map<int, std::vector<int>> from;  // start vertex -> entries, ascending

    void Build(const CObject3D *m, const std::vector<int> &faces) {
        struct Raw {
            int a, b;
            bool alive;
        };
        std::vector<Raw> raw;
        raw.reserve(faces.size() * 3);
        std::unordered_map<uint64_t, std::vector<int>> open;  // live entries per directed edge
        open.reserve(faces.size() * 3);
        auto add = [&](int a, int b) {
            auto it = open.find(EdgeKey(b, a));
            if (it != open.end() && !it->second.empty()) {
                raw[it->second.front()].alive = false;
                it->second.erase(it->second.begin());
                return;
            }
            open[EdgeKey(a, b)].push_back((int)raw.size());
            raw.push_back({a, b, true});
        };
        for (int f : faces) {
            const CFace &F = m->Faces[f];
            add(F.i0, F.i1);
            add(F.i1, F.i2);
            add(F.i2, F.i0);
        }
        edges.clear();
        from.clear();
        for (const Raw &r : raw)
            if (r.alive) {
                from[r.a].push_back((int)edges.size());
                edges.push_back({r.a, r.b, 0});
            }
    }

    // The first free entry starting at v, -1 none.
    int Next(int v) const {
        auto it = from.find(v);
        if (it == from.end()) return -1;
        for (int i : it->second)
            if (edges[i].flag == 0) return i;
        return -1;
    }

    // Traces the outlines: each starts at the first free entry and follows
    // free entries from end to start until it comes back to its first
    // entry or meets no continuing entry. Every step takes one entry, so
    // the walk ends after at most as many steps as there are entries.
    void Trace(CObject3D *m, CList<CFigure> *outlines) {
        size_t cursor = 0;
        for (;;) {
            while (cursor < edges.size() && edges[cursor].flag != 0) cursor++;
            if (cursor == edges.size()) return;
            const int e = (int)cursor;
            CFigure *outline = outlines->InsertLast();
            outline->Add(edges[e].a);
            edges[e].flag = 1;
            int f = Next(edges[e].b);
            edges[e].flag = 0;
            while (f != e && f != -1) {
                edges[f].flag = 1;
                outline->Add(edges[f].a);
                f = Next(edges[f].b);
            }
            edges[e].flag = 1;
            outline->OptimizeFrom(m->Vertices);
        }
    }
};

// Groups the faces whose Tag is 0 into Groups (numbers from 1); faces at
// -1 are never seeds and never joined. Returns the number of groups.
int MakeGroups(CObject3D *m, CList<CFaceGROUP> *groups) {
    const Neighbours nb(m);
    std::vector<int> faces;
    Boundary boundary;
    int seed = 0;
    int number = 0;
    for (;;) {
        while (seed < m->nFaces && m->Faces[seed].Tag != 0) seed++;
        if (seed >= m->nFaces) break;
        number++;
        CFaceGROUP *g = groups->InsertLast();
        const CFace &S = m->Faces[seed];
        g->Number = (int16_t)number;
        g->nT = S.nT;
        g->Aux = (int16_t)(S.Aux - 1);
        g->Tag = S.Tag3;
        FillGroup(m, nb, seed, number, faces);
        g->Faces = new CList<int>();
        for (int f : faces) g->Faces->Add(f);
        g->Outlines = new CList<CFigure>();
        boundary.Build(m, faces);
        boundary.Trace(m, g->Outlines);
    }
    return number;
}

void RestoreTags(CObject3D *m) {
    for (int i = 0; i < m->nFaces; i++) m->Faces[i].Tag = (uint16_t)m->Faces[i].Tag3;
}

CBSPOrthoNode *GroupLeaf(CList<CFaceGROUP> *groups) {
    CBSPOrthoNode *n = new CBSPOrthoNode();
    n->Type = 2;
    n->GroupList = new CList<CFaceGROUP>();
    n->FaceList = new CList<int>();
    for (CElement<CFaceGROUP> *g = groups->First; g; g = g->next) {
        CopyGroup(n->GroupList->InsertLast(), &g->data);
        if (g->data.Faces)
            for (CElement<int> *f = g->data.Faces->First; f; f = f->next) n->FaceList->Add(f->data);
    }
    n->Seal();
    return n;
}

CBSPOrthoNode *EmptyLeaf() {
    CBSPOrthoNode *n = new CBSPOrthoNode();
    n->Type = 2;
    return n;
}

inline float Side(const CPlane &p, const CVector &v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// Centroid over the corners of every face of every group and half-extents.
bool MeasureGroups(CList<CFaceGROUP> *groups, CObject3D *mesh, CVector &c, float e[3]) {
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    int n = 0;
    for (CElement<CFaceGROUP> *g = groups->First; g; g = g->next) {
        if (!g->data.Faces) continue;
        for (CElement<int> *el = g->data.Faces->First; el; el = el->next) {
            const CFace &f = mesh->Faces[el->data];
            for (const CVertex *p : {f.p0, f.p1, f.p2}) {
                sx += p->Stok.x;
                sy += p->Stok.y;
                sz += p->Stok.z;
            }
            n++;
        }
    }
    e[0] = e[1] = e[2] = 0.0f;
    if (n == 0) {
        c.Init(0.0f, 0.0f, 0.0f);
        return false;
    }
    const float k = 3.0f * (float)n;
    c.Init(sx / k, sy / k, sz / k);
    for (CElement<CFaceGROUP> *g = groups->First; g; g = g->next) {
        if (!g->data.Faces) continue;
        for (CElement<int> *el = g->data.Faces->First; el; el = el->next) {
            const CFace &f = mesh->Faces[el->data];
            for (const CVertex *p : {f.p0, f.p1, f.p2}) {
                e[0] = std::max(e[0], f_abs(p->Stok.x - c.x));
                e[1] = std::max(e[1], f_abs(p->Stok.y - c.y));
                e[2] = std::max(e[2], f_abs(p->Stok.z - c.z));
            }
        }
    }
    return true;
}

// Sends a copy of each group to the side(s) its faces reach: a face with a
// corner strictly in front counts for the front, a face with a corner not
// strictly in front for the back.
void SplitGroups(CList<CFaceGROUP> *groups, CObject3D *mesh, const CPlane &plane, CList<CFaceGROUP> &front,
                 CList<CFaceGROUP> &back) {
    for (CElement<CFaceGROUP> *g = groups->First; g; g = g->next) {
        int p = 0, q = 0;
        if (g->data.Faces)
            for (CElement<int> *el = g->data.Faces->First; el; el = el->next) {
                const CFace &f = mesh->Faces[el->data];
                const int k = (Side(plane, f.p0->Stok) > 0.0f) + (Side(plane, f.p1->Stok) > 0.0f) +
                              (Side(plane, f.p2->Stok) > 0.0f);
                if (k > 0) p++;
                if (k < 3) q++;
            }
        if (p > 0) CopyGroup(front.InsertLast(), &g->data);
        if (q > 0) CopyGroup(back.InsertLast(), &g->data);
    }
}

// Common course of the group builds. axes maps the build's axis numbers to
// coordinates; `free` is the axis number that splits without a half-extent
// test (-1 none).
template <class Recurse, class Next>
CBSPOrthoNode *BuildGroups(int depth, CList<CFaceGROUP> *groups, CObject3D *mesh, int axis, const int *axes,
                           const int *tested, int nTested, int freeAxis, Next next, Recurse recurse) {
    for (;;) {
        const int n = groups->Length;
        if (n < 1) return nullptr;
        // A depth below 0 (a caller's mistake) counts as 0.
        if (depth <= 0 || n <= 2) return GroupLeaf(groups);
        CVector c;
        float e[3];
        if (!MeasureGroups(groups, mesh, c, e)) return GroupLeaf(groups);
        const int coord = axes[axis];
        if (axis != freeAxis && e[coord] < DIM_ORTHOBSP) {
            bool any = false;
            for (int k = 0; k < nTested; k++) any = any || e[tested[k]] >= DIM_ORTHOBSP;
            if (!any) return GroupLeaf(groups);
            depth--;
            axis = next(axis);
            continue;
        }
        CBSPOrthoNode *node = new CBSPOrthoNode();
        node->Type = 1;
        const float c3[3] = {c.x, c.y, c.z};
        node->Plane.Init(coord == 0 ? 1.0f : 0.0f, coord == 1 ? 1.0f : 0.0f, coord == 2 ? 1.0f : 0.0f, -c3[coord]);
        CList<CFaceGROUP> front, back;
        SplitGroups(groups, mesh, node->Plane, front, back);
        const int a = next(axis);
        node->Front = front.Length ? recurse(depth - 1, &front, a) : EmptyLeaf();
        node->Back = back.Length ? recurse(depth - 1, &back, a) : EmptyLeaf();
        return node;  // the temporary lists destroy their copies here
    }
}

const int AXES_3D[3] = {0, 1, 2};
const int AXES_2D[3] = {0, 2, 1};
const int TESTED_2D[2] = {0, 2};

}  // namespace

void CBSPOrtho::BuildWithFigures(int depth, CObject3D *mesh) {
    Groups = new CList<CFaceGROUP>();
    if (!mesh || mesh->nFaces <= 0 || !mesh->Faces) {
        Root = nullptr;
        return;
    }
    for (int i = 0; i < mesh->nFaces; i++) {
        mesh->Faces[i].Tag3 = (int16_t)mesh->Faces[i].Tag;
        mesh->Faces[i].Tag = 0;
    }
    MakeGroups(mesh, Groups);
    Root = BUILD_ORHOBSP_2D ? BuildNodeWithFigures2D(depth, Groups, mesh, 2)
                            : BuildNodeWithFigures(depth, Groups, mesh, 0);
    RestoreTags(mesh);
}

void CBSPOrtho::BuildWithFigures2(int, CObject3D *mesh) {
    Groups = new CList<CFaceGROUP>();
    if (!mesh || mesh->nFaces <= 0 || !mesh->Faces) {
        Root = nullptr;
        return;
    }
    for (int i = 0; i < mesh->nFaces; i++) {
        CFace &f = mesh->Faces[i];
        f.Tag3 = (int16_t)f.Tag;
        f.Tag = f.Tag == 0 ? -1 : 0;
    }
    const int g = MakeGroups(mesh, Groups);
    const int depth = g < 100 ? 3 : g < 200 ? 6 : g < 400 ? 9 : g < 600 ? 12 : 15;
    Root = BuildNodeWithFigures(depth, Groups, mesh, 0);
    RestoreTags(mesh);
}

CBSPOrthoNode *CBSPOrtho::BuildNodeWithFigures(int depth, CList<CFaceGROUP> *groups, CObject3D *mesh, int axis) {
    if (!groups) return nullptr;
    return BuildGroups(
        depth, groups, mesh, ((axis % 3) + 3) % 3, AXES_3D, AXES_3D, 3, -1, [](int a) { return (a + 1) % 3; },
        [&](int d, CList<CFaceGROUP> *l, int a) { return BuildNodeWithFigures(d, l, mesh, a); });
}

CBSPOrthoNode *CBSPOrtho::BuildNodeWithFigures2D(int depth, CList<CFaceGROUP> *groups, CObject3D *mesh,
                                                 int axis) {
    if (!groups) return nullptr;
    if (axis < 0 || axis > 2) axis = 0;
    return BuildGroups(
        depth, groups, mesh, axis, AXES_2D, TESTED_2D, 2, 2, [](int a) { return (a + 1) % 2; },
        [&](int d, CList<CFaceGROUP> *l, int a) { return BuildNodeWithFigures2D(d, l, mesh, a); });
}

CList<CFigure> *EdgesGroup(CFaceGROUP *group, CList<EdgeG> *edges, CVertex *vertices) {
    if (!group || !group->Outlines) return group ? group->Outlines : nullptr;
    auto close = [&](int u, int v) {
        const CVector d = vertices[u].Stok - vertices[v].Stok;
        return d.Norme() < SMALLF2;
    };
    for (CElement<CFigure> *o = group->Outlines->First; o; o = o->next) {
        CFigure &F = o->data;
        const int len = F.Length;
        // Walk the outline's points by their links, with the next point's
        // element beside them (the last point pairs with the first).
        int k = 0;
        for (CElement<int> *p = F.First; p; p = p->next, k++) {
            const int a = p->data;
            const int b = (p->next ? p->next : F.First)->data;
            EdgeG *hit = nullptr;
            for (CElement<EdgeG> *e = edges->First; e && !hit; e = e->next) {
                const EdgeG &E = e->data;
                if ((close(E.V0, a) && close(E.V1, b)) || (close(E.V0, b) && close(E.V1, a))) hit = &e->data;
            }
            if (hit) {
                hit->Count = 2;
                hit->Outline2 = &F;
                hit->Point2 = k;
            } else {
                EdgeG g;
                g.V0 = a;
                g.V1 = b;
                g.Count = 1;
                g.Point1 = k;
                g.Outline1 = &F;
                edges->Add(g);
            }
        }
        (void)len;
    }
    return group->Outlines;
}
