// Byte container and reader.
#include "core/datacontainer.h"

#include <cstdlib>
#include <cstring>

// Stores typed values as little-endian bytes in a chain of fixed-size blocks, and reads such
// values back from raw or deflate-packed bytes. On the writing side every store ends in append,
// and compressing first flattens the chain into one buffer. On the reading side a load (get or
// getLZ) replaces the buffer and rewinds the cursor, then the reads move that cursor forward. The
// error flag stays set until the next load, so a caller can check it once after a run of reads.
// These two globals are a source position shared by all readers, which takeLZ advances.
char* MyFILEBuffer = nullptr;
char* MyFILEBufferEnd = nullptr;

// ---------------------------------------------------------------------------
void CBloc::store(const char* src, int n) {
    // The test comes before the cast, where a negative n would turn into a huge size. Room is not
    // checked here: append passes no more than the block can still hold.
    if (n <= 0) return;
    memcpy(data + length, src, (size_t)n);
    length += (unsigned)n;
}

void CBloc::clean() {
    free(data);
    data = nullptr;
    length = 0;
}

// ---------------------------------------------------------------------------
CDataContainer::CDataContainer() : compressed(nullptr), flat(nullptr), scratch{0, 0, 0, 0} { addBlock(); }

CDataContainer::~CDataContainer() {
    // CBloc has no destructor, so each block's bytes are freed by hand before the list drops its
    // elements.
    for (CBloc* b = blocks.GetFirst(); b; b = blocks.GetNext()) b->clean();
    blocks.Free();
    FreeInflate(compressed);
    free(flat);
}

// A block is added only when the last one is full or the list is empty. getLength depends on this.
void CDataContainer::addBlock() {
    CBloc* b = blocks.InsertLast();
    b->data = (char*)malloc(CBloc::SIZE);
    b->length = 0;
}

// Fills the last block, then links new blocks at the end: stored bytes never move.
void CDataContainer::append(const unsigned char* src, unsigned int n) {
    // Last is never null here, because the constructor and clean() both leave one empty block in
    // the list.
    CBloc* last = &blocks.Last->data;
    unsigned int room = CBloc::SIZE - last->length;
    // With 4000 bytes in the first block and n = 5000, 96 bytes fill it, then new blocks take 4096
    // and 808. When the block is already full, now is 0 and store does nothing.
    unsigned int now = n < room ? n : room;
    last->store((const char*)src, (int)now);
    src += now;
    n -= now;
    while (n > 0) {
        addBlock();
        last = &blocks.Last->data;
        unsigned int part = n < (unsigned)CBloc::SIZE ? n : (unsigned)CBloc::SIZE;
        last->store((const char*)src, (int)part);
        src += part;
        n -= part;
    }
}

// Lays out all four bytes, lowest first, but appends only the first `bytes` of them (1 to 4), so
// higher bits are dropped. It overwrites scratch, and with it any result of bloc2, bloc3 or bloc4
// still in use.
void CDataContainer::storeLE(unsigned int v, int bytes) {
    scratch[0] = (unsigned char)v;
    scratch[1] = (unsigned char)(v >> 8);
    scratch[2] = (unsigned char)(v >> 16);
    scratch[3] = (unsigned char)(v >> 24);
    append(scratch, (unsigned)bytes);
}

// Copying the bits avoids reading a float through an integer pointer, which the language does not
// allow.
static unsigned int FloatBits(float f) {
    unsigned int u;
    memcpy(&u, &f, 4);
    return u;
}

void CDataContainer::storeChar(char c) { storeLE((unsigned char)c, 1); }
void CDataContainer::storeWord(short v) { storeLE((unsigned short)v, 2); }
// Keeps the low 16 bits only: 70000 (0x11170) is stored as 70 11 and reads back as 4464.
void CDataContainer::storeWord(int v) { storeLE((unsigned)v, 2); }
void CDataContainer::storeWord(unsigned int v) { storeLE(v, 2); }
void CDataContainer::storeWord(unsigned short v) { storeLE(v, 2); }
void CDataContainer::storeInt24(int v) { storeLE((unsigned)v, 3); }
void CDataContainer::storeUInt24(unsigned int v) { storeLE(v, 3); }
void CDataContainer::storeInt(int v) { storeLE((unsigned)v, 4); }
void CDataContainer::storeUInt(unsigned int v) { storeLE(v, 4); }
void CDataContainer::storeFloat(float v) { storeLE(FloatBits(v), 4); }

