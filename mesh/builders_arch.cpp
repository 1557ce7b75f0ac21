// Architectural builders: beams bent through half a turn (arcs), flights of
// stairs, straight or winding, and tunnel sections.
#include "mesh/builders_internal.h"

#include <cmath>

using namespace builders;

namespace {

const float kPi = 3.1415927f;

// The beam of rectangular section r <= radius <= R, -w <= z <= w, swept
// through the lower half circle, walls with vertices of their own; moved
// up by lift.
void ArcBeam(CObject3D *o, float r, float R, float w, float lift, int n) {
    // Sizes are worked out in 64 bits so that a large n cannot overflow before Begin sees it. The
    // n + 1 rings of 8 vertices and two end sections of 4 make 8 n + 16; four walls of two faces
    // per segment and two end quads make 8 n + 4. For n = 2 that is 32 vertices and 20 faces. An n
    // below 1 never reaches Begin or the divisions by n.
    if (n < 1 || !Begin(o, 8 * (int64_t)n + 16, 8 * (int64_t)n + 4)) {
        Empty(o);
        return;
    }
    for (int i = 0; i <= n; i++) {
        // The angle runs from -pi to 0, so the sines are negative and the beam hangs below its
        // centre: n = 2 gives -pi, -pi/2 and 0, with t = 0, 0.5 and 1.
        const float t = (float)i / n, a = i * kPi / n - kPi;
        const float c = (float)std::cos((double)a), s = (float)std::sin((double)a);
        CVertex *v = &o->Vertices[8 * i];
        v[0].Stok.Init(r * c, r * s, -w);
        v[1].Stok.Init(r * c, r * s, w);
        v[2].Stok.Init(R * c, R * s, -w);
        v[3].Stok.Init(R * c, R * s, w);
        v[0].Map.Init(t, 0.5f);
        v[1].Map.Init(t, 0);
        v[2].Map.Init(t, 0.5f);
        v[3].Map.Init(t, 1);
        // Places 0 to 3 serve the inner and outer walls, 4 to 7 the two flat sides. The copy must
        // follow the position and Map writes above, since it takes both.
        for (int k = 0; k < 4; k++) v[4 + k] = v[k];
    }
    // The two end sections; the start uses the cosine and sine of 180
    // degrees as the double-precision functions give them.
    const float ex = (float)-0.9999999999999962, ey = (float)8.742278000372475e-08;
    // The end sections start right after the n + 1 rings, at 8 (n + 1).
    CVertex *e = &o->Vertices[8 * n + 8];
    e[0].Stok.Init(ex * r, ey * r, -w);
    e[1].Stok.Init(ex * r, ey * r, w);
    e[2].Stok.Init(ex * R, ey * R, -w);
    e[3].Stok.Init(ex * R, ey * R, w);
    e[4].Stok.Init(r, 0, -w);
    e[5].Stok.Init(r, 0, w);
    e[6].Stok.Init(R, 0, -w);
    e[7].Stok.Init(R, 0, w);
    // The lift is applied once everything is placed, so rings and end sections rise together and
    // stay joined.
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok.y += lift;
    for (int i = 0; i < n; i++) {
        const int b = 8 * i;
        o->Carre(8 * i, b, b + 8, b + 9, b + 1);
        o->Carre(8 * i + 2, b + 3, b + 11, b + 10, b + 2);
        o->Carre(8 * i + 4, b + 5, b + 13, b + 15, b + 7);
        o->Carre(8 * i + 6, b + 6, b + 14, b + 12, b + 4);
    }
    // Both end sections face up, but the radius grows towards -x at the start and towards +x at
    // the end. The second quad therefore lists its corners the other way round to keep the same
    // facing.
    o->Carre(8 * n, 8 * n + 8, 8 * n + 9, 8 * n + 11, 8 * n + 10);
    o->Carre(8 * n + 2, 8 * n + 14, 8 * n + 15, 8 * n + 13, 8 * n + 12);
    FinishA(o);
}

}  // namespace

// The beam is w thick along the radius but 2 w deep in z. The lift puts the middle of the section
// at y = 0 at the lowest point: r = 2 and w = 1 give R = 3 and a lift of 2.5, so the bottom spans
// y = -0.5 to 0.5.
void CObject3D::Arc(float r, float w, int n) { ArcBeam(this, r, r + w, w, r + w / 2, n); }

