// The only test source of this program that includes CGAL.
#include "cgal_oracle.h"

#ifdef ENGINE_HAVE_CGAL
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>

namespace {
using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// Points shared between faces must share an index: two equal points become separate vertices,
// which leaves the surface open along that edge. Face indices are zero-based into s.points, and
// their order sets the facing.
Mesh ToMesh(const cgal_oracle::Soup &s) {
    Mesh m;
    std::vector<Mesh::Vertex_index> v;
    for (const auto &p : s.points) v.push_back(m.add_vertex(K::Point_3(p[0], p[1], p[2])));
    for (const auto &f : s.faces) m.add_face(v[(size_t)f[0]], v[(size_t)f[1]], v[(size_t)f[2]]);
    return m;
}
}  // namespace

namespace cgal_oracle {

bool Available() { return true; }

std::vector<int> Sides(const Soup &mesh, const std::vector<std::array<double, 3>> &points) {
    Mesh m = ToMesh(mesh);
    // The query object refers to m rather than copying it, so m must outlive it. Inside and
    // outside are only defined for a closed mesh.
    CGAL::Side_of_triangle_mesh<Mesh, K> side(m);
    std::vector<int> out;
    out.reserve(points.size());
    for (const auto &p : points) {
        const CGAL::Bounded_side b = side(K::Point_3(p[0], p[1], p[2]));
        out.push_back(b == CGAL::ON_BOUNDED_SIDE ? 1 : b == CGAL::ON_UNBOUNDED_SIDE ? -1 : 0);
    }
    return out;
}

double BooleanVolume(const Soup &a, const Soup &b, int op) {
    // Corefinement splits faces of its input meshes in place, so each call builds its own pair.
    Mesh ma = ToMesh(a), mb = ToMesh(b), out;
    bool ok = false;
    if (op == 0) ok = PMP::corefine_and_compute_union(ma, mb, out);
    else if (op == 1) ok = PMP::corefine_and_compute_intersection(ma, mb, out);
    else ok = PMP::corefine_and_compute_difference(ma, mb, out);
    if (!ok) return -1.0;
    return CGAL::to_double(PMP::volume(out));
}

// The volume is signed: a closed unit cube gives 1 with outward faces, -1 with inward ones.
double Volume(const Soup &mesh) {
    Mesh m = ToMesh(mesh);
    return CGAL::to_double(PMP::volume(m));
}

}  // namespace cgal_oracle
#else
namespace cgal_oracle {
bool Available() { return false; }
// Without CGAL the result is empty whatever the number of points, so check Available() before
// indexing it.
std::vector<int> Sides(const Soup &, const std::vector<std::array<double, 3>> &) { return {}; }
double BooleanVolume(const Soup &, const Soup &, int) { return -1.0; }
double Volume(const Soup &) { return -1.0; }
}  // namespace cgal_oracle
#endif
