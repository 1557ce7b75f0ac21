// Object links of the scene: the parent-child link table and the neighbour
// lists of world objects (which world objects touch or contain each other).
#include "mesh/object3d.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <cstring>

namespace {

const float BIG = 10000000.0f;

void BoxCentre(const CObject3D *o, float c[3]) {
    c[0] = 0.5f * (o->Box[0] + o->Box[1]);
    c[1] = 0.5f * (o->Box[2] + o->Box[3]);
    c[2] = 0.5f * (o->Box[4] + o->Box[5]);
}

// Strictly inside the world box on all three axes.
bool Inside(const CObject3D *o, const float p[3]) {
    return p[0] > o->Box[0] && p[0] < o->Box[1] && p[1] > o->Box[2] && p[1] < o->Box[3] && p[2] > o->Box[4] &&
           p[2] < o->Box[5];
}

// Whether the boxes, widened by m, overlap on all three axes. Two meshes
// with vertices closer than m always pass, so a pair that fails has no
// vertex pair within m and CObject3D::Linked need not compare them.
bool BoxesNear(const CObject3D *a, const CObject3D *b, float m) {
    for (int k = 0; k < 3; k++)
        if (a->Box[2 * k] > b->Box[2 * k + 1] + m || b->Box[2 * k] > a->Box[2 * k + 1] + m) return false;
    return true;
}

// Adds b to a's neighbour list; a full list (64) takes no more.
void AddNeighbour(WOX *w, int a, int b) {
    int n = w->nWorldNeighbours[a];
    if (n < 0) n = 0;
    if (n >= WOX_MAX_NEIGHBOURS) return;
    w->WorldNeighbours[a][n] = (int16_t)b;
    w->nWorldNeighbours[a] = (int8_t)(n + 1);
}

void Link(WOX *w, int a, int b) {
    AddNeighbour(w, a, b);
    AddNeighbour(w, b, a);
}

}  // namespace

void WOX::CalcLinks() {
    const int n = nbObjects < 0 ? 0 : (nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nbObjects);
    for (int i = 0; i < n; i++) {
        CObject3D *o = objects[i];
        if (!o) continue;
        o->Box[0] = o->Box[2] = o->Box[4] = BIG;
        o->Box[1] = o->Box[3] = o->Box[5] = -BIG;
        for (int v = 0; v < o->nVertices; v++) {
            const CVector &p = o->Vertices[v].Calc;
            const float c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; k++) {
                if (c[k] < o->Box[2 * k]) o->Box[2 * k] = c[k];
                if (c[k] > o->Box[2 * k + 1]) o->Box[2 * k + 1] = c[k];
            }
        }
    }
    for (int i = 0; i < n; i++) {
        nWorldNeighbours[i] = 0;
        if (objects[i]) objects[i]->Radius = objects[i]->CalculateRadius();
    }
    for (int j = 0; j < n; j++) {
        CObject3D *a = objects[j];
        if (!a) continue;
        for (int k = j + 1; k < n; k++) {
            CObject3D *b = objects[k];
            if (!b) continue;
            // Linked compares every vertex of a with every vertex of b (0.1
            // apart or less); the box test first leaves out the pairs that
            // cannot have such vertices, with a margin above the length
            // estimate's error.
            if (a->nFaces <= 511 && b->nFaces <= 511 && BoxesNear(a, b, 0.1001f) && a->Linked(b)) {
                if (LinkOk(j, k)) Link(this, j, k);
            } else if ((a->Env == 2) == (b->Env == 2)) {
                float c[3];
                BoxCentre(b, c);
                if (Inside(a, c)) Link(this, j, k);
            }
        }
    }
    for (int b = 0; b < n; b++) {
        if (!objects[b] || nWorldNeighbours[b] != 0) continue;
        float c[3];
        BoxCentre(objects[b], c);
        for (int a = 0; a < n; a++) {
            if (!objects[a] || objects[a]->Env == 1) continue;
            if (Inside(objects[a], c)) Link(this, a, b);
        }
    }
}

