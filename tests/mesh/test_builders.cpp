// Primitive builders, arcs, stairs and tunnels: one table over every
// builder (counts from the formulas, facing, closedness and Euler
// characteristic after welding, enclosed volume against the polygon
// formulas, normals by finish), then the listed positions, normals and
// texture coordinates of each family, the counts below the minimum, and the
// horn's random last ring.
#include "closed_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

using meshcheck::Area;
using meshcheck::SignedVolume;
using meshcheck::Weld;

const double kPi = 3.14159265358979323846;

void ExpectMap(const CVector2 &a, float u, float v, float tol, const std::string &what = "") {
    EXPECT_NEAR(a.x, u, tol) << what;
    EXPECT_NEAR(a.y, v, tol) << what;
}

// Area of the regular n-gon of circumradius r.
double Ngon(int n, double r) { return 0.5 * n * r * r * std::sin(2 * kPi / n); }

// Polyhedral sphere of aligned rings at latitudes k pi / n: a stack of
// frustums of regular n-gon pyramids.
double SphereVolume(double R, int n) {
    // At the poles the ring area is 0 and the frustum formula turns into that of a pyramid, so the
    // two ends need no case of their own. For R = 1 and n = 4 the ring areas are 0, 1, 2, 1, 0 and
    // the sum is about 2.276, well under the 4.19 of the round sphere.
    double v = 0;
    for (int k = 0; k < n; k++) {
        const double a0 = k * kPi / n, a1 = (k + 1) * kPi / n;
        const double A0 = Ngon(n, R * std::sin(a0)), A1 = Ngon(n, R * std::sin(a1));
        const double h = R * (std::cos(a0) - std::cos(a1));
        v += h / 3 * (A0 + A1 + std::sqrt(A0 * A1));
    }
    return v;
}

// A planar region of m sides revolved through m straight segments: the
// wedges add up to m sin(2 pi / m) times the region's first moment about
// the axis (for a region centred at distance d: area times d).
double RevolvedVolume(int segments, double turn, double area, double d) {
    // With a full turn and many segments this tends to 2 pi * area * d, the volume of the round
    // solid. With few segments the difference counts: 6 segments give 6 * sin(60 degrees) = 5.196
    // in place of 6.283.
    return segments * std::sin(turn / segments) * area * d;
}

double Shoelace(const std::vector<double> &x, const std::vector<double> &y) {
    // The index wraps round, so the last point is joined to the first and callers do not repeat
    // it. The sign left by the direction of travel is dropped at the end. The outline must not
    // cross itself, or parts of it would cancel.
    double a = 0;
    for (size_t i = 0; i < x.size(); i++) {
        const size_t j = (i + 1) % x.size();
        a += x[i] * y[j] - x[j] * y[i];
    }
    return std::fabs(a) / 2;
}

// The tunnel profile: m points, the arch between the two top corners at
// angles (k - 1) pi / div.
double TunnelArea(double w, double h, int m, int div) {
    std::vector<double> x((size_t)m), y((size_t)m);
    // c is the height of the arch's centre. With w = 1 and h = 1 it is 0.5 * -0.9 + 0.5 = 0.05,
    // the value the tunnel test lists. Callers pass m and div so that m - 3 equals div; the last
    // arch point, k = m - 2, then falls at angle pi.
    const double c = (h - w / 2) * -0.9 + h / 2;
    x[0] = w / 2;
    y[0] = h / 2;
    x[(size_t)m - 1] = -w / 2;
    y[(size_t)m - 1] = h / 2;
    for (int k = 1; k <= m - 2; k++) {
        const double a = (k - 1) * kPi / div;
        x[(size_t)k] = w / 2 * std::cos(a);
        y[(size_t)k] = c - w / 2 * std::sin(a);
    }
    return Shoelace(x, y);
}

// The side outline of a straight flight: front, treads and risers, end,
// then the straight underside back to the start.
double FlightSideArea(double L, double T, double H, int n) {
    // n treads have n - 1 rises between them. For L = 3, T = 2.5, H = 2 and n = 2 the rise is 2
    // and the outline runs (0, -1.25), (0, 1.25), (1.5, 1.25), (1.5, 3.25), (3, 3.25), (3, 2.75),
    // an area of 4.5. The end wall is T - h high, so a slab thinner than a rise would make the
    // outline cross itself.
    const double h = H / (n - 1);
    std::vector<double> x, y;
    auto at = [&](int k, double yy) {
        x.push_back(k * L / n);
        y.push_back(yy);
    };
    at(0, -T / 2);
    at(0, T / 2);
    for (int k = 1; k <= n; k++) {
        at(k, (k - 1) * h + T / 2);
        if (k < n) at(k, k * h + T / 2);
    }
    at(n, n * h - T / 2);
    return Shoelace(x, y);
}

// One row of the builder table: how to make the mesh and what CheckShape must find. nv and nf are
// the raw counts, with seam and per-side copies included, while closed and euler speak of the mesh
// after welding.
struct Shape {
    std::string name;
    std::function<void(CObject3D &)> build;
    int nv, nf;
    // Only 'D' changes what CheckShape does: such a mesh must come without normals and face
    // pointers. The other letters go through the same normal checks.
    char finish;     // 'A', 'B', 'C' or 'D'
    int facing;      // +1 out, -1 in
    bool closed;     // after welding coincident positions
    int euler;       // of the welded closed mesh
    double volume;   // enclosed volume (unsigned); NaN: not checked
    // For a closed shape this is not read, and kRadial merely fills the place. For Grid(4, 6, 3)
    // it is (0, 24, 0), the area 4 * 6 along the side the faces look to.
    CVector axis;    // open shapes: facing by the area vector along it, or
                     // radially about z when it is zero
};

const double NaN = std::nan("");
const CVector kRadial = {0, 0, 0};

