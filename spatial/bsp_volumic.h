// CBSPVolumic: the solid binary space partition. A tree of splitting
// planes whose leaves are inside or outside a solid region, built from the
// calculated faces of a closed mesh. It answers whether a point, a face or
// a compact face lies inside the solid, cuts arrays of compact faces along
// its planes (bsp_cut.cpp) and carries the mesh booleans (booleans.cpp).
//
// Builds and walks use explicit stacks: a convex mesh gives a chain as deep
// as its face count, and the trees are also built on worker threads.
#pragma once

#include "core/clist.h"
#include "core/maths.h"
#include "spatial/triangles.h"

#include <cstdint>

struct CObject3D;
struct CFace;

// One node of a solid tree.
struct CBSPNode {
    CBSPNode *Left = nullptr;    // front side: plane value above the walk's threshold
    CBSPNode *Right = nullptr;   // back side
    float a = 0, b = 0, c = 0, d = 0;
    // 1 split node (children and plane valid), 2 outside leaf, 3 inside leaf.
    int32_t Type = 0;
};

enum : int32_t { BSP_SPLIT = 1, BSP_OUTSIDE = 2, BSP_INSIDE = 3 };

struct CBSPVolumic {
    CBSPNode *Root = nullptr;       // null for an empty tree
    float Tolerance = 1.0f;         // splitting tolerance factor the booleans give Build

    // Work arrays of the booleans and of the face cutting passes. A pass
    // that needs more room than MaxFacesMap / MaxVerticesMap moves the
    // array into a larger one of the instance's own (records copied, corner
    // pointers of the faces renewed); the caller then reads the arrays back
    // from these fields. An array the caller handed in is never released
    // by the instance; arrays of its own are released by FreeWorkArrays.
    CShortFaceMap *FacesMap = nullptr;
    int32_t nFacesMap = 0;
    int32_t nVerticesMap = 0;
    CShortVertexMap *VerticesMap = nullptr;

    CList<CPlane> Plans;            // distinct planes of the tree (ListePlans)
    uint8_t AllPlanes = 0;          // booleans cut by every plane of Plans
    uint8_t Coplanar = 0;           // Build gathers coplanar faces into one group
    int32_t MaxFacesMap = 0;
    int32_t MaxVerticesMap = 0;
    CVector Center{};               // centroid cached by FaceInside

    uint8_t OwnsFacesMap = 0;       // FacesMap was allocated by the instance
    uint8_t OwnsVerticesMap = 0;    // VerticesMap was allocated by the instance
    // Bound of the passes' growth (0 none): a reservation past it fails
    // and sets Full, and the pass keeps the face whole.
    int64_t BoundFacesMap = 0;
    int64_t BoundVerticesMap = 0;
    uint8_t Full = 0;

    // --- Solid tree (bsp_volumic.cpp) ------------------------------------
    // Builds the tree of a closed mesh from its calculated faces: sign +1
    // makes the region behind the faces inside, -1 outside. Rewrites the
    // mesh's face tags with plane-group numbers. Root is overwritten, not
    // freed.
    void Build(CObject3D *mesh, float sign, float tolerance);
    // The tree of a list of plane groups; null for an empty list. The list
    // stays the caller's.
    CBSPNode *BuildNode(CList<CTriangles> *groups, float tolerance);
    bool Inside(CVector p);
    bool Outside(CVector p);
    bool FaceInside(CBSPNode *start, CFace *face, float tolerance);
    bool ShortFaceInside(CBSPNode *start, CShortFaceMap *face);
    // The walk of FaceInside from Root for n points at once: inside[i] is 1
    // when points[i] ends in an inside leaf with the threshold given
    // (SMALLF x factor for FaceInside), else 0. Center is not touched.
    // With corners (three a point, the centroid's face), a point within
    // the threshold's reach of a plane takes the threshold only when its
    // face's corners all lie within that reach too: the face lies in the
    // plane. A face with a corner beyond it (a thin piece the cut made
    // along the plane, whose crossings lie in it) goes to its centroid's
    // side of the plane itself, the side the cut gave it.
    void PointsInside(const CVector *points, int n, float threshold, uint8_t *inside,
                      const CVector *corners = nullptr) const;
    // Appends the distinct planes of the subtree to Plans (normalised).
    void ListePlans(CBSPNode *start);
    // Empties Plans and frees the tree; the work arrays stay.
    void Free();
    static void FreeNode(CBSPNode *node);

    // --- Face cutting passes (bsp_cut.cpp) -------------------------------
    // Walk FacesMap down the tree from node: faces whose Mask is
    // 2 * depth + side take part; at the end Mask is -1 (inside leaf) or
    // -2 (outside leaf). First call (0, 0, Root, factor) with Mask 0.
    void InOut(int side, int depth, CBSPNode *node, float tolerance);
    void InOutNoMap(int side, int depth, CBSPNode *node, float tolerance);
    // The cut of the booleans: every face of FacesMap walked down the tree
    // from Root as a convex piece, cut in two by each plane it crosses,
    // every piece at its leaf laid out as a fan of faces (Mask -1 inside,
    // -2 elsewhere; Cut 1 on the pieces of a cut face). FacesMap is
    // rewritten with the faces in their source order, each one's pieces
    // together; new corners are appended to VerticesMap.
    void CutConvex(float tolerance);
    // Cut the first count faces by every plane of Plans from position depth
    // on; returns the final count. The corners are those of VerticesMap.
    int CutFacesMap(int depth, CShortFaceMap *faces, int count, float tolerance);
    int CutFaces(int depth, CShortFaceMap *faces, int count, float tolerance);

