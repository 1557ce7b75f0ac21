// CBSPOrtho: a binary partition of the faces of one mesh by planes
// perpendicular to the coordinate axes, each through the centroid of the
// face corners of its node. It is built once in the mesh's rest coordinates
// and queried through the mesh's current placement (the query points are
// brought back by the inverse of that matrix), so a moving mesh keeps its
// tree. A query returns the faces that may touch a sphere or a five-point
// view volume.
//
// A group tree holds, in its leaves, groups of connected coplanar faces of
// one surface kind (CFaceGROUP) with the outlines of their union; the light
// projection asks it for the groups a light sees (bsp_groups.cpp).
//
// Lists returned by the queries belong to the tree and stay valid until the
// next query writing the same list, or Free. The slot sphere query reads the
// tree and writes only its own slot, so threads may query one tree together
// on different slots; everything else runs on one thread.
#pragma once

#include "core/clist.h"
#include "core/maths.h"
#include "mesh/figure.h"

#include <cstdint>
#include <vector>

struct CObject3D;
struct CVertex;
struct CBSPVolumic;

// Least half-extent along an axis for a split (0.5 at start).
extern float DIM_ORTHOBSP;
// Non-zero: builds split across x and z only (ground-like meshes).
extern int BUILD_ORHOBSP_2D;

// Solid trees attached to a face group as its shadow volumes: a singly
// linked list, each element one CBSPVolumic followed by the next pointer.
struct CVolumeElement;
struct CVolumeList {
    CVolumeElement *First = nullptr;
    CVolumeElement *Last = nullptr;
    CVolumeElement *Cursor = nullptr;
    int32_t Count = 0;
};
// Frees every solid tree of the list (CBSPVolumic::Free), the elements and
// the list record; null is accepted.
void FreeVolumeList(CVolumeList *list);

// One group of connected coplanar faces of the same texture, lightmap and
// earlier tag, with the closed outlines of their union. A group owns its
// three lists.
struct CFaceGROUP {
    CList<int> *Faces = nullptr;        // face indices in mesh order
    CList<CFigure> *Outlines = nullptr; // boundary outlines
    int16_t Number = 0;                 // from 1, unique within one build
    int16_t nT = 0;                     // texture of the first face
    int16_t Aux = 0;                    // first face's Aux minus 1
    int16_t Tag = 0;                    // first face's tag before the build
    CVolumeList *Volumes = nullptr;     // shadow volumes, null until attached

    CFaceGROUP() = default;
    ~CFaceGROUP();
    CFaceGROUP(const CFaceGROUP &) = delete;
    CFaceGROUP &operator=(const CFaceGROUP &) = delete;

    // Frees the shadow volumes only.
    void clean();
};

// dst gets its own copies of src's faces and outlines and src's four
// numbers; dst's Volumes is left as it is.
void CopyGroup(CFaceGROUP *dst, CFaceGROUP *src);

struct CBSPOrthoNode {
    uint8_t Type = 0;  // 1 split node, 2 leaf
    CPlane Plane{};    // split: unit axis vector, d = -(axis . centroid)
    CBSPOrthoNode *Front = nullptr;   // larger coordinates
    CBSPOrthoNode *Back = nullptr;
    CList<int> *FaceList = nullptr;          // leaf faces, each once
    CList<CFaceGROUP> *GroupList = nullptr;  // leaf groups of a group tree
    // The leaf's face indices again, in one block for the queries' walks
    // (made with the leaf; null for an empty leaf).
    int32_t *FaceArray = nullptr;
    int32_t nFaceArray = 0;

    // Frees the shadow volumes of the groups of this node.
    void clean();
    // Fills FaceArray from FaceList.
    void Seal();
};

// One outline edge of a group, as EdgesGroup collects them.
struct EdgeG {
    int32_t V0 = 0, V1 = 0;
    int32_t Count = 0;
    int32_t Point1 = 0;
    int32_t Point2 = 0;
    CFigure *Outline1 = nullptr;
    CFigure *Outline2 = nullptr;
};

const int BSPORTHO_SLOTS = 64;

struct CBSPOrtho {
    CBSPOrthoNode *Root = nullptr;
    CList<int> *Result = nullptr;                    // plain and frustum queries
    CList<int> *Results[BSPORTHO_SLOTS] = {};        // slot sphere queries
    CList<CFaceGROUP> *Groups = nullptr;             // every group of a group tree
    CList<CFaceGROUP *> *GroupResult = nullptr;      // group queries