bool WOX::LinkOk(int ia, int ib) {
    if (ia < 0 || ib < 0 || ia >= WOX_MAX_OBJECTS || ib >= WOX_MAX_OBJECTS) return false;
    CObject3D *a = objects[ia], *b = objects[ib];
    if (!a || !b) return false;
    if (a->Env != 2 || b->Env != 2) return true;
    CVector pa, pb;
    pa.Init(0.5f * (a->Box[0] + a->Box[1]), a->Box[2] - 1.0f, 0.5f * (a->Box[4] + a->Box[5]));
    pb.Init(0.5f * (b->Box[0] + b->Box[1]), b->Box[2] - 1.0f, 0.5f * (b->Box[4] + b->Box[5]));
    const float ha = a->Box[3] - a->Box[2], hb = b->Box[3] - b->Box[2];
    CVector up;
    up.Init(0, ha > hb ? ha : hb, 0);
    // A segment that ends on a face's plane does not cross it.
    if (a->IntersectObjet(pa, pa + up, pa) && b->IntersectObjet(pb, pb + up, pb)) {
        for (int i = 0; i < 16; i++) {
            const CVector p = pa + (pb - pa) * ((float)i / 16.0f);
            if (!a->IntersectObjet(p, p + up, p) && !b->IntersectObjet(p, p + up, p)) return false;
        }
    }
    return true;
}

int WOX::DistanceLinkWO(int previous, int a, int b, int depth) {
    if (depth > 5) return -1;
    if (a == b) return depth;
    if (a < 0 || a >= WOX_MAX_OBJECTS) return -1;
    int result = -1;
    const int n = nWorldNeighbours[a] < 0 ? 0 : nWorldNeighbours[a];
    for (int k = 0; k < n && k < WOX_MAX_NEIGHBOURS; k++) {
        const int c = WorldNeighbours[a][k];
        if (c == previous) continue;
        const int r = DistanceLinkWO(a, c, b, depth + 1);
        if (r != -1) result = r;
    }
    return result;
}

void WOX::setlink(int parent, int child, CVector offset) { setlink(parent, child, offset, 0.0f); }

namespace {

// Entries of kind 0 link added objects, the others world objects.
bool OfKind(const LinkEntry &l, bool world) { return world ? l.mode != 0 : l.mode == 0; }

// The last entry of that kind whose parent is parent, -1 none.
int FindEntry(const WOX *w, int parent, bool world) {
    int e = -1;
    const int n = w->nLinks < WOX_MAX_LINKS ? w->nLinks : WOX_MAX_LINKS;
    for (int i = 0; i < n; i++)
        if (w->LinkTable[i].parent == parent && OfKind(w->LinkTable[i], world)) e = i;
    return e;
}

// The last entry takes the place of entry i.
void RemoveEntry(WOX *w, int i) {
    w->LinkTable[i] = w->LinkTable[w->nLinks - 1];
    w->LinkTable[w->nLinks - 1].count = 0;
    w->nLinks--;
}

int UnlinkOfKind(WOX *w, int parent, int child, bool world) {
    if (w->nLinks <= 0) return 0;
    const int i = FindEntry(w, parent, world);
    if (i < 0) return 0;
    if (child < 0) {
        RemoveEntry(w, i);
        return 666;
    }
    LinkEntry &l = w->LinkTable[i];
    if (l.count > WOX_LINK_CHILDREN) l.count = WOX_LINK_CHILDREN;
    int e = -1;
    for (int k = 0; k < l.count; k++)
        if (l.children[k] == child) e = k;
    if (e >= 0) {
        l.children[e] = l.children[l.count - 1];
        l.offsets[e] = l.offsets[l.count - 1];
        l.count--;
    }
    if (l.count > 0) return 1;
    RemoveEntry(w, i);
    return 666;
}

int SingleUpdateOfKind(WOX *w, int n, bool world) {
    const int count = w->nLinks < WOX_MAX_LINKS ? w->nLinks : WOX_MAX_LINKS;
    for (int i = 0; i < count; i++) {
        const LinkEntry &l = w->LinkTable[i];
        if (!OfKind(l, world) || l.count <= 0) continue;
        if (l.parent == n) {
            RemoveEntry(w, FindEntry(w, n, world));
            return 666;
        }
        for (int k = 0; k < l.count && k < WOX_LINK_CHILDREN; k++)
            if (l.children[k] == n) return UnlinkOfKind(w, l.parent, n, world);
    }
    return 0;
}

}  // namespace

