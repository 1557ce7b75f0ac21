// One frame of UpdateFrame(true) on a synthetic lit scene: 1,000 added cubes
// each lit by three point lights (the ambient draw and one draw per light),
// the fog backdrop and 20 fog layers, headless on llvmpipe, every frame
// closed by glFinish. Beside it, a hand-written raw OpenGL loop makes the
// same draws: one frame is recorded at the OpenGL level (every draw call
// with its program, uniform values, textures, vertex streams and the depth,
// blending and culling state), then replayed with plain GL calls that change
// only what differs from the previous draw. The ratio of the two is what the
// frame drawing, the scene draw and the renderer add to the raw draws. Each
// run checks that the cubes and the fog reach the window.
#include <benchmark/benchmark.h>

#include "anim/animation_time.h"
#include "app/main_init.h"
#include "app/prog.h"
#include "app/shell.h"
#include "frame/fog_layers.h"
#include "frame/frame_draw.h"
#include "mesh/object3d.h"
#include "platform/platform.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "scene/wox.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Draws one lit, foggy scene through the engine and again through bare GL calls, and times both.
// Open builds the window and scene once, and both benchmarks call it first. The raw benchmark puts
// wrappers in epoxy's draw pointers for a single UpdateFrame; each wrapper hands its draw to
// Record, which appends a Draw to a list that the timed loop then walks. That list and its copied
// buffers stay for the rest of the process, so repeated runs replay the same recording. CheckFrame
// reads the window back after either loop and turns a wrong picture into a benchmark error.
const int kCubes = 1000, kLights = 3, kW = 320, kH = 240, kFogTexture = 5;

// --- The recorded draws --------------------------------------------------

struct Uniform {
    GLint location;
    GLenum type;
    // One of the two vectors is filled: i with a single integer for samplers, ints and bools, f
    // with 16 floats for the other types. The replay tells them apart by whether i is empty.
    std::vector<float> f;
    std::vector<GLint> i;
};
struct Attribute {
    GLuint index, buffer;
    GLint size;
    GLenum type;
    GLboolean normalized;
    GLsizei stride;
    // A byte offset into the buffer; null when Record copied the stream, because the copy begins
    // at the stream's first byte.
    const void *offset;
};
struct State {
    GLboolean blend, depthTest, depthMask, cull, alphaTest, stencil;
    GLint blendSrc, blendDst, depthFunc, frontFace, cullFace;
    // Compares raw bytes, padding included: the six one-byte flags are followed by two unused
    // bytes before blendSrc. This works only because ReadState zeroes the whole struct before
    // filling it.
    bool operator!=(const State &o) const { return memcmp(this, &o, sizeof *this) != 0; }
};
struct Draw {
    GLuint program;
    std::vector<Uniform> uniforms;
    GLuint textures[8];
    std::vector<Attribute> attributes;
    // The copy holds 32-bit indices even for a draw made without indices, so the replay needs only
    // one kind of draw call.
    GLuint elements;  // own copy of the indices
    GLenum mode;
    GLsizei count;
    State state;
};

std::vector<Draw> recorded;
std::vector<GLuint> ownBuffers;
bool recording = false;

// Leaves the new buffer bound to target. Record calls this in the middle of the renderer's work
// and has to put the old bindings back.
GLuint CopyToBuffer(GLenum target, const void *data, size_t bytes) {
    GLuint b = 0;
    glGenBuffers(1, &b);
    glBindBuffer(target, b);
    glBufferData(target, (GLsizeiptr)bytes, data, GL_STATIC_DRAW);
    ownBuffers.push_back(b);
    return b;
}

State ReadState() {
    State s;
    memset(&s, 0, sizeof s);
    s.blend = glIsEnabled(GL_BLEND);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
    s.cull = glIsEnabled(GL_CULL_FACE);
    s.alphaTest = glIsEnabled(GL_ALPHA_TEST);
    s.stencil = glIsEnabled(GL_STENCIL_TEST);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrc);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDst);
    glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
    glGetIntegerv(GL_FRONT_FACE, &s.frontFace);
    glGetIntegerv(GL_CULL_FACE_MODE, &s.cullFace);
    return s;
}

