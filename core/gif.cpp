// GIF decoding: giflib reads the raw frames, this file composes them.
#include "core/gif.h"

#include <gif_lib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct GifInput {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

int ReadInput(GifFileType* gif, GifByteType* buf, int n)
{
    GifInput* in = (GifInput*)gif->UserData;
    size_t left = in->size - in->pos;
    size_t take = n < 0 ? 0 : (size_t)n;
    if (take > left) take = left;
    memcpy(buf, in->data + in->pos, take);
    in->pos += take;
    return (int)take;
}

struct Rect {
    int x0, y0, x1, y1;  // clipped to the canvas, x1 and y1 exclusive
};

// Composition state of an animation.
struct Canvas {
    int w, h;
    std::vector<unsigned char> pixels;  // RGBA
    std::vector<unsigned char> saved;   // before the last frame, for disposal 3
    int disposal;                       // of the last frame drawn
    Rect last;                          // its rectangle
};

void ClearRect(Canvas* c, const Rect& r)
{
    for (int y = r.y0; y < r.y1; y++)
        memset(c->pixels.data() + ((size_t)y * c->w + r.x0) * 4, 0, (size_t)(r.x1 - r.x0) * 4);
}

// Applies the disposal of the frame drawn last, before the next one.
void Dispose(Canvas* c)
{
    if (c->disposal == DISPOSE_BACKGROUND) ClearRect(c, c->last);
    else if (c->disposal == DISPOSE_PREVIOUS && !c->saved.empty()) c->pixels = c->saved;
    c->disposal = DISPOSAL_UNSPECIFIED;
}

// Row of the frame that the k-th decoded line fills.
int InterlacedRow(int k, int height)
{
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++) {
        int rows = start[pass] < height ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (k < rows) return start[pass] + k * step[pass];
        k -= rows;
    }
    return height;  // not reached for k < height
}

// Decodes the image data of the current frame onto the canvas. Returns false
// when the data is damaged (the rows decoded until then stay drawn).
bool DrawFrame(GifFileType* gif, Canvas* c, const GraphicsControlBlock& gcb)
{
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (d.Width <= 0 || d.Height <= 0) {
        // Nothing to draw: consume the code blocks.
        int size;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif, &size, &block) == GIF_ERROR) return false;
        while (block)
            if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
        return true;
    }
    std::vector<GifPixelType> line((size_t)d.Width);
    for (int k = 0; k < d.Height; k++) {
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return false;
        int y = d.Top + (d.Interlace ? InterlacedRow(k, d.Height) : k);
        if (y < 0 || y >= c->h || !map) continue;
        for (int i = 0; i < d.Width; i++) {
            int x = d.Left + i;
            int idx = line[i];
            if (x < 0 || x >= c->w || idx == gcb.TransparentColor || idx >= map->ColorCount) continue;
            unsigned char* p = c->pixels.data() + ((size_t)y * c->w + x) * 4;
            p[0] = map->Colors[idx].Red;
            p[1] = map->Colors[idx].Green;
            p[2] = map->Colors[idx].Blue;
            p[3] = 255;
        }
    }
    return true;
}

Rect Clip(const GifImageDesc& d, int w, int h)
{
    Rect r;
    r.x0 = d.Left < 0 ? 0 : d.Left > w ? w : d.Left;
    r.y0 = d.Top < 0 ? 0 : d.Top > h ? h : d.Top;
    long x1 = (long)d.Left + (d.Width > 0 ? d.Width : 0), y1 = (long)d.Top + (d.Height > 0 ? d.Height : 0);
    r.x1 = x1 > w ? w : x1 < r.x0 ? r.x0 : (int)x1;
    r.y1 = y1 > h ? h : y1 < r.y0 ? r.y0 : (int)y1;
    return r;
}

