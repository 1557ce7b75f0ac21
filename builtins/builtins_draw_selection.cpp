// The drawing selection (builtins/builtins_draw.h): the object selectors, the
// placement and the matrix built-ins, the effect choice and the object
// queries of the script-driven draws.
#include "builtins/builtins_draw.h"

#include "mesh/object3d.h"
#include "mesh/physic_object.h"
#include "physics/physics_env.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_effects.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_objects.h"
#include "builtins/builtins_secondary.h"
#include "script/program_release_watch.h"
#include "script/script_types.h"

// DA_wo keeps its number without a check. script_draw_added_draw tests the range against the table
// that the flags pick, so a bad number simply draws nothing.
int32_t DA_wo = 0;
uint8_t DA_TreeWO = 0, DA_WorldWO = 0, DA_EdgesWO = 0, DA_EdgesWOnos = 0, DA_CloneWO = 0, DA_CloneEdgesWO = 0;
int32_t DA_CloneSecondary = -1;
// The scale starts at zero, so script_draw_added_calcmat needs a scale set first: a zero scale
// collapses the object into one point.
CVector DA_coo = {0, 0, 0}, DA_rot = {0, 0, 0}, DA_scl = {0, 0, 0};
// Slot 0 is selected until the first object selection, which sets -1. From then on
// script_draw_added_setshader has to follow each selection.
int32_t DA_ns = 0;
Fonction *DA_shader = nullptr;

namespace {

// Flag bytes of the selection.
enum { SEL_NONE, SEL_TREE, SEL_WORLD, SEL_EDGES, SEL_EDGES_FACES, SEL_CLONE, SEL_CLONE_EDGES };

// Each flag is compared with the one kind given, so at most one becomes 1. With SEL_NONE all stay
// 0, and the draw goes by wo alone: a special target or an added object. Placement, DA_mat and
// DA_shader are left as the previous selection had them.
void Select(int wo, int kind) {
    DA_wo = wo;
    DA_TreeWO = kind == SEL_TREE;
    DA_WorldWO = kind == SEL_WORLD;
    DA_EdgesWO = kind == SEL_EDGES;
    DA_EdgesWOnos = kind == SEL_EDGES_FACES;
    DA_CloneWO = kind == SEL_CLONE;
    DA_CloneEdgesWO = kind == SEL_CLONE_EDGES;
    DA_ns = -1;
    DA_CloneSecondary = -1;
}

// Fills only the three placement vectors. DA_mat, which the draw loads, follows once
// script_draw_added_calcmat runs.
void TakeClonePlacement(const CloneRecord &c) {
    DA_coo = c.Position;
    DA_rot = c.Rotation;
    DA_scl = c.Scale;
}

void SelectClone(Variable *params, int kind) {
    Select(params[0].int_value, kind);
    // Without a clone record the selection still stands, but the placement stays that of whatever
    // was selected before.
    if (CloneRecord *c = ScriptClone(params[0].int_value)) TakeClonePlacement(*c);
}

// A clone of secondary scene scn: its saved clones back in its scene first.
void SelectSecondaryClone(Variable *params, int kind) {
    const int scn = params[0].int_value, wo = params[1].int_value;
    Select(wo, kind);
    // This must come after Select, which resets the scene number to -1. The draw takes any
    // negative number as the scene in use.
    DA_CloneSecondary = scn;
    SecondaryScene *r = SecondaryLoaded(scn);
    if (!r || !r->scene) return;
    popDataClones(r);
    if (wo >= 0 && wo < WOX_MAX_CLONES) TakeClonePlacement(r->scene->Clones[wo]);
}

// The placement of secondary scene scn's added object wo; the buffer drawn
// stays that of added object wo of the scene in use.
void SelectSecondaryAdded(Variable *params, int kind) {
    const int scn = params[0].int_value, wo = params[1].int_value;
    Select(wo, kind);
    // For an added object this number does not change the draw: script_draw_added_draw and
    // script_draw_added_get_type read it only when a clone flag is set.
    DA_CloneSecondary = scn;
    SecondaryScene *r = SecondaryLoaded(scn);
    if (!r || !r->scene) return;
    popDataClones(r);
    if (const CObject3D *o = ScriptAddedObject(r->scene, wo)) {
        DA_coo = o->Coo;
        DA_rot = o->Rot;
    }
    // Added objects supply no scale here, so it is set to 1 even when wo names no object. If the
    // scene is not loaded, the function has returned earlier and the old scale stays.
    DA_scl = MakeVector(1, 1, 1);
}

CVector XYZ(Variable *params) { return MakeVector(params[0].float_value, params[1].float_value, params[2].float_value); }

// The order of the steps matters: scaling comes first, about the object's own origin, and the
// translation last, so that the position is neither scaled nor rotated.
CMatrix PlacementMatrix() {
    CMatrix m;
    m.Id();
    m.Scaling(DA_scl);
    m.RotationDegre(DA_rot);
    m.Translation(DA_coo);
    return m;
}

}  // namespace

