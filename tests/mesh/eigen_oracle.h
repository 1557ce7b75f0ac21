// Plain interface to the Eigen solver used as an oracle by the mesh tests,
// so that only one test source includes Eigen's headers for it.
#pragma once

namespace eigenoracle {

// Eigenvalues (ascending) and unit eigenvectors (row k for value k) of the
// symmetric 3 x 3 matrix a (row-major).
void SymmetricEigen3(const double a[9], double values[3], double vectors[9]);

}  // namespace eigenoracle
