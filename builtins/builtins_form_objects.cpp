#include "builtins/builtins_form_objects.h"

#include "edit/edit_objects.h"
#include "mesh/form.h"
#include "mesh/form_sweep.h"
#include "mesh/object3d.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

int32_t SELECTED_TEXTURE = -1;

namespace {


// Appends a finished mesh to the main scene's world objects: its index, or
// 0 when there is no mesh or the table is full (the mesh is then released).
int AppendToScene(CObject3D *m) {
    if (!m) return 0;
    const int i = EditAppendWorld(&Scene, m);
    return i < 0 ? 0 : i;
}

// Copies object wo of one table into the end of another: volume kind 0,
// environment mapping 0, flags word 0 in a world table and 2 in an added
// table, vertex buffer to be built. The index of the copy, or 0 when wo
// names no object or the target table is full.
int Transfer(WOX *from, bool fromAdded, WOX *to, bool toAdded, int wo) {
    CObject3D *src = EditObject(from, fromAdded, wo);
    if (!src || !EditTableHasRoom(to, toAdded)) return 0;
    CObject3D *copy = src->Duplicate2();
    if (!copy) return 0;
    copy->Env = 0;
    copy->EnvMapping = 0;
    copy->Attribut = toAdded ? 2 : 0;
    copy->Modified = 1;
    const int i = EditAppend(to, toAdded, copy);
    return i < 0 ? 0 : i;
}

}  // namespace

int script_forms_uploadshape(Variable *) { return 0; }

int script_forms_uploadobjectextrude(Variable *) {
    if (!SelectedCF || !EditTableHasRoom(&Scene, false)) return 0;
    return AppendToScene(FormExtrudeObject(SelectedCF));
}

int script_forms_uploadobjectextrudeall(Variable *) {
    if (!EditTableHasRoom(&Scene, false)) return 0;
    return AppendToScene(FormExtrudeAllObject(&Formes));
}

int script_forms_uploadobjectrev(Variable *) {
    if (!SelectedCF || !OldCF || !EditTableHasRoom(&Scene, false)) return 0;
    return AppendToScene(FormSweepObject(OldCF, SelectedCF));
}

int script_uploadadded(Variable *p) { return Transfer(SceneInUse(), true, &Scene, false, p[0].int_value); }
int script_uploadadded2(Variable *p) { return Transfer(SceneInUse(), true, &Scene, true, p[0].int_value); }
int script_downloadadded(Variable *p) { return Transfer(&Scene, true, SceneInUse(), false, p[0].int_value); }
int script_downloadadded2(Variable *p) { return Transfer(&Scene, true, SceneInUse(), true, p[0].int_value); }
int script_downloadworld(Variable *p) { return Transfer(&Scene, false, SceneInUse(), false, p[0].int_value); }
int script_downloadworld2(Variable *p) { return Transfer(&Scene, false, SceneInUse(), true, p[0].int_value); }

int script_gettextureindex(Variable *) { return SELECTED_TEXTURE < 0 ? 0 : SELECTED_TEXTURE; }
