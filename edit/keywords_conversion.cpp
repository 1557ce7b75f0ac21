// Moving objects between the world and the added tables, detaching the
// selected faces of an object into a new world object, and choosing the
// current object by number.
//
// An added object always has the winding of a world object of kind 0 (seen
// from inside): an added object becomes an exterior world object with its
// faces turned, and a plain or exterior world object turns its faces when
// it becomes an added object.
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "mesh/object3d.h"
#include "mesh/repair.h"

#include <cstdio>

namespace {

// Prepares a converted object: its name from its new index, no morph keys,
// tags cleared, bounds and changed mark, the kind, and it becomes both the
// current and the previous object.
void Settle(WOX *s, CObject3D *o, int index, const char *format, int kind) {
    snprintf(o->Name, sizeof(o->Name), format, index);
    EditDropMorphKeys(o);
    ResetWO(o);
    o->Env = kind;
    s->firstSelectedWorldObject = s->secondSelectedWorldObject = index;
}

// Added object i into the world table; the new world index, or -1 when
// nothing moved (no object there, or the world table is full).
int AddedToWorld(WOX *s, int i) {
    CObject3D *a = EditObject(s, true, i);
    if (!a || !EditTableHasRoom(s, false)) return -1;
    CObject3D *d = a->Duplicate2();
    EditRemoveEntry(s, true, i);
    CObject3D *w = d->Inverse2();
    EditReleaseObject(d);
    const int n = EditAppendWorld(s, w);
    if (n >= 0) Settle(s, w, n, "WO %d", 2);
    return n;
}

// World object i into the added table; the new added index or -1.
int WorldToAdded(WOX *s, int i) {
    CObject3D *w = EditObject(s, false, i);
    if (!w || !EditTableHasRoom(s, true)) return -1;
    CObject3D *d = w->Duplicate2();
    if (w->Env != 0) d->InverseOrientation();
    EditRemoveEntry(s, false, i);
    const int n = EditAppendAdded(s, d);
    if (n >= 0) Settle(s, d, n, "WOA %d", 0);
    return n;
}

// Moves the current object of the source table, or in selection mode every
// selected one: removing an entry brings the table's last object (and its
// flag) into it, so the same index is looked at again.
bool MoveObjects(WOX *s, bool fromAdded) {
    int (*move)(WOX *, int) = fromAdded ? AddedToWorld : WorldToAdded;
    if (!TOGGLE_SELECTION) return move(s, s->firstSelectedWorldObject) >= 0;
    bool moved = false;
    int i = 0;
    while (i < *EditTableCount(s, fromAdded) && i < EDIT_MAX_OBJECTS) {
        if (!WorldObjectSelected[i]) {
            i++;
            continue;
        }
        if (move(s, i) < 0) break;  // the other table is full
        moved = true;
    }
    return moved;
}

void ToWorld(WOX *s) {
    MoveObjects(s, true);
    TOGGLE_ADDED = 0;
}

void ToAdded(WOX *s) {
    if (MoveObjects(s, false)) TOGGLE_ADDED = 1;
}

EditOutcome ConvertToWorld(EditLine &l) {
    ToWorld(l.scene());
    return EDIT_DONE;
}

EditOutcome ConvertToAdded(EditLine &l) {
    ToAdded(l.scene());
    return EDIT_DONE;
}

EditOutcome Convert(EditLine &l) {
    if (!l.is(1, "TO")) return EDIT_GO_ON;
    if (l.is(2, "WORLD")) ToWorld(l.scene());
    else if (l.is(2, "ADDED")) ToAdded(l.scene());
    else return EDIT_GO_ON;
    return EDIT_DONE;
}

// The faces of the current object that carry a second tag become a new
// world object of kind 0, placed at the position of the world object at
// the current index, which becomes current.
EditOutcome Detach(EditLine &l) {
    WOX *s = l.scene();
    CObject3D *o = EditCurrentObject(s);
    if (!o || !EditTableHasRoom(s, false)) return EDIT_DONE;
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = o->Faces[f].Tag2 != 0 ? 1 : 0;
    CObject3D *k = o->DuplicateSelected2(0);
    CObject3D *d = o->DuplicateSelected2(1);
    EditClearTags(k);
    EditClearTags(d);
    const int c = s->firstSelectedWorldObject;
    EditReplaceCurrent(s, k);
    CVector p = MakeVector(0.0f, 0.0f, 0.0f);
    if (s->nbObjects > 0) {
        // The world object at the current index; with the added objects as
        // the edit target there may be none there: then the position of
        // the object the faces came from.
        const CObject3D *w = EditObject(s, false, c);
        p = w ? w->Coo : k->Coo;
    }
    d->SetRefTexture();
    d->Rot.Init(0.0f, 0.0f, 0.0f);
    d->Coo = p;
    d->Env = 0;
    const int n = EditAppendWorld(s, d);
    if (n >= 0) EditMakeCurrent(s, n);
    return EDIT_DONE;
}

// Any number is taken: every use of the current index goes through the
// checked accessors.
EditOutcome Selected(EditLine &l) {
    WOX *s = l.scene();
    EditMakeCurrent(s, l.intAt(1, 0));
    return EDIT_DONE;
}

}  // namespace

const EditKeyword EditKeywordsConversion[] = {
    {"CONVERT_TO_WORLD", ConvertToWorld},
    {"CONVERT", Convert},
    {"CONVERT_TO_ADDED", ConvertToAdded},
    {"DETACH", Detach},
    {"SELECTED", Selected},
    {nullptr, nullptr},
};
