// JPEG 2000 images through OpenJPEG: readers of JP2 files and raw
// codestreams (from a file, a length-prefixed stream or memory) and JP2
// writers (file, length-prefixed stream, memory).
#pragma once

#include "core/image.h"

#include <openjpeg.h>

#include <cstddef>
#include <cstdio>

// Readers. The data is a JP2 file when bytes 4 to 7 are "jP  ", else a raw
// codestream starting at its first FF 4F FF 51. Records: 4 components RGBA
// with `alpha` 1, 3 components RGB with alpha from `mode` (JPEG 2000 column
// of the alpha modes), 1 component grey. Data that does not decode, has
// another component count, sub-sampled components or an absurd size leaves
// `img` untouched.
void READ_JPEG2000(const char* path, IMAGE_DATAS* img, int mode);
// A 32-bit little-endian byte count n, then n bytes of stream, at the current
// position of `f`.
void READ_JPEG2000(FILE* f, IMAGE_DATAS* img, int mode);
void READ_JPEG2000(const unsigned char* buf, unsigned int len, IMAGE_DATAS* img, int mode);
// Three-component images get `alphaValue` (low byte) as alpha; `mode` unused.
void READ_JPEG2000(const unsigned char* buf, unsigned int len, IMAGE_DATAS* img, int mode, int alphaValue);
// A length-prefixed stream held in `len` bytes of memory.
void READ_JPEG2000_FROM_MEM(const char* buf, size_t len, IMAGE_DATAS* img, int mode);

// Writers: one quality layer at rate 100 / quality, six resolution levels (or
// as many as the image size allows), colour transform for 3 or 4 components.
// SAVE_JPEG2000 and WRITE_JPEG2000 return 0 when written, 1 when nothing was
// written; SAVETOMEM_JPEG2000 returns the byte count with a new malloc block
// in *out, or -1 with *out null.
int SAVE_JPEG2000(const char* path, IMAGE_DATAS* img, int quality);
int WRITE_JPEG2000(FILE* f, IMAGE_DATAS* img, int quality);
int SAVETOMEM_JPEG2000(IMAGE_DATAS* img, int quality, unsigned char** out);

// The record as a library image (1 grey component, or 3 or 4 sRGB
// components, 8-bit unsigned), released with opj_image_destroy; null for an
// empty or absurd record.
opj_image_t* convert(IMAGE_DATAS* img, opj_cparameters_t* params);
