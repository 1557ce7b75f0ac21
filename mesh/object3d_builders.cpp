// Geometry builders of the mesh record.
#include <cstring>
#include <initializer_list>

#include "mesh/object3d.h"

namespace {

// Face unit normals along (P2 - P0) x (P1 - P0), and vertex normals as the
// normalised sum of the normals of the faces that use each vertex.
void FaceAndVertexNormals(CObject3D *o) {
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Norm.Init(0, 0, 0);
    for (int f = 0; f < o->nFaces; f++) {
        CFace &face = o->Faces[f];
        CVector a = face.p2->Stok - face.p0->Stok, b = face.p1->Stok - face.p0->Stok;
        CVector n = a ^ b;
        n.Normalise();
        face.Norm = n;
        for (CVertex *v : {face.p0, face.p1, face.p2}) v->Norm = v->Norm + n;
    }
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Norm.Normalise();
}

// A quad (a, b, c, d) as the faces (a, b, c) and (a, c, d), its corners
// mapped on the unit square.
void QuadFaces(CObject3D *o, int f, int a, int b, int c, int d) {
    CFace *t = &o->Faces[f];
    t[0].Init(a, b, c);
    t[0].MapCorner[0].Init(0, 0);
    t[0].MapCorner[1].Init(1, 0);
    t[0].MapCorner[2].Init(1, 1);
    t[1].Init(a, c, d);
    t[1].MapCorner[0].Init(0, 0);
    t[1].MapCorner[1].Init(1, 1);
    t[1].MapCorner[2].Init(0, 1);
}

}  // namespace

void CObject3D::Cube(float sx, float sy, float sz) {
    Init(8, 12);
    strcpy(Name, "OBJ");
    static const float corner[8][3] = {{-1, 1, 1}, {1, 1, 1},  {1, -1, 1},  {-1, -1, 1},
                                       {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    static const float map[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 8; i++) {
        Vertices[i].Stok.Init(corner[i][0] * sx / 2, corner[i][1] * sy / 2, corner[i][2] * sz / 2);
        Vertices[i].Map.Init(map[i % 4][0], map[i % 4][1]);
    }
    static const int sides[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {0, 3, 7, 4},
                                    {1, 0, 4, 5}, {2, 1, 5, 6}, {4, 7, 6, 5}};
    for (int s = 0; s < 6; s++) QuadFaces(this, 2 * s, sides[s][0], sides[s][1], sides[s][2], sides[s][3]);
    SetFaces();
    FaceAndVertexNormals(this);
    for (int i = 0; i < nVertices; i++) Vertices[i].Sel = 0;
    for (int f = 0; f < nFaces; f++) {
        CFace &face = Faces[f];
        face.Tag = 0;
        face.nT = 0;
        face.nT2 = 0;
        face.Ref = 0;
        face.nL = 0;
        face.Aux = 0;
        face.Tag2 = 0;
    }
}
