// The reflection stage of the whole-scene passes: for each mirror plane of
// the draw, the mirror's pixels are marked in the stencil, cleared behind a
// background quad, and the world and added objects in front of the plane
// are drawn reflected inside the marks; the lights in front of the plane
// then get a glow sprite at their mirror images. The groups are freed at
// the end, whether the stage ran or not.
#include "scene/shadow_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

namespace {

float Side(const CPlane &g, const CVector &p) { return g.a * p.x + g.b * p.y + g.c * p.z + g.d; }

// (p, w) times m, divided by the result's w.
CVector4 Step(const CVector4 &p, const CMatrix &M) {
    const float *m = MatrixElements(M);
    CVector4 r;
    r.x = p.x * m[0] + p.y * m[4] + p.z * m[8] + p.w * m[12];
    r.y = p.x * m[1] + p.y * m[5] + p.z * m[9] + p.w * m[13];
    r.z = p.x * m[2] + p.y * m[6] + p.z * m[10] + p.w * m[14];
    r.w = p.x * m[3] + p.y * m[7] + p.z * m[11] + p.w * m[15];
    if (r.w != 0.0f) {
        r.x /= r.w, r.y /= r.w, r.z /= r.w;
        r.w = 1.0f;
    }
    return r;
}

// The world object that holds an added object, -1 none (an index outside
// the world table counts as none).
int Holder(WOX *w, const CObject3D *o) {
    const int c = o->ContainingWorld;
    return c >= 0 && c < Count(w->nbObjects) && w->objects[c] ? c : -1;
}

// The draw class of faces drawn over what lies behind them by their alpha.
const uint8_t DRAW_CLASS_ALPHA_BLENDED = 1;

// A mirror with faces drawn by their alpha is a pane one sees through.
bool SeenThrough(const CObject3D *o) {
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].Ref == DRAW_CLASS_ALPHA_BLENDED) return true;
    return false;
}

// Draws the mirrors of a group into the stencil only. To mark them
// (seal false) every pixel where a mirror passes the depth test gets 1. To
// seal them (seal true, once the reflection is drawn) the mirrors' own
// depth goes back into the marked pixels: the reflection lies behind the
// plane, so the mirror surface is nearer there and wins; whatever the
// direct draw later puts behind the mirror (the wall it hangs on) then
// fails the depth test instead of covering the reflection. A pane one sees
// through is not sealed: what lies behind it shows.
void MarkMirror(WOX *w, C3DAPIBASE *api, const ShadowPass &p, const MirrorGroup &g, bool seal = false) {
    for (CElement<int> *e = g.objects.First; e; e = e->next) {
        const int m = e->data;
        CObject3D *o = w->objects[m];
        if (!o || !o->Visible || w->skeletons[m]) continue;
        if (seal && SeenThrough(o)) continue;
        api->LoadWorldMatrix(o->World);
        api->SetParams(RS_CULL, CULL_FRONT_CW);
        api->SetParams(RS_LIGHTING, LIGHTING_OFF);
        if (seal) {
            api->SetParams(RS_TARGET, PASS_DEPTH_ONLY);
            api->SetParams(RS_STENCIL, STENCIL_EQUAL_ONE);
            api->SetParams(RS_DEPTH, DEPTH_ON);
            api->SetParams(RS_DEPTH, DEPTH_LESSEQUAL);
        } else {
            api->SetParams(RS_TARGET, PASS_STENCIL);
            api->SetParams(RS_STENCIL, STENCIL_SET_ONE);
            api->SetParams(RS_DEPTH, DEPTH_ON);
            api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        }
        if (w->WorldSmoothing[m] != 0) {
            CVertexBuffer *A = w->EFFECT_SCRIPT_AMBIENT;
            api->SetEffect(A);
            api->SetEffectContext(&w->SmoothingContextAmbient);
            api->SetParams(RS_CULL, CULL_FRONT_CW);
            if (A) {
                A->setMatrix("REFLEC", p.identity);
                A->setMatrix("WORLD", o->World);
                A->setRGB("Ambient", w->AmbientSecond);
            }
            DrawBuffer(api, w->WorldBuffers[m]);
            api->SetEffect(nullptr);
            api->SetEffectContext(nullptr);
        } else {
            DrawBuffer(api, w->WorldBuffers[m]);
        }
    }
}

