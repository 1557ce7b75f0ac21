// Small meshes of the vertex-buffer tests: a closed cube of 8 shared corners
// (corner index x + 2y + 4z), the same cube with 4 vertices per side, and
// two triangles that share one edge at an angle.
#pragma once

#include "mesh/object3d.h"

inline void FinishMesh(CObject3D &o) {
    o.SetFaces();
    for (int f = 0; f < o.nFaces; f++) FaceNormalePrecalcBase(&o.Faces[f], &o);
    for (int i = 0; i < o.nVertices; i++) {
        CVertex &v = o.Vertices[i];
        v.Norm = v.Stok - MakeVector(0.5f, 0.5f, 0.5f);
        v.Norm.Normalise();
        v.Calc = v.Stok;
        v.NormCalc = v.Norm;
    }
}

// Faces (a, b, c) and (a, c, d) of quad q.
inline void Quad(CObject3D &o, int q, int a, int b, int c, int d) {
    o.Faces[2 * q].Init(a, b, c);
    o.Faces[2 * q + 1].Init(a, c, d);
    for (int k = 0; k < 2; k++) {
        CFace &f = o.Faces[2 * q + k];
        f.Tag = 0;
        f.nT = f.nT2 = 0;
        f.Ref = 0;
        f.nL = f.Aux = 0;
        for (auto &m : f.MapCorner) m.Init(0, 0);
    }
}

const int CUBE_QUADS[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                              {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

inline void SetCorner(CVertex &v, int c) {
    v.Stok.Init((float)(c & 1), (float)((c >> 1) & 1), (float)((c >> 2) & 1));
    v.Map.Init(0, 0);
    v.Map2.Init(0, 0);
    v.SetDiffuse(1, 1, 1, 1);
    for (int k = 0; k < 4; k++) {
        v.Weights[k] = 0;
        v.Bones[k] = 0;
    }
}

inline void SharedCube(CObject3D &o) {
    o.Init(8, 12);
    for (int c = 0; c < 8; c++) SetCorner(o.Vertices[c], c);
    for (int q = 0; q < 6; q++)
        Quad(o, q, CUBE_QUADS[q][0], CUBE_QUADS[q][1], CUBE_QUADS[q][2], CUBE_QUADS[q][3]);
    FinishMesh(o);
}

inline void SplitCube(CObject3D &o) {
    o.Init(24, 12);
    for (int q = 0; q < 6; q++) {
        for (int k = 0; k < 4; k++) SetCorner(o.Vertices[4 * q + k], CUBE_QUADS[q][k]);
        Quad(o, q, 4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3);
    }
    FinishMesh(o);
}

// (0, 1, 2) in z = 0 and (0, 2, 3) bent up: they share the edge 0-2.
inline void Hinge(CObject3D &o) {
    o.Init(4, 2);
    const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 1}};
    for (int i = 0; i < 4; i++) {
        SetCorner(o.Vertices[i], 0);
        o.Vertices[i].Stok.Init(p[i][0], p[i][1], p[i][2]);
    }
    o.Faces[0].Init(0, 1, 2);
    o.Faces[1].Init(0, 2, 3);
    for (int f = 0; f < 2; f++) {
        o.Faces[f].Tag = 0;
        o.Faces[f].nT = o.Faces[f].nT2 = 0;
        o.Faces[f].Ref = 0;
        o.Faces[f].nL = o.Faces[f].Aux = 0;
    }
    FinishMesh(o);
}
