// Round primitive builders: cone, the cylinders and open bands, arrow,
// horn and torus.
#include "mesh/builders_internal.h"

#include <cstdlib>

using namespace builders;

// Horn draws from this pointer only for the last ring of a three-sided horn, one call per corner.
// Results are expected to be zero or more, since a negative remainder would pull the corner inside
// r2.
int (*HornRandom)() = rand;

// A side count of 0 or less leaves a builder no faces to make: the empty
// mesh. The counts from 1 on follow the formulas, but where a formula would
// write more faces than it sizes (noted at the builder).

void CObject3D::Cone(float h, float r, int n) {
    // The test on n comes first, so Begin never sees a count below the minimum. The 64-bit
    // products keep a huge n from wrapping before Begin can refuse it; once it accepts, plain int
    // indices are enough.
    if (n < 1 || !Begin(this, 2 * (int64_t)n + 2, 2 * (int64_t)n)) {
        Empty(this);
        return;
    }
    const float step = Step(n);
    Vertices[0].Stok.Init(0, -h / 2, 0);
    Vertices[1].Stok.Init(0, h / 2, 0);
    for (int i = 0; i < n; i++) {
        const float a = i * step;
        Vertices[2 + i].Stok.Init(r * cosf(a), h / 2, r * sinf(a));
        // The rim is stored twice, once for the side and once for the base, so the two share no
        // rim vertex.
        Vertices[2 + n + i].Stok = Vertices[2 + i].Stok;
    }
    for (int i = 0; i < n; i++) {
        // The modulo closes the ring: with n = 4 the last side face is (0, 2, 5).
        Triangle(i, 0, 2 + (i + 1) % n, 2 + i);
        Triangle(n + i, 1, n + 2 + i, n + 2 + (i + 1) % n);
    }
    FinishA(this);
}

void CObject3D::Cylindre(float h, float r, int n) {
    if (n < 1 || !Begin(this, 4 * (int64_t)n + 6, 4 * (int64_t)n)) {
        Empty(this);
        return;
    }
    const float step = Step(n);
    Vertices[0].Stok.Init(0, 0, h / 2);
    Vertices[1].Stok.Init(0, 0, -h / 2);
    Vertices[0].Map.Init(0.5f, 0.5f);
    Vertices[1].Map.Init(0.5f, 0.5f);
    // Four rings of n + 1 vertices: A and D for the caps, B and C for the mantle. With n = 4 they
    // start at 2, 7, 12 and 17, and the last vertex is 21, which fills the 4n + 6 allocated.
    const int A = 2, B = n + 3, C = 2 * n + 4, D = 3 * n + 5;
    // The loop runs to n inclusive so that the mantle gets a closing column with u = 1 at the
    // place of column 0.
    for (int i = 0; i <= n; i++) {
        const float a = i * step, x = DCos(r, a), y = DSin(r, a);
        const float cu = DCos(0.5f, a) + 0.5f, cv = DSin(0.5f, a) + 0.5f;
        Vertices[A + i].Stok.Init(x, y, h / 2);
        Vertices[B + i].Stok.Init(x, y, h / 2);
        Vertices[C + i].Stok.Init(x, y, -h / 2);
        Vertices[D + i].Stok.Init(x, y, -h / 2);
        Vertices[A + i].Map.Init(cu, cv);
        Vertices[D + i].Map.Init(cu, cv);
        Vertices[B + i].Map.Init((float)i / n, 0);
        Vertices[C + i].Map.Init((float)i / n, 1);
    }
    for (int i = 0; i < n; i++) {
        // The caps wrap to the first ring vertex, while the mantle quad runs on to column n;
        // wrapping there too would send u back from 1 to 0 within the last quad.
        Triangle(i, 0, A + (i + 1) % n, A + i);
        Triangle(n + i, 1, D + i, D + (i + 1) % n);
        Carre(2 * n + 2 * i, B + i, B + i + 1, C + i + 1, C + i);
    }
    FinishA(this);
}

namespace {

// The mantle of the cylinders along y, one quad of its own per segment
// from vertex v and face f on, facing in, and the two cap rings from
// vertex top on.
void InnerMantle(CObject3D *o, float h, float r, int n, int v, int f, int top) {
    // The caller must have sized 4n vertices from v, 2n faces from f and 2n vertices from top;
    // nothing is checked here.
    const float step = Step(n);
    for (int i = 0; i < n; i++) {
        // a1 is computed just as the next segment's a0, so neighbouring quads meet exactly
        // although they share no vertices.
        const float a0 = i * step, a1 = (i + 1) * step;
        CVertex *q = &o->Vertices[v + 4 * i];
        q[0].Stok.Init(DCos(r, a0), h / 2, DSin(r, a0));
        q[1].Stok.Init(DCos(r, a1), h / 2, DSin(r, a1));
        q[2].Stok.Init(DCos(r, a1), -h / 2, DSin(r, a1));
        q[3].Stok.Init(DCos(r, a0), -h / 2, DSin(r, a0));
        q[0].Map.Init(0, 0);
        q[1].Map.Init(1, 0);
        q[2].Map.Init(1, 1);
        q[3].Map.Init(0, 1);
        const int b = v + 4 * i;
        o->Faces[f + 2 * i].Init(b, b + 1, b + 2);
        o->Faces[f + 2 * i + 1].Init(b, b + 2, b + 3);
    }
    for (int i = 0; i < n; i++) {
        const float a = i * step, x = DCos(r, a), z = DSin(r, a);
        const float cu = DCos(0.5f, a) + 0.5f, cv = DSin(0.5f, a) + 0.5f;
        o->Vertices[top + i].Stok.Init(x, h / 2, z);
        o->Vertices[top + n + i].Stok.Init(x, -h / 2, z);
        o->Vertices[top + i].Map.Init(cu, cv);
        o->Vertices[top + n + i].Map.Init(cu, cv);
    }
}

}  // namespace

