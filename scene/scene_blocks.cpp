// Reading and writing helpers shared by the scene file's block readers.
#include "scene/scene_blocks.h"

#include "scene/scene_file.h"

#include <cstdarg>

int WOXClosingStages = 0;

namespace {
// Largest block a source of unknown length may announce.
const long long WOX_MAX_UNBOUNDED_BLOCK = 64ll << 20;
}  // namespace

namespace {
// The reason buffer of this thread's BlockFailInto, if one lives.
thread_local char *BlockFailTarget = nullptr;
}  // namespace

BlockFailInto::BlockFailInto(char (&reason)[256]) : previous_(BlockFailTarget) {
    reason[0] = 0;
    BlockFailTarget = reason;
}

BlockFailInto::~BlockFailInto() { BlockFailTarget = previous_; }

bool BlockFail(const char *fmt, ...) {
    static_assert(sizeof(WOXFileMessage) == 256, "a kept reason must fit the file message");
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(BlockFailTarget ? BlockFailTarget : WOXFileMessage, sizeof(WOXFileMessage), fmt, ap);
    va_end(ap);
    return false;
}

bool BlockRead(void *dst, int n, FILE *f) { return n <= 0 || Myfread(dst, 1, n, f) == n; }

bool BlockFits(long long n, FILE *f) {
    if (n < 0) return false;
    const long long left = MyfBytesLeft(f);
    return left < 0 ? n <= WOX_MAX_UNBOUNDED_BLOCK : n <= left;
}

void BlockWrite(const void *src, size_t n, FILE *f) {
    if (n) fwrite(src, 1, n, f);
}

void BlockWriteLZ(CDataContainer &c, FILE *f, int flags) {
    if (flags & WOX_SAVE_NORMAL_LEVEL) c.compress();
    else c.compressFast();
    const unsigned L = c.getLZLength(), N = c.getLength();
    BlockWriteValue(L, f);
    BlockWriteValue(N, f);
    BlockWrite(c.getLZData(), L, f);
    c.clean();
}

bool BlockReadLZ(CDataReader &r, FILE *f, const char *what) {
    if (!r.getLZ(f) || MyFILEError) return BlockFail("%s: damaged compressed block", what);
    return true;
}