// Searches the table of the function now executing, so it finds nothing when no script runs. The
// index is checked before it is used, since an unknown name yields no valid entry, and host_kind 0
// keeps built-ins out.
Fonction *ScriptFunctionNamed(const char *name) {
    Fonction *running = function_in_execution;
    if (!running || !name || !running->function_table) return nullptr;
    const int k = running->QuelleFonction((char *)name);
    if (k < 0 || k >= SCRIPT_MAX_FUNCTIONS) return nullptr;
    Fonction *f = running->function_table[k];
    return f && f->host_kind == 0 ? f : nullptr;
}

// Looked up again on each call instead of being cached, so an effect freed after its selection
// comes back as null and not as a stale pointer.
CVertexBuffer *SelectedEffect() { return ScriptEffect(DA_ns); }

// DA_mat is multiplied into each entry here, so it must be final before the palette is sent. A
// later change reaches the world matrix of the draw but not the palette already in the effect.
void SendPalette(const CMatrix *palette, int n) {
    CVertexBuffer *e = SelectedEffect();
    if (!e || !palette) return;
    for (int i = 0; i < n; i++) e->setMatrixArrayElement("PALETTE", i, palette[i] * DA_mat);
}

// ---------------------------------------------------------------------------
// Selection of the object.

int script_draw_added_setwo(Variable *params) {
    // The special targets pass through here too: -666 selects the voxel-volume surface exactly as
    // script_draw_added_setvolum does.
    Select(params[0].int_value, SEL_NONE);
    return 0;
}

int script_draw_added_setwo_world(Variable *params) {
    Select(params[0].int_value, SEL_WORLD);
    return 0;
}

int script_draw_added_setwo_tree(Variable *params) {
    // Selecting clears the effect slot and SendPalette does nothing without one, so a script
    // selects the object, then the effect, then sends the pose, and draws last.
    Select(params[0].int_value, SEL_TREE);
    return 0;
}

int script_draw_added_setwo_edges(Variable *params) {
    Select(params[0].int_value, SEL_EDGES);
    return 0;
}

int script_draw_added_setwo_edges_nos(Variable *params) {
    Select(params[0].int_value, SEL_EDGES_FACES);
    return 0;
}

int script_draw_added_setclone(Variable *params) {
    SelectClone(params, SEL_CLONE);
    return 0;
}

int script_draw_added_setcloneedges(Variable *params) {
    SelectClone(params, SEL_CLONE_EDGES);
    return 0;
}

int script_draw_added_secondary_setclone(Variable *params) {
    SelectSecondaryClone(params, SEL_CLONE);
    return 0;
}

int script_draw_added_secondary_setcloneedges(Variable *params) {
    SelectSecondaryClone(params, SEL_CLONE_EDGES);
    return 0;
}

int script_draw_added_secondary_setadded(Variable *params) {
    SelectSecondaryAdded(params, SEL_NONE);
    return 0;
}

int script_draw_added_secondary_setaddededges(Variable *params) {
    SelectSecondaryAdded(params, SEL_EDGES);
    return 0;
}

int script_draw_added_set3dtext(Variable *) {
    Select(DA_TEXT3D, SEL_NONE);
    return 0;
}

int script_draw_added_set3dtextedges(Variable *params) {
    // A nonzero argument draws only the leading 3 x nEdgeTriangles indices of the buffer, zero
    // draws the buffer whole.
    Select(params[0].int_value != 0 ? DA_TEXT3D_FACES : DA_TEXT3D_EDGES, SEL_NONE);
    return 0;
}

int script_draw_added_setvolum(Variable *) {
    Select(DA_VOLUME, SEL_NONE);
    return 0;
}

int script_draw_added_setmeta(Variable *) {
    Select(DA_METABALLS, SEL_NONE);
    return 0;
}

// ---------------------------------------------------------------------------
// Placement.

int script_draw_added_setcoo(Variable *params) {
    // The placement setters change only their vector; the draw sees nothing of it until
    // script_draw_added_calcmat or script_draw_added_calcmat_second builds DA_mat.
    DA_coo = XYZ(params);
    return 0;
}

int script_draw_added_setcoo_(Variable *params) {
    ArgVector(params[0], &DA_coo);
    return 0;
}

int script_draw_added_setscl(Variable *params) {
    DA_scl = XYZ(params);
    return 0;
}

int script_draw_added_setscl_(Variable *params) {
    ArgVector(params[0], &DA_scl);
    return 0;
}

int script_draw_added_setrot(Variable *params) {
    DA_rot = XYZ(params);
    return 0;
}

int script_draw_added_setrot_(Variable *params) {
    ArgVector(params[0], &DA_rot);
    return 0;
}

int script_draw_added_setmat(Variable *params) {
    ArgMatrixByName(params[0], &DA_mat);
    return 0;
}

