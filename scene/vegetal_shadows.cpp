// Plant shadows on the exterior world objects: each casting plant is drawn
// once on the CPU rasteriser into a square grey map (its coverage), the map
// becomes a renderer texture, and that texture is projected from the sun
// onto every exterior world object, one receiver buffer per world object.
// The overlay pass draws the receivers each frame; the sun tests read the
// maps.
#include "scene/vegetal_shadows.h"

#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/software_renderer.h"
#include "render/vertex_buffer.h"
#include "scene/scene_blocks.h"
#include "scene/projection_receiver.h"
#include "scene/vegetal.h"
#include "scene/world_buffers.h"
#include "scene/wox.h"
#include "spatial/collision_mesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Turns plants into shadow maps and lays those maps over the exterior ground.
// ShadowMapsVegetalsInit drives the work: for each casting plant it takes the leaf texture's
// alpha, rasterises the plant with PrecalcShadowMapVegetal, and makes a texture from the coverage
// with VegetalShadowTexture. It then projects these textures onto each exterior object, which
// gives one buffer per object in VegetalShadowVB. DrawShadowMaps and DrawShadowMapsDec only draw
// those buffers, so they need Init first, and ShadowMapsVegetalsKill releases what it stored.
char *shadowmapalphatexture(int *width, int *height, char *rgba, int w, int h) {
    if (!rgba || w <= 0 || h <= 0) return nullptr;
    const size_t n = (size_t)w * (size_t)h;
    char *out = (char *)malloc(n);
    if (!out) return nullptr;
    for (size_t k = 0; k < n; k++) out[k] = rgba[4 * k + 3];
    if (width) *width = w;
    if (height) *height = h;
    return out;
}

int VegetalShadowMapSize(int option, float plantSize) {
    // A size of exactly 3 still counts as small: with option 0 it gets a 32 x 32 map, while 3.5
    // gets 64 x 64. An option outside -1 to 1 gives 64 whatever the size.
    const bool small = plantSize <= 3.0f;
    switch (option) {
    case -1: return small ? 16 : 32;
    case 0: return small ? 32 : 64;
    case 1: return small ? 64 : 128;
    default: return 64;
    }
}

// Returns s x s RGBA pixels that the caller frees, or null without a map. The colour is the same
// in every pixel and the coverage goes into the alpha. With bump mapping the colour is white and
// ambient is not read.
unsigned char *VegetalShadowTexture(const unsigned char *map, int s, bool bumpMapping, const float ambient[3]) {
    if (!map || s <= 0) return nullptr;
    unsigned char rgb[3] = {255, 255, 255};
    if (!bumpMapping)
        for (int c = 0; c < 3; c++) {
            // An ambient of 0.5 gives 127.5 and is stored as 127, and 2.0 is held at 255. The test
            // is written as !(v > 0) so that a NaN also ends as 0.
            const float v = ambient[c] * 255.0f;
            // Clamped before the conversion (a colour far above 1 would not
            // fit in an int).
            rgb[c] = !(v > 0.0f) ? 0 : (v >= 255.0f ? 255 : (unsigned char)(int)v);
        }
    // The cast makes the whole product a size_t, so a large s does not overflow an int.
    unsigned char *px = (unsigned char *)malloc((size_t)s * s * 4);
    if (!px) return nullptr;
    for (size_t k = 0; k < (size_t)s * s; k++) {
        px[4 * k] = rgb[0];
        px[4 * k + 1] = rgb[1];
        px[4 * k + 2] = rgb[2];
        px[4 * k + 3] = map[k];
    }
    return px;
}

