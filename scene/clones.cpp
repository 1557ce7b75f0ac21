// Clones: the 4096 clone records of a scene, their reset, and the five
// passes that draw every clone: the ambient and lighting draw (which also
// computes each clone's world matrix, visibility and containing world object
// for the frame), the lighting of one scene light inside a shadow
// technique, one dynamic light, and the stencil shadow volumes for a scene
// light and for a dynamic light. A clone has no mesh or buffer of its own:
// it draws its source object's through the object draws.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/added_draw_common.h"
#include "scene/morph_draw.h"
#include "scene/shadow_passes.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"
#include "script/script_types.h"

#include <cstddef>
#include <cstring>
#include <mutex>

using namespace morph_draw;

// Clone records are prepared on demand, reset and copied here, then drawn by passes that depend on
// one order. ClonesDrawing must run first, since it writes the matrix, visibility, containing
// world object and ShadowDrawn flag that the later passes read back. Kinds 0, 1 and 3 go through
// DrawByKind, while each pass handles kind 2 itself. The passes steer the object draws through
// shared fields such as DrawEachEnviro, LightPass and ShadowPassState, and through renderer states
// that stay set from one clone to the next.
void CloneCopy(CloneRecord *dst, const CloneRecord *src) {
    // The copy ends with DrawEnviro, so fields laid out after it keep their values in dst. The
    // declaration order in CloneRecord therefore decides what is copied. A Palette placed inside
    // this range would be shared by two records, and CloneReset would delete the same array twice.
    const size_t n = offsetof(CloneRecord, DrawEnviro) + sizeof(src->DrawEnviro);
    memcpy((void *)dst, (const void *)src, n);
}

// Needs a record that CloneStart has already initialised, because it deletes Palette. Object = -1
// marks the record as empty: each pass skips a clone whose object number is negative. Matrix,
// CloneKind and the keys are not touched.
void CloneReset(CloneRecord *c) {
    c->Position.Init(0, 0, 0);
    c->Rotation.Init(0, 0, 0);
    c->Scale.Init(1, 1, 1);
    c->Object = -1;
    c->DrawEnviro = 1;
    c->OwnPalette = 0;
    c->Shader = -1;
    c->ShadowedShader = -1;
    c->Shadow = 1;
    // The functions belonged to a script program that may be gone.
    c->ShaderFunction = c->ShadowedShaderFunction = nullptr;
    // Keeps the later passes from drawing the record until ClonesDrawing has found it visible
    // again.
    c->Visible = 0;
    // The record owns this array. delete[] accepts null, and clearing the pointer afterwards lets
    // the reset run any number of times.
    delete[] c->Palette;
    c->Palette = nullptr;
}

void CloneStart(CloneRecord *c) {
    // The zero fill has to come before CloneReset, which would otherwise delete whatever address
    // the raw memory holds in Palette. For the same reason this is for fresh records only: on one
    // in use, the fill would lose its palette without freeing it.
    memset((void *)c, 0, sizeof(*c));
    c->Matrix.Id();
    CloneReset(c);
}

namespace {

// Serialises the preparation of clone records (of every scene: it is rare).
std::mutex ClonePreparation;

}  // namespace

// Prepares the records from the current count up to and including i. With 10 prepared and i = 12
// it starts records 10, 11 and 12 and stores 13.
void CloneTable::PrepareThrough(int i) const {
    std::lock_guard<std::mutex> lock(ClonePreparation);
    // Clamped so that a number past the table prepares the whole table and no more. A negative i
    // gives a last below any count, and the test below returns at once.
    const int last = i < WOX_MAX_CLONES ? i : WOX_MAX_CLONES - 1;
    // A relaxed load is enough here, as the count is stored under this same lock. It must be read
    // inside the lock: another thread may have prepared the same records while this one waited.
    int n = prepared.load(std::memory_order_relaxed);
    if (n > last) return;
    for (; n <= last; n++) CloneStart(&records[n]);
    // The release store comes after the records are filled, so a thread that reads the new count
    // with acquire order also sees their contents.
    prepared.store(n, std::memory_order_release);
}

