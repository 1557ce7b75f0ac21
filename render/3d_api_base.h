// The renderer: one object, the global Render, that holds every piece of
// OpenGL-facing state of the engine. Named render states, the mirror of what
// was applied to OpenGL, the texture of each of eight stages, the matrices,
// 1,024 light slots, the texture and lightmap containers in use, the 24
// secondary surfaces and the current render target all live here. Render
// states change only through SetParams, which records the request and calls
// OpenGL only when the mirror shows a change.
//
// The record is built before main, when OpenGL does not exist yet: the
// constructor touches no OpenGL state.
//
// Other names met for members of this record (same member, one definition):
//   States = states, CurrentSurface = currentTarget, BumpOffset =
//   bumpTextureOffset, ProjWindowWidth/Height = projectionSize,
//   Lightmaps = ownLightmaps, LightmapsInUse = lightmapList, BoundLightmap0/1 =
//   lightmapIndex, HasMultitexture = hasMultitexture, UseMaterials =
//   materialsOn, LightmapGrid = lightmapPixels, SurfaceTile = surfaceSize,
//   SurfaceWidth/Height = surfaceWidth/Height, SurfaceSizesSet =
//   surfaceSizesSet, SurfaceSize = defaultSurfaceSize, FixedContext =
//   contextCallbacks, ScreenScale = renderScale, DrawFlag = rebindAttributes,
//   TexturesInUse = textureContainer, OwnTextures = ownTextureContainer,
//   QuadCount = pendingQuads, QuadDepth = quadFlag, ScreenMatrix2D =
//   quadProjection, DrawingLines = linesMode, AlphaThreshold = alphaRef,
//   TexEnvMode0/1 = stageEnvMode, ScreenWidth/Height = windowWidth/Height,
//   Viewport = viewportRect, Focal = focal, Near/Far = nearPlane/farPlane,
//   HasFramebuffers = useFramebuffers, Lights = lights, LightCount = nLights,
//   ViewMatrix = viewMatrix, ViewMatrixGL = viewMatrixGL, WorldMatrix =
//   worldMatrix, ProjMatrix = projectionMatrix, ProjMatrixGL =
//   projectionMatrixGL, ReflectionMatrix = reflectionMatrix, WorldView =
//   worldViewMatrix, Ambient = ambient, LastDrawn = boundEffect, Applied =
//   passStateMirror, StateCache = blendSignature, QuadDecal = quadDecal,
//   StencilCleared = frameCleared, QuadEffect = quadEffect, DepthBias =
//   polygonOffsetLevel, SceneDrawing = sceneDraw, TextureTranslate =
//   textureTranslate, AmbientColor = ambient, TextureContainer =
//   textureContainer[0], LightmapContainer = lightmapContainer[0],
//   StateTable = states (the table itself; the scene keeps its address).
#pragma once

#include "core/clist.h"
#include "core/maths.h"
#include "core/png.h"
#include "render/render_states.h"
#include "render/statements.h"
#include "shader/render_state.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>

struct CVertexBuffer;
struct CObject3D;
struct CIndicesSE;
struct CContextEffectParameters;
struct CTextureAPIContainer;
struct CMaterial;
struct IMAGE_DATAS;
struct QuadCorners;
struct CFace;
struct CVertex;
struct CObject3D;

// Number of light slots and texture stages.
const int RENDER_MAX_LIGHTS = 1024;
const int RENDER_STAGES = 8;
// The secondary surfaces that hold the shadow maps.
const int RENDER_SHADOW_SURFACE_FIRST = 8, RENDER_SHADOW_SURFACE_LAST = 19;
// Value of a pass render state that is not established.
const int RENDER_STATE_UNSET = 500;
// Stage texture meaning "no texture chosen".
const int STAGE_NO_TEXTURE = -555;

// One light slot: 24 four-byte words.
struct CLightSlot {
    CVector position;      // position, or the normalised direction
    CVector colour;
    float attenuation;
    float range;
    uint8_t directional;   // 1 for a directional light
    int32_t enabled;       // 1 when the light takes part in lighting
    float diffuse[4];
    float savedDiffuse[4]; // diffuse kept while a light is specular-only
    float specular[4];
    float varValue;
    int32_t shadow;        // 1 when the light casts shadows
};

// The light slots of a renderer, used as an array of RENDER_MAX_LIGHTS
// slots (it converts to a pointer to the first). A new slot is all zero but
// casts shadows (shadow 1). Writing that flag into every slot would write
// each of the table's 24 pages, so the global renderer, whose storage is
// zero already, sets the flags at the first use of its table instead; any
// other renderer sets up its table when it is made (SetUp).
class CLightTable {
public:
    operator CLightSlot *() {
        Ready();
        return slots;
    }
    operator const CLightSlot *() const {
        const_cast<CLightTable *>(this)->Ready();
        return slots;
    }
    // The starting values in storage that may hold anything.
    void SetUp();

private:
    void Ready() {
        if (!made.load(std::memory_order_acquire)) SetFlags();
    }
    // Sets every slot's shadow flag once, under a lock (the table is read
    // from the lightmap workers too).
    void SetFlags();
    // Zero (false) in static storage; SetUp sets it for any other storage.
    std::atomic<bool> made;
    CLightSlot slots[RENDER_MAX_LIGHTS];
};

