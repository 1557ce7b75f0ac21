// Path finding on a waypoint graph: an exhaustive depth-first walk over
// every trail (each link used at most once) from the start point, keeping
// the shortest total length and answering only the first point of it.
#include "builtins/services_pathfinding.h"

#include <cstring>
#include <mutex>

#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

// Keeps one table of points and one of links between them, and answers which point to head for
// next on the way to a goal. Scripts fill the tables first, may then cut the links into shorter
// pieces, and ask with two positions, each replaced by its nearest registered point. Links refer
// to points by number, so the two tables only make sense together. The script functions take the
// lock and then call the Astar helpers, which work directly on the shared tables.
CVector Astar_points[ASTAR_MAX_POINTS];
int Astar_npoints = 0;
AstarLink Astar_links[ASTAR_MAX_LINKS];
int Astar_nlinks = 0;
int resultAstar = -1;

// The mutex is not recursive: the Astar helpers take no lock themselves because the script
// functions calling them already hold it.
std::mutex &AstarTableLock() {
    static std::mutex m;
    return m;
}

namespace {

// Starting value of each minimum search. Comparisons against it are strict, so a distance or trail
// length of 1,000,000 or more is never chosen.
const float kFar = 1000000.0f;

// The links one step of the search may still use: a count and up to 128
// link numbers, one byte each.
struct LinkList {
    uint8_t count;
    uint8_t links[ASTAR_MAX_SEARCH_LINKS];
};

bool ValidPoint(int n) { return n >= 0 && n < Astar_npoints; }

// Indexes the point table unchecked, so both ends must have passed ValidPoint first.
float LinkLength(const AstarLink &l) {
    return (Astar_points[l.b] - Astar_points[l.a]).Norme();
}

CVector ReadVec(const Variable &v) {
    const float *s = v.float_storage;
    if (!s) return MakeVector(0.0f, 0.0f, 0.0f);
    return MakeVector(s[0], s[1], s[2]);
}

// Returns the total length from the start of the search, not from this point, because cost carries
// what was already walked; a negative result means a dead end. The work can grow exponentially
// with the number of links.
float recursAstar(int depth, int point, const LinkList &list, int start, int dest, float cost) {
    (void)start;
    // Clearing the answer here makes a search that ends at once, with start equal to goal or no
    // links, answer -1.
    if (depth == 0) resultAstar = -1;
    if (depth >= ASTAR_MAX_SEARCH_LINKS) return -1.0f;
    if (point == dest) return cost;
    if (list.count == 0) return -1.0f;
    float best = kFar;
    int next = -1;
    for (int i = 0; i < list.count; i++) {
        const AstarLink &l = Astar_links[list.links[i]];
        int other;
        // Links have no direction: either end leads to the other.
        if (l.a == point) other = l.b;
        else if (l.b == point) other = l.a;
        else continue;
        // Each branch gets its own list without the link just taken, so sibling branches still see
        // it and the recursion must end. With links 4, 7, 9 and i = 1, the rest is 4, 9.
        LinkList rest;
        rest.count = (uint8_t)(list.count - 1);
        memcpy(rest.links, list.links, (size_t)i);
        memcpy(rest.links + i, list.links + i + 1, (size_t)(list.count - 1 - i));
        float r = recursAstar(depth + 1, other, rest, start, dest, cost + LinkLength(l));
        // On equal lengths the link registered earlier wins.
        if (r >= 0.0f && r < best) {
            best = r;
            next = other;
        }
    }
    // Deeper levels also know their best neighbour, but only the first step from the start is
    // published.
    if (depth == 0) resultAstar = next;
    return next >= 0 ? best : -1.0f;
}

}  // namespace

int AstarClosestPoint(const CVector &p) {
    float best = kFar;
    int answer = -1;
    for (int i = 0; i < Astar_npoints; i++) {
        float d = (Astar_points[i] - p).Norme();
        if (d < best) {
            best = d;
            answer = i;
        }
    }
    return answer;
}

// Only links whose two ends are registered points take part, at most the
// first 128 of them: the list holds one-byte link numbers.
int AstarSolvePoints(int s, int t) {
    if (s < 0 || t < 0) return -1;
    LinkList list;
    list.count = 0;
    for (int i = 0; i < Astar_nlinks && i < ASTAR_MAX_SEARCH_LINKS; i++)
        if (ValidPoint(Astar_links[i].a) && ValidPoint(Astar_links[i].b))
            list.links[list.count++] = (uint8_t)i;
    recursAstar(0, s, list, s, t, 0.0f);
    return resultAstar;
}

