#include "edit/booleans.h"

#include "core/heap_policy.h"

#include "edit/edit_objects.h"
#include "mesh/cut_cleanup.h"
#include "mesh/object3d.h"
#include "mesh/open_edges.h"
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
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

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
    // The raw result, kept for the caller (keepRaw) instead of released.
    bool keepRaw = false;
    CObject3D *raw = nullptr;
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
        if (job->keepRaw) job->raw = raw;
        else FreeMesh(raw);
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

// Closes the loops that the halves of a boolean of closed operands leave
// open between them (below).
void KeepClosedTogether(CObject3D *rawA, CObject3D *rawB, CObject3D *&ra, CObject3D *&rb);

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
    // Two closed operands, each cut against the other itself (no ghost),
    // give halves that close a solid together.
    const bool closed = !A->Ghost && !B->Ghost && OpenEdgeCount({A}) == 0 && OpenEdgeCount({B}) == 0;
    one.keepRaw = two.keepRaw = closed;
    RunHalves(one, two);
    CObject3D *ra = _thread_obj1, *rb = _thread_obj2;
    _thread_obj1 = _thread_obj2 = nullptr;
    if (closed) KeepClosedTogether(one.raw, two.raw, ra, rb);
    FreeMesh(one.raw);
    FreeMesh(two.raw);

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
    // Operands left with nothing leave the table, A and then B (the last
    // object filling each hole); a B in the last slot has moved into A's.
    int slotB = ib;
    if (!ra) {
        const bool bWasLast = ib == s->nbObjects - 1;
        EditRemoveEntry(s, false, ia);
        if (bWasLast && ia < s->nbObjects) slotB = ia;
    }
    if (!rb) EditRemoveEntry(s, false, slotB);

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

namespace {

// The vertices that faces of m use.
std::vector<uint8_t> UsedVertices(const CObject3D *m) {
    std::vector<uint8_t> used((size_t)m->nVertices, 0);
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        for (int c : {F.i0, F.i1, F.i2})
            if (c >= 0 && c < m->nVertices) used[(size_t)c] = 1;
    }
    return used;
}

// The used vertices of a mesh on a uniform grid of their rest positions,
// for the search of the vertices near an edge. Vertices whose positions are
// not finite are left out: they lie on no edge.
struct EdgePointGrid {
    CVector lo{};
    float cell = 1.0f;
    int dims[3] = {1, 1, 1};
    std::vector<int> start, items;

    int CellOf(float v, int k) const {
        const float o = k == 0 ? lo.x : (k == 1 ? lo.y : lo.z);
        const float c = (v - o) / cell;
        if (!(c > 0.0f)) return 0;
        return c >= (float)dims[k] ? dims[k] - 1 : (int)c;
    }

