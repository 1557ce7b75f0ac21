// The scene's key frames in the scene file (the animation chunk, kinds 1 to
// 8) and in the separate animation file. Every count is checked before the
// key arrays are sized: at most 8,192 keys (one per cut flag, 8,191 as the
// last key) and 8,192 world and added records, and never more records than
// the bytes left hold.
// Key arrays are allocated only for the slots the stored records fill.
#include "core/datacontainer.h"
#include "scene/keyframe_record.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"
#include "scene/wox.h"

#include <cstring>

namespace {

// Where the values of a chunk come from: the unpacked block of kinds 7 and
// 8, or the byte source itself.
struct ChunkSource {
    // ReadBody asks only for bytes and does not know which source it has. A non-null reader wins;
    // otherwise reads go through file, which may stay null when LoadAnim runs from the memory
    // cursor.
    CDataReader *reader = nullptr;
    FILE *file = nullptr;

    // From a block the length is tested first, so a short block leaves its cursor where it was.
    // From the byte source a short read may already have used up bytes, so a false result has to
    // end the load.
    bool read(void *dst, int n) {
        if (reader) {
            if (reader->remaining() < (unsigned)n) return false;
            reader->readData(dst, n);
            return true;
        }
        return Myfread(dst, 1, n, file) == n;
    }
    // The three floats go through a local array, so v keeps its old value when the read falls
    // short.
    bool vec(CVector &v) {
        float f[3];
        if (!read(f, 12)) return false;
        v.Init(f[0], f[1], f[2]);
        return true;
    }
    // Bytes left, -1 when unknown.
    long long left() { return reader ? (long long)reader->remaining() : MyfBytesLeft(file); }
};

// Describes which optional parts a kind stores, so that ReadBody can follow one path for the eight
// kinds. A wrong field here shifts every later value, because the layout carries no tags.
struct KindForm {
    int cuts;         // stored cut flags
    bool markers;     // middle and end markers
    bool camera;      // start camera and camera keys
    int skeleton;     // 0 none, 1 int32, 2 float
    bool orientation;
    int morph;        // 0 none, 1 int32, 2 float
};

// For example kind 5 gives 2048 cut flags, markers, a camera, int32 skeleton and morph keys and
// orientations. Kind 7 gives 2048 cut flags without markers, and float keys.
KindForm FormOf(int kind) {
    KindForm k;
    k.cuts = kind == 8 ? 8192 : 2048;
    k.markers = kind <= 6;
    k.camera = kind >= 2;
    k.skeleton = kind >= 6 ? 2 : kind >= 4 ? 1 : 0;
    k.orientation = kind >= 3;
    k.morph = kind >= 6 ? 2 : kind == 5 ? 1 : 0;
    return k;
}

// Form 0 takes no bytes and yields 0, form 1 converts a stored integer, and form 2 takes the float
// as it is. The key arrays therefore hold floats whatever the kind.
bool Key(ChunkSource &s, int form, float &out) {
    if (form == 0) {
        out = 0.0f;
        return true;
    }
    if (form == 1) {
        int32_t v;
        if (!s.read(&v, 4)) return false;
        out = (float)v;
        return true;
    }
    return s.read(&out, 4);
}

// Reads everything after the start marker. `cuts` overrides the stored cut
// flag count (the animation file stores 8192 with the raw kind 6 layout).
bool ReadBody(AnimContainer *a, ChunkSource &s, const KindForm &k, const char *what) {
    // Kinds below 8 store 2048 flags, fewer than the array holds, so the tail has to be zeroed
    // beforehand.
    memset(a->Cut, 0, sizeof(a->Cut));
    // Whatever its present flag says, the container gives up its arrays.
    AnimRelease(a);
    // In order: present flag, nKey, nKeysAllocated, last key and speed. They wait in this local
    // array and reach the container only once the whole body has been read.
    int32_t head[5];
    if (!s.read(head, sizeof(head))) return WOXFileFail("%s: truncated", what);
    const int N = head[3];
    // N is the index of the last key, not a count: N = 0 still means one key, and the key loops
    // below run to N inclusive.
    if (N < 0 || N > ANIM_LAST_STORED_KEY)
        return WOXFileFail("%s: last key %d outside 0 to %d", what, N, ANIM_LAST_STORED_KEY);
    if (!s.read(a->Cut, k.cuts)) return WOXFileFail("%s: truncated", what);
    char marker[4];
    // The marker's four bytes are consumed but not compared with anything.
    if (k.markers && !s.read(marker, 4)) return WOXFileFail("%s: truncated", what);
    int32_t WA[2];
    if (!s.read(WA, 8)) return WOXFileFail("%s: truncated", what);
    const int W = WA[0], A = WA[1];
    if (W < 0 || W > ANIM_SLOTS || A < 0 || A > ANIM_SLOTS)
        return WOXFileFail("%s: %d world and %d added records, at most %d", what, W, A, ANIM_SLOTS);
    // The sizes are kept in 64 bits: 8,192 added records of 8,192 keys at 44 bytes come to about
    // 2.95 billion bytes, more than an int holds.
    const long long keys = N + 1;
    const long long worldKey = 24 + (k.skeleton ? 4 : 0);
    const long long addedKey = 24 + (k.orientation ? 16 : 0) + (k.morph ? 4 : 0);
    // Example for kind 6 with N = 1, one world and no added record: the camera takes 40 + 40 * 2 =
    // 120 bytes, the world record 24 + 28 * 2 = 80, the end marker 4, together 204.
    const long long need = (k.camera ? 40 + 40 * keys : 0) + W * (24 + worldKey * keys) +
                           A * (24 + addedKey * keys) + (k.markers ? 4 : 0);
    const long long left = s.left();
    // When the source can't tell its length, left is -1 and this test is passed over; the reads
    // below still catch a short source one by one.
    if (left >= 0 && need > left) return WOXFileFail("%s: %lld bytes announced, %lld left", what, need, left);
    if (!AnimAllocKeys(a, N)) return WOXFileFail("%s: out of memory", what);
    if (k.camera) {
        if (!s.vec(a->SavedCamera) || !s.vec(a->SavedTarget) || !s.vec(a->SavedOffset) || !s.read(&a->SavedZoom, 4))
            return WOXFileFail("%s: truncated", what);
        for (int i = 0; i <= N; i++)
            if (!s.vec(a->CameraKeys[i]) || !s.vec(a->TargetKeys[i]) || !s.vec(a->OffsetKeys[i]) ||
                !s.read(&a->ZoomKeys[i], 4))
                return WOXFileFail("%s: truncated", what);
    }
    // The slot's arrays must exist before its keys are read, as the reads write straight into
    // them.
    for (int o = 0; o < W; o++) {
        if (!AnimEnsureWorldSlot(a, o, nullptr)) return WOXFileFail("%s: out of memory", what);
        if (!s.vec(a->StartPositions[o]) || !s.vec(a->StartRotations[o])) return WOXFileFail("%s: truncated", what);
        for (int i = 0; i <= N; i++)
            if (!s.vec(a->Positions[o][i]) || !s.vec(a->Rotations[o][i]) || !Key(s, k.skeleton, a->SkeletonKeys[o][i]))
                return WOXFileFail("%s: truncated", what);
    }
    for (int o = 0; o < A; o++) {
        if (!AnimEnsureAddedSlot(a, o, nullptr)) return WOXFileFail("%s: out of memory", what);
        if (!s.vec(a->AddedStartPositions[o]) || !s.vec(a->AddedStartRotations[o])) return WOXFileFail("%s: truncated", what);
        for (int i = 0; i <= N; i++) {
            CQuaternion &q = a->AddedOrientations[o][i];
            if (!s.vec(a->AddedPositions[o][i]) || !s.vec(a->AddedRotations[o][i])) return WOXFileFail("%s: truncated", what);
            if (k.orientation) {
                // Read straight over the object, so this relies on CQuaternion being four floats
                // laid out in the stored order, which Body writes as s, x, y, z.
                if (!s.read(&q, 16)) return WOXFileFail("%s: truncated", what);
            } else {
                // Kinds 1 and 2 store no orientation, so the key gets the identity instead of
                // whatever the array held.
                q.Id();
            }
            if (!Key(s, k.morph, a->MorphKeys[o][i])) return WOXFileFail("%s: truncated", what);
        }
    }
    if (k.markers && !s.read(marker, 4)) return WOXFileFail("%s: truncated", what);
    // Reached only when the last read has succeeded, so a failed body never sets these fields from
    // its header.
    a->present = head[0];
    a->nKey = head[1];
    a->nKeysAllocated = head[2];
    a->nFrames = N;
    a->Speed = head[4];
    return true;
}

void StoreVec(CDataContainer *c, const CVector &v) {
    c->storeFloat(v.x);
    c->storeFloat(v.y);
    c->storeFloat(v.z);
}

// The values of the chunk in kind 8 order, through put (4-byte values) and
// putCut (the cut flags).
template <class Put, class PutCut>
void Body(WOX *w, AnimContainer *a, Put put, PutCut putCut) {
    // A negative last key is written as 0. The loops run to N inclusive, so at least one key is
    // stored, as ReadBody expects.
    const int N = a->nFrames < 0 ? 0 : a->nFrames;
    // Tells whether key i really exists. A missing array or an index past nKeyEntries is written
    // as a default value, so the number of stored keys still matches the N announced above.
    auto at = [&](const auto *arr, int i) { return arr && i < a->nKeyEntries; };
    const CVector zero = {0, 0, 0};
    put.i(a->present);
    put.i(a->nKey);
    put.i(a->nKeysAllocated);
    put.i(N);
    put.i(a->Speed);
    // The flags have their own callback because the animation file puts its middle marker right
    // after them, before the record counts.
    putCut(a->Cut);
    // The record counts come from the scene's objects, not from the container, and are held to the
    // slots that the start arrays and the reader accept.
    const int W = w->nbObjects < 0 ? 0 : (w->nbObjects > ANIM_SLOTS ? ANIM_SLOTS : w->nbObjects);
    const int A = w->nbAddedObjects < 0 ? 0 : (w->nbAddedObjects > ANIM_SLOTS ? ANIM_SLOTS : w->nbAddedObjects);
    put.i(W);
    put.i(A);
    put.v(a->SavedCamera);
    put.v(a->SavedTarget);
    put.v(a->SavedOffset);
    put.f(a->SavedZoom);
    for (int i = 0; i <= N; i++) {
        put.v(at(a->CameraKeys, i) ? a->CameraKeys[i] : zero);
        put.v(at(a->TargetKeys, i) ? a->TargetKeys[i] : zero);
        put.v(at(a->OffsetKeys, i) ? a->OffsetKeys[i] : zero);
        put.f(at(a->ZoomKeys, i) ? a->ZoomKeys[i] : 0.0f);
    }
    for (int o = 0; o < W; o++) {
        put.v(a->StartPositions[o]);
        put.v(a->StartRotations[o]);
        for (int i = 0; i <= N; i++) {
            put.v(at(a->Positions[o], i) ? a->Positions[o][i] : zero);
            put.v(at(a->Rotations[o], i) ? a->Rotations[o][i] : zero);
            put.f(at(a->SkeletonKeys[o], i) ? a->SkeletonKeys[o][i] : 0.0f);
        }
    }
    for (int o = 0; o < A; o++) {
        put.v(a->AddedStartPositions[o]);
        put.v(a->AddedStartRotations[o]);
        for (int i = 0; i <= N; i++) {
            put.v(at(a->AddedPositions[o], i) ? a->AddedPositions[o][i] : zero);
            put.v(at(a->AddedRotations[o], i) ? a->AddedRotations[o][i] : zero);
            // A missing orientation falls back to the identity, not to zeros as the vectors do,
            // because a zero quaternion is no rotation.
            CQuaternion q;
            q.Id();
            if (at(a->AddedOrientations[o], i)) q = a->AddedOrientations[o][i];
            put.f(q.s);
            put.f(q.x);
            put.f(q.y);
            put.f(q.z);
            put.f(at(a->MorphKeys[o], i) ? a->MorphKeys[o][i] : 0.0f);
        }
    }
}

// ContainerPut and FilePut offer the same i, f and v, so Body yields one sequence of values
// whether it goes to memory for packing or straight to a file.
struct ContainerPut {
    CDataContainer *c;
    void i(int32_t v) const { c->storeInt(v); }
    void f(float v) const { c->storeFloat(v); }
    void v(const CVector &x) const { StoreVec(c, x); }
};

struct FilePut {
    FILE *file;
    void i(int32_t v) const { fwrite(&v, 4, 1, file); }
    void f(float v) const { fwrite(&v, 4, 1, file); }
    void v(const CVector &x) const {
        const float p[3] = {x.x, x.y, x.z};
        fwrite(p, 4, 3, file);
    }
};

}  // namespace

