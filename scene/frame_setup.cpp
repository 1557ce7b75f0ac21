// The frame set-up that every whole-scene pass runs first: the script
// effects in use, which world and added objects are visible in this frame,
// the world object that holds each added object with the three lights it
// takes from it, and the world matrices of the objects drawn.
#include <cmath>
#include <cstring>

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/shadow_passes.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

namespace {

// The test point of an added object: its position, or the translation of
// its matrix when the matrix is given directly.
CVector TestPoint(const CObject3D *o) { return o->MatrixMode == 512 ? o->World.getTranslation() : o->Coo; }

CMatrix Placed(const WOX *w, const CVector &rotation, const CVector &position) {
    return ScenePlacedMatrix(w, rotation, position);
}

// Distance with the fast reciprocal square root and one refinement step;
// 0 for a zero length.
float FastDistance(const CVector &a, const CVector &b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (!(d2 > 0.0f)) return 0.0f;
    float r = 1.0f / std::sqrt(d2);
    r = r * (1.5f - 0.5f * d2 * r * r);
    return d2 * r;
}

// A light carrier (either light with attenuation 0 or more, as the scene
// files have always tested it) near the camera is drawn and lit whatever
// its box shows; the first light's range measures "near".
bool NearLightCarrier(const WOX *w, const CObject3D *o) {
    if (!(o->Light[0].attenuation >= 0.0f || o->Light[1].attenuation >= 0.0f)) return false;
    return FastDistance(w->CameraEye, o->World.getTranslation()) < 1.1f * o->Light[0].range;
}

// Whether added object i is drawn and takes part in the light passes this
// frame, p being its test point. A "NAV" object is only hidden here (by the
// group masks of the current scene, or out of view): what the frame's
// visibility gave it before stands otherwise.
void AddedVisibility(WOX *w, int i, const CVector &p) {
    CObject3D *o = w->addedObjects[i];
    if (!o) return;
    if (w->AddedVisible[i] != 1) {
        o->Visible = 0;
        w->AddedLightActive[i] = 0;
        return;
    }
    w->AddedLightActive[i] = 1;
    if (strncmp(o->Name, "NAV", 3) == 0) {
        const int k = o->Group;
        const int scene = w->SceneID >= 0 && w->SceneID < 4 ? w->SceneID : 0;
        if (k >= 0 && k < 4 && !(w->SceneIDGroups[scene] & (1 << k))) o->Visible = 0;
        w->AddedLightActive[i] = 0;
        if (o->Visible && !w->OcclusionADDED(i, 1)) o->Visible = 0;
    } else if (!(w->OcclusionSimple(p, o->Radius) && w->OcclusionADDED(i, 1))) {
        o->Visible = 0;
        w->AddedLightActive[i] = 0;
    } else {
        o->Visible = 1;
    }
    if (NearLightCarrier(w, o)) o->Visible = 1, w->AddedLightActive[i] = 1;
}

}  // namespace

bool WOX::OcclusionSimple(const CVector &p, float r) {
    C3DAPIBASE *api = Renderer(this);
    if (!api) return true;
    const float *V = MatrixElements(api->viewMatrix);
    const float x = p.x * V[0] + p.y * V[4] + p.z * V[8] + V[12];
    const float y = p.x * V[1] + p.y * V[5] + p.z * V[9] + V[13];
    const float z = p.x * V[2] + p.y * V[6] + p.z * V[10] + V[14];
    float a = 1.0f;
    if (api->windowWidth > 0 && api->windowHeight > 0) a = (float)api->windowWidth / (float)api->windowHeight;
    if (a < 1.0f) a = 1.0f;
    if (z < -r) return false;
    if (z <= r) return true;
    if ((x + r) / z < -a) return false;
    return (x - r) / z <= a && (y + r) / z >= -1.0f && (y - r) / z <= 1.0f;
}

