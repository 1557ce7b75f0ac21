// Selection commands: they fill the selection flags WorldObjectSelected,
// switch the edit target and the selection mode, and swap two objects of a
// table. A command that walks one table writes only the flags of that
// table's entries; the flags past its count keep their values.
#include "core/strings.h"
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "mesh/object3d.h"

#include <cstring>

namespace {

bool HasTexture(const CObject3D *o, int t) {
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].nT == t) return true;
    return false;
}

// Calls fn(object, index) on every object of a table, empty entries skipped.
template <class F>
void ForTable(WOX *s, bool added, F fn) {
    const int n = *EditTableCount(s, added);
    CObject3D **t = EditTable(s, added);
    for (int i = 0; i < n && i < EDIT_MAX_OBJECTS; i++)
        if (t[i]) fn(t[i], i);
}

void ByName(WOX *s, bool added, const char *name) {
    TOGGLE_SELECTION = 1;
    ForTable(s, added, [name](CObject3D *o, int i) {
        o->Modified = 1;
        WorldObjectSelected[i] = !strcmp(o->Name, name) ? 1 : 0;
    });
}

void ByTexture(WOX *s, bool added, int t) {
    TOGGLE_SELECTION = 1;
    ForTable(s, added, [t](CObject3D *o, int i) {
        WorldObjectSelected[i] = 0;
        o->Modified = 1;
        if (HasTexture(o, t)) WorldObjectSelected[i] = 1;
    });
}

EditOutcome SelectByNames(EditLine &l) {
    ByName(l.scene(), false, l.word(1));
    return EDIT_DONE;
}

EditOutcome SelectByTexture(EditLine &l) {
    ByTexture(l.scene(), false, l.intAt(1, 0));
    return EDIT_DONE;
}

EditOutcome SelectAddedByNames(EditLine &l) {
    ByName(l.scene(), true, l.word(1));
    return EDIT_DONE;
}

EditOutcome SelectAddedByTexture(EditLine &l) {
    ByTexture(l.scene(), true, l.intAt(1, 0));
    return EDIT_DONE;
}

enum ScriptTest { SCRIPT_CONTAINS, SCRIPT_LACKS, SCRIPT_NONE };

// The added objects chosen by their property text; the last one chosen
// becomes current. When none passes, the switches and the current object
// stay as they were.
void ByScript(WOX *s, ScriptTest test, const char *text) {
    ForTable(s, false, [](CObject3D *o, int) { o->Modified = 1; });
    ForTable(s, true, [s, test, text](CObject3D *o, int i) {
        o->Modified = 1;
        WorldObjectSelected[i] = 0;
        const char *p = o->Text;
        bool pass = false;
        if (test == SCRIPT_CONTAINS) pass = p && str_cmp_match(p, text);
        else if (test == SCRIPT_LACKS) pass = p && !str_cmp_match(p, text);
        else pass = !p;
        if (!pass) return;
        WorldObjectSelected[i] = 1;
        s->firstSelectedWorldObject = i;
        TOGGLE_ADDED = 1;
        TOGGLE_SELECTION = 1;
    });
}

EditOutcome SelectAddedByScript(EditLine &l) {
    ByScript(l.scene(), SCRIPT_CONTAINS, l.word(1));
    return EDIT_DONE;
}

EditOutcome SelectAddedByScriptLess(EditLine &l) {
    ByScript(l.scene(), SCRIPT_LACKS, l.word(1));
    return EDIT_DONE;
}

EditOutcome SelectAddedWithoutScript(EditLine &l) {
    ByScript(l.scene(), SCRIPT_NONE, "");
    return EDIT_DONE;
}

EditOutcome AllWorld(EditLine &l) {
    TOGGLE_SELECTION = 1;
    TOGGLE_ADDED = 0;
    ForTable(l.scene(), false, [](CObject3D *o, int i) {
        WorldObjectSelected[i] = 1;
        o->Modified = 1;
    });
    return EDIT_DONE;
}

// Every world object but the exterior ones.
EditOutcome AllInterior(EditLine &l) {
    TOGGLE_SELECTION = 1;
    TOGGLE_ADDED = 0;
    ForTable(l.scene(), false, [](CObject3D *o, int i) {
        WorldObjectSelected[i] = o->Env != 2 ? 1 : 0;
        o->Modified = 1;
    });
    return EDIT_DONE;
}

EditOutcome AllAdded(EditLine &l) {
    TOGGLE_SELECTION = 1;
    TOGGLE_ADDED = 1;
    ForTable(l.scene(), true, [](CObject3D *o, int i) {
        WorldObjectSelected[i] = 1;
        o->Modified = 1;
    });
    return EDIT_DONE;
}

// Bit 0 of the old flag decides.
EditOutcome InvSelection(EditLine &l) {
    TOGGLE_SELECTION = 1;
    ForTable(l.scene(), EditTargetAdded(), [](CObject3D *o, int i) {
        WorldObjectSelected[i] = (WorldObjectSelected[i] & 1) ? 0 : 1;
        o->Modified = 1;
    });
    return EDIT_DONE;
}

// One flag of the edit-target table; an entry outside the table's count
// changes nothing.
EditOutcome Wos(EditLine &l) {
    WOX *s = l.scene();
    const int n = l.intAt(1, 0);
    if (n >= 0 && n < EditTargetCount(s) && n < EDIT_MAX_OBJECTS) {
        WorldObjectSelected[n] = (WorldObjectSelected[n] & 1) ? 0 : 1;
        if (CObject3D *o = EditTargetObject(s, n)) o->Modified = 1;
    }
    return EDIT_DONE;
}

// Swaps the current and the previous object of the edit-target table, then
// lets the keyword test go on.
EditOutcome Xchg(EditLine &l) {
    if (TOGGLE_SELECTION) return EDIT_GO_ON;
    WOX *s = l.scene();
    const int a = s->firstSelectedWorldObject, b = s->secondSelectedWorldObject;
    const int n = EditTargetCount(s);
    if (a >= 0 && a < n && b >= 0 && b < n && a < EDIT_MAX_OBJECTS && b < EDIT_MAX_OBJECTS) {
        CObject3D **t = EditTable(s, EditTargetAdded());
        CObject3D *o = t[a];
        t[a] = t[b];
        t[b] = o;
        if (t[a]) t[a]->Modified = 1;
        if (t[b]) t[b]->Modified = 1;
    }
    return EDIT_GO_ON;
}

}  // namespace

const EditKeyword EditKeywordsSelection[] = {
    {"SELECTBYNAMES", SelectByNames},
    {"SELECTBYTEXTURE", SelectByTexture},
    {"SELECTADDEDBYNAMES", SelectAddedByNames},
    {"SELECTADDEDBYTEXTURE", SelectAddedByTexture},
    {"SELECTADDEDBYSCRIPT", SelectAddedByScript},
    {"SELECTADDEDBYSCRIPTLESS", SelectAddedByScriptLess},
    {"SELECTADDEDWITHOUTSCRIPT", SelectAddedWithoutScript},
    {"ALLWORLD", AllWorld},
    {"ALLINTERIOR", AllInterior},
    {"ALLADDED", AllAdded},
    {"INVSELECTION", InvSelection},
    {"WOS", Wos},
    {"XCHG", Xchg},
    {nullptr, nullptr},
};
