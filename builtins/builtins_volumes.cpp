/*
 * Holds the voxel volumes that scene scripts edit, blends two of them into a working volume and
 * turns the result into a drawable mesh. Slots own their bytes, and the functions taking a
 * Variable array check the slot, read their arguments and answer through the return value. Volumes
 * enter through the new, create or load functions and are edited in place. A blend writes bufqvts,
 * polygonizes it through VOLUM and fills VB_VOLUM, which the draw function shows, while the upload
 * function copies VOLUM's mesh into the scene. Initialisation has to come first because it builds
 * the interpol table, and a blend must precede drawing. The side in volum_start ties the blended
 * slots and the working volume together until VolumFreeAll resets it.
 */
#include "builtins/builtins_volumes.h"

#include "mesh/object3d.h"
#include "procedural/volum.h"
#include "procedural/volume_file.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_paths.h"
#include "script/host_helpers.h"
#include "script/script_types.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

QVTSlot qvts[VOLUM_SLOTS];
int volum_start = -1;
unsigned char *bufqvts = nullptr;
unsigned char interpol[256][256];
// Progress of the stepwise blend: the sum of the steps taken since step 0, and the largest byte
// difference between the two volumes at that time. Their quotient places the mesh's box between
// the two slots' boxes.
int volum_step = 0, volum_stepmax = 0;
// Threshold handed to the polygonizer by the next blend. The fraction keeps it off the whole
// numbers that voxel bytes hold, so 15.1 parts bytes up to 15 from those of 16 and more.
float VOLUM_EQ = 15.1f;
CVector VOLUM_COO = {0, 0, 0}, VOLUM_ROT = {0, 0, 0};
CVertexBuffer *VB_VOLUM = nullptr;