// Reflected world objects of the group; the largest radius drawn.
float ReflectWorld(WOX *w, C3DAPIBASE *api, const ShadowPass &p, const CPlane &plane, int mirror) {
    float largest = 0.0f;
    const int nw = Count(w->nbObjects);
    CContextEffectParameters *slot[3] = {&w->SmoothingContext1, &w->SmoothingContext2, &w->SmoothingContext4};
    for (int i = 0; i < nw; i++) {
        CObject3D *o = w->objects[i];
        if (!o) continue;
        const CVector t = o->World.getTranslation();
        const CVector P = MakeVector(t.x, (o->Box[2] + 3.0f * o->Box[3]) / 4.0f, t.z);
        if (o->PVSStep == 0 || !(Side(plane, P) > 0.0f) || o->Env > 1 || w->skeletons[i]) continue;
        const int kind = w->WorldSmoothing[i];
        if (kind != 0 && kind != 1) continue;
        CVertexBuffer *vb = i == mirror ? w->WorldReflectionVB[i] : w->WorldBuffers[i];
        if (o->Radius > largest) largest = o->Radius;
        if (kind == 0) {
            api->LoadWorldMatrix(o->World);
            api->SetParams(RS_CULL, o->Env == 0 ? CULL_FRONT_CCW : CULL_FRONT_CW);
            api->SetParams(RS_LIGHTING, LIGHTING_OFF);
            api->SetParams(RS_DEPTH, DEPTH_ON);
            DrawBuffer(api, vb);
            continue;
        }
        api->SetParams(RS_LIGHTING, LIGHTING_OFF);
        api->SetParams(RS_DEPTH, DEPTH_ON);
        api->LoadWorldMatrix(o->World);
        CVertexBuffer *A = w->EFFECT_SCRIPT_AMBIENT;
        api->SetEffect(A);
        api->SetEffectContext(&w->SmoothingContextAmbient);
        api->SetParams(RS_CULL, CULL_FRONT_CCW);
        if (A) {
            A->setMatrix("REFLEC", p.reflection);
            A->setMatrix("WORLD", o->World);
            A->setRGB("Ambient", w->AmbientSecond);
            DrawBuffer(api, vb);
        }
        CVertexBuffer *E = o->Effects[SHADER_CONTEXT_LIGHT] ? o->Effects[SHADER_CONTEXT_LIGHT] : w->EFFECT_SCRIPT_BUMPWO;
        api->SetEffect(E);
        api->SetEffectContext(slot[0]);
        if (E) {
            E->setMatrix("WORLD", o->World);
            E->setMatrix("REFLEC", p.reflection);
            for (int k = 0; k < 3; k++) {
                api->SetEffectContext(slot[k]);
                const int L = o->Lights[k];
                if (!UsableLight(api, L)) continue;
                AffectLightParams(api, E, L);
                DrawBuffer(api, vb);
            }
        }
        api->SetEffect(nullptr);
        api->SetEffectContext(nullptr);
    }
    return largest;
}

// Reflected added objects of one kind (glass or not) in front of the plane.
void ReflectAdded(WOX *w, C3DAPIBASE *api, const ShadowPass &p, const CPlane &plane, float margin, bool glass) {
    const int nw = Count(w->nbObjects), na = Count(w->nbAddedObjects);
    for (int j = 0; j < na; j++) {
        CObject3D *o = w->addedObjects[j];
        if (!o || ((o->Env & 4) != 0) != glass) continue;
        if (!(margin > o->Radius) || !(Side(plane, o->World.getTranslation()) > 0.0f) || !o->Visible) continue;
        const int c = Holder(w, o);
        if (c >= 0) {
            if (w->objects[c]->PVSStep == 0 || w->objects[c]->Env == 2) continue;
        } else {
            bool held = false;
            for (int k = 0; k < nw && !held; k++) {
                CObject3D *K = w->objects[k];
                held = K && K->PVSStep != 0 && K->Env <= 1 && !w->skeletons[k] && w->ObjectInclusion(o, K, o->Radius);
            }
            if (!held) continue;
        }
        w->DrawAdded(j, o->Coo, o->World, p.reflection, -1, -1, 0, api->textureTranslate, w);
    }
}