// The lambdas run after this function has returned, so those that use r, h, n or the stair sizes
// capture them by value. Counts and volumes are worked out here without asking the builders, so a
// change in a builder's layout shows up as a difference.
std::vector<Shape> Shapes() {
    const float r = 0.75f, h = 2.0f;
    // The flat rows carry the mesh's area as the length of axis: Plane(1.5) is a square of side 3
    // and so 9, EquiTriangle(2) a triangle of circumradius 2 and so 3 * sqrt(3). Bone(1.5) is two
    // pyramids of height 1.5 over a square of side 1.5, which gives 2 * 1.5 * 1.5 * 1.5 / 3 =
    // 2.25.
    std::vector<Shape> s = {
        {"Cube", [](CObject3D &o) { o.Cube(2, 3, 4); }, 8, 12, 'A', 1, true, 2, 24, kRadial},
        {"CubeWorld", [](CObject3D &o) { o.CubeWorld(-1, 0, 1, 2, 2, 5); }, 8, 12, 'A', 1, true, 2, 24, kRadial},
        {"Cube2", [](CObject3D &o) { o.Cube2(1, 2, 3); }, 24, 12, 'A', 1, true, 2, 6, kRadial},
        {"Cube2i", [](CObject3D &o) { o.Cube2i(1, 2, 3); }, 24, 12, 'A', -1, true, 2, 6, kRadial},
        {"Grid", [](CObject3D &o) { o.Grid(4, 6, 3); }, 16, 18, 'A', 1, false, 0, NaN, V(0, 24, 0)},
        {"Plane", [](CObject3D &o) { o.Plane(1.5f); }, 4, 2, 'B', 1, false, 0, NaN, V(0, -9, 0)},
        {"EquiTriangle", [](CObject3D &o) { o.EquiTriangle(2); }, 3, 1, 'B', 1, false, 0, NaN,
         V(0, (float)(3 * std::sqrt(3.0)), 0)},
        {"Prism", [=](CObject3D &o) { o.Prism(r, h); }, 12, 8, 'A', -1, true, 2, 1.5 * 0.8660254 * r * r * h,
         kRadial},
        {"Bone", [](CObject3D &o) { o.Bone(1.5f); }, 6, 8, 'A', 1, true, 2, 2 * 1.5 * 1.5 * 1.5 / 3, kRadial},
    };
    for (int n : {3, 4, 7, 16}) {
        const std::string N = "/" + std::to_string(n);
        const double A = Ngon(n, r);
        // The rim is stored twice, once for the mantle and once for the base, which with the apex
        // and the base centre makes 2n + 2 vertices.
        s.push_back({"Cone" + N, [=](CObject3D &o) { o.Cone(h, r, n); }, 2 * n + 2, 2 * n, 'A', 1, true, 2,
                     A * h / 3, kRadial});
        s.push_back({"Cylindre" + N, [=](CObject3D &o) { o.Cylindre(h, r, n); }, 4 * n + 6, 4 * n, 'A', 1,
                     true, 2, A * h, kRadial});
        // The mantle takes 2n faces and a cap without a centre vertex n - 2, so 2n + 2(n - 2) = 4n
        // - 4. Cylindre2pair has two more vertices for the cap centres and n faces in a cap, hence
        // 4n.
        s.push_back({"Cylindre2" + N, [=](CObject3D &o) { o.Cylindre2(h, r, n); }, 6 * n, 4 * n - 4, 'A', -1,
                     true, 2, A * h, kRadial});
        s.push_back({"Cylindre2pair" + N, [=](CObject3D &o) { o.Cylindre2pair(h, r, n); }, 6 * n + 2, 4 * n,
                     'A', -1, true, 2, A * h, kRadial});
        s.push_back({"Cylindre3" + N, [=](CObject3D &o) { o.Cylindre3(h, r, 0.5f, n); }, 2 * n + 2, 2 * n,
                     'A', 1, false, 0, NaN, kRadial});
        s.push_back({"Cylindre3void" + N, [=](CObject3D &o) { o.Cylindre3void(h, r, 0.5f, n); }, 2 * n + 2,
                     2 * n, 'D', 1, false, 0, NaN, kRadial});
        // The shaft takes 0.8 of the length. The head is a pyramid over the remaining 0.2 with
        // twice the radius, hence four times the base area A.
        s.push_back({"Arrow" + N, [=](CObject3D &o) { o.Arrow(h, r, n); }, 4 * n + 1, 8 * n - 2, 'B', 1, true,
                     2, A * 0.8 * h + 4 * A * 0.2 * h / 3, kRadial});
        s.push_back({"CorDeChasse" + N, [=](CObject3D &o) { o.CorDeChasse(h, r, 0.5f, n); }, 4 * n + 4,
                     6 * n, 'A', 1, false, 0, NaN, kRadial});
        s.push_back({"CorDeChassevoid" + N, [=](CObject3D &o) { o.CorDeChassevoid(h, r, 0.5f, n); },
                     4 * n + 4, 6 * n, 'D', 1, false, 0, NaN, kRadial});
        const int m = 3 * n / 2;
        // m comes from an integer division, so n = 3 gives 4 segments and n = 7 gives 10. A
        // triangulated torus has 3mn edges, and mn - 3mn + 2mn = 0 is why its Euler number differs
        // from the 2 of the other closed rows.
        s.push_back({"Tore" + N, [=](CObject3D &o) { o.Tore(2, r, n); }, m * n, 2 * m * n, 'A', -1, true, 0,
                     RevolvedVolume(m, 2 * kPi, A, 2), kRadial});
        s.push_back({"Sphere" + N, [=](CObject3D &o) { o.Sphere(1.5f, n); }, n * (n - 1) + 2, 2 * n * (n - 1),
                     'A', 1, true, 2, SphereVolume(1.5, n), kRadial});
        // The open spheres have one more position in a ring than Sphere, the copy that closes the
        // seam: n = 4 gives 3 * 5 + 2 = 17 vertices where Sphere has 3 * 4 + 2 = 14.
        const int nvo = (n - 1) * (n + 1) + 2;
        s.push_back({"OpenSphere" + N, [=](CObject3D &o) { o.OpenSphere(1.5f, n); }, nvo, 2 * n * (n - 1), 'A',
                     -1, true, 2, SphereVolume(1.5, n), kRadial});
        s.push_back({"OpenSphereTri" + N, [=](CObject3D &o) { o.OpenSphereTri(1.5f, n); }, nvo,
                     2 * n * (n - 1), 'A', -1, true, 2, NaN, kRadial});
        // Odd positions are turned by a quarter step, so only an even count
        // brings the seam back onto the first position.
        if (n % 2 == 0) s.push_back({"OpenSphere2" + N, [=](CObject3D &o) { o.OpenSphere2(1.5f, n); }, nvo, 2 * n * (n - 1),
                     'C', -1, true, 2, NaN, kRadial});
        if (n % 2 == 0) s.push_back({"OpenSphere2/mode1" + N, [=](CObject3D &o) { o.OpenSphere2(1.5f, n, 1); }, nvo,
                     2 * n * (n - 1), 'C', -1, true, 2, NaN, kRadial});
    }
    for (int n : {2, 3, 5, 12}) {
        const std::string N = "/" + std::to_string(n);
        // The beam's section is 2 * 0.5 wide and runs from radius 1 to 1.5, so its first moment is
        // 1 * (2.25 - 1) / 2 = 0.625. The half turn in n segments multiplies this by n * sin(pi /
        // n), which is 2 for n = 2 and comes near pi for large n.
        const double beam = 2 * 0.5 * ((1.5 * 1.5 - 1.0) / 2);  // section first moment, R = 1.5, r = 1
        s.push_back({"Arc" + N, [=](CObject3D &o) { o.Arc(1, 0.5f, n); }, 8 * n + 16, 8 * n + 4, 'A', 1, true,
                     2, n * std::sin(kPi / n) * beam, kRadial});
        s.push_back({"Arc1" + N, [=](CObject3D &o) { o.Arc1(1, 2, 0.25f, n); }, 8 * n + 16, 8 * n + 4, 'A', 1,
                     true, 2, n * std::sin(kPi / n) * 2 * 0.25 * (4.0 - 1.0) / 2, kRadial});
        // Arc0 shares its vertices, four to a ring, where Arc has eight to a ring and eight more
        // for the two end caps.
        s.push_back({"Arc0" + N, [=](CObject3D &o) { o.Arc0(1, 0.5f, n); }, 4 * n + 4, 8 * n + 4, 'A', 1, true,
                     2, n * std::sin(kPi / n) * beam, kRadial});
    }
    // With m profile points both tunnels have 6m vertices and 4m - 4 faces. Tunnel uses m = 2n + 2
    // and Tunnel2 m = n + 1. Tunnel2 is left out below n = 3, since its arch is divided into n - 2
    // parts and n = 2 would divide by zero in TunnelArea.
    for (int n : {1, 2, 3, 5, 12}) {
        const std::string N = "/" + std::to_string(n);
        s.push_back({"Tunnel" + N, [=](CObject3D &o) { o.Tunnel(1, 1.2f, 2, n); }, 12 * n + 12, 8 * n + 4, 'A',
                     -1, true, 2, 2 * TunnelArea(1, 1.2, 2 * n + 2, 2 * n - 1), kRadial});
        if (n >= 3)
            s.push_back({"Tunnel2" + N, [=](CObject3D &o) { o.Tunnel2(1, 1.2f, 2, n); }, 6 * n + 6, 4 * n, 'A',
                         -1, true, 2, 2 * TunnelArea(1, 1.2, n + 1, n - 2), kRadial});
    }
    for (int n : {2, 3, 6}) {
        const std::string N = "/" + std::to_string(n);
        // A slab thicker than the rise of one step keeps the side outline
        // simple.
        const float L = 3, T = 2.5f, W = 1.25f, H = 2;
        const double side = W * FlightSideArea(L, T, H, n);
        s.push_back({"Escalier" + N, [=](CObject3D &o) { o.Escalier(L, T, W, H, n, 0, 0); }, 22 * n + 2,
                     12 * n, 'A', -1, true, 2, side, kRadial});
        s.push_back({"Escalier2" + N, [=](CObject3D &o) { o.Escalier2(L, T, W, H, n, 0, 0); }, 20 * n + 4,
                     12 * n, 'A', -1, true, 2, side, kRadial});
        s.push_back({"Escalier/winding" + N, [=](CObject3D &o) { o.Escalier(L, T, W, H, n, 2, 20); },
                     22 * n + 2, 12 * n, 'A', -1, true, 2, NaN, kRadial});
        s.push_back({"Escalier2/winding" + N, [=](CObject3D &o) { o.Escalier2(L, T, W, H, n, 2, 20); },
                     20 * n + 4, 12 * n, 'A', -1, true, 2, NaN, kRadial});
    }
    return s;
}