namespace {

// Streams of the volume mesh's buffer (positions, normals, texture
// coordinates) and the room the table blend gives it.
const unsigned VOLUM_VB_FLAGS = 0x81008d;
const int VOLUM_VB_VERTICES = VOLUM_MAX_VERTICES;
const int VOLUM_VB_INDICES = 3 * VOLUM_MAX_FACES;
// What VB_VOLUM was made to hold (its counts follow the mesh drawn).
int vb_room_vertices = 0, vb_room_indices = 0;

int I(Variable *p, int k) { return p[k].int_value; }
float F(Variable *p, int k) { return p[k].float_value; }

// The vector argument k, truncated toward zero per axis.
void IntVector(Variable *p, int k, int out[3]) {
    // A vector argument without storage reads as (0, 0, 0) here and in FloatVector, so callers
    // need no null test of their own.
    const float *s = p[k].float_storage;
    for (int a = 0; a < 3; a++) out[a] = s ? BuiltinTrunc(s[a]) : 0;
}

void FloatVector(Variable *p, int k, float out[3]) {
    const float *s = p[k].float_storage;
    for (int a = 0; a < 3; a++) out[a] = s ? s[a] : 0.0f;
}

void WriteVector(Variable *p, int k, const float v[3]) {
    float *s = p[k].float_storage;
    if (!s) return;
    for (int a = 0; a < 3; a++) s[a] = v[a];
}

bool SideOk(int rez) { return rez >= VOLUME_MIN_SIDE && rez <= VOLUME_MAX_SIDE; }

// Slot n, or null when n is out of range.
QVTSlot *SlotOf(int n) { return n >= 0 && n < VOLUM_SLOTS ? &qvts[n] : nullptr; }
// Slot n holding bytes, or null.
QVTSlot *Filled(int n) {
    // Both tests are needed: FreeSlotBytes clears the pointer but leaves rez at its former side.
    QVTSlot *s = SlotOf(n);
    return s && s->bytes && s->rez > 0 ? s : nullptr;
}

// The factors are widened before multiplying, since the cube of a side of 1291 already exceeds a
// 32-bit int.
size_t Cube(int rez) { return (size_t)rez * (size_t)rez * (size_t)rez; }

// Gives slot s a new zeroed volume of side rez (the old bytes released).
bool NewBytes(QVTSlot *s, int rez) {
    // The new block is obtained before the old one goes, so a failed allocation leaves the slot as
    // it was. The box is not touched; callers set it.
    unsigned char *b = (unsigned char *)calloc(Cube(rez), 1);
    if (!b) return false;
    free(s->bytes);
    s->bytes = b;
    s->rez = rez;
    return true;
}

// The working volume of the blends, made once for the common side.
bool FixCommonSide(int rez) {
    // An existing working volume is kept without looking at its size, so callers must have matched
    // rez against volum_start beforehand.
    if (!bufqvts) {
        bufqvts = (unsigned char *)calloc(Cube(rez), 1);
        if (!bufqvts) return false;
    }
    volum_start = rez;
    return true;
}

void ReleaseVB() {
    if (!VB_VOLUM) return;
    VB_VOLUM->Release();
    delete VB_VOLUM;
    VB_VOLUM = nullptr;
    vb_room_vertices = vb_room_indices = 0;
}

void MakeVB(int vertices, int indices) {
    ReleaseVB();
    VB_VOLUM = new CVertexBuffer();
    VB_VOLUM->flags = VOLUM_VB_FLAGS;
    VB_VOLUM->Init(vertices, indices);
    vb_room_vertices = vertices;
    vb_room_indices = indices;
}

void FreeSlotBytes() {
    // Only the bytes go; side and box keep their values, and script_getREZ_volum still reports
    // that side.
    for (QVTSlot &s : qvts) {
        free(s.bytes);
        s.bytes = nullptr;
    }
}

// The two slots of a blend: both filled, of the common side, with the
// working volume present.
bool BlendSlots(int k1, int k2, QVTSlot **a, QVTSlot **b) {
    *a = Filled(k1);
    *b = Filled(k2);
    // script_create_volum can give a slot another side than volum_start. Such a slot is refused
    // here, because the blends walk both slots and bufqvts with one shared voxel count.
    return *a && *b && bufqvts && volum_start > 0 && (*a)->rez == volum_start && (*b)->rez == volum_start;
}

// Polygonizes the working volume, places the mesh in the box lerped
// between the two slots' boxes by f and writes it into VB_VOLUM (sized
// exactly for the mesh when exact, else kept while it has room).
void BuildVolumMesh(const QVTSlot &k1, const QVTSlot &k2, float f, float division, int nt, bool exact) {
    // VOLUM keeps the mesh after this function, and o refers to it directly. The placing, centring
    // and mapping below therefore also show in what script_upload_volum copies.
    CVolum &V = VOLUM;
    V.SetVolum(bufqvts, volum_start);
    V.SetEquipotentielle(VOLUM_EQ, 1e-4f);
    V.Step = division;
    V.Init();
    V.Calculate();
    CObject3D &o = V.Object;
    const int nv = o.nVertices, nf = o.nFaces;
    // The stepwise blend gets a new buffer on each call. The table blend allocates at least the
    // fixed room and reuses it while the mesh fits, so moving t back and forth seldom reallocates.
    if (exact) MakeVB(nv, 3 * nf);
    else if (!VB_VOLUM || vb_room_vertices < nv || vb_room_indices < 3 * nf)
        MakeVB(nv > VOLUM_VB_VERTICES ? nv : VOLUM_VB_VERTICES, 3 * nf > VOLUM_VB_INDICES ? 3 * nf : VOLUM_VB_INDICES);
    CVertexBuffer *vb = VB_VOLUM;
    vb->drawByRanges = 1;
    // A reused buffer still carries the range of its previous mesh, so the list is emptied before
    // the single range covering the 3 * nf new indices is added.
    vb->ranges.Free();
    CIndicesSE g;
    g.first = 0;
    g.end = 3 * nf;
    g.minVertex = 0;
    g.maxVertex = nv;
    g.texture = (int16_t)nt;
    g.texture2 = (int16_t)(nt + 224);
    vb->ranges.Add(g);
    vb->ranges.Current = nullptr;

    float lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        // With f = 0.5, a k1 minimum of -1 and a k2 minimum of -3, the box starts at -2 on that
        // axis.
        lo[a] = k1.mini[a] + (k2.mini[a] - k1.mini[a]) * f;
        hi[a] = k1.maxi[a] + (k2.maxi[a] - k1.maxi[a]) * f;
    }
    // Mesh coordinates are in voxels: 0 maps to the box's low edge and volum_start to its high
    // edge. For a side of 64 and a box from -1 to 1, coordinate 32 becomes 32 * 2 / 64 - 1 = 0.
    const float n = (float)volum_start;
    for (int i = 0; i < nv; i++) {
        CVector &p = o.Vertices[i].Stok;
        p.x = p.x * (hi[0] - lo[0]) / n + lo[0];
        p.y = p.y * (hi[1] - lo[1]) / n + lo[1];
        p.z = p.z * (hi[2] - lo[2]) / n + lo[2];
    }
    // The centre must be read before Centered changes the vertices. This overwrites a position set
    // by script_volum_xyz, so a script that wants its own position sets it after the blend.
    VOLUM_COO = o.Center();
    o.Centered();
    o.SphericalMapping();

