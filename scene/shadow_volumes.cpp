// Stencil shadow volumes: shadow-edge buffers drawn for one light, the
// extrusion done by the volume programs, which also project onto a plane
// just behind the near plane every vertex that would fall in front of it.
// A plain buffer is drawn through EFFECT_SCRIPT_SHADOWVOLUM; the cone form
// of the added objects selects no effect, so that the renderer's volume
// drawing takes the light slot and the extrusion length from the buffer;
// morphing and skinned buffers carry their own program. The cone test
// leaves out the caps when the camera cannot be inside the shadow.
#include "anim/skeleton.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"

#include <cmath>

namespace {

// 1 / |v| by the reciprocal square root refined once.
float InverseLength(const CVector &v) {
    const float d2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(d2 > 0.0f)) return 0.0f;
    const float x = 1.0f / std::sqrt(d2);
    return x * -0.5f * (d2 * x * x - 3.0f);
}

float FastLength(const CVector &v) {
    const float d2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(d2 > 0.0f)) return 0.0f;
    return d2 * InverseLength(v);
}

// The plane a near offset in front of the eye, turned to face the light,
// as the projection of the light onto it; d is the near offset.
CMatrix NearPlaneProjection(C3DAPIBASE *api, const CVector &L, float *offset, float margin = 0.1f) {
    const float d = api->nearPlane + margin;
    CMatrix inv = api->viewMatrix.Inverse4x4();
    CVector F = MakeVector(inv.m[8], inv.m[9], inv.m[10]);
    F.Normalise();
    const CVector Q = inv.getTranslation() + F * d;
    CPlane plane;
    plane.Init(F.x, F.y, F.z, -(F | Q));
    if (plane.Distance(L) < 0.0f) plane.Init(-F.x, -F.y, -F.z, F | Q);
    CVector4 l4;
    l4.Init(L);
    CMatrix proj;
    proj.Id();
    proj.ShadowProjection(l4, plane);
    *offset = d;
    return proj;
}

// The near plane of the set-up for a light at L (steps 1 and 2), before it
// is turned towards the light.
CPlane NearPlane(C3DAPIBASE *api, float d) {
    CMatrix inv = api->viewMatrix.Inverse4x4();
    CVector F = MakeVector(inv.m[8], inv.m[9], inv.m[10]);
    F.Normalise();
    const CVector Q = inv.getTranslation() + F * d;
    CPlane plane;
    plane.Init(F.x, F.y, F.z, -(F | Q));
    return plane;
}

// Whether k names one of the renderer's light slots: a script may pass any
// number, and a slot outside the table draws no volume.
bool LightSlotOk(int k) { return k >= 0 && k < RENDER_MAX_LIGHTS; }

CMatrix IdentityMatrix() {
    CMatrix m;
    m.Id();
    return m;
}

// "VAR", "Light", "VIEWPROJ", "PROJNEARPLANE" and "VIEW" of a volume for a
// light at L.
void VolumeParameters(C3DAPIBASE *api, CVertexBuffer *e, const CVector &L, float length, float margin = 0.1f,
                      bool view = true) {
    float d = 0.0f;
    const CMatrix proj = NearPlaneProjection(api, L, &d, margin);
    CVector4 var;
    var.Init(length, 0.0f, d, 0.0f);
    e->setVector4("VAR", var);
    e->setPoint("Light", L);
    e->setMatrixViewProj("VIEWPROJ");
    e->setMatrix("PROJNEARPLANE", proj);
    if (view) e->setMatrix("VIEW", api->viewMatrix);
}

// The skinned volume of world object n of scene w on renderer api.
void TreeVolume(WOX *w, C3DAPIBASE *api, int n, const CVector &L, float length, bool twin) {
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS) return;
    CVertexBuffer *vb = w->WorldEdgeVB[n];
    if (!vb) return;
    VolumeParameters(api, vb, L, length, twin ? 0.5f : 0.1f, !twin);
    CTree *T = w->skeletons[n];
    if (T && T->Palette) {
        int count = 0;
        T->GetNbEntries(T->Root, &count);
        const CMatrix base = (!twin && T->Link >= 0) ? IdentityMatrix() : api->worldMatrix;
        for (int i = 0; i < count && i < T->nMatrices; i++) vb->setMatrixArrayElement("PALETTE", i, T->Palette[i] * base);
    }
    api->SetParams(9, 20);
    api->SetEffect(nullptr);
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
    if (twin) api->SetParams(9, 20);
}

}  // namespace