void CObject3D::Cylindre2(float h, float r, int n) {
    // One side has a mantle of 2 faces and room for none.
    if (n < 2 || !Begin(this, 6 * (int64_t)n, 4 * (int64_t)n - 4)) {
        Empty(this);
        return;
    }
    InnerMantle(this, h, r, n, 0, 0, 4 * n);
    // Each cap is a fan from its ring's first vertex, n - 2 triangles without a centre. With n = 5
    // the mantle takes faces 0 to 9, the top cap 10 to 12 and the bottom cap 13 to 15, which fills
    // 4n - 4 = 16.
    for (int k = 1; k <= n - 2; k++) {
        Triangle(2 * n + k - 1, 4 * n, 4 * n + k + 1, 4 * n + k);
        Triangle(3 * n - 3 + k, 5 * n, 5 * n + k, 5 * n + k + 1);
    }
    FinishA(this);
}

void CObject3D::Cylindre2pair(float h, float r, int n) {
    if (n < 1 || !Begin(this, 6 * (int64_t)n + 2, 4 * (int64_t)n)) {
        Empty(this);
        return;
    }
    Vertices[0].Stok.Init(0, h / 2, 0);
    Vertices[1].Stok.Init(0, -h / 2, 0);
    // The two cap centres take vertices 0 and 1, so the mantle starts at 2 and the rings follow
    // its 4n vertices.
    InnerMantle(this, h, r, n, 2, 0, 4 * n + 2);
    const int top = 4 * n + 2, bottom = 5 * n + 2;
    for (int i = 0; i < n; i++) {
        // Cap faces alternate, top on even and bottom on odd numbers: with n = 4 the top has 8,
        // 10, 12, 14 and the bottom 9, 11, 13, 15.
        Triangle(2 * n + 2 * i, 0, top + (i + 1) % n, top + i);
        Triangle(2 * n + 2 * i + 1, 1, bottom + i, bottom + (i + 1) % n);
    }
    FinishA(this);
}

namespace {

// Open band along z from radius r1 at z = h/2 to r2 at z = -h/2, faces
// out, no finish.
bool Band(CObject3D *o, float h, float r1, float r2, int n) {
    if (n < 1 || !Begin(o, 2 * (int64_t)n + 2, 2 * (int64_t)n)) {
        Empty(o);
        return false;
    }
    const float step = Step(n);
    for (int i = 0; i < n; i++) {
        const float a = i * step, c = cosf(a), s = sinf(a);
        o->Vertices[i].Stok.Init(r1 * c, r1 * s, h / 2);
        o->Vertices[n + 1 + i].Stok.Init(r2 * c, r2 * s, -h / 2);
        o->Vertices[i].Map.Init((float)i / n, 0);
        o->Vertices[n + 1 + i].Map.Init((float)i / n, 1);
    }
    // The closing column is copied rather than computed from n * step, whose rounded angle would
    // not land exactly on column 0.
    o->Vertices[n].Stok = o->Vertices[0].Stok;
    o->Vertices[n].Map = o->Vertices[0].Map;
    o->Vertices[2 * n + 1].Stok = o->Vertices[n + 1].Stok;
    o->Vertices[2 * n + 1].Map = o->Vertices[n + 1].Map;
    // Thanks to the closing column no modulo is needed: with n = 4 the last quad is 3, 4, 9, 8.
    for (int i = 0; i < n; i++) o->Carre(2 * i, i, i + 1, n + 2 + i, n + 1 + i);
    return true;
}

}  // namespace

void CObject3D::Cylindre3(float h, float r1, float r2, int n) {
    // The finish is skipped when Band has left the empty mesh.
    if (Band(this, h, r1, r2, n)) FinishA(this);
}

void CObject3D::Cylindre3void(float h, float r1, float r2, int n) { Band(this, h, r1, r2, n); }

