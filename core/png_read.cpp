// PNG reader, row filters and the PNG CRC-32.
#include "core/png.h"

#include "core/lzcompress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

unsigned long crc_table[256];
int crc_table_computed = 0;

void make_crc_table()
{
    if (crc_table_computed) return;
    for (unsigned long n = 0; n < 256; n++) {
        unsigned long c = n;
        // Eight shifts, one per bit of the byte, with the reflected CRC-32 polynomial folded in
        // whenever a 1 bit drops out at the low end.
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320UL ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
    // Set last, so the flag never announces a half-filled table.
    crc_table_computed = 1;
}

// Built before main so that decoding threads never race on the table.
static const int crc_table_ready = (make_crc_table(), 1);

// Works on the raw register: neither the starting value nor the final inversion is applied here.
// That lets a caller feed several buffers one after the other, as crc does with type and data. A
// length of 0 returns the register unchanged.
unsigned long update_crc(unsigned long c, const unsigned char* buf, int len)
{
    (void)crc_table_ready;
    if (!crc_table_computed) make_crc_table();
    for (int n = 0; n < len; n++) c = crc_table[(c ^ buf[n]) & 0xFF] ^ (c >> 8);
    return c;
}

unsigned long crc(const char* type, const unsigned char* data, int len)
{
    unsigned long c = update_crc(0xFFFFFFFFUL, (const unsigned char*)type, 4);
    return (update_crc(c, data, len) ^ 0xFFFFFFFFUL) & 0xFFFFFFFFUL;
}

// The order of the tests matters on ties: a wins over b, and b over c, as the format demands. With
// a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is returned.
int PAETH(int a, int b, int c)
{
    int p = a + b - c;
    int pa = p > a ? p - a : a - p;
    int pb = p > b ? p - b : b - p;
    int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

uint32_t B00(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

void PNG_UnfilterRow(int type, unsigned char* row, const unsigned char* prev, size_t rowbytes, int bpp)
{
    // Runs left to right because row[i - bpp] must already be restored when it serves as the left
    // neighbour; `prev` must be restored for the same reason.
    for (size_t i = 0; i < rowbytes; i++) {
        int a = i >= (size_t)bpp ? row[i - bpp] : 0;
        int b = prev ? prev[i] : 0;
        int c = (prev && i >= (size_t)bpp) ? prev[i - bpp] : 0;
        int pred;
        switch (type) {
        case 0: pred = 0; break;
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) >> 1; break;
        default: pred = PAETH(a, b, c); break;
        }
        // Sums wrap modulo 256: a stored 250 with a prediction of 10 gives 4.
        row[i] = (unsigned char)(row[i] + pred);
    }
}

namespace {

const uint32_t MEM_MAX_SIDE = 1048576;

// Inflates the zlib stream `src` (its 2-byte header skipped, no checksum
// tested) into `dst`; the decoder stops at `dstlen` bytes or where the
// stream ends. Returns the bytes produced.
size_t InflateZlib(const unsigned char* src, size_t srclen, unsigned char* dst, size_t dstlen)
{
    if (srclen < 3 || dstlen == 0) return 0;
    if (srclen > 0xFFFFFFFFu || dstlen > 0xFFFFFFFFu) return 0;
    // A private coder per image keeps concurrent decodes independent.
    LZCOMPRESS* lz = new LZCOMPRESS();
    lz->expectedSize = (unsigned int)dstlen;
    size_t n = lz->DEFLATE_zlibBlock((const char*)src, (unsigned int)srclen, (char*)dst, 0);
    delete lz;
    return n;
}

// Every row's bytes follow its filter byte in `rows`; they are unfiltered in
// place, then converted into the record.
void Unfilter(unsigned char* rows, uint32_t height, size_t rowbytes, int bpp)
{
    const unsigned char* prev = nullptr;
    for (uint32_t y = 0; y < height; y++) {
        // The stride is rowbytes + 1, as each row carries its filter byte in front.
        unsigned char* r = rows + (size_t)y * (rowbytes + 1);
        PNG_UnfilterRow(r[0], r + 1, prev, rowbytes, bpp);
        prev = r + 1;
    }
}

void WhiteFallback(IMAGE_DATAS* img)
{
    // 256 bytes are 8 x 8 pixels of four bytes each.
    img->data = (unsigned char*)malloc(256);
    if (img->data) memset(img->data, 255, 256);
    img->width = 8;
    img->height = 8;
    img->alpha = 1;
    img->grey = 0;
}

// Decodes the PNG file image `d` of `len` bytes. `file` selects the file reader's behaviour: CRC
// tests, mode 88 and its column of alpha modes.
void DecodePNG(const unsigned char* d, size_t len, bool file, IMAGE_DATAS* img, int mode, int alpha6)
{
    // 33 bytes are the signature (8) and the IHDR chunk: length 4, type 4, data 13, CRC 4. The
    // fixed offsets read below stay within them.
    if (len < 33) return;
    const uint32_t width = B00(d + 16), height = B00(d + 20);
    // Tested before the format, so an oversized memory image turns white even if its colour type
    // is unsupported.
    if (!file && (width > MEM_MAX_SIDE || height > MEM_MAX_SIDE)) {
        WhiteFallback(img);
        return;
    }
    const int depth = d[24], ctype = d[25], interlace = d[28];
    if (depth != 8 || interlace != 0 || (ctype != 0 && ctype != 2 && ctype != 3 && ctype != 6)) return;
    // Must come before the size products below, which also decide the allocations.
    if (!ImageSizeAllowed(width, height)) return;

    const int bpp = ctype == 0 || ctype == 3 ? 1 : ctype == 2 ? 3 : 4;
    const size_t pixels = (size_t)width * height;
    const size_t rowbytes = (size_t)width * bpp;
    const size_t rawsize = (size_t)height * (rowbytes + 1);
    const bool grey = ctype == 0;
    // Zeroed memory is what makes missing pixels come out as zero, in both buffers. Colour images
    // take four bytes per pixel whatever their type, grey ones a single byte.
    unsigned char* out = (unsigned char*)calloc(grey ? pixels : pixels * 4, 1);
    unsigned char* rows = (unsigned char*)calloc(rawsize, 1);
    if (!out || !rows) {
        free(out);
        free(rows);
        return;
    }
    // `img` changes only once both buffers exist. It now holds `out`, which came from calloc; an
    // earlier buffer in `img` is not released here.
    img->data = out;
    img->width = width;
    img->height = height;
    img->alpha = ctype == 6 ? 1 : 0;
    img->grey = grey ? 1 : 0;
    if (file && B00(d + 29) != crc("IHDR", d + 16, 13)) {
        free(rows);
        return;  // header damaged: the image stays zero
    }

    unsigned char palette[768];
    memset(palette, 0, sizeof(palette));
    std::vector<unsigned char> stream;
    size_t pos = 33;
    // pos never passes len, so the unsigned subtraction cannot wrap: a step is taken only after
    // the chunk's data and its 4 CRC bytes were found to fit. A chunk with 10 data bytes moves pos
    // by 22.
    while (len - pos >= 8) {
        const uint64_t clen = B00(d + pos);
        const unsigned char* type = d + pos + 4;
        const unsigned char* data = d + pos + 8;
        const size_t avail = len - pos - 8;
        const bool whole = clen <= avail;
        const size_t have = whole ? (size_t)clen : avail;
        if (memcmp(type, "PLTE", 4) == 0) {
            // A short PLTE leaves the remaining entries black, and a longer one is cut at 256
            // entries of 3 bytes.
            memcpy(palette, data, have < 768 ? have : 768);
        } else if (memcmp(type, "IDAT", 4) == 0) {
            bool keep = true;
            // The file reader drops an IDAT that is cut off or fails its CRC; the memory reader
            // keeps whatever bytes are there.
            if (file) keep = whole && avail - have >= 4 && B00(data + have) == crc("IDAT", data, (int)have);
            // One zlib stream may be split over several IDAT chunks at arbitrary points, so the
            // pieces are joined before inflating.
            if (keep) stream.insert(stream.end(), data, data + have);
        } else if (memcmp(type, "IEND", 4) == 0) {
            break;  // only IEND ends the file: bKGD and other chunks ending in 'D' are skipped
        }
        if (!whole || avail - have < 4) break;  // the file ends inside this chunk
        pos += 12 + have;
    }
    // Rows the stream does not reach keep filter byte 0 and zero bytes, so unfiltering leaves them
    // zero.
    if (!stream.empty()) InflateZlib(stream.data(), stream.size(), rows, rawsize);

    Unfilter(rows, height, rowbytes, bpp);
    for (uint32_t y = 0; y < height; y++) {
        const unsigned char* r = rows + (size_t)y * (rowbytes + 1) + 1;
        unsigned char* o = out + (size_t)y * width * (grey ? 1 : 4);
        if (grey) {
            memcpy(o, r, rowbytes);
        } else if (ctype == 6) {
            memcpy(o, r, rowbytes);
        } else if (ctype == 3 && file && mode == 88) {
            memcpy(out + (size_t)y * width, r, width);
        } else if (ctype == 3) {
            for (uint32_t x = 0; x < width; x++) {
                // The highest index, 255, reads bytes 765 to 767, the last of the palette.
                memcpy(o + x * 4, palette + r[x] * 3, 3);
                o[x * 4 + 3] = 255;
            }
        } else {
            for (uint32_t x = 0; x < width; x++) memcpy(o + x * 4, r + x * 3, 3);
        }
    }
    // Only RGB input lacks alpha of its own: the loop above left those bytes zero, and this call
    // runs after the colours are in place because it works on the finished record.
    if (ctype == 2)
        ImageApplyAlphaMode(out, pixels, mode, file ? ALPHA_READER_PNG_FILE : ALPHA_READER_PNG_MEM, alpha6);
    free(rows);
}

}  // namespace

void READ_PNG(const char* path, IMAGE_DATAS* img, char mode)
{
    size_t len = 0;
    unsigned char* d = ImageLoadFile(path, &len, SIZE_MAX);
    if (!d) return;
    DecodePNG(d, len, true, img, mode, PNG_Opacity);
    // The decoder copies what it needs, so the file bytes can go.
    free(d);
}

void _READ_PNG_FROM_MEM(const char* png, size_t len, IMAGE_DATAS* img, char mode, int alpha6)
{
    if (!png) return;
    DecodePNG((const unsigned char*)png, len, false, img, mode, alpha6);
}

void READ_PNG_FROM_MEM(const char* png, size_t len, IMAGE_DATAS* img, char mode)
{
    _READ_PNG_FROM_MEM(png, len, img, mode, PNG_Opacity);
}