bool ReadAnimationChunk(WOX *scene, int kind, FILE *file) {
    AnimContainer *a = scene->Animation;
    if (!a) return WOXFileFail("animation chunk: no container");
    // Set before any byte is read, so it stays set when the chunk turns out to be damaged.
    scene->AnimationFilled = 1;
    char marker[4];
    if (Myfread(marker, 1, 4, file) != 4) return WOXFileFail("animation chunk: truncated");
    ChunkSource s;
    CDataReader r;
    // From kind 7 on, everything after the start marker lies in one packed block, and the size
    // check in ReadBody then counts unpacked bytes. Older kinds are read directly from the file.
    if (kind >= 7) {
        if (!r.getLZ(file) || MyFILEError) return WOXFileFail("animation chunk: damaged compressed block");
        s.reader = &r;
    } else {
        s.file = file;
    }
    return ReadBody(a, s, FormOf(kind), "animation chunk");
}

// The result 0 means that no chunk is to be written. Saving knows just one layout, kind 8, the one
// WriteAnimationChunk produces.
int AnimationChunkKind(WOX *scene, int flags) {
    if (!scene->Animation || (flags & WOX_SAVE_NO_ANIMATION)) return 0;
    return scene->Animation->present ? 8 : 0;
}

void WriteAnimationChunk(WOX *scene, FILE *file, CDataContainer *data, int flags) {
    AnimContainer *a = scene->Animation;
    if (!a) return;
    data->clean();
    // Four bytes are written from a three-letter string: its closing zero is part of the marker.
    fwrite("ANM", 1, 4, file);
    Body(scene, a, ContainerPut{data}, [&](const uint8_t *cut) {
        for (int i = 0; i < ANIM_CUT_FLAGS; i++) data->storeChar((char)cut[i]);
    });
    if (flags & WOX_SAVE_NORMAL_LEVEL) data->compress();
    else data->compressFast();
    // The packed length goes first, then the unpacked one, then the packed bytes. Both can be
    // taken only after the compression above.
    const unsigned L = data->getLZLength(), N = data->getLength();
    fwrite(&L, 4, 1, file);
    fwrite(&N, 4, 1, file);
    fwrite(data->getLZData(), 1, L, file);
    data->clean();
}

