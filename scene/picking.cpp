// Picking tests: the view ray under a screen point against an object or a
// box, a projected point against a screen circle, and a segment against one
// triangle.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"

#include <cmath>

CVector WOX::PickRayEnd(float x, float y, CVector eye) {
    if (!API) return eye;
    const CVector P = PickSurfaceWidth > 0 ? API->PickVecteur(x, y, PickSurfaceWidth, PickSurfaceHeight)
                                           : API->PickVecteur(x, y);
    // The pick ray is a finite segment: the eye-to-P step is stretched a thousandfold, so a P one
    // unit away puts the end 1000 units out. Without a renderer the eye itself comes back.
    return eye + (P - eye) * 1000.0f;
}

bool WOX::GetObject(CObject3D *obj, float x, float y, CVector eye) {
    if (!obj || !API) return false;
    // Only the low byte of the result counts, so a value of 256 would read as a miss.
    return (uint8_t)obj->IntersectObjet(eye, PickRayEnd(x, y, eye), eye) != 0;
}

bool WOX::TestCube(CVector centre, float sx, float sy, float sz, float x, float y, CVector eye) {
    if (!API) return false;
    CObject3D cube;
    cube.Cube(sx, sy, sz);
    CMatrix W, N;
    W.Id();
    // The box is placed by this matrix alone; Calculate must apply it before the intersection
    // test.
    W.Translation(centre.x, centre.y, centre.z);
    N.Id();
    cube.Calculate(&W, &N);
    const bool hit = (uint8_t)cube.IntersectObjet(eye, PickRayEnd(x, y, eye), eye) != 0;
    cube.Free();
    return hit;
}

bool WOX::TestCubeVect(CVector p, float size, int x, int y) {
    if (!API) return false;
    CVector4 v;
    v.Init(p);
    v = Homogeneous(v, API->viewMatrix);
    const float z = v.z;
    // The radius needs the view-space depth, so it is taken before v is overwritten with the
    // screen position. Size 2, focal 800 and depth 10 give 160.
    const float rad = size * API->focal / z;
    v = Homogeneous(Homogeneous(v, API->projectionMatrixGL), API->screenMatrix);
    const float dx = (float)x - v.x, dy = (float)y - v.y;
    return FastLengthFromSquare(dx * dx + dy * dy) < rad;
}

bool WOX::IntersectFace(CVector a, CVector b, CFace *face) {
    if (!face || !face->p0 || !face->p1 || !face->p2) return false;
    const CVector n = face->NormCalc;
    const CVector V0 = face->p0->Calc, V1 = face->p1->Calc, V2 = face->p2->Calc;
    const float d = DotProduct(n, V0);
    const float na = DotProduct(n, a), nb = DotProduct(n, b);
    const float da = na - d, db = nb - d;
    // The ends must lie strictly on opposite sides: an end on the plane gives 0 and misses.
    if (!(da * db < 0.0f)) return false;
    // na - nb equals da - db, so da = 2 and db = -6 give t = 2 / 8 = 0.25.
    const float t = da / (na - nb);
    const CVector H = a + (b - a) * t;
    const CVector edges[3][2] = {{V2, V0}, {V0, V1}, {V1, V2}};
    // A point exactly on an edge gives 0 and still counts as inside. HitPoint is written only
    // after all three edges pass.
    for (const auto &e : edges)
        if (DotProduct(CrossProduct(H - e[0], e[1] - e[0]), n) < 0.0f) return false;
    HitPoint = H;
    return true;
}
