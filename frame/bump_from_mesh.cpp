// The height image of a mesh drawn through the CPU rasteriser's depth test.
#include "frame/bump_from_mesh.h"

#include "mesh/object3d.h"
#include "render/software_renderer.h"

#include <cstdint>
#include <cstdlib>

unsigned char *CreateBumpMapFromObject(CObject3D *object, int width, int height) {
    if (!object || width <= 0 || height <= 0) return nullptr;
    unsigned char *image = (unsigned char *)malloc((size_t)width * (size_t)height);
    if (!image) return nullptr;

    CVector lo = MakeVector(10000.0f, 10000.0f, 10000.0f), hi = MakeVector(-10000.0f, -10000.0f, -10000.0f);
    WidenToVertices(object, false, lo, hi);
    const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;

    CSoftwareRenderer soft;
    soft.SetScreen(width, height);
    if (soft.AddSurface() < 0) {
        free(image);
        return nullptr;
    }
    soft.SetRenderTarget(0);
    soft.Clear(0, soft.Far);
    soft.SetParams(RS_DEPTH, SOFT_DEPTH_LESS);
    // Seen edge-on (no extent across x or z) the mesh covers no pixel;
    // without extent in y it lies wholly at the top depth.
    if (ex > 0.0f && ez > 0.0f) {
        const float sx = (float)width / ex, sz = (float)height / ez, sy = ey > 0.0f ? 1.0f / ey : 0.0f;
        auto screen = [&](const CVector &p) {
            return MakeVector((p.x - lo.x) * sx, (p.z - lo.z) * sz, (p.y - lo.y) * sy + 1.0f);
        };
        for (int f = 0; f < object->nFaces; f++) {
            const CFace &face = object->Faces[f];
            const int idx[3] = {face.i0, face.i1, face.i2};
            bool ok = true;
            for (int k : idx) ok = ok && k >= 0 && k < object->nVertices;
            if (!ok) continue;
            const CVector P0 = screen(object->Vertices[idx[0]].Stok), P1 = screen(object->Vertices[idx[1]].Stok),
                          P2 = screen(object->Vertices[idx[2]].Stok);
            // Both windings, so that every face shows whatever its side.
            soft.PrimitiveFlatZ(P0, P1, P2, -1);
            soft.PrimitiveFlatZ(P0, P2, P1, -1);
        }
    }
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++) {
            const float v = (2.0f - soft.GetZ(c, r)) * 255.0f;
            // The low 8 bits of the integer part; the clear depth gives
            // -2,549,490, whose low byte is 14.
            const int64_t i = (int64_t)v;
            image[(size_t)r * width + c] = (unsigned char)(i & 255);
        }
    soft.Free();
    return image;
}
