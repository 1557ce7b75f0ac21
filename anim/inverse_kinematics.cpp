// Inverse kinematics over one chain of bones, from a chosen bone up its
// parent links to the root, and the chain tables that the bone built-ins
// read.
#include "scene/skeleton.h"

#include <cmath>

CNode *_listnode[SKELETON_MAX_BONES];
int _nlist = 0;
CVector _positions[SKELETON_MAX_BONES];
float _lengths[SKELETON_MAX_BONES];

namespace {
struct IdentityTable {
    IdentityTable() {
        for (CMatrix &m : _Ms) m.Id();
    }
};
}  // namespace

CMatrix _Ms[SKELETON_MAX_BONES];
static IdentityTable identityAtStart;

int sign(int a) { return a <= 0 ? -1 : 1; }
int sign(float x) { return x > 0.0f ? 1 : -1; }

bool BuildChain(CTree *tree, int id) {
    if (!tree || !tree->Root) return false;
    CNode *b = nullptr;
    tree->GetNodeById(tree->Root, &b, id);
    if (!b) return false;
    // _Ms needs one entry past the chain: at most 127 entries. A walk that
    // meets a bone without parent before the root ends there.
    int n = 0;
    while (n < SKELETON_MAX_BONES - 1) {
        _listnode[n++] = b;
        if (b == tree->Root || !b->Parent) break;
        b = b->Parent;
    }
    _nlist = n;
    return true;
}

void CalcMatricesAndLengths() {
    if (_nlist <= 0 || _nlist >= SKELETON_MAX_BONES) return;
    _Ms[_nlist].Id();
    for (int k = _nlist - 1; k >= 0; k--) _Ms[k] = BoneLocalMatrix(_listnode[k]) * _Ms[k + 1];
    for (int k = 0; k < _nlist; k++) _positions[k] = _listnode[k]->Pivot * _Ms[k + 1];
    for (int k = 0; k + 1 < _nlist; k++) _lengths[k] = (_positions[k + 1] - _positions[k]).Norme();
}

static void Solve(CTree *tree, int id, const CVector &offset) {
    if (!BuildChain(tree, id)) return;
    CalcMatricesAndLengths();
    if (_nlist < 3) return;
    const CVector T = _positions[0] + offset;
    for (int pass = 0; pass < 10; pass++) {
        for (int i = 1; i <= _nlist - 2; i++) {
            if ((_positions[0] - T).Norme() <= 0.001f) continue;
            const CVector J = _positions[i];
            CVector t = T - J;
            CVector e = _positions[0] - J;
            CVector c = CrossProduct(t, e);
            c.Normalise();
            t.Normalise();
            e.Normalise();
            const float a = -std::acos(DotProduct(e, t));
            // A dot product beyond 1 in magnitude gives no angle.
            if (std::isnan(a) || std::fabs(a) <= 0.001f) continue;
            c.Normalise();
            const CVector w = c * a;
            CQuaternion &q = _listnode[i]->Quaternion;
            const CVector v = MakeVector(q.x, q.y, q.z);
            const float ds = -DotProduct(w, v);
            const CVector dv = w * q.s + CrossProduct(w, v);
            q.s += 0.5f * ds;
            q.x += 0.5f * dv.x;
            q.y += 0.5f * dv.y;
            q.z += 0.5f * dv.z;
            q.Normalise();
            CalcMatricesAndLengths();
        }
    }
}

void DoInverseCinematic(CTree *tree, int id, float x, float y, float z) {
    Solve(tree, id, MakeVector(-8.0f * x, 8.0f * y, -8.0f * z));
}

void DoInverseCinematicNoScale(CTree *tree, int id, float x, float y, float z) {
    Solve(tree, id, MakeVector(-x, y, -z));
}