// Decodes at most `maxframes` frames. Null when the data is not a GIF or its
// canvas is empty or too large; a GIF without frames gives none.
MULTIPLEGIF* Decode(const unsigned char* data, size_t size, int maxframes)
{
    if (!data) return nullptr;
    GifInput in = {data, size, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&in, ReadInput, &err);
    if (!gif) return nullptr;
    MULTIPLEGIF* out = nullptr;
    if (ImageSizeAllowed((uint64_t)gif->SWidth, (uint64_t)gif->SHeight)) {
        out = (MULTIPLEGIF*)calloc(1, sizeof(MULTIPLEGIF));
    }
    if (!out) {
        DGifCloseFile(gif, &err);
        return nullptr;
    }
    Canvas c;
    c.w = gif->SWidth;
    c.h = gif->SHeight;
    c.pixels.assign((size_t)c.w * c.h * 4, 0);
    c.disposal = DISPOSAL_UNSPECIFIED;
    c.last = Rect{0, 0, 0, 0};
    const size_t frame_bytes = c.pixels.size();
    // Every frame is a copy of the whole canvas, so a file of a few
    // kilobytes could ask for terabytes: all copies together hold at most
    // the bytes of the largest image a reader makes.
    const uint64_t budget = ImageMaxPixels * 4;

    out->width = c.w;
    out->height = c.h;
    GraphicsControlBlock gcb;
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    gcb.DelayTime = 0;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    const GraphicsControlBlock nogcb = gcb;
    // The whole file is read up to its trailer, past the frames kept too: a
    // file that ends before it is refused, except inside a frame's image
    // data, where the frame keeps the rows it has and the file ends there.
    bool ended = false;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == TERMINATE_RECORD_TYPE) {
            ended = true;
            break;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] == 4) DGifExtensionToGCB(4, ext + 1, &gcb);
            bool read = true;
            while (ext && read)
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) read = false;
            if (!read) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) break;
        if (DGifGetImageDesc(gif) == GIF_ERROR) break;
        const bool kept = out->nframes < maxframes && (uint64_t)(out->nframes + 1) * frame_bytes <= budget;
        if (!kept) {
            // Past the frames kept: the image data is only stepped over.
            int size;
            GifByteType* block = nullptr;
            bool read = DGifGetCode(gif, &size, &block) != GIF_ERROR;
            while (read && block)
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR) read = false;
            if (!read) {
                ended = true;
                break;
            }
            gcb = nogcb;
            continue;
        }
        Dispose(&c);
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) c.saved = c.pixels;
        const bool whole = DrawFrame(gif, &c, gcb);
        unsigned char* frame = (unsigned char*)malloc(frame_bytes);
        if (!frame) {
            ended = true;
            break;
        }
        memcpy(frame, c.pixels.data(), frame_bytes);
        out->frames[out->nframes] = frame;
        out->delays[out->nframes] = gcb.DelayTime;
        out->nframes++;
        if (!whole) {
            ended = true;
            break;
        }
        c.disposal = gcb.DisposalMode;
        c.last = Clip(gif->Image, c.w, c.h);
        gcb = nogcb;  // a control extension applies to the one image after it
    }
    if (!ended) {
        DGifCloseFile(gif, &err);
        FREE_MULTIPLEGIF(out);
        return nullptr;
    }
    DGifCloseFile(gif, &err);
    for (int i = 0; i < out->nframes; i++)
        if (out->delays[i] > out->maxdelay) out->maxdelay = out->delays[i];
    if (out->maxdelay == 0) {
        out->maxdelay = 10;
        for (int i = 0; i < out->nframes; i++) out->delays[i] = 10;
    }
    for (int i = 0; i < out->nframes; i++) out->total += out->delays[i];
    return out;
}

}  // namespace

unsigned char* load_file(const char* path, unsigned long* size)
{
    size_t n = 0;
    unsigned char* d = ImageLoadFile(path, &n, SIZE_MAX);
    *size = (unsigned long)n;
    return d;
}

MULTIPLEGIF* READ_MULTIPLEGIFMEM(const unsigned char* data, unsigned long size)
{
    return Decode(data, size, MULTIPLEGIF_MAX_FRAMES);
}

MULTIPLEGIF* READ_MULTIPLEGIF(const char* path)
{
    unsigned long size = 0;
    unsigned char* d = load_file(path, &size);
    if (!d) return nullptr;
    MULTIPLEGIF* g = Decode(d, size, MULTIPLEGIF_MAX_FRAMES);
    free(d);
    return g;
}

void FREE_MULTIPLEGIF(MULTIPLEGIF* gif)
{
    if (!gif) return;
    for (int i = 0; i < gif->nframes; i++) free(gif->frames[i]);
    free(gif);
}

void READ_GIF(const char* path, IMAGE_DATAS* img, int mode)
{
    (void)mode;
    unsigned long size = 0;
    unsigned char* d = load_file(path, &size);
    if (!d) return;
    MULTIPLEGIF* g = Decode(d, size, 1);
    free(d);
    if (!g) return;
    // Without a frame the record holds the empty canvas.
    if (!g->frames[0]) g->frames[0] = (unsigned char*)calloc((size_t)g->width * g->height, 4);
    img->data = g->frames[0];
    img->width = (unsigned)g->width;
    img->height = (unsigned)g->height;
    img->alpha = 0;
    img->grey = 0;
    g->frames[0] = nullptr;
    free(g);
}
