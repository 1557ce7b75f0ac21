// Skinning-weight ramps along an axis or the distance from the origin, and
// the bend of the rest positions between two matrices by the first weight.
#include "mesh/object3d.h"

// The ramp runs from 0 at the low end of the mesh to 1 at the high end; the
// extent starts at 10000 and -10000. A zero extent gives weight 0.
void CObject3D::SetBlend(int k, char axis) {
    if (nVertices <= 0 || k < 0 || k > 3) return;
    if (axis != 'X' && axis != 'Y' && axis != 'Z' && axis != 'R') return;
    auto measure = [axis](const CVector &p) {
        switch (axis) {
        case 'X': return p.x;
        case 'Y': return p.y;
        case 'Z': return p.z;
        default: return p.Norme();
        }
    };
    const float start = 10000.0f;
    float lo = start, hi = -start;
    for (int i = 0; i < nVertices; i++) {
        const float m = measure(Vertices[i].Stok);
        if (m < lo) lo = m;
        if (m > hi) hi = m;
    }
    const float span = hi - lo;
    for (int i = 0; i < nVertices; i++)
        Vertices[i].Weights[k] = span > 0.0f ? (measure(Vertices[i].Stok) - lo) / span : 0.0f;
}

void CObject3D::ApplyBlending(int, CMatrix m1, CMatrix m2) {
    for (int i = 0; i < nVertices; i++) {
        const float w = Vertices[i].Weights[0];
        const CVector p = Vertices[i].Stok;
        Vertices[i].Stok = (p * m1) * w + (p * m2) * (1.0f - w);
    }
}
