// The shadows methods of the whole-scene passes on scenes built in code:
// a floor lit in real time by K point lights (one per light slot) with M
// cubes casting shadows.
//   BM_ShadowMapFrame/method/M/K: one scene draw (WOX::Draw) per iteration,
//     methods 0 (stencil volumes) to 3.
//   BM_DynamicPointLight/method/M: one shadowed dynamic point light added
//     over the drawn scene (WOX::DrawDynamicLight) per iteration.
//   BM_PlainGLShadowMap/M: a plain OpenGL two-pass shadow-map loop on the
//     same floor and cubes and the same map size: the depth of every object
//     from the light into a depth texture, then the lit pass sampling it;
//     the goal is method 2 with one light within 2 times its time.
//   BM_PlainGLStencilVolumes/M: a plain OpenGL stencil-volume loop over the
//     same volume buffers: a depth pass, the volumes counted two-sided with
//     wrap, the light added where the stencil is 0; the goal is method 0
//     with one light within 2 times its time.
//   BM_ShadowGrouping/N, BM_ShadowSort/N, BM_ShadowCasterWalk/N: the CPU
//     side alone: the light grouping of N world objects, the distance sort
//     of N added objects and the caster walk over N added objects (draws
//     recorded, not sent to OpenGL).
// Each run checks what it timed: a floor point under a cube is darker than
// one in the light, the groups, the order, the casters drawn.
#include <benchmark/benchmark.h>

#include "app/shell.h"
#include "mesh/object3d.h"
#include "platform/platform.h"
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "render/vertex_buffer.h"
#include "scene/light_passes.h"
#include "scene/secondary_scene.h"
#include "scene/shadow_passes.h"
#include "scene/wox.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Used for the renderer's shadow surfaces and for the plain loop's depth texture, so both methods
// fill maps of the same size.
const int kMapSide = 512;
// The lights' attenuation a: a point light adds (N . l) / (a d) at distance
// d, as the lightmap bake does; 0.5 as in the scene writer's and the
// demo's lights (an a of 100 left the floor at the ambient, so every case
// failed its check and timed nothing).
const float kShadowBenchAttenuation = 0.5f;

// Fixture shared by the benchmarks that draw. The window, floor and cubes are made once and kept;
// each benchmark then picks its cubes and lights, draws, and calls Check on the window's pixels.
// What one benchmark leaves changed in Render or w is seen by the next.
struct ShadowScene {
    WOX *w = nullptr;
    // Open runs its setup once: ready keeps a success and failed keeps a failure, so later
    // benchmarks skip at once instead of trying again.
    bool ready = false, failed = false;
    // The count given to the last Cubes call. It can be below nbAddedObjects, so Check and the
    // plain loops use this one.
    int cubes = 0;