// One lightmap of the atlas: a span x span block of grid cells inside a
// full tile of a page (render/lightmap_atlas.cpp). Its number is its position
// in the lightmap list in use.
struct CLightmap {
    int32_t page = -1;        // atlas page = texture number in the lightmap container
    int32_t tileX = 0, tileY = 0;  // full tile holding it, in units of SIZE_LIGHTMAPS texels
    int32_t spare = 0;
    unsigned char *backup2 = nullptr;  // owned (malloc)
    unsigned char *backup = nullptr;   // owned copy of the pixels, 4 bytes each
    uint8_t reserved[48] = {};
    int32_t cellX = 0, cellY = 0;  // position inside the tile, in cells 0 to 3
    int32_t cellsW = 4, cellsH = 4;  // the span: 4 full, 2 half, 1 quarter tile
};

// Side of an atlas page in texels (128).
extern int TILE_LIGHTMAPS;

// Texel rectangle of a lightmap inside its page.
void LightmapTexelRect(const CLightmap &l, int *x, int *y, int *w, int *h);

// Allocation grids of atlas pages (n x n bytes, 0 free, 1 taken).
void setLMG(unsigned char *grid, int x, int y, int span, int ignored);
void clearLMG(unsigned char *grid, int x, int y, int span, int ignored);
// First free candidate cell in row order as (y << 16) | x, or -1.
int seekLMG(unsigned char *grid, int stepX, int stepY);

// Context callback of the draw: an int function of five ints.
typedef int (*RenderContextCallback)(int, int, int, int, int);

