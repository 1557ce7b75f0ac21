#include "mesh/object3d.h"

#include "mesh/edge_tables.h"

#include <cstdlib>
#include <cstring>

void (*ReleaseVertexBufferHook)(CVertexBuffer *vb) = nullptr;

void naming(char *dst, const char *src) {
    for (int i = 0; i < 128; i++) {
        dst[i] = src[i];
        if (src[i] == 0) return;
    }
    strcpy(dst, "OBJ");
}

CObject3D::CObject3D() {
    memset(Name, 0, sizeof(Name));
    Coo.Init(0.0f, 0.0f, 0.0f);
    Rot.Init(0.0f, 0.0f, 0.0f);
    World.Id();
    WorldRotation.Id();
    Light[0].shadows = 1;  // the first light casts shadows, the second does not
    for (int i = 0; i < 16; i++) Lights[i] = -1;
    for (int i = 0; i < 6; i++) AddedLights[i] = -1;
    for (int i = 0; i < 6; i++) Bounds[i] = Box[i] = 0.0f;
    for (int i = 0; i < 6; i++) Planes[i].Init(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < MAX_MORPH_KEYS; i++) VerticesKeys[i] = nullptr;
    HitPoint.Init(0.0f, 0.0f, 0.0f);
    HitNormal.Init(0.0f, 0.0f, 0.0f);
    OptimalRadius.Init(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 8; i++) CloneParams[i] = 0.0f;
    MatrixA.Id();
    MatrixB.Id();
    Orientation.Id();
    LightmapWords[0] = LightmapWords[1] = 0;
    for (int i = 0; i < 9; i++) ImportScale[i] = 1.0f;
    for (int i = 0; i < 8; i++) Effects[i] = nullptr;
    LocalMin.Init(0.0f, 0.0f, 0.0f);
    LocalMax.Init(0.0f, 0.0f, 0.0f);
}

// The embedded body releases its box tree, sphere tree and partition.
CObject3D::~CObject3D() {}

void CObject3D::Init(int nv, int nf) {
    // Zeroed: a face's texture, draw class, tags and lightmap numbers (and a
    // vertex's fields without an initialiser) read as 0 until set, never as
    // what the heap held before.
    Vertices = new CVertex[nv > 0 ? nv : 0]();
    Faces = new CFace[nf > 0 ? nf : 0]();
    nVertices = nv > 0 ? nv : 0;
    nFaces = nf > 0 ? nf : 0;
    Env = 0;
}

void CObject3D::Init2(int nv, int nf, int nt) {
    const int env = Env;
    Init(nv, nf);
    Env = env;
    FillTexture(nt);
}

void CObject3D::SetFaces() {
    for (int i = 0; i < nFaces; i++) {
        CFace &f = Faces[i];
        f.p0 = &Vertices[f.i0];
        f.p1 = &Vertices[f.i1];
        f.p2 = &Vertices[f.i2];
    }
}

void CObject3D::FillTexture(int nt) {
    for (int i = 0; i < nFaces; i++) Faces[i].nT = (int16_t)nt;
}

size_t KeyNamesLength(const char *text, int n, size_t size) {
    size_t len = 0;
    for (int k = 0; k < n; k++) {
        if (size > 0) {
            if (len >= size) return size;
            const void *nul = memchr(text + len, 0, size - len);
            if (!nul) return size;
            len = (size_t)((const char *)nul - text) + 1;
        } else {
            len += strlen(text + len) + 1;
        }
    }
    return len;
}

