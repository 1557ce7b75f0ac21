// BASIC3D: an imported 3D model held in memory. A map of meshes by int key
// (each with its own CObject3D geometry, a parent link, a rest transform,
// frame keys and the matrices of the last pose), a list of materials, a list
// of textures and a list of limbs.
//
// The record and its plain list work (look-ups, release, the two fill
// routines of the text importers) live here, beside the mesh record, so
// that the importers of this folder can fill a model. The model files, the
// posing, the exports and the preparation for drawing are the animation
// library's (anim/model_*.cpp): their members are declared here and defined
// there.
//
// Ownership: the model owns every mesh geometry, every name and every key;
// BASIC3D::Free releases all of them (the destructor calls it). Geometry
// and names use new/malloc as the comments say.
#pragma once

#include "core/cmap.h"
#include "core/maths.h"
#include "mesh/object3d.h"

#include <cstdint>

struct C3DAPIBASE;
struct CVertexBuffer;

// Intrusive doubly linked list with a walk position and a cached look-up
// index (-1 none), as the model keeps its materials, textures and limbs.
template <class T>
struct BASIC3D_List {
    T *Head = nullptr;
    T *Tail = nullptr;
    T *Walk = nullptr;
    int32_t Count = 0;
    int32_t CachedIndex = -1;
    T *Cached = nullptr;

    void Append(T *e) {
        e->next = nullptr;
        e->prev = Tail;
        if (Tail) Tail->next = e;
        else Head = e;
        Tail = e;
        Count++;
        CachedIndex = -1;
        Cached = nullptr;
    }
    // Element at position i (0 first), or null.
    T *At(int i) {
        if (i < 0 || i >= Count) return nullptr;
        T *e = Head;
        for (int k = 0; e && k < i; k++) e = e->next;
        Walk = e;
        return e;
    }
    // Deletes every element.
    void Clear() {
        T *e = Head;
        while (e) {
            T *n = e->next;
            delete e;
            e = n;
        }
        Head = Tail = Walk = Cached = nullptr;
        Count = 0;
        CachedIndex = -1;
    }
};

// One frame key of a mesh: an optional rotation and an optional position.
struct BASIC3D_Key {
    CQuaternion *Rotation = nullptr;  // new, or null
    CVector *Position = nullptr;      // new, or null
    int32_t Frame = 0;
    BASIC3D_Key *next = nullptr;
    BASIC3D_Key *prev = nullptr;
    ~BASIC3D_Key() {
        delete Rotation;
        delete Position;
    }
};

// Material record: the 52 bytes of a "MAT_" chunk and the list links.
struct BASIC3D_Material {
    int32_t Id = 0;
    int32_t Texture = -1;   // position of a texture record in the list, -1 none
    int32_t Texture2 = -1;  // second texture, -1 none
    int32_t Spare = 0;
    float Ambient[3] = {0, 0, 0};
    float Diffuse[3] = {1, 1, 1};
    float Specular[3] = {1, 1, 1};
    BASIC3D_Material *next = nullptr;
    BASIC3D_Material *prev = nullptr;
};

// Texture record: id, file name (malloc'd) and how the texture is made.
struct BASIC3D_Texture {
    int32_t Id = 0;
    char *Name = nullptr;
    int32_t RenderTexture = -1;  // renderer number, set by DoStuffs
    uint8_t Alpha = 0;           // the image had alpha, set by DoStuffs
    int32_t Param1 = 8, Param2 = 8;
    float Rect[4] = {0, 0, 1, 1};
    CMatrix Matrix;              // texture-coordinate matrix, row-major
    BASIC3D_Texture *next = nullptr;
    BASIC3D_Texture *prev = nullptr;
    BASIC3D_Texture() { Matrix.Id(); }
    ~BASIC3D_Texture();
};

// Key list of a limb channel.
struct BASIC3D_KeyList {
    BASIC3D_Key *Head = nullptr;
    BASIC3D_Key *Tail = nullptr;
    int32_t Count = 0;
    int32_t CachedIndex = -1;
    void Clear();
};

// A bone of the importers that provide them: nine channel groups of 32
// key lists each.
struct BASIC3D_Limb {
    char Name[128] = {0};
    BASIC3D_KeyList Channels[9][32];
    BASIC3D_Limb *next = nullptr;
    BASIC3D_Limb *prev = nullptr;
    ~BASIC3D_Limb();
};

// A mesh's reference to a limb of the model (not owned).
struct BASIC3D_LimbRef {
    BASIC3D_Limb *Limb = nullptr;
    BASIC3D_LimbRef *next = nullptr;
    BASIC3D_LimbRef *prev = nullptr;
};

struct BASIC3D_Cluster {
    char Name[128] = {0};
    BASIC3D_Cluster *next = nullptr;
    BASIC3D_Cluster *prev = nullptr;
};

// Mesh flags.
enum {
    BASIC3D_PIVOT = 0x2,    // turns about its pivot rotation
    BASIC3D_SKINNED = 0x4,  // geometry carries an influence table
    BASIC3D_NOGEOM = 0x8,   // no geometry
};

