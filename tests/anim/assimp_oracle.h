// Assimp as the reading oracle of the model tests, behind a plain interface
// so that one test source alone includes its headers. Available() is false
// when the tests were built without Assimp; the tests that need it skip.
#pragma once

#include <string>
#include <vector>

namespace assimp_oracle {

struct Corner {
    float p[3];
    float uv[2];
};
// One triangle as Assimp hands it over (polygons fanned from their first
// corner), with the name of its material and of the material's first
// diffuse texture.
struct Triangle {
    Corner c[3];
    std::string material, texture;
};

bool Available();
// Reads a file with Assimp, with no post-processing but, when pretransform
// is set, the placement of the meshes by their nodes. False when Assimp
// refuses the file.
bool Read(const std::string &path, bool pretransform, std::vector<Triangle> *out);

}  // namespace assimp_oracle
