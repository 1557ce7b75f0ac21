// World-object buffers: the lit drawing copy of a world object (light masks
// from the light shadow trees, lightmap numbers of the lightmap groups), its
// main, reflection and dynamic-lighting buffers, and the mesh operations
// that go with them.
#include "scene/world_buffers.h"

#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/draw_callbacks.h"
#include "scene/scene_release.h"
#include "scene/skeleton.h"
#include "scene/vegetal.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"
#include "spatial/bsp_light.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// These words are passed to MultiGroup, one per kind of buffer. The word for lightmapped buffers
// is not a constant because it depends on Tessellation; see LightmappedWord.
const unsigned WORD_SMOOTHED = 0x20008d;
const unsigned WORD_DYNAMIC = 0xa0008d;
const unsigned WORD_CLONES = 0x1a9008d;
const unsigned WORD_SKINNED = 0x21808d;

// The scene fields a drawing copy carries over from its source.
void CopyPlacement(CObject3D *dst, const CObject3D *src) {
    dst->Rot = src->Rot;
    dst->Coo = src->Coo;
    memcpy(dst->Planes, src->Planes, sizeof(dst->Planes));
    dst->nPlanes = src->nPlanes;
    memcpy(dst->Lights, src->Lights, sizeof(dst->Lights));
    dst->Env = src->Env;
    dst->Reflect = src->Reflect;
    dst->ContainingWorld = src->ContainingWorld;
}

// Room is counted both for shared vertices and for three separate vertices per face, so 1000 faces
// need a VerticesMax of at least 3000 even if they share corners. The sums are done in 64 bits so
// that tripling a large face count cannot overflow.
bool FitsGenerator(const CGenerator *g, const CObject3D *o) {
    return (long long)o->nFaces <= g->FacesMax && 3ll * o->nFaces <= g->VerticesMax &&
           (long long)o->nVertices <= g->VerticesMax;
}

}  // namespace

// The two values share no bits: the word is 0x200687 without tessellation and 0x24068f with it.
unsigned WOX::LightmappedWord() const { return 0x200687u | (Tessellation ? 0x40008u : 0u); }

// The reflection slot may hold the same pointer as the main slot, because ReflectBuffer returns
// the main buffer when it builds none of its own. The shared pointer is cleared first, otherwise
// the buffer would be freed twice.
void WOX::ReleaseWorldBuffers(int i) {
    if (WorldReflectionVB[i] == WorldBuffers[i]) WorldReflectionVB[i] = nullptr;
    FreeBuffer(WorldReflectionVB[i]);
    FreeBuffer(WorldBuffers[i]);
}

// Drops the main, reflection and edge buffers, then rebuilds them at once if buffers are in use
// and the object still exists, so the slots do not necessarily stay empty after the call.
void WOX::ReleaseSkinnedBuffers(int i) {
    if (i < 0 || i >= WOX_MAX_OBJECTS) return;
    ReleaseWorldBuffers(i);
    FreeBuffer(WorldEdgeVB[i]);
    if (BuffersReady && API && objects[i]) CalculateBonesDrawingVertexBuffer(i);
}

// Null is a normal result here, for a mesh without faces or when there is no API, and callers
// store it in their slot as it is.
CVertexBuffer *WOX::MultiGroup(CObject3D *mesh, unsigned word, CLightmap **records) {
    if (!API || !mesh || mesh->nFaces <= 0) return nullptr;
    return API->CreateMultiGroupFrom(mesh, word, records);
}

