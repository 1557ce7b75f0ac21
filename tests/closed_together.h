// The project's rule for a closed surface made of several meshes (the two
// halves of a boolean, the fragments of a cut): their faces at world
// positions, points within 1e-4 taken as one, edges split at the points on
// them, every directed edge as often as its reverse.
#pragma once

#include "mesh/object3d.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

// The faces of the meshes together, world positions welded within 1e-4,
// form a closed surface: once every edge is split at the welded points that
// lie on it (the two sides of a boolean meet along the same curve but cut
// it at different points), every directed edge comes as often as its
// reverse: no edge borders more faces on one side than on the other, so no
// gap shows, also where two faces each way share a short link. A point
// joins the first point before it within 1e-4; the points are kept in the
// order of x so that only those within reach in x are compared.
inline bool BoolClosedTogether(std::vector<CObject3D *> meshes) {
    const float reach = 1e-4f, room = 2e-4f;
    std::vector<CVector> points;
    std::multimap<float, int> byX;
    auto id = [&](const CVector &p) {
        int found = -1;
        for (auto it = byX.lower_bound(p.x - room); it != byX.end() && it->first <= p.x + room; ++it)
            if ((found < 0 || it->second < found) && (points[(size_t)it->second] - p).Norme() < reach)
                found = it->second;
        if (found >= 0) return found;
        points.push_back(p);
        byX.emplace(p.x, (int)points.size() - 1);
        return (int)points.size() - 1;
    };
    std::vector<std::array<int, 3>> faces;
    for (CObject3D *o : meshes) {
        if (!o) continue;
        o->Calculate();
        for (int f = 0; f < o->nFaces; f++) {
            const std::array<int, 3> c = {id(o->Vertices[o->Faces[f].i0].Calc), id(o->Vertices[o->Faces[f].i1].Calc),
                                          id(o->Vertices[o->Faces[f].i2].Calc)};
            if (c[0] != c[1] && c[1] != c[2] && c[0] != c[2]) faces.push_back(c);
        }
    }
    std::map<std::pair<int, int>, int> edges;
    for (const auto &c : faces)
        for (int j = 0; j < 3; j++) {
            const int a = c[j], b = c[(j + 1) % 3];
            const CVector &P = points[(size_t)a], d = points[(size_t)b] - P;
            const float len2 = d | d;
            std::vector<std::pair<float, int>> on = {{0.0f, a}, {1.0f, b}};
            const float lo = std::min(P.x, points[(size_t)b].x) - room, hi = std::max(P.x, points[(size_t)b].x) + room;
            for (auto it = byX.lower_bound(lo); it != byX.end() && it->first <= hi; ++it) {
                const int k = it->second;
                if (k == a || k == b) continue;
                const CVector w = points[(size_t)k] - P;
                const float t = (w | d) / len2;
                if (t <= 0.0f || t >= 1.0f) continue;
                if ((w - d * t).Norme() < reach) on.push_back({t, k});
            }
            std::sort(on.begin(), on.end());
            for (size_t k = 0; k + 1 < on.size(); k++) edges[{on[k].second, on[k + 1].second}]++;
        }
    bool closed = !edges.empty();
    for (const auto &e : edges) {
        auto r = edges.find({e.first.second, e.first.first});
        if (r == edges.end() || r->second != e.second) closed = false;
    }
    return closed;
}

