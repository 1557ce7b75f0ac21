// The added object that scripts select for editing: "int selectObject(int
// wo)" selects added object wo of the scene in use; the operations that
// replace the selected object with a new one read added_create.
#pragma once

struct CObject3D;

// The selected object, null until a selection succeeds.
extern CObject3D *object_create;
// Its number among the added objects of the scene in use; -1 until a
// selection succeeds.
extern int added_create;