    // Gives every face the same values. It has to run before the vertex buffer is created from the
    // object.
    static void Tag(CObject3D *o) {
        for (int k = 0; k < o->nFaces; k++) {
            CFace &F = o->Faces[k];
            F.nT = F.nT2 = 0;
            F.Ref = 0;
            F.nL = -1;
            F.Tag = 7;
        }
    }
    // The floor lies at y = 0 and spans -12 to 12 in x and z: 16 x 16 cells of side 1.5, so 17 x
    // 17 = 289 vertices and 512 triangles.
    void Floor() {
        const int n = 16;
        const float size = 24.0f;
        CObject3D *o = new CObject3D;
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
                // The cell's corners in order around it: for i = j = 0 they are a = 0, b = 1, c =
                // 18, d = 17. The triangles 0-18-1 and 0-17-18 share the diagonal a-c and have the
                // same winding, so their normals agree.
                const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
                o->Faces[f++].Init(a, c, b);
                o->Faces[f++].Init(a, d, c);
            }
        Tag(o);
        o->SetFaces();
        o->CalculateNormals(-1);
        o->World.Id();
        o->Env = 1;
        o->Visible = 1;
        o->Radius = o->CalculateRadius();
        o->CalculateOptimalRadius();
        // Minimum and maximum for x, y and z in turn. The flat floor gets a height of 0.02 so its
        // box is not empty in y.
        const float box[6] = {-size / 2, size / 2, -0.01f, 0.01f, -size / 2, size / 2};
        for (int k = 0; k < 6; k++) o->Box[k] = o->Bounds[k] = box[k];
        w->objects[0] = o;
        w->nbObjects = 1;
        w->WorldVisible[0] = 1;
        w->WorldSmoothing[0] = 1;
        // Made last, when the faces, texture coordinates and normals it is built from are
        // complete.
        w->WorldBuffers[0] = Render.CreateMultiGroupFrom(o, VB_BUFFER_OBJECTS | 0x8D);
    }
    // Cube i of M on a ring about the middle.
    CVector CubeAt(int i, int m) const {
        // Smaller y is higher here: the floor is at 0, the cubes at -2, the lights at -7 and the
        // camera at -12. A single cube sits over the middle. With m = 8, cube 0 is at (3, -2, 0)
        // and cube 2 at about (0, -2, 3).
        if (m == 1) return MakeVector(0, -2, 0);
        const float a = 6.2831853f * i / m;
        return MakeVector(3.0f * std::cos(a), -2, 3.0f * std::sin(a));
    }
    // Shows exactly m cubes. Cubes are made when first needed and afterwards only moved or hidden:
    // after Cubes(8), Cubes(1) hides cubes 1 to 7 and nbAddedObjects stays 8.
    void Cubes(int m) {
        for (int i = 0; i < m; i++) {
            const int n = i;
            CObject3D *o = w->addedObjects[n];
            // Mesh and buffer are made once for each slot, so later benchmarks reuse them.
            if (!o) {
                o = new CObject3D;
                o->Cube(1, 1, 1);
                Tag(o);
                o->CalculateNormals(-1);
                o->MatrixMode = 512;
                o->Radius = o->CalculateRadius();
                o->CalculateOptimalRadius();
                o->Env = 1;
                o->Attribut = 1;
                for (int k = 0; k < 3; k++) o->AddedLights[k] = k;
                w->addedObjects[n] = o;
                w->AddedVB[n] = Render.CreateMultiGroupFrom(o, VB_BUFFER_OBJECTS | 0x8D);
            }
            // Placed anew on every call because the position depends on m: cube 0 stands at (0,
            // -2, 0) for one cube but at (3, -2, 0) for eight.
            o->Coo = CubeAt(i, m);
            o->World.Id();
            o->World.Translation(o->Coo);
            o->Visible = 1;
            w->AddedVisible[n] = 1;
            w->AddedLightActive[n] = 1;
        }
        for (int i = m; i < w->nbAddedObjects; i++) w->AddedVisible[i] = 0;
        if (w->nbAddedObjects < m) w->nbAddedObjects = m;
        cubes = m;
    }
    // Light 0 is at (0.5, -7, 0), light 1 at (1, -7, 0.3) and light 2 at (1.5, -7, 0.6). They are
    // close together, so every one is above the cubes and throws shadows down on the floor.
    CVector LightAt(int k) const { return MakeVector(0.5f + 0.5f * k, -7.0f, 0.3f * k); }
    // Turns on lights 0 to K - 1 and writes them into the floor's three light slots, with -1 for
    // the unused ones. K = 0 leaves the floor with no light. K must not be above 3, the number of
    // slots filled here.
    void Lights(int K) {
        for (int k = 0; k < 3; k++) {
            if (k < K) {
                Render.SetLightPoint(k, LightAt(k), 0.6f, 0.6f, 0.6f, kShadowBenchAttenuation, 40.0f);
                Render.EnableShadowLight(k);
            }
            w->objects[0]->Lights[k] = k < K ? k : -1;
        }
        Render.nLights = K;
    }
    bool Open() {
        if (ready || failed) return ready;
        // Assumed failed until the last step, so the early return below is remembered without
        // further code.
        failed = true;
        // The last argument 0 keeps a driver already set in the environment; "offscreen" is only
        // the default.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        windowed = 1;
        LOWRESOLUTION = 0;
        // The size 64 is repeated in Draw, in RedAt and in the viewports of the plain loops. They
        // have to change together, or the check would read the wrong pixels.
        int ww = 64, hh = 64;
        OpenWindowC(0, 0, &ww, &hh, 1);
        if (!PlatformWindowIsOpen() || Render.InitVideoWindowed(ww, hh, 32) != 1) return false;
        for (int k = RENDER_SHADOW_SURFACE_FIRST; k <= RENDER_SHADOW_SURFACE_LAST; k++)
            Render.setupRenderTexture(k, kMapSide, kMapSide);
        w = new WOX();
        w->API = &Render;
        w->ShadowsMethod = 3;
        w->shaders_init();
        Render.SetParams(RS_BUMP_OFFSET, 224);
        // Two 4 x 4 images of four bytes a pixel. White leaves the light's colour as it is. The
        // flat one holds 128, 128, 255, the usual encoding of a normal pointing straight out, and
        // goes to index 224, the one set as bump offset just above.
        std::vector<unsigned char> white(4 * 16, 255), flat(4 * 16, 255);
        for (int i = 0; i < 16; i++) flat[4 * i] = flat[4 * i + 1] = 128;
        Render.CreateTexture(0, 4, 4, (char *)white.data(), 4, 4, 1);
        Render.CreateTexture(224, 4, 4, (char *)flat.data(), 4, 4, 1);
        w->RenderDaylight = 0;
        // The same 0.1 is written into the plain loops' shaders, so one set of thresholds in Check
        // fits both kinds of image.
        w->Ambient.Init(0.1f, 0.1f, 0.1f, 1);
        w->AmbientSecond.Init(0.1f, 0.1f, 0.1f, 1);
        Render.focal = 40.0f;
        w->SetCamera(MakeVector(0, -12, -7), MakeVector(0, 0, 0));
        w->FullRendering = 1;
        Floor();
        ready = true;
        failed = false;
        return true;
    }
    void Draw(int method) {
        w->ShadowsMethod = method;
        // Method 0's volumes (those already made are kept).
        if (method == 0) w->InitEdgesVertexBuffers(w);
        // Shadow passes draw to other targets, so each frame first selects the window, its
        // viewport and a cleared image.
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.ClearVideoAndZBuffer(0, 0, 0);
        // RedAt and the plain loops read the camera's matrices back from Render, so these two
        // calls matter beyond this frame.
        Render.LoadViewMatrix(w->ViewMatrix);
        Render.SetProjection();
        w->Draw(w->CameraEye, w->CameraTarget, 64, 64, 0, false, false, true, false, 2, false);
    }
    // The red of the window pixel showing p.
    static int RedAt(CVector p) {
        // Follows the vertex path on the CPU: p as a row vector times view and projection, divided
        // by q, then mapped from -1..1 to 0..64. For example x / q = 0.5 gives column 48. Rows
        // need no flip, as glReadPixels also counts from the bottom.
        CMatrix vp = Render.viewMatrixGL * Render.effectProjection;
        const float *m = vp.m;
        const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
        const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
        const float q = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
        const int X = (int)((x / q + 1) * 0.5f * 64), Y = (int)((y / q + 1) * 0.5f * 64);
        // Returns -1, which no pixel value can be, for a point behind the camera or outside the
        // window.
        if (!(q > 0) || X < 0 || Y < 0 || X >= 64 || Y >= 64) return -1;
        unsigned char px[4] = {0, 0, 0, 0};
        // A pass may have left another framebuffer bound, and glReadPixels reads from the bound
        // one.
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        glReadPixels(X, Y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return px[0];
    }
    // The floor behind the first cube, seen from light 0, against a floor
    // point far from every cube.
    const char *Check(bool shadow = true) {
        // Returns a reason to skip the run, or null when the image is right. The GL error comes
        // first because pixels read after one prove nothing.
        if (glGetError() != GL_NO_ERROR) return "GL error";
        const CVector L = LightAt(0), c = CubeAt(0, cubes);
        // Follows the ray from the light through the cube's centre down to y = 0. With one cube, c
        // = (0, -2, 0) and L = (0.5, -7, 0): the factor is 2 / 5 = 0.4 and the point is (-0.2, 0,
        // 0).
        const CVector under = c + (c - L) * (-c.y / (c.y - L.y));
        const int shadowed = RedAt(MakeVector(under.x, 0, under.z)), lit = RedAt(MakeVector(-1.5f, 0, -5.0f));
        if (shadowed < 0 || lit < 0) return "check points off screen";
        // Ambient alone gives about 0.1 x 255 = 25, so 40 proves that light arrived. It is tested
        // before the shadow so that a dark frame is reported as unlit, not as lacking a shadow.
        if (lit < 40) return "the floor is not lit";
        if (shadow && !(lit > shadowed + 20)) return "no shadow under the cube";
        return nullptr;
    }
};