// With the outer radius given separately, the radial thickness is R - r, while w remains the half
// depth in z.
void CObject3D::Arc1(float r, float R, float w, int n) { ArcBeam(this, r, R, w, r + w / 2, n); }

// Gives the shape of Arc with 4 vertices per ring instead of 8: walls and end sections share them,
// which makes 4 (n + 1) vertices for the same 8 n + 4 faces. A vertex therefore has a single Map
// value for all the faces that meet there.
void CObject3D::Arc0(float r, float w, int n) {
    if (n < 1 || !Begin(this, 4 * (int64_t)n + 4, 8 * (int64_t)n + 4)) {
        Empty(this);
        return;
    }
    const float R = r + w;
    for (int i = 0; i <= n; i++) {
        const float t = (float)i / n, a = i * kPi / n - kPi;
        const float c = (float)std::cos((double)a), s = (float)std::sin((double)a);
        CVertex *v = &Vertices[4 * i];
        v[0].Stok.Init(r * c, r * s, -w);
        v[1].Stok.Init(r * c, r * s, w);
        v[2].Stok.Init(R * c, R * s, -w);
        v[3].Stok.Init(R * c, R * s, w);
        v[0].Map.Init(t, 0.5f);
        v[1].Map.Init(t, 0);
        v[2].Map.Init(t, 0.5f);
        v[3].Map.Init(t, 1);
    }
    for (int i = 0; i < nVertices; i++) Vertices[i].Stok.y += r + w / 2;
    for (int i = 0; i < n; i++) {
        const int b = 4 * i;
        Carre(8 * i, b, b + 4, b + 5, b + 1);
        Carre(8 * i + 2, b + 3, b + 7, b + 6, b + 2);
        Carre(8 * i + 4, b + 1, b + 5, b + 7, b + 3);
        Carre(8 * i + 6, b + 2, b + 6, b + 4, b);
    }
    // The end quads reuse the first ring (0 to 3) and the last one (from 4 n), so no vertices are
    // added for them.
    Carre(8 * n, 0, 1, 3, 2);
    Carre(8 * n + 2, 4 * n + 2, 4 * n + 3, 4 * n + 1, 4 * n);
    FinishA(this);
}

namespace {

// Positions of a flight of stairs: step boundary k, height y, outer or
// inner side.
struct Flight {
    float L, T, W, h, rho, a;
    int n;

