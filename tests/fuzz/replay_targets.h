// The fuzz targets linked into the replay program, by name; the table ends
// with a null row.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzTarget {
    const char *name;
    int (*run)(const uint8_t *data, size_t size);
};

extern const FuzzTarget kFuzzTargets[];
