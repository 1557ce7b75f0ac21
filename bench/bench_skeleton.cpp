// Bone palette of a posed skeleton (17 bones of the default biped, 128 bones
// of a binary tree) against the same composition with Eigen's Affine3f:
// translation by -pivot, Euler rotation, quaternion, translation by
// pivot + translation, then the parent. Goal: within 1.5 times Eigen.
#include "scene/skeleton.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Ids 0 to n - 1 must all exist in the tree, because the looked-up node is used without a null
// check. Angles and offsets grow with k, so bones get different transforms and a mixed-up id shows
// in Agree.
void PoseAll(CTree &t, int n) {
    for (int k = 0; k < n; k++) {
        CNode *b = nullptr;
        t.GetNodeById(t.Root, &b, k);
        b->SetEuler(7.0f * k, -3.0f * k, 11.0f);
        b->SetTranslate(0.01f * k, 0, -0.02f * k);
        CQuaternion q;
        q.Init(1, 0.1f, 0.02f * k, -0.3f);
        // Eigen's rotate(q) builds its matrix on the assumption of a unit quaternion, so the
        // comparison needs this.
        q.Normalise();
        b->SetQuaternion(q);
    }
}

// 128 bones, bone k under bone (k - 1) / 2.
void BinaryTree(CTree &t, int n) {
    std::vector<CNode *> b(n);
    for (int k = 0; k < n; k++) {
        // (k - 1) / 2 is below k, so the parent already exists: bone 5 hangs under bone 2, bone 6
        // too.
        b[k] = new CNode(k ? b[(k - 1) / 2] : nullptr, k);
        b[k]->SetPivot((float)(k % 7), (float)(k / 7), (float)(k % 3));
        if (k) b[(k - 1) / 2]->Add(b[k]);
    }
    t.Root = b[0];
    t.AllocMatrices(n);
}

// The skeleton flattened for Eigen: bones in walk order, parent first.
struct EigenSkeleton {
    struct Bone {
        int id, parent;  // parent: index in `bones`, -1 for the root
        Eigen::Vector3f pivot, angles, translation;
        Eigen::Quaternionf q;
    };
    std::vector<Bone> bones;
    std::vector<Eigen::Affine3f, Eigen::aligned_allocator<Eigen::Affine3f>> world;

    // Appends the bone before recursing into its children, so a parent's index is lower than its
    // child's. Compute relies on that order.
    void Add(CTree &t, CNode *b, int parent) {
        Bone e;
        e.id = b->Id;
        e.parent = parent;
        e.pivot = {b->Pivot.x, b->Pivot.y, b->Pivot.z};
        e.angles = {b->Angles.x, b->Angles.y, b->Angles.z};
        e.translation = {b->Translation.x, b->Translation.y, b->Translation.z};
        e.q = Eigen::Quaternionf(b->Quaternion.s, b->Quaternion.x, b->Quaternion.y, b->Quaternion.z);
        bones.push_back(e);
        const int me = (int)bones.size() - 1;
        for (int i = 0; i < b->nChildren; i++)
            if (b->Children[i] != t.Root) Add(t, b->Children[i], me);
    }
    explicit EigenSkeleton(CTree &t) {
        Add(t, t.Root, -1);
        // Sized once here, so the timed Compute calls don't allocate.
        world.resize(bones.size());
    }
    void Compute() {
        const float d = 0.017453292f;
        for (size_t i = 0; i < bones.size(); i++) {
            const Bone &b = bones[i];
            // Each call multiplies on the right, so a vertex meets the steps in reverse: -pivot,
            // X, Y, Z, quaternion, then pivot + translation.
            Eigen::Affine3f L = Eigen::Affine3f::Identity();
            L.translate(b.pivot + b.translation);
            L.rotate(b.q);
            L.rotate(Eigen::AngleAxisf(-b.angles.z() * d, Eigen::Vector3f::UnitZ()));
            L.rotate(Eigen::AngleAxisf(-b.angles.y() * d, Eigen::Vector3f::UnitY()));
            L.rotate(Eigen::AngleAxisf(-b.angles.x() * d, Eigen::Vector3f::UnitX()));
            L.translate(-b.pivot);
            // The parent's entry was already written in this pass, as it comes earlier in `bones`.
            world[i] = b.parent < 0 ? L : world[b.parent] * L;
        }
    }
};

// Both palettes agree (the row-vector palette is the transpose).
bool Agree(CTree &t, EigenSkeleton &e) {
    t.MatrixPalette();
    e.Compute();
    for (size_t i = 0; i < e.bones.size(); i++) {
        const Eigen::Matrix4f M = e.world[i].matrix();
        // Palette is indexed by bone id, `world` by walk order; the stored id links them.
        const CMatrix &P = t.Palette[e.bones[i].id];
        // Row 3, column 0 reads m[12] against M(0, 3), the x translation. The tolerance grows with
        // the entry: 0.001 near 0, 0.011 at 10.
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                if (std::fabs(P.m[4 * r + c] - M(c, r)) > 1e-3f * (1 + std::fabs(M(c, r)))) return false;
    }
    return true;
}

void Build(CTree &t, int bones) {
    if (bones == 17) t.Biped();
    else BinaryTree(t, bones);
    PoseAll(t, bones);
}

void BM_MatrixPalette(benchmark::State &state) {
    CTree t;
    Build(t, (int)state.range(0));
    EigenSkeleton e(t);
    // Checked before timing starts; after SkipWithError the loop below runs no iterations.
    if (!Agree(t, e)) state.SkipWithError("palette differs from Eigen");
    for (auto _ : state) {
        t.MatrixPalette();
        benchmark::DoNotOptimize(t.Palette);
        benchmark::ClobberMemory();
    }
    // Counts bones, not palettes, so rates for 17 and 128 bones compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EigenAffinePalette(benchmark::State &state) {
    CTree t;
    Build(t, (int)state.range(0));
    EigenSkeleton e(t);
    if (!Agree(t, e)) state.SkipWithError("palette differs from Eigen");
    for (auto _ : state) {
        e.Compute();
        benchmark::DoNotOptimize(e.world.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_MatrixPalette)->Arg(17)->Arg(128);
BENCHMARK(BM_EigenAffinePalette)->Arg(17)->Arg(128);
