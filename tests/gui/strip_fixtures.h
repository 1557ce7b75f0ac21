// Glyph strips made in the tests: runs of opaque columns separated by fully
// transparent ones.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

struct StripRun {
    int gapBefore;  // transparent columns before the run
    int width;      // opaque columns
};

// A malloc'd RGBA strip (the fonts take ownership and free it) of the runs,
// `height` rows, white ink with alpha `a`. `width` receives its width.
inline char *MakeStrip(const std::vector<StripRun> &runs, int height, int *width, int trailing = 1,
                       unsigned char a = 200) {
    int w = trailing;
    for (const StripRun &r : runs) w += r.gapBefore + r.width;
    unsigned char *img = (unsigned char *)calloc((size_t)w * (height > 0 ? height : 1) * 4, 1);
    int x = 0;
    for (const StripRun &r : runs) {
        x += r.gapBefore;
        for (int c = 0; c < r.width; c++, x++)
            for (int y = 0; y < height; y++) {
                unsigned char *p = img + ((size_t)y * w + x) * 4;
                p[0] = p[1] = p[2] = 255;
                p[3] = a;
            }
    }
    *width = w;
    return (char *)img;
}

// n runs of the same width, each after a gap.
inline std::vector<StripRun> EvenRuns(int n, int width, int gap = 2) {
    return std::vector<StripRun>((size_t)n, StripRun{gap, width});
}
