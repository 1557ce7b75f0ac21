// The dynamic lights of a frame: a floor of 512 triangles under 0, 1, 4, 16
// or 64 lights carried by added objects, with a cube casting shadows.
//   BM_DynamicLightsFrame/method/lights: DrawDynamicLighting with shadows,
//     per shadows method (methods 1 to 3 draw no maps while the shadow-map
//     builders are not in place).
//   BM_DynamicLightsDispatch/lights: the CPU side alone (the draws are
//     recorded, not sent to OpenGL).
//   BM_DynamicLightsPasses/lights and BM_PlainGLPasses/lights: the additive
//     passes without shadows, through the scene, and through a plain OpenGL
//     loop with the same program and buffer; the goal is the first within
//     1.3 times the second.
// Each run checks that the floor under the lights is lit.
#include <benchmark/benchmark.h>

#include "app/shell.h"
#include "mesh/object3d.h"
#include "platform/platform.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/draw_log.h"
#include "render/vertex_buffer.h"
#include "scene/light_passes.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const int kSide = 16;  // floor cells per side

// The carriers' light attenuation a: a point light adds (N . l) / (a d) at
// distance d, as the lightmap bake does; 0.5 as in the scene writer's and
// the demo's lights (an a of 100 left the floor at the ambient).
const float kDynamicBenchAttenuation = 0.5f;

struct LightScene {
    WOX *w = nullptr;
    bool ready = false, failed = false;

