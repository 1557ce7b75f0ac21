// The steps every primitive builder shares, the four face helpers, and the
// flat-sided builders: boxes, grid, plane, triangle, prism and bone marker.
#include "mesh/builders_internal.h"

#include <cstring>

namespace builders {

// Takes the counts in 64 bits so that a caller's product can be compared with the limit before it
// is narrowed to int: a Grid of 50000 cells a side needs 50001 x 50001 = 2500100001 vertices,
// which an int cannot hold. On false the object has not been touched.
bool Begin(CObject3D *o, int64_t nv, int64_t nf) {
    // Counts past the largest mesh allocate nothing: the caller makes the
    // empty mesh instead.
    if (nv < 0 || nf < 0 || nv > kMaxCount || nf > kMaxCount) return false;
    // The arrays the object held before are not released (a builder runs on
    // a new object); every other field stays as it is.
    o->Init((int)nv, (int)nf);
    for (int i = 0; i < o->nVertices; i++) memset((void *)&o->Vertices[i], 0, sizeof(CVertex));
    for (int f = 0; f < o->nFaces; f++) memset((void *)&o->Faces[f], 0, sizeof(CFace));
    strcpy(o->Name, "OBJ");
    o->Env = 0;
    return true;
}

namespace {

// Runs last in FinishA and FinishC, so these fields end at zero whatever the steps before it left
// in them.
void ClearFlags(CObject3D *o) {
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = 0;
    for (int f = 0; f < o->nFaces; f++) {
        CFace &face = o->Faces[f];
        face.Tag = 0;
        face.nT = 0;
        face.nT2 = 0;
        face.Ref = 0;
        face.nL = 0;
        face.Aux = 0;
        face.Tag2 = 0;
    }
}

}  // namespace

void FinishA(CObject3D *o) {
    FinishB(o);
    ClearFlags(o);
}

// The face pointers are set before the normals are computed, so every face must have its corner
// indices by now.
void FinishB(CObject3D *o) {
    o->SetFaces();
    o->CalculateNormals(-1);
}

void FinishC(CObject3D *o) {
    o->SetFaces();
    o->CalculateNormals2(-1);
    ClearFlags(o);
}

}  // namespace builders

using namespace builders;

