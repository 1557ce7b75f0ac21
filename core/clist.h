// CList<T>: the program's own doubly linked list. It owns its elements,
// carries its own walk cursors (Current, Current2) and caches the last
// indexed position, so that reading indices in sequence costs one step each.
#pragma once

template <class T>
struct CElement {
    T data;
    CElement *next = nullptr;
    CElement *prev = nullptr;
};

template <class T>
struct CList {
    CElement<T> *First = nullptr;
    CElement<T> *Last = nullptr;
    CElement<T> *Current = nullptr;
    CElement<T> *Current2 = nullptr;
    int Length = 0;
    int CachedIndex = -1;
    CElement<T> *CachedElement = nullptr;

    CList() = default;
    // A copy holds copies of the elements' values, in order; its cursors
    // and cache start cleared. Lists of lists (outlines, tree records) are
    // thus values that never share elements.
    CList(const CList &other) { CopyFrom(other); }
    CList &operator=(const CList &other) {
        if (this != &other) {
            Free();
            CopyFrom(other);
        }
        return *this;
    }
    ~CList() { Free(); }

    T *GetFirst() {
        Current = First;
        return Current ? &Current->data : nullptr;
    }
    T *GetNext() {
        if (Current) Current = Current->next;
        return Current ? &Current->data : nullptr;
    }
    T *GetFirst2() {
        Current2 = First;
        return Current2 ? &Current2->data : nullptr;
    }
    T *GetNext2() {
        if (Current2) Current2 = Current2->next;
        return Current2 ? &Current2->data : nullptr;
    }

    // Indexed access through the cache; an index below 0 gives the first
    // element and one past the end the last. Never called on an empty list.
    T &operator[](int i) {
        CElement<T> *e = At(i);
        return e->data;
    }

    // The element at index i, clamped to the ends; null for an empty list.
    CElement<T> *At(int i) {
        if (!First) {
            CachedIndex = -1;
            return nullptr;
        }
        CElement<T> *e;
        int at;
        if (CachedIndex == -1) {
            e = First;
            at = 0;
        } else {
            e = CachedElement;
            at = CachedIndex;
        }
        while (at > i && e->prev) {
            e = e->prev;
            at--;
        }
        while (at < i && e->next) {
            e = e->next;
            at++;
        }
        // The cache records the index of the element reached: after a
        // clamped index it must not claim an element it does not hold.
        CachedElement = e;
        CachedIndex = at;
        return e;
    }

    T *InsertLast() {
        CElement<T> *e = new CElement<T>();
        Append(e);
        return &e->data;
    }

    T *Add(const T &value) {
        CElement<T> *e = new CElement<T>();
        e->data = value;
        Append(e);
        return &e->data;
    }

    // Inserts after Current, or at the front when Current is null; the new
    // element becomes Current.
    void InsertCurrent(const T &value) {
        CachedIndex = -1;
        CElement<T> *e = new CElement<T>();
        e->data = value;
        if (Current) {
            e->prev = Current;
            e->next = Current->next;
            if (Current->next) Current->next->prev = e;
            else Last = e;
            Current->next = e;
        } else {
            e->next = First;
            if (First) First->prev = e;
            else Last = e;
            First = e;
        }
        Length++;
        Current = e;
    }

    void Del(int i) {
        CachedIndex = -1;
        if (Length <= 0 || !First) return;
        CElement<T> *e = First;
        for (int k = 0; k < i; k++) {
            if (!e->next) return;
            e = e->next;
        }
        Unlink(e);
    }

    void DelEl(CElement<T> *e) {
        CachedIndex = -1;
        if (Length <= 0 || !e) return;
        Unlink(e);
    }

    // Removes Current; Current moves to the following element, whose value
    // is returned (null at the end).
    T *DeleteAndGetNext() {
        CachedIndex = -1;
        if (Length <= 0 || !Current) return nullptr;
        CElement<T> *e = Current;
        CElement<T> *following = e->next;
        if (e->prev) e->prev->next = e->next;
        else First = e->next;
        if (e->next) e->next->prev = e->prev;
        else Last = e->prev;
        Current = following;
        delete e;
        Length--;
        if (Length == 0) First = Last = nullptr;
        return Current ? &Current->data : nullptr;
    }

    void Free() {
        CElement<T> *e = First;
        while (e) {
            CElement<T> *n = e->next;
            delete e;
            e = n;
        }
        First = Last = nullptr;
        Current = Current2 = nullptr;
        Length = 0;
        CachedIndex = -1;
        CachedElement = nullptr;
    }

    // Moves every element of other to the end of this list, in order, in
    // constant time; other ends empty.
    void TakeAll(CList &other) {
        if (&other == this || !other.First) return;
        CachedIndex = -1;
        other.First->prev = Last;
        if (Last) Last->next = other.First;
        else First = other.First;
        Last = other.Last;
        Length += other.Length;
        other.First = other.Last = other.Current = other.Current2 = nullptr;
        other.CachedElement = nullptr;
        other.CachedIndex = -1;
        other.Length = 0;
    }

private:
    void CopyFrom(const CList &other) {
        for (const CElement<T> *e = other.First; e; e = e->next) {
            CElement<T> *n = new CElement<T>();
            n->data = e->data;
            Append(n);
        }
        Current = Current2 = nullptr;
        CachedElement = nullptr;
        CachedIndex = -1;
    }

    void Append(CElement<T> *e) {
        CachedIndex = -1;
        e->prev = Last;
        e->next = nullptr;
        if (Last) Last->next = e;
        else First = e;
        Last = e;
        Length++;
    }

    void Unlink(CElement<T> *e) {
        if (e->prev) e->prev->next = e->next;
        else First = e->next;
        if (e->next) e->next->prev = e->prev;
        else Last = e->prev;
        if (Current == e) Current = nullptr;
        if (Current2 == e) Current2 = nullptr;
        delete e;
        Length--;
        if (Length == 0) First = Last = nullptr;
    }
};