void CDataContainer::storeString(const char* s) {
    if (!s) s = "";
    // The extra byte is the terminating NUL, which readString needs to find the end.
    append((const unsigned char*)s, (unsigned)strlen(s) + 1);
}

void CDataContainer::storeVector(float x, float y, float z) {
    storeFloat(x);
    storeFloat(y);
    storeFloat(z);
}

void CDataContainer::storeMap(float x, float y) {
    storeFloat(x);
    storeFloat(y);
}

void CDataContainer::storeRGB(float r, float g, float b) { storeVector(r, g, b); }

void CDataContainer::storeRGBA(float r, float g, float b, float a) {
    storeVector(r, g, b);
    storeFloat(a);
}

void CDataContainer::storeData(const char* src, int n) {
    // Must precede the cast to unsigned, where -1 would become 4294967295 bytes to append.
    if (n <= 0 || !src) return;
    append((const unsigned char*)src, (unsigned)n);
}

unsigned char* CDataContainer::bloc4(const unsigned char* p) {
    memcpy(scratch, p, 4);
    return scratch;
}
// Only three bytes change; scratch[3] keeps whatever the previous use left there.
unsigned char* CDataContainer::bloc3(const unsigned char* p) {
    memcpy(scratch, p, 3);
    return scratch;
}
unsigned char* CDataContainer::bloc2(const unsigned char* p) {
    memcpy(scratch, p, 2);
    return scratch;
}

unsigned int CDataContainer::getLength() {
    // Counts every block but the last as full: three blocks with 808 bytes in the last give 2 *
    // 4096 + 808 = 9000.
    return (unsigned)(blocks.Length - 1) * CBloc::SIZE + blocks.Last->data.length;
}

char* CDataContainer::getData() {
    free(flat);
    unsigned int n = getLength();
    // Asks for at least one byte, since malloc(0) may return null and an empty container should
    // still give a pointer.
    flat = (char*)malloc(n ? n : 1);
    unsigned int at = 0;
    for (CElement<CBloc>* e = blocks.First; e; e = e->next) {
        memcpy(flat + at, e->data.data, e->data.length);
        at += e->data.length;
    }
    return flat;
}

// Takes ownership of the record and frees the one before it, so pointers from an earlier
// getLZData() end here. Passing null just drops the record.
void CDataContainer::setCompressed(Inflate* record) {
    FreeInflate(compressed);
    compressed = record;
}

// The record is a snapshot. Bytes stored afterwards raise getLength() but not the packed data, so
// compress after the last store or the two lengths written to a block will not match.
void CDataContainer::compress() {
    char* p = getData();
    setCompressed(InflateNormal(p, getLength()));
}

void CDataContainer::compressFast() {
    char* p = getData();
    setCompressed(InflateQuick(p, getLength()));
}

unsigned int CDataContainer::getLZLength() const { return compressed ? (unsigned)compressed->packed : 0xFFFFFFFFu; }

char* CDataContainer::getLZData() const { return compressed ? compressed->data : nullptr; }

void CDataContainer::clean() {
    for (CBloc* b = blocks.GetFirst(); b; b = blocks.GetNext()) b->clean();
    blocks.Free();
    setCompressed(nullptr);
    free(flat);
    // Reset to null because the next getData() frees this pointer again.
    flat = nullptr;
    // Restores the one empty block that append and getLength reach through blocks.Last.
    addBlock();
}

