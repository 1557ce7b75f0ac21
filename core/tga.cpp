// TGA reader and writer.
#include "core/tga.h"

#include <cstdlib>
#include <cstring>

// SAVE_TGA writes the image size through TGA_StoreWord, so on a little-endian host this must be 0
// for the size to go out low byte first. The reader decodes its header with Word and ignores it.
int TGA_TYPE_READWRITE = 0;

namespace {

const size_t TGA_HEADER = 18;
const size_t TGA_PALETTE_BYTES = 768;
// Descriptor bit that reverses the row order, and the largest descriptor read.
const unsigned char TGA_DESCRIPTOR_FLIP = 16;
const int TGA_DESCRIPTOR_MAX = 32;

// Assembles the value low byte first whatever the host's order: bytes 0x2C, 0x01 give 300.
unsigned Word(const unsigned char* p)
{
    return (unsigned)p[0] | ((unsigned)p[1] << 8);
}

}  // namespace

TGAImg::TGAImg()
    : iWidth(0), iHeight(0), iBPP(0), lImageSize(0), bEnc(0), iDescriptor(0), pImage(nullptr),
      pPalette(nullptr), pData(nullptr), lDataSize(0)
{
}

TGAImg::~TGAImg()
{
    Release();
}

void TGAImg::Release()
{
    free(pImage);
    free(pPalette);
    // Cleared so that a second Release, or the destructor after a failed load, frees nothing
    // twice.
    pImage = nullptr;
    pPalette = nullptr;
}

int TGAImg::Load(const char* path)
{
    Release();
    size_t size = 0;
    unsigned char* d = ImageLoadFile(path, &size, SIZE_MAX);
    if (!d) return TGA_ERR_NO_FILE;
    int r = LoadFromMemory(d, size);
    free(d);
    return r;
}

// Borrows `data` only for the call. ReadHeader must run first, since it sets the type and
// lImageSize that the pixel loaders rely on.
int TGAImg::LoadFromMemory(const unsigned char* data, size_t size)
{
    Release();
    pData = data;
    lDataSize = size;
    int r = ReadHeader();
    if (r == TGA_OK) {
        switch (bEnc) {
        case 1:
        case 2:
        case 3: r = LoadRawData(); break;
        case 9:
        case 10: r = LoadTgaRLEData(); break;
        // ReadHeader lets some types through that have no loader, such as 0 and 11; they end here.
        default: r = TGA_ERR_UNSUPPORTED; break;
        }
    }
    if (r == TGA_OK && (bEnc == 1 || bEnc == 9)) r = LoadTgaPalette();
    if (r == TGA_OK && (bEnc == 2 || bEnc == 10)) BGRtoRGB();
    // Bit 4 of the descriptor reverses the row order; the writer sets it
    // with its rows stored bottom-up, so a record comes back as written.
    if (r == TGA_OK && (iDescriptor & TGA_DESCRIPTOR_FLIP)) FlipImg();
    // The loaders can fail with pImage already allocated, for instance on a truncated packet; this
    // drops the partial image.
    if (r != TGA_OK) Release();
    pData = nullptr;
    lDataSize = 0;
    return r;
}

