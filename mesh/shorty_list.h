// CShortyList: a singly linked list of face indices whose elements come from
// a mesh's node pool (CObject3D::newbie). The per-key face lists of the
// neighbour search are made of them; the whole pool is released at once.
#pragma once

#include <cstdint>

struct CObject3D;

struct CShortyElement {
    int32_t value;
    CShortyElement *next;
};

struct CShortyList {
    CShortyElement *Head = nullptr;  // first element, set by the first Add
    CShortyElement *Tail = nullptr;  // last element; null while empty
    CObject3D *Owner = nullptr;      // mesh whose pool supplies the elements

    // Appends value with one element taken from the owner's pool.
    void Add(int value);
};
