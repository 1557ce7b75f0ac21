// CBSPLight: the shadow trees of one light, for the baking of static
// lighting. Every Add turns one occluder (its side planes, then its cap,
// each a plane group with its triangles) into one tree of split planes; a
// point is lit when it falls into a lit leaf of every tree.
//
// Point, segment, quad and mesh queries walk a single tree; the trees have
// a stored form; Duplicate makes a shell that shares the owner's trees, so
// that each lightmap worker queries through its own object (queries move
// list cursors, and the mesh passes fill the object's work lists).
//
// The mesh passes (bsp_light_apply.cpp) cut meshes along the trees and mark
// the faces a light reaches with the light's bit; their cutting kernels are
// in bsp_light_cut.cpp.
//
// Threads: nodes are written only while a tree is built; afterwards any
// number of threads read them, each through its own CBSPLight. One object
// is used by one thread at a time.
#pragma once

#include "core/clist.h"
#include "core/maths.h"
#include "mesh/object3d.h"
#include "mesh/triangulation.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct CTriangle;
struct CTriangles;

// Re-merge switch of the light passes, 1 at start. While it is 0 a pass
// keeps the mesh as it was before each tree (the cuts are not used).
extern std::atomic<uint8_t> OPTIMIZE;
// Set to 1 when the re-merge of a light pass fails (the pass then keeps the
// mesh of the previous tree). Never cleared by the passes: their callers
// clear it before a run.
extern std::atomic<uint8_t> TRIANGULARISATION_ERROR;

// The re-merge a light pass runs on each tree's cut mesh, with the number of
// tag values in use: CObject3D::OptimizeMeshBooleanTag at start. Null from
// it means the re-merge failed.
extern CObject3D *(*BspLightRemerge)(CObject3D *mesh, int tagValues);

// Largest tree the stored form writes and reads.
const int BSPLIGHT_MAX_STORED_NODES = 30000;

struct CBSPLightNode {
    uint8_t Type = 0;     // 255 split node, 0 shadowed leaf, 1 lit leaf
    uint8_t Flag = 0;     // low byte of the plane group's Flag (side planes 1, caps 0)
    int16_t Index = 0;    // preorder number, written while the stored form is made
    CBSPLightNode *Front = nullptr;  // signed distance >= -SMALLF
    CBSPLightNode *Back = nullptr;
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;  // unit normal and offset
};

struct CBSPLight {
    int32_t NodeCount = 0;            // counter of NodeIndice
    CBSPLightNode *Root = nullptr;    // tree of Build (not one of Trees)
    CList<CBSPLightNode *> Trees;     // one tree per Add, in order
    int32_t LightObject = -1;         // world object the scene ties to the light
    // Work lists of the mesh passes: empty between calls.
    CList<CVertex> WorkVertices;
    CList<CShortFace> LitFaces;
    CList<CShortFace> ShadowFaces;
    CList<CShortFace> CutResult;
    CList<CShortFace> ToCut;
    int32_t VertexCount = 0;
    CList<CPlane> TreePlanes;         // distinct planes of one tree
    float TesselateValue = 1.0f;
    int32_t Found = 0;                // result of the early-stopping walk
    uint8_t NotOwner = 0;             // 1: the trees belong to another object

    CBSPLight() = default;
    // Releases what Free releases, and the tree of Build.
    ~CBSPLight();
    CBSPLight(const CBSPLight &) = delete;
    CBSPLight &operator=(const CBSPLight &) = delete;

    // --- Building ---------------------------------------------------------
    // One tree from the plane groups (the position is not used), appended to
    // Trees even when null (an empty list).
    void Add(CList<CTriangles> *groups, CVector light);
    void Build(CList<CTriangles> *groups, CVector light);
    // The tree of the groups; null for an empty list. The groups are only
    // read (their cursors move). Runs on an explicit stack.
    CBSPLightNode *BuildNode(CList<CTriangles> *groups, CVector light);

    // --- Queries (allocate nothing) ---------------------------------------
    // 1 when P is lit by every tree (1 with no tree).
    int Lighted(CVector P);
    // 1 when P falls into a lit leaf; 0 for a null node.
    static int RootLight(CBSPLightNode *node, CVector P);
    // 1 when P falls into a shadowed leaf; 1 for a null node.
    static int RootShadow(CBSPLightNode *node, CVector P);
    // Point test that counts either side of every cap plane on the path.
    static int RootExtShadowVolume(CBSPLightNode *node, CVector P);
    static int RootShadowedFace(CBSPLightNode *node, CShortFace *face);
    // 1 when a sample of the quad A-B-C-D is not lit (16 x 16 to 1200 x 1200
    // samples by the quad's size).
    static int RootShadowedQuad(CBSPLightNode *node, CVector A, CVector B, CVector C, CVector D);
    // 1 when a sample along an edge of the mesh's edge table is not lit
    // (calculated positions, brought up to date first).
    static int ObjectInShadow(CBSPLightNode *node, CObject3D *mesh);

