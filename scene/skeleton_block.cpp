// The stored skeleton block: writer (version 1003) and readers (0, 1001,
// 1002, 1003) over the scene byte source and over memory.
//
// Blocks come from scene files and scene images, so the readers check the
// whole block before building any bone: the byte count first, then every
// count and id, and that no bone is listed as a child by two bones (the
// walks and the release would then visit it twice). A block that fails
// leaves the tree empty. The links are otherwise taken as stored: bones no
// walk from the root reaches are kept alive for the parent links that may
// name them.
#include "scene/skeleton.h"

#include "core/datacontainer.h"
#include "scene/scene_source.h"

#include <cstdlib>
#include <cstring>
#include <vector>

void memread(void *dst, int size, int count, char *buffer, int *pos) {
    const int n = size * count;
    memcpy(dst, buffer + *pos, (size_t)n);
    *pos += n;
}

void memwrite(void *src, int size, int count, char *buffer, int *pos) {
    const int n = size * count;
    memcpy(buffer + *pos, src, (size_t)n);
    *pos += n;
}

namespace {

const int kLinkRecord = 8 + 4 * SKELETON_STORED_CHILDREN;  // 72 bytes

// Keys each bone carries in a block of that version.
int KeysPerBone(int version) { return (version == 1001 || version == 1002) ? SKELETON_OLD_KEYS : SKELETON_KEYS; }

bool KnownVersion(int version) { return version == 0 || version == 1001 || version == 1002 || version == 1003; }

// Byte count of a block of n bones in that version.
long long BlockSize(int version, int n) {
    const bool full = version != 1001;  // translations and scales present
    const long long keys = KeysPerBone(version);
    long long perBone = 12 + 12 + (full ? 24 : 0) + 16 + kLinkRecord;
    perBone += keys * 12 * (full ? 3 : 1) + keys * 16;
    perBone += 64;
    return SKELETON_BLOCK_HEADER + perBone * n;
}

// Little-endian writer into a buffer the caller sized.
struct Out {
    char *p;
    int pos = 0;
    void i32(int32_t v) {
        const uint32_t u = (uint32_t)v;
        unsigned char b[4] = {(unsigned char)u, (unsigned char)(u >> 8), (unsigned char)(u >> 16), (unsigned char)(u >> 24)};
        memwrite(b, 1, 4, p, &pos);
    }
    void f32(float v) {
        uint32_t u;
        memcpy(&u, &v, 4);
        i32((int32_t)u);
    }
    void vec(const CVector &v) { f32(v.x); f32(v.y); f32(v.z); }
    void quat(const CQuaternion &q) { f32(q.s); f32(q.x); f32(q.y); f32(q.z); }
};

// The bones of the tree in id order, or false when the tree does not fit a
// block: more than 128 bones, a missing id or more than 16 children.
bool Storable(CTree *t, std::vector<CNode *> &bones) {
    bones.clear();
    if (!t->Root) return true;
    int n = 0;
    t->GetNbEntries(t->Root, &n);
    if (n > SKELETON_MAX_BONES) return false;
    for (int k = 0; k < n; k++) {
        CNode *b = nullptr;
        t->GetNodeById(t->Root, &b, k);
        if (!b || b->nChildren > SKELETON_STORED_CHILDREN) return false;
        bones.push_back(b);
    }
    return true;
}

int WriteBlock(CTree *t, const std::vector<CNode *> &bones, char *buffer) {
    const int n = (int)bones.size();
    Out o{buffer};
    o.i32(n);
    o.i32(t->Active);
    o.vec(t->Position);
    o.vec(t->Rotation);
    for (CNode *b : bones) o.vec(b->Pivot);
    for (CNode *b : bones) o.vec(b->Angles);
    for (CNode *b : bones) o.vec(b->Translation);
    for (CNode *b : bones) o.vec(b->Scale);
    for (CNode *b : bones) o.quat(b->Quaternion);
    for (CNode *b : bones) {
        o.i32(b->nChildren);
        o.i32(b->Parent ? b->Parent->Id : -1);
        for (int i = 0; i < SKELETON_STORED_CHILDREN; i++)
            o.i32(i < b->nChildren && b->Children[i] ? b->Children[i]->Id : -1);
    }
    for (CNode *b : bones)
        for (int k = 0; k < SKELETON_KEYS; k++) o.vec(b->AnglesKeys[k]);
    for (CNode *b : bones)
        for (int k = 0; k < SKELETON_KEYS; k++) o.vec(b->TranslationKeys[k]);
    for (CNode *b : bones)
        for (int k = 0; k < SKELETON_KEYS; k++) o.vec(b->ScaleKeys[k]);
    for (CNode *b : bones)
        for (int k = 0; k < SKELETON_KEYS; k++) o.quat(b->QuaternionKeys[k]);
    CMatrix id;
    id.Id();
    for (int k = 0; k < n; k++) {
        const CMatrix &m = (t->Matrices && k < t->nMatrices) ? t->Matrices[k] : id;
        for (int i = 0; i < 16; i++) o.f32(m.m[i]);
    }
    return o.pos;
}

struct Link {
    int32_t count;
    int32_t parent;
    int32_t children[SKELETON_STORED_CHILDREN];
};

void Refuse(const char *why) { fprintf(stderr, "skeleton block refused: %s\n", why); }

// Checks the links of n bones: counts and ids inside the block, and no
// bone listed by two bones (a repeated id in one record counts once; a
// child naming the root is skipped by every walk). `root` is the root's
// id, -1 for none. False, with a message, when the block is refused.
bool CheckLinks(const std::vector<Link> &links, int n, int root) {
    for (int k = 0; k < n; k++) {
        const Link &l = links[k];
        if (l.count < 0 || l.count > SKELETON_STORED_CHILDREN) return Refuse("child count outside 0 to 16"), false;
        if (l.parent < -1 || l.parent >= n) return Refuse("parent id outside the bones"), false;
        for (int i = 0; i < l.count; i++)
            if (l.children[i] < 0 || l.children[i] >= n) return Refuse("child id outside the bones"), false;
    }
    std::vector<int> lister(n, -1);
    for (int k = 0; k < n; k++)
        for (int i = 0; i < links[k].count; i++) {
            const int c = links[k].children[i];
            if (c == root) continue;
            if (lister[c] >= 0 && lister[c] != k) return Refuse("a bone is the child of two bones"), false;
            lister[c] = k;
        }
    return true;
}

// The bones a walk over the children from the root reaches.
std::vector<char> Reached(const std::vector<Link> &links, int n, int root) {
    std::vector<char> seen(n, 0);
    if (root < 0) return seen;
    std::vector<int> stack{root};
    seen[root] = 1;
    while (!stack.empty()) {
        const int b = stack.back();
        stack.pop_back();
        for (int i = 0; i < links[b].count; i++) {
            const int c = links[b].children[i];
            if (c == root || seen[c]) continue;
            seen[c] = 1;
            stack.push_back(c);
        }
    }
    return seen;
}

// Quaternions are stored scalar first.
CQuaternion ReadQ(CDataReader &r) {
    CQuaternion q;
    q.s = r.readFloat();
    q.x = r.readFloat();
    q.y = r.readFloat();
    q.z = r.readFloat();
    return q;
}

// Reads one whole block of the given version from r (which holds exactly
// the block). rootZero: bone 0 is the root whatever its parent.
bool ParseBlock(CTree *t, CDataReader &r, int version, bool rootZero) {
    const int n = r.readInt();
    const int enabled = r.readInt();
    const CVector origin = r.readVector();
    const CVector second = r.readVector();
    if (n < 0 || n > SKELETON_MAX_BONES) return Refuse("bone count outside 0 to 128"), false;
    if ((long long)r.getSize() < BlockSize(version, n)) return Refuse("short block"), false;

    const bool full = version != 1001;
    const int keys = KeysPerBone(version);
    std::vector<CVector> pivots(n), angles(n), translations(n), scales(n);
    std::vector<CQuaternion> quats(n);
    std::vector<Link> links(n);
    for (auto &v : pivots) v = r.readVector();
    for (auto &v : angles) v = r.readVector();
    for (int k = 0; k < n; k++) {
        translations[k].Init(0.0f, 0.0f, 0.0f);
        scales[k].Init(1.0f, 1.0f, 1.0f);
    }
    if (full) {
        for (auto &v : translations) v = r.readVector();
        for (auto &v : scales) v = r.readVector();
    }
    for (auto &q : quats) q = ReadQ(r);
    for (auto &l : links) {
        l.count = r.readInt();
        l.parent = r.readInt();
        for (int &c : l.children) c = r.readInt();
    }
    // Key records, keys per bone for each bone in id order.
    std::vector<CVector> ekeys((size_t)n * keys), tkeys, skeys;
    std::vector<CQuaternion> qkeys((size_t)n * keys);
    for (auto &v : ekeys) v = r.readVector();
    if (full) {
        tkeys.resize((size_t)n * keys);
        skeys.resize((size_t)n * keys);
        for (auto &v : tkeys) v = r.readVector();
        for (auto &v : skeys) v = r.readVector();
    }
    for (auto &q : qkeys) q = ReadQ(r);
    std::vector<CMatrix> matrices(n);
    for (auto &m : matrices)
        for (float &f : m.m) f = r.readFloat();
    if (r.error) return Refuse("short block"), false;

    // The root: bone 0 for the memory reader, else the last bone whose
    // parent is -1 (none when no bone has one).
    int root = -1;
    if (rootZero && n > 0) root = 0;
    for (int k = 0; k < n && !rootZero; k++)
        if (links[k].parent == -1) root = k;
    if (!CheckLinks(links, n, root)) return false;

    t->Active = enabled;
    t->Position = origin;
    t->Rotation = second;
    std::vector<CNode *> bones(n);
    for (int k = 0; k < n; k++) bones[k] = new CNode(nullptr, k);
    t->Root = root >= 0 ? bones[root] : nullptr;
    // Version 0 has the layout of 1003 but its bones take 128 keys each;
    // every bone takes its own first 128 records (keys 128 to 255 keep their
    // creation values).
    const int taken = version == 1003 ? SKELETON_KEYS : SKELETON_OLD_KEYS;
    for (int k = 0; k < n; k++) {
        CNode *b = bones[k];
        const Link &l = links[k];
        if (l.parent >= 0) b->Parent = bones[l.parent];
        for (int i = 0; i < l.count; i++) b->Add(bones[l.children[i]]);
        b->Pivot = pivots[k];
        b->Angles = angles[k];
        b->Translation = translations[k];
        b->Scale = scales[k];
        b->Quaternion = quats[k];
        const size_t first = (size_t)k * keys;
        for (int j = 0; j < taken; j++) {
            b->AnglesKeys[j] = ekeys[first + j];
            b->QuaternionKeys[j] = qkeys[first + j];
            if (full) {
                b->TranslationKeys[j] = tkeys[first + j];
                b->ScaleKeys[j] = skeys[first + j];
            }
        }
    }
    const std::vector<char> reached = Reached(links, n, root);
    for (int k = 0; k < n; k++)
        if (!reached[k]) KeepUnreachedBone(bones[k]);
    t->AllocMatrices(n);
    for (int k = 0; k < n; k++) t->Matrices[k] = matrices[k];
    return enabled == 1;
}

// Empties the tree before a block is read into it.
void Empty(CTree *t) {
    t->Free();
    t->Active = 0;
}

}  // namespace

