// The closing stages of the scene loader: the post-load preparation of the
// objects just read, the load-time lighting (through the lighting code's
// hook), the flat bump maps and the auto-saved copy, the vertex buffers of
// every world and added object, and the release of what only editing and
// lighting need.
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/keyframe_record.h"
#include "scene/scene_file.h"
#include "scene/scene_hooks.h"
#include "scene/scene_release.h"
#include "scene/scene_textures.h"
#include "scene/texture_pool.h"
#include "scene/vegetal.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"
#include "spatial/bsp_light.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Turns the objects just read into drawable ones, in stages that build on each other. PostLoad
// sets the boxes and face pointers that the containment lookup and the normals need, and
// VertexBufferCreations builds buffers from the drawing copies in WorldMeshes2.
// FreeRessourcesForRealtime frees those copies, so it has to follow the buffer build.
// DuplicateBaseBSP gives each worker its own tree records, and CleanGenerators drops them again.
// Object counts are clamped to the table size, and table entries may be null.
char WOXLoadNotice[256] = "";

namespace {

// A template because the key arrays differ in type and delete[] needs the true one. The pointer is
// taken by reference so that the owner's slot becomes null and a second call does nothing.
template <class T>
void DeleteKeys(T *&p) {
    delete[] p;
    p = nullptr;
}

void FreeGenerator(CGenerator *&g) {
    if (!g) return;
    delete g;
    g = nullptr;
}

// Below this many world objects a pass over them stays on the main thread:
// starting the workers would cost more than it saves.
const int WORLD_PASS_ON_WORKERS = 64;

// fn(object) for every world object 0 .. n - 1 (each pass touches its own
// object only), on the loader's workers when there are many.
template <class Fn>
void ForWorldObjects(WOX *w, int n, Fn fn) {
    // Carries the callable through a plain function pointer and a void context. Both the struct
    // and fn live on this stack frame, so the workers must have finished their ranges before this
    // function returns.
    struct Pass {
        WOX *w;
        Fn *fn;
        static void Run(void *context, int first, int end) {
            const Pass &p = *(const Pass *)context;
            for (int i = first; i < end; i++)
                if (p.w->objects[i]) (*p.fn)(p.w->objects[i]);
        }
    } pass{w, &fn};
    // With 63 objects the pass runs here in one range; from 64 on it is split among the workers,
    // so fn must not write anything shared between objects.
    if (n >= WORLD_PASS_ON_WORKERS) LOADTEXTURE_ForRanges(w, n, Pass::Run, &pass);
    else Pass::Run(&pass, 0, n);
}

// The post stage's box of a world object: its rest vertices placed by its
// position and rotation.
void PlacedBox(CObject3D *o) {
    CMatrix M;
    M.Id();
    M.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
    M.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
    float *B = o->Box;
    // The box is laid out as min, max for x, then y, then z, and starts as the single point Coo.
    // It therefore contains the object's position even when the vertices lie to one side: Coo.x =
    // 10 with vertices from 12 to 15 gives 10 to 15. An object without vertices keeps a box of
    // zero size.
    B[0] = B[1] = o->Coo.x;
    B[2] = B[3] = o->Coo.y;
    B[4] = B[5] = o->Coo.z;
    for (int v = 0; v < o->nVertices; v++) {
        const CVector p = o->Vertices[v].Stok * M;
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; a++) {
            if (c[a] < B[2 * a]) B[2 * a] = c[a];
            if (c[a] > B[2 * a + 1]) B[2 * a + 1] = c[a];
        }
    }
}

}  // namespace

void CalculateWorldObjects(WOX *w) {
    const int nw = w->nbObjects < WOX_MAX_OBJECTS ? w->nbObjects : WOX_MAX_OBJECTS;
    ForWorldObjects(w, nw, [](CObject3D *o) { o->Calculate(); });
}

