// Skeleton trees of skinned world objects.
//
// A CTree is a tree of bones (CNode). Every bone has a joint position (its
// pivot), a current pose (Euler angles in degrees, a quaternion, a
// translation and a scale) and 256 keys of each pose channel. The tree turns
// the pose into one palette matrix per bone id; composed for row vectors
// (p' = p M) as
//     translation by -pivot, Euler rotation, quaternion rotation,
//     translation by +pivot, translation by the bone's translation,
//     then the parent's matrix,
// so a tree at rest gives identity matrices and the palette maps rest
// positions to posed positions. The scale channel is stored, keyed and
// interpolated but does not enter the matrix.
//
// Limits: at most SKELETON_MAX_BONES bones (ids 0 to n - 1), at most
// SKELETON_MAX_CHILDREN children per bone in memory and
// SKELETON_STORED_CHILDREN in the stored block.
//
// The stored block (version 1003 written; 0, 1001, 1002 and 1003 read):
//   int32 n, int32 enabled, vector origin, vector second,
//   per bone: pivots, Euler angles, translations, scales (12 n each; not in
//   1001), quaternions (16 n), link records (72 n: child count, parent id or
//   -1, 16 child ids padded with -1),
//   keys per bone: Euler, translation, scale (absent in 1001) and quaternion
//   (256 per bone; 128 in 1001 and 1002),
//   the n bone matrices (64 n).
// All numbers little-endian. A version-1003 block is 32 + 13,512 n bytes.
//
// The process-wide inverse-kinematics tables serve one caller at a time
// (main thread).
#pragma once

#include "core/maths.h"

#include <cstdint>
#include <cstdio>

struct CObject3D;
struct WOX;

enum {
    SKELETON_MAX_BONES = 128,
    SKELETON_MAX_CHILDREN = 32,
    SKELETON_STORED_CHILDREN = 16,
    SKELETON_KEYS = 256,
    SKELETON_OLD_KEYS = 128,
    SKELETON_BLOCK_HEADER = 32,
    SKELETON_BLOCK_BONE = 13512,  // bytes per bone of a version-1003 block
    SKELETON_DEFAULT_BONES = 17,
};

struct CNode {
    int32_t Id;
    CVector Pivot;               // joint position in the object's rest space
    CQuaternion Quaternion;      // applied after the Euler rotation
    CVector Angles;              // Euler angles, degrees, about the pivot
    CVector Scale;               // kept with the pose; not in the matrix
    CVector Translation;         // offset added after the rotation
    // The pose kept by CTree::BackupKey.
    CQuaternion SavedQuaternion;
    CVector SavedAngles;
    CVector SavedScale;
    CVector SavedTranslation;
    // Keys 0 to 255 of each channel.
    CQuaternion QuaternionKeys[SKELETON_KEYS];
    CVector AnglesKeys[SKELETON_KEYS];
    CVector TranslationKeys[SKELETON_KEYS];
    CVector ScaleKeys[SKELETON_KEYS];
    CNode *Parent;               // null for the root
    CNode *Children[SKELETON_MAX_CHILDREN];
    // Approximate box fitted by the scene to the vertices of the bone.
    float Length;
    float Sizes[4];
    CVector Axis;
    int32_t nChildren;
    int32_t PhysicBody;          // kept for the ragdoll code; -1 none

    CNode(CNode *parent, int id);

    // Appends a child; false (nothing changed) when it is already a child
    // or every child slot is used.
    bool Add(CNode *child);
    // Removes a child: the last child moves into its (last) slot.
    void Del(CNode *child);
    void SetId(int id) { Id = id; }
    void SetPivot(float x, float y, float z) { Pivot.Init(x, y, z); }
    void SetEuler(float x, float y, float z) { Angles.Init(x, y, z); }
    void SetTranslate(float x, float y, float z) { Translation.Init(x, y, z); }
    void SetScale(float x, float y, float z) { Scale.Init(x, y, z); }
    void SetQuaternion(CQuaternion q) { Quaternion = q; }
};

// Local matrix of one bone, without its parent: translation by -pivot,
// Euler rotation, quaternion rotation, translation by pivot + translation.
CMatrix BoneLocalMatrix(const CNode *b);

struct CTree {
    CNode *Root = nullptr;
    CMatrix *Palette = nullptr;   // one matrix per bone id
    CMatrix *Matrices = nullptr;  // bone matrices kept with the stored block
    int32_t nMatrices = 0;        // entries of Palette and of Matrices
    CVector Position = {0.0f, 0.0f, 0.0f};  // the object's position at fitting
    CVector Rotation = {0.0f, 0.0f, 0.0f};  // second vector of the block
    int32_t Active = 0;           // 1: the skeleton drives the skinned drawing
    int32_t Link = -1;            // physics deformable setting the bones; -1 none
    int32_t LastKey1 = 0, LastKey2 = 0;
    float LastFraction = 0.0f;