    // Underside and top of the slab at level k, T apart and centred on k h. The top of step k is
    // flat at yt(k), while its underside slopes from yb(k) to yb(k + 1).
    float yb(int k) const { return k * h - T / 2; }
    float yt(int k) const { return k * h + T / 2; }
    CVector P(int k, float y, bool outer) const {
        CVector p;
        // A rho of zero or less selects the straight flight: it advances along x by L / n per step
        // and ignores the angle. Otherwise the boundaries turn about the y axis at rho plus or
        // minus W / 2, and L is not used.
        if (rho <= 0) {
            p.Init(k * L / n, y, outer ? W / 2 : -W / 2);
        } else {
            const float rr = outer ? rho + W / 2 : rho - W / 2, ka = k * a;
            p.Init(DSin(rr, ka), y, DCos(rr, ka));
        }
        return p;
    }
};

const bool kOuter = true, kInner = false;

// Step 0 of both flights: vertices 0 to 19, faces 0 to 9.
void FirstStep(CObject3D *o, const Flight &s) {
    // Step 0 has no riser from an earlier step, so it is built apart: a front quad, two four-sided
    // sides, the underside and the tread. Escalier2 refers to vertices 6, 7, 10, 11, 14 and 15 by
    // number, so this layout must not be changed alone.
    CVertex *v = o->Vertices;
    const float T = s.T;
    v[0].Stok = s.P(0, -T / 2, kOuter);
    v[1].Stok = s.P(0, T / 2, kOuter);
    v[2].Stok = s.P(0, -T / 2, kInner);
    v[3].Stok = s.P(0, T / 2, kInner);
    o->Carre2(0, 1, 3, 2, 0);
    v[4].Stok = s.P(0, -T / 2, kInner);
    v[5].Stok = s.P(0, T / 2, kInner);
    v[6].Stok = s.P(1, T / 2, kInner);
    v[7].Stok = s.P(1, s.yb(1), kInner);
    o->Carre2(2, 4, 5, 6, 7);
    v[8].Stok = s.P(0, -T / 2, kOuter);
    v[9].Stok = s.P(0, T / 2, kOuter);
    v[10].Stok = s.P(1, T / 2, kOuter);
    v[11].Stok = s.P(1, s.yb(1), kOuter);
    o->Carre2(4, 11, 10, 9, 8);
    v[12].Stok = s.P(0, -T / 2, kOuter);
    v[13].Stok = s.P(0, -T / 2, kInner);
    v[14].Stok = s.P(1, s.yb(1), kInner);
    v[15].Stok = s.P(1, s.yb(1), kOuter);
    o->Carre2(6, 12, 13, 14, 15);
    v[16].Stok = s.P(0, T / 2, kOuter);
    v[17].Stok = s.P(1, T / 2, kOuter);
    v[18].Stok = s.P(1, T / 2, kInner);
    v[19].Stok = s.P(0, T / 2, kInner);
    o->Carre2(8, 16, 17, 18, 19);
}

// The five side positions of step st from vertex b on.
void SidePentagon(CVertex *v, const Flight &s, int st, bool outer) {
    // The second point lies at the height of the previous tread, so that the side has a corner
    // where that tread meets the riser. With h = 1 and T = 1.5, step 1 gets the heights 0.25,
    // 0.75, 1.75, 1.75 and 1.25.
    v[0].Stok = s.P(st, s.yb(st), outer);
    v[1].Stok = s.P(st, s.yt(st - 1), outer);
    v[2].Stok = s.P(st, s.yt(st), outer);
    v[3].Stok = s.P(st + 1, s.yt(st), outer);
    v[4].Stok = s.P(st + 1, s.yb(st + 1), outer);
}

void Tread(CObject3D *o, const Flight &s, int st, int b, int f) {
    CVertex *v = &o->Vertices[b];
    v[0].Stok = s.P(st, s.yt(st), kOuter);
    v[1].Stok = s.P(st + 1, s.yt(st), kOuter);
    v[2].Stok = s.P(st + 1, s.yt(st), kInner);
    v[3].Stok = s.P(st, s.yt(st), kInner);
    o->Carre2(f, b, b + 1, b + 2, b + 3);
}

void Riser(CObject3D *o, const Flight &s, int st, int b, int f) {
    CVertex *v = &o->Vertices[b];
    v[0].Stok = s.P(st, s.yt(st - 1), kInner);
    v[1].Stok = s.P(st, s.yt(st), kInner);
    v[2].Stok = s.P(st, s.yt(st), kOuter);
    v[3].Stok = s.P(st, s.yt(st - 1), kOuter);
    o->Carre2(f, b + 3, b + 2, b + 1, b);
}

// Closes the high end of the flight at boundary n. There is no step n, so the quad stops at the
// last tread, yt(n - 1), and is T - h high. It starts on the outer side where Riser starts on the
// inner one, which makes it face the opposite way.
void EndQuad(CObject3D *o, const Flight &s, int b, int f) {
    CVertex *v = &o->Vertices[b];
    const int n = s.n;
    v[0].Stok = s.P(n, s.yb(n), kOuter);
    v[1].Stok = s.P(n, s.yt(n - 1), kOuter);
    v[2].Stok = s.P(n, s.yt(n - 1), kInner);
    v[3].Stok = s.P(n, s.yb(n), kInner);
    o->Carre2(f, b + 3, b + 2, b + 1, b);
}

void Corners4(CObject3D *o, int a, int b, int c, int d) {
    o->Vertices[a].Map.Init(0, 0);
    o->Vertices[b].Map.Init(1, 0);
    o->Vertices[c].Map.Init(1, 1);
    o->Vertices[d].Map.Init(0, 1);
}

bool BeginFlight(CObject3D *o, Flight &s, float L, float T, float W, float H, int n, float rho,
                 float alpha, int64_t nv, int64_t nf) {
    // At least two steps are needed, because the rise below divides by n - 1.
    if (n < 2 || !Begin(o, nv, nf)) {
        Empty(o);
        return false;
    }
    s.L = L;
    s.T = T;
    s.W = W;
    // The n treads have n - 1 rises between them, so H is the height from the first tread to the
    // last: H = 3 and n = 4 give h = 1.
    s.h = H / (n - 1);
    s.rho = rho;
    // Converts degrees to radians; alpha is the turn of one step, not of the whole flight.
    s.a = alpha * 0.017453292f;
    s.n = n;
    return true;
}

}  // namespace