struct C3DAPIBASE {
    CStatement states;
    float fps;
    int32_t currentTarget;          // -1 the window, k secondary surface k
    int32_t bumpTextureOffset;
    uint8_t hasStencil;
    uint8_t lightingOn;
    int32_t surfaceCount;
    int32_t projectionSize[2];
    uint8_t lightUsed[RENDER_MAX_LIGHTS];
    CList<CLightmap> ownLightmaps;
    CList<CLightmap> *lightmapList;
    int32_t lightmapIndex[2];
    uint8_t hasMultitexture;
    // The context binds a texture to a unit without selecting it
    // (glBindTextureUnit): set at video start.
    uint8_t hasTextureUnitBinding = 0;
    uint8_t materialsOn;
    int32_t displaceOffset, horizonOffset;
    int32_t frameCounters[4];
    void *lightmapPixels[2048];
    CMatrix mainMatrix2D;
    int32_t textureTranslate, envTranslate;
    int32_t surfaceSize[RENDER_MAX_SURFACES];
    int32_t surfaceWidth[RENDER_MAX_SURFACES];
    int32_t surfaceHeight[RENDER_MAX_SURFACES];
    uint8_t surfaceSizesSet;
    int32_t temporarySurface;       // render-target value, 666 = none
    RenderContextCallback contextCallbacks[7];
    CContextEffectParameters *effectContext;
    float renderScale;
    uint8_t rebindAttributes;
    CTextureAPIContainer *textureContainer[4];
    CTextureAPIContainer *ownTextureContainer;
    CTextureAPIContainer *lightmapContainer[4];
    CTextureAPIContainer *ownLightmapContainer;
    int32_t videoInitialised;
    int32_t shaderObjectsLive;
    int32_t quadBlendMode;
    int32_t pendingQuads;
    int32_t quadFlag;
    CMatrix quadProjection;
    // The renderer's own vertex buffers (quad batch, pass quads, line,
    // triangles); set up with the vertex buffers themselves.
    CVertexBuffer *quadBuffer, *spareQuad, *quad2Buffer, *lineBuffer;
    CVertexBuffer *plainTriangles, *texturedTriangles;
    uint8_t linesMode;
    int32_t alphaTestOn;
    float alphaRef;
    int32_t lightmap1, lightmap2;   // -666 when none
    int32_t quadTexture[2];         // last bound for the quad batch, -666 none
    uint8_t internalPass;
    uint8_t flushGuard;
    CMatrix effectProjection;
    CMatrix projection2D;
    CMatrix worldViewMatrix;
    float textureEnvColor[4];
    uint32_t shaderProgram, shaderObject;  // GLuint program and shader
    uint32_t surfaceFramebuffer[RENDER_MAX_SURFACES];
    uint32_t surfaceTexture[RENDER_MAX_SURFACES];
    uint32_t surfaceDepth[RENDER_MAX_SURFACES];  // depth renderbuffer
    // 1 once surface k's colour and depth storage exist. A surface gets its
    // names and size when it is set up, and its storage (which the driver
    // zero-fills) when it is first drawn into, sampled or read.
    uint8_t surfaceStorage[RENDER_MAX_SURFACES];
    // 1 while secondary surface k holds nothing but its last full clear
    // (colour surfaceCleanColour[k], depth and stencil): clearing it the same
    // way again would change no pixel, so the clear is skipped.
    uint8_t surfaceClean[RENDER_MAX_SURFACES];
    float surfaceCleanColour[RENDER_MAX_SURFACES][3];
    // The colour and depth write masks as the renderer last set them (a
    // clear is whole only with both on; the renderer never turns the scissor
    // on). Kept here because asking the driver makes one that runs commands
    // on a thread of its own stop and catch up.
    uint8_t colourWritesOn = 1, depthWritesOn = 1;
    unsigned writesContext = 0;  // the context they belong to
    void ColourWrites(bool on);
    void DepthWrites(bool on);
    // Both on: a clear now reaches every pixel and every bit.
    bool ClearIsWhole();
    int32_t stageEnvMode[2];
    uint8_t openglReady;
    uint32_t blackTexture, whiteTexture;
    int32_t windowWidth, windowHeight;
    int32_t viewportRect[4];
    int32_t stagesInUse;
    float screenRatio;
    float focal;
    // Size factor of light-glow sprites: (window height x 512) / 1000 from
    // the video's start, 768 before.
    float glowScale;
    float nearPlane, farPlane;
    uint8_t useFramebuffers;
    int32_t defaultSurfaceSize;
    CLightTable lights;
    int32_t nLights;
    CVertexBuffer *currentVertexBuffer;
    CVertexBuffer *scratchBuffer;
    int32_t stageTexture[RENDER_STAGES];
    CMatrix viewMatrix, viewMatrixGL, worldMatrix, projectionMatrixGL;
    CMatrix projectionMatrix, screenMatrix, reflectionMatrix;
    float ambient[3];
    CVertexBuffer *currentEffect;
    CVertexBuffer *boundEffect;
    int32_t sceneDraw;
    int32_t dynamicLightPass;
    vpRenderState passStateMirror;  // applied-state mirror, 500 = not established
    int32_t stateDirty[2];
    uint8_t depthTestOn, depthWriteOn;
    int32_t blendSignature[4];
    int32_t lightmapStream;
    int32_t lightmapStreamPages[16];
    float quadDecal[2];
    uint8_t frameCleared;
    CVertexBuffer *quadEffect;
    int32_t polygonOffsetLevel;
    // The buffer the light projections and the light-shadow operations of
    // C3DAPI fill; null: none, and they build nothing. It points at
    // ProjectionSpare once the video is up; callers point it at the buffer
    // they build and back to what it was afterwards.
    CVertexBuffer *ProjectionTarget = nullptr;
    // Buffers owned by the renderer, made with the immediate buffers and
    // freed with them (client memory): the default ProjectionTarget
    // (positions, colours, texture coordinates 0 and 1; 20,000 vertices and
    // 20,000 indices), ShadowFlatBuffer (positions and colours, the same
    // room), QuadBuffer (the four corners and two triangles of Quad_Flat)
    // and ShadowVolumeBuffer (four vertices and six indices for each of
    // 10,000 volume edges).
    CVertexBuffer *ProjectionSpare = nullptr;
    CVertexBuffer *ShadowFlatBuffer = nullptr;
    CVertexBuffer *QuadBuffer = nullptr;
    CVertexBuffer *ShadowVolumeBuffer = nullptr;

    C3DAPIBASE();
    ~C3DAPIBASE();
    C3DAPIBASE(const C3DAPIBASE &) = delete;
    C3DAPIBASE &operator=(const C3DAPIBASE &) = delete;

    // Default named states and the reset of the applied-state mirror.
    void Stating();
    // 1 stencil, 2 multitexture, 3 framebuffers, 4 dot-3, 5 pixel shaders,
    // 6 textures larger than 256; anything else false.
    // Query 1 answers for the context (hasStencil), whatever the target.
    bool CheckDevice(int query);
    // The current target is a secondary surface that was never created: it
    // has no pixels, so nothing drawn, cleared or read back touches the
    // window whose framebuffer stays bound.
    bool TargetIsVoid() const {
        return useFramebuffers && currentTarget >= 0 && currentTarget < RENDER_MAX_SURFACES &&
               !surfaceFramebuffer[currentTarget];
    }
    // The current secondary surface is about to hold more than its last
    // clear (every draw and partial clear calls this).
    void TargetTouched() {
        if (currentTarget >= 0 && currentTarget < RENDER_MAX_SURFACES) surfaceClean[currentTarget] = 0;
    }
    void BumpMappingStates() {}

