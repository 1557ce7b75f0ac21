// Mesh accumulator: appends the vertices and faces of several meshes into
// one vertex array and one face array, then makes one mesh of them; and the
// operations on the faces it holds (neighbours, flood fills, sorts).
//
// The arrays hold VerticesMax and FacesMax records. An append that needs
// more moves both into larger arrays of the accumulator's own (the records
// held so far copied), so nothing is written past them; face pointers are
// then valid again after SetFaces. Arrays made by Alloc or by such a move
// belong to the accumulator and are released by its destructor; arrays a
// user sets directly stay the user's (with a capacity of 0 the first append
// moves to arrays of the accumulator's own).
#pragma once

#include "mesh/object3d.h"

struct CGenerator {
    int nVertices = 0;
    int nFaces = 0;
    CVertex *Vertices = nullptr;
    CFace *Faces = nullptr;
    int VerticesMax = 0;   // records that Vertices can hold
    int FacesMax = 0;      // records that Faces can hold
    bool OwnsArrays = false;

    CGenerator() = default;
    // Arrays of nv vertices and nf faces, cleared; both counts 0.
    CGenerator(int nv, int nf) { Alloc(nv, nf); }
    ~CGenerator();
    CGenerator(const CGenerator &) = delete;
    CGenerator &operator=(const CGenerator &) = delete;

    // New cleared arrays of nv vertices and nf faces (the accumulator's own
    // released first); both counts 0.
    void Alloc(int nv, int nf);
    // Room for nv vertices and nf faces in all, keeping what is held.
    void Reserve(int nv, int nf);

    // --- Appends (generator.cpp) -----------------------------------------
    // All vertices and faces, rest coordinates, faces shifted by the
    // vertices already held.
    void Add(CObject3D *mesh);
    // The same with the calculated (world) positions and normals.
    void AddCalc(CObject3D *mesh);
    // The source's Calc and NormCalc set from m (points, and directions by
    // its 3 x 3 part), then AddCalc.
    void AddMatrix(CObject3D *mesh, CMatrix m);
    // Faces with their winding reversed (i0, i2, i1).
    void AddInverse(CObject3D *mesh);
    // The faces of the given tag and the vertices they use, renumbered.
    void AddSelected(CObject3D *mesh, int tag);
    // One plane region at a time, each with its own copies of its vertices
    // (face Tag2 numbers the regions).
    void AddPlanar(CObject3D *mesh);
    // Every face with three vertices of its own, its texture coordinates
    // shifted by whole numbers towards 0.
    void AddPlanarMod(CObject3D *mesh);
    // Calculated coordinates; faces that collapse or turn over dropped.
    void AddMinimized(CObject3D *mesh);
    // A welded copy (tolerance) appended as AddMinimized, its vertices that
    // lie within the tolerance of one already held replaced by that one.
    void AddMinimizedVerticesIndexing(CObject3D *mesh, float tolerance);
    // One coplanar region at a time, the vertices taking the texture
    // coordinates of the face corners.
    void AddConvertingFaceMappingToPerVertexMapping(CObject3D *mesh);
    // Numbers the coplanar regions of the mesh in face Tag2; appends
    // nothing.
    void AddWithOptimization(CObject3D *mesh);

    // --- Command script (spatial/generator_script.cpp: its booleans run on
    // the solid tree, so it is defined with the tree) ---------------------
    // Runs a small command script over up to four input meshes (slots
    // "OBJ1" to "OBJ4", copies; the inputs are never changed) and appends
    // the current object, placed, to this accumulator. The text is read
    // only; its end stops the run as "END" does.
    void ReadScript(char *text);
    void ReadScript(char *text, CObject3D *o1);
    void ReadScript(char *text, CObject3D *o1, CObject3D *o2);
    void ReadScript(char *text, CObject3D *o1, CObject3D *o2, CObject3D *o3);
    void ReadScript(char *text, CObject3D *o1, CObject3D *o2, CObject3D *o3, CObject3D *o4);

    // --- Results ----------------------------------------------------------
    // A new heap mesh holding copies of everything accumulated.
    CObject3D *pResObjet();
    // The same by value, with fewer fields copied.
    CObject3D ResObjet();
    // Face pointers at the accumulated vertices.
    void SetFaces();

    // --- Topology, tagging and sorting (generator_topology.cpp) ----------
    // First (Face_) and second (iFace_) face holding edge 0-1 / 1-2 / 2-0 of
    // face f the other way; -1 none.
    int Face_01(int f);
    int Face_12(int f);
    int Face_20(int f);
    int iFace_01(int f);
    int iFace_12(int f);
    int iFace_20(int f);
    // f01, f12, f20 of every face.
    void SetTopo();
    // Every face neighbouring f across the edge or with an edge on the same
    // line; list needs room for nFaces - 1 entries. Returns the last face
    // examined when it was listed, else -1.
    int Faces_01(int f, int *list, int *count);
    int Faces_12(int f, int *list, int *count);
    int Faces_20(int f, int *list, int *count);
    // Whether the edges a-b and c-d (vertex indices) lie on one line.
    bool EdgeConfondue(int a, int b, int c, int d);
    // 1 when a face holds a, b, c in this cyclic order.
    int FacePresent(int a, int b, int c);
    // Flood fills of Tag from face f over the faces whose normal agrees
    // with the seed's; neighbours by search, through f01/f12/f20 (Topo) or
    // through the given mesh's own neighbours (Objet).
    void TagCoplanarFaces(int f, int seed, int tag);
    void TagALLRecCoplanarFaces(int f, int seed, int tag, int extra);
    void TagRecursNearToNear(int f, int extra, int tag);
    void TagCoplanarFacesTopo(int f, int seed, int tag);
    void TagObjetCoplanarFaces(CObject3D *mesh, int f, int seed, int tag);
    // Tags up to n untagged faces in the plane of f, then f.
    void TagAllCoplanarFaces(int f, int tag, int n);
    // Faces sorted by their distance from p, nearest first: the farthest
    // corner (Tri) or the centroid (Tric).
    void Tri(CVector p);
    void Tric(CVector p);
};

// Unit normal of the face from the rest positions of vertices[i0], [i1],
// [i2], from the first corner whose two edges are long enough; false for a
// degenerate triangle (Norm unchanged).
bool FaceNormal(CFace *face, CVertex *vertices);

// Word codes of the command script: register codes (slots 0 to 3, "A0" to
// "A3" 2019 to 2022, axes 1111 to 1113, "RGB0" to "RGB3" 3001 to 3004,
// "ADD" / "SUB" 5012 / 5013; -1 otherwise) and operation codes ("END" -1,
// operations 1 to 25, 0 otherwise).
int WitchRes(const char *word);
int WitchOp(const char *word);
// Copies the word at text + *offset (up to the next blank or line feed, at
// most 1023 characters kept) into TemporaryString, advances *offset past
// the word and its separator and returns the buffer; at the end of the
// text the word is empty and *offset stays.
extern char TemporaryString[1024];
char *ParseScript(char *text, int *offset);

// The accumulator of the merge in progress, null outside one.
extern CGenerator *GT;

// Process-wide accumulator of the cutting-plane tool. It starts empty and
// takes its arrays on its first append, so it needs no start-up order.
extern CGenerator CP_GSP;
