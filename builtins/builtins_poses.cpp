// Poses of the selected object for the script-driven draws: a skinned world
// object between two of its keys, or with every bone's local matrix given by
// a script function (treeSetMatrix), and an added object between two morph
// keys, finished by the effect or wholly on the CPU.
#include "builtins/builtins_poses.h"

#include "mesh/object3d.h"
#include "render/vertex_buffer.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/builtins_draw.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_objects.h"
#include "script/script_types.h"

#include <algorithm>
#include <cmath>

Fonction *executematrixfunc = nullptr;

namespace {

// Poses running now: one started from inside the node function poses too,
// down to SCRIPT_DRAW_NESTING.
int poseDepth = 0;
// Nodes visited by one palette computation and the computations started
// from inside its node function: a tree has at most 128 bones, so a
// well-formed one never comes near it, and neither a damaged child graph (a
// bone reached twice) nor a node function that starts the walk again at
// every bone can make the walk grow without bound.
const int kVisitLimit = 4 * SKELETON_MAX_BONES * SCRIPT_DRAW_NESTING;
int visits = 0;

// Runs the node function with "Iter", "Num" and "Mat" (block, by storage) in
// its first three parameter records; the records it had are put back.
void RunNodeFunction(Fonction *f, int depth, int id, float block[16]) {
    Variable saved[3];
    for (int k = 0; k < 3; k++) saved[k] = f->params[k];
    Variable *p = f->params;
    p[0].kind = VAR_INT;
    p[0].int_value = p[0].initial_int = depth;
    p[1].kind = VAR_INT;
    p[1].int_value = p[1].initial_int = id;
    p[2].kind = VAR_STRUCT;
    p[2].struct_type = 1;  // every program's matrix
    p[2].int_storage = (int32_t *)block;
    p[2].float_storage = block;
    p[2].owns_storage = 0;
    p[2].bound = 1;
    p[2].initial_bytes = 1;
    p[2].size = 16 * sizeof(float);
    f->floatExecute(nullptr, nullptr);
    for (int k = 0; k < 3; k++) f->params[k] = saved[k];
}

// The pose built-ins act on the selected skinned world object only.
CTree *SelectedTree() { return DA_TreeWO == 1 ? ScriptSkeleton(DA_wo) : nullptr; }

// The largest bone id below node, plus 1, into n: the walk of treeSetMatrix,
// with its bounds.
void CountEntries(const CTree *t, const CNode *node, int depth, int *n, int *budget) {
    if (!node || depth >= TREE_SET_MATRIX_DEPTH || --*budget < 0) return;
    *n = std::max(*n, node->Id + 1);
    const int k = std::min<int>(node->nChildren, SKELETON_MAX_CHILDREN);
    for (int i = 0; i < k; i++)
        if (node->Children[i] != t->Root) CountEntries(t, node->Children[i], depth + 1, n, budget);
}

void SendTreePalette(CTree *t) {
    int n = 0, budget = kVisitLimit;
    CountEntries(t, t->Root, 0, &n, &budget);
    SendPalette(t->Palette, std::min(n, t->nMatrices));
}

// Rest position and normal of vertex i between keys a and b.
void Interpolate(CObject3D *o, const CShortVertex *a, const CShortVertex *b, float t) {
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        v.Stok = a[i].Stok + (b[i].Stok - a[i].Stok) * t;
        CVector n = a[i].Norm + (b[i].Norm - a[i].Norm) * t;
        const float d2 = n.x * n.x + n.y * n.y + n.z * n.z;
        if (d2 > 0.0f) {
            // Reciprocal square-root estimate refined by one Newton step.
            n = n * RefinedInverseRoot(d2);
        }
        v.Norm = n;
    }
}

}  // namespace

void treeSetMatrix(int depth, CTree *tree, CMatrix parent, CNode *node) {
    if (!tree || !node || depth >= TREE_SET_MATRIX_DEPTH || ++visits > kVisitLimit) return;
    CMatrix L;
    L.Id();
    L.Translation(-1.0f * node->Pivot);
    CMatrix block;
    block.Id();
    if (executematrixfunc) RunNodeFunction(executematrixfunc, depth, node->Id, block.m);
    L.Multiply(block);
    L.Translation(node->Pivot);
    L.Translation(node->Translation);
    const CMatrix W = L * parent;
    if (tree->Palette && node->Id >= 0 && node->Id < tree->nMatrices) tree->Palette[node->Id] = W;
    const int n = std::min<int>(node->nChildren, SKELETON_MAX_CHILDREN);
    for (int k = 0; k < n; k++) {
        CNode *c = node->Children[k];
        if (c && c != tree->Root) treeSetMatrix(depth + 1, tree, W, c);
    }
}

int script_draw_treeset(Variable *params) {
    CTree *t = SelectedTree();
    if (!t || !t->Root) return 0;
    t->InterpolateKeys(params[0].int_value, params[1].int_value, params[2].float_value);
    t->MatrixPalette();
    SendTreePalette(t);
    return 0;
}

int script_draw_treeowner(Variable *params) {
    CTree *t = SelectedTree();
    if (!t || !t->Root || poseDepth >= SCRIPT_DRAW_NESTING) return 0;
    executematrixfunc = ScriptFunctionNamed(params[0].string_value);
    if (poseDepth == 0) visits = 0;
    poseDepth++;
    CMatrix I;
    I.Id();
    treeSetMatrix(0, t, I, t->Root);
    poseDepth--;
    SendTreePalette(t);
    return 0;
}

int script_draw_morphset(Variable *params) {
    WOX *w = SceneInUse();
    const int wo = DA_wo;
    CObject3D *o = ScriptAddedObject(w, wo);
    const int k1 = params[0].int_value, k2 = params[1].int_value;
    const float t = params[2].float_value;
    // Keys outside the object's own: nothing.
    if (!o || k1 < 0 || k2 < 0 || k1 >= o->nKeys || k2 >= o->nKeys || k1 >= MAX_MORPH_KEYS || k2 >= MAX_MORPH_KEYS)
        return 0;
    const CShortVertex *a = o->VerticesKeys[k1], *b = o->VerticesKeys[k2];
    if (!a || !b || !o->Vertices) return 0;
    if (w->GpuMorphs != 0) {
        if (CVertexBuffer *edges = w->AddedEdgeVB[wo]) {
            Interpolate(o, a, b, t);
            edges->FillMorphStreamEDGESDG(0, o);
        }
        if (CVertexBuffer *main = w->AddedVB[wo]) {
            main->morphKeyA = k1;
            main->morphKeyB = k2;
            main->morphFactor = t;
        }
        return 0;
    }
    Interpolate(o, a, b, t);
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        const float g = std::min(1.0f, std::max(0.3f, v.NormCalc.x + 0.3f * v.NormCalc.y + 0.5f * v.NormCalc.z));
        v.Diffuse.Init(g, g, g, 1.0f);
    }
    CVertexBuffer *V = w->AddedMorphVB[wo];
    if (!V) return 0;
    V->LockVertices();
    const int n = std::min(V->nVertices, o->nVertices);
    for (int j = 0; j < n; j++) {
        const CVertex &v = o->Vertices[j];
        V->SetColor(j, v.Diffuse.r, v.Diffuse.g, v.Diffuse.b);
        V->SetVertex(j, v.Stok);
    }
    V->UnlockVertices();
    return 0;
}