namespace {

// Both the map loop and the projection loop use this test, so a plant passed over when the maps
// were made is passed over again when they are projected.
bool VegetalCasting(const CVegetal *v) { return v && v->Params && v->Params->Param1 > 0.0f; }

const VegetalRecord *PlantRecord(WOX *w, int i) {
    return i >= 0 && i < WOX_MAX_OBJECTS ? (const VegetalRecord *)w->VegetalRecords[i] : nullptr;
}

// The plant's size as its stored record keeps it (0 without a record).
float PlantSize(WOX *w, int i) {
    const VegetalRecord *r = PlantRecord(w, i);
    if (!r) return 0.0f;
    float s;
    // The record keeps the float's bits in an integer word, so they are copied as they are; an
    // ordinary conversion would change the value.
    memcpy(&s, &r->words[9], 4);
    return s;
}

// Texture number of level l: the stored record's list, else the plant's own.
int LevelTexture(WOX *w, int i, const CVegetal *v, int l) {
    const VegetalRecord *r = PlantRecord(w, i);
    // Words 18 to 22 hold the texture numbers of levels 0 to 4, so level 2 reads word 20. Higher
    // levels have no word and fall back on the plant's own table.
    if (r && l >= 0 && l < 5) return r->words[18 + l];
    return l >= 0 && l < VEGETAL_LEVELS ? v->Textures[l] : -1;
}

}  // namespace