    vb->LockIndices();
    for (int i = 0; i < nf; i++) vb->SetIndices(i, o.Faces[i].i0, o.Faces[i].i1, o.Faces[i].i2);
    vb->UnlockIndices();
    vb->LockVertices();
    for (int i = 0; i < nv; i++) {
        vb->SetVertex(i, o.Vertices[i].Stok);
        vb->SetNormal(i, o.Vertices[i].Norm);
        vb->SetTexCoo(i, o.Vertices[i].Map);
    }
    vb->UnlockVertices();
    // The counts follow this mesh even when the buffer has more room, which is why the room is
    // remembered in vb_room_vertices and vb_room_indices instead of being read back from here.
    vb->nVertices = vb->nVerticesToDraw = nv;
    vb->nIndices = vb->nIndicesToDraw = 3 * nf;
}


}  // namespace

void VolumBuildInterpol() {
    for (int i = 0; i < 256; i++) {
        // Scales i to the range 0 to 1; squaring it makes the blend start slowly. For i = 128 and
        // j = 200 the entry is trunc(200 * 0.252) = 50, and row 255 returns j itself.
        const float r = (float)i * 0.003921569f;
        for (int j = 0; j < 256; j++) interpol[i][j] = (unsigned char)(int)((float)j * (r * r));
    }
}

void VolumFreeAll() {
    // Forgetting the common side goes together with freeing bufqvts below: the next new or loaded
    // volume may then have another side, and FixCommonSide allocates a working volume to fit it.
    volum_start = -1;
    FreeSlotBytes();
    free(bufqvts);
    bufqvts = nullptr;
    VOLUM.Free();
    ReleaseVB();
}

int VolumLoadBytes(int qvt, const unsigned char *data, size_t size) {
    QVTSlot *s = SlotOf(qvt);
    if (!s) return -1;
    VolumeFileContent c;
    // The reader is given the common side, which is -1 while none is fixed. The voxels it hands
    // back belong to this function and are freed once the smoothed copy exists.
    if (ReadVolumeFile(data, size, volum_start, &c) != VOLUME_FILE_OK) return -1;
    unsigned char *smooth = VolumeSmooth(c.voxels, c.rez);
    free(c.voxels);
    // The smoothing result is tested first, so a failed smoothing does not fix the common side.
    // The slot is changed only after both succeed, and from then on it owns the smoothed buffer.
    if (!smooth || !FixCommonSide(c.rez)) {
        free(smooth);
        return -1;
    }
    free(s->bytes);
    s->bytes = smooth;
    s->rez = c.rez;
    for (int a = 0; a < 3; a++) {
        s->mini[a] = c.mini[a];
        s->maxi[a] = c.maxi[a];
    }
    return 0;
}

// --- Host functions -----------------------------------------------------

