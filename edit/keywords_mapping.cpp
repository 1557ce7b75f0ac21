// The texture and mapping keywords of the edit command language: TEXTURE
// and TEXTUREENV give the faces of the addressed objects a texture or an
// environment texture, MAPPER computes or transforms their texture
// coordinates by the sub-word that follows it (word 1). A MAPPER sub-word
// that is not in the table below lets the keyword test go on.
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "mesh/mapping_paradize.h"
#include "mesh/object3d.h"
#include "scene/texture_tools.h"

namespace {

// The texture number (second one too) of every face of the addressed
// objects; a word 1 without a number changes nothing.
EditOutcome SetTexture(EditLine &l, bool second) {
    int t = 0;
    if (!l.readInt(1, &t)) return EDIT_DONE;
    EditForAddressed(l.scene(), EditTargetAdded(), [t, second](CObject3D *o, int) {
        for (int f = 0; f < o->nFaces; f++) {
            if (second) o->Faces[f].nT2 = (int16_t)t;
            else o->Faces[f].nT = (int16_t)t;
        }
    });
    return EDIT_DONE;
}

EditOutcome Texture(EditLine &l) { return SetTexture(l, false); }
EditOutcome TextureEnv(EditLine &l) { return SetTexture(l, true); }

// One mapping operation on every addressed object, each then marked changed.
template <class Op>
EditOutcome Each(EditLine &l, Op op) {
    EditForAddressed(l.scene(), EditTargetAdded(), [&op](CObject3D *o, int) {
        o->SetFaces();
        op(o);
        o->Modified = 1;
    });
    return EDIT_DONE;
}

// World mapping of the addressed objects with the scale 0.5: the current
// object by its table's form, or every selected world object; selected
// added objects are not mapped.
void WorldMapAddressed(WOX *s, bool mark) {
    const bool added = EditTargetAdded();
    if (TOGGLE_SELECTION && added) return;
    EditForAddressed(s, added, [added, mark](CObject3D *o, int i) {
        if (added) WorldMapperSingleA(i, 0.5f);
        else WorldMapperSingle(i, 0.5f);
        if (mark) o->Modified = 1;
    });
}

struct MapperWord {
    const char *word;
    EditOutcome (*run)(EditLine &l);
};

const MapperWord kMapperWords[] = {
    {"SPHERICAL", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->SphericalMapping(); }); }},
    {"CYLINDRICAL", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->CylindricalMapping(); }); }},
    {"PLANAR", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->PlanarMapping(); }); }},
    {"INVERTX", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->InvertXMap(); }); }},
    {"INVERTY", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->InvertYMap(); }); }},
    {"ROTATELEFT90", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->RotateLeftMap(); }); }},
    {"ROTATERIGHT90", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->RotateRightMap(); }); }},
    {"XY", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->MappingBoundsFixed(0); }); }},
    {"YZ", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->MappingBoundsFixed(1); }); }},
    {"XZ", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->MappingBoundsFixed(2); }); }},
    {"SCALE2", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->MappingScale(2.0f, 2.0f); }); }},
    {"SCALE4", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->MappingScale(4.0f, 4.0f); }); }},
    {"SCALE8", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->MappingScale(8.0f, 8.0f); }); }},
    {"SCALEDIV2", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->MappingScale(0.5f, 0.5f); }); }},
    {"PARADIZE", [](EditLine &l) { return Each(l, [](CObject3D *o) { MappingParadize(o); }); }},
    {"BOUND", [](EditLine &l) { return Each(l, [](CObject3D *o) { o->PlanarMappingBound(); }); }},
    {"AUTOMATIC",
     [](EditLine &l) {
         WorldMapAddressed(l.scene(), true);
         return EDIT_DONE;
     }},
    // THIS and ALL map, then let the keyword test go on.
    {"THIS",
     [](EditLine &l) {
         WorldMapAddressed(l.scene(), false);
         return EDIT_GO_ON;
     }},
    {"ALL",
     [](EditLine &) {
         WorldMapper(0.5f);
         return EDIT_GO_ON;
     }},
};

EditOutcome Mapper(EditLine &l) {
    for (const MapperWord &m : kMapperWords)
        if (l.is(1, m.word)) return m.run(l);
    return EDIT_GO_ON;
}

}  // namespace

const EditKeyword EditKeywordsMapping[] = {
    {"TEXTUREENV", TextureEnv},
    {"TEXTURE", Texture},
    {"MAPPER", Mapper},
    {nullptr, nullptr},
};