void WOX::setlink(int parent, int child, CVector offset, float factor) {
    // The last entry of this parent, of any kind; an existing entry keeps
    // its kind.
    int e = -1;
    for (int i = 0; i < nLinks && i < WOX_MAX_LINKS; i++)
        if (LinkTable[i].parent == parent) e = i;
    if (e < 0) {
        if (nLinks >= WOX_MAX_LINKS) return;  // a full table takes no new entry
        e = nLinks++;
        LinkEntry &l = LinkTable[e];
        l.parent = (int16_t)parent;
        l.count = 0;
        l.mode = (int32_t)factor;
    }
    LinkEntry &l = LinkTable[e];
    for (int k = 0; k < l.count; k++)
        if (l.children[k] == child) return;
    if (l.count >= WOX_LINK_CHILDREN) return;  // a full entry takes no 33rd child
    l.children[l.count] = (int16_t)child;
    l.offsets[l.count] = offset;
    l.count++;
}

int WOX::unlink(int parent, int child) { return UnlinkOfKind(this, parent, child, false); }

int WOX::unlinkWorld(int parent, int child) { return UnlinkOfKind(this, parent, child, true); }

int WOX::SingleUpdateLinks(int n) { return SingleUpdateOfKind(this, n, false); }

int WOX::SingleUpdateLinksWorld(int n) { return SingleUpdateOfKind(this, n, true); }

void WOX::DOFrame(int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS || !objects[n] || !skeletons[n]) return;
    CObject3D *o = objects[n];
    const CTree *t = skeletons[n];
    if (!t->Palette || t->nMatrices <= 0) return;
    for (int v = 0; v < o->nVertices; v++) {
        CVertex &vx = o->Vertices[v];
        const int bone = vx.Bones[0];
        if (bone >= t->nMatrices) continue;  // no matrix for it: left as it was
        const CMatrix &m = t->Palette[bone];
        const CVector &r = vx.Stok;
        // Row vector times the matrix: translation in elements 12 to 14.
        vx.Calc.Init(r.x * m.m[0] + r.y * m.m[4] + r.z * m.m[8] + m.m[12],
                     r.x * m.m[1] + r.y * m.m[5] + r.z * m.m[9] + m.m[13],
                     r.x * m.m[2] + r.y * m.m[6] + r.z * m.m[10] + m.m[14]);
    }
    for (int f = 0; f < o->nFaces; f++) FaceNormalePrecalcBase2(&o->Faces[f], o);
}

void WOX::TagAddedLink(int depth, int n) {
    if (n < 0 || n >= nbAddedObjects || n >= WOX_MAX_OBJECTS) return;
    CObject3D *o = addedObjects[n];
    if (!o || o->LinkDepth != 0) return;
    o->LinkDepth = depth;
    for (int i = 0; i < nLinks && i < WOX_MAX_LINKS; i++) {
        const LinkEntry &l = LinkTable[i];
        if (l.parent != n) continue;
        for (int k = 0; k < l.count && k < WOX_LINK_CHILDREN; k++) TagAddedLink(depth + 1, l.children[k]);
    }
}

int Ancestor(int child) {
    int r = -1;
    for (int i = 0; i < Scene.nLinks && i < WOX_MAX_LINKS; i++) {
        const LinkEntry &l = Scene.LinkTable[i];
        for (int k = 0; k < l.count && k < WOX_LINK_CHILDREN; k++)
            if (l.children[k] == child) r = l.parent;
    }
    return r;
}

CVector Pivotfc(int parent, int child) {
    CVector r;
    r.Init(0, 0, 0);
    for (int i = 0; i < Scene.nLinks && i < WOX_MAX_LINKS; i++) {
        const LinkEntry &l = Scene.LinkTable[i];
        if (l.parent != parent) continue;
        for (int k = 0; k < l.count && k < WOX_LINK_CHILDREN; k++)
            if (l.children[k] == child) r = l.offsets[k];
    }
    return r;
}

void resetobjecttags(CObject3D *mesh) {
    if (!mesh) return;
    for (int i = 0; i < mesh->nFaces; i++) {
        CFace &f = mesh->Faces[i];
        if (f.Ref >= 3) f.Ref = 0;
        f.Tag = 0;
        f.Tag2 = 0;
    }
}
