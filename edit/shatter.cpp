/*
 * Breaks a mesh into at most 2048 pieces by cutting each piece in two, round after round, inside
 * the unit box of the placed root. The pieces form a binary tree kept in an array, so ShatterMesh
 * finds a level and its children by arithmetic and no two jobs share an output slot. SplitObject
 * does the cutting, called directly in the first two rounds and through RunJob later. Fragment
 * then takes the last level back out of the box as separate meshes, and the tree is freed. The box
 * also stays in globals that PostBoolCPS reads, so that function depends on an earlier shattering.
 */
#include "edit/shatter.h"

#include "edit/plane_split.h"
#include "mesh/cut_cleanup.h"
#include "mesh/object3d.h"
#include "mesh/open_edges.h"
#include "mesh/triangulation.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

int SimiliVoronoiIterations = 3;
int SimiliVoronoiPatch = -1;
int SimiliVoronoiPatchBroke = -1;
std::atomic<int> SIMILI{1};
int BrokenNBTH = -1;
pthread_t BrokenTH[BROKEN_MAX_WORKERS];
std::atomic<uint8_t> Broken_EXIT[BROKEN_MAX_WORKERS];
BrokenJobSlot pws[BROKEN_MAX_WORKERS];
CVector CPSmini = {0.0f, 0.0f, 0.0f}, CPSmaxi = {0.0f, 0.0f, 0.0f}, CPSmedi = {0.0f, 0.0f, 0.0f};

namespace {

// Indexed by (G + m) % 10, where G counts the tree slots of the earlier rounds. The choice depends
// on a piece's place in the tree, not on the thread that cuts it, so the same mesh gets the same
// angles on each run.
const float kAngles[10] = {0, 67, 25, 45, 33, 14, 77, 29, 56, 89};

// The box of the last shattering as a UnitBox.
UnitBox LastBox() {
    UnitBox b;
    b.mini = CPSmini;
    b.maxi = CPSmaxi;
    b.centre = CPSmedi;
    b.extent = CPSmaxi - CPSmini;
    // An axis on which the root was flat has extent 0 and gets 1 instead. The negated test also
    // catches a NaN, which a plain <= 0 would let through.
    for (float *e : {&b.extent.x, &b.extent.y, &b.extent.z})
        if (!(*e > 0.0f)) *e = 1.0f;
    return b;
}

// One job of a slot: the cut, and the clean-up of the last round.
void RunJob(BrokenJobSlot &s, int i, bool post) {
    CObject3D *piece = s.pieces[i];
    // The face search and the cut must be given the same three angles, since the face found here
    // is the one SplitObject is told to use.
    const int face = GetLargerFace(piece, s.angleX[i], s.angleY[i], s.angleZ[i], 1.0f);
    SplitObject(piece, face, 1.0f, s.angleX[i], s.angleY[i], s.angleZ[i], s.front[i], s.back[i]);
    if (!post) return;
    // The outputs are replaced in place, so the tree slot ends up holding the cleaned mesh and the
    // raw one is freed. A side left null by the cut stays null.
    for (CObject3D **out : {s.front[i], s.back[i]}) {
        if (!*out) continue;
        CObject3D *clean = PostBoolCP(*out);
        FreeMesh(*out);
        *out = clean;
    }
}

// The jobs of a slot done where they are (a pool without workers).
void RunSlotHere(BrokenJobSlot &s) {
    const bool post = s.post.load(std::memory_order_relaxed) != 0;
    for (int i = 0; i < s.jobs.load(std::memory_order_relaxed); i++) RunJob(s, i, post);
    // Back to 0 so that the next piece is written at index 0; otherwise the slot would grow past
    // its arrays.
    s.jobs.store(0, std::memory_order_relaxed);
}

// Fragment from a final piece: out of the unit box, centred.
CObject3D *Fragment(CObject3D *piece, const UnitBox &box) {
    // Works on a copy, because the piece belongs to the tree and is freed with it. The placed
    // positions (Calc) become the new rest positions (Stok), so position and rotation must then be
    // zeroed or they would be applied twice. Normals are recomputed last, since leaving the box
    // stretches the axes unequally.
    CObject3D *F = piece->Duplicate2();
    F->Calculate();
    for (int v = 0; v < F->nVertices; v++) F->Vertices[v].Stok = box.Reverse(F->Vertices[v].Calc);
    F->Coo.Init(0.0f, 0.0f, 0.0f);
    F->Rot.Init(0.0f, 0.0f, 0.0f);
    F->Coo = F->Centered();
    F->CalculateNormals(-1);
    return F;
}

// The fragments of a closed solid are closed where they are placed: the
// cap and the cut part of each piece are made apart and may leave a thin
// gap where they meet.
void CloseFragment(CObject3D *&fragment, bool closed) {
    if (closed) CloseOpenLoops(fragment, std::sqrt(SMALLF));
}

}  // namespace