    // Video start-up and restart.
    int InitVideoWindowed(int width, int height, int depth);
    int InitVideo(int width, int height, int depth);
    int openglstuff();
    void Misc();

    // Viewport and target.
    void InitViewport();
    void SetViewport(int x1, int y1, int x2, int y2);
    int GetWidth();
    int GetHeight();

    // Clearing.
    void ClearVideoAndZBuffer();
    void ClearVideoAndZBuffer(float r, float g, float b);
    void ClearZBuffer();
    void ClearZBuffer(int, int, int, int);
    void ClearStencilBuffer();

    // Frame.
    bool BEGIN();
    void END();
    // Presents the frame through presentFrame, then measures fps.
    void FlipDoubleBuffer();
    // The window system's present: the player gives its shell's, which also
    // steps a fullscreen fade-in; the platform's own swap otherwise.
    void (*presentFrame)() = nullptr;

    // The batch of up to 128 pending 2D quads, in pixels from the top-left
    // of the current target. Corners run top-left, top-right, bottom-right,
    // bottom-left; (u1, v1) is the top-left texture coordinate and (u2, v2)
    // the bottom-right one. Quads wholly outside the viewport are dropped.
    void Quad(float x, float y, float w, float h, float u1, float v1, float u2, float v2,
              float r, float g, float b, float a);
    void Quad(float x, float y, float w, float h, float u1, float v1, float u2, float v2,
              float r, float g, float b);
    // Parallelogram whose top edge runs from x + shift to x + shift + w and
    // bottom edge from x to x + w.
    void QuadTaper(float x, float y, float shift, float w, float h, float u1, float v1,
                   float u2, float v2, float r, float g, float b, float a);
    // Rectangle of half sizes hw, hh centred on (cx, cy), turned by angle
    // degrees; never culled.
    void QuadRot(float cx, float cy, float hw, float hh, float angle, float u1, float v1,
                 float u2, float v2, float r, float g, float b, float a);
    void SetQuadDecals(float x, float y) { quadDecal[0] = x, quadDecal[1] = y; }
    // Draws the pending quads with the states in force and empties the batch.
    void Flush();
    // The batch buffer, the line buffer and the two triangle buffers, made at
    // the first video start and freed with the other built-in resources.
    void SetupImmediateBuffers();
    void ReleaseImmediateBuffers();

    // Immediate primitives that bypass the batch (pending quads are drawn
    // later, on top of them).
    void Quad2(float x, float y, float w, float h, float u1, float v1, float u2, float v2,
               float s1, float t1, float s2, float t2, float r, float g, float b, float a);
    // A full-texture quad through the glow effect, with its parameter
    // (strength, 1 / n, p3, p4); flushes the batch before and after.
    void Glow(float x, float y, float w, float h, float strength, int n, float p3, float p4);
    // Segments in pixels (depth 0.5 - 0.5 z for the form with z, w1 and w2
    // ignored; 0.1 for the one-colour form without z; 0.5 otherwise) and in
    // world space through the world, view and projection matrices.
    void Line(float x1, float y1, float x2, float y2, float r, float g, float b);
    void Line(float x1, float y1, float z1, float w1, float x2, float y2, float z2, float w2,
              float r, float g, float b);
    void Line(float x1, float y1, float x2, float y2, float r1, float g1, float b1, float r2,
              float g2, float b2);
    void Line(CVector a, CVector b, float r, float g, float bl);
    void Line(CVector a, CVector b, float r1, float g1, float b1, float r2, float g2, float b2);
    // Projects a to the screen and draws nothing.
    void Line2(CVector a, CVector b, float r, float g, float bl);

    // Release.
    void DeInitVideo();
    void FreeVideo();
    void MiscFree();
    void FreeAllTextures();
    void ReleaseLightmaps();

    // Selection.
    void SetEffect(CVertexBuffer *effect) { currentEffect = effect; }
    void SetVertexBuffer(CVertexBuffer *vb) { currentVertexBuffer = vb; }
    void SetColorBlend(float r, float g, float b, float a);
    void SetEffectContext(CContextEffectParameters *ctx) { effectContext = ctx; }
    void SetFixedContextParameters(int k, RenderContextCallback fn);
    void SetOverClassQuadEffect(CVertexBuffer *e) { quadEffect = e; }
    void SetScreenRatio(float r) { screenRatio = r; }
    void SetTextureTranslate(int t) { textureTranslate = t; }

    // The single render-state entry.
    void SetParams(int type, int value);
    // A list of (type, value) states, set in order.
    void SetParams(std::initializer_list<std::pair<int, int>> states);