void ApplyState(const State &s) {
    (s.blend ? glEnable : glDisable)(GL_BLEND);
    (s.depthTest ? glEnable : glDisable)(GL_DEPTH_TEST);
    glDepthMask(s.depthMask);
    (s.cull ? glEnable : glDisable)(GL_CULL_FACE);
    (s.alphaTest ? glEnable : glDisable)(GL_ALPHA_TEST);
    (s.stencil ? glEnable : glDisable)(GL_STENCIL_TEST);
    glBlendFunc((GLenum)s.blendSrc, (GLenum)s.blendDst);
    glDepthFunc((GLenum)s.depthFunc);
    glFrontFace((GLenum)s.frontFace);
    glCullFace((GLenum)s.cullFace);
}

// The draw about to be made, with everything it reads: the indices are
// copied (they may be client memory), every stream that is not in a buffer
// object or lies in a buffer the renderer rewrites (the quad batch) too.
void Record(GLenum mode, GLsizei count, GLenum type, const void *indices) {
    // Runs just before the real draw, so the GL state read here is what that draw uses. What
    // Record binds or selects on the way must be restored before it returns.
    Draw d;
    d.mode = mode;
    d.count = count;
    GLint v = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &v);
    d.program = (GLuint)v;
    GLint active = 0;
    glGetProgramiv(d.program, GL_ACTIVE_UNIFORMS, &active);
    for (GLint u = 0; u < active; u++) {
        char name[256];
        GLint size = 0;
        GLenum utype = 0;
        glGetActiveUniform(d.program, (GLuint)u, sizeof name, nullptr, &size, &utype, name);
        // Built-in uniforms have no location that glUniform could set, so they are left out.
        if (!strncmp(name, "gl_", 3)) continue;
        // GL reports an array once, as name[0] with its size. The suffix is cut so that each
        // element can be looked up by itself: size 3 gives name[0], name[1] and name[2], stored as
        // three entries.
        char *bracket = strchr(name, '[');
        if (bracket) *bracket = 0;
        for (GLint e = 0; e < size; e++) {
            char element[300];
            snprintf(element, sizeof element, size > 1 ? "%s[%d]" : "%s", name, e);
            Uniform un;
            un.location = glGetUniformLocation(d.program, element);
            un.type = utype;
            // A uniform without a location, such as a member of a uniform block, can be neither
            // read nor sent this way.
            if (un.location < 0) continue;
            if (utype == GL_SAMPLER_2D || utype == GL_SAMPLER_CUBE || utype == GL_INT || utype == GL_BOOL) {
                un.i.resize(1);
                glGetUniformiv(d.program, un.location, un.i.data());
            } else {
                // Sixteen floats hold the largest type replayed, a 4x4 matrix. For smaller types
                // the rest stays zero from resize, so the replay can compare whole vectors.
                un.f.resize(16);
                glGetUniformfv(d.program, un.location, un.f.data());
            }
            d.uniforms.push_back(un);
        }
    }
    // The 2D binding can be queried only for the active unit, so the loop selects units 0 to 7 in
    // turn and the renderer's own choice is restored afterwards.
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    for (int t = 0; t < 8; t++) {
        glActiveTexture(GL_TEXTURE0 + t);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
        d.textures[t] = (GLuint)v;
    }
    glActiveTexture((GLenum)unit);

    // Indices, and the highest vertex they reach.
    GLint elementBuffer = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
    std::vector<GLuint> idx((size_t)count);
    if (type == GL_UNSIGNED_INT) {
        // With an element buffer bound, indices is a byte offset into it; with none, it is a
        // pointer to client memory.
        if (elementBuffer)
            glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, (GLintptr)indices, (GLsizeiptr)(count * 4), idx.data());
        else if (indices && count > 0)
            memcpy(idx.data(), indices, (size_t)count * 4);
    } else {
        // WrapDrawArrays passes type 0 and records only draws that start at vertex 0, so the
        // indices 0, 1, 2 and so on fetch the same vertices in the same order.
        for (GLsizei k = 0; k < count; k++) idx[(size_t)k] = (GLuint)k;  // glDrawArrays
        d.mode = mode;
    }
    // The highest index bounds how much of a vertex stream has to be copied, since GL does not
    // tell the length of a client array.
    GLuint highest = 0;
    for (GLuint k : idx) highest = k > highest ? k : highest;
    GLint arrayBinding = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBinding);

    const GLuint quadBuffer = Render.quadBuffer ? Render.quadBuffer->arrayBuffer : 0;
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    for (GLint a = 0; a < attributes && a < 16; a++) {
        GLint enabled = 0;
        glGetVertexAttribiv((GLuint)a, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        if (!enabled) continue;
        Attribute at;
        at.index = (GLuint)a;
        GLint value = 0;
        glGetVertexAttribiv((GLuint)a, GL_VERTEX_ATTRIB_ARRAY_SIZE, &at.size);
        glGetVertexAttribiv((GLuint)a, GL_VERTEX_ATTRIB_ARRAY_TYPE, &value);
        at.type = (GLenum)value;
        glGetVertexAttribiv((GLuint)a, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
        at.normalized = (GLboolean)value;
        glGetVertexAttribiv((GLuint)a, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &value);
        at.stride = value;
        glGetVertexAttribiv((GLuint)a, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &value);
        at.buffer = (GLuint)value;
        void *pointer = nullptr;
        glGetVertexAttribPointerv((GLuint)a, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        at.offset = pointer;
        // A stride of 0 means tightly packed, so the step is the component count times four bytes.
        // Three floats give 12, and with a highest index of 23 the copy takes 12 * 24 = 288 bytes.
        const size_t stride = at.stride ? (size_t)at.stride : (size_t)at.size * 4;
        const size_t bytes = stride * (highest + 1);
        // Buffer 0 means the pointer is a client address. Testing this first also keeps such a
        // stream out of the next branch when there is no quad buffer and quadBuffer is 0.
        if (at.buffer == 0) {
            at.buffer = CopyToBuffer(GL_ARRAY_BUFFER, pointer, bytes);
            at.offset = nullptr;
        } else if (at.buffer == quadBuffer) {
            std::vector<unsigned char> data(bytes);
            glBindBuffer(GL_ARRAY_BUFFER, at.buffer);
            glGetBufferSubData(GL_ARRAY_BUFFER, (GLintptr)pointer, (GLsizeiptr)bytes, data.data());
            // The quad batch may hold other vertices by the time of the replay, so the draw gets
            // its own snapshot. The stride is kept, because the bytes are copied with their gaps.
            at.buffer = CopyToBuffer(GL_ARRAY_BUFFER, data.data(), bytes);
            at.offset = nullptr;
        }
        d.attributes.push_back(at);
    }
    d.elements = CopyToBuffer(GL_ELEMENT_ARRAY_BUFFER, idx.data(), idx.size() * 4);
    // The copies above changed both bindings. The real draw follows at once and may pass indices
    // as an offset, which is right only with its own element buffer bound.
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)arrayBinding);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, (GLuint)elementBuffer);
    d.state = ReadState();
    recorded.push_back(std::move(d));
}