    // Cells about the mean edge length, no more than a few per vertex.
    void Make(const CObject3D *m, const std::vector<uint8_t> &used) {
        auto finite = [](const CVector &p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
        CVector hi{};
        int n = 0;
        for (int v = 0; v < m->nVertices; v++) {
            const CVector &p = m->Vertices[v].Stok;
            if (!used[(size_t)v] || !finite(p)) continue;
            if (n++ == 0) lo = hi = p;
            lo.x = std::min(lo.x, p.x);
            lo.y = std::min(lo.y, p.y);
            lo.z = std::min(lo.z, p.z);
            hi.x = std::max(hi.x, p.x);
            hi.y = std::max(hi.y, p.y);
            hi.z = std::max(hi.z, p.z);
        }
        double edges = 0;
        int counted = 0;
        for (int f = 0; f < m->nFaces; f++) {
            const CFace &F = m->Faces[f];
            const int c[3] = {F.i0, F.i1, F.i2};
            for (int k = 0; k < 3; k++) {
                const int a = c[k], b = c[(k + 1) % 3];
                if (a < 0 || a >= m->nVertices || b < 0 || b >= m->nVertices) continue;
                const float l = (m->Vertices[b].Stok - m->Vertices[a].Stok).Norme();
                if (std::isfinite(l)) {
                    edges += l;
                    counted++;
                }
            }
        }
        cell = counted > 0 ? (float)(edges / counted) : 1.0f;
        const float span[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
        for (;;) {
            if (!(cell > 0.0f) || !std::isfinite(cell)) cell = std::max({span[0], span[1], span[2], 1.0f});
            // Finite points whose extent passes the float range share one cell.
            if (!std::isfinite(cell)) {
                dims[0] = dims[1] = dims[2] = 1;
                break;
            }
            int64_t total = 1;
            for (int k = 0; k < 3; k++) {
                dims[k] = (int)std::min(span[k] / cell, 1024.0f) + 1;
                total *= dims[k];
            }
            if (total <= 8 * (int64_t)n + 64) break;
            cell *= 1.5f;
        }
        const size_t cells = (size_t)dims[0] * dims[1] * dims[2];
        start.assign(cells + 1, 0);
        items.assign((size_t)n, 0);
        auto at = [&](const CVector &p) {
            return ((size_t)CellOf(p.z, 2) * dims[1] + CellOf(p.y, 1)) * dims[0] + CellOf(p.x, 0);
        };
        for (int v = 0; v < m->nVertices; v++)
            if (used[(size_t)v] && finite(m->Vertices[v].Stok)) start[at(m->Vertices[v].Stok) + 1]++;
        for (size_t k = 0; k < cells; k++) start[k + 1] += start[k];
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (int v = 0; v < m->nVertices; v++)
            if (used[(size_t)v] && finite(m->Vertices[v].Stok)) items[(size_t)fill[at(m->Vertices[v].Stok)]++] = v;
    }

    // visit(v) for every vertex of the cells that the box [a, b] meets.
    template <class F>
    void Visit(const CVector &a, const CVector &b, F visit) const {
        const int x0 = CellOf(a.x, 0), x1 = CellOf(b.x, 0), y0 = CellOf(a.y, 1), y1 = CellOf(b.y, 1),
                  z0 = CellOf(a.z, 2), z1 = CellOf(b.z, 2);
        for (int z = z0; z <= z1; z++)
            for (int y = y0; y <= y1; y++)
                for (int x = x0; x <= x1; x++) {
                    const size_t c = ((size_t)z * dims[1] + y) * dims[0] + x;
                    for (int k = start[c]; k < start[c + 1]; k++) visit(items[(size_t)k]);
                }
    }
};

// A copy of m whose face edges are split at the used vertices lying on
// them, each face with such points becoming a fan about its centroid. The
// cut leaves such T-junctions wherever a corner made on one face's edge is
// no corner of the face across it; left so, the quick re-merge traces them
// as loops of no area joined to the outline and fans across them, and the
// fold test then drops the overlapping triangles: holes in the surface. A
// vertex lies on an edge when it is farther than SMALLF from both ends, the
// sliver test finds it between them and it lies within SMALLF of the edge's
// line: the sliver test alone passes points up to len * sqrt(2 * SMALLF)
// off the line, and a fan through such a point bends the face into thin
// triangles that the sliver removal later drops, opening a crack. The copy
// carries m's settings as a weld of m would (and takes its text).
CObject3D *SplitEdgesAtVertices(CObject3D *m) {
    const int nv = m->nVertices;
    const std::vector<uint8_t> used = UsedVertices(m);
    EdgePointGrid grid;
    grid.Make(m, used);
    const float limit = 1.0f - SMALLF;
    // The points strictly inside edge (a, b), in order from a to b; the same
    // for both faces of an edge.
    auto pointsOn = [&](int a, int b, std::vector<int> &out) {
        out.clear();
        const bool flip = b < a;
        if (flip) std::swap(a, b);
        const CVector A = m->Vertices[a].Stok, B = m->Vertices[b].Stok, d = B - A;
        const float len = d.Norme();
        if (!(len > 2.0f * SMALLF)) return;
        const CVector u = d * (1.0f / len);
        // The points the test passes lie within this of the edge's line;
        // the box searched keeps room for the rounding of its bounds.
        const float reach = len * std::sqrt(2.0f * SMALLF) + SMALLF;
        auto room = [reach](float p, float q) { return 2.0f * reach + 1e-6f * (std::fabs(p) + std::fabs(q)); };
        const CVector lo = MakeVector(std::min(A.x, B.x) - room(A.x, B.x), std::min(A.y, B.y) - room(A.y, B.y),
                                      std::min(A.z, B.z) - room(A.z, B.z));
        const CVector hi = MakeVector(std::max(A.x, B.x) + room(A.x, B.x), std::max(A.y, B.y) + room(A.y, B.y),
                                      std::max(A.z, B.z) + room(A.z, B.z));
        std::vector<std::pair<float, int>> on;
        grid.Visit(lo, hi, [&](int v) {
            if (v == a || v == b) return;
            const CVector P = m->Vertices[v].Stok, ap = P - A, pb = B - P;
            const float la = ap.Norme(), lb = pb.Norme();
            if (la > SMALLF && lb > SMALLF && (ap | u) > limit * la && (pb | u) > limit * lb &&
                (ap - u * (ap | u)).Norme() <= SMALLF)
                on.push_back({la, v});
        });
        std::sort(on.begin(), on.end());
        for (const auto &p : on) out.push_back(p.second);
        if (flip) std::reverse(out.begin(), out.end());
    };
    std::vector<std::vector<int>> rings((size_t)m->nFaces);
    std::vector<int> on;
    int centres = 0, faces = 0;
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        const int c[3] = {F.i0, F.i1, F.i2};
        std::vector<int> &ring = rings[(size_t)f];
        const bool valid = std::all_of(c, c + 3, [nv](int i) { return i >= 0 && i < nv; });
        for (int k = 0; k < 3; k++) {
            ring.push_back(c[k]);
            if (!valid) continue;
            pointsOn(c[k], c[(k + 1) % 3], on);
            ring.insert(ring.end(), on.begin(), on.end());
        }
        if (ring.size() > 3) centres++;
        faces += ring.size() > 3 ? (int)ring.size() : 1;
    }
    CObject3D *r = new CObject3D;
    r->Init(nv + centres, faces);
    for (int v = 0; v < nv; v++) r->Vertices[v] = m->Vertices[v];
    int next = nv, k = 0;
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        const std::vector<int> &ring = rings[(size_t)f];
        auto put = [&](int a, int b, int c) {
            r->Faces[k] = F;
            r->Faces[k].Init(a, b, c);
            k++;
        };
        if (ring.size() == 3) {
            put(ring[0], ring[1], ring[2]);
            continue;
        }
        const CVertex &P0 = m->Vertices[F.i0], &P1 = m->Vertices[F.i1], &P2 = m->Vertices[F.i2];
        const float third = 1.0f / 3.0f;
        CVertex &g = r->Vertices[next];
        g = P0;
        g.Stok = (P0.Stok + P1.Stok + P2.Stok) * third;
        g.Calc = (P0.Calc + P1.Calc + P2.Calc) * third;
        g.Map = (P0.Map + P1.Map + P2.Map) * third;
        g.Map2 = (P0.Map2 + P1.Map2 + P2.Map2) * third;
        for (size_t q = 0; q < ring.size(); q++) put(next, ring[q], ring[(q + 1) % ring.size()]);
        next++;
    }
    r->SetFaces();
    r->CalculateNormals(-1);
    CarryOverAttributes(r, m);
    return r;
}

