// Extra render data of one world object (its dynamic-light buffer and its
// two prepared meshes) and the light choice of an added object among the
// three lights of the world object holding it.
#include "scene/scene_release.h"
#include "scene/wox.h"

#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"

namespace {

// The distance given to a light number that names no light.
const float NO_LIGHT = 10000000.0f;

void WhiteVertices(CObject3D *o) {
    for (int v = 0; v < o->nVertices; v++) o->Vertices[v].SetDiffuse(1, 1, 1, 1);
}

// Placement and lighting settings of the source, field by field.
void CopyPlacement(CObject3D *dst, const CObject3D *src) {
    dst->Coo = src->Coo;
    dst->Rot = src->Rot;
    for (int k = 0; k < 6; k++) dst->Planes[k] = src->Planes[k];
    dst->nPlanes = src->nPlanes;
    dst->Reflect = src->Reflect;
    for (int k = 0; k < 16; k++) dst->Lights[k] = src->Lights[k];
    dst->Env = src->Env;
    dst->nRef = src->nRef;
    dst->ContainingWorld = src->ContainingWorld;
}

// The three lights of the world object holding added object n, and their
// distances to p (lights that do not exist count as very far).
bool LightsOf(WOX *w, int n, const CVector &p, int l[3], float d[3]) {
    if (n < 0 || n >= WOX_MAX_OBJECTS || !w->addedObjects[n]) return false;
    const int wo = w->addedObjects[n]->ContainingWorld;
    if (wo < 0 || wo >= WOX_MAX_OBJECTS || !w->objects[wo]) return false;
    for (int k = 0; k < 3; k++) {
        l[k] = w->objects[wo]->Lights[k];
        d[k] = NO_LIGHT;
        if (l[k] >= 0 && w->API && l[k] < RENDER_MAX_LIGHTS) d[k] = (p - w->API->lights[l[k]].position).Norme();
    }
    return true;
}

}  // namespace

void WOX::SetWordObjectDynamicDataRenderStuffs(int n, int) {
    if (!DynamicLightBuffers || n < 0 || n >= WOX_MAX_OBJECTS || !objects[n] || !API) return;
    CObject3D *copy = objects[n]->Env != 0 ? objects[n]->Inverse2() : objects[n]->Duplicate2();
    if (!copy) return;
    WhiteVertices(copy);
    for (int f = 0; f < copy->nFaces; f++) copy->Faces[f].Tag = copy->Faces[f].Tag2 = 0;
    // A buffer made before is released, not left behind.
    FreeBuffer(WorldDynamicVB[n]);
    WorldDynamicVB[n] = API->CreateMultiGroupFrom(copy, 0x20008d);
    FreeMesh(copy);
}

void WOX::FreeWordObjectDynamicDataRenderStuffs(int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS) return;
    FreeBuffer(WorldDynamicVB[n]);
}

void WOX::CreateVertexBufferc(int n, int mode, CObject3D *obj) {
    if (mode != 1 || !obj || n < 0 || n >= WOX_MAX_OBJECTS) return;
    // Face groups: the group number moves to the second word; the first
    // becomes 0 for untagged faces, else the group plus the tag's increment.
    for (int f = 0; f < obj->nFaces; f++) {
        CFace &face = obj->Faces[f];
        face.Aux = face.nL + 1;
        const int tag = face.Tag;
        if (tag == 0) face.nL = 0;
        else if (tag >= 2 && tag <= 7) face.nL += tag;
    }
    obj->SetFaces();
    if (ClearFaceMarks)
        for (int f = 0; f < obj->nFaces; f++) obj->Faces[f].Tag2 = 0;
    obj->CalculateNormals(-1);
    if (!Generator) Generator = new CGenerator(150000, 50000);
    CGenerator *g = Generator;
    auto make = [g](CObject3D *src, bool planarMod) {
        g->nVertices = g->nFaces = 0;
        g->Reserve(src->nVertices + 3 * src->nFaces, src->nFaces);
        if (planarMod) g->AddPlanarMod(src);
        else g->AddPlanar(src);
        return g->pResObjet();
    };
    FreeMesh(WorldMeshes2[n]);
    if (DetailMeshes) {
        FreeMesh(WorldMeshes3[n]);
        WorldMeshes3[n] = make(obj, false);
        CObject3D *t[3] = {nullptr, nullptr, nullptr};
        t[0] = obj->TesselateLength2(4);
        t[1] = t[0] ? t[0]->TesselateLength2(4) : nullptr;
        t[2] = t[1] ? t[1]->TesselateLength2(4) : nullptr;
        if (t[2]) WorldMeshes2[n] = make(t[2], true);
        for (CObject3D *&m : t) FreeMesh(m);
    } else {
        WorldMeshes2[n] = make(obj, false);
    }
    // Without detail meshes the entry of WorldMeshes3 is left as it was.
    for (CObject3D *m : {WorldMeshes2[n], DetailMeshes ? WorldMeshes3[n] : nullptr}) {
        if (!m) continue;
        CopyPlacement(m, obj);
        WhiteVertices(m);
        m->SetFaces();
        m->CalculateNormals(-1);
    }
}

int WOX::GetLightAdded(int n, CVector p) {
    int l[3];
    float d[3];
    if (!LightsOf(this, n, p, l, d)) return -1;
    int r = d[1] < d[0] ? l[1] : l[0];
    if (d[2] < d[0] && d[2] < d[1]) r = l[2];
    return r;
}

int WOX::GetLightAddedSnd(int n, CVector p) {
    int l[3];
    float d[3];
    if (!LightsOf(this, n, p, l, d)) return -1;
    int a = l[0], b = l[1];
    float da = d[0], db = d[1];
    if (d[1] < d[0]) {
        a = l[1];
        b = l[0];
        da = d[1];
        db = d[0];
    }
    if (d[2] < da) return da == db ? b : a;
    return d[2] < db ? l[2] : b;
}