// The draw entries the renderer uses, wrapped while a frame is recorded.
decltype(epoxy_glDrawElements) realDrawElements = nullptr;
decltype(epoxy_glDrawRangeElements) realDrawRangeElements = nullptr;
decltype(epoxy_glDrawArrays) realDrawArrays = nullptr;

void EPOXY_CALLSPEC WrapDrawElements(GLenum mode, GLsizei count, GLenum type, const void *indices) {
    if (recording) Record(mode, count, type, indices);
    realDrawElements(mode, count, type, indices);
    // The first call through an epoxy pointer can resolve the driver's function and store it in
    // that same pointer. Without setting it again, later draws of the frame would bypass the
    // wrapper and be lost from the recording.
    epoxy_glDrawElements = WrapDrawElements;
}
void EPOXY_CALLSPEC WrapDrawRangeElements(GLenum mode, GLuint s, GLuint e, GLsizei count, GLenum type,
                                          const void *indices) {
    if (recording) Record(mode, count, type, indices);
    realDrawRangeElements(mode, s, e, count, type, indices);
    epoxy_glDrawRangeElements = WrapDrawRangeElements;
}
void EPOXY_CALLSPEC WrapDrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (recording && first == 0) Record(mode, count, 0, nullptr);
    realDrawArrays(mode, first, count);
    epoxy_glDrawArrays = WrapDrawArrays;
}

