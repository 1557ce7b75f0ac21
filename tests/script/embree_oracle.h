// Embree as the oracle of the segment and pointer tests, behind a plain C++
// interface (only embree_oracle.cpp includes Embree). Without Embree at
// configure time EmbreeAvailable() is false and the tests skip.
#pragma once

#include <functional>
#include <memory>
#include <vector>

struct EmbreeHit {
    unsigned geom = 0, prim = 0;
    float t = 0.0f;     // along the direction given, from the origin
    float u = 0.0f, v = 0.0f;  // barycentric coordinates of the hit
};

// One triangle mesh: x, y, z per vertex, three indices per triangle.
struct EmbreeMesh {
    std::vector<float> vertices;
    std::vector<unsigned> indices;
};

bool EmbreeAvailable();

class EmbreeOracle {
public:
    // Geometry number k is meshes[k], triangle number p its triangle p.
    explicit EmbreeOracle(const std::vector<EmbreeMesh> &meshes);
    ~EmbreeOracle();
    EmbreeOracle(const EmbreeOracle &) = delete;
    EmbreeOracle &operator=(const EmbreeOracle &) = delete;

    // The nearest hit of origin + t dir for 0 < t <= tfar among the
    // triangles that accept takes; false on a miss.
    bool Nearest(const float origin[3], const float dir[3], float tfar,
                 const std::function<bool(unsigned geom, unsigned prim)> &accept, EmbreeHit *hit) const;
    // Every triangle that origin + t dir crosses for 0 < t <= tfar.
    std::vector<EmbreeHit> All(const float origin[3], const float dir[3], float tfar) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