void WOX::resetClones() {
    nClones = 0;
    // The records not prepared yet hold the reset values already.
    const int n = Clones.Prepared();
    // The bound is the prepared count and not nClones, so a record that was touched without being
    // counted gives up its palette too.
    for (int i = 0; i < n; i++) CloneReset(&Clones[i]);
}

namespace {

// The source object of a clone in its table (world objects for kinds 0
// and 1, added objects for 2 and 3); null when the number is outside the
// table's used entries.
CObject3D *Source(WOX *w, const CloneRecord &c) {
    const int o = c.Object;
    if (o < 0) return nullptr;
    // The number is tested against both the used count and the table size, since the count alone
    // does not keep the index inside the array. The entry itself may still be null, so callers
    // have to test the result.
    if (c.CloneKind <= 1) return o < w->nbObjects && o < WOX_MAX_OBJECTS ? w->objects[o] : nullptr;
    if (c.CloneKind <= 3) return o < w->nbAddedObjects && o < WOX_MAX_OBJECTS ? w->addedObjects[o] : nullptr;
    return nullptr;
}

// Looks at the two low bits of Attribut only: 2 and 6 pass, 3 does not.
bool Exterior(const CObject3D *o) { return (o->Attribut & 3) == 2; }

// The sun as a point light for an added-object clone: the daylight vector
// as stored (not normalised) sets its place.
int CloneSun(WOX *w, C3DAPIBASE *api, const CVector &p, float attenuation) {
    return PutSun(w, api, p, false, attenuation, 50.0f);
}

// Called for each added clone and not once per pass, because other branches of the same loop set
// or may change the cull order.
void FrontForAdded(WOX *w, C3DAPIBASE *api) {
    api->SetParams(RS_CULL, w->InverseCulling == 0 ? CULL_FRONT_CW : CULL_FRONT_CCW);
}

// A clone drawn with its script shader: the clone's function runs, then
// the source's buffer is drawn with the shader (with the buffer's own
// effect when the shader slot is empty). A number outside the 64 slots
// draws nothing.
void ShaderDraw(WOX *w, C3DAPIBASE *api, const CloneRecord &c) {
    if (c.Shader < 0 || c.Shader >= WOX_MAX_SCRIPT_SHADERS) return;
    if (c.ShaderFunction) c.ShaderFunction->intExecute(nullptr, nullptr);
    api->SetEffect(w->ScriptShaders[c.Shader]);
    // c.Object is not checked here. The callers have already had a non-null Source() for a kind 2
    // clone, which keeps the number inside the added objects' tables.
    if (CVertexBuffer *vb = w->AddedVB[c.Object]) {
        api->SetVertexBuffer(vb);
        api->DrawVertexBuffer();
    }
    // Unbinds the effect so that the next clone does not inherit it.
    api->SetEffect(nullptr);
}

}  // namespace