// --- The scene -------------------------------------------------------------

bool opened = false, failed = false;

bool Open() {
    if (opened) return !failed;
    // Set before anything can fail, so a failed opening is not tried again; later callers get the
    // stored result.
    opened = true;
    // The final 0 keeps a video driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    windowed = 1;
    LOWRESOLUTION = 0;
    int w = kW, h = kH;
    OpenWindowC(0, 0, &w, &h, 1);
    // Stores the failure and returns false in one expression.
    if (!PlatformWindowIsOpen() || Render.InitVideoWindowed(w, h, 32) != 1) return !(failed = true);
    TheClass3DAPI = &Render;
    RENDERX = w, RENDERY = h;
    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    Render.InitViewport();
    Render.SetParams(RS_BUMP_OFFSET, 224);
    std::vector<unsigned char> white(16 * 16 * 4, 255), flat(16 * 16 * 4, 255);
    // Red and green drop to 128 while blue and alpha stay 255, the usual encoding of a normal that
    // is not tilted, so the bump map adds no relief.
    for (int i = 0; i < 256; i++) flat[4 * i] = flat[4 * i + 1] = 128;
    Render.CreateTexture(0, 16, 16, (char *)white.data(), 16, 16, 1);
    Render.CreateTexture(224, 16, 16, (char *)flat.data(), 16, 16, 1);
    Render.CreateTexture(kFogTexture, 16, 16, (char *)white.data(), 16, 16, 1);
    Render.CreateTexture(1023, 16, 16, (char *)white.data(), 16, 16, 1);

    WOX &s = Scene;
    s.API = &Render;
    s.ShadowsMethod = 3;
    s.shaders_init();
    s.UseStoredLights = 1;
    for (CVertexBuffer *e : {s.EFFECT_SCRIPT_AMBIENT, s.EFFECT_SCRIPT_BUMPWO_A_BASIC}) {
        if (!e) continue;
        e->setTexture("Tex", 0);
        e->setTexture("Bump", 224);
    }
    // 40 x 25 cubes on a wall 30 units ahead, three lights in front of it.
    for (int n = 0; n < kCubes; n++) {
        CObject3D *o = new CObject3D;
        o->Cube(0.3f, 0.3f, 0.3f);
        // Column n % 40 and row n / 40, half a unit apart: cube 0 sits at (-9.75, -6, 30) and cube
        // 999, in column 39 and row 24, at (9.75, 6, 30). The wall is thus centred on the camera's
        // axis.
        const CVector p = MakeVector(-9.75f + 0.5f * (float)(n % 40), -6.0f + 0.5f * (float)(n / 40), 30.0f);
        o->Coo = p;
        o->World.Id();
        o->World.Translation(p);
        o->MatrixMode = 512;
        o->OptimalRadius = MakeVector(0, 0, 0);
        o->OptimalRadiusValue = 0.3f;
        o->ContainingWorld = -1;
        o->Env = 1;
        o->Attribut = 1;
        // These are the numbers under which the point lights are set further down; the two must
        // stay in step.
        for (int k = 0; k < 3; k++) o->AddedLights[k] = k;
        s.addedObjects[n] = o;
        // The two arrays run in parallel: entry n here is the vertex buffer made from object n.
        s.AddedVB[n] = Render.CreateMultiGroupFrom(o, 0x8D);
    }
    s.nbAddedObjects = kCubes;
    for (int k = 0; k < kLights; k++)
        Render.SetLightPoint(k, MakeVector(-6.0f + 6.0f * (float)k, 0, 20), 0.4f, 0.4f, 0.4f, 30.0f, 100.0f);
    Render.nLights = kLights;
    s.FullRendering = 1;
    s.Ambient.Init(0.2f, 0.2f, 0.2f, 1.0f);
    ANIM = 1;
    FOG_set = 1;
    FOG_nt = kFogTexture;
    FOG_zfar1 = 5.0f;
    FOG_zfar2 = 50.0f;
    BROUILLARD_NB = 20;
    // The camera stands at the origin and looks along +z, towards the wall at z = 30.
    Camera = MakeVector(0, 0, 0);
    Target = MakeVector(0, 0, 10);
    MVIEW.Id();
    return true;
}

