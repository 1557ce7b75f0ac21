#include "edit/booleans.h"

#include "core/heap_policy.h"

#include "edit/edit_objects.h"
#include "mesh/cut_cleanup.h"
#include "mesh/object3d.h"
#include "mesh/repair.h"
#include "scene/housekeeping.h"
#include "scene/world_buffers.h"
#include "scene/wox.h"
#include "spatial/bsp_volumic.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

CObject3D *_thread_obj1 = nullptr;
CObject3D *_thread_obj2 = nullptr;

namespace {

// A working copy of an operand (CBSPVolumic::BooleanOperand) that one
// half makes for the other as well: both halves of a boolean work on the
// same two operands, so each re-merges one and hands a copy of it over.
// The maker sets mesh, then ready (release); the taker waits for ready
// (acquire) and owns the mesh from then on.
struct Handover {
    std::atomic<bool> ready{false};
    CObject3D *mesh = nullptr;
};

// One half of a boolean: Boolean(first, second, mode, side, bias) on the
// half's own copies, the cleaned result stored in *slot.
struct BooleanJob {
    // Private copies of the operands, owned by the job (second with its
    // ghost); null for the one whose working copy is taken from the other
    // half. source: the operands the copies are made from (read on the
    // calling thread only).
    CObject3D *op[2] = {nullptr, nullptr};
    CObject3D *source[2] = {nullptr, nullptr};
    int mode = 1;
    float side = -1.0f;
    float bias = 1.0f;
    bool globalTree = false;      // the process-wide tree BSP instead of one of its own
    CObject3D **slot = nullptr;
    void *(*proc)(void *) = nullptr;
    // The working copy of operand giveOp also goes to the other half
    // (give), that of operand takeOp comes from it (take).
    Handover *give = nullptr, *take = nullptr;
    int giveOp = 0, takeOp = 0;
    std::atomic<bool> done{false};  // set (release) when the half has stored its result
};

// A private operand: the mesh and the ghost later booleans cut against.
CObject3D *OperandCopy(CObject3D *o) {
    CObject3D *c = o->Duplicate2();
    c->Ghost = o->Ghost ? o->Ghost->Duplicate2() : nullptr;
    return c;
}

float SideFor(const CObject3D *second) { return second->Env == 0 ? 1.0f : -1.0f; }

// The operands of the job's Boolean(first, second).
void SetOperands(BooleanJob &job, CObject3D *first, CObject3D *second) {
    job.source[0] = first;
    job.source[1] = second;
}

// The private copies of the operands not taken from the other half.
void CopyOperands(BooleanJob &job) {
    for (int k = 0; k < 2; k++)
        if (!job.op[k] && !(job.take && job.takeOp == k)) job.op[k] = OperandCopy(job.source[k]);
}

// Half one's working copy of operand k of one serves half two's operand q
// when both are made from the same mesh: the first operand is used as it
// is, the second by its ghost when it has one.
void Pair(BooleanJob &from, int k, BooleanJob &to, int q, Handover &h) {
    auto used = [](const BooleanJob &j, int i) {
        const CObject3D *o = j.source[i];
        return i == 1 && o->Ghost ? o->Ghost : o;
    };
    if (used(from, k) != used(to, q)) return;
    from.give = &h;
    from.giveOp = k;
    to.take = &h;
    to.takeOp = q;
}

void RunJob(BooleanJob *job) {
    CBSPVolumic own;
    CBSPVolumic &tree = job->globalTree ? BSP : own;
    CObject3D *work[2] = {nullptr, nullptr};
    auto make = [&](int k) {
        CObject3D *o = job->op[k];
        return CBSPVolumic::BooleanOperand(k == 1 && o->Ghost ? o->Ghost : o);
    };
    if (job->give) {
        const int k = job->giveOp;
        work[k] = make(k);
        job->give->mesh = work[k] ? work[k]->Duplicate2() : nullptr;
        job->give->ready.store(true, std::memory_order_release);
    }
    if (job->take) {
        while (!job->take->ready.load(std::memory_order_acquire)) sched_yield();
        work[job->takeOp] = job->take->mesh;
        job->take->mesh = nullptr;
    }
    for (int k = 0; k < 2; k++)
        if (!work[k] && !(job->take && job->takeOp == k)) work[k] = make(k);
    CObject3D *raw = tree.BooleanOfOperands(work[0], work[1], job->mode, job->side, job->bias);
    *job->slot = nullptr;
    if (raw) {
        *job->slot = PostBool(raw);
        FreeMesh(raw);
    }
    FreeMesh(job->op[0]);
    FreeMesh(job->op[1]);
    job->done.store(true, std::memory_order_release);
}

void *JobEntry(void *arg) {
    RunJob(static_cast<BooleanJob *>(arg));
    return nullptr;
}

// Starts both halves on threads of their own and waits for them; a half
// whose thread cannot be made (or joined) runs here. When neither thread
// can be made the halves run one after the other, each on copies of its
// own (the hand-over needs both at once).
void RunHalves(BooleanJob &one, BooleanJob &two) {
    _thread_obj1 = _thread_obj2 = nullptr;
    // The halves allocate and release meshes of megabytes on threads made
    // for one boolean each.
    KeepFreedBlocks();
    CopyOperands(one);
    CopyOperands(two);
    pthread_t t1, t2;
    const bool started1 = pthread_create(&t1, nullptr, one.proc, &one) == 0;
    const bool started2 = pthread_create(&t2, nullptr, two.proc, &two) == 0;
    if (!started1 && !started2) {
        for (BooleanJob *j : {&one, &two}) {
            j->give = j->take = nullptr;
            CopyOperands(*j);
        }
    }
    if (!started1) RunJob(&one);
    if (!started2) RunJob(&two);
    // A join that fails leaves the thread to end by itself: its half is
    // waited for through its done flag.
    if (started1 && pthread_join(t1, nullptr) != 0) {
        pthread_detach(t1);
        while (!one.done.load(std::memory_order_acquire)) sched_yield();
    }
    if (started2 && pthread_join(t2, nullptr) != 0) {
        pthread_detach(t2);
        while (!two.done.load(std::memory_order_acquire)) sched_yield();
    }
}

bool ValidIndex(WOX *s, int i) { return i >= 0 && i < s->nbObjects && i < EDIT_MAX_OBJECTS && s->objects[i]; }

// The two-sided booleans (union surface and common surface).
void TwoSided(WOX *s, void *(*proc1)(void *), void *(*proc2)(void *), int mode, bool ghosts) {
    if (!s || TOGGLE_SELECTION || TOGGLE_ADDED) return;
    const int ia = s->firstSelectedWorldObject, ib = s->secondSelectedWorldObject;
    if (!ValidIndex(s, ia) || !ValidIndex(s, ib) || ia == ib) return;
    CObject3D *A = s->objects[ia], *B = s->objects[ib];
    char nameA[128], nameB[128];
    memcpy(nameA, A->Name, sizeof nameA);
    memcpy(nameB, B->Name, sizeof nameB);
    tagNL(A);
    tagNL(B);

    BooleanJob one, two;
    SetOperands(one, A, B);
    one.mode = mode;
    one.side = SideFor(B);
    one.bias = -1.0f;
    one.slot = &_thread_obj1;
    one.proc = proc1;
    SetOperands(two, B, A);
    two.mode = mode;
    two.side = SideFor(A);
    two.bias = 1.0f;
    two.slot = &_thread_obj2;
    two.proc = proc2;
    Handover ofA, ofB;
    Pair(one, 0, two, 1, ofA);
    Pair(two, 0, one, 1, ofB);
    RunHalves(one, two);
    CObject3D *ra = _thread_obj1, *rb = _thread_obj2;
    _thread_obj1 = _thread_obj2 = nullptr;

    const int groupA = A->Group, groupB = B->Group;
    auto settle = [&](CObject3D *r, CObject3D *operand, const char *name, int group) {
        r->Group = group;
        r->Env = operand->Env;
        memcpy(r->Name, name, sizeof r->Name);
        r->Modified = 1;
        if (ghosts) {
            CObject3D *g = (operand->Ghost ? operand->Ghost : operand)->Duplicate2();
            r->Ghost = g->OptimizeMeshBoolean();
            FreeMesh(g);
        }
    };
    if (ra) settle(ra, A, nameA, groupA);
    if (rb) settle(rb, B, nameB, groupB);
    if (ra) EditReplaceObject(s, false, ia, ra);
    if (rb) EditReplaceObject(s, false, ib, rb);
    // Operands left with nothing leave the table, the higher slot first.
    int gone[2] = {ra ? -1 : ia, rb ? -1 : ib};
    if (gone[0] < gone[1]) std::swap(gone[0], gone[1]);
    for (int g : gone)
        if (g >= 0) EditRemoveEntry(s, false, g);

    CleanObj(s->firstSelectedWorldObject);
    CleanObj(s->secondSelectedWorldObject);
    if (s->firstSelectedWorldObject >= s->nbObjects) s->firstSelectedWorldObject = s->nbObjects - 1;
    if (s->secondSelectedWorldObject >= s->nbObjects) s->secondSelectedWorldObject = s->nbObjects - 1;
}

}  // namespace