// One instance for all benchmarks, since they share the window and the global Render.
ShadowScene scene;

// The arguments are method, cubes and lights, in the order given by Frames. Cubes and lights are
// set up before the loop, and the check reads the last frame after it, so neither is timed.
void BM_ShadowMapFrame(benchmark::State &state) {
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    const int method = (int)state.range(0);
    scene.Cubes((int)state.range(1));
    scene.Lights((int)state.range(2));
    for (auto _ : state) {
        scene.Draw(method);
        // OpenGL only queues the draws. Waiting here puts the GPU's work inside the measured
        // iteration.
        glFinish();
    }
    if (const char *why = scene.Check()) state.SkipWithError(why);
}

// Light 0 as a dynamic light over the scene drawn without it.
void BM_DynamicPointLight(benchmark::State &state) {
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    WOX *w = scene.w;
    const int method = (int)state.range(0);
    scene.Cubes((int)state.range(1));
    // Takes all lights from the floor and from Render, so the frame drawn below contains only what
    // is there without light 0.
    scene.Lights(0);
    // Light 0 counts as a light only during this call: nLights goes to 1 and back to 0, so a
    // following scene.Draw stays without it. StencilCleared is reset so that every iteration
    // starts from the same state.
    auto light = [&]() {
        Render.SetLightPoint(0, scene.LightAt(0), 0.6f, 0.6f, 0.6f, kShadowBenchAttenuation, 40.0f);
        Render.nLights = 1;
        w->StencilCleared = 0;
        w->ShadowMapPrecision = 1;
        w->DrawDynamicLight(0, 1);
        Render.nLights = 0;
    };
    scene.Draw(method);
    for (auto _ : state) {
        // Only the added light is timed. Its passes pile up on one image over the iterations, so
        // the check below needs a freshly drawn scene with a single pass.
        light();
        glFinish();
    }
    // The check: the scene once more, lit by the dynamic light alone.
    scene.Draw(method);
    light();
    if (const char *why = scene.Check()) state.SkipWithError(why);
}

// The plain loop: one depth texture of the map's size, drawn from the light
// along straight down with a 135-degree view, then the lit pass.
const char *kDepthVS =
    "#version 120\n"
    "uniform mat4 LVP; uniform mat4 W; attribute vec3 P;\n"
    "void main() { gl_Position = LVP * (W * vec4(P, 1.0)); }\n";
