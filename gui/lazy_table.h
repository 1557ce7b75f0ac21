// A fixed table of records indexed like an array, whose records are made on
// the first access instead of with the table. A table in static storage
// then costs the program's start nothing: making records that have a
// virtual function table or constructors writes every page they span.
#pragma once

#include <new>

// The records are value-initialised, all of them at the first access, and
// destroyed with the table if they were made. The table itself must start
// in zero storage (static storage, or a value-initialised owner such as
// `new Owner()`), which reads as "not made yet". The interface that owns
// these tables runs on the main thread only.
template <class T, int N>
class LazyTable {
public:
    LazyTable() = default;
    LazyTable(const LazyTable &) = delete;
    LazyTable &operator=(const LazyTable &) = delete;
    ~LazyTable() {
        if (!made) return;
        T *t = Items();
        for (int i = 0; i < N; i++) t[i].~T();
    }

    T &operator[](int i) { return Items()[i]; }
    const T &operator[](int i) const { return const_cast<LazyTable *>(this)->Items()[i]; }
    T *begin() { return Items(); }
    T *end() { return Items() + N; }

private:
    T *Items() {
        T *t = std::launder(reinterpret_cast<T *>(storage));
        if (!made) {
            for (int i = 0; i < N; i++) new (&t[i]) T();
            made = true;
        }
        return t;
    }

    bool made;
    alignas(T) unsigned char storage[N * sizeof(T)];
};
