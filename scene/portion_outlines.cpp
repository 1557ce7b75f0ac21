// Outlines of the portions of a shadow-tree build and their side planes.
// The outline-edge list holds every edge of a portion's faces whose
// neighbour is not in the portion, each running from its start vertex to its
// end vertex in its face's winding; the edges are chained into closed loops
// (the end index of one is the start index of the next) and every loop edge
// becomes a side plane of the portion's shadow volume: through a point light
// (AddPortion) or along the daylight direction (AddPortionDirectionnal).
#include "scene/wox.h"
#include "spatial/triangles.h"

namespace {

// Side plane of segment a-b, with a' and b' the points moved away from the
// light.
void AppendSidePlane(CList<CTriangles> *out, const CVector &a, const CVector &a2, const CVector &b,
                     const CVector &b2, CVector normal) {
    CTriangles *t = out->InsertLast();
    normal.Normalise();
    CTriangle first, second;
    first.P0 = a;
    first.P1 = a2;
    first.P2 = b2;
    second.P0 = a;
    second.P1 = b2;
    second.P2 = b;
    t->Triangles.Add(first);
    t->Triangles.Add(second);
    t->Normal = normal;
    t->Point = a;
    t->Flag = 1;
}

// a moved one unit further from the light along the light's ray; a point
// at the light itself stays.
CVector AwayFromLight(const CVector &a, const CVector &light) {
    CVector d = a - light;
    const float l = d.Norme();
    if (l > 0.0f) d = d / l;
    return a + d;
}

}  // namespace

OutlineEdge *WOX::GetEdge() {
    for (CElement<OutlineEdge> *e = OutlineEdges.First; e; e = e->next)
        if (e->data.used == 0) {
            OutlineEdges.Current = e;
            return &e->data;
        }
    OutlineEdges.Current = nullptr;
    return nullptr;
}

OutlineEdge *WOX::Suivante(int index) {
    for (CElement<OutlineEdge> *e = OutlineEdges.First; e; e = e->next)
        if (e->data.used == 0 && e->data.start == index) {
            OutlineEdges.Current = e;
            return &e->data;
        }
    OutlineEdges.Current = nullptr;
    return nullptr;
}

// The loops of the outline-edge list, each handed to emit with its points.
template <class Emit>
static void OutlineLoops(WOX *w, Emit emit) {
    CList<CVector> loop;
    for (;;) {
        OutlineEdge *e0 = w->GetEdge();
        if (!e0) break;
        loop.Free();
        loop.Add(e0->a);
        int next = e0->end;
        bool closed = false;
        // Each step marks one free edge used, so the chain ends within the
        // list's length.
        for (;;) {
            OutlineEdge *e = w->Suivante(next);
            if (!e) break;
            if (e == e0) {
                closed = true;
                break;
            }
            e->used = 1;
            loop.Add(e->a);
            next = e->end;
        }
        e0->used = 1;
        if (closed && loop.Length >= 3) emit(loop);
    }
    loop.Free();
    w->OutlineEdges.Current = nullptr;
}

void WOX::AddPortion(CList<CTriangles> *out, CVector light) {
    OutlineLoops(this, [&](CList<CVector> &loop) {
        for (CElement<CVector> *p = loop.First; p; p = p->next) {
            const CVector a = p->data, b = p->next ? p->next->data : loop.First->data;
            const CVector da = a - light, db = b - light;
            const CVector a2 = AwayFromLight(a, light), b2 = AwayFromLight(b, light);
            if (out) AppendSidePlane(out, a, a2, b, b2, CrossProduct(db, da));
        }
    });
}

void WOX::AddPortionDirectionnal(CList<CTriangles> *out) {
    const CVector D = DayLightVector;
    OutlineLoops(this, [&](CList<CVector> &loop) {
        for (CElement<CVector> *p = loop.First; p; p = p->next) {
            const CVector a = p->data, b = p->next ? p->next->data : loop.First->data;
            const CVector a2 = a + D, b2 = b + D;
            if (out) AppendSidePlane(out, a, a2, b, b2, CrossProduct(b2 - a, D));
        }
    });
}
