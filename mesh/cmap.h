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
