#include "edit/placement_generators.h"

#include "core/random_table.h"
#include "edit/edit_objects.h"
#include "edit/edit_state.h"
#include "mesh/object3d.h"
#include "mesh/procedural_mesh.h"
#include "mesh/shaping_path.h"
#include "scene/frame_state.h"
#include "scene/wox.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

int BANK_OBJ_NUMBER = 0;
int POPULATED_scale = 66;
int POPULATED_numbers = 8;
int POPULATED_density = 10;
int POPULATED_seed = 0;
int FRACTAL_DEPTH = 3;
int FRACTAL_NUMBERS = 10;
int FRACTAL_PERCENT = 66;
int FRACTAL_SEED = 0;
int PGEdit[PGEDIT_SETTINGS];

namespace {

const int kTableSize = 65536;

// The bank object of a slot, null for a slot outside 0 .. 3 or empty.
CObject3D *BankOf(int slot) {
    if (slot < 0 || slot >= EDIT_BANK_OBJECTS) return nullptr;
    return Bank_Object[slot];
}

// Drops n values of the table: the cursor wraps, so n and n mod the table
// size land at the same place.
void DropDraws(int n) {
    if (n <= 0) return;
    for (int i = n % kTableSize; i > 0; i--) staticrandom();
}

// A copy of the bank object ready for placing: texture numbers, tags and
// vertex flags cleared, named, turned and placed.
CObject3D *PlacedCopy(CObject3D *bank, const char *name, CVector rot, CVector pos) {
    CObject3D *c = bank->Duplicate2();
    c->SetRefTexture();
    snprintf(c->Name, sizeof(c->Name), "%s", name);
    c->Rot = rot;
    c->Coo = pos;
    return c;
}

// Appends a generated copy to the world table: the scene's current group,
// made current, the editor zoom at 10. False when the table was full (the
// copy is released).
bool AppendCopy(CObject3D *c) {
    WOX *s = &Scene;
    c->Group = s->SceneID;
    c->Modified = 1;
    const int i = EditAppendWorld(s, c);
    if (i < 0) return false;
    EditMakeCurrent(s, i);
    s->CameraZoom = 10.0f;
    return true;
}

bool WorldFull() { return !EditTableHasRoom(&Scene, false); }

// World positions and the box of the world positions (started at +-10,000)
// of the object; its position is the base point in placement mode 0.
CVector BasePointOf(CObject3D *o) {
    o->Calculate();
    float lo[3] = {10000.0f, 10000.0f, 10000.0f}, hi[3] = {-10000.0f, -10000.0f, -10000.0f};
    for (int i = 0; i < o->nVertices; i++) {
        const CVector &p = o->Vertices[i].Calc;
        const float v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; a++) {
            if (v[a] < lo[a]) lo[a] = v[a];
            if (v[a] > hi[a]) hi[a] = v[a];
        }
    }
    for (int a = 0; a < 3; a++) {
        o->Box[2 * a] = lo[a];
        o->Box[2 * a + 1] = hi[a];
    }
    if (PGEdit[PGEDIT_PLACEMENT] == 0) return o->Coo;
    return MakeVector(0.0f, 0.0f, 0.0f);
}

CVector Origin() { return MakeVector(0.0f, 0.0f, 0.0f); }

CVector Point(int i) { return SHAPING[i]; }

float Length(const CVector &v) { return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z); }

// Table values a node at `depth` draws with its whole subtree: 3 for its
// turn and 2 per child, for every node of the levels depth .. D - 1 of a
// tree of K children per node, modulo the table size (the cursor wraps).
int SubtreeDraws(int depth, int children) {
    // Nodes of m levels: 1 + K + K^2 + ... + K^(m - 1), by halving m:
    // S(2h) = S(h) (1 + K^h), S(h + 1) = 1 + K S(h).
    const long long m = (long long)FRACTAL_DEPTH - depth;
    if (m <= 0) return 0;
    const unsigned long long K = (unsigned)children, mask = kTableSize - 1;
    unsigned long long S = 0, P = 1;  // S(h) and K^h for the prefix h of m's bits
    for (int bit = 62; bit >= 0; bit--) {
        S = (S * ((1 + P) & mask)) & mask;
        P = (P * P) & mask;
        if ((m >> bit) & 1) {
            S = (1 + K * S) & mask;
            P = (P * K) & mask;
        }
    }
    return (int)((S * (3 + 2 * K)) & mask);
}

// One fractal node and its subtree. `budget` counts the nodes that may
// still be made: the nodes come in pre-order, the order ObjectsFractal
// places them, and once the world table can take no more the rest of the
// tree is not made (a tree of 128 children per node soon outgrows memory);
// the cursor still moves past every value the whole tree draws, so the
// generators that follow place as they would after the whole tree.
int fractal_budget = 0;

