// Object-name correction after a load and after the vertex buffers are
// rebuilt: a name whose first 16 characters hold one outside space to 'z'
// (32 to 122), or that runs 16 characters or more, becomes "OBJ" (world
// objects) or "ADD" (added objects); byte 16 of every name is then 0.
#pragma once

struct CObject3D;

void NameCorrect(CObject3D *object);
void aNameCorrect(CObject3D *object);
