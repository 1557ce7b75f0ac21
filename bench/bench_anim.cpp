// One frame of the key-frame player over 8,192 fully keyed added objects,
// beside the same work (position and Euler lerps, orientation slerp, the
// placement matrix) done with Eigen. Both check their results: the player's
// matrices against Eigen's.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "app/prog.h"
#include "mesh/object3d.h"
#include "scene/scene_passes.h"
#include "scene/wox.h"
#include "builtins/playback.h"

namespace {

const int kObjects = 8192;
const int kFrames = 10;
// Lies between keys 3 and 4, so each frame really interpolates.
const float kStart = 3.3f;

// The fixed seed gives the same keys on every run, which keeps timings comparable.
unsigned rng = 12345;
float Rand(float lo, float hi) {
    rng = rng * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly. Dividing by 2^24 gives a
    // fraction from 0 up to but not including 1.
    return lo + (hi - lo) * (float)(rng >> 8) / 16777216.0f;
}

struct Keys {
    // Flat arrays with all keys of one object side by side: key k of object i is at i * m + k.
    // With m = 11, key 3 of object 2 is element 25.
    std::vector<Eigen::Vector3f> pos, rot;
    std::vector<Eigen::Quaternionf> orient;
    std::vector<Eigen::Matrix4f, Eigen::aligned_allocator<Eigen::Matrix4f>> out;
};

Keys eigen_keys;
bool built = false;

void BuildScene() {
    // Both benchmarks call this. The first call builds the scene and the second reuses it, so they
    // work on the same keys.
    if (built) return;
    built = true;
    Scene.Animation = &Anim;
    ANIM_Init();
    for (int i = 0; i < kObjects; i++) {
        CObject3D *o = new CObject3D();
        snprintf(o->Name, sizeof(o->Name), "ADD%d", i);
        Scene.addedObjects[i] = o;
        Scene.AddedAnimated[i] = 1;
        TagAdded[i] = -666;
    }
    Scene.nbAddedObjects = kObjects;
    // Must succeed before any key is written, so a failure ends the program.
    if (!ANIM_SetNbFrames(kFrames)) abort();
    const int m = kFrames + 1;
    eigen_keys.pos.resize(kObjects * m);
    eigen_keys.rot.resize(kObjects * m);
    eigen_keys.orient.resize(kObjects * m);
    eigen_keys.out.resize(kObjects);
    for (int i = 0; i < kObjects; i++) {
        for (int k = 0; k < m; k++) {
            CVector p = MakeVector(Rand(-50, 50), Rand(-50, 50), Rand(-50, 50));
            CVector r = MakeVector(Rand(-180, 180), Rand(-80, 80), Rand(-180, 180));
            CQuaternion q;
            q.Id();
            q.SetEuler(Rand(-180, 180), Rand(-80, 80), Rand(-180, 180));
            // Each key on the side of the one before (the same rotation):
            // there the engine's slerp and Eigen's take the same path.
            if (k > 0 && q.Dot(Anim.AddedOrientations[i][k - 1]) < 0.0f) q = q * -1.0f;
            Anim.AddedPositions[i][k] = p;
            Anim.AddedRotations[i][k] = r;
            Anim.AddedOrientations[i][k] = q;
            Anim.MorphKeys[i][k] = 0.0f;
            eigen_keys.pos[i * m + k] = Eigen::Vector3f(p.x, p.y, p.z);
            eigen_keys.rot[i * m + k] = Eigen::Vector3f(r.x, r.y, r.z);
            // Eigen's constructor takes the scalar part first.
            eigen_keys.orient[i * m + k] = Eigen::Quaternionf(q.s, q.x, q.y, q.z);
        }
    }
    TAG_ANIM_EXECUTESCRIPT = 0;
    TAG_ANIM_SINGLE = 0;
    ANIM = 1;
    LEVELEDIT_TIME_DT = 1.0f;
}

// The same placement with Eigen: rows of the row-vector matrix are the
// transpose of Eigen's column-vector forms.
void EigenFrame(float t) {
    const int m = kFrames + 1;
    // The next key wraps to 0 after the last one. t = 3.3 gives keys 3 and 4 with u = 0.3, and t =
    // 10.5 blends key 10 with key 0. t must stay in 0 up to but not including 11.
    const int e = (int)t, g = (e + 1) % m;
    const float u = t - (float)e;
    // Degrees to radians, since AngleAxisf takes radians.
    const float k = 0.017453292f;
    for (int i = 0; i < kObjects; i++) {
        const Eigen::Vector3f p = eigen_keys.pos[i * m + e] + u * (eigen_keys.pos[i * m + g] - eigen_keys.pos[i * m + e]);
        const Eigen::Vector3f r = (eigen_keys.rot[i * m + e] + u * (eigen_keys.rot[i * m + g] - eigen_keys.rot[i * m + e])) * k;
        const Eigen::Quaternionf q = eigen_keys.orient[i * m + e].slerp(u, eigen_keys.orient[i * m + g]);
        const Eigen::Matrix3f R = (Eigen::AngleAxisf(r.x(), Eigen::Vector3f::UnitX()) *
                                   Eigen::AngleAxisf(r.y(), Eigen::Vector3f::UnitY()) *
                                   Eigen::AngleAxisf(r.z(), Eigen::Vector3f::UnitZ()))
                                      .toRotationMatrix();
        Eigen::Matrix4f &o = eigen_keys.out[i];
        o.setIdentity();
        // With row vectors the left factor acts first: the Euler rotation, then the orientation.
        o.topLeftCorner<3, 3>() = R * q.toRotationMatrix().transpose();
        // Row vectors keep the translation in the last row, which is elements 12 to 14 of the
        // player's matrix.
        o.block<1, 3>(3, 0) = p.transpose();
    }
}

void CheckAgainstEigen(benchmark::State &state) {
    ANIM_DT = kStart;
    ANIM_Play();
    // Uses the time as ANIM_Play left it, not kStart, so both sides are compared at the same
    // moment.
    EigenFrame(ANIM_DT);
    float worst = 0.0f;
    for (int i = 0; i < kObjects; i++) {
        const float *w = Scene.addedObjects[i]->World.m;
        // The player's matrix is a flat array read row by row. Eigen stores columns first by
        // default, so its side is read by row and column index.
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) worst = std::fmax(worst, std::fabs(w[r * 4 + c] - eigen_keys.out[i](r, c)));
    }
    // The tolerance leaves room for float rounding in two different calculations. An error set
    // before the timing loop keeps that loop from running.
    if (worst > 1e-3f) state.SkipWithError("player and Eigen placements differ");
}

void BM_AnimPlay(benchmark::State &state) {
    BuildScene();
    CheckAgainstEigen(state);
    for (auto _ : state) {
        // Set again on each pass so that every iteration starts from the same time.
        ANIM_DT = kStart;
        ANIM_Play();
        benchmark::DoNotOptimize(Scene.addedObjects[kObjects - 1]->World.m[12]);
    }
    // Makes the reported rate objects per second, comparable between the two benchmarks.
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_AnimPlay)->Unit(benchmark::kMicrosecond);

void BM_EigenPlacement(benchmark::State &state) {
    BuildScene();
    CheckAgainstEigen(state);
    // Falls between the same two keys as the player's start time, so the blending work is alike.
    const float t = kStart + 0.01f;
    for (auto _ : state) {
        EigenFrame(t);
        // The x translation of the last object, the same element the player's benchmark keeps
        // alive.
        benchmark::DoNotOptimize(eigen_keys.out[kObjects - 1](3, 0));
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_EigenPlacement)->Unit(benchmark::kMicrosecond);

}  // namespace
