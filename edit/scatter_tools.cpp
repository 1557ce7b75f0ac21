// Grass, impostors and plumes on the scene (see scatter_tools.h).
#include "edit/scatter_tools.h"

#include "edit/edit_objects.h"
#include "edit/edit_state.h"
#include "mesh/object3d.h"
#include "mesh/scatter.h"
#include "scene/wox.h"

namespace {

// The current world object of the scene, or null.
CObject3D *ScatterWorldObject(WOX *s) {
    const int c = s->firstSelectedWorldObject;
    // The index is held against both the object count and the table size, so a count beyond
    // WOX_MAX_OBJECTS cannot lead to a read past the table. The entry itself may still be null,
    // and the callers test for that.
    if (c < 0 || c >= s->nbObjects || c >= WOX_MAX_OBJECTS) return nullptr;
    return s->objects[c];
}

int ScatterAddedCount(WOX *s) {
    return s->nbAddedObjects < 0 ? 0 : (s->nbAddedObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : s->nbAddedObjects);
}

int ScatterWorldCount(WOX *s) {
    return s->nbObjects < 0 ? 0 : (s->nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : s->nbObjects);
}

// A copy of the mesh appended to the added objects, exterior, with the
// given flags word, on the scene's current layer.
void StoreAddedCopy(WOX *s, CObject3D *m, int flags) {
    // With no room in the table no copy is made. The mesh stays with the caller either way, and
    // the caller releases it.
    if (!EditTableHasRoom(s, true)) return;
    CObject3D *c = m->Duplicate2();
    resetobjecttags(c);
    c->Env = 2;
    c->Attribut = flags;
    c->Group = s->SceneID;
    c->UpdateVB = 1;
    c->Modified = 1;
    EditAppendAdded(s, c);
}

// The end shared by grass and impostors: the edit commands that follow act
// on the first new piece.
void FinishPieces(CObject3D *mesh, int splitDepth) {
    WOX *s = &Scene;
    // The world object the pieces grew on moves to the second selection before the first is
    // overwritten.
    s->secondSelectedWorldObject = s->firstSelectedWorldObject;
    // Read before RecursGrass appends anything, so this is the index the first new piece takes:
    // with 12 added objects it is 12.
    s->firstSelectedWorldObject = s->nbAddedObjects;
    s->CameraZoom = 10.0f;
    TOGGLE_ADDED = 1;
    RecursGrass(0, splitDepth, mesh);
}

}  // namespace

bool Starring(int, CVector spot) { return !ScatterCovered(Scene.addedObjects, ScatterAddedCount(&Scene), spot); }

int RecursGrass(int depth, int splitDepth, CObject3D *m) {
    WOX *s = &Scene;
    // Every level centres its own piece first, because the sign tests below split about x = 0 and
    // z = 0; the shift goes into Coo so that the piece keeps its place.
    m->Coo = m->Coo + m->BoundingCentered();
    m->Rot.Init(0, 0, 0);
    if (depth < splitDepth) {
        for (int f = 0; f < m->nFaces; f++) {
            CFace &F = m->Faces[f];
            const float x = (m->Vertices[F.i0].Stok.x + m->Vertices[F.i1].Stok.x + m->Vertices[F.i2].Stok.x) / 3.0f;
            const float z = (m->Vertices[F.i0].Stok.z + m->Vertices[F.i1].Stok.z + m->Vertices[F.i2].Stok.z) / 3.0f;
            // The quadrant of the face's centroid picks the tag and y plays no part: a centroid at
            // x = -2, z = 3 gives tag 3.
            if (x < 0 && z < 0) F.Tag = 1;
            if (x > 0 && z < 0) F.Tag = 2;
            if (x < 0 && z > 0) F.Tag = 3;
            if (x > 0 && z > 0) F.Tag = 4;
        }
        // Each quadrant is taken down to splitDepth before the next one starts, and its piece is
        // released once its own copies are stored.
        for (int k = 1; k <= 4; k++) {
            CObject3D *piece = m->DuplicateSelected2(k);
            RecursGrass(depth + 1, splitDepth, piece);
            EditReleaseObject(piece);
        }
        return 0;
    }
    // A splitDepth of 0 comes straight here and stores the whole mesh as one piece.
    StoreAddedCopy(s, m, 10);
    return 0;
}

void CreateGrass(int texture, int bladeWidth, int bladeHeight, int density, int splitDepth, int firstCard,
                 int secondCard, int cover) {
    WOX *s = &Scene;
    CObject3D *W = ScatterWorldObject(s);
    if (!W || texture < 0 || texture >= WOX_TEXTURE_SLOTS || s->textures[texture].width == 0) return;
    const int nAdded = ScatterAddedCount(s);
    // The added count is taken once, so the cover setup and the sampling work on the same objects;
    // nothing is appended before FinishPieces.
    ScatterCoverSetup(s->objects, ScatterWorldCount(s), s->addedObjects, nAdded);
    CSpotList spots;
    ScatterSpots(W, s->addedObjects, nAdded, density, cover, W->Env == 0, spots);
    CObject3D *mesh = ScatterGrassMesh(spots, texture, bladeWidth, bladeHeight, firstCard, secondCard,
                                       s->textures[texture].width, s->textures[texture].height);
    FinishPieces(mesh, splitDepth);
    EditReleaseObject(mesh);
}

void CreateImpostors(CObject3D *copied, int, int, int density, int splitDepth, int, int, int cover) {
    WOX *s = &Scene;
    CObject3D *W = ScatterWorldObject(s);
    if (!W || !copied) return;
    const int nAdded = ScatterAddedCount(s);
    ScatterCoverSetup(s->objects, ScatterWorldCount(s), s->addedObjects, nAdded);
    CSpotList spots;
    ScatterSpots(W, s->addedObjects, nAdded, density, cover, W->Env == 0, spots);
    CObject3D *mesh = ScatterImpostorMesh(copied, spots);
    FinishPieces(mesh, splitDepth);
    // Only the merged mesh is released; `copied` remains the caller's.
    EditReleaseObject(mesh);
}

void CreatePlumes(WOX *s, CObject3D *card, CVector direction, int, int, int density, int cover, int texture) {
    if (!s || !card) return;
    CObject3D *W = ScatterWorldObject(s);
    if (!W) return;
    for (int i = 0; i < ScatterWorldCount(s); i++)
        if (s->objects[i]) s->objects[i]->Calculate();
    CSpotList spots;
    // The Env test is the reverse of the one in CreateGrass and CreateImpostors.
    ScatterSpots(W, s->addedObjects, ScatterAddedCount(s), density, cover, W->Env != 0, spots);
    CObject3D *mesh = ScatterPlumeMesh(card, spots, direction, texture);
    StoreAddedCopy(s, mesh, 2);
    EditReleaseObject(mesh);
}