// The colour goes nowhere, because the depth framebuffer has no colour attachment; only the depth
// is kept.
const char *kDepthFS = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
const char *kLitVS =
    "#version 120\n"
    "uniform mat4 VP; uniform mat4 LVP; uniform mat4 W; attribute vec3 P; attribute vec3 N;\n"
    "varying vec4 sc; varying vec3 wp; varying vec3 wn;\n"
    "void main() { vec4 p = W * vec4(P, 1.0); wp = p.xyz; wn = mat3(W) * N; sc = LVP * p;\n"
    "  gl_Position = VP * p; }\n";
// The light's clip position is divided by w here, not per vertex, and mapped from -1..1 to 0..1 to
// address the map. Taking 0.0005 off the depth keeps a surface from shadowing itself. A shadowed
// point gets 0.1, about 25 of 255; one facing the light gets up to 0.7, about 178.
const char *kLitFS =
    "#version 120\n"
    "uniform sampler2DShadow S; uniform vec3 L;\n"
    "varying vec4 sc; varying vec3 wp; varying vec3 wn;\n"
    "void main() { vec3 q = sc.xyz / sc.w * 0.5 + 0.5; q.z -= 0.0005;\n"
    "  float lit = shadow2D(S, q).r; vec3 l = normalize(L - wp);\n"
    "  gl_FragColor = vec4(vec3(0.1 + 0.6 * lit * max(dot(normalize(wn), l), 0.0)), 1.0); }\n";

// Compiles and links a program, or returns 0 if it does not link; a shader that fails to compile
// shows up the same way. Attached shaders marked for deletion live as long as the program does.
GLuint Program(const char *vs, const char *fs) {
    GLuint p = glCreateProgram();
    for (int k = 0; k < 2; k++) {
        GLuint s = glCreateShader(k == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char *src = k == 0 ? vs : fs;
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        glAttachShader(p, s);
        glDeleteShader(s);
    }
    // Locations take effect at link time, so they are bound before it. With P at 0 and N at 1 in
    // both programs, drawAll can set the arrays without asking for locations.
    glBindAttribLocation(p, 0, "P");
    glBindAttribLocation(p, 1, "N");
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    return ok ? p : 0;
}

// The baseline for method 2. Programs, texture and matrices are prepared before the loop, so an
// iteration holds just the two passes. Everything it changed in OpenGL behind Render's back is put
// back or marked unknown afterwards.
void BM_PlainGLShadowMap(benchmark::State &state) {
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    WOX *w = scene.w;
    scene.Cubes((int)state.range(0));
    scene.Lights(1);
    // Let the scene place the objects and set its camera once.
    scene.Draw(2);
    const GLuint depth = Program(kDepthVS, kDepthFS), lit = Program(kLitVS, kLitFS);
    GLuint tex = 0, fb = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kMapSide, kMapSide, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    // The default minifying filter expects mipmaps, and with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // shadow2D needs the comparison turned on; without it the result of the lookup is undefined.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, tex, 0);
    // A framebuffer with depth alone must have no colour buffer selected for drawing or reading,
    // or it may count as incomplete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    // The light's view x projection (column vectors for GLSL: the engine's
    // row-vector matrices are sent untransposed).
    const CVector L = scene.LightAt(0);
    CMatrix V;
    V.Id();
    // The light looks along +y, straight down. At 135 degrees the view reaches 7 x tan(67.5) =
    // about 16.9 to each side at floor level, which covers the floor's edge 12.5 away from the
    // light.
    V.View(L, MakeVector(0, 1, 0), 0);
    Render.LoadViewMatrix(V);
    Render.SetProjectionFov(135.0f);
    const CMatrix LVP = Render.viewMatrixGL * Render.effectProjection;
    // Render served to compute the light's matrices. The camera's are loaded again for VP and
    // because Check projects its points with whatever Render holds.
    Render.LoadViewMatrix(w->ViewMatrix);
    Render.SetProjection();
    const CMatrix VP = Render.viewMatrixGL * Render.effectProjection;
    // Parallel lists: buffers[i] draws objects[i], and the floor is entry 0.
    std::vector<CObject3D *> objects = {w->objects[0]};
    std::vector<CVertexBuffer *> buffers = {w->WorldBuffers[0]};
    for (int i = 0; i < scene.cubes; i++) objects.push_back(w->addedObjects[i]), buffers.push_back(w->AddedVB[i]);
    auto drawAll = [&](GLuint program) {
        const GLint uW = glGetUniformLocation(program, "W");
        for (size_t i = 0; i < objects.size(); i++) {
            CVertexBuffer *vb = buffers[i];
            glUniformMatrix4fv(uW, 1, GL_FALSE, MatrixElements(objects[i]->World));
            glBindBuffer(GL_ARRAY_BUFFER, vb->arrayBuffer);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vb->indexBuffer);
            glEnableVertexAttribArray(0);
            // With a buffer bound to GL_ARRAY_BUFFER the last argument counts as a byte offset
            // into it. The null index pointer below likewise means the start of the index buffer.
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, vb->positions);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, vb->normals);
            glDrawElements(GL_TRIANGLES, vb->nIndicesToDraw, GL_UNSIGNED_INT, nullptr);
        }
    };
    for (auto _ : state) {
        // The lit pass leaves the window and its viewport selected, so each iteration has to set
        // the map's again.
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glViewport(0, 0, kMapSide, kMapSide);
        glEnable(GL_DEPTH_TEST);
        // glClear obeys the depth mask: with writes off, the old depths would stay in the map.
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glClear(GL_DEPTH_BUFFER_BIT);
        glUseProgram(depth);
        glUniformMatrix4fv(glGetUniformLocation(depth, "LVP"), 1, GL_FALSE, MatrixElements(LVP));
        drawAll(depth);
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        glViewport(0, 0, 64, 64);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(lit);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        glUniform1i(glGetUniformLocation(lit, "S"), 0);
        glUniform3f(glGetUniformLocation(lit, "L"), L.x, L.y, L.z);
        glUniformMatrix4fv(glGetUniformLocation(lit, "VP"), 1, GL_FALSE, MatrixElements(VP));
        glUniformMatrix4fv(glGetUniformLocation(lit, "LVP"), 1, GL_FALSE, MatrixElements(LVP));
        drawAll(lit);
        glFinish();
    }
    glUseProgram(0);
    // The loop used programs of its own, so Render's note of the bound effect no longer holds.
    Render.boundEffect = nullptr;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDrawBuffer(GL_BACK);
    glDeleteFramebuffers(1, &fb);
    glDeleteTextures(1, &tex);
    vpRenderState &m = Render.passStateMirror;
    // Blending and depth states were changed by direct OpenGL calls, so the mirrored values are
    // marked unset instead of being left stale.
    m.AlphaBlendEnable = m.SrcBlend = m.DestBlend = m.ZEnable = m.ZWriteEnable = RENDER_STATE_UNSET;
    // The programs are tested before the picture because a failed link would also spoil the
    // picture, and the link is the more exact reason. It is reported only here so that the cleanup
    // above always runs.
    if (!depth || !lit) state.SkipWithError("the plain programs do not link");
    else if (const char *why = scene.Check()) state.SkipWithError(why);
    // glDeleteProgram ignores 0, so a program that did not link needs no test.
    glDeleteProgram(depth);
    glDeleteProgram(lit);
}