// Builds a reflection buffer from the faces that reach above the mesh's first plane, or hands back
// main when there is no plane, reflections are off or no face qualifies. The caller must therefore
// expect the result to be the main buffer itself. Reflect on the mesh records which case was
// taken.
static CVertexBuffer *ReflectBuffer(WOX *w, CObject3D *mesh, CVertexBuffer *main, unsigned word, bool sm) {
    if (w->Reflections && mesh->nPlanes > 0) {
        mesh->Reflect = 1;
        mesh->Calculate();
        const CPlane &P = mesh->Planes[0];
        auto above = [&](int v) {
            const CVector &c = mesh->Vertices[v].Calc;
            return P.a * c.x + P.b * c.y + P.c * c.z + P.d > 0.0f;
        };
        // One corner strictly above the plane keeps the whole face, so faces crossing the plane
        // are not cut. A face lying exactly in the plane gives 0 at its corners and is dropped.
        std::vector<int> kept;
        for (int f = 0; f < mesh->nFaces; f++) {
            const CFace &F = mesh->Faces[f];
            if (above(F.i0) || above(F.i1) || above(F.i2)) kept.push_back(f);
        }
        if (!kept.empty()) {
            CObject3D *n = new CObject3D();
            n->Init(mesh->nVertices, (int)kept.size());
            // The whole vertex array is copied, unused vertices included, so the kept faces can
            // keep their indices unchanged.
            memcpy((void *)n->Vertices, (const void *)mesh->Vertices, sizeof(CVertex) * (size_t)mesh->nVertices);
            for (size_t k = 0; k < kept.size(); k++) n->Faces[k] = mesh->Faces[kept[k]];
            n->SetFaces();
            // While the normals are calculated, Tag holds the light mask in its low three bits and
            // the region number above them; masking with 7 then restores the mask. With mask 5 and
            // region 3, Tag becomes 5 + 24 = 29, and 29 & 7 gives 5 again.
            if (sm) {
                for (int f = 0; f < n->nFaces; f++) n->Faces[f].Tag += 8 * n->Faces[f].nL;
                n->CalculateNormals(-1);
                for (int f = 0; f < n->nFaces; f++) n->Faces[f].Tag &= 7;
            }
            CVertexBuffer *vb = w->MultiGroup(n, word, nullptr);
            FreeMesh(n);
            return vb;
        }
    }
    mesh->Reflect = 0;
    return main;
}

CVertexBuffer *WOX::CreateReflectVB(CObject3D *mesh, CVertexBuffer *main) {
    return ReflectBuffer(this, mesh, main, LightmappedWord(), false);
}

CVertexBuffer *WOX::CreateReflectVBSM(CObject3D *mesh, CVertexBuffer *main) {
    return ReflectBuffer(this, mesh, main, WORD_SMOOTHED, true);
}

// Prepares a keyed object: its buffers come straight from the object, without a drawing copy. The
// second texture number is the first plus 224, so nT 3 gives nT2 227, and the faces of the object
// itself are changed.
void WOX::CalculateVertexBufferWorldClones(int i) {
    if (i < 0 || i >= WOX_MAX_OBJECTS) return;
    CObject3D *W = objects[i];
    if (!W) return;
    for (int f = 0; f < W->nFaces; f++) {
        W->Faces[f].nT2 = (int16_t)(W->Faces[f].nT + 224);
        W->Faces[f].Tag = 0;
    }
    ReleaseWorldBuffers(i);
    WorldBuffers[i] = MultiGroup(W, WORD_CLONES, nullptr);
    if (ShadowsMethod != 0 || !API) return;
    // The merged-edge buffer of the stencil shadow volumes, built on the
    // reversed faces; the object's own orientation is put back. An object
    // without faces gets an empty one, so no volume of its old faces stays.
    FreeBuffer(WorldEdgeVB[i]);
    CVertexBuffer *edges = new CVertexBuffer();
    edges->SetAPI(API);
    edges->api = API;
    WorldEdgeVB[i] = edges;
    W->InverseOrientation();
    edges->CreateDegeneratedEdgesDynamicMerged(W, 0x128000d);
    if (EFFECT_SCRIPT_SHADOW_MORPH) edges->CloneVertexProgram(EFFECT_SCRIPT_SHADOW_MORPH);
    W->InverseOrientation();
}