// A collapsed triangle has no direction, so comparing its normal would mean nothing. They do
// occur: the first and last rings of OpenSphere2 lie on the poles. The cross product is twice the
// area, so the limit is an area of 5e-7. Its order, third corner before second, is the one the
// mesh's own normals follow.
bool Degenerate(const CObject3D &o, const CFace &F) {
    const CVector n = (o.Vertices[F.i2].Stok - o.Vertices[F.i0].Stok) ^
                      (o.Vertices[F.i1].Stok - o.Vertices[F.i0].Stok);
    return n.Norme() < 1e-6f;
}

void CheckShape(const Shape &s) {
    SCOPED_TRACE(s.name);
    CObject3D o;
    s.build(o);
    ASSERT_EQ(o.nVertices, s.nv);
    ASSERT_EQ(o.nFaces, s.nf);
    EXPECT_STREQ(o.Name, "OBJ");
    EXPECT_EQ(o.Env, 0);
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        // The range check has to come before the geometry, because the steps below use these
        // indices to reach vertices. ASSERT leaves the function at the first bad face.
        ASSERT_TRUE(F.i0 >= 0 && F.i0 < o.nVertices && F.i1 >= 0 && F.i1 < o.nVertices && F.i2 >= 0 &&
                    F.i2 < o.nVertices)
            << "face " << f;
    }

    // Facing.
    if (s.closed) {
        // On a closed mesh the sign of the volume tells the facing of the mesh as a whole,
        // wherever the origin lies; positive means the faces look outward.
        const double vol = SignedVolume(o);
        EXPECT_EQ(vol > 0 ? 1 : -1, s.facing) << "volume " << vol;
        if (!std::isnan(s.volume)) {
            EXPECT_NEAR(std::fabs(vol), s.volume, 2e-5 * s.volume + 1e-6);
        }
        // Without welding, seam and per-side copies would leave open edges. Cube2 comes with 24
        // vertices and welds to 8, and 8 - 18 + 12 = 2.
        const meshcheck::Welded w = Weld(o, 1e-4f);
        EXPECT_TRUE(w.Closed());
        EXPECT_EQ(w.Euler(), s.euler);
    } else if (s.axis.Norme2() > 0) {
        // Area vectors of faces that look opposite ways cancel, so the sum reaches the expected
        // length only when the faces of the flat piece look the same way.
        CVector sum;
        Area(o, &sum);
        ExpectVec(sum * (float)s.facing, s.axis, 1e-4f);
    } else {
        // Round open shapes about z: every face leans away from the axis.
        for (int f = 0; f < o.nFaces; f++) {
            const CFace &F = o.Faces[f];
            if (Degenerate(o, F)) continue;
            const CVector c = (o.Vertices[F.i0].Stok + o.Vertices[F.i1].Stok + o.Vertices[F.i2].Stok) / 3;
            const CVector n = (o.Vertices[F.i2].Stok - o.Vertices[F.i0].Stok) ^
                              (o.Vertices[F.i1].Stok - o.Vertices[F.i0].Stok);
            // The z parts are left out, because the faces of a tapering band also tilt along the
            // axis. The product in x and y is positive when the face looks away from the axis.
            EXPECT_GT((n.x * c.x + n.y * c.y) * s.facing, 0) << "face " << f;
        }
    }

    // Normals by finish: unit face normals along the face's own cross
    // product and unit normals at every vertex a face uses; none at all for
    // the forms left to the caller.
    if (s.finish == 'D') {
        for (int f = 0; f < o.nFaces; f++) {
            EXPECT_EQ(o.Faces[f].p0, nullptr);
            EXPECT_EQ(o.Faces[f].Norm.Norme2(), 0.0f);
        }
        for (int i = 0; i < o.nVertices; i++) EXPECT_EQ(o.Vertices[i].Norm.Norme2(), 0.0f);
        o.Free();
        return;
    }
    // A vertex counts as used only through a face with area. One that belongs to collapsed faces
    // alone gets no check on its normal.
    std::vector<bool> used((size_t)o.nVertices, false);
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        // Faces hold both indices and pointers, and the pointers must lead into this object's own
        // vertex array.
        EXPECT_EQ(F.p0, &o.Vertices[F.i0]);
        EXPECT_EQ(F.p2, &o.Vertices[F.i2]);
        if (Degenerate(o, F)) continue;
        CVector n = (o.Vertices[F.i2].Stok - o.Vertices[F.i0].Stok) ^
                    (o.Vertices[F.i1].Stok - o.Vertices[F.i0].Stok);
        n.Normalise();
        ExpectVec(F.Norm, n, 1e-3f, "face normal " + std::to_string(f));
        used[(size_t)F.i0] = used[(size_t)F.i1] = used[(size_t)F.i2] = true;
    }
    for (int i = 0; i < o.nVertices; i++)
        if (used[(size_t)i]) {
            EXPECT_NEAR(o.Vertices[i].Norm.Norme(), 1.0f, 1e-3f) << "vertex " << i;
        }
    o.Free();
}

TEST(MeshBuilders, EveryBuilderTable) {
    for (const Shape &s : Shapes()) CheckShape(s);
}

