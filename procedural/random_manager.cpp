/*
 * Fills a table by repeating the built-in values and hands them out through a wrapping cursor, so
 * equal counts, seeds and call sequences give equal numbers.
 */
#include "procedural/random_manager.h"

CRandomManager hazard(0, 1000);

CRandomManager::CRandomManager(int, int n) {
    if (n < 1) n = 1;
    const int size = SIZE_random_values / 4;
    Values = new int[n];
    for (int i = 0; i < n; i++) Values[i] = FILE_random_values[i % size];
    Count = n;
    Cursor = 0;
}

CRandomManager::~CRandomManager() {
    delete[] Values;
    Values = nullptr;
    Count = 0;
}

void CRandomManager::init(int seed) {
    if (Count <= 0) return;
    int c = seed % Count;
    if (c < 0) c += Count;
    Cursor = c;
}

int CRandomManager::getRand() {
    if (Count <= 0) return 0;
    const int v = Values[Cursor];
    Cursor = (Cursor + 1) % Count;
    return v;
}

int CRandomManager::getRand(int n) {
    if (Count <= 0) return 0;
    const unsigned v = (unsigned)Values[Cursor];
    Cursor = (Cursor + RANGED_STEP) % Count;
    if (n <= 0) return 0;
    // For n = 5 and v = 23, 23 mod 10 is 3 and the draw is -2.
    return (int)(v % (2u * (unsigned)n)) - n;
}
