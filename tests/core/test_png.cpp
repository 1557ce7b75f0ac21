// PNG reader and writer against libpng: files of every colour type and
// filter written by libpng read back pixel-exact, the engine's files read by
// libpng, and damaged files of every kind.
#include "core/png.h"

#include "tests/core/image_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <set>

using namespace imgtest;

namespace {

// ---- libpng writing into memory ----

void PngWriteToVector(png_structp png, png_bytep data, png_size_t n)
{
    // The io pointer is the vector that LibpngWrite passes to png_set_write_fn, so the file grows
    // there as libpng emits bytes.
    std::vector<unsigned char>* v = (std::vector<unsigned char>*)png_get_io_ptr(png);
    v->insert(v->end(), data, data + n);
}

// The vector holds every byte at once, so there is nothing to flush. The function is still needed:
// given a null one, libpng falls back to its stdio flush, which would take the io pointer for a
// FILE.
void PngFlush(png_structp) {}

// The choices LibpngWrite leaves to a test. Bit depth is fixed at 8 and interlacing is off.
struct PngSpec {
    int type;          // PNG colour type
    int filters;       // PNG_FILTER_* mask
    unsigned w, h;
    int level;         // zlib level
    size_t idat_size;  // libpng's compression buffer: the IDAT chunk size
    // Adds a tRNS chunk with four alpha values. Set it only together with type 3, because
    // LibpngWrite passes no transparent colour for the other types.
    bool trns;
};

// Bytes per pixel as stored.
int Stored(int type)
{
    // One byte for grey (0) and palette index (3), three for RGB (2), four for RGBA (6). Grey with
    // alpha (4) stores two bytes and would get four here, so it must not be passed.
    return type == 0 || type == 3 ? 1 : type == 2 ? 3 : 4;
}

// Entry i is (i, 255 - i, i * 5 mod 256), so entry 200 is (200, 55, 232). No two entries are
// alike, so a wrong index shows in the pixels. The files and Expected both take their colours from
// here, which keeps them in step.
std::vector<unsigned char> Palette()
{
    std::vector<unsigned char> p(768);
    for (int i = 0; i < 256; i++) {
        p[i * 3] = (unsigned char)i;
        p[i * 3 + 1] = (unsigned char)(255 - i);
        p[i * 3 + 2] = (unsigned char)(i * 5);
    }
    return p;
}

// Writes `stored` rows with libpng.
std::vector<unsigned char> LibpngWrite(const PngSpec& s, const std::vector<unsigned char>& stored)
{
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error callback was given above, so libpng reports a fatal error by jumping back here. The
    // failure is recorded on the spot because callers do not test for an empty result.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng write failed";
        return {};
    }
    png_set_write_fn(png, &out, PngWriteToVector, PngFlush);
    png_set_IHDR(png, info, s.w, s.h, 8, s.type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<unsigned char> pal = Palette();
    std::vector<png_color> colours(256);
    for (int i = 0; i < 256; i++) colours[i] = {pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]};
    // All 256 entries are written, so whatever byte the stored rows hold is a valid index.
    if (s.type == 3) png_set_PLTE(png, info, colours.data(), 256);
    // Covers palette entries 0 to 3 only; PNG treats the entries without a value as opaque.
    unsigned char trans[4] = {0, 10, 20, 30};
    if (s.trns) png_set_tRNS(png, info, trans, 4, nullptr);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, s.filters);
    png_set_compression_level(png, s.level);
    // When the packed data is larger than this buffer, libpng splits it over several IDAT chunks.
    // Tests pass 50 to 100 bytes to force that. It has to be set before the first row is written.
    png_set_compression_buffer_size(png, s.idat_size);
    png_write_info(png, info);
    const size_t rowbytes = (size_t)s.w * Stored(s.type);
    // Rows are taken by offset with no check, so stored must hold at least h * w * Stored(type)
    // bytes.
    for (unsigned y = 0; y < s.h; y++) png_write_row(png, (png_bytep)stored.data() + y * rowbytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The record the readers must give for stored pixels (mode 0).
std::vector<unsigned char> Expected(int type, const std::vector<unsigned char>& stored)
{
    // Grey and RGBA files are expected back byte for byte. RGB and palette pixels widen to four
    // bytes with alpha 255: palette index 2 becomes 2, 253, 10, 255.
    if (type == 0 || type == 6) return stored;
    std::vector<unsigned char> out;
    std::vector<unsigned char> pal = Palette();
    for (size_t i = 0; i < stored.size(); i += Stored(type)) {
        if (type == 3) out.insert(out.end(), pal.begin() + stored[i] * 3, pal.begin() + stored[i] * 3 + 3);
        else out.insert(out.end(), stored.begin() + i, stored.begin() + i + 3);
        out.push_back(255);
    }
    return out;
}

// ---- PNG chunk surgery ----

uint32_t Be32(const unsigned char* p)
{
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

void PutBe32(std::vector<unsigned char>& v, uint32_t x)
{
    // Highest byte first, as PNG stores its numbers: 0x01020304 appends 1, 2, 3, 4.
    for (int s = 24; s >= 0; s -= 8) v.push_back((unsigned char)(x >> s));
}

// Relative to the offset, the type is at 4, the data at 8 and the CRC at 8 + len, so a chunk takes
// 12 + len bytes in all.
struct Chunk {
    size_t at;  // offset of the length field
    std::string type;
    uint32_t len;
};

std::vector<Chunk> Chunks(const std::vector<unsigned char>& f)
{
    std::vector<Chunk> c;
    // Starts behind the 8-byte signature and stops when fewer than the 12 bytes of an empty chunk
    // remain. Neither CRC nor length is checked, so the list describes a file properly only if
    // that file is well formed.
    for (size_t at = 8; at + 12 <= f.size();) {
        uint32_t len = Be32(&f[at]);
        c.push_back({at, std::string((const char*)&f[at + 4], 4), len});
        at += 12 + len;
    }
    return c;
}

void AddChunk(std::vector<unsigned char>& f, const char* type, const std::vector<unsigned char>& data)
{
    PutBe32(f, (uint32_t)data.size());
    // The CRC covers the type and the data but not the length, so these two are joined before
    // crc32 runs over them.
    std::vector<unsigned char> td(type, type + 4);
    td.insert(td.end(), data.begin(), data.end());
    f.insert(f.end(), td.begin(), td.end());
    PutBe32(f, (uint32_t)crc32(0, td.data(), (uInt)td.size()));
}

// A PNG file from header fields and the raw (filtered) rows.
std::vector<unsigned char> BuildPNG(uint32_t w, uint32_t h, int depth, int type, int interlace,
                                    const std::vector<unsigned char>& raw)
{
    // The arguments are not checked against each other. That lets tests build headers with
    // unsupported forms, or sizes for which hardly any row data exists, while all chunk CRCs stay
    // right.
    std::vector<unsigned char> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<unsigned char> ihdr;
    PutBe32(ihdr, w);
    PutBe32(ihdr, h);
    // The two zeros are the compression and filter methods, for which PNG defines no other value.
    ihdr.insert(ihdr.end(), {(unsigned char)depth, (unsigned char)type, 0, 0, (unsigned char)interlace});
    AddChunk(f, "IHDR", ihdr);
    if (type == 3) AddChunk(f, "PLTE", Palette());
    uLongf n = compressBound((uLong)raw.size());
    std::vector<unsigned char> z(n);
    compress(z.data(), &n, raw.data(), (uLong)raw.size());
    // compress has lowered n from the upper bound to the packed size; without the cut the IDAT
    // chunk would carry trailing zeros.
    z.resize(n);
    AddChunk(f, "IDAT", z);
    AddChunk(f, "IEND", {});
    return f;
}

// The inflated IDAT data of a file.
std::vector<unsigned char> Inflated(const std::vector<unsigned char>& f, size_t expect)
{
    // All IDAT chunks together form one zlib stream that may be split anywhere, so their data is
    // joined before it is inflated.
    std::vector<unsigned char> z;
    for (const Chunk& c : Chunks(f))
        if (c.type == "IDAT") z.insert(z.end(), f.begin() + c.at + 8, f.begin() + c.at + 8 + c.len);
    std::vector<unsigned char> raw(expect);
    uLongf n = (uLongf)expect;
    // The caller gives the full size of the filtered rows, one filter byte per row included. If
    // the stream holds more, uncompress returns Z_BUF_ERROR and the check fails; if less, the
    // result shrinks to the real size.
    EXPECT_EQ(uncompress(raw.data(), &n, z.data(), (uLong)z.size()), Z_OK);
    raw.resize(n);
    return raw;
}

// Reads through both readers: a scratch file and memory of exactly the bytes.
void ReadBoth(const std::vector<unsigned char>& f, Image* file, Image* mem, char mode = 0)
{
    std::string path = Scratch("r.png");
    WriteBytes(path, f);
    READ_PNG(path.c_str(), &file->r, mode);
    remove(path.c_str());
    // A heap block of exactly the file's size lets a memory checker see a read past the end, which
    // spare room in a vector could hide. malloc(0) may return null, so an empty file gets one byte
    // while the size passed on stays 0.
    char* exact = (char*)malloc(f.size() ? f.size() : 1);
    if (!f.empty()) memcpy(exact, f.data(), f.size());
    READ_PNG_FROM_MEM(exact, f.size(), &mem->r, mode);
    // The input is gone before the caller looks at the pixels, so the record must not point into
    // it.
    free(exact);
}

// ---- the reader ----

TEST(PngRead, LibpngFilesOfEveryTypeAndFilter)
{
    const int types[] = {0, 2, 3, 6};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                           PNG_ALL_FILTERS};
    // Gathers the filter bytes that libpng really wrote. The comparison after the loops then
    // proves that the readers met all five filters, which asking for them would not prove by
    // itself.
    std::set<int> seen;
    for (int type : types) {
        for (int filter : filters) {
            PngSpec s = {type, filter, 37, 23, 6, 100, false};
            std::vector<unsigned char> stored = Pattern((size_t)s.w * s.h * Stored(type), type * 10 + filter);
            // Smooth gradients in half the image so that every filter wins somewhere.
            for (size_t i = 0; i < stored.size() / 2; i++) stored[i] = (unsigned char)(i / 7);
            std::vector<unsigned char> f = LibpngWrite(s, stored);
            // Each row is one filter byte plus the pixels: for RGB 37 * 3 + 1 = 112 bytes, and 23
            // rows of them.
            std::vector<unsigned char> raw = Inflated(f, s.h * (s.w * Stored(type) + 1));
            for (unsigned y = 0; y < s.h; y++) seen.insert(raw[y * (s.w * Stored(type) + 1)]);
            // IHDR, PLTE, one IDAT and IEND would make four chunks, so a fifth means that the
            // pixel stream is split.
            EXPECT_GT(Chunks(f).size(), 4u) << "several IDAT chunks";

            Image file, mem;
            ReadBoth(f, &file, &mem);
            for (Image* r : {&file, &mem}) {
                ASSERT_EQ(r->r.width, s.w);
                ASSERT_EQ(r->r.height, s.h);
                // A palette file counts as colour: its record holds looked-up RGB with alpha 255,
                // and both flags are 0.
                EXPECT_EQ(r->r.grey, type == 0 ? 1 : 0);
                EXPECT_EQ(r->r.alpha, type == 6 ? 1 : 0);
                EXPECT_EQ(r->Pixels(), Expected(type, stored)) << "type " << type << " filter " << filter;
            }
        }
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4}));
}

