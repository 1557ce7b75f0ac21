#include "mesh/open_edges.h"

#include "mesh/object3d.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

const float CLOSED_WELD = 1e-4f;

namespace {

// Rounds of closing: a knot may move along a row of corners, and a closed
// loop may leave a smaller one.
const int CLOSE_ROUNDS = 8;
// A loop is thin when its corners lie off its longest side by less than
// this part of that side's length (and within reach).
const float THIN_SLOPE = 0.05f;
// Rounds in a row that may leave as many open edges as before.
const int MAX_STALLS = 2;

bool Same(const CVector &a, const CVector &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool Finite(const CVector &p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Points on a uniform grid of cells, each cell listing its points in the
// order they were added.
class PointCells {
public:
    explicit PointCells(float cell, size_t points = 0) : cell_(cell) { cells_.reserve(points); }
    void Add(const CVector &p, int id) { cells_[Cell{Coord(p.x), Coord(p.y), Coord(p.z)}].push_back(id); }
    // visit(id) for the points of every cell that the box [lo, hi] meets.
    template <class F>
    void Visit(const CVector &lo, const CVector &hi, F visit) const {
        const int64_t x0 = Coord(lo.x), x1 = Coord(hi.x), y0 = Coord(lo.y), y1 = Coord(hi.y), z0 = Coord(lo.z),
                      z1 = Coord(hi.z);
        // A box over more cells than the grid holds is walked by the cells.
        if ((double)(x1 - x0 + 1) * (double)(y1 - y0 + 1) * (double)(z1 - z0 + 1) > (double)cells_.size()) {
            for (const auto &c : cells_)
                if (c.first.x >= x0 && c.first.x <= x1 && c.first.y >= y0 && c.first.y <= y1 && c.first.z >= z0 &&
                    c.first.z <= z1)
                    for (int id : c.second) visit(id);
            return;
        }
        for (int64_t z = z0; z <= z1; z++)
            for (int64_t y = y0; y <= y1; y++)
                for (int64_t x = x0; x <= x1; x++) {
                    auto it = cells_.find(Cell{x, y, z});
                    if (it == cells_.end()) continue;
                    for (int id : it->second) visit(id);
                }
    }

private:
    // Cell coordinates far beyond any mesh share the outermost cells.
    static constexpr double CELL_LIMIT = (double)((int64_t)1 << 40);
    struct Cell {
        int64_t x, y, z;
        bool operator==(const Cell &o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct CellHash {
        size_t operator()(const Cell &c) const {
            return (size_t)((uint64_t)c.x * 73856093u ^ (uint64_t)c.y * 19349663u ^ (uint64_t)c.z * 83492791u);
        }
    };
    int64_t Coord(float v) const {
        const double c = std::floor((double)v / cell_);
        return (int64_t)std::max(std::min(c, CELL_LIMIT), -CELL_LIMIT);
    }
    double cell_;
    std::unordered_map<Cell, std::vector<int>, CellHash> cells_;
};

// The placement rotation of a mesh, and its whole placement (the rotation,
// then the move to Coo), as Calculate places it.
CMatrix Rotation(const CObject3D *o) {
    CMatrix R;
    R.Id();
    R.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
    return R;
}
CMatrix Placement(const CObject3D *o) {
    CMatrix M = Rotation(o);
    M.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
    return M;
}

uint64_t EdgeKey(int a, int b) { return (uint64_t)(uint32_t)a << 32 | (uint32_t)b; }

// The faces of the meshes as the check takes them: their corners welded
// into points, the point of every vertex (-1 for one that no face takes),
// and the directed edges between points, split at the points on them,
// with their counts.
struct Surface {
    PointCells grid{1.0f};
    std::vector<CVector> points;
    std::vector<std::vector<int>> pointOf;  // by mesh, by vertex
    std::unordered_map<uint64_t, int> edges;

    explicit Surface(const std::vector<CObject3D *> &meshes) {
        // World positions, as Calculate places each mesh.
        std::vector<std::vector<CVector>> world;
        for (const CObject3D *o : meshes) {
            world.emplace_back();
            if (!o) continue;
            const CMatrix M = Placement(o);
            for (int v = 0; v < o->nVertices; v++) world.back().push_back(o->Vertices[v].Stok * M);
        }
        // Cells about the mean edge length: an edge's box meets a few.
        double length = 0;
        int64_t counted = 0;
        for (size_t m = 0; m < meshes.size(); m++) {
            const CObject3D *o = meshes[m];
            if (!o) continue;
            for (int f = 0; f < o->nFaces; f++) {
                const int c[3] = {o->Faces[f].i0, o->Faces[f].i1, o->Faces[f].i2};
                for (int k = 0; k < 3; k++) {
                    const int a = c[k], b = c[(k + 1) % 3];
                    if (a < 0 || a >= o->nVertices || b < 0 || b >= o->nVertices) continue;
                    const float l = (world[m][(size_t)b] - world[m][(size_t)a]).Norme();
                    if (std::isfinite(l)) {
                        length += l;
                        counted++;
                    }
                }
            }
        }
        size_t vertices = 0;
        for (const auto &w : world) vertices += w.size();
        grid = PointCells(std::max(counted > 0 ? (float)(length / (double)counted) : 1.0f, 16.0f * CLOSED_WELD), vertices);
        points.reserve(vertices);
        edges.reserve((size_t)counted + (size_t)counted / 4);
        // The boxes searched keep room for the rounding of their bounds.
        const CVector reach = MakeVector(2.0f * CLOSED_WELD, 2.0f * CLOSED_WELD, 2.0f * CLOSED_WELD);
        auto id = [&](const CVector &p) {
            int found = -1;
            grid.Visit(p - reach, p + reach, [&](int k) {
                if ((found < 0 || k < found) && (points[(size_t)k] - p).Norme() < CLOSED_WELD) found = k;
            });
            if (found >= 0) return found;
            points.push_back(p);
            grid.Add(p, (int)points.size() - 1);
            return (int)points.size() - 1;
        };
        std::vector<std::array<int, 3>> faces;
        for (size_t m = 0; m < meshes.size(); m++) {
            const CObject3D *o = meshes[m];
            pointOf.emplace_back(world[m].size(), -1);
            if (!o) continue;
            std::vector<int> &of = pointOf.back();
            for (int f = 0; f < o->nFaces; f++) {
                const int c[3] = {o->Faces[f].i0, o->Faces[f].i1, o->Faces[f].i2};
                bool valid = true;
                for (int k = 0; k < 3; k++) valid = valid && c[k] >= 0 && c[k] < o->nVertices && Finite(world[m][(size_t)c[k]]);
                if (!valid) continue;
                std::array<int, 3> p;
                for (int k = 0; k < 3; k++) {
                    int &at = of[(size_t)c[k]];
                    if (at < 0) at = id(world[m][(size_t)c[k]]);
                    p[(size_t)k] = at;
                }
                if (p[0] != p[1] && p[1] != p[2] && p[0] != p[2]) faces.push_back(p);
            }
        }
        std::vector<std::pair<float, int>> on;
        for (const auto &c : faces)
            for (int j = 0; j < 3; j++) {
                const int a = c[(size_t)j], b = c[(size_t)(j + 1) % 3];
                const CVector &P = points[(size_t)a], &Q = points[(size_t)b], d = Q - P;
                const float len2 = d | d;
                on.assign({{0.0f, a}, {1.0f, b}});
                const CVector lo = MakeVector(std::min(P.x, Q.x), std::min(P.y, Q.y), std::min(P.z, Q.z)) - reach;
                const CVector hi = MakeVector(std::max(P.x, Q.x), std::max(P.y, Q.y), std::max(P.z, Q.z)) + reach;
                grid.Visit(lo, hi, [&](int k) {
                    if (k == a || k == b) return;
                    const CVector w = points[(size_t)k] - P;
                    const float t = (w | d) / len2;
                    if (t <= 0.0f || t >= 1.0f) return;
                    if ((w - d * t).Norme() < CLOSED_WELD) on.push_back({t, k});
                });
                std::sort(on.begin(), on.end());
                for (size_t k = 0; k + 1 < on.size(); k++) edges[EdgeKey(on[k].second, on[k + 1].second)]++;
            }
    }

    // How many more times edge a -> b comes than b -> a.
    int Surplus(int a, int b) const {
        auto f = edges.find(EdgeKey(a, b)), r = edges.find(EdgeKey(b, a));
        return (f == edges.end() ? 0 : f->second) - (r == edges.end() ? 0 : r->second);
    }

    int OpenEdges() const {
        int open = 0;
        for (const auto &e : edges) {
            const int a = (int)(e.first >> 32), b = (int)(e.first & 0xFFFFFFFFu);
            // Each undirected edge once: from its lower end, or from its one
            // direction when only that comes.
            if (Surplus(a, b) != 0 && (a < b || edges.find(EdgeKey(b, a)) == edges.end())) open++;
        }
        return open;
    }

    // The loops that the surplus edges make: every point has as many of
    // them going out as coming in, since every face's outline is a loop.
    std::vector<std::vector<int>> OpenLoops() const {
        std::unordered_map<int, std::vector<int>> out;
        for (const auto &e : edges) {
            const int a = (int)(e.first >> 32), b = (int)(e.first & 0xFFFFFFFFu);
            for (int s = Surplus(a, b); s > 0; s--) out[a].push_back(b);
        }
        // Taken in the order of the points, whatever the tables' order.
        std::vector<std::vector<int>> loops;
        std::vector<int> starts;
        for (auto &o : out) {
            starts.push_back(o.first);
            std::sort(o.second.begin(), o.second.end(), std::greater<int>());
        }
        std::sort(starts.begin(), starts.end());
        for (int start : starts) {
            std::vector<int> path = {start};
            std::unordered_map<int, size_t> at = {{start, 0}};
            for (;;) {
                std::vector<int> &next = out[path.back()];
                if (next.empty()) break;
                const int q = next.back();
                next.pop_back();
                auto seen = at.find(q);
                if (seen == at.end()) {
                    at[q] = path.size();
                    path.push_back(q);
                    continue;
                }
                // Back at a point of the path: the part after it is a loop.
                std::vector<int> loop(path.begin() + (std::ptrdiff_t)seen->second, path.end());
                for (size_t k = seen->second + 1; k < path.size(); k++) at.erase(path[k]);
                path.resize(seen->second + 1);
                if (loop.size() >= 3) loops.push_back(loop);
            }
        }
        return loops;
    }
};


// The rest position of mesh o (placed by rotation R, then Coo) whose world
// position is w: a rest offset times R gives the world offset, and R is a
// rotation, so its transpose takes the offset back.
CVector RestOf(const CObject3D *o, const CMatrix &R, const CVector &w) {
    const CVector d = w - o->Coo;
    return MakeVector(d.x * R.m[0] + d.y * R.m[1] + d.z * R.m[2], d.x * R.m[4] + d.y * R.m[5] + d.z * R.m[6],
                      d.x * R.m[8] + d.y * R.m[9] + d.z * R.m[10]);
}

// A change to mesh o: vertices moved, and faces added, each on three
// corners: a vertex of o (>= 0) or new vertex -1 - k, made as a copy of
// vertex like[k] at the world position at[k], each face with the settings
// of face `like` of o.
struct Patch {
    struct Face {
        std::array<int, 3> corner;
        int like;
    };
    std::vector<std::pair<int, CVector>> moves;  // vertices moved to world positions
    std::vector<Face> faces;
    std::vector<int> like;
    std::vector<CVector> at;
};

void ApplyPatch(CObject3D *o, const Patch &p) {
    const int nv = o->nVertices, nf = o->nFaces, added = (int)p.at.size();
    CVertex *V = new CVertex[(size_t)(nv + added)]();
    CFace *F = new CFace[(size_t)nf + p.faces.size()]();
    for (int v = 0; v < nv; v++) V[v] = o->Vertices[v];
    const CMatrix R = Rotation(o);
    for (int k = 0; k < added; k++) {
        V[nv + k] = o->Vertices[p.like[(size_t)k]];
        V[nv + k].Stok = RestOf(o, R, p.at[(size_t)k]);
        V[nv + k].Calc = p.at[(size_t)k];
    }
    for (const auto &m : p.moves) {
        V[m.first].Stok = RestOf(o, R, m.second);
        V[m.first].Calc = m.second;
    }
    // A new face, or one that a moved corner collapses, is dropped when two
    // of its corners are at one place: its other edges run along one
    // segment both ways.
    std::vector<uint8_t> moved((size_t)nv + (size_t)added, 0);
    for (const auto &m : p.moves) moved[(size_t)m.first] = 1;
    for (int k = 0; k < added; k++) moved[(size_t)(nv + k)] = 1;
    int n = 0;
    auto put = [&](const CFace &G, bool fresh) {
        const int c[3] = {G.i0, G.i1, G.i2};
        if (fresh || moved[(size_t)c[0]] || moved[(size_t)c[1]] || moved[(size_t)c[2]]) {
            CVector w[3];
            for (int k = 0; k < 3; k++) w[k] = V[c[k]].Stok * Placement(o);
            if (Same(w[0], w[1]) || Same(w[1], w[2]) || Same(w[0], w[2])) return;
        }
        F[n++] = G;
    };
    for (int f = 0; f < nf; f++) put(o->Faces[f], false);
    auto corner = [nv](int c) { return c >= 0 ? c : nv - 1 - c; };
    for (const Patch::Face &face : p.faces) {
        CFace G = o->Faces[face.like];
        G.Init(corner(face.corner[0]), corner(face.corner[1]), corner(face.corner[2]));
        G.Tag = G.Tag2 = 0;
        put(G, true);
    }
    if (o->nKeys > 0 && added > 0)
        for (int k = 0; k < o->nKeys && k < MAX_MORPH_KEYS; k++) {
            if (!o->VerticesKeys[k]) continue;
            CShortVertex *K = new CShortVertex[(size_t)(nv + added)]();
            for (int v = 0; v < nv; v++) K[v] = o->VerticesKeys[k][v];
            for (int j = 0; j < added; j++) K[nv + j] = o->VerticesKeys[k][p.like[(size_t)j]];
            delete[] o->VerticesKeys[k];
            o->VerticesKeys[k] = K;
        }
    delete[] o->Vertices;
    delete[] o->Faces;
    o->Vertices = V;
    o->Faces = F;
    o->nVertices = nv + added;
    o->nFaces = n;
    o->SetFaces();
    o->CalculateNormals(-1);
    o->Modified = 1;
}

}  // namespace

int OpenEdgeCount(const std::vector<CObject3D *> &meshes) { return Surface(meshes).OpenEdges(); }

namespace {

// A thin loop, its corners all within reach of its longest side (and off
// it by less than THIN_SLOPE of its length), is a corner that one side
// placed just off the other side's edge: its corners go onto that edge
// (their feet in *onto). With `zip`, so does every other point that lies so
// along that edge, its ends included: two sides that run along one edge
// with their corners placed apart are zipped onto it. False for any other
// loop.
bool ThinLoop(const Surface &s, const std::vector<int> &loop, float reach, bool zip,
              std::vector<std::pair<int, CVector>> *onto) {
    size_t longest = 0;
    float length = -1.0f;
    for (size_t i = 0; i < loop.size(); i++) {
        const float l = (s.points[(size_t)loop[(i + 1) % loop.size()]] - s.points[(size_t)loop[i]]).Norme();
        if (l > length) {
            length = l;
            longest = i;
        }
    }
    const int ia = loop[longest], ib = loop[(longest + 1) % loop.size()];
    const CVector &a = s.points[(size_t)ia], &b = s.points[(size_t)ib];
    const CVector d = b - a;
    const float len2 = d | d;
    if (!(len2 > 0.0f)) return false;
    const float limit = std::min(reach, THIN_SLOPE * length);
    // The foot of p on the edge, or false when p is not beside it (with
    // `ends`, a point beyond an end by less than the limit goes to the end).
    auto beside = [&](const CVector &p, bool ends, CVector *foot) {
        const float t = ((p - a) | d) / len2;
        const float along = t * length;
        if (!(t > 0.0f && t < 1.0f) && !(ends && along > -limit && along < length + limit)) return false;
        *foot = t <= 0.0f ? a : t >= 1.0f ? b : a + d * t;
        return (p - *foot).Norme() < limit;
    };
    onto->clear();
    CVector foot;
    for (size_t k = 2; k < loop.size(); k++) {
        const int q = loop[(longest + k) % loop.size()];
        if (!beside(s.points[(size_t)q], zip, &foot)) return false;
        onto->push_back({q, foot});
    }
    if (zip) {
        const CVector room = MakeVector(limit, limit, limit) * 2.0f;
        const CVector lo = MakeVector(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)) - room;
        const CVector hi = MakeVector(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)) + room;
        s.grid.Visit(lo, hi, [&](int n) {
            if (n == ia || n == ib) return;
            for (const auto &m : *onto)
                if (m.first == n) return;
            if (beside(s.points[(size_t)n], true, &foot)) onto->push_back({n, foot});
        });
    }
    return true;
}

// Corners of a loop within reach of an earlier corner of it are a knot of
// corners that the sides placed apart: they go onto that corner (in *onto)
// and, with `around`, so does every other point within reach of it, as the
// welds would have joined them.
bool KnotLoop(const Surface &s, const std::vector<int> &loop, float reach, bool around,
              std::vector<std::pair<int, CVector>> *onto) {
    onto->clear();
    std::unordered_map<int, CVector> to;
    const CVector room = MakeVector(2.0f * reach, 2.0f * reach, 2.0f * reach);
    for (size_t i = 0; i < loop.size(); i++) {
        if (to.count(loop[i])) continue;
        const CVector &p = s.points[(size_t)loop[i]];
        for (size_t k = 0; k < i; k++) {
            if (to.count(loop[k])) continue;
            const CVector q = s.points[(size_t)loop[k]];
            if (!((p - q).Norme() < reach)) continue;
            auto join = [&](int n) {
                if (n != loop[k] && !to.count(n) && (s.points[(size_t)n] - q).Norme() < reach) {
                    to.emplace(n, q);
                    onto->push_back({n, q});
                }
            };
            if (around) s.grid.Visit(q - room, q + room, join);
            else join(loop[i]);
            break;
        }
    }
    return !onto->empty();
}

// The meshes after one round of closing, and their open edge count.
struct Round {
    std::vector<CObject3D *> meshes;  // the changed copies; the given mesh where unchanged
    int open = 0;
    bool changed = false;
    bool filled = false;  // faces were added
};

// How a round takes a loop: its thin loops and knots moved together (the
// thin loops or the knots first; a knot's corners alone, or with the
// points around them; a thin loop's corners alone, or zipped with every
// point along its edge), or every loop filled (cut at the corners whose
// neighbours are closest, or in a fan from its first corner).
enum class Closing { ThinFirst, KnotsFirst, KnotsAlone, Zipped, FillOnly, FanOnly };
// In order of preference where two leave as few open edges; every loop
// filled is tried first, as it most often closes all at once.
const Closing CLOSINGS[] = {Closing::ThinFirst, Closing::KnotsFirst, Closing::KnotsAlone,
                            Closing::Zipped,    Closing::FillOnly,   Closing::FanOnly};
const size_t FIRST_TRIED = 4;

// One round over the open loops of the meshes.
Round CloseLoopsOnce(const std::vector<CObject3D *> &meshes, const Surface &surface,
                     const std::vector<std::vector<int>> &loops, float reach, Closing how) {
    // The vertices of each mesh at each point (the first of each).
    std::vector<std::unordered_map<int, int>> vertexAt(meshes.size());
    for (size_t m = 0; m < meshes.size(); m++)
        for (size_t v = 0; v < surface.pointOf[m].size(); v++)
            if (surface.pointOf[m][v] >= 0) vertexAt[m].emplace(surface.pointOf[m][v], (int)v);
    std::vector<Patch> patches(meshes.size());
    std::unordered_map<int, CVector> moveTo;
    std::vector<std::pair<int, CVector>> onto;
    for (const std::vector<int> &loop : loops) {
        bool moved = false;
        if (how == Closing::ThinFirst)
            moved = ThinLoop(surface, loop, reach, false, &onto) || KnotLoop(surface, loop, reach, true, &onto);
        else if (how == Closing::KnotsFirst)
            moved = KnotLoop(surface, loop, reach, true, &onto) || ThinLoop(surface, loop, reach, false, &onto);
        else if (how == Closing::KnotsAlone)
            moved = KnotLoop(surface, loop, reach, false, &onto) || ThinLoop(surface, loop, reach, false, &onto);
        else if (how == Closing::Zipped)
            moved = ThinLoop(surface, loop, reach, true, &onto) || KnotLoop(surface, loop, reach, false, &onto);
        if (moved) {
            for (const auto &m : onto) moveTo.emplace(m.first, m.second);
            continue;
        }
        // The mesh that has the most of the loop's points takes its faces.
        size_t best = meshes.size();
        int most = 0;
        for (size_t m = 0; m < meshes.size(); m++) {
            if (!meshes[m] || meshes[m]->Packed || meshes[m]->nFaces <= 0) continue;
            int n = 0;
            for (int q : loop) n += vertexAt[m].count(q) ? 1 : 0;
            if (n > most) {
                most = n;
                best = m;
            }
        }
        if (best == meshes.size()) continue;
        // The loop is cut into triangles turned against it, each time at the
        // corner whose neighbours are closest: a crack is closed across,
        // side to side, rather than by long faces from one corner (a fan).
        auto at = [&](size_t k) -> const CVector & { return surface.points[(size_t)loop[k]]; };
        std::vector<std::array<size_t, 3>> triangles;
        std::vector<size_t> left(loop.size());
        for (size_t k = 0; k < left.size(); k++) left[k] = k;
        while (left.size() > 3) {
            // In a fan the second corner goes each time.
            size_t ear = 1;
            float nearest = -1.0f;
            for (size_t i = 0; i < left.size() && how != Closing::FanOnly; i++) {
                const float d = (at(left[(i + left.size() - 1) % left.size()]) - at(left[(i + 1) % left.size()])).Norme();
                if (nearest < 0.0f || d < nearest) {
                    nearest = d;
                    ear = i;
                }
            }
            const size_t prev = left[(ear + left.size() - 1) % left.size()], next = left[(ear + 1) % left.size()];
            triangles.push_back({next, left[ear], prev});
            left.erase(left.begin() + (std::ptrdiff_t)ear);
        }
        triangles.push_back({left[2], left[1], left[0]});
        const CObject3D *o = meshes[best];
        Patch &p = patches[best];
        std::vector<int> corner;
        std::vector<size_t> known;  // the loop corners the mesh has
        for (size_t k = 0; k < loop.size(); k++) {
            auto it = vertexAt[best].find(loop[k]);
            corner.push_back(it != vertexAt[best].end() ? it->second : INT32_MIN);
            if (it != vertexAt[best].end()) known.push_back(k);
        }
        // A corner the mesh lacks is a copy of its nearest corner there.
        for (size_t k = 0; k < loop.size(); k++) {
            if (corner[k] != INT32_MIN) continue;
            size_t near = known[0];
            for (size_t j : known)
                if ((at(j) - at(k)).Norme() < (at(near) - at(k)).Norme()) near = j;
            p.like.push_back(corner[near]);
            p.at.push_back(at(k));
            corner[k] = -(int)p.at.size();
        }
        int like = -1;
        for (int f = 0; f < o->nFaces && like < 0; f++) {
            const CFace &F = o->Faces[f];
            const int c = corner[known[0]];
            if (F.i0 == c || F.i1 == c || F.i2 == c) like = f;
        }
        for (const auto &t : triangles) p.faces.push_back({{corner[t[0]], corner[t[1]], corner[t[2]]}, like});
    }
    for (size_t m = 0; m < meshes.size(); m++)
        for (size_t v = 0; v < surface.pointOf[m].size(); v++) {
            auto it = surface.pointOf[m][v] >= 0 ? moveTo.find(surface.pointOf[m][v]) : moveTo.end();
            if (it != moveTo.end()) patches[m].moves.push_back({(int)v, it->second});
        }
    Round r;
    for (size_t m = 0; m < meshes.size(); m++) {
        if (!meshes[m] || (patches[m].faces.empty() && patches[m].moves.empty())) {
            r.meshes.push_back(meshes[m]);
            continue;
        }
        CObject3D *c = meshes[m]->Duplicate2();
        ApplyPatch(c, patches[m]);
        r.meshes.push_back(c);
        r.changed = true;
        r.filled = r.filled || !patches[m].faces.empty();
    }
    r.open = r.changed ? OpenEdgeCount(r.meshes) : surface.OpenEdges();
    return r;
}

// The copies of a round that are not the given meshes are released.
void Drop(Round &r, const std::vector<CObject3D *> &meshes) {
    for (size_t m = 0; m < meshes.size(); m++)
        if (r.meshes[m] != meshes[m]) FreeMesh(r.meshes[m]);
}

}  // namespace

namespace {

// The corners of a face at world positions, as a key.
using FaceKey = std::array<float, 9>;
FaceKey KeyOf(const CObject3D *o, const CMatrix &M, const CFace &F) {
    FaceKey k;
    const int c[3] = {F.i0, F.i1, F.i2};
    for (int j = 0; j < 3; j++) {
        const CVector p = o->Vertices[c[j]].Stok * M;
        k[(size_t)(3 * j)] = p.x;
        k[(size_t)(3 * j + 1)] = p.y;
        k[(size_t)(3 * j + 2)] = p.z;
    }
    return k;
}

bool Flat(const CFace &F) { return F.Norm.Norme() < 0.5f; }

// The faces without a normal (their corners in a line) of the meshes.
std::vector<FaceKey> FlatFaces(const std::vector<CObject3D *> &meshes) {
    std::vector<FaceKey> keys;
    for (const CObject3D *o : meshes) {
        if (!o) continue;
        const CMatrix M = Placement(o);
        for (int f = 0; f < o->nFaces; f++)
            if (Flat(o->Faces[f])) keys.push_back(KeyOf(o, M, o->Faces[f]));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The faces without a normal that the closing made (not among `before`)
// are dropped where that leaves the meshes no more open than `open`: a
// corner put onto an edge lays the faces it was the tip of flat.
void DropFlatFaces(std::vector<CObject3D *> &meshes, const std::vector<FaceKey> &before, int open) {
    std::vector<CObject3D *> kept;
    bool any = false;
    for (CObject3D *o : meshes) {
        if (!o) {
            kept.push_back(o);
            continue;
        }
        const CMatrix M = Placement(o);
        CObject3D *c = o->Duplicate2();
        int n = 0;
        for (int f = 0; f < c->nFaces; f++) {
            const CFace &F = c->Faces[f];
            if (Flat(F) && !std::binary_search(before.begin(), before.end(), KeyOf(c, M, F))) continue;
            c->Faces[n++] = F;
        }
        any = any || n < c->nFaces;
        c->nFaces = n;
        c->SetFaces();
        c->CalculateNormals(-1);
        kept.push_back(c);
    }
    const bool better = any && OpenEdgeCount(kept) <= open;
    for (size_t m = 0; m < meshes.size(); m++) {
        if (kept[m] == meshes[m]) continue;
        if (better) std::swap(meshes[m], kept[m]);
        FreeMesh(kept[m]);
    }
}

}  // namespace

int CloseOpenLoops(std::vector<CObject3D *> &meshes, float reach) {
    int open = OpenEdgeCount(meshes);
    if (open == 0) return 0;
    const std::vector<FaceKey> flat = FlatFaces(meshes);
    // Each round takes all the loops at once in each way; when none of
    // those leaves fewer open edges, each loop alone in each way. The round
    // keeps the way that leaves the fewest (the first in the order of
    // preference among equals); one that leaves as many is kept only when
    // it only moved corners (a knot may move along a row of corners before
    // it closes), and not twice in a row.
    int stalls = 0;
    for (int round = 0; round < CLOSE_ROUNDS && open > 0; round++) {
        const Surface surface(meshes);
        const std::vector<std::vector<int>> loops = surface.OpenLoops();
        std::vector<Round> tries;
        int pick = -1;
        size_t pickWay = 0;
        auto consider = [&](Round r, size_t way) {
            const bool fewer = r.open < open, moved = r.open == open && !r.filled && stalls < MAX_STALLS;
            const bool better = pick < 0 || r.open < tries[(size_t)pick].open ||
                                (r.open == tries[(size_t)pick].open && way < pickWay);
            if (r.changed && (fewer || moved) && better) {
                pickWay = way;
                if (pick >= 0) Drop(tries[(size_t)pick], meshes);
                tries.push_back(std::move(r));
                pick = (int)tries.size() - 1;
            } else {
                Drop(r, meshes);
            }
        };
        // The ways in order of preference, the first tried apart: when it
        // closes every loop the others are not needed.
        const size_t ways = sizeof CLOSINGS / sizeof CLOSINGS[0];
        consider(CloseLoopsOnce(meshes, surface, loops, reach, CLOSINGS[FIRST_TRIED]), FIRST_TRIED);
        for (size_t w = 0; w < ways && !(pick >= 0 && tries[(size_t)pick].open == 0); w++)
            if (w != FIRST_TRIED) consider(CloseLoopsOnce(meshes, surface, loops, reach, CLOSINGS[w]), w);
        if (loops.size() > 1 && (pick < 0 || tries[(size_t)pick].open >= open))
            for (const std::vector<int> &loop : loops)
                for (size_t w = 0; w < ways; w++) consider(CloseLoopsOnce(meshes, surface, {loop}, reach, CLOSINGS[w]), w);
        if (pick < 0) break;
        const Round &r = tries[(size_t)pick];
        stalls = r.open < open ? 0 : stalls + 1;
        for (size_t m = 0; m < meshes.size(); m++)
            if (r.meshes[m] != meshes[m]) {
                FreeMesh(meshes[m]);
                meshes[m] = r.meshes[m];
            }
        open = r.open;
    }
    DropFlatFaces(meshes, flat, open);
    return open;
}

int CloseOpenLoops(CObject3D *&mesh, float reach) {
    std::vector<CObject3D *> one = {mesh};
    const int open = CloseOpenLoops(one, reach);
    mesh = one[0];
    return open;
}