namespace {

// Fills two neighbouring faces, t[0] and t[1]. Corners 0 and 2 of the quad, at (0, 0) and (1, 1),
// appear in both because the quad is cut along that diagonal.
void QuadMapping(CFace *t) {
    t[0].MapCorner[0].Init(0, 0);
    t[0].MapCorner[1].Init(1, 0);
    t[0].MapCorner[2].Init(1, 1);
    t[1].MapCorner[0].Init(0, 0);
    t[1].MapCorner[1].Init(1, 1);
    t[1].MapCorner[2].Init(0, 1);
}

// The eight corners of the box layout shared by Cube and CubeWorld, as
// signs: v0 (-, +, +), v1 (+, +, +), v2 (+, -, +), v3 (-, -, +), then the
// same at -z.
const float kBoxCorner[8][3] = {{-1, 1, 1},  {1, 1, 1},  {1, -1, 1},  {-1, -1, 1},
                                {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
// Sides in the order +z, -y, -x, +y, +x, -z. Each row walks round its side, and the cross product
// of two successive edges points into the box: for 0, 1, 2 it is (2, 0, 0) x (0, -2, 0) = (0, 0,
// -4) on the +z side. A row with another direction would turn its side over.
const int kBoxSides[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {0, 3, 7, 4},
                             {1, 0, 4, 5}, {2, 1, 5, 6}, {4, 7, 6, 5}};
const float kUnitSquare[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Box of 8 shared corners between (lo) and (hi), finish A.
void SharedBox(CObject3D *o, const float lo[3], const float hi[3]) {
    Begin(o, 8, 12);
    for (int i = 0; i < 8; i++) {
        float p[3];
        // The bounds are not sorted. CubeWorld passes its own through, and swapping the two on one
        // axis mirrors the box and so reverses its winding.
        for (int k = 0; k < 3; k++) p[k] = kBoxCorner[i][k] < 0 ? lo[k] : hi[k];
        o->Vertices[i].Stok.Init(p[0], p[1], p[2]);
        // Vertices i and i + 4 get the same coordinates, since eight shared corners cannot give
        // each side its own square; Carre stores that per face.
        o->Vertices[i].Map.Init(kUnitSquare[i % 4][0], kUnitSquare[i % 4][1]);
    }
    for (int s = 0; s < 6; s++) o->Carre(2 * s, kBoxSides[s][0], kBoxSides[s][1], kBoxSides[s][2], kBoxSides[s][3]);
    FinishA(o);
}

// Corner signs of the 24-vertex box, sides -y, +y, +x, +z, -x, -z.
const float kSplitBox[6][4][3] = {
    {{1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
    {{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}},
    {{1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}},
    {{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}},
    {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}},
};

// Each side owns four vertices, 4s to 4s + 3, so neighbouring sides share no normal or texture
// coordinate along an edge. Both variants use the same positions and differ only in winding.
void SplitBox(CObject3D *o, float a, float b, float c, bool inside) {
    Begin(o, 24, 12);
    for (int s = 0; s < 6; s++)
        for (int k = 0; k < 4; k++) {
            const float *sg = kSplitBox[s][k];
            CVertex &v = o->Vertices[4 * s + k];
            v.Stok.Init(sg[0] * a / 2, sg[1] * b / 2, sg[2] * c / 2);
            v.Map.Init(kUnitSquare[k][0], kUnitSquare[k][1]);
        }
    for (int s = 0; s < 6; s++) {
        if (inside)
            o->Carrei(2 * s, 4 * s, 4 * s + 1, 4 * s + 2, 4 * s + 3);
        else
            o->Carre(2 * s, 4 * s, 4 * s + 1, 4 * s + 2, 4 * s + 3);
    }
    FinishA(o);
}

}  // namespace

// The corners must run round the quad, which is cut along a-c into faces n and n + 1; both must
// exist. Texture coordinates go to the faces, and those of the vertices stay as they were.
void CObject3D::Carre(int n, int a, int b, int c, int d) {
    Faces[n].Init(a, b, c);
    Faces[n + 1].Init(a, c, d);
    Faces[n].Tag = Faces[n + 1].Tag = 0;
    QuadMapping(&Faces[n]);
}

// Cuts like Carre but maps the vertices instead of the face corners, so a vertex used by several
// quads keeps the coordinates of the last one.
void CObject3D::Carre2(int n, int a, int b, int c, int d) {
    Faces[n].Init(a, b, c);
    Faces[n + 1].Init(a, c, d);
    Faces[n].Tag = Faces[n + 1].Tag = 0;
    const int q[4] = {a, b, c, d};
    for (int k = 0; k < 4; k++) Vertices[q[k]].Map.Init(kUnitSquare[k][0], kUnitSquare[k][1]);
}

// Takes the corners in the order of Carre and reverses the winding. The cut then runs along b-d,
// and the mapping starts at d: d (0, 0), c (1, 0), b (1, 1), a (0, 1). On a quad that is not flat
// the other diagonal also changes the shape.
void CObject3D::Carrei(int n, int a, int b, int c, int d) {
    Faces[n].Init(d, c, b);
    Faces[n + 1].Init(d, b, a);
    Faces[n].Tag = Faces[n + 1].Tag = 0;
    QuadMapping(&Faces[n]);
}

void CObject3D::Triangle(int n, int a, int b, int c) {
    Faces[n].Init(a, b, c);
    Faces[n].Tag = 0;
}

void CObject3D::Cube(float sx, float sy, float sz) {
    const float lo[3] = {-sx / 2, -sy / 2, -sz / 2}, hi[3] = {sx / 2, sy / 2, sz / 2};
    SharedBox(this, lo, hi);
}

void CObject3D::CubeWorld(float x0, float y0, float z0, float x1, float y1, float z1) {
    const float lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
    SharedBox(this, lo, hi);
}

void CObject3D::Cube2(float a, float b, float c) { SplitBox(this, a, b, c, false); }

void CObject3D::Cube2i(float a, float b, float c) { SplitBox(this, a, b, c, true); }

void CObject3D::Grid(float sx, float sz, int n) {
    // The test of n comes first, so Begin never sees a negative side and the divisions by n below
    // are never by zero. With n = 2 there are 9 vertices and 8 faces.
    if (n < 1 || !Begin(this, ((int64_t)n + 1) * ((int64_t)n + 1), 2 * (int64_t)n * n)) {
        Empty(this);
        return;
    }
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            CVertex &v = Vertices[j * (n + 1) + i];
            // Centres the grid on the origin: sx = 4 and n = 2 give x = -2, 0, 2.
            v.Stok.Init(i * sx / n - sx / 2, 0, j * sz / n - sz / 2);
            v.Map.Init((float)i / n, (float)j / n);
        }
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            // First corner of the cell; the next row starts n + 1 further on. For n = 2, cell (1,
            // 1) has k = 4, corners 4, 5, 8, 7 and faces 6 and 7.
            const int k = j * (n + 1) + i;
            Carre(2 * (j * n + i), k, k + 1, k + n + 2, k + n + 1);
        }
    FinishA(this);
}

// Here s is half the side, so the plane is 2s wide. The vertex coordinates span 20 units each way,
// while Carrei gives the face corners a single 0 to 1 square.
void CObject3D::Plane(float s) {
    Begin(this, 4, 2);
    Vertices[0].Stok.Init(-s, 0, -s);
    Vertices[1].Stok.Init(s, 0, -s);
    Vertices[2].Stok.Init(s, 0, s);
    Vertices[3].Stok.Init(-s, 0, s);
    Vertices[0].Map.Init(-10, -10);
    Vertices[1].Map.Init(10, -10);
    Vertices[2].Map.Init(10, 10);
    Vertices[3].Map.Init(-10, 10);
    Carrei(0, 0, 1, 2, 3);
    FinishB(this);
}

void CObject3D::EquiTriangle(float s) {
    Begin(this, 3, 1);
    // cos and sin of 90, 210 and 330 degrees as the float angles give them.
    static const float f[3][2] = {{-4.371139e-08f, 1.0f}, {-0.8660253f, -0.5000002f}, {0.8660254f, -0.5f}};
    for (int i = 0; i < 3; i++) {
        // The corners lie on a circle of radius s, so the side is s times the square root of 3.
        // The mapping puts that circle inside the unit square: the first corner lands at about
        // (0.5, 1).
        Vertices[i].Stok.Init(s * f[i][0], 0, s * f[i][1]);
        Vertices[i].Map.Init(0.5f + 0.5f * f[i][0], 0.5f + 0.5f * f[i][1]);
    }
    Triangle(0, 0, 1, 2);
    FinishB(this);
}

void CObject3D::Prism(float r, float h) {
    Begin(this, 12, 8);
    const float y[4] = {-h / 2, -h / 2, h / 2, h / 2};
    const float u[3] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f};
    // Four rings of three vertices: 0-2 and 3-5 at the bottom, 6-8 and 9-11 at the top. The caps
    // use the outer rings and the sides the inner two, so caps and sides share no vertex.
    for (int k = 0; k < 4; k++) {
        Vertices[3 * k].Stok.Init(r, y[k], 0);
        Vertices[3 * k + 1].Stok.Init(-0.5f * r, y[k], 0.8660254f * r);
        Vertices[3 * k + 2].Stok.Init(-0.5f * r, y[k], -0.8660254f * r);
        for (int i = 0; i < 3; i++) Vertices[3 * k + i].Map.Init(u[i], k < 2 ? 0.0f : 1.0f);
    }
    Triangle(0, 0, 1, 2);
    // Lists its corners the other way round from the first cap, so that the two face opposite
    // ways.
    Triangle(1, 9, 11, 10);
    Carre(2, 6, 7, 4, 3);
    Carre(4, 7, 8, 5, 4);
    Carre(6, 8, 6, 3, 5);
    FinishA(this);
}

// Two four-sided pyramids joined at a square of side s in the plane z = 0, with tips at -s and s,
// 2s long in all.
void CObject3D::Bone(float s) {
    Begin(this, 6, 8);
    Vertices[0].Stok.Init(0, 0, -s);
    Vertices[1].Stok.Init(0, 0, s);
    Vertices[2].Stok.Init(-s / 2, -s / 2, 0);
    Vertices[3].Stok.Init(s / 2, -s / 2, 0);
    Vertices[4].Stok.Init(s / 2, s / 2, 0);
    Vertices[5].Stok.Init(-s / 2, s / 2, 0);
    // The first row of four fans out from tip 0, the second from tip 1. Each edge of the square is
    // walked in opposite directions by its two faces, as 2-3 in the first and 3-2 in the sixth,
    // which keeps the winding consistent.
    static const int f[8][3] = {{0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 2},
                                {1, 2, 5}, {1, 3, 2}, {1, 4, 3}, {1, 5, 4}};
    for (int i = 0; i < 8; i++) Triangle(i, f[i][0], f[i][1], f[i][2]);
    FinishA(this);
}