    CBSPOrtho() = default;
    ~CBSPOrtho() { Free(); }
    CBSPOrtho(const CBSPOrtho &) = delete;
    CBSPOrtho &operator=(const CBSPOrtho &) = delete;
    // Moving hands the tree over; the target's own tree is freed first.
    CBSPOrtho(CBSPOrtho &&other) noexcept { Take(other); }
    CBSPOrtho &operator=(CBSPOrtho &&other) noexcept {
        if (this != &other) {
            Free();
            Take(other);
        }
        return *this;
    }

    // Face tree of every face of the mesh (rest positions through the face
    // pointers, so SetFaces must have run). A previous tree is not freed.
    void Build(int depth, CObject3D *mesh);
    CBSPOrthoNode *BuildNode(int depth, CList<int> *faces, CObject3D *mesh, int axis);
    CBSPOrthoNode *BuildNode2D(int depth, CList<int> *faces, CObject3D *mesh, int axis);

    // Faces that may touch the sphere (world centre, radius) of a mesh
    // placed by the rigid placement; into Result, or Results[slot].
    CList<int> *GetFaceList(CVector centre, float radius, CMatrix placement);
    CList<int> *GetFaceList(CVector centre, float radius, CMatrix placement, int slot);
    // The slot query's faces in the same order, read in place from the
    // slot's working vector (valid until the slot's next query) instead of
    // copied into Results[slot], which keeps its earlier list; null for a
    // slot out of range.
    const std::vector<int> *SlotFaces(CVector centre, float radius, CMatrix placement, int slot);
    void RecursGetFaceList(CBSPOrthoNode *node, CVector centre, float radius);
    void RecursGetFaceList(CBSPOrthoNode *node, CVector centre, float radius, int slot);

    // Faces that may lie in the convex hull of five points (point 0 first,
    // the light's position), into Result.
    CList<int> *FrustumGetFaceList(CVector *points, CMatrix placement);
    void RecursFrustumGetFaceList(CBSPOrthoNode *node, CVector *points);

    // --- Group trees (bsp_groups.cpp) ----------------------------------
    // Groups every face of the mesh and builds the tree over the groups.
    void BuildWithFigures(int depth, CObject3D *mesh);
    // The same over the faces whose Tag is not 0, depth by group count.
    void BuildWithFigures2(int unused, CObject3D *mesh);
    CBSPOrthoNode *BuildNodeWithFigures(int depth, CList<CFaceGROUP> *groups, CObject3D *mesh, int axis);
    CBSPOrthoNode *BuildNodeWithFigures2D(int depth, CList<CFaceGROUP> *groups, CObject3D *mesh, int axis);
    // Groups that may lie in the hull of the five points, each once by Number.
    CList<CFaceGROUP *> *FrustumGetGroupList(CVector *points, CMatrix placement);
    void RecursFrustumGetGroupList(CBSPOrthoNode *node, CVector *points);
    // Every group of Groups.
    CList<CFaceGROUP *> *GetGroupList();

    // Frees the shadow volumes of the groups in every leaf.
    void clean();
    void cleanNode(CBSPOrthoNode *node);
    // Frees everything and empties the tree; harmless when repeated.
    void Free();
    void FreeNode(CBSPOrthoNode *node);

private:
    // Per-list working state of the queries: one stamp per face, so that a
    // query tests "already listed" in constant time and returns the faces
    // in the order a scan of the list would give, and the faces found,
    // copied into the list at the end (its elements are reused from one
    // query to the next). Slot s uses Work[s]; the shared Result the last.
    struct Work {
        std::vector<uint32_t> stamp;
        uint32_t current = 0;
        std::vector<int> found;
        CElement<int> *spare = nullptr;  // list elements kept for later queries
        void Begin();
        // Marks a face as held; false when it was already or is negative.
        bool Mark(int face);
        void Take(int face);
        void Keep(const CList<int> *list);
        void FreeSpare();
    };
    Work work_[BSPORTHO_SLOTS + 1];

    void Take(CBSPOrtho &other);
    static CList<int> *Publish(CList<int> *&list, Work &w);
    void Collect(CBSPOrthoNode *node, const CVector &c, float radius, Work &w);
    template <class Visit>
    void Frustum(CBSPOrthoNode *node, const CVector *p, Visit &visit);
};

// Appends the outline edges of the group to the list, matching edges shared
// with entries already there by position (closer than SMALLF2); returns the
// group's Outlines.
CList<CFigure> *EdgesGroup(CFaceGROUP *group, CList<EdgeG> *edges, CVertex *vertices);