// Glow sprites of the lights in front of the plane, at their mirror images.
void Glows(WOX *w, C3DAPIBASE *api, ShadowPass &p, const CPlane &plane) {
    C3DAPI *quads = static_cast<C3DAPI *>(api);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_BLEND, BLEND_HIGH);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    for (int k = 0; k < api->nLights && k < RENDER_MAX_LIGHTS; k++) {
        const CVector P = api->lights[k].position;
        if (!(Side(plane, P) > 0.0f)) continue;
        CVector4 M = Step(CVector4{P.x, P.y, P.z, 1.0f}, p.reflection);
        CVector4 V = Step(M, api->viewMatrix);
        if (!(V.z > 0.0f)) continue;
        CVector4 W = Step(Step(V, api->projectionMatrixGL), api->screenMatrix);
        const float h = api->glowScale * p.glowFactor / V.z;
        api->SetTexture(1022);
        quads->QuadZ(W.z - 0.0001f, 0.0f, W.x - h, W.y - h, 2 * h, 2 * h, 0, 0, 1, 1, 1, 1, 1);
    }
    (void)w;
    p.reflection.Id();
    api->LoadReflectionMatrix(p.reflection);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_TARGET, PASS_RENDER);
}

}  // namespace

void ShadowStageReflections(WOX *w, ShadowPass &p) {
    C3DAPIBASE *api = Renderer(w);
    if (p.reflections && p.reflectionPass && !w->InverseCulling && api->CheckDevice(1)) {
        if (p.nGroups == 0) {
            p.reflection.Id();
            api->LoadReflectionMatrix(p.reflection);
            api->SetParams(RS_TARGET, PASS_RENDER);
        } else {
            p.glowFactor = 0.002685546875f * p.width;
        }
        const int nw = Count(w->nbObjects);
        for (int g = 0; g < p.nGroups; g++) {
            MirrorGroup &G = p.groups[g];
            // The reflection and the side tests take the plane with a unit
            // normal (a reflection across a longer normal would also scale).
            CPlane plane = G.plane;
            plane.Normalise();
            for (int i = 0; i < nw; i++)
                if (w->objects[i]) w->objects[i]->PVSStep = 0;
            api->ClearStencilBuffer();
            p.reflection.Id();
            api->LoadReflectionMatrix(p.reflection);
            if (nw > 0 && G.objects.First) w->Recurs_pPVS(-1, G.objects.First->data, 0, 2);
            MarkMirror(w, api, p, G);

            C3DAPI *quads = static_cast<C3DAPI *>(api);
            api->SetParams(RS_BLEND, BLEND_OFF);
            api->SetParams(RS_CULL, CULL_FRONT_CW);
            api->SetParams(RS_DEPTH, DEPTH_ON);
            api->SetParams(RS_TARGET, PASS_BOTH_WRITE_Z);
            api->SetParams(RS_STENCIL, STENCIL_EQUAL_ONE);
            api->SetParams(RS_DEPTH, DEPTH_GREATER);
            api->SetParams(RS_STAGE0, STAGE_OFF);
            api->SetTexture(1023);
            // At the far depth itself: the batch's usual 0.999 lies nearer
            // than a distant mirror when the near plane is close, and the
            // mirror would keep its own depth and hide its reflection.
            quads->Quad0(0, 0, p.width, p.height, 0, 0, 1, 1, 0, 0, 0, 1.0f);

            api->SetParams(RS_TARGET, PASS_BOTH);
            api->SetParams(RS_STENCIL, STENCIL_EQUAL_ONE);
            api->SetParams(RS_CULL, CULL_FRONT_CW);
            api->SetParams(RS_LIGHTING, LIGHTING_OFF);
            api->SetParams(RS_DEPTH, DEPTH_OFF);
            api->SetParams(RS_DEPTH, DEPTH_ON);
            api->SetParams(RS_DEPTH, DEPTH_LESSEQUAL);
            api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);

            const int mirror = G.objects.Last ? G.objects.Last->data : -1;
            if (mirror >= 0 && w->objects[mirror]) w->objects[mirror]->Planes[0].Normalise();
            p.reflection.Id();
            p.reflection.Reflection(plane.a, plane.b, plane.c, plane.d);
            api->LoadReflectionMatrix(p.reflection);

            const float largest = ReflectWorld(w, api, p, plane, mirror);
            const float margin = largest * 1.3f;
            w->LightPass = -1;
            api->SetParams(RS_CULL, CULL_FRONT_CCW);
            ReflectAdded(w, api, p, plane, margin, false);
            w->LightPass = -1;
            api->SetParams(RS_CULL, CULL_FRONT_CCW);
            ReflectAdded(w, api, p, plane, margin, true);

            Glows(w, api, p, plane);
            // The stencil test is still on from the reflected draw.
            MarkMirror(w, api, p, G, true);
        }
        api->reflectionMatrix.Id();
        api->SetParams(RS_TARGET, PASS_RENDER);
    }
    for (int g = 0; g < p.nGroups; g++) p.groups[g].objects.Free();
    p.nGroups = 0;
}
