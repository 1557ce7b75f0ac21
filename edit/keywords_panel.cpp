// The panel-command switch: the single-word entries of the panel-command
// table that word 0 names when no keyword branch ended the command:
// OPTIMIZE, MERGE, DUPLICATE, DELETE, the twelve step moves, GHOST,
// FULLBOOL and ATTR. Every other entry ends as an unrecognised command.
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "edit/selection_transforms.h"
#include "mesh/extrude.h"
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "mesh/repair.h"
#include "mesh/vertex_tools.h"
#include "scene/wox.h"

#include <cstdio>
#include <cstring>

namespace {

// Pulls both selected indices down below count: with count 3, an index of 5 becomes 2. Indices
// already below count stay as they are, and a count of 0 turns both into -1, which stands for no
// object.
void Clamp(WOX *s, int count) {
    if (s->firstSelectedWorldObject >= count) s->firstSelectedWorldObject = count - 1;
    if (s->secondSelectedWorldObject >= count) s->secondSelectedWorldObject = count - 1;
}

// When Optimize gives no result the object stays in place. The name is carried over before the
// table entry is replaced, and the tags are reset only once the new object is in the table.
void OptimizeOne(WOX *s, bool added, CObject3D *o, int i) {
    CObject3D *n = Optimize(o);
    if (!n) return;
    EditKeepName(n, o);
    if (EditReplaceObject(s, added, i, n)) resetobjecttags(n);
}

bool OptimizeCmd(EditLine &l) {
    WOX *s = l.scene();
    const bool added = EditTargetAdded();
    EditForAddressed(s, added, [s, added](CObject3D *o, int i) { OptimizeOne(s, added, o, i); });
    return true;
}

// Removes every selected entry of a table, the last entry moving into each
// hole (with its flag and, in the added table, its collision-shape byte)
// and examined in turn.
void RemoveSelected(WOX *s, bool added) {
    // i does not advance after a removal, and the count is read again each turn. With four entries
    // and 1 and 3 selected, entry 3 moves into 1 and is removed there next, then entry 2 moves
    // into 1 and is kept.
    int i = 0;
    while (i < *EditTableCount(s, added) && i < EDIT_MAX_OBJECTS) {
        if (!WorldObjectSelected[i]) {
            i++;
            continue;
        }
        const int last = *EditTableCount(s, added) - 1;
        // Copied before EditRemoveEntry, while last still names the entry that is about to move.
        if (added && last > i) s->AddedTag[i] = s->AddedTag[last];
        EditRemoveEntry(s, added, i);
    }
}

// Works on the world table whatever the edit target is. Without TOGGLE_SELECTION the two current
// world objects are written into the selection flags, so both cases share the code below; a
// missing object or the same one twice leaves the flags untouched.
bool MergeCmd(EditLine &l) {
    WOX *s = l.scene();
    if (!TOGGLE_SELECTION) {
        const int a = s->firstSelectedWorldObject, b = s->secondSelectedWorldObject;
        if (a == b || !EditObject(s, false, a) || !EditObject(s, false, b)) return true;
        memset(WorldObjectSelected, 0, sizeof(WorldObjectSelected));
        WorldObjectSelected[a] = WorldObjectSelected[b] = 1;
    }
    // The accumulator is sized from the objects it receives. With none
    // selected the merged object is empty, and made all the same.
    int nv = 0, nf = 0;
    for (int i = 0; i < s->nbObjects && i < EDIT_MAX_OBJECTS; i++)
        if (WorldObjectSelected[i])
            if (CObject3D *o = EditObject(s, false, i)) {
                nv += o->nVertices;
                nf += o->nFaces;
            }
    CGenerator gen(nv, nf);
    // GT points at a local, so it has to be cleared again before this function returns.
    GT = &gen;
    for (int i = 0; i < s->nbObjects && i < EDIT_MAX_OBJECTS; i++) {
        CObject3D *o = WorldObjectSelected[i] ? EditObject(s, false, i) : nullptr;
        if (!o) continue;
        o->Set();
        // Objects with a nonzero Env are flipped only while they are added, so that all sources
        // enter the accumulator with one orientation; the second call turns the source back.
        if (o->Env != 0) o->InverseOrientation();
        gen.Add(o);
        if (o->Env != 0) o->InverseOrientation();
    }
    // These buffers are held by table index, and the removal below moves entries to other indices,
    // so the buffers of all world objects are dropped, not just those of the merged ones.
    for (int i = 0; i < s->nbObjects && i < EDIT_MAX_OBJECTS; i++) {
        if (s->WorldDynamicVB[i] && ReleaseVertexBufferHook) ReleaseVertexBufferHook(s->WorldDynamicVB[i]);
        s->WorldDynamicVB[i] = nullptr;
    }
    // The sources can go now because gen has already taken them in, and their slots are free
    // before the result is appended.
    RemoveSelected(s, false);
    CObject3D *r = gen.pResObjet();
    GT = nullptr;
    snprintf(r->Name, sizeof(r->Name), "MERGED");
    CObject3D *m = r->Inverse2();
    EditReleaseObject(r);
    resetobjecttags(m);
    m->Env = 2;
    m->Group = s->SceneID;
    const int at = EditAppendWorld(s, m);
    if (at >= 0) {
        s->firstSelectedWorldObject = at;
        EditRecentre(m);
        m->Modified = 1;
    }
    // Merging two of five objects leaves four, so a second index of 4 becomes 3.
    Clamp(s, s->nbObjects);
    for (int i = 0; i < s->nbObjects && i < EDIT_MAX_OBJECTS; i++)
        if (s->objects[i]) s->objects[i]->Modified = 1;
    for (int i = 0; i < s->nbAddedObjects && i < EDIT_MAX_OBJECTS; i++)
        if (s->addedObjects[i]) s->addedObjects[i]->Modified = 1;
    TOGGLE_SELECTION = 0;
    return true;
}

bool DuplicateCmd(EditLine &l) {
    WOX *s = l.scene();
    if (s->nbObjects <= 0) return true;
    const bool added = EditTargetAdded();
    if (TOGGLE_SELECTION) {
        // The count is taken before anything is appended, so the new copies are not duplicated in
        // turn.
        const int n = *EditTableCount(s, added);
        for (int i = 0; i < n && i < EDIT_MAX_OBJECTS; i++)
            if (WorldObjectSelected[i])
                if (CObject3D *o = EditObject(s, added, i)) EditAppend(s, added, o->Duplicate2());
        return true;
    }
    CObject3D *o = EditCurrentObject(s);
    if (!o) return true;
    CVector coo = o->Coo;
    // The copy is raised by one unit to stand apart from its source, unless STAY is given. Copies
    // of a multiple selection are not moved.
    if (!l.is(1, "STAY")) coo.y += 1.0f;
    CObject3D *copy = o->Duplicate2();
    copy->Coo = coo;
    const int at = EditAppend(s, added, copy);
    if (at >= 0) EditMakeCurrent(s, at);
    return true;
}

bool DeleteIn(WOX *s) {
    const bool added = EditTargetAdded();
    if (TOGGLE_SELECTION) {
        RemoveSelected(s, added);
        Clamp(s, *EditTableCount(s, added));
        return true;
    }
    const int c = s->firstSelectedWorldObject;
    if (!EditCurrentObject(s)) return true;
    const int last = *EditTableCount(s, added) - 1;
    if (added && last > c) s->AddedTag[c] = s->AddedTag[last];
    EditRemoveEntry(s, added, c);
    // Deleting the last added object switches the target back to the world table. The clamp that
    // follows asks for the target's count after this switch, so it uses the table now in force.
    if (added && s->nbAddedObjects == 0) TOGGLE_ADDED = 0;
    Clamp(s, EditTargetCount(s));
    return true;
}

// --- Step moves ------------------------------------------------------------

struct Move {
    const char *word;
    bool rotate;
    CVector axis;
    float sign;
};

const Move kMoves[] = {
    {"TPOSX", false, {1.0f, 0.0f, 0.0f}, 1},  {"TNEGX", false, {1.0f, 0.0f, 0.0f}, -1}, {"TPOSY", false, {0.0f, 1.0f, 0.0f}, 1},
    {"TNEGY", false, {0.0f, 1.0f, 0.0f}, -1}, {"TPOSZ", false, {0.0f, 0.0f, 1.0f}, 1},  {"TNEGZ", false, {0.0f, 0.0f, 1.0f}, -1},
    {"RPOSX", true, {1.0f, 0.0f, 0.0f}, 1},   {"RNEGX", true, {1.0f, 0.0f, 0.0f}, -1},  {"RPOSY", true, {0.0f, 1.0f, 0.0f}, 1},
    {"RNEGY", true, {0.0f, 1.0f, 0.0f}, -1},  {"RPOSZ", true, {0.0f, 0.0f, 1.0f}, 1},   {"RNEGZ", true, {0.0f, 0.0f, 1.0f}, -1},
};

// The sign is reversed here: TPOSX gives d.x = -0.05, or -1 for a big step. The step then goes to
// the vertices, to each flagged object or to the current one; ctrl matters only for vertices.
void Translate(WOX *s, const Move &m, bool big, bool ctrl) {
    const float v = big ? -m.sign : -0.05f * m.sign;
    const CVector d = m.axis * v;
    if (s->VertexSelectMode) {
        CObject3D *o = EditCurrentObject(s);
        if (!o) return;
        // The step in the object's own axes: the inverse of its rotation.
        CMatrix R;
        R.Id();
        R.RotationDegre(o->Rot);
        // R holds a rotation alone, so its transpose is its inverse.
        const CVector local = d * R.Transpose();
        if (ctrl) MoveVerticesN(o, local);
        else script_MoveVertices(o, local);
        return;
    }
    if (TOGGLE_SELECTION) {
        // script_MoveSelectedWO is given no index, so the current index is pointed at each flagged
        // object in turn and restored afterwards.
        const int keep = s->firstSelectedWorldObject;
        const int n = EditTargetCount(s);
        for (int i = 0; i < n && i < EDIT_MAX_OBJECTS; i++)
            if (WorldObjectSelected[i]) {
                s->firstSelectedWorldObject = i;
                script_MoveSelectedWO(s, d.x, d.y, d.z);
            }
        s->firstSelectedWorldObject = keep;
        return;
    }
    script_MoveSelectedWO(s, d.x, d.y, d.z);
}

// Turns by 1 degree, or 10 for a big step. In vertex mode the vertices with a nonzero Index turn
// about their common centre; otherwise whole objects turn, with the sign reversed.
void Rotate(WOX *s, const Move &m, bool big) {
    const float t = big ? 10.0f : 1.0f;
    if (s->VertexSelectMode) {
        CObject3D *o = EditCurrentObject(s);
        if (!o) return;
        CVector c = MakeVector(0.0f, 0.0f, 0.0f);
        int n = 0;
        for (int i = 0; i < o->nVertices; i++)
            if (o->Vertices[i].Index) {
                c += o->Vertices[i].Stok;
                n++;
            }
        // With no marked vertex there is no centre, and the division below would be by zero.
        if (n == 0) return;
        c = c * (1.0f / (float)n);
        // Degrees to radians: a big step of 10 becomes about 0.1745.
        const float a = t * m.sign * 0.017453292f;
        CMatrix R;
        R.Id();
        R.Rotation(m.axis.x * a, m.axis.y * a, m.axis.z * a);
        for (int i = 0; i < o->nVertices; i++)
            if (o->Vertices[i].Index) o->Vertices[i].Stok = (o->Vertices[i].Stok - c) * R + c;
        o->Modified = 1;
        return;
    }
    const float a = -(t * m.sign);
    if (TOGGLE_SELECTION) {
        script_RotSelectedWOm(s, m.axis.x * a, m.axis.y * a, m.axis.z * a);
        return;
    }
    CObject3D *o = EditCurrentObject(s);
    if (!o) return;
    o->Modified = 1;
    // The cast drops fractions, which costs nothing while steps are whole degrees: a big RPOSX
    // takes 10 from Rot.x.
    o->Rot.x += (float)(int)(m.axis.x * a);
    o->Rot.y += (float)(int)(m.axis.y * a);
    o->Rot.z += (float)(int)(m.axis.z * a);
}

// CTRL may stand as word 1 or follow the step size as word 2, so "++ CTRL" sets both flags.
bool StepMove(EditLine &l, const Move &m) {
    const bool big = l.is(1, "++") || l.is(1, "SPACE");
    const bool ctrl = l.is(1, "CTRL") || l.is(2, "CTRL");
    if (m.rotate) Rotate(l.scene(), m, big);
    else Translate(l.scene(), m, big, ctrl);
    return true;
}

}  // namespace

