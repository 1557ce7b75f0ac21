// Waypoint graph of the path-finding built-ins: registered points, links
// between them, and the last answer of a search. Process-wide, never reset
// by a scene load.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/maths.h"

enum { ASTAR_MAX_POINTS = 4096, ASTAR_MAX_LINKS = 4096, ASTAR_MAX_SEARCH_LINKS = 128 };

struct AstarLink {
    int32_t a, b;
};

extern CVector Astar_points[ASTAR_MAX_POINTS];
extern int Astar_npoints;
extern AstarLink Astar_links[ASTAR_MAX_LINKS];
extern int Astar_nlinks;
extern int resultAstar;
// Held by every path-finding built-in for its whole call: script threads and
// the main thread share the tables, and a search must not overlap a change.
std::mutex &AstarTableLock();

// Number of the registered point nearest to p (ties to the lower number),
// or -1 when none lies within 1,000,000.
int AstarClosestPoint(const CVector &p);
// Next point after s on the shortest trail from s to t; -1 when there is none.
int AstarSolvePoints(int s, int t);
// Cuts every link into n pieces: plain gives n = L / (shortest / 2), pieces
// of half to one shortest length; otherwise n = L (coef + 2) / shortest.
void AstarSubdivide(int coef, bool plain);