int TGAImg::ReadHeader()
{
    if (!pData || lDataSize < TGA_HEADER) return TGA_ERR_BAD_DATA;
    const unsigned char* h = pData;
    int cmap = h[1];
    bEnc = h[2];
    if (cmap > 1 || bEnc > 11) return TGA_ERR_UNSUPPORTED;
    // The one palette form read is 256 entries of 24 bits starting at index 0, which is what makes
    // TGA_PALETTE_BYTES 256 * 3 = 768.
    if (cmap == 1 && (Word(h + 3) != 0 || Word(h + 5) != 256 || h[7] != 24)) return TGA_ERR_UNSUPPORTED;
    iWidth = (int)Word(h + 12) - (int)Word(h + 8);
    iHeight = (int)Word(h + 14) - (int)Word(h + 10);
    if (iWidth <= 0 || iHeight <= 0) return TGA_ERR_BAD_DATA;
    iBPP = h[16];
    iDescriptor = h[17];
    if (iDescriptor > TGA_DESCRIPTOR_MAX) return TGA_ERR_UNSUPPORTED;
    if (iBPP != 8 && iBPP != 15 && iBPP != 16 && iBPP != 24 && iBPP != 32) return TGA_ERR_UNSUPPORTED;
    bool mapped = bEnc == 1 || bEnc == 9;
    if (mapped && cmap != 1) return TGA_ERR_BAD_DATA;
    // Indices of one byte reach at most entry 255, so ToRecord's lookup stays inside the 768
    // palette bytes.
    if (mapped && iBPP != 8) return TGA_ERR_UNSUPPORTED;
    if ((bEnc == 2 || bEnc == 3 || bEnc == 10) && cmap != 0) return TGA_ERR_BAD_DATA;
    if (!ImageSizeAllowed((uint64_t)iWidth, (uint64_t)iHeight)) return TGA_ERR_BAD_DATA;
    // Rounds bits up to whole bytes: 15 bits give (15 + 7) / 8 = 2 bytes a pixel.
    lImageSize = (size_t)iWidth * iHeight * ((iBPP + 7) / 8);
    return TGA_OK;
}

size_t TGAImg::PixelOffset() const
{
    // Byte 0 is the length of the id field after the header. With a 10-byte id and a palette the
    // pixels start at 18 + 10 + 768 = 796.
    return TGA_HEADER + pData[0] + (pData[1] == 1 ? TGA_PALETTE_BYTES : 0);
}

int TGAImg::LoadRawData()
{
    size_t at = PixelOffset();
    // The first test keeps the subtraction in the second from wrapping when the offset lies past
    // the end of the data.
    if (lDataSize < at || lDataSize - at < lImageSize) return TGA_ERR_BAD_DATA;
    pImage = (unsigned char*)malloc(lImageSize);
    if (!pImage) return TGA_ERR_BAD_DATA;
    memcpy(pImage, pData + at, lImageSize);
    return TGA_OK;
}

int TGAImg::LoadTgaPalette()
{
    // The palette sits between the id field and the pixels, so PixelOffset, which skips it, can't
    // be used here.
    size_t at = TGA_HEADER + pData[0];
    if (lDataSize < at + TGA_PALETTE_BYTES) return TGA_ERR_BAD_DATA;
    pPalette = (unsigned char*)malloc(TGA_PALETTE_BYTES);
    if (!pPalette) return TGA_ERR_BAD_DATA;
    memcpy(pPalette, pData + at, TGA_PALETTE_BYTES);
    for (size_t i = 0; i < TGA_PALETTE_BYTES; i += 3) {
        unsigned char t = pPalette[i];
        pPalette[i] = pPalette[i + 2];
        pPalette[i + 2] = t;
    }
    return TGA_OK;
}

// Decodes packets until the image is full. A lead byte of 128 or more repeats one pixel, a lower
// one is followed by literal pixels: 130 means 3 copies, 2 means 3 literals.
int TGAImg::LoadTgaRLEData()
{
    const size_t psize = (size_t)(iBPP + 7) / 8;
    size_t at = PixelOffset();
    if (lDataSize < at) return TGA_ERR_BAD_DATA;
    pImage = (unsigned char*)malloc(lImageSize);
    if (!pImage) return TGA_ERR_BAD_DATA;
    size_t done = 0;
    while (done < lImageSize) {
        if (at >= lDataSize) return TGA_ERR_BAD_DATA;
        int p = pData[at++];
        size_t count = p >= 128 ? (size_t)(p - 127) : (size_t)(p + 1);
        size_t bytes = count * psize;
        if (bytes > lImageSize - done) bytes = lImageSize - done;  // a packet past the image is cut
        if (p >= 128) {
            if (lDataSize - at < psize) return TGA_ERR_BAD_DATA;
            // The modulo cycles through the bytes of the single stored pixel: with 3 bytes a
            // pixel, k = 4 copies its byte 1.
            for (size_t k = 0; k < bytes; k++) pImage[done + k] = pData[at + k % psize];
            at += psize;
        } else {
            if (lDataSize - at < bytes) return TGA_ERR_BAD_DATA;
            memcpy(pImage + done, pData + at, bytes);
            // For a cut packet this may step past the data, but then the image is full and the
            // loop ends before `at` is used again.
            at += count * psize;
        }
        done += bytes;
    }
    return TGA_OK;
}

