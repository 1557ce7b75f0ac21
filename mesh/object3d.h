// The triangle mesh of the whole engine: CObject3D with its CVertex and CFace
// records. Every producer of geometry hands over a CObject3D and every
// consumer (drawing, lightmaps, shadows, physics, picking) reads one.
//
// A mesh holds its geometry, its placement, up to 256 morph keys, a text
// block, derived data it owns (edge table, coincident-vertex table, three
// sub-meshes, the packed copy of a sleeping mesh, two vertex buffers) and a
// block of per-object settings kept by the scene, drawing, lighting and
// physics layers. Operations that build a new mesh come in pairs: the form
// ending in 2 returns a new heap mesh that the caller owns, the plain form
// copies that record by value into the caller's storage.
//
// Owners call Free before destroying a mesh: the destructor releases only
// what the embedded rigid body holds. Arrays use array new/delete; the text
// block and the packed copy use malloc/free.
#pragma once

#include "core/maths.h"
#include "physics/physic_object.h"

#include <cstdint>

struct CVertexBuffer;
struct EdgeList;
struct EdgeListD;
struct CLightmap;
struct CTree;

// Side in texels of a full lightmap tile, 16 at start.
// Frees a vertex buffer an object owns (VB, VB2); the renderer sets it as it
// starts, so the mesh record needs nothing of the renderer. An object is only
// given buffers where the renderer is linked.
extern void (*MeshFreeVertexBuffer)(CVertexBuffer *vb);

extern int SIZE_LIGHTMAPS;
void SetLightMapSize(int n);

// Copies a name into a 128-char name field; a source that reaches 128
// characters without its NUL gives "OBJ".
void naming(char *dst, const char *src);

// One vertex, 128 bytes.
struct CVertex {
    CVector Stok;       // rest position, object space
    CVector Placed;     // rest position placed by another object's matrix
    CVector Calc;       // calculated (world) position
    CVector Norm;       // rest unit normal
    CVector NormCalc;   // calculated (world) normal
    CVector2 Map;       // texture coordinates
    CVector2 Map2;      // lightmap coordinates, 0 to 1 inside the lightmap
    CRGBA Diffuse;      // vertex colour
    float Weights[4];   // skinning weights
    uint8_t Bones[4];   // bone indices that go with Weights
    int32_t Sel;        // working mark (flag word)
    int32_t Index;      // working index (key word)
    int16_t Tag = 0;    // vertex tag; 0 in every new vertex
    float Mass;

    void SetDiffuse(float r, float g, float b, float a) { Diffuse.Init(r, g, b, a); }
};

// One triangle, 152 bytes. Its normal points along (P2 - P0) x (P1 - P0).
struct CFace {
    int32_t i0, i1, i2;         // vertex indices
    CVertex *p0, *p1, *p2;      // the same, valid after SetFaces
    CVector Norm;               // unit face normal
    CVector NormCalc;           // calculated (world) face normal
    CVector2 MapCorner[3];      // texture coordinates per corner
    int32_t f01, f12, f20;      // neighbours across i0-i1, i1-i2, i2-i0; -1 none, -2 not computed
    int32_t Tag;                // face tag (also the smoothing-group word)
    float Scratch;              // working value of one operation
    int16_t nT;                 // texture number
    int16_t nT2;                // second texture number
    uint8_t Ref;                // reference number: the draw class 0 to 3
    uint8_t Cell;               // low byte of the partition cell
    int32_t nL;                 // lightmap number (texture-coordinate set 1)
    int32_t Aux;                // further value carried with nL (lightmap of set 2)
    int16_t Tag2;               // second face tag
    // A face carries either its colour or, as three ints, the edge keys
    // i0+i1, i1+i2, i0+i2 of the neighbour search.
    union {
        CRGBA Diffuse;
        int32_t EdgeKeys[4];
    };
    uint8_t Flags8;
    uint8_t Flags8b;
    int16_t Tag3;               // third face tag

    void Init(int a, int b, int c) { i0 = a; i1 = b; i2 = c; }
    void InitNorm(float x, float y, float z) { Norm.Init(x, y, z); }
    void SetDiffuse(float r, float g, float b, float a) { Diffuse.Init(r, g, b, a); }
};

// Compact vertex of loaders and light trees; also one entry of a morph key
// (position, then normal).
struct CShortVertex {
    CVector Stok;
    CVector Norm;

    void InitStok(float x, float y, float z) { Stok.Init(x, y, z); }
    void InitNorm(float x, float y, float z) { Norm.Init(x, y, z); }
};

const int MAX_MORPH_KEYS = 256;

struct CObject3D {
    // Geometry and placement.
    char Name[128];
    int32_t State = 0;             // bit 8 (256): shadow projection uses the body's matrix
    int32_t nVertices = 0;
    int32_t nFaces = 0;
    CVector Coo;                   // position
    CVector Rot;                   // Euler rotation, degrees
    CVertex *Vertices = nullptr;
    CFace *Faces = nullptr;
    CMatrix World;                 // placement in the world, kept by the scene
    CMatrix WorldRotation;         // its rotation, for the normals
    int32_t SceneWord = 0;
    float Radius = -1.0f;          // bounding radius; negative = not computed

    // Dynamic lights carried by the object.
    CVector LightPos, LightColor;
    float LightAtt = -1.0f;        // the object carries its first light while > 0
    int32_t LightState = 0;
    uint8_t LightFlags[2] = {0, 0};
    int32_t Shadowed = 1;          // 1 = casts shadows
    CVector Light2Pos, Light2Color;
    float Light2Att = -1.0f;
    int32_t Light2State = 0;