int script_init_volum(Variable *) {
    // Freeing comes first, so initialising again in mid-scene drops the slots, the working volume
    // and the mesh. VOLUM_EQ keeps the value last set.
    VolumFreeAll();
    VolumBuildInterpol();
    VOLUM_ROT.Init(0, 0, 0);
    VOLUM_COO.Init(0, 0, 0);
    return 0;
}

int script_free_volum(Variable *) {
    VolumFreeAll();
    return 0;
}

int script_new_volum(Variable *p) {
    QVTSlot *s = SlotOf(I(p, 0));
    const int rez = I(p, 1);
    // The first volume may have any permitted side; later ones must repeat it. After a volume of
    // side 64, asking for 32 answers -1 until the volumes are freed.
    if (!s || !SideOk(rez) || (volum_start >= 0 && volum_start != rez)) return -1;
    if (!FixCommonSide(rez) || !NewBytes(s, rez)) return -1;
    for (int a = 0; a < 3; a++) {
        s->mini[a] = -1.0f;
        s->maxi[a] = 1.0f;
    }
    return 0;
}

int script_create_volum(Variable *p) {
    QVTSlot *s = SlotOf(I(p, 0));
    const int rez = I(p, 1);
    // Unlike script_new_volum this neither checks nor fixes volum_start, so volumes of differing
    // sides can exist for editing and for booleans among equals. The box comes from the script's
    // two vectors.
    if (!s || !SideOk(rez) || !NewBytes(s, rez)) return -1;
    FloatVector(p, 2, s->mini);
    FloatVector(p, 3, s->maxi);
    return 0;
}

int script_load_volum(Variable *p) {
    const int qvt = I(p, 0);
    const char *name = p[1].string_value;
    if (!SlotOf(qvt) || !name) return -1;
    // A file carried inside the scene takes precedence over one on disk. Its bytes are only read
    // here and not freed.
    WOXFile *inside = SceneInUse()->LoadingInsideFile(name);
    if (inside) {
        if (!inside->data || inside->size < 0) return -1;
        return VolumLoadBytes(qvt, (const unsigned char *)inside->data, (size_t)inside->size);
    }
    char path[2048];
    if (!name[0] || !BuiltinScenePath(str_directory_wox, name, path, sizeof path)) return -1;
    FILE *f = fopen(path, "rb");
    if (!f) return -1;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(f);
    return VolumLoadBytes(qvt, bytes.data(), bytes.size());
}

int script_getREZ_volum(Variable *p) {
    QVTSlot *s = SlotOf(I(p, 0));
    // SlotOf is used rather than Filled, so an empty slot is no special case: one that never held
    // a volume answers its initial -1.
    return s ? s->rez : -1;
}

int script_setmin_volum(Variable *p) {
    // The box is read only while a mesh is being built, so a change here or in script_setmax_volum
    // shows at the next blend, not in the current mesh.
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    s->mini[0] = F(p, 1), s->mini[1] = F(p, 2), s->mini[2] = F(p, 3);
    return 0;
}

int script_setmax_volum(Variable *p) {
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    s->maxi[0] = F(p, 1), s->maxi[1] = F(p, 2), s->maxi[2] = F(p, 3);
    return 0;
}

int script_getmin_volum(Variable *p) {
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    WriteVector(p, 1, s->mini);
    return 0;
}

int script_getmax_volum(Variable *p) {
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    WriteVector(p, 1, s->maxi);
    return 0;
}

int script_clear_volum(Variable *p) {
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    // Side and box survive, so the slot still counts as filled and can be edited or blended at
    // once.
    memset(s->bytes, 0, Cube(s->rez));
    return 0;
}

int script_smooth_volum(Variable *p) {
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    unsigned char *b = VolumeSmooth(s->bytes, s->rez);
    if (!b) return -1;
    free(s->bytes);
    s->bytes = b;
    return 0;
}