void WOX::PostLoad() {
    const int nw = nbObjects < WOX_MAX_OBJECTS ? nbObjects : WOX_MAX_OBJECTS;
    const int na = nbAddedObjects < WOX_MAX_OBJECTS ? nbAddedObjects : WOX_MAX_OBJECTS;
    // The face pointers of the world objects are set in the same pass as
    // their boxes: the added objects' pass below reads the boxes only.
    ForWorldObjects(this, nw, [](CObject3D *o) {
        PlacedBox(o);
        o->SetFaces();
    });
    for (int i = 0; i < na; i++) {
        CObject3D *o = addedObjects[i];
        if (!o) continue;
        o->SetFaces();
        // Comes after SetFaces, so that the face pointers are in place when the normals are
        // computed.
        o->CalculateNormals(-1);
        o->ContainingWorld = WO_w_added(o->Coo);
    }
    if (Animation) {
        AnimContainer *a = Animation;
        // Frees the key arrays whose number has no object, from the used count up to the end of
        // the tables. DeleteKeys also clears the slots, so a later release cannot free them twice.
        for (int i = nw; i < WOX_MAX_OBJECTS; i++) {
            DeleteKeys(a->Positions[i]);
            DeleteKeys(a->Rotations[i]);
            DeleteKeys(a->SkeletonKeys[i]);
        }
        for (int i = na; i < WOX_MAX_OBJECTS; i++) {
            DeleteKeys(a->AddedPositions[i]);
            DeleteKeys(a->AddedRotations[i]);
            DeleteKeys(a->AddedOrientations[i]);
            DeleteKeys(a->MorphKeys[i]);
        }
    }
}

void WOX::LoadLighting(unsigned flags) {
    FullRendering = 1;
    if (firstSelectedWorldObject < 0) firstSelectedWorldObject = 0;
    // A scene whose header has a lightmap form skips the lighting work, but only after
    // FullRendering and the selected object have been set: both hold on either path.
    if (Header.lightmapForm != 0) return;
    LoadLightingWorkers(flags);
}

void WOX::BumpMapVoidStage() {
    // Runs ahead of the save, so the copy is written from a scene that already has its flat bump
    // maps.
    FlatBumpMaps();
    if (AutoSavingFileName) {
        Save(AutoSavingFileName, AutoSaving.precalc != 0, AutoSaving.selector, AutoSaving.lightmapForm != 0,
             AutoSaving.flags);
        if (API) API->ReleaseLightmapBackups();
    }
}

// The smoothed build of the loader on a drawing copy: masks by lightmap
// groups for the normals, then the smoothed buffers.
void WOX::SmoothedLoadBuild(int i, CObject3D *D) {
    // Packs the lightmap number above the three low bits of Tag, so that faces with equal tags but
    // different lightmaps differ while the normals are computed. Tag 5 with nL 3 becomes 29, and
    // the mask below brings back 5. Tags must lie in 0 to 7 on entry, or the mask will not restore
    // them.
    for (int f = 0; f < D->nFaces; f++) D->Faces[f].Tag += 8 * D->Faces[f].nL;
    D->CalculateNormals(-1);
    for (int f = 0; f < D->nFaces; f++) D->Faces[f].Tag &= 7;
    WorldBuffers[i] = MultiGroup(D, 0x20008d, nullptr);
    WorldReflectionVB[i] = CreateReflectVBSM(D, WorldBuffers[i]);
}

