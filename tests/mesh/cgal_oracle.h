// Inside tests of CGAL, behind a plain interface so that only one test
// source includes its headers. Available() is false when the tests were
// built without CGAL; the tests that need it then skip.
#pragma once

#include <vector>

namespace cgal_oracle {

bool Available();
// Whether the triangle mesh (vertex triples, face index triples) is closed:
// every face added and every edge shared by two of them.
bool IsClosedMesh(const std::vector<double> &vertices, const std::vector<int> &faces);
// For each query point (x, y, z triples): 1 when it lies strictly inside
// the triangle mesh, else 0. CGAL's inside test holds only for a closed
// mesh: for one that is not, no answer (an empty list).
std::vector<int> InsideClosedMesh(const std::vector<double> &vertices, const std::vector<int> &faces,
                                  const std::vector<double> &points);

}  // namespace cgal_oracle