// The skinned counterpart of CalculateVertexBufferWorldClones: the second texture is the object's
// SkinTexture on every face, and the edge buffer is built on the faces as they stand, without
// reversing them.
void WOX::CalculateBonesDrawingVertexBuffer(int i) {
    if (i < 0 || i >= WOX_MAX_OBJECTS) return;
    CObject3D *W = objects[i];
    if (!W) return;
    for (int f = 0; f < W->nFaces; f++) {
        W->Faces[f].nT2 = (int16_t)W->SkinTexture;
        W->Faces[f].Tag = 0;
    }
    ReleaseWorldBuffers(i);
    CVertexBuffer *vb = MultiGroup(W, WORD_SKINNED, nullptr);
    WorldBuffers[i] = vb;
    if (vb) {
        if (SkinnedDrawEffect) vb->CloneVertexProgram(SkinnedDrawEffect);
        // The old texture associations are cleared before the three names are bound, so this must
        // stay ahead of the setTextureAssociation calls.
        vb->resetAssignation();
        vb->setTextureAssociation("Tex", 1);
        vb->setTextureAssociation("Bump", 5);
        vb->setTextureAssociation("Env", 2);
    }
    if (ShadowsMethod != 0 || !API) return;
    FreeBuffer(WorldEdgeVB[i]);
    CVertexBuffer *edges = new CVertexBuffer();
    edges->SetAPI(API);
    edges->api = API;
    WorldEdgeVB[i] = edges;
    edges->CreateDegeneratedEdgesDynamicMerged(W, 0x900d);
    if (EFFECT_SCRIPT_SHADOWOBJTREE) edges->CloneVertexProgram(EFFECT_SCRIPT_SHADOWOBJTREE);
}

// The box of a plant's level meshes around its position, each rest position
// scaled by factor.
static void PlantBox(CVegetal *v, float factor, CVector *mn, CVector *mx) {
    // The bounds start inverted so that the first vertex replaces both. A plant without
    // parameters, meshes or vertices leaves them at 100000 and -100000.
    CVector lo = MakeVector(100000, 100000, 100000), hi = MakeVector(-100000, -100000, -100000);
    // Levels is used as the highest level index, not as a count, hence the loop up to and
    // including top and the clamp to the last slot of Meshes.
    int top = v->Params ? v->Params->Levels : -1;
    if (top > VEGETAL_LEVELS - 1) top = VEGETAL_LEVELS - 1;
    for (int l = 0; l <= top; l++) {
        const CObject3D *m = v->Meshes[l];
        if (!m) continue;
        for (int k = 0; k < m->nVertices; k++) {
            const CVector p = v->Position + m->Vertices[k].Stok * factor;
            lo.x = p.x < lo.x ? p.x : lo.x;
            lo.y = p.y < lo.y ? p.y : lo.y;
            lo.z = p.z < lo.z ? p.z : lo.z;
            hi.x = p.x > hi.x ? p.x : hi.x;
            hi.y = p.y > hi.y ? p.y : hi.y;
            hi.z = p.z > hi.z ? p.z : hi.z;
        }
    }
    *mn = lo;
    *mx = hi;
}

// The rest positions are scaled by 1.5 about the plant's position, which leaves a margin around
// the mesh: a vertex 2 units out counts as 3 units out.
void WOX::BoxVegetal(CVegetal *v) {
    if (!v) return;
    PlantBox(v, 1.5f, &v->BoxMin, &v->BoxMax);
    v->BoxCentre = (v->BoxMin + v->BoxMax) * 0.5f;
    v->BoxDone = 1;
}

// Writes a tighter box, at 1.05, into the same fields that BoxVegetal fills, and leaves BoxDone
// alone. The cube returned is a new object that the caller owns.
CObject3D *WOX::CubeVegetal(CVegetal *v) {
    if (!v) return nullptr;
    PlantBox(v, 1.05f, &v->BoxMin, &v->BoxMax);
    v->BoxCentre = (v->BoxMin + v->BoxMax) * 0.5f;
    CObject3D *o = new CObject3D();
    const CVector size = v->BoxMax - v->BoxMin;
    o->Cube(size.x, size.y, size.z);
    o->Coo = v->BoxCentre;
    o->Rot.Init(0, 0, 0);
    return o;
}

void WOX::CreateVertexBuffer(int i, int lit) { CreateVertexBuffer(i, lit, LightBSP, DayLightBSP, &Generator); }

