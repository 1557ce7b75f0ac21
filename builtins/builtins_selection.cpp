#include "builtins/builtins_selection.h"

#include "edit/edit_objects.h"
#include "mesh/object3d.h"
#include "physics/physics_env.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_vertex_buffers.h"
#include "script/script_types.h"

CObject3D *object_create = nullptr;
int added_create = -1;

namespace {

// The selected object that "modifyObject" took out of its slot: the
// selection still names it, so it lives on until the selection moves to
// another object. No table holds it then, so nothing else reaches it.
CObject3D *kept = nullptr;

// The scene whose added objects the selection was taken from: the
// selection stays with it while another scene is in use.
WOX *selection_scene = nullptr;

void ReleaseObject(CObject3D *o) {
    DropVertexLock(o);
    EditReleaseObject(o);
}

// Releases the kept object once the selection no longer names it.
void ReleaseKeptUnlessSelected() {
    if (!kept || kept == object_create) return;
    ReleaseObject(kept);
    kept = nullptr;
}

}  // namespace

void SetSelectedObject(CObject3D *o) {
    object_create = o;
    selection_scene = SceneInUse();
    ReleaseKeptUnlessSelected();
}

void ForgetSelectionScene(const WOX *w) {
    if (!w || selection_scene != w) return;
    SetSelectedObject(nullptr);
    selection_scene = nullptr;
    added_create = -1;
}

CObject3D *SelectedObject() {
    if (!object_create) return nullptr;
    if (object_create == kept) return kept;
    const WOX *w = selection_scene ? selection_scene : SceneInUse();
    // A slot past the used entries holds an object too once a replacement
    // stored it there.
    if (added_create < 0 || added_create >= WOX_MAX_OBJECTS) return nullptr;
    return w->addedObjects[added_create] == object_create ? object_create : nullptr;
}

void ReplaceAddedMesh(WOX *w, int n, CObject3D *fresh) {
    if (!w || n < 0 || n >= WOX_MAX_OBJECTS) return;
    CObject3D *old = w->addedObjects[n];
    w->addedObjects[n] = fresh;
    if (old == fresh) return;
    if (old && object_create == old) object_create = fresh;
    // A prop that stood for the old mesh lets go of it before it is freed.
    PropLetsGoOfAdded(w, n, old);
    ReleaseObject(old);
}

void PropLetsGoOfAdded(const WOX *w, int n, const CObject3D *o) {
    // The prop tables belong to the scene in use.
    if (!o || w != SceneInUse() || n < 0 || n >= PHYSIC_PROPS) return;
    if (Props[n] && Props[n]->mesh == o) Props[n]->mesh = nullptr;
}

void ModifyAddedMesh(WOX *w, int n, CObject3D *fresh) {
    if (!w || n < 0 || n >= WOX_MAX_OBJECTS) return;
    CObject3D *old = w->addedObjects[n];
    w->addedObjects[n] = fresh;
    if (old == fresh) return;
    PropLetsGoOfAdded(w, n, old);
    if (old && old == object_create) {
        ReleaseKeptUnlessSelected();
        kept = old;
    } else {
        ReleaseObject(old);
    }
}

int script_select_object(Variable *params) {
    WOX *w = SceneInUse();
    const int wo = params[0].int_value;
    if (wo < 0 || wo >= w->nbAddedObjects || wo >= WOX_MAX_OBJECTS) return -1;
    SetSelectedObject(w->addedObjects[wo]);
    if (!object_create) return -1;
    added_create = wo;
    object_create->Modified = 1;
    return 0;
}

bool MeshIndicesValid(const CObject3D *o) {
    if (!o || o->nVertices < 0 || o->nFaces < 0) return false;
    if (o->nFaces > 0 && (!o->Faces || !o->Vertices)) return false;
    for (int i = 0; i < o->nFaces; i++) {
        const CFace &f = o->Faces[i];
        if (f.i0 < 0 || f.i1 < 0 || f.i2 < 0 || f.i0 >= o->nVertices || f.i1 >= o->nVertices || f.i2 >= o->nVertices)
            return false;
    }
    return true;
}
