// CGAL's Side_of_triangle_mesh as the inside oracle of the mesh tests.
#include "tests/mesh/cgal_oracle.h"

#ifdef ENGINE_HAVE_CGAL
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>
#endif

namespace cgal_oracle {

#ifdef ENGINE_HAVE_CGAL
bool Available() { return true; }

std::vector<int> InsideClosedMesh(const std::vector<double> &vertices, const std::vector<int> &faces,
                                  const std::vector<double> &points) {
    using K = CGAL::Simple_cartesian<double>;
    using Mesh = CGAL::Surface_mesh<K::Point_3>;
    Mesh mesh;
    std::vector<Mesh::Vertex_index> v;
    for (size_t i = 0; i + 2 < vertices.size(); i += 3)
        v.push_back(mesh.add_vertex(K::Point_3(vertices[i], vertices[i + 1], vertices[i + 2])));
    for (size_t i = 0; i + 2 < faces.size(); i += 3) mesh.add_face(v[faces[i]], v[faces[i + 1]], v[faces[i + 2]]);
    CGAL::Side_of_triangle_mesh<Mesh, K> side(mesh);
    std::vector<int> out;
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        out.push_back(side(K::Point_3(points[i], points[i + 1], points[i + 2])) == CGAL::ON_BOUNDED_SIDE);
    return out;
}
#else
bool Available() { return false; }

std::vector<int> InsideClosedMesh(const std::vector<double> &, const std::vector<int> &,
                                  const std::vector<double> &) {
    return {};
}
#endif

}  // namespace cgal_oracle