node *Fractal(int depth, CVector position, float size, float reach) {
    if (depth >= FRACTAL_DEPTH) return nullptr;
    const int children = FRACTAL_NUMBERS < 0 ? 0 : FRACTAL_NUMBERS > FRACTAL_MAX_CHILDREN ? FRACTAL_MAX_CHILDREN : FRACTAL_NUMBERS;
    if (fractal_budget <= 0) {
        pos_RAND = (pos_RAND + SubtreeDraws(depth, children)) & (kTableSize - 1);
        return nullptr;
    }
    fractal_budget--;
    node *n = new node();
    n->size = size;
    n->position = position;
    for (node *&c : n->child) c = nullptr;
    const float a = (float)(staticrandom() % 360), b = (float)(staticrandom() % 360), c = (float)(staticrandom() % 360);
    n->rotation = MakeVector(a, b, c);
    for (int k = 0; k < children; k++) {
        const float R = (FRACTAL_PERCENT * reach + 1.0f) * size;
        const float theta = (float)(staticrandom() % 360) * 0.017453292f;
        const float phi = (float)(staticrandom() % 360) * 0.017453292f;
        CVector p = position + MakeVector(R * cosf(theta) * sinf(phi), R * sinf(phi) * sinf(theta), R * cosf(phi));
        n->child[k] = Fractal(depth + 1, p, FRACTAL_PERCENT * (0.01f * size), reach);
    }
    return n;
}

int RoomLeft() { return EDIT_MAX_OBJECTS - (Scene.nbObjects < 0 ? 0 : Scene.nbObjects); }

}  // namespace

// --- Base point ----------------------------------------------------------------

CVector ProcessGenerateParametersWorld() {
    WOX *s = &Scene;
    const int c = s->firstSelectedWorldObject;
    if (s->nbObjects <= 0 || c < 0 || c >= s->nbObjects || TOGGLE_ADDED != 0) return Origin();
    CObject3D *o = EditObject(s, false, c);
    return o ? BasePointOf(o) : Origin();
}

CVector ProcessGenerateParametersAdded() {
    WOX *s = &Scene;
    const int c = s->firstSelectedWorldObject;
    if (s->nbAddedObjects <= 0 || c < 0 || c >= s->nbAddedObjects || TOGGLE_ADDED != 1) return Origin();
    CObject3D *o = EditObject(s, true, c);
    return o ? BasePointOf(o) : Origin();
}

CVector ProcessGenerateParameters() {
    return TOGGLE_ADDED ? ProcessGenerateParametersAdded() : ProcessGenerateParametersWorld();
}

CVector ProcessGenerateParametersSWorld() {
    CObject3D *o = EditObject(&Scene, false, Scene.firstSelectedWorldObject);
    return o ? BasePointOf(o) : Origin();
}

CVector ProcessGenerateParametersSAdded() {
    CObject3D *o = EditObject(&Scene, true, Scene.firstSelectedWorldObject);
    return o ? BasePointOf(o) : Origin();
}

CVector ProcessGenerateParametersS() {
    return TOGGLE_ADDED ? ProcessGenerateParametersSAdded() : ProcessGenerateParametersSWorld();
}

// --- GRID -----------------------------------------------------------------------

void GRID(int nx, int ny, int nz, int gap) {
    CObject3D *B = BankOf(BANK_OBJ_NUMBER);
    if (!B || nx < 0 || ny < 0 || nz < 0) return;
    CVector lo, hi;
    B->RestExtent(lo, hi, 100000.0f);
    const CVector extent = B->nVertices > 0 ? hi - lo : Origin();
    const CVector base = ProcessGenerateParameters();
    const float g = ((float)gap + 100.0f) * 0.01f;
    const CVector step = MakeVector(extent.x * g, extent.y * g, extent.z * g);
    for (long long i = -nx; i <= nx; i++)
        for (long long j = -ny; j <= ny; j++)
            for (long long k = -nz; k <= nz; k++) {
                if (WorldFull()) return;
                CVector p = base + MakeVector((float)i * step.x, (float)j * step.y, (float)k * step.z);
                CObject3D *c = PlacedCopy(B, "GRID", Origin(), p);
                if (c->Env != 666 && c->Env != 667) c->Env = 0;
                if (!AppendCopy(c)) return;
            }
}

// --- POPULATED ------------------------------------------------------------------

