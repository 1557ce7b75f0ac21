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

#include "core/clist.h"
#include "core/maths.h"
#include "mesh/physic_object.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct CVertexBuffer;
struct CShortyList;
class CDataContainer;
class CDataReader;
struct EdgeList;
struct EdgeListD;
struct CFaceCollision;
struct CLightmap;
struct CTree;
struct CPhysicJoint;

// Releases a vertex buffer that a mesh holds (FreeVB of the render library,
// which makes the buffers; set at start-up by InstallEngineHooks). A mesh
// whose buffers were never made needs no release.
extern void (*ReleaseVertexBufferHook)(CVertexBuffer *vb);

// Side in texels of a full lightmap tile, 16 at start (lightmap_coords.cpp).
extern int SIZE_LIGHTMAPS;
void SetLightMapSize(int n);

// Copies a name into a 128-char name field; a source that reaches 128
// characters without its NUL gives "OBJ".
void naming(char *dst, const char *src);

// One dynamic light carried by an object. It exists while attenuation is
// above 0; the passes light with 1 / attenuation. The position is in the
// object's own space (times its World matrix in the scene).
struct ObjectLight {
    CVector position{0.0f, 0.0f, 0.0f};
    CRGBA color{0.0f, 0.0f, 0.0f, 0.0f};
    float attenuation = -1.0f;
    float range = 12.0f;       // reach in world units
    int32_t kind = 0;          // 0 point, 1 / -1 spot along +Y / -Y, 666 / -666 projected-map spot
    uint8_t notSelf = 1;       // 0: with shadows, only the light's own object casts them
    uint8_t detail = 1;        // shadow-map detail of its pass: 0 high, 1 medium, 2 low
    float falloff = 0.042f;    // penumbra width of the soft-shadow and spot effects
    float mapScale = 1.0f;     // scale of a projected spot map
    int32_t shadows = 0;       // non-zero: the light casts shadows
};

// One baked lightmap image waiting for its upload: kind 4 full tile, 2 half,
// 1 quarter, and its RGBA pixels (malloc'd).
struct LightmapQueueElement {
    int32_t kind = 4;
    unsigned char *pixels = nullptr;
};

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
    int16_t Cell = 0;   // sphere-partition cell (CreateSpherePartition)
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

// The passes of CObject3D::Effects, in the order of the script built-ins
// that set them ("setAddedShaderContextAmbient" ... "...LightShadowSpot").
enum {
    SHADER_CONTEXT_AMBIENT = 0,
    SHADER_CONTEXT_LIGHT = 1,
    SHADER_CONTEXT_DAYLIGHT = 2,
    SHADER_CONTEXT_LIGHT_AND_AMBIENT = 3,
    SHADER_CONTEXT_LIGHT_SHADOW_ONE = 4,
    SHADER_CONTEXT_LIGHT_SHADOW_FOURTY = 5,
    SHADER_CONTEXT_LIGHT_SHADOW_SPOTLIGHT = 6,
    SHADER_CONTEXT_LIGHT_SHADOW_SPOT = 7,
};

