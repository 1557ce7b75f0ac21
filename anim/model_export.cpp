// Exports of an imported model's meshes, in map order, from their rest
// geometry: the 3DS chunk format, the ASCII scene text of the same family
// and the DirectX text format.
#include "anim/model_export.h"

#include "mesh/basic3d.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Turns each mesh node that has geometry into binary or text output, walking the map from its
// first node to its last and skipping nodes without geometry. Save3DS measures its chunks in a
// first pass, builds the bytes in memory and writes them in one go; SaveASC and SaveX print
// straight to the file. Placement differs too: Save3DS adds the node's Translation to the
// vertices, SaveX writes a matrix per frame, and SaveASC leaves the vertices as they are. The
// buffer here is shared by calls of spaces_number, so a returned text must be used before the next
// call.
char BASIC3D_temp_str[64];

// Each range supplies the spaces that its digit count lacks. A negative number falls to the last
// branch and gets no padding.
char *spaces_number(int n) {
    if (n >= 0 && n < 10) snprintf(BASIC3D_temp_str, sizeof(BASIC3D_temp_str), "   %d", n);
    else if (n >= 10 && n < 100) snprintf(BASIC3D_temp_str, sizeof(BASIC3D_temp_str), "  %d", n);
    else if (n >= 100 && n < 1000) snprintf(BASIC3D_temp_str, sizeof(BASIC3D_temp_str), " %d", n);
    else snprintf(BASIC3D_temp_str, sizeof(BASIC3D_temp_str), "%d", n);
    return BASIC3D_temp_str;
}

namespace {

// Collects bytes low byte first by shifting, so the output does not depend on the host's byte
// order. Growing in memory lets Save3DS compare the bytes written with the size of b.
struct Bytes {
    std::vector<unsigned char> b;
    void U16(unsigned v) {
        b.push_back((unsigned char)v);
        b.push_back((unsigned char)(v >> 8));
    }
    void U32(unsigned v) {
        for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i)));
    }
    // memcpy takes the bit pattern without breaking the aliasing rules, and U32 then orders it:
    // 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
    void F32(float f) {
        unsigned v;
        memcpy(&v, &f, 4);
        U32(v);
    }
    void Chunk(const chunk3ds &c) {
        U16(c.id);
        U32(c.length);
    }
};

}  // namespace

// Goes through Bytes because the struct usually has padding between id and length; writing it
// directly would then put 8 bytes in the file instead of 6.
void writechunk(FILE *f, chunk3ds *c) {
    Bytes b;
    b.Chunk(*c);
    fwrite(b.b.data(), 1, b.b.size(), f);
}