    // Room for extra faces and corners beyond the counts in use; false when
    // it cannot be had (sizes past the 32-bit counts). Used by the passes.
    bool ReserveFaces(int64_t extra);
    // Corner growth renews the corner pointers of FacesMap's faces and of
    // the first alsoCount faces of also.
    bool ReserveVertices(int64_t extra, CShortFaceMap *also = nullptr, int64_t alsoCount = 0);
    // Arrays of the given capacities owned by the instance (older arrays of
    // its own released first); counts 0.
    void AllocWorkArrays(int32_t faces, int32_t vertices);
    // Releases the work arrays the instance owns; pointers and counts of
    // those arrays reset.
    void FreeWorkArrays();

    // --- Light volumes (light_volumes.cpp) --------------------------------
    // Cones from the light position L through an occluder, as trees whose
    // inside is the cone (calculated positions). Each replaces Root without
    // freeing it. The face cone: three planes through L and the face's
    // edges (the two floats have no effect).
    void BuildVolumeFace(CObject3D *mesh, int face, float unused1, float unused2, CVector L);
    // The cone through the outlines of a face group; sign -1 for outlines
    // that run in their faces' order. Works in arrays of its own, grown as
    // the outlines need.
    void BuildGroupVolume(CObject3D *mesh, struct CFaceGROUP *group, float sign, float factor, CVector L);
    // The tree over a flat triangle array whose zones live in the
    // triangles' Mask; null when no triangle is selected. The first count
    // records are read; the caller's array is not written past count.
    CBSPNode *BuildNode2(CTriangle2 *array, int count, int depth, int side, float factor);
    // The cone through the outline of the faces whose Tag is tag.
    void BuildVolume(CObject3D *mesh, float sign, float factor, CVector L, int tag);
    // The solid tree of the mesh from its rest positions, one group per
    // plane (rewrites the face tags).
    void BuildObjectVolume(CObject3D *mesh, float sign, float factor);

    // --- Booleans (booleans.cpp) -----------------------------------------
    // The faces of A, cut along B where they touch, that lie in B's solid
    // (mode 1) or outside it (other modes); null when nothing is kept.
    CObject3D *Boolean(CObject3D *A, CObject3D *B, int mode, float sign, float threshold);
    // Boolean in two steps, for callers that share the working copies of
    // operands between several booleans: BooleanOperand makes an operand's
    // working copy (a new mesh; null for null), and BooleanOfOperands
    // takes two of them over (releasing them) and gives what Boolean gives:
    // Boolean(A, B, ...) is BooleanOfOperands(BooleanOperand(A),
    // BooleanOperand(B->Ghost ? B->Ghost : B), ...). Copies made by
    // Duplicate2 of a working copy serve as well as the working copy.
    static CObject3D *BooleanOperand(CObject3D *m);
    CObject3D *BooleanOfOperands(CObject3D *A, CObject3D *B, int mode, float sign, float threshold);
    void Boolean2Parts(CObject3D *A, CObject3D *B, int mode, float sign, float threshold,
                       CObject3D **kept, CObject3D **rest);
};

// Classifies or cuts one flat-array triangle by the plane (a, b, c, d) at
// the given depth: its Mask takes the zone code of its side, pieces are
// appended at array[count], count + 1 (count grows by 2) and the side
// counters back and front count the records sent each way. The array needs
// room for two more records.
void DecoupeTRIANGLE_array(CTriangle2 *t, CTriangle2 *array, int *count, int depth, int *back, int *front,
                           float factor, float a, float b, float c, float d);

// Splits one triangle by a plane into front and back pieces.
void DecoupeTRIANGLE(float tolerance, CTriangle *t, float a, float b, float c, float d,
                     CList<CTriangle> *front, CList<CTriangle> *back);
// Box of the Calc positions of a compact face's corners.
void _Box(CShortFaceMap *face, CVector &min, CVector &max);
// Overlap of the box [min, max] with the box spanned by p and q.
bool _BoxBox(CVector min, CVector max, CVector p, CVector q);
// Contact test of the booleans: F and G may touch.
bool CalcFacesCollision(CFace *F, CFace *G);
// The contact pass of the booleans: face Tag 0 on the faces of A and of B
// for which CalcFacesCollision holds, in either order, with some face of
// the other mesh; -1 on the others. Returns whether any pair holds. Needs
// calculated positions and face normals, and the face pointers set.
bool MarkTouchingFaces(CObject3D *A, CObject3D *B);

// Process-wide trees: BSP serves one of the cut workers of the edit
// commands, CP_BSP_SP the cutting-plane tool. One user at a time each.
extern CBSPVolumic BSP;
extern CBSPVolumic CP_BSP_SP;
