// The 3D-text built-ins: the face of gen3d, a string as a new added object
// of the scene in use, and a string as the vertex buffer VB_3DTEXT that the
// added-object drawing built-ins draw.
#include "gui/font_generator.h"
#include "gui/text3d.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_paths.h"
#include "script/script_types.h"

#include <cstdio>
#include <cstring>

char namefontactual[1024] = "";
CVertexBuffer *VB_3DTEXT = nullptr;
CVertexBuffer *VB_3DTEXTEDGES = nullptr;

namespace {

// The manager's parameters from the built-in's arguments.
void Text3DParams(Variable *p) {
    gen3d.setParams(0, 0, (unsigned)p[1].int_value);
    gen3d.setParams(9, p[3].int_value == 1 ? 1u : 0u);
    gen3d.setParams(7, (unsigned)p[4].int_value);
    gen3d.setParams(6, (unsigned)p[5].int_value);
    gen3d.setParams(10, (unsigned)p[6].int_value);
    gen3d.setParams(11, (unsigned)p[7].int_value);
}

// A copy of the string mesh of p's text, cleared of tags, centred, scaled
// and textured; null without a face (nothing can be made).
CObject3D *Text3DCopy(Variable *p) {
    if (!gen3d.face) return nullptr;
    gen3d.genString(p[0].string_value ? p[0].string_value : "");
    if (!gen3d.stringMesh) return nullptr;
    CObject3D *o = gen3d.stringMesh->Duplicate2();
    if (!o) return nullptr;
    o->SetRefTexture();
    if (o->nVertices > 0) o->BoundingCentered();
    CMatrix m;
    m.Id();
    const float scale = p[8].float_value;
    m.Scaling(scale, scale, scale);
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok = o->Vertices[i].Stok * m;
    for (int i = 0; i < o->nFaces; i++) {
        o->Faces[i].nT = (int16_t)p[1].int_value;
        o->Faces[i].nT2 = (int16_t)p[2].int_value;
    }
    return o;
}

}  // namespace

int script_draw_3dtext_setfont(Variable *p) {
    // Faces live in the font folder, sub-folders included; a name that
    // would lead out of it opens no face.
    const char *name = p[0].string_value ? p[0].string_value : "";
    char path[2 * sizeof namefontactual + 2];
    if (!BuiltinScenePath(FontFolder, FontFolder, name, path, sizeof path)) {
        name = "";
        snprintf(path, sizeof path, "%s/", FontFolder);
    }
    if (strlen(path) >= sizeof namefontactual) return 0;
    if (strcmp(path, namefontactual) == 0) return 0;
    memcpy(namefontactual, path, strlen(path) + 1);
    gen3d.clean();
    gen3d.init(0);
    gen3d.set(&Render);
    gen3d.buildBuffers = 0;
    // A refused name opens nothing, so the manager is left without a face.
    if (!*name) {
        gen3d.load(nullptr);
        return 0;
    }
    return gen3d.load(path) ? 1 : 0;
}

int script_draw_3dtext_added(Variable *p) {
    WOX *w = SceneInUse();
    const int n = w->nbAddedObjects;
    if (n < 0 || n >= WOX_MAX_OBJECTS) return -1;
    gen3d.buildBuffers = 0;
    Text3DParams(p);
    gen3d.clean();
    CObject3D *o = Text3DCopy(p);
    if (!o) return -1;
    o->Visible = 1;
    o->Attribut = 10;
    if (w->addedObjects[n]) {
        w->SRCleanWOAdded(n);
        w->addedObjects[n]->Free();
        delete w->addedObjects[n];
    }
    w->addedObjects[n] = o;
    w->AddedVisible[n] = 1;
    w->AddedAnimated[n] = 0;
    w->AddedTag[n] = (uint8_t)(p[1].int_value & 255);
    if (w->BuffersReady) w->CreateVertexBufferAdded(n);
    w->nbAddedObjects = n + 1;
    w->Boxes();
    return n;
}

int script_draw_3dtext(Variable *p) {
    if (VB_3DTEXT) {
        VB_3DTEXT->Release();
        delete VB_3DTEXT;
        VB_3DTEXT = nullptr;
    }
    VB_3DTEXTEDGES = nullptr;
    Text3DParams(p);
    CObject3D *o = Text3DCopy(p);
    if (!o) return 0;
    if (Render.videoInitialised && o->nFaces > 0) VB_3DTEXT = Render.CreateMultiGroupFrom(o, 8454285u);
    VB_3DTEXTEDGES = gen3d.stringBuffers[2];
    o->Free();
    delete o;
    return 0;
}