// The plain stencil loop: each cube's volume buffer extruded away from the
// light as the volume programs do (a vertex whose normal faces the light
// moves by the length times its first texture coordinate x).
const char *kAmbientVS =
    "#version 120\n"
    "uniform mat4 VP; uniform mat4 W; attribute vec3 P;\n"
    "void main() { gl_Position = VP * (W * vec4(P, 1.0)); }\n";
// Also the fragment shader of the volume program, where the colour mask discards its output.
const char *kAmbientFS = "#version 120\nvoid main() { gl_FragColor = vec4(0.1, 0.1, 0.1, 1.0); }\n";
// Vertices are moved in world space, before VP. A vertex facing the light moves by len x T.x along
// the ray from the light: T.x = 0 leaves it in place, 1 moves it the full length. The others stay,
// so the faces between the two stretch into the volume's sides.
const char *kVolumeVS =
    "#version 120\n"
    "uniform mat4 VP; uniform mat4 W; uniform vec3 L; uniform float len;\n"
    "attribute vec3 P; attribute vec3 N; attribute vec2 T;\n"
    "void main() { vec4 p = W * vec4(P, 1.0); vec3 n = mat3(W) * N; vec3 u = normalize(p.xyz - L);\n"
    "  if (dot(u, n) < 0.0) p.xyz += u * (len * T.x);\n"
    "  gl_Position = VP * p; }\n";
const char *kLightVS =
    "#version 120\n"
    "uniform mat4 VP; uniform mat4 W; attribute vec3 P; attribute vec3 N;\n"
    "varying vec3 wp; varying vec3 wn;\n"
    "void main() { vec4 p = W * vec4(P, 1.0); wp = p.xyz; wn = mat3(W) * N; gl_Position = VP * p; }\n";
// Holds no ambient part because it is added to the 0.1 already drawn. The sum reaches at most 0.7,
// as in the plain shadow-map shader.
const char *kLightFS =
    "#version 120\n"
    "uniform vec3 L; varying vec3 wp; varying vec3 wn;\n"
    "void main() { vec3 l = normalize(L - wp);\n"
    "  gl_FragColor = vec4(vec3(0.6 * max(dot(normalize(wn), l), 0.0)), 1.0); }\n";

