// Skeleton trees: bones, the palette, the pivot walks, keys and the default
// skeletons.
#include "scene/skeleton.h"

#include <cmath>
#include <vector>

// ---------------------------------------------------------------------------
// Bones

CNode::CNode(CNode *parent, int id) {
    Id = id;
    Pivot.Init(0.0f, 0.0f, 0.0f);
    Quaternion.Id();
    Angles.Init(0.0f, 0.0f, 0.0f);
    Scale.Init(1.0f, 1.0f, 1.0f);
    Translation.Init(0.0f, 0.0f, 0.0f);
    SavedQuaternion.Id();
    SavedAngles.Init(0.0f, 0.0f, 0.0f);
    SavedScale.Init(1.0f, 1.0f, 1.0f);
    SavedTranslation.Init(0.0f, 0.0f, 0.0f);
    // Each key starts as the neutral pose, so reading a key that was never stored gives zero
    // angles and translation, unit scale and an identity quaternion.
    for (int k = 0; k < SKELETON_KEYS; k++) {
        QuaternionKeys[k].Id();
        AnglesKeys[k].Init(0.0f, 0.0f, 0.0f);
        TranslationKeys[k].Init(0.0f, 0.0f, 0.0f);
        ScaleKeys[k].Init(1.0f, 1.0f, 1.0f);
    }
    // Sets only the upward link. The parent's child list changes through Add, which in turn leaves
    // Parent alone, so code that hangs up a bone has to do both.
    Parent = parent;
    for (int i = 0; i < SKELETON_MAX_CHILDREN; i++) Children[i] = nullptr;
    Length = 0.0f;
    for (int i = 0; i < 4; i++) Sizes[i] = 0.0f;
    Axis.Init(0.0f, 0.0f, 0.0f);
    nChildren = 0;
    PhysicBody = -1;
}

bool CNode::Add(CNode *child) {
    for (int i = 0; i < nChildren; i++)
        if (Children[i] == child) return false;
    // The slots are fixed: a full bone refuses further children rather than
    // writing past them.
    if (nChildren >= SKELETON_MAX_CHILDREN) return false;
    Children[nChildren++] = child;
    return true;
}

// Fills the gap with the last child, so sibling order is not kept: removing A from A, B, C leaves
// C, B. The child is neither deleted nor changed, and an unknown child is ignored.
void CNode::Del(CNode *child) {
    int at = -1;
    for (int i = 0; i < nChildren; i++)
        if (Children[i] == child) at = i;
    if (at < 0) return;
    nChildren--;
    Children[at] = Children[nChildren];
    Children[nChildren] = nullptr;
}

// The pivot is the fixed point of the rotation, so the matrix takes it to pivot + Translation.
// With pivot (0, 6, 0), a half turn about z and no translation, m[13] is 6 - (6 * -1) = 12, and
// the pivot's y maps to -6 + 12 = 6. The bone's Scale is not used here.
CMatrix BoneLocalMatrix(const CNode *b) {
    // The rotation part is Euler then quaternion; the translation row folds
    // the two pivot translations and the bone's translation:
    // (p - pivot) R + pivot + translation.
    CMatrix L;
    L.Id();
    L.RotationDegre(b->Angles.x, b->Angles.y, b->Angles.z);
    L.Mq(b->Quaternion);
    const CVector &p = b->Pivot;
    // This points into the matrix being edited. That works because the lines below read only the
    // rotation elements and write only elements 12 to 14.
    const float *m = L.m;
    L.m[12] = p.x - (p.x * m[0] + p.y * m[4] + p.z * m[8]) + b->Translation.x;
    L.m[13] = p.y - (p.x * m[1] + p.y * m[5] + p.z * m[9]) + b->Translation.y;
    L.m[14] = p.z - (p.x * m[2] + p.y * m[6] + p.z * m[10]) + b->Translation.z;
    return L;
}

// ---------------------------------------------------------------------------
// Tree

CTree::~CTree() {
    Free();
    delete[] Palette;
    delete[] Matrices;
}

// Deletes children before their parent and follows Children only, so a bone must hang under one
// parent alone. A child link back to Root is skipped, otherwise the recursion would return to a
// bone still being freed.
void CTree::FreeNode(CNode *b) {
    if (!b) return;
    for (int i = 0; i < b->nChildren; i++) {
        CNode *c = b->Children[i];
        if (c && c != Root) FreeNode(c);
        b->Children[i] = nullptr;
    }
    delete b;
}

void CTree::Free() {
    FreeNode(Root);
    // Clearing Root makes a further Free, such as the one in the destructor, do nothing. The
    // matrix arrays stay allocated.
    Root = nullptr;
}

