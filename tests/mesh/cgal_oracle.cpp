// CGAL's Side_of_triangle_mesh as the inside oracle of the mesh tests.
// CGAL checks its preconditions (the inside test's closed mesh) only without
// NDEBUG: they stay on here in every build, so that a test that hands the
// oracle a mesh outside them stops instead of reading undefined answers.
#undef NDEBUG
#include "tests/mesh/cgal_oracle.h"

#ifdef ENGINE_HAVE_CGAL
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>
#endif

namespace cgal_oracle {

#ifdef ENGINE_HAVE_CGAL
namespace {

using K = CGAL::Simple_cartesian<double>;
using Mesh = CGAL::Surface_mesh<K::Point_3>;

// The mesh of the triples; false when a face could not be added (a
// non-manifold or repeated face) or the surface has a border.
bool MeshOfTriples(const std::vector<double> &vertices, const std::vector<int> &faces, Mesh *mesh) {
    std::vector<Mesh::Vertex_index> v;
    for (size_t i = 0; i + 2 < vertices.size(); i += 3)
        v.push_back(mesh->add_vertex(K::Point_3(vertices[i], vertices[i + 1], vertices[i + 2])));
    for (size_t i = 0; i + 2 < faces.size(); i += 3) {
        const int a = faces[i], b = faces[i + 1], c = faces[i + 2];
        const int n = (int)v.size();
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) return false;
        if (mesh->add_face(v[a], v[b], v[c]) == Mesh::null_face()) return false;
    }
    return !faces.empty() && CGAL::is_closed(*mesh);
}

}  // namespace

bool Available() { return true; }

bool IsClosedMesh(const std::vector<double> &vertices, const std::vector<int> &faces) {
    Mesh mesh;
    return MeshOfTriples(vertices, faces, &mesh);
}

std::vector<int> InsideClosedMesh(const std::vector<double> &vertices, const std::vector<int> &faces,
                                  const std::vector<double> &points) {
    Mesh mesh;
    if (!MeshOfTriples(vertices, faces, &mesh)) return {};
    CGAL::Side_of_triangle_mesh<Mesh, K> side(mesh);
    std::vector<int> out;
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        out.push_back(side(K::Point_3(points[i], points[i + 1], points[i + 2])) == CGAL::ON_BOUNDED_SIDE);
    return out;
}
#else
bool Available() { return false; }

bool IsClosedMesh(const std::vector<double> &, const std::vector<int> &) { return false; }

std::vector<int> InsideClosedMesh(const std::vector<double> &, const std::vector<int> &,
                                  const std::vector<double> &) {
    return {};
}
#endif

}  // namespace cgal_oracle