// True means the word was recognised, even if nothing changed. The range test comes first because
// id indexes script_strings.
bool EditPanelCommand(EditLine &line, int id) {
    if (id < EDIT_PANEL_FIRST_SWITCHED || id > EDIT_PANEL_LAST_SWITCHED) return false;
    const char *w = script_strings[id];
    WOX *s = line.scene();
    if (!strcmp(w, "OPTIMIZE")) return OptimizeCmd(line);
    if (!strcmp(w, "MERGE")) return MergeCmd(line);
    if (!strcmp(w, "DUPLICATE")) return DuplicateCmd(line);
    if (!strcmp(w, "DELETE")) return DeleteIn(s);
    for (const Move &m : kMoves)
        if (!strcmp(w, m.word)) return StepMove(line, m);
    if (!strcmp(w, "GHOST")) {
        // Only the lowest bit counts, so the result is 0 or 1 whatever was stored: 3 becomes 0 and
        // 2 becomes 1.
        GHOST_MANIA = 1 - (GHOST_MANIA & 1);
        return true;
    }
    if (!strcmp(w, "FULLBOOL")) {
        FULLBOOL_MANIA = 1 - (FULLBOOL_MANIA & 1);
        return true;
    }
    if (!strcmp(w, "ATTR")) {
        int k = 0;
        line.readInt(1, &k);
        if (CObject3D *o = EditCurrentObject(s)) o->Env = k;
        return true;
    }
    return false;
}