// The rank of each vertex by the edges that one face of m alone uses: 0
// none; 1 a corner of the curve where a half of a boolean meets the other
// half (two such edges); 2 more than two, where a small hole left by the
// clean-up touches that curve.
const uint8_t RIM_NONE = 0, RIM_CURVE = 1, RIM_JUNCTION = 2, RIM_RANKS = 3;
const int RIM_CURVE_EDGES = 2;

std::vector<uint8_t> RimVertices(const CObject3D *m) {
    const int nv = m->nVertices;
    std::vector<uint64_t> edges;
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        const int c[3] = {F.i0, F.i1, F.i2};
        for (int k = 0; k < 3; k++) {
            const int a = c[k], b = c[(k + 1) % 3];
            if (a < 0 || a >= nv || b < 0 || b >= nv) continue;
            edges.push_back((uint64_t)(uint32_t)std::min(a, b) << 32 | (uint32_t)std::max(a, b));
        }
    }
    std::sort(edges.begin(), edges.end());
    std::vector<int> open((size_t)nv, 0);
    for (size_t i = 0; i < edges.size();) {
        size_t j = i;
        while (j < edges.size() && edges[j] == edges[i]) j++;
        if (j - i == 1) {
            open[(size_t)(edges[i] >> 32)]++;
            open[(size_t)(edges[i] & 0xFFFFFFFFu)]++;
        }
        i = j;
    }
    std::vector<uint8_t> rim((size_t)nv, RIM_NONE);
    for (size_t v = 0; v < (size_t)nv; v++)
        if (open[v] > 0) rim[v] = open[v] > RIM_CURVE_EDGES ? RIM_JUNCTION : RIM_CURVE;
    return rim;
}

