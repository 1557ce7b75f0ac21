// Lightning bolts: up to 512 jagged lines between two points, re-shaped by
// random midpoint displacement at every drawing and drawn as camera-facing
// ribbons of 11 segments with additive blending. Every bolt keeps its own
// read position in a table of 1024 random values, so its shape changes from
// frame to frame and repeats every 512 frames. Main thread only.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CObject3D;
struct CVertexBuffer;

enum { THUNDER_BOLTS = 512, THUNDER_RANDOM_VALUES = 1024, THUNDER_POINTS = 14 };

struct ThunderBoltEntry {
    CVector A;               // start point
    CVector B;               // end point
    float alpha;             // vertex alpha of the ribbon
    int32_t randomPosition;  // the bolt's read position in Random_values
    int32_t spare;           // 0 when placed
    int32_t texture;         // renderer texture number
};

extern ThunderBoltEntry ThunderBolts[THUNDER_BOLTS];
// nThunderBolts (scene/frame_state.h) counts the entries in use.
extern int32_t Random_values[THUNDER_RANDOM_VALUES];
extern int32_t Position_random;
// The shaped polyline of the bolt being drawn: 0 the start, 13 the end.
extern CVector TB[THUNDER_POINTS];
// The ribbon mesh (24 vertices, 44 triangles) and its vertex buffer.
extern CObject3D ThunderBolt;
extern CVertexBuffer *vbThunderBolt;

// Start-up build: the random values, the ribbon mesh and, when
// withBuffer is true, its vertex buffer (needs the OpenGL context).
void GenereThunderBolt(bool withBuffer = true);
// Releases the ribbon's vertex buffer and mesh.
void FreeThunderBolt();

// The index of the new bolt, or -1 when 512 exist.
int AddThunder(CVector a, CVector b, int nt);
// Index outside 0 .. count-1: nothing happens. Returns 0.
int SetThunder(int n, CVector a, CVector b, int nt);
// A zero vector for an index outside 0 .. count-1.
CVector GetThunderA(int n);
CVector GetThunderB(int n);
// Moves the last bolt into slot n; nothing for an index outside the table.
void DelThunder(int n);
int GetNBThunder();
float GetAlphaThunder(int n);
void AlphaThunder(int n, float alpha);
void ResetThunder();
int rand2();

// One shaping step between polyline points a and b.
void RecursTB(int a, int b, CVector p, CVector q);
// Shapes TB between A and B and writes the ribbon's 24 vertex positions.
void ThunderBoltAnim(CVector a, CVector b, float alpha);
// Draws every bolt.
void AffThunderBolts();
// Whether bolt n is one of the live bolts.
bool ThunderBoltExists(int n);
