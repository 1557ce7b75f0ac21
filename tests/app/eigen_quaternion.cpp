/*
 * Multiplies two quaternions with Eigen, scalar first throughout; out may alias an input, being
 * written last.
 */
#include "tests/app/eigen_quaternion.h"

#include <Eigen/Geometry>

void EigenQuaternionProduct(const float a[4], const float b[4], float out[4]) {
    Eigen::Quaternionf qa(a[0], a[1], a[2], a[3]), qb(b[0], b[1], b[2], b[3]);
    Eigen::Quaternionf r = qa * qb;
    out[0] = r.w();
    out[1] = r.x();
    out[2] = r.y();
    out[3] = r.z();
}
