// Relaxed spherical mapping: texture coordinates that start from the
// spherical mapping and are evened out in texture space (short edges
// stretched by shifting whole regions of the layout, edges longer than the
// longest starting edge pulled back to it), centred on (0, 0).
#pragma once

struct CObject3D;

// The working copy of one call: the target length, the vertices (rest
// position and texture coordinates) and the faces' corner indices.
class MP {
public:
    struct Vertex {
        float x, y, z;
        float u, v;
    };
    struct Face {
        int a, b, c;
    };

    MP() = default;
    ~MP();
    MP(const MP &) = delete;
    MP &operator=(const MP &) = delete;

    // Copies obj's rest positions, texture coordinates and face corners.
    // Faces whose corners name vertices outside obj are left out.
    void init(CObject3D *obj);
    // The target length (the longest starting edge) and 16 iterations of one
    // stretching pass and four shortening passes.
    void act();
    // Every edge shorter than x shifts the vertices at or past its lower
    // coordinate (in u, and in v) by (x - len) x 0.0005.
    void linear(float x);
    // Every edge longer than L brought back to L, its first end moved half
    // its way.
    void iterrelax(float L);

    float L = 0.0f;
    int nVertices = 0, nFaces = 0;
    Vertex *vertices = nullptr;
    Face *faces = nullptr;
};

// Maps obj in place: spherical mapping, the relaxation above, then every
// vertex's texture coordinates shifted so that their mean is (0, 0).
void MappingParadize(CObject3D *obj);