    // Drawing (draw.cpp): draws currentVertexBuffer with its own effect, the
    // selected effect or a built-in one.
    void DrawVertexBuffer();
    // Sets the samplers of effect for one range of currentVertexBuffer
    // (pass_states.cpp); the GL name of the last texture set, 0 when skipped.
    int MultiTextureShaders(CIndicesSE *range, CVertexBuffer *effect);

    // Texture and lightmap containers in use.
    void SetTextureContainer(CTextureAPIContainer *c);
    void SetLightmapContainer(CTextureAPIContainer *c);
    void SetTextureGroup(const char *name);
    const char *GetTextureGroup();

    // Textures by number in the container in use.
    void CreateTexture(int n, int w, int h, char *data, int sw, int sh, int flags);
    void CreateTexture(int n, int size, char *data, int ssize, int flags);
    int AddTexture(int w, int h, char *data, int sw, int sh, int flags);
    int AddTexture(int size, char *data, int ssize, int flags);
    void CreateBumpMap(int n, char *heights, int w, int h, float scale);
    void CreateBumpMap(int n, char *heights, int size, float scale);
    int AddBumpMap(char *heights, int w, int h, float scale);
    int AddBumpMap(char *heights, int size, float scale);
    void DuplicateTexture(int n, int m);
    int CloneTexture(int m);
    void FreeTexture(int n);
    int IsActiveTexture(int n);
    int GetWidthTexture(int n);
    int GetHeightTexture(int n);
    void ModifyTextureFromMem_RGB(int n, int x, int y, int w, int h, char *data);
    void ModifyTextureFromMem4_RGB(int n, int x, int y, int w, int h, char *data);
    CMaterial *Material(int n);
    void SetTexture(int n);
    void SetTexture2(int n);
    void SetTexture3(int n) { SetTexture(2, n); }
    void SetTexture4(int n) { SetTexture(3, n); }
    void SetTexture5(int n) { SetTexture(4, n); }
    void SetTexture6(int n) { SetTexture(5, n); }
    void SetTexture7(int n) { SetTexture(6, n); }
    void SetTexture8(int n) { SetTexture(7, n); }
    void SetTexture(int stage, int n);
    // Bind the page of lightmap n (clamped to the list) on stage 0 or 1.
    void SetLightmap(int n);
    void SetLightmap2(int n);

    // Lightmap atlas.
    void BeginLightmaps();
    void BeginLightmapsCache(float r, float g, float b);
    void BeginLightmapsCache3(float r1, float g1, float b1, float r2, float g2, float b2,
                              float r3, float g3, float b3);
    // A lightmap of span 4, 2 or 1; its number, or -1 when its page would lie
    // beyond the last page slot.
    int CreateNewLightmap();
    int CreateNewLightmap(int span);
    void CreateTextureLightmap(int n);
    void CreateTextureLightmapCache(int n, float r, float g, float b);
    void PatchLightmap(int n, unsigned char *rgba);
    void PatchLightmapRGB(int n, unsigned char *rgb);
    void ReleaseLightmapBackups();
    // Frees the pixel copies of every lightmap of a list (the renderer's own
    // or a secondary scene's).
    static void FreeLightmapBackups(CList<CLightmap> *list);
    // Grid of atlas page n, null when none.
    unsigned char *LightmapGridOf(int n);

    // One new buffer drawn by index groups from a mesh (render/multigroup.cpp);
    // null for a mesh without faces. lightmaps: records by lightmap number,
    // or null for the lightmap list in use.
    CVertexBuffer *CreateMultiGroupFrom(CObject3D *obj, unsigned flags, CLightmap **lightmaps);
    CVertexBuffer *CreateMultiGroupFrom(CObject3D *obj, unsigned flags);

    // Projections.
    void SetProjection();
    void SetProjection2();
    void SetProjection(int w, int h);
    void SetProjection2(int w, int h);
    void SetProjectionFov(float fov);
    void SetOrthoProjection(float w, float h);
    void setPO(CMatrix *m, float w, float h);
    void LoadProjMatrix(const CMatrix &m) { projectionMatrix = m; }
    void LoadMainMatrix2D(const CMatrix &m) { mainMatrix2D = m; }
    void LoadMatrix2D(CMatrix m);
    void SetProjection2D(float x, float y, float w, float h, float n, float f, float s);
    void CalcViewProj(CMatrix *out);

