// Projected light maps: world objects marked as emitters (status 55) throw
// their texture, like a slide projector, onto the other world objects. One
// extra buffer per receiving world object carries the projected triangles;
// the overlay pass draws them each frame with the lightmap effect.
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/projection_receiver.h"
#include "scene/world_buffers.h"
#include "scene/wox.h"
#include "spatial/collision_mesh.h"

#include <cstring>

namespace {

// Bakes a projected light overlay per receiving object and draws it later. The init step rebuilds
// each receiver as a welded mesh, projects onto it every emitter that has faces, and keeps the
// resulting buffer at the receiver's index in LightmapVB. The draw step walks the same indices and
// skips empty entries, so it relies on init having run and on the object order staying unchanged
// since. The kill step frees the buffers and clears the entries.
const int LIGHTMAP_EMITTER = 55;

}  // namespace

void WOX::LightMapsInit() {
    // Remembered because the whole bake runs in low precision; the last lines put the caller's
    // mode back.
    const int high = HighPrecision;
    SetLowPrecision();
    if (DumpName[0] && RawPixelsInMemory == 0) RawData(1);
    const int count = nbObjects < 0 ? 0 : (nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nbObjects);
    bool emitters = false;
    for (int i = 0; i < count; i++)
        if (objects[i] && objects[i]->Env == LIGHTMAP_EMITTER) emitters = true;
    // The light projections are the renderer's (the one renderer object is
    // always the full C3DAPI).
    C3DAPI *api = static_cast<C3DAPI *>(API);
    if (emitters && api) {
        for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
            if (!textures[n].used) continue;
            api->FreeTexture(n + 1344);
            GenerateFakeBumpTexture(n, (char *)bumps[n].pixels, bumps[n].width, bumps[n].height);
        }
        if (DumpName[0] && RawPixelsInMemory == 1) RawData(0);
        api->SetAmbient(Ambient.r, Ambient.g, Ambient.b);
        api->SetParams(RS_PROJECTION_OFFSET, PROJECTION_OFFSET_OFF);
        // The renderer's own target is put back at the end.
        CVertexBuffer *const ownTarget = api->ProjectionTarget;
        // One generator serves every receiver in turn and is deleted after the loop.
        CGenerator *g = new CGenerator(30000, 30000);
        for (int j = 0; j < count; j++) {
            CObject3D *o = objects[j];
            // Emitters never receive light, and an object named NOEMITANCE is left out too; its
            // buffer entry is not touched here.
            if (!o || o->Env == LIGHTMAP_EMITTER || strcmp(o->Name, "NOEMITANCE") == 0) continue;
            FreeVB(LightmapVB[j]);
            // The receiver rebuilt as one welded mesh in world space.
            auto weld = [o](CGenerator *gen) {
                o->Calculate();
                // An object with a nonzero Env is welded from its Inverse2 copy, the others from a
                // plain duplicate. The copy is only needed until AddCalc has taken it in.
                CObject3D *copy = o->Env != 0 ? o->Inverse2() : o->Duplicate2();
                if (!copy) return;
                copy->Calculate();
                gen->AddCalc(copy);
                FreeMesh(copy);
            };
            auto cast = [&](CCollisionMesh *receiver) {
                // Stays 1 until an emitter has really been projected, so skipped emitters do not
                // use up the first pass.
                int first = 1;
                for (int t = 0; t < count; t++) {
                    CObject3D *e = objects[t];
                    // An emitter without faces has no direction to throw.
                    if (!e || e->Env != LIGHTMAP_EMITTER || e->nFaces <= 0) continue;
                    e->MatrixMode = 0;
                    CMatrix M;
                    M.Id();
                    M.RotationDegre(e->Rot.x, e->Rot.y, e->Rot.z);
                    M.Translation(e->Coo.x, e->Coo.y, e->Coo.z);
                    CVector d = MakeVector(0, 0, 0);
                    // Subtracting the normals gives the direction opposite to their mean: two
                    // faces with normal (0,0,1) sum to (0,0,-2), and the scale by 1/2 makes it
                    // (0,0,-1).
                    for (int f = 0; f < e->nFaces; f++) d = d - e->Faces[f].Norm;
                    d = d * (1.0f / (float)e->nFaces);
                    d.Normalise();
                    const CVector light = d * M;
                    api->SetParams(RS_CULL, CULL_FRONT_CW);
                    api->SetParams(RS_BLEND, BLEND_ON);
                    api->SetTexture(e->Faces[0].nT);
                    // Borrows the slot just past the lights in use. Setting nLights back to k
                    // afterwards lets the next emitter reuse it and leaves the scene's lights as
                    // they were.
                    const int k = api->nLights;
                    if (k < 0 || k >= RENDER_MAX_LIGHTS) continue;
                    api->SetLightPoint(k, light, 1, 1, 1, 0, 50);
                    api->LightProjectMesh(k, e, receiver, first);
                    api->nLights = k;
                    first = 0;
                }
            };
            LightmapVB[j] = ProjectOntoReceiver(api, g, 0x200087, 6, weld, cast);
        }
        delete g;
        api->ProjectionTarget = ownTarget;
    }
    if (high) SetHighPrecision();
    else SetLowPrecision();
}

void WOX::LightMapsKill() {
    const int count = nbObjects < 0 ? 0 : (nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nbObjects);
    for (int i = 0; i < count; i++) {
        FreeVB(LightmapVB[i]);
        // Cleared so that the draw loop skips the entry and a later init does not free the buffer
        // twice.
        LightmapVB[i] = nullptr;
    }
}

void WOX::DrawLightMaps() {
    if (!API) return;
    CMatrix id;
    id.Id();
    // The receivers were welded in world space, so no object matrix applies.
    API->LoadWorldMatrix(id);
    API->SetParams(RS_DEPTH, DEPTH_ON);
    // The overlay is tested against the depth already drawn but leaves it unchanged.
    API->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    API->SetParams(RS_CULL, CULL_FRONT_CW);
    API->SetParams(RS_BLEND, BLEND_OFF);
    API->SetTextureTranslate(0);
    API->SetParams(RS_POLYGON_OFFSET, 12);
    CVertexBuffer *effect = EFFECT_SCRIPT_LIGHTMAPS;
    API->SetEffect(effect);
    const int count = nbObjects < 0 ? 0 : (nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nbObjects);
    for (int i = 0; i < count; i++) {
        if (!LightmapVB[i] || !objects[i] || !objects[i]->Visible) continue;
        // Without an effect the buffers are still drawn, only without these matrices.
        if (effect) {
            effect->setMatrixViewProj("VIEWPROJ");
            effect->setMatrixWorld("WORLD");
        }
        API->SetVertexBuffer(LightmapVB[i]);
        API->DrawVertexBuffer();
    }
    API->SetEffect(nullptr);
    API->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    API->SetTextureTranslate(0);
}
