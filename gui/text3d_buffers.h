// The vertex buffers of the last 3D text made by the 3D-text built-in: the
// text mesh and its shadow-volume (edge) buffer; null until one is made.
// The script draws take them as special targets.
#pragma once

struct CVertexBuffer;

extern CVertexBuffer *VB_3DTEXT;
extern CVertexBuffer *VB_3DTEXTEDGES;