// Below each builder's smallest count, and for counts whose arrays would
// not fit, the mesh is empty and named.
TEST(MeshBuilders, CountsBelowMinimumGiveEmptyMeshes) {
    // The smallest count differs by builder: Cone refuses 0, Arrow 1, and OpenSphere2 and Tunnel2
    // refuse 2. The huge rows stand for sizes no int can count: Grid with 100000 would need 100001
    // * 100001 vertices.
    const std::vector<std::pair<std::string, std::function<void(CObject3D &)>>> cases = {
        {"Grid 0", [](CObject3D &o) { o.Grid(1, 1, 0); }},
        {"Grid -3", [](CObject3D &o) { o.Grid(1, 1, -3); }},
        {"Grid huge", [](CObject3D &o) { o.Grid(1, 1, 100000); }},
        {"Cone 0", [](CObject3D &o) { o.Cone(1, 1, 0); }},
        {"Cylindre 0", [](CObject3D &o) { o.Cylindre(1, 1, 0); }},
        {"Cylindre2 1", [](CObject3D &o) { o.Cylindre2(1, 1, 1); }},
        {"Cylindre2pair -1", [](CObject3D &o) { o.Cylindre2pair(1, 1, -1); }},
        {"Cylindre3 0", [](CObject3D &o) { o.Cylindre3(1, 1, 1, 0); }},
        {"Cylindre3void -2", [](CObject3D &o) { o.Cylindre3void(1, 1, 1, -2); }},
        {"Arrow 1", [](CObject3D &o) { o.Arrow(1, 1, 1); }},
        {"CorDeChasse 0", [](CObject3D &o) { o.CorDeChasse(1, 1, 1, 0); }},
        {"CorDeChassevoid -5", [](CObject3D &o) { o.CorDeChassevoid(1, 1, 1, -5); }},
        {"Tore 0", [](CObject3D &o) { o.Tore(1, 1, 0); }},
        {"Sphere 1", [](CObject3D &o) { o.Sphere(1, 1); }},
        {"Sphere huge", [](CObject3D &o) { o.Sphere(1, 1 << 20); }},
        {"OpenSphere 1", [](CObject3D &o) { o.OpenSphere(1, 1); }},
        {"OpenSphereTri 0", [](CObject3D &o) { o.OpenSphereTri(1, 0); }},
        {"OpenSphere2 2", [](CObject3D &o) { o.OpenSphere2(1, 2); }},
        {"Arc 0", [](CObject3D &o) { o.Arc(1, 1, 0); }},
        {"Arc1 -1", [](CObject3D &o) { o.Arc1(1, 2, 1, -1); }},
        {"Arc0 0", [](CObject3D &o) { o.Arc0(1, 1, 0); }},
        {"Escalier 1", [](CObject3D &o) { o.Escalier(1, 1, 1, 1, 1, 0, 0); }},
        {"Escalier2 0", [](CObject3D &o) { o.Escalier2(1, 1, 1, 1, 0, 0, 0); }},
        {"Tunnel 0", [](CObject3D &o) { o.Tunnel(1, 1, 1, 0); }},
        {"Tunnel2 2", [](CObject3D &o) { o.Tunnel2(1, 1, 1, 2); }},
        {"Tunnel huge", [](CObject3D &o) { o.Tunnel(1, 1, 1, 1 << 30); }},
    };
    for (const auto &c : cases) {
        CObject3D o;
        c.second(o);
        EXPECT_EQ(o.nVertices, 0) << c.first;
        EXPECT_EQ(o.nFaces, 0) << c.first;
        EXPECT_STREQ(o.Name, "OBJ") << c.first;
        o.Free();
    }
}