// There are three outcomes. A keyed object gets buffers without a drawing copy; with lit other
// than 1 the copy is a plain duplicate without light masks; otherwise the mesh passes through the
// light trees, which set the masks, and then through the generator. An object over the element
// limit is left before anything is changed.
void WOX::CreateVertexBuffer(int i, int lit, CBSPLight **trees, CBSPLight *sun, CGenerator **generator) {
    if (i < 0 || i >= WOX_MAX_OBJECTS) return;
    CObject3D *W = objects[i];
    if (!W) return;
    if (W->nVertices > WOX_MAX_BUFFER_ELEMENTS || W->nFaces > WOX_MAX_BUFFER_ELEMENTS) return;
    // Tag collects light bits by addition further down, so it has to start from zero.
    for (int f = 0; f < W->nFaces; f++) W->Faces[f].Tag = W->Faces[f].Tag2 = 0;
    if (W->nKeys > 0) {
        if (Graphics) CalculateVertexBufferWorldClones(i);
        return;
    }
    if (NoReflection) W->nPlanes = 0;

    // Without lighting, the faces go to fixed lightmap numbers: nL 0 becomes 7, and Aux keeps the
    // old number plus one, here 1. The light mask stays 0.
    if (lit != 1) {
        CObject3D *D = W->Duplicate2();
        for (int f = 0; f < D->nFaces; f++) {
            CFace &F = D->Faces[f];
            if (NoReflection) F.Ref = 0;
            F.nT2 = 0;
            F.Aux = F.nL + 1;
            F.nL += 7;
            F.Tag = 0;
        }
        Colours(D, 1.0f);
        FreeMesh(WorldMeshes2[i]);
        WorldMeshes2[i] = D;
        ReleaseWorldBuffers(i);
        WorldBuffers[i] = MultiGroup(D, LightmappedWord(), nullptr);
        WorldReflectionVB[i] = CreateReflectVB(D, WorldBuffers[i]);
        return;
    }

    // For smoothed objects nL becomes the region number from tagNL. It has to be set before the
    // copies below, which carry it along to the normals.
    const int smoothing = WorldSmoothing[i];
    if (smoothing == 1) tagNL(W);
    const float R = LightRange;
    auto tree = [&](int L) -> CBSPLight * {
        return (trees && L >= 0 && L < WOX_MAX_LIGHT_TREES) ? trees[L] : nullptr;
    };
    // A light counts when it lies within 2.5 times the range and differs in height by less than
    // 0.7 times the range. With a range of 10, a light 20 units away but 8 units higher is left
    // out.
    auto near = [&](int L) {
        if (!API || L < 0 || L >= RENDER_MAX_LIGHTS) return false;
        const CVector &p = API->lights[L].position;
        CVector d;
        d.Init(W->Coo.x - p.x, W->Coo.y - p.y, W->Coo.z - p.z);
        return d.Norme() < 2.5f * R && fabsf(d.y) < 0.7f * R;
    };
    auto addBit = [](CObject3D *o, int bit) {
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag += bit;
    };
    CObject3D *C0 = W->Duplicate2();
    CObject3D *C = C0;
    // Slot k owns bit 1 << k of the mask, so a face with the bits of slots 0 and 2 ends with Tag
    // 5. Each pass works on the previous result, so cuts made for one light are kept for the next.
    // The value -666 in slot 0 selects the sun tree instead of a numbered light.
    for (int k = 0; k < 3; k++) {
        const int bit = 1 << k;
        const int L = W->Lights[k];
        CObject3D *next = nullptr;
        if (k == 0 && L == -666 && sun) next = sun->BspDirectionnalApply(C, bit, DayLightVector);
        else if (L >= 0 && near(L) && tree(L)) next = tree(L)->BspApply(C, bit, API->lights[L].position);
        // Without a tree result the slot applies to the whole mesh: its bit goes to every face
        // when the slot's mark is 1, and to none otherwise.
        if (!next) {
            next = C->Duplicate2();
            if (W->LightSlotMarks[k] == 1) addBit(next, bit);
        }
        // The previous step's mesh is freed as soon as it has been replaced; C0 is held back and
        // freed once after the loop.
        if (C != C0) FreeMesh(C);
        C = next;
    }
    FreeMesh(C0);
    CObject3D *C3 = C;
    // Here nL turns from a number within the mesh into one within the group of its mask, while Aux
    // keeps the old number plus one. With nL 2 and mask 0, Aux is 3 and nL is 0. Smoothed meshes
    // skip this because their nL is a region number.
    if (smoothing == 0)
        for (int f = 0; f < C3->nFaces; f++) {
            CFace &F = C3->Faces[f];
            const int m = F.Tag & 7;
            F.Aux = F.nL + 1;
            F.nL = m ? F.nL + LightmapGroupOffset(m) : 0;
        }
    C3->SetFaces();
    if (NoReflection)
        for (int f = 0; f < C3->nFaces; f++) C3->Faces[f].Ref = 0;

    // The generator is created on first use and left in the caller's pointer for later objects, so
    // its counts must be reset before each filling.
    if (!*generator) *generator = new CGenerator(WOX_GENERATOR_VERTICES, WOX_GENERATOR_FACES);
    CGenerator *g = *generator;
    g->nVertices = g->nFaces = 0;
    // The accumulator does not test its room: a mesh that cannot fit gets
    // no drawing copy.
    if (!FitsGenerator(g, C3)) {
        FreeMesh(C3);
        return;
    }
    CObject3D *U = nullptr, *D = nullptr;
    g->AddPlanar(C3);
    if (!Tessellation || smoothing != 0) {
        D = g->pResObjet();
    } else {
        // U, the mesh before tessellation, must be taken out before the counts are reset for T3.
        // If a tessellation pass returns null or T3 does not fit, the drawing copy falls back to a
        // duplicate of U.
        U = g->pResObjet();
        CObject3D *T1 = C3->TesselateLength2(4.0f);
        CObject3D *T2 = T1 ? T1->TesselateLength2(4.0f) : nullptr;
        CObject3D *T3 = T2 ? T2->TesselateLength2(4.0f) : nullptr;
        g->nVertices = g->nFaces = 0;
        if (T3 && FitsGenerator(g, T3)) {
            g->AddPlanarMod(T3);
            D = g->pResObjet();
        } else {
            D = U->Duplicate2();
        }
        FreeMesh(T1);
        FreeMesh(T2);
        FreeMesh(T3);
    }
    for (CObject3D *o : {U, D}) {
        if (!o) continue;
        // The reflection step reads the planes from the drawing copy, so they have to be carried
        // over from C3 before it is freed.
        CopyPlacement(o, C3);
        Colours(o, 1.0f);
    }
    if (U) {
        U->SetFaces();
        U->CalculateNormals(-1);
    }
    FreeMesh(C3);
    D->SetFaces();
    FreeMesh(WorldMeshes2[i]);
    FreeMesh(WorldMeshes3[i]);
    // The two slots now own these meshes. WorldMeshes3 becomes null when no separate untessellated
    // mesh was made.
    WorldMeshes2[i] = D;
    WorldMeshes3[i] = U;
    // Without graphics the work ends with the meshes; FinalizeVertexBuffer can make the buffers
    // from them later.
    if (!Graphics) return;
    BuildFromDrawingCopy(i);
}

