// Small helpers shared by the host functions that scripts call.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Size of a text parameter's buffer, its closing NUL included.
enum { BUILTIN_TEXT_SIZE = 1024 };

// A float truncated toward zero; NaN and values outside the int range give
// -2147483648, as the generated code's conversions do.
inline int32_t BuiltinTrunc(float f) {
    if (!(f > -2147483904.0f && f < 2147483648.0f)) return INT32_MIN;
    return (int32_t)f;
}

// Appends a text to a text parameter's buffer, cutting it at the buffer's
// end. A null buffer is left alone.
inline void BuiltinAppend(char *dest, const char *text) {
    if (!dest || !text) return;
    size_t used = strnlen(dest, BUILTIN_TEXT_SIZE - 1);
    size_t room = BUILTIN_TEXT_SIZE - 1 - used;
    size_t n = strnlen(text, room);
    memcpy(dest + used, text, n);
    dest[used + n] = 0;
}
