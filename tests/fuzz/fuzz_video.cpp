// libFuzzer target: video containers of JPEG 2000 frames and animated GIFs
// as the video built-ins play them. The first byte chooses the form (even:
// video, odd: GIF); the rest is the file. Every whole frame (at most four)
// is decoded and resampled bilinearly onto a 7 x 5 texture and a 3 x 2
// height map, and the GIF frame times are asked for.
#include "core/gif.h"
#include "core/image.h"
#include "builtins/builtins_video.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    ImageMaxPixels = (uint64_t)1 << 18;
    FillPrecalcMuls();
    const bool gif = (data[0] & 1) != 0;
    size--;
    unsigned char *buf = (unsigned char *)malloc(size ? size : 1);
    memcpy(buf, data + 1, size);
    unsigned char texture[7 * 5 * 4], heights[3 * 2];
    if (!gif) {
        const int frames = VideoCountFrames(buf, size);
        for (int n = -1; n < frames && n < 4; n++) {
            IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
            VideoDecodeFrame(buf, size, n, &img);
            if (img.data && !img.grey) {
                VideoResample(img.data, (int)img.width, (int)img.height, texture, 7, 5, VIDEO_PIXELS_VIDEO, 0);
                VideoResample(img.data, (int)img.width, (int)img.height, heights, 3, 2, VIDEO_PIXELS_GREY, 0);
            }
            free(img.data);
        }
    } else {
        MULTIPLEGIF *g = READ_MULTIPLEGIFMEM(buf, size);
        if (g) {
            for (int n = 0; n < g->nframes && n < 4; n++)
                VideoResample(g->frames[n], g->width, g->height, texture, 7, 5, VIDEO_PIXELS_GIF, 255);
            for (float t : {0.0f, 7.5f, 1e6f, -3.0f}) (void)GifFrameAtTime(g, t);
            FREE_MULTIPLEGIF(g);
        }
    }
    free(buf);
    return 0;
}
