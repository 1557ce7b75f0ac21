// Assimp's importers as the reading oracle of the model tests.
#include "tests/anim/assimp_oracle.h"

#ifdef ENGINE_HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace assimp_oracle {

#ifdef ENGINE_HAVE_ASSIMP
// Turns a model file into a flat list of triangles through Assimp's C interface. Without
// ENGINE_HAVE_ASSIMP the same two functions are built as stubs, so callers link either way and ask
// Available() first.
bool Available() { return true; }

bool Read(const std::string &path, bool pretransform, std::vector<Triangle> *out) {
    // Cleared before the import, so a refused file leaves an empty list and not the triangles of
    // an earlier read.
    out->clear();
    const aiScene *s = aiImportFile(path.c_str(), pretransform ? (unsigned)aiProcess_PreTransformVertices : 0u);
    if (!s) return false;
    for (unsigned m = 0; m < s->mNumMeshes; m++) {
        const aiMesh *me = s->mMeshes[m];
        std::string material, texture;
        // A mesh whose index names no material keeps both names empty.
        if (me->mMaterialIndex < s->mNumMaterials) {
            const aiMaterial *mat = s->mMaterials[me->mMaterialIndex];
            aiString name;
            if (aiGetMaterialString(mat, AI_MATKEY_NAME, &name) == aiReturn_SUCCESS) material = name.C_Str();
            aiString file;
            if (aiGetMaterialTexture(mat, aiTextureType_DIFFUSE, 0, &file, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr) == aiReturn_SUCCESS)
                texture = file.C_Str();
        }
        for (unsigned f = 0; f < me->mNumFaces; f++) {
            const aiFace &face = me->mFaces[f];
            // A face of n corners gives n - 2 triangles: a quad gives 0,1,2 and 0,2,3, while
            // points and lines give none. Writing k + 1 < n avoids the unsigned wrap that n - 1
            // would have at n = 0.
            for (unsigned k = 1; k + 1 < face.mNumIndices; k++) {
                Triangle t;
                const unsigned idx[3] = {face.mIndices[0], face.mIndices[k], face.mIndices[k + 1]};
                for (int j = 0; j < 3; j++) {
                    const aiVector3D &p = me->mVertices[idx[j]];
                    t.c[j].p[0] = p.x;
                    t.c[j].p[1] = p.y;
                    t.c[j].p[2] = p.z;
                    // Only the first texture coordinate set is read; a mesh without one gets
                    // zeros.
                    t.c[j].uv[0] = me->mTextureCoords[0] ? me->mTextureCoords[0][idx[j]].x : 0.0f;
                    t.c[j].uv[1] = me->mTextureCoords[0] ? me->mTextureCoords[0][idx[j]].y : 0.0f;
                }
                t.material = material;
                t.texture = texture;
                out->push_back(t);
            }
        }
    }
    // Names and coordinates have been copied into the triangles by now, since the release frees
    // everything the scene points to.
    aiReleaseImport(s);
    return true;
}
#else
bool Available() { return false; }
bool Read(const std::string &, bool, std::vector<Triangle> *out) {
    out->clear();
    return false;
}
#endif

}  // namespace assimp_oracle