// Polls its own slot until the run flag drops. The flag is read only between batches, so a batch
// once begun is finished.
void *ThreadBroken(void *arg) {
    BrokenJobSlot &s = *static_cast<BrokenJobSlot *>(arg);
    while (SIMILI.load(std::memory_order_acquire) != 0) {
        if (s.busy.load(std::memory_order_acquire) == 0) {
            usleep(1);
            continue;
        }
        const bool post = s.post.load(std::memory_order_relaxed) != 0;
        for (int i = 0; i < s.jobs.load(std::memory_order_relaxed); i++) RunJob(s, i, post);
        // The job count drops before the busy flag, so whoever sees the slot free also sees it
        // empty and fills it from index 0. The release makes the pieces just written visible to
        // the thread that reads the 0.
        s.jobs.store(0, std::memory_order_release);
        s.busy.store(0, std::memory_order_release);
    }
    Broken_EXIT[s.index].store(1, std::memory_order_release);
    return nullptr;
}

int busy_broken() {
    for (int k = 0; k < BrokenNBTH && k < BROKEN_MAX_WORKERS; k++)
        if (pws[k].busy.load(std::memory_order_acquire) == 0) return k;
    return -1;
}

bool working_broken() {
    for (int k = 0; k < BrokenNBTH && k < BROKEN_MAX_WORKERS; k++)
        if (pws[k].jobs.load(std::memory_order_acquire) != 0) return true;
    return false;
}

// Leaves the given piece untouched and works through two temporary meshes, both freed here. Layer
// and Group are copied by hand onto the result, and its placement is baked into the vertices
// before they are mapped into the box.
CObject3D *PostBoolCPS(CObject3D *piece) {
    if (!piece) return nullptr;
    const UnitBox box = LastBox();
    CObject3D *C = piece->Duplicate2();
    C->Calculate();
    for (int v = 0; v < C->nVertices; v++) C->Vertices[v].Stok = box.Reverse(C->Vertices[v].Calc);
    C->Coo.Init(0.0f, 0.0f, 0.0f);
    C->Rot.Init(0.0f, 0.0f, 0.0f);
    C->Coo = C->Centered();
    CObject3D *O = OptimizeCP(C);
    for (int f = 0; f < O->nFaces; f++) {
        // The weld goes by Tag, so vertices are merged according to the lightmap number of their
        // faces. Tag2 and Map2 are cleared first so that old values play no part in it.
        O->Faces[f].Tag = O->Faces[f].nL;
        O->Faces[f].Tag2 = 0;
    }
    for (int v = 0; v < O->nVertices; v++) O->Vertices[v].Map2.Init(0.0f, 0.0f);
    CObject3D *R = ConvertLinearTag(O, SMALLF, SMALLF2);
    FreeMesh(O);
    FreeMesh(C);
    R->Layer = piece->Layer;
    R->Group = piece->Group;
    ApplyPlacement(R);
    box.MapForward(R);
    return R;
}

