// Embree's occlusion rays as the peer of the light-tree shadow queries, behind
// a plain interface so that only embree_oracle.cpp includes Embree.
#pragma once

#include <vector>

// False when the tests were built without Embree.
bool EmbreeOracleAvailable();
// For each segment (six floats: from, to) 1 when one of the triangles (nine
// floats each) crosses it strictly between its ends, else 0.
std::vector<int> EmbreeOccluded(const std::vector<float> &triangles, const std::vector<float> &segments);