// Steps shared by CreateVertexBuffer and FinalizeVertexBuffer: the buffers
// from the drawing copy, then the dynamic-lighting buffer.
void WOX::BuildFromDrawingCopy(int i) {
    CObject3D *W = objects[i];
    CObject3D *D = WorldMeshes2[i];
    if (!W || !D) return;
    ReleaseWorldBuffers(i);
    const int smoothing = WorldSmoothing[i];
    if (smoothing == 0) {
        D->CalculateNormals(-1);
        WorldBuffers[i] = MultiGroup(D, LightmappedWord(), nullptr);
        WorldReflectionVB[i] = CreateReflectVB(D, WorldBuffers[i]);
    } else {
        // Region number and light mask are packed into Tag as in ReflectBuffer, and unpacked once
        // the normals are done. The packing comes before ConvertLinear so that the conversion sees
        // the combined value.
        for (int f = 0; f < D->nFaces; f++) D->Faces[f].Tag += 8 * D->Faces[f].nL;
        for (int v = 0; v < D->nVertices; v++) D->Vertices[v].Map2.Init(0, 0);
        CObject3D *M = D->ConvertLinear(1.0f);
        if (M) {
            // The placement is read from D, which is the mesh in the slot, so it must be copied
            // before that mesh is freed.
            CopyPlacement(M, D);
            FreeMesh(WorldMeshes2[i]);
            WorldMeshes2[i] = D = M;
        }
        D->CalculateNormals(-1);
        for (int f = 0; f < D->nFaces; f++) D->Faces[f].Tag &= 7;
        if (W->Env > 0) D->InverseOrientation();
        WorldBuffers[i] = MultiGroup(D, WORD_SMOOTHED, nullptr);
        WorldReflectionVB[i] = CreateReflectVBSM(D, WorldBuffers[i]);
    }
    if (RenderMode != 0) {
        FreeBuffer(WorldDynamicVB[i]);
        if (DynamicLightBuffers && smoothing == 0) {
            // The dynamic-lighting buffer starts from the source object, not from the drawing copy
            // cut up by the lights. Inverse2 and Duplicate2 give a temporary mesh, freed once the
            // buffer exists. Smoothed objects get no such buffer.
            CObject3D *E = W->Env != 0 ? W->Inverse2() : W->Duplicate2();
            Colours(E, 1.0f);
            for (int f = 0; f < E->nFaces; f++) E->Faces[f].Ref = 0, E->Faces[f].Tag = 0;
            WorldDynamicVB[i] = MultiGroup(E, WORD_DYNAMIC, nullptr);
            FreeMesh(E);
        }
    }
}

