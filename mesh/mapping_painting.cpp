// The painting layout: the lightmap groups of a mesh become cells of one
// square texture, so that a painted texture covers the whole mesh without
// overlap. A group of about the mean size takes one cell, a larger one a
// block of 2 x 2 or 4 x 4 cells, on an occupancy grid of v x v bytes.
#include "mesh/mapping_common.h"

#include <cmath>
#include <vector>

void setTEX(unsigned char *grid, int x, int y, int size, int, int side) {
    if (size != 1 && size != 2 && size != 4) return;
    if (!grid || side <= 0) return;
    // The block is clipped to the grid: nothing is written outside it, nor
    // wrapped into the next row.
    for (int r = y; r < y + size; r++) {
        if (r < 0 || r >= side) continue;
        for (int c = x; c < x + size; c++)
            if (c >= 0 && c < side) grid[(size_t)r * (size_t)side + (size_t)c] = 1;
    }
}

int seekTEX(unsigned char *grid, int stepx, int stepy, int side) {
    if (!grid || side <= 0 || stepx <= 0 || stepy <= 0) return -1;
    for (int y = 0; y < side; y += stepy)
        for (int x = 0; x < side; x += stepx)
            if (grid[(size_t)y * (size_t)side + (size_t)x] == 0) return y * 65536 + x;
    return -1;
}

namespace {

// The first block of size x size cells on the lattice of step size that
// lies wholly inside the grid and whose every cell is free, in the order of
// seekTEX; false when none.
bool FindBlock(const std::vector<unsigned char> &grid, int size, int side, int &bx, int &by) {
    for (int y = 0; y + size <= side; y += size)
        for (int x = 0; x + size <= side; x += size) {
            bool free = true;
            for (int r = y; r < y + size && free; r++)
                for (int c = x; c < x + size; c++)
                    if (grid[(size_t)r * (size_t)side + (size_t)c]) {
                        free = false;
                        break;
                    }
            if (free) {
                bx = x;
                by = y;
                return true;
            }
        }
    return false;
}

}  // namespace

void CObject3D::PlanarMappingBoundPainting() {
    LightParam = 1;
    SetFaces();
    float *R = CalculateLightmapCoordinates(1);
    int G = 0;
    for (int f = 0; f < nFaces; f++)
        if (Faces[f].Tag > G) G = Faces[f].Tag;

    // Cell size per group from its rectangle's size against the mean.
    std::vector<int> cell((size_t)G + 1, 1);
    std::vector<float> D((size_t)G + 1, 0.0f);
    float mean = 0.0f;
    for (int l = 1; l <= G; l++) {
        const float *e = R + 18 * (size_t)l;
        const CVector O = MakeVector(e[0], e[1], e[2]);
        const CVector C1 = MakeVector(e[3], e[4], e[5]), C2 = MakeVector(e[6], e[7], e[8]);
        D[(size_t)l] = ((C1 - O).Norme() + (C2 - O).Norme()) * 0.5f;
        mean += D[(size_t)l];
    }
    delete[] R;
    if (G > 0) mean /= (float)G;
    int cells = 0;
    for (int l = 1; l <= G; l++) {
        const float d = D[(size_t)l];
        cell[(size_t)l] = d > 2.0f * mean ? 4 : (d > mean ? 2 : 1);
        cells += cell[(size_t)l] * cell[(size_t)l];
    }
    int side = (int)std::sqrt((double)cells);
    if (side % 2 == 1) side--;
    side += 2;

    // Lay the groups out in order; when a block finds no room the grid
    // grows by two cells a side and the layout starts again.
    std::vector<int> cx((size_t)G + 1), cy((size_t)G + 1);
    for (;;) {
        std::vector<unsigned char> grid((size_t)side * (size_t)side, 0);
        bool fits = true;
        for (int l = 1; l <= G && fits; l++) {
            const int c = cell[(size_t)l];
            if (!FindBlock(grid, c, side, cx[(size_t)l], cy[(size_t)l])) {
                fits = false;
                break;
            }
            setTEX(grid.data(), cx[(size_t)l], cy[(size_t)l], c, 0, side);
        }
        if (fits) break;
        side += 2;
    }

    // Group faces, then their vertices' Map: the position inside the
    // group's rectangle scaled into its block.
    std::vector<std::vector<int>> groups((size_t)G + 1);
    for (int f = 0; f < nFaces; f++)
        if (Faces[f].Tag >= 1 && Faces[f].Tag <= G) groups[(size_t)Faces[f].Tag].push_back(f);
    const float v = (float)side;
    auto unit = [](float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; };  // NaN -> 0
    for (int l = 1; l <= G; l++) {
        const float c = (float)cell[(size_t)l], x = (float)cx[(size_t)l], y = (float)cy[(size_t)l];
        for (int f : groups[(size_t)l])
            for (int idx : {Faces[f].i0, Faces[f].i1, Faces[f].i2}) {
                CVertex &vx = Vertices[idx];
                vx.Map.Init(unit(vx.Map2.x) * c / v + x / v, unit(vx.Map2.y) * c / v + y / v);
            }
    }
    MappingCleanUp(this);
    Modified = 1;
}
