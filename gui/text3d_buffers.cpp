/*
 * Defines two global pointers that start null until code sets them.
 */
#include "gui/text3d_buffers.h"

CVertexBuffer *VB_3DTEXT = nullptr;
CVertexBuffer *VB_3DTEXTEDGES = nullptr;