TEST(PngRead, ImageMagickFilesOfEveryType)
{
    // The reference is compared whole, so it must hold bare pixels in the layout of the record,
    // without any header.
    struct Case {
        const char* file;
        const char* ref;
    } cases[] = {{"png_grey.png", "src_grey.grey"},
                 {"png_rgb.png", "src_rgb.rgba"},
                 {"png_rgba.png", "src_rgba.rgba"},
                 {"png_pal256.png", "src_pal256.rgba"}};
    for (const Case& c : cases) {
        Image file, mem;
        ReadBoth(ReadBytes(Fixture(c.file)), &file, &mem);
        EXPECT_EQ(file.Pixels(), ReadBytes(Fixture(c.ref))) << c.file;
        EXPECT_EQ(mem.Pixels(), ReadBytes(Fixture(c.ref))) << c.file;
    }
}

TEST(PngRead, AlphaModesAndPaletteForms)
{
    // RGB: mode 1 makes exactly the near-black pixels transparent.
    PngSpec s = {2, PNG_FILTER_SUB, 4, 1, 6, 8192, false};
    // Four pixels around the limit of mode 1: (3,3,3) and (0,0,0) must turn transparent, while
    // (4,3,3) stays opaque because a single channel of 4 is enough. Their alpha bytes are at 3, 7,
    // 11 and 15.
    std::vector<unsigned char> rgb = {3, 3, 3, 4, 3, 3, 0, 0, 0, 250, 250, 250};
    std::vector<unsigned char> f = LibpngWrite(s, rgb);
    {
        Image file, mem;
        ReadBoth(f, &file, &mem, 1);
        for (Image* r : {&file, &mem}) {
            ASSERT_EQ(r->Bytes(), 16u);
            // The flag stays 0 for an RGB file even though mode 1 has put alpha values of 0 into
            // the pixels.
            EXPECT_EQ(r->r.alpha, 0);
            EXPECT_EQ(r->r.data[3], 0);
            EXPECT_EQ(r->r.data[7], 255);
            EXPECT_EQ(r->r.data[11], 0);
            EXPECT_EQ(r->r.data[15], 255);
        }
    }
    {
        // Mode 6: PNG_Opacity for both forms; the memory reader's own argument.
        PNG_Opacity = 77;
        Image file, mem, own;
        ReadBoth(f, &file, &mem, 6);
        // The opacity comes from the last argument and not from PNG_Opacity, and only its low byte
        // counts: 0x1AB gives 0xAB.
        _READ_PNG_FROM_MEM((const char*)f.data(), f.size(), &own.r, 6, 0x1AB);
        // PNG_Opacity is global, so it goes back to 255 before the checks; otherwise later mode 6
        // reads would still see 77.
        PNG_Opacity = 255;
        EXPECT_EQ(file.r.data[3], 77);
        EXPECT_EQ(mem.r.data[3], 77);
        EXPECT_EQ(own.r.data[3], 0xAB);
    }
    {
        // RGBA keeps its own alpha whatever the mode.
        PngSpec s6 = {6, PNG_FILTER_NONE, 2, 1, 6, 8192, false};
        std::vector<unsigned char> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
        Image file, mem;
        ReadBoth(LibpngWrite(s6, rgba), &file, &mem, 3);
        EXPECT_EQ(file.Pixels(), rgba);
        EXPECT_EQ(mem.Pixels(), rgba);
        EXPECT_EQ(file.r.alpha, 1);
    }
    {
        // Palette: alpha 255 even with tRNS; mode 88 gives the indices.
        PngSpec s3 = {3, PNG_FILTER_NONE, 5, 2, 6, 8192, true};
        // Indices 0 to 3 are the entries to which tRNS gives alpha 0, 10, 20 and 30, so only they
        // can show whether the chunk is ignored. 255 reaches the last palette entry.
        std::vector<unsigned char> idx = {0, 1, 2, 3, 200, 255, 9, 8, 7, 6};
        std::vector<unsigned char> f3 = LibpngWrite(s3, idx);
        Image file, mem;
        ReadBoth(f3, &file, &mem);
        EXPECT_EQ(file.Pixels(), Expected(3, idx));
        EXPECT_EQ(mem.Pixels(), Expected(3, idx));
        Image raw;
        std::string path = Scratch("idx.png");
        WriteBytes(path, f3);
        READ_PNG(path.c_str(), &raw.r, 88);
        remove(path.c_str());
        ASSERT_EQ(raw.r.width, 5u);
        EXPECT_EQ(raw.r.alpha, 0);
        EXPECT_EQ(raw.r.grey, 0);
        // Mode 88 leaves one byte per pixel, yet both flags are 0 as in a four-byte RGB record.
        // The record does not show the difference, so exactly the ten index bytes are compared.
        EXPECT_EQ(0, memcmp(raw.r.data, idx.data(), idx.size()));
    }
}

