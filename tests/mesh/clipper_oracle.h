// Clipper (libpolyclipping) as the oracle of the outline boolean tests,
// behind a plain interface: only tests/mesh/clipper_oracle.cpp includes its
// header. Without the library every call reports that it is missing.
#pragma once

#include <utility>
#include <vector>

namespace clipper_oracle {

using Polygon = std::vector<std::pair<double, double>>;

// Whether the library was found when the tests were built.
bool Available();
// Union (unite true) or difference a - b of two simple polygons (non-zero
// fill): the result's outlines, holes included, without collinear points.
std::vector<Polygon> Combine(const Polygon &a, const Polygon &b, bool unite);
// Signed area (positive counter-clockwise).
double Area(const Polygon &p);

}  // namespace clipper_oracle