void WOX::VertexBufferCreations(unsigned flags) {
    const int nw = nbObjects < WOX_MAX_OBJECTS ? nbObjects : WOX_MAX_OBJECTS;
    const int na = nbAddedObjects < WOX_MAX_OBJECTS ? nbAddedObjects : WOX_MAX_OBJECTS;
    for (int i = 0; i < nw; i++) {
        CObject3D *A = objects[i], *D = WorldMeshes2[i];
        if (!A || !D || skeletons[i]) continue;
        // Done before the CreateVertexBuffers test, so the drawing copies get their planes even
        // when no buffer is built.
        memcpy(D->Planes, A->Planes, sizeof(D->Planes));
        D->nPlanes = A->nPlanes;
    }
    if (!(flags & WOX_LOAD_NO_EFFECTS) && API) shaders_init();
    if (!CreateVertexBuffers) return;
    // Lists the lightmap records in list order, with a null entry at the end. Three lightmaps give
    // four entries; none gives just the null one, and table is then null. The table points into
    // the vector, so nothing may be added to it after that.
    std::vector<CLightmap *> records;
    if (API && API->lightmapList) {
        for (CLightmap *l = API->lightmapList->GetFirst(); l; l = API->lightmapList->GetNext()) records.push_back(l);
    }
    records.push_back(nullptr);  // the spare entry
    CLightmap **table = records.size() > 1 ? records.data() : nullptr;
    const unsigned lightmapped = 0x200287u | (SecondLightmapCoords ? 0x400u : 0u) | (Tessellation ? 0x40008u : 0u);

    for (int i = 0; i < nw; i++) {
        CObject3D *A = objects[i], *D = WorldMeshes2[i];
        if (!A || !D) continue;
        D->nPlanes = A->nPlanes;
        memcpy(D->Planes, A->Planes, sizeof(D->Planes));
        if (skeletons[i]) {
            // Skinned world objects get their skinned buffer (bone indices
            // and weights) and, with stencil shadows, their edge buffer.
            CalculateBonesDrawingVertexBuffer(i);
            continue;
        }
        if (LightingMode != 0 && RenderMode != 0 && DynamicLightBuffers && A->nKeys == 0) {
            // E is a temporary mesh, so clearing Ref and Tag and recolouring it leave the object
            // itself unchanged. It is freed as soon as the buffer is built.
            CObject3D *E = A->Env != 0 ? A->Inverse2() : A->Duplicate2();
            Colours(E, 1.0f);
            for (int f = 0; f < E->nFaces; f++) E->Faces[f].Ref = 0, E->Faces[f].Tag = 0;
            FreeBuffer(WorldDynamicVB[i]);
            WorldDynamicVB[i] = MultiGroup(E, 0xa0008d, nullptr);
            FreeMesh(E);
        }
        // The old buffers go before their pointers are overwritten below, which lets this stage
        // run again on the same scene.
        ReleaseWorldBuffers(i);
        if (A->nKeys > 0) {
            if (LightingMode > 0) {
                if (Graphics) CalculateVertexBufferWorldClones(i);
            } else {
                CalculateVertexBufferWorldClones(i);
                Colours(D, VertexAlpha);
            }
            continue;
        }
        const int smoothing = WorldSmoothing[i];
        if (LightingMode > 0) {
            // Finds the first face without Ref whose texture slot is in use and of kind 1. The
            // slot number is range-checked before textures is indexed, and -1 means there is no
            // such face.
            int animated = -1;
            for (int f = 0; f < D->nFaces && animated < 0; f++) {
                const CFace &F = D->Faces[f];
                if (F.nT >= 0 && F.nT < WOX_TEXTURE_SLOTS && textures[F.nT].used && textures[F.nT].kind == 1 && !F.Ref)
                    animated = F.nT;
            }
            CObject3D *B = D;
            if (animated < 0) {
                if (RenderMode == 0) A->nPlanes = D->nPlanes = 0;
                Colours(D, VertexAlpha);
            } else {
                // The complement is negative for every slot, 0 included: slot 5 is passed as -6,
                // slot 0 as -1. An empty result leaves the object without a world buffer.
                B = D->DuplicateSelected_nT2(~animated);
                if (!B || B->nFaces == 0) {
                    FreeMesh(B);
                    continue;
                }
                Colours(B, 1.0f);
            }
            if (smoothing != 0) {
                SmoothedLoadBuild(i, B);
            } else {
                WorldBuffers[i] = MultiGroup(B, lightmapped, table);
                WorldReflectionVB[i] = CreateReflectVB(B, WorldBuffers[i]);
            }
            // Only the selected duplicate is temporary. D is the entry of WorldMeshes2, which
            // later stages still read and free.
            if (B != D) FreeMesh(B);
        } else {
            Colours(D, VertexAlpha);
            if (smoothing != 0) {
                SmoothedLoadBuild(i, D);
            } else {
                WorldBuffers[i] = MultiGroup(D, 0x200687u | (Tessellation ? 0x40008u : 0u), nullptr);
                WorldReflectionVB[i] = CreateReflectVB(D, WorldBuffers[i]);
            }
        }
    }
    // Comes after the build loop, so the skinned buffers are made before nL and Aux are cleared on
    // the object and its two copies.
    if (LightingMode != 1)
        for (int i = 0; i < nw; i++) {
            if (!skeletons[i]) continue;
            for (CObject3D *o : {WorldMeshes2[i], WorldMeshes3[i], objects[i]})
                if (o)
                    for (int f = 0; f < o->nFaces; f++) o->Faces[f].nL = o->Faces[f].Aux = 0;
        }
    for (int k = 0; k < na; k++) CreateVertexBufferAdded(k, 0);
    // Set last, and not reached when CreateVertexBuffers is off, so it stands for a completed
    // build.
    BuffersReady = 1;
}

