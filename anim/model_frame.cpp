// Posing an imported model: filling the keys between given keys and
// computing, for one frame, every mesh's matrices along the parent links
// and the skinned vertices of the meshes driven by an influence table.
//
// Matrices act on row vectors (p M), so A x B applies A first. T(v) is the
// move by v, R(q) the rotation of a unit quaternion, F(M) M followed by
// negating y and z.
#include "mesh/basic3d.h"
#include "scene/identity_matrix.h"

#include <unordered_map>
#include <vector>

namespace {

// Frames 0 to this many - 1 can be filled; a file's frame numbers are
// bounded by it too.
const int MAX_FILLED_FRAMES = 65536;
// Keys taken from the list by one pass of SetKeys.
const int MAX_PASS_KEYS = 2048;

CMatrix T(const CVector &v) {
    CMatrix m;
    m.Id();
    m.Translation(v.x, v.y, v.z);
    return m;
}

CMatrix R(const CQuaternion &q) {
    CMatrix m;
    m.Id();
    m.OrientationQuaternion(q);
    return m;
}

CMatrix F(const CMatrix &m) {
    CMatrix r;
    r.CFrame(m);
    return r;
}

CMatrix Inverse(const CMatrix &m) {
    CMatrix r;
    r.Inverse4x4(m);
    return r;
}

// Key of each frame 0 .. MAX_FILLED_FRAMES - 1 (first in list order).
struct FrameIndex {
    std::vector<BASIC3D_Key *> keys;
    explicit FrameIndex(BASIC3D_Mesh &m) {
        // Filled frames lie below the largest frame given.
        int top = 0;
        for (BASIC3D_Key *k = m.Keys.Head; k; k = k->next)
            if (k->Frame >= top && k->Frame < MAX_FILLED_FRAMES) top = k->Frame + 1;
        keys.assign((size_t)top, nullptr);
        for (BASIC3D_Key *k = m.Keys.Head; k; k = k->next)
            if (k->Frame >= 0 && k->Frame < (int)keys.size() && !keys[k->Frame]) keys[k->Frame] = k;
    }
    BASIC3D_Key *Get(BASIC3D_Mesh &m, int frame) {
        BASIC3D_Key *&k = keys[frame];
        if (!k) k = m.AddKey(frame);
        return k;
    }
};

}  // namespace

void BASIC3D_Mesh::SetKeys() {
    if (!Keys.Head) return;
    FrameIndex index(*this);
    // Rotation pass: the keys that carry a rotation, in list order.
    std::vector<BASIC3D_Key *> given;
    for (BASIC3D_Key *k = Keys.Head; k && (int)given.size() < MAX_PASS_KEYS; k = k->next)
        if (k->Rotation) given.push_back(k);
    for (size_t i = 0; i + 1 < given.size(); i++) {
        const int a = given[i]->Frame, b = given[i + 1]->Frame;
        if (b <= a + 1 || a < 0 || b >= MAX_FILLED_FRAMES) continue;
        const CQuaternion qa = *given[i]->Rotation, qb = *given[i + 1]->Rotation;
        for (int j = a + 1; j < b; j++) {
            BASIC3D_Key *k = index.Get(*this, j);
            CQuaternion q = qa + (qb - qa) * ((float)(j - a) / (float)(b - a));
            if (q.Norme() > 0.0f) q.Normalise();
            else q.Id();
            if (!k->Rotation) k->Rotation = new CQuaternion;
            *k->Rotation = q;
        }
    }
    // Position pass over the keys that carry a position after it.
    given.clear();
    for (BASIC3D_Key *k = Keys.Head; k && (int)given.size() < MAX_PASS_KEYS; k = k->next)
        if (k->Position) given.push_back(k);
    for (size_t i = 0; i + 1 < given.size(); i++) {
        const int a = given[i]->Frame, b = given[i + 1]->Frame;
        if (b <= a + 1 || a < 0 || b >= MAX_FILLED_FRAMES) continue;
        const CVector pa = *given[i]->Position, pb = *given[i + 1]->Position;
        for (int j = a + 1; j < b; j++) {
            BASIC3D_Key *k = index.Get(*this, j);
            CVector p = pa + (pb - pa) * ((float)(j - a) / (float)(b - a));
            if (!k->Position) k->Position = new CVector;
            *k->Position = p;
        }
    }
}

void BASIC3D::SetKeyframer() {
    for (CMapNode<int, BASIC3D_Mesh> *n = Meshes.First; n; n = n->next) n->data.SetKeys();
}