void CopyTextBlock(CObject3D *o, const CObject3D *src) {
    const char *Text = src->Text;
    const int nKeys = src->nKeys, TextSize = src->TextSize;
    if (!Text) return;
    // The key names are walked inside the block only; the copy is always
    // NUL-terminated.
    size_t len;
    if (nKeys <= 0) {
        const void *nul = TextSize > 0 ? memchr(Text, 0, (size_t)TextSize) : nullptr;
        len = TextSize > 0 ? (nul ? (size_t)((const char *)nul - Text) + 1 : (size_t)TextSize + 1)
                           : strlen(Text) + 1;
    } else {
        len = KeyNamesLength(Text, nKeys, (size_t)(TextSize > 0 ? TextSize : 0));
        if (TextSize > 0 && (len == 0 || Text[len - 1] != 0)) len++;
    }
    if (len == 0) len = 1;
    o->Text = (char *)calloc(len, 1);
    memcpy(o->Text, Text, len - 1);
    o->TextSize = (int32_t)len;
}

void CopyResultSettings(CObject3D *o, const CObject3D *src) {
    naming(o->Name, src->Name);
    o->Coo = src->Coo;
    o->Rot = src->Rot;
    for (int i = 0; i < 6; i++) o->Planes[i] = src->Planes[i];
    o->nPlanes = src->nPlanes;
    for (int i = 0; i < 16; i++) o->Lights[i] = src->Lights[i];
    o->Env = src->Env;
    o->Layer = src->Layer;
    o->Attribut = src->Attribut;
    o->Reflect = src->Reflect;
    o->nRef = src->nRef;
    o->EnvMapping = src->EnvMapping;
    o->Group = src->Group;
    o->Shared = src->Shared;
}

CObject3D TakeResult(CObject3D *o) {
    CObject3D copy = *o;
    delete o;
    copy.SetFaces();
    return copy;
}

CObject3D *CObject3D::Duplicate2() {
    CObject3D *o = new CObject3D;
    o->Init(nVertices, nFaces);
    for (int i = 0; i < nVertices; i++) o->Vertices[i] = Vertices[i];
    for (int i = 0; i < nFaces; i++) o->Faces[i] = Faces[i];
    if (nKeys > 0) {
        o->nKeys = nKeys;
        for (int k = 0; k < nKeys; k++) {
            o->VerticesKeys[k] = new CShortVertex[nVertices];
            for (int i = 0; i < nVertices; i++) o->VerticesKeys[k][i] = VerticesKeys[k][i];
        }
    }
    CopyTextBlock(o, this);
    o->SetFaces();
    CopyResultSettings(o, this);
    return o;
}

// The caller's record takes over the new arrays: the heap record is
// destroyed without Free, and its body holds nothing yet.
CObject3D CObject3D::Duplicate() { return TakeResult(Duplicate2()); }

void CObject3D::Free() {
    if (Packed) {
        free(Packed);
        Packed = nullptr;
        PackedSize = 0;
    } else {
        delete[] ClothSpeed;
        delete[] ClothForce;
        ClothSpeed = ClothForce = nullptr;
        FreeMesh(Silhouette);
        FreeMesh(Ghost);
        FreeMesh(ShadowProxy);
        delete[] Vertices;
        delete[] Faces;
        delete[] Influences;
        Influences = nullptr;
        nVertices = nFaces = 0;
        for (int k = 0; k < nKeys && k < MAX_MORPH_KEYS; k++) {
            delete[] VerticesKeys[k];
            VerticesKeys[k] = nullptr;
        }
        nKeys = 0;
        if (Edges) {
            Edges->Free();
            delete Edges;
            Edges = nullptr;
        }
        free(Text);
        Text = nullptr;
        TextSize = 0;
        Vertices = nullptr;
        Faces = nullptr;
    }
    free(FaceCollision);
    FaceCollision = nullptr;
    nFaceCollision = 0;
    delete[] LightmapPatches;
    LightmapPatches = nullptr;
    for (LightmapQueueElement *e = LightmapQueue.GetFirst(); e; e = LightmapQueue.GetNext()) free(e->pixels);
    LightmapQueue.Free();
    if (ReleaseVertexBufferHook) {
        ReleaseVertexBufferHook(VB);
        ReleaseVertexBufferHook(VB2);
    }
    VB = nullptr;
    VB2 = nullptr;
}
