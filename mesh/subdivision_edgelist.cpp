/*
 * Keeps one growable array of edges in globals, each edge numbered by its position. EDGELIST_Init
 * comes first and binds the mesh; EDGELIST_AddEdge then appends an edge unless EDGELIST_WitchEdge
 * finds it in either direction. Look-ups are linear scans, so filling a list of n distinct edges
 * takes time in the order of n squared. EDGELIST_Free releases the array.
 */
#include "mesh/subdivision_edgelist.h"

#include "mesh/object3d.h"

#include <cstdlib>
#include <cstring>

EDGELIST_Entry *EDGELIST_List = nullptr;
int EDGELIST_nList = 0;
int EDGELIST_Max = 0;
CObject3D *EDGELIST_obj = nullptr;

EDGELIST_Entry *EDGELIST_Init(CObject3D *obj, int max) {
    if (max < 1) max = 1;
    EDGELIST_List = (EDGELIST_Entry *)calloc((size_t)max, sizeof(EDGELIST_Entry));
    EDGELIST_nList = 0;
    // If the allocation fails the capacity is 0, and the first EDGELIST_AddEdge allocates 16
    // entries, since realloc on a null pointer acts as malloc.
    EDGELIST_Max = EDGELIST_List ? max : 0;
    EDGELIST_obj = obj;
    return EDGELIST_List;
}

bool EDGELIST_Close(const CObject3D *obj, int a, int b) {
    const CVertex &A = obj->Vertices[a], &B = obj->Vertices[b];
    const float d2 = (A.Stok - B.Stok).Norme2();
    const float dx = A.Map.x - B.Map.x, dy = A.Map.y - B.Map.y;
    return d2 < SMALLF * SMALLF && dx * dx + dy * dy < SMALLF;
}

int EDGELIST_WitchEdge(int a, int b) {
    for (int i = 0; i < EDGELIST_nList; i++) {
        const EDGELIST_Entry &e = EDGELIST_List[i];
        if ((e.a == a && e.b == b) || (e.a == b && e.b == a)) return i;
    }
    return -1;
}

// Exact matches are tried over the whole list first, so an earlier edge that merely lies at the
// same place cannot win over the real one.
int EDGELIST_WitchEdgeE(int a, int b) {
    for (int i = 0; i < EDGELIST_nList; i++)
        if (EDGELIST_List[i].a == a && EDGELIST_List[i].b == b) return i;
    if (!EDGELIST_obj) return -1;
    for (int i = 0; i < EDGELIST_nList; i++)
        if (EDGELIST_Close(EDGELIST_obj, EDGELIST_List[i].b, b) && EDGELIST_Close(EDGELIST_obj, EDGELIST_List[i].a, a))
            return i;
    for (int i = 0; i < EDGELIST_nList; i++)
        if (EDGELIST_Close(EDGELIST_obj, EDGELIST_List[i].b, a) && EDGELIST_Close(EDGELIST_obj, EDGELIST_List[i].a, b))
            return i;
    return -1;
}

int EDGELIST_AddEdge(int a, int b) {
    const int found = EDGELIST_WitchEdge(a, b);
    if (found >= 0) return found;
    // A caller that sized the list too small gets a larger array rather
    // than a write past the end.
    if (EDGELIST_nList >= EDGELIST_Max) {
        const int grown = EDGELIST_Max > 0 ? 2 * EDGELIST_Max : 16;
        auto *p = (EDGELIST_Entry *)realloc(EDGELIST_List, (size_t)grown * sizeof(EDGELIST_Entry));
        // A failed realloc leaves the old array valid, so the list is kept as it was.
        if (!p) return -1;
        memset(p + EDGELIST_Max, 0, (size_t)(grown - EDGELIST_Max) * sizeof(EDGELIST_Entry));
        EDGELIST_List = p;
        EDGELIST_Max = grown;
    }
    EDGELIST_Entry &e = EDGELIST_List[EDGELIST_nList++];
    e = EDGELIST_Entry{a, b, 0, {0, 0, 0, 0}};
    return EDGELIST_nList;
}

void EDGELIST_Free() {
    free(EDGELIST_List);
    EDGELIST_List = nullptr;
}
