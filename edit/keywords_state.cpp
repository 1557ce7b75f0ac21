// Keywords that change no geometry: the kind of world objects, the flags,
// physics shape codes and environment mapping of added objects, the
// smoothing byte of world objects, object names, the edit switches, the
// selected light and the panel settings of the object-creating commands.
#include "core/strings.h"
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "mesh/object3d.h"

#include <cstring>
#include <string>

namespace {

bool IsTagMarker(const CObject3D *o) { return !strcmp(o->Name, "TAG"); }

// A world object's faces face the other way in kind 0 (seen from inside)
// than in kinds 1 and 2, so a change between 0 and another kind turns them.
void SetWorldKind(CObject3D *o, int kind) {
    if ((o->Env == 0) != (kind == 0)) o->InverseOrientation();
    o->Env = kind;
    o->Modified = 1;
}

// Added objects keep their winding: only the low bits of their flags take
// the kind, bit 3 (casts no shadow) stays.
void SetAddedKind(CObject3D *o, int kind) {
    o->Attribut = (o->Attribut & 8) | kind;
    o->Modified = 1;
}

void SetKind(WOX *scene, int kind) {
    if (!TOGGLE_ADDED)
        EditForAddressed(scene, false, [kind](CObject3D *o, int) { SetWorldKind(o, kind); });
    else
        EditForAddressed(scene, true, [kind](CObject3D *o, int) { SetAddedKind(o, kind); });
}

EditOutcome Set(EditLine &l) {
    if (l.is(1, "EMPTY")) SetKind(l.scene(), 0);
    else if (l.is(1, "PLAIN")) SetKind(l.scene(), 1);
    else if (l.is(1, "EXTERIOR")) SetKind(l.scene(), 2);
    else return EDIT_GO_ON;
    return EDIT_DONE;
}

EditOutcome SetEmpty(EditLine &l) {
    SetKind(l.scene(), 0);
    return EDIT_DONE;
}

EditOutcome SetPlain(EditLine &l) {
    SetKind(l.scene(), 1);
    return EDIT_DONE;
}

EditOutcome SetExterior(EditLine &l) {
    SetKind(l.scene(), 2);
    return EDIT_DONE;
}

// Every world object, whatever the switches.
EditOutcome AllExterior(EditLine &l) {
    WOX *s = l.scene();
    for (int i = 0; i < s->nbObjects && i < EDIT_MAX_OBJECTS; i++)
        if (CObject3D *o = s->objects[i]) SetWorldKind(o, 2);
    return EDIT_DONE;
}

EditOutcome Toggle(EditLine &l) {
    if (l.is(1, "ADDED")) {
        TOGGLE_ADDED = (TOGGLE_ADDED % 2 == 0) ? 1 : 0;
    } else if (l.is(1, "SELECTION")) {
        memset(WorldObjectSelected, 0, sizeof(WorldObjectSelected));
        TOGGLE_SELECTION = (TOGGLE_SELECTION % 2 == 0) ? 1 : 0;
    }
    return EDIT_DONE;
}

EditOutcome SetSel(EditLine &l) {
    WOX *s = l.scene();
    s->FaceSelectMode = s->VertexSelectMode = 0;
    memset(WorldObjectSelected, 0, sizeof(WorldObjectSelected));
    s->firstSelectedWorldObject = s->secondSelectedWorldObject = 0;
    if (l.is(1, "ADDED")) {
        TOGGLE_ADDED = 1;
        TOGGLE_SELECTION = 0;
    } else if (l.is(1, "WORLD")) {
        TOGGLE_ADDED = 0;
        TOGGLE_SELECTION = 0;
    } else if (l.is(1, "SELECTION")) {
        TOGGLE_SELECTION = 1;
    } else if (l.is(1, "NOSELECTION")) {
        TOGGLE_SELECTION = 0;
    }
    return EDIT_DONE;
}

// Physics shape code of the addressed added objects; markers named "TAG"
// keep theirs. Nothing while the world objects are the edit target.
void SetShape(WOX *scene, uint8_t code) {
    if (!TOGGLE_ADDED) return;
    EditForAddressed(scene, true, [scene, code](CObject3D *o, int i) {
        if (!IsTagMarker(o)) scene->AddedTag[i] = code;
    });
}

EditOutcome SetMesh(EditLine &l) {
    SetShape(l.scene(), 5);
    return EDIT_DONE;
}

EditOutcome SetBox(EditLine &l) {
    SetShape(l.scene(), 0);
    return EDIT_DONE;
}

EditOutcome SetFullMesh(EditLine &l) {
    SetShape(l.scene(), 6);
    return EDIT_DONE;
}

EditOutcome SetSphere(EditLine &l) {
    SetShape(l.scene(), 4);
    return EDIT_DONE;
}

EditOutcome EnvMapping(EditLine &l) {
    const uint8_t flag = l.intAt(1, 0) != 0 ? 1 : 0;
    if (TOGGLE_ADDED)
        EditForAddressed(l.scene(), true, [flag](CObject3D *o, int) {
            if (!IsTagMarker(o)) o->EnvMapping = flag;
        });
    return EDIT_DONE;
}

// The smoothing byte of world objects. The current object named "TAG" (a
// marker) keeps its byte; selected objects take it whatever their name.
EditOutcome Smoothing(EditLine &l) {
    if (TOGGLE_ADDED) return EDIT_DONE;
    WOX *s = l.scene();
    const uint8_t n = (uint8_t)l.intAt(1, 0);
    if (TOGGLE_SELECTION) {
        EditForAddressed(s, false, [s, n](CObject3D *, int i) { s->WorldSmoothing[i] = n; });
    } else if (CObject3D *o = EditObject(s, false, s->firstSelectedWorldObject)) {
        if (!IsTagMarker(o)) s->WorldSmoothing[s->firstSelectedWorldObject] = n;
    }
    return EDIT_DONE;
}

// The name is every word after the keyword, each preceded by one blank.
EditOutcome SetNames(EditLine &l) {
    std::string name;
    for (int k = 1; k < l.count(); k++) {
        name += ' ';
        name += l.word(k);
    }
    WOX *s = l.scene();
    auto rename = [&name](CObject3D *o, int) { str_copy(o->Name, name.c_str(), (int)sizeof(o->Name)); };
    if (!TOGGLE_SELECTION) {
        for (int i = 0; i < s->nbObjects && i < EDIT_MAX_OBJECTS; i++)
            if (CObject3D *o = s->objects[i]) rename(o, i);
    } else {
        EditForAddressed(s, TOGGLE_ADDED != 0, rename);
    }
    return EDIT_DONE;
}

EditOutcome SelectLight(EditLine &l) {
    l.readInt(1, &SelectedLight);
    return EDIT_DONE;
}

EditOutcome Position(EditLine &l, int mode) {
    (void)l;
    PGActif[EDIT_PANEL_POSITION] = mode;
    return EDIT_DONE;
}

EditOutcome Pos1(EditLine &l) { return Position(l, 0); }
EditOutcome Pos2(EditLine &l) { return Position(l, 1); }
EditOutcome Pos3(EditLine &l) { return Position(l, 2); }

EditOutcome Style1(EditLine &) {
    PGActif[EDIT_PANEL_STYLE] = 0;
    return EDIT_DONE;
}

EditOutcome Style2(EditLine &) {
    PGActif[EDIT_PANEL_STYLE] = 1;
    return EDIT_DONE;
}

}  // namespace

const EditKeyword EditKeywordsState[] = {
    {"ALLEXTERIOR", AllExterior},
    {"SET", Set},
    {"SETEMPTY", SetEmpty},
    {"SETPLAIN", SetPlain},
    {"SETEXTERIOR", SetExterior},
    {"POS1", Pos1},
    {"POS2", Pos2},
    {"POS3", Pos3},
    {"STYLE1", Style1},
    {"STYLE2", Style2},
    {"TOGGLE", Toggle},
    {"SETSEL", SetSel},
    {"SMOOTHING", Smoothing},
    {"ENVMAPPING", EnvMapping},
    {"SETMESH", SetMesh},
    {"SETBOX", SetBox},
    {"SETFULLMESH", SetFullMesh},
    {"SETSPHERE", SetSphere},
    {"SETNAMES", SetNames},
    {"SELECTLIGHT", SelectLight},
    {nullptr, nullptr},
};
