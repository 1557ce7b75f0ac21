// Truevision TGA images: a reader of uncompressed and run-length encoded
// true-colour, grey and colour-mapped files, and a writer of uncompressed
// true-colour files.
#pragma once

#include "core/image.h"

#include <cstddef>
#include <cstdio>

// Load results.
enum {
    TGA_OK = 1,
    TGA_ERR_NO_FILE = 2,
    TGA_ERR_BAD_DATA = 8,
    TGA_ERR_UNSUPPORTED = 64,
};

// A whole TGA file decoded into memory: rows in the file's order (reversed
// when the descriptor's bit 4 is set), R, G, B (and
// A) order for true colour, palette indices for colour-mapped images.
class TGAImg {
public:
    TGAImg();
    ~TGAImg();
    TGAImg(const TGAImg&) = delete;
    TGAImg& operator=(const TGAImg&) = delete;

    // Loads the file; returns one of the load results.
    int Load(const char* path);
    // The same over `size` bytes already in memory.
    int LoadFromMemory(const unsigned char* data, size_t size);

    int GetBPP() const { return iBPP; }
    int GetWidth() const { return iWidth; }
    int GetHeight() const { return iHeight; }
    int GetType() const { return bEnc; }
    unsigned char* GetImg() const { return pImage; }
    unsigned char* GetPalette() const { return pPalette; }

    // Steps of loading.
    int ReadHeader();
    int LoadRawData();
    int LoadTgaPalette();
    int LoadTgaRLEData();
    void BGRtoRGB();
    void FlipImg();

    int iWidth, iHeight, iBPP;
    size_t lImageSize;   // width x height x bytes per pixel
    int bEnc;            // image type
    int iDescriptor;
    unsigned char* pImage;
    unsigned char* pPalette;  // 256 entries R, G, B
    const unsigned char* pData;  // the file while loading
    size_t lDataSize;

private:
    void Release();
    size_t PixelOffset() const;
};

// Loads `path` into `img`; a file that does not load gives an empty 0 x 0
// record with no data. `mode` is unused.
void READ_TGA(const char* path, IMAGE_DATAS* img, unsigned char mode);
// The same for a TGA file of `size` bytes held in memory.
void READ_TGA_FROM_MEM(const unsigned char* data, size_t size, IMAGE_DATAS* img);
// Writes `img` as an uncompressed bottom-up TGA file: 32 bits with alpha, 24
// without, 8-bit grey for a grey record. Returns 1 when written.
int SAVE_TGA(const char* path, IMAGE_DATAS* img);

// Byte order of TGA_Store* and TGA_Get*: 0 host order, 1 reversed.
extern int TGA_TYPE_READWRITE;
void TGA_SetNativeReadWrite();
void TGA_SetNonNativeReadWrite();
void TGA_StoreInt(int v, FILE* f);
void TGA_StoreWord(short v, FILE* f);
int TGA_GetInt(FILE* f);
short TGA_GetWord(FILE* f);
