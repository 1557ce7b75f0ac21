// CMap<K, V>: the program's own ordered map, a doubly linked list of
// {value, key} nodes. Keys are compared whole by walking from the first
// node; new nodes go to the end, so a walk follows first insertion.
#pragma once

template <class K, class V>
struct CMapNode {
    V data;
    K key;
    CMapNode *next = nullptr;
    CMapNode *prev = nullptr;
};

template <class K, class V>
struct CMap {
    CMapNode<K, V> *First = nullptr;
    CMapNode<K, V> *Last = nullptr;
    CMapNode<K, V> *Current = nullptr;
    int Length = 0;

    CMap() = default;
    CMap(const CMap &) = delete;
    CMap &operator=(const CMap &) = delete;
    ~CMap() { Free(); }

    // The value stored under key, or null.
    V *Find(const K &key) {
        for (CMapNode<K, V> *n = First; n; n = n->next)
            if (n->key == key) return &n->data;
        return nullptr;
    }

    // Appends a default-constructed value under key and returns it.
    V *Add(const K &key) {
        CMapNode<K, V> *n = new CMapNode<K, V>();
        n->key = key;
        n->prev = Last;
        if (Last) Last->next = n;
        else First = n;
        Last = n;
        Length++;
        return &n->data;
    }

    // The value under key, added when missing.
    V *Get(const K &key) {
        V *v = Find(key);
        return v ? v : Add(key);
    }

    void Free() {
        CMapNode<K, V> *n = First;
        while (n) {
            CMapNode<K, V> *next = n->next;
            delete n;
            n = next;
        }
        First = Last = Current = nullptr;
        Length = 0;
    }
};

// CMapSort<K, V>: a list of {value, key} nodes searched from a cursor, the
// node where the last look-up stopped. A look-up walks only one side of the
// cursor (back towards the first node when the cursor's key is greater,
// forward otherwise), so the map may hold several nodes of one key; the node
// order is the order of first arrival, except that a key met while walking
// back to the first node goes in front of it.
template <class K, class V>
struct CMapSortNode {
    V data{};
    K key{};
    CMapSortNode *next = nullptr;
    CMapSortNode *prev = nullptr;
};

template <class K, class V>
struct CMapSort {
    CMapSortNode<K, V> *First = nullptr;
    CMapSortNode<K, V> *Last = nullptr;
    CMapSortNode<K, V> *Current = nullptr;
    int Length = 0;

    CMapSort() = default;
    CMapSort(const CMapSort &) = delete;
    CMapSort &operator=(const CMapSort &) = delete;
    ~CMapSort() { Free(); }

    // The node of key, created (zeroed) when the walk does not meet one.
    CMapSortNode<K, V> *operator[](const K &key) {
        if (!First) {
            First = Last = NewNode(key);
            Length = 1;
            return First;
        }
        CMapSortNode<K, V> *n = Current ? Current : First;
        if (Current && key < Current->key) {
            while (!(n->key == key) && n->prev) n = n->prev;
        } else {
            while (!(n->key == key) && n->next) n = n->next;
        }
        Current = n;
        if (n->key == key) return n;
        CMapSortNode<K, V> *m = NewNode(key);
        if (n != Last) {
            // Only a walk back stops early: n is the first node.
            m->next = First;
            First->prev = m;
            First = m;
        } else {
            m->prev = Last;
            Last->next = m;
            Last = m;
        }
        Length++;
        return m;
    }

    void Free() {
        CMapSortNode<K, V> *n = First;
        while (n) {
            CMapSortNode<K, V> *next = n->next;
            delete n;
            n = next;
        }
        First = Last = Current = nullptr;
        Length = 0;
    }

private:
    static CMapSortNode<K, V> *NewNode(const K &key) {
        CMapSortNode<K, V> *n = new CMapSortNode<K, V>();
        n->key = key;
        return n;
    }
};
