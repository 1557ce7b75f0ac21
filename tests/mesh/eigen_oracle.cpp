/*
 * Solves symmetric matrices with Eigen behind plain array arguments.
 */
#include "eigen_oracle.h"

#include <Eigen/Eigenvalues>

namespace eigenoracle {

void SymmetricEigen3(const double a[9], double values[3], double vectors[9]) {
    Eigen::Matrix3d m;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m(i, j) = a[3 * i + j];
    // The solver reads only the lower triangle, ignoring a[1], a[2] and a[5].
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(m);
    for (int k = 0; k < 3; k++) {
        values[k] = solver.eigenvalues()(k);
        // Eigen keeps eigenvectors in columns, hence the swapped indices.
        for (int j = 0; j < 3; j++) vectors[3 * k + j] = solver.eigenvectors()(j, k);
    }
}

}  // namespace eigenoracle
