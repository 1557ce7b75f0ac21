// The renderer record: construction, default states, video start-up and
// restart, viewport, clearing, frame begin and end, release, the renderer log
// and its timers.
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/stream_ring.h"

#include "platform/platform.h"
#include "render/texture.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

C3DAPI Render;
// Set by the first renderer whose video starts, not by construction, and cleared when that
// renderer is destroyed.
C3DAPIBASE *TheClass3DAPI = nullptr;

int LOGING = 0;
const char *logfilelib3D = "lib3d_log.txt";
// 1 until the first log line is written, so that each run starts a new file and then appends to
// it.
int LIB3Dfirst = 1;
// Time of the last reading in seconds, shared by FlipDoubleBuffer, TimeInitFPS and TimeGetFPS: a
// call to one restarts the interval the others measure.
double lib3d_prevdt = 0.0;
uint8_t G_PS = 0, G_Multitexture = 0, G_Dot3 = 0, G_VertexProgram = 0, G_PS2X = 0;
int G_VertexProgram_ShadowVolume = 0;

// The made flag has to be cleared before SetFlags runs, because SetFlags returns at once when it
// finds the flag set.
void CLightTable::SetUp() {
    memset(slots, 0, sizeof(slots));
    made.store(false, std::memory_order_relaxed);
    SetFlags();
}

// Second half of a double-checked start: Ready tests the flag without the lock, and the test is
// repeated under it. Without the repeat, a thread that waited here would set the shadow flags
// again and undo a change made meanwhile. The release store pairs with the acquire load in Ready,
// so a thread that sees made also sees the flags.
void CLightTable::SetFlags() {
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    if (made.load(std::memory_order_relaxed)) return;
    for (CLightSlot &l : slots) l.shadow = 1;
    made.store(true, std::memory_order_release);
}

