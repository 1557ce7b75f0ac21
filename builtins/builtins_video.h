// Videos and animated GIFs played on scene textures (builtins/builtins_video.cpp):
// the 32 video slots (whole files of JPEG 2000 frames), the 32 GIF slots,
// the interpolation table, and the frame operations the built-ins use.
#pragma once

#include <cstddef>
#include <cstdint>

struct MULTIPLEGIF;
struct IMAGE_DATAS;

enum { VIDEO_SLOTS = 32 };

// Video slot nv: the whole file (malloc'd) and its size, and the number of
// whole frames it holds (0: the slot is free).
extern unsigned char *MOVIEBUFFER[VIDEO_SLOTS];
extern size_t MOVIEBUFFERSIZE[VIDEO_SLOTS];
extern int nMOVIEIMAGES[VIDEO_SLOTS];
// GIF slot nv: the decoded animation, null when empty.
extern MULTIPLEGIF *animated_gif[VIDEO_SLOTS];
// [f][v] = (f x v) >> 8, filled by every video or GIF load.
extern int precalcMuls[256][256];
void FillPrecalcMuls();

// Counts the frames of a video file: 5 header bytes, an int32 frame count
// (not trusted), then frames of an int32 length L and L bytes. Every frame
// that starts before the end counts, a last one cut short too; the walk stops
// before a negative length.
int VideoCountFrames(const unsigned char *data, size_t size);
// Offset of the record of frame n (n < 0: frame 0), or -1 past the frames.
long long VideoFrameOffset(const unsigned char *data, size_t size, int n);
// Decodes frame n into an RGBA image (alpha mode 0); the image stays empty
// when the record does not decode.
void VideoDecodeFrame(const unsigned char *data, size_t size, int n, IMAGE_DATAS *img);

// Output forms of the bilinear resampling.
enum VideoPixelForm {
    VIDEO_PIXELS_VIDEO = 0,  // R, G, B, 0
    VIDEO_PIXELS_GIF = 1,    // R, G, B, alpha
    VIDEO_PIXELS_GREY = 2,   // one byte (3 R + 6 G + B) / 10
};
// Resamples an sw x sh RGBA image bilinearly to dw x dh pixels of the form
// (4 bytes, or 1 for grey); samples past the last row and column take the
// last row and column.
void VideoResample(const unsigned char *src, int sw, int sh, unsigned char *dst, int dw, int dh, int form,
                   uint8_t alpha);
// The frame shown at time t (in 1/60 s) by a GIF: 0 without frames.
int GifFrameAtTime(const MULTIPLEGIF *gif, float time);