// One or two sides build what the formulas give, degenerate but whole:
// every face within the vertices, every position finite.
TEST(MeshBuilders, SmallCountsFollowTheFormulas) {
    // The counts are the formulas of Shapes at n = 1 or 2: Arrow 2 gives 4 * 2 + 1 = 9 vertices
    // and 8 * 2 - 2 = 14 faces. Tore 1 has 3 * 1 / 2 = 1 segment of one vertex, so both its faces
    // can only use vertex 0. Facing and volume say little about such flat bodies and are not
    // checked.
    struct Row {
        const char *what;
        std::function<void(CObject3D &)> build;
        int nv, nf;
    };
    const Row rows[] = {
        {"Sphere 2", [](CObject3D &o) { o.Sphere(1, 2); }, 4, 4},
        {"OpenSphere 2", [](CObject3D &o) { o.OpenSphere(1, 2); }, 5, 4},
        {"OpenSphereTri 2", [](CObject3D &o) { o.OpenSphereTri(1, 2); }, 5, 4},
        {"Cone 2", [](CObject3D &o) { o.Cone(1, 1, 2); }, 6, 4},
        {"Cone 1", [](CObject3D &o) { o.Cone(1, 1, 1); }, 4, 2},
        {"Cylindre2pair 2", [](CObject3D &o) { o.Cylindre2pair(1, 1, 2); }, 14, 8},
        {"Cylindre2pair 1", [](CObject3D &o) { o.Cylindre2pair(1, 1, 1); }, 8, 4},
        {"Cylindre 2", [](CObject3D &o) { o.Cylindre(1, 1, 2); }, 14, 8},
        {"Cylindre 1", [](CObject3D &o) { o.Cylindre(1, 1, 1); }, 10, 4},
        {"Cylindre2 2", [](CObject3D &o) { o.Cylindre2(1, 1, 2); }, 12, 4},
        {"Cylindre3 2", [](CObject3D &o) { o.Cylindre3(1, 1, 1, 2); }, 6, 4},
        {"Cylindre3void 1", [](CObject3D &o) { o.Cylindre3void(1, 1, 1, 1); }, 4, 2},
        {"Arrow 2", [](CObject3D &o) { o.Arrow(1, 1, 2); }, 9, 14},
        {"CorDeChasse 2", [](CObject3D &o) { o.CorDeChasse(1, 1, 1, 2); }, 12, 12},
        {"CorDeChassevoid 1", [](CObject3D &o) { o.CorDeChassevoid(1, 1, 1, 1); }, 8, 6},
        {"Tore 2", [](CObject3D &o) { o.Tore(1, 0.5f, 2); }, 6, 12},
        {"Tore 1", [](CObject3D &o) { o.Tore(1, 0.5f, 1); }, 1, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        CObject3D o;
        r.build(o);
        EXPECT_EQ(o.nVertices, r.nv);
        EXPECT_EQ(o.nFaces, r.nf);
        for (int f = 0; f < o.nFaces; f++)
            for (int k : {o.Faces[f].i0, o.Faces[f].i1, o.Faces[f].i2}) {
                EXPECT_GE(k, 0) << f;
                EXPECT_LT(k, o.nVertices) << f;
            }
        for (int i = 0; i < o.nVertices; i++) {
            const CVector &p = o.Vertices[i].Stok;
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
        }
        o.Free();
    }
}

// A builder is run on a new object: on one that holds a mesh it makes new
// arrays and leaves the old ones unreleased (still readable, the caller's
// to free), and leaves position, rotation, morph keys and every other field
// as they were.
TEST(MeshBuilders, BuilderLeavesWhatTheObjectHeld) {
    CObject3D o;
    o.Sphere(1, 8);
    // Cube replaces these pointers, so without the copies the sphere's arrays could be neither
    // checked nor freed.
    CVertex *oldVertices = o.Vertices;
    CFace *oldFaces = o.Faces;
    CShortVertex *key = new CShortVertex[o.nVertices]();
    o.nKeys = 1;
    o.VerticesKeys[0] = key;
    o.Coo.Init(1, 2, 3);
    o.Rot.Init(0, 90, 0);
    o.Env = 2;
    snprintf(o.Name, sizeof(o.Name), "ball");
    o.Cube(1, 1, 1);
    EXPECT_EQ(o.nVertices, 8);
    EXPECT_EQ(o.nFaces, 12);
    EXPECT_NE(o.Vertices, oldVertices);
    EXPECT_STREQ(o.Name, "OBJ");
    EXPECT_EQ(o.Env, 0);
    EXPECT_EQ(o.nKeys, 1);
    EXPECT_EQ(o.VerticesKeys[0], key);
    EXPECT_FLOAT_EQ(o.Coo.y, 2.0f);
    EXPECT_FLOAT_EQ(o.Rot.y, 90.0f);
    EXPECT_FLOAT_EQ(oldVertices[1].Stok.z, 1.0f);  // the north pole, unreleased
    delete[] oldVertices;
    delete[] oldFaces;
    // Counts the builder refuses give the empty mesh all the same.
    CVertex *cube = o.Vertices;
    CFace *cubeFaces = o.Faces;
    // The refused build also lets go of the arrays the object held. The test deletes the cube's
    // arrays itself and then calls Free, which must not meet them a second time.
    o.Cone(1, 1, 0);
    EXPECT_EQ(o.nVertices, 0);
    EXPECT_EQ(o.nFaces, 0);
    delete[] cube;
    delete[] cubeFaces;
    o.Free();
}

TEST(MeshBuilders, Boxes) {
    CObject3D o;
    o.Cube(2, 2, 2);
    for (int i = 0; i < 8; i++) {
        const CVector &p = o.Vertices[i].Stok;
        EXPECT_EQ(std::fabs(p.x), 1.0f);
        EXPECT_EQ(std::fabs(p.y), 1.0f);
        EXPECT_EQ(std::fabs(p.z), 1.0f);
    }
    ExpectVec(o.Vertices[0].Stok, V(-1, 1, 1), 0);
    ExpectVec(o.Vertices[6].Stok, V(1, -1, -1), 0);
    EXPECT_EQ(o.Faces[0].i0, 0);
    EXPECT_EQ(o.Faces[0].i1, 1);
    EXPECT_EQ(o.Faces[0].i2, 2);
    EXPECT_EQ(o.Faces[1].i0, 0);
    EXPECT_EQ(o.Faces[1].i1, 2);
    EXPECT_EQ(o.Faces[1].i2, 3);
    ExpectVec(o.Faces[0].Norm, V(0, 0, 1), 1e-6f);
    ExpectVec(o.Faces[1].Norm, V(0, 0, 1), 1e-6f);
    // Vertex 0 touches two triangles on the -x side, one on the +y side and two on the +z side.
    // Their normals add up to (-2, 1, 2), a vector of length 3.
    ExpectVec(o.Vertices[0].Norm, V(-2.0f / 3, 1.0f / 3, 2.0f / 3), 1e-5f);
    const float map[8][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 8; i++) ExpectMap(o.Vertices[i].Map, map[i][0], map[i][1], 0);
    ExpectMap(o.Faces[1].MapCorner[1], 1, 1, 0);
    ExpectMap(o.Faces[1].MapCorner[2], 0, 1, 0);
    o.Free();

    // The world box takes its corners from the two points.
    o.CubeWorld(-1, 0, 1, 2, 2, 5);
    ExpectVec(o.Vertices[0].Stok, V(-1, 2, 5), 0);
    ExpectVec(o.Vertices[6].Stok, V(2, 0, 1), 0);
    o.Free();

    // Same positions, opposite face normals, flat vertex normals.
    CObject3D a, b;
    a.Cube2(2, 2, 2);
    b.Cube2i(2, 2, 2);
    for (int i = 0; i < 24; i++) ExpectVec(a.Vertices[i].Stok, b.Vertices[i].Stok, 0);
    // The inner box keeps the vertices and turns the faces by reversing the order of their
    // corners, as its first face (3, 2, 1) shows below.
    for (int f = 0; f < 12; f++) ExpectVec(a.Faces[f].Norm, -b.Faces[f].Norm, 1e-6f);
    const CVector sides[6] = {V(0, -1, 0), V(0, 1, 0), V(1, 0, 0), V(0, 0, 1), V(-1, 0, 0), V(0, 0, -1)};
    // Sides share no vertices, so four vertices and two triangles in a row belong to one side, and
    // a vertex normal equals the side's normal instead of the blend seen in Cube.
    for (int s = 0; s < 6; s++) {
        ExpectVec(a.Faces[2 * s].Norm, sides[s], 1e-6f);
        for (int k = 0; k < 4; k++) ExpectVec(a.Vertices[4 * s + k].Norm, sides[s], 1e-6f);
    }
    EXPECT_EQ(b.Faces[0].i0, 3);
    EXPECT_EQ(b.Faces[0].i1, 2);
    EXPECT_EQ(b.Faces[0].i2, 1);
    ExpectMap(a.Vertices[6].Map, 1, 1, 0);
    a.Free();
    b.Free();
}

TEST(MeshBuilders, FlatPieces) {
    CObject3D o;
    o.Grid(10, 10, 1);
    ASSERT_EQ(o.nFaces, 2);
    EXPECT_EQ(o.Faces[0].i0, 0);
    EXPECT_EQ(o.Faces[0].i1, 1);
    EXPECT_EQ(o.Faces[0].i2, 3);
    EXPECT_EQ(o.Faces[1].i0, 0);
    EXPECT_EQ(o.Faces[1].i1, 3);
    EXPECT_EQ(o.Faces[1].i2, 2);
    for (int f = 0; f < 2; f++) ExpectVec(o.Faces[f].Norm, V(0, 1, 0), 1e-6f);
    ExpectVec(o.Vertices[3].Stok, V(5, 0, 5), 0);
    o.Free();
    o.Grid(4, 6, 2);
    // Vertices run along x first, three to a row here, so index 5 is j * 3 + i. The x range is -2
    // to 2 and i = 2 is its end, j = 1 is the middle in z, and the texture coordinates are (i / 2,
    // j / 2).
    ExpectVec(o.Vertices[5].Stok, V(2, 0, 0), 0);  // i = 2, j = 1
    ExpectMap(o.Vertices[5].Map, 1, 0.5f, 0);
    o.Free();

    o.Plane(1);
    const float m[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (int i = 0; i < 4; i++) ExpectMap(o.Vertices[i].Map, m[i][0], m[i][1], 0);
    for (int f = 0; f < 2; f++) ExpectVec(o.Faces[f].Norm, V(0, -1, 0), 1e-6f);
    EXPECT_EQ(o.Faces[0].i0, 3);
    EXPECT_EQ(o.Faces[0].i1, 2);
    EXPECT_EQ(o.Faces[0].i2, 1);
    o.Free();

    o.EquiTriangle(2);
    // The corners lie at 90, 210 and 330 degrees. The first x is twice the single-precision cosine
    // of 90 degrees, which is not exactly 0. Texture coordinates are position / (2 * radius) +
    // 0.5, so -1.7320506 / 4 + 0.5 gives 0.066987.
    ExpectVec(o.Vertices[0].Stok, V(2 * -4.371139e-08f, 0, 2), 1e-7f);
    ExpectVec(o.Vertices[1].Stok, V(-1.7320506f, 0, -1.0000004f), 1e-6f);
    ExpectMap(o.Vertices[0].Map, 0.49999997f, 1, 1e-7f);
    ExpectMap(o.Vertices[1].Map, 0.066987365f, 0.24999991f, 1e-7f);
    ExpectMap(o.Vertices[2].Map, 0.9330127f, 0.25f, 1e-7f);
    ExpectVec(o.Faces[0].Norm, V(0, 1, 0), 1e-6f);
    o.Free();

    // Prism: caps on layers 0 and 3 with their own normals.
    o.Prism(1, 2);
    // Twelve vertices form four layers of three: 4 is position 1 of layer 1, and 8 is position 2
    // of layer 2, where u = 2 / 3.
    ExpectVec(o.Vertices[4].Stok, V(-0.5f, -1, 0.8660254f), 0);
    ExpectVec(o.Faces[0].Norm, V(0, 1, 0), 1e-6f);
    ExpectVec(o.Vertices[0].Norm, V(0, 1, 0), 1e-6f);
    ExpectMap(o.Vertices[8].Map, 2.0f / 3, 1, 1e-6f);
    ExpectMap(o.Vertices[3].Map, 0, 0, 0);
    o.Free();

    o.Bone(2);
    ExpectVec(o.Vertices[0].Stok, V(0, 0, -2), 0);
    ExpectVec(o.Vertices[4].Stok, V(1, 1, 0), 0);
    o.Free();
}

TEST(MeshBuilders, ConesAndCylinders) {
    CObject3D o;
    o.Cone(2, 1, 4);
    ExpectVec(o.Vertices[0].Stok, V(0, -1, 0), 0);
    ExpectVec(o.Vertices[3].Stok, V(0, 1, 1), 1e-6f);
    ExpectVec(o.Vertices[7].Stok, o.Vertices[3].Stok, 0);
    ExpectVec(o.Faces[4].Norm, V(0, 1, 0), 1e-6f);  // the base
    ExpectVec(o.Vertices[1].Norm, V(0, 1, 0), 1e-6f);
    o.Free();

    o.Cylindre(2, 1, 4);
    ExpectVec(o.Vertices[0].Stok, V(0, 0, 1), 0);
    // The rings of five start at 2, 7, 12 and 17. In cap ring A the texture coordinates follow the
    // position, so (0, 1) becomes (0.5, 1). In the mantle rings B and C, u is the way round and v
    // tells the end.
    ExpectVec(o.Vertices[2 + 1].Stok, V(0, 1, 1), 1e-6f);   // ring A, position 1
    ExpectVec(o.Vertices[17 + 4].Stok, V(1, 0, -1), 1e-6f);  // ring D, seam copy
    ExpectMap(o.Vertices[7 + 2].Map, 0.5f, 0, 1e-6f);        // ring B
    ExpectMap(o.Vertices[12 + 4].Map, 1, 1, 1e-6f);          // ring C
    ExpectMap(o.Vertices[2 + 1].Map, 0.5f, 1, 1e-6f);        // ring A
    ExpectMap(o.Vertices[0].Map, 0.5f, 0.5f, 0);
    ExpectVec(o.Vertices[0].Norm, V(0, 0, 1), 1e-6f);
    // Mantle ring position 1: one face of the quad before it and both of
    // the quad after it; the caps have their own rings.
    CVector want = V(0.70710677f, 0.70710677f, 0) + V(-0.70710677f, 0.70710677f, 0) * 2;
    // The sum is about (-0.707, 2.121, 0), which normalises to (-0.316, 0.949, 0), so the normal
    // leans towards the quad that counts twice.
    want.Normalise();
    ExpectVec(o.Vertices[8].Norm, want, 1e-5f);
    o.Free();

    o.Cylindre2(2, 1, 4);
    ExpectVec(o.Vertices[1].Stok, V(0, 1, 1), 1e-6f);
    ExpectVec(o.Vertices[2].Stok, V(0, -1, 1), 1e-6f);
    ExpectMap(o.Vertices[2].Map, 1, 1, 0);
    ExpectVec(o.Faces[8].Norm, V(0, -1, 0), 1e-6f);  // top cap seen from inside
    o.Free();

    // The open band: seam copies carry u = 0, top ring r1, bottom ring r2.
    o.Cylindre3(2, 1, 0.5f, 4);
    ExpectVec(o.Vertices[4].Stok, o.Vertices[0].Stok, 0);
    ExpectMap(o.Vertices[4].Map, 0, 0, 0);
    ExpectVec(o.Vertices[5 + 1].Stok, V(0, 0.5f, -1), 1e-6f);
    ExpectMap(o.Vertices[5 + 1].Map, 0.25f, 1, 0);
    CObject3D v;
    v.Cylindre3void(2, 1, 0.5f, 4);
    // The void form must match Cylindre3 in positions and indices; what it leaves out are the
    // normals and face pointers, as its 'D' rows in the table check.
    for (int i = 0; i < o.nVertices; i++) ExpectVec(v.Vertices[i].Stok, o.Vertices[i].Stok, 0);
    for (int f = 0; f < o.nFaces; f++) EXPECT_EQ(v.Faces[f].i2, o.Faces[f].i2);
    o.Free();
    v.Free();
}

TEST(MeshBuilders, ArrowColoursAndCoordinates) {
    CObject3D o;
    const int n = 5;
    o.Arrow(4, 1, n);
    ExpectVec(o.Vertices[0].Stok, V(0, 0, 4), 0);
    // Rings carry no seam copy here, so ring k starts at 1 + k * n. Ring 3 is the rim of the head,
    // at twice the radius and at 0.8 of the length: 0.8 * 4 = 3.2.
    ExpectVec(o.Vertices[1 + 3 * n].Stok, V(2, 0, 3.2f), 1e-6f);
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < n; i++) {
            const CVertex &v = o.Vertices[1 + k * n + i];
            EXPECT_FLOAT_EQ(v.Diffuse.r, k < 3 ? 1.0f : 0.75f);
            EXPECT_FLOAT_EQ(v.Diffuse.a, 1.0f);
            if (k < 3)
                ExpectMap(v.Map, 0, i == 0 ? 1.0f : 0.0f, 0);
            else
                ExpectMap(v.Map, 1, i == 0 ? 1.0f : 0.0f, 0);
        }
    ExpectVec(o.Vertices[0].Norm, V(0, 0, 1), 1e-5f);
    o.Free();
}

TEST(MeshBuilders, HornRings) {
    CObject3D o;
    o.CorDeChasse(2, 1, 0.5f, 6);
    // A ring has 6 + 1 positions, hence the stride of 7 below. The expected v is the share of the
    // length covered, (1 - z) / 2: z = -0.2 gives 0.6 and z = -0.6 gives 0.8.
    const float radius[4] = {1, 0.85f, 0.75f, 0.75f}, z[4] = {1, -0.2f, -0.6f, -1};
    for (int k = 0; k < 4; k++) {
        const CVertex &v = o.Vertices[k * 7 + 2];
        EXPECT_NEAR(std::hypot(v.Stok.x, v.Stok.y), radius[k], 1e-5f);
        EXPECT_NEAR(v.Stok.z, z[k], 1e-6f);
        ExpectMap(v.Map, 2.0f / 6, k == 0 ? 0 : k == 1 ? 0.6f : k == 2 ? 0.8f : 1, 1e-6f);
        ExpectVec(o.Vertices[k * 7 + 6].Stok, o.Vertices[k * 7].Stok, 0);
    }
    o.Free();
}

// A counter stands in for the random source, so the order of the draws can be read from the radii.
int g_draw = 0;
int CountingDraw() { return g_draw++; }

// With three sides the last ring's radius comes from the draw: the C
// library's by default, varying from call to call; an injected draw makes
// the horn repeatable.
TEST(MeshBuilders, HornRandomLastRing) {
    auto lastRing = [](CObject3D &o) {
        std::vector<float> r;
        for (int i = 0; i < 3; i++) r.push_back(std::hypot(o.Vertices[12 + i].Stok.x, o.Vertices[12 + i].Stok.y));
        return r;
    };
    ASSERT_EQ(HornRandom, &rand);
    std::vector<float> first;
    bool differs = false;
    // A fixed seed makes the comparison between calls repeatable. The eight calls go on drawing
    // from one sequence, because the seed is not set again inside the loop.
    srand(7);
    for (int call = 0; call < 8; call++) {
        CObject3D o;
        o.CorDeChasse(2, 1, 0.5f, 3);
        const std::vector<float> r = lastRing(o);
        for (float x : r) {
            EXPECT_GE(x, 0.5f * 0.9999f);
            // The limits fit draws brought into the range 0 to 14: the radius lies between 0.5 and
            // 0.5 * (1 + 14 / 30), about 0.733. The factors 0.9999 and 1.0001 leave room for
            // rounding.
            EXPECT_LE(x, 0.5f * (1 + 14 * 0.033333335f) * 1.0001f);
        }
        if (call == 0) first = r;
        else if (r != first) differs = true;
        // The seam copy must take over the radius of position 0; a draw of its own would open the
        // ring.
        ExpectVec(o.Vertices[15].Stok, o.Vertices[12].Stok, 0);
        o.Free();
    }
    EXPECT_TRUE(differs);

    HornRandom = CountingDraw;
    std::vector<float> a, b;
    for (auto *out : {&a, &b}) {
        // Both runs start the counter at 4, which makes them equal. Positions 0, 1 and 2 take 4, 5
        // and 6, giving 0.5667 for the first and 0.6 for the last.
        g_draw = 4;
        CObject3D o;
        o.CorDeChassevoid(2, 1, 0.5f, 3);
        *out = lastRing(o);
        o.Free();
    }
    // HornRandom is global, so it has to be put back: the test itself expects rand at its start,
    // and a later horn would otherwise go on using the counter.
    HornRandom = rand;
    EXPECT_EQ(a, b);
    EXPECT_NEAR(a[0], 0.5f * (1 + 4 * 0.033333335f), 1e-6f);
    EXPECT_NEAR(a[2], 0.5f * (1 + 6 * 0.033333335f), 1e-6f);
}

TEST(MeshBuilders, Torus) {
    CObject3D o;
    o.Tore(2, 0.5f, 5);
    EXPECT_EQ(o.nVertices, 7 * 5);
    ExpectVec(o.Vertices[0].Stok, V(2.5f, 0, 0), 1e-6f);
    // Ring j = 1, tube position 0: phi = 2 pi / 7.
    ExpectVec(o.Vertices[5].Stok, V(2.5f * std::cos(6.2831855f / 7), 0, 2.5f * std::sin(6.2831855f / 7)), 1e-5f);
    ExpectMap(o.Vertices[5 + 2].Map, 1.0f / 7, 2.0f / 5, 1e-6f);
    // Seen from inside: the outer equator's normal points to the axis.
    ExpectVec(o.Vertices[0].Norm, V(-1, 0, 0), 1e-5f);
    o.Free();
}

TEST(MeshBuilders, Spheres) {
    CObject3D o;
    o.Sphere(1, 4);
    EXPECT_EQ(o.nVertices, 14);
    EXPECT_EQ(o.nFaces, 24);
    ExpectMap(o.Vertices[0].Map, -1.5f, 0, 0);
    ExpectMap(o.Vertices[1].Map, 2.5f, 0, 0);
    EXPECT_EQ(o.Vertices[0].Diffuse.r, 0.0f);
    EXPECT_EQ(o.Vertices[1].Diffuse.r, 1.0f);
    // Ring 1 at latitude 45 degrees: z = -cos 45, t = z / 2 + 0.5.
    const float t = -0.70710677f / 2 + 0.5f;
    ExpectVec(o.Vertices[2].Stok, V(0.70710677f, 0, -0.70710677f), 1e-6f);
    ExpectMap(o.Vertices[3].Map, t, 0.25f, 1e-6f);
    // With t about 0.1464 the colour is about 0.0031. The same cube gives the 0 and 1 checked at
    // the poles, where t is 0 and 1.
    EXPECT_NEAR(o.Vertices[3].Diffuse.g, t * t * t, 1e-6f);
    for (int f = 0; f < o.nFaces; f++) EXPECT_EQ(o.Faces[f].Diffuse.b, 1.0f);
    ExpectVec(o.Vertices[1].Norm, V(0, 0, 1), 1e-5f);
    o.Free();

    o.OpenSphere(1, 4);
    EXPECT_EQ(o.nVertices, 17);
    EXPECT_EQ(o.nFaces, 24);
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        const CVector c = (F.p0->Stok + F.p1->Stok + F.p2->Stok) / 3;
        EXPECT_LT(F.Norm | c, 0) << f;
    }
    // Position 4 is position 0 again with v = 1, so the last strip of the texture runs on from
    // 0.75 to 1 instead of back to 0.
    ExpectMap(o.Vertices[2 + 4].Map, o.Vertices[2].Map.x, 1, 1e-6f);  // seam
    ExpectVec(o.Vertices[2 + 4].Stok, o.Vertices[2].Stok, 1e-6f);
    o.Free();

    // Turned rings: the second ring starts half a step round.
    o.OpenSphereTri(1, 4);
    const CVector p = o.Vertices[2 + 5].Stok;
    EXPECT_NEAR(std::atan2(p.y, p.x), 3.1415927f / 4, 1e-5f);
    ExpectMap(o.Vertices[2 + 5 + 1].Map, 0.5f, 0.25f, 1e-6f);
    o.Free();
}