void KeepUnreachedBone(CNode *b) {
    // Held through a pointer that is never released, so the bones stay
    // reachable for the life of the process.
    static std::vector<CNode *> *kept = new std::vector<CNode *>;
    // Only the given bone is recorded; the bones below it stay reachable through its Children.
    // Null is dropped, so an empty tree's Root can be passed.
    if (b) kept->push_back(b);
}

void CTree::AllocMatrices(int n) {
    delete[] Palette;
    delete[] Matrices;
    // Cleared before the early return and the new allocations, so that neither a count of zero nor
    // a throwing new leaves pointers to freed arrays.
    Palette = Matrices = nullptr;
    nMatrices = 0;
    if (n <= 0) return;
    Palette = new CMatrix[n];
    Matrices = new CMatrix[n];
    nMatrices = n;
    for (int i = 0; i < n; i++) {
        Palette[i].Id();
        Matrices[i].Id();
    }
}

void CTree::CalcMatrix(CMatrix parent, CNode *b) {
    if (!b) return;
    // Points are row vectors, so the bone's own matrix comes first and its parent's after it.
    // Pivots are absolute positions rather than offsets from the parent, which is why no extra
    // offset is added between the two.
    const CMatrix W = BoneLocalMatrix(b) * parent;
    // A bone whose Id has no slot is not stored, yet its children still inherit W.
    if (b->Id >= 0 && b->Id < nMatrices) Palette[b->Id] = W;
    for (int i = 0; i < b->nChildren; i++) {
        CNode *c = b->Children[i];
        if (c && c != Root) CalcMatrix(W, c);
    }
}

// Has to run again after angles, quaternions, translations or pivots change; the functions that
// set a pose here do not refresh Palette.
void CTree::MatrixPalette() {
    CMatrix I;
    I.Id();
    CalcMatrix(I, Root);
}

// Calls f on every bone of the subtree, parent before children, skipping a
// child that is the root.
template <class F>
static void Walk(CNode *root, CNode *b, F &&f) {
    if (!b) return;
    f(b);
    for (int i = 0; i < b->nChildren; i++) {
        CNode *c = b->Children[i];
        if (c && c != root) Walk(root, c, f);
    }
}

void CTree::Apply(CMatrix m, CNode *b) {
    Walk(Root, b, [&](CNode *n) { n->Pivot = n->Pivot * m; });
}

// Scales the pivot positions about the origin; the bones' Scale fields keep their values.
void CTree::Scale(CNode *b, float sx, float sy, float sz) {
    Walk(Root, b, [&](CNode *n) {
        n->Pivot.x *= sx;
        n->Pivot.y *= sy;
        n->Pivot.z *= sz;
    });
}

void CTree::Translate(CNode *b, float dx, float dy, float dz) {
    Walk(Root, b, [&](CNode *n) {
        n->Pivot.x += dx;
        n->Pivot.y += dy;
        n->Pivot.z += dz;
    });
}

// These nine functions fold into the value the caller passes in and never reset it, so the start
// value counts. On the biped, GetScale_x started at 0 gives 11.5, and GetMin_y started at 0 gives
// -4.
void CTree::GetScale_x(CNode *b, float *v) { Walk(Root, b, [&](CNode *n) { *v = std::fmax(*v, std::fabs(n->Pivot.x)); }); }
void CTree::GetScale_y(CNode *b, float *v) { Walk(Root, b, [&](CNode *n) { *v = std::fmax(*v, std::fabs(n->Pivot.y)); }); }
void CTree::GetScale_z(CNode *b, float *v) { Walk(Root, b, [&](CNode *n) { *v = std::fmax(*v, std::fabs(n->Pivot.z)); }); }
void CTree::GetMin_x(CNode *b, float *v) { Walk(Root, b, [&](CNode *n) { if (n->Pivot.x < *v) *v = n->Pivot.x; }); }
void CTree::GetMin_y(CNode *b, float *v) { Walk(Root, b, [&](CNode *n) { if (n->Pivot.y < *v) *v = n->Pivot.y; }); }
void CTree::GetMin_z(CNode *b, float *v) { Walk(Root, b, [&](CNode *n) { if (n->Pivot.z < *v) *v = n->Pivot.z; }); }
void CTree::GetMax_x(CNode *b, float *v) { Walk(Root, b, [&](CNode *n) { if (n->Pivot.x > *v) *v = n->Pivot.x; }); }
void CTree::GetMax_y(CNode *b, float *v) { Walk(Root, b, [&](CNode *n) { if (n->Pivot.y > *v) *v = n->Pivot.y; }); }
void CTree::GetMax_z(CNode *b, float *v) { Walk(Root, b, [&](CNode *n) { if (n->Pivot.z > *v) *v = n->Pivot.z; }); }