CMatrix ScenePlacedMatrix(const WOX *w, const CVector &rotation, const CVector &position) {
    CMatrix m;
    m.Id();
    m.RotationDegre(rotation);
    m.Translation(position);
    m.RotationDegre(w->SceneRotation);
    m.Translation(w->ScenePosition);
    return m * w->SceneMatrix;
}

void WOX::SetFrame() {
    const int nw = Count(nbObjects), na = Count(nbAddedObjects);

    // 1. Script effects in use: the slots holding an effect with an effect
    // number, in slot order.
    nScriptShaders = 0;
    for (int k = 0; k < WOX_MAX_SCRIPT_SHADERS; k++)
        if (ScriptShaders[k] && ScriptShaders[k]->effectKind >= 0) ScriptShaderList[nScriptShaders++] = k;

    // 2. World objects: a visible one stays visible only while shown and
    // in view.
    for (int i = 0; i < nw; i++) {
        CObject3D *o = objects[i];
        if (!o || !o->Visible) continue;
        o->Visible = WorldVisible[i] && OcclusionWO(i, 1) ? 1 : 0;
    }

    // 3. Added objects.
    for (int i = 0; i < na; i++)
        if (addedObjects[i]) AddedVisibility(this, i, TestPoint(addedObjects[i]));

    // 4. The light of objects outside every world object: the sun when the
    // scene has world objects or an exterior added object.
    int sun = nw > 0 ? -666 : -1;
    for (int i = 0; i < na && sun == -1; i++)
        if (addedObjects[i] && (addedObjects[i]->Attribut & 3) == 2) sun = -666;

    // 5. Holders and their lights.
    auto takeLights = [&](CObject3D *o) {
        const int c = o->ContainingWorld;
        if (c >= 0 && c < nw && objects[c]) {
            for (int k = 0; k < 3; k++) o->Lights[k] = objects[c]->Lights[k];
        } else {
            o->ContainingWorld = -1;
            o->Lights[0] = sun, o->Lights[1] = -1, o->Lights[2] = -1;
        }
    };
    for (int i = 0; i < na; i++) {
        CObject3D *o = addedObjects[i];
        if (!o || !o->Visible) continue;
        o->ContainingWorld = WO_w_added(TestPoint(o));
        takeLights(o);
    }
    for (int i = 0; i < nw; i++) {
        CObject3D *o = objects[i];
        if (!o || !skeletons[i]) continue;
        o->ContainingWorld = WO_w_added(o->Coo);
        o->Visible = 1;
        takeLights(o);
    }

    // 6. Matrices of the added objects drawn or carrying a light.
    for (int i = 0; i < na; i++) {
        CObject3D *o = addedObjects[i];
        if (!o || o->MatrixMode == 512 || !(o->Visible || o->Light[0].attenuation > 0.0f)) continue;
        o->World = Placed(this, o->Rot, o->Coo);
    }
    // 7. Matrices of the visible world objects.
    for (int i = 0; i < nw; i++) {
        CObject3D *o = objects[i];
        if (o && o->Visible) o->World = Placed(this, o->Rot, o->Coo);
    }
}

void WOX::SetFrame(int n) {
    if (n < 0 || n >= Count(nbAddedObjects)) return;
    CObject3D *o = addedObjects[n];
    if (!o) return;
    const CVector p = o->World.getTranslation();
    AddedVisibility(this, n, p);
    if (AddedVisible[n] != 1) return;
    if (o->Visible) {
        const int nw = Count(nbObjects);
        const int c = WO_w_added(p);
        if (c >= 0 && c < nw && objects[c]) {
            o->ContainingWorld = c;
            for (int k = 0; k < 3; k++) o->Lights[k] = objects[c]->Lights[k];
        } else {
            o->ContainingWorld = -1;
            o->Lights[0] = (o->Attribut & 3) == 2 ? -666 : -1, o->Lights[1] = -1, o->Lights[2] = -1;
        }
    }
    if (o->MatrixMode != 512 && (o->Visible || o->Light[0].attenuation > 0.0f))
        o->World = Placed(this, o->Rot, o->Coo);
}
