// libFuzzer target: outlines made from arbitrary bytes (points on a small
// grid, so that coincident, collinear and crossing points are common)
// triangulated with their holes, and small flat meshes made from the same
// bytes re-merged by both forms.
#include "mesh/object3d.h"
#include "mesh/triangulation.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t at = 0;
    auto next = [&]() -> int { return at < size ? data[at++] : 0; };

    // Outlines: a point count, then x and y bytes per point (grid of 1/4);
    // each point either new or a reference to an earlier one.
    std::vector<CVertex> V;
    CList<CFigure> L;
    const int outlines = 1 + next() % 6;
    for (int o = 0; o < outlines && at < size; o++) {
        CFigure *f = L.InsertLast();
        const int n = next() % 40;
        for (int k = 0; k < n; k++) {
            const int x = next(), y = next();
            if (!V.empty() && x >= 240) {
                f->Add(y % (int)V.size());
                continue;
            }
            CVertex v{};
            v.Stok.Init((float)(x % 64) * 0.25f, (float)(y % 64) * 0.25f, 0);
            V.push_back(v);
            f->Add((int)V.size() - 1);
        }
    }
    if (!V.empty()) {
        std::vector<CVertex> outV;
        std::vector<CShortFace> outF;
        Triangularisation0(V.data(), &L, MakeVector(0, 0, 1), outV, outF, CTriangulationAttributes{});
        for (const CShortFace &f : outF)
            if (f.i0 < 0 || f.i1 < 0 || f.i2 < 0 || (size_t)f.i0 >= outV.size() || (size_t)f.i1 >= outV.size() ||
                (size_t)f.i2 >= outV.size())
                __builtin_trap();
    }
    L.Free();

    // A mesh: vertices on a grid in y = 0 (a few lifted), faces over them.
    const int nv = 3 + next() % 30, nf = 1 + next() % 40;
    CObject3D o;
    o.Init(nv, nf);
    for (int i = 0; i < nv; i++) {
        o.Vertices[i] = CVertex{};
        const int x = next(), z = next();
        o.Vertices[i].Stok.Init((float)(x % 16), (x & 0x80) ? (float)(z % 3) : 0.0f, (float)(z % 16));
    }
    for (int f = 0; f < nf; f++) {
        CFace &F = o.Faces[f];
        memset((void *)&F, 0, sizeof(CFace));
        F.Init(next() % nv, next() % nv, next() % nv);
        F.Tag = next() % 3;
        F.f01 = F.f12 = F.f20 = -2;
    }
    o.SetFaces();
    o.CalculateNormals(-1);
    CObject3D *t = o.OptimizeMeshBooleanTag(2);
    if (t) {
        t->Free();
        delete t;
    }
    CObject3D *q = o.OptimizeMeshBoolean_simple();
    q->Free();
    delete q;
    o.Free();
    return 0;
}
