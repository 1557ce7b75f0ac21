// The decoding worker pool of the scene loader: one set of job slots, exit
// flags and a run flag shared by the texture and bump-map stages (one pool
// at a time), and by any other loading stage that hands whole jobs to
// workers.
//
// Hand-over protocol: the main thread writes a job number only into a job
// slot that holds a negative value; the worker owning that slot does the job,
// then stores -1 (release); the main thread reads what the job wrote only
// after it has seen -1 (acquire). Finishing: every job slot idle, then the
// run flag cleared, then every exit flag set; the workers are then joined.
// A worker whose thread the system refuses is done by the main thread: the
// jobs that slot would take are run in line when no started worker is idle,
// so the load gives the same records whether or not every thread started.
// An idle worker sleeps until the main thread gives it a job or clears the
// run flag (LOADTEXTURE_WaitForJob); the main thread sleeps while it waits
// and is woken by a worker that frees its slot or exits.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

struct WOX;
struct WOXHeader;
struct C3DAPIBASE;

const int LOADTEXTURE_MAX_WORKERS = 32;

// What a worker is given: its number, the scene and the load flags.
struct LoadTextureRecord {
    int32_t number;
    WOXHeader *header;
    WOX *scene;
    C3DAPIBASE *api;
    int32_t flags;
};

extern int LOADTEXTURE_NBTH;
extern std::atomic<int32_t> LOADTEXTURE_obj_num[LOADTEXTURE_MAX_WORKERS];
extern std::atomic<int32_t> LOADTEXTURE_TH_EXIT[LOADTEXTURE_MAX_WORKERS];
extern std::atomic<uint8_t> LOADTEXTURE_THREADS_LIGHTING;
extern std::thread LOADTEXTURE_th[LOADTEXTURE_MAX_WORKERS];
extern LoadTextureRecord LOADTEXTURE_datatextures[LOADTEXTURE_MAX_WORKERS];

// Upper bound on the worker count (tests and benchmarks set it); 0 or less:
// one worker per processor the process may run on.
extern int LOADTEXTURE_WorkerLimit;

// min(processors in the affinity mask, 32, the limit), at least 1.
int LOADTEXTURE_WorkerCount();

// Worker count, every job slot -1, every exit flag 0, the worker records,
// the run flag 1. No thread is started.
void LOADTEXTURE_Prepare(WOX *scene, unsigned flags);
// One job of a worker: slot or job number n, with the worker's record.
using LoadTextureJob = void (*)(LoadTextureRecord *record, int n);
// The loop of a worker body: while the run flag is set, waits for a job in
// its slot, does it (job) and frees the slot; then sets its exit flag.
void LOADTEXTURE_Serve(LoadTextureRecord *record, LoadTextureJob job);
// Starts LOADTEXTURE_NBTH threads running body, worker k with record k;
// body serves job (LOADTEXTURE_Serve), which the main thread does itself
// for the workers whose thread could not be made.
void LOADTEXTURE_Start(void *(*body)(void *), LoadTextureJob job);
// Whether worker k's thread runs (false for one the system refused).
bool LOADTEXTURE_Started(int k);
// What a worker calls when it has done job slot k's job (the slot becomes
// -1, release) and when it leaves (its exit flag set): both wake the main
// thread.
void LOADTEXTURE_JobDone(int k);
void LOADTEXTURE_WorkerExit(int k);
// What an idle worker k calls: sleeps until its job slot holds a job or the
// run flag is cleared (it may return early; the caller looks again).
void LOADTEXTURE_WaitForJob(int k);
// Waits for an idle worker (the last idle one of a scan) and returns it.
int LOADTEXTURE_THBusy();
// Waits until every job slot is idle.
void LOADTEXTURE_THFinish();
// Waits until every worker has set its exit flag, then joins them all.
void LOADTEXTURE_THWaitThreads();
// Hands job to an idle started worker; when none is idle and a worker could
// not be started, the main thread does the job itself; otherwise waits for
// an idle worker.
void LOADTEXTURE_Give(int job);
// Ends the run: every slot idle, the run flag cleared, every worker ended
// and joined.
void LOADTEXTURE_EndRun();
// Runs of consecutive indices: workers for count indices (the processors
// the loader may use, no more than the indices, at least 1).
int LOADTEXTURE_RangeWorkers(int count);
// Starts LOADTEXTURE_RangeWorkers(count) workers for which job j means
// work(context, j x L, min((j + 1) x L, count)), and returns the run length
// L (count / (8 x workers), at least 1: enough jobs to share the indices
// out evenly, few enough that handing them over costs little). The caller
// gives the jobs (LOADTEXTURE_Give) and ends the run (LOADTEXTURE_EndRun).
int LOADTEXTURE_StartRanges(WOX *scene, int count, void (*work)(void *context, int first, int end), void *context);
// The whole of it over [0, count): on the calling thread when one worker
// would do, else on the pool; returns when every index is done.
void LOADTEXTURE_ForRanges(WOX *scene, int count, void (*work)(void *context, int first, int end), void *context);
// The whole run over the started pool: hands every job for which want(job)
// is true, in ascending order from 0 to count - 1, then finishes (every slot
// idle, run flag cleared, every worker ended and joined).
void LOADTEXTURE_RunJobs(int count, bool (*want)(WOX *, int), WOX *scene);

// The worker bodies of the texture and bump-map stages; record is the
// worker's LoadTextureRecord.
void *LOADTEXTURE_ThreadObj(void *record);
void *LOADBUMP_ThreadObj(void *record);
