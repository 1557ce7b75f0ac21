// Named render states: a small dictionary of integer values keyed by short
// names. The renderer records in it what the last render-state calls asked
// for, and the rest of the engine reads its switches back by name.
#pragma once

#include <cstdint>

// One named state.
struct CState {
    char name[64];
    int32_t id;      // sum of the name's bytes taken as unsigned values
    int32_t value;
    int32_t saved;   // copy kept by CStatement::save
    uint8_t valid;   // 1 once the name and id are set

    CState();
    explicit CState(const char *name);
    CState(const char *name, int value);
    void initialise(const char *name, int value);
    // Byte sum of the current name (not stored).
    int calcId() const;
};

struct CStateElement {
    CState data;
    CStateElement *next = nullptr;
    CStateElement *prev = nullptr;
    CStateElement *sameBucket = nullptr;  // next entry of the same lookup bucket
};

// Value read for a name that no entry holds.
const int STATE_ABSENT = -666;

// The list of named states. Entries are appended, never removed singly, and
// names are unique within one list. Every search moves the cursor, so even
// reads change the record: one thread only. The draw reads a few states on
// every call, so searches go through buckets of the byte sum rather than
// along the list; the cursor ends where a walk of the list would leave it.
struct CStatement {
    CStateElement *first = nullptr;
    CStateElement *last = nullptr;
    CStateElement *cursor = nullptr;
    int32_t count = 0;
    int32_t cachedIndex = -1;

    CStatement() = default;
    CStatement(const CStatement &) = delete;
    CStatement &operator=(const CStatement &) = delete;
    ~CStatement();

    void add(const char *name);
    void add(const char *name, int value);
    CState *get(const char *name);
    void set(const char *name, int value);
    int getState(const char *name);
    // Reference to the value, creating the entry with 0 when absent.
    int &operator[](const char *name);
    void save();
    void restore();
    void clear();

private:
    static const int BUCKETS = 64;
    CStateElement *buckets[BUCKETS] = {};
    // The entries of one-character names (most of the renderer's states),
    // by that character.
    CStateElement *single[256] = {};

    CStateElement *find(const char *name);
    CStateElement *append(const CState &s);
};

// Byte sum of a name, each byte taken as unsigned.
int StateNameId(const char *name);