// Welds m in place as the quick re-merge's weld does (world positions
// closer than the square root of SMALLF, the same face tag, texture and
// lightmap coordinates within SMALLF2 squared), but takes the vertices in
// the order of their world positions (x, then y, then z) and over the whole
// mesh: each becomes a copy of the first vertex before it, itself kept,
// that it matches. The two halves of a boolean share the corners of the
// curve where they meet; taken by index and cell, as that weld takes them,
// a short edge of the curve is welded in one half and kept in the other,
// which opens a crack between them. The corners of the curve are taken
// first and move only onto one another, so that both halves weld them
// alike; a vertex off the curve, which the other half does not have, moves
// onto a corner it matches, never a corner onto it, which would part the
// two halves' curves. A corner where a small hole meets the curve is taken
// before the other corners of the curve: were a corner of the hole taken
// first, the corners of the curve would move onto it, off the curve, and
// open a crack as long as the edge the curve runs along. Afterwards that
// weld finds nothing more to join.
void WeldInWorldOrder(CObject3D *m) {
    const int nv = m->nVertices;
    m->Calculate();
    const std::vector<uint8_t> used = UsedVertices(m);
    std::vector<int16_t> tag((size_t)nv, 0);
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        for (int c : {F.i0, F.i1, F.i2})
            if (c >= 0 && c < nv) tag[(size_t)c] = (int16_t)(uint16_t)(F.Tag & 0xFFFF);
    }
    const std::vector<uint8_t> rim = RimVertices(m);
    std::vector<int> order;
    for (int v = 0; v < nv; v++)
        if (used[(size_t)v]) order.push_back(v);
    auto at = [m](int v) -> const CVector & { return m->Vertices[v].Calc; };
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (rim[(size_t)a] != rim[(size_t)b]) return rim[(size_t)a] > rim[(size_t)b];
        const CVector &p = at(a), &q = at(b);
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
        if (p.z != q.z) return p.z < q.z;
        return a < b;
    });
    const float reach = std::sqrt(SMALLF);
    auto matches = [&](int v, int t) {
        const CVertex &a = m->Vertices[v], &b = m->Vertices[t];
        const CVector d = a.Calc - b.Calc;
        const CVector2 dm = a.Map - b.Map, dl = a.Map2 - b.Map2;
        return tag[(size_t)v] == tag[(size_t)t] && (d | d) < SMALLF && dm.x * dm.x + dm.y * dm.y < SMALLF2 &&
               dl.x * dl.x + dl.y * dl.y < SMALLF2;
    };
    std::vector<int> kept[RIM_RANKS];  // by rank, highest first; each in the order taken, so by x
    for (int v : order) {
        const float lo = at(v).x - reach;
        int to = -1;
        for (const std::vector<int> &list : kept) {
            auto it = std::lower_bound(list.begin(), list.end(), lo, [&](int t, float value) { return at(t).x < value; });
            for (; it != list.end() && to < 0; ++it)
                if (matches(v, *it)) to = *it;
        }
        if (to < 0) kept[RIM_JUNCTION - rim[(size_t)v]].push_back(v);
        else m->Vertices[v] = m->Vertices[to];
    }
}

}  // namespace