namespace {

// Table values the shuffle of T points draws, T x T x (T - 1) / 2, modulo
// the table size, for any T = N^3 (the product is taken modulo 2^17 before
// the halving).
int ShuffleDraws(long long N) {
    const unsigned long long mod2 = 2ULL * kTableSize;
    const unsigned long long n = (unsigned long long)N % mod2;
    const unsigned long long T = n * n % mod2 * n % mod2;
    const unsigned long long p = T * T % mod2 * ((T + mod2 - 1) % mod2) % mod2;
    return (int)(p / 2);
}

// Shuffles the point indexes: `passes` passes, each taking every pair of
// points a < b in order with one table value from the cursor, swapping them
// when the value modulo 1000 is above 500. Within a pass point a's index
// travels through the swaps of its row, and the row's swaps are read as
// set bits of the table's values, 64 at a time.
void Shuffle(std::vector<int> &order, int passes) {
    static uint64_t bits[kTableSize / 64 + 1];
    static bool ready = false;
    if (!ready) {
        for (int i = 0; i < kTableSize; i++)
            if (FILE_RAND[i] % 1000 > 500) bits[i / 64] |= 1ULL << (i % 64);
        bits[kTableSize / 64] = bits[0];  // a window read across the end wraps
        ready = true;
    }
    // The 64 swap bits of the values from table position p on.
    auto window = [](int p) {
        const int w = p >> 6, sh = p & 63;
        return sh ? (bits[w] >> sh) | (bits[w + 1] << (64 - sh)) : bits[w];
    };
    const int T = (int)order.size();
    int *ord = order.data();
    int pos = pos_RAND & (kTableSize - 1);
    for (int pass = 0; pass < passes; pass++)
        for (int a = 0; a < T; a++) {
            int x = ord[a];
            for (int b = a + 1; b < T; b += 64) {
                const int len = T - b < 64 ? T - b : 64;
                uint64_t w = window(pos);
                if (len < 64) w &= (1ULL << len) - 1;
                while (w) {
                    const int k = b + __builtin_ctzll(w);
                    const int t = ord[k];
                    ord[k] = x;
                    x = t;
                    w &= w - 1;
                }
                pos = (pos + len) & (kTableSize - 1);
            }
            ord[a] = x;
        }
    pos_RAND = pos;
}

}  // namespace

void POPULATED() {
    CObject3D *B = BankOf(BANK_OBJ_NUMBER);
    if (!B) return;
    DropDraws(POPULATED_seed);
    const CVector base = ProcessGenerateParameters();
    long long N = POPULATED_numbers < 0 ? 0 : POPULATED_numbers;
    const int density = POPULATED_density < 0 ? 0 : POPULATED_density > 100 ? 100 : POPULATED_density;
    // T x density below 100 (T is at least 125 from 5 points a side), or a
    // full table: nothing is placed, and the cursor only moves past the
    // shuffle's draws (any lattice: they are counted modulo the table).
    const bool places = density > 0 && (N >= 5 || N * N * N * density >= 100);
    if (!places || WorldFull() || N > POPULATED_MAX_NUMBERS) {
        pos_RAND = (pos_RAND + ShuffleDraws(N)) & (kTableSize - 1);
        return;
    }
    const int n = (int)N, T = n * n * n;
    const int C = (int)((long long)T * density / 100);

    const float r = B->CalculateRadius() * 0.01f;
    const float sc = (float)(POPULATED_scale + 100);
    const float half = (float)n / 2.0f;
    std::vector<CVector> points;
    std::vector<int> order;
    try {
        points.resize((size_t)T);
        order.resize((size_t)T);
    } catch (const std::bad_alloc &) {
        pos_RAND = (pos_RAND + ShuffleDraws(N)) & (kTableSize - 1);
        return;
    }
    for (int k = 0; k < n; k++)
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                points[(size_t)(i + n * (j + n * k))] =
                    MakeVector(((float)i - half) * r * sc, ((float)j - half) * r * sc, ((float)k - half) * r * sc);

    for (int i = 0; i < T; i++) order[(size_t)i] = i;
    Shuffle(order, T);

    for (int j = 0; j < C; j++) {
        if (WorldFull()) return;
        CObject3D *c = B->Duplicate2();
        const int f = staticrandom();
        const float scale = 1.0f + (float)(f % 100) * 0.005f;
        for (int v = 0; v < c->nVertices; v++) c->Vertices[v].Stok *= scale;
        c->SetRefTexture();
        snprintf(c->Name, sizeof(c->Name), "POPULATED");
        const float a = (float)(staticrandom() % 360), b = (float)(staticrandom() % 360), d = (float)(staticrandom() % 360);
        c->Rot = MakeVector(a, b, d);
        c->Coo = points[(size_t)order[(size_t)j]] + base;
        if (!AppendCopy(c)) return;
    }
}

// --- FRACTALIZED ----------------------------------------------------------------

node *genere_fractal(int depth, CVector position, float size) {
    fractal_budget = RoomLeft();
    return Fractal(depth, position, size, 0.01f);
}

node *genere_fractal2(int depth, CVector position, float size) {
    fractal_budget = RoomLeft();
    return Fractal(depth, position, size, 0.02f);
}

void free_fractal(node *tree) {
    if (!tree) return;
    for (node *c : tree->child) free_fractal(c);
    delete tree;
}

