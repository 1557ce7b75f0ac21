// The imported-model record: constructors, look-ups, release and the two
// fill routines shared by the text importers.
#include "mesh/basic3d.h"

#include <cstdlib>
#include <cstring>

BASIC3D ActualBASIC3D;

// Name must come from the malloc family, as the strdup in ADD2BASIC3DMATERIAL provides.
BASIC3D_Texture::~BASIC3D_Texture() { free(Name); }

// Deletes the keys, so pointers obtained from GetKey or AddKey end here. The next pointer is read
// before its node is deleted.
void BASIC3D_KeyList::Clear() {
    BASIC3D_Key *k = Head;
    while (k) {
        BASIC3D_Key *n = k->next;
        delete k;
        k = n;
    }
    Head = Tail = nullptr;
    Count = 0;
    CachedIndex = -1;
}

BASIC3D_Limb::~BASIC3D_Limb() {
    for (auto &group : Channels)
        for (auto &list : group) list.Clear();
}

// Matrices start as identity, translations at zero and scales at one, so an entry whose transforms
// are never filled in leaves its geometry where it is.
BASIC3D_Mesh::BASIC3D_Mesh() {
    KeyMatrix.Id();
    KeyRotation.Id();
    Draw.Id();
    DrawRotation.Id();
    PivotTranslation.Id();
    PivotRotation.Id();
    RestLocal.Id();
    RestRotation.Id();
    RestWorld.Id();
    World.Id();
    WorldRotation.Id();
    RootKey.Id();
    Translation.Init(0, 0, 0);
    Scale.Init(1, 1, 1);
    Rotation.Id();
    PivotT.Init(0, 0, 0);
    PivotS.Init(1, 1, 1);
    PivotR.Id();
    Spare[0].Init(0, 0, 0);
    Spare[1].Init(1, 1, 1);
    Spare[2].Init(0, 0, 0);
    Spare[3].Init(0, 0, 0);
}

// Matches the exact frame only, without interpolation; among duplicates the earliest added wins.
BASIC3D_Key *BASIC3D_Mesh::GetKey(int frame) {
    for (BASIC3D_Key *k = Keys.Head; k; k = k->next)
        if (k->Frame == frame) return k;
    return nullptr;
}

// Appends without sorting or looking for duplicates: adding frames 10 and then 5 leaves them in
// that order. The list owns the key until it is cleared.
BASIC3D_Key *BASIC3D_Mesh::AddKey(int frame) {
    BASIC3D_Key *k = new BASIC3D_Key;
    k->Frame = frame;
    k->prev = Keys.Tail;
    if (Keys.Tail) Keys.Tail->next = k;
    else Keys.Head = k;
    Keys.Tail = k;
    Keys.Count++;
    return k;
}

// Walk is left on the match, or on the last node after a miss; an empty list leaves it untouched.
// The name must not be null.
BASIC3D_Cluster *BASIC3D_Mesh::GetCluster(const char *name) {
    for (BASIC3D_Cluster *c = Clusters.Head; c; c = c->next) {
        Clusters.Walk = c;
        if (strcmp(c->Name, name) == 0) return c;
    }
    return nullptr;
}

BASIC3D_LimbRef *BASIC3D_Mesh::GetLimb(const char *name) {
    for (BASIC3D_LimbRef *r = Limbs.Head; r; r = r->next) {
        Limbs.Walk = r;
        // References with no limb attached are passed over, though Walk still stops on them.
        if (r->Limb && strcmp(r->Limb->Name, name) == 0) return r;
    }
    return nullptr;
}

void BASIC3D_Mesh::FreeGeometry() {
    if (!Geometry) return;
    Geometry->Free();
    delete Geometry;  // the destructor releases the box and sphere trees
    // Clearing the pointer makes a repeated call harmless; both ADD2BASIC3D and BASIC3D::Free come
    // through here.
    Geometry = nullptr;
}

// Keeps its own copy, and null becomes an empty string, so a named entry has a non-null Name until
// the model is freed.
void BASIC3D_Mesh::SetName(const char *name) {
    free(Name);
    Name = strdup(name ? name : "");
}

// The result points into the map's own node, so it must not be deleted by the caller. Current
// moves along with the search, and unnamed entries never match.
BASIC3D_Mesh *BASIC3D::GetMesh(const char *name) {
    for (CMapNode<int, BASIC3D_Mesh> *n = Meshes.First; n; n = n->next) {
        Meshes.Current = n;
        if (n->data.Name && name && strcmp(n->data.Name, name) == 0) return &n->data;
    }
    return nullptr;
}

