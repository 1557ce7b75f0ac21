// libFuzzer target: object bank files. A file that reads is written back
// (its counts and first header words unchanged), read again, and used as
// the bank of a procedural relief over a small quad.
#include "mesh/bank_file.h"
#include "mesh/object3d.h"
#include "mesh/procedural_mesh.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void FuzzBankRelease(CObject3D *o) {
    if (!o) return;
    o->Free();
    delete o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CObject3D *o = ReadBankBytes(data, size);
    if (!o) return 0;
    // Written back, a mesh takes no more bytes than its file announced
    // (the key-name text can only shrink to its names), and reads again.
    const std::vector<uint8_t> back = WriteBankBytes(o);
    if (back.size() > size || memcmp(back.data(), data, 20) != 0) abort();
    CObject3D *again = ReadBankBytes(back.data(), back.size());
    if (!again) abort();
    if (o->nVertices <= 64 && o->nFaces > 0 && o->nFaces <= 64) {
        CObject3D base;
        base.Init(4, 2);
        const float p[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; i++) {
            base.Vertices[i] = CVertex();
            base.Vertices[i].Stok.Init(p[i][0], 0.0f, p[i][1]);
            base.Vertices[i].Map.Init(p[i][0] * 2.0f, p[i][1] * 2.0f);
        }
        base.Faces[0] = CFace();
        base.Faces[0].Init(0, 1, 2);
        base.Faces[1] = CFace();
        base.Faces[1].Init(0, 2, 3);
        base.SetFaces();
        base.CalculateNormals(-1);
        const int keep = pmesh_var_keepmapping, grid = pmesh_var_grid;
        pmesh_var_keepmapping = 1;
        pmesh_var_grid = 400;
        FuzzBankRelease(ProceduralMesh(&base, o));
        pmesh_var_keepmapping = keep;
        pmesh_var_grid = grid;
        base.Free();
    }
    FuzzBankRelease(again);
    FuzzBankRelease(o);
    return 0;
}
