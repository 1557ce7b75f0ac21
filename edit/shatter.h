// Shattering: one closed mesh broken into many closed fragments by cutting
// every piece in two, round after round, with planes at angles drawn from a
// fixed table. The first two rounds (one and two pieces) run on the calling
// thread; the later ones on a pool of worker threads (ThreadBroken), one job
// slot per worker, started after the second round and stopped before the
// call returns.
//
// Hand-over between the calling thread and a worker, through the worker's
// job slot and no lock:
// - the calling thread fills the slot's jobs and job count while its busy
//   flag is 0, then sets busy to 1 (release);
// - the worker, having seen busy 1 (acquire), does the jobs, storing each
//   output in its own slot of the piece tree, then sets the job count to 0
//   and busy to 0 (release);
// - a round ends when every job count is 0; after the last round the
//   calling thread clears the run flag SIMILI, and each worker, seeing it
//   before its next batch, sets its exit flag and ends. The calling thread
//   waits for the exit flags and joins every worker.
// Waits poll with 1-microsecond sleeps. The pieces of the level being cut
// are only read during a round; each job writes only its own two slots.
#pragma once

#include "core/maths.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <vector>

struct CObject3D;

enum {
    BROKEN_MAX_WORKERS = 128,
    BROKEN_MAX_JOBS = 128,        // jobs one worker takes at a time
    BROKEN_TREE_SLOTS = 4095,     // piece tree: levels 0 .. 11
    BROKEN_MAX_ITERATIONS = 10,   // last round number the tree allows
    BROKEN_MAIN_FACE_LIMIT = 16383,
};

// Last round number of a shattering (rounds 0 .. this value; 3 at start).
extern int SimiliVoronoiIterations;
// Patch mode: the world object whose faces place the fragments, and the
// object to shatter in place of the one named by the call; -1 when off.
extern int SimiliVoronoiPatch;
extern int SimiliVoronoiPatchBroke;
// Run flag of the pool: the workers keep running while it is not 0.
extern std::atomic<int> SIMILI;
// Pool size: -1 until the first shattering, then the number of online
// processors (at most 128). A test may set it beforehand.
extern int BrokenNBTH;
extern pthread_t BrokenTH[BROKEN_MAX_WORKERS];
extern std::atomic<uint8_t> Broken_EXIT[BROKEN_MAX_WORKERS];

// The job slot of one worker.
struct BrokenJobSlot {
    int32_t index = 0;                  // the worker's number
    std::atomic<int32_t> jobs{0};       // jobs in the arrays; 0 once done
    std::atomic<uint8_t> post{0};       // 1: every piece made goes through PostBoolCP
    std::atomic<uint8_t> busy{0};       // 1: handed over to the worker
    // Every member has a constant initial value, so the table below is
    // zero data of the program, not written slot by slot before main.
    CObject3D *pieces[BROKEN_MAX_JOBS] = {};
    float angleX[BROKEN_MAX_JOBS] = {}, angleY[BROKEN_MAX_JOBS] = {}, angleZ[BROKEN_MAX_JOBS] = {};
    CObject3D **front[BROKEN_MAX_JOBS] = {};
    CObject3D **back[BROKEN_MAX_JOBS] = {};
};
extern BrokenJobSlot pws[BROKEN_MAX_WORKERS];

// Box of the root of the last shattering (minimum, maximum, centre).
extern CVector CPSmini, CPSmaxi, CPSmedi;

// The worker's thread function; slot points at its BrokenJobSlot.
void *ThreadBroken(void *slot);
// The first job slot whose busy flag is 0, or -1.
int busy_broken();
// Whether some job slot holds jobs.
bool working_broken();
// A piece cleaned in the space of the last shattered object: mapped out of
// its box, optimised, lightmap numbers as tags, welded by tag, mapped back
// in. A new mesh the caller owns; null for null.
CObject3D *PostBoolCPS(CObject3D *piece);

// Shatters root (an outward-facing closed mesh, placed by its position and
// rotation; not changed) over rounds 0 .. iterations (clamped to 10; no cut
// when negative: one cleaned copy). The fragments, in root's placed space,
// each centred on its own centroid (its position), are appended to *out in
// piece-tree order. With a patch mesh, fragment m is placed instead at the
// centre of a face of the patch (subdivided until it has a face per
// fragment). False, with nothing done, for a patch without faces.
bool ShatterMesh(CObject3D *root, int iterations, CObject3D *patch, std::vector<CObject3D *> *out);
