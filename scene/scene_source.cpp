/*
 * Hands the scene loader its bytes through one set of calls, whether they come from a file or from
 * an image in memory. Each read tests the shared cursor first and turns to the FILE argument only
 * when that cursor is null. Strings and skips in a file go through Myfread, which raises the error
 * flag for them. The path and bit helpers return shared static buffers, so a second call to the
 * same helper overwrites its first result.
 */
#include "scene/scene_source.h"

#include "core/datacontainer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

int MyFILEError = 0;
char temp_trunc_str[1024];
char temp_trunc_str2[1024];
char tmp_bin[64];

void SetWOXTemporaryFile(char *image) {
    MyFILEBuffer = image;
    // An end left from an earlier bounded image would otherwise cut reads of this one short.
    MyFILEBufferEnd = nullptr;
    MyFILEError = 0;
}

void SetWOXTemporaryFile(char *image, size_t length) {
    MyFILEBuffer = image;
    MyFILEBufferEnd = image ? image + length : nullptr;
    MyFILEError = 0;
}

void MyFILEClearError() { MyFILEError = 0; }

long long MyfBytesLeft(FILE *file) {
    if (MyFILEBuffer) {
        if (!MyFILEBufferEnd) return -1;
        return MyFILEBufferEnd > MyFILEBuffer ? (long long)(MyFILEBufferEnd - MyFILEBuffer) : 0;
    }
    if (!file) return 0;
    long at = ftell(file);
    if (at < 0 || fseek(file, 0, SEEK_END) != 0) return -1;
    long end = ftell(file);
    // Puts the position back, so that asking for the size does not disturb the next read.
    fseek(file, at, SEEK_SET);
    return end >= at ? (long long)(end - at) : 0;
}

// With 10 bytes left, size 4 and count 3, a bounded image copies 10 bytes and returns 10, while a
// file returns 2 whole items; both set the flag.
int Myfread(void *dst, int size, int count, FILE *file) {
    if (size <= 0 || count <= 0) return 0;
    if (MyFILEBuffer) {
        const long long want = (long long)size * count;
        long long bytes = want;
        if (MyFILEBufferEnd) {
            const long long left = MyFILEBufferEnd > MyFILEBuffer ? (long long)(MyFILEBufferEnd - MyFILEBuffer) : 0;
            if (left < bytes) bytes = left;
        }
        // The int result holds at most INT_MAX bytes.
        if (bytes > INT_MAX) bytes = INT_MAX;
        if (bytes) memcpy(dst, MyFILEBuffer, (size_t)bytes);
        MyFILEBuffer += bytes;
        if (bytes < want) MyFILEError = 1;
        return (int)bytes;
    }
    if (!file) {
        MyFILEError = 1;
        return 0;
    }
    const size_t got = fread(dst, (size_t)size, (size_t)count, file);
    if (got < (size_t)count) MyFILEError = 1;
    return (int)got;
}

bool Myfskip(long n, FILE *file) {
    if (n <= 0) return true;
    if (MyFILEBuffer) {
        if (MyFILEBufferEnd && (MyFILEBufferEnd - MyFILEBuffer) < n) {
            MyFILEBuffer = MyFILEBufferEnd;
            MyFILEError = 1;
            return false;
        }
        MyFILEBuffer += n;
        return true;
    }
    // A file is read through, not seeked, because fseek can pass the end without failing; 10000
    // bytes go as 4096, 4096 and 1808.
    char buf[4096];
    while (n > 0) {
        const int step = n > (long)sizeof(buf) ? (int)sizeof(buf) : (int)n;
        if (Myfread(buf, 1, step, file) != step) return false;
        n -= step;
    }
    return true;
}

FILE *Myfopen(const char *path, const char *mode) {
    if (MyFILEBuffer || !path || !mode) return nullptr;
    return fopen(path, mode);
}

void Myfclose(FILE *file) {
    if (MyFILEBuffer) {
        MyFILEBuffer = MyFILEBufferEnd = nullptr;
        return;
    }
    if (file) fclose(file);
}

char *fgetstrz(FILE *file) {
    char *s = (char *)calloc(4096, 1);
    if (!s) return nullptr;
    int n = 0;
    for (;;) {
        char c;
        if (Myfread(&c, 1, 1, file) != 1) break;
        if (c == 0) break;
        if (n < 4095) s[n++] = c;
    }
    s[n] = 0;
    return s;
}

namespace {

char *Trunk(const char *path, char *out) {
    const char *p = path ? path : "";
    const char *last = p;
    for (const char *q = p; *q; q++)
        if (*q == '/' || *q == '\\') last = q + 1;
    strncpy(out, last, 1023);
    // strncpy writes no terminator when the name fills all 1023 bytes.
    out[1023] = 0;
    return out;
}

}  // namespace

char *TRUNK(const char *path) { return Trunk(path, temp_trunc_str); }
char *TRUNK2(const char *path) { return Trunk(path, temp_trunc_str2); }

char *binaire(unsigned value) {
    for (int i = 0; i < 32; i++) tmp_bin[i] = (value >> i) & 1 ? '1' : '0';
    tmp_bin[32] = 0;
    return tmp_bin;
}