void WOX::DuplicateBaseBSP() {
    for (int k = 0; k < WOX_WORKERS; k++) {
        if (DayLightBSP) {
            // An existing copy record is filled again, so repeated calls allocate nothing new. The
            // copies share the source's nodes, so the source trees must outlive them.
            if (!DayLightBSPCopies[k]) DayLightBSPCopies[k] = new CBSPLight();
            DayLightBSPCopies[k]->Duplicate(DayLightBSP);
        }
        for (int l = 0; l < WOX_MAX_LIGHT_TREES; l++) {
            if (!LightBSP[l]) continue;
            if (!LightBSPCopies[k][l]) LightBSPCopies[k][l] = new CBSPLight();
            LightBSPCopies[k][l]->Duplicate(LightBSP[l]);
        }
    }
}

void WOX::CleanGenerators() {
    FreeGenerator(Generator);
    for (CGenerator *&g : Generators) FreeGenerator(g);
    for (int k = 0; k < WOX_WORKERS; k++) {
        // Copies share their source's nodes: only the copy records go.
        delete DayLightBSPCopies[k];
        DayLightBSPCopies[k] = nullptr;
        // Taken by reference so that the null lands in the table, where DuplicateBaseBSP tests it
        // before allocating again.
        for (CBSPLight *&t : LightBSPCopies[k]) {
            delete t;
            t = nullptr;
        }
    }
}

int WOX::FreeRessourcesForRealtime() {
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        TextureSlot &t = textures[n];
        if (!t.used) continue;
        free(t.png);
        free(t.jpeg2000);
        free(t.spare);
        t.spare = nullptr;
        t.spareFlag = 0;
        free(t.glowPixels);
        t.glowPixels = nullptr;
        BumpSlot &b = bumps[n];
        // With 0 both the texture and the bump pixels go; with 555 only the bump pixels go, and
        // the bump slot is marked unused; any other value keeps both.
        if (KeepRawPixels == 0) {
            free(t.pixels);
            t.pixels = nullptr;
            free(b.pixels);
            b.pixels = nullptr;
        } else if (KeepRawPixels == 555) {
            free(b.pixels);
            b.pixels = nullptr;
            b.used = 0;
        }
        // The encoded images were freed above. Clearing pointers and sizes makes a second call
        // harmless, as free accepts null.
        t.png = t.jpeg2000 = nullptr;
        t.pngSize = t.jpeg2000Size = 0;
    }
    const int nw = nbObjects < WOX_MAX_OBJECTS ? nbObjects : WOX_MAX_OBJECTS;
    for (int i = 0; i < nw; i++) {
        if (!objects[i]) continue;
        // Set from the name: the upper-case word may stand anywhere in it, and the match is
        // case-sensitive.
        objects[i]->Underwater = strstr(objects[i]->Name, "UNDERWATER") ? 1 : 0;
        FreeMesh(WorldMeshes2[i]);
    }
    FreeUnusedPlantData();
    // Forces a terminator, so that strlen below cannot run past the array.
    DumpName[sizeof(DumpName) - 1] = 0;
    if (DumpName[0] && RawPixelsInMemory) return RawData(0);
    // Without a raw dump the result is the length of the name, which is 0 when no name is set.
    return (int)strlen(DumpName);
}
