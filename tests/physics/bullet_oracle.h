// Bullet as a black-box oracle of the box and face tests, behind plain
// types so that only bullet_oracle.cpp includes Bullet's headers.
#pragma once

#include <vector>

namespace oracle {

// A rigid placement: position and the rotation rows as the engine stores
// them (row k is the world image of body axis k).
struct Pose {
    float p[3];
    float R[9];
};

// Bullet's contact test of two shapes: contact count (points of negative
// distance), the deepest distance (negative: penetration), and at the
// deepest point its normal pointing towards the first shape and the points
// on both shapes.
struct Touch {
    int hits = 0;
    float deepest = 1e9f;
    float normalTowardsA[3] = {0, 0, 0};
    float pointOnA[3] = {0, 0, 0};
    float pointOnB[3] = {0, 0, 0};
    // Every contact point on the second shape, with its distance.
    std::vector<float> points;  // x, y, z, distance per point
};

Touch BoxBox(const float halfA[3], const Pose &a, const float halfB[3], const Pose &b);
Touch BoxSphere(const float half[3], const Pose &box, const float centre[3], float radius);
// The plane n . x + d = 0 (n of unit length), solid behind n; the box first.
Touch BoxPlane(const float half[3], const Pose &box, const float n[3], float d);
// A sphere against one triangle (corners c0, c1, c2 in tri).
Touch SphereTriangle(const float centre[3], float radius, const float tri[9]);

// Cylinders of radius r and half length h along their body y axis.
Touch CylinderPlane(float r, float h, const Pose &cyl, const float n[3], float d);
Touch CylinderCylinder(float r1, float h1, const Pose &a, float r2, float h2, const Pose &b);

// Boxes of half size `half` dropped in a column at x, z from the heights in
// y (gravity +9.81 along y) onto a floor of two triangles at y = floorY
// spanning [-size, size] in x and z, stepped `steps` times by 0.035 s in 10
// sub-steps; returns the final heights.
std::vector<float> StackOnMeshFloor(float half, float x, float z, const std::vector<float> &y, float floorY,
                                    float size, int steps);

}  // namespace oracle

namespace oracle {

// A sphere of radius r and mass m hanging from a point-to-point constraint
// at the origin (gravity +9.81 along y), started at rest at angle `angle`
// (radians, in the x-y plane) from the vertical at distance d, stepped
// `steps` times by 0.035 s in `subSteps` equal sub-steps; returns the body's
// x after each step.
std::vector<float> PendulumX(float r, float m, float d, float angle, int subSteps, int steps);

}  // namespace oracle
