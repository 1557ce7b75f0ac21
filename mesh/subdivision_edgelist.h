// The edge list of the smooth subdivision tools: one process-wide list of
// undirected edges of one mesh, numbered in the order they were added. The
// geometric look-up EDGELIST_WitchEdgeE also matches distinct vertices at
// the same place with the same texture coordinates (split seams). Main
// thread only; one list at a time.
#pragma once

#include <cstdint>

struct CObject3D;

struct EDGELIST_Entry {
    int32_t a, b;     // first and second vertex, as first added
    int32_t mark;     // 0 when made
    int32_t spare[4];
};

extern EDGELIST_Entry *EDGELIST_List;  // null when no list exists
extern int EDGELIST_nList;
extern int EDGELIST_Max;
extern CObject3D *EDGELIST_obj;        // the mesh whose vertices are compared

// Allocates max entries (the list grows past them when needed), empties
// the list and binds it to obj; returns the array.
EDGELIST_Entry *EDGELIST_Init(CObject3D *obj, int max);
// Number of the first entry (a, b) or (b, a), -1 none.
int EDGELIST_WitchEdge(int a, int b);
// Number of an entry matching the directed edge a -> b: the first exact
// (a, b); else the first whose ends coincide with a then b; else the first
// whose ends coincide with b then a. -1 none.
int EDGELIST_WitchEdgeE(int a, int b);
// The edge's number when listed; otherwise appends (a, b, 0) and returns
// the new entry count.
int EDGELIST_AddEdge(int a, int b);
void EDGELIST_Free();

// Two vertices of obj coincide: squared distance of the rest positions
// below SMALLF squared and squared distance of the texture coordinates
// below SMALLF.
bool EDGELIST_Close(const CObject3D *obj, int a, int b);
