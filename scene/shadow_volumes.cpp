// Stencil shadow volumes of added objects: their shadow-edge buffers drawn
// for one light, the extrusion done by the volume programs. A rigid
// object's buffer is drawn with no effect selected: the renderer's volume
// drawing takes the light slot and the extrusion length from the buffer.
// The cone test leaves out the caps when the camera cannot be inside the
// shadow.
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
CMatrix NearPlaneProjection(C3DAPIBASE *api, const CVector &L, float *offset) {
    const float d = api->nearPlane + 0.1f;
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

void WOX::DrawAddedShadowVolume(int n, int k, CMatrix world) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS || !addedObjects[n] || k < 0 || k >= RENDER_MAX_LIGHTS) return;
    CVertexBuffer *vb = AddedEdgeVB[n];
    if (!vb) return;
    api->LoadWorldMatrix(world);
    vb->shadowLight = k;
    vb->extrusion = addedObjects[n]->Radius + ShadowVolumeLength;
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
}

void WOX::DrawAddedShadowVolumeConic(int n, int k, CMatrix world, WOX *scene) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!scene) scene = this;
    if (scene->ConeVolumes == 0) {
        DrawAddedShadowVolume(n, k, world);
        return;
    }
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS || !addedObjects[n] || k < 0 || k >= RENDER_MAX_LIGHTS) return;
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
    float d = 0.0f;
    const CMatrix proj = NearPlaneProjection(api, light, &d);
    CVector4 var;
    var.Init(length, 0.0f, d, 0.0f);
    buffer->setVector4("VAR", var);
    buffer->setPoint("Light", light);
    buffer->setMatrixViewProj("VIEWPROJ");
    buffer->setMatrix("PROJNEARPLANE", proj);
    buffer->setMatrix("VIEW", api->viewMatrix);
    buffer->setMatrixWorld("WORLD");
    buffer->setFloat("Interpolant", buffer->morphFactor);
    api->SetEffect(nullptr);
    api->SetVertexBuffer(buffer);
    api->DrawVertexBuffer();
}
