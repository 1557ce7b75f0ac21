// Point-inside tests of the formula language ("Scene", "World", "Added"):
// axis-parallel lines through the point are crossed with an object's faces
// in world space, and the point is inside when it lies between an entry and
// an exit on one of the three axes. Also the two light-reference queries of
// world and added objects.
#include "procedural/formula_interior.h"

#include "mesh/object3d.h"
#include "scene/wox.h"
#include "script/script_types.h"

#include <cmath>
#include <utility>

namespace {

struct Crossing {
    float at;
    int sign;
};

// Room for the crossings of one axis; further crossings are dropped.
const int kMaxCrossings = 8192;

// The crossings of one axis, in storage of the call: no allocation.
struct CrossingList {
    Crossing at[kMaxCrossings];
    int count = 0;
    void Add(Crossing c) {
        if (count < kMaxCrossings) at[count++] = c;
    }
    void Erase(int i) {
        for (int k = i; k + 1 < count; k++) at[k] = at[k + 1];
        count--;
    }
};

// The crossing of face f with the segment a to b along `axis`, appended to
// the list when they cross (an end on the face's plane is no crossing, a
// point more than 0.1 outside an edge misses). A hit is kept as the mesh's
// last hit.
void CrossFace(CObject3D *mesh, const CFace &f, const CVector &a, const CVector &b, int mode, int axis,
               CrossingList &list) {
    if (!f.p0 || !f.p1 || !f.p2) return;
    const CVector n = f.NormCalc;
    const CVector C[3] = {f.p0->Calc, f.p1->Calc, f.p2->Calc};
    const float da = (n | a) - (n | C[0]), db = (n | b) - (n | C[0]);
    if (!(da * db < 0.0f)) return;
    const float t = da / (da - db);
    const CVector P = a + (b - a) * t;
    for (int k = 0; k < 3; k++) {
        const CVector o = C[k], e = C[(k + 1) % 3] - C[k], p = P - o;
        const CVector c = MakeVector(p.y * e.z - p.z * e.y, p.z * e.x - p.x * e.z, p.x * e.y - p.y * e.x);
        const float g = c | n;
        if (!(g >= -0.1f)) return;
    }
    mesh->HitPoint = P;
    mesh->HitNormal = n;
    const int s = mode != 0 ? 1 : -1;
    const float na = axis == 0 ? n.x : axis == 1 ? n.y : n.z;
    list.Add(Crossing{axis == 0 ? P.x : axis == 1 ? P.y : P.z, na >= 0.0f ? s : -s});
}

// 1 when (x, y, z) lies inside the mesh: on each axis in turn, the crossings
// sorted, runs of one sign collapsed (the later of a run of entries, the
// earlier of a run of exits kept when the mode is 1), and the point strictly
// between the two crossings of a pair.
float Interior(CObject3D *mesh, float x, float y, float z, int mode) {
    if (!mesh || mesh->nFaces <= 0 || !mesh->Faces) return 0.0f;
    const float p[3] = {x, y, z};
    CrossingList list;
    for (int axis = 0; axis < 3; axis++) {
        list.count = 0;
        CVector a = MakeVector(x, y, z), b = a;
        (axis == 0 ? a.x : axis == 1 ? a.y : a.z) = -1000000.0f;
        (axis == 0 ? b.x : axis == 1 ? b.y : b.z) = 1000000.0f;
        for (int f = 0; f < mesh->nFaces; f++) CrossFace(mesh, mesh->Faces[f], a, b, mode, axis, list);
        Crossing *c = list.at;
        for (int i = 0; i + 1 < list.count; i++)
            for (int j = i + 1; j < list.count; j++)
                if (c[i].at > c[j].at) std::swap(c[i], c[j]);
        int i = 0;
        while (i + 1 < list.count) {
            if (c[i].sign == c[i + 1].sign) list.Erase(c[i].sign > 0 ? i + 1 : i);
            else i++;
        }
        for (int k = 0; k + 1 < list.count; k += 2)
            if (p[axis] > c[k].at && p[axis] < c[k + 1].at) return 1.0f;
    }
    return 0.0f;
}

// World objects are tested with mode 1 when their kind is 0, else mode 0;
// added objects always with mode 0.
float InsideWorld(WOX *s, int n, float x, float y, float z) {
    CObject3D *o = s->objects[n];
    return o ? Interior(o, x, y, z, o->Env == 0 ? 1 : 0) : 0.0f;
}

float InsideAdded(WOX *s, int n, float x, float y, float z) { return Interior(s->addedObjects[n], x, y, z, 0); }

int Count(int n) { return n < 0 ? 0 : (n > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : n); }

// Either table: object n, or any object when n is -1; a number outside the
// table answers 0.
template <class F>
float InsideTable(int count, int n, F inside) {
    if (n == -1) {
        for (int i = 0; i < count; i++)
            if (inside(i) == 1.0f) return 1.0f;
        return 0.0f;
    }
    return n >= 0 && n < count ? inside(n) : 0.0f;
}

// Light reference nl of object o, -666 for an empty place, a missing object
// or a place outside 0 .. 15.
int LightOf(const CObject3D *o, int nl) {
    if (!o || nl < 0 || nl >= 16) return -666;
    return o->Lights[nl];
}

}  // namespace

float InteriorWorld(Variable *params) {
    WOX *s = &Scene;
    const float x = params[0].float_value, y = params[1].float_value, z = params[2].float_value;
    return InsideTable(Count(s->nbObjects), params[3].int_value, [&](int i) { return InsideWorld(s, i, x, y, z); });
}

float InteriorAdded(Variable *params) {
    WOX *s = &Scene;
    const float x = params[0].float_value, y = params[1].float_value, z = params[2].float_value;
    return InsideTable(Count(s->nbAddedObjects), params[3].int_value,
                       [&](int i) { return InsideAdded(s, i, x, y, z); });
}

float InteriorScene(Variable *params) {
    WOX *s = &Scene;
    const float x = params[0].float_value, y = params[1].float_value, z = params[2].float_value;
    if (InsideTable(Count(s->nbObjects), -1, [&](int i) { return InsideWorld(s, i, x, y, z); }) == 1.0f)
        return 1.0f;
    return InsideTable(Count(s->nbAddedObjects), -1, [&](int i) { return InsideAdded(s, i, x, y, z); });
}

int script_get_light_world(Variable *params) {
    const WOX *s = SceneInUse();
    const int n = params[0].int_value;
    return LightOf(n >= 0 && n < Count(s->nbObjects) ? s->objects[n] : nullptr, params[1].int_value);
}

int script_get_light_added(Variable *params) {
    const WOX *s = SceneInUse();
    const int n = params[0].int_value;
    const CObject3D *a = n >= 0 && n < Count(s->nbAddedObjects) ? s->addedObjects[n] : nullptr;
    if (!a) return -666;
    const int w = a->ContainingWorld;
    return LightOf(w >= 0 && w < Count(s->nbObjects) ? s->objects[w] : nullptr, params[1].int_value);
}