TEST(PngRead, FilterBytesAboveFourArePaeth)
{
    const unsigned w = 6, h = 5;
    PngSpec s = {2, PNG_FILTER_PAETH, w, h, 6, 8192, false};
    std::vector<unsigned char> rgb = Pattern(w * h * 3, 5);
    std::vector<unsigned char> f = LibpngWrite(s, rgb);
    std::vector<unsigned char> raw = Inflated(f, h * (w * 3 + 1));
    for (unsigned y = 0; y < h; y++) {
        ASSERT_EQ(raw[y * (w * 3 + 1)], 4);
        // The five rows get filter bytes 5, 55, 105, 155 and 205, while their data stays as Paeth
        // left it. The original pixels come back only if the reader undoes Paeth for each of these
        // values.
        raw[y * (w * 3 + 1)] = (unsigned char)(5 + y * 50);
    }
    Image file, mem;
    ReadBoth(BuildPNG(w, h, 8, 2, 0, raw), &file, &mem);
    EXPECT_EQ(file.Pixels(), Expected(2, rgb));
    EXPECT_EQ(mem.Pixels(), Expected(2, rgb));
}

TEST(PngRead, UnsupportedFormsLeaveTheRecordUntouched)
{
    // Sized for the largest form, 16-bit RGB: 4 rows of 4 * 6 + 1 = 25 bytes. The readers
    // therefore refuse because of the header and not for lack of data.
    std::vector<unsigned char> raw(4 * (4 * 6 + 1), 0);
    // In order: 16-bit RGB, 4-bit palette, grey with alpha, interlaced RGB, and colour type 7,
    // which PNG does not define.
    struct Form {
        int depth, type, interlace;
    } forms[] = {{16, 2, 0}, {4, 3, 0}, {8, 4, 0}, {8, 2, 1}, {8, 7, 0}};
    for (const Form& fm : forms) {
        Image file, mem;
        ReadBoth(BuildPNG(4, 4, fm.depth, fm.type, fm.interlace, raw), &file, &mem);
        EXPECT_TRUE(file.Untouched()) << fm.depth << " " << fm.type << " " << fm.interlace;
        EXPECT_TRUE(mem.Untouched());
    }
    Image file;
    READ_PNG(Scratch("missing.png").c_str(), &file.r, 0);
    EXPECT_TRUE(file.Untouched());
}