// Gives the highest Id plus one, not the number of bones: Ids 0 and 3 give 4. The caller starts *n
// at 0.
void CTree::GetNbEntries(CNode *b, int *n) {
    Walk(Root, b, [&](CNode *c) {
        if (c->Id + 1 > *n) *n = c->Id + 1;
    });
}

// With no match *out is left as it was, so callers set it to null first. If several bones share an
// Id, the last one walked wins.
void CTree::GetNodeById(CNode *b, CNode **out, int id) {
    Walk(Root, b, [&](CNode *c) {
        if (c->Id == id) *out = c;
    });
}

void CTree::Reset(CNode *b) {
    Walk(Root, b, [&](CNode *n) {
        n->Angles.Init(0.0f, 0.0f, 0.0f);
        n->Quaternion.Id();
    });
}

void CTree::Fix(CNode *b) {
    Walk(Root, b, [&](CNode *n) {
        // Bakes the pose into the pivots, so MatrixPalette must have run for the current pose. The
        // rotations are then cleared, since they would otherwise turn the moved pivots a second
        // time.
        if (n->Id >= 0 && n->Id < nMatrices) n->Pivot = n->Pivot * Palette[n->Id];
        n->Angles.Init(0.0f, 0.0f, 0.0f);
        n->Quaternion.Id();
    });
}

// Lengthens the bone by moving its child, and all below it, away along the line between the two
// pivots: from 0 to 3 on y with length 2, the child lands at 5. A bone with several children has
// no single direction and is left alone.
void CTree::AddLengthBonesAfterNode(CNode *b, float length) {
    if (!b || b->nChildren != 1 || !b->Children[0]) return;
    CNode *c = b->Children[0];
    CVector d = c->Pivot - b->Pivot;
    d.Normalise();
    d *= length;
    Translate(c, d.x, d.y, d.z);
}

// Calls f on every bone in id order 0 to n - 1.
template <class F>
static void ForEachId(CTree *t, F &&f) {
    if (!t->Root) return;
    int n = 0;
    t->GetNbEntries(t->Root, &n);
    // Each Id takes a full walk of the tree. Gaps in the numbering are skipped, and bones with
    // negative Ids are not visited.
    for (int k = 0; k < n; k++) {
        CNode *b = nullptr;
        t->GetNodeById(t->Root, &b, k);
        if (b) f(b);
    }
}

// Key numbers outside 0 to 255 would index past the key arrays: they are
// ignored.
static bool KeyInRange(int k) { return k >= 0 && k < SKELETON_KEYS; }

void CTree::CleanKey(int k) {
    if (!KeyInRange(k)) return;
    ForEachId(this, [&](CNode *b) {
        b->AnglesKeys[k].Init(0.0f, 0.0f, 0.0f);
        b->TranslationKeys[k].Init(0.0f, 0.0f, 0.0f);
        b->ScaleKeys[k].Init(1.0f, 1.0f, 1.0f);
        b->QuaternionKeys[k].Id();
    });
}

void CTree::StoreKey(int k) {
    if (!KeyInRange(k)) return;
    ForEachId(this, [&](CNode *b) {
        b->AnglesKeys[k] = b->Angles;
        b->TranslationKeys[k] = b->Translation;
        b->ScaleKeys[k] = b->Scale;
        b->QuaternionKeys[k] = b->Quaternion;
    });
}

void CTree::ReadKey(int k) {
    if (!KeyInRange(k)) return;
    ForEachId(this, [&](CNode *b) {
        b->Angles = b->AnglesKeys[k];
        b->Translation = b->TranslationKeys[k];
        b->Scale = b->ScaleKeys[k];
        b->Quaternion = b->QuaternionKeys[k];
    });
}

// There is one saved pose per bone, apart from the numbered keys, and a second backup overwrites
// the first. Pivots are not part of it.
void CTree::BackupKey() {
    ForEachId(this, [&](CNode *b) {
        b->SavedAngles = b->Angles;
        b->SavedTranslation = b->Translation;
        b->SavedScale = b->Scale;
        b->SavedQuaternion = b->Quaternion;
    });
}

void CTree::RestoreKey() {
    ForEachId(this, [&](CNode *b) {
        b->Angles = b->SavedAngles;
        b->Translation = b->SavedTranslation;
        b->Scale = b->SavedScale;
        b->Quaternion = b->SavedQuaternion;
    });
}

static CVector Lerp(const CVector &a, const CVector &b, float t) { return a + (b - a) * t; }