// Returns 1 once the whole file is written and closed, 0 for an oversized mesh, a path that cannot
// be opened or a short write. The size check and the build come before fopen, so a refused model
// leaves an existing file untouched.
int BASIC3D::Save3DS(const char *path) {
    unsigned S = 0;
    for (CMapNode<int, BASIC3D_Mesh> *n = Meshes.First; n; n = n->next) {
        const CObject3D *o = n->data.Geometry;
        if (!o) continue;
        // The format counts vertices and faces in 16 bits.
        if (o->nVertices > 65535 || o->nFaces > 65535) return 0;
        // The fixed 97 bytes are 6 for the object head, 7 for the name, 6 for the mesh head, 3
        // times 8 for the list heads with their counts and 54 for the frame. A vertex adds 12 + 8,
        // a face 8: 3 vertices and 1 face give 97 + 60 + 8 = 165.
        S += 97 + 20 * (unsigned)o->nVertices + 8 * (unsigned)o->nFaces;
    }
    Bytes b;
    // An outer length covers the chunks nested in it, so it must be known before they are written:
    // S = 165 gives 177 here and 171 for the next head.
    b.Chunk({0x4D4D, S + 12});
    b.Chunk({0x3D3D, S + 6});
    int k = 0;
    // k also advances over nodes without geometry, so an object's number is its node's position in
    // the map.
    for (CMapNode<int, BASIC3D_Mesh> *n = Meshes.First; n; n = n->next, k++) {
        const CObject3D *o = n->data.Geometry;
        if (!o) continue;
        const unsigned nv = (unsigned)o->nVertices, nf = (unsigned)o->nFaces;
        b.Chunk({0x4000, 97 + 20 * nv + 8 * nf});
        char digits[16];
        snprintf(digits, sizeof(digits), "%d", k);
        char name[7];
        // The last six digits are set right-aligned over X's: 12 becomes XXXX12 and 1234567
        // becomes 234567. The name must stay 7 bytes with its zero, because the chunk lengths
        // count on it.
        size_t dl = strlen(digits);
        if (dl > 6) dl = 6;
        memset(name, 'X', 6);
        memcpy(name + 6 - dl, digits + strlen(digits) - dl, dl);
        name[6] = 0;
        b.b.insert(b.b.end(), name, name + 7);
        b.Chunk({0x4100, 84 + 20 * nv + 8 * nf});
        b.Chunk({0x4110, 8 + 12 * nv});
        b.U16(nv);
        const CVector &t = n->data.Translation;
        for (unsigned i = 0; i < nv; i++) {
            const CVector p = o->Vertices[i].Stok + t;
            // The second and third axes trade places and change sign: (1, 2, 3) is written as (1,
            // -3, -2).
            b.F32(p.x);
            b.F32(-p.z);
            b.F32(-p.y);
        }
        b.Chunk({0x4140, 8 + 8 * nv});
        b.U16(nv);
        for (unsigned i = 0; i < nv; i++) {
            b.F32(o->Vertices[i].Map.x);
            b.F32(1.0f - o->Vertices[i].Map.y);
        }
        b.Chunk({0x4120, 8 + 8 * nf});
        b.U16(nf);
        for (unsigned i = 0; i < nf; i++) {
            b.U16((unsigned)o->Faces[i].i0);
            b.U16((unsigned)o->Faces[i].i1);
            b.U16((unsigned)o->Faces[i].i2);
            b.U16(0xFFFF);
        }
        b.Chunk({0x4160, 54});
        const float frame[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        for (float f : frame) b.F32(f);
    }
    b.Chunk({0xFFFF, 0});
    FILE *f = path ? fopen(path, "wb") : nullptr;
    if (!f) return 0;
    size_t w = fwrite(b.b.data(), 1, b.b.size(), f);
    // fclose stands first in the test so that the file is closed even after a short write, and so
    // that a failed flush also gives 0.
    return (fclose(f) == 0 && w == b.b.size()) ? 1 : 0;
}

int BASIC3D::SaveASC(const char *path) {
    FILE *f = path ? fopen(path, "w") : nullptr;
    if (!f) return 0;
    for (CMapNode<int, BASIC3D_Mesh> *n = Meshes.First; n; n = n->next) {
        const CObject3D *o = n->data.Geometry;
        if (!o) continue;
        fprintf(f, "Named object: %c%s%c\n", '"', n->data.Name ? n->data.Name : "", '"');
        fprintf(f, "Tri-mesh, Vertices: %d     Faces: %d\n", o->nVertices, o->nFaces);
        fprintf(f, "Vertex list\n");
        for (int i = 0; i < o->nVertices; i++) {
            const CVertex &v = o->Vertices[i];
            fprintf(f, "Vertex %s:\t X:%6.6f\t Y:%6.6f\t Z:%6.6f\t U:%6.6f\t V:%6.6f\t\n", spaces_number(i), v.Stok.x,
                    v.Stok.y, v.Stok.z, v.Map.x, v.Map.y);
        }
        fprintf(f, "Face list\n");
        for (int i = 0; i < o->nFaces; i++) {
            const CFace &fc = o->Faces[i];
            fprintf(f, "Face %s:\t A:%d\t B:%d\t C:%d\t AB:1\t BC:1\t CA:1\n", spaces_number(i), fc.i0, fc.i1, fc.i2);
        }
        fprintf(f, "\n\n");
    }
    return fclose(f);
}

namespace {

// Writes a list of n items with "," after each but the last, which ends ";".
void EndLine(FILE *f, bool last) { fprintf(f, last ? ";;\n" : ";,\n"); }

}  // namespace

int BASIC3D::SaveX(const char *path) {
    FILE *f = path ? fopen(path, "w") : nullptr;
    if (!f) return 0;
    fprintf(f, "xof 0303txt 0032\n\nFrame SCENE_ROOT {\n\n\tFrameTransformMatrix {\n");
    fprintf(f, "\t1.000,0.000,0.000,0.000,0.000,1.000,0.000,0.000,0.000,0.000,1.000,0.000,0.000,0.000,0.000,1.000;;\n");
    fprintf(f, "\t}\n\n");
    for (CMapNode<int, BASIC3D_Mesh> *n = Meshes.First; n; n = n->next) {
        const CObject3D *o = n->data.Geometry;
        if (!o) continue;
        // A mesh without a name is written with an empty one.
        std::string name = n->data.Name ? n->data.Name : "";
        // A space would split the frame's identifier in the text format. The change is made on a
        // copy, so the model keeps its name.
        for (char &c : name)
            if (c == ' ') c = '_';
        fprintf(f, "\n\tFrame %s {\n\n\t\tFrameTransformMatrix {\n", name.c_str());
        // Built from the geometry's own Rot and Coo, whereas Save3DS uses the node's Translation.
        // The vertices below therefore stay in local coordinates.
        CMatrix m;
        m.Id();
        m.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
        m.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
        fprintf(f, "\t\t");
        // + 0 writes a negative zero of the rotation as 0.000.
        for (int i = 0; i < 16; i++) fprintf(f, i ? ",%3.3f" : "%3.3f", m.m[i] + 0.0f);
        fprintf(f, ";;\n\t\t}\n\n");

        const int nv = o->nVertices, nf = o->nFaces;
        fprintf(f, "\t\tMesh {\n\t\t\t%d;\n", nv);
        for (int i = 0; i < nv; i++) {
            const CVector &p = o->Vertices[i].Stok;
            fprintf(f, "\t\t\t%3.3f;%3.3f;%3.3f", p.x, p.y, p.z);
            EndLine(f, i == nv - 1);
        }
        // The corners go out in the reverse order: the reader swaps them back.
        fprintf(f, "\t\t\t%d;\n", nf);
        for (int i = 0; i < nf; i++) {
            const CFace &fc = o->Faces[i];
            fprintf(f, "\t\t\t%d;%d,%d,%d", 3, fc.i0, fc.i2, fc.i1);
            EndLine(f, i == nf - 1);
        }
        fprintf(f, "\n\t\t\tMeshNormals {\n\t\t\t\t%d;\n", nv);
        for (int i = 0; i < nv; i++) {
            const CVector &p = o->Vertices[i].Norm;
            // Each component changes sign. There is one normal per vertex, so the face list that
            // follows repeats the vertex indices in the same reversed order.
            fprintf(f, "\t\t\t\t%3.3f;%3.3f;%3.3f", -p.x, -p.y, -p.z);
            EndLine(f, i == nv - 1);
        }
        fprintf(f, "\t\t\t\t%d;\n", nf);
        for (int i = 0; i < nf; i++) {
            const CFace &fc = o->Faces[i];
            fprintf(f, "\t\t\t\t%d;%d,%d,%d", 3, fc.i0, fc.i2, fc.i1);
            EndLine(f, i == nf - 1);
        }
        fprintf(f, "\t\t\t}\n\n");

        fprintf(f, "\t\t\tMeshTextureCoords {\n\t\t\t\t%d;\n", nv);
        for (int i = 0; i < nv; i++) {
            fprintf(f, "\t\t\t\t%3.3f;%3.3f", o->Vertices[i].Map.x, o->Vertices[i].Map.y);
            EndLine(f, i == nv - 1);
        }
        fprintf(f, "\t\t\t}\n\n");

        // The count is the highest nT plus one, and at least 1. Faces with nT 0, 2 and -1 give a
        // count of 3 and the indices 0, 2 and 0, since negatives are written as 0.
        int count = 1;
        for (int i = 0; i < nf; i++)
            if (o->Faces[i].nT + 1 > count) count = o->Faces[i].nT + 1;
        fprintf(f, "\t\t\tMeshMaterialList {\n\t\t\t\t%d;\n\t\t\t\t%d;\n", count, nf);
        for (int i = 0; i < nf; i++) {
            const int t = o->Faces[i].nT > 0 ? o->Faces[i].nT : 0;
            fprintf(f, i == nf - 1 ? "\t\t\t\t%d;\n" : "\t\t\t\t%d,\n", t);
        }
        // One identical white entry for each number below count, so that every index listed above
        // has a material.
        for (int i = 0; i < count; i++) {
            fprintf(f, "\n\t\t\t\tMaterial {\n\t\t\t\t1.000;1.000;1.000;1.000;;\n\t\t\t\t0.000;\n");
            fprintf(f, "\t\t\t\t1.000;1.000;1.000;;\n\t\t\t\t0.000;0.000;0.000;;\n\t\t\t\t}\n");
        }
        fprintf(f, "\n\t\t\t}\n\t\t}\n\t}\n");
    }
    fprintf(f, "}\n");
    return fclose(f) == 0 ? 1 : 0;
}
