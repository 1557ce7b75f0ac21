// The vertex-buffer update of the frame (vertex_updates.cpp): the editor
// display buffers of the scene's world and added objects, rebuilt for the
// objects marked Modified, for every object when the selection table, the
// object counts or oldsr changed; nothing for a lit scene (FullRendering).
#pragma once

#include <cstdint>

// Set to rebuild every display buffer at the next update.
extern int32_t oldsr;
// The selection table (TOGGLE_ADDED) and object counts at the last update.
extern int32_t toggle_added_prev, toggle_added_nb, toggle_world_nb;
extern int32_t last_toggle;

struct CObject3D;

// Marks every object of the table Modified.
void MarkAll(CObject3D **table, int count);
void UpdateVertexBuffers();
// The display buffer of added object n alone, rebuilt when it is marked
// Modified (grouped by texture), released when the slot is empty.
void UpdateVertexBufferAdded(int n);