    CTree() = default;
    // Frees the bones and both matrix arrays.
    ~CTree();
    CTree(const CTree &) = delete;
    CTree &operator=(const CTree &) = delete;

    void FreeNode(CNode *b);
    void Free();

    void CalcMatrix(CMatrix parent, CNode *b);
    void MatrixPalette();
    // Every pivot of the subtree becomes pivot m.
    void Apply(CMatrix m, CNode *b);

    // The default 17-bone skeletons; the bones held before are not freed
    // (KeepUnreachedBone).
    void Biped();
    void Quadriped();
    void FitAndWeights(CObject3D *) {}

    void Scale(CNode *b, float sx, float sy, float sz);
    void Scale(float sx, float sy, float sz) { Scale(Root, sx, sy, sz); }
    void Translate(CNode *b, float dx, float dy, float dz);
    void Translate(float dx, float dy, float dz) { Translate(Root, dx, dy, dz); }
    void GetScale_x(CNode *b, float *v);
    void GetScale_y(CNode *b, float *v);
    void GetScale_z(CNode *b, float *v);
    void GetMin_x(CNode *b, float *v);
    void GetMin_y(CNode *b, float *v);
    void GetMin_z(CNode *b, float *v);
    void GetMax_x(CNode *b, float *v);
    void GetMax_y(CNode *b, float *v);
    void GetMax_z(CNode *b, float *v);
    void GetNbEntries(CNode *b, int *n);
    void GetNodeById(CNode *b, CNode **out, int id);

    void Reset(CNode *b);
    // Bakes the current pose into the pivots (the palette must be current).
    void Fix(CNode *b);
    void AddLengthBonesAfterNode(CNode *b, float length);

    void CleanKey(int k);
    void StoreKey(int k);
    void ReadKey(int k);
    void BackupKey();
    void RestoreKey();
    void InterpolateKeys(int k1, int k2, float t);

    // Stored block. Save and Store write version 1003 (a tree that does not
    // fit the block, more than 128 bones, more than 16 children or missing
    // ids, is written as an empty block of 32 bytes). Load and Read build
    // the bones from a block, refusing (empty tree, false, a message on
    // stderr) a block that is short, has more than 128 bones, a child count
    // above 16, ids outside 0 to n - 1 or a bone listed as a child by two
    // bones. Load's root is the last bone whose parent is -1 (none when no
    // bone has one), Read's is bone 0; bones outside the root's tree are
    // kept alive (KeepUnreachedBone). Both return enabled == 1.
    int StoredSize();
    void Save(FILE *file);
    // Reads through the scene byte source (Myfread: the memory image when
    // one is set, else the file).
    bool Load(FILE *file, int version);
    // Writes into a buffer of at least StoredSize() bytes; returns the count.
    int Store(char *buffer);
    // Reads a version-1003 block of `size` bytes at buffer; bone 0 is the
    // root.
    bool Read(char *buffer, int size);

    // Allocates n identity matrices in Palette and in Matrices.
    void AllocMatrices(int n);
};

// Keeps a bone (with the bones below it) that no walk from a tree's root
// reaches any more, for the life of the process: parent links and chains
// may still name it.
void KeepUnreachedBone(CNode *b);

void memread(void *dst, int size, int count, char *buffer, int *pos);
void memwrite(void *src, int size, int count, char *buffer, int *pos);

// Inverse kinematics over one chain of bones: entry 0 is the chosen bone,
// each next entry its parent, the last the root (at most 127 entries).
extern CNode *_listnode[SKELETON_MAX_BONES];
extern int _nlist;
extern CMatrix _Ms[SKELETON_MAX_BONES];
extern CVector _positions[SKELETON_MAX_BONES];
extern float _lengths[SKELETON_MAX_BONES];

// Fills _listnode and _nlist with the chain from bone id up to the root;
// false, tables unchanged, when no bone has that id.
bool BuildChain(CTree *tree, int id);
// World matrices, joint positions and segment lengths of the chain.
void CalcMatricesAndLengths();
// Turns the joints between bone id and the root so that the bone moves
// towards its joint position plus (-8x, 8y, -8z), or (-x, y, -z) NoScale.
void DoInverseCinematic(CTree *tree, int id, float x, float y, float z);
void DoInverseCinematicNoScale(CTree *tree, int id, float x, float y, float z);
int sign(int a);
int sign(float x);

// Gives the scene's current world object a default skeleton fitted to its
// mesh, unless it has one already.
void NewBiped(WOX *scene);
void NewQuadriped(WOX *scene);
void NewBiped();
void NewQuadriped();
