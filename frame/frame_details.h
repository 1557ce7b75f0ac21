// Small operations of the frame drawing: the key-morph pass of the world
// objects in the editor view of a lit scene, the wireframe details and the
// keyboard edit of the selected bone (scene Scene, renderer Render).
#pragma once

// Key-state entries of the arrow and page keys (TabKeys).
enum { KEY_ARROW_UP = 256, KEY_ARROW_DOWN = 257, KEY_PAGE_UP = 300, KEY_PAGE_DOWN = 301 };

// Draws every world object of ActualScene that has morph keys, with its
// current key blend, ambient and all its lights in one draw.
void DrawUpdateFrameWorldKeyMorph();
// The wireframe of every world object's drawing copy (WorldMeshes2); the
// caller binds the texture and sets the polygon offset.
void show_details();
// While a bone is selected (SELECTED_PIVOT) in the skeleton of the current
// world object: x, y or z (or X, Y, Z) with Up or Down turns it by 8
// degrees about that axis, once per press; Page Up and Page Down lengthen
// or shorten the bones after it by 0.05 every frame they are held.
void do_check_key_wotree();
// Advances the phase of the selection animation (Ts) by one frame's step.
void ANIM_SELECTION();
