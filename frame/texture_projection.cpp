// Texture coordinates and texels projected from a source mesh onto a
// target mesh along the normals of the source's faces.
#include "frame/texture_projection.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"

#include <algorithm>
#include <cmath>

CList<int> ListUpdateTextures;

namespace {

// The absolute value lets faces turned back to back count too. For unit normals, 0.05 drops pairs
// within about 3 degrees of a right angle.
bool Facing(const CFace &a, const CFace &b) { return std::fabs(DotProduct(a.NormCalc, b.NormCalc)) > 0.05f; }

// Weights of H in the triangle W0, W1, W2 (by areas), for faces whose plane
// passes through the origin, where the linear system has no solution.
CVector AreaWeights(const CVector &H, const CVector &W0, const CVector &W1, const CVector &W2) {
    // Each weight is the signed area of the part opposite one vertex over the whole area, so they
    // sum to 1. With W0 (0,0,0), W1 (1,0,0), W2 (0,1,0) and H (0.25,0.25,0), nn is 1 and the
    // weights are 0.5, 0.25 and 0.25.
    const CVector n = CrossProduct(W1 - W0, W2 - W0);
    const float nn = DotProduct(n, n);
    // A triangle without area, or with a coordinate that is not a number, gives all the weight to
    // W0 instead of dividing by zero.
    if (!(nn > 0.0f)) return MakeVector(1, 0, 0);
    return MakeVector(DotProduct(CrossProduct(W1 - H, W2 - H), n) / nn,
                      DotProduct(CrossProduct(W2 - H, W0 - H), n) / nn,
                      DotProduct(CrossProduct(W0 - H, W1 - H), n) / nn);
}

// The texture slot of a face when it holds an image.
WOXImageSlot *FaceSlot(const CFace &f) {
    // A slot returned here has sides of at least 1, which PasteTexture3d needs when it clamps
    // texel indices to side minus 1.
    const int n = f.nT;
    if (n < 0 || n >= WOX_TEXTURE_SLOTS) return nullptr;
    WOXImageSlot *s = &Scene.textures[n];
    if (!s->used || !s->pixels || s->width <= 0 || s->height <= 0) return nullptr;
    return s;
}

int Trunc(float v) {
    // Converting a float outside the range of int is undefined, so large values are held at two
    // billion. NaN fails both comparisons and becomes the negative bound, which the texel clamps
    // turn into 0.
    if (!(v > -2.0e9f && v < 2.0e9f)) return v > 0.0f ? 2000000000 : -2000000000;
    return (int)v;
}

// The largest truncation, at least 1. A texture coordinate that is not a
// number (or is infinite) gives a single step: its truncation has no value
// and the paste would not end.
int Steps(float a, float b, float c, float d) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) return 1;
    const int n = std::max(std::max(Trunc(a), Trunc(b)), std::max(Trunc(c), Trunc(d)));
    return std::max(1, n);
}

}  // namespace

void AddNT(int n) {
    for (CElement<int> *e = ListUpdateTextures.First; e; e = e->next)
        if (e->data == n) return;
    ListUpdateTextures.Add(n);
}

bool ProjectOntoSourceFace(CObject3D *source, CFace *f, CVector q, CVector2 *uv) {
    if (!source || !f || !f->p0 || !f->p1 || !f->p2) return false;
    const CVector n = f->NormCalc;
    // The segment is built from NormCalc and the corners are read from Calc, so both must be
    // current: callers run Calculate on the source first.
    if (!source->IntersectFace(q - n * 100.0f, q + n * 100.0f, f)) return false;
    const CVector H = source->HitPoint;
    const CVector W0 = f->p0->Calc, W1 = f->p1->Calc, W2 = f->p2->Calc;
    CMatrix X, XT, inv;
    X.Id();
    X.m[0] = W0.x, X.m[1] = W0.y, X.m[2] = W0.z;
    X.m[4] = W1.x, X.m[5] = W1.y, X.m[6] = W1.z;
    X.m[8] = W2.x, X.m[9] = W2.y, X.m[10] = W2.z;
    CVector b;
    const float det = X.Determinant3x3();
    // The determinant is zero when the plane of the face passes through the origin, for example a
    // face lying in z = 0. Comparing it with the product of the corner lengths makes the test
    // independent of the mesh's scale.
    const float scale = W0.Norme() * W1.Norme() * W2.Norme();
    if (std::fabs(det) > 1e-6f * scale && std::isfinite(det)) {
        XT.Transpose(X);
        inv.Inverse3x3(XT);
        b = H * inv;
    } else {
        b = AreaWeights(H, W0, W1, W2);
    }
    const float sum = b.x + b.y + b.z;
    // Dividing by the sum normalises the weights; a sum of zero or NaN cannot be normalised and
    // counts as a miss.
    if (!(std::fabs(sum) > 0.0f)) return false;
    const CVector2 T0 = f->p0->Map, T1 = f->p1->Map, T2 = f->p2->Map;
    uv->x = (b.x * T0.x + b.y * T1.x + b.z * T2.x) / sum;
    uv->y = (b.x * T0.y + b.y * T1.y + b.z * T2.y) / sum;
    // *uv has been written even when this returns false, so callers use it only after a true
    // result.
    return std::isfinite(uv->x) && std::isfinite(uv->y);
}

