/* Writes the GIF fixtures with giflib, frame by frame, so that each file holds
   exactly the frame rectangles, transparent indices, disposal methods and
   delays the tests expect. Built and run by make_fixtures.sh. */
#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GifColorType global_colours[8] = {
    {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
    {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {200, 120, 40}};
static GifColorType local_colours[4] = {{10, 20, 30}, {90, 80, 70}, {250, 128, 5}, {33, 200, 160}};

typedef struct {
    int left, top, width, height;
    int gcb;          /* 0: no control extension */
    int disposal, delay, transparent;
    int local_map, interlace;
    int seed;
} Frame;

static int Pixel(const Frame* f, int x, int y)
{
    int colours = f->local_map ? 4 : 8;
    int v = (x * 3 + y * 5 + f->seed) % colours;
    /* Every third pixel of a frame with a transparent index is transparent. */
    if (f->transparent >= 0 && (x + y * 2 + f->seed) % 3 == 0) v = f->transparent;
    return v;
}

static void Write(const char* path, int sw, int sh, const Frame* frames, int n)
{
    int err = 0;
    GifFileType* g = EGifOpenFileName(path, 0, &err);
    ColorMapObject* map = GifMakeMapObject(8, global_colours);
    EGifSetGifVersion(g, 1);
    EGifPutScreenDesc(g, sw, sh, 8, 0, map);
    for (int i = 0; i < n; i++) {
        const Frame* f = &frames[i];
        if (f->gcb) {
            GraphicsControlBlock gcb;
            memset(&gcb, 0, sizeof(gcb));
            gcb.DisposalMode = f->disposal;
            gcb.DelayTime = f->delay;
            gcb.TransparentColor = f->transparent;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        }
        ColorMapObject* local = f->local_map ? GifMakeMapObject(4, local_colours) : NULL;
        EGifPutImageDesc(g, f->left, f->top, f->width, f->height, f->interlace, local);
        GifPixelType* line = malloc(f->width);
        /* An interlaced frame is written in its pass order. */
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        int passes = f->interlace ? 4 : 1;
        for (int p = 0; p < passes; p++) {
            int y0 = f->interlace ? start[p] : 0, dy = f->interlace ? step[p] : 1;
            for (int y = y0; y < f->height; y += dy) {
                for (int x = 0; x < f->width; x++) line[x] = (GifPixelType)Pixel(f, x, y);
                EGifPutLine(g, line, f->width);
            }
        }
        free(line);
        if (local) GifFreeMapObject(local);
    }
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
}

int main(void)
{
    /* left top w h gcb disposal delay transparent local interlace seed */
    const Frame dispose[] = {
        {0, 0, 12, 10, 1, 1, 5, 3, 0, 0, 0},   /* full canvas, transparent holes, keep */
        {2, 2, 6, 5, 1, 2, 10, 0, 0, 0, 1},    /* cleared to transparent after showing */
        {4, 1, 5, 6, 1, 3, 20, 5, 0, 0, 2},    /* restored to the previous canvas */
        {0, 5, 8, 4, 1, 0, 7, -1, 1, 0, 3},    /* local colour map, unspecified disposal */
        {6, 6, 4, 4, 0, 0, 0, -1, 0, 0, 5},    /* no control extension: delay 0, kept */
        {1, 0, 3, 9, 1, 2, 4, 2, 0, 1, 4},     /* interlaced */
        {3, 3, 5, 5, 1, 3, 3, 1, 0, 0, 6},     /* restore previous again */
        {7, 2, 5, 3, 1, 1, 6, 4, 0, 0, 7},     /* keep, touching the right edge */
    };
    Write("anim_dispose.gif", 12, 10, dispose, (int)(sizeof(dispose) / sizeof(dispose[0])));
    const Frame nodelay[] = {
        {0, 0, 6, 4, 0, 0, 0, -1, 0, 0, 0},
        {1, 1, 3, 2, 0, 0, 0, -1, 0, 0, 1},
        {0, 2, 6, 2, 0, 0, 0, -1, 0, 0, 2},
    };
    Write("anim_nodelay.gif", 6, 4, nodelay, 3);
    const Frame delays[] = {
        {0, 0, 5, 5, 1, 1, 5, -1, 0, 0, 0},
        {0, 0, 5, 5, 1, 1, 10, -1, 0, 0, 1},
        {0, 0, 5, 5, 1, 1, 20, -1, 0, 0, 2},
    };
    Write("anim_delays.gif", 5, 5, delays, 3);
    return 0;
}