void ObjectsFractal(node *tree, CObject3D *bank) {
    if (!tree || !bank) return;
    if (Scene.nbObjects > EDIT_MAX_OBJECTS - 1) return;
    CObject3D *c = bank->Duplicate2();
    const float r = c->CalculateRadius();
    if (!(r > 0.0f)) {
        EditReleaseObject(c);
        return;
    }
    for (int v = 0; v < c->nVertices; v++) c->Vertices[v].Stok /= r;
    CMatrix M, I;
    M.Id();
    M.Scaling(tree->size, tree->size, tree->size);
    I.Id();
    c->Apply(M, I);
    c->SetRefTexture();
    snprintf(c->Name, sizeof(c->Name), "FRACTAL");
    c->Rot = tree->rotation;
    c->Coo = tree->position;
    if (!AppendCopy(c)) return;
    for (node *k : tree->child)
        if (k) ObjectsFractal(k, bank);
}

void FRACTALIZED(int variant) {
    CObject3D *B = BankOf(BANK_OBJ_NUMBER);
    if (!B) return;
    DropDraws(FRACTAL_SEED);
    const CVector base = ProcessGenerateParameters();
    const float size = B->CalculateRadius();
    if (FRACTAL_DEPTH < 1 || !(size > 0.0f)) return;
    node *tree = variant ? genere_fractal2(0, base, size) : genere_fractal(0, base, size);
    ObjectsFractal(tree, B);
    free_fractal(tree);
}

// --- SHAPED ---------------------------------------------------------------------

int posShape(float *distance, float *start) {
    *start = 0.0f;
    const int n = SHAPING.Length;
    if (n < 2) return -1;
    for (int i = 0;; i++) {
        const float L = Length(Point((i + 1) % n) - Point(i));
        if (*start <= *distance && *distance < *start + L) return i;
        *start += L;
        if (i + 1 >= n - 1) return -1;
    }
}

void SHAPED(int axis, int gap) {
    CObject3D *B = BankOf(BANK_OBJ_NUMBER);
    if (!B) return;
    const int n = SHAPING.Length;
    if (n < 2) return;
    const float step = ((float)gap + 100.0f) * 0.01f * B->CalculateRadius();
    if (!(step > 0.0f)) return;
    float L = 0.0f;
    for (int i = 0; i + 1 < n; i++) L += Length(Point(i + 1) - Point(i));
    const double k = (double)L / (double)step;
    if (!(k >= 1.0) || k > 1e15) return;
    const long long K = (long long)k;
    const float lastLength = Length(Point(n - 1) - Point(n - 2));
    for (long long i = 0; i < K; i++) {
        if (WorldFull()) return;
        float d = (float)((double)i * (double)L / (double)K);
        float s = 0.0f;
        int l = posShape(&d, &s);
        if (l < 0) {
            // Rounding can put the last distances at the path's end, where
            // no segment holds them: they lie on the last segment.
            l = n - 2;
            s = L - lastLength;
        }
        const CVector A = Point(l), E = Point((l + 1) % n);
        const CVector dir = E - A;
        const CVector side = dir ^ MakeVector(0.0f, -1.0f, 0.0f);
        const float len = Length(dir);
        const CVector pos = len > 0.0f ? A + dir * ((d - s) / len) : A;
        CObject3D *c = PlacedCopy(B, "SHAPED", Origin(), pos);
        CMatrix M;
        M.Id();
        bool turn = true;
        if (axis == 1) {
            M.RotationDegre(90.0f, 0.0f, 0.0f);
            M.Orientation_y(Origin(), side);
        } else if (axis == 2) {
            M.RotationDegre(0.0f, 0.0f, 0.0f);
            M.Orientation_z(Origin(), side);
        } else if (axis == 3) {
            M.RotationDegre(180.0f, 0.0f, 0.0f);
            M.RotationDegre(0.0f, 180.0f, 0.0f);
            M.Orientation_x(Origin(), side);
        } else {
            turn = false;
        }
        if (turn) c->Apply(M, M);
        if (!AppendCopy(c)) return;
    }
}

// --- Procedural relief ----------------------------------------------------------

void ApplyProceduralMesh(int slot) {
    WOX *s = &Scene;
    const bool added = TOGGLE_ADDED != 0;
    CObject3D *o = EditObject(s, added, s->firstSelectedWorldObject);
    CObject3D *bank = BankOf(slot);
    if (!o || !bank) return;
    char hint[64];
    snprintf(hint, sizeof(hint), "PROCEDURAL MESH WITH BANK %d", slot + 1);
    TooltipMessage(hint);
    CObject3D *r = ProceduralMesh(o, bank);
    if (!r) return;
    EditReplaceObject(s, added, s->firstSelectedWorldObject, r);
}
