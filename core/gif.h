// GIF images and animations through giflib: every frame composed onto the
// full canvas (frame rectangle, transparent index, disposal methods) with its
// delay.
#pragma once

#include "core/image.h"

const int MULTIPLEGIF_MAX_FRAMES = 1024;

// A decoded animation, one heap block owned by the caller.
struct MULTIPLEGIF {
    int nframes;
    int width;   // canvas
    int height;
    int total;   // sum of the delays
    int delays[MULTIPLEGIF_MAX_FRAMES];  // 1/100 s
    int maxdelay;
    // The composed canvas after each frame: width x height x 4 bytes R, G, B,
    // A, malloc blocks; null beyond nframes.
    unsigned char* frames[MULTIPLEGIF_MAX_FRAMES];
};

// Decodes every frame (at most 1,024, and at most 16 bytes per pixel of the
// image size limit in all, 1 GiB at start) of a GIF file or of `size` bytes in
// memory; null when the data is not a GIF, holds no frame or has an absurd
// canvas, and when the data ends before the trailer, except inside a frame's
// image data: that frame keeps the rows it has and is the last. When no frame
// has a delay, every delay becomes 10.
MULTIPLEGIF* READ_MULTIPLEGIF(const char* path);
MULTIPLEGIF* READ_MULTIPLEGIFMEM(const unsigned char* data, unsigned long size);
// Frees every frame block and the animation.
void FREE_MULTIPLEGIF(MULTIPLEGIF* gif);

// The first frame of a GIF file into `img` (`alpha` 0, `grey` 0); a file that
// does not open or does not decode leaves `img` untouched. `mode` is unused.
void READ_GIF(const char* path, IMAGE_DATAS* img, int mode);

// The whole file in a new malloc block, its length through `size`; null when
// it does not open.
unsigned char* load_file(const char* path, unsigned long* size);