// Returns a W x H coverage map that the caller frees. Null means a bad size or no memory; a plant
// that is missing or has no levels gives a map of zeros. The alpha array is only borrowed. In the
// sun view the result is stored turned: in a 32 x 32 map, image pixel (0, 0) goes to index 31 and
// column 1 of the same row to index 63.
char *WOX::PrecalcShadowMapVegetal(int i, int W, int H, unsigned char *alpha, int aw, int ah) {
    if (W <= 0 || H <= 0) return nullptr;
    char *map = (char *)calloc((size_t)W * (size_t)H, 1);
    if (!map) return nullptr;
    if (i < 0 || i >= nVegetals || i >= WOX_MAX_OBJECTS || !Vegetals[i][0]) return map;
    CVegetal *v = Vegetals[i][0];
    const int L = v->TopLevel();
    if (L < 0) return map;
    CSoftwareRenderer soft;
    soft.SetScreen(W, H);
    if (soft.AddSurface() < 0) return map;
    soft.SetRenderTarget(0);
    soft.Clear(0, soft.Far);
    // The map records only whether something covers a pixel, so faces are not to hide one another
    // by depth.
    soft.SetParams(RS_DEPTH, SOFT_DEPTH_ALWAYS);
    // Reports false when a corner index lies outside the mesh, and the caller then leaves the face
    // out, so that no vertex is read past the array.
    auto faceCorners = [](CObject3D *m, const CFace &f, int idx[3]) {
        idx[0] = f.i0, idx[1] = f.i1, idx[2] = f.i2;
        for (int k = 0; k < 3; k++)
            if (idx[k] < 0 || idx[k] >= m->nVertices) return false;
        return true;
    };
    if (VegetalShadowMode == 0) {
        // Seen from above: the leaves only.
        CObject3D *m = v->Meshes[L];
        if (m && m->nVertices > 0) {
            // The box starts inside out, so the first vertex sets both ends. This holds for
            // coordinates between -10000 and 10000.
            CVector lo = MakeVector(10000, 10000, 10000), hi = MakeVector(-10000, -10000, -10000);
            for (int k = 0; k < m->nVertices; k++) {
                const CVector &p = m->Vertices[k].Stok;
                lo = MakeVector(fminf(lo.x, p.x), fminf(lo.y, p.y), fminf(lo.z, p.z));
                hi = MakeVector(fmaxf(hi.x, p.x), fmaxf(hi.y, p.y), fmaxf(hi.z, p.z));
            }
            const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
            soft.AlphaMap = alpha;
            soft.AlphaWidth = aw;
            soft.AlphaHeight = ah;
            // A level with no extent across the map covers nothing.
            if (ex > 0.0f && ez > 0.0f) {
                // A level that is flat in y gets a scale of 0 in place of a division by zero, and
                // all its points then have depth 1.
                const float sy = ey > 0.0f ? 1.0f / ey : 0.0f;
                for (int f = 0; f < m->nFaces; f++) {
                    int idx[3];
                    if (!faceCorners(m, m->Faces[f], idx)) continue;
                    CVector P[3];
                    CVector2 T[3];
                    for (int k = 0; k < 3; k++) {
                        const CVertex &c = m->Vertices[idx[k]];
                        // The box is stretched to fill the map, with x across, z down and y as a
                        // depth from 1 to 2. With lo.x = -2, ex = 4 and W = 32, a vertex at x = 1
                        // lands at 3 / 4 * 32 = 24.
                        P[k] = MakeVector((c.Stok.x - lo.x) / ex * (float)W, (c.Stok.z - lo.z) / ez * (float)H,
                                          (c.Stok.y - lo.y) * sy + 1.0f);
                        T[k] = c.Map;
                    }
                    soft.PrimitiveFlatMapping(P[0], P[1], P[2], T[0], T[1], T[2], -1);
                }
            }
        }
        for (int r = 0; r < H; r++)
            for (int c = 0; c < W; c++) map[(size_t)r * W + c] = (char)(soft.GetValue(c, r) & 255);
    } else {
        // Seen from the sun: every level.
        CMatrix M;
        M.Id();
        // Only the direction of the view matters: the points are fitted to their own box below,
        // which removes any offset, so the plant's position is not needed.
        M.View(MakeVector(0, 0, 0), DayLightVector, 0);
        CVector lo = MakeVector(10000, 10000, 10000), hi = MakeVector(-10000, -10000, -10000);
        // The turned vertices are kept because the box must be complete before the first face can
        // be scaled. A level without a mesh leaves its list empty.
        std::vector<std::vector<CVector>> world((size_t)L + 1);
        for (int l = 0; l <= L; l++) {
            CObject3D *m = v->Meshes[l];
            if (!m) continue;
            world[(size_t)l].resize((size_t)m->nVertices);
            for (int k = 0; k < m->nVertices; k++) {
                const CVector p = m->Vertices[k].Stok * M;
                world[(size_t)l][(size_t)k] = p;
                lo = MakeVector(fminf(lo.x, p.x), fminf(lo.y, p.y), fminf(lo.z, p.z));
                hi = MakeVector(fmaxf(hi.x, p.x), fmaxf(hi.y, p.y), fmaxf(hi.z, p.z));
            }
        }
        const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
        // Besides a plant seen edge on, this also catches one without vertices: its box is still
        // inside out, so ex is negative and nothing is drawn.
        if (ex > 0.0f && ey > 0.0f) {
            // The map is centred on the trunk's lowest point on screen (0
            // when no vertex of level 0 lies below row 0).
            float shift = 0.0f, largest = 0.0f;
            // With W = 32 and the trunk's foot at X = 20, shift is 20 - 16 = 4, and subtracting it
            // from every point brings the foot to column 16. Of several points equally low, the
            // first one decides.
            for (const CVector &p : world[0]) {
                const float X = (p.x - lo.x) / ex * (float)W, Y = (p.y - lo.y) / ey * (float)H;
                if (Y > largest) {
                    largest = Y;
                    shift = X - (float)(W / 2);
                }
            }
            const float sz = ez > 0.0f ? 1.0f / ez : 0.0f;
            unsigned char opaque[16 * 16];
            // Levels that do not use the leaf texture are drawn through this solid alpha, so trunk
            // and branches cast a full shadow whatever their texture coordinates are.
            memset(opaque, 255, sizeof opaque);
            const int leafTexture = LevelTexture(this, i, v, L);
            for (int l = 0; l <= L; l++) {
                CObject3D *m = v->Meshes[l];
                if (!m) continue;
                // The same comparison as in CVegetal::draw, so a level has holes in its shadow
                // when it uses the leaf texture.
                if (LevelTexture(this, i, v, l) == leafTexture) {
                    soft.AlphaMap = alpha;
                    soft.AlphaWidth = aw;
                    soft.AlphaHeight = ah;
                } else {
                    soft.AlphaMap = opaque;
                    soft.AlphaWidth = soft.AlphaHeight = 16;
                }
                for (int f = 0; f < m->nFaces; f++) {
                    int idx[3];
                    if (!faceCorners(m, m->Faces[f], idx)) continue;
                    CVector P[3];
                    CVector2 T[3];
                    for (int k = 0; k < 3; k++) {
                        const CVector &p = world[(size_t)l][(size_t)idx[k]];
                        P[k] = MakeVector((p.x - lo.x) / ex * (float)W - shift, (p.y - lo.y) / ey * (float)H,
                                          (p.z - lo.z) * sz + 1.0f);
                        T[k] = m->Vertices[idx[k]].Map;
                    }
                    soft.PrimitiveFlatMapping(P[0], P[1], P[2], T[0], T[1], T[2], -1);
                }
            }
        }
        // The rasteriser may still point at the local opaque array, whose block has ended, or at
        // the caller's alpha, so the pointer is dropped.
        soft.AlphaMap = nullptr;
        // Stored turned by a quarter turn: column c of the image becomes row
        // c of the map.
        for (int r = 0; r < H; r++)
            for (int c = 0; c < W; c++) map[(size_t)(H - 1 - r) + (size_t)c * H] = (char)(soft.GetValue(c, r) & 255);
    }
    soft.AlphaMap = nullptr;
    soft.Free();
    return map;
}