TEST(PngRead, MemoryReaderSideLimit)
{
    // One pixel more than the limit of 1048576, which is 2 to the power 20. The record is not left
    // alone here: it becomes an opaque white 8 x 8 image, 8 * 8 * 4 = 256 bytes of 255.
    std::vector<unsigned char> f = BuildPNG(1048577, 1, 8, 0, 0, {0, 0});
    Image big;
    READ_PNG_FROM_MEM((const char*)f.data(), f.size(), &big.r, 0);
    ASSERT_EQ(big.r.width, 8u);
    ASSERT_EQ(big.r.height, 8u);
    EXPECT_EQ(big.r.alpha, 1);
    EXPECT_EQ(big.r.grey, 0);
    EXPECT_EQ(big.Pixels(), std::vector<unsigned char>(256, 255));

    std::vector<unsigned char> row(1048576 + 1, 0);
    // row[0] is the filter byte, so this is the first pixel.
    row[1] = 42;
    f = BuildPNG(1048576, 1, 8, 0, 0, row);
    Image ok;
    READ_PNG_FROM_MEM((const char*)f.data(), f.size(), &ok.r, 0);
    ASSERT_EQ(ok.r.width, 1048576u);
    EXPECT_EQ(ok.r.data[0], 42);

    // Any size whose bytes are counted in 32 bits is decoded: 8193 x 8192
    // grey bytes, past 64 Mi pixels.
    f = BuildPNG(8193, 8192, 8, 0, 0, {0});
    Image large;
    READ_PNG_FROM_MEM((const char*)f.data(), f.size(), &large.r, 0);
    EXPECT_EQ(large.r.width, 8193u);
    EXPECT_EQ(large.r.height, 8192u);
    EXPECT_EQ(large.r.grey, 1);

    // Absurd area within the side limit: refused, never allocated.
    f = BuildPNG(1000000, 1000000, 8, 2, 0, {0});
    Image absurd;
    READ_PNG_FROM_MEM((const char*)f.data(), f.size(), &absurd.r, 0);
    // Both sides are below 1048576, but four bytes for each of 10^12 pixels cannot be counted in
    // 32 bits. Unlike an oversized side, which gives the white image, this leaves the record as it
    // was.
    EXPECT_TRUE(absurd.Untouched());
}

