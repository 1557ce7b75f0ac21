// The added object that scripts select for editing: "int selectObject(int
// wo)" selects added object wo of the scene in use; the operations that
// replace the selected object with a new one read added_create.
#pragma once

struct CObject3D;
struct WOX;

// The selected object, null until a selection succeeds.
extern CObject3D *object_create;
// Its number among the added objects of the scene in use; -1 until a
// selection succeeds.
extern int added_create;

// The selected object while the scene it was selected in (whichever scene
// is in use now) still holds it under its number, or while it is the object "modifyObject" took out of its slot;
// null otherwise (nothing selected, or the object was replaced or released
// by other means since), so that no built-in reaches a released mesh.
CObject3D *SelectedObject();

// Selects o (object_create = o), an object of the scene in use; an object
// "modifyObject" took out of its slot while it was selected is released
// once it is no longer selected.
void SetSelectedObject(CObject3D *o);

// Empties the selection when it was taken from scene w, which is about to
// be released with its objects.
void ForgetSelectionScene(const WOX *w);

// Puts `fresh` in place of added object n of scene w and releases the object
// it replaces (geometry, the rigid body's box and sphere trees, the body's
// extra block, the record). The buffers the scene draws stay in its tables
// (they are rebuilt by "vertexBuffer" and the like); a vertex-buffer lock
// taken on the old object is dropped; a selection of the old object follows
// to the new one. A slot past the used entries takes `fresh` too (the
// count stays); nothing when n is outside the table.
void ReplaceAddedMesh(WOX *w, int n, CObject3D *fresh);

// The prop made from added object n of scene w, which holds o, lets go of o
// when o leaves the slot (the body stays, without a mesh to place), so that
// no physics step reaches o once it is released.
void PropLetsGoOfAdded(const WOX *w, int n, const CObject3D *o);

// Puts `fresh` in place of added object n of scene w ("modifyObject"): the
// selection is not changed, so a selected old object stays alive, and
// selected, until the selection moves on; an old object nothing selects is
// released as ReplaceAddedMesh releases it. A slot past the used entries
// takes `fresh` too (the count stays); nothing when n is outside the table.
void ModifyAddedMesh(WOX *w, int n, CObject3D *fresh);

// Whether every face of o names three vertices of o: the whole-object
// operations refuse a mesh whose faces were left pointing outside it.
bool MeshIndicesValid(const CObject3D *o);