// Builds the maps first and the receivers second, since the projection binds the textures that the
// first half creates. It can run again: old maps and receiver buffers are released before they are
// replaced. The precision mode found on entry is set again at the end.
void WOX::ShadowMapsVegetalsInit() {
    const int high = HighPrecision;
    SetLowPrecision();
    // The count is held between 0 and WOX_MAX_OBJECTS because it indexes fixed arrays of that
    // size.
    const int plants = nVegetals < 0 ? 0 : (nVegetals > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nVegetals);
    C3DAPI *api = static_cast<C3DAPI *>(API);
    if (plants > 0) {
        const float ambient[3] = {Ambient.r, Ambient.g, Ambient.b};
        for (int i = 0; i < plants; i++)
            if (Vegetals[i][0] && !Vegetals[i][0]->BoxDone) BoxVegetal(Vegetals[i][0]);
        // The bump generation and the alpha extraction below both read raw pixels, so these are
        // requested before either starts and given up only after the last map.
        if (DumpName[0] && RawPixelsInMemory == 0) RawData(1);
        for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
            if (!textures[n].used) continue;
            if (api) api->FreeTexture(n + 1344);
            GenerateFakeBumpTexture(n, (char *)bumps[n].pixels, bumps[n].width, bumps[n].height);
        }
        for (int i = 0; i < plants; i++) {
            CVegetal *v = Vegetals[i][0];
            if (!VegetalCasting(v)) continue;
            const int s = VegetalShadowMapSize(VegetalShadowSize, PlantSize(this, i));
            const int L = v->TopLevel();
            const int slot = LevelTexture(this, i, v, L);
            int aw = 0, ah = 0;
            char *alpha = nullptr;
            // The leaf texture's alpha, when the slot is one and holds pixels.
            if (slot >= 0 && slot < WOX_TEXTURE_SLOTS && textures[slot].pixels)
                alpha = shadowmapalphatexture(&aw, &ah, (char *)textures[slot].pixels, textures[slot].width,
                                              textures[slot].height);
            char *map = PrecalcShadowMapVegetal(i, s, s, (unsigned char *)alpha, aw, ah);
            free(alpha);
            // Frees the map of an earlier run; on the first run the pointer is null, which free
            // accepts.
            free(VegetalShadowData[i]);
            VegetalShadowData[i] = map;
            // The size is 0 whenever there is no map, so a reader can rely on it before touching
            // the data.
            VegetalShadowSizes[i] = map ? s : 0;
            VegetalShadowSide[i] = (int16_t)(map ? s : 0);
            unsigned char *px = VegetalShadowTexture((const unsigned char *)map, s, BumpMapping != 0, ambient);
            if (px && api) api->CreateTexture(VegetalShadowTextureBase + i, s, s, (char *)px, s, s, 1);
            free(px);
        }
        if (DumpName[0] && RawPixelsInMemory == 1) RawData(0);
    }
    if (plants > 0 && api) {
        api->SetAmbient(Ambient.r, Ambient.g, Ambient.b);
        api->SetParams(RS_PROJECTION_OFFSET, PROJECTION_OFFSET_OFF);
        // The renderer's own target is put back at the end.
        CVertexBuffer *const ownTarget = api->ProjectionTarget;
        // One generator serves all the receivers in turn and is deleted after the last.
        CGenerator *g = new CGenerator(30000, 30000);
        const int count = nbObjects < 0 ? 0 : (nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nbObjects);
        for (int j = 0; j < count; j++) {
            CObject3D *o = objects[j];
            // Receivers are the objects with Env 2, apart from the one named UNDERWATER.
            if (!o || o->Env != 2 || strcmp(o->Name, "UNDERWATER") == 0) continue;
            FreeVB(VegetalShadowVB[j]);
            // The receiver without its marked faces, welded, in world space.
            auto weld = [o](CGenerator *gen) {
                CObject3D *inv = o->Inverse2();
                if (!inv) return;
                // The marks are set on inv, which is freed below, so the object's own tags keep
                // their values.
                for (int f = 0; f < inv->nFaces; f++) inv->Faces[f].Tag = inv->Faces[f].Tag2 != 0 ? 1 : 0;
                CObject3D *kept = inv->DuplicateSelected2(0);
                if (kept) {
                    kept->Calculate();
                    gen->AddCalc(kept);
                    FreeMesh(kept);
                }
                FreeMesh(inv);
            };
            auto cast = [&](CCollisionMesh *receiver) {
                // Marks the first plant that is really projected onto this receiver, by adding 1
                // to its flags: in the sun view it gets 7 and the later ones 6. It is cleared only
                // after a projection, so a plant that is skipped does not use it up.
                int first = 1;
                for (int i = 0; i < plants; i++) {
                    CVegetal *v = Vegetals[i][0];
                    if (!VegetalCasting(v)) continue;
                    api->SetParams(RS_CULL, CULL_FRONT_CW);
                    api->SetParams(RS_BLEND, BLEND_ON);
                    api->SetTexture(VegetalShadowTextureBase + i);
                    CVector P;
                    float a, b;
                    int flags;
                    if (VegetalShadowMode != 0) {
                        P = v->Position;
                        // Sized from the third box, the whole plant.
                        a = (v->PlantMax.y - v->PlantMin.y) / 2;
                        const float dx = v->PlantMax.x - v->PlantMin.x, dz = v->PlantMax.z - v->PlantMin.z;
                        // The second size is 0.4 of the horizontal diagonal: dx = 3 and dz = 4
                        // give a diagonal of 5 and b = 2. The first is half the height, so a plant
                        // 8 high gets a = 4.
                        b = 0.4f * std::sqrt(dx * dx + dz * dz);
                        flags = 6;
                    } else {
                        // At the middle height of the second box, the leaves.
                        P = MakeVector(v->Position.x, v->Position.y + (v->LeafMin.y + v->LeafMax.y) / 2,
                                       v->Position.z);
                        a = b = 3.0f;
                        flags = 2;
                    }
                    if (first) flags += 1;
                    const int k = api->nLights;
                    // The projector borrows the slot after the lights in use. When all slots are
                    // taken, this plant casts nothing on the receiver.
                    if (k < 0 || k >= RENDER_MAX_LIGHTS) continue;
                    // DayLightVector points away from the sun, so subtracting 100 times its length
                    // moves the projector from the plant back towards the sun.
                    api->SetLightPoint(k, P - DayLightVector * 100.0f, 1, 1, 1, 0, 50);
                    api->LightProjectTextureMesh(k, P, a, b, receiver, 1, flags);
                    // Gives the borrowed slot back, so each plant reuses it and the scene's light
                    // count is unchanged at the end.
                    api->nLights = k;
                    first = 0;
                }
            };
            VegetalShadowVB[j] = ProjectOntoReceiver(api, g, 0x2100c7, 9, weld, cast);
        }
        delete g;
        api->ProjectionTarget = ownTarget;
    }
    if (high) SetHighPrecision();
    else SetLowPrecision();
}