static void SetIdentity(CMatrix &m) {
    float *e = MatrixElements(m);
    // The multiples of 5 (0, 5, 10 and 15) are the diagonal of a 4 x 4 matrix.
    for (int i = 0; i < 16; i++) e[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

C3DAPIBASE::C3DAPIBASE() {
    // MatrixElements views a matrix as a plain float array, which holds only while the type has
    // exactly this size.
    static_assert(sizeof(CMatrix) == 16 * sizeof(float), "a matrix is 16 floats");
    // The global renderer is in static storage, zero already: its zero
    // tables are not written (nor are the shadow flags of its light table,
    // set on first use).
    const bool zeroStorage = this == static_cast<C3DAPIBASE *>(&Render);
    fps = 0.0f;
    currentTarget = -1;
    bumpTextureOffset = 1;
    hasStencil = 0;
    lightingOn = 0;
    surfaceCount = 0;
    projectionSize[0] = projectionSize[1] = -1;
    if (!zeroStorage) memset(lightUsed, 0, sizeof(lightUsed));
    lightmapList = &ownLightmaps;
    lightmapIndex[0] = lightmapIndex[1] = 0;
    hasMultitexture = 1;
    materialsOn = 1;
    displaceOffset = horizonOffset = 0;
    memset(frameCounters, 0, sizeof(frameCounters));
    if (!zeroStorage)
        for (int i = 0; i < 2048; i++) lightmapPixels[i] = nullptr;
    SetIdentity(mainMatrix2D);
    textureTranslate = envTranslate = 0;
    for (int k = 0; k < RENDER_MAX_SURFACES; k++) {
        // These are the sizes Misc also works out from the default of 256 (256 / 2 = 128 for
        // surface 0), until it or a caller sets others.
        surfaceSize[k] = k == 0 ? 128 : 256;
        surfaceWidth[k] = surfaceHeight[k] = 0;
        surfaceFramebuffer[k] = surfaceTexture[k] = surfaceDepth[k] = 0;
        surfaceStorage[k] = 0;
        surfaceClean[k] = 0;
    }
    surfaceSizesSet = 0;
    temporarySurface = 666;
    for (int i = 0; i < 7; i++) contextCallbacks[i] = nullptr;
    effectContext = nullptr;
    renderScale = 1.0f;
    rebindAttributes = 1;
    videoInitialised = 0;
    shaderObjectsLive = 0;
    quadBlendMode = 0;
    pendingQuads = 0;
    quadFlag = 0;
    SetIdentity(quadProjection);
    quadBuffer = spareQuad = quad2Buffer = lineBuffer = nullptr;
    plainTriangles = texturedTriangles = nullptr;
    linesMode = 0;
    alphaTestOn = 0;
    alphaRef = 0.0f;
    lightmap1 = lightmap2 = -666;
    quadTexture[0] = quadTexture[1] = -666;
    internalPass = 0;
    flushGuard = 0;
    SetIdentity(effectProjection);
    SetIdentity(projection2D);
    SetIdentity(worldViewMatrix);
    for (int i = 0; i < 4; i++) textureEnvColor[i] = 0.0f;
    shaderProgram = shaderObject = 0;
    stageEnvMode[0] = stageEnvMode[1] = GL_MODULATE;
    openglReady = 0;
    blackTexture = whiteTexture = 0;
    windowWidth = 1024;
    windowHeight = 768;
    for (int i = 0; i < 4; i++) viewportRect[i] = 0;
    stagesInUse = 0;
    screenRatio = 1.0f;
    focal = 768.0f;
    glowScale = 768.0f;
    nearPlane = 0.1f;
    farPlane = 3000.0f;
    useFramebuffers = 0;
    defaultSurfaceSize = 256;
    if (!zeroStorage) lights.SetUp();
    nLights = 0;
    currentVertexBuffer = nullptr;
    scratchBuffer = nullptr;
    for (int i = 0; i < RENDER_STAGES; i++) stageTexture[i] = STAGE_NO_TEXTURE;
    SetIdentity(viewMatrix);
    SetIdentity(viewMatrixGL);
    SetIdentity(worldMatrix);
    SetIdentity(projectionMatrixGL);
    SetIdentity(projectionMatrix);
    SetIdentity(screenMatrix);
    SetIdentity(reflectionMatrix);
    ambient[0] = ambient[1] = ambient[2] = 0.0f;
    currentEffect = boundEffect = nullptr;
    sceneDraw = 0;
    dynamicLightPass = 0;
    memset(&passStateMirror, 0, sizeof(passStateMirror));
    stateDirty[0] = stateDirty[1] = 1;
    depthTestOn = depthWriteOn = 1;
    for (int i = 0; i < 4; i++) blendSignature[i] = -1;
    lightmapStream = 0;
    for (int i = 0; i < 16; i++) lightmapStreamPages[i] = 0;
    quadDecal[0] = quadDecal[1] = 0.0f;
    frameCleared = 0;
    quadEffect = nullptr;
    polygonOffsetLevel = -666;

    ownLightmapContainer = new CTextureAPIContainer;
    ownLightmapContainer->init(this);
    ownTextureContainer = new CTextureAPIContainer;
    ownTextureContainer->init(this);
    for (int i = 0; i < 4; i++) {
        // All four entries share one container, so the destructor deletes it through the own
        // pointer and never through these entries.
        lightmapContainer[i] = ownLightmapContainer;
        textureContainer[i] = ownTextureContainer;
    }
    // Has to follow the memset of the mirror: it replaces the zeros with RENDER_STATE_UNSET, so
    // that no state passes for one already applied.
    Stating();
}

// Only the two containers made by the constructor are deleted; one installed through
// SetTextureContainer or SetLightmapContainer stays with its owner. The backups are freed here
// because CLightmap has no destructor to do it.
C3DAPIBASE::~C3DAPIBASE() {
    delete ownTextureContainer;
    delete ownLightmapContainer;
    for (CLightmap *l = ownLightmaps.GetFirst(); l; l = ownLightmaps.GetNext()) {
        free(l->backup);
        free(l->backup2);
    }
    for (int i = 0; i < 2048; i++) free(lightmapPixels[i]);
    if (TheClass3DAPI == this) TheClass3DAPI = nullptr;
}

// Touches only the mirror and the named table and calls no OpenGL, which lets the constructor use
// it. Calling it again puts the listed names back to their defaults, including "D", which
// openglstuff raises to 8192.
void C3DAPIBASE::Stating() {
    vpRenderState &m = passStateMirror;
    for (int s = 0; s < 4; s++) {
        m.AlphaOp[s] = m.AlphaArg1[s] = m.AlphaArg2[s] = RENDER_STATE_UNSET;
        m.ColorOp[s] = m.ColorArg1[s] = m.ColorArg2[s] = RENDER_STATE_UNSET;
        m.TexCoordIndex[s] = RENDER_STATE_UNSET;
        m.MipFilter[s] = m.MagFilter[s] = m.MinFilter[s] = RENDER_STATE_UNSET;
        m.AddressU[s] = m.AddressV[s] = RENDER_STATE_UNSET;
    }
    m.AlphaBlendEnable = m.SrcBlend = m.DestBlend = RENDER_STATE_UNSET;
    m.ZEnable = m.ZWriteEnable = m.ShadeMode = m.ZFunc = RENDER_STATE_UNSET;
    m.AlphaTestEnable = m.AlphaRef = m.AlphaFunc = m.DitherEnable = RENDER_STATE_UNSET;
    m.CullMode = m.RENDERTARGET = m.STENCIL = RENDER_STATE_UNSET;

    static const struct {
        const char *name;
        int value;
    } defaults[] = {
        {"i", 0}, {"h", 20}, {"f", 1}, {"B", 1}, {"H", 1}, {"I", 0}, {"J", 13}, {"K", 1},
        {"L", 1}, {"Q", 1}, {"M", 1}, {"N", 0}, {"O", 0}, {"P", 0}, {"R", 1}, {"T", 0},
        {"S", 0}, {"U", 0}, {"W", 0}, {"X", 0}, {"Y", 0}, {"Z", 0}, {"D", 256}, {"a", 0},
        {"c", 0}, {"b", 0}, {"E", 1}, {"G", 0}, {"F", 0}, {"d", 1}, {"e", 1}, {"V", 1},
        {"A", 0}, {"Pixel Shaders 2.0", 0},
    };
    for (const auto &d : defaults) states[d.name] = d.value;
}

bool C3DAPIBASE::CheckDevice(int query) {
    switch (query) {
    case 1: return hasStencil != 0;
    case 2: return G_Multitexture != 0;
    case 3: return useFramebuffers != 0;
    case 4: return G_Dot3 != 0;
    case 5: return G_PS != 0;
    // "D" starts at 256, which is not above the limit, so the answer is false until openglstuff
    // has stored 8192.
    case 6: {
        int d = states.getState("D");
        return d != STATE_ABSENT && d > 256;
    }
    default: return false;
    }
}

// The accepted range -1 to 5 is shifted by one onto the seven entries, so k = -1 lands in entry 0;
// other numbers are ignored.
void C3DAPIBASE::SetFixedContextParameters(int k, RenderContextCallback fn) {
    if (k < -1 || k > 5) return;
    contextCallbacks[k + 1] = fn;
}

void C3DAPIBASE::SetColorBlend(float r, float g, float b, float a) {
    textureEnvColor[0] = r;
    textureEnvColor[1] = g;
    textureEnvColor[2] = b;
    textureEnvColor[3] = a;
}

// ---------------------------------------------------------------------------
// Video start-up

int C3DAPIBASE::InitVideoWindowed(int width, int height, int) {
    if (!TheClass3DAPI) TheClass3DAPI = this;
    states["Y"] = 0;
    lightingOn = 0;
    windowWidth = width;
    windowHeight = height;
    // The division is done in integers before the cast: a height of 768 gives 393216 / 1000 = 393.
    glowScale = (float)((height * 512) / 1000);
    hasStencil = 0;
    for (int i = 0; i < RENDER_MAX_LIGHTS; i++) lights[i].enabled = 0;
    // Runs on a first start or after FreeVideo. When a surface cannot be made the start ends with
    // -1 and videoInitialised still 0, so a later call goes through all the steps again.
    if (videoInitialised == 0 && openglstuff() != 0) return -1;
    // The stencil the window's framebuffer really has.
    GLint bound = 0, bits = 0;
    // GL_STENCIL_BITS answers for the framebuffer that is bound, so the window's is bound for the
    // query and the earlier one put back.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)bound);
    hasStencil = bits > 0 ? 1 : 0;
    if (videoInitialised == 0) {
        textureContainer[0]->clean();
        Misc();
    }
    videoInitialised = 1;
    currentTarget = -1;
    glDepthFunc(GL_LEQUAL);
    return 1;
}

// Unlike the windowed start this neither runs openglstuff nor asks for the stencil: the capability
// flags, "D" and hasStencil keep the values they had.
int C3DAPIBASE::InitVideo(int width, int height, int) {
    if (!TheClass3DAPI) TheClass3DAPI = this;
    states["Y"] = 0;
    lightingOn = 0;
    windowWidth = width;
    windowHeight = height;
    glowScale = (float)((height * 512) / 1000);
    for (int i = 0; i < RENDER_MAX_LIGHTS; i++) lights[i].enabled = 0;
    if (videoInitialised == 0) {
        textureContainer[0]->clean();
        Misc();
    }
    videoInitialised = 1;
    currentTarget = -1;
    glDepthFunc(GL_LEQUAL);
    return 1;
}

int C3DAPIBASE::openglstuff() {
    // Stored before the surfaces are made, since the loop below cuts each surface side down to
    // this value.
    states["D"] = 8192;
    hasMultitexture = 1;
    // epoxy reports version 4.5 as 45; from there on, or with the extension, glBindTextureUnit
    // exists.
    hasTextureUnitBinding = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_direct_state_access");
    openglReady = 1;
    G_PS = 0;
    G_Multitexture = 1;
    G_Dot3 = 1;
    G_VertexProgram = 0;
    G_PS2X = 1;
    useFramebuffers = 1;
    int d = states.getState("D");
    // Keeps both loops inside the surface arrays, whatever count was asked for.
    int n = surfaceCount < RENDER_MAX_SURFACES ? surfaceCount : RENDER_MAX_SURFACES;
    for (int k = 0; k < n; k++)
        if (d < surfaceSize[k]) surfaceSize[k] = d;
    for (int k = 0; k < n; k++)
        if (!setupRenderTexture(k, surfaceSize[k], surfaceSize[k])) return -1;
    SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    return 0;
}

void C3DAPIBASE::Misc() {
    TimeInitFPS();
    Flush();
    glEnable(GL_CULL_FACE);
    states["P"] = -1;
    SetParams(RS_CULL, CULL_FRONT_CW);

    // The 2D projection of the window; the built-in effects and vertex
    // buffers are set up with the vertex buffers themselves.
    int saved = currentTarget;
    currentTarget = -1;
    setPO(&quadProjection, (float)windowWidth, (float)windowHeight);
    currentTarget = saved;
    SetupImmediateBuffers();

    if (!surfaceSizesSet) {
        // Done once in the renderer's life: later starts keep the sizes in force, and sizes marked
        // as set beforehand are not replaced.
        surfaceSize[0] = defaultSurfaceSize / 2;
        for (int k = 1; k < RENDER_MAX_SURFACES; k++) surfaceSize[k] = defaultSurfaceSize;
        surfaceSizesSet = 1;
    }
    int d = states.getState("D");
    for (int k = 0; k < RENDER_MAX_SURFACES; k++)
        if (d != STATE_ABSENT && d < surfaceSize[k]) surfaceSize[k] = d;

    quadFlag = 0;
    depthTestOn = 0;
    depthWriteOn = 0;

    // 768 bytes are 16 x 16 texels of three bytes.
    unsigned char black[768], white[768];
    memset(black, 0, sizeof(black));
    memset(white, 255, sizeof(white));
    int x = states.getState("X");
    for (int t = 0; t < 2; t++) {
        // Unpack settings left by an earlier upload, such as a row length or skipped rows, would
        // make glTexImage2D read outside the 768-byte arrays.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glEnable(GL_TEXTURE_2D);
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        TextureNameMade(id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // A mipmap filter needs the full chain of levels or the texture is incomplete. It is
        // chosen only for "X" equal to 1, and the chain is generated for any non-zero "X".
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        x == 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        const unsigned char *px = t == 0 ? black : white;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, px);
        if (x != 0) glGenerateMipmap(GL_TEXTURE_2D);
        (t == 0 ? blackTexture : whiteTexture) = id;
    }

    // Marks both depth states as unknown, so that the next request for them goes through to OpenGL
    // instead of matching an old entry.
    passStateMirror.ZEnable = RENDER_STATE_UNSET;
    passStateMirror.ZWriteEnable = RENDER_STATE_UNSET;
    boundEffect = nullptr;

    SetupPassQuads(this);
    SetupBuiltinEffects(this);
}

// ---------------------------------------------------------------------------
// Viewport and target

int C3DAPIBASE::GetWidth() {
    // A target number outside the surface arrays falls back to the window's size, as -1 does.
    if (currentTarget >= 0 && currentTarget < RENDER_MAX_SURFACES) return surfaceWidth[currentTarget];
    return windowWidth;
}

int C3DAPIBASE::GetHeight() {
    if (currentTarget >= 0 && currentTarget < RENDER_MAX_SURFACES) return surfaceHeight[currentTarget];
    return windowHeight;
}

void C3DAPIBASE::InitViewport() {
    int tw = GetWidth(), th = GetHeight();
    glViewport(0, 0, tw, th > 0 ? th : 1);
    int w = windowWidth, h = windowHeight;
    viewportRect[0] = 0;
    viewportRect[1] = 0;
    viewportRect[2] = w;
    viewportRect[3] = h;
    int hh = h ? h : 1;
    // OpenGL counts y from the bottom, so th - h lines the rectangle up with the top of the
    // target. On the window this is 0; on a surface 256 high with a window of 768 it is -512.
    glViewport(0, th - h, w, hh);
    glLoadIdentity();
    setPO(&quadProjection, (float)w, (float)hh);
    SetIdentity(screenMatrix);
    float *e = MatrixElements(screenMatrix);
    // Scale and offset are both half the size: at a width of 1024, -1 maps to 0 and 1 maps to
    // 1024. An odd size loses its half pixel in the integer division.
    e[0] = e[12] = (float)(w / 2);
    e[5] = e[13] = (float)(hh / 2);
    e[10] = 1.0f;
    e[14] = 0.0f;
}

namespace {

// An edge or size of a viewport, worked out in 64 bits from edges anywhere
// in the int range, as OpenGL takes it.
GLint ViewportInt(int64_t v) { return (GLint)(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

}  // namespace

// Takes edges in pixels from the top-left and turns them over for OpenGL: on a target 768 high, y1
// = 100 and y2 = 300 give a lower edge of 468 and a height of 200. Equal y edges count as a height
// of 1. The size is worked out in 64 bits, because the difference of two int edges may not fit an
// int.
void C3DAPIBASE::SetViewport(int x1, int y1, int x2, int y2) {
    viewportRect[0] = x1;
    viewportRect[1] = y1;
    viewportRect[2] = x2;
    viewportRect[3] = y2;
    const int64_t w = (int64_t)x2 - x1;
    const int64_t h = y1 == y2 ? 1 : (int64_t)y2 - y1;
    glViewport(x1, ViewportInt((int64_t)GetHeight() - y2), ViewportInt(w), ViewportInt(h));
    glLoadIdentity();
    setPO(&quadProjection, (float)w, (float)h);
    SetIdentity(screenMatrix);
    float *e = MatrixElements(screenMatrix);
    // Half the size as scale and the centre as offset: edges 100 and 300 give 100 and 200, so -1
    // to 1 covers 100 to 300.
    e[0] = (float)(w / 2);
    e[12] = (float)(x1 + w / 2);
    e[5] = (float)(h / 2);
    e[13] = (float)(y1 + h / 2);
    e[10] = 1.0f;
    e[14] = 0.0f;
}

// ---------------------------------------------------------------------------
// Clearing

void C3DAPIBASE::ClearVideoAndZBuffer() { ClearVideoAndZBuffer(0.0f, 0.0f, 0.0f); }

// Besides answering, this brings the kept masks up to date: when the context serial has changed,
// both go back to on before they are read.
bool C3DAPIBASE::ClearIsWhole() {
    // A context starts with both masks on.
    if (writesContext != PlatformContextSerial()) {
        colourWritesOn = depthWritesOn = 1;
        writesContext = PlatformContextSerial();
    }
    return colourWritesOn && depthWritesOn;
}

void C3DAPIBASE::ColourWrites(bool on) {
    // Called for its side effect. In a new context the kept masks must be reset before this one is
    // stored, or the next call would overwrite it with 1.
    ClearIsWhole();
    GLboolean b = on ? GL_TRUE : GL_FALSE;
    glColorMask(b, b, b, b);
    colourWritesOn = on ? 1 : 0;
}

void C3DAPIBASE::DepthWrites(bool on) {
    ClearIsWhole();
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    depthWritesOn = on ? 1 : 0;
}

void C3DAPIBASE::ClearVideoAndZBuffer(float r, float g, float b) {
    // Set even when the target has no pixels and nothing is cleared.
    frameCleared = 1;
    if (TargetIsVoid()) return;
    glClearColor(r, g, b, 0.0f);
    GLbitfield bits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    const bool stencil = hasStencil != 0;
    if (stencil) {
        glClearStencil(0);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // A secondary surface drawn into through framebuffers is followed: one
    // that holds only this very clear is left as it is.
    const int k = useFramebuffers && currentTarget >= 0 && currentTarget < RENDER_MAX_SURFACES ? currentTarget : -1;
    // The colours must match exactly, and surfaceClean must still be 1, which every TargetTouched
    // since the last clear would have undone.
    const bool same = k >= 0 && surfaceClean[k] && surfaceCleanColour[k][0] == r &&
                      surfaceCleanColour[k][1] == g && surfaceCleanColour[k][2] == b;
    if (!same) glClear(bits);
    // The stencil is cleared through the mask the last pass left; every
    // stencil bit is writable afterwards.
    if (stencil) glStencilMask(~0u);
    if (same || k < 0) return;
    // A clear made with a mask off leaves old pixels or depths behind, so it does not count and
    // the next one is carried out in full.
    surfaceClean[k] = ClearIsWhole() ? 1 : 0;
    surfaceCleanColour[k][0] = r, surfaceCleanColour[k][1] = g, surfaceCleanColour[k][2] = b;
}

void C3DAPIBASE::ClearZBuffer() {
    if (TargetIsVoid()) return;
    // Drops the clean mark, so that the next full clear of this surface is not skipped.
    TargetTouched();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
}

// The rectangle is ignored: the whole depth buffer is cleared.
void C3DAPIBASE::ClearZBuffer(int, int, int, int) { ClearZBuffer(); }

void C3DAPIBASE::ClearStencilBuffer() {
    // Goes to 0 even without a stencil buffer, while a full clear sets it to 1.
    frameCleared = 0;
    if (hasStencil) {
        TargetTouched();
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        glStencilMask(~0u);
    }
}

// ---------------------------------------------------------------------------
// Frame

bool C3DAPIBASE::BEGIN() {
    memset(frameCounters, 0, sizeof(frameCounters));
    return true;
}

void C3DAPIBASE::END() {
    // The waiting quads are in pixels of the current target, so they are drawn before the target
    // goes back to the window.
    Flush();
    if (currentTarget >= 0) {
        currentTarget = -1;
        SetIdentity(screenMatrix);
        float *e = MatrixElements(screenMatrix);
        // Halved in floating point, so an odd width of 1023 gives 511.5 where InitViewport gives
        // 511.
        e[0] = e[12] = windowWidth * 0.5f;
        e[5] = e[13] = windowHeight * 0.5f;
        e[10] = 1.0f;
        e[14] = 0.0f;
    }
}

void C3DAPIBASE::FlipDoubleBuffer() {
    if (presentFrame) presentFrame();
    else PlatformSwap();
    // Read after the present, so the time spent waiting in it counts towards the frame: 20 ms
    // between two presents gives 50. An interval of zero yields 0 instead of a division by zero.
    double now = getLIB3DTime();
    double ms = (now - lib3d_prevdt) * 1000.0;
    lib3d_prevdt = now;
    fps = ms > 0.0 ? (float)(1000.0 / ms) : 0.0f;
}

// ---------------------------------------------------------------------------
// Release

void C3DAPIBASE::FreeAllTextures() { textureContainer[0]->delAll(); }

// A smaller release than FreeVideo: the built-in effects, buffers and surfaces stay, and
// videoInitialised is not reset, so a following start does not run Misc again.
void C3DAPIBASE::DeInitVideo() {
    FreeAllTextures();
    if (shaderObjectsLive) {
        if (shaderProgram) glDeleteProgram((GLuint)shaderProgram);
        if (shaderObject) glDeleteShader((GLuint)shaderObject);
        shaderProgram = shaderObject = 0;
        shaderObjectsLive = 0;
    }
}

void C3DAPIBASE::MiscFree() {
    // Quads still waiting are dropped, not drawn.
    pendingQuads = 0;
    ReleaseBuiltinEffects();
    ReleasePassQuads(this);
    if (currentEffect && FindBuiltinEffect(currentEffect)) currentEffect = nullptr;
    boundEffect = nullptr;
    GLuint ids[2] = {blackTexture, whiteTexture};
    for (GLuint id : ids) {
        if (id) glDeleteTextures(1, &id);
        TextureNameDeleted(id);
    }
    blackTexture = whiteTexture = 0;
    ReleaseImmediateBuffers();
    StreamRingRelease();
}

// Deletes OpenGL objects, so the context that made them must still be current.
void C3DAPIBASE::FreeVideo() {
    MiscFree();
    ReleaseLightmaps();
    FreeAllTextures();
    // The secondary surfaces go too: the next video start may come with a
    // new context, in which their names belong to other objects, and the
    // start deletes a surface's old names before it makes the surface again.
    for (int k = 0; k < RENDER_MAX_SURFACES; k++) cleanRenderTexture(k);
    // What was released here is made again by the next video start.
    videoInitialised = 0;
}

void C3DAPIBASE::FreeLightmapBackups(CList<CLightmap> *list) {
    for (CLightmap *l = list->GetFirst(); l; l = list->GetNext()) {
        free(l->backup);
        free(l->backup2);
        // Cleared so that the entries can stay in the list: a second call, or the destructor, then
        // frees null.
        l->backup = l->backup2 = nullptr;
    }
}

void C3DAPIBASE::ReleaseLightmaps() {
    // The pixel copies go first, because freeing the list loses the only pointers to them.
    FreeLightmapBackups(lightmapList);
    lightmapList->Free();
    lightmapContainer[0]->clean();
    for (int i = 0; i < 2048; i++) {
        free(lightmapPixels[i]);
        // The destructor frees the same 2048 entries, so none may keep a freed pointer.
        lightmapPixels[i] = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Utilities

int C3DAPIBASE::CheckExtension(const char *name, const char *list) {
    if (!name || !list || !*list) return 0;
    size_t n = strlen(name);
    const char *p = list;
    while (*p) {
        while (*p == ' ') p++;
        const char *start = p;
        while (*p && *p != ' ') p++;
        // Comparing the lengths first makes this a match of whole words: "GL_EXT_texture" (14
        // characters) is not found in "GL_EXT_texture3D" (16). The test on n keeps an empty name
        // from matching the empty word after a trailing space.
        if ((size_t)(p - start) == n && n > 0 && strncmp(start, name, n) == 0) return 1;
    }
    return 0;
}

// Existence is tested by opening for reading, so a file that may not be read counts as absent.
int C3DAPIBASE::FichierExistant(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    fclose(f);
    return 1;
}

void C3DAPIBASE::LIB3DLog(const char *text) {
    // Opened and closed for each line, so what was logged is in the file even if the program then
    // stops abruptly. The path is relative to the working directory, and a failed open loses the
    // line silently.
    FILE *f = fopen(logfilelib3D, LIB3Dfirst ? "w" : "a");
    LIB3Dfirst = 0;
    if (!f) return;
    fprintf(f, "%s\n", text);
    fclose(f);
}

void C3DAPIBASE::LIB3DLog(const char *label, int n) {
    char buf[1024];
    // A label too long for the buffer is cut at 1023 characters instead of overflowing it.
    snprintf(buf, sizeof(buf), "%s:%d", label, n);
    LIB3DLog(buf);
}

void C3DAPIBASE::LIB3DLog(const char *label, CVector v) {
    char buf[1024];
    snprintf(buf, sizeof(buf), "%s:%f,%f,%f", label, v.x, v.y, v.z);
    LIB3DLog(buf);
}

double C3DAPIBASE::getLIB3DTime() { return PlatformNow(); }

void C3DAPIBASE::TimeInitFPS() { lib3d_prevdt = getLIB3DTime(); }

// Returns the milliseconds since the last reading, not a rate, and restarts the shared clock, so
// the next FlipDoubleBuffer measures from this call.
float C3DAPIBASE::TimeGetFPS() {
    double now = getLIB3DTime();
    float ms = (float)((now - lib3d_prevdt) * 1000.0);
    lib3d_prevdt = now;
    return ms;
}

// ---------------------------------------------------------------------------
// Containers in use

void C3DAPIBASE::SetTextureContainer(CTextureAPIContainer *c) {
    if (!c) return;
    // Waiting quads refer to textures of the container in use, so they are drawn before it is
    // replaced. The new container is not owned by the renderer, and null leaves everything as it
    // was.
    Flush();
    for (int i = 0; i < 4; i++) textureContainer[i] = c;
    c->init(this);
}

void C3DAPIBASE::SetLightmapContainer(CTextureAPIContainer *c) {
    if (!c) return;
    Flush();
    for (int i = 0; i < 4; i++) lightmapContainer[i] = c;
    c->init(this);
}

// Entry 0 stands for all four, which the constructor and SetTextureContainer always set to the
// same container.
void C3DAPIBASE::SetTextureGroup(const char *name) { textureContainer[0]->setGroup(name); }

const char *C3DAPIBASE::GetTextureGroup() { return textureContainer[0]->getGroup(); }