// Scans the whole list so that the last match wins: with ids 3, 7, 3 the second 3 is returned. A
// material appended later thus overrides an earlier one of the same id.
BASIC3D_Material *BASIC3D::GetMaterial(int id) {
    BASIC3D_Material *found = nullptr;
    for (BASIC3D_Material *m = Materials.Head; m; m = m->next)
        if (m->Id == id) found = m;
    return found;
}

BASIC3D_Texture *BASIC3D::GetTexture(int id) {
    BASIC3D_Texture *found = nullptr;
    for (BASIC3D_Texture *t = Textures.Head; t; t = t->next)
        if (t->Id == id) found = t;
    return found;
}

BASIC3D_Limb *BASIC3D::GetLimb(const char *name) {
    for (BASIC3D_Limb *l = Limbs.Head; l; l = l->next) {
        Limbs.Walk = l;
        if (strcmp(l->Name, name) == 0) return l;
    }
    return nullptr;
}

// Returns the first mesh in map order that refers to the limb. The inner look-up also moves the
// Walk of each mesh it tries.
BASIC3D_Mesh *BASIC3D::GetMeshFromLimb(const char *name) {
    for (CMapNode<int, BASIC3D_Mesh> *n = Meshes.First; n; n = n->next) {
        Meshes.Current = n;
        if (n->data.GetLimb(name)) return &n->data;
    }
    return nullptr;
}

// What each entry holds is released before Meshes.Free drops the nodes, and the meshes' limb
// references are cleared before the model's own limb list they point into.
void BASIC3D::Free() {
    for (CMapNode<int, BASIC3D_Mesh> *n = Meshes.First; n; n = n->next) {
        BASIC3D_Mesh &m = n->data;
        free(m.SpareArray);
        m.SpareArray = nullptr;
        m.SpareCount = 0;
        m.FreeGeometry();
        if (ReleaseVertexBufferHook) {
            ReleaseVertexBufferHook(m.VB);
            ReleaseVertexBufferHook(m.VB2);
        }
        m.VB = m.VB2 = nullptr;
        m.Limbs.Clear();
        m.Clusters.Clear();
        m.Keys.Clear();
        free(m.Name);
        m.Name = nullptr;
    }
    Limbs.Clear();
    Meshes.Free();
    Materials.Clear();
    Textures.Clear();
}

// Stores a transformed duplicate, so the caller keeps its mesh. Using a key again replaces that
// entry's geometry and name but leaves its keys, limbs and clusters alone.
void ADD2BASIC3D(BASIC3D *model, int key, const char *name, CObject3D *mesh, CMatrix m) {
    if (!model || !mesh) return;
    BASIC3D_Mesh *e = model->Meshes.Get(key);
    e->FreeGeometry();
    CObject3D *copy = mesh->Duplicate2();
    CMatrix n = m;
    // Without its translation the matrix turns directions but does not shift them: for a move of
    // (5, 0, 0), a point (1, 0, 0) lands on (6, 0, 0) while a normal (1, 0, 0) stays as it is.
    n.m[12] = n.m[13] = n.m[14] = 0.0f;
    copy->Apply(m, n);
    // The matrix is now part of the vertices, so the copy's placement here and the entry's
    // transform below go to neutral; otherwise the move could be applied twice.
    copy->Coo.Init(0, 0, 0);
    copy->Rot.Init(0, 0, 0);
    e->Geometry = copy;
    e->SetName(name);
    e->Flags = 1;
    e->Translation.Init(0, 0, 0);
    e->Rotation.Id();
    e->Scale.Init(1, 1, 1);
}

// Adds a material and a texture under one id, which is how the material finds its texture through
// GetTexture. Nothing checks for an id already present.
void ADD2BASIC3DMATERIAL(BASIC3D *model, int id, const char *file) {
    if (!model) return;
    BASIC3D_Material *mat = new BASIC3D_Material;
    mat->Id = id;
    mat->Texture = id;
    mat->Texture2 = -1;
    mat->Spare = -1;
    // Words 5 to 13 of the record: 0 0 0 / 1 1 1 / 1 1 1.
    model->Materials.Append(mat);
    BASIC3D_Texture *tex = new BASIC3D_Texture;
    tex->Id = id;
    tex->Name = strdup(file ? file : "");
    model->Textures.Append(tex);
}