// Returns 0 when the file was closed without error, since the result is that of fclose, and -1
// when nothing could be saved.
int WOX::SaveAnim(char *path) {
    AnimContainer *a = Animation;
    if (MyFILEBuffer) {
        // No file is opened while the memory cursor is set; the cursor ends.
        MyFILEBuffer = MyFILEBufferEnd = nullptr;
        return -1;
    }
    if (!a || !a->CameraKeys) return -1;
    FILE *f = path ? fopen(path, "wb") : nullptr;
    if (!f) return -1;
    fwrite("ANM", 1, 4, f);
    // The file is the raw kind 6 layout with 8192 cut flags and the middle
    // marker after them.
    FilePut put{f};
    Body(this, a, put, [&](const uint8_t *cut) {
        fwrite(cut, 1, ANIM_CUT_FLAGS, f);
        fwrite("XXX", 1, 4, f);
    });
    fwrite("END", 1, 4, f);
    return fclose(f);
}

// With the memory cursor set, path is ignored and f stays null; otherwise the file is opened here.
bool WOX::LoadAnim(char *path) {
    AnimContainer *a = Animation;
    if (!a) return WOXFileFail("animation file: no container");
    const bool fromMemory = MyFILEBuffer != nullptr;
    FILE *f = nullptr;
    if (!fromMemory) {
        f = path ? fopen(path, "rb") : nullptr;
        if (!f) return WOXFileFail("animation file: cannot open");
    }
    AnimationFilled = 1;
    MyFILEClearError();
    char marker[4];
    bool ok = Myfread(marker, 1, 4, f) == 4;
    if (!ok) WOXFileFail("animation file: truncated");
    if (ok) {
        ChunkSource s;
        s.file = f;
        // Starts from kind 6 for its markers and float keys, then raises the flag count from 2048
        // to the full array, matching what SaveAnim writes.
        KindForm k = FormOf(6);
        k.cuts = ANIM_CUT_FLAGS;
        ok = ReadBody(a, s, k, "animation file");
    }
    // A body that broke off midway may have filled some of the arrays, so they are given up rather
    // than left half read.
    if (!ok) AnimRelease(a);
    Myfclose(f);
    return ok;
}
