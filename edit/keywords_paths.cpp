// The shaping path, scene displacement and scaling, link, sun and ambient
// colour keywords of the edit command language. Every command here ends with
// the result true, also when it had nothing to act on.
#include "anim/anim.h"
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "edit/scene_scaling.h"
#include "edit/shaping_tool.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"

namespace {

// --- Shaping path -----------------------------------------------------------

// A point needs all three numbers: a line missing one appends nothing.
EditOutcome Shape(EditLine &l) {
    CVector p;
    if (l.readFloat(1, &p.x) && l.readFloat(2, &p.y) && l.readFloat(3, &p.z)) SHAPING.Add(p);
    return EDIT_DONE;
}

EditOutcome ResetShape(EditLine &) {
    ResetShaping();
    return EDIT_DONE;
}

EditOutcome BackupShape(EditLine &) {
    BackupShaping();
    return EDIT_DONE;
}

EditOutcome RestoreShape(EditLine &) {
    RestoreShaping();
    return EDIT_DONE;
}

// --- Scene displacement and scaling ----------------------------------------

// Words 1 to 3 the vector, word 4 L (1: only the lights move), word 5 k (0:
// the lights move with the objects). A line missing one of the numbers it
// needs moves nothing.
EditOutcome SceneDisplace(EditLine &l) {
    CVector d;
    int lightsOnly = 0, keepLights = 0;
    if (!l.readFloat(1, &d.x) || !l.readFloat(2, &d.y) || !l.readFloat(3, &d.z) || !l.readInt(4, &lightsOnly))
        return EDIT_DONE;
    if (lightsOnly != 1 && !l.readInt(5, &keepLights)) return EDIT_DONE;
    SceneDisplace(l.scene(), d, lightsOnly, keepLights);
    return EDIT_DONE;
}

EditOutcome MapperFullSceneScaling(EditLine &l) {
    l.readFloat(1, &SCALING_FACTOR);
    MapperFullSceneScaling(l.scene());
    return EDIT_DONE;
}

// Words 1 and 6 are not read; a word without a number keeps the global's
// value.
EditOutcome FullSceneScaling(EditLine &l) {
    l.readFloat(2, &SCALING_FACTOR);
    l.readFloat(3, &SCALING_FACTORX);
    l.readFloat(4, &SCALING_FACTORY);
    l.readFloat(5, &SCALING_FACTORZ);
    l.readInt(7, &tag_preserve2);
    l.readInt(8, &tag_preserve3);
    FullSceneScaling(l.scene());
    return EDIT_DONE;
}

// --- Links, sun and ambient colours ------------------------------------------

// Words 1 to 3 into the first three components; a word without a number
// keeps that component.
void ReadColour(EditLine &l, float *rgb) {
    for (int k = 0; k < 3; k++) l.readFloat(k + 1, &rgb[k]);
}

EditOutcome Ambient(EditLine &l) {
    CRGBA &c = l.scene()->Ambient;
    float rgb[3] = {c.r, c.g, c.b};
    ReadColour(l, rgb);
    c.r = rgb[0], c.g = rgb[1], c.b = rgb[2];
    return EDIT_DONE;
}

EditOutcome AmbientInterior(EditLine &l) {
    CRGBA &c = l.scene()->AmbientSecond;
    float rgb[3] = {c.r, c.g, c.b};
    ReadColour(l, rgb);
    c.r = rgb[0], c.g = rgb[1], c.b = rgb[2];
    return EDIT_DONE;
}

EditOutcome Daylight(EditLine &l) {
    ReadColour(l, l.scene()->DaylightColor);
    return EDIT_DONE;
}

// The direction is stored as given, not normalised.
EditOutcome DaylightVector(EditLine &l) {
    CVector &v = l.scene()->DayLightVector;
    float xyz[3] = {v.x, v.y, v.z};
    ReadColour(l, xyz);
    v.Init(xyz[0], xyz[1], xyz[2]);
    return EDIT_DONE;
}

// Word 2 the parent, word 3 the child, words 5 to 7 the offset (words 1 and
// 4 are not read). Any numbers are stored (an object may be linked to
// itself, or to one not yet made: the link table's readers check them); a
// missing word links nothing, and a full link table or a full entry takes
// nothing more.
EditOutcome Link(EditLine &l) {
    int p, c;
    CVector v;
    if (!l.readInt(2, &p) || !l.readInt(3, &c)) return EDIT_DONE;
    if (!l.readFloat(5, &v.x) || !l.readFloat(6, &v.y) || !l.readFloat(7, &v.z)) return EDIT_DONE;
    l.scene()->setlink(p, c, v);
    return EDIT_DONE;
}

// Word 2 the parent, word 3 the child; a negative child removes the
// parent's whole entry.
EditOutcome Unlink(EditLine &l) {
    int p, c;
    if (!l.readInt(2, &p) || !l.readInt(3, &c)) return EDIT_DONE;
    l.scene()->unlink(p, c);
    return EDIT_DONE;
}

EditOutcome LightColor(EditLine &l) {
    float rgb[3] = {LIGHTCOLOR.x, LIGHTCOLOR.y, LIGHTCOLOR.z};
    ReadColour(l, rgb);
    LIGHTCOLOR.x = rgb[0], LIGHTCOLOR.y = rgb[1], LIGHTCOLOR.z = rgb[2];
    return EDIT_DONE;
}

}  // namespace

const EditKeyword EditKeywordsPaths[] = {
    {"BACKUPSHAPE", BackupShape},
    {"RESTORESHAPE", RestoreShape},
    {"RESETSHAPE", ResetShape},
    {"SHAPE", Shape},
    {"SCENEDISPLACE", SceneDisplace},
    {"MAPPERFULLSCENESCALING", MapperFullSceneScaling},
    {"FULLSCENESCALING", FullSceneScaling},
    {"UNLINK", Unlink},
    {"LINK", Link},
    {"DAYLIGHTVECTOR", DaylightVector},
    {"DAYLIGHT", Daylight},
    {"LIGHTCOLOR", LightColor},
    {"AMBIENTINTERIOR", AmbientInterior},
    {"AMBIENT", Ambient},
    {nullptr, nullptr},
};
