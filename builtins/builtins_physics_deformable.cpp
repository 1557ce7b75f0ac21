// Script built-ins of ragdolls (physics/deformable.h). Ragdoll, clone,
// world-object and environment numbers are checked by the operations: a
// number that names nothing does nothing and answers the failure value.
#include "physics/deformable.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

namespace {

int DefI(Variable *p, int k) { return p[k].int_value; }
float DefF(Variable *p, int k) { return p[k].float_value; }

// Guards direct reads of WOADDED_DEFORMABLE: the number must be below the active count and also
// inside the table.
bool DefRagdoll(int n) { return n >= 0 && n < NB_DEFORMABLE_ACTIVE && n < DEFORMABLE_MAX; }

// The ragdoll number of clone c, -1 when it has none.
int DefCloneRagdoll(int c) {
    WOX *s = SceneInUse();
    // The range tests come before Clones[c] is read. A clone whose OwnPalette is zero counts as
    // having no ragdoll, whatever its DeformableIndex holds.
    if (c < 0 || c >= WOX_MAX_CLONES || c >= s->nClones || !s->Clones[c].OwnPalette) return -1;
    return s->Clones[c].DeformableIndex;
}

}  // namespace

int script_convert_to_deformable(Variable *params) { return GenerateDeformableFrom(DefI(params, 0), DefI(params, 1)); }

int script_mappage_woaddtree(Variable *params) {
    MappingWOTree(DefI(params, 0));
    return 0;
}

int script_delete_deformable(Variable *params) {
    deleteDeformable(DefI(params, 0));
    return 0;
}

int script_static_deformable(Variable *params) { return DeformableIsStatic(DefI(params, 0), 0.25f); }

int script_static_deformable_seuil(Variable *params) {
    // The argument scales the 0.25 that script_static_deformable uses: 1 gives the same test, 2
    // gives a threshold of 0.5.
    return DeformableIsStatic(DefI(params, 0), 0.25f * DefF(params, 1));
}

int script_initbones_deformable(Variable *params) {
    const int n = DefI(params, 0);
    // Together with script_nbbones_deformable this gives the range to walk: from first, for that
    // many entries.
    return DefRagdoll(n) ? WOADDED_DEFORMABLE[n].first : -1;
}

int script_nbbones_deformable(Variable *params) {
    const int n = DefI(params, 0);
    // end is one past the last entry: first 12 and end 20 give 8, for entries 12 to 19. A bad
    // number answers -1, which stays distinct from an empty range's 0.
    return DefRagdoll(n) ? WOADDED_DEFORMABLE[n].end - WOADDED_DEFORMABLE[n].first : -1;
}

int script_nb_deformable(Variable *) { return NB_DEFORMABLE_ACTIVE; }

int script_set_wo_clone_deformable(Variable *params) {
    return setCloneDeformable(DefI(params, 0), DefI(params, 1), DefI(params, 2));
}

int script_set_matrix_clone_deformable(Variable *params) {
    setCloneDeformableMatrix(DefI(params, 0));
    return 0;
}

int script_set_force_deformable(Variable *params) {
    setDeformableForce(DefI(params, 0), DefF(params, 1), DefF(params, 2), DefF(params, 3));
    return 0;
}

int script_set_force_clone_deformable(Variable *params) {
    const int r = DefCloneRagdoll(DefI(params, 0));
    // The force goes to the ragdoll, not to the clone, so clones with the same DeformableIndex act
    // on the same one. The test keeps -1 from being passed on as a number.
    if (r >= 0) setDeformableForce(r, DefF(params, 1), DefF(params, 2), DefF(params, 3));
    return 0;
}

int script_draw_bones_deformable(Variable *params) {
    setDrawBonesDeformable(DefI(params, 0), DefI(params, 1));
    return 0;
}

int script_draw_clone_bones_deformable(Variable *params) {
    // The clone is first turned into its ragdoll number, so the drawing setting lands on the
    // ragdoll, as with script_draw_bones_deformable.
    const int r = DefCloneRagdoll(DefI(params, 0));
    if (r >= 0) setDrawBonesDeformable(r, DefI(params, 1));
    return 0;
}
