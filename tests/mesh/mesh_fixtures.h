// Small meshes shared by the mesh tests: a triangle, a flat grid, folds of
// two squares (shared or split edge), cubes with shared and split corners,
// an L-shape and a square with a hole. Every face starts cleared (tags 0,
// texture 0, neighbours -2), vertex Map is the planar (x, z) mapping, and
// the meshes end with SetFaces and CalculateNormals(-1). Flat pieces lie in
// y = 0 with their normals along +y. Callers Free the mesh.
#pragma once

#include "mesh/object3d.h"

#include <cmath>
#include <cstring>

namespace meshfix {

// Sizes the mesh and clears every vertex and face record.
inline void Begin(CObject3D &o, int nv, int nf) {
    o.Init(nv, nf);
    strcpy(o.Name, "OBJ");
    for (int i = 0; i < nv; i++) {
        memset((void *)&o.Vertices[i], 0, sizeof(CVertex));
        o.Vertices[i].Diffuse.Init(1, 1, 1, 1);
    }
    for (int f = 0; f < nf; f++) {
        memset((void *)&o.Faces[f], 0, sizeof(CFace));
        o.Faces[f].f01 = o.Faces[f].f12 = o.Faces[f].f20 = -2;
    }
}

inline void End(CObject3D &o) {
    o.SetFaces();
    o.CalculateNormals(-1);
}

inline void Vertex(CObject3D &o, int i, float x, float y, float z) {
    o.Vertices[i].Stok.Init(x, y, z);
    o.Vertices[i].Map.Init(x, z);
}

// Quad a b c d as faces (a, b, c) and (a, c, d); with a, b, c, d going +x
// then +z in the y = 0 plane the normal is +y.
inline void Quad(CObject3D &o, int f, int a, int b, int c, int d) {
    o.Faces[f].Init(a, b, c);
    o.Faces[f + 1].Init(a, c, d);
}

inline void Triangle(CObject3D &o, CVector p0, CVector p1, CVector p2) {
    Begin(o, 3, 1);
    o.Vertices[0].Stok = p0;
    o.Vertices[1].Stok = p1;
    o.Vertices[2].Stok = p2;
    o.Faces[0].Init(0, 1, 2);
    End(o);
}

// nx by nz unit squares from the origin, vertex (x, z) at index z (nx + 1) + x,
// two faces per square, square (x, z) owning faces 2 (z nx + x) and + 1.
inline void Grid(CObject3D &o, int nx, int nz, float y = 0.0f) {
    Begin(o, (nx + 1) * (nz + 1), 2 * nx * nz);
    for (int z = 0; z <= nz; z++)
        for (int x = 0; x <= nx; x++) Vertex(o, z * (nx + 1) + x, (float)x, y, (float)z);
    for (int z = 0; z < nz; z++)
        for (int x = 0; x < nx; x++) {
            const int a = z * (nx + 1) + x;
            Quad(o, 2 * (z * nx + x), a, a + 1, a + nx + 2, a + nx + 1);
        }
    End(o);
}

// Two unit squares side by side along x, the second turned by deg degrees
// about their common edge x = 1 (upwards for positive angles). shared:
// the common edge uses the same two vertices; otherwise each square has
// its own (a seam of split vertices). Faces 0, 1: first square; 2, 3:
// second.
inline void Fold(CObject3D &o, float deg, bool shared) {
    const float r = deg * 3.14159265358979f / 180.0f;
    const float cx = 1.0f + std::cos(r), cy = std::sin(r);
    if (shared) {
        Begin(o, 6, 4);
        Vertex(o, 0, 0, 0, 0);
        Vertex(o, 1, 1, 0, 0);
        Vertex(o, 2, cx, cy, 0);
        Vertex(o, 3, 0, 0, 1);
        Vertex(o, 4, 1, 0, 1);
        Vertex(o, 5, cx, cy, 1);
        Quad(o, 0, 0, 1, 4, 3);
        Quad(o, 2, 1, 2, 5, 4);
    } else {
        Begin(o, 8, 4);
        Vertex(o, 0, 0, 0, 0);
        Vertex(o, 1, 1, 0, 0);
        Vertex(o, 2, 1, 0, 1);
        Vertex(o, 3, 0, 0, 1);
        Vertex(o, 4, 1, 0, 0);
        Vertex(o, 5, cx, cy, 0);
        Vertex(o, 6, cx, cy, 1);
        Vertex(o, 7, 1, 0, 1);
        Quad(o, 0, 0, 1, 2, 3);
        Quad(o, 2, 4, 5, 6, 7);
    }
    End(o);
}

// Unit-sided cube of 8 shared corners centred on c (the record's own box).
inline void SharedCube(CObject3D &o, CVector c = MakeVector(0, 0, 0), float side = 1.0f) {
    o.Cube(side, side, side);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Stok += c;
    for (int f = 0; f < o.nFaces; f++) {
        CFace &F = o.Faces[f];
        F.Tag = F.Tag2 = F.Tag3 = 0;
        F.nT = F.nT2 = 0;
        F.f01 = F.f12 = F.f20 = -2;
        F.Flags8 = F.Flags8b = 0;
        F.Scratch = 0.0f;
    }
    o.CalculateNormals(-1);
}

// The same cube with four vertices of its own on every side (24 vertices).
inline void SplitCube(CObject3D &o, float side = 1.0f) {
    CObject3D shared;
    shared.Cube(side, side, side);
    Begin(o, 24, 12);
    for (int s = 0; s < 6; s++) {
        const CFace &a = shared.Faces[2 * s], &b = shared.Faces[2 * s + 1];
        const int corner[4] = {a.i0, a.i1, a.i2, b.i2};
        for (int k = 0; k < 4; k++) {
            const CVector &p = shared.Vertices[corner[k]].Stok;
            Vertex(o, 4 * s + k, p.x, p.y, p.z);
        }
        Quad(o, 2 * s, 4 * s, 4 * s + 1, 4 * s + 2, 4 * s + 3);
    }
    shared.Free();
    End(o);
}

// Three unit squares in an L: (0, 0), (1, 0) and (0, 1); 8 vertices, 6 faces.
inline void LShape(CObject3D &o) {
    Begin(o, 8, 6);
    const float p[8][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}};
    for (int i = 0; i < 8; i++) Vertex(o, i, p[i][0], 0, p[i][1]);
    Quad(o, 0, 0, 1, 4, 3);
    Quad(o, 2, 1, 2, 5, 4);
    Quad(o, 4, 3, 4, 7, 6);
    End(o);
}