namespace {
bool Inside(const QVTSlot *s, int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < s->rez && y < s->rez && z < s->rez;
}
size_t At(const QVTSlot *s, int x, int y, int z) {
    const size_t n = (size_t)s->rez;
    // x runs fastest, then y, then z. In a volume of side 64 the voxel (1, 2, 3) lies at 1 + 64 *
    // 2 + 4096 * 3 = 12417. Callers must have checked the range.
    return (size_t)x + n * (size_t)y + n * n * (size_t)z;
}
void Poke(QVTSlot *s, int x, int y, int z, int val) {
    // Values wrap to a byte instead of being limited: 256 stores 0 and -1 stores 255.
    if (Inside(s, x, y, z)) s->bytes[At(s, x, y, z)] = (unsigned char)(val & 0xff);
}
int Peek(const QVTSlot *s, int x, int y, int z) { return Inside(s, x, y, z) ? s->bytes[At(s, x, y, z)] : 0; }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
int Clamp64(int64_t v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : (int)v); }

// Per axis the lower and upper corner of a and b clamped to the volume.
void Span(const QVTSlot *s, const int a[3], const int b[3], int lo[3], int hi[3]) {
    for (int k = 0; k < 3; k++) {
        // The corners may come in either order. script_cube_volum stops before hi, so corners 2
        // and 5 on an axis fill 2, 3 and 4, and equal corners fill nothing.
        lo[k] = Clamp(a[k] < b[k] ? a[k] : b[k], 0, s->rez - 1);
        hi[k] = Clamp(a[k] < b[k] ? b[k] : a[k], 0, s->rez - 1);
    }
}
}  // namespace

int script_poke_volum(Variable *p) {
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    Poke(s, I(p, 1), I(p, 2), I(p, 3), I(p, 4));
    return 0;
}

int script_patch_volum(Variable *p) { return script_poke_volum(p); }

int script_peek_volum(Variable *p) {
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    return Peek(s, I(p, 1), I(p, 2), I(p, 3));
}

int script_poke_volumV(Variable *p) {
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    int v[3];
    IntVector(p, 1, v);
    Poke(s, v[0], v[1], v[2], I(p, 2));
    return 0;
}

int script_peek_volumV(Variable *p) {
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    int v[3];
    IntVector(p, 1, v);
    return Peek(s, v[0], v[1], v[2]);
}

