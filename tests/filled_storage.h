// Storage for one T with every byte set to a given value, to construct a T
// in used storage (any fill) or in zero storage (fill 0) and compare the
// values each starts with.
#pragma once

#include <cstdint>
#include <vector>

template <class T>
class FilledStorage {
public:
    explicit FilledStorage(unsigned char fill) : bytes(sizeof(T) + alignof(T), fill) {}
    void *get() {
        const uintptr_t p = (uintptr_t)bytes.data();
        return (void *)((p + alignof(T) - 1) / alignof(T) * alignof(T));
    }

private:
    std::vector<unsigned char> bytes;
};