    // Secondary surfaces.
    int setupRenderTexture(int k, int w, int h);
    void cleanRenderTexture(int k);
    // Every surface that exists (those of the count, and those set up beyond
    // it) whose width or height differs from its square base side is made
    // again at the base side; surface `skipped` is left as it is (-1: none).
    void RestoreSurfaceSides(int skipped);
    // Makes the storage of set-up surface k if it has none yet, keeping the
    // current framebuffer, texture and renderbuffer bindings; false when
    // surface k was not set up.
    bool PrepareSurface(int k);
    // Largest texture side OpenGL accepts; 0 before OpenGL is ready.
    int MaxTextureSize();
    void SetTileSecondary(int n);
    void SetTileSecondary(int target, int n);
    void SetTileSecondary(int target, int w, int h);
    void SetSecondaryAsTemporary(int target) { temporarySurface = target; }
    int GetSurfaceActive();
    bool IsPrimarySurface() { return currentTarget == -1; }
    void GetDataSecondary(int target, unsigned char **pixels, int *w, int *h);

    // Screen passes over a pixel rectangle of the current surface, each one
    // quad drawn with a built-in effect (screen_passes.cpp): the four-tap
    // blur of the stage-0 texture (offset d, or du across and dv down), the
    // bump pass of four textures and the specular pass of two.
    void Blur(int x, int y, int w, int h, float d, float r, float g, float b, float a);
    void Blur(int x, int y, int w, int h, float du, float dv, float r, float g, float b, float a);
    void DoBump(int x, int y, int w, int h, int tex, int colors, int bump, int vectors, float r, float g, float b,
                float a);
    void DoSpecular(int x, int y, int w, int h, int bump, int vectors, float r, float g, float b, float a);
    // Draws quad with effect and "PROJ" = the 2D projection, keeping the
    // current vertex buffer and effect.
    void DrawScreenPass(CVertexBuffer *effect, CVertexBuffer *quad);

    // Screen capture.
    int GetScreenRAW(IMAGE_DATAS *img);
    void SaveScreenPNG(char *prefix);
    void SaveScreenTGA(char *prefix);
    void SaveThumbnailPNG(char *path);
    // Saves the window as a PNG file at path, deflated at `level` (a
    // PNG_LEVEL_ value); 1 when written.
    int SaveScreenPNGAs(const char *path, int level = PNG_LEVEL_DEFAULT);

    // Matrices.
    void LoadWorldMatrix(CMatrix m);
    void LoadViewMatrix(CMatrix v);
    void LoadReflectionMatrix(CMatrix r) { reflectionMatrix = r; }
    void LoadModelViewMatrix(CMatrix) {}
    CVector Project(CVector p);
    CVector2 Project2D(CVector p);

    // Lights (slots 0 to 1023; other numbers are ignored).
    void SetAmbient(float r, float g, float b);
    void SetLightPoint(int n, CVector p, float r, float g, float b, float attenuation, float range);
    void SetLightPoint(int n, CVector p, float r, float g, float b, float sr, float sg, float sb,
                       float attenuation, float range);
    void SetLightDirectionnal(int n, CVector d, float r, float g, float b);
    void EnableLight(int n);
    void DisableLight(int n);
    void EnableLightSpecular(int n);
    void EnableShadowLight(int n);
    void DisableShadowLight(int n);
    // Lit colour at p with normal nrm from the enabled slots below nLights
    // plus the ambient colour; the single-slot form without ambient.
    void Light(CVector p, CVector nrm, float *r, float *g, float *b);
    void Light(int i, CVector p, CVector nrm, float *r, float *g, float *b);

    // Picking: the world point one unit in front of the camera on the ray
    // through pixel (x, y).
    CVector PickVecteur(float x, float y);
    CVector PickVecteur(float x, float y, int w, int h);

    // Utilities.
    static int CheckExtension(const char *name, const char *list);
    static int FichierExistant(const char *path);
    static void LIB3DLog(const char *text);
    static void LIB3DLog(const char *label, int n);
    static void LIB3DLog(const char *label, CVector v);
    static double getLIB3DTime();
    static void TimeInitFPS();
    static float TimeGetFPS();

protected:
    // Adds one quad to the batch in mode 0 (ordinary quads, drawn with no
    // depth test) or 1 (quads that carry their own depth); the waiting quads
    // are drawn first when the batch is full, or when `sameDepth` holds and
    // they carry the other mode.
    void PushQuad(int mode, const QuadCorners &c, float z, float r, float g, float b, float a,
                  bool sameDepth = true);
    // Draws vb with effect fx at once, with *guard set meanwhile; the current
    // buffer and effect are kept.
    void DrawAtOnce(CVertexBuffer *vb, CVertexBuffer *fx, uint8_t *guard);

private:
    void DrawSegment(const CVector &a, const CVector &b, const float *ca, const float *cb,
                     bool world);
    void Rebuild2DMatrices(float w, float h);
    void ApplyDepthFunc(int value);
    void SetStencilMode(int value);
    void SetStencilFunction(int value);
    void SetStageMode(int unit, int value);
    void CreateWithLimits(int n, int w, int h, char *data, int sw, int sh, int flags, bool add,
                          int *result);
    void WritePerspective(float fov, float aspect);
    void ReadWindow(unsigned char **rgba, unsigned char **bgr, int *w, int *h);
};

