// Sphere builders: the closed sphere seen from outside, and the spheres
// seen from inside with a seam column (plain, with turned rings, and with
// rings collapsed on the poles for the environment dome).
#include "mesh/builders_internal.h"

#include <algorithm>

using namespace builders;

namespace {

const float kPi = 3.1415927f;

// Point of latitude a (0 at the south pole z = -R) and longitude b.
CVector SpherePoint(float R, float a, float b) {
    const double s = std::sin((double)a);
    CVector p;
    p.Init((float)(R * s * std::cos((double)b)), (float)(R * s * std::sin((double)b)),
           (float)(-(double)R * std::cos((double)a)));
    return p;
}

// Texture and colour of a ring vertex of Sphere and OpenSphere.
void RingLook(CVertex &v, float R, float u) {
    const float t = v.Stok.z / (2 * R) + 0.5f;
    v.Map.Init(t, u);
    const float t3 = t * t * t;
    v.SetDiffuse(t3, t3, t3, 1);
}

void PoleLook(CObject3D *o) {
    o->Vertices[0].Map.Init(-1.5f, 0);
    o->Vertices[0].SetDiffuse(0, 0, 0, 1);
    o->Vertices[1].Map.Init(2.5f, 0);
    o->Vertices[1].SetDiffuse(1, 1, 1, 1);
}

void WhiteBlocks(CObject3D *o) {
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].SetDiffuse(1, 1, 1, 1);
}

// Faces of the spheres seen from inside: rings of n + 1 vertices from
// vertex 2 on; bands whose k - 1 is odd use the other diagonal when turned.
void InsideFaces(CObject3D *o, int n, bool turned) {
    int f = 0;
    for (int k = 1; k <= n - 2; k++)
        for (int i = 0; i < n; i++) {
            const int b = 2 + (k - 1) * (n + 1) + i;
            if (turned && (k - 1) % 2 == 1) {
                o->Triangle(f++, b, b + 1, b + n + 2);
                o->Triangle(f++, b, b + n + 2, b + n + 1);
            } else {
                o->Triangle(f++, b + 1, b + n + 1, b);
                o->Triangle(f++, b + 1, b + n + 2, b + n + 1);
            }
        }
    const int L = 2 + (n - 2) * (n + 1);
    for (int i = 0; i < n; i++) o->Triangle(f++, 0, 3 + i, 2 + i);
    for (int i = 0; i < n; i++) o->Triangle(f++, 1, L + i, L + i + 1);
}

// OpenSphere and OpenSphereTri. One side has caps of 2 faces and room for
// none; from 2 sides on the counts follow the formulas.
void OpenSphereBuild(CObject3D *o, float R, int n, bool turned) {
    if (n < 2 || !Begin(o, ((int64_t)n - 1) * ((int64_t)n + 1) + 2, 2 * (int64_t)n * (n - 1))) {
        Empty(o);
        return;
    }
    const float step = Step(n);
    o->Vertices[0].Stok.Init(0, 0, -R);
    o->Vertices[1].Stok.Init(0, 0, R);
    PoleLook(o);
    for (int k = 1; k <= n - 1; k++) {
        const float a = k * kPi / n;
        const float shift = turned && (k - 1) % 2 == 1 ? step / 2 : 0.0f;
        for (int i = 0; i <= n; i++) {
            CVertex &v = o->Vertices[2 + (k - 1) * (n + 1) + i];
            v.Stok = SpherePoint(R, a, i * step + shift);
            RingLook(v, R, (float)i / n);
        }
    }
    InsideFaces(o, n, turned);
    WhiteBlocks(o);
    FinishA(o);
}

}  // namespace

void CObject3D::Sphere(float R, int n) {
    // One side has caps of 2 faces and room for none.
    if (n < 2 || !Begin(this, (int64_t)n * (n - 1) + 2, 2 * (int64_t)n * (n - 1))) {
        Empty(this);
        return;
    }
    const float step = Step(n);
    Vertices[0].Stok.Init(0, 0, -R);
    Vertices[1].Stok.Init(0, 0, R);
    PoleLook(this);
    for (int k = 1; k <= n - 1; k++) {
        const float a = k * kPi / n;
        for (int i = 0; i < n; i++) {
            CVertex &v = Vertices[2 + (k - 1) * n + i];
            v.Stok = SpherePoint(R, a, i * step);
            RingLook(v, R, (float)i / n);
        }
    }
    int f = 0;
    for (int k = 1; k <= n - 2; k++)
        for (int i = 0; i < n; i++) {
            const int b = 2 + (k - 1) * n + i, c = 2 + (k - 1) * n + (i + 1) % n;
            Triangle(f++, c, b, b + n);
            Triangle(f++, c, b + n, c + n);
        }
    const int L = 2 + (n - 2) * n;
    for (int i = 0; i < n; i++) Triangle(f++, 0, 2 + i, 2 + (i + 1) % n);
    for (int i = 0; i < n; i++) Triangle(f++, 1, L + (i + 1) % n, L + i);
    WhiteBlocks(this);
    FinishA(this);
}

void CObject3D::OpenSphere(float R, int n) { OpenSphereBuild(this, R, n, false); }

void CObject3D::OpenSphereTri(float R, int n) { OpenSphereBuild(this, R, n, true); }

void CObject3D::OpenSphere2(float R, int n, int mode) {
    // The latitude steps divide by n - 2.
    if (n < 3 || !Begin(this, ((int64_t)n - 1) * ((int64_t)n + 1) + 2, 2 * (int64_t)n * (n - 1))) {
        Empty(this);
        return;
    }
    const float step = Step(n);
    const int h = n / 2;
    Vertices[0].Stok.Init(0, 0, -R);
    Vertices[1].Stok.Init(0, 0, R);
    for (int k = 0; k <= n - 2; k++) {
        const float a = k * kPi / (n - 2);
        for (int i = 0; i <= n; i++) {
            CVertex &v = Vertices[2 + k * (n + 1) + i];
            const float b = i * step + (i % 2 == 1 ? kPi / (2 * n) : 0.0f);
            v.Stok = SpherePoint(R, a, b);
            float u;
            if (mode == 0)
                u = (float)i / n;
            else
                u = i < h ? (float)i / h : 1.0f - (float)(i - h) / h;
            // The ratio is clamped: a rounded position may reach past R.
            const double zr = std::max(-1.0, std::min(1.0, (double)v.Stok.z / (double)R));
            v.Map.Init(u, (float)(std::asin(zr) * 0.31830987 + 0.5));
        }
    }
    for (int i = 0; i < nVertices; i++) Vertices[i].SetDiffuse(1, 1, 1, 1);
    Vertices[0].Map.Init(0, 0);
    Vertices[1].Map.Init(0, 0);
    InsideFaces(this, n, false);
    WhiteBlocks(this);
    FinishC(this);
}