struct BASIC3D_Mesh {
    char *Name = nullptr;            // malloc'd, or null
    int32_t Flags = 0;
    int32_t Parent = -1;             // parent mesh key; -1 and 0 none
    CObject3D *Geometry = nullptr;   // new, or null
    CVertexBuffer *VB = nullptr;
    CVertexBuffer *VB2 = nullptr;
    BASIC3D_KeyList Keys;            // frame keys in list order
    void *SpareArray = nullptr;      // malloc'd, released by Free
    int32_t SpareCount = 0;
    // Matrices of the last pose (ComputeFrame).
    CMatrix KeyMatrix, KeyRotation, Draw, DrawRotation, PivotTranslation, PivotRotation;
    CMatrix RestLocal, RestRotation, RestWorld, World, WorldRotation, RootKey;
    CVector Translation, Scale;
    CQuaternion Rotation;
    CVector PivotT, PivotS;
    CQuaternion PivotR;
    int32_t Info1 = 0, Info2 = 0;
    int32_t Level = 0;
    int32_t KeyNameLength = 0, VertexKeyCount = 0;
    uint8_t SecondTexture = 0;
    BASIC3D_List<BASIC3D_LimbRef> Limbs;
    BASIC3D_List<BASIC3D_Cluster> Clusters;
    CVector Spare[4];

    BASIC3D_Mesh();
    BASIC3D_Mesh(const BASIC3D_Mesh &) = delete;
    BASIC3D_Mesh &operator=(const BASIC3D_Mesh &) = delete;

    // Reads a node header from BASIC3DREAD (anim/model_file.cpp); false when
    // the stream ends inside it or a string has no terminator.
    bool Affect();
    // Fills the keys between given keys (anim/model_frame.cpp).
    void SetKeys();
    // The key of a frame number, or null.
    BASIC3D_Key *GetKey(int frame);
    // Appends an empty key of that frame.
    BASIC3D_Key *AddKey(int frame);
    BASIC3D_Cluster *GetCluster(const char *name);
    BASIC3D_LimbRef *GetLimb(const char *name);
    // Releases the geometry (with its oriented-box and sphere trees).
    void FreeGeometry();
    // Replaces the name with a malloc'd copy of name.
    void SetName(const char *name);
};

class BASIC3D {
public:
    uint8_t Smoothing = 0;
    C3DAPIBASE *Renderer = nullptr;
    BASIC3D_List<BASIC3D_Material> Materials;
    BASIC3D_List<BASIC3D_Texture> Textures;
    CMap<int, BASIC3D_Mesh> Meshes;
    BASIC3D_List<BASIC3D_Limb> Limbs;
    int32_t Info[3] = {0, 0, 0};
    int32_t WhiteTexture = 0;
    uint8_t Options[3] = {1, 1, 1};
    char GroupName[640] = {0};
    int32_t SpareWord = 0;

    BASIC3D() = default;
    ~BASIC3D() { Free(); }
    BASIC3D(const BASIC3D &) = delete;
    BASIC3D &operator=(const BASIC3D &) = delete;

    void ToggleSmoothing() { Smoothing = Smoothing ? 0 : 1; }
    void ToggleSmoothing(bool on) { Smoothing = on ? 1 : 0; }
    void SetFlag(int i, int v) {
        if (i >= 0 && i < 3) Options[i] = (uint8_t)v;
    }

    // Look-ups: the first mesh (limb) of that name, the last material
    // (texture) of that id; null when none.
    BASIC3D_Mesh *GetMesh(const char *name);
    BASIC3D_Material *GetMaterial(int id);
    BASIC3D_Texture *GetTexture(int id);
    BASIC3D_Limb *GetLimb(const char *name);
    BASIC3D_Mesh *GetMeshFromLimb(const char *name);
    // The mesh of a key, or null (the map is not grown).
    BASIC3D_Mesh *FindMesh(int key) { return Meshes.Find(key); }

    // Releases everything the model holds except the renderer textures.
    void Free();

    // --- Model files (anim/model_file.cpp) -------------------------------
    // Reads a model file: "3Dv1.0", "B!" or the chunked "XXX3Dv1.1" form.
    // Returns 1 when the file was read whole, 0 when it could not be opened
    // or was refused (a damaged chunk ends the reading: what was read
    // before it stays in the model).
    int Load(const char *path);
    int LoadBASIC3D(const char *path);
    // Writes the chunked form; flags 0x4 leaves out the meshes, textures and
    // materials, 0x2 the vertex keys, 0x1 packs quickly. 1 when written.
    int Save(const char *path, int flags);
    int Save(const char *path) { return Save(path, 0); }

    // --- Exports (anim/model_export.cpp) ---------------------------------
    // Save3DS and SaveX: 1 when written; Save3DS refuses a mesh over 65,535
    // vertices or faces. SaveASC: 0 when the file cannot be created, else
    // the result of closing it (0 once written).
    int Save3DS(const char *path);
    int SaveASC(const char *path);
    int SaveX(const char *path);

    // --- Posing (anim/model_frame.cpp) -----------------------------------
    void SetKeyframer();
    void ComputeFrame(int n, float t);

    // --- Drawing preparation (anim/model_prepare.cpp) --------------------
    void DoStuffs(int n, const char *folder);
    void DoStuffs(const char *group, const char *folder);
    void UndoStuffs();
    void CalculateVertexBuffers(unsigned flags);
    void UpdateVertexBuffers();
    void FreeVertexBuffers();
};

// The model of the edit commands IMPORT3D and LOADBANK.
extern BASIC3D ActualBASIC3D;

// Stores a Duplicate2 copy of mesh, moved by m (normals by m without its
// translation), as the model's mesh of that key (replacing what the key
// held), named name, flags 1, rest transform identity. The caller keeps mesh.
void ADD2BASIC3D(BASIC3D *model, int key, const char *name, CObject3D *mesh, CMatrix m);
// Appends a material record (id, texture position id, no second texture)
// and a texture record of the file name.
void ADD2BASIC3DMATERIAL(BASIC3D *model, int id, const char *file);