void BASIC3D::ComputeFrame(int n, float t) {
    // The first mesh of each key, as the map's look-up finds it.
    std::unordered_map<int, BASIC3D_Mesh *> byKey;
    byKey.reserve((size_t)Meshes.Length);
    for (CMapNode<int, BASIC3D_Mesh> *node = Meshes.First; node; node = node->next)
        byKey.emplace(node->key, &node->data);
    auto find = [&](int key) -> BASIC3D_Mesh * {
        auto it = byKey.find(key);
        return it == byKey.end() ? nullptr : it->second;
    };
    // Phase 1: each mesh on its own.
    for (CMapNode<int, BASIC3D_Mesh> *node = Meshes.First; node; node = node->next) {
        BASIC3D_Mesh &m = node->data;
        m.Level = 0;
        m.KeyMatrix.Id();
        const int c = m.Keys.Count;
        if (n >= 1 && c >= 2) {
            BASIC3D_Key *a = m.GetKey(n % c), *b = m.GetKey((n + 1) % c);
            // A missing key, or one without position, leaves the identity.
            if (a && b && a->Position && b->Position)
                m.KeyMatrix = T(*a->Position * (1.0f - t) + *b->Position * t);
        }
        m.KeyRotation.Id();
        m.RestLocal = R(m.Rotation) * T(m.Translation);
        m.RestRotation = R(m.Rotation);
        m.PivotTranslation = T(m.PivotT);
        m.PivotRotation = R(m.PivotR);
        m.RestWorld.Id();
        m.World.Id();
        m.WorldRotation.Id();
    }
    // Phase 2: down the parent links, one level at a time, until a level
    // reaches no mesh. A parent key that names no mesh leaves its child in
    // the identity pose.
    for (int level = 0, reached = 1; level < 64 && reached; level++) {
        reached = 0;
        for (CMapNode<int, BASIC3D_Mesh> *node = Meshes.First; node; node = node->next) {
            BASIC3D_Mesh &m = node->data;
            if (m.Level != 0) continue;
            if (level == 0) {
                if (m.Parent != -1 && m.Parent != 0) continue;
                m.RootKey = m.KeyMatrix;
                m.World = m.KeyMatrix;
                m.RestWorld = m.RestLocal;
                m.WorldRotation = m.KeyRotation;
                m.Level = 1;
                reached = 1;
                continue;
            }
            if (m.Parent == -1 || m.Parent == 0) continue;
            BASIC3D_Mesh *p = find(m.Parent);
            if (!p || p->Level != level) continue;
            m.RootKey = p->RootKey;
            if (!(m.Flags & BASIC3D_PIVOT)) {
                m.RestWorld = m.RestLocal * p->RestWorld;
                m.World = Inverse(m.PivotTranslation) * m.KeyMatrix * m.PivotTranslation * p->World;
            } else {
                CMatrix M = m.PivotRotation * m.PivotTranslation;
                m.World = Inverse(M) * m.KeyMatrix * M * p->World;
            }
            m.Level = level + 1;
            reached = 1;
        }
    }
    // Phase 3: draw matrices and skinned vertices.
    for (CMapNode<int, BASIC3D_Mesh> *node = Meshes.First; node; node = node->next) {
        BASIC3D_Mesh &m = node->data;
        CObject3D *o = m.Geometry;
        if (!o) continue;
        if (!(m.Flags & BASIC3D_SKINNED)) {
            if (n < 1) m.Draw = F(m.RestWorld);
            else {
                m.Draw = F(m.World);
                m.DrawRotation = F(m.WorldRotation);
            }
            continue;
        }
        const CMatrix id = Identity();
        for (int i = 0; i < o->nVertices; i++) {
            CVertex &v = o->Vertices[i];
            const CInfluence *in = o->Influences ? &o->Influences[i] : nullptr;
            CVector pos, nor;
            pos.Init(0, 0, 0);
            nor.Init(0, 0, 0);
            float sum = 0.0f;
            for (int k = 0; in && k < in->Count && k < MAX_INFLUENCES; k++) {
                // A bone key that names no mesh stands for the identity.
                BASIC3D_Mesh *bone = find(in->Bone[k]);
                const CMatrix &W = bone ? bone->World : id;
                const CMatrix &WR = bone ? bone->WorldRotation : id;
                const float w = in->Weight[k];
                pos = pos + (in->Position[k] * W) * w;
                nor = nor + TransformDirection(v.Norm, WR) * w;
                sum += w;
            }
            if (sum != 0.0f) {
                v.Calc = pos / sum;
                v.NormCalc = nor / sum;
            } else {
                // No influence: the vertex keeps its rest position.
                v.Calc = v.Stok;
                v.NormCalc = v.Norm;
            }
        }
        m.Draw = F(id);
        m.DrawRotation = F(id);
    }
}
