// What the draws of one added object share: the key owner of an object,
// the checked light slots and their parameters, and the glass draw's
// parameters.
#pragma once

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

#include <initializer_list>

namespace added_draw {

// The object whose mesh and keys added object n shows: the one it is an
// instance of (when that index names an object of the table), else itself.
inline CObject3D *KeyOwner(WOX *w, int n) {
    CObject3D *o = w->addedObjects[n];
    const int s = o ? o->Shared : -1;
    if (s >= 0 && s < WOX_MAX_OBJECTS && w->addedObjects[s]) return w->addedObjects[s];
    return o;
}

// World object c of the scene, null for -1 or an index outside the table.
inline CObject3D *WorldObject(WOX *w, int c) {
    if (c < 0 || c >= w->nbObjects || c >= WOX_MAX_OBJECTS) return nullptr;
    return w->objects[c];
}

// Light numbers come from scene files and scripts: only the renderer's
// slots 0 to 1023 are lights.
inline bool ValidLight(int L) { return L >= 0 && L < RENDER_MAX_LIGHTS; }

// k / v for a light's attenuation or range: 0 gives 0, so that no infinity
// reaches the shader; a negative value gives its inverse.
inline float LightInverse(float k, float v) { return v != 0.0f ? k / v : 0.0f; }

// "Light", "Color", "Attenuation" and "Range" of slot L on E.
inline void SetLightParameters(CVertexBuffer *E, C3DAPIBASE *api, int L) {
    if (!E || !ValidLight(L)) return;
    const CLightSlot &s = api->lights[L];
    E->setVector("Light", s.position);
    E->setRGB("Color", s.colour.x, s.colour.y, s.colour.z);
    E->setFloat("Attenuation", LightInverse(1.0f, s.attenuation));
    E->setVector("Range", MakeVector(s.range, 0.7f * s.range, LightInverse(3.3333333f, s.range)));
}

// Direction from p to light L for the environment-mapped effects: the sun
// direction for -666, zero for no light.
inline CVector LightDirection(WOX *w, C3DAPIBASE *api, int L, const CVector &p) {
    CVector d = MakeVector(0, 0, 0);
    if (ValidLight(L)) d = api->lights[L].position - p;
    else if (L == -666) d = -w->DayLightVector;
    d.Normalise();
    return d;
}

// Colour of light L for the same effects: the sun colour for -666, black
// for no light.
inline CRGBA LightColour(WOX *w, C3DAPIBASE *api, int L) {
    CRGBA c;
    c.Init(0, 0, 0);
    if (ValidLight(L)) c.Init(api->lights[L].colour.x, api->lights[L].colour.y, api->lights[L].colour.z);
    else if (L == -666) c.Init(w->DaylightColor[0], w->DaylightColor[1], w->DaylightColor[2]);
    return c;
}

// The environment frame of a glass object: its view from the origin along
// camera minus object.
inline CMatrix GlassLight(WOX *w, const CObject3D *o) {
    CMatrix m;
    m.Id();
    m.View(MakeVector(0, 0, 0), w->CameraEye - o->Coo, 0.0f);
    return m;
}

// The four parameters of a glass draw on its own buffer, then the draw.
inline void GlassDraw(WOX *w, C3DAPIBASE *api, CVertexBuffer *vb, const CMatrix &world, const CMatrix &reflection,
                      const CMatrix &light) {
    vb->setMatrixViewProj("VIEWPROJ");
    vb->setMatrix("WORLD", world * reflection);
    vb->setMatrix("LIGHT", light);
    vb->setVector("Camera", w->CameraEye);
    api->SetEffect(nullptr);
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
}

// The environment re-render of a live glass draw, up to the view matrix:
// into the environment surface when the scene asks for it, then back to
// the target in use, with the view-projection and mirror of the three
// effects that draw around glass.
void GlassEnvironment(WOX *w, C3DAPIBASE *api, int n);

// Selects E on buffer vb and draws; nothing without an effect.
inline void DrawWith(C3DAPIBASE *api, CVertexBuffer *E, CVertexBuffer *vb) {
    if (!E) return;
    api->SetEffect(E);
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
}

}  // namespace added_draw
