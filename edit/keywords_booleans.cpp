// The boolean and shattering keywords of the edit command language:
// BOOLEAN ADD / BOOLEAN SUB and WAZABOOL combine the current world object
// with the previous one (edit/booleans.h); BROKEN, BROKEPATCH and BROKE
// shatter world objects (edit/shattering.h) and make the fragments the new
// selection.
#include "edit/booleans.h"
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "edit/shatter.h"
#include "edit/shattering.h"
#include "mesh/object3d.h"

#include <cstdio>

namespace {

enum { PANEL_BOOLEAN_ADD = 20, PANEL_BOOLEAN_SUB = 21 };

EditOutcome Boolean(EditLine &l) {
    if (TOGGLE_SELECTION) return EDIT_DONE;
    char text[2 * EDIT_WORD_SIZE + 2];
    snprintf(text, sizeof text, "%s %s", l.word(0), l.word(1));
    const int id = script_getIdstr(text);
    if (id == PANEL_BOOLEAN_ADD) BooleanAdd(l.scene());
    else if (id == PANEL_BOOLEAN_SUB) BooleanSub(l.scene());
    return EDIT_DONE;
}

EditOutcome Waza(EditLine &l) {
    if (!TOGGLE_SELECTION) WazaBool(l.scene());
    return EDIT_DONE;
}

// A world object that may be shattered: present and not of kind 0.
bool Breakable(WOX *s, int i) {
    const CObject3D *o = EditObject(s, false, i);
    return o && o->Env != 0;
}

// The fragments of the last shatterings become the selection.
EditOutcome SelectFragments(WOX *s) {
    for (int i = 0; i < s->nbObjects && i < EDIT_MAX_OBJECTS; i++)
        if (WorldObjectSelected[i] == 2) WorldObjectSelected[i] = 1;
    TOGGLE_SELECTION = 1;
    return EDIT_DONE;
}

EditOutcome Broken(EditLine &l) {
    WOX *s = l.scene();
    l.readInt(1, &SimiliVoronoiIterations);
    if (TOGGLE_ADDED) return EDIT_FAILED;
    if (TOGGLE_SELECTION) {
        bool any = false;
        int i = 0;
        while (i < s->nbObjects && i < EDIT_MAX_OBJECTS) {
            if (WorldObjectSelected[i] != 1 || !Breakable(s, i)) {
                i++;
                continue;
            }
            CObject3D *before = s->objects[i];
            fnSimiliVoronoi(i);
            any = true;
            // A selected object moved into the emptied slot is looked at
            // in its turn (fragments carry 2 and are passed by).
            if (s->objects[i] == before || i >= s->nbObjects) i++;
        }
        if (!any) return EDIT_FAILED;
    } else {
        const int c = s->firstSelectedWorldObject;
        if (!Breakable(s, c)) return EDIT_FAILED;
        fnSimiliVoronoi(c);
    }
    return SelectFragments(s);
}

// BROKEPATCH o p n (patch) and BROKE o n.
EditOutcome BrokeCommon(EditLine &l, bool patch) {
    WOX *s = l.scene();
    if (TOGGLE_ADDED) return EDIT_FAILED;
    const int o = l.intAt(1, -1);
    int n = SimiliVoronoiIterations;
    if (patch) {
        SimiliVoronoiPatchBroke = o;
        SimiliVoronoiPatch = l.intAt(2, -1);
        l.readInt(3, &n);
    } else {
        l.readInt(2, &n);
    }
    // A refusal keeps the patch values just read: the next shattering
    // uses them.
    if (!Breakable(s, o)) return EDIT_FAILED;
    SimiliVoronoiIterations = n;
    fnSimiliVoronoi(o);
    return SelectFragments(s);
}

EditOutcome BrokePatch(EditLine &l) { return BrokeCommon(l, true); }
EditOutcome Broke(EditLine &l) { return BrokeCommon(l, false); }

}  // namespace

const EditKeyword EditKeywordsBooleans[] = {
    {"BOOLEAN", Boolean},
    {"WAZABOOL", Waza},
    {"BROKEN", Broken},
    {"BROKEPATCH", BrokePatch},
    {"BROKE", Broke},
    {nullptr, nullptr},
};