// Skinning record of one vertex of an imported model: up to 32 bones, each
// with the vertex position in that bone's space, a weight, the bone's mesh
// key and a second index kept from the file.
const int MAX_INFLUENCES = 32;
struct CInfluence {
    int16_t Count;
    CVector Position[MAX_INFLUENCES];
    float Weight[MAX_INFLUENCES];
    int16_t Bone[MAX_INFLUENCES];
    int16_t Second[MAX_INFLUENCES];
};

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
    float Volume = 0.0f;           // (4/3) pi Radius^3, stored when the object becomes a prop

    // Dynamic lights carried by the object: the first, then the second.
    ObjectLight Light[2];
    int32_t SpotMap[2] = {1023, 1023};  // scene texture of each light's projected spot map

    // Derived data owned by the mesh.
    EdgeListD *Edges = nullptr;
    // Per-face collision data of the physics, nFaceCollision records (one
    // per face when it matches nFaces), malloc'd; see spatial/collision_mesh.h.
    CFaceCollision *FaceCollision = nullptr;
    int32_t nFaceCollision = 0;
    CPhysicObject Physic;
    int32_t *MCV = nullptr;        // coincident-vertex table
    CObject3D *Ghost = nullptr;        // operand of later booleans
    CObject3D *ShadowProxy = nullptr;  // used for shadow projection onto lightmaps
    CObject3D *Silhouette = nullptr;   // stencil-shadow silhouette
    CObject3D *EdgeOwner = nullptr;    // this mesh while edge buffers exist for it
    EdgeList *ClothEdges = nullptr;
    int32_t Lights[16];            // light references; -666 the daylight, negative none
    int32_t AddedLights[6];        // added light slots of an added object
    float Bounds[6];
    CShortVertex *VerticesKeys[MAX_MORPH_KEYS];  // key k: nVertices entries
    int32_t nKeys = 0;
    int32_t KeyFrom = 0, KeyTo = 0;
    float KeyBlend = 0.0f;
    int32_t LightParam = 0, Light2Param = 0;

    // Per-object settings of the scene layer and working data.
    int32_t Env = 0;               // 0 "EMPTY", 1 "PLAIN", 2 "EXTERIOR"
    int32_t Attribut = 2;          // bit 3 (8): "DONT CAST SHADOWS"
    int32_t ShadowCaster = 1;      // the shadow passes draw the object only while non-zero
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
    int32_t PVSStep = 0;           // step walk of the scene: steps + 1, 0 not reached
    uint8_t EmittingFaces = 0;     // 1 when a face uses an emitting texture
    int32_t ReleaseMark = -1;      // written when real-time resources are released
    char *Text = nullptr;          // key names (nKeys > 0) or property text; malloc'd
    int32_t TextSize = 0;          // bytes in the Text block; 0 when its producer did not say
    float BufferReset = -666.0f;   // reset when an added object's buffer is built
    CVector *ClothSpeed = nullptr;
    CVector *ClothForce = nullptr;
    char *Packed = nullptr;        // packed copy of a sleeping mesh; malloc'd
    int32_t PackedSize = 0;        // bytes in Packed; 0 when unknown (the block's header is trusted)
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
    int32_t PoolSize = 0;          // bytes of Pool; newbie refuses past it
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
    // Static lighting bake. The six light slots are Lights[0..5] (a
    // renderer light number, -666 the daylight, another negative value
    // empty). LightSlotMarks: one mark per slot 0 to 2, cleared by every
    // bake. LightmapPatches: the patch records of the next bake
    // (CalculateLightmapCoordinates(1), new[]), owned; LightmapBase: number
    // of the first lightmap of the next patch; LightmapPatchCount: patches
    // numbered; LightmapQueue: baked images waiting for the upload, in
    // groups of eight, each pixel buffer malloc'd and owned by the queue.
    int32_t LightSlotMarks[3] = {0, 0, 0};
    float *LightmapPatches = nullptr;
    int32_t LightmapBase = 0;
    int32_t LightmapPatchCount = 0;
    CList<LightmapQueueElement> LightmapQueue;
    float ImportScale[9];          // saved and restored by the model import's scaling
    uint8_t BufferBuilt = 0;
    CVertexBuffer *VB = nullptr;
    CVertexBuffer *VB2 = nullptr;
    CVertexBuffer *Effects[8];     // per-pass effects set by scripts (SHADER_CONTEXT_*); not owned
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
    uint8_t ShadowDrawn = 0;       // added objects: took the shadowed draw in this pass
                                   // (FrameFlag; world objects: drawn as a skinned tree)
    int32_t SlotLit[3] = {0, 0, 0};  // per light slot: lit through it in this draw
    int32_t ContainingWorld = -1;  // world object that contains an added object, -1 none
    int32_t InRange = 0;           // within reach of the light pass being drawn
    float Containment = 0.0f;      // -1: an exterior object inside an empty world object
    int32_t Underwater = 0;        // 1 when the name holds "UNDERWATER"
    int32_t ShowSecondChild = 0;   // non-zero: the editor view draws ShadowProxy's edges

    // Fields of the scene file and of the property texts.
    int32_t Outline = 0;           // non-zero: the overlay draws the object's edges
    int32_t ImpostorIndex = -1;    // added object drawn in this one's place, -1 none
    int32_t SkeletonFactor = 0;    // 0-255, the skinned drawing's "Factor" x 255
    int32_t SkinTexture = 0;

    // Fields of the key-frame player and the scene-run resets.
    int32_t MatrixMode = 0;        // 512: World places the object, not Coo and Rot
    int32_t UpdateVB = 0;          // 1: rebuild the object's vertex buffer
    uint8_t Dynamic = 0;           // moved by physics or the bounds pass; keys leave it alone
    uint8_t MorphApplied = 0;      // morphed by the script this frame (DoMorphAdded)
    // Link depth of an added object below the one a move or turn tool acts
    // on (WOX::TagAddedLink): 0 not reached, 1, 2 ... the links down.
    int32_t LinkDepth = 0;

    // Fields of the physics links and ragdolls. LinkJoint: the joint chain
    // that this object's link lines append to (not owned; null at
    // construction and whenever the object becomes a prop). JointPoint: a
    // ragdoll body's start joint in the world when the ragdoll was built;
    // BoneOffset: bone centre minus start joint. SavedCoo, SavedRot: a
    // ragdoll body's position and rotation when it was made.
    CPhysicJoint *LinkJoint = nullptr;
    CVector JointPoint{};
    CVector BoneOffset{};
    CVector SavedCoo{};
    CVector SavedRot{};

    // Fields of the imported models.
    CQuaternion Orientation;       // rest orientation of an imported mesh; identity at start
    CInfluence *Influences = nullptr;  // nVertices records of a skinned mesh (new[]), or null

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
    // --- Primitive builders (object3d_builders.cpp, builders_*.cpp) ------
    // Each fills the object with one shape in its own frame, names it
    // "OBJ" and sets Env 0; arrays the object held are released first and
    // the new ones start zero-filled. Counts below a builder's minimum
    // (round shapes n < 3, Grid n < 1, arcs n < 1, stairs n < 2, Tunnel2
    // n < 3) or too large to allocate give an empty mesh. Normals and face
    // pointers are computed unless the name ends in void.
    // Quad (a, b, c, d) as faces n = (a, b, c), n + 1 = (a, c, d), tags 0,
    // corners mapped (0,0) (1,0) (1,1) / (0,0) (1,1) (0,1).
    void Carre(int n, int a, int b, int c, int d);
    // The same faces; the vertex coordinates of a, b, c, d become (0,0),
    // (1,0), (1,1), (0,1) instead of the corner ones.
    void Carre2(int n, int a, int b, int c, int d);
    // The quad wound the other way: (d, c, b) and (d, b, a), corner mapping.
    void Carrei(int n, int a, int b, int c, int d);
    void Triangle(int n, int a, int b, int c);
    // Box of width sx (x), height sy (y) and depth sz (z) centred on the
    // origin: 8 shared corners, 12 faces facing out.
    void Cube(float sx, float sy, float sz);
    void CubeWorld(float x0, float y0, float z0, float x1, float y1, float z1);
    void Cube2(float a, float b, float c);   // 24 vertices, flat sides, out
    void Cube2i(float a, float b, float c);  // the same seen from inside
    void Grid(float sx, float sz, int n);    // y = 0, faces +y
    void Plane(float s);                     // y = 0, faces -y
    void EquiTriangle(float s);
    void Prism(float r, float h);
    void Cone(float h, float r, int n);
    void Cylindre(float h, float r, int n);
    void Cylindre2(float h, float r, int n);
    void Cylindre2pair(float h, float r, int n);
    void Cylindre3(float h, float r1, float r2, int n);
    void Cylindre3void(float h, float r1, float r2, int n);
    void Arrow(float L, float r, int n);
    void CorDeChasse(float h, float r1, float r2, int n);
    void CorDeChassevoid(float h, float r1, float r2, int n);
    void Tore(float R, float r, int n);
    void Sphere(float R, int n);
    void OpenSphere(float R, int n);
    void OpenSphereTri(float R, int n);
    void OpenSphere2(float R, int n, int mode);
    void OpenSphere2(float R, int n) { OpenSphere2(R, n, 0); }
    void Bone(float s);
    // Arcs, stairs and tunnels (builders_arch.cpp).
    void Arc(float r, float w, int n);
    void Arc1(float r, float R, float w, int n);
    void Arc0(float r, float w, int n);
    void Escalier(float L, float T, float W, float H, int n, float rho, float alpha);
    void Escalier2(float L, float T, float W, float H, int n, float rho, float alpha);
    void Tunnel(float w, float h, float d, int n);
    void Tunnel2(float w, float h, float d, int n);

    // --- Plane cut (cut_plane.cpp) ---------------------------------------
    // The part inside x0 <= x <= x1, y0 <= y <= y1 (rest positions), every
    // face given texture n and its corner coordinates shifted by -(du, dv).
    CObject3D PortionCarree(float x0, float y0, float x1, float y1, int n, float du, float dv);

    // --- Transforms and bounds (transforms.cpp) --------------------------
    // World positions = rest positions x R T (R the Euler rotation in
    // degrees, T the move to Coo); world normals of vertices and faces =
    // rest normals x R, not renormalised.
    void Calculate();
    // The same with the caller's point matrix m and normal matrix n (only
    // n's 3 x 3 block is used); m and n may be one matrix.
    void Calculate(CMatrix *m, CMatrix *n);
    // Bakes m (points) and n (directions) into the rest data, the morph
    // keys and the face normals; marks the mesh changed.
    void Apply(CMatrix &m, CMatrix &n);
    // Bakes the object's own placement into the rest data; Coo and Rot are
    // left as they are (the caller clears them).
    void Set();
    // Box of the rest positions, started at +-100,000.
    CVector BoundingCenter();
    float Bounding(int axis);  // extent on axis 0, 1, 2; -1 for another axis
    CVector BoundingCentered();
    CVector BoundingCenteredCoo();
    // Mean of the rest (Center) or world (CenterCalc) positions; (0, 0, 0)
    // without vertices. Centered moves the rest data by minus the mean.
    CVector Center();
    CVector CenterCalc();
    CVector Centered();
    // Smooth normals across coincident vertices, for the morph keys (whose
    // last one stays in the rest positions) then for the mesh.
    void CalculateNormals2(int tag);
    // Bulk writes of face and vertex tags and coplanar group labelling;
    // see transforms.cpp for the code bits.
    unsigned int SetTag(unsigned int code);
    // Largest distance of a rest position from the object's origin.
    float CalculateRadius();

    // --- Midpoint and centroid splits (subdivision.cpp) ------------------
    CObject3D *Tesselate2();
    CObject3D Tesselate();
    CObject3D *TesselateSelected2(int tag);
    CObject3D TesselateSelected(int tag);
    CObject3D *SplitEdges2();
    CObject3D SplitEdges();
    CObject3D *Tesselate3();
    CObject3D *TesselateSelected3(int tag);

    // --- Length-driven splits (subdivision_length.cpp) -------------------
    // A face is split where an edge (rest positions) is longer than L.
    // Class 0: no edge longer than L; class 2: none shorter; class 1: some
    // of each. TesselateLength2 splits class 1 in three and class 2 in
    // four, carries the morph keys (a midpoint copies its edge's first
    // end) and writes each source face's class into its Tag2. Selected:
    // only faces of that tag, tags kept, Tag2 the class. Nb: the source
    // copied when it has more than n faces, else faces with a long edge
    // split in four (classes 2 / 0 written into the source). 4 and 3:
    // faces with a long edge in four / at their centroid; source untouched.
    CObject3D *TesselateLength2(float L);
    CObject3D TesselateLength(float L);
    CObject3D *TesselateLengthSelected2(int tag, float L);
    CObject3D TesselateLengthSelected(int tag, float L);
    CObject3D *TesselateLengthNb2(float L, int n);
    CObject3D TesselateLengthNb(float L, int n);
    CObject3D *TesselateLength42(float L);
    CObject3D TesselateLength4(float L);
    CObject3D *TesselateLength32(float L);
    CObject3D TesselateLength3(float L);

    // --- Curved and displaced splits (subdivision_curved.cpp) ------------
    // Four-way split of the faces of that tag (-1 every face) whose new
    // midpoints move along their normal by len f (d . N_A) / R, d the edge
    // direction from its first end A, R the object radius; border edges
    // (no face crossing them the other way) and meshes with R = 0 stay put.
    CObject3D *RTPatchSelected2(int tag, float f);
    CObject3D *RTPatch2(float f);
    CObject3D RTPatchSelected(int tag, float f);
    CObject3D RTPatch(float f);
    // Four-way split, midpoints moved by -x |AB| along the mean normal of
    // the vertices standing for the ends (coincident vertices share one:
    // the flag words of the source mark those standing for themselves).
    CObject3D *TesselateInf2(float x);
    CObject3D TesselateInf(float x);
    // The same over the faces of non-zero tag, only edges of two such
    // faces moved; every source flag word becomes 1.
    CObject3D *TesselateInfSelected2(float x);
    CObject3D TesselateInfSelected(float x);
    // Four-way split with the old vertices pushed out along their normals
    // by the object radius; no name (""), settings or keys carried.
    CObject3D *SphereDerivate2();
    CObject3D SphereDerivate();
    // Every rest position moved by f along its normalised rest normal.
    void Displace(float f);

    // --- Bevel (bevel.cpp) ------------------------------------------------
    // Every face of tag 1 (every face, tagged 1 in the source, when none
    // is) becomes 13: the face scaled by 0.85 about its centroid and sunk
    // 0.1, strips from 5 % to 95 % of each edge (sunk 0.1 along the vertex
    // normals across inner edges) and corner fans. V + 15 F vertices;
    // normals recomputed, tags and texture numbers 0, planar mapping.
    CObject3D *ApplyBevel2();
    CObject3D ApplyBevel();

    // --- Copies, welding and winding (copies.cpp) ------------------------
    CObject3D *DuplicateSelected2(int tag);
    CObject3D DuplicateSelected(int tag);
    // n >= 0: faces of texture n; n < 0: faces whose texture is not ~n.
    CObject3D *DuplicateSelected_nT2(int n);
    CObject3D DuplicateSelected_nT(int n);
    // Welds the vertices that share a cell of the grid of step eps.
    CObject3D *Regroupe2(float eps);
    CObject3D *Regroupe2();
    CObject3D Regroupe();
    CObject3D *Inverse2();
    CObject3D Inverse();
    CObject3D *Dedouble2();
    CObject3D Dedouble();
    // Every vertex pushed onto the sphere of the radius.
    CObject3D *Normalize2();
    CObject3D Normalize();
    // Rebuilds the mesh so that tag-0 and tag-1 faces are shaded apart.
    void SmoothingGroupFaces();

    // --- Welding and edge collapse (welding.cpp, optimize.cpp) ----------
    // New heap meshes whose coincident vertices are welded (faces that
    // collapse dropped). ConvertLinear: same coarse cell, vertex tag (from
    // the faces), squared distance below SMALLF x factor, same Map and Map2;
    // NTLV: same lightmap numbers around, distance below SMALLF x factor;
    // Simple: distance below SMALLF x factor, keys kept; Simple_m: distance
    // below dpos and Map distance below dmap, keys kept.
    CObject3D *ConvertLinear(float factor);
    CObject3D *ConvertLinearNTLV(float factor);
    CObject3D *ConvertLinearSimple(float factor);
    CObject3D *ConvertLinearSimple_m(float dpos, float dmap);
    // One pass of edge collapses inside regular, nearly flat patches.
    CObject3D *Optimize();

    // --- Normals (normals.cpp) -------------------------------------------
    // tag -1: every face and vertex normal, for the rest pose and for every
    // morph key; -2: the same with key normals smoothed over coincident
    // vertices; any other value: only the faces whose Tag equals it and the
    // vertices they use. The rest pose (Stok, Norm and the face normals of
    // the faces not recomputed) is what the mesh holds afterwards.
    void CalculateNormals(int tag);
    // Vertex normals weighted by face area.
    void CalculateNormalsQuick();
    // Rest-pose normals without the keys; Basic also smooths across
    // coincident vertices (through MCV when present).
    void CalculateNormalsSimple(int tag);
    void CalculateNormalsBasic(int tag);
    // As Basic with the coincidence tested directly (no table).
    void CalculateNormals2a(int tag);
    // Smoothing groups given by the face tags.
    void CalculateNormalsSmoothingGroups();
    void CalculateNormalsSmoothingGroups2();
    void CalculateFaceNormals();
    void CalculateFaceNormalsCalc();
    void InvertNormals();
    void InverseOrientation(int withNormals);
    void InverseOrientation() { InverseOrientation(1); }
    // Coincident-vertex table: one row of 32 ints per vertex, the indices
    // of the vertices within SMALLF2 of it (itself included), ascending,
    // at most 31, ended by -1. malloc'd; null outside the routines using it.
    void CreateMCV();
    void FreeMCV();
    void MCVSet(int v, int w);
    int MCVGet(int, int) { return 0; }

    // --- Edge neighbours and face tagging (face_tagging.cpp) -------------
    // Neighbour across edge 01 / 12 / 20 of face n: the lowest-index face
    // holding the same edge the other way, -1 none. Plain scan of all faces.
    int Face_01(int n);
    int Face_12(int n);
    int Face_20(int n);
    // The same through a key range table (CreateKeyRangeTable) ...
    int Face_01Q(int n, int *table);
    int Face_12Q(int n, int *table);
    int Face_20Q(int n, int *table);
    // ... and through per-key face lists (2 x nVertices list pointers).
    int Face_01QW(int n, CShortyList **lists);
    int Face_12QW(int n, CShortyList **lists);
    int Face_20QW(int n, CShortyList **lists);
    // Fills f01, f12, f20 of every face; the edge keys go into the faces'
    // Diffuse words.
    void SetF012();
    // SetF012 through the per-key lists and the node pool.
    void SetF012W();
    // Stores the edge keys of every face and returns a range table of
    // 4 x nVertices ints (new[]), the caller deletes it.
    int *CreateKeyRangeTable();
    // Neighbours by rest positions (seams of split vertices).
    int FaceClose_01(int n);
    int FaceClose_12(int n);
    int FaceClose_20(int n);

    // Flood fills from face over the regions accepted against seed.
    void TagCoplanarFaces(int face, int seed, int tag);
    // The same fill; lo and hi widen to the lowest and highest index of the
    // faces it tags.
    void TagCoplanarFaces(int face, int seed, int tag, int &lo, int &hi);
    void TagHCoplanarFaces(int face, int seed, int tag);
    void TagCoplanarFacesCool(int face, int seed, int tag);
    void TagCoplanarFaces_nT(int face, int seed, int tag);
    void TagCoplanarFaces_nTnLTag3(int face, int seed, int tag);
    void TagCoplanarFacesMC(int face, int seed, int tag);
    void TagCoplanarFaces2(int face, int seed, int tag);
    void TagNearToNearFaces(int face, int seed, int tag);
    void TagGroupFaces(int face, int seed, int tag);
    // With tagged, the faces the fill tags are appended to it as well.
    void TagObjetCoplanarFacesTag(int face, int seed, int tag2, int tag, std::vector<int> *tagged = nullptr);
    void TagCloseToCloseFaces(int face, int ignored, int tag);
    void TagCloseToCloseFaces(int face) { TagCloseToCloseFaces(face, 0, 1); }
    // Every untagged face in the plane of the given face, connected or not.
    void TagCoplanarOnlyFaces(int face, int tag);
    void Tag2CoplanarOnlyFaces(int face, int tag);

    // Node pool: one malloc'd block handed out in order; newbie returns
    // null once a request would pass the block's end.
    void newbieInit(int size);
    void *newbie(unsigned int n);
    void newbieKill();

    static int EdgeConfondue(CVector a, CVector b, CVector c, CVector d);
    // 1 when a vertex of this mesh lies within 0.1 of one of other's
    // (calculated positions, after a pre-test on both Box fields).
    int Linked(CObject3D *other);

    // --- Coplanar re-merge (remerge.cpp) ---------------------------------
    // New heap meshes in which every connected region of coplanar faces is
    // traced as closed outlines and triangulated again. The input's
    // geometry is kept; its working fields are overwritten (see remerge.cpp).
    // Careful form: regions per face Tag 0 .. n - 1; null when a region's
    // triangulation failed.
    CObject3D *OptimizeMeshBooleanTag(int n);
    // Quick form: all faces, never null.
    CObject3D *OptimizeMeshBoolean_simple();
    // Welds coincident vertices (ConvertLinear(1.0)) and re-merges the
    // welded copy with the quick form; never null.
    CObject3D *OptimizeMeshBoolean();

    // --- Segment tests (intersect.cpp) -----------------------------------
    // The segment P1-P2 against face f on calculated data (Calc corners,
    // NormCalc): true when it crosses the face's plane inside the face,
    // boundary included; a hit fills HitPoint, HitT and HitNormal. An end
    // on the plane, or a segment in it, gives no hit. Approx widens the
    // edges by SMALLF2 (on the unnormalised side values); Matrix reads the
    // corners from Placed and turns the face's Norm by M's rotation.
    bool IntersectFace(CVector P1, CVector P2, CFace *f);
    bool IntersectFaceApprox(CVector P1, CVector P2, CFace *f);
    bool IntersectFaceMatrix(CVector P1, CVector P2, CFace *f, CMatrix M);
    // The first face in index order crossed by A-B at a point farther from
    // A than C is (HitFace set for every face hit on the way).
    bool IntersectObjet(CVector A, CVector B, CVector C);
    bool IntersectObjetApprox(CVector A, CVector B, CVector C);
    // P lies over face f within SMALLF2; nothing stored.
    bool FaceApprox(CVector P, CFace *f);

    // --- Physics preparation (sphere_partition.cpp) ----------------------
    // World positions, and in the face collision records (FaceCollision)
    // each face's sphere radius, world box and edge-owner flags over a
    // rebuilt welded edge table (Edges).
    void CalculateSphereFaceOnCoef1();
    // A new partition of the rest box into at most 4 x 4 x 4 cells; vertex
    // Cell and face Cell take their cell numbers. The caller owns it.
    struct CSpherePartition *CreateSpherePartition(int level);
    // A new sphere tree filling the inside of the closed mesh, owned by the
    // caller; the mesh is not changed. Its inside tests are a solid tree's
    // and its levels the physics' sphere tree's, so it is defined with the
    // latter (physics/sphere_tree_build.cpp).
    CSphereTree *CalculateSphereTree();

    // --- Bounds, volume and mass (bounds.cpp) ----------------------------
    float CalculateOptimalRadius();
    // The box of the rest positions (Stok). It starts from the first vertex,
    // so a mesh lying wholly beyond start keeps its true extent; a mesh
    // without vertices gets lo = start, hi = -start.
    void RestExtent(CVector &lo, CVector &hi, float start) const;
    float CalculateVolum();
    float CalculateMinimalRadius();
    void CalculateVertexMasses();
    void GravityCenter();
    // A new heap mesh with the vertices grouped by face texture.
    CObject3D *ReArr();

    // --- Texture mapping (mapping.cpp, mapping_painting.cpp) ------------
    // The projections and edits work on the selection: every face when no
    // face has a non-zero Tag2, else the faces whose Tag2 is set (Tag holds
    // it meanwhile). Those that clean up clear Tag, Tag2 (the selection is
    // consumed), vertex Sel and Index afterwards; the edits (turns, mirrors,
    // scales) and MappingBoundsFixed leave Tag and the vertex marks. A zero
    // extent gives coordinate 0.
    // A planar projection per coplanar region, fitted to a rectangle along
    // the first convex-hull edge of the region's outline.
    void PlanarMapping();
    // u from the angle about y (seam-corrected per face); v from the
    // latitude (spherical) or the height range (cylindrical).
    void SphericalMapping();
    void CylindricalMapping();
    // Box projection of the selection: type 0 (x, z), 1 (y, z), 2 (x, y);
    // any other type changes nothing.
    void MappingBoundsFixed(int type);
    // Per vertex along the largest component of its normal, in the box of
    // the selection.
    void PlanarMappingBound();
    // Inside the given box (calculated positions), along its thinnest side.
    void PlanarMappingBoundXYZ(CVector mini, CVector maxi);
    // In the frame of the selection's oriented box.
    void PlanarMappingBoundOrtho();
    // Two-sided box projection along the thinnest side: faces facing that
    // side take the left half of the texture, the others the right half.
    void PlanarMappingBound2();
    // The lightmap groups laid out as cells of one square texture.
    void PlanarMappingBoundPainting();
    void RotateLeftMap();   // (u, v) -> (v, 1 - u)
    void RotateRightMap();  // (u, v) -> (1 - v, u)
    void InvertXMap();
    void InvertYMap();
    void MappingScale(float su, float sv);
    // Every vertex, no selection.
    void ScaleMappingCoordinate(float su, float sv);
    // A new heap mesh in which every region of continuous mapping has
    // vertices of its own.
    CObject3D *ReMeshByMapping();
    // Clears Ref, Tag, Tag2, nT, nT2, nL, Aux of every face and vertex Sel.
    void SetRefTexture();
    void SetTexture(int nt);
    void SetTexture2(int nt);

    // --- Lightmap coordinates (lightmap_coords.cpp) ----------------------
    // Groups the coplanar faces (Tag = group 1 .. G), fits each group a
    // rectangle in its plane and writes Map2 of its vertices. Returns
    // G + 2 entries (new[], the caller deletes them), entry l for group l:
    // origin, the far corners of both sides and the normal, then for flag 1
    // the Map differences of the two sides (18 floats); flag 0 gives 12
    // floats and Map2 inset to the texel centres of a SIZE_LIGHTMAPS tile.
    // Entries 0 and G + 1, and those of groups without a rectangle, are 0.
    float *CalculateLightmapCoordinates(int flag);
    float *CalculateLightmapCoordinates();

    // --- Blending weights (blending.cpp) ---------------------------------
    void SetBlend(int k, char axis);
    void ApplyBlending(int ignored, CMatrix m1, CMatrix m2);

    // --- Stored and sleeping form (stored_form.cpp) ----------------------
    void store(CDataContainer *data);
    // Reads one record into a mesh without geometry. Returns the record
    // tag (1001, or 1002 for 32-bit indices) when read; the tag read when
    // it is neither (nothing else read, mesh unchanged); -1 for a damaged
    // or truncated record (mesh unchanged).
    int read(CDataReader *data);
    int SetForm(int form);
    int sleep() { return SetForm(1); }
    int awake() { return SetForm(0); }
};