// Draws clone c by kind (0, 1 and 3) for light L in mode m; kind 2 is left
// to the pass. The result of the object draw (1 for a volume drawn).
static int DrawByKind(WOX *w, C3DAPIBASE *api, CloneRecord &c, int L, int m, WOX *scene) {
    // The passes call this with L = -1 and m = 0 for the ambient draw, a light and m = 0 for a
    // scene light, m = -1 for a dynamic light, and m = 1 or 2 for the stencil volumes of a scene
    // or a dynamic light.
    const int o = c.Object;
    const CVector p = Centre(c);
    const int cwo = c.ContainingWorldObject;
    // Must stay ahead of the switch: the cases index skeletons, AddedVB and addedObjects with o
    // and rely on this test for the range.
    if (!Source(w, c)) return 0;
    switch (c.CloneKind) {
    case 0: {
        CTree *T = w->skeletons[o];
        if (!T) return 0;
        if (!c.OwnPalette) {
            // The skeleton belongs to the source and is shared by its clones, so it has to be
            // posed again for each clone right before the draw.
            T->InterpolateKeys(c.Key1, c.Key2, c.Interpolant);
            return w->WorldObjectTreeDrawing(L, o, cwo, p, m, 0, scene);
        }
        if (c.Palette && T->Palette && T->Root) {
            int count = 0;
            T->GetNbEntries(T->Root, &count);
            // Overwrites the shared tree's palette, stopping at the smaller of the two counts:
            // with 40 entries and 32 matrices, 32 are copied. c.Palette must hold at least that
            // many, as its own size is not known here.
            for (int i = 0; i < count && i < T->nMatrices; i++) T->Palette[i] = c.Palette[i];
        }
        // Replaces the clone matrix the pass loaded, so the matrices of an own palette have to
        // carry the clone's placement themselves.
        CMatrix id;
        id.Id();
        api->LoadWorldMatrix(id);
        return w->WorldObjectTreeDrawing(L, o, cwo, p, m, 1, scene);
    }
    case 1:
        return w->DrawKeyMorphObject(L, o, cwo, p, c.Key1, c.Key2, c.Interpolant, m, scene);
    case 3:
        FrontForAdded(w, api);
        // DrawKeyMorph takes no effect argument, so the variant is chosen through this field
        // beforehand. The shadow method is read from scene, which may be another WOX than the one
        // that owns the clones.
        w->EFFECT_SCRIPT_MORPH =
            scene->ShadowsMethod == 0 ? w->EFFECT_SCRIPT_MORPH_EMPTY_BASIC : w->EFFECT_SCRIPT_MORPH_EMPTY;
        return w->DrawKeyMorph(L, 0, cwo, p, c.Key1, c.Key2, c.Interpolant, m, w->AddedVB[o], w->AddedEdgeVB[o],
                               w->addedObjects[o], scene);
    default:
        return 0;
    }
}

void WOX::ClonesDrawing(WOX *scene) {
    if (!scene) scene = this;
    C3DAPIBASE *api = Renderer(this);
    if (!api || !ClonesActive) return;
    // Each visible clone overwrites DrawEachEnviro with its own setting. The value is kept here
    // and put back after the loop, so the loop must not be left by a return.
    const uint8_t each = DrawEachEnviro;
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    for (int i = 0; i < CloneCount(this); i++) {
        CloneRecord &c = Clones[i];
        if (c.Object < 0) continue;
        // 1. The clone's world matrix.
        CMatrix M;
        // The steps apply in this order: scale, own rotation, own position, then the placement of
        // the whole scene. With scale 2, position (10, 0, 0) and no rotation or scene placement,
        // the vertex (1, 0, 0) lands at (12, 0, 0); scaling after the translation would put it at
        // (22, 0, 0).
        M.Id();
        M.Scaling(c.Scale);
        M.RotationDegre(c.Rotation);
        M.Translation(c.Position);
        M.RotationDegre(SceneRotation);
        M.Translation(ScenePosition);
        c.Matrix = M * SceneMatrix;
        api->LoadWorldMatrix(c.Matrix);
        // 2. Visibility.
        c.ShadowDrawn = 0;
        c.Visible = 0;
        CObject3D *src = Source(this, c);
        if (!src) continue;
        const CVector p = Centre(c);
        if (!Occlusion(p, src->Radius)) continue;
        c.Visible = 1;
        // 3.
        DrawEachEnviro = c.DrawEnviro;
        c.ContainingWorldObject = (int16_t)WO_w_added(p);
        // 4.
        DrawByKind(this, api, c, -1, 0, scene);
        // 5. Added objects.
        if (c.CloneKind != 2) continue;
        const int o = c.Object;
        FrontForAdded(this, api);
        CVector q = p - MakeVector(0, 0.5f, 0);
        // setUp asks for a sun slot, sunlit for the draw that uses it. Inside a world object with
        // Env set, both hold; with Env zero, setUp needs both of its first lights to be -666.
        // Outside, an exterior source gets setUp, and ExteriorLighted decides sunlit from a point
        // half a unit below the centre.
        bool sunlit = false, setUp = false;
        const int w = c.ContainingWorldObject;
        CObject3D *holder = w >= 0 && w < nbObjects && w < WOX_MAX_OBJECTS ? objects[w] : nullptr;
        if (holder) {
            if (holder->Env != 0) sunlit = setUp = true;
            else setUp = holder->Lights[0] == -666 && holder->Lights[1] == -666;
        } else if (Exterior(src)) {
            sunlit = ExteriorLighted(q);
            setUp = true;
        }
        int S = -1;
        if (setUp && Exterior(src)) S = CloneSun(this, api, p, 0.1f);
        if (c.Shader >= 0) {
            ShaderDraw(this, api, c);
        } else if (sunlit && Exterior(src) && S >= 0) {
            // Records that the sun is already in this draw. ClonesDrawingSelfShadows reads the
            // flag and leaves out its daylight draw, which would otherwise add the sun a second
            // time.
            if (scene->SunBySeparatePass == 0) c.ShadowDrawn = 1;
            scene->ShadowPassState = 0;
            DrawAddedExt(o, S, p, c.Matrix, api->reflectionMatrix, -1, -1, 0, nullptr, scene);
            scene->ShadowPassState = 0;
        } else {
            DrawAdded(o, p, c.Matrix, api->reflectionMatrix, -1, -1, 0, 0, scene);
        }
    }
    DrawEachEnviro = each;
}