// A 3 x 3 grid of unit squares without its centre square: 16 vertices,
// 16 faces.
inline void SquareWithHole(CObject3D &o) {
    Begin(o, 16, 16);
    for (int z = 0; z < 4; z++)
        for (int x = 0; x < 4; x++) Vertex(o, z * 4 + x, (float)x, 0, (float)z);
    int f = 0;
    for (int z = 0; z < 3; z++)
        for (int x = 0; x < 3; x++) {
            if (x == 1 && z == 1) continue;
            const int a = z * 4 + x;
            Quad(o, f, a, a + 1, a + 5, a + 4);
            f += 2;
        }
    End(o);
}

// out = a followed by b (b's indices shifted); out must be empty. The
// parts stay as they are.
inline void Join(CObject3D &out, const CObject3D &a, const CObject3D &b) {
    out.Init(a.nVertices + b.nVertices, a.nFaces + b.nFaces);
    strcpy(out.Name, "OBJ");
    for (int i = 0; i < a.nVertices; i++) out.Vertices[i] = a.Vertices[i];
    for (int i = 0; i < b.nVertices; i++) out.Vertices[a.nVertices + i] = b.Vertices[i];
    for (int f = 0; f < a.nFaces; f++) out.Faces[f] = a.Faces[f];
    for (int f = 0; f < b.nFaces; f++) {
        CFace &F = out.Faces[a.nFaces + f];
        F = b.Faces[f];
        F.Init(F.i0 + a.nVertices, F.i1 + a.nVertices, F.i2 + a.nVertices);
    }
    out.SetFaces();
}

}  // namespace meshfix
