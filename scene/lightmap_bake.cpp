// Lightmap bake of one world object. The object is cut into its coplanar
// patches (one rectangle each); every patch gets a group of eight images:
// seven colour images, one per non-empty combination of light slots 0, 1
// and 2 (slots 3 to 5 are in all of them), and one image of the dominant
// light direction in the patch's tangent frame. In shadowed mode each light
// slot first gets a shadow mask sampled from its light tree at twice the
// lightmap resolution.
//
// Two forms share the bake: CreateLightmapWorldObject writes each group into
// new atlas lightmaps at once (main thread); CreateLightmapWorldObject2 runs
// on a lightmap worker and queues the images for the upload. The worker
// form reads the scene, the renderer's light records and the textures and
// writes only its own object; it queries only its worker's tree copies.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/vegetal.h"
#include "scene/wox.h"
#include "spatial/bsp_light.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int PATCH_FLOATS = 18;
const int SLOTS = 6;
const int DAYLIGHT_SLOT = -666;

float Ratio(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

// x clamped to [0, 1], times 255, truncated.
uint8_t Byte(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 1.0f) return 255;
    return (uint8_t)(int)(x * 255.0f);
}

struct PointLight {
    bool valid = false;
    CVector position{0, 0, 0};
    CVector colour{0, 0, 0};
    float attenuation = 1.0f;
    float range = 0.0f;
};

// The crossing of segment a-b with the first face of obj (in face order,
// world positions and normals) that it crosses strictly, at a point apart
// from a; the mesh's own hit record is not written.
bool FirstCrossing(const CObject3D *obj, const CVector &a, const CVector &b, CVector *at) {
    for (int i = 0; i < obj->nFaces; i++) {
        const CFace &F = obj->Faces[i];
        if (!F.p0 || !F.p1 || !F.p2) continue;
        const CVector &n = F.NormCalc;
        const CVector &A = F.p0->Calc, &B = F.p1->Calc, &C = F.p2->Calc;
        const float d = n | A;
        const float n1 = n | a, n2 = n | b;
        const float h1 = n1 - d, h2 = n2 - d;
        if (h1 * h2 >= 0.0f) continue;
        const float t = h1 / (n1 - n2);
        const CVector X = a + (b - a) * t;
        auto side = [&](const CVector &U, const CVector &V) { return ((X - U) ^ (V - U)) | n; };
        if (side(A, B) < 0.0f || side(B, C) < 0.0f || side(C, A) < 0.0f) continue;
        if ((X - a).Norme() > 0.0f) {
            *at = X;
            return true;
        }
    }
    return false;
}

