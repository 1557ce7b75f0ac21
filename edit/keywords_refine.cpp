// The subdivision and refinement keywords of the edit command language:
// the TESSELATE family (TESSELATEBUMP with the bump maps), curved patches
// (RTPATCH), spherify (NORMALIZE), refinement by the texture's alpha
// (ALPHATESSHIGH, ALPHATESS), the smooth
// refinements (NURBS, NURBSLOW) and winding reversal (INVNORMALS), with the
// FACES TESSELATE sub-word. Each refining branch builds a new mesh and puts
// it in the old object's table entry.
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "edit/selection_transforms.h"
#include "mesh/alpha_tess.h"
#include "mesh/object3d.h"
#include "mesh/smooth_subdivision.h"
#include "scene/texture_tools.h"
#include "scene/wox.h"

namespace {

// The patch sign: +1 for an added object and an empty world object, -1 for
// a plain or exterior world object.
float PatchSign(const CObject3D *o, bool added) { return added || o->Env == 0 ? 1.0f : -1.0f; }

// --- The midpoint and displaced splits --------------------------------------

enum class SplitForm { Keyword, Faces };

// The current object's selected faces (every face without a selection)
// split by `whole` / `selected`; the keyword form gives the result the
// object's kind (0 for an added object), FACES TESSELATE its whole
// placement.
template <class W, class S>
EditOutcome Split(EditLine &l, SplitForm form, W whole, S selected) {
    WOX *s = l.scene();
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    CObject3D *r = EditSecondTagsToTags(o) ? selected(o) : whole(o);
    if (!r) return EDIT_DONE;
    if (form == SplitForm::Faces)
        EditCopyPlacement(r, o);
    else
        r->Env = EditTargetAdded() ? 0 : o->Env;
    EditReplaceCurrent(s, r);
    return EDIT_DONE;
}

EditOutcome TesselateIn(EditLine &l, SplitForm form) {
    return Split(
        l, form, [](CObject3D *o) { return o->Tesselate2(); },
        [](CObject3D *o) { return o->TesselateSelected2(1); });
}

EditOutcome Tesselate(EditLine &l) { return TesselateIn(l, SplitForm::Keyword); }

EditOutcome TesselateRound(EditLine &l) {
    const float d = l.floatAt(1, 0.0f);
    return Split(
        l, SplitForm::Keyword, [d](CObject3D *o) { return o->TesselateInf2(-d); },
        [d](CObject3D *o) { return o->TesselateInfSelected2(-d); });
}

// --- Refinements of the current or the selected objects ---------------------

// One refinement: `current` builds the current object's new mesh (after
// its face selection became its tags, when `tags`), `selected` a selected
// object's. With TOGGLE_SELECTION exactly 1 every selected object of the
// edit target is replaced as it is; otherwise the current object's new
// mesh takes its placement and starts with clear tags.
template <class C, class S>
EditOutcome Refine(EditLine &l, bool tags, C current, S selected) {
    WOX *s = l.scene();
    const bool added = EditTargetAdded();
    if (TOGGLE_SELECTION == 1) {
        EditForAddressed(s, added, [s, added, &selected](CObject3D *o, int i) {
            if (CObject3D *r = selected(o, added)) EditReplaceObject(s, added, i, r);
        });
        return EDIT_DONE;
    }
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    const bool faces = tags && EditSecondTagsToTags(o);
    CObject3D *r = current(o, faces, added);
    if (!r) return EDIT_DONE;
    EditCopyPlacement(r, o);
    EditClearTags(r);
    EditReplaceCurrent(s, r);
    return EDIT_DONE;
}

EditOutcome TesselateLength(EditLine &l) {
    const float len = l.floatAt(1, 0.0f);
    return Refine(
        l, true,
        [len](CObject3D *o, bool faces, bool) {
            return faces ? o->TesselateLengthSelected2(1, len) : o->TesselateLength2(len);
        },
        [len](CObject3D *o, bool) { return o->TesselateLength2(len); });
}

EditOutcome TesselateCooMap(EditLine &l) {
    return Refine(
        l, false, [](CObject3D *o, bool, bool) { return mappingcoo_tesselate(o); },
        [](CObject3D *o, bool) { return mappingcoo_tesselate(o); });
}

EditOutcome RtPatch(EditLine &l) {
    return Refine(
        l, true,
        [](CObject3D *o, bool faces, bool added) {
            const float sign = PatchSign(o, added);
            return faces ? o->RTPatchSelected2(1, sign) : o->RTPatch2(sign);
        },
        [](CObject3D *o, bool added) { return o->RTPatch2(PatchSign(o, added)); });
}

// TESSELATEBUMP levels height borders: the selected faces (every face when
// none is) split and pushed along their normals by their textures' bump
// maps, height in per cent of the object's radius; with borders non-zero the
// vertices of open edges stay in place.
EditOutcome TesselateBump(EditLine &l) {
    const int levels = l.intAt(1, 0);
    const float amount = (float)l.intAt(2, 0) * 0.01f;
    const int borders = l.intAt(3, 0);
    auto tagAll = [](CObject3D *o) {
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = 1;
    };
    return Refine(
        l, true,
        [=](CObject3D *o, bool faces, bool) {
            if (!faces) tagAll(o);
            return TextureBump(levels, amount, o, borders);
        },
        [=](CObject3D *o, bool) {
            tagAll(o);
            return TextureBump(levels, amount, o, borders);
        });
}

// Spherify the current object, then let the keyword test go on.
EditOutcome Normalize(EditLine &l) {
    WOX *s = l.scene();
    if (TOGGLE_SELECTION) return EDIT_GO_ON;
    if (CObject3D *o = EditCurrentObject(s))
        if (CObject3D *r = o->Normalize2()) EditReplaceCurrent(s, r);
    return EDIT_GO_ON;
}

// The alpha refinements: the current object only, whatever the selection
// mode; a mesh without transparent faces stays as it is.
template <class F>
EditOutcome AlphaRefine(EditLine &l, F tess) {
    WOX *s = l.scene();
    CObject3D *o = EditCurrentObject(s);
    if (!o) return EDIT_DONE;
    EditSecondTagsToTags(o);
    CObject3D *r = tess(o);
    if (!r) return EDIT_DONE;
    EditCopyPlacement(r, o);
    r->Attribut = o->Attribut;
    EditClearTags(r);
    EditReplaceCurrent(s, r);
    return EDIT_DONE;
}

EditOutcome AlphaTessHigh(EditLine &l) { return AlphaRefine(l, AlphaTess); }
EditOutcome AlphaTessLow(EditLine &l) { return AlphaRefine(l, AlphaTess2); }

EditOutcome InvNormals(EditLine &l) {
    WOX *s = l.scene();
    if (!TOGGLE_SELECTION) {
        InvSelectedWOaa(s);
        return EDIT_DONE;
    }
    EditForAddressed(s, EditTargetAdded(), [](CObject3D *o, int) {
        o->InverseOrientation();
        o->Modified = 1;
    });
    return EDIT_DONE;
}

// --- Smooth refinement --------------------------------------------------------

// The objects are replaced by smooth(object) after their tags are reset;
// an object whose refinement gives no mesh stays as it is.
EditOutcome Smooth(EditLine &l, CObject3D *(*smooth)(CObject3D *)) {
    auto refine = [smooth](CObject3D *o) {
        resetobjecttags(o);
        return smooth(o);
    };
    return Refine(
        l, false, [&refine](CObject3D *o, bool, bool) { return refine(o); },
        [&refine](CObject3D *o, bool) { return refine(o); });
}

EditOutcome Nurbs(EditLine &l) { return Smooth(l, nurbs); }
EditOutcome NurbsLow(EditLine &l) { return Smooth(l, nurbslow); }

}  // namespace

EditOutcome EditFacesTesselate(EditLine &l) { return TesselateIn(l, SplitForm::Faces); }

const EditKeyword EditKeywordsRefine[] = {
    {"TESSELATE", Tesselate},
    {"TESSELATEROUND", TesselateRound},
    {"TESSELATELENGTH", TesselateLength},
    {"TESSELATECOOMAP", TesselateCooMap},
    {"TESSELATEBUMP", TesselateBump},
    {"RTPATCH", RtPatch},
    {"NORMALIZE", Normalize},
    {"ALPHATESSHIGH", AlphaTessHigh},
    {"ALPHATESS", AlphaTessLow},
    {"INVNORMALS", InvNormals},
    {"NURBS", Nurbs},
    {"NURBSLOW", NurbsLow},
    {nullptr, nullptr},
};