void ProjectMapping(CObject3D *target, CObject3D *source) {
    if (!target || !source) return;
    bool any = false;
    for (int i = 0; i < target->nFaces; i++) any = any || target->Faces[i].Tag2 != 0;
    for (int i = 0; i < target->nFaces; i++) target->Faces[i].Tag = (!any || target->Faces[i].Tag2 != 0) ? 1 : 0;
    target->Calculate();
    source->Calculate();
    for (int j = 0; j < source->nFaces; j++) {
        CFace *S = &source->Faces[j];
        for (int i = 0; i < target->nFaces; i++) {
            CFace &F = target->Faces[i];
            if (F.Tag == 0 || !Facing(*S, F)) continue;
            // A later source face that also hits overwrites Map, so the last hit in source face
            // order wins. A vertex that no source face reaches keeps its old coordinate.
            for (CVertex *v : {F.p0, F.p1, F.p2}) {
                CVector2 uv;
                if (v && ProjectOntoSourceFace(source, S, v->Calc, &uv)) v->Map = uv;
            }
        }
    }
}

void PasteTexture3d(CObject3D *target, CObject3D *source) {
    if (!target || !source) return;
    target->Calculate();
    source->Calculate();
    for (int j = 0; j < source->nFaces; j++) {
        CFace *S = &source->Faces[j];
        const WOXImageSlot *src = FaceSlot(*S);
        for (int i = 0; i < target->nFaces; i++) {
            CFace &F = target->Faces[i];
            if (!Facing(*S, F) || !F.p0 || !F.p1 || !F.p2) continue;
            WOXImageSlot *dst = FaceSlot(F);
            if (!src || !dst) continue;
            const int Wd = dst->width, Hd = dst->height, Ws = src->width, Hs = src->height;
            const CVector PA = F.p0->Calc, PB = F.p1->Calc, PC = F.p2->Calc;
            const CVector2 tA = F.p0->Map, tB = F.p1->Map, tC = F.p2->Map;
            // N follows the longest texel extent of the two edges leaving A, so steps stay under
            // one texel along them. A span of 0.5 on a 256-wide texture gives 129 steps for 128
            // texels.
            const int N = Steps(std::fabs(tB.x - tA.x) * Wd + 1, std::fabs(tB.y - tA.y) * Hd + 1,
                                std::fabs(tC.x - tA.x) * Wd + 1, std::fabs(tC.y - tA.y) * Hd + 1);
            for (int s = -4; s <= N + 4; s++) {
                const float fs = (float)s / (float)N;
                // Rows run parallel to BC and grow with fs: if BC spans 128 texels, M is 129 at fs
                // = 1 and 65 at fs = 0.5.
                const int M = Steps(std::fabs((tC.x - tB.x) * fs) * Wd + 1, std::fabs((tC.y - tB.y) * fs) * Hd + 1,
                                    0.0f, 0.0f);
                for (int t = -4; t <= M + 4; t++) {
                    const float ft = (float)t / (float)M;
                    // Q and T share fs and ft, which keeps the point in space and the target texel
                    // in step.
                    const CVector Q = PA + ((PB - PA) + (PC - PB) * ft) * fs;
                    const CVector2 T = tA + ((tB - tA) + (tC - tB) * ft) * fs;
                    CVector2 uv;
                    if (!ProjectOntoSourceFace(source, S, Q, &uv)) continue;
                    // Coordinates outside 0..1, including those of the extra steps, land on the
                    // border texels; nothing wraps around.
                    const int x = std::min(std::max(Trunc(T.x * Wd), 0), Wd - 1);
                    const int y = std::min(std::max(Trunc(T.y * Hd), 0), Hd - 1);
                    const int sx = std::min(std::max(Trunc(uv.x * Ws), 0), Ws - 1);
                    const int sy = std::min(std::max(Trunc(uv.y * Hs), 0), Hs - 1);
                    uint8_t *d = dst->pixels + ((size_t)y * Wd + x) * 4;
                    const uint8_t *p = src->pixels + ((size_t)sy * Ws + sx) * 4;
                    // The fourth byte, the target's alpha, is left as it was.
                    d[0] = p[0], d[1] = p[1], d[2] = p[2];
                }
            }
            const int n = F.nT;
            // This runs for each facing pair that has images, so a slot may be remade many times;
            // AddNT still lists it once.
            Render.FreeTexture(n);
            Render.CreateTexture(n, Wd, Hd, (char *)dst->pixels, Wd, Hd, 0);
            AddNT(n);
        }
    }
}
