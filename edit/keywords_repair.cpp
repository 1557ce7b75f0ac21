// The mesh repair and simplification keywords of the edit command language:
// degenerate faces over the whole world (DEGEN), cleaning at a scale (OEF),
// the three vertex welds (LINEARMESH, LINEARAPPROX, LINEAR), repeated vertex
// merging (MERGEVERTICES), re-meshing (REMESH), simplification (REDUCE),
// bevelling (BEVEL) and normal smoothing (SMOOTHNORMALS). Every branch ends
// the command with true; each rebuilt mesh takes its object's table entry
// and the old object is released.
#include "core/maths.h"
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "edit/scene_scaling.h"
#include "mesh/object3d.h"
#include "mesh/repair.h"
#include "mesh/vertex_tools.h"
#include "scene/wox.h"

namespace {

// Every world object loses its degenerate and folded faces (and keeps its
// name, which scripts find it by); the objects
// left without faces then leave the table, the last object moving into
// each hole and examined there. Selection flags and the scene's per-index
// tables stay with their indexes.
EditOutcome DegenWorld(EditLine &l) {
    WOX *s = l.scene();
    for (int i = 0; i < s->nbObjects && i < EDIT_MAX_OBJECTS; i++)
        if (CObject3D *o = EditObject(s, false, i))
            if (CObject3D *r = ::Degen(o)) {
                EditKeepName(r, o);
                EditReplaceObject(s, false, i, r);
            }
    int i = 0;
    while (i < s->nbObjects && i < EDIT_MAX_OBJECTS) {
        CObject3D *o = s->objects[i];
        if (o && o->nFaces > 0) {
            i++;
            continue;
        }
        EditReleaseObject(o);
        const int last = --s->nbObjects;
        CObject3D *moved = last != i ? s->objects[last] : nullptr;
        s->objects[last] = nullptr;
        s->objects[i] = moved;
    }
    return EDIT_DONE;
}

// The addressed objects of the edit target, each replaced by weld(object).
template <class F>
void ReplaceAddressed(WOX *s, F weld) {
    const bool added = EditTargetAdded();
    EditForAddressed(s, added, [s, added, &weld](CObject3D *o, int i) {
        if (CObject3D *r = weld(o)) EditReplaceObject(s, added, i, r);
    });
}

EditOutcome Oef(EditLine &l) {
    const float n = (float)l.intAt(1, 0);
    ReplaceAddressed(l.scene(), [n](CObject3D *o) { return OEF_Function(o, n); });
    return EDIT_DONE;
}

EditOutcome Weld(EditLine &l, float tolMap) {
    ReplaceAddressed(l.scene(), [tolMap](CObject3D *o) {
        CObject3D *r = ConvertLinear(o, SMALLF, tolMap);
        resetobjecttags(r);
        return r;
    });
    return EDIT_DONE;
}

EditOutcome LinearMesh(EditLine &l) { return Weld(l, 100.0f); }
EditOutcome LinearApprox(EditLine &l) { return Weld(l, SMALLF2); }
EditOutcome Linear(EditLine &l) { return Weld(l, 0.1f * SMALLF2); }

// One interior face after another collapses until none is left shorter
// than the scaling factor. Every merge removes faces, so the loop is bounded
// by the face count it started with.
EditOutcome MergeVertices(EditLine &l) {
    CObject3D *o = EditCurrentObject(l.scene());
    if (!o) return EDIT_DONE;
    for (int left = o->nFaces + 1; left > 0; left--)
        if (MergeSingle(o, SCALING_FACTOR) < 0) break;
    return EDIT_DONE;
}

// The current object welded, then rebuilt by `build` from the welded copy;
// the result (which keeps the old name when `keepName`) takes the entry
// with clear tags. Nothing changes when a step gives no mesh.
template <class F>
EditOutcome RebuildWelded(EditLine &l, bool keepName, F build) {
    WOX *s = l.scene();
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    CObject3D *a = ConvertLinear(o);
    CObject3D *r = a ? build(a) : nullptr;
    EditReleaseObject(a);
    if (!r) return EDIT_DONE;
    if (keepName) EditKeepName(r, o);
    EditReplaceCurrent(s, r);
    EditClearTags(r);
    return EDIT_DONE;
}

EditOutcome ReMesh(EditLine &l) {
    return RebuildWelded(l, true, [](CObject3D *a) {
        CObject3D *b = a->ReMeshByMapping();
        CObject3D *c = b ? b->OptimizeMeshBoolean_simple() : nullptr;
        EditReleaseObject(b);
        return c;
    });
}

EditOutcome Reduce(EditLine &l) {
    return RebuildWelded(l, false, [](CObject3D *a) { return a->Optimize(); });
}

// The bevel works on the reversed winding and turns its result back; the
// new mesh keeps the object's name, placement and kind.
EditOutcome Bevel(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    o->InverseOrientation();
    CObject3D *a = o->ApplyBevel2();
    CObject3D *b = a ? ConvertLinear(a) : nullptr;
    EditReleaseObject(a);
    CObject3D *c = b ? b->OptimizeMeshBoolean() : nullptr;
    EditReleaseObject(b);
    if (!c) {
        o->InverseOrientation();
        return EDIT_DONE;
    }
    EditKeepName(c, o);
    for (int f = 0; f < c->nFaces; f++) c->Faces[f].Tag2 = 0;
    c->InverseOrientation();
    EditCopyPlacement(c, o);
    EditReplaceCurrent(s, c);
    return EDIT_DONE;
}

// The current object of the edit target, or every selected world object
// (whatever the edit target) in the selection mode.
EditOutcome SmoothNormals(EditLine &l) {
    WOX *s = l.scene();
    if (!TOGGLE_SELECTION) {
        if (CObject3D *o = EditCurrentObject(s)) o->CalculateNormals2(-1);
        return EDIT_DONE;
    }
    EditForAddressed(s, false, [](CObject3D *o, int) {
        o->CalculateNormals2(-1);
        o->Modified = 1;
    });
    return EDIT_DONE;
}

}  // namespace

const EditKeyword EditKeywordsRepair[] = {
    {"DEGEN", DegenWorld},
    {"OEF", Oef},
    {"LINEARMESH", LinearMesh},
    {"LINEARAPPROX", LinearApprox},
    {"LINEAR", Linear},
    {"MERGEVERTICES", MergeVertices},
    {"REMESH", ReMesh},
    {"REDUCE", Reduce},
    {"BEVEL", Bevel},
    {"SMOOTHNORMALS", SmoothNormals},
    {nullptr, nullptr},
};
