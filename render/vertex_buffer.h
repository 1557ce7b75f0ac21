// CVertexBuffer: the geometry of one drawable and, optionally, an effect.
// A flags word chosen before Init decides which per-vertex streams exist and
// whether they are copied into OpenGL buffer objects; an effect is a vertex
// buffer that carries a translated shader (one GL program per pass) and its
// parameters set by name. Also the index range record of buffers drawn range
// by range, the named-parameter record, the per-range parameter context and
// the pass render-state entry. Main thread only: nearly everything here may
// call OpenGL.
//
// Other names met for members of the buffer (same member): EffectId =
// effectKind, Interpolant = morphFactor, MorphKeyA/B = morphKeyA/B,
// nIndicesDrawn = nIndicesToDraw, ShadowLight = shadowLight, ShadowLength =
// extrusion.
#pragma once

#include "core/clist.h"
#include "core/maths.h"
#include "shader/effect_parameters.h"

#include <cstdint>

struct CVertexProgram;
struct C3DAPIBASE;
struct CObject3D;
struct vpRenderState;

// Stream and behaviour bits of CVertexBuffer::flags.
enum : unsigned {
    VB_POSITIONS = 0x1,
    VB_COLORS = 0x2,
    VB_TEXCOO0 = 0x4,
    VB_NORMALS = 0x8,
    VB_TEXCOO1 = 0x40,
    VB_TEXCOO_FROM_VERTICES = 0x80,
    VB_WORLD_POSITIONS = 0x100,
    VB_LIGHTMAP1 = 0x200,      // texture coordinates 1, layout 6
    VB_LIGHTMAP2 = 0x400,      // texture coordinates 2, layout 7 or 9
    VB_ENVMAP = 0x800,         // texture coordinates 1 and colours, environment-mapped
    VB_SHADOW_VOLUME = 0x1000, // shadow-volume edge buffer; no stream
    VB_EDGE_SOURCES = 0x2000,  // edge sources kept / vertex map written
    VB_OWN_EFFECT = 0x4000,    // the buffer carries its own effect
    VB_SKINNING = 0x8000,
    VB_TEXCOO3 = 0x40000,
    VB_MORPH = 0x80000,
    VB_NO_CAPS = 0x100000,
    VB_BUFFER_OBJECTS = 0x200000,
    VB_MORPH_POSITIONS = 0x1000000, // the draw takes positions from morph streams
    VB_ALL_TEXCOO = 0x2000000,      // layout 10, client memory only
};

// Texture association kinds.
const int VB_ASSOCIATIONS = 14;
extern const char *const VBAttributeNames[VB_ATTR_COUNT];

// One index range of a buffer drawn by ranges (one texture and lightmap
// group): indices [first, end) using vertices minVertex to maxVertex.
struct CIndicesSE {
    int32_t first = 0;
    int32_t end = 0;
    int32_t minVertex = 0;
    int32_t maxVertex = 0;
    int16_t texture = 0, texture2 = 0;
    int16_t lightmap = -1, lightmap2 = -1;  // negative: none
    int16_t spare = 0;                      // not used by the draw
    int16_t subPass = 0;                    // 0 opaque, 1 alpha-blended, 2 additive
    int16_t tag = 0;                        // handed to the context functions
};


// Per-range parameter logic handed to the draw (SetEffectContext): per-name
// callbacks and one context callback deciding whether a range is drawn.
struct CVertexBuffer;
typedef void (*ContextNameFunction)(CVertexBuffer *vb, char *name, int value);
typedef bool (*ContextDecisionFunction)(CVertexBuffer *vb, int a, int b, int c);
const int CONTEXT_MAX_NAMES = 128;

struct CContextEffectParameters {
    ContextNameFunction textureFunction = nullptr;
    ContextNameFunction textureFunction2 = nullptr;
    ContextNameFunction vectorFunction = nullptr;
    ContextNameFunction vectorFunction2 = nullptr;
    ContextDecisionFunction contextFunction = nullptr;
    char *names[CONTEXT_MAX_NAMES] = {};  // not copied: the caller keeps them
    int32_t count = 0;

