// Whole-object operations on the selected object (face pointers and normals,
// tags, centring, a backup of the rest positions, tesselation and patching,
// which replace the object by a new one), the vertex buffers of added
// objects, their own placement matrices and their four stored placements.
//
// Operations on the selection answer -1 without one (or when its faces name
// vertices outside it), else 0; those on an object number answer -1 for a
// number outside the used entries of the added table. A replaced object is
// released at once; the buffers the scene draws stay in its tables, and are
// built again from the new mesh by "vertexBuffer" and its kin.
//
// Field names of the mesh record: saved rest position Placed, own matrices
// World (points) and WorldRotation (normals), status word Attribut (bit 8:
// casts no shadow), the centre of the cached bounding sphere OptimalRadius
// and its radius OptimalRadiusValue, the cached radius Radius.
#include "frame/frame_draw.h"
#include "frame/vertex_updates.h"
#include "mesh/object3d.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_selection.h"
#include "script/script_types.h"

namespace {

enum { NO_SHADOW = 8 };

// The selection when its faces are sound, else null.
CObject3D *Sound() {
    CObject3D *o = SelectedObject();
    return MeshIndicesValid(o) ? o : nullptr;
}

// Replaces the selection by the mesh an operation built from it.
int Replace(CObject3D *fresh) {
    if (!fresh) return -1;
    ReplaceAddedMesh(SceneInUse(), added_create, fresh);
    SetSelectedObject(fresh);
    return 0;
}

WOX *AddedScene(int wo) {
    WOX *w = SceneInUse();
    return wo >= 0 && wo < w->nbAddedObjects && wo < WOX_MAX_OBJECTS ? w : nullptr;
}

// Releases and builds the buffers of added object wo in a stream layout
// (0 plain, 666 with skinning weights and indices), then the scene's bounds.
void Rebuild(WOX *w, int wo, int mode) {
    w->SRCleanWOAdded(wo);
    if (MeshIndicesValid(w->addedObjects[wo])) w->CreateVertexBufferAdded(wo, mode);
    w->Boxes();
}

int Buffers(Variable *p, bool shadow, int mode) {
    const int wo = p[0].int_value;
    WOX *w = AddedScene(wo);
    if (!w) return -1;
    if (CObject3D *o = w->addedObjects[wo]) {
        if (shadow) o->Attribut &= ~NO_SHADOW;
        else o->Attribut |= NO_SHADOW;
    }
    Rebuild(w, wo, mode);
    return 0;
}

// Stored placement k (0 to 3) of added object n, nine floats: position,
// rotation, scaling; field f of it into v. An object without that record (or a number
// outside the table) reads (0, 0, 0).
int Placement(Variable *p, int k, int f) {
    const int n = p[0].int_value;
    const WOX *w = SceneInUse();
    CVector c = MakeVector(0.0f, 0.0f, 0.0f);
    if (n >= 0 && n < WOX_MAX_OBJECTS)
        if (const float *rec = (const float *)w->AddedPlacements[n][k])
            c = MakeVector(rec[3 * f], rec[3 * f + 1], rec[3 * f + 2]);
    SetArgVector(p[1], c);
    return 0;
}

}  // namespace

int script_prepare(Variable *) {
    CObject3D *o = Sound();
    if (!o) return -1;
    o->SetFaces();
    o->CalculateNormals(-1);
    o->Modified = 1;
    return 0;
}

int script_normals(Variable *) {
    CObject3D *o = Sound();
    if (!o) return -1;
    o->SetFaces();
    o->CalculateNormals2(-1);
    o->Modified = 1;
    return 0;
}

int script_backup_object(Variable *) {
    CObject3D *o = SelectedObject();
    if (!o) return -1;
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Placed = o->Vertices[i].Stok;
    return 0;
}

int script_retrieve_object(Variable *) {
    CObject3D *o = Sound();
    if (!o) return -1;
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok = o->Vertices[i].Placed;
    o->SetFaces();
    o->CalculateNormals(-1);
    o->Modified = 1;
    return 0;
}

int script_setdefault(Variable *) {
    CObject3D *o = SelectedObject();
    if (!o) return 0;
    o->Coo = MakeVector(0.0f, 0.0f, 0.0f);
    o->Rot = MakeVector(0.0f, 0.0f, 0.0f);
    o->SetRefTexture();
    return 0;
}

int script_tagcoplanar(Variable *p) {
    CObject3D *o = Sound();
    if (!o) return -1;
    const int nf = p[0].int_value;
    if (nf >= 0 && nf < o->nFaces) o->TagCoplanarFaces(nf, nf, p[1].int_value);
    return 0;
}

int script_tagrecurs(Variable *p) {
    CObject3D *o = Sound();
    if (!o) return -1;
    const int nf = p[0].int_value;
    if (nf >= 0 && nf < o->nFaces) o->TagNearToNearFaces(nf, nf, p[1].int_value);
    return 0;
}

int script_resettag(Variable *) {
    CObject3D *o = SelectedObject();
    if (!o) return -1;
    for (int i = 0; i < o->nFaces; i++) o->Faces[i].Tag = 0;
    return 0;
}

int script_centered(Variable *) {
    CObject3D *o = SelectedObject();
    if (!o) return -1;
    o->Centered();
    o->Modified = 1;
    return 0;
}