// Steps share no vertices here. Step 0 takes 20 vertices and 10 faces, each later step 22 and 12,
// and the end quad 4 and 2, which gives the totals 22 n + 2 and 12 n.
void CObject3D::Escalier(float L, float T, float W, float H, int n, float rho, float alpha) {
    Flight s;
    if (!BeginFlight(this, s, L, T, W, H, n, rho, alpha, 22 * (int64_t)n + 2, 12 * (int64_t)n)) return;
    FirstStep(this, s);
    int B = 0;
    for (int st = 1; st <= n - 1; st++) {
        B = 22 * (st - 1) + 20;
        const int f = 12 * (st - 1) + 10;
        CVertex *v = &Vertices[B];
        v[0].Stok = s.P(st, s.yb(st), kOuter);
        v[1].Stok = s.P(st, s.yb(st), kInner);
        v[2].Stok = s.P(st + 1, s.yb(st + 1), kInner);
        v[3].Stok = s.P(st + 1, s.yb(st + 1), kOuter);
        Carre2(f, B, B + 1, B + 2, B + 3);
        Tread(this, s, st, B + 4, f + 2);
        SidePentagon(&Vertices[B + 8], s, st, kInner);
        // The pentagon is cut into a lower quad (two triangles) and the triangle above it that
        // reaches the top of the riser. The outer side below uses the reverse order to face
        // outwards.
        Triangle(f + 4, B + 8, B + 9, B + 11);
        Triangle(f + 5, B + 8, B + 11, B + 12);
        Triangle(f + 6, B + 9, B + 10, B + 11);
        Corners4(this, B + 8, B + 9, B + 11, B + 12);
        SidePentagon(&Vertices[B + 13], s, st, kOuter);
        Triangle(f + 7, B + 17, B + 16, B + 14);
        Triangle(f + 8, B + 17, B + 14, B + 13);
        Triangle(f + 9, B + 16, B + 15, B + 14);
        Corners4(this, B + 17, B + 16, B + 14, B + 13);
        Riser(this, s, st, B + 18, f + 10);
    }
    // B still holds the start of the last step, the loop having run at least once since n >= 2; B
    // + 22 is the first vertex after it.
    EndQuad(this, s, B + 22, 12 * n - 2);
    FinishA(this);
}

// Like Escalier, but underside and sides are joined to the previous step's vertices. The underside
// then needs two new vertices instead of four, so a step takes 20 and the total is 20 n + 4.
void CObject3D::Escalier2(float L, float T, float W, float H, int n, float rho, float alpha) {
    Flight s;
    if (!BeginFlight(this, s, L, T, W, H, n, rho, alpha, 20 * (int64_t)n + 4, 12 * (int64_t)n)) return;
    FirstStep(this, s);
    int B = 0;
    for (int st = 1; st <= n - 1; st++) {
        B = 20 * st;
        const int p = 20 * (st - 1), f = 12 * (st - 1) + 10;
        // The previous step's vertices this one joins; step 0 holds them
        // at other places.
        const int under0 = st == 1 ? 14 : p, under1 = st == 1 ? 15 : p + 1;
        // These are the previous side's far corners, at its tread and at its underside. They
        // coincide with the first two side positions of this step, and the side faces below use
        // them in place of those two.
        const int in9 = st == 1 ? 6 : p + 9, in10 = st == 1 ? 7 : p + 10;
        const int out14 = st == 1 ? 10 : p + 14, out15 = st == 1 ? 11 : p + 15;
        CVertex *v = &Vertices[B];
        v[0].Stok = s.P(st + 1, s.yb(st + 1), kInner);
        v[1].Stok = s.P(st + 1, s.yb(st + 1), kOuter);
        Carre2(f, under1, under0, B, B + 1);
        Tread(this, s, st, B + 2, f + 2);
        SidePentagon(&Vertices[B + 6], s, st, kInner);
        Carre2(f + 4, in10, in9, B + 9, B + 10);
        Triangle(f + 6, in9, B + 8, B + 9);
        SidePentagon(&Vertices[B + 11], s, st, kOuter);
        Carre2(f + 7, B + 15, B + 14, out14, out15);
        Triangle(f + 9, B + 14, B + 13, out14);
        Riser(this, s, st, B + 16, f + 10);
    }
    EndQuad(this, s, B + 20, 12 * n - 2);
    FinishA(this);
}