    void reset();
    void setTextureFunction(ContextNameFunction fn) { textureFunction = fn; }
    void setTextureFunction2(ContextNameFunction fn) { textureFunction2 = fn; }
    void setVectorFunction(ContextNameFunction fn) { vectorFunction = fn; }
    void setVectorFunction2(ContextNameFunction fn) { vectorFunction2 = fn; }
    void setContextFunction(ContextDecisionFunction fn) { contextFunction = fn; }
    // Appends name; its index, or -1 (nothing stored) when the table is full.
    int registerName(char *name);
    // Runs the per-name callbacks (a for the first pair, b for the second)
    // and returns the context callback's verdict, true when none is set.
    bool update(CVertexBuffer *vb, int a, int b, int c);
};

// The first-character cache of an effect's parameters: 256 entries, null
// until set. The table is allocated when an entry is first set, so that a
// buffer without an effect (and every built-in effect buffer before main)
// carries one pointer instead of 2 KiB of zeros.
class CParamCache {
public:
    CParamCache() = default;
    CParamCache(const CParamCache &) = delete;
    CParamCache &operator=(const CParamCache &) = delete;
    ~CParamCache() { Clear(); }
    CNamedParameter *operator[](int c) const { return table ? table[(unsigned char)c] : nullptr; }
    void Set(int c, CNamedParameter *p);
    // Every entry null again.
    void Clear();

private:
    CNamedParameter **table = nullptr;
};

// A number no buffer made before in this process had.
uint64_t NewVertexBufferSerial();

struct CVertexBuffer {
    // Tells this buffer from an earlier one made at the same address (a
    // script's lock on a buffer that was since rebuilt).
    const uint64_t serial = NewVertexBufferSerial();
    uint32_t flags = 0;
    int32_t nVertices = 0;
    int32_t nIndices = 0;
    CVertexBuffer *linked = nullptr;  // released (not deleted) with this one
    uint8_t drawByRanges = 0;
    int32_t nVerticesToDraw = 0, nIndicesToDraw = 0;
    int32_t format = 0;               // layout code 0 to 10
    CList<CIndicesSE> ranges;
    CObject3D *source = nullptr;      // not owned
    CVector centre = {0, 0, 0};
    CVector envDirection = {0, 0, 0};
    int32_t shadowLight = -1;
    float extrusion = 0.0f;
    int32_t *edgeVertexSource = nullptr;  // malloc'd, owned
    int32_t *edgeFaceSource = nullptr;    // malloc'd, owned
    int32_t *vertexMap = nullptr;         // malloc'd, owned: source vertex of each vertex
    CVertexProgram *program = nullptr;
    C3DAPIBASE *api = nullptr;
    char *associationNames[VB_ASSOCIATIONS] = {};
    int32_t bumpLights[3] = {0, 0, 0};
    int32_t lockedStream = -1;
    float morphFactor = 0.0f;
    int32_t isClone = 0;
    int32_t nEdgeTriangles = 0, nEdgeVertices = 0;
    int32_t morphKeyA = -1, morphKeyB = 0;
    uint8_t plainRanges = 1;
    int32_t effectKind = -666;
    uint8_t paramsChanged = 0;
    uint8_t initialised = 0;
    uint32_t arrayBuffer = 0, indexBuffer = 0;
    uint8_t useBufferObjects = 0;
    // Scene draws: which light parameter set the effect holds (a light slot,
    // -1 the ambient set, -666 the sun, -667 the environment-mapped sun and
    // ambient, -222 and -333 before a run of lights, -555 nothing loaded in
    // the current scene draw), and the camera position kept in an object's
    // buffer while its environment-mapped effect draws.
    int32_t CachedLight = -555;
    // Vertices and indices Init made room for (the counts above may be
    // lowered afterwards by code that fills the buffer in part).
    int32_t vertexCapacity = 0, indexCapacity = 0;
    CVector CameraCopy = {0, 0, 0};

    // Draw pointers: client arrays, or byte offsets into arrayBuffer when
    // buffer objects are used.
    void **morphPositions = nullptr;
    void **morphNormals = nullptr;
    float **morphPositionsData = nullptr;
    float **morphNormalsData = nullptr;
    int32_t nMorphStreams = 0;
    void *indices = nullptr;
    uint32_t *indicesData = nullptr;
    void *colors = nullptr, *positions = nullptr;
    void *texCoo0 = nullptr, *texCoo1 = nullptr, *texCoo2 = nullptr, *texCoo3 = nullptr;
    void *normals = nullptr, *weights = nullptr, *skin = nullptr, *boneIndices = nullptr;
    // Client arrays.
    float *colorsData = nullptr;      // 4 per vertex
    float *positionsData = nullptr;   // 3
    float *texCoo0Data = nullptr, *texCoo1Data = nullptr;  // 2 each
    float *texCoo2Data = nullptr, *texCoo3Data = nullptr;
    float *normalsData = nullptr;     // 3
    float *weightsData = nullptr;     // 4
    float *skinData = nullptr;        // 4: bone byte + weight
    uint8_t *boneIndicesData = nullptr;  // 4: twice the bone number