void TGAImg::BGRtoRGB()
{
    const size_t psize = (size_t)(iBPP + 7) / 8;
    // Pixels of 15 and 16 bits pack their channels into one word, which ToRecord unpacks, so there
    // are no bytes to swap.
    if (psize < 3) return;
    for (size_t i = 0; i + psize <= lImageSize; i += psize) {
        unsigned char t = pImage[i];
        pImage[i] = pImage[i + 2];
        pImage[i + 2] = t;
    }
}

void TGAImg::FlipImg()
{
    const size_t row = lImageSize / (size_t)iHeight;
    unsigned char* tmp = (unsigned char*)malloc(row);
    if (!tmp) return;
    // Swaps rows from the outside in; with 5 rows, 0 and 4 then 1 and 3 change places and the
    // middle one stays.
    for (int k = 0; k < iHeight / 2; k++) {
        unsigned char* a = pImage + (size_t)k * row;
        unsigned char* b = pImage + (size_t)(iHeight - 1 - k) * row;
        memcpy(tmp, a, row);
        memcpy(a, b, row);
        memcpy(b, tmp, row);
    }
    free(tmp);
}

namespace {

// Converts a loaded image into the record (left empty when the pixel form
// has no record form).
void ToRecord(const TGAImg& t, IMAGE_DATAS* img)
{
    const int bpp = t.GetBPP(), type = t.GetType();
    const bool grey = bpp == 8 && type == 3;
    const bool mapped = bpp == 8 && (type == 1 || type == 9);
    if (!grey && !mapped && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return;
    if ((bpp == 15 || bpp == 16) && type == 3) return;  // grey with alpha
    const size_t n = (size_t)t.GetWidth() * t.GetHeight();
    unsigned char* out = (unsigned char*)malloc(grey ? n : n * 4);
    if (!out) return;
    const unsigned char* s = t.GetImg();
    const unsigned char* pal = t.GetPalette();
    for (size_t i = 0; i < n; i++) {
        unsigned char* o = out + i * 4;
        if (grey) {
            out[i] = s[i];
        } else if (mapped) {
            memcpy(o, pal + s[i] * 3, 3);
            o[3] = 255;
        } else if (bpp <= 16) {
            unsigned v = Word(s + i * 2);
            // Stretches five bits to the full byte range: 31 gives 255 and 16 gives 16 * 255 / 31
            // = 131. The top bit of the word is ignored and the pixel is made opaque.
            o[0] = (unsigned char)(((v >> 10) & 31) * 255 / 31);
            o[1] = (unsigned char)(((v >> 5) & 31) * 255 / 31);
            o[2] = (unsigned char)((v & 31) * 255 / 31);
            o[3] = 255;
        } else if (bpp == 24) {
            memcpy(o, s + i * 3, 3);
            o[3] = 255;
        } else {
            memcpy(o, s + i * 4, 4);
        }
    }
    // The record takes over this buffer; the TGAImg keeps and frees its own.
    img->data = out;
    img->width = (unsigned)t.GetWidth();
    img->height = (unsigned)t.GetHeight();
    img->alpha = bpp == 32 ? 1 : 0;
    img->grey = grey ? 1 : 0;
}

void Empty(IMAGE_DATAS* img)
{
    // Nothing is freed here, so pixels the record still owns must be released before it is passed
    // to a reader.
    img->data = nullptr;
    img->width = img->height = 0;
    img->alpha = img->grey = 0;
}

}  // namespace

void READ_TGA(const char* path, IMAGE_DATAS* img, unsigned char mode)
{
    (void)mode;
    Empty(img);
    TGAImg t;
    if (t.Load(path) == TGA_OK) ToRecord(t, img);
}

void READ_TGA_FROM_MEM(const unsigned char* data, size_t size, IMAGE_DATAS* img)
{
    Empty(img);
    TGAImg t;
    if (t.LoadFromMemory(data, size) == TGA_OK) ToRecord(t, img);
}

int SAVE_TGA(const char* path, IMAGE_DATAS* img)
{
    // The header stores each dimension in 16 bits, hence the limit of 65535.
    if (!img->data || img->width == 0 || img->height == 0 || img->width > 65535 || img->height > 65535)
        return 0;
    // A grey record has one byte a pixel: it is written as 24-bit pixels of
    // that grey, so that no more than its own bytes are read.
    const int grey = img->grey == 1;
    const int bpp = !grey && img->alpha == 1 ? 32 : 24;
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    // Type 2 with no id, no palette and zero origins, which ReadHeader subtracts from the size.
    // These 12 bytes, two size words and the 2-byte tail make up the 18-byte header.
    unsigned char head[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    fwrite(head, 1, sizeof(head), f);
    TGA_StoreWord((short)img->width, f);
    TGA_StoreWord((short)img->height, f);
    // Bottom-up rows, with the descriptor bit that makes the reader reverse them.
    unsigned char tail[2] = {(unsigned char)bpp, TGA_DESCRIPTOR_FLIP};
    fwrite(tail, 1, 2, f);
    const size_t w = img->width, psize = (size_t)bpp / 8;
    unsigned char* row = (unsigned char*)malloc(w * psize);
    bool ok = row != nullptr;
    // Testing before decrementing lets the unsigned counter run from height - 1 down to 0 without
    // wrapping.
    for (size_t y = img->height; ok && y-- > 0;) {
        const unsigned char* s = img->data + y * w * (grey ? 1 : 4);
        for (size_t x = 0; x < w; x++) {
            unsigned char* o = row + x * psize;
            if (grey) {
                o[0] = o[1] = o[2] = s[x];
                continue;
            }
            o[0] = s[x * 4 + 2];
            o[1] = s[x * 4 + 1];
            o[2] = s[x * 4];
            if (psize == 4) o[3] = s[x * 4 + 3];
        }
        ok = fwrite(row, 1, w * psize, f) == w * psize;
    }
    free(row);
    // fclose comes first in the expression so that the file is closed even after a failed write,
    // and its result catches errors from the final flush. A failure can leave a partial file
    // behind.
    ok = fclose(f) == 0 && ok;
    return ok ? 1 : 0;
}

void TGA_SetNativeReadWrite()
{
    TGA_TYPE_READWRITE = 0;
}

void TGA_SetNonNativeReadWrite()
{
    TGA_TYPE_READWRITE = 1;
}

void TGA_StoreInt(int v, FILE* f)
{
    // Unsigned, so that the right shifts bring in zeros for negative values. Reversed, 0x01020304
    // becomes 0x04030201.
    uint32_t u = (uint32_t)v;
    if (TGA_TYPE_READWRITE) u = (u >> 24) | ((u >> 8) & 0xFF00) | ((u << 8) & 0xFF0000) | (u << 24);
    fwrite(&u, 4, 1, f);
}

void TGA_StoreWord(short v, FILE* f)
{
    uint16_t u = (uint16_t)v;
    if (TGA_TYPE_READWRITE) u = (uint16_t)((u >> 8) | (u << 8));
    fwrite(&u, 2, 1, f);
}

int TGA_GetInt(FILE* f)
{
    uint32_t u = 0;
    // A short read gives 0, which the caller can't tell from a stored 0.
    if (fread(&u, 4, 1, f) != 1) return 0;
    if (TGA_TYPE_READWRITE) u = (u >> 24) | ((u >> 8) & 0xFF00) | ((u << 8) & 0xFF0000) | (u << 24);
    return (int)u;
}

short TGA_GetWord(FILE* f)
{
    uint16_t u = 0;
    if (fread(&u, 2, 1, f) != 1) return 0;
    if (TGA_TYPE_READWRITE) u = (uint16_t)((u >> 8) | (u << 8));
    return (short)u;
}
