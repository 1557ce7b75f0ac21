#include "scene/scene_source.h"

#include "core/datacontainer.h"

#include <cstring>

int Myfread(void *dst, int size, int count, FILE *file) {
    if (MyFILEBuffer) {
        if (size <= 0 || count <= 0) return 0;
        long long want = (long long)size * (long long)count;
        if (MyFILEBufferEnd) {
            long long left = MyFILEBufferEnd > MyFILEBuffer ? (long long)(MyFILEBufferEnd - MyFILEBuffer) : 0;
            if (want > left) want = left;
        }
        if (want > 0x7fffffff) want = 0x7fffffff;
        memcpy(dst, MyFILEBuffer, (size_t)want);
        MyFILEBuffer += want;
        return (int)want;
    }
    if (!file || size <= 0 || count <= 0) return 0;
    return (int)fread(dst, (size_t)size, (size_t)count, file);
}
