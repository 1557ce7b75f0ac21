// Lightmap coordinates: every group of coplanar faces gets a rectangle in its
// own plane, aligned with an edge of the convex hull of the group's outline,
// and every vertex of the group gets its position inside that rectangle as
// Map2, from 0 to 1 on both axes. The result array tells the lightmap
// builder where each group's texels lie in object space.
//
// Also the rectangle fitting shared with the planar texture mapping.
#include "mesh/edge_tables.h"
#include "mesh/object3d.h"
#include "mesh/region_rect.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

int SIZE_LIGHTMAPS = 16;

void SetLightMapSize(int n) { SIZE_LIGHTMAPS = n; }

namespace {

uint64_t DirectedKey(int a, int b) { return ((uint64_t)(uint32_t)a << 32) | (uint32_t)b; }

}  // namespace

std::vector<EdgeListDElement> RegionOutline(const CObject3D *o, const std::vector<int> &faces) {
    std::vector<EdgeListDElement> list;
    std::vector<uint8_t> live;
    list.reserve(faces.size() * 3);
    live.reserve(faces.size() * 3);
    // Per directed edge, the positions of its live copies, oldest first.
    struct Copies {
        size_t head = 0;
        std::vector<int> at;
    };
    std::unordered_map<uint64_t, Copies> stored;
    stored.reserve(faces.size() * 3);
    auto add = [&](int a, int b) {
        auto it = stored.find(DirectedKey(b, a));
        if (it != stored.end() && it->second.head < it->second.at.size()) {
            live[(size_t)it->second.at[it->second.head++]] = 0;
            return;
        }
        stored[DirectedKey(a, b)].at.push_back((int)list.size());
        list.push_back(EdgeListDElement{a, b, 0});
        live.push_back(1);
    };
    for (int f : faces) {
        const CFace &F = o->Faces[f];
        add(F.i0, F.i1);
        add(F.i1, F.i2);
        add(F.i2, F.i0);
    }
    std::vector<EdgeListDElement> out;
    for (size_t i = 0; i < list.size(); i++)
        if (live[i]) out.push_back(list[i]);
    return out;
}

bool FitRegionRect(const CObject3D *o, const std::vector<EdgeListDElement> &outline, const CVector &N, bool longest,
                   RegionRect &r) {
    const int n = (int)outline.size();
    if (n <= 2) return false;
    auto P = [&](int v) -> const CVector & { return o->Vertices[v].Stok; };
    // Outline edges leaving each vertex, in list order.
    std::unordered_map<int, std::vector<int>> leaving;
    for (int e = 0; e < n; e++) leaving[outline[e].a].push_back(e);
    const float tol = SMALLF;  // the hull tolerance
    float best = 0.0f;
    bool found = false;
    for (int e = 0; e < n; e++) {
        const int a = outline[e].a, c = outline[e].b;
        // The outline edge that continues from c (other than e itself).
        int next = -1;
        auto it = leaving.find(c);
        if (it != leaving.end())
            for (int k : it->second)
                if (k != e) {
                    next = k;
                    break;
                }
        if (next < 0) continue;
        const int b = outline[next].b;
        CVector nrm = N ^ (P(c) - P(a));
        nrm.Normalise();
        if (nrm.Norme2() == 0.0f) continue;  // a zero-length edge has no side
        bool hull = true;
        for (int k = 0; k < n && hull; k++)
            for (int v : {outline[k].a, outline[k].b}) {
                if (v == a || v == c || v == b) continue;
                if ((nrm | (P(v) - P(a))) > tol) {
                    hull = false;
                    break;
                }
            }
        if (!hull) continue;
        if (longest) {
            const float S = (P(b) - P(a)).Norme() + (P(c) - P(a)).Norme();
            if (S > best) {
                best = S;
                r.a = a;
                r.c = c;
                r.b = b;
                found = true;
            }
        } else {
            r.a = a;
            r.c = c;
            r.b = b;
            found = true;
            break;
        }
    }
    if (!found) return false;
    const CVector &Pc = P(r.c);
    r.U = P(r.a) - Pc;
    r.U.Normalise();
    r.V = N ^ r.U;
    r.V.Normalise();
    float umin = 0.0f, vmin = 0.0f;
    for (const EdgeListDElement &e : outline)
        for (int v : {e.a, e.b}) {
            const CVector d = P(v) - Pc;
            umin = std::fmin(umin, r.U | d);
            vmin = std::fmin(vmin, r.V | d);
        }
    r.O = Pc + r.U * umin + r.V * vmin;
    r.eu = r.ev = 0.0f;
    for (const EdgeListDElement &e : outline)
        for (int v : {e.a, e.b}) {
            const CVector d = P(v) - r.O;
            r.eu = std::fmax(r.eu, f_abs(r.U | d));
            r.ev = std::fmax(r.ev, f_abs(r.V | d));
        }
    return true;
}