// --- The six halves -------------------------------------------------------
// Each runs the boolean its job was prepared for; the job's mode, side and
// bias follow the half's role (set by the operation that starts it).

void *ThreadBooleanAdd1Proc(void *arg) { return JobEntry(arg); }
void *ThreadBooleanAdd2Proc(void *arg) { return JobEntry(arg); }
void *ThreadBooleanSub1Proc(void *arg) { return JobEntry(arg); }
void *ThreadBooleanSub2Proc(void *arg) { return JobEntry(arg); }
void *ThreadBooleanCut1Proc(void *arg) { return JobEntry(arg); }
void *ThreadBooleanCut2Proc(void *arg) { return JobEntry(arg); }

void BooleanAdd(WOX *scene) { TwoSided(scene, ThreadBooleanAdd1Proc, ThreadBooleanAdd2Proc, 1, GHOST_MANIA != 0); }

void BooleanSub(WOX *scene) { TwoSided(scene, ThreadBooleanSub1Proc, ThreadBooleanSub2Proc, 2, false); }

void WazaBool(WOX *s) {
    if (!s || TOGGLE_SELECTION) return;
    const int ia = s->firstSelectedWorldObject, ib = s->secondSelectedWorldObject;
    if (!ValidIndex(s, ia) || !ValidIndex(s, ib)) return;
    CObject3D *A = s->objects[ia], *B = s->objects[ib];
    char nameA[128];
    memcpy(nameA, A->Name, sizeof nameA);
    tagNL(A);
    tagNL(B);

    BooleanJob one, two;
    SetOperands(one, A, B);
    one.mode = 2;
    one.side = -1.0f;
    one.bias = 1.0f;
    one.globalTree = true;
    one.slot = &_thread_obj1;
    one.proc = ThreadBooleanCut1Proc;
    SetOperands(two, A, B);
    two.mode = 1;
    two.side = -1.0f;
    two.bias = 1.0f;
    two.slot = &_thread_obj2;
    two.proc = ThreadBooleanCut2Proc;
    Handover ofA, ofB;
    Pair(one, 0, two, 0, ofA);
    Pair(two, 1, one, 1, ofB);
    RunHalves(one, two);
    CObject3D *r1 = _thread_obj1, *r2 = _thread_obj2;
    _thread_obj1 = _thread_obj2 = nullptr;

    // A piece to append needs room before anything changes.
    if (r1 && r2 && !EditTableHasRoom(s, false)) {
        FreeMesh(r1);
        FreeMesh(r2);
        return;
    }
    // With one piece only (operands that do not meet give the whole object
    // as its outside piece), that piece takes A's slot.
    if (!r1) std::swap(r1, r2);
    const int group = A->Group, kind = A->Env;
    auto settle = [&](CObject3D *r) {
        r->Group = group;
        r->Env = kind;
        memcpy(r->Name, nameA, sizeof r->Name);
        r->Modified = 1;
    };
    if (!r1) {
        EditRemoveEntry(s, false, ia);
        return;
    }
    settle(r1);
    CleanObj(r1);
    EditReplaceObject(s, false, ia, r1);
    if (r2) {
        settle(r2);
        CleanObj(r2);
        EditAppendWorld(s, r2);
    }
}

