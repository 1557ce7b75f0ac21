// Script values and vector checks the built-in tests share.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/maths.h"
#include "script/script_types.h"

inline Variable Int(int v) {
    Variable x;
    x.kind = VAR_INT;
    x.int_value = v;
    return x;
}

inline Variable Float(float v) {
    Variable x;
    x.kind = VAR_FLOAT;
    x.float_value = v;
    return x;
}

// The three floats from index `at` of a built-in's output against a vector.
inline void ExpectVector(const std::vector<float> &got, size_t at, const CVector &want, float eps = 1e-4f) {
    ASSERT_GE(got.size(), at + 3);
    EXPECT_NEAR(got[at], want.x, eps) << "at " << at;
    EXPECT_NEAR(got[at + 1], want.y, eps) << "at " << at + 1;
    EXPECT_NEAR(got[at + 2], want.z, eps) << "at " << at + 2;
}