    CObject3D *Add(int n, CObject3D *o, CVector p) {
        o->Coo = p;
        o->World.Id();
        o->World.Translation(p);
        o->MatrixMode = 512;
        o->Radius = o->nVertices ? o->CalculateRadius() : 0.2f;
        o->Visible = 1;
        o->Env = 1;
        o->Attribut = 1;
        w->addedObjects[n] = o;
        w->AddedVisible[n] = 1;
        w->AddedLightActive[n] = 1;
        if (o->nVertices) w->AddedVB[n] = Render.CreateMultiGroupFrom(o, VB_BUFFER_OBJECTS | 0x8D);
        if (w->nbAddedObjects <= n) w->nbAddedObjects = n + 1;
        return o;
    }
    void Floor() {
        CObject3D *o = new CObject3D;
        const int n = kSide;
        const float size = 20.0f;
        o->Init((n + 1) * (n + 1), 2 * n * n);
        for (int j = 0; j <= n; j++)
            for (int i = 0; i <= n; i++) {
                CVertex &v = o->Vertices[j * (n + 1) + i];
                v.Stok.Init(-size / 2 + size * i / n, 0, -size / 2 + size * j / n);
                v.Map.x = (float)i / n, v.Map.y = (float)j / n;
            }
        int f = 0;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
                o->Faces[f++].Init(a, c, b);
                o->Faces[f++].Init(a, d, c);
            }
        for (int k = 0; k < o->nFaces; k++) {
            CFace &F = o->Faces[k];
            F.nT = F.nT2 = 0;
            F.Ref = 0;
            F.nL = -1;
        }
        o->SetFaces();
        o->CalculateNormals(-1);
        Add(0, o, MakeVector(0, 1, 0));
    }
    void Caster() {
        CObject3D *o = new CObject3D;
        o->Cube(1, 1, 1);
        o->CalculateNormals(-1);
        Add(1, o, MakeVector(0, -1, 0));
        CVertexBuffer *edges = new CVertexBuffer();
        edges->SetAPI(&Render);
        o->InverseOrientation();
        edges->CreateDegeneratedEdgesDynamicMerged(o, 0x300d);
        o->InverseOrientation();
        w->AddedEdgeVB[1] = edges;
    }
    // Lights 0 to n - 1 on carriers 2 ... on a ring above the floor.
    void Lights(int n) {
        for (int i = 2; i < 2 + 64; i++)
            if (w->addedObjects[i]) w->addedObjects[i]->Light[0].attenuation = -1.0f;
        for (int k = 0; k < n; k++) {
            const int i = 2 + k;
            CObject3D *o = w->addedObjects[i];
            if (!o) {
                const float a = 6.2831853f * k / 64.0f;
                o = Add(i, new CObject3D, MakeVector(2.0f * std::cos(a), -3.0f, 2.0f * std::sin(a)));
            }
            o->Light[0].color.Init(0.5f, 0.5f, 0.5f, 1);
            o->Light[0].attenuation = kDynamicBenchAttenuation;
            o->Light[0].range = 8.0f;
            o->Light[0].shadows = 1;
        }
    }
    bool Open() {
        if (ready || failed) return ready;
        failed = true;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        windowed = 1;
        LOWRESOLUTION = 0;
        int ww = 64, hh = 64;
        OpenWindowC(0, 0, &ww, &hh, 1);
        if (!PlatformWindowIsOpen() || Render.InitVideoWindowed(ww, hh, 32) != 1) return false;
        // The shadow-map surfaces the lights draw into (the player's start-up
        // makes them): a surface never made takes no drawing.
        for (int k = 8; k < 20; k++) Render.setupRenderTexture(k, 256, 256);
        w = new WOX();
        w->API = &Render;
        w->ShadowsMethod = 3;
        w->shaders_init();
        Render.SetParams(RS_BUMP_OFFSET, 224);
        std::vector<unsigned char> white(4 * 16, 255), flat(4 * 16, 255);
        for (int i = 0; i < 16; i++) flat[4 * i] = flat[4 * i + 1] = 128;
        Render.CreateTexture(0, 4, 4, (char *)white.data(), 4, 4, 1);
        Render.CreateTexture(224, 4, 4, (char *)flat.data(), 4, 4, 1);
        w->ShadowsMethod = 0;
        LightPassEffects(w, LIGHT_EFFECTS_BASIC);
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.focal = 40.0f;
        w->SetCamera(MakeVector(0, -10, -8), MakeVector(0, 1, 0));
        Render.LoadViewMatrix(w->ViewMatrix);
        Render.SetProjection();
        Floor();
        Caster();
        ready = true;
        failed = false;
        return true;
    }
    // The ambient pass that fills the depth buffer.
    void Base() {
        Render.SetParams(RS_TARGET, PASS_RENDER);
        Render.ClearVideoAndZBuffer(0, 0, 0);
        CVertexBuffer *A = w->EFFECT_SCRIPT_AMBIENT;
        A->setRGB("Ambient", 0, 0, 0);
        A->setMatrixViewProj("VIEWPROJ");
        Render.SetParams(RS_DEPTH, DEPTH_ON);
        Render.SetParams(RS_CULL, CULL_ON);
        Render.SetParams(RS_CULL, CULL_FRONT_CW);
        for (int i = 0; i < 2; i++) {
            A->setMatrix("WORLD", w->addedObjects[i]->World);
            Render.SetEffect(A);
            Render.SetVertexBuffer(w->AddedVB[i]);
            Render.DrawVertexBuffer();
        }
        Render.SetEffect(nullptr);
    }
    void ClearColour() {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The floor pixel near the middle is lit when any light is on.
    const char *Check(int lights) {
        if (glGetError() != GL_NO_ERROR) return "GL error";
        unsigned char p[4] = {0, 0, 0, 0};
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        glReadPixels(32, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        if (lights > 0 && p[0] < 8) return "the floor is not lit";
        if (lights == 0 && p[0] > 2) return "the floor is lit without lights";
        return nullptr;
    }
};

LightScene scene;

void Frame(benchmark::State &state, int method, int lights, bool shadows) {
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    WOX *w = scene.w;
    w->ShadowsMethod = method;
    scene.Lights(lights);
    scene.Base();
    for (auto _ : state) {
        scene.ClearColour();
        Render.nLights = 0;
        w->DrawDynamicLighting(shadows);
        glFinish();
    }
    if (DRAWDYNAMICLIGHTS_NB != lights) state.SkipWithError("not every light was drawn");
    else if (const char *why = scene.Check(lights)) state.SkipWithError(why);
    w->ShadowsMethod = 0;
    state.SetItemsProcessed(state.iterations() * lights);
}

void BM_DynamicLightsFrame(benchmark::State &state) {
    Frame(state, (int)state.range(0), (int)state.range(1), true);
}

void BM_DynamicLightsPasses(benchmark::State &state) { Frame(state, 0, (int)state.range(0), false); }

void BM_DynamicLightsDispatch(benchmark::State &state) {
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    const int lights = (int)state.range(0);
    scene.Lights(lights);
    DrawLog log;
    log.recordOnly = true;
    size_t draws = 0;
    for (auto _ : state) {
        log.Clear();
        RenderDrawLog = &log;
        Render.nLights = 0;
        scene.w->DrawDynamicLighting(true);
        RenderDrawLog = nullptr;
        draws = log.Draws().size();
    }
    // Each light draws the floor and the cube (and the cube's volume).
    if (DRAWDYNAMICLIGHTS_NB != lights || draws < (size_t)(2 * lights)) state.SkipWithError("passes missing");
    state.SetItemsProcessed(state.iterations() * lights);
}

// The same additive passes by hand: the scene's light program, the floor
// and cube buffers, one draw per range, the light's uniforms per pass.
void BM_PlainGLPasses(benchmark::State &state) {
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    WOX *w = scene.w;
    const int lights = (int)state.range(0);
    scene.Lights(lights);
    scene.Base();
    // Let the scene set the effect's samplers and constants once.
    Render.nLights = 0;
    w->DrawDynamicLighting(false);
    CVertexBuffer *E = w->EFFECT_SCRIPT_BUMPWO_BASIC;
    const GLuint program = E->programs[0];
    auto loc = [&](const char *n) { return glGetUniformLocation(program, n); };
    const GLint uWorld = loc("WORLD"), uLight = loc("Light"), uColor = loc("Color"), uAtt = loc("Attenuation"),
                uRange = loc("Range");
    const GLint aPos = glGetAttribLocation(program, "VertexPosition"),
                aNorm = glGetAttribLocation(program, "VertexNormal"),
                aTex = glGetAttribLocation(program, "MultiTexCoord0");
    std::vector<CVector> pos(lights);
    for (int k = 0; k < lights; k++) pos[k] = w->addedObjects[2 + k]->World.getTranslation();
    for (auto _ : state) {
        scene.ClearColour();
        glUseProgram(program);
        Render.boundEffect = nullptr;
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_STENCIL_TEST);
        for (int k = 0; k < lights; k++) {
            const ObjectLight &L = w->addedObjects[2 + k]->Light[0];
            glUniform4f(uLight, pos[k].x, pos[k].y, pos[k].z, 0);
            glUniform4f(uColor, L.color.r, L.color.g, L.color.b, 0);
            glUniform4f(uAtt, 1.0f / L.attenuation, 0, 0, 0);
            glUniform4f(uRange, L.range, 0.7f * L.range, 3.3333333f / L.range, 0);
            for (int i = 0; i < 2; i++) {
                CVertexBuffer *vb = w->AddedVB[i];
                glUniformMatrix4fv(uWorld, 1, GL_FALSE, MatrixElements(w->addedObjects[i]->World));
                glBindBuffer(GL_ARRAY_BUFFER, vb->arrayBuffer);
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vb->indexBuffer);
                if (aPos >= 0) glEnableVertexAttribArray((GLuint)aPos), glVertexAttribPointer((GLuint)aPos, 3, GL_FLOAT, GL_FALSE, 0, vb->positions);
                if (aNorm >= 0) glEnableVertexAttribArray((GLuint)aNorm), glVertexAttribPointer((GLuint)aNorm, 3, GL_FLOAT, GL_FALSE, 0, vb->normals);
                if (aTex >= 0) glEnableVertexAttribArray((GLuint)aTex), glVertexAttribPointer((GLuint)aTex, 2, GL_FLOAT, GL_FALSE, 0, vb->texCoo0);
                for (CElement<CIndicesSE> *e = vb->ranges.First; e; e = e->next)
                    glDrawRangeElements(GL_TRIANGLES, (GLuint)e->data.minVertex, (GLuint)e->data.maxVertex,
                                        e->data.end - e->data.first, GL_UNSIGNED_INT,
                                        (const void *)((intptr_t)e->data.first * 4));
                if (!vb->ranges.First)
                    glDrawElements(GL_TRIANGLES, vb->nIndicesToDraw, GL_UNSIGNED_INT, nullptr);
            }
        }
        glFinish();
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    vpRenderState &m = Render.passStateMirror;
    m.AlphaBlendEnable = m.SrcBlend = m.DestBlend = m.ZEnable = m.ZWriteEnable = RENDER_STATE_UNSET;
    if (uLight < 0 || uWorld < 0) state.SkipWithError("the light program's uniforms are not found");
    else if (const char *why = scene.Check(lights)) state.SkipWithError(why);
    state.SetItemsProcessed(state.iterations() * lights);
}

void Counts(benchmark::internal::Benchmark *b) {
    for (int n : {0, 1, 4, 16, 64}) b->Arg(n);
}

void MethodsAndCounts(benchmark::internal::Benchmark *b) {
    for (int m = 0; m <= 3; m++)
        for (int n : {0, 1, 4, 16, 64}) b->Args({m, n});
}

BENCHMARK(BM_DynamicLightsFrame)->Apply(MethodsAndCounts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicLightsDispatch)->Apply(Counts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicLightsPasses)->Apply(Counts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainGLPasses)->Apply(Counts)->Unit(benchmark::kMicrosecond);

}  // namespace