CObject3D *PostBool(CObject3D *m) {
    if (!m) return nullptr;
    CleanObj(m);
    CObject3D *m1 = ConvertLinear(m, SMALLF, SMALLF2);
    CleanObj(m);  // the weld's working words
    CObject3D *m2 = Optimize(m1);
    FreeMesh(m1);
    for (int f = 0; f < m2->nFaces; f++) m2->Faces[f].Tag = m2->Faces[f].nL;
    CObject3D *m3 = ConvertLinearTag(m2, SMALLF, SMALLF2);
    FreeMesh(m2);
    CObject3D *m4 = Degen(m3);
    FreeMesh(m3);
    CObject3D *m5 = Optimize(m4);
    FreeMesh(m4);
    for (int f = 0; f < m5->nFaces; f++) m5->Faces[f].Tag = m5->Faces[f].nL;
    CObject3D *r = ConvertLinearTag(m5, SMALLF, SMALLF2);
    FreeMesh(m5);
    CleanObj(r);
    return r;
}

void CleanObj(CObject3D *m) {
    if (!m) return;
    for (int v = 0; v < m->nVertices; v++) m->Vertices[v].Sel = m->Vertices[v].Index = 0;
    for (int f = 0; f < m->nFaces; f++) m->Faces[f].Tag = m->Faces[f].Tag2 = 0;
}