// While alive, the flood fills (TagCoplanarFaces and its kin) on mesh o
// share one table of its edges instead of each scanning or sorting them:
// for callers that fill region after region of one mesh. The corners of o
// must not change meanwhile; its tags may.
class FaceFillBatch {
public:
    explicit FaceFillBatch(const CObject3D *o);
    ~FaceFillBatch();
    FaceFillBatch(const FaceFillBatch &) = delete;
    FaceFillBatch &operator=(const FaceFillBatch &) = delete;

private:
    void *state_;
    void *previous_;
};

// Draw used by the horn builders for the random last ring of n = 3;
// rand by default. Callers that need repeatable shapes set their own.
extern int (*HornRandom)();

// Frees a heap mesh and deletes it; o becomes null (a null o is left as it is).
inline void FreeMesh(CObject3D *&o) {
    if (!o) return;
    o->Free();
    delete o;
    o = nullptr;
}

// Widens the box [lo, hi] to the mesh's vertices: their world positions
// (Calc) when `world` is set, else their rest positions (Stok). A null mesh
// or one without vertices leaves the box as it was (mesh/bounds.cpp).
void WidenToVertices(const CObject3D *o, bool world, CVector &lo, CVector &hi);

// Result record of an operation that builds new mesh dst from src: the
// name (or "OBJ") and the object settings that Duplicate2 copies.
void CopyResultSettings(CObject3D *dst, const CObject3D *src);
// Copies src's text block (key names or property text) into dst, always
// NUL-terminated; nothing when src has none.
void CopyTextBlock(CObject3D *dst, const CObject3D *src);
// The plain form of an operation: takes the arrays of heap record o into
// the returned value and deletes o without Free.
CObject3D TakeResult(CObject3D *o);

