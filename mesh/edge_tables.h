// Small flat tables of mesh edges, each entry a pair of vertex indices. They
// are sized once by Init and never grow: the caller reserves room for every
// edge it will add (three or six per face). Searches are linear and return
// the lowest matching index.
//   EdgeList   undirected distinct edges, quick key a + b, a flag per entry
//              and two face numbers for the edge-buffer builders;
//   EdgeList2  undirected distinct edges identified by one 32-bit key;
//   EdgeListD  directed edges: adding the reverse of a present edge removes
//              it (into a second list), so the border of a face set remains.
#pragma once

#include <cstdint>

// Copies n / 4 32-bit words from src to dst in ascending order.
void memcopy(void *dst, void *src, int n);

struct EdgeListElement {
    int32_t a, b;
    int32_t flag;
    int32_t f1, f2;   // faces on either side (edge-buffer builders)
    int32_t key;      // a + b, tested first by every search
    float length;     // rest length of a cloth spring (ClothEdges)
};

struct EdgeList {
    EdgeListElement *List = nullptr;
    int32_t nList = 0;
    int32_t Max = 0;

    EdgeList() = default;
    ~EdgeList();
    EdgeList(const EdgeList &) = delete;
    EdgeList &operator=(const EdgeList &) = delete;

    void Init(int n);
    void Free();
    int WitchEdge(int a, int b);
    int WitchEdgeStrict(int a, int b);
    int WitchEdge2(unsigned start, int a, int b);
    int Next(int v);
    int iAddEdge(int a, int b);
    void AddEdge(int a, int b);
    void AddEdge_(int a, int b);
    void AddEdge2(int a, int b);
    void Del(int i);
    void DelDoubleEdges();
};

struct EdgeList2Element {
    uint32_t a, b;
    uint32_t key;  // smaller x 65536 + larger
};

struct EdgeList2 {
    EdgeList2Element *List = nullptr;
    int32_t nList = 0;
    int32_t Max = 0;

    EdgeList2() = default;
    ~EdgeList2() { Free(); }
    EdgeList2(const EdgeList2 &) = delete;
    EdgeList2 &operator=(const EdgeList2 &) = delete;

    void Init(int n);
    void Free();
    int WitchEdge(unsigned a, unsigned b);
    void AddEdge(unsigned a, unsigned b);
};

struct EdgeListDElement {
    int32_t a, b;
    int32_t flag;  // 0 free, 1 taken by a walk
};

// No destructor: owners call Free.
struct EdgeListD {
    EdgeListDElement *List = nullptr;
    int32_t nList = 0;
    EdgeListDElement *Deleted = nullptr;
    int32_t nDeleted = 0;
    int32_t Max = 0;

    void Init(int n);
    void Free();
    void AddEdge(int a, int b);
    void AddEdge2(int a, int b);
    void AddEdge3(int a, int b);
    void AddEdge0(int a, int b, int f);
    void Elimine(int i);
    int QuelEdge0(int a, int b);
    int QuelEdge(int a, int b);
    int QuelEdge2(int a, int b);
    int WitchEdge(int a, int b) { return QuelEdge2(a, b); }
    int QuelEdgeD(int a, int b);
    int Next(int v);
    int Suivant(int v) { return Next(v); }
    int Next2(int v);
    int Next2(int v, int *cls);
};

// The second name of the directed table: the same entries and operations.
typedef EdgeListD _EdgeListD;
