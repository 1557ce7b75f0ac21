/*
 * Keeps integer values by name in a linked list that owns its nodes, with two indexes over the
 * same nodes: chains by byte sum, and a direct table for one-character names. Lookups by name go
 * through find, and entries are appended only after it fails, which keeps names unique. Saving and
 * restoring walk the list itself, and clearing resets the list and both indexes together.
 */
#include "render/statements.h"

#include <cstring>

int StateNameId(const char *name) {
    int id = 0;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++) id += *p;
    return id;
}

// Names longer than the field are cut to 63 characters, both when stored and
// when looked up, so a long name still finds its own entry.
static void CopyName(char *dst, const char *src) {
    size_t n = strlen(src);
    if (n > 63) n = 63;
    memcpy(dst, src, n);
    dst[n] = 0;
}

CState::CState() : id(0), value(0), saved(0), valid(0) { name[0] = 0; }

CState::CState(const char *n) : CState(n, 0) {}

CState::CState(const char *n, int v) { initialise(n, v); }

void CState::initialise(const char *n, int v) {
    CopyName(name, n);
    // Summed from the cut copy, not from n, so that it equals the sum find makes over at most 63
    // bytes.
    id = calcId();
    value = v;
    saved = v;
    valid = 1;
}

int CState::calcId() const { return StateNameId(name); }

CStatement::~CStatement() { clear(); }

void CStatement::clear() {
    CStateElement *e = first;
    while (e) {
        CStateElement *n = e->next;
        delete e;
        e = n;
    }
    first = last = cursor = nullptr;
    for (CStateElement *&b : buckets) b = nullptr;
    for (CStateElement *&b : single) b = nullptr;
    count = 0;
    cachedIndex = -1;
}

CStateElement *CStatement::find(const char *name) {
    if (name[0] && !name[1]) {
        CStateElement *e = single[(unsigned char)name[0]];
        if (e) cursor = e->next;
        else if (first) cursor = nullptr;
        return e;
    }
    // The name as stored: its first 63 bytes and their byte sum.
    size_t n = 0;
    int id = 0;
    for (; n < 63 && name[n]; n++) id += (unsigned char)name[n];
    // The sum ignores order: "ab" and "ba" both give 195, chain 3 (195 & 63), so the names must
    // still be compared.
    for (CStateElement *e = buckets[id & (BUCKETS - 1)]; e; e = e->sameBucket) {
        // The terminator test rejects a stored name that merely begins with the one sought.
        if (e->data.id == id && memcmp(e->data.name, name, n) == 0 && e->data.name[n] == 0) {
            cursor = e->next;
            return e;
        }
    }
    // A walk that found nothing ends past the last entry.
    if (first) cursor = nullptr;
    return nullptr;
}

// Does not look for duplicates: the caller must have searched first.
CStateElement *CStatement::append(const CState &s) {
    CStateElement *e = new CStateElement;
    e->data = s;
    e->prev = last;
    if (last) last->next = e;
    else first = e;
    last = e;
    CStateElement *&b = buckets[e->data.id & (BUCKETS - 1)];
    e->sameBucket = b;
    b = e;
    if (e->data.name[0] && !e->data.name[1]) single[(unsigned char)e->data.name[0]] = e;
    count++;
    cachedIndex = -1;
    return e;
}

void CStatement::add(const char *name) {
    if (!find(name)) append(CState(name, 0));
}

void CStatement::add(const char *name, int value) {
    if (!find(name)) append(CState(name, value));
}

CState *CStatement::get(const char *name) {
    CStateElement *e = find(name);
    return e ? &e->data : nullptr;
}

void CStatement::set(const char *name, int value) {
    CStateElement *e = find(name);
    if (e) e->data.value = value;
}

int CStatement::getState(const char *name) {
    CStateElement *e = find(name);
    return e ? e->data.value : STATE_ABSENT;
}

// The reference stays valid until clear, since later appends move no node.
int &CStatement::operator[](const char *name) {
    CStateElement *e = find(name);
    if (!e) e = append(CState(name, 0));
    return e->data.value;
}

void CStatement::save() {
    for (CStateElement *e = first; e; e = e->next) e->data.saved = e->data.value;
}

// An entry added after the last save returns to the value it was created with.
void CStatement::restore() {
    for (CStateElement *e = first; e; e = e->next) e->data.value = e->data.saved;
}