// Same as Program, with T bound to location 2 as well. Binding a name that a program does not use
// has no effect, so all three programs can share it.
GLuint Program3(const char *vs, const char *fs) {
    GLuint p = glCreateProgram();
    for (int k = 0; k < 2; k++) {
        GLuint s = glCreateShader(k == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char *src = k == 0 ? vs : fs;
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        glAttachShader(p, s);
        glDeleteShader(s);
    }
    glBindAttribLocation(p, 0, "P");
    glBindAttribLocation(p, 1, "N");
    glBindAttribLocation(p, 2, "T");
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    return ok ? p : 0;
}

// The baseline for method 0: an ambient and depth pass, the counted volumes, then the light. It
// borrows the volume buffers the scene made, so both sides draw the same geometry.
void BM_PlainGLStencilVolumes(benchmark::State &state) {
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    WOX *w = scene.w;
    scene.Cubes((int)state.range(0));
    scene.Lights(1);
    // The scene makes the volume buffers and places the objects once.
    scene.Draw(0);
    const GLuint ambient = Program3(kAmbientVS, kAmbientFS), volume = Program3(kVolumeVS, kAmbientFS),
                 light = Program3(kLightVS, kLightFS);
    const CVector L = scene.LightAt(0);
    const CMatrix VP = Render.viewMatrixGL * Render.effectProjection;
    std::vector<CObject3D *> objects = {w->objects[0]};
    // volumes has no entry for the floor, which casts no shadow here. volumes[i] therefore belongs
    // to objects[i + 1].
    std::vector<CVertexBuffer *> buffers = {w->WorldBuffers[0]}, volumes;
    for (int i = 0; i < scene.cubes; i++) {
        objects.push_back(w->addedObjects[i]);
        buffers.push_back(w->AddedVB[i]);
        volumes.push_back(w->AddedEdgeVB[i]);
    }
    // bind would read through a missing buffer, so one null is enough to leave the timed loop at
    // once. The error is reported after the cleanup.
    bool complete = true;
    for (CVertexBuffer *v : volumes) complete = complete && v;
    // Sets the arrays and also draws. Only the volumes pass tex = true; for other buffers
    // attribute 2 is switched off, so it does not keep reading from a volume's buffer.
    auto bind = [&](CVertexBuffer *vb, bool tex) {
        glBindBuffer(GL_ARRAY_BUFFER, vb->arrayBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vb->indexBuffer);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, vb->positions);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, vb->normals);
        if (tex) {
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, vb->texCoo0);
        } else {
            glDisableVertexAttribArray(2);
        }
        glDrawElements(GL_TRIANGLES, vb->nIndicesToDraw, GL_UNSIGNED_INT, vb->indices);
    };
    auto drawAll = [&](GLuint program) {
        const GLint uW = glGetUniformLocation(program, "W");
        for (size_t i = 0; i < objects.size(); i++) {
            glUniformMatrix4fv(uW, 1, GL_FALSE, MatrixElements(objects[i]->World));
            bind(buffers[i], false);
        }
    };
    for (auto _ : state) {
        if (!complete) break;
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        glViewport(0, 0, 64, 64);
        // Clearing obeys the write masks. The previous iteration ended with depth writes off, so
        // without these lines its depths would survive the clear.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xff);
        glClearColor(0, 0, 0, 1);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        // The light pass draws the same surfaces again at equal depth, which GL_LESS would reject.
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        // From the second iteration on, the stencil test is still enabled with "equal to 0". The
        // clear has just set every value to 0, so this pass is drawn in full.
        glUseProgram(ambient);
        glUniformMatrix4fv(glGetUniformLocation(ambient, "VP"), 1, GL_FALSE, MatrixElements(VP));
        drawAll(ambient);
        // The volumes.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // The volumes are tested against the scene's depth but must not change it, or they would
        // hide each other and the surfaces to be lit. Culling is off because both front and back
        // faces have to be counted.
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_STENCIL_TEST);
        glStencilFuncSeparate(GL_FRONT_AND_BACK, GL_ALWAYS, 1, 0xff);
        // Visible front faces add 1 and back faces take 1 away. A surface inside a volume has only
        // the front face before it and ends at 1; one behind the volume gets +1 and -1, so 0.
        // Wrapping makes the order irrelevant: a back face drawn first gives 255 and the front
        // face returns it to 0, where clamping would end at 1.
        glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
        glUseProgram(volume);
        glUniformMatrix4fv(glGetUniformLocation(volume, "VP"), 1, GL_FALSE, MatrixElements(VP));
        glUniform3f(glGetUniformLocation(volume, "L"), L.x, L.y, L.z);
        const GLint uW = glGetUniformLocation(volume, "W"), uLen = glGetUniformLocation(volume, "len");
        for (size_t i = 0; i < volumes.size(); i++) {
            glUniformMatrix4fv(uW, 1, GL_FALSE, MatrixElements(objects[i + 1]->World));
            // The object's radius is added so that the extrusion length is counted from beyond the
            // object's own size.
            glUniform1f(uLen, objects[i + 1]->Radius + w->ShadowVolumeLength);
            bind(volumes[i], true);
        }
        // The light where the stencil is 0.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_CULL_FACE);
        // Sets the test for both faces at once, replacing the separate counting setup. With
        // GL_KEEP the light pass leaves the counts as they are.
        glStencilFunc(GL_EQUAL, 0, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glEnable(GL_BLEND);
        // Adds the light to the ambient image; pixels in shadow keep their 0.1.
        glBlendFunc(GL_ONE, GL_ONE);
        glUseProgram(light);
        glUniformMatrix4fv(glGetUniformLocation(light, "VP"), 1, GL_FALSE, MatrixElements(VP));
        glUniform3f(glGetUniformLocation(light, "L"), L.x, L.y, L.z);
        drawAll(light);
        glFinish();
    }
    glUseProgram(0);
    Render.boundEffect = nullptr;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Puts back what this loop changed: the extra attribute, stencil test, blending, depth writes
    // and the depth comparison.
    glDisableVertexAttribArray(2);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    vpRenderState &m = Render.passStateMirror;
    m.AlphaBlendEnable = m.SrcBlend = m.DestBlend = m.ZEnable = m.ZWriteEnable = RENDER_STATE_UNSET;
    if (!complete) state.SkipWithError("a cube has no volume buffer");
    else if (!ambient || !volume || !light) state.SkipWithError("the plain programs do not link");
    else if (const char *why = scene.Check()) state.SkipWithError(why);
    glDeleteProgram(ambient);
    glDeleteProgram(volume);
    glDeleteProgram(light);
}