// Makes the buffers of an object whose drawing copy already exists. If there is none,
// BuildFromDrawingCopy returns before releasing anything. Keyed objects take the clones path, as
// in CreateVertexBuffer.
void WOX::FinalizeVertexBuffer(int i) {
    if (i < 0 || i >= WOX_MAX_OBJECTS || !objects[i]) return;
    if (objects[i]->nKeys > 0) {
        CalculateVertexBufferWorldClones(i);
        return;
    }
    if (WorldSmoothing[i] == 1) tagNL(objects[i]);
    BuildFromDrawingCopy(i);
}

// ---------------------------------------------------------------------------
// Mesh operations.

void tagNL(CObject3D *mesh) {
    // Replaces nL with the number of the connected region a face belongs to. Regions count from 1
    // because Tag 0 means not yet visited: with faces 0 and 1 joined, and 2 and 3 joined apart
    // from them, nL becomes 1, 1, 2, 2.
    if (!mesh || mesh->nFaces <= 0) return;
    for (int f = 0; f < mesh->nFaces; f++) mesh->Faces[f].Tag = mesh->Faces[f].Tag2 = 0;
    // The neighbours of the key range table's scan, found in each key's own
    // list of faces.
    mesh->SetF012();
    // Region by region in the order of their first face, each one filled
    // over its edge neighbours.
    std::vector<int> stack;
    int region = 0;
    for (int seed = 0; seed < mesh->nFaces; seed++) {
        if (mesh->Faces[seed].Tag != 0) continue;
        region++;
        mesh->Faces[seed].Tag = region;
        stack.push_back(seed);
        while (!stack.empty()) {
            const CFace &F = mesh->Faces[stack.back()];
            stack.pop_back();
            for (int nb : {F.f01, F.f12, F.f20})
                if (nb >= 0 && nb < mesh->nFaces && mesh->Faces[nb].Tag == 0) {
                    // Marking a face when it is pushed, not when it is popped, keeps it from
                    // entering the stack twice.
                    mesh->Faces[nb].Tag = region;
                    stack.push_back(nb);
                }
        }
    }
    for (int f = 0; f < mesh->nFaces; f++) {
        mesh->Faces[f].nL = mesh->Faces[f].Tag;
        mesh->Faces[f].Tag = 0;
    }
}

CObject3D *_ConvertLinear(CObject3D *mesh) { return _ConvertLinear(mesh, SMALLF, 0.001f); }

