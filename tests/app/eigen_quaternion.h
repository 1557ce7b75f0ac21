// Eigen's quaternion product, behind a plain interface so that only one
// test source includes Eigen.
#pragma once

// out = a * b; quaternions as (s, x, y, z).
void EigenQuaternionProduct(const float a[4], const float b[4], float out[4]);