    // --- Shells and release -----------------------------------------------
    // This object becomes a shell of the source's trees.
    void Duplicate(CBSPLight *source);
    // Releases the trees (owners only) and every list; an empty owner after.
    void Free();
    static void FreeNode(CBSPLightNode *node);
    // Frees and deletes a tree the scene owns; tree becomes null.
    static void Delete(CBSPLight *&tree);
    void SetTesselateValue(float v) { TesselateValue = v; }

    // --- Stored form ------------------------------------------------------
    // Appends the stored form of Trees. A tree of more than 30,000 nodes, or
    // more than 65,535 trees, cannot be read back: nothing is written and
    // the answer is false.
    bool SaveBsp(CDataContainer *data);
    // Reads a stored form and appends its trees. The bytes are outside
    // input: a truncated form, a tree over 30,000 nodes, a node type other
    // than 255, 0 and 1, a split node without both children (or a leaf with
    // one), a child index not above its parent's or not below the count, or
    // a node reached twice or never, fails the load; the object is then
    // unchanged and the answer false.
    bool LoadBsp(CDataReader *data);
    // Preorder numbering of the subtree into Index, counting in NodeCount.
    void NodeIndice(CBSPLightNode *node);
    // *out := the node of the subtree whose Index is i; unchanged when none.
    static void getNode(CBSPLightNode *node, int i, CBSPLightNode **out);

    // --- Face cutting (bsp_light_cut.cpp) ---------------------------------
    // Appends the subtree's distinct planes (unit normals) to TreePlanes.
    void PlaneList(CBSPLightNode *node);
    // Cuts the first n faces by plane k of TreePlanes, then by each later
    // plane; the cut vertex of an edge is shared by the faces on both sides.
    // The list ends copied into CutResult.
    void CutFacesFast(int k, CList<CShortFace> *faces, int n, float f);
    // Older form: every face of the list rewritten into a new list per
    // plane; the pieces are appended to CutResult.
    void CutFaces(int k, CList<CShortFace> *faces);
    // Found := 1 when a piece of the faces reaches a shadowed leaf.
    void ApplyToFacesGruged(CBSPLightNode *node, CList<CShortFace> *faces);
    // Cuts and sorts the faces down the tree into LitFaces / ShadowFaces.
    void ApplyToFaces(CBSPLightNode *node, CList<CShortFace> *faces);

    // --- Mesh passes (bsp_light_apply.cpp) --------------------------------
    // New heap meshes (the caller owns them) whose faces are cut along the
    // shadows of every tree; a face carries the bit in Tag when the light
    // reaches it. The input's Box and calculated data are rewritten.
    CObject3D *BspApply(CObject3D *mesh, int bit, CVector light);
    CObject3D *BspDirectionnalApply(CObject3D *mesh, int bit, CVector direction);
    CObject3D *RootApply(CBSPLightNode *root, CObject3D *mesh, int bit, CVector light);
    CObject3D *RootApplyDirectionnal(CBSPLightNode *root, CObject3D *mesh, int bit, CVector direction);
    // 1 when some part of the box mesh's surface lies in a shadowed region.
    int TestIfShadows(CObject3D *box, CBSPLightNode *root, CVector unused);
    int TestIfShadowsExt(CObject3D *box, CBSPLightNode *root, CVector unused);
    void ShadowTraitment(CBSPLightNode *node, CList<CShortFace> *faces, float unused, int bit);
    int FaceShadowTraitment(CBSPLightNode *node, CShortFace *face, float unused, int bit);
    // The older pass: every tree in one call, no box test, no re-merge.
    CObject3D *Apply(CObject3D *mesh, int bit, CVector light);

private:
    CObject3D *RootApplyFacing(CBSPLightNode *root, CObject3D *mesh, int bit, CVector v, bool directional);
    CObject3D *PassApply(CObject3D *mesh, int bit, CVector v, bool directional);
    void ClearWork();
    // Signed distances of the work vertices to the plane being cut.
    std::vector<float> WorkDistance;
};

// 1 when some part of the segment P1-P2 reaches a shadowed leaf; 0 for a
// null node.
int __RootShadow(CBSPLightNode *node, CVector P1, CVector P2);

// Appends T, or its pieces cut by the plane, to front or back (threshold
// f x SMALLF). The two group arguments are not read.
void DecoupeTRIANGLE3(float f, CTriangles *unused1, CTriangles *unused2, CTriangle *T, float a, float b, float c,
                      float d, CList<CTriangle> *front, CList<CTriangle> *back);
// 1 when the centroid of T lies above -SMALLF.
int CotePlusTriangle(CTriangle *T, float a, float b, float c, float d);
// Side of B's triangles against A's plane: 1 all in front, 2 none (or B's
// Flag not 0), 3 some.
int TestSurface(CTriangles *A, CTriangles *B);
// 1 when the three indices are pairwise different.
int Valid(CShortFace *face);
