// Whether the sun reaches a point: the shadow grid when the scene has one,
// else the sun's light tree and then the plants near the point (their boxes,
// or their shadow maps). Also the grid look-ups of the scene lights. Every
// object and clone asks once a frame, so nothing here allocates.
#include "scene/vegetal.h"
#include "scene/wox.h"
#include "spatial/bsp_light.h"

#include <cmath>

namespace {

// A plant casts a shadow when its shadow value (the parameter record's
// first float) is above 0.
bool Casting(const CVegetal *v) { return v && v->Params && v->Params->Param1 > 0.0f; }

// Corner k of the plant's box about its position (second box, the leaves), numbered
// c0 (xmin, ymax, zmax) ... c7 (xmin, ymin, zmin).
void BoxCorners(const CVegetal *v, CVector c[8]) {
    const CVector lo = v->Position + v->LeafMin, hi = v->Position + v->LeafMax;
    const float xs[4] = {lo.x, hi.x, hi.x, lo.x}, ys[4] = {hi.y, hi.y, lo.y, lo.y};
    for (int k = 0; k < 4; k++) {
        c[k].Init(xs[k], ys[k], hi.z);
        c[k + 4].Init(xs[k], ys[k], lo.z);
    }
}

// Whether segment a-b crosses one of the six faces of the plant's box.
bool CrossesBox(const CVegetal *v, const CVector &a, const CVector &b) {
    CVector c[8];
    BoxCorners(v, c);
    static const int faces[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 0, 4, 5}, {2, 1, 5, 6}, {4, 7, 6, 5}};
    static const float normals[6][3] = {{0, 0, 1}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
    for (int f = 0; f < 6; f++) {
        const CVector n = MakeVector(normals[f][0], normals[f][1], normals[f][2]);
        if (WOX::IntersectQuad(a, b, c[faces[f][0]], c[faces[f][1]], c[faces[f][2]], c[faces[f][3]], n)) return true;
    }
    return false;
}

}  // namespace

int WOX::ShadowGridCell(const CVector &p) const {
    const int nx = ShadowGridSize[0], ny = ShadowGridSize[1], nz = ShadowGridSize[2];
    if (!ShadowGrid || nx <= 0 || ny <= 0 || nz <= 0) return -1;
    const float rel[3] = {p.x - ShadowGridOrigin.x, p.y - ShadowGridOrigin.y, p.z - ShadowGridOrigin.z};
    int k[3];
    for (int a = 0; a < 3; a++) {
        const float f = rel[a] * ShadowGridScale[a];
        const int size = ShadowGridSize[a];
        // Clamp before converting: a point far away (or a value that is not
        // a number) gives a border cell, never an integer overflow.
        if (!(f > 0.0f)) k[a] = 0;
        else if (f >= (float)size) k[a] = size - 1;
        else k[a] = (int)f;
    }
    return k[0] + nx * (k[1] + ny * k[2]);
}

bool WOX::ArrayBoxesLighted(CVector p) {
    const int c = ShadowGridCell(p);
    return c >= 0 && (ShadowGrid[c] & 1) != 0;
}

bool WOX::ArrayBoxesLightedLightWO(int n, CVector p, int light) {
    if (n < 0 || n >= WOX_MAX_OBJECTS || !objects[n]) return false;
    const int c = ShadowGridCell(p);
    if (c < 0) return false;
    const int32_t *L = objects[n]->Lights;
    for (int k = 0; k < 3; k++)
        if (light == L[k]) return (ShadowGrid[c] >> (k + 1)) & 1;
    return false;
}

bool WOX::IntersectQuad(CVector a, CVector b, CVector c0, CVector c1, CVector c2, CVector c3, CVector n) {
    const float da = (n | a) - (n | c0), db = (n | b) - (n | c0);
    if (!(da * db < 0.0f)) return false;
    const CVector x = a + (b - a) * (da / (da - db));
    const CVector c[5] = {c0, c1, c2, c3, c0};
    for (int k = 0; k < 4; k++)
        if ((((x - c[k]) ^ (c[k + 1] - c[k])) | n) < -SMALLF) return false;
    return true;
}

bool WOX::ShadowedByVegetalsGruge(int i, CVector p, float) {
    if (i < 0 || i >= nVegetals || i >= WOX_MAX_OBJECTS) return false;
    const CVegetal *v = Vegetals[i][0];
    if (!Casting(v)) return false;
    return CrossesBox(v, p - 1000.0f * DayLightVector, p);
}

bool WOX::ShadowedByVegetals(int i, CVector p, float r) {
    if (!ShadowedByVegetalsGruge(i, p, r)) return false;
    const CVegetal *v = Vegetals[i][0];
    const int W = VegetalShadowSizes[i];
    const uint8_t *map = (const uint8_t *)VegetalShadowData[i];
    if (!map || W <= 0 || !(r > 0.0f)) return false;
    const CVector c = MakeVector(v->Position.x, v->Position.y + (v->LeafMin.y + v->LeafMax.y) / 2, v->Position.z);
    const CVector S = 1000.0f * DayLightVector;
    const CVector L = c - S;
    const float s = S.Norme();
    if (!(s > 0.0f)) return false;
    const CVector d = S / s;
    CVector u0, u1;
    u0.Base(d, 0);
    u1.Base(d, 1);
    const float t = ((d | L) - (d | c)) / ((d | L) - (d | p));
    if (!(t > 0.0f && t < 1.0f)) return false;
    const CVector h = (p - L) * t - S;
    const float fx = ((h | u0) / (2 * r) + 0.5f) * (float)W, fy = ((h | u1) / (2 * r) + 0.5f) * (float)W;
    // Outside the map (or not a number) before any conversion.
    if (!(fx > -1.0f && fx < (float)W && fy > -1.0f && fy < (float)W)) return false;
    const int x = (int)fx, y = (int)fy;
    if (x < 0 || x >= W || y < 0 || y >= W) return false;
    return map[y * W + x] > 128;
}

bool WOX::ExteriorLighted(CVector &p) {
    if (nbObjects <= 0 || !DayLightBSP) return true;
    if (ShadowGridCell(p) >= 0) return ArrayBoxesLighted(p);
    if (nVegetals <= 0) return DayLightBSP->Lighted(p) != 0;
    if (DayLightBSP->Trees.Length == 0) return true;
    if (!DayLightBSP->Lighted(p)) return false;
    for (int i = 0; i < nVegetals && i < WOX_MAX_OBJECTS; i++) {
        const CVegetal *v = Vegetals[i][0];
        if (!v || !((v->Position - p).Norme2() < 400.0f)) continue;  // under 20 units
        const bool shadowed = ApproximateVegetalShadows ? ShadowedByVegetalsGruge(i, p, 0.0f)
                                                        : ShadowedByVegetals(i, p, 3.0f);
        if (shadowed) return false;
    }
    return true;
}