int script_boundcentered(Variable *) {
    CObject3D *o = SelectedObject();
    if (!o) return -1;
    o->BoundingCentered();
    o->Modified = 1;
    return 0;
}

int script_tesselate(Variable *) {
    CObject3D *o = Sound();
    if (!o) return -1;
    o->SetFaces();
    return Replace(o->Tesselate2());
}

int script_tesselatesel(Variable *p) {
    CObject3D *o = Sound();
    if (!o) return -1;
    o->SetFaces();
    return Replace(o->TesselateSelected2(p[0].int_value));
}

int script_RTPatch(Variable *p) {
    CObject3D *o = Sound();
    if (!o) return -1;
    o->SetFaces();
    return Replace(o->RTPatch2((float)p[0].int_value));
}

int script_vertexbuffer(Variable *p) { return Buffers(p, true, 0); }

int script_vertexbuffer_noshadow(Variable *p) { return Buffers(p, false, 0); }

int script_vertexbufferblending(Variable *p) { return Buffers(p, true, 666); }

int script_vertexbufferblending_noshadow(Variable *p) { return Buffers(p, false, 666); }

int script_updatevertexbuffer(Variable *p) {
    const int wo = p[0].int_value;
    WOX *w = AddedScene(wo);
    if (!w) return -1;
    CObject3D *o = w->addedObjects[wo];
    if (!o || o->nFaces <= 0 || o->nVertices <= 0 || !MeshIndicesValid(o)) return 0;
    if (w->GpuMorphs || w != &Scene || !w->API) {
        // Rebuilt in full: with morphs on the GPU, or for a scene the
        // frame's refresh does not serve.
        w->SRCleanWOAdded(wo);
        w->CreateVertexBufferAdded(wo, 0);
    } else {
        o->Modified = 1;
        UpdateVertexBufferAdded(wo);
    }
    o->MatrixMode = 0;
    o->OptimalRadius = MakeVector(0.0f, 0.0f, 0.0f);
    o->OptimalRadiusValue = 0.0f;
    o->Radius = -1.0f;
    w->Boxes();
    return 0;
}

int script_updatevertexbufferblending(Variable *p) {
    const int wo = p[0].int_value;
    WOX *w = AddedScene(wo);
    if (!w) return -1;
    CObject3D *o = w->addedObjects[wo];
    CVertexBuffer *vb = w->AddedVB[wo];
    if (o && vb && w->GpuMorphs && MeshIndicesValid(o)) {
        vb->LockVertices();
        const int n = o->nVertices < vb->vertexCapacity ? o->nVertices : vb->vertexCapacity;
        for (int i = 0; i < n; i++) {
            const CVertex &v = o->Vertices[i];
            if (vb->positionsData) vb->SetVertex(i, v.Stok);
            if (vb->normalsData && vb->normalsCopy) vb->SetNormal(i, v.Norm);
            if (vb->texCoo0Data) vb->SetTexCoo(i, v.Map);
            if (vb->weightsData && vb->skinData && vb->boneIndicesData)
                for (int j = 0; j < 4; j++) {
                    // The bytes the build wrote: the skinned effects take
                    // each vertex's palette matrix from them.
                    vb->SetWeights(i, j, v.Weights[j]);
                    vb->SetMatrixIndex(i, j, v.Bones[j]);
                }
        }
        vb->UnlockVertices();
        if (CVertexBuffer *edges = w->AddedEdgeVB[wo]) {
            if (edges != vb) {
                o->InverseOrientation();
                edges->FillMorphStreamEDGESDG(0, o);
                o->InverseOrientation();
            }
        }
    }
    w->Boxes();
    return 0;
}

int script_set_matrices(Variable *p) {
    const int n = p[0].int_value;
    WOX *w = AddedScene(n);
    if (!w) return -1;
    CObject3D *o = w->addedObjects[n];
    CMatrix m, mr;
    if (o && ArgMatrixByStorage(p[1], &m) && ArgMatrixByStorage(p[2], &mr)) {
        o->World = m;
        o->WorldRotation = mr;
    }
    return 0;
}

int script_toggle_matrices(Variable *p) {
    const int n = p[0].int_value;
    WOX *w = AddedScene(n);
    if (!w) return -1;
    if (CObject3D *o = w->addedObjects[n]) o->MatrixMode = p[1].int_value ? 512 : 0;
    return 0;
}

int script_position1(Variable *p) { return Placement(p, 0, 0); }
int script_position2(Variable *p) { return Placement(p, 1, 0); }
int script_position3(Variable *p) { return Placement(p, 2, 0); }
int script_position4(Variable *p) { return Placement(p, 3, 0); }
int script_rotation1(Variable *p) { return Placement(p, 0, 1); }
int script_rotation2(Variable *p) { return Placement(p, 1, 1); }
int script_rotation3(Variable *p) { return Placement(p, 2, 1); }
int script_rotation4(Variable *p) { return Placement(p, 3, 1); }
int script_scaling1(Variable *p) { return Placement(p, 0, 2); }
int script_scaling2(Variable *p) { return Placement(p, 1, 2); }
int script_scaling3(Variable *p) { return Placement(p, 2, 2); }
int script_scaling4(Variable *p) { return Placement(p, 3, 2); }