// N world objects, each holding lights 0 and 1: two groups of N objects
// (BM_ShadowGrouping); or one light for every four objects in slot 0, the
// next light in slot 1 (BM_ShadowGroupingManyLights: N / 4 groups of about
// eight objects in list 0). Goal: linear in the objects and the lights, the
// items per second about the same from 64 to 8,192 objects.
void ShadowGrouping(benchmark::State &state, bool manyLights) {
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    const int n = (int)state.range(0);
    // One light for every four objects and one more, because each object also holds the next
    // light: 64 objects ask for 17. Larger counts stop at RENDER_MAX_LIGHTS, and the objects then
    // go round the lights again.
    const int lights = manyLights ? (n / 4 < RENDER_MAX_LIGHTS - 1 ? n / 4 + 1 : RENDER_MAX_LIGHTS) : 2;
    WOX *w = new WOX();
    w->API = &Render;
    // Render is shared with the other benchmarks, so its light count and the shadow flags changed
    // here are saved and put back at the end.
    const int keptLights = Render.nLights;
    std::vector<int32_t> keptShadow((size_t)lights);
    for (int i = 0; i < lights; i++) keptShadow[(size_t)i] = Render.lights[i].shadow;
    Render.nLights = lights;
    for (int i = 0; i < lights; i++) Render.EnableShadowLight(i);
    std::vector<CObject3D> objects((size_t)n);
    int lightZero = 0;  // objects holding light 0
    for (int i = 0; i < n; i++) {
        CObject3D &o = objects[(size_t)i];
        o.Visible = 1;
        o.Radius = 1;
        if (manyLights) {
            // Objects 0 to 3 hold lights 0 and 1, objects 4 to 7 lights 1 and 2, and so on. The
            // modulus lights - 1 keeps L + 1 a valid light after going round.
            const int L = (i / 4) % (lights - 1);
            o.Lights[0] = L, o.Lights[1] = L + 1, o.Lights[2] = -1;
            lightZero += L == 0;
        } else {
            // Even objects hold 0 then 1, odd ones 1 then 0, so each light is found in both slots
            // and still has to collect all n objects.
            o.Lights[0] = i & 1, o.Lights[1] = 1 - (i & 1), o.Lights[2] = -1;
        }
        w->objects[i] = &o;
    }
    w->nbObjects = n;
    LightGroupLists g;
    for (auto _ : state) {
        // The same g is passed in every iteration, and the checks below expect the counts of a
        // single grouping, not a sum over the iterations.
        ShadowGroupLights(w, 0, g);
        benchmark::DoNotOptimize(g.lists[0].Length);
    }
    bool ok;
    if (manyLights) {
        // Light L's group: the objects with L in slot 0 and those with L in
        // slot 1 (the four before them), in index order.
        const int groups = n / 4 < lights - 1 ? (n + 3) / 4 : lights - 1;
        // With 64 objects this expects 16 groups, and 4 objects in the first one, that of light 0.
        // The 17th light occurs only in slot 1 and is given no group in list 0.
        ok = g.lists[0].Length == groups && g.lists[0].First;
        if (ok) {
            const CList<int> &first = g.lists[0].First->data.objects;
            ok = first.Length == lightZero && first.First->data == 0;
        }
    } else {
        ok = g.lists[0].Length == (n > 1 ? 2 : 1) && g.lists[0].First && g.lists[0].First->data.objects.Length == n;
    }
    g.Free();
    // The objects live in the local vector, so w must hold no pointer to them when it is deleted.
    for (int i = 0; i < n; i++) w->objects[i] = nullptr;
    w->nbObjects = 0;
    delete w;
    for (int i = 0; i < lights; i++) Render.lights[i].shadow = keptShadow[(size_t)i];
    Render.nLights = keptLights;
    if (!ok) state.SkipWithError("groups missing");
    state.SetItemsProcessed(state.iterations() * n);
}
void BM_ShadowGrouping(benchmark::State &state) { ShadowGrouping(state, false); }
void BM_ShadowGroupingManyLights(benchmark::State &state) { ShadowGrouping(state, true); }