TEST(MeshBuilders, EnvironmentDome) {
    CObject3D o;
    const int n = 8;
    o.OpenSphere2(2, n, 0);
    // The first and last rings sit on the poles.
    for (int i = 0; i <= n; i++) {
        ExpectVec(o.Vertices[2 + i].Stok, V(0, 0, -2), 1e-6f);
        ExpectVec(o.Vertices[2 + (n - 2) * (n + 1) + i].Stok, V(0, 0, 2), 1e-5f);
    }
    ExpectMap(o.Vertices[0].Map, 0, 0, 0);
    ExpectMap(o.Vertices[1].Map, 0, 0, 0);
    for (int i = 0; i < o.nVertices; i++) EXPECT_EQ(o.Vertices[i].Diffuse.g, 1.0f);
    for (int k = 1; k < n - 2; k++)
        for (int i = 0; i <= n; i++) {
            const CVertex &v = o.Vertices[2 + k * (n + 1) + i];
            EXPECT_NEAR(v.Map.y, std::asin(v.Stok.z / 2) / kPi + 0.5, 1e-6) << k << " " << i;
            EXPECT_NEAR(v.Map.x, (float)i / n, 1e-6f);
            const float lon = std::atan2(v.Stok.y, v.Stok.x);
            // The shift of odd positions is a quarter of the step 2 pi / n, 11.25 degrees for n =
            // 8. atan2 returns angles from -pi to pi while want runs up to 2 pi, so remainder
            // takes out the full turns before comparing.
            const double want = i * 6.2831855 / n + (i % 2 ? kPi / (2 * n) : 0);
            EXPECT_NEAR(std::remainder(lon - want, 2 * kPi), 0, 1e-5);
        }
    // Smoothed normals across the pole ring point to the centre.
    ExpectVec(o.Vertices[2].Norm, V(0, 0, 1), 1e-4f);
    o.Free();

    o.OpenSphere2(2, n, 1);
    // Mode 1 runs u up to 1 half way round and back to 0, so the first and last positions agree
    // and the texture has no jump at the seam.
    const float u[9] = {0, 0.25f, 0.5f, 0.75f, 1, 0.75f, 0.5f, 0.25f, 0};
    for (int i = 0; i <= n; i++) EXPECT_NEAR(o.Vertices[2 + (n + 1) + i].Map.x, u[i], 1e-6f);
    o.Free();
}

