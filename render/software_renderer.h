// CSoftwareRenderer: a small triangle rasteriser with a depth buffer that
// draws into ordinary memory. Nothing it draws reaches the screen: the tools
// that use it (the plant shadow maps, the bump map of a mesh, the cloth
// tool) draw, then read the pixels back with GetValue and GetZ.
//
// Coordinates handed to the triangle operations are already pixels (x to the
// right, y downward, row 0 at the top); there is no transformation of its
// own. A surface is Width x Height pixels, each a {value, depth} pair, in
// rows from the top. Every write passes the depth test of DepthMode: the new
// depth must be above 0, and then 0 writes when it is smaller than the
// stored one, 1 when it is larger, 2 always (any other mode writes nothing).
//
// Pure C++: no OpenGL. Main thread only; instances are independent.
#pragma once

#include "core/maths.h"
#include "render/render_states.h"

#include <cstdint>

const int SOFTRENDER_SURFACES = 16;

// Depth tests of the software renderer (SetParams type RS_DEPTH).
const int SOFT_DEPTH_LESS = 0;
const int SOFT_DEPTH_GREATER = 1;
const int SOFT_DEPTH_ALWAYS = 2;

struct CSoftwareRenderer {
    // One pixel: the value first, then its depth.
    struct Pixel {
        uint32_t value;
        float depth;
    };

    Pixel *Surfaces[SOFTRENDER_SURFACES];  // null marks a free slot
    Pixel *CurrentSurface;                 // the surface fills, clears and reads act on
    int32_t Width;                         // shared by every surface
    int32_t Height;
    int32_t DepthMode;                     // SOFT_DEPTH_LESS, _GREATER or _ALWAYS
    float Near;                            // 0.001: the depth weight's near distance
    float Far;                             // 10,000: its far distance, and the clear depth users pass
    uint8_t *AlphaMap;                     // 8-bit texels, row-major (spans with flag 32)
    int32_t AlphaWidth;
    int32_t AlphaHeight;

    CSoftwareRenderer();
    CSoftwareRenderer(const CSoftwareRenderer &) = delete;
    CSoftwareRenderer &operator=(const CSoftwareRenderer &) = delete;
    // Releases the surfaces still held (Free).
    ~CSoftwareRenderer();

    // Width and height of the following surfaces and operations. A surface
    // made before keeps the size it was made with; while it is smaller than
    // Width x Height it is not drawn into nor read.
    void SetScreen(int width, int height);
    // Takes the lowest free slot and allocates Width x Height pixels for it
    // (not initialised); the slot number, or -1 when all 16 are taken or
    // the allocation fails. CurrentSurface does not change.
    int AddSurface();
    // CurrentSurface = the buffer of that slot; null for a free slot or a
    // slot number outside 0 to 15.
    void SetRenderTarget(int slot);
    // Type 1 sets DepthMode; other types are ignored.
    void SetParams(int type, int value);
    void Clear(int value, float depth);
    // Pixel (x, y) of the current surface; 0 (and no write) outside it or
    // without a current surface.
    int GetValue(int x, int y);
    float GetZ(int x, int y);
    void SetValue(int x, int y, int value);

    // One span of row y over x0 <= x < x1 (clipped) of one value at one
    // depth.
    void Fill(int y, int x0, int x1, int value, float depth);
    // One span with interpolated depth (flag 16: perspective from the depth
    // weights w0, w1), texture coordinates (flag 1), colours (flag 8) and
    // blending through AlphaMap (flag 32). The four further vectors are not
    // read.
    void Fill(int y, int x0, int x1, int value0, int value1, float z0, float z1, float w0, float w1,
              CVector2 t0, CVector2 t1, CVector2, CVector2, CVector2, CVector2, int flags);
    // 2D triangle of one value at one depth. Only triangles that turn one
    // way are drawn ((P1 - P0) x (P2 - P0) >= 0 with y downward, P0 the top
    // corner); the bottom row of a triangle is never drawn.
    void Flat(CVector2 a, CVector2 b, CVector2 c, int value, float depth);
    // The same with the depth of each corner in z.
    void PrimitiveFlatZ(CVector a, CVector b, CVector c, int value);
    // The same carrying texture coordinates; every pixel is the stored
    // colour blended toward white by the alpha texel (opaque white without
    // an alpha map). The value does not reach the surface.
    void PrimitiveFlatMapping(CVector a, CVector b, CVector c, CVector2 ta, CVector2 tb, CVector2 tc, int value);
    // Frees every surface; Width, Height, DepthMode and the alpha fields stay.
    void Free();

    // Depth weight of depth z: 0 at Near, 1 at Far.
    float Weight(float z) const { return (1.0f / z - 1.0f / Near) / (1.0f / Far - 1.0f / Near); }

private:
    int64_t SurfacePixels[SOFTRENDER_SURFACES];  // pixels allocated for each slot
    int64_t CurrentPixels = 0;                   // those of CurrentSurface
    // The current surface when it holds Width x Height pixels, else null.
    Pixel *Target() const;
    bool Passes(float depth, float stored) const;
    // Shared set-up of the three triangle operations.
    template <class Row>
    void Triangle(const float *in[3], int attributes, Row row);
};

// The one rasteriser shared by the whole program.
extern CSoftwareRenderer SoftRender;