bool ShatterMesh(CObject3D *root, int iterations, CObject3D *patch, std::vector<CObject3D *> *out) {
    if (!root || !out) return false;
    if (patch && patch->nFaces <= 0) return false;
    if (iterations > BROKEN_MAX_ITERATIONS) iterations = BROKEN_MAX_ITERATIONS;

    if (BrokenNBTH < 0) BrokenNBTH = getNumCores();
    if (BrokenNBTH < 1) BrokenNBTH = 1;
    if (BrokenNBTH > BROKEN_MAX_WORKERS) BrokenNBTH = BROKEN_MAX_WORKERS;
    // Held in a local so that the size stays the same for the whole call, whatever happens to the
    // global.
    const int poolSize = BrokenNBTH;
    count_number_of_triangularisation.store(0);

    // Judged on the root before any cut: a mesh with open edges keeps its holes, and only
    // fragments of a closed one are sealed at the end.
    const bool closed = OpenEdgeCount({root}) == 0;
    std::vector<CObject3D *> tree(BROKEN_TREE_SLOTS, nullptr);
    tree[0] = root->Duplicate2();
    ApplyPlacement(tree[0]);
    UnitBox box;
    box.Find(tree[0]);
    CPSmini = box.mini;
    CPSmaxi = box.maxi;
    CPSmedi = box.centre;
    box.MapForward(tree[0]);

    // Must be set before any worker is created, or a new thread would see 0 from an earlier call
    // and leave at once.
    SIMILI.store(1, std::memory_order_release);
    float I = 67, J = 25;
    int G = 0;
    int started = 0;     // workers running
    bool pool = false;   // the pool was started by this call

    for (int H = 0; H <= iterations; H++) {
        // Level H fills n slots from first, and the children of piece m go to next + 2m and next +
        // 2m + 1. For H = 2, n = 4, first = 3 and next = 7, so piece 1 in slot 4 is cut into slots
        // 9 and 10.
        const int n = 1 << H, first = n - 1, next = 2 * n - 1;
        const bool last = H == iterations;
        // An even share, kept within 1 and the slot's array size. With 8 workers, 4 pieces give 0,
        // raised to 1, and 1024 pieces give 128; with 4 workers 1024 pieces give 256, cut to 128.
        int perWorker = n / poolSize;
        if (perWorker < 1) perWorker = 1;
        if (perWorker > BROKEN_MAX_JOBS) perWorker = BROKEN_MAX_JOBS;

        if (H < 2) {
            for (int m = 0; m < n; m++) {
                CObject3D *piece = tree[(size_t)(first + m)];
                if (!piece) continue;
                const float N = kAngles[(G + m) % 10];
                CObject3D **front = &tree[(size_t)(next + 2 * m)], **back = &tree[(size_t)(next + 2 * m + 1)];
                if (piece->nFaces <= BROKEN_MAIN_FACE_LIMIT) {
                    const int face = GetLargerFace(piece, I, J, N, 1.0f);
                    SplitObject(piece, face, 1.0f, I, J, N, front, back);
                } else {
                    // Too large to cut on this thread: it goes on whole.
                    *front = piece->Duplicate2();
                }
                // The three angles slide along by one for each piece cut: round 0 uses 67, 25, 0
                // and the first piece of round 1 uses 25, 0, 67. An empty slot does not move them.
                I = J;
                J = N;
            }
        } else {
            for (int k = 0; k < poolSize; k++) pws[k].post.store(last ? 1 : 0, std::memory_order_relaxed);
            for (int m = 0; m < n; m++) {
                CObject3D *piece = tree[(size_t)(first + m)];
                if (!piece) continue;
                const float N = kAngles[(G + m) % 10];
                int k = -1;
                if (started > 0) {
                    for (;;) {
                        // Takes the lowest free slot. A part-filled slot still counts as free and
                        // is usually chosen again, but a lower one that finishes meanwhile takes
                        // over, so several slots can be part-filled at the end of a round.
                        for (int s = 0; s < started && k < 0; s++)
                            if (pws[s].busy.load(std::memory_order_acquire) == 0) k = s;
                        if (k >= 0) break;
                        usleep(1);
                    }
                } else {
                    k = 0;  // no worker: the slot is run here when full
                }
                BrokenJobSlot &s = pws[k];
                const int j = s.jobs.load(std::memory_order_relaxed);
                s.pieces[j] = piece;
                s.angleX[j] = I;
                s.angleY[j] = J;
                s.angleZ[j] = N;
                s.front[j] = &tree[(size_t)(next + 2 * m)];
                s.back[j] = &tree[(size_t)(next + 2 * m + 1)];
                s.jobs.store(j + 1, std::memory_order_relaxed);
                if (j + 1 >= perWorker) {
                    if (started > 0) s.busy.store(1, std::memory_order_release);
                    else RunSlotHere(s);
                }
                I = J;
                J = N;
            }
            // Hands over the part-filled slots, which would otherwise wait forever. A worker that
            // finishes between the two tests gets an empty batch, which it just clears.
            if (started > 0) {
                for (int s = 0; s < started; s++)
                    if (pws[s].jobs.load(std::memory_order_relaxed) > 0 &&
                        pws[s].busy.load(std::memory_order_acquire) == 0)
                        pws[s].busy.store(1, std::memory_order_release);
                for (;;) {
                    bool pending = false;
                    // The acquire pairs with the worker's release of its job count, so the next
                    // round sees the finished pieces.
                    for (int s = 0; s < started && !pending; s++)
                        pending = pws[s].jobs.load(std::memory_order_acquire) != 0;
                    if (!pending) break;
                    usleep(1);
                }
            } else if (pws[0].jobs.load(std::memory_order_relaxed) > 0) {
                RunSlotHere(pws[0]);
            }
        }
        G = (G + n) % 10;

        if (H == 1) {
            // The pool: one worker per slot; a worker that cannot be made
            // ends the pool there (none at all: the calling thread cuts).
            pool = true;
            for (int k = 0; k < poolSize; k++) {
                Broken_EXIT[k].store(0, std::memory_order_relaxed);
                pws[k].index = k;
                pws[k].jobs.store(0, std::memory_order_relaxed);
                pws[k].post.store(0, std::memory_order_relaxed);
                pws[k].busy.store(0, std::memory_order_relaxed);
            }
            for (int k = 0; k < poolSize; k++) {
                // Stopping at the first failure keeps the running workers in slots 0 to started -
                // 1, the range that the loops above and below go through.
                if (pthread_create(&BrokenTH[k], nullptr, ThreadBroken, &pws[k]) != 0) break;
                started++;
            }
        }
    }

    SIMILI.store(0, std::memory_order_release);
    if (pool && started > 0) {
        for (;;) {
            int exited = 0;
            for (int k = 0; k < started; k++) exited += Broken_EXIT[k].load(std::memory_order_acquire);
            if (exited >= started) break;
            usleep(1);
        }
        // Every worker has set its exit flag; one that cannot be joined is
        // left to end by itself.
        for (int k = 0; k < started; k++)
            if (pthread_join(BrokenTH[k], nullptr) != 0) pthread_detach(BrokenTH[k]);
    }

    // Fragments: the last level's pieces.
    const int L = iterations < 0 ? 0 : iterations + 1;
    // For iterations = 3, K = 16 and the pieces are slots 15 to 30. With a negative value K = 1
    // and first = 0, which is the uncut copy of the root.
    const int K = 1 << L, first = K - 1;
    if (!patch) {
        for (int m = 0; m < K; m++)
            if (CObject3D *piece = tree[(size_t)(first + m)]) {
                CObject3D *frag = Fragment(piece, box);
                CloseFragment(frag, closed);
                out->push_back(frag);
            }
    } else {
        CObject3D *S = patch->Duplicate2();
        while (S->nFaces > 0 && S->nFaces < K) {
            CObject3D *t = S->Tesselate2();
            FreeMesh(S);
            S = t;
        }
        for (int f = 0; f < S->nFaces; f++) S->Faces[f].Tag = 0;
        S->Calculate();
        for (int m = 0; m < K; m++) {
            // Spreads the fragments over the face list: with 100 faces and K = 16, m = 1 starts at
            // face 6 and m = 15 at 92. The product is taken in 64 bits because it can outgrow an
            // int on a large patch.
            const int start = (int)((int64_t)m * (S->nFaces - 1) / K);
            int chosen = -1;
            for (int f = start; f < S->nFaces && chosen < 0; f++)
                if (S->Faces[f].Tag == 0) chosen = f;
            for (int f = 0; f < start && chosen < 0; f++)
                if (S->Faces[f].Tag == 0) chosen = f;
            if (chosen < 0) chosen = start;
            // Marked before the test for an empty slot, so a missing piece still uses up its face
            // and the others keep their places.
            S->Faces[chosen].Tag = 1;
            CObject3D *piece = tree[(size_t)(first + m)];
            if (!piece) continue;
            const CFace &F = S->Faces[chosen];
            const CVector p = (S->Vertices[F.i0].Calc + S->Vertices[F.i1].Calc + S->Vertices[F.i2].Calc) * (1.0f / 3.0f);
            CObject3D *frag = Fragment(piece, box);
            frag->Coo = p;
            CloseFragment(frag, closed);
            out->push_back(frag);
        }
        FreeMesh(S);
    }
    // Frees the pieces of all levels; the fragments handed out are copies and stay valid.
    for (CObject3D *&m : tree) FreeMesh(m);
    return true;
}
