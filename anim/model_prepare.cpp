// Preparing an imported model for drawing: its textures under a named
// texture group of the renderer, the renderer materials, the faces'
// texture numbers and map coordinates from the materials, and the vertex
// buffers of its meshes.
#include "core/image.h"
#include "core/png.h"
#include "mesh/basic3d.h"
#include "mesh/model_import.h"
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "render/vertex_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Prepares the textures and faces of an imported model, then manages the vertex buffers built from
// them. DoStuffs has to come first: it stores the texture group name that UndoStuffs selects again
// to free the textures, and it sets SecondTexture, which CalculateVertexBuffers reads to choose
// the buffer flags. After that, each new pose goes through ComputeFrame and then
// UpdateVertexBuffers, which copies the skinned positions into the existing buffers. This overload
// only turns a number into a group name, so 3 gives BASIC3D_GROUP_3.
void BASIC3D::DoStuffs(int n, const char *folder) {
    char group[64];
    snprintf(group, sizeof(group), "BASIC3D_GROUP_%d", n);
    DoStuffs(group, folder);
}

namespace {

// The file name after its last '/' or '\'.
const char *BaseName(const char *path) {
    // Starts at the whole path, so a name without a separator is returned unchanged, and one that
    // ends in a separator gives an empty string. Both kinds of slash count: "art\wood.png" and
    // "art/wood.png" both give "wood.png".
    const char *b = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') b = p + 1;
    return b;
}

}  // namespace

// The three option blocks run in a fixed order because they feed each other: the material and face
// blocks read the RenderTexture numbers that the texture block stores. The face block rewrites its
// own input, turning material numbers into texture numbers and transforming map coordinates in
// place, so it must run once per loaded model.
void BASIC3D::DoStuffs(const char *group, const char *folder) {
    snprintf(GroupName, sizeof(GroupName), "%s", group ? group : "");
    C3DAPIBASE *r = Renderer;
    if (r) r->SetTextureGroup(GroupName);
    std::vector<char> pixels(32 * 32 * 4, (char)255);
    if (Options[0] && r) {
        r->SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
        WhiteTexture = r->AddTexture(32, pixels.data(), 32, 0);
        memset(pixels.data(), 0, pixels.size());
        for (BASIC3D_Texture *t = Textures.Head; t; t = t->next) {
            char path[2048];
            // The folder is joined as it is, so it must bring its own trailing separator: "tex/"
            // and "wood.png" give "tex/wood.png", while "tex" would give "texwood.png".
            snprintf(path, sizeof(path), "%s%s", folder ? folder : "", BaseName(t->Name ? t->Name : ""));
            if (LOGING) C3DAPIBASE::LIB3DLog(path);
            IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
            if (fexist(path)) {
                r->SetParams(RS_TEXTURE_CREATION, TEXTURE_CLAMP_OFF);
                READ_PNG(path, &img, 0);
            }
            // A grey PNG has one byte per pixel: widened to the four the
            // renderer reads.
            if (img.data && !CNV_GREY_TO_RGBA(&img, 255)) {
                free(img.data);
                // A null pointer here sends a failed conversion down the same fallback branch as a
                // missing file, and makes the later free harmless.
                img.data = nullptr;
            }
            if (img.data && img.width > 0 && img.height > 0) {
                // The rectangular form: a PNG need not be square.
                t->RenderTexture = r->AddTexture((int)img.width, (int)img.height, (char *)img.data, (int)img.width,
                                                 (int)img.height, img.alpha ? 1 : 0);
                t->Alpha = img.alpha ? 1 : 0;
            } else {
                // Every texture in the list thus gets a renderer number, even when its file is
                // missing or unreadable.
                t->RenderTexture = r->AddTexture(32, pixels.data(), 32, 0);
                t->Alpha = 0;
            }
            free(img.data);
        }
    } else {
        WhiteTexture = 0;
    }
    if (Options[2] && r) {
        std::vector<char> white(32 * 32 * 4, (char)255);
        for (BASIC3D_Material *m = Materials.Head; m; m = m->next) {
            int number = -1;
            // Renderer materials are looked up by texture number, so a material without any
            // texture needs a white one of its own to hold its colours. Materials that share a
            // texture write to the same entry, and the later one in the list wins. With only a
            // second texture, the number stays -1 and the material is skipped.
            if (m->Texture == -1 && m->Texture2 == -1) {
                number = r->AddTexture(32, white.data(), 32, 0);
                m->Texture = number;
            } else if (m->Texture >= 0) {
                BASIC3D_Texture *t = Textures.At(m->Texture);
                if (t) number = t->RenderTexture;
            }
            if (number < 0) continue;
            CMaterial *mat = r->Material(number);
            if (!mat) continue;
            mat->setAmbient(m->Ambient[0], m->Ambient[1], m->Ambient[2], 1.0f);
            mat->setDiffuse(m->Diffuse[0], m->Diffuse[1], m->Diffuse[2], 1.0f);
            mat->setSpecular(m->Specular[0], m->Specular[1], m->Specular[2], 1.0f);
        }
    }
    if (Options[1]) {
        // Positions in the lists, for the faces' material numbers.
        std::vector<BASIC3D_Material *> materials;
        for (BASIC3D_Material *m = Materials.Head; m; m = m->next) materials.push_back(m);
        std::vector<BASIC3D_Texture *> textures;
        for (BASIC3D_Texture *t = Textures.Head; t; t = t->next) textures.push_back(t);
        auto texture = [&](int i) -> BASIC3D_Texture * {
            return i >= 0 && i < (int)textures.size() ? textures[i] : nullptr;
        };
        for (CMapNode<int, BASIC3D_Mesh> *node = Meshes.First; node; node = node->next) {
            CObject3D *o = node->data.Geometry;
            if (!o) continue;
            // Sel is borrowed as a per-vertex note of which texture's matrix applies, with -1 for
            // none. Where faces share a vertex, the last face in order decides.
            for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = -1;
            for (int i = 0; i < o->nFaces; i++) {
                CFace &f = o->Faces[i];
                // At this point nT is still a material number. A face whose number lies outside
                // the list is left untouched.
                if (f.nT < 0 || f.nT >= (int)materials.size()) continue;
                const BASIC3D_Material *m = materials[f.nT];
                // A texture index past the list counts as none.
                BASIC3D_Texture *t = texture(m->Texture);
                if (!t) {
                    f.Ref = 0;
                    o->Vertices[f.i0].Sel = o->Vertices[f.i1].Sel = o->Vertices[f.i2].Sel = -1;
                    if (Options[0]) f.nT = (int16_t)WhiteTexture;
                } else {
                    f.Ref = t->Alpha;
                    o->Vertices[f.i0].Sel = o->Vertices[f.i1].Sel = o->Vertices[f.i2].Sel = m->Texture;
                    if (Options[0]) f.nT = (int16_t)t->RenderTexture;
                }
                if (BASIC3D_Texture *t2 = texture(m->Texture2)) {
                    if (Options[0]) f.nT2 = (int16_t)t2->RenderTexture;
                    node->data.SecondTexture = 1;
                }
            }
            // The transform waits until all faces are done, so that a vertex shared by several
            // faces is transformed once and not once per face.
            for (int i = 0; i < o->nVertices; i++) {
                BASIC3D_Texture *t = texture(o->Vertices[i].Sel);
                if (!t) continue;
                CVertex &v = o->Vertices[i];
                const float *m = t->Matrix.m;
                const float u = v.Map.x, w = v.Map.y;
                // Applies the 2D linear part of the texture matrix, then flips the vertical
                // coordinate. With an identity matrix, (0.25, 0.25) becomes (0.25, 0.75).
                v.Map.Init(m[0] * u + m[4] * w, 1.0f - (m[1] * u + m[5] * w));
            }
        }
    }
    if (r) r->SetTextureGroup(nullptr);
}

