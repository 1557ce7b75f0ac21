// Inside tests of CGAL, behind a plain interface so that only one test
// source includes its headers. Available() is false when the tests were
// built without CGAL; the tests that need it then skip.
#pragma once

#include <vector>

namespace cgal_oracle {

bool Available();
// For each query point (x, y, z triples): 1 when it lies strictly inside
// the closed triangle mesh (vertex triples, face index triples), else 0.
std::vector<int> InsideClosedMesh(const std::vector<double> &vertices, const std::vector<int> &faces,
                                  const std::vector<double> &points);

}  // namespace cgal_oracle
