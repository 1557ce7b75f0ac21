// Editing of the temporary skeleton nodes of a world object.
#include "frame/temp_nodes.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "scene/edit_selection.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "tests/app/eigen_quaternion.h"

#include <gtest/gtest.h>

namespace {

// World object 0 of the main scene with `count` temporary nodes (ids 0 to
// count - 1) and six vertices bound to nodes (v mod count, (v + 1) mod
// count) with four weights.
class TempNodes : public ::testing::Test {
protected:
    CObject3D *o = nullptr;
    int count = 0;

    void Make(int n) {
        count = n;
        o = new CObject3D;
        o->Init(6, 0);
        for (int v = 0; v < 6; v++) {
            // With three nodes the pairs run (0, 1), (1, 2), (2, 0) and repeat from vertex 3, so
            // each node is named in both bone places.
            o->Vertices[v].Bones[0] = (uint8_t)(v % n);
            o->Vertices[v].Bones[1] = (uint8_t)((v + 1) % n);
            // 7 and 8 lie outside the tables built here, which hold at most five nodes, so they
            // act as markers: they turn to 0 once the object is brought to two bones and stay when
            // a call leaves it alone.
            o->Vertices[v].Bones[2] = 7;
            o->Vertices[v].Bones[3] = 8;
            for (int k = 0; k < 4; k++) o->Vertices[v].Weights[k] = 0.25f;
        }
        Scene.objects[0] = o;
        Scene.nbObjects = 1;
        for (int i = 0; i < n; i++) Scene.NodeBuffers[0][i] = new CNode(nullptr, i);
        Scene.WorldObjectKeyCount[0] = (int16_t)n;
    }
    CNode *Node(int i) { return Scene.NodeBuffers[0][i]; }
    void Link(int parent, int child) {
        Node(parent)->Add(Node(child));
        Node(child)->Parent = Node(parent);
    }
    void TearDown() override {
        // The whole table is walked instead of the first count entries, because deleteNode shrinks
        // and reorders it; deleting a null entry does nothing, and a node already deleted has left
        // no entry behind.
        for (int i = 0; i < WOX_MAX_NODES; i++) {
            delete Scene.NodeBuffers[0][i];
            Scene.NodeBuffers[0][i] = nullptr;
        }
        Scene.WorldObjectKeyCount[0] = 0;
        // Stays null in tests that do not call Make, such as the link table one.
        if (o) {
            o->Free();
            delete o;
        }
        Scene.objects[0] = nullptr;
        Scene.nbObjects = 0;
        Scene.nLinks = 0;
        delete Scene.skeletons[0];
        Scene.skeletons[0] = nullptr;
    }
};

// Works on the link table alone, without Make. Parent 4 stands in records 0 and 2 and the answer
// is 2, so the later record wins; a parent with no record gives -1.
TEST_F(TempNodes, HasChildsGivesTheLastRecordOfTheParent) {
    Scene.nLinks = 3;
    Scene.LinkTable[0].parent = 4;
    Scene.LinkTable[1].parent = 2;
    Scene.LinkTable[2].parent = 4;
    EXPECT_EQ(HasChilds(4), 2);
    EXPECT_EQ(HasChilds(2), 1);
    EXPECT_EQ(HasChilds(5), -1);
}

TEST_F(TempNodes, DeleteLastEntryChangesNoVertex) {
    Make(3);
    uint8_t before[6][2];
    for (int v = 0; v < 6; v++) before[v][0] = o->Vertices[v].Bones[0], before[v][1] = o->Vertices[v].Bones[1];
    // Node 2 sits in the last entry, so nothing has to move into the gap and no index needs
    // rewriting.
    EXPECT_EQ(deleteNode(0, Node(2)), 1);
    EXPECT_EQ(Scene.WorldObjectKeyCount[0], 2);
    EXPECT_EQ(Node(2), nullptr);
    for (int v = 0; v < 6; v++) {
        EXPECT_EQ(o->Vertices[v].Bones[0], before[v][0]);
        EXPECT_EQ(o->Vertices[v].Bones[1], before[v][1]);
    }
}

TEST_F(TempNodes, DeleteFirstEntryMovesTheLastOneIntoIt) {
    Make(3);
    Link(0, 1);
    Link(1, 2);
    CNode *last = Node(2);
    EXPECT_EQ(deleteNode(0, Node(0)), 1);
    EXPECT_EQ(Scene.WorldObjectKeyCount[0], 2);
    EXPECT_EQ(Node(0), last);
    EXPECT_EQ(last->Id, 0);
    EXPECT_EQ(Node(2), nullptr);
    for (int v = 0; v < 6; v++)
        for (int b = 0; b < 2; b++) EXPECT_LT(o->Vertices[v].Bones[b], 2) << v;
    // Vertex 2 named node 2 (moved to 0); vertex 1 named nodes 1 and 2.
    EXPECT_EQ(o->Vertices[2].Bones[0], 0);
    EXPECT_EQ(o->Vertices[1].Bones[1], 0);
    EXPECT_EQ(o->Vertices[1].Bones[0], 1);
    // A node absent from the table, or an empty table, changes nothing.
    CNode stranger(nullptr, 9);
    // This node lives on the stack, so the call must refuse it before any delete; the unchanged
    // count shows the table was left alone.
    EXPECT_EQ(deleteNode(0, &stranger), 0);
    EXPECT_EQ(Scene.WorldObjectKeyCount[0], 2);
}

TEST_F(TempNodes, FormatAndReplaceTouchOnlyTheirBytes) {
    Make(3);
    EXPECT_EQ(FormatIndicesAndWeights(0), o);
    for (int v = 0; v < 6; v++) {
        EXPECT_EQ(o->Vertices[v].Bones[2], 0);
        EXPECT_EQ(o->Vertices[v].Bones[3], 0);
        EXPECT_EQ(o->Vertices[v].Weights[2], 0.0f);
        // Weight 1 stays 0.25: dropping the last two influences does not scale the rest up to a
        // sum of 1.
        EXPECT_EQ(o->Vertices[v].Weights[1], 0.25f);
    }
    // The arguments run object, old index, new index: vertex 0 goes from (0, 1) to (0, 2).
    ReplaceNodingIndex(0, 1, 2);
    for (int v = 0; v < 6; v++) {
        EXPECT_NE(o->Vertices[v].Bones[0], 1);
        EXPECT_NE(o->Vertices[v].Bones[1], 1);
    }
    EXPECT_EQ(FormatIndicesAndWeights(5), nullptr);
}

TEST_F(TempNodes, RecursReplaceRebindsTheSubtree) {
    Make(4);
    Link(0, 1);
    Link(1, 2);
    Link(1, 3);
    // Index 0 replaces every reference to node 1 and its descendants 2 and 3, so vertex 1 goes
    // from (1, 2) to (0, 0). The descendants get Id -1 while the start node keeps its own.
    RecursReplaceNodingNode(0, 0, Node(1));
    for (int v = 0; v < 6; v++)
        for (int b = 0; b < 2; b++) EXPECT_EQ(o->Vertices[v].Bones[b], 0);
    EXPECT_EQ(Node(1)->Id, 1);
    EXPECT_EQ(Node(2)->Id, -1);
    EXPECT_EQ(Node(3)->Id, -1);
}

TEST_F(TempNodes, OptimizeDirectChildMergesKeysOnly) {
    Make(3);
    Link(0, 1);
    Link(1, 2);
    CNode *top = Node(1), *bottom = Node(2);
    // A quaternion product depends on the order of its factors, but its scalar part does not, so
    // x, y and z are what pin down top times bottom.
    const float qa[4] = {0.8f, 0.2f, -0.4f, 0.4f}, qb[4] = {0.6f, -0.3f, 0.5f, 0.55f};
    top->QuaternionKeys[5].Init(qa[0], qa[1], qa[2], qa[3]);
    bottom->QuaternionKeys[5].Init(qb[0], qb[1], qb[2], qb[3]);
    top->TranslationKeys[5].Init(1, 2, 3);
    bottom->TranslationKeys[5].Init(0.5f, 0.5f, 0.5f);
    OptimizeNode(0, top, bottom);
    EXPECT_EQ(Scene.WorldObjectKeyCount[0], 3);
    EXPECT_EQ(top->nChildren, 1);
    EXPECT_EQ(top->Children[0], bottom);
    float want[4];
    EigenQuaternionProduct(qa, qb, want);
    const CQuaternion &q = top->QuaternionKeys[5];
    EXPECT_NEAR(q.s, want[0], 1e-6f);
    EXPECT_NEAR(q.x, want[1], 1e-6f);
    EXPECT_NEAR(q.y, want[2], 1e-6f);
    EXPECT_NEAR(q.z, want[3], 1e-6f);
    EXPECT_FLOAT_EQ(top->TranslationKeys[5].z, 3.5f);
    for (int v = 0; v < 6; v++) EXPECT_EQ(o->Vertices[v].Bones[3], 0);
}

TEST_F(TempNodes, OptimizeCollapsesASingleChildChain) {
    // 0 -> 1 -> 2 -> 3: collapsing from 1 down to 3 removes node 2.
    Make(4);
    Link(0, 1);
    Link(1, 2);
    Link(2, 3);
    CNode *top = Node(1), *bottom = Node(3);
    const float qa[4] = {0.5f, 0.5f, 0.5f, 0.5f}, qb[4] = {0.9f, 0.1f, 0.3f, -0.3f};
    top->QuaternionKeys[0].Init(qa[0], qa[1], qa[2], qa[3]);
    // The node to be removed gets the second key, so the product wanted below is top's rotation
    // times that of node 2.
    Node(2)->QuaternionKeys[0].Init(qb[0], qb[1], qb[2], qb[3]);
    OptimizeNode(0, top, bottom);
    EXPECT_EQ(Scene.WorldObjectKeyCount[0], 3);
    EXPECT_EQ(top->Children[0], bottom);
    EXPECT_EQ(bottom->Parent, top);
    float want[4];
    EigenQuaternionProduct(qa, qb, want);
    EXPECT_NEAR(top->QuaternionKeys[0].s, want[0], 1e-6f);
    EXPECT_NEAR(top->QuaternionKeys[0].y, want[2], 1e-6f);
    // Node 3 moved into entry 2 with its new id; no vertex names entry 3.
    EXPECT_EQ(Node(2), bottom);
    EXPECT_EQ(bottom->Id, 2);
    for (int v = 0; v < 6; v++)
        for (int b = 0; b < 2; b++) EXPECT_LT(o->Vertices[v].Bones[b], 3);
}

TEST_F(TempNodes, OptimizeStopsAtABranch) {
    Make(5);
    Link(0, 1);
    Link(1, 2);
    Link(2, 3);
    Link(2, 4);
    // Node 2 has two children, so folding it into node 1 would drag node 4 along; the call gives
    // up with count, links and bones as they were.
    OptimizeNode(0, Node(1), Node(3));
    EXPECT_EQ(Scene.WorldObjectKeyCount[0], 5);
    EXPECT_EQ(Node(1)->Children[0], Node(2));
    EXPECT_EQ(o->Vertices[0].Bones[2], 7);  // not brought to two bones
}

TEST_F(TempNodes, SelectionIsNoneWithASkeletonOrInAddedMode) {
    Make(2);
    Scene.firstSelectedWorldObject = 0;
    Scene.skeletons[0] = new CTree;
    EXPECT_EQ(TestSelectionTempNode(), -1);
    delete Scene.skeletons[0];
    Scene.skeletons[0] = nullptr;
    TOGGLE_ADDED = 1;
    EXPECT_EQ(TestSelectionTempNode(), -1);
    // Cleared again because this global outlives the fixture; it also leaves the object number, 3
    // with only one object registered, as the cause of the next -1.
    TOGGLE_ADDED = 0;
    Scene.firstSelectedWorldObject = 3;
    EXPECT_EQ(TestSelectionTempNode(), -1);
    EXPECT_EQ(SelectionTempNode(), 0);
}

TEST_F(TempNodes, CopyDataNodeLeavesIdentityFields) {
    Make(2);
    CNode *a = Node(0), *b = Node(1);
    b->Pivot.Init(1, 2, 3);
    b->Angles.Init(10, 20, 30);
    b->Quaternion.Init(0, 1, 0, 0);
    b->ScaleKeys[255].Init(2, 2, 2);
    Link(0, 1);
    CopyDataNode(a, b);
    EXPECT_EQ(a->Pivot.y, 2.0f);
    EXPECT_EQ(a->Angles.z, 30.0f);
    EXPECT_EQ(a->Quaternion.x, 1.0f);
    EXPECT_EQ(a->ScaleKeys[255].x, 2.0f);
    // b has Id 1 and no children, so 0 and 1 here show that a kept its own number and links.
    EXPECT_EQ(a->Id, 0);
    EXPECT_EQ(a->nChildren, 1);
}

}  // namespace