void WOX::ClonesDrawingSelfShadows(int light, bool stencil, WOX *scene) {
    if (!scene) scene = this;
    C3DAPIBASE *api = Renderer(this);
    if (!api || !ClonesActive) return;
    const uint8_t each = DrawEachEnviro;
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_POLYGON_OFFSET, 8);
    for (int i = 0; i < CloneCount(this); i++) {
        CloneRecord &c = Clones[i];
        if (!c.Visible || c.Object < 0) continue;
        CObject3D *src = Source(this, c);
        if (!src) continue;
        const CVector p = Centre(c);
        api->LoadWorldMatrix(c.Matrix);
        DrawEachEnviro = c.DrawEnviro;
        if (stencil) api->SetParams(RS_STENCIL, STENCIL_EQUAL_ZERO);
        // 3. Which of the place's lights this one is.
        int L1 = -1, L2 = -1, L3 = -1;
        LightSort(nullptr, p, c.ContainingWorldObject, &L1, &L2, &L3, scene);
        // The rank of the light at this clone's place. With L1 = 4 and L2 = 7, light 7 gives 2,
        // and light 9 gives -1, which skips the clone. If a light is listed twice, the later rank
        // wins.
        int pass = -1;
        if (L1 == light) pass = 1;
        if (L2 == light) pass = 2;
        if (L3 == light) pass = 3;
        scene->LightPass = pass;
        if (pass == -1) continue;
        // 4.
        if (c.CloneKind != 2) {
            DrawByKind(this, api, c, light, 0, scene);
            continue;
        }
        // 5. Added objects.
        const int o = c.Object;
        FrontForAdded(this, api);
        // Added objects take only the first two lights as K; for the third, K stays -1.
        int K = light == L1 || light == L2 ? light : -1;
        if (K == L2 && src->EnvMapping) continue;
        // The sun's number -666 is not a light slot, so an exterior source gets a real slot from
        // CloneSun. For other sources K remains -666, and the K >= 0 test below drops the draw.
        if (light == L1 && light == -666 && Exterior(src)) K = CloneSun(this, api, p, 0.0f);
        if (c.Shader >= 0) {
            ShaderDraw(this, api, c);
        } else if (DrawClasses[o] < 0) {
            // LightPass is hidden from the added-object draw by -1 and put back afterwards.
            const int kept = scene->LightPass;
            scene->LightPass = -1;
            if (scene->ShadowsMethod == 0 && stencil) api->SetParams(RS_STENCIL, STENCIL_EQUAL_ZERO);
            scene->ShadowPassState = 1;
            if (K >= 0) {
                if (Exterior(src)) DrawAddedExt(o, K, p, c.Matrix, api->reflectionMatrix, -1, -1, 0, nullptr, scene);
                else DrawAdded(o, p, c.Matrix, api->reflectionMatrix, -1, -1, 0, 0, scene);
            }
            scene->ShadowPassState = 0;
            scene->LightPass = kept;
        } else {
            api->SetParams(RS_CULL, CULL_FRONT_CW);
            if (scene->ShadowsMethod == 0 && stencil) api->SetParams(RS_STENCIL, STENCIL_EQUAL_ZERO);
            CVertexBuffer *vb = AddedVB[o];
            auto common = [&](CVertexBuffer *e) {
                api->SetEffect(e);
                e->setMatrixViewProj("VIEWPROJ");
                e->setMatrix("WORLD", c.Matrix);
                e->setMatrix("REFLEC", api->reflectionMatrix);
            };
            // Draws the buffer once for a point light. A number that is not a valid slot returns
            // before api->lights is indexed.
            auto lit = [&](int l) {
                CVertexBuffer *e = EFFECT_SCRIPT_BUMPWO_A;
                if (!e || !vb || !LightSlot(l)) return;
                common(e);
                const CLightSlot &s = api->lights[l];
                e->setVector("Light", s.position);
                e->setVector("Color", s.colour);
                e->setFloat("Attenuation", added_draw::LightInverse(1.0f, s.attenuation));
                e->setVector("Range", RangeCoefficients(s.range));
                api->SetVertexBuffer(vb);
                api->DrawVertexBuffer();
            };
            if (scene->LightPass == 1) {
                if (light == -666) {
                    CVertexBuffer *e = EFFECT_SCRIPT_BUMPWO_D;
                    if (!c.ShadowDrawn && e && vb) {
                        common(e);
                        e->setVector("LightDir", -DayLightVector);
                        e->setVector("Color", MakeVector(DaylightColor[0], DaylightColor[1], DaylightColor[2]));
                        api->SetVertexBuffer(vb);
                        api->DrawVertexBuffer();
                    }
                } else {
                    lit(L1);
                }
            } else if (scene->LightPass == 2 && L2 >= 0) {
                lit(L2);
            }
            api->SetEffect(nullptr);
            api->SetEffectContext(nullptr);
        }
    }
    DrawEachEnviro = each;
}