void CObject3D::Arrow(float L, float r, int n) {
    // One side makes 7 faces where the count sizes 6.
    if (n < 2 || !Begin(this, 4 * (int64_t)n + 1, 8 * (int64_t)n - 2)) {
        Empty(this);
        return;
    }
    const float step = Step(n);
    // Factors of r and L for the four rings. Rings 0 and 1 coincide, so the end cap on ring 0
    // shares no vertex with the shaft; the band between them has no area but its 2n faces are part
    // of the count. With L = 10 and r = 1 the head starts at z = 8 with radius 2.
    static const float R[4] = {1, 1, 1, 2}, Z[4] = {0, 0, 0.8f, 0.8f};
    Vertices[0].Stok.Init(0, 0, L);
    Vertices[0].SetDiffuse(1, 1, 1, 1);
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < n; i++) {
            const float a = i * step;
            CVertex &v = Vertices[1 + k * n + i];
            v.Stok.Init(R[k] * r * cosf(a), R[k] * r * sinf(a), Z[k] * L);
            if (k < 3)
                v.SetDiffuse(1, 1, 1, 1);
            else
                v.SetDiffuse(0.75f, 0.75f, 0.75f, 1);
        }
    int f = 0;
    // Faces are numbered by a running f: n for the head, 6n for the three bands and n - 2 for the
    // end cap, together the 8n - 2 sized above.
    for (int i = 0; i < n; i++) Triangle(f++, 3 * n + 1 + i, 0, 3 * n + 1 + (i + 1) % n);
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < n; i++) {
            const int i1 = (i + 1) % n;
            Carre2(f, 1 + k * n + i, 1 + (k + 1) * n + i, 1 + (k + 1) * n + i1, 1 + k * n + i1);
            f += 2;
        }
    for (int j = 2; j <= n - 1; j++) Triangle(f++, 1, j, j % n + 1);
    FinishB(this);
}

namespace {

// Horn along z, four rings of n + 1 vertices, faces out, no finish.
bool Horn(CObject3D *o, float h, float r1, float r2, int n) {
    if (n < 1 || !Begin(o, 4 * (int64_t)n + 4, 6 * (int64_t)n)) {
        Empty(o);
        return false;
    }
    const float step = Step(n);
    const float t[4] = {0.0f, 0.6f, 0.8f, 1.0f};
    // The bell opens mostly in the last fifth: r1 = 1 and r2 = 2 give radii 1, 1.3, 1.5 and 3.
    const float radius[4] = {r1, 0.7f * r1 + 0.3f * r2, (r1 + r2) / 2, 1.5f * r2};
    for (int k = 0; k < 4; k++) {
        const float z = h * (0.5f - t[k]);
        CVertex *ring = &o->Vertices[k * (n + 1)];
        for (int i = 0; i < n; i++) {
            const float a = i * step;
            float rr = radius[k];
            // Each corner of a three-sided bell gets its own radius, from r2 up to about 1.47 r2;
            // a remainder of 6 gives 1.2 r2.
            if (k == 3 && n == 3) rr = r2 * (1.0f + (float)(HornRandom() % 15) * 0.033333335f);
            ring[i].Stok.Init(rr * cosf(a), rr * sinf(a), z);
            ring[i].Map.Init((float)i / n, t[k]);
        }
        // The copy must follow the loop: computing the closing vertex afresh would draw another
        // random radius and open the seam.
        ring[n].Stok = ring[0].Stok;
        ring[n].Map = ring[0].Map;
    }
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < n; i++) {
            const int a = k * (n + 1) + i, b = (k + 1) * (n + 1) + i;
            o->Carre(2 * k * n + 2 * i, a, a + 1, b + 1, b);
        }
    return true;
}

}  // namespace

void CObject3D::CorDeChasse(float h, float r1, float r2, int n) {
    if (Horn(this, h, r1, r2, n)) FinishA(this);
}

void CObject3D::CorDeChassevoid(float h, float r1, float r2, int n) { Horn(this, h, r1, r2, n); }

void CObject3D::Tore(float R, float r, int n) {
    // The division rounds down, so n = 5 gives m = 7 rings. A negative n can still give a positive
    // product, which is why n is tested by itself below.
    const int64_t m = (3 * (int64_t)n) / 2, cells = m * n;
    // More cells than an int counts are refused before twice their number
    // could pass the 64-bit range.
    if (n < 1 || cells > INT32_MAX || !Begin(this, cells, 2 * cells)) {
        Empty(this);
        return;
    }
    const float step = Step(n), ringStep = 6.2831855f / (float)m;
    for (int j = 0; j < m; j++) {
        const float phi = j * ringStep, cp = cosf(phi), sp = sinf(phi);
        for (int i = 0; i < n; i++) {
            const float psi = i * step;
            // Distance of the point from the y axis; phi then turns it around that axis.
            const float d = (float)((double)R + (double)r * std::cos((double)psi));
            CVertex &v = Vertices[j * n + i];
            v.Stok.Init(d * cp, DSin(r, psi), d * sp);
            v.Map.Init((float)j / (float)m, (float)i / n);
            v.SetDiffuse(1, 1, 1, 1);
        }
    }
    for (int j = 0; j < m; j++)
        for (int i = 0; i < n; i++) {
            // Both directions wrap, so no vertex is repeated: with n = 4 and m = 6 the last quad
            // is 23, 20, 0, 3 on faces 46 and 47.
            const int j1 = (int)((j + 1) % m), i1 = (i + 1) % n;
            Carre(2 * (j * n + i), j * n + i, j * n + i1, j1 * n + i1, j1 * n + i);
        }
    FinishA(this);
}
