/*
 * Scales a mesh's texture coordinates about (0, 0), in the vertices and in the faces' own corner
 * copies alike.
 */
#include "mesh/object3d.h"

void CObject3D::ScaleMappingCoordinate(float su, float sv) {
    for (int i = 0; i < nVertices; i++) {
        Vertices[i].Map.x *= su;
        Vertices[i].Map.y *= sv;
    }
    for (int i = 0; i < nFaces; i++)
        for (CVector2 &c : Faces[i].MapCorner) {
            c.x *= su;
            c.y *= sv;
        }
}