// Has to run before each UpdateFrame, the recorded one included. CheckFrame relies on the black
// clear, since it counts pixels left dark as missing fog.
void BeginFrame() {
    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    Render.SetViewport(0, 0, RENDERX, RENDERY);
    Render.SetProjection(RENDERX, RENDERY);
    Render.ClearVideoAndZBuffer(0, 0, 0);
}

// After the timed frames: no GL error, lit cubes in the middle of the
// window and fog over the black between them. Null when all is well.
const char *CheckFrame() {
    if (glGetError() != GL_NO_ERROR) return "GL error";
    std::vector<unsigned char> px((size_t)kW * kH * 4);
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    int lit = 0, dark = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        // Only the red byte is tested, which is enough because the cubes' lights and ambient
        // colour are grey and the textures have full red.
        lit += px[i] > 60;
        dark += px[i] < 5;
    }
    // For 320 x 240 = 76,800 pixels, at least 3,840 must be brighter than 60, and at most 38,400
    // may be darker than 5.
    if (lit < kW * kH / 20) return "the cubes and fog are not drawn";
    if (dark > kW * kH / 2) return "the fog is missing";
    return nullptr;
}

void BM_UpdateFrame(benchmark::State &state) {
    if (!Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    for (auto _ : state) {
        BeginFrame();
        UpdateFrame(true);
        // Waits for the drawing itself, so that the time covers more than the queueing of
        // commands.
        glFinish();
    }
    if (const char *why = CheckFrame()) state.SkipWithError(why);
    state.SetItemsProcessed(state.iterations());
}

void BM_RawGLFrame(benchmark::State &state) {
    if (!Open()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    // The library may call this function several times while it settles the iteration count; only
    // the first call records, and it does so outside the timed loop.
    if (recorded.empty()) {
        // The current pointers must be saved before they are replaced, because the wrappers draw
        // through them.
        realDrawElements = epoxy_glDrawElements;
        realDrawRangeElements = epoxy_glDrawRangeElements;
        realDrawArrays = epoxy_glDrawArrays;
        epoxy_glDrawElements = WrapDrawElements;
        epoxy_glDrawRangeElements = WrapDrawRangeElements;
        epoxy_glDrawArrays = WrapDrawArrays;
        BeginFrame();
        recording = true;
        UpdateFrame(true);
        recording = false;
        // Puts the direct entries back, so that neither the replay nor a later engine frame pays
        // for the wrappers.
        epoxy_glDrawElements = realDrawElements;
        epoxy_glDrawRangeElements = realDrawRangeElements;
        epoxy_glDrawArrays = realDrawArrays;
        glFinish();
    }
    // What each program last received, so that only changes are sent.
    std::map<std::pair<GLuint, GLint>, std::vector<float>> sentF;
    // Uniform values belong to a program and survive a switch to another, so the key is program
    // and location, and the maps live across frames. They start empty in each run, which makes the
    // first frame send everything.
    std::map<std::pair<GLuint, GLint>, GLint> sentI;
    glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
    glViewport(0, 0, kW, kH);
    // The replay switches programs without going through the renderer, so what the renderer holds
    // as its bound effect would no longer be true.
    Render.boundEffect = nullptr;
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        // glClear obeys the depth mask. If the last draw of the previous frame left it off, the
        // depth buffer would keep its old contents.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLuint program = 0;
        GLuint textures[8] = {};
        // Null at the start of a frame forces the first draw to apply its full state, which is
        // needed because the clear has just changed the depth mask.
        const State *last = nullptr;
        const Draw *previous = nullptr;
        for (const Draw &d : recorded) {
            if (!last || d.state != *last) ApplyState(d.state);
            last = &d.state;
            // Must come before the uniforms, since glUniform acts on the program in use.
            if (d.program != program) glUseProgram(program = d.program);
            for (const Uniform &u : d.uniforms) {
                const auto key = std::make_pair(d.program, u.location);
                if (!u.i.empty()) {
                    auto it = sentI.find(key);
                    if (it != sentI.end() && it->second == u.i[0]) continue;
                    sentI[key] = u.i[0];
                    glUniform1i(u.location, u.i[0]);
                    continue;
                }
                auto it = sentF.find(key);
                if (it != sentF.end() && it->second == u.f) continue;
                sentF[key] = u.f;
                // The count is 1 throughout, because Record stored each array element as an entry
                // with its own location.
                switch (u.type) {
                case GL_FLOAT: glUniform1fv(u.location, 1, u.f.data()); break;
                case GL_FLOAT_VEC2: glUniform2fv(u.location, 1, u.f.data()); break;
                case GL_FLOAT_VEC3: glUniform3fv(u.location, 1, u.f.data()); break;
                case GL_FLOAT_VEC4: glUniform4fv(u.location, 1, u.f.data()); break;
                case GL_FLOAT_MAT3: glUniformMatrix3fv(u.location, 1, GL_FALSE, u.f.data()); break;
                case GL_FLOAT_MAT4: glUniformMatrix4fv(u.location, 1, GL_FALSE, u.f.data()); break;
                default: break;
                }
            }
            for (int t = 0; t < 8; t++)
                if (d.textures[t] != textures[t]) {
                    glActiveTexture(GL_TEXTURE0 + t);
                    glBindTexture(GL_TEXTURE_2D, textures[t] = d.textures[t]);
                }
            glActiveTexture(GL_TEXTURE0);
            // Streams of the previous draw are switched off first; otherwise one that this draw
            // does not use would stay enabled and be read with this draw's indices.
            if (previous)
                for (const Attribute &a : previous->attributes) glDisableVertexAttribArray(a.index);
            for (const Attribute &a : d.attributes) {
                // glVertexAttribPointer takes the buffer bound at the time of the call, so the
                // binding has to come first.
                glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
                glEnableVertexAttribArray(a.index);
                glVertexAttribPointer(a.index, a.size, a.type, a.normalized, a.stride, a.offset);
            }
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.elements);
            glDrawElements(d.mode, d.count, GL_UNSIGNED_INT, nullptr);
            previous = &d;
        }
        if (previous)
            for (const Attribute &a : previous->attributes) glDisableVertexAttribArray(a.index);
        // With a buffer left bound, a client pointer passed by later code would be taken as an
        // offset into it.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glFinish();
    }
    glUseProgram(0);
    if (const char *why = CheckFrame()) state.SkipWithError(why);
    state.SetItemsProcessed(state.iterations());
    state.counters["draws"] = (double)recorded.size();
}

BENCHMARK(BM_UpdateFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGLFrame)->Unit(benchmark::kMillisecond);

}  // namespace