CObject3D *Separate(CObject3D *m) {
    if (!m) return nullptr;
    const int nf = m->nFaces > 0 ? m->nFaces : 0;
    CObject3D *r = new CObject3D;
    r->Init(3 * nf, nf);
    int faces = 0;
    for (int f = 0; f < nf; f++) {
        const CFace &F = m->Faces[f];
        const int c[3] = {F.i0, F.i1, F.i2};
        bool valid = true;
        for (int k = 0; k < 3; k++) valid = valid && c[k] >= 0 && c[k] < m->nVertices;
        if (!valid) continue;
        for (int k = 0; k < 3; k++) {
            CVertex &v = r->Vertices[3 * faces + k];
            v = CVertex{};
            v.Stok = m->Vertices[c[k]].Stok;
            v.Map = m->Vertices[c[k]].Map;
            v.Map2.Init(0.0f, 0.0f);
        }
        CFace &G = r->Faces[faces];
        G = F;
        G.Init(3 * faces, 3 * faces + 1, 3 * faces + 2);
        faces++;
    }
    r->nVertices = 3 * faces;
    r->nFaces = faces;
    r->SetFaces();
    r->CalculateNormals(-1);
    CarryOverAttributes(r, m);
    r->Attribut = m->Attribut;
    return r;
}

bool DisjointObject(int i, int j) {
    WOX *s = &Scene;
    if (!ValidIndex(s, i) || !ValidIndex(s, j)) return true;
    CObject3D *a = s->objects[i], *b = s->objects[j];
    const float ra = a->CalculateRadius(), rb = b->CalculateRadius();
    const CVector d = a->Coo - b->Coo;
    return sqrtf(d | d) >= ra + rb;
}
