// Outlines for the outline, 2D tree and triangulation tests: vertex arrays
// of points in the z = 0 plane (normal +z) and outlines over them. An outer
// outline runs clockwise seen from +z, a hole counter-clockwise.
#pragma once

#include "mesh/figure.h"
#include "mesh/object3d.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace outline {

inline CVector Normal() { return MakeVector(0, 0, 1); }

struct Points {
    std::vector<CVertex> V;
    // Appends a point and returns its index.
    int Add(float x, float y) {
        CVertex v{};
        v.Stok.Init(x, y, 0);
        v.Calc = v.Stok;
        v.Norm.Init(0, 0, 1);
        v.Map.Init(x, y);
        V.push_back(v);
        return (int)V.size() - 1;
    }
    CVertex *data() { return V.data(); }
};

inline void Fill(CFigure &f, std::initializer_list<int> idx) {
    f.Free();
    for (int i : idx) f.Add(i);
}

inline std::vector<int> Values(CFigure &f) {
    std::vector<int> v;
    for (int *p = f.GetFirst(); p; p = f.GetNext()) v.push_back(*p);
    return v;
}

// Square with corners (x0, y0) and (x0 + s, y0 + s), clockwise seen from +z
// unless ccw.
inline void Square(Points &P, CFigure &f, float x0, float y0, float s, bool ccw = false) {
    const int a = P.Add(x0, y0), b = P.Add(x0, y0 + s), c = P.Add(x0 + s, y0 + s), d = P.Add(x0 + s, y0);
    if (ccw) Fill(f, {a, d, c, b});
    else Fill(f, {a, b, c, d});
}

}  // namespace outline