TEST(PngRead, DamagedChunks)
{
    // Stored (level 0) deflate blocks keep the raw bytes in place, so the
    // part before a damaged chunk is known exactly.
    PngSpec s = {0, PNG_FILTER_NONE, 37, 20, 0, 64, false};
    std::vector<unsigned char> grey = Pattern(37 * 20, 9);
    std::vector<unsigned char> f = LibpngWrite(s, grey);
    std::vector<Chunk> chunks = Chunks(f);
    // These point into chunks, which must not change while they are in use.
    std::vector<const Chunk*> idats;
    for (const Chunk& c : chunks)
        if (c.type == "IDAT") idats.push_back(&c);
    ASSERT_GE(idats.size(), 3u);

    // A bad CRC in a middle IDAT: the file reader drops that chunk, still
    // gives the declared size, and the rows before it decode.
    std::vector<unsigned char> bad = f;
    // The data starts 8 bytes into the chunk and the CRC follows it, so this alters the first CRC
    // byte and leaves the pixels whole.
    bad[idats[1]->at + 8 + idats[1]->len] ^= 0x55;
    Image file, mem;
    ReadBoth(bad, &file, &mem);
    ASSERT_EQ(file.r.width, 37u);
    ASSERT_EQ(file.r.height, 20u);
    // The zlib header takes 2 bytes, the stored block header 5 and the filter byte 1, so the 37
    // pixels of the first row end at byte 45, inside the undamaged first chunk.
    EXPECT_EQ(0, memcmp(file.r.data, grey.data(), 37));
    EXPECT_NE(file.Pixels(), grey);
    EXPECT_EQ(mem.Pixels(), grey);  // the memory reader checks no CRC

    // A bad header CRC: the file reader gives a zero image of the declared
    // size.
    bad = f;
    // The header CRC starts at 8 (signature) + 8 (length and type) + 13 (header data) = 29.
    bad[29] ^= 1;
    file.Clear();
    mem.Clear();
    ReadBoth(bad, &file, &mem);
    ASSERT_EQ(file.r.width, 37u);
    EXPECT_EQ(file.Pixels(), std::vector<unsigned char>(37 * 20, 0));
    EXPECT_EQ(mem.Pixels(), grey);

    // No IEND: the file ends at end of file.
    std::vector<unsigned char> noend(f.begin(), f.begin() + chunks.back().at);
    file.Clear();
    mem.Clear();
    ReadBoth(noend, &file, &mem);
    EXPECT_EQ(file.Pixels(), grey);
    EXPECT_EQ(mem.Pixels(), grey);

    // A chunk length past the end of the data.
    std::vector<unsigned char> longer = f;
    // Setting the top byte makes the length at least 0x7F000000, about 2 GB. Only the width is
    // checked, since the pixels from this chunk on are not defined by the test.
    longer[idats[2]->at] = 0x7F;
    file.Clear();
    mem.Clear();
    ReadBoth(longer, &file, &mem);
    EXPECT_EQ(file.r.width, 37u);
    EXPECT_EQ(mem.r.width, 37u);
}