// Relies on GroupName from DoStuffs. The texture numbers already stored in faces and in the
// texture list are not reset here, so they no longer name live textures afterwards.
void BASIC3D::UndoStuffs() {
    if (!Renderer) return;
    Renderer->SetTextureGroup(GroupName);
    Renderer->FreeAllTextures();
    Renderer->SetTextureGroup(nullptr);
}

void BASIC3D::CalculateVertexBuffers(unsigned flags) {
    // A frame below 1 selects the rest pose, so the buffers are built after the rest matrices are
    // computed. This happens even without a renderer.
    ComputeFrame(-1, 0.0f);
    if (!Renderer) return;
    for (CMapNode<int, BASIC3D_Mesh> *node = Meshes.First; node; node = node->next) {
        BASIC3D_Mesh &m = node->data;
        if (!m.Geometry) continue;
        unsigned f = flags | 0x2000;
        if (m.SecondTexture) f |= 0x800;
        if (ReleaseVertexBufferHook) ReleaseVertexBufferHook(m.VB);
        m.VB = Renderer->CreateMultiGroupFrom(m.Geometry, f);
    }
}

void BASIC3D::UpdateVertexBuffers() {
    for (CMapNode<int, BASIC3D_Mesh> *node = Meshes.First; node; node = node->next) {
        BASIC3D_Mesh &m = node->data;
        CObject3D *o = m.Geometry;
        CVertexBuffer *vb = m.VB;
        // Only skinned meshes change shape between frames; the others move through their draw
        // matrix alone and keep their buffer contents.
        if (!(m.Flags & BASIC3D_SKINNED) || !o || !vb || !vb->positionsData) continue;
        // Without a source map the buffer holds the mesh's vertices in order.
        if (!vb->vertexMap && vb->nVertices != o->nVertices) continue;
        vb->LockVertices();
        for (int i = 0; i < vb->nVertices; i++) {
            // The buffer may hold one mesh vertex several times: with a map of 0, 1, 1, buffer
            // vertices 1 and 2 both take the position of mesh vertex 1. Calc must already hold the
            // pose wanted, from ComputeFrame.
            const int src = vb->vertexMap ? vb->vertexMap[i] : i;
            if (src >= 0 && src < o->nVertices) vb->SetVertex(i, o->Vertices[src].Calc);
        }
        vb->UnlockVertices();
    }
}

void BASIC3D::FreeVertexBuffers() {
    for (CMapNode<int, BASIC3D_Mesh> *node = Meshes.First; node; node = node->next) {
        BASIC3D_Mesh &m = node->data;
        if (ReleaseVertexBufferHook) {
            ReleaseVertexBufferHook(m.VB);
            ReleaseVertexBufferHook(m.VB2);
        }
        // With VB null, UpdateVertexBuffers passes over the mesh until CalculateVertexBuffers
        // builds a new buffer.
        m.VB = m.VB2 = nullptr;
    }
}
