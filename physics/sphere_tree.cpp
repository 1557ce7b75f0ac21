// The bottom-up build of a sphere tree: nearby free spheres are paired (or
// joined to an open group of the same pass) into parent spheres, level by
// level, until two or three nodes remain and make the root.
#include "mesh/physic_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

inline CVector Centre(const SphereNode &n) { return MakeVector(n.centre[0], n.centre[1], n.centre[2]); }

inline void SetCentre(SphereNode &n, const CVector &c) {
    n.centre[0] = c.x;
    n.centre[1] = c.y;
    n.centre[2] = c.z;
}

// The smallest sphere around spheres (cl, rl) and (ct, rt).
void Enclose(const CVector &cl, float rl, const CVector &ct, float rt, CVector &C, float &R) {
    CVector u = ct - cl;
    u.Normalise();
    C = (ct + cl + u * (rt - rl)) * 0.5f;
    R = std::max(std::max((ct - C).Norme() + rt, (cl - C).Norme() + rl), 0.0f);
}

}  // namespace

int CSphereTree::Recurs(int start, int depth) {
    if (start < 0) start = 0;
    const int n = count;
    // Room for every parent this call and the calls it makes can append:
    // each pass appends at most half its free nodes plus one, so twice the
    // nodes in use is always enough; the check before each append stays.
    auto room = [&](int need) {
        if (need <= capacity && nodes) return true;
        int cap = std::max(need, std::max(2 * count + 64, 2 * capacity));
        SphereNode *grown = (SphereNode *)realloc(nodes, (size_t)cap * sizeof(SphereNode));
        if (!grown) return false;
        if (cap > capacity) memset(grown + std::max(capacity, count), 0,
                                   (size_t)(cap - std::max(capacity, count)) * sizeof(SphereNode));
        nodes = grown;
        capacity = cap;
        return true;
    };
    // A maker that did not give the capacity: count is what the array holds.
    if (capacity < count) capacity = count;
    auto append = [&](const CVector &c, float r, int a, int b, int cc) -> int {
        if (!room(count + 1)) return -1;
        SphereNode &p = nodes[count];
        memset(&p, 0, sizeof p);
        SetCentre(p, c);
        p.radius = r;
        p.childA = (int16_t)a;
        p.childB = (int16_t)b;
        p.childC = (int16_t)cc;
        p.level = 0;
        return count++;
    };

    int k = 0;
    for (int i = start; i < n; i++) {
        SphereNode &s = nodes[i];
        if (s.level != 0) continue;
        if (s.radius > 0.0f) k++;
        else s.level = 255;
    }

    if (k >= 4) {
        for (int l = start; l < n; l++) {
            if (nodes[l].level != 0) continue;
            const CVector cl = Centre(nodes[l]);
            const float rl = nodes[l].radius;
            int partner = -1;
            float best = 10000.0f;
            for (int q = start; q < n; q++) {
                if (q == l || nodes[q].level != 0) continue;
                const float d = (Centre(nodes[q]) - cl).Norme();
                if (d < best && d < 2.0f * (rl + nodes[q].radius)) {
                    best = d;
                    partner = q;
                }
            }
            CVector C;
            float R;
            if (partner >= 0) {
                Enclose(cl, rl, Centre(nodes[partner]), nodes[partner].radius, C, R);
                if (append(C, R, l, partner, -1) < 0) break;
                nodes[l].level = (uint8_t)depth;
                nodes[partner].level = (uint8_t)depth;
                continue;
            }
            // The nearest open group of this pass within 10000; failing
            // that, the nearest at any distance (far-flung spheres must
            // still come together, or the levels would never shrink).
            int group = -1, anyGroup = -1;
            best = 10000.0f;
            float bestAny = 0.0f;
            for (int g = n; g < count; g++) {
                if (nodes[g].childC != -1) continue;
                const float d = (Centre(nodes[g]) - cl).Norme();
                if (d < best) {
                    best = d;
                    group = g;
                }
                if (anyGroup < 0 || d < bestAny) {
                    bestAny = d;
                    anyGroup = g;
                }
            }
            if (group < 0) group = anyGroup;
            if (group >= 0) {
                Enclose(cl, rl, Centre(nodes[group]), nodes[group].radius, C, R);
                nodes[group].childC = (int16_t)l;
                SetCentre(nodes[group], C);
                nodes[group].radius = R;
                nodes[l].level = (uint8_t)depth;
                continue;
            }
            // Neither a partner nor an open group: the node gets a parent of
            // its own (one child, two free slots), which later lonely nodes
            // of the pass join, so that every sphere stays in the tree.
            if (append(cl, rl, l, -1, -1) < 0) break;
            nodes[l].level = (uint8_t)depth;
        }
        return Recurs(n, depth + 1);
    }

    if (k == 1) {
        if (start < n) nodes[start].level = 255;
        return depth + 1;
    }

    CVector C = MakeVector(0, 0, 0);
    if (k == 3) {
        CVector sum = MakeVector(0, 0, 0);
        float w = 0.0f;
        for (int i = start; i < n; i++)
            if (nodes[i].level == 0) {
                sum += Centre(nodes[i]) * nodes[i].radius;
                w += nodes[i].radius;
            }
        C = sum * (1.0f / w);
    } else if (k == 2) {
        float R;
        Enclose(Centre(nodes[start]), nodes[start].radius, Centre(nodes[start + 1]), nodes[start + 1].radius, C, R);
    }
    float R = 0.0f;
    for (int i = start; i < n; i++)
        if (nodes[i].level == 0) R = std::max(R, (Centre(nodes[i]) - C).Norme() + nodes[i].radius);
    // The root's children are the first nodes of the range (two for k = 2);
    // links past the range (an empty or dropped range) stay empty.
    auto link = [&](int i) { return i < n ? i : -1; };
    const int root = append(C, R, link(start), link(start + 1), k == 2 ? -1 : link(start + 2));
    if (root < 0) return depth + 1;
    nodes[root].level = (uint8_t)(depth + 1);
    for (int i = start; i < n; i++)
        if (nodes[i].level == 0) nodes[i].level = (uint8_t)depth;
    return depth + 1;
}