    // Derived data owned by the mesh.
    EdgeListD *Edges = nullptr;
    CPhysicObject Physic;
    int32_t *MCV = nullptr;        // coincident-vertex table
    CObject3D *Ghost = nullptr;        // operand of later booleans
    CObject3D *ShadowProxy = nullptr;  // used for shadow projection onto lightmaps
    CObject3D *Silhouette = nullptr;   // stencil-shadow silhouette
    CObject3D *EdgeOwner = nullptr;    // this mesh while edge buffers exist for it
    EdgeList *ClothEdges = nullptr;
    int32_t Lights[16];            // light references; -666 the daylight, negative none
    int32_t AddedLights[3];
    float Bounds[6];
    CShortVertex *VerticesKeys[MAX_MORPH_KEYS];  // key k: nVertices entries
    int32_t nKeys = 0;
    int32_t KeyFrom = 0, KeyTo = 0;
    float KeyBlend = 0.0f;
    int32_t LightParam = 0, Light2Param = 0;

    // Per-object settings of the scene layer and working data.
    int32_t Env = 0;               // 0 "EMPTY", 1 "PLAIN", 2 "EXTERIOR"
    int32_t Attribut = 2;          // bit 3 (8): "DONT CAST SHADOWS"
    int32_t Reflect = 0;
    int32_t nRef = 0;              // lights of a world object, or reference object
    int32_t Visible = 0;
    int32_t Impostor = 0;
    int32_t ClothIndex = 0;
    float Box[6];                  // x min, x max, y min, y max, z min, z max (calculated)
    CPlane Planes[6];
    int32_t nPlanes = 0;
    // Result of the last intersection query.
    int32_t HitFace = -1;
    CVector HitPoint;
    float HitT = 0.0f;
    CVector HitNormal;
    uint8_t Modified = 1;          // geometry changed: rebuild the vertex buffers
    uint8_t Moving = 0;
    uint8_t EnvMapping = 0;
    int32_t Layer = 0;
    int32_t VisibilityMark = 0;    // written by the visibility-set builder
    int32_t ReleaseMark = -1;      // written when real-time resources are released
    char *Text = nullptr;          // key names (nKeys > 0) or property text; malloc'd
    float BufferReset = -666.0f;   // reset when an added object's buffer is built
    CVector *ClothSpeed = nullptr;
    CVector *ClothForce = nullptr;
    char *Packed = nullptr;        // packed copy of a sleeping mesh; malloc'd
    uint8_t Extended = 1;          // stored form carries the extended fields
    uint8_t MorphPending = 0;
    uint8_t MorphSpare = 0;
    CVector OptimalRadius;         // centre written by CalculateOptimalRadius
    float OptimalRadiusValue = 0.0f;
    int32_t Shared = -1;           // added object whose geometry this one shares
    int32_t Twin = -1;             // added object of the same name as this world object
    int32_t TagFirst = 0, TagLast = 0;
    float CloneParams[8];          // deformable clone parameters
    int32_t Group = 0;             // visibility group 0 to 3
    void *Pool = nullptr;          // node pool (malloc'd)
    int32_t PoolFill = 0;
    CMatrix MatrixA, MatrixB;
    // Lightmap bookkeeping of world objects.
    int32_t LightmapWords[2];
    int32_t LightmapStored = 0;
    int32_t LightmapTexture = 0;
    void *LightmapData[2] = {nullptr, nullptr};
    int32_t LightmapCount = 0;
    int32_t LightmapFirst = -1;
    void *LightmapExtra = nullptr;
    CLightmap *Lightmap = nullptr;
    float ImportScale[9];          // saved and restored by the model import's scaling
    uint8_t BufferBuilt = 0;
    CVertexBuffer *VB = nullptr;
    CVertexBuffer *VB2 = nullptr;
    CVertexBuffer *Effects[8];     // per-pass effects set by scripts; not owned
    int64_t AmbientShader = -1;
    int64_t OneShader = -1;
    int16_t PhysicEnv = 0;

    // Fields of the frame code.
    int32_t LightingMode = 0;      // 0 one-sided, 2 skinned or morphing
    uint8_t SmoothingGroups = 0;   // normals by smoothing groups wanted
    uint8_t NormalsBySmoothing = 0;// normals last computed by smoothing groups
    uint8_t TangentSpace = 0;
    CTree *Skeleton = nullptr;     // non-null: animated
    int32_t NavPartner = -1;       // added object index, -1 none
    float GridHeight = 0.0f;       // ground height asked of the editor grid
    CVector LocalMin, LocalMax;    // local bounding box, relative to Coo
    int32_t PassTag = 0;           // 1 marks the object for scene passes that test it

    CObject3D();
    ~CObject3D();
    CObject3D(const CObject3D &) = default;
    CObject3D &operator=(const CObject3D &) = default;

    // Allocates nv vertices (Tag 0) and nf faces, sets the counts and Env 0.
    // The previous arrays are not released.
    void Init(int nv, int nf);
    // As Init, with nT = nt on every face; Env unchanged.
    void Init2(int nv, int nf, int nt);
    // Face pointers from the face indices.
    void SetFaces();
    void FillTexture(int nt);
    // A new heap copy of the geometry, keys, text and settings.
    CObject3D *Duplicate2();
    CObject3D Duplicate();
    // Releases the geometry and derived data; the record can be filled again.
    void Free();
    // Fills a newly made object with a box of width sx (x), height sy (y)
    // and depth sz (z) centred on the origin: 8 shared corners, 12 faces
    // facing out, two per side with quad mapping, name "OBJ".
    void Cube(float sx, float sy, float sz);
};

// Rest normal of face f from the rest positions of its corners, normalised.
void FaceNormalePrecalcBase(CFace *f, CObject3D *obj);