// The renderer with its immediate primitives; it adds no data. Triangles and
// quads from meshes and points are drawn at once; the depth quads wait in the
// quad batch (Quad0 flushes it at once).
struct C3DAPI : C3DAPIBASE {
    // Triangles from a face. World positions have their y negated; "Stok"
    // forms use rest positions. Mapping forms take the face's corner
    // coordinates, "Triv" and Tri_MappingStok the vertices'; Gouraud forms
    // the vertices' colours, the others the face's.
    void Tri_GouraudMapping(CFace *f);
    void Tri_Mapping(CFace *f);
    void Tri_MappingStokF(CFace *f);
    void Tri_MappingStok(CFace *f);
    void Triv_Mapping(CFace *f);
    void Triv_GouraudMapping(CFace *f);
    void Triv_GouraudMappingStok(CFace *f);
    void Tri_Gouraud(CFace *f);
    void Tri_GouraudStok(CFace *f);
    void Tri_Flat(CFace *f);
    // Flat triangles from points, drawn with the world, view and projection.
    void Tri_Flat(CVector p0, CVector p1, CVector p2, float r, float g, float b);
    void Tri_Flat(CVector p0, CVector p1, CVector p2, float r, float g, float b, float a);
    void Tri_Flat0(float, float, float, float, float, float) {}
    // Quad of four vertices at their rest positions.
    void Quad_MappingStok(CVertex *A, CVertex *B, CVertex *C, CVertex *D, float r, float g,
                          float b, float a);
    // Triangles in pixels.
    void Tri_Gouraud2D(float x0, float y0, float x1, float y1, float x2, float y2, CRGBA c0,
                       CRGBA c1, CRGBA c2);
    void TriMC(float x0, float y0, float x1, float y1, float x2, float y2, float u0, float v0,
               float u1, float v1, float u2, float v2, float r, float g, float b, float a);

    // Depth quads (z from -1 far to 1 near; rhw is not used).
    void Quad0(int x, int y, float w, float h, float ax, float ay, float bx, float by, float r,
               float g, float b);
    // As Quad0 at window depth `depth` (0 near to 1 far) in place of the
    // batch's 0.999: 1 reaches past every surface drawn, however close the
    // near plane makes distant depths to 1.
    void Quad0(int x, int y, float w, float h, float ax, float ay, float bx, float by, float r,
               float g, float b, float depth);
    void QuadZ(float z, float rhw, float x, float y, float w, float h, float ax, float ay,
               float bx, float by, float r, float g, float b);
    // As above; a width or height that truncates to 0 counts as empty.
    void QuadZ(float z, float rhw, float x, float y, float w, float h, float ax, float ay,
               float bx, float by, float r, float g, float b, float a);
    // Centred on (x, y) with half sizes w and h, turned by ang degrees.
    void QuadRotZ(float z, float rhw, float x, float y, float w, float h, float ang, float u1,
                  float v1, float u2, float v2, float r, float g, float b, float a);

    // Colours the current vertex buffer grey from the object's rest normals
    // transformed by M (z clamped to 0.4 .. 1), storing the transformed
    // normals as the vertices' world normals.
    void SetVertexBufferAlpha(float alpha, CObject3D *object, CMatrix M);

    // Light projections (scene/light_projection*.cpp): what is seen from light
    // slot n through a projector is cast onto the coplanar face groups of a
    // receiver that face the light, as triangles appended to
    // ProjectionTarget (positions, colours, texture coordinates 0, and 1 in
    // the receiver-mapping mode). Flags: 1 restarts the buffer, 2 maps set 0
    // from the receiver (set 1 then holds the projector's coordinates), 4
    // (texture form) takes the groups within the frustum of the rectangle.
    // While the named state "E" is 1 the result is drawn at once.
    // The projector's faces with their texture coordinates.
    void LightProjectMesh(int n, CObject3D *projector, struct CCollisionMesh *receiver, int flags);
    // A rectangle facing the light, of half sizes halfU and halfV about
    // centre, cut into cells x cells squares mapped (0, 0) to (1, 1).
    void LightProjectTextureMesh(int n, CVector centre, float halfU, float halfV, struct CCollisionMesh *receiver,
                                 int cells, int flags);
    // The projector's faces cast onto each face of a plain receiver that
    // faces the light; always restarts the buffer, appends no range (drawn
    // with polygon offset 2 while "E" is 1).
    void LightProjectObject(int n, CObject3D *projector, CObject3D *receiver);
    // The rectangle cast onto each face of a plain receiver (flags 1 and 2;
    // the six-argument form restarts the buffer).
    void LightProjectTexture(int n, CVector centre, float halfU, float halfV, CObject3D *receiver, int cells,
                             int flags);
    void LightProjectTexture(int n, CVector centre, float halfU, float halfV, CObject3D *receiver, int cells);