float *CObject3D::CalculateLightmapCoordinates() { return CalculateLightmapCoordinates(0); }

float *CObject3D::CalculateLightmapCoordinates(int flag) {
    for (int f = 0; f < nFaces; f++) Faces[f].Tag = 0;
    SetFaces();
    CalculateNormals(-1);
    // Groups in order of their lowest face: each fill starts from the
    // lowest-index face still untagged, which is tagged even when its own
    // normal fails the test.
    int G = 0;
    for (int f = 0; f < nFaces; f++) {
        if (Faces[f].Tag != 0) continue;
        G++;
        TagCoplanarFaces(f, f, G);
        Faces[f].Tag = G;
    }
    std::vector<std::vector<int>> groups((size_t)G + 1);
    for (int f = 0; f < nFaces; f++) groups[(size_t)Faces[f].Tag].push_back(f);

    const int width = flag == 1 ? 18 : 12;
    float *result = new float[(size_t)(G + 2) * (size_t)width];
    memset(result, 0, sizeof(float) * (size_t)(G + 2) * (size_t)width);

    // The flag-0 inset onto texel centres of a k-texel tile; a tile size
    // below one texel leaves the coordinates as they are.
    const float k = (float)SIZE_LIGHTMAPS;
    const bool inset = flag != 1 && k >= 1.0f;

    int lastGroup = -1;
    std::vector<int> stamp((size_t)nVertices, 0);
    for (int l = 1; l <= G; l++) {
        const std::vector<int> &faces = groups[(size_t)l];
        CVector N = Faces[faces[0]].Norm;
        for (int f : faces)
            if (Faces[f].Norm.Norme() > 0.5f) N = Faces[f].Norm;
        const std::vector<EdgeListDElement> outline = RegionOutline(this, faces);
        RegionRect r;
        if (!FitRegionRect(this, outline, N, true, r)) continue;
        lastGroup = l;

        float *e = result + (size_t)l * (size_t)width;
        const CVector C1 = r.O + r.U * r.eu, C2 = r.O + r.V * r.ev;
        const CVector items[4] = {r.O, C1, C2, N};
        for (int i = 0; i < 4; i++) {
            e[3 * i] = items[i].x;
            e[3 * i + 1] = items[i].y;
            e[3 * i + 2] = items[i].z;
        }
        if (flag == 1) {
            const CVector2 &mc = Vertices[r.c].Map;
            e[12] = Vertices[r.a].Map.x - mc.x;
            e[13] = Vertices[r.a].Map.y - mc.y;
            e[15] = Vertices[r.b].Map.x - mc.x;
            e[16] = Vertices[r.b].Map.y - mc.y;
        }
        // Collinear groups (eu or ev 0) get coordinate 0 on that side.
        for (int f : faces)
            for (int v : {Faces[f].i0, Faces[f].i1, Faces[f].i2}) {
                if (stamp[(size_t)v] == l) continue;
                stamp[(size_t)v] = l;
                const CVector d = Vertices[v].Stok - r.O;
                float s = SafeRatio(r.U | d, r.eu), t = SafeRatio(r.V | d, r.ev);
                if (inset) {
                    s = s * (k - 1.0f) / k + 0.5f / k;
                    t = t * (k - 1.0f) / k + 0.5f / k;
                }
                Vertices[v].Map2.Init(s, t);
            }
    }
    // Sel marks the vertices of the last group that got a rectangle.
    if (lastGroup > 0) {
        for (int i = 0; i < nVertices; i++) Vertices[i].Sel = 0;
        for (int f : groups[(size_t)lastGroup])
            Vertices[Faces[f].i0].Sel = Vertices[Faces[f].i1].Sel = Vertices[Faces[f].i2].Sel = 1;
    }
    return result;
}
