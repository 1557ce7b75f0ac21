// The whole-scene pass of every shadows method in its least form, until the
// shadow passes proper replace this file: the pass state that the object
// draws read, the view-projection on every registered effect, the visible
// world objects with the ambient effect, then every visible added object
// through DrawAddedNormal in one all-in-one light pass (no shadows).
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"

namespace {

C3DAPIBASE *Renderer(WOX *w) { return w->API ? w->API : TheClass3DAPI; }

// Front faces of an object: clockwise for an empty (inward) object in a
// direct view or a filled one in a mirrored view, counter-clockwise
// otherwise.
void FrontFace(C3DAPIBASE *api, int kind, int inverse) {
    const bool clockwise = (kind == 0) != (inverse != 0);
    api->SetParams(4, clockwise ? 5 : 4);
}

void BasePass(WOX *w, bool drawScene) {
    C3DAPIBASE *api = Renderer(w);
    if (!api) return;
    w->LightPass = -1;
    w->ShadowPassState = 0;
    w->SunBySeparatePass = 0;
    w->HasExterior = w->NoExteriorObject ? 0 : 1;
    w->ShadowMapDirty = 1;
    for (int n = 0; n < WOX_EFFECT_NUMBERS; n++)
        if (w->EffectRegistry[n] && *w->EffectRegistry[n]) (*w->EffectRegistry[n])->setMatrixViewProj("VIEWPROJ");

    CVertexBuffer *A = w->EFFECT_SCRIPT_AMBIENT;
    if (drawScene && A) {
        A->setMatrix("REFLEC", api->reflectionMatrix);
        A->setRGB("Ambient", w->Ambient);
        for (int i = 0; i < w->nbObjects && i < WOX_MAX_OBJECTS; i++) {
            CObject3D *o = w->objects[i];
            CVertexBuffer *vb = w->WorldBuffers[i];
            if (!o || !vb || !w->WorldVisible[i] || !w->OcclusionWO(i, 0)) continue;
            CMatrix m;
            m.Id();
            if (!(vb->flags & VB_WORLD_POSITIONS)) {
                m.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
                m.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
            }
            api->LoadWorldMatrix(m);
            FrontFace(api, o->Env, w->InverseCulling);
            A->setMatrix("WORLD", m);
            A->CachedLight = -1;
            api->SetEffect(A);
            api->SetEffectContext(nullptr);
            api->SetVertexBuffer(vb);
            api->DrawVertexBuffer();
        }
        api->SetEffect(nullptr);
    }

    for (int i = 0; i < w->nbAddedObjects && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = w->addedObjects[i];
        if (!o || !w->AddedVB[i] || !w->AddedVisible[i] || !w->OcclusionADDED(i, 0)) continue;
        api->LoadWorldMatrix(o->World);
        api->SetParams(4, w->InverseCulling ? 4 : 5);
        w->LightPass = -1;
        w->ShadowPassState = 0;
        w->DrawAddedNormal(i, w);
        api->SetParams(6, 0);
    }
    api->SetEffect(nullptr);
    api->SetEffectContext(nullptr);
}

}  // namespace

void WOX::DrawSTENCIL(CVector, CVector, float, float, int, bool, bool drawScene, bool, bool, int) {
    BasePass(this, drawScene);
}

void WOX::DrawSHDMAP(CVector, CVector, float, float, int, bool, bool drawScene, bool, bool, int) {
    BasePass(this, drawScene);
}

void WOX::DrawDIRECTSHDMAP(CVector, CVector, float, float, int, bool, bool drawScene, bool, bool, int) {
    BasePass(this, drawScene);
}

void WOX::DrawSOFTSHDMAP(CVector, CVector, float, float, int, bool, bool drawScene, bool, bool, int) {
    BasePass(this, drawScene);
}
