// The one-buffer shadow-map draws of the scene: three write a buffer's
// depth from the light into the shadow map being rendered, three draw it
// with the shadow-map test that the running pass has put in its role slot.
// The caller has loaded the object's world matrix, set the render target and
// states and the effect's other parameters; none of these sets a state.
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

namespace {

// Draws vb with E; `morph` hands the buffer's keys and blend factor to E.
void DrawWith(WOX *w, CVertexBuffer *E, CVertexBuffer *vb, bool morph) {
    C3DAPIBASE *api = Renderer(w);
    if (!E || !vb || !api) return;
    if (morph) {
        E->setFloat("Interpolant", vb->morphFactor);
        E->morphKeyA = vb->morphKeyA;
        E->morphKeyB = vb->morphKeyB;
    }
    E->setMatrixWorld("WORLD");
    api->SetEffect(E);
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
    api->SetEffect(nullptr);
}

}  // namespace

void WOX::DrawShadowMapping(CVertexBuffer *vb, int) {
    DrawWith(this, SHADOWZBUFFER, vb, false);
    ShadowMapDirty = 1;
}

void WOX::DrawShadowMappingStencil(CVertexBuffer *vb, int) { DrawWith(this, SHADOWMAPPING, vb, false); }

void WOX::DrawMorphShadowMapping(CVertexBuffer *vb, int) {
    DrawWith(this, SHADOWZBUFFER_MORPH, vb, true);
    ShadowMapDirty = 1;
}

void WOX::DrawMorphShadowMappingStencil(CVertexBuffer *vb, int) { DrawWith(this, SHADOWMAPPING_MORPH, vb, true); }

int WOX::DrawKeyMorphShadowMapping(CVertexBuffer *vb, CVector, int, int key1, int key2, float t) {
    if (vb) {
        vb->morphKeyA = key1;
        vb->morphKeyB = key2;
        vb->morphFactor = t;
    }
    DrawWith(this, SHADOWZBUFFER_MORPH, vb, true);
    ShadowMapDirty = 1;
    return 1;
}

int WOX::DrawKeyMorphShadowMappingStencil(CVertexBuffer *vb, CVector, int, int key1, int key2, float t) {
    if (vb) {
        vb->morphKeyA = key1;
        vb->morphKeyB = key2;
        vb->morphFactor = t;
    }
    DrawWith(this, SHADOWMAPPING_MORPH, vb, true);
    return 1;
}
