// The image record shared by every image reader and writer, the alpha modes
// that readers apply to images without alpha, reading an image by file name,
// and in-place resampling and channel conversions.
#pragma once

#include <cstddef>
#include <cstdint>

// Pixels row after row with no padding: four bytes R, G, B, A per pixel, or
// one grey byte per pixel when `grey` is 1. `alpha` is 1 only when the alpha
// bytes come from the source image. Readers allocate `data` with malloc and
// overwrite every field without releasing what the record held; the holder
// frees `data`.
struct IMAGE_DATAS {
    unsigned char* data;
    unsigned int width;
    unsigned int height;
    int alpha;
    int grey;
};

// Settings read by the alpha modes (plain globals).
extern int PNG_Opacity;              // 255
extern float PNG_valueofbeefsteack;  // 0.2: luminance threshold of the file reader's mode 2
extern int PNG_Color;                // 0: 1 replaces R, G, B by PNG_r, PNG_g, PNG_b in mode 2
extern int PNG_r, PNG_g, PNG_b;
extern int JPEG2000_Opacity;         // 255
extern int JPEG2000_r, JPEG2000_g, JPEG2000_b;  // colour key of the JPEG 2000 mode 7

// Result buffer of getExt.
extern char temp_str[1024];

// Largest image any reader accepts, in pixels: at start the largest whose
// four bytes per pixel are counted in 32 bits. Larger or empty images are
// refused before anything is allocated.
extern uint64_t ImageMaxPixels;
bool ImageSizeAllowed(uint64_t width, uint64_t height);

// Byte size of a record's pixels (1 or 4 bytes per pixel), in 64 bits.
uint64_t ImageByteSize(const IMAGE_DATAS* img);

// The readers differ in how they interpret some alpha modes.
enum ImageAlphaReader {
    ALPHA_READER_PNG_FILE = 0,  // READ_PNG
    ALPHA_READER_PNG_MEM = 1,   // _READ_PNG_FROM_MEM
    ALPHA_READER_JPEG2000 = 2,  // the JPEG 2000 readers
};

// Sets the fourth byte of `pixels` RGBA pixels whose R, G, B came from a
// three-channel source, by alpha `mode` (0 opaque, 1 near-black transparent,
// 2 from luminance, 3/4/5 fixed 128/70/150, 6 `opacity6`, 7 colour key) as
// `reader` interprets it. Modes a reader leaves undefined give 255.
void ImageApplyAlphaMode(unsigned char* rgba, uint64_t pixels, int mode, int reader, int opacity6);

// Reads the image whose base name is `path` (extension removed), trying
// ".png", ".jp2", ".j2k" in turn; true when one of them opened.
bool READ_IMAGE(const char* path, IMAGE_DATAS* img, int mode);
bool READ_IMG(const char* path, IMAGE_DATAS* img, int mode);
// Reads `path` by its own extension, PNG or JP2; any other reads nothing.
void READ_IMAGESTRICT(const char* path, IMAGE_DATAS* img, int mode);

// The text after the last '.' of `path` (the whole path when none),
// upper-cased a to z, in temp_str.
char* getExt(const char* path);
// Overwrites the three characters after the last '.' (positions 0 to 2 when
// there is none) with the first three of `ext`, within the string's length.
void setExt(char* path, const char* ext);
bool fexist(const char* path);

// The power of two that holds n, up to 8192 (n < 2 gives n).
int POWof2(int n);

// Nearest-neighbour resampling in place.
void RESAMPLEIMG(IMAGE_DATAS* img);
void RESAMPLEIMGWH(IMAGE_DATAS* img, int w, int h);
// Makes the image square, of its larger side when `larger` is non-zero.
void CNV_SQUARED(IMAGE_DATAS* img, int larger);
// Turns a four-byte image into a grey image of channel c (0 R, 1 G, 2 B, 3 A)
// or, for c = 4, of its luminance.
void CNV_COMPONENT(IMAGE_DATAS* img, int c);
// Widens a grey image to RGBA: each grey byte into R, G and B, alpha a. An
// image that is not grey is left as it is. False (the image unchanged) when
// memory runs out.
bool CNV_GREY_TO_RGBA(IMAGE_DATAS* img, unsigned char a);

// Reads a whole file into a new malloc block (with 16 spare zero bytes after
// the data); null when it does not open or is larger than `limit` bytes.
unsigned char* ImageLoadFile(const char* path, size_t* size, size_t limit);
