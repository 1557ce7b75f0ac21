// The pair grid of the 2D step: a uniform grid over the dynamic bodies'
// centres whose cells are at least as wide as the largest contact reach
// (twice the largest radius), so that bodies that can touch lie in
// neighbouring cells.
#include <algorithm>
#include <cmath>

#include "physics/physic2d.h"

bool CPairGrid2D::build(CPhysicObject2D *const *bodies, int count) {
    valid = false;
    if (count <= 0) return false;
    float rmax = 0, x0 = bodies[0]->x, x1 = x0, y0 = bodies[0]->y, y1 = y0;
    for (int i = 0; i < count; i++) {
        const CPhysicObject2D *b = bodies[i];
        if (!std::isfinite(b->x) || !std::isfinite(b->y) || !std::isfinite(b->radius)) return false;
        rmax = std::max(rmax, std::fabs(b->radius));
        x0 = std::min(x0, b->x);
        x1 = std::max(x1, b->x);
        y0 = std::min(y0, b->y);
        y1 = std::max(y1, b->y);
    }
    // The slack covers the small moves of the push-out between rebuilds.
    float c = 2.0f * rmax;
    slack = 0.05f * c + 1e-4f;
    c += slack;
    // At most MAX_SIDE cells a side: wider cells stay correct.
    const float span = std::max(x1 - x0, y1 - y0);
    if (span / c > (float)(MAX_SIDE - 2)) c = span / (float)(MAX_SIDE - 2);
    if (!(c > 0.0f) || !std::isfinite(c)) return false;
    cell = c;
    originX = x0;
    originY = y0;
    nx = std::min((int)MAX_SIDE, (int)((x1 - x0) / c) + 1);
    ny = std::min((int)MAX_SIDE, (int)((y1 - y0) / c) + 1);
    const int cells = nx * ny;
    std::fill(cellStart, cellStart + cells + 1, 0);
    for (int i = 0; i < count; i++) {
        const int cx = std::min(nx - 1, (int)((bodies[i]->x - x0) / c));
        const int cy = std::min(ny - 1, (int)((bodies[i]->y - y0) / c));
        cellOf[i] = cx + nx * cy;
        cellStart[cellOf[i] + 1]++;
    }
    for (int k = 0; k < cells; k++) cellStart[k + 1] += cellStart[k];
    int fill[MAX_SIDE * MAX_SIDE];
    std::copy(cellStart, cellStart + cells, fill);
    // Slots go in ascending order into each cell.
    for (int i = 0; i < count; i++) items[fill[cellOf[i]]++] = i;
    valid = true;
    return true;
}

int CPairGrid2D::candidates(CPhysicObject2D *const *bodies, int slot, int *out) const {
    const int cx = cellOf[slot] % nx, cy = cellOf[slot] / nx;
    const CPhysicObject2D *b = bodies[slot];
    int n = 0;
    for (int y = std::max(0, cy - 1); y <= std::min(ny - 1, cy + 1); y++)
        for (int x = std::max(0, cx - 1); x <= std::min(nx - 1, cx + 1); x++) {
            const int k = x + nx * y;
            for (int i = cellStart[k]; i < cellStart[k + 1]; i++) {
                const int o = items[i];
                if (o == slot) continue;
                // The contact tests' own centre-distance test on the live
                // positions: what fails it would append nothing.
                const CPhysicObject2D *c = bodies[o];
                const float ex = b->x - c->x, ey = b->y - c->y, reach = b->radius + c->radius;
                if (ex * ex + ey * ey < reach * reach) out[n++] = o;
            }
        }
    // Insertion sort: the lists are short.
    for (int i = 1; i < n; i++) {
        const int v = out[i];
        int j = i;
        for (; j > 0 && out[j - 1] > v; j--) out[j] = out[j - 1];
        out[j] = v;
    }
    return n;
}

int CPhysic2D::pairCandidates(int slot, bool useGrid, int *out) {
    if (useGrid && grid.valid) return grid.candidates(dynamics, slot, out);
    int n = 0;
    for (int o = 0; o < dynamicCount; o++)
        if (o != slot) out[n++] = o;
    return n;
}
