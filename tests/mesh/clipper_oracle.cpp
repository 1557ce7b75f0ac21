/*
 * Computes polygon unions and differences by rounding coordinates to Clipper's integer grid,
 * running the boolean there and scaling the outlines back; without the library, a stub returns an
 * empty list.
 */
#include "tests/mesh/clipper_oracle.h"

#include <cmath>

#ifdef ENGINE_HAVE_CLIPPER
#include <polyclipping/clipper.hpp>
#endif

namespace clipper_oracle {

namespace {
// Clipper works on integers: coordinates in millionths.
const double SCALE = 1e6;
}  // namespace

double Area(const Polygon &p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); i++) {
        const auto &u = p[i], &v = p[(i + 1) % p.size()];
        // Shoelace term; the modulo closes the outline. The square (0,0), (1,0), (1,1), (0,1) adds
        // 0 + 1 + 1 + 0, halved to 1.
        a += u.first * v.second - v.first * u.second;
    }
    return 0.5 * a;
}

#ifdef ENGINE_HAVE_CLIPPER
bool Available() { return true; }

std::vector<Polygon> Combine(const Polygon &a, const Polygon &b, bool unite) {
    auto path = [](const Polygon &p) {
        ClipperLib::Path out;
        for (const auto &q : p)
            out.push_back(ClipperLib::IntPoint((ClipperLib::cInt)llround(q.first * SCALE),
                                               (ClipperLib::cInt)llround(q.second * SCALE)));
        return out;
    };
    ClipperLib::Clipper c;
    c.AddPath(path(a), ClipperLib::ptSubject, true);
    c.AddPath(path(b), ClipperLib::ptClip, true);
    ClipperLib::Paths solution;
    // Holes come out wound opposite to outer outlines, so summing Area over the result gives the
    // net area.
    c.Execute(unite ? ClipperLib::ctUnion : ClipperLib::ctDifference, solution, ClipperLib::pftNonZero,
              ClipperLib::pftNonZero);
    // The distance is in scaled units: 2.0 means 2 millionths of a coordinate unit.
    ClipperLib::CleanPolygons(solution, 2.0);
    std::vector<Polygon> out;
    for (const auto &s : solution) {
        Polygon p;
        for (const auto &q : s) p.push_back({q.X / SCALE, q.Y / SCALE});
        out.push_back(p);
    }
    return out;
}
#else
bool Available() { return false; }
std::vector<Polygon> Combine(const Polygon &, const Polygon &, bool) { return {}; }
#endif

}  // namespace clipper_oracle