// Painting grid of side x side bytes (0 free, 1 taken). setTEX takes the
// size x size block (sizes 1, 2, 4) at column x, row y, clipped to the grid;
// seekTEX returns y x 65536 + x of the first free cell of the lattice of
// steps stepx, stepy (rows top to bottom, left to right), -1 when none.
void setTEX(unsigned char *grid, int x, int y, int size, int ignored, int side);
int seekTEX(unsigned char *grid, int stepx, int stepy, int side);

// Index of the first face holding the directed edge q -> p; -1 none.
int EDGEN(CObject3D *obj, int p, int q);

// Per-face normal routines (normals.cpp). Normals point along
// (P2 - P0) x (P1 - P0) whatever corner builds them.
// Unit face normal by the first usable corner (0 when none), added to the
// three vertex normals; the Tag form adds it only to corners of Sel 0.
void FaceNormalePrecalc(CFace *f, CObject3D *obj);
void FaceNormalePrecalcTag(CFace *f, CObject3D *obj);
// Rest normal of face f from the rest positions of its corners, normalised.
void FaceNormalePrecalcBase(CFace *f, CObject3D *obj);
// Unnormalised normal of the calculated positions into the face NormCalc.
void FaceNormalePrecalcBase2(CFace *f, CObject3D *obj);
// Unnormalised rest cross product added to the vertices' NormCalc.
void FaceNormalePrecalc2(CFace f, CObject3D *obj);
// Area-weighted spreading (CalculateNormalsQuick).
void FaceNormalePrecalcXX(CFace &f, CObject3D *obj);
// Unit normal spread to every coincident vertex of non-zero Index.
void FaceNormalePrecalc_allsmoothing(CFace *f, CObject3D *obj);
void FaceNormalePrecalc_allsmoothing_a(CFace *f, CObject3D *obj);

// True when a and b lie closer than SMALLF2.
bool ABClose(CVector &a, CVector &b);

// Index of the first of n ints equal to value; -1 none.
int search_value_in_tab(int *tab, int n, int value);

// Length of the text block as the stored form keeps it: 0 without text,
// strlen with no keys, else the first nKeys names with the NULs between.
int anim_stringlen(CObject3D *obj);

// Byte length of the first n NUL-terminated strings of a text block, NULs
// included, never past size bytes when size > 0.
size_t KeyNamesLength(const char *text, int n, size_t size);
