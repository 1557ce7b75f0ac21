/*
 * Changes single properties of the current object and formats the information text about it. The
 * functions look the object up afresh through EditCurrentObject on the main scene, so the
 * selection index and the edit switches decide which object is meant. The text has two layouts,
 * one for added and one for world objects, and small helpers turn numeric codes into words for
 * both.
 */
#include "edit/object_properties.h"

#include "core/strings.h"
#include "edit/edit_objects.h"
#include "mesh/object3d.h"
#include "scene/wox.h"

#include <cstdio>

namespace {

// The light text of a light number.
const char *LightText(int k, char *buffer, int size) {
    // This value is negative as well, so it must be tested before the general negative case, which
    // would print "NO". Only the numbered case writes to the buffer, so lights printed in one call
    // each need a buffer of their own.
    if (k == -666) return "DAYLIGHT";
    if (k < 0) return "NO";
    snprintf(buffer, (size_t)size, "LIGHT%d", k);
    return buffer;
}

const char *VolumeName(int flags) {
    static const char *const names[3] = {"EMPTY", "PLAIN", "EXTERIOR"};
    // Only the two low bits name the kind. Flags of 10 (8 + 2) give 2, "EXTERIOR", whatever the
    // shadow bit says.
    const int k = flags & 3;
    return k < 3 ? names[k] : "?";
}

const char *LayerName(int layer) {
    static const char *const names[4] = {"FIRST SCENE", "SECOND SCENE", "THIRD SCENE", "FOURTH SCENE"};
    return layer >= 0 && layer < 4 ? names[layer] : "?";
}

}  // namespace

void ModifySelectedWOName(const char *s) {
    CObject3D *o = EditCurrentObject(&Scene);
    if (o && s) str_copy(o->Name, s, (int)sizeof(o->Name));
}

void ModifySelectedWOEnv(bool on) {
    if (CObject3D *o = EditCurrentObject(&Scene)) {
        o->EnvMapping = on ? 1 : 0;
        // Unlike the two other setters here, this one marks the object as changed.
        o->Modified = 1;
    }
}

void ModifySelectedWOAttributes(int kind) {
    if (CObject3D *o = EditCurrentObject(&Scene)) o->Env = kind;
}

void SetTextForSelectedWorldObject(char *text, int textSize, char *name, int nameSize) {
    // Both outputs get their defaults before the object is looked up, so the early return below
    // leaves valid strings. Either buffer may be null or have no size, and the other is still
    // filled.
    if (text && textSize > 0) text[0] = 0;
    if (name && nameSize > 0) str_copy(name, "(null)", nameSize);
    WOX *s = &Scene;
    CObject3D *o = EditCurrentObject(s);
    if (!o) return;
    if (name && nameSize > 0) str_copy(name, o->Name, nameSize);
    if (!text || textSize <= 0) return;
    const int c = s->firstSelectedWorldObject;
    const bool added = EditTargetAdded();
    // A world object is recalculated before its box is read; for an added object the box is used
    // as it stands.
    if (!added) o->Calculate();
    // The box holds a low and a high value per axis, in the order x, y, z: 2 and 5 in the first
    // two entries give a dx of 3.
    const float dx = o->Box[1] - o->Box[0], dy = o->Box[3] - o->Box[2], dz = o->Box[5] - o->Box[4];
    const float r = o->CalculateRadius();
    char l0[24], l1[24], l2[24];
    const char cr = 13, lf = 10;
    if (added) {
        // This text remains when the reference is not negative but names no world object.
        const char *reference = "NO REFERENCE";
        if (o->nRef < 0) reference = "VOID";
        else if (CObject3D *w = EditObject(s, false, o->nRef)) reference = w->Name;
        char a0[24], a1[24], a2[24];
        snprintf(text, (size_t)textSize,
                 "X:%3.3f , Y:%3.3f , Z:%3.3f%c%cRX:%3.3f , RY:%3.3f , RZ:%3.3f%c%cDX:%3.3f , DY:%3.3f , "
                 "DZ:%3.3f%c%cObject %d [%.127s]%c%cKeys:%d%c%cNf=%d Nv=%d%c%cTag:(%.127s) [%s,%s]%c%cLights:[%s,%s,%s]"
                 "%c%cR=%3.3f%c%c%s%c%c%s%c%c%s",
                 o->Coo.x, o->Coo.y, o->Coo.z, cr, lf, o->Rot.x, o->Rot.y, o->Rot.z, cr, lf, dx, dy, dz, cr, lf, c,
                 o->Name, cr, lf, o->nKeys, cr, lf, o->nFaces, o->nVertices, cr, lf, reference,
                 LightText(o->Lights[0], l0, 24), LightText(o->Lights[1], l1, 24), cr, lf,
                 LightText(o->AddedLights[0], a0, 24), LightText(o->AddedLights[1], a1, 24),
                 LightText(o->AddedLights[2], a2, 24), cr, lf, r, cr, lf, VolumeName(o->Attribut), cr, lf,
                 (o->Attribut & 8) ? "DONT CAST SHADOWS" : "CAST SHADOWS", cr, lf, LayerName(o->Group));
        return;
    }
    const CObject3D *second = c >= 0 && c < WOX_MAX_OBJECTS ? s->WorldMeshes2[c] : nullptr;
    // Four numbers of at most 11 characters, 9 fixed characters and the terminator make 54 bytes,
    // so 64 hold the longest form.
    char counts[64];
    if (second)
        snprintf(counts, sizeof(counts), "Nf=%d/%d Nv=%d/%d", o->nFaces, second->nFaces, o->nVertices,
                 second->nVertices);
    else
        snprintf(counts, sizeof(counts), "Nf=%d Nv=%d", o->nFaces, o->nVertices);
    // Names are read to 127 characters: a full name field may hold no
    // terminator.
    snprintf(text, (size_t)textSize,
             "X:%3.3f , Y:%3.3f , Z:%3.3f %c%cRX:%3.3f , RY:%3.3f , RZ:%3.3f %c%cDX:%3.3f , DY:%3.3f , DZ:%3.3f "
             "%c%cObject %d [%.127s]%c%cPlanes:%d Keys:%d%c%c%s%c%cLights:(%d)[%s][%s][%s]%c%cR=%3.3f%c%c%s",
             o->Coo.x, o->Coo.y, o->Coo.z, cr, lf, o->Rot.x, o->Rot.y, o->Rot.z, cr, lf, dx, dy, dz, cr, lf, c,
             o->Name, cr, lf, o->nPlanes, o->nKeys, cr, lf, counts, cr, lf, o->nRef, LightText(o->Lights[0], l0, 24),
             LightText(o->Lights[1], l1, 24), LightText(o->Lights[2], l2, 24), cr, lf, r, cr, lf,
             LayerName(o->Group));
}