void WOX::ClonesDrawingSingleLight(int light, float range, WOX *scene) {
    if (!scene) scene = this;
    C3DAPIBASE *api = Renderer(this);
    if (!api || !ClonesActive) return;
    const uint8_t each = DrawEachEnviro;
    LightPass = -1;
    for (int i = 0; i < CloneCount(this); i++) {
        CloneRecord &c = Clones[i];
        if (!c.Visible || c.Object < 0 || !Source(this, c)) continue;
        api->SetParams(RS_DEPTH, DEPTH_ON);
        DrawEachEnviro = c.DrawEnviro;
        api->LoadWorldMatrix(c.Matrix);
        const CVector p = Centre(c);
        // The slot is validated before it is used as an index. The distance runs from the light to
        // the clone's centre, so the clone's size does not count, and a distance equal to range is
        // already outside. Written as a negated less-than, the test also rejects a distance that
        // is not a number.
        if (!LightSlot(light) || !((p - api->lights[light].position).Norme() < range)) continue;
        if (c.CloneKind != 2) {
            DrawByKind(this, api, c, light, -1, scene);
        } else if (c.Shader < 0) {
            FrontForAdded(this, api);
            scene->ShadowPassState = 1;
            DrawAddedSingleLight(c.Object, p, c.Matrix, light);
            scene->ShadowPassState = 0;
        }
    }
    DrawEachEnviro = each;
}

