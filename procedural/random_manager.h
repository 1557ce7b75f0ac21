// The plants' random source: a table of integers and a cursor. Plant
// generation draws every random number from here, in a fixed order, so a
// plant depends only on its parameters and the cursor it starts from (its
// seed), never on the C library's generator.
#pragma once

// The built-in table: 1,000 values between 21 and 32,765, and its size in
// bytes (4,000).
extern const int FILE_random_values[1000];
extern const int SIZE_random_values;

struct CRandomManager {
    int *Values = nullptr;
    int Count = 0;
    int Cursor = 0;
    // How far a ranged draw moves the cursor.
    static const int RANGED_STEP = 10;

    // Unfilled: no values; every draw gives 0.
    CRandomManager() = default;
    // n values (at least 1), entry i = FILE_random_values[i mod 1000]; the
    // first argument is not used.
    CRandomManager(int first, int n);
    ~CRandomManager();
    CRandomManager(const CRandomManager &) = delete;
    CRandomManager &operator=(const CRandomManager &) = delete;

    // Cursor = seed mod Count, taken non-negative for a negative seed.
    void init(int seed);
    // The value at the cursor; the cursor steps by 1.
    int getRand();
    // (v mod 2n) - n for the value v at the cursor, in -n .. n - 1; the
    // cursor steps by 10. n <= 0 gives 0 (the cursor still steps).
    int getRand(int n);
};

// The process-wide table of every plant: the 1,000 values, cursor 0.
extern CRandomManager hazard;
