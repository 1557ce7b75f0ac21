// Mesh operations of the world-object buffers: region numbering, vertex
// merging for smoothed objects, the two-pass optimisation and the release of
// an attached-node array.
#pragma once

struct CObject3D;
struct CNode;

// Largest vertex and face counts of a world object that gets buffers.
const int WOX_MAX_BUFFER_ELEMENTS = 32768;
// Capacity of the shared mesh accumulator of the buffer builds.
const int WOX_GENERATOR_VERTICES = 150000;
const int WOX_GENERATOR_FACES = 50000;

// Numbers the edge-connected face regions 1, 2, 3, ... (in the order of
// their first face) into the faces' lightmap field; the neighbours are left
// in the faces' neighbour fields, masks and second tags cleared.
void tagNL(CObject3D *mesh);
// A new mesh whose vertices closer than distance, with texture coordinates
// closer than uvDistance (squared), are merged into the earliest one; faces
// left without three distinct corners are dropped. The property text moves
// to the new mesh.
CObject3D *_ConvertLinear(CObject3D *mesh, float distance, float uvDistance);
CObject3D *_ConvertLinear(CObject3D *mesh);
// Two rounds of merging and coplanar re-triangulation; a new mesh.
CObject3D *_Optimize(CObject3D *mesh);
// Deletes the 32 nodes of the array and clears the entries.
void WOXFREENODEARRAY(CNode **nodes);