bool WOX::ClonesStencilBufferShadowing(int light, WOX *scene) {
    if (!scene) scene = this;
    C3DAPIBASE *api = Renderer(this);
    if (!api || !ClonesActive || !api->CheckDevice(1)) return false;
    // DrawEachEnviro is left as the last visible clone set it.
    api->SetParams(RS_DEPTH, DEPTH_ON);
    // Volumes are tested against the depth buffer but must not write to it, or they would hide
    // what is drawn afterwards.
    api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    api->SetParams(RS_POLYGON_OFFSET, 1);
    int count = 0;
    for (int i = 0; i < CloneCount(this); i++) {
        CloneRecord &c = Clones[i];
        if (!c.Visible || c.Object < 0) continue;
        CObject3D *src = Source(this, c);
        if (!src) continue;
        DrawEachEnviro = c.DrawEnviro;
        api->LoadWorldMatrix(c.Matrix);
        if (c.CloneKind != 2) {
            count += DrawByKind(this, api, c, light, 1, scene);
            continue;
        }
        // Added objects: the lights of the place.
        const CVector p = Centre(c);
        const int w = c.ContainingWorldObject;
        CObject3D *holder = w >= 0 && w < nbObjects && w < WOX_MAX_OBJECTS ? objects[w] : nullptr;
        int first = -1, second = -1, third = -1;
        // Without stored lights the place is sorted afresh. Otherwise the lights come from the
        // containing world object, or from the source object when the clone stands in none.
        if (scene->UseStoredLights == 0) {
            LightSort(nullptr, p, w, &first, &second, &third, scene);
        } else if (!holder) {
            first = src->AddedLights[0], second = src->AddedLights[1];
        } else {
            first = holder->Lights[0], second = holder->Lights[1];
        }
        int S = -1;
        if (first == -666 && Exterior(src)) S = CloneSun(this, api, p, 0.1f);
        if (c.Shadow != 1 || !SceneAddedShadowVolumeConicHook) continue;
        // The first light casts a shadow in either mode, the second only with stored lights. For
        // first = -666, second = 3 and light = 3, K is 3 when UseStoredLights is 1 and stays -1
        // when it is 0. A sun without a slot leaves K = -1 and is dropped by the LightSlot test.
        int K = -1;
        if (light == first) K = light == -666 ? S : light;
        else if (light == second && scene->UseStoredLights >= 1) K = light;
        if (!LightSlot(K)) continue;
        SceneAddedShadowVolumeConicHook(this, c.Object, K, c.Matrix, scene);
        count++;
    }
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    return count > 0;
}

bool WOX::ClonesStencilBufferShadowingSingleLight(int light, float range, WOX *scene) {
    if (!scene) scene = this;
    C3DAPIBASE *api = Renderer(this);
    if (!api || !ClonesActive || !api->CheckDevice(1)) return false;
    const uint8_t each = DrawEachEnviro;
    LightPass = -1;
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    int count = 0;
    for (int i = 0; i < CloneCount(this); i++) {
        CloneRecord &c = Clones[i];
        if (!c.Visible || c.Object < 0 || !Source(this, c)) continue;
        const CVector p = Centre(c);
        if (!LightSlot(light) || !((p - api->lights[light].position).Norme() < range)) continue;
        DrawEachEnviro = c.DrawEnviro;
        api->LoadWorldMatrix(c.Matrix);
        if (c.CloneKind != 2) {
            count += DrawByKind(this, api, c, light, 2, scene);
        } else if (c.Shadow == 1 && SceneAddedShadowVolumeConicHook) {
            SceneAddedShadowVolumeConicHook(this, c.Object, light, c.Matrix, scene);
            count++;
        }
    }
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    DrawEachEnviro = each;
    return count > 0;
}