namespace {

// The stages of the clean-up, in order. Each makes a new mesh from its
// input and leaves the input to the caller.
CObject3D *WeldStage(CObject3D *m) { return ConvertLinear(m, SMALLF, SMALLF2); }
CObject3D *MergeStage(CObject3D *m) { return Optimize(m); }
// Welded by connected group: each face's group number is its tag.
CObject3D *GroupWeldStage(CObject3D *m) {
    for (int f = 0; f < m->nFaces; f++) m->Faces[f].Tag = m->Faces[f].nL;
    return ConvertLinearTag(m, SMALLF, SMALLF2);
}
CObject3D *WorldOrderStage(CObject3D *m) {
    CObject3D *r = m->Duplicate2();
    WeldInWorldOrder(r);
    return r;
}
using CleanStage = CObject3D *(*)(CObject3D *);
const CleanStage CLEAN_STAGES[] = {SplitEdgesAtVertices, WeldStage, MergeStage, GroupWeldStage,
                                   WorldOrderStage,      Degen,     MergeStage, GroupWeldStage};

// The loops the two cleaned halves (ra, rb) of a boolean of closed operands
// leave open between them: each half is cleaned apart, so a weld, re-merge
// or sliver removal that moves a corner of the curve where they meet in
// one half and not in the other parts them there, and the two cuts place
// the corners of that curve apart by rounding. The open loops of the
// cleaned halves are closed; where that leaves any open, the clean-up runs
// again on both raw results stage by stage, a stage's change to a half
// kept only where it opens no more edges of the two together than its
// input, and the loops left are closed. The halves with fewer open edges
// replace ra and rb.
void KeepClosedTogether(CObject3D *rawA, CObject3D *rawB, CObject3D *&ra, CObject3D *&rb) {
    if (!ra || !rb || OpenEdgeCount({ra, rb}) == 0) return;
    const float reach = std::sqrt(SMALLF);
    std::vector<CObject3D *> cleaned = {ra, rb};
    int open = CloseOpenLoops(cleaned, reach);
    ra = cleaned[0];
    rb = cleaned[1];
    if (open == 0 || !rawA || !rawB) return;
    CObject3D *cur[2] = {rawA->Duplicate2(), rawB->Duplicate2()};
    CleanObj(cur[0]);
    CleanObj(cur[1]);
    int staged = OpenEdgeCount({cur[0], cur[1]});
    for (CleanStage stage : CLEAN_STAGES) {
        CObject3D *next[2];
        for (int h = 0; h < 2; h++) {
            CObject3D *in = cur[h]->Duplicate2();
            next[h] = stage(in);
            FreeMesh(in);
        }
        const int both = OpenEdgeCount({next[0], next[1]});
        bool keep[2] = {both <= staged, both <= staged};
        if (keep[0]) {
            staged = both;
        } else {
            const int alone[2] = {OpenEdgeCount({next[0], cur[1]}), OpenEdgeCount({cur[0], next[1]})};
            const int h = alone[1] < alone[0] ? 1 : 0;
            if (alone[h] <= staged) {
                keep[h] = true;
                staged = alone[h];
            }
        }
        for (int h = 0; h < 2; h++) {
            if (keep[h]) std::swap(cur[h], next[h]);
            FreeMesh(next[h]);
        }
    }
    std::vector<CObject3D *> halves = {cur[0], cur[1]};
    staged = CloseOpenLoops(halves, reach);
    CleanObj(halves[0]);
    CleanObj(halves[1]);
    if (staged < open) {
        std::swap(ra, halves[0]);
        std::swap(rb, halves[1]);
    }
    FreeMesh(halves[0]);
    FreeMesh(halves[1]);
}

}  // namespace

CObject3D *PostBool(CObject3D *m) {
    if (!m) return nullptr;
    CleanObj(m);
    CObject3D *cur = m;
    for (CleanStage stage : CLEAN_STAGES) {
        CObject3D *next = stage(cur);
        if (cur != m) FreeMesh(cur);
        cur = next;
    }
    CleanObj(cur);
    return cur;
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