// Works on copies of both tables and writes them back at the end. A link
// whose pieces would overflow either table, or whose ends are not
// registered points, stays whole.
void AstarSubdivide(int coef, bool plain) {
    // Static buffers shared by all calls, so the caller must hold the table lock.
    static CVector points[ASTAR_MAX_POINTS];
    static AstarLink links[ASTAR_MAX_LINKS];
    float shortest = kFar;
    for (int i = 0; i < Astar_nlinks; i++) {
        if (!ValidPoint(Astar_links[i].a) || !ValidPoint(Astar_links[i].b)) continue;
        float l = LinkLength(Astar_links[i]);
        if (l < shortest) shortest = l;
    }
    // With a shortest link of 4 the unit is 2, so a link of 10 becomes 5 pieces; one of 7 gives
    // 3.5, cut down to 3 pieces.
    float unit = 0.5f * shortest;
    int np = Astar_npoints, nl = 0;
    // Old points are copied first and new ones appended, so existing point numbers stay valid;
    // link numbers do not.
    memcpy(points, Astar_points, sizeof(CVector) * (size_t)np);
    for (int i = 0; i < Astar_nlinks; i++) {
        AstarLink l = Astar_links[i];
        float n_f = 0.0f;
        bool valid = ValidPoint(l.a) && ValidPoint(l.b);
        if (valid) {
            float len = LinkLength(l);
            n_f = plain ? len / unit : (len * (float)(coef + 2)) / shortest;
        }
        // Not finite (a zero shortest length) or too large: keep the link.
        int n = (n_f >= 2.0f && n_f < 2.0f * ASTAR_MAX_LINKS) ? (int)n_f : 0;
        // Cutting into n pieces takes n - 1 new points and n links.
        if (n < 2 || np + n - 1 > ASTAR_MAX_POINTS || nl + n > ASTAR_MAX_LINKS) {
            if (nl < ASTAR_MAX_LINKS) links[nl++] = l;
            continue;
        }
        CVector a = Astar_points[l.a], d = Astar_points[l.b] - a;
        int base = np;
        for (int j = 1; j <= n - 1; j++) points[np++] = a + d * ((float)j * (1.0f / (float)n));
        // For n = 3 and base = 10 the chain is a-10, 10-11, 11-b. For n = 2 the middle loop adds
        // nothing.
        links[nl++] = {l.a, base};
        for (int j = 0; j < n - 2; j++) links[nl++] = {base + j, base + j + 1};
        links[nl++] = {base + n - 2, l.b};
    }
    memcpy(Astar_points, points, sizeof(CVector) * (size_t)np);
    memcpy(Astar_links, links, sizeof(AstarLink) * (size_t)nl);
    Astar_npoints = np;
    Astar_nlinks = nl;
}

// Registrations past the room of the tables are dropped.
int script_Astar_registerpoint(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    if (Astar_npoints < ASTAR_MAX_POINTS)
        Astar_points[Astar_npoints++] =
            MakeVector(params[0].float_value, params[1].float_value, params[2].float_value);
    return 0;
}

int script_Astar_registerpoint2(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    if (Astar_npoints < ASTAR_MAX_POINTS) Astar_points[Astar_npoints++] = ReadVec(params[0]);
    return 0;
}

int script_Astar_clearpoints(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    (void)params;
    // Links are kept; until their point numbers are registered again, searches and subdivision
    // skip them.
    Astar_npoints = 0;
    return 0;
}

int script_Astar_registerlink(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    // The ends are not checked here, so a link may be registered before its points.
    if (Astar_nlinks < ASTAR_MAX_LINKS)
        Astar_links[Astar_nlinks++] = {params[0].int_value, params[1].int_value};
    return 0;
}

int script_Astar_clearlinks(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    (void)params;
    Astar_nlinks = 0;
    return 0;
}

int script_Astar_getnbpoints(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    (void)params;
    return Astar_npoints;
}

int script_Astar_getnblinks(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    (void)params;
    return Astar_nlinks;
}

// Numbers outside the tables answer -1.
int script_Astar_getlinkA(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    int n = params[0].int_value;
    return (n >= 0 && n < ASTAR_MAX_LINKS) ? Astar_links[n].a : -1;
}

int script_Astar_getlinkB(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    int n = params[0].int_value;
    return (n >= 0 && n < ASTAR_MAX_LINKS) ? Astar_links[n].b : -1;
}

int script_Astar_getpoint(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    int n = params[0].int_value;
    float *s = params[1].float_storage;
    if (n < 0 || n >= ASTAR_MAX_POINTS) return -1;
    if (s) {
        s[0] = Astar_points[n].x;
        s[1] = Astar_points[n].y;
        s[2] = Astar_points[n].z;
    }
    return 0;
}

int script_Astar_closest(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    return AstarClosestPoint(ReadVec(params[0]));
}

int script_Astar_solve(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    int s = AstarClosestPoint(ReadVec(params[0]));
    int t = AstarClosestPoint(ReadVec(params[1]));
    if (s < 0 || t < 0) return -1;
    return AstarSolvePoints(s, t);
}

int script_Astar_normalize(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    (void)params;
    AstarSubdivide(0, true);
    return 0;
}

int script_Astar_normalizecoef(Variable *params) {
    std::lock_guard<std::mutex> hold(AstarTableLock());
    AstarSubdivide(params[0].int_value, false);
    return 0;
}
