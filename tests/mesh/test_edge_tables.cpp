// Edge tables: distinct undirected edges, keyed edges and directed border
// tables.
#include "mesh/edge_tables.h"

#include <gtest/gtest.h>

namespace {

TEST(EdgeTables, UndirectedDistinctEdges) {
    EdgeList l;
    l.Init(8);
    EXPECT_EQ(l.WitchEdge(1, 2), -1);
    EXPECT_EQ(l.iAddEdge(1, 2), 0);
    l.AddEdge(2, 1);  // present in reverse
    EXPECT_EQ(l.nList, 1);
    l.AddEdge(0, 3);  // same key 3, different vertices
    EXPECT_EQ(l.nList, 2);
    EXPECT_EQ(l.WitchEdge(3, 0), 1);
    EXPECT_EQ(l.WitchEdgeStrict(3, 0), -1);
    EXPECT_EQ(l.iAddEdge(2, 1), -1);
    l.AddEdge(4, 5);
    l.AddEdge(5, 6);
    l.AddEdge(6, 7);
    EXPECT_EQ(l.iAddEdge(7, 6), -5);
    l.AddEdge_(3, 0);
    EXPECT_EQ(l.List[1].flag, 1);
    EXPECT_EQ(l.nList, 5);
    EXPECT_EQ(l.Next(0), -1);  // its only edge is flagged
    EXPECT_EQ(l.Next(5), 3);
    EXPECT_EQ(l.WitchEdge2(1, 1, 2), -1);
    l.Del(0);
    EXPECT_EQ(l.List[0].a, 0);
    EXPECT_EQ(l.nList, 4);
}

TEST(EdgeTables, DeleteDoubleEdgesOnePairPerCall) {
    EdgeList l;
    l.Init(4);
    l.AddEdge2(1, 2);
    l.AddEdge2(3, 4);
    l.AddEdge2(2, 1);
    l.AddEdge2(4, 3);
    l.DelDoubleEdges();
    ASSERT_EQ(l.nList, 2);
    EXPECT_EQ(l.List[0].a, 3);
    EXPECT_EQ(l.List[1].a, 4);
}

TEST(EdgeTables, KeyedEdges) {
    EdgeList2 l;
    l.Init(4);
    l.AddEdge(1, 2);
    l.AddEdge(2, 1);
    l.AddEdge(2, 3);
    EXPECT_EQ(l.nList, 2);
    EXPECT_EQ(l.WitchEdge(3, 2), 1);
    EXPECT_EQ(l.List[1].key, 2u * 65536u + 3u);
}

TEST(EdgeTables, DirectedBorderOfTwoTriangles) {
    EdgeListD d;
    d.Init(6);
    // (0,1,2) and (0,2,3) share 0-2, wound consistently.
    const int t[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (auto &f : t) {
        d.AddEdge(f[0], f[1]);
        d.AddEdge(f[1], f[2]);
        d.AddEdge(f[2], f[0]);
    }
    ASSERT_EQ(d.nList, 4);
    ASSERT_EQ(d.nDeleted, 1);
    EXPECT_EQ(d.Deleted[0].a, 2);
    EXPECT_EQ(d.Deleted[0].b, 0);
    EXPECT_EQ(d.QuelEdgeD(0, 2), 0);
    EXPECT_EQ(d.QuelEdge0(0, 1), 0);
    EXPECT_EQ(d.QuelEdge(1, 0), 0);
    // Walk: Next2 takes an edge at v and returns its other end.
    EXPECT_EQ(d.Next2(1), 0);
    EXPECT_EQ(d.List[0].flag, 1);
    EXPECT_EQ(d.Next2(1), 2);
    EXPECT_EQ(d.Next2(1), -1);
    EXPECT_EQ(d.Suivant(2), 2);  // entry 2->3
    d.Free();
    EXPECT_EQ(d.List, nullptr);
    EXPECT_EQ(d.nList, 0);
}

TEST(EdgeTables, RepeatedDirectedEdgeRemovedOnce) {
    EdgeListD d;
    d.Init(4);
    d.AddEdge(3, 5);
    d.AddEdge(3, 5);
    d.AddEdge(5, 3);
    EXPECT_EQ(d.nList, 1);
    EXPECT_EQ(d.nDeleted, 1);
    d.AddEdge3(5, 3);  // present in reverse: not added
    d.AddEdge2(3, 5);  // its reverse is absent: added
    EXPECT_EQ(d.nList, 2);
    int cls[6] = {0, 0, 0, 9, 0, 9};
    EXPECT_EQ(d.Next2(5, cls), 5);  // 3 shares 5's class: entry 3->5 gives 5
    d.Free();
}

TEST(EdgeTables, WordCopy) {
    int32_t src[2] = {7, 8}, dst[2] = {0, 0};
    memcopy(dst, src, 7);
    EXPECT_EQ(dst[0], 7);
    EXPECT_EQ(dst[1], 0);
}

} // namespace