TEST(MeshBuilders, Arcs) {
    CObject3D o;
    // Five rings of 8 and two caps of 4 make 48 vertices; four walls of 8 faces and two caps of 2
    // make 36. The centre of the half circle lies at y = 1.25, so the lowest ring has its outer
    // wall at -1.5 + 1.25 = -0.25.
    o.Arc(1, 0.5f, 4);
    EXPECT_EQ(o.nVertices, 48);
    EXPECT_EQ(o.nFaces, 36);
    // Ring 2 is the bottom of the beam; its inner wall at y = -1 + 1.25.
    ExpectVec(o.Vertices[16].Stok, V(0, 0.25f, -0.5f), 1e-6f);
    ExpectVec(o.Vertices[17].Stok, V(0, 0.25f, 0.5f), 1e-6f);
    ExpectVec(o.Vertices[18].Stok, V(0, -0.25f, -0.5f), 1e-6f);
    ExpectMap(o.Vertices[19].Map, 0.5f, 1, 0);
    // The end caps face +y.
    for (int f = 32; f < 36; f++) ExpectVec(o.Faces[f].Norm, V(0, 1, 0), 1e-5f);
    ExpectVec(o.Vertices[40].Stok, V(-1, 1.25f, -0.5f), 1e-6f);
    o.Free();

    o.Arc1(1, 2, 0.5f, 4);
    ExpectVec(o.Vertices[16].Stok, V(0, 0.25f, -0.5f), 1e-6f);
    ExpectVec(o.Vertices[18].Stok, V(0, -0.75f, -0.5f), 1e-6f);
    ExpectVec(o.Vertices[46].Stok, V(2, 1.25f, -0.5f), 1e-6f);
    o.Free();

    o.Arc0(1, 0.5f, 4);
    ExpectVec(o.Vertices[8].Stok, V(0, 0.25f, -0.5f), 1e-6f);
    EXPECT_EQ(o.Faces[32].i0, 0);
    EXPECT_EQ(o.Faces[32].i1, 1);
    EXPECT_EQ(o.Faces[32].i2, 3);
    o.Free();
}