// Needs no window, as it sorts only the list of values and indices. The whole order is checked
// once, on the result of the last iteration.
void BM_ShadowSort(benchmark::State &state) {
    const int n = (int)state.range(0);
    WOX *w = new WOX();
    bool ordered = true;
    for (auto _ : state) {
        // The list is filled again for each iteration, outside the timing; otherwise every sort
        // after the first would get sorted input.
        state.PauseTiming();
        for (int i = 0; i < n; i++) {
            // A repeatable scatter: 0, 856, 703, 550 for the first four. There are 1,009 different
            // values, so the larger sizes also contain equal ones.
            w->AddedSortList[i].value = (float)((i * 7919) % 1009);
            w->AddedSortList[i].index = (int16_t)i;
        }
        state.ResumeTiming();
        // Both bounds are inclusive. The result runs from the largest value to the smallest, with
        // equal values in no required order.
        w->QuickSort(w->AddedSortList, 0, n - 1);
    }
    for (int i = 1; i < n; i++) ordered = ordered && w->AddedSortList[i - 1].value >= w->AddedSortList[i].value;
    delete w;
    if (!ordered) state.SkipWithError("not sorted");
    state.SetItemsProcessed(state.iterations() * n);
}

// The caster walk of a light's map over N small cubes, the draws recorded.
void BM_ShadowCasterWalk(benchmark::State &state) {
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    const int n = (int)state.range(0);
    // A second world, so the scene's own cubes and lists stay as they are. It borrows the shaders
    // of scene.w and the buffer of its first cube.
    WOX *w = new WOX();
    w->API = &Render;
    MOVWOXSHADERS(w, scene.w);
    CObject3D *mesh = scene.w->addedObjects[0];
    // No cube exists yet when this benchmark is run alone, so one is made to supply the shared
    // buffer.
    if (!mesh) {
        scene.Cubes(1);
        mesh = scene.w->addedObjects[0];
    }
    std::vector<CObject3D> objects((size_t)n);
    for (int i = 0; i < n; i++) {
        CObject3D &o = objects[(size_t)i];
        o.Radius = 0.9f;
        o.Visible = 1;
        o.Attribut = 1;
        o.AddedLights[0] = 0;
        o.World.Id();
        // Rows of 64 cubes, one unit apart, from x = -32 to 31 and about centred in z: 1,024 cubes
        // make 16 rows from -8 to 7.
        o.World.Translation(MakeVector((float)(i % 64) - 32.0f, -2.0f, (float)(i / 64) - (float)(n / 128)));
        w->addedObjects[i] = &o;
        w->AddedVB[i] = scene.w->AddedVB[0];
        w->AddedVisible[i] = 1;
        w->AddedLightActive[i] = 1;
    }
    w->nbAddedObjects = n;
    w->UseStoredLights = 1;
    w->ShadowOrigin = MakeVector(0, -7, 0);
    w->ShadowDirection = MakeVector(0, 1, 0);
    CMatrix V;
    V.Id();
    // Render holds the light's view during the walk, while the camera's matrix is passed as an
    // argument.
    V.View(w->ShadowOrigin, w->ShadowDirection, 0);
    Render.LoadViewMatrix(V);
    CMatrix camera = scene.w->ViewMatrix;
    DrawLog log;
    log.recordOnly = true;
    int drawn = 0;
    size_t draws = 0;
    for (auto _ : state) {
        // Emptied each time, so the count describes one walk and the log does not grow with the
        // iterations.
        log.Clear();
        RenderDrawLog = &log;
        drawn = ShadowCasterWalk(w, nullptr, 0, 0, camera, 3);
        // The log is local, so the global pointer is cleared right after the walk and no later
        // draw can reach it.
        RenderDrawLog = nullptr;
        draws = log.Draws().size();
    }
    for (int i = 0; i < n; i++) w->addedObjects[i] = nullptr, w->AddedVB[i] = nullptr;
    w->nbAddedObjects = 0;
// The effects still belong to scene.w, which goes on using them. Every slot and registry entry is
// emptied before w is deleted so that its destructor finds none of them.
#define BENCH_EMPTY_SLOT(name) w->name = nullptr;
    WOX_BUILTIN_EFFECT_SLOTS(BENCH_EMPTY_SLOT)
    WOX_ROLE_EFFECT_SLOTS(BENCH_EMPTY_SLOT)
    WOX_SPOT_VARIANT_EFFECT_SLOTS(BENCH_EMPTY_SLOT)
#undef BENCH_EMPTY_SLOT
    for (auto &r : w->EffectRegistry) r = nullptr;
    delete w;
    if (!drawn || draws == 0 || draws >= (size_t)n + 1) state.SkipWithError("the walk drew no caster or every one");
    state.SetItemsProcessed(state.iterations() * n);
}

// Registers 4 methods x 2 cube counts x 2 light counts = 16 cases, in the order BM_ShadowMapFrame
// reads its arguments.
void Frames(benchmark::internal::Benchmark *b) {
    for (int m = 0; m <= 3; m++)
        for (int cubes : {1, 8})
            for (int lights : {1, 3}) b->Args({m, cubes, lights});
}

BENCHMARK(BM_ShadowMapFrame)->Apply(Frames)->Unit(benchmark::kMicrosecond);
// The pairs are method and cubes, so method 1 runs with one and eight cubes and method 2 with one.
BENCHMARK(BM_DynamicPointLight)->Args({1, 1})->Args({2, 1})->Args({1, 8})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainGLShadowMap)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainGLStencilVolumes)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowGrouping)->Arg(64)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowGroupingManyLights)->Arg(64)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowSort)->Arg(64)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowCasterWalk)->Arg(64)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);

}  // namespace
