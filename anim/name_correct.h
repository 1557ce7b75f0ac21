// Object-name correction after a load: a name holding a character outside
// the printable range (32 to 126) becomes "OBJ" (world objects) or "ADD"
// (added objects); every name is cut at 16 characters.
#pragma once

struct CObject3D;

void NameCorrect(CObject3D *object);
void aNameCorrect(CObject3D *object);
