// PNG images: the engine's own reader (8-bit grey, RGB, palette and RGBA,
// not interlaced, all five row filters, inflated by the engine's deflate
// decoder), the writer around zlib's compress, and the PNG CRC-32.
#pragma once

#include "core/image.h"

#include <cstddef>
#include <cstdint>

// The image header: the 13 IHDR data bytes as stored, then width and height
// in host order.
struct HEADER {
    unsigned char ihdr[13];
    uint32_t width;
    uint32_t height;
};

// Decodes the PNG file `path`. Mode 88 ('X') with a palette image yields the
// palette indices in the first width x height bytes instead of colours. A file
// that does not open, is not a supported PNG or has an absurd size leaves
// `img` untouched; a bad header CRC gives a zero-filled image of the declared
// size; damaged or short image data leaves the missing pixels zero.
void READ_PNG(const char* path, IMAGE_DATAS* img, char mode);

// Decodes the PNG file image of `len` bytes at `png`; `alpha6` is the alpha of
// mode 6. A side above 1,048,576 gives an 8 x 8 white image with alpha; data
// that is not a supported PNG, or whose area is absurd, leaves `img`
// untouched; short or damaged image data leaves the missing pixels zero. No
// CRC is checked.
void _READ_PNG_FROM_MEM(const char* png, size_t len, IMAGE_DATAS* img, char mode, int alpha6);
void READ_PNG_FROM_MEM(const char* png, size_t len, IMAGE_DATAS* img, char mode);

// CRC-32 of the PNG standard.
extern unsigned long crc_table[256];
extern int crc_table_computed;
void make_crc_table();
unsigned long update_crc(unsigned long crc, const unsigned char* buf, int len);
// CRC of the four type bytes followed by `len` data bytes.
unsigned long crc(const char* type, const unsigned char* data, int len);

// Paeth predictor of left a, above b and upper-left c.
int PAETH(int a, int b, int c);
// Big-endian 32-bit value at p.
uint32_t B00(const unsigned char* p);

// Reverses the row filter `type` (values above 4 are Paeth) of one row of
// `rowbytes` bytes in place; `prev` is the unfiltered row above, or null for
// the first row; `bpp` bytes per pixel.
void PNG_UnfilterRow(int type, unsigned char* row, const unsigned char* prev, size_t rowbytes, int bpp);

// Writers. Filters: 0 None, 1 Sub, 2 Up, 3 Average for RGB; RGBA and grey are
// always written with filter 0, other values give filter 0 as well. Every
// writer returns 1 on success and 0 when nothing could be written (no file,
// a failed compress, an output buffer too small, an empty image).

// Bytes any memory writer may need for `img` (an upper bound of the file size).
size_t PNG_BOUND(const IMAGE_DATAS* img);

// Writes `img` as a PNG file: RGBA when `alpha` is 1, grey when `grey` is 1,
// else RGB with `filter`.
int SAVE_PNG(const char* path, IMAGE_DATAS* img, int filter);
// Writes a four-byte record as an RGB PNG file, ignoring its alpha bytes.
int QUICKSAVE_PNG(const char* path, IMAGE_DATAS* img, int filter);
// Deflate levels of the writers: zlib's default, and its fastest (a larger
// file of the same pixels, for captures that are read back, not kept).
const int PNG_LEVEL_DEFAULT = -1;
const int PNG_LEVEL_FAST = 1;
// The same at a deflate level (PNG_LEVEL_DEFAULT or 0 to 9).
int QUICKSAVE_PNG(const char* path, IMAGE_DATAS* img, int filter, int level);

// Build the PNG file image in `out` (`capacity` bytes) and store its byte
// count through `size`: RGB from a four-byte record, RGBA, and grey.
int COMPRESS_PNG(IMAGE_DATAS* img, int filter, char* out, size_t capacity, int* size);
int COMPRESS_PNG_ALPHA(IMAGE_DATAS* img, int filter, char* out, size_t capacity, int* size);
int COMPRESS_PNG_GRAYSCALE(IMAGE_DATAS* img, int filter, char* out, size_t capacity, int* size);
