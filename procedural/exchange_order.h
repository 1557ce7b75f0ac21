// The order of the plain exchange sort, without its n^2 / 2 comparisons.
//
// The exchange sort takes, for each slot i in turn and each later slot j,
// the entry of j into i when key(i) < key(j) (the two swap). Entries of
// distinct keys end in key order whatever the sort; entries of equal keys
// end in an order of the exchange sort's own, which the particle buffers and
// the quick balls keep (their groups and their blending follow it).
#pragma once

#include <vector>

// The final order of the exchange sort over `keys`, descending (swap when
// key(i) < key(j)): entry p is the index of the key that ends in slot p.
// Worked out key by key in O(n log n) for most inputs: the entries of one key
// move only while higher keys are being placed, and only the first of them
// at each pass, to the first slot a higher entry leaves. Keys that are not
// all numbers go through the passes themselves, each walking only the slots
// that swap.
std::vector<int> ExchangeOrderDescending(const std::vector<double> &keys);