    CParamCache paramCache;
    float *normalsCopy = nullptr;
    uint32_t programs[VB_MAX_PASSES] = {};
    uint32_t vertexShaders[VB_MAX_PASSES] = {};
    uint32_t fragmentShaders[VB_MAX_PASSES] = {};
    char *vertexTexts[VB_MAX_PASSES] = {};    // malloc'd, owned unless a clone
    char *fragmentTexts[VB_MAX_PASSES] = {};
    CNamedParameter *associations[VB_ASSOCIATIONS] = {};

    // Construction gives an empty buffer; destruction frees nothing: owners
    // call Release (or FreeVB) while the OpenGL context is current.
    CVertexBuffer() = default;
    CVertexBuffer(const CVertexBuffer &) = delete;
    CVertexBuffer &operator=(const CVertexBuffer &) = delete;

    // Creation and release (vertex_buffer.cpp).
    void Init(int n, int m) { Init(n, m, 0); }
    void Init(int n, int m, int k);
    void Release();
    static int SizeVB(int) { return 0; }
    void SetAPI(void *) {}
    // Where the streams lie in arrayBuffer for the buffer's flags and layout
    // code: per-vertex byte offsets (a block starts at nVertices times its
    // offset), -1 for a stream the layout has no block for. Morph stream j
    // has its positions at morphBase + 24 j and its normals 12 further.
    struct Layout {
        int positions, colors, normals, skin, texCoo[4];
        int morphBase;       // -1 without morph blocks
        int bytesPerVertex;  // 0: the array buffer gets no storage
    };
    Layout ArrayLayout() const;

    // Writing.
    void LockVertices() { lockedStream = -1; }
    void LockStream(int k) { lockedStream = k; }
    void LockIndices() {}
    void SetVertex(int i, float x, float y, float z);
    void SetVertex(int i, const CVector &p) { SetVertex(i, p.x, p.y, p.z); }
    void SetNormal(int i, float x, float y, float z);
    void SetNormal(int i, const CVector &n) { SetNormal(i, n.x, n.y, n.z); }
    void SetTexCoo(int i, float u, float v);
    void SetTexCoo(int i, const CVector2 &t) { SetTexCoo(i, t.x, t.y); }
    void SetTexCoo2(int i, float u, float v);
    void SetTexCoo2(int i, const CVector2 &t) { SetTexCoo2(i, t.x, t.y); }
    void SetTexCoo3(int i, float u, float v);
    void SetTexCoo3(int i, const CVector2 &t) { SetTexCoo3(i, t.x, t.y); }
    void SetTexCoo4(int i, float u, float v);
    void SetTexCoo4(int i, const CVector2 &t) { SetTexCoo4(i, t.x, t.y); }
    void SetColor(int i, float r, float g, float b, float a);
    void SetColor(int i, float r, float g, float b) { SetColor(i, r, g, b, 1.0f); }
    void SetIndices(int t, int a, int b, int c);
    void InitMatrixIndex(int i, int k);
    void InitWeights(int i, int k);
    void SetMatrixIndex(int i, int k, int bone);
    void SetWeights(int i, int k, float w);

    // Uploading.
    void UnlockVertices();
    void UnlockStream();
    void UnlockIndices();

    // Vertex buffers from meshes (mesh_buffers.cpp).
    void CreateFrom2(CObject3D *obj, int flags);
    void CreateFrom(CObject3D *obj, int tag, int flags);
    void FillMorphStream(int stream, CObject3D *obj, int key);
    void FillMorphStreamEDGESDG(int stream, CObject3D *obj);
    void FillMorphStreamEDGESDGCalc(int stream, CObject3D *obj);
    void PhongVertexBuffer(CObject3D *obj);
    void ApplyPhong(const CMatrix &m, CObject3D *obj);
    void ApplyPhong(const CMatrix &m, CObject3D *obj, float s);
    void ApplyWhitePhong(const CMatrix &m, CObject3D *obj, float w);
    void ApplySimplePhong(const CMatrix &m, CObject3D *obj);
    void ApplyMorph(CObject3D *a, CObject3D *b, float t);

