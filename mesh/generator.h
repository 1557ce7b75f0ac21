// Mesh accumulator: appends the vertices and faces of several meshes into
// arrays its user supplies, then makes one mesh of them. The arrays are not
// bound-checked: the user sizes them for everything it adds.
#pragma once

#include "mesh/object3d.h"

struct CGenerator {
    int nVertices = 0;
    int nFaces = 0;
    CVertex *Vertices = nullptr;
    CFace *Faces = nullptr;

    // Appends mesh's vertices and faces, the face corners shifted by the
    // vertices already held.
    void Add(CObject3D *mesh);
    // A new heap mesh holding copies of everything accumulated.
    CObject3D *pResObjet();
};

// The accumulator of the merge in progress, null outside one.
extern CGenerator *GT;