TEST(PngRead, EveryTruncationAndCorruption)
{
    PngSpec s = {3, PNG_ALL_FILTERS, 19, 11, 9, 50, true};
    std::vector<unsigned char> idx = Pattern(19 * 11, 11);
    std::vector<unsigned char> f = LibpngWrite(s, idx);
    // Each prefix is tried, from the empty file up to the whole one.
    for (size_t len = 0; len <= f.size(); len++) {
        std::vector<unsigned char> cut(f.begin(), f.begin() + len);
        Image file, mem;
        ReadBoth(cut, &file, &mem);
        for (Image* r : {&file, &mem}) {
            // The signature (8) and the IHDR chunk (25) end at byte 33. From there on the size is
            // known and the record must hold its full 19 * 11 * 4 = 836 bytes, however little data
            // follows.
            if (len < 33) EXPECT_TRUE(r->Untouched()) << len;
            else EXPECT_EQ(r->Bytes(), 19u * 11 * 4) << len;
        }
    }
    std::vector<unsigned char> flipped = f;
    for (int k = 0; k < 400; k++) {
        std::vector<unsigned char> noise = Pattern(3, k);
        flipped = f;
        size_t at = (noise[0] * 256u + noise[1]) % f.size();
        // Setting the lowest bit keeps the mask from being 0, so each round really changes a byte.
        flipped[at] ^= (unsigned char)(noise[2] | 1);
        Image file, mem;
        // The result is not compared, because a changed byte may be noticed, ignored or decoded
        // into other pixels. The loop only asks that both readers return.
        ReadBoth(flipped, &file, &mem);
    }
}

// ---- the writer ----

// Decodes with libpng's simplified reader into RGBA or grey.
std::vector<unsigned char> LibpngRead(const std::vector<unsigned char>& f, bool grey, unsigned* w, unsigned* h)
{
    png_image im;
    memset(&im, 0, sizeof(im));
    im.version = PNG_IMAGE_VERSION;
    // On failure the result is empty and w and h are not set, so a comparison with the wanted
    // pixels fails.
    if (!png_image_begin_read_from_memory(&im, f.data(), f.size())) return {};
    // This has to sit between the two libpng calls: the first fills in the file's own format, and
    // PNG_IMAGE_SIZE and the second call go by the one chosen here. An RGB file read as RGBA gets
    // alpha 255.
    im.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    std::vector<unsigned char> px(PNG_IMAGE_SIZE(im));
    if (!png_image_finish_read(&im, nullptr, px.data(), 0, nullptr)) return {};
    *w = im.width;
    *h = im.height;
    return px;
}

std::vector<unsigned char> Compress(IMAGE_DATAS* img, int kind, int filter)
{
    // The kind selects RGB (0), RGBA (1) or grey (2) output; another value calls no writer and
    // fails the check. PNG_BOUND must be large enough for all three, as success is expected every
    // time.
    std::vector<unsigned char> out(PNG_BOUND(img));
    int size = 0, ok = 0;
    if (kind == 0) ok = COMPRESS_PNG(img, filter, (char*)out.data(), out.size(), &size);
    if (kind == 1) ok = COMPRESS_PNG_ALPHA(img, filter, (char*)out.data(), out.size(), &size);
    if (kind == 2) ok = COMPRESS_PNG_GRAYSCALE(img, filter, (char*)out.data(), out.size(), &size);
    EXPECT_EQ(ok, 1);
    out.resize(ok ? size : 0);
    return out;
}