// Returns a new mesh with close vertices merged and collapsed faces removed. The source is used as
// scratch space (Tag2, Map2, Sel, Index) and loses its Text to the result, so pass a duplicate if
// it must stay intact. Meshes with keys go to ConvertLinearSimple_m instead.
CObject3D *_ConvertLinear(CObject3D *mesh, float distance, float uvDistance) {
    if (!mesh) return nullptr;
    for (int f = 0; f < mesh->nFaces; f++) mesh->Faces[f].Tag2 = 0;
    for (int v = 0; v < mesh->nVertices; v++) mesh->Vertices[v].Map2.Init(0, 0);
    if (mesh->nKeys > 0) return mesh->ConvertLinearSimple_m(distance, uvDistance);
    const int nv = mesh->nVertices, nf = mesh->nFaces;
    CVertex *V = mesh->Vertices;
    std::vector<int> remap((size_t)(nv > 0 ? nv : 1), -1);
    for (int v = 0; v < nv; v++) V[v].Sel = 1;
    for (int j = 1; j < nv; j++)
        for (int k = 0; k < j; k++) {
            // Vertices are compared with kept ones, so a merge never chains and remap needs one
            // step. With three vertices in a row, each 0.6 of the distance from the next, 1 joins
            // 0, but 2 is 1.2 away from 0 and stays.
            if (V[k].Sel != 1) continue;
            const float dx = V[j].Stok.x - V[k].Stok.x, dy = V[j].Stok.y - V[k].Stok.y, dz = V[j].Stok.z - V[k].Stok.z;
            const float du = V[j].Map.x - V[k].Map.x, dv = V[j].Map.y - V[k].Map.y;
            // The position test compares a length, the texture test a squared length: uvDistance
            // 0.001 allows about 0.032. Normals, weights and bones are not compared; those of the
            // kept vertex win.
            if (sqrtf(dx * dx + dy * dy + dz * dz) < distance && du * du + dv * dv < uvDistance) {
                remap[j] = k;
                V[j].Sel = 0;
                break;
            }
        }
    CObject3D *out = new CObject3D();
    out->Init(2 * nv, 2 * nf);
    int count = 0;
    for (int v = 0; v < nv; v++) {
        if (remap[v] >= 0) continue;
        CVertex &o = out->Vertices[count];
        o.Stok = V[v].Stok;
        o.Norm = V[v].Norm;
        o.Map = V[v].Map;
        o.Map2 = V[v].Map2;
        o.Diffuse = V[v].Diffuse;
        memcpy(o.Weights, V[v].Weights, sizeof(o.Weights));
        memcpy(o.Bones, V[v].Bones, sizeof(o.Bones));
        V[v].Index = count++;
    }
    auto index = [&](int v) { return remap[v] >= 0 ? V[remap[v]].Index : V[v].Index; };
    int faces = 0;
    for (int f = 0; f < nf; f++) {
        const CFace &F = mesh->Faces[f];
        if (F.i0 < 0 || F.i0 >= nv || F.i1 < 0 || F.i1 >= nv || F.i2 < 0 || F.i2 >= nv) continue;
        const int a = index(F.i0), b = index(F.i1), c = index(F.i2);
        // Merging can bring two corners of a thin triangle together; such a face has no area left
        // and is dropped.
        if (a == b || b == c || a == c) continue;
        CFace &o = out->Faces[faces++];
        // The face is copied first for its textures and tags, then given its new indices; the
        // other way round the copy would put the old indices back.
        o = F;
        o.Init(a, b, c);
        for (CVector2 &m : o.MapCorner) m.Init(0, 0);
        // The source's neighbours number its own faces, not these.
        o.f01 = o.f12 = o.f20 = -2;
    }
    out->nVertices = count;
    out->nFaces = faces;
    out->SetFaces();
    out->CalculateNormals(-1);
    CopyPlacement(out, mesh);
    out->EnvMapping = mesh->EnvMapping;
    memcpy(out->Name, mesh->Name, sizeof(out->Name));
    // The text changes owner, so the source pointer is cleared to keep two meshes from holding the
    // same block.
    out->Text = mesh->Text;
    out->TextSize = mesh->TextSize;
    mesh->Text = nullptr;
    mesh->TextSize = 0;
    return out;
}

// Works on a duplicate because _ConvertLinear alters its input. The second round merges and
// reduces what the first one left, and the caller owns the result.
CObject3D *_Optimize(CObject3D *mesh) {
    if (!mesh) return nullptr;
    CObject3D *cur = mesh->Duplicate2();
    for (int round = 0; round < 2; round++) {
        CObject3D *merged = _ConvertLinear(cur, SMALLF, 0.001f);
        FreeMesh(cur);
        for (int f = 0; f < merged->nFaces; f++) merged->Faces[f].Tag = merged->Faces[f].Tag2 = 0;
        CObject3D *lean = merged->OptimizeMeshBooleanTag(1);
        // When the optimizer returns null, the merged mesh is carried on unchanged as a duplicate,
        // so merged can be freed in both cases.
        if (!lean) lean = merged->Duplicate2();
        FreeMesh(merged);
        cur = lean;
    }
    return cur;
}

// The array must have 32 entries, null ones allowed. The array itself is not freed, and the
// cleared entries make a second call harmless.
void WOXFREENODEARRAY(CNode **nodes) {
    if (!nodes) return;
    for (int k = 0; k < 32; k++) {
        delete nodes[k];
        nodes[k] = nullptr;
    }
}