namespace {

// Profile points of the tunnels: 0 = (w/2, h/2), last = (-w/2, h/2), the
// arch between them at angles (k - 1) pi / div.
void Profile(float w, float h, int m, int div, float *px, float *py) {
    // Height of the arch's centre. The arch hangs down from it by w / 2, and the flat side of the
    // outline lies at h / 2: w = 2 and h = 3 give a centre at -0.3 and a lowest point at -1.3.
    const float c = (h - w / 2) * -0.9f + h / 2;
    px[0] = w / 2;
    py[0] = h / 2;
    px[m - 1] = -w / 2;
    py[m - 1] = h / 2;
    for (int k = 1; k <= m - 2; k++) {
        // The arch closes only if div is m - 3, so that k = m - 2 reaches pi; both callers pass
        // that value.
        const float a = (k - 1) * kPi / div;
        px[k] = DCos(w / 2, a);
        py[k] = c - DSin(w / 2, a);
    }
}

// Ends and walls of a tunnel of m profile points; the walls start at
// face wall.
void TunnelVertices(CObject3D *o, float w, float h, float d, int m, const float *px,
                    const float *py, int wall) {
    for (int k = 0; k < m; k++) {
        const float u = (px[k] + w / 2) / w, v = (py[k] + (h - w / 2) * 0.45f + w / 2) / h;
        o->Vertices[k].Stok.Init(px[k], py[k], -d / 2);
        o->Vertices[m + k].Stok.Init(px[k], py[k], d / 2);
        o->Vertices[k].Map.Init(u, v);
        o->Vertices[m + k].Map.Init(u, v);
    }
    for (int k = 0; k < m; k++) {
        // Wall vertices follow the 2 m end vertices, four per wall. The modulo makes the last wall
        // join point m - 1 to point 0, closing the flat side.
        const int q = 2 * m + 4 * k, k1 = (k + 1) % m;
        CVertex *v = &o->Vertices[q];
        v[0].Stok.Init(px[k], py[k], -d / 2);
        v[1].Stok.Init(px[k1], py[k1], -d / 2);
        v[2].Stok.Init(px[k1], py[k1], d / 2);
        v[3].Stok.Init(px[k], py[k], d / 2);
        o->Carre2(wall + 2 * k, q + 3, q + 2, q + 1, q);
    }
}

}  // namespace

// The ends take 4 n faces and the 2 n + 2 walls take 4 n + 4.
void CObject3D::Tunnel(float w, float h, float d, int n) {
    const int64_t m = 2 * (int64_t)n + 2;
    if (n < 1 || !Begin(this, 6 * m, 8 * (int64_t)n + 4)) {
        Empty(this);
        return;
    }
    float *px = new float[m], *py = new float[m];
    Profile(w, h, (int)m, 2 * n - 1, px, py);
    const int M = (int)m;
    for (int i = 0; i < n; i++) {
        // Each end is a strip of quads between points paired from both sides: n = 2 gives 0, 1, 4,
        // 5 and then 1, 2, 3, 4. The other end, offset by M, is wound in reverse.
        Carre(4 * i, i, i + 1, 2 * n - i, 2 * n + 1 - i);
        Carre(4 * i + 2, M + 2 * n + 1 - i, M + 2 * n - i, M + i + 1, M + i);
    }
    TunnelVertices(this, w, h, d, M, px, py, 4 * n);
    delete[] px;
    delete[] py;
    FinishA(this);
}

void CObject3D::Tunnel2(float w, float h, float d, int n) {
    const int64_t m = (int64_t)n + 1;
    // With n = 2 the arch would have zero divisions and its angle would be 0 / 0, hence the
    // minimum of 3.
    if (n < 3 || !Begin(this, 6 * m, 4 * (int64_t)n)) {
        Empty(this);
        return;
    }
    float *px = new float[m], *py = new float[m];
    Profile(w, h, (int)m, n - 2, px, py);
    const int M = (int)m;
    for (int i = 0; i <= n - 2; i++) {
        // The ends are fans from point 0, n - 1 triangles each, so the walls start at face 2 n -
        // 2.
        Triangle(2 * i, 0, i + 1, i + 2);
        Triangle(2 * i + 1, M, M + i + 2, M + i + 1);
    }
    TunnelVertices(this, w, h, d, M, px, py, 2 * n - 2);
    delete[] px;
    delete[] py;
    FinishA(this);
}