int script_draw_added_calcmat(Variable *) {
    // Replaces whatever matrix was there, including one taken from an argument, a prop or an
    // object.
    DA_mat = PlacementMatrix();
    return 0;
}

int script_draw_added_calcmat_second(Variable *params) {
    CMatrix m;
    // The argument is read into a local first, so an unreadable one leaves DA_mat as it was.
    if (ArgMatrixByName(params[0], &m)) DA_mat = PlacementMatrix() * m;
    return 0;
}

int script_draw_added_propmatrix(Variable *params) {
    const int prop = params[0].int_value;
    // A number outside the table or an empty entry keeps the old matrix. DA_coo, DA_rot and DA_scl
    // are not updated, so a later calcmat discards the prop's matrix.
    if (prop >= 0 && prop < PHYSIC_PROPS && Props[prop]) DA_mat = Props[prop]->ActualMatrix();
    return 0;
}

int script_draw_added_animmatrix(Variable *params) {
    if (const CObject3D *o = ScriptAddedObject(params[0].int_value)) DA_mat = o->World;
    return 0;
}

int script_draw_world_animmatrix(Variable *params) {
    if (const CObject3D *o = ScriptWorldObject(params[0].int_value)) DA_mat = o->World;
    return 0;
}

int script_draw_added_getanimmat(Variable *params) {
    if (const CObject3D *o = ScriptAddedObject(params[0].int_value)) SetArgMatrixByName(params[1], o->World);
    return 0;
}

// ---------------------------------------------------------------------------
// Effect and queries.

// The effect function goes with its program.
static void ForgetReleasedEffectFunction(const Program *released) {
    // Without this the draw would call into a function whose program is gone. Functions of other
    // programs are kept.
    if (DA_shader && DA_shader->program == released) DA_shader = nullptr;
}

int script_draw_added_setshader(Variable *params) {
    const int ns = params[0].int_value;
    // A number that is no slot gives -1, while an empty slot gives 0. In both cases the earlier
    // effect and function stay selected.
    if (!ScriptEffectSlotNumber(ns)) return -1;
    if (!ScriptEffect(ns)) return 0;
    // A program whose release was told changes nothing.
    const ProgramRegistration registration(function_in_execution ? function_in_execution->program : nullptr);
    if (!registration.Taken()) return 0;
    // The watch is set before the pointer is stored, so DA_shader never holds a function whose
    // release would go unnoticed.
    WatchProgramRelease(ForgetReleasedEffectFunction);
    // An unknown name clears the function but the effect is still selected: the draw then submits
    // without running any script function.
    DA_shader = ScriptFunctionNamed(params[1].string_value);
    DA_ns = ns;
    return 0;
}

int script_draw_added_get_type(Variable *) {
    // -1 stands for no answer: no clone is selected, its scene is not loaded or its number is
    // outside the table.
    if (!DA_CloneWO && !DA_CloneEdgesWO) return -1;
    WOX *w = SceneInUse();
    if (DA_CloneSecondary >= 0) {
        SecondaryScene *r = SecondaryLoaded(DA_CloneSecondary);
        if (!r || !r->scene) return -1;
        if (DA_wo < 0 || DA_wo >= WOX_MAX_CLONES) return -1;
        // The copy of the record kept in the slot, when it keeps one.
        if (r->clones && r->clones[DA_wo]) return (int8_t)r->clones[DA_wo]->CloneKind;
        w = r->scene;
    }
    if (DA_wo < 0 || DA_wo >= WOX_MAX_CLONES) return -1;
    // Read as a signed byte, like the switch in DrawClone, so that script and draw agree on the
    // kind.
    return (int8_t)w->Clones[DA_wo].CloneKind;
}

int script_draw_added_is_morph(Variable *params) {
    const CObject3D *o = ScriptAddedObject(params[0].int_value);
    return o && o->nKeys > 0 ? 1 : 0;
}

int script_draw_world_is_morph(Variable *params) {
    const CObject3D *o = ScriptWorldObject(params[0].int_value);
    return o && o->nKeys > 0 ? 1 : 0;
}

int script_draw_added_is_envmapping(Variable *params) {
    const CObject3D *o = ScriptAddedObject(params[0].int_value);
    // Returns the stored value itself, not reduced to 0 or 1 as in the neighbouring queries.
    return o ? o->EnvMapping : 0;
}

int script_draw_added_is_glass(Variable *params) {
    const CObject3D *o = ScriptAddedObject(params[0].int_value);
    // Only the low three bits count: 4 and 12 (12 & 7 = 4) are glass, 5 is not.
    return o && (o->Env & 7) == 4 ? 1 : 0;
}

// Tells only that a skeleton exists; the draw also requires its Active to be 1.
int script_draw_world_is_tree(Variable *params) { return ScriptSkeleton(params[0].int_value) ? 1 : 0; }
