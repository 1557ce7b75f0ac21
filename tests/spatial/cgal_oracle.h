// CGAL as the oracle of the solid tree and the booleans, behind a plain
// interface so that only cgal_oracle.cpp includes CGAL's headers. Meshes
// are closed indexed triangle sets wound counter-clockwise seen from
// outside (CGAL's convention).
#pragma once

#include <array>
#include <vector>

namespace cgal_oracle {

struct Soup {
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<int, 3>> faces;
};

// False when the tests were built without CGAL.
bool Available();
// Side of every point: 1 inside, -1 outside, 0 on the surface.
std::vector<int> Sides(const Soup &mesh, const std::vector<std::array<double, 3>> &points);
// Volume of the union (op 0), intersection (1) or difference a - b (2),
// by corefinement; negative when CGAL could not compute it.
double BooleanVolume(const Soup &a, const Soup &b, int op);
double Volume(const Soup &mesh);

}  // namespace cgal_oracle