TEST(PngWrite, WhiteImageLayout)
{
    Image img;
    Fill(&img.r, 16, 16, std::vector<unsigned char>(16 * 16 * 4, 255), 0, 0);
    std::vector<unsigned char> f = Compress(&img.r, 0, 0);
    ASSERT_GT(f.size(), 57u);
    // Around the packed data there are 8 bytes of signature, 25 of IHDR, 12 of IDAT framing and 12
    // of IEND, 57 in all. The IDAT length field stands at 8 + 25 = 33.
    EXPECT_EQ(f.size(), Be32(&f[33]) + 57);
    // Byte 25 is the colour type: it follows the signature (8), length and type (8), width and
    // height (8) and depth (1).
    EXPECT_EQ(f[25], 2);
    unsigned w = 0, h = 0;
    std::vector<unsigned char> px = LibpngRead(f, false, &w, &h);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 16u);
    EXPECT_EQ(px, std::vector<unsigned char>(16 * 16 * 4, 255));
    std::vector<Chunk> c = Chunks(f);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].type, "IHDR");
    EXPECT_EQ(c[1].type, "IDAT");
    EXPECT_EQ(c[2].type, "IEND");
}

TEST(PngWrite, EveryFilterDecodesAlikeInLibpngAndOurReader)
{
    const unsigned w = 29, h = 17;
    std::vector<unsigned char> px = Pattern(w * h * 4, 21);
    for (size_t i = 0; i < px.size() / 3; i++) px[i] = (unsigned char)(i / 5);
    Image img;
    Fill(&img.r, w, h, px, 0, 0);
    std::vector<unsigned char> want = px;
    // The file is RGB, so the alpha of the record is lost and both readers give 255.
    for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    for (int filter = 0; filter <= 3; filter++) {
        std::vector<unsigned char> f = Compress(&img.r, 0, filter);
        std::vector<unsigned char> raw = Inflated(f, h * (w * 3 + 1));
        // The filter argument is the PNG filter number itself, and the writer uses it for every
        // row, the first included.
        for (unsigned y = 0; y < h; y++) EXPECT_EQ(raw[y * (w * 3 + 1)], filter) << y;
        unsigned rw, rh;
        EXPECT_EQ(LibpngRead(f, false, &rw, &rh), want) << filter;
        Image back;
        READ_PNG_FROM_MEM((const char*)f.data(), f.size(), &back.r, 0);
        EXPECT_EQ(back.Pixels(), want);
    }
}

TEST(PngWrite, AlphaAndGreyRecordsAndFiles)
{
    const unsigned w = 7, h = 3;
    std::vector<unsigned char> rgba = Pattern(w * h * 4, 31);
    std::vector<unsigned char> grey = Pattern(w * h, 32);
    std::string path = Scratch("w.png");

    Image a;
    Fill(&a.r, w, h, rgba, 1, 0);
    ASSERT_EQ(SAVE_PNG(path.c_str(), &a.r, 2), 1);
    std::vector<unsigned char> f = ReadBytes(path);
    EXPECT_EQ(f[25], 6);
    std::vector<unsigned char> raw = Inflated(f, h * (w * 4 + 1));
    // SAVE_PNG was asked for filter 2, but files with alpha are written with filter 0 in each row.
    for (unsigned y = 0; y < h; y++) EXPECT_EQ(raw[y * (w * 4 + 1)], 0);
    unsigned rw, rh;
    EXPECT_EQ(LibpngRead(f, false, &rw, &rh), rgba);
    Image back;
    READ_PNG(path.c_str(), &back.r, 0);
    EXPECT_EQ(back.Pixels(), rgba);
    EXPECT_EQ(back.r.alpha, 1);
    // The memory writer must give the same bytes as the saved file, although the two calls name
    // different filters.
    EXPECT_EQ(Compress(&a.r, 1, 0), f);

    Image g;
    Fill(&g.r, w, h, grey, 0, 1);
    ASSERT_EQ(SAVE_PNG(path.c_str(), &g.r, 3), 1);
    f = ReadBytes(path);
    EXPECT_EQ(f[25], 0);
    raw = Inflated(f, h * (w + 1));
    // The same holds for grey: filter 3 was requested, and the rows carry 0.
    for (unsigned y = 0; y < h; y++) EXPECT_EQ(raw[y * (w + 1)], 0);
    EXPECT_EQ(LibpngRead(f, true, &rw, &rh), grey);
    EXPECT_EQ(Compress(&g.r, 2, 1), f);

    // QUICKSAVE_PNG drops the alpha bytes.
    ASSERT_EQ(QUICKSAVE_PNG(path.c_str(), &a.r, 1), 1);
    f = ReadBytes(path);
    EXPECT_EQ(f[25], 2);
    std::vector<unsigned char> opaque = rgba;
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    EXPECT_EQ(LibpngRead(f, false, &rw, &rh), opaque);
    remove(path.c_str());
}