    // Shadow-volume edge buffers (edge_buffers.cpp).
    void CreateDegeneratedEdges(CObject3D *obj) { CreateDegeneratedEdges(obj, 4109); }
    void CreateDegeneratedEdges(CObject3D *obj, unsigned flags);
    void CreateDegeneratedEdgesDynamic(CObject3D *obj) { CreateDegeneratedEdgesDynamic(obj, 4109); }
    void CreateDegeneratedEdgesDynamic(CObject3D *obj, unsigned flags);
    void CreateDegeneratedEdgesDynamicFacing(CObject3D *obj) {
        CreateDegeneratedEdgesDynamicFacing(obj, 4109);
    }
    void CreateDegeneratedEdgesDynamicFacing(CObject3D *obj, unsigned flags);
    void CreateDegeneratedEdgesDynamicMerged(CObject3D *obj) {
        CreateDegeneratedEdgesDynamicMerged(obj, 4109);
    }
    void CreateDegeneratedEdgesDynamicMerged(CObject3D *obj, unsigned flags);

    // Effects (effects.cpp). SetVertexProgram returns null on success, else
    // a malloc'd error text that the caller frees.
    char *SetVertexProgram(char *script);
    char *SetVertexProgram(const char *script);
    void CloneVertexProgram(CVertexBuffer *other);
    void BasicEffect();
    // True when the buffer carries a successfully translated effect in GLSL
    // form with at least one pass.
    bool HasGLSLEffect() const;
    int PassCount() const;

    // Named parameters (effect_parameters.cpp).
    void setMatrix(const char *name, const CMatrix &m);
    void setMatrixWorld(const char *name);
    void setMatrixViewProj(const char *name);
    void setMatrixWorldViewProj(const char *name);
    void setMatrixViewProjTex(const char *name);
    void setMatrixArrayElement(const char *name, int i, const CMatrix &m);
    void setVector(const char *name, const CVector &v);
    void setRGB(const char *name, const CRGBA &c);
    void setRGB(const char *name, float r, float g, float b);
    void setPoint(const char *name, const CVector &v);
    void setVector4(const char *name, const CVector4 &v);
    void setFloat(const char *name, float f);
    void setVectorArrayElement(const char *name, int i, const CVector &v);
    void setDword(const char *, unsigned) {}
    // Texture setters return the GL texture name stored (0 for none).
    int setTexture(const char *name, int n);
    int setLightmap(const char *name, int n);
    void setTextureAssociation(const char *name, int kind);
    void resetAssignation();
    // The record of a name by full-name search; null when none.
    CNamedParameter *findParameter(const char *name);
};

// Appends a record of that name and kind to the translated program's
// parameter list.
CNamedParameter *NewNamedParameter(CVertexProgram *vp, const char *name, int kind);

// Edge tests of the shadow-volume builders (edge_buffers.cpp): whether the
// remapped edge a-b has a face on both sides that are not coplanar, and the
// first listed edge with the same remapped ends (-1 none, or a equal to b).
struct EdgeList;
bool CDED_Valid(CObject3D *obj, int a, int b, int *remap);
int CDED_WitchEdge(EdgeList *list, int *remap, int a, int b);

// Releases and deletes vb; nothing for null.
void FreeVB(CVertexBuffer *vb);

// Applies a pass render-state record to OpenGL through the renderer's
// mirror of applied states (pass_states.cpp).
void glSetRenderState(vpRenderState *rs, C3DAPIBASE *api);
// The stencil set-up of two-sided shadow volumes: stencil pass mode, depth
// test on with writes off, no culling, and the increment / decrement
// operations of front and back faces chosen by the named states "F" and "U".
void TwoSidedStencilStates(C3DAPIBASE *api);

// The built-in effect choice of a draw whose buffer carries no effect and
// no effect is selected. It returns the effect buffer to draw with (null:
// nothing is drawn), sets *rangeTextures when each range sets "Tex" and
// "POWER" itself, and sets *endDraw when the draw must end at once without
// its restore steps. The default, used until the built-in effects fill the
// hook, draws with the buffer itself.
typedef CVertexBuffer *(*BuiltinEffectChooser)(C3DAPIBASE *api, CVertexBuffer *vb, bool *rangeTextures,
                                               bool *endDraw);
extern BuiltinEffectChooser ChooseBuiltinEffect;
CVertexBuffer *DefaultBuiltinEffect(C3DAPIBASE *api, CVertexBuffer *vb, bool *rangeTextures, bool *endDraw);
