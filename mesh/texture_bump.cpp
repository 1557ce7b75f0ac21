#include "mesh/texture_bump.h"

#include "core/maths.h"
#include "mesh/object3d.h"

#include <cmath>

namespace {

const long long kMaxBumpFaces = 1 << 22;

void ReleaseMesh(CObject3D *o) {
    if (!o) return;
    o->Free();
    delete o;
}

// The texel index of coordinate c on a side of n texels: truncated toward
// zero, then wrapped into 0 .. n - 1 (c = 1.0 reads texel 0).
int Wrap(float c, int n) {
    const double t = std::fmod(std::trunc((double)c * (double)n), (double)n);
    int k = (int)t;
    if (k < 0) k += n;
    return k >= n ? k - n : k;
}

bool Usable(const BumpMapView &m) { return m.used == 1 && m.pixels && m.width > 0 && m.height > 0; }

}  // namespace

void TAG_FacesObject(CObject3D *mesh) {
    if (mesh) mesh->SetF012W();
}

CObject3D *TextureBump(int levels, float amount, CObject3D *source, int keepBorders, const BumpMapView *maps,
                       int count) {
    if (!source) return nullptr;
    const float r = source->CalculateRadius();
    const float k = source->Env > 0 ? -0.2f : 0.2f;

    CObject3D *S = source->TesselateSelected2(1);
    // Each level splits every tagged face in four: the levels stop before
    // the mesh would pass kMaxBumpFaces faces.
    for (int i = 0; i < levels && (long long)S->nFaces * 4 <= kMaxBumpFaces; i++) {
        CObject3D *next = S->TesselateSelected2(1);
        ReleaseMesh(S);
        S = next;
    }
    CObject3D *T = S->Duplicate2();
    ReleaseMesh(S);
    T->CalculateNormals2(-1);
    TAG_FacesObject(T);

    for (int i = 0; i < T->nVertices; i++) {
        T->Vertices[i].Sel = -1;
        T->Vertices[i].Index = 0;
    }
    for (int f = 0; f < T->nFaces; f++) {
        const CFace &F = T->Faces[f];
        if (F.Tag == 1) T->Vertices[F.i0].Sel = T->Vertices[F.i1].Sel = T->Vertices[F.i2].Sel = F.nT;
        if (F.f01 < 0) T->Vertices[F.i0].Index = T->Vertices[F.i1].Index = 1;
        if (F.f12 < 0) T->Vertices[F.i1].Index = T->Vertices[F.i2].Index = 1;
        if (F.f20 < 0) T->Vertices[F.i2].Index = T->Vertices[F.i0].Index = 1;
    }

    const float push = r * k * amount;
    for (int i = 0; i < T->nVertices; i++) {
        CVertex &v = T->Vertices[i];
        if (keepBorders != 0 && v.Index != 0) continue;
        const int t = v.Sel;
        // Texture numbers without a bump slot (such as 1023) move nothing.
        if (t < 0 || t >= count || !maps || !Usable(maps[t])) continue;
        if (!std::isfinite(v.Map.x) || !std::isfinite(v.Map.y)) continue;
        const BumpMapView &m = maps[t];
        const int x = Wrap(v.Map.x, m.width), y = Wrap(v.Map.y, m.height);
        const float g = (float)((double)m.pixels[x + (size_t)m.width * y] * (1.0 / 255.0));
        v.Stok += v.Norm * push * g;
    }
    T->CalculateNormals(-1);
    return T;
}