int CTree::StoredSize() {
    std::vector<CNode *> bones;
    if (!Storable(this, bones)) return SKELETON_BLOCK_HEADER;
    return SKELETON_BLOCK_HEADER + SKELETON_BLOCK_BONE * (int)bones.size();
}

int CTree::Store(char *buffer) {
    std::vector<CNode *> bones;
    if (!Storable(this, bones)) {
        fprintf(stderr, "skeleton too large for its block: written empty\n");
        bones.clear();
    }
    return WriteBlock(this, bones, buffer);
}

void CTree::Save(FILE *file) {
    std::vector<char> buffer((size_t)StoredSize());
    const int n = Store(buffer.data());
    if (file) fwrite(buffer.data(), 1, (size_t)n, file);
}

bool CTree::Load(FILE *file, int version) {
    Empty(this);
    if (!KnownVersion(version)) return Refuse("unknown version"), false;
    char header[SKELETON_BLOCK_HEADER];
    if (Myfread(header, 1, SKELETON_BLOCK_HEADER, file) != SKELETON_BLOCK_HEADER) return Refuse("short block"), false;
    int32_t n;
    memcpy(&n, header, 4);  // little-endian host
    if (n < 0 || n > SKELETON_MAX_BONES) return Refuse("bone count outside 0 to 128"), false;
    const int size = (int)BlockSize(version, n);
    std::vector<char> block((size_t)size);
    memcpy(block.data(), header, SKELETON_BLOCK_HEADER);
    const int body = size - SKELETON_BLOCK_HEADER;
    if (body > 0 && Myfread(block.data() + SKELETON_BLOCK_HEADER, 1, body, file) != body) return Refuse("short block"), false;
    CDataReader r;
    r.get(block.data(), size);
    return ParseBlock(this, r, version, false);
}

bool CTree::Read(char *buffer, int size) {
    Empty(this);
    if (!buffer || size < SKELETON_BLOCK_HEADER) return Refuse("short block"), false;
    int32_t n;
    memcpy(&n, buffer, 4);
    if (n < 0 || n > SKELETON_MAX_BONES) return Refuse("bone count outside 0 to 128"), false;
    const long long need = BlockSize(1003, n);
    if (size < need) return Refuse("short block"), false;
    CDataReader r;
    r.get(buffer, (int)need);
    return ParseBlock(this, r, 1003, true);
}
