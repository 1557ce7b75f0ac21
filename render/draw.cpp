// Drawing a vertex buffer.
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"

void C3DAPIBASE::DrawVertexBuffer() {}