namespace {
// Point i of the line from a along d in `steps` steps, on one axis.
// (i d can pass 2^63 for ends far outside the int range of a volume.)
int64_t LinePoint(int64_t a, int64_t d, int64_t steps, int64_t i) {
    // The division truncates toward zero, so rising and falling lines move off their start alike:
    // with a = 10, d = -5 and 10 steps, point 3 is 10 + trunc(-1.5) = 9.
    return a + (int64_t)(((__int128)i * d) / steps);
}

// The first i in [0, steps] for which pred holds, pred being false then
// true along i.
template <class P> int64_t FirstTrue(int64_t steps, P pred) {
    // When pred holds nowhere the answer is steps, and pred is never called with steps itself. The
    // caller can thus use the result directly as an exclusive end.
    int64_t lo = 0, hi = steps;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (pred(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}
}  // namespace

int script_line_volum(Variable *p) {
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    int a[3], b[3];
    IntVector(p, 1, a);
    IntVector(p, 2, b);
    const int val = I(p, 3);
    int64_t d[3], steps = 0;
    for (int k = 0; k < 3; k++) {
        // The difference of two ints can exceed an int, hence 64 bits. The longest axis sets the
        // number of steps, so no voxel is skipped along it: from (0, 0, 0) to (10, 5, 0) there are
        // 10 steps, and step 3 is (3, 1, 0).
        d[k] = (int64_t)b[k] - a[k];
        const int64_t m = d[k] < 0 ? -d[k] : d[k];
        if (m > steps) steps = m;
    }
    // Equal ends write nothing, and LinePoint would divide by zero. On longer lines the end point
    // b is likewise not written, because i stays below steps.
    if (steps == 0) return 0;
    // Each coordinate moves one way along the line, so the points inside
    // the volume form one run of i: found by halving rather than walked.
    int64_t from = 0, to = steps;  // [from, to)
    const int64_t top = s->rez - 1;
    for (int k = 0; k < 3; k++) {
        const int64_t ak = a[k], dk = d[k];
        auto c = [&](int64_t i) { return LinePoint(ak, dk, steps, i); };
        int64_t lo, hi;
        // A rising axis enters at 0 and leaves past top; a falling one does the reverse. With side
        // 64 and x going from -10 to 90 in 100 steps, lo is 10 and hi is 74. An axis that stays
        // outside the volume gives an empty run.
        if (dk >= 0) {
            lo = FirstTrue(steps, [&](int64_t i) { return c(i) >= 0; });
            hi = FirstTrue(steps, [&](int64_t i) { return c(i) > top; });
        } else {
            lo = FirstTrue(steps, [&](int64_t i) { return c(i) <= top; });
            hi = FirstTrue(steps, [&](int64_t i) { return c(i) < 0; });
        }
        // The run kept is the overlap of the three axes' runs; if they do not meet, from reaches
        // to and the loop below does nothing.
        if (lo > from) from = lo;
        if (hi < to) to = hi;
    }
    for (int64_t i = from; i < to; i++)
        Poke(s, (int)LinePoint(a[0], d[0], steps, i), (int)LinePoint(a[1], d[1], steps, i),
             (int)LinePoint(a[2], d[2], steps, i), val);
    return 0;
}

int script_cube_volum(Variable *p) {
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    int a[3], b[3], lo[3], hi[3];
    IntVector(p, 1, a);
    IntVector(p, 2, b);
    Span(s, a, b, lo, hi);
    const unsigned char val = (unsigned char)(I(p, 3) & 0xff);
    if (!(lo[2] < hi[2] && lo[1] < hi[1])) return 0;
    for (int z = lo[2]; z < hi[2]; z++)
        for (int y = lo[1]; y < hi[1]; y++)
            for (int x = lo[0]; x < hi[0]; x++) s->bytes[At(s, x, y, z)] = val;
    return 0;
}

int script_ball_volum(Variable *p) {
    QVTSlot *s = Filled(I(p, 0));
    if (!s) return -1;
    int c[3];
    IntVector(p, 1, c);
    const int R = I(p, 2);
    const unsigned char val = (unsigned char)(I(p, 3) & 0xff);
    int lo[3], hi[3];
    for (int k = 0; k < 3; k++) {
        // The sum is formed in 64 bits because centre and radius are arbitrary script ints. A zero
        // or negative radius leaves lo no lower than hi, so nothing is written.
        lo[k] = Clamp64((int64_t)c[k] - R, 0, s->rez - 1);
        hi[k] = Clamp64((int64_t)c[k] + R, 0, s->rez - 1);
    }
    if (!(lo[2] < hi[2] && lo[1] < hi[1])) return 0;
    for (int z = lo[2]; z < hi[2]; z++)
        for (int y = lo[1]; y < hi[1]; y++)
            for (int x = lo[0]; x < hi[0]; x++) {
                // Doubles keep the differences and squares from overflowing when the centre lies
                // far outside the volume.
                const double dx = (double)x - c[0], dy = (double)y - c[1], dz = (double)z - c[2];
                const float d = std::sqrt((float)(dx * dx + dy * dy + dz * dz));
                // The test is strict, so a voxel exactly R away is left alone. With centre 10 and
                // R = 3, the voxels written along the axis are 8 to 12.
                if (d < (float)R) s->bytes[At(s, x, y, z)] = val;
            }
    return 0;
}

namespace {
// The three slots of a boolean: filled and of one side.
bool Boolean(Variable *p, QVTSlot **n, QVTSlot **a, QVTSlot **b) {
    *n = Filled(I(p, 0));
    *a = Filled(I(p, 1));
    *b = Filled(I(p, 2));
    // The common side volum_start plays no part: booleans work on any three slots whose sides
    // agree.
    return *n && *a && *b && (*a)->rez == (*n)->rez && (*b)->rez == (*n)->rez;
}
template <class Op> int VoxelWise(Variable *p, Op op) {
    QVTSlot *n, *a, *b;
    if (!Boolean(p, &n, &a, &b)) return -1;
    const size_t count = Cube(n->rez);
    // An output byte depends only on the two bytes at the same index, so the result slot may also
    // be one of the sources.
    for (size_t i = 0; i < count; i++) n->bytes[i] = op(a->bytes[i], b->bytes[i]);
    return 0;
}
}  // namespace

int script_bool_add_volum(Variable *p) {
    // Saturating sum: 200 and 100 give 255, not the wrapped 44.
    return VoxelWise(p, [](int a, int b) { return (unsigned char)(a + b > 255 ? 255 : a + b); });
}

int script_bool_sub_volum(Variable *p) {
    return VoxelWise(p, [](int a, int b) { return (unsigned char)(a - b < 0 ? 0 : a - b); });
}

int script_bool_adds_volum(Variable *p) {
    // The mean is truncated: 10 and 13 give 11.
    return VoxelWise(p, [](int a, int b) { return (unsigned char)((a + b) / 2); });
}

int script_bool_subs_volum(Variable *p) {
    // The second volume acts as a mask: a nonzero byte in it, however small, erases the first
    // volume's voxel.
    return VoxelWise(p, [](int a, int b) { return (unsigned char)(b == 0 ? a : 0); });
}

int script_seteq_volum(Variable *p) {
    VOLUM_EQ = (float)I(p, 0) + 0.1f;
    return 0;
}

int script_interpol_volum(Variable *p) {
    QVTSlot *a, *b;
    if (!BlendSlots(I(p, 1), I(p, 2), &a, &b)) return -1;
    // t indexes rows of interpol, so it has to stay within 0 to 255.
    const int t = Clamp(I(p, 0), 0, 255);
    const size_t count = Cube(volum_start);
    // At t = 128, bytes 10 and 210 give 10 + interpol[128][200] = 60. The table must have been
    // built by script_init_volum beforehand.
    for (size_t i = 0; i < count; i++) bufqvts[i] = VolumBlendByte(t, a->bytes[i], b->bytes[i]);
    BuildVolumMesh(*a, *b, (float)t * 0.003921569f, F(p, 3), I(p, 4), false);
    return 0;
}

int script_interpol_volum_step1(Variable *p) {
    QVTSlot *a, *b;
    if (!BlendSlots(I(p, 1), I(p, 2), &a, &b)) return -1;
    const int step = I(p, 0);
    const size_t count = Cube(volum_start);
    int result;
    // Step 0 starts a run: it loads k1 into the working volume and measures the largest
    // difference. Later steps continue from whatever bufqvts holds, so a table blend made in
    // between changes their starting point.
    if (step == 0) {
        int most = 0;
        for (size_t i = 0; i < count; i++) {
            const int d = (int)b->bytes[i] - (int)a->bytes[i];
            if ((d < 0 ? -d : d) > most) most = d < 0 ? -d : d;
        }
        volum_stepmax = most;
        memcpy(bufqvts, a->bytes, count);
        volum_step = 0;
        result = 1;
    } else if (step == 255) {
        memcpy(bufqvts, b->bytes, count);
        result = 0;
    } else {
        result = 0;
        for (size_t i = 0; i < count; i++) {
            const int64_t w = bufqvts[i], g = b->bytes[i];
            // Compared before moving, so the call that reaches k2 still answers 1 and the
            // following one answers 0. From 10 to 25 in steps of 10 the byte goes 20, 25, 25 and
            // the answers are 1, 1, 0.
            if (w != g) result = 1;
            const int64_t v = w < g ? (w + step < g ? w + step : g) : (w - step > g ? w - step : g);
            bufqvts[i] = (unsigned char)Clamp64(v, 0, 255);
        }
        // Added in 64 bits and then limited, since the script chooses the step and the running sum
        // could leave the int range.
        const int64_t s = (int64_t)volum_step + step;
        volum_step = (int)(s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : s));
    }
    // Equal volumes have no largest difference: the box is then k1's
    // advanced by the steps taken, over a divisor of 1.
    const float f = (float)volum_step / (float)(volum_stepmax != 0 ? volum_stepmax : 1);
    BuildVolumMesh(*a, *b, f, F(p, 3), I(p, 4), true);
    return result;
}

int script_volum_xyz(Variable *p) {
    VOLUM_COO.Init(F(p, 0), F(p, 1), F(p, 2));
    return 0;
}

int script_volum_rotxyz(Variable *p) {
    VOLUM_ROT.Init(F(p, 0), F(p, 1), F(p, 2));
    return 0;
}

int script_draw_volum(Variable *p) {
    if (!VB_VOLUM) return -1;
    C3DAPIBASE *r = &Render;
    WOX *w = SceneInUse();
    CVertexBuffer *fx = Scene.EFFECT_SCRIPT_BUMP_ENVMAP_BASIC;
    if (!r->openglReady || !fx) return 0;
    r->SetParams(RS_DEPTH, DEPTH_ON);
    CMatrix m;
    m.Id();
    // Rotation and translation do not commute, so exchanging these two calls would place a turned
    // mesh elsewhere.
    m.RotationDegre(VOLUM_ROT);
    m.Translation(VOLUM_COO);
    r->LoadWorldMatrix(m);
    VB_VOLUM->centre = Camera;
    int env = I(p, 0);
    // Maps the ids 50038 to 50057 onto -1 to -20: 50038 becomes -1 and 50040 becomes -3. Other ids
    // pass unchanged.
    if (env >= 50038 && env < 50038 + 20) env = -(env - 50038 + 1);
    r->SetTexture(env);
    CMatrix id;
    id.Id();
    fx->setMatrix("REFLEC", id);
    fx->setMatrixViewProj("VIEWPROJ");
    fx->setMatrixWorld("WORLD");
    fx->setVector("CAMERA", Camera);
    fx->setVector("VECLIGHT", -w->DayLightVector);
    fx->setRGB("AMBIENT", w->Ambient);
    fx->setRGB("COLOR", w->DaylightColor[0], w->DaylightColor[1], w->DaylightColor[2]);
    r->SetParams(RS_BLEND, BLEND_OFF);
    fx->setTextureAssociation("Tex", 1);
    fx->setTextureAssociation("Bump", 5);
    fx->setTextureAssociation("Env", 6);
    r->SetEffect(fx);
    r->SetVertexBuffer(VB_VOLUM);
    r->DrawVertexBuffer();
    r->SetEffect(nullptr);
    // The effect object is shared through Scene, so its associations are set again after the draw;
    // Env, which was 6 for this mesh, is left at 2.
    fx->setTextureAssociation("Tex", 1);
    fx->setTextureAssociation("Bump", 5);
    fx->setTextureAssociation("Env", 2);
    return 0;
}

int script_upload_volum(Variable *p) {
    WOX *w = SceneInUse();
    const int c = w->nbAddedObjects;
    // Before any blend (or after "volumInit") the copy is of the empty mesh.
    if (c < 0 || c >= WOX_MAX_OBJECTS) return -1;
    // The object index was checked first, so no copy needs releasing on that path. From here the
    // copy is handed over to the scene's addedObjects.
    CObject3D *o = VOLUM.Object.Duplicate2();
    if (!o) return -1;
    o->Modified = 1;
    o->Coo = VOLUM_COO;
    o->Rot = VOLUM_ROT;
    for (int i = 0; i < o->nFaces; i++) {
        o->Faces[i].nT = (int16_t)I(p, 0);
        o->Faces[i].nT2 = (int16_t)I(p, 1);
        o->Faces[i].Tag = 0;
    }
    if (w->addedObjects[c]) {
        // A stale mesh past the used entries would be lost otherwise.
        w->SRCleanWOAdded(c);
        w->addedObjects[c]->Free();
        delete w->addedObjects[c];
    }
    w->addedObjects[c] = o;
    w->nbAddedObjects = c + 1;
    // The answer is the index of the new object in addedObjects, which is the count before the
    // addition.
    return c;
}