    // Shadow volumes and flat quads (scene/shadow_volume.cpp). Quad_Flat: a
    // world-space quad of one colour through the untextured effect, with
    // the world matrix and states in force. DrawShadowVolume: the stencil
    // volume of the mesh's silhouette edges for light slot n (no caps);
    // the named state "C" (added when missing) chooses the culling left:
    // 5 when non-zero, else 4. DrawShadowVolumeExotic: edge quads of the
    // faces that the segment from the light to p crosses, the marked
    // surface, then the quads of the other faces.
    void Quad_Flat(CVector a, CVector b, CVector c, CVector d, float r, float g, float bl);
    void DrawShadowVolume(int n, CObject3D *obj);
    void DrawShadowVolumeExotic(int n, CObject3D *obj, CMatrix m, CMatrix mn, CVector p, float len);

    // Shadows of a caster from light slot n (scene/light_shadows.cpp,
    // light_shadows_mesh.cpp): the faces turned away from the light (face
    // tag 1) are projected onto a plane a x + b y + c z + d = 0 (flat
    // translucent black into ShadowFlatBuffer, or textured by the mapping
    // O, A, B scaled by su, sv), onto the faces of a receiving mesh
    // (textured by the receiver's coordinates; _nT: one draw range per
    // texture number) or onto the faces or face groups of a collision mesh
    // inside the caster's light frustum; the mapping forms colour with the
    // ambient colour and fill ProjectionTarget, drawn while "E" is 1. BL
    // builds, never draws, geometry carrying lightmap coordinates (flags
    // 0x10 restarts the buffer).
    void LightShadowsPlaneFlat(int n, CObject3D *caster, float a, float b, float c, float d);
    void LightShadowsPlaneMapping(int n, CObject3D *caster, float a, float b, float c, float d, CVector O, CVector A,
                                  CVector B, float su, float sv);
    void LightShadowsObjectMapping(int n, CObject3D *caster, CObject3D *receiver);
    void LightShadowsObjectMapping_nT(int n, CObject3D *caster, CObject3D *receiver);
    void LightShadowsMeshMapping(int n, CObject3D *caster, struct CCollisionMesh *receiver);
    void LightShadowsMeshMapping2(int n, CObject3D *caster, struct CCollisionMesh *receiver);
    void LightShadowsMeshMapping2b(int n, CObject3D *caster, struct CCollisionMesh *receiver);
    void LightShadowsMeshMappingBL(int n, CObject3D *caster, struct CCollisionMesh *receiver, unsigned flags);

private:
    void DrawTriangleBuffer(CVertexBuffer *vb, CVertexBuffer *fx, int indices);
    void FaceTriangle(CFace *f, int colour, int position, int mapping);
    void PointTriangle(const CVector &p0, const CVector &p1, const CVector &p2, float r, float g,
                       float b, float a, bool setTexture);
    void DepthQuad(float z, float x, float y, float w, float h, float ax, float ay, float bx,
                   float by, float r, float g, float b, float a, bool wholePixels);
};

extern C3DAPI Render;
extern C3DAPIBASE *TheClass3DAPI;

extern int LOGING;
extern const char *logfilelib3D;
extern int LIB3Dfirst;
extern double lib3d_prevdt;
extern uint8_t G_PS, G_Multitexture, G_Dot3, G_VertexProgram, G_PS2X;
extern int G_VertexProgram_ShadowVolume;

// Matrix builders into a caller's 16 floats; neither touches the renderer.
void glProjPerspective(float *m, float fov, float aspect, float n, float f);
void myglOrtho(float *m, float w, float h, float n, float f);
void OrthoMatrix(CMatrix *out, float l, float r, float b, float t, float n, float f, float s);
void LoadModelMatrixGL(CMatrix m, float *out);

// The smallest power of two that is at least n (1 for n of 1 or less).
int Exposantde2(int n);

// Nearest enabled light to p among slots 0 to 63, -1 when none; the second
// form leaves slot skip out.
int GetCloserLight(C3DAPIBASE *api, CVector p);
int GetSecondCloserLight(C3DAPIBASE *api, int skip, CVector p);

// The first of prefix0000.ext, prefix0001.ext ... (prefix10000.ext and on
// past 9999) that does not exist; the caller frees the name.
char *ScreenshotName(const char *prefix, const char *ext);

// 256 x 256 nearest-sample thumbnail (4 bytes a pixel) of a top-down
// w x h RGBA image.
void BuildThumbnail(const unsigned char *rgba, int w, int h, unsigned char *out);

// The 16 elements of a matrix, row by row.
inline float *MatrixElements(CMatrix &m) { return reinterpret_cast<float *>(&m); }
inline const float *MatrixElements(const CMatrix &m) { return reinterpret_cast<const float *>(&m); }