void CTree::InterpolateKeys(int k1, int k2, float t) {
    if (KeyInRange(k1) && KeyInRange(k2)) {
        ForEachId(this, [&](CNode *b) {
            // Angles blend per component without wrapping, so 350 to 10 at t = 0.5 gives 180. A t
            // outside 0 to 1 extrapolates the three vectors.
            b->Angles = Lerp(b->AnglesKeys[k1], b->AnglesKeys[k2], t);
            b->Translation = Lerp(b->TranslationKeys[k1], b->TranslationKeys[k2], t);
            b->Scale = Lerp(b->ScaleKeys[k1], b->ScaleKeys[k2], t);
            b->Quaternion.Slerp(&b->QuaternionKeys[k1], &b->QuaternionKeys[k2], t);
        });
    }
    // Recorded even when a key is out of range and the pose was left unchanged.
    LastKey1 = k1;
    LastKey2 = k2;
    LastFraction = t;
}

// ---------------------------------------------------------------------------
// Default skeletons. Both share the links; bone 8 hangs under bone 16 while
// its parent link is bone 0, so walks over children put bones 8 to 14 under
// bone 16 and walks up the parent links go from bone 8 straight to bone 0.
// In the biped +y points down the body: bone 15 is the head, bones 11 and 14
// the feet.

namespace {
struct DefaultBone {
    // -1 marks a missing parent or an empty child slot.
    int parent;
    int children[3];
    float biped[3];
    float quadruped[3];
};

// The row number is the bone's Id and the links refer to it, so rows cannot be reordered alone.
// Rows 2 to 4 mirror 5 to 7 in x, and rows 9 to 11 mirror 12 to 14.
const DefaultBone kDefaultBones[SKELETON_DEFAULT_BONES] = {
    {-1, {1, 16, -1}, {0, 0, 3}, {0, 6, 1}},
    {0, {2, 5, 15}, {0, -1, 0}, {0, 6, 4.5f}},
    {1, {3, -1, -1}, {5, -2.8f, 0}, {5, 9, 6}},
    {2, {4, -1, -1}, {8, 1.7f, 0}, {8, 19.5f, 6}},
    {3, {-1, -1, -1}, {11.5f, 7.5f, 0}, {11.5f, 30, 7.5f}},
    {1, {6, -1, -1}, {-5, -2.8f, 0}, {-5, 9, 6}},
    {5, {7, -1, -1}, {-8, 1.7f, 0}, {-8, 19.5f, 6}},
    {6, {-1, -1, -1}, {-11.5f, 7.5f, 0}, {-11.5f, 30, 7.5f}},
    {0, {9, 12, -1}, {0, 6, 3}, {0, 6, -5}},
    {8, {10, -1, -1}, {-3.5f, 9, 2}, {-3.5f, 9, -7}},
    {9, {11, -1, -1}, {-5, 19.5f, 0.7f}, {-5, 19.5f, -8}},
    {10, {-1, -1, -1}, {-6.1f, 30, -1}, {-6.1f, 30, -7}},
    {8, {13, -1, -1}, {3.5f, 9, 2}, {3.5f, 9, -7}},
    {12, {14, -1, -1}, {5, 19.5f, 0.7f}, {5, 19.5f, -8}},
    {13, {-1, -1, -1}, {6.1f, 30, -1}, {6.1f, 30, -7}},
    {1, {-1, -1, -1}, {0, -4, 0}, {0, 5, 7}},
    {0, {8, -1, -1}, {0, 4.5f, 3}, {0, 4.5f, -3}},
};

void BuildDefault(CTree *t, bool quadruped) {
    // The bones held before are not freed: whatever still names them (a
    // chain, a deformable's bodies) keeps valid bones.
    KeepUnreachedBone(t->Root);
    t->Root = nullptr;
    CNode *bones[SKELETON_DEFAULT_BONES];
    // All bones are created before any is linked, because rows name later bones: bone 0 has bone
    // 16 as a child.
    for (int k = 0; k < SKELETON_DEFAULT_BONES; k++) bones[k] = new CNode(nullptr, k);
    t->Root = bones[0];
    for (int k = 0; k < SKELETON_DEFAULT_BONES; k++) {
        const DefaultBone &d = kDefaultBones[k];
        if (d.parent >= 0) bones[k]->Parent = bones[d.parent];
        for (int c : d.children)
            if (c >= 0) bones[k]->Add(bones[c]);
        const float *p = quadruped ? d.quadruped : d.biped;
        bones[k]->SetPivot(p[0], p[1], p[2]);
    }
    // One matrix per Id, all identity until MatrixPalette runs.
    t->AllocMatrices(SKELETON_DEFAULT_BONES);
}
}  // namespace

void CTree::Biped() { BuildDefault(this, false); }
void CTree::Quadriped() { BuildDefault(this, true); }