// ---------------------------------------------------------------------------
namespace {

// Reads up to n bytes, growing the buffer only as bytes arrive, so that a
// damaged length allocates no more than the stream really holds. `pad` zero
// bytes follow the bytes read.
char* ReadBounded(FILE* f, unsigned int n, unsigned int pad, unsigned int* got) {
    // Starts with at most 1 MiB and doubles up to n: for 3 MiB the capacity goes 1, 2, 3 MiB. Each
    // allocation also has room for the pad.
    size_t cap = n < (1u << 20) ? n : (1u << 20);
    char* buf = (char*)malloc(cap + pad);
    size_t have = 0;
    while (buf && have < n) {
        if (have == cap) {
            size_t more = cap * 2 < n ? cap * 2 : n;
            char* grown = (char*)realloc(buf, more + pad);
            // A failed realloc leaves the old buffer valid, so the bytes read so far are still
            // returned, with a short count in got.
            if (!grown) break;
            buf = grown;
            cap = more;
        }
        size_t r = fread(buf + have, 1, cap - have, f);
        have += r;
        // Zero means end of file or a read error; without this the loop would never end. A short
        // but nonzero read simply goes round again.
        if (r == 0) break;
    }
    if (buf) memset(buf + have, 0, pad);
    *got = (unsigned int)have;
    return buf;
}

// Builds the value byte by byte, so p needs no alignment and the host's byte order does not
// matter: 10 27 00 00 gives 10000.
unsigned int LE32(const unsigned char* p) {
    return (unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 | (unsigned)p[3] << 24;
}

// Bytes left in the memory image at MyFILEBuffer (all of them when its end is unknown).
unsigned long long MemoryLeft() {
    // The largest value lets every size check in takeLZ pass when no end is known.
    if (!MyFILEBufferEnd) return ~0ull;
    return MyFILEBufferEnd > MyFILEBuffer ? (unsigned long long)(MyFILEBufferEnd - MyFILEBuffer) : 0;
}

}  // namespace

CDataReader::CDataReader() : data(nullptr), cursor(0), size(0), error(false) {}

CDataReader::~CDataReader() { free(data); }

// Leaves error as it is; each loader clears it separately after calling this.
void CDataReader::clean() {
    free(data);
    data = nullptr;
    cursor = 0;
    size = 0;
}

char* CDataReader::get(const char* src, int n) {
    // Frees the old buffer before the copy, so src must not point into this reader's own data.
    clean();
    error = false;
    if (n < 0 || (n > 0 && !src)) {
        error = true;
        return nullptr;
    }
    data = (char*)malloc(n ? (size_t)n : 1);
    if (n) memcpy(data, src, (size_t)n);
    size = n;
    return data;
}

int CDataReader::get(FILE* file, int n) {
    clean();
    error = false;
    if (n < 0 || !file) {
        error = true;
        return 0;
    }
    unsigned int got = 0;
    // The one byte of padding keeps the allocation nonzero for n = 0, so an empty read still
    // succeeds with a non-null buffer.
    data = ReadBounded(file, (unsigned)n, 1, &got);
    size = data ? (int)got : 0;
    if (got < (unsigned)n) {
        error = true;
        return 0;
    }
    return 1;
}

// Decodes L packed bytes into the reader's buffer of N bytes.
void CDataReader::load(const char* packed, unsigned int L, unsigned int N, LZCOMPRESS& coder) {
    // The record only borrows the packed bytes; the caller still frees them. The reader must
    // already be cleaned, because data is overwritten below without being freed.
    Inflate record = {0, (int)L, (int)N, const_cast<char*>(packed)};
    // The record holds both lengths as int, so larger values would turn negative. They are refused
    // before the decoder sees them.
    if (N > 0x7FFFFFFFu || L > 0x7FFFFFFFu) {
        error = true;
        return;
    }
    char* out = DeflateDatas(&record, coder);
    if (!out) {
        error = true;
        return;
    }
    // The buffer is kept even on a decoding error, so the part that was decoded can still be read.
    if (coder.error != LZ_OK) error = true;
    data = out;
    size = (int)N;
}

// A memory image takes precedence over the file, which is then not touched.
bool CDataReader::takeLZ(FILE* file, PackedBlock* block) {
    *block = PackedBlock();
    if (MyFILEBuffer) {
        const unsigned long long left = MemoryLeft();
        if (left < 8) {
            // Moving to the end makes later calls fail too. The end is non-null here, so the
            // source does not switch to the file by accident.
            MyFILEBuffer = MyFILEBufferEnd;
            return false;
        }
        const unsigned int L = LE32((const unsigned char*)MyFILEBuffer);
        const unsigned int N = LE32((const unsigned char*)MyFILEBuffer + 4);
        // left is at least 8 here, so the subtraction cannot wrap. With 100 bytes left, L = 92
        // fits and 93 is refused.
        if (L > left - 8) {
            MyFILEBuffer = MyFILEBufferEnd;
            return false;
        }
        // An empty block still carries its packed bytes: they are skipped.
        block->packed = L;
        block->size = N;
        // Points into the image and leaves owned null, so the image must outlive the block.
        block->bytes = MyFILEBuffer + 8;
        MyFILEBuffer += 8 + (size_t)L;
        return true;
    }
    if (!file) return false;
    unsigned char head[8];
    if (fread(head, 1, 8, file) != 8) return false;
    const unsigned int L = LE32(head), N = LE32(head + 4);
    unsigned int got = 0;
    if (N > DeflateExpansionBound(L)) {
        // More than the packed bytes could ever hold: the block is damaged.
        // Its packed bytes are still passed so that the next block lines up.
        free(ReadBounded(file, L, 0, &got));
        return false;
    }
    char* bytes = ReadBounded(file, L, 16, &got);
    if (!bytes || got < L) {
        free(bytes);
        return false;
    }
    block->packed = L;
    block->size = N;
    // Both fields name the same allocation; it is freed once, through owned.
    block->bytes = block->owned = bytes;
    return true;
}

bool CDataReader::getLZ(const PackedBlock& block, LZCOMPRESS& coder) {
    clean();
    error = false;
    const unsigned int L = block.packed, N = block.size;
    // An empty block is a success that leaves data null, so a later typed read sets error.
    if (N == 0) return true;
    // The bound is tested here as well because blocks from memory arrive without it; takeLZ
    // applies it only to files.
    if (L == 0 || N > DeflateExpansionBound(L) || !block.bytes) {
        error = true;
    } else if (block.owned) {
        load(block.owned, L, N, coder);
    } else {
        // In memory the next bytes may belong to another block, so the packed bytes are copied to
        // get the same 16 zero bytes that owned blocks already have.
        char* tmp = (char*)malloc((size_t)L + 16);
        if (!tmp) {
            error = true;
            return false;
        }
        memcpy(tmp, block.bytes, L);
        memset(tmp + L, 0, 16);
        load(tmp, L, N, coder);
        free(tmp);
    }
    return !error;
}

bool CDataReader::getLZ(FILE* file) {
    clean();
    error = false;
    PackedBlock block;
    if (!takeLZ(file, &block)) {
        error = true;
        return false;
    }
    // Uses the one shared coder, so two threads must not be here at once. Work on other threads
    // calls takeLZ first and then decodes with its own coder.
    getLZ(block, TheClassForCompatibility);
    // owned is null for a block in memory, and free(nullptr) does nothing.
    free(block.owned);
    return !error;
}

unsigned int CDataReader::getLZ(const char* p) { return getLZ(p, 0xFFFFFFFFu); }

// The result is the step to the next block. It is still L + 8 when decoding fails, and `available`
// when the block does not fit, which takes the caller to the end.
unsigned int CDataReader::getLZ(const char* p, unsigned int available) {
    clean();
    error = false;
    if (!p || available < 8) {
        error = true;
        return p ? available : 0;
    }
    PackedBlock block;
    block.packed = LE32((const unsigned char*)p);
    block.size = LE32((const unsigned char*)p + 4);
    block.bytes = p + 8;
    if (block.packed > available - 8) {
        error = true;
        return available;
    }
    getLZ(block, TheClassForCompatibility);
    return block.packed + 8;
}

// All or nothing: with 2 bytes left, take(4) returns null and moves the cursor to the end, so
// later reads fail as well instead of picking up misaligned values. The pointer is valid until the
// next load or clean.
const unsigned char* CDataReader::take(unsigned int n) {
    if (remaining() < n || !data) {
        error = true;
        cursor = size > 0 ? (unsigned)size : 0;
        return nullptr;
    }
    const unsigned char* p = (const unsigned char*)data + cursor;
    cursor += n;
    return p;
}

unsigned int CDataReader::readLE(unsigned int bytes) {
    const unsigned char* p = take(bytes);
    if (!p) return 0;
    unsigned int v = 0;
    // The first byte is the lowest: 34 12 gives 0x1234.
    for (unsigned int i = 0; i < bytes; i++) v |= (unsigned)p[i] << (8 * i);
    return v;
}

unsigned char CDataReader::readChar() { return (unsigned char)readLE(1); }
unsigned short CDataReader::readWord() { return (unsigned short)readLE(2); }
int CDataReader::readInt24() { return (int)readLE(3); }
unsigned int CDataReader::readUInt24() { return readLE(3); }
int CDataReader::readInt() { return (int)readLE(4); }
unsigned int CDataReader::readUInt() { return readLE(4); }

float CDataReader::readFloat() {
    unsigned int u = readLE(4);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

CVector CDataReader::readVector() {
    CVector v;
    // Separate statements fix the reading order, which must match storeVector.
    v.x = readFloat();
    v.y = readFloat();
    v.z = readFloat();
    return v;
}

CVector2 CDataReader::readMap() {
    CVector2 v;
    v.x = readFloat();
    v.y = readFloat();
    return v;
}

CRGBA CDataReader::readRGB() {
    CVector v = readVector();
    CRGBA c;
    c.Init(v.x, v.y, v.z);  // alpha 1
    return c;
}

CRGBA CDataReader::readRGBA() {
    CRGBA c = readRGB();
    // Replaces the alpha of 1 set by readRGB; if the data ends before it, alpha becomes 0.
    c.a = readFloat();
    return c;
}

CQuaternion CDataReader::readQuaternion() {
    CQuaternion q;
    q.x = readFloat();
    q.y = readFloat();
    q.z = readFloat();
    q.s = readFloat();
    return q;
}

namespace {

// A heap copy of n bytes followed by a NUL.
char* CopyString(const char* src, unsigned int n) {
    char* s = (char*)malloc((size_t)n + 1);
    if (n) memcpy(s, src, n);
    s[n] = 0;
    return s;
}

}  // namespace

// A heap copy of the bytes up to the first `stop` byte, which is passed over
// and left out; without one, of the bytes that are left (and error set).
char* CDataReader::readUntil(char stop) {
    unsigned int left = remaining();
    const char* p = data ? data + cursor : "";
    // With nothing left, p may be the literal "" rather than the buffer, so the search is skipped.
    const void* end = left ? memchr(p, stop, left) : nullptr;
    if (!end) {
        error = true;
        cursor += left;
        return CopyString(p, left);
    }
    unsigned int n = (unsigned)((const char*)end - p);
    // The extra 1 passes the stop byte: on "ab", NUL, "cd", n is 2, the cursor moves by 3 and the
    // next read starts at "c".
    cursor += n + 1;
    return CopyString(p, n);
}

char* CDataReader::readString() { return readUntil(0); }

char* CDataReader::readString10() { return readUntil(10); }

// Unlike the overload that fills dst, this gives no partial data. For n = 0 on a loaded reader it
// returns a one-byte allocation, which the caller still frees.
char* CDataReader::readData(int n) {
    if (n < 0) {
        error = true;
        return nullptr;
    }
    const unsigned char* p = take((unsigned)n);
    if (!p) return nullptr;
    char* out = (char*)malloc(n ? (size_t)n : 1);
    if (n) memcpy(out, p, (size_t)n);
    return out;
}

void CDataReader::readData(void* dst, int n) {
    // A null dst with a positive n returns without moving the cursor or setting error.
    if (n <= 0 || !dst) {
        if (n < 0) error = true;
        return;
    }
    unsigned int left = remaining();
    // With n = 8 and 5 bytes left, 5 are copied, 3 are zeroed, error is set and the cursor stops
    // at the end.
    unsigned int now = (unsigned)n < left ? (unsigned)n : left;
    if (now) memcpy(dst, data + cursor, now);
    if (now < (unsigned)n) {
        memset((char*)dst + now, 0, (size_t)n - now);
        error = true;
    }
    cursor += now;
}
