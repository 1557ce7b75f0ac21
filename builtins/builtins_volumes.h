// The voxel-volume built-ins of scene scripts: 32 volume slots edited voxel
// by voxel or with lines, boxes, balls and voxel-wise booleans, smoothed,
// loaded from volume files, and a blend of two of them polygonized by VOLUM
// into a vertex buffer that the scripts draw or copy into the scene as an
// added object.
//
// Every built-in answers -1 without effect for a slot number outside 0 to
// 31 or a slot without bytes where it needs some; voxel reads and writes
// outside the volume are ignored (reads answer 0). Main thread only.
#pragma once

#include "core/maths.h"

#include <cstddef>

struct CVertexBuffer;

const int VOLUM_SLOTS = 32;

struct QVTSlot {
    int rez = -1;
    float mini[3] = {0, 0, 0};
    float maxi[3] = {0, 0, 0};
    unsigned char *bytes = nullptr;  // rez^3, malloc'd, owned
};

extern QVTSlot qvts[VOLUM_SLOTS];
// Side of the volumes blended, -1 until volumNew or volumLoad fixes it.
extern int volum_start;
// The blend's working volume, volum_start^3 bytes.
extern unsigned char *bufqvts;
// interpol[i][j] = trunc(j (i / 255)^2), built by volumInit.
extern unsigned char interpol[256][256];
extern int volum_step, volum_stepmax;
extern float VOLUM_EQ;
extern CVector VOLUM_COO, VOLUM_ROT;
extern CVertexBuffer *VB_VOLUM;

// The table blend of a, b at t (0 k1, 255 k2) for one byte pair.
inline unsigned char VolumBlendByte(int t, unsigned char a, unsigned char b) {
    if (a < b) return (unsigned char)(a + interpol[t][b - a]);
    return (unsigned char)(b + interpol[255 - t][a - b]);
}
// Fills interpol.
void VolumBuildInterpol();
// Reads a volume file from its bytes into slot qvt (the volumLoad steps
// after the source is found): 0, or -1 with nothing changed.
int VolumLoadBytes(int qvt, const unsigned char *data, size_t size);
// Releases every slot's bytes, the working volume, the buffer and VOLUM's
// mesh ("volumFree").
void VolumFreeAll();