bool Conic(CVector &L, CVector &A, CVector &C, float r) {
    const float i = InverseLength(A);
    const float t = ((C - L) | A) * i;
    const float s = t * i;
    if (!(s >= 0.0f)) return false;
    A = A * s;
    const CVector P = L + A;
    const float h = FastLength(P - C);
    if (h >= s * r) return s > 1.0f;
    return (t + r) * i >= 1.0f;
}

void WOX::DrawShadowVolume(int, CVertexBuffer *buffer, CVector, CVector light, float length) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || !buffer) return;
    CVertexBuffer *e = EFFECT_SCRIPT_SHADOWVOLUM;
    if (!e) {
        // Without the volume effect (an effect set not built) the renderer's
        // own volume drawing extrudes the buffer for its light slot.
        buffer->extrusion = length;
        api->SetEffect(nullptr);
        api->SetVertexBuffer(buffer);
        api->DrawVertexBuffer();
        return;
    }
    VolumeParameters(api, e, light, length);
    e->setMatrixWorld("WORLD");
    api->SetEffect(e);
    api->SetVertexBuffer(buffer);
    api->DrawVertexBuffer();
    api->SetEffect(nullptr);
}

void WOX::DrawAddedShadowVolume(int n, int k, CMatrix world) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS || !addedObjects[n] || !LightSlotOk(k)) return;
    CVertexBuffer *vb = AddedEdgeVB[n];
    if (!vb) return;
    api->LoadWorldMatrix(world);
    vb->shadowLight = k;
    const CVector L = api->lights[k].position;
    DrawShadowVolume(k, vb, world.getTranslation(), L, addedObjects[n]->Radius + ShadowVolumeLength);
}

void WOX::DrawAddedShadowVolumeConic(int n, int k, CMatrix world, WOX *scene) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!scene) scene = this;
    if (scene->ConeVolumes == 0) {
        DrawAddedShadowVolume(n, k, world);
        return;
    }
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS || !addedObjects[n] || !LightSlotOk(k)) return;
    CVertexBuffer *vb = AddedEdgeVB[n];
    if (!vb) return;
    CObject3D *o = addedObjects[n];
    CVector L = api->lights[k].position;
    const CVector centre = world.getTranslation() + o->OptimalRadius;
    CVector axis = centre - L;
    CVector camera = CameraEye;
    if (!Conic(L, axis, camera, o->OptimalRadiusValue)) vb->nIndicesToDraw = 3 * vb->nEdgeTriangles;
    vb->shadowLight = k;
    vb->extrusion = o->Radius + ShadowVolumeLength;
    api->LoadWorldMatrix(world);
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
    vb->nIndicesToDraw = vb->nIndices;
}

void WOX::DrawObjMorphShadowVolume(CVertexBuffer *buffer, CVector, CVector light, float length) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || !buffer) return;
    VolumeParameters(api, buffer, light, length);
    buffer->setMatrixWorld("WORLD");
    buffer->setFloat("Interpolant", buffer->morphFactor);
    api->SetEffect(nullptr);
    api->SetVertexBuffer(buffer);
    api->DrawVertexBuffer();
}

void WOX::DrawObjTreeShadowVolume(int n, CVector, CVector light, float length) {
    TreeVolume(this, API ? API : TheClass3DAPI, n, light, length, false);
}

void DrawObjTreeShadowVolume(int n, CVector light, float length) { TreeVolume(&Scene, &Render, n, light, length, true); }

void WOX::DrawAddedWeightedShadowVolume(int n, CVector position, CMatrix *palette, int k, float length) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS || !LightSlotOk(k) || !palette) return;
    CVertexBuffer *vb = AddedEdgeVB[n];
    if (!vb) return;
    const CVector L = api->lights[k].position;
    const CPlane plane = NearPlane(api, api->nearPlane + 0.1f);
    const float dp = plane.Distance(position), dl = plane.Distance(L);
    // Behind the camera and farther than the light: its volume cannot reach
    // the view.
    if (dp < 0.0f && std::fabs(dp) > std::fabs(dl)) return;
    float d = 0.0f;
    const CMatrix proj = NearPlaneProjection(api, L, &d);
    vb->setFloat("Len", length);
    vb->setFloat("ZNear", d);
    vb->setPoint("Light", L);
    vb->setMatrix("WORLD", IdentityMatrix());
    vb->setMatrix("VIEW", api->viewMatrix);
    vb->setMatrixViewProj("VIEWPROJ");
    for (int i = 0; i < 6; i++) vb->setMatrixArrayElement("PALETTE", i, palette[i]);
    vb->setMatrix("PROJNEARPLANE", proj);
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
}
