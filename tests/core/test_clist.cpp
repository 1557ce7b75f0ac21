// The linked list: walks, indexed access through the cache, insertion and
// removal at every position.
#include "core/clist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Values(CList<int> &l) {
    std::vector<int> v;
    for (int *p = l.GetFirst(); p; p = l.GetNext()) v.push_back(*p);
    // The backward links agree with the forward ones.
    std::vector<int> back;
    for (CElement<int> *e = l.Last; e; e = e->prev) back.insert(back.begin(), e->data);
    EXPECT_EQ(v, back);
    EXPECT_EQ((int)v.size(), l.Length);
    return v;
}

TEST(CList, AppendWalkAndIndex) {
    CList<int> l;
    EXPECT_EQ(l.GetFirst(), nullptr);
    for (int i = 0; i < 5; i++) l.Add(i * 10);
    *l.InsertLast() = 50;
    EXPECT_EQ(Values(l), (std::vector<int>{0, 10, 20, 30, 40, 50}));
    // Sequential, backward and clamped indices.
    for (int i = 0; i < 6; i++) EXPECT_EQ(l[i], i * 10);
    for (int i = 5; i >= 0; i--) EXPECT_EQ(l[i], i * 10);
    EXPECT_EQ(l[-3], 0);
    EXPECT_EQ(l[99], 50);
    EXPECT_EQ(l[2], 20);  // after a clamped index the cache still walks right
}

TEST(CList, DeleteAtEveryPosition) {
    for (int del = -1; del <= 6; del++) {
        CList<int> l;
        for (int i = 0; i < 5; i++) l.Add(i);
        l[3];  // fill the cache
        l.Del(del);
        std::vector<int> want{0, 1, 2, 3, 4};
        if (del < 5) want.erase(want.begin() + (del < 0 ? 0 : del));
        EXPECT_EQ(Values(l), want) << del;
        int probe = 3 < (int)want.size() ? 3 : 0;
        EXPECT_EQ(l[probe], want[probe]) << del;
    }
    CList<int> one;
    one.Add(7);
    one.Del(0);
    EXPECT_EQ(one.First, nullptr);
    EXPECT_EQ(one.Last, nullptr);
    one.Del(0);  // empty: left alone
    EXPECT_EQ(one.Length, 0);
}

TEST(CList, DeleteWhileWalking) {
    CList<int> l;
    for (int i = 0; i < 8; i++) l.Add(i);
    int *p = l.GetFirst();
    while (p) p = (*p % 2 == 0) ? l.DeleteAndGetNext() : l.GetNext();
    EXPECT_EQ(Values(l), (std::vector<int>{1, 3, 5, 7}));
    l.GetFirst();
    while (l.DeleteAndGetNext()) {
    }
    EXPECT_EQ(l.Length, 0);
    EXPECT_EQ(l.First, nullptr);
}

TEST(CList, InsertCurrent) {
    CList<int> l;
    l.Current = nullptr;
    l.InsertCurrent(2);  // empty list: first and last
    l.Current = nullptr;
    l.InsertCurrent(1);  // null cursor: at the front
    l.InsertCurrent(9);  // after the new current
    l.Current = l.Last;
    l.InsertCurrent(3);
    EXPECT_EQ(Values(l), (std::vector<int>{1, 9, 2, 3}));
    EXPECT_EQ(l.Last->data, 3);
}

TEST(CList, SecondCursorWalksInsideFirst) {
    CList<int> l;
    for (int i = 0; i < 3; i++) l.Add(i);
    int pairs = 0;
    for (int *a = l.GetFirst(); a; a = l.GetNext())
        for (int *b = l.GetFirst2(); b; b = l.GetNext2()) pairs++;
    EXPECT_EQ(pairs, 9);
}

// Copies own their elements: a list of lists copied, changed and destroyed
// in any order frees each element once (the sanitizers check it).
TEST(CList, DeepCopy) {
    CList<int> a;
    for (int i = 0; i < 4; i++) a.Add(i);
    a.GetFirst();
    a[2];
    CList<int> b(a);
    EXPECT_EQ(b.Current, nullptr);
    EXPECT_EQ(b.CachedIndex, -1);
    EXPECT_NE(b.First, a.First);
    b.Del(0);
    b.Add(9);
    EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Values(b), (std::vector<int>{1, 2, 3, 9}));
    b = a;
    EXPECT_EQ(Values(b), Values(a));
    b = b;  // self-assignment keeps the elements
    EXPECT_EQ(Values(b), (std::vector<int>{0, 1, 2, 3}));

    CList<CList<int>> outer;
    outer.Add(a);
    outer.Add(b);
    CList<CList<int>> copy = outer;
    outer.Free();
    ASSERT_EQ(copy.Length, 2);
    EXPECT_EQ(Values(copy[1]), (std::vector<int>{0, 1, 2, 3}));
    CList<int> empty;
    CList<int> e2(empty);
    EXPECT_EQ(e2.First, nullptr);
    EXPECT_EQ(e2.Length, 0);
}

// Moving a whole list onto the end of another keeps both orders and leaves
// the source empty and usable; empty sources and targets and the list
// itself change nothing.
TEST(CList, TakeAllMovesInOrder) {
    CList<int> a, b, empty;
    for (int i = 0; i < 3; i++) a.Add(i);
    for (int i = 3; i < 5; i++) b.Add(i);
    a[1];
    b.GetFirst();
    a.TakeAll(b);
    EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(a[4], 4);
    EXPECT_EQ(Values(b), std::vector<int>{});
    EXPECT_EQ(b.First, nullptr);
    EXPECT_EQ(b.Current, nullptr);
    b.Add(7);
    EXPECT_EQ(Values(b), (std::vector<int>{7}));
    a.TakeAll(empty);
    a.TakeAll(a);
    EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2, 3, 4}));
    empty.TakeAll(a);
    EXPECT_EQ(Values(empty), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(a.Length, 0);
    EXPECT_EQ(a.Last, nullptr);
}

} // namespace

#include "core/cmap.h"

namespace {

// A look-up walks one side of the cursor only: keys 5, 3, 7, 1, 3 leave the
// nodes 3, 1, 5, 3, 7 (the last 3 walks back from 5 and misses the 3 after it).
TEST(CMapSort, OneSidedWalkFromTheCursor) {
    CMapSort<unsigned, int> m;
    const unsigned keys[] = {5, 3, 7, 1, 3};
    CMapSortNode<unsigned, int> *nodes[5];
    for (int i = 0; i < 5; i++) {
        nodes[i] = m[keys[i]];
        nodes[i]->data++;
    }
    std::vector<unsigned> order;
    for (auto *n = m.First; n; n = n->next) order.push_back(n->key);
    EXPECT_EQ(order, (std::vector<unsigned>{3, 1, 5, 3, 7}));
    EXPECT_EQ(m.Length, 5);
    EXPECT_NE(nodes[1], nodes[4]);
    EXPECT_EQ(m.Current, nodes[3]);  // the walk stopped at the old first node, key 1
    // A key found on the walk returns its node.
    EXPECT_EQ(m[5u], nodes[0]);
    EXPECT_EQ(m[7u], nodes[2]);
    EXPECT_EQ(m.Last->prev->key, 3u);
}

} // namespace