double Dot(const CVector &a, const CVector &b) { return (double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z; }

// Weights of X in face A, B, C: X's coordinates in the basis of the three
// vertex positions over their sum, that is the weights of the point where
// the line from the origin through X meets the face's plane. That line is
// not defined where the plane holds the origin (the basis is singular), and
// near it the solve loses every digit; so a point in the plane takes its
// own weights, and where the plane holds the origin a point off it takes
// the weights of its foot on the plane. False where the line from the
// origin runs along the plane.
bool FaceWeights(const CVector &X, const CVector &A, const CVector &B, const CVector &C, double w[3]) {
    const CVector n = (B - A) ^ (C - A);
    const double len = std::sqrt(Dot(n, n));
    if (!(len > 0.0)) return false;
    const double d = Dot(n, A) / len, s = Dot(n, X) / len;  // distances of the plane and of X from the origin along n
    double size = 0.0;
    for (const CVector *v : {&A, &B, &C, &X}) size = std::max(size, std::sqrt(Dot(*v, *v)));
    const double tol = 1e-5 * size;
    CVector P = X;
    if (std::fabs(s - d) > tol && std::fabs(d) > tol) {
        if (s == 0.0) return false;
        P = X * (float)(d / s);
    }
    return TriangleWeights(P, A, B, C, w);
}

int Wrap(int a, int b) {
    int r = a % b;
    return r < 0 ? r + b : r;
}

// The emissive look-up on obj whose world positions are up to date: the
// colour of the texel under the crossing point as seen through the last
// emissive face. False, black, when the segment does not meet obj or no
// emissive face gives a texel.
bool EmissiveColour(const WOX *w, const CObject3D *obj, const CVector &p, float rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    const CVector e = obj->Coo - w->DayLightVector * 100.0f;
    CVector X;
    if (!FirstCrossing(obj, p, e, &X)) return false;
    bool found = false;
    for (int i = 0; i < obj->nFaces; i++) {
        const CFace &F = obj->Faces[i];
        if (F.nT < 0 || F.nT >= WOX_TEXTURE_SLOTS) continue;
        const TextureSlot &t = w->textures[F.nT];
        if (!t.used || t.kind != 2 || !t.pixels || t.width <= 0 || t.height <= 0) continue;
        if (!F.p0 || !F.p1 || !F.p2) continue;
        double k[3];
        if (!FaceWeights(X, F.p0->Calc, F.p1->Calc, F.p2->Calc, k)) continue;
        const float a = (float)k[0], b = (float)k[1], c = (float)k[2];
        const float u = a * F.p0->Map.x + b * F.p1->Map.x + c * F.p2->Map.x;
        const float v = a * F.p0->Map.y + b * F.p1->Map.y + c * F.p2->Map.y;
        const float fu = u * (float)t.width, fv = v * (float)t.height;
        if (!std::isfinite(fu) || !std::isfinite(fv) || std::fabs(fu) > 1e9f || std::fabs(fv) > 1e9f) continue;
        const int x = Wrap((int)fu, t.width), y = Wrap((int)fv, t.height);
        const uint8_t *px = t.pixels + 4 * ((size_t)y * (size_t)t.width + (size_t)x);
        rgb[0] = px[0] / 255.0f;
        rgb[1] = px[1] / 255.0f;
        rgb[2] = px[2] / 255.0f;
        found = true;
    }
    return found;
}

// Image in kept at kind's size: out(i, j) = in(s i, s j), s = 4 / kind.
void Reduce(const unsigned char *in, int L, int kind, unsigned char *out) {
    const int side = L * kind / 4;
    const int s = kind == 4 ? 1 : (kind == 2 ? 2 : 4);
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++) memcpy(out + 4 * ((size_t)j * side + i), in + 4 * ((size_t)(s * j) * L + s * i), 4);
}

unsigned char *ReducedCopy(const unsigned char *in, int L, int kind) {
    const int side = L * kind / 4;
    unsigned char *out = (unsigned char *)malloc((size_t)(side > 0 ? side : 1) * (side > 0 ? side : 1) * 4);
    if (out) Reduce(in, L, kind, out);
    return out;
}

}  // namespace

char *WOX::scale1mt(char *img) { return (char *)ReducedCopy((unsigned char *)img, LightmapSize, 4); }
char *WOX::scale2mt(char *img) { return (char *)ReducedCopy((unsigned char *)img, LightmapSize, 2); }
char *WOX::scale4mt(char *img) { return (char *)ReducedCopy((unsigned char *)img, LightmapSize, 1); }

static char *ScaleInto(WOX *w, char *img, int kind) {
    const int L = w->LightmapSize;
    if (!w->LightmapScratch || L <= 0 || (size_t)L * L * 4 > (size_t)WOX_LIGHTMAP_SCRATCH) return nullptr;
    Reduce((unsigned char *)img, L, kind, (unsigned char *)w->LightmapScratch);
    return w->LightmapScratch;
}

char *WOX::scale1(char *img) { return ScaleInto(this, img, 4); }
char *WOX::scale2(char *img) { return ScaleInto(this, img, 2); }
char *WOX::scale4(char *img) { return ScaleInto(this, img, 1); }

bool WOX::CalcLightingEmitance(CObject3D *obj, CVector p, float *r, float *g, float *b) {
    float rgb[3] = {0, 0, 0};
    bool met = false;
    if (obj) {
        obj->Calculate();
        met = EmissiveColour(this, obj, p, rgb);
    }
    *r = rgb[0];
    *g = rgb[1];
    *b = rgb[2];
    return met;
}