// Releases the maps by plant count, so nVegetals must still be the count that Init worked with.
// Pointers and sizes are cleared, which makes a second call harmless.
void WOX::ShadowMapsVegetalsKill() {
    const int plants = nVegetals < 0 ? 0 : (nVegetals > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nVegetals);
    for (int i = 0; i < plants; i++) {
        free(VegetalShadowData[i]);
        VegetalShadowData[i] = nullptr;
        VegetalShadowSizes[i] = 0;
        VegetalShadowSide[i] = 0;
        if (API) API->FreeTexture(VegetalShadowTextureBase + i);
    }
    // Goes through the whole table and not just nbObjects, so receivers remain reachable even if
    // the object count has dropped since they were built.
    for (int j = 0; j < WOX_MAX_OBJECTS; j++) {
        FreeVB(VegetalShadowVB[j]);
        VegetalShadowVB[j] = nullptr;
    }
}

namespace {

void DrawVegetalReceivers(WOX *w, bool decreasing) {
    C3DAPIBASE *api = w->API;
    if (!api || w->nVegetals <= 0) return;
    CMatrix m;
    m.Id();
    // The receivers lie exactly on the world's own faces, so they are moved slightly towards the
    // sun to keep the two from fighting over depth.
    const CVector t = w->DayLightVector * -0.05f;
    m.Translation(t.x, t.y, t.z);
    api->LoadWorldMatrix(m);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_BLEND, BLEND_OFF);
    // The coverage sits in the texture's alpha, so the alpha test cuts out the shadow's shape
    // while blending stays off.
    api->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    api->SetParams(RS_ALPHA_TEST, 128);
    if (w->BumpMapping) api->SetTextureTranslate(1344);
    api->SetParams(RS_POLYGON_OFFSET, 8);
    const int count = w->nbObjects < 0 ? 0 : (w->nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : w->nbObjects);
    for (int k = 0; k < count; k++) {
        // With 4 objects the decreasing order visits 3, 2, 1, 0.
        const int j = decreasing ? count - 1 - k : k;
        CVertexBuffer *vb = w->VegetalShadowVB[j];
        if (!vb || !w->objects[j] || !w->objects[j]->Visible) continue;
        if (w->DynamicVegetalShadows) {
            api->SetEffectContext(&w->EffectContext);
            CVertexBuffer *effect = w->EFFECT_SCRIPT_SHADOWVEGETALS;
            api->SetEffect(effect);
            if (effect) {
                effect->setMatrixViewProj("VIEWPROJ");
                effect->setMatrixWorld("WORLD");
            }
            api->SetVertexBuffer(vb);
            api->DrawVertexBuffer();
            // Effect and context are cleared after each object, so neither is left bound when the
            // loop ends.
            api->SetEffect(nullptr);
            api->SetEffectContext(nullptr);
        } else {
            api->SetEffect(nullptr);
            api->SetVertexBuffer(vb);
            api->DrawVertexBuffer();
        }
    }
    // Offset, alpha test and texture translation are put back, but the world matrix, depth, cull
    // and blend settings stay as set above, so the next pass has to set its own.
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    api->SetTextureTranslate(0);
}

}  // namespace

void WOX::DrawShadowMaps() { DrawVegetalReceivers(this, false); }

void WOX::DrawShadowMapsDec() { DrawVegetalReceivers(this, true); }

// A function switches the receivers to the effect path, with itself as the context function; null
// switches them back to plain drawing.
void WOX::SetDynamicShadowsForVegetals(bool (*fn)(CVertexBuffer *, int, int, int)) {
    if (fn) {
        DynamicVegetalShadows = 1;
        // The context is reset before the new function goes in, so nothing set for an earlier one
        // carries over.
        EffectContext.reset();
        EffectContext.setContextFunction(fn);
    } else {
        DynamicVegetalShadows = 0;
    }
}