TEST(PngWrite, EveryDeflateLevelKeepsThePixels)
{
    // A record with runs and noise, so that the levels make different streams.
    const unsigned w = 61, h = 23;
    std::vector<unsigned char> px = Pattern(w * h * 4, 41);
    for (size_t i = 0; i < px.size() / 2; i++) px[i] = (unsigned char)(i / 37);
    Image img;
    Fill(&img.r, w, h, px, 1, 0);
    std::vector<unsigned char> opaque = px;
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    const std::string path = Scratch("level.png");
    ASSERT_EQ(QUICKSAVE_PNG(path.c_str(), &img.r, 1), 1);
    // Saved without a level argument, this is the file that the cases below are compared with.
    const std::vector<unsigned char> plain = ReadBytes(path);
    struct Case {
        int level;
        bool sameFileAsDefault;
    };
    const Case cases[] = {{PNG_LEVEL_DEFAULT, true}, {PNG_LEVEL_FAST, false}, {0, false}, {9, false},
                          {-7, true}, {12, true}};  // out of range: the default level
    for (const Case& c : cases) {
        ASSERT_EQ(QUICKSAVE_PNG(path.c_str(), &img.r, 1, c.level), 1) << c.level;
        const std::vector<unsigned char> f = ReadBytes(path);
        EXPECT_EQ(f == plain, c.sameFileAsDefault) << c.level;
        EXPECT_EQ(f[25], 2) << c.level;
        const std::vector<unsigned char> raw = Inflated(f, h * (w * 3 + 1));
        // The level changes only the packing; the rows keep the requested filter 1.
        for (unsigned y = 0; y < h; y++) EXPECT_EQ(raw[y * (w * 3 + 1)], 1) << c.level;
        unsigned rw = 0, rh = 0;
        EXPECT_EQ(LibpngRead(f, false, &rw, &rh), opaque) << c.level;
        Image back;
        READ_PNG(path.c_str(), &back.r, 0);
        EXPECT_EQ(back.Pixels(), opaque) << c.level;
    }
    // The fast level is zlib's level 1: its stream is what compress2 makes.
    ASSERT_EQ(QUICKSAVE_PNG(path.c_str(), &img.r, 1, PNG_LEVEL_FAST), 1);
    const std::vector<unsigned char> fast = ReadBytes(path);
    const std::vector<unsigned char> raw = Inflated(fast, h * (w * 3 + 1));
    std::vector<unsigned char> want(compressBound((uLong)raw.size()));
    uLongf n = (uLongf)want.size();
    ASSERT_EQ(compress2(want.data(), &n, raw.data(), (uLong)raw.size(), 1), Z_OK);
    want.resize(n);
    ASSERT_EQ(Be32(&fast[33]), n);
    // The packed data starts behind the length and type of the IDAT chunk, at 33 + 8 = 41.
    EXPECT_EQ(std::vector<unsigned char>(fast.begin() + 41, fast.begin() + 41 + n), want);
    remove(path.c_str());
}

TEST(PngWrite, FailuresAreReported)
{
    // A 1 x 1 image needs far more than 1.2 times its raw size.
    Image one;
    Fill(&one.r, 1, 1, {1, 2, 3, 4}, 0, 0);
    std::vector<unsigned char> f = Compress(&one.r, 0, 1);
    unsigned w, h;
    EXPECT_EQ(LibpngRead(f, false, &w, &h), (std::vector<unsigned char>{1, 2, 3, 255}));

    char small[40];
    int size = -1;
    // The fixed parts of a file alone take 57 bytes, so 40 can never do. The failed call must also
    // leave size as it was.
    EXPECT_EQ(COMPRESS_PNG(&one.r, 0, small, sizeof(small), &size), 0);
    EXPECT_EQ(size, -1);
    std::vector<char> exact(f.size());
    // The limit is the real file size, not the larger PNG_BOUND: an exact fit works and one byte
    // less fails.
    EXPECT_EQ(COMPRESS_PNG(&one.r, 1, exact.data(), exact.size(), &size), 1);
    EXPECT_EQ(COMPRESS_PNG(&one.r, 1, exact.data(), exact.size() - 1, &size), 0);

    EXPECT_EQ(SAVE_PNG("/nonexistent-dir/x.png", &one.r, 0), 0);
    Image g;
    Fill(&g.r, 4, 4, std::vector<unsigned char>(16, 1), 0, 1);
    std::vector<char> buf(PNG_BOUND(&g.r));
    EXPECT_EQ(COMPRESS_PNG(&g.r, 0, buf.data(), buf.size(), &size), 0);  // needs four bytes per pixel
    Image empty;
    empty.r.width = empty.r.height = 0;
    empty.r.data = nullptr;
    EXPECT_EQ(SAVE_PNG(Scratch("e.png").c_str(), &empty.r, 0), 0);
    empty.Reset();
}

}  // namespace