TEST(MeshBuilders, StairsTreads) {
    CObject3D o;
    // Four treads with three rises share H = 3 and L = 4, so a rise and a tread both measure 1.
    // That lets the step number s serve as x and as height below.
    o.Escalier(4, 0.2f, 1, 3, 4, 0, 0);
    EXPECT_EQ(o.nVertices, 90);
    EXPECT_EQ(o.nFaces, 48);
    // The first tread spans x = 0 to 1 at y = 0.1; the others follow.
    ExpectVec(o.Vertices[16].Stok, V(0, 0.1f, 0.5f), 1e-6f);
    ExpectVec(o.Vertices[18].Stok, V(1, 0.1f, -0.5f), 1e-6f);
    for (int s = 1; s < 4; s++) {
        // The first step has 20 vertices and the two after it 22, so the steps s = 1, 2, 3 start
        // at 20, 42 and 64. The tread is vertices 4 to 7 of a step.
        const int B = 22 * (s - 1) + 20;
        for (int k = 4; k < 8; k++) EXPECT_NEAR(o.Vertices[B + k].Stok.y, 0.1f + s, 1e-5f) << s;
        EXPECT_NEAR(o.Vertices[B + 4].Stok.x, (float)s, 1e-6f);
        EXPECT_NEAR(o.Vertices[B + 5].Stok.x, (float)s + 1, 1e-6f);
        // Tread faces seen from inside: normal down.
        const int f = 12 * (s - 1) + 12;
        ExpectVec(o.Faces[f].Norm, V(0, -1, 0), 1e-5f);
    }
    ExpectMap(o.Vertices[1].Map, 0, 0, 0);
    ExpectMap(o.Vertices[0].Map, 0, 1, 0);
    o.Free();

    o.Escalier2(4, 0.2f, 1, 3, 4, 0, 0);
    EXPECT_EQ(o.nVertices, 84);
    EXPECT_EQ(o.nFaces, 48);
    for (int s = 1; s < 4; s++)
        for (int k = 2; k < 6; k++) EXPECT_NEAR(o.Vertices[20 * s + k].Stok.y, 0.1f + s, 1e-5f) << s;
    o.Free();

    // Winding: the outer edge of boundary k at radius 2 + W/2, a quarter
    // turn per step.
    const float W = 1;
    o.Escalier(4, 0.2f, W, 3, 4, 2, 90);
    const CVector b0 = o.Vertices[0].Stok, b1 = o.Vertices[11].Stok;
    // Boundary k sits at k * 90 degrees with its underside at k * 1 - 0.1. Boundary 1 therefore
    // lies on +x at y = 0.9 and boundary 2 on -z at y = 1.9, while the inner edge has radius 2 -
    // 0.5 = 1.5.
    EXPECT_NEAR(std::hypot(b0.x, b0.z), 2 + W / 2, 1e-5f);
    ExpectVec(b0, V(0, -0.1f, 2.5f), 1e-5f);
    ExpectVec(b1, V(2.5f, 1 - 0.1f, 0), 1e-5f);
    ExpectVec(o.Vertices[2].Stok, V(0, -0.1f, 1.5f), 1e-5f);
    const CVector b2 = o.Vertices[20 + 3].Stok;  // P(2, yb(2), outer)
    ExpectVec(b2, V(0, 2 - 0.1f, -2.5f), 1e-5f);
    o.Free();
}

TEST(MeshBuilders, Tunnels) {
    CObject3D o;
    // The profile has 2 * 2 + 2 = 6 points, which gives 6 * 6 = 36 vertices and 4 * 6 - 4 = 20
    // faces. The second end's profile starts at index 6.
    o.Tunnel(1, 1, 2, 2);
    EXPECT_EQ(o.nVertices, 36);
    EXPECT_EQ(o.nFaces, 20);
    // c = (h - w/2) (-0.9) + h/2 = 0.05; the arch from angle 0 to pi.
    ExpectVec(o.Vertices[0].Stok, V(0.5f, 0.5f, -1), 0);
    ExpectVec(o.Vertices[1].Stok, V(0.5f, 0.05f, -1), 1e-6f);
    ExpectVec(o.Vertices[2].Stok, V(0.5f * std::cos(3.1415927f / 3), 0.05f - 0.5f * std::sin(3.1415927f / 3), -1),
              1e-6f);
    ExpectVec(o.Vertices[6 + 5].Stok, V(-0.5f, 0.5f, 1), 0);
    ExpectMap(o.Vertices[0].Map, 1, (0.5f + 0.5f * 0.45f + 0.5f) / 1, 1e-6f);
    // The front faces the inside of the prism (+z).
    ExpectVec(o.Faces[0].Norm, V(0, 0, 1), 1e-5f);
    ExpectVec(o.Faces[2].Norm, V(0, 0, -1), 1e-5f);
    o.Free();

    o.Tunnel2(1, 1, 2, 4);
    EXPECT_EQ(o.nVertices, 30);
    EXPECT_EQ(o.nFaces, 16);
    // With n = 4 the profile has 5 points and the arch 2 parts, so point 3 falls at angle pi,
    // level with the arch's centre at 0.05, and point 4 is the top corner above it.
    ExpectVec(o.Vertices[3].Stok, V(-0.5f, 0.05f, -1), 1e-6f);
    ExpectVec(o.Vertices[4].Stok, V(-0.5f, 0.5f, -1), 0);
    EXPECT_EQ(o.Faces[1].i0, 5);
    EXPECT_EQ(o.Faces[1].i1, 7);
    EXPECT_EQ(o.Faces[1].i2, 6);
    o.Free();
}

}  // namespace