// The bake shared by both forms; worker -1 is the single-thread form.
static void BakeWorldObject(WOX *w, int n, int worker) {
    if (n < 0 || n >= WOX_MAX_OBJECTS || n >= w->nbObjects) return;
    CObject3D *o = w->objects[n];
    if (!o) return;
    o->LightSlotMarks[0] = o->LightSlotMarks[1] = o->LightSlotMarks[2] = 0;
    if (w->WorldSmoothing[n] == 1) return;
    const int L = w->LightmapSize;
    // The texel grid divides by L - 1: a tile of one texel (or none) has
    // no grid to fill.
    if (L < 2) return;

    // Plant boxes: the worker build computes them before the workers start.
    if (worker < 0)
        for (int i = 0; i < w->nVegetals && i < WOX_MAX_OBJECTS; i++)
            for (CVegetal *v : w->Vegetals[i])
                if (v && !v->BoxDone) w->BoxVegetal(v);

    const bool underwater = strstr(o->Name, "UNDERWATER") != nullptr;
    float *patches = worker >= 0 ? o->LightmapPatches : o->CalculateLightmapCoordinates(1);
    if (!patches) return;
    int P = 0;
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].Tag > P) P = o->Faces[f].Tag;
    if (worker >= 0 && P > o->LightmapPatchCount) P = o->LightmapPatchCount;

    CMatrix M, R;
    M.Id();
    M.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
    R = M;
    M.Translation(o->Coo.x, o->Coo.y, o->Coo.z);

    int slot[SLOTS];
    for (int l = 0; l < SLOTS; l++) slot[l] = o->Lights[l];
    const int S = w->OneLightLightmaps ? 1 : SLOTS;
    const bool shadowed = w->LightmapShadows != 0;
    PointLight lights[SLOTS];
    CBSPLight *trees[SLOTS] = {};
    for (int l = 0; l < S; l++) {
        const int i = slot[l];
        if (i >= 0) {
            if (w->API && i < RENDER_MAX_LIGHTS) {
                const CLightSlot &ls = w->API->lights[i];
                lights[l].valid = true;
                lights[l].position = ls.position;
                lights[l].colour = ls.colour;
                lights[l].attenuation = ls.attenuation;
                lights[l].range = ls.range;
            }
            if (i < WOX_MAX_LIGHT_TREES)
                trees[l] = worker >= 0 ? w->LightBSPCopies[worker][i] : w->LightBSP[i];
        } else if (i == DAYLIGHT_SLOT) {
            trees[l] = worker >= 0 ? w->DayLightBSPCopies[worker] : w->DayLightBSP;
        }
    }
    CVector sun = w->DayLightVector;
    sun.Normalise();
    const CVector sunColour = underwater ? MakeVector(w->UnderwaterColor.r, w->UnderwaterColor.g, w->UnderwaterColor.b)
                                         : MakeVector(w->DaylightColor[0], w->DaylightColor[1], w->DaylightColor[2]);

    // Base colour of every image.
    CVector base{0, 0, 0};
    const CVector ambient = MakeVector(w->Ambient.r, w->Ambient.g, w->Ambient.b);
    const CVector second = MakeVector(w->AmbientSecond.r, w->AmbientSecond.g, w->AmbientSecond.b);
    if (shadowed) {
        if (!underwater) base = o->Env == 0 ? second : ambient;
    } else if (underwater) {
        if (o->Env != 2) base = second;
    } else {
        base = o->Env == 2 ? ambient : second;
    }

    // Emissive objects act on the daylight slot in shadowed mode.
    std::vector<CObject3D *> emissive;
    if (shadowed)
        for (int j = 0; j < w->nbObjects && j < WOX_MAX_OBJECTS; j++)
            if (w->objects[j] && w->objects[j]->EmittingFaces) emissive.push_back(w->objects[j]);

    const size_t texels = (size_t)L * L;
    std::vector<unsigned char> images[8];
    for (auto &im : images) im.assign(texels * 4, 0);
    const int L2 = 2 * L;
    std::vector<uint8_t> masks[SLOTS];
    if (shadowed)
        for (int l = 0; l < S; l++) masks[l].assign((size_t)L2 * L2, 0);

    const float E = w->LightFade;
    for (int g = 1; g <= P; g++) {
        const float *e = patches + (size_t)g * PATCH_FLOATS;
        const CVector p0 = MakeVector(e[0], e[1], e[2]);
        const CVector U = MakeVector(e[3], e[4], e[5]) - p0;
        const CVector V = MakeVector(e[6], e[7], e[8]) - p0;
        CVector N = MakeVector(e[9], e[10], e[11]) * R;
        if (o->Env != 0) N = N * -1.0f;
        const float sigma = e[12] * e[16] - e[13] * e[15] > 0.0f ? 1.0f : -1.0f;
        const float lu = U.Norme(), lv = V.Norme();

        if (shadowed)
            for (int l = 0; l < S; l++) {
                std::vector<uint8_t> &m = masks[l];
                std::fill(m.begin(), m.end(), 0);
                if (slot[l] < 0 && slot[l] != DAYLIGHT_SLOT) continue;
                CBSPLight *t = trees[l];
                for (int j = 0; j < L2; j++)
                    for (int i = 0; i < L2; i++) {
                        const CVector Ps = p0 + U * ((float)i / (float)L2) + V * ((float)j / (float)L2);
                        const CVector W = Ps * M;
                        m[(size_t)i + (size_t)L2 * j] = (!t || t->Lighted(W)) ? 255 : 0;
                    }
            }

        for (int y = 0; y < L; y++)
            for (int x = 0; x < L; x++) {
                const CVector Ps = p0 + U * ((float)x / (float)(L - 1)) + V * ((float)y / (float)(L - 1));
                const CVector W = Ps * M;
                CVector D = MakeVector(0, 0, 1);
                CVector C[SLOTS];
                for (int l = 0; l < SLOTS; l++) C[l] = MakeVector(0, 0, 0);
                for (int l = 0; l < S; l++) {
                    float F = 1.0f;
                    if (shadowed) {
                        const std::vector<uint8_t> &m = masks[l];
                        auto at = [&](int i, int j) { return (float)m[(size_t)i + (size_t)L2 * j]; };
                        F = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) /
                            1020.0f;
                    }
                    if (slot[l] >= 0) {
                        const PointLight &pl = lights[l];
                        if (!pl.valid) continue;
                        const CVector toLight = pl.position - W;
                        const float d = toLight.Norme();
                        if (d == 0.0f) continue;  // a light on the texel has no direction
                        const CVector Ln = toLight * (1.0f / d);
                        const float c = Ln | N;
                        float f = 0.0f;
                        if (d <= pl.range && c > 0.0f) {
                            const float q = pl.attenuation * d * w->AttenuationScale;
                            f = q > 0.0f ? 1.0f / q : 1e30f;
                            if (d > 0.7f * E) {
                                if (d >= E) f = 0.0f;
                                else f = f * (1.0f - std::sqrt((d - 0.7f * E) / (0.3f * E)));
                            }
                        }
                        const float k = f * (c > 0.0f ? c : 0.0f) * F;
                        C[l] = pl.colour * k;
                        CVector t = MakeVector(sigma * Ratio(Ln | U, lu), Ratio(Ln | V, lv), c);
                        t.Normalise();
                        if (t.z >= 0.0f) {
                            const float wgt = shadowed ? (5.0f / std::sqrt(d)) * F : 1.0f;
                            D = D + t * wgt;
                        }
                    } else if (slot[l] == DAYLIGHT_SLOT) {
                        const float k = -(sun | N);
                        if (k > 0.0f) {
                            C[l] = sunColour * (k * F);
                            D = D + MakeVector(-sigma * Ratio(sun | U, lu), -Ratio(sun | V, lv), k) * F;
                        }
                        if (shadowed)
                            for (CObject3D *em : emissive) {
                                float rgb[3];
                                if (EmissiveColour(w, em, W, rgb)) C[l] = MakeVector(rgb[0], rgb[1], rgb[2]);
                            }
                    }
                }
                const size_t at = 4 * ((size_t)y * L + x);
                for (int m = 1; m <= 7; m++) {
                    CVector s = base;
                    if (m & 1) s = s + C[0];
                    if (!w->OneLightLightmaps) {
                        if (m & 2) s = s + C[1];
                        if (m & 4) s = s + C[2];
                        s = s + C[3] + C[4] + C[5];
                    }
                    unsigned char *px = &images[m - 1][at];
                    px[0] = Byte(s.x);
                    px[1] = Byte(s.y);
                    px[2] = Byte(s.z);
                    px[3] = 255;
                }
                D.Normalise();
                unsigned char *px = &images[7][at];
                px[0] = (unsigned char)(int)(128.0f - 127.0f * D.x);
                px[1] = (unsigned char)(int)(128.0f - 127.0f * D.y);
                px[2] = (unsigned char)(int)(128.0f + 127.0f * D.z);
                px[3] = 128;
            }

        // Resolution of the group.
        const float A = lu * lv;
        const bool forced = w->LightmapQuality != 0 && (w->LightmapQuality != 1 || o->Env == 2);
        const int kind = (A >= 36.0f || forced) ? 4 : (A >= 6.25f ? 2 : 1);

        // The group's first lightmap number.
        int first;
        if (worker >= 0) {
            first = o->LightmapBase;
            o->LightmapBase += 8;
            // Images 1 to 7, then the direction image.
            for (int k = 0; k < 8; k++) {
                LightmapQueueElement *q = o->LightmapQueue.InsertLast();
                q->kind = kind;
                q->pixels = ReducedCopy(images[k].data(), L, kind);
            }
        } else if (w->API) {
            C3DAPIBASE *api = w->API;
            const char *g0 = api->GetTextureGroup();
            const std::string group = g0 ? g0 : "";
            const bool hadGroup = g0 != nullptr;
            api->SetTextureGroup(nullptr);
            first = kind == 4 ? api->CreateNewLightmap() : api->CreateNewLightmap(kind);
            for (int k = 1; k < 8; k++) {
                if (kind == 4) api->CreateNewLightmap();
                else api->CreateNewLightmap(kind);
            }
            // Layout: n image 1, n + 1 direction, n + 2 .. n + 7 images 2 .. 7.
            const int place[8] = {0, 2, 3, 4, 5, 6, 7, 1};
            for (int k = 0; k < 8; k++) {
                char *px = kind == 4 ? w->scale1((char *)images[k].data())
                                     : (kind == 2 ? w->scale2((char *)images[k].data()) : w->scale4((char *)images[k].data()));
                if (px && first >= 0) api->PatchLightmap(first + place[k], (unsigned char *)px);
            }
            api->SetTextureGroup(hadGroup ? group.c_str() : nullptr);
        } else {
            // Without a renderer no lightmap is made: the groups take the
            // numbers the renderer would give them, from the counter on.
            first = w->LightmapCounter;
            w->LightmapCounter += 8;
        }

        // Vertices and faces of the group.
        for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Sel = 0;
        for (int f = 0; f < o->nFaces; f++) {
            const CFace &F = o->Faces[f];
            if (F.Tag != g) continue;
            for (int v : {F.i0, F.i1, F.i2})
                if (v >= 0 && v < o->nVertices) o->Vertices[v].Sel = 1;
        }
        const int h = kind * SIZE_LIGHTMAPS / 4;
        const float fh = (float)(h > 0 ? h : 1);
        for (int v = 0; v < o->nVertices; v++) {
            CVertex &V0 = o->Vertices[v];
            if (V0.Sel != 1) continue;
            V0.Map2.Init(V0.Map2.x * (fh - 1.0f) / fh + 0.5f / fh, V0.Map2.y * (fh - 1.0f) / fh + 0.5f / fh);
            V0.Mass = (float)kind;
        }
        for (int f = 0; f < o->nFaces; f++) {
            CFace &F = o->Faces[f];
            if (F.Tag != g) continue;
            F.nL = first;
            F.Aux = first + 1;
        }
    }
    delete[] patches;
    if (worker >= 0) o->LightmapPatches = nullptr;
}

void WOX::CreateLightmapWorldObject(int n) { BakeWorldObject(this, n, -1); }

void WOX::CreateLightmapWorldObject2(int t, int n) {
    if (t < 0 || t >= WOX_WORKERS) return;
    BakeWorldObject(this, n, t);
}
