// JPEG 2000 images through the OpenJPEG 2 stream interface over memory.
#include "core/jpeg2000.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// ---- memory streams ----

struct MemIn {
    const unsigned char* data;
    size_t size;
    // Stays between 0 and size; the three callbacks clamp or refuse what would break this, so size
    // - pos cannot wrap.
    size_t pos;
};

// Hands out what is left when less than n remains: with 10 bytes left a request for 64 gives 10.
// At the end it returns -1, OpenJPEG's sign for end of stream; 0 would not say that.
OPJ_SIZE_T InRead(void* buf, OPJ_SIZE_T n, void* user)
{
    MemIn* m = (MemIn*)user;
    size_t left = m->size - m->pos;
    if (left == 0) return (OPJ_SIZE_T)-1;
    if (n > left) n = left;
    memcpy(buf, m->data + m->pos, n);
    m->pos += n;
    return n;
}

// Skips are clamped to the buffer and the distance really moved is returned: with size 100 and pos
// 90, a skip of 20 returns 10 and one of -200 returns -90.
OPJ_OFF_T InSkip(OPJ_OFF_T n, void* user)
{
    MemIn* m = (MemIn*)user;
    if (n < 0) {
        if ((size_t)-n > m->pos) n = -(OPJ_OFF_T)m->pos;
    } else if ((size_t)n > m->size - m->pos) {
        n = (OPJ_OFF_T)(m->size - m->pos);
    }
    m->pos += n;
    return n;
}

OPJ_BOOL InSeek(OPJ_OFF_T n, void* user)
{
    MemIn* m = (MemIn*)user;
    if (n < 0 || (uint64_t)n > m->size) return OPJ_FALSE;
    m->pos = (size_t)n;
    return OPJ_TRUE;
}

// Output buffer with a file-like position. The encoder goes back to fill in lengths it learns
// late, so writes may land inside bytes already stored.
struct MemOut {
    std::vector<unsigned char> bytes;
    size_t pos;
};

OPJ_SIZE_T OutWrite(void* buf, OPJ_SIZE_T n, void* user)
{
    MemOut* m = (MemOut*)user;
    if (m->pos + n > m->bytes.size()) m->bytes.resize(m->pos + n);
    memcpy(m->bytes.data() + m->pos, buf, n);
    m->pos += n;
    return n;
}

OPJ_OFF_T OutSkip(OPJ_OFF_T n, void* user)
{
    MemOut* m = (MemOut*)user;
    if (n < 0 && (size_t)-n > m->pos) return -1;
    m->pos += n;
    if (m->pos > m->bytes.size()) m->bytes.resize(m->pos);
    return n;
}

OPJ_BOOL OutSeek(OPJ_OFF_T n, void* user)
{
    MemOut* m = (MemOut*)user;
    if (n < 0) return OPJ_FALSE;
    m->pos = (size_t)n;
    if (m->pos > m->bytes.size()) m->bytes.resize(m->pos);
    return OPJ_TRUE;
}

// ---- decoding ----

bool IsJP2(const unsigned char* d, size_t len)
{
    return len >= 8 && memcmp(d + 4, "jP  ", 4) == 0;
}

// Offset of the first FF 4F FF 51, or len when there is none.
size_t FindCodestream(const unsigned char* d, size_t len)
{
    for (size_t i = 0; i + 4 <= len; i++)
        if (d[i] == 0xFF && d[i + 1] == 0x4F && d[i + 2] == 0xFF && d[i + 3] == 0x51) return i;
    return len;
}

uint32_t BE32(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// The fewest bytes of a tile: its one tile-part's SOT segment (12 bytes) and
// SOD marker (2).
const uint64_t kTileMinBytes = 14;

// Checks the image-size marker of the codestream at `d` (FF 4F FF 51 ...)
// before the library sees it: a sane size, no more tiles than the bytes can
// hold, 1, 3 or 4 components. The library builds every tile's structures
// while reading the header, so a tiny file declaring a vast tile grid would
// take seconds.
bool SizeMarkerOK(const unsigned char* d, size_t len)
{
    // 42 bytes reach through the component count, the last field read below at z[32] and z[33],
    // which is d[40] and d[41].
    if (len < 4 + 2 + 2 + 32 + 2) return false;
    const unsigned char* z = d + 4 + 2 + 2;  // after SOC, SIZ, Lsiz, Rsiz
    uint64_t xs = BE32(z), ys = BE32(z + 4), xo = BE32(z + 8), yo = BE32(z + 12);
    uint64_t tw = BE32(z + 16), th = BE32(z + 20), txo = BE32(z + 24), tyo = BE32(z + 28);
    unsigned comps = ((unsigned)z[32] << 8) | z[33];
    // These tests come before the subtractions below: with xs > xo >= txo the unsigned differences
    // cannot wrap, and the tile sizes are not 0 as divisors.
    if (xs <= xo || ys <= yo || tw == 0 || th == 0 || txo > xo || tyo > yo) return false;
    if (comps != 1 && comps != 3 && comps != 4) return false;
    if (!ImageSizeAllowed(xs - xo, ys - yo)) return false;
    // Rounds up to whole tiles: 1000 columns from origin 0 in tiles of 256 give (1000 + 255) / 256
    // = 4. At 14 bytes a tile, 1,400 bytes allow 100 tiles.
    uint64_t tiles = ((xs - txo + tw - 1) / tw) * ((ys - tyo + th - 1) / th);
    return tiles <= (uint64_t)len / kTileMinBytes;
}

// True when every component covers the whole image, unsampled, with data.
bool Usable(const opj_image_t* im, bool with_data)
{
    // Decode runs this after the header, before the costly decoding, and again with the data.
    // ToRecord relies on it when it reads w * h samples from each component.
    if (im->numcomps != 1 && im->numcomps != 3 && im->numcomps != 4) return false;
    if (im->x1 <= im->x0 || im->y1 <= im->y0) return false;
    uint32_t w = im->x1 - im->x0, h = im->y1 - im->y0;
    if (!ImageSizeAllowed(w, h)) return false;
    for (uint32_t c = 0; c < im->numcomps; c++) {
        const opj_image_comp_t& k = im->comps[c];
        if (k.dx != 1 || k.dy != 1 || k.w != w || k.h != h) return false;
        if (with_data && !k.data) return false;
    }
    return true;
}

// Decodes `len` bytes; null when the data does not give a usable image.
opj_image_t* Decode(const unsigned char* d, size_t len)
{
    if (!d || len == 0) return nullptr;
    bool jp2 = IsJP2(d, len);
    size_t at = FindCodestream(d, len);
    // The codestream is located and checked for both forms, but only raw data is moved forward to
    // it; the JP2 decoder needs the boxes in front.
    if (at == len || !SizeMarkerOK(d + at, len - at)) return nullptr;
    if (!jp2) {
        d += at;
        len -= at;
    }
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!codec) return nullptr;
    opj_image_t* image = nullptr;
    MemIn in = {d, len, 0};
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
    bool ok = stream && opj_setup_decoder(codec, &params);
    if (ok) {
        // No free function is given, since `in` lives on this stack frame until the stream is
        // destroyed.
        opj_stream_set_user_data(stream, &in, nullptr);
        opj_stream_set_user_data_length(stream, len);
        opj_stream_set_read_function(stream, InRead);
        opj_stream_set_skip_function(stream, InSkip);
        opj_stream_set_seek_function(stream, InSeek);
        ok = opj_read_header(stream, codec, &image) && image && Usable(image, false);
    }
    if (ok) ok = opj_decode(codec, stream, image) && opj_end_decompress(codec, stream) && Usable(image, true);
    if (stream) opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    // The header step may have created an image even when a later step failed, so it is released
    // here; on success it passes to the caller.
    if (!ok && image) {
        opj_image_destroy(image);
        image = nullptr;
    }
    return image;
}

// Fills the record from a usable image. `alphaValue` < 0 means alpha from
// `mode`.
void ToRecord(opj_image_t* im, IMAGE_DATAS* img, int mode, int alphaValue)
{
    const uint32_t w = im->x1 - im->x0, h = im->y1 - im->y0;
    const size_t n = (size_t)w * h;
    const int nc = (int)im->numcomps;
    unsigned char* out = (unsigned char*)malloc(nc == 1 ? n : n * 4);
    if (!out) return;
    if (nc == 1) {
        for (size_t i = 0; i < n; i++) out[i] = (unsigned char)im->comps[0].data[i];
    } else {
        for (size_t i = 0; i < n; i++) {
            for (int c = 0; c < nc; c++) out[i * 4 + c] = (unsigned char)im->comps[c].data[i];
            if (nc == 3) out[i * 4 + 3] = 255;
        }
        if (nc == 3) {
            // A fixed alpha wins over `mode`; callers that want the mode pass -1.
            if (alphaValue >= 0) {
                for (size_t i = 0; i < n; i++) out[i * 4 + 3] = (unsigned char)alphaValue;
            } else {
                ImageApplyAlphaMode(out, n, mode, ALPHA_READER_JPEG2000, JPEG2000_Opacity);
            }
        }
    }
    img->data = out;
    img->width = w;
    img->height = h;
    img->alpha = nc == 4 ? 1 : 0;
    img->grey = nc == 1 ? 1 : 0;
}

// The shared end of the readers: decode, copy into the record, release the library's image. `img`
// stays untouched when the data does not decode.
void DecodeInto(const unsigned char* d, size_t len, IMAGE_DATAS* img, int mode, int alphaValue)
{
    opj_image_t* im = Decode(d, len);
    if (!im) return;
    ToRecord(im, img, mode, alphaValue);
    opj_image_destroy(im);
}

uint32_t LE32(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// ---- encoding ----

// Resolution levels the encoder accepts for a w x h image, up to `wanted`.
int Resolutions(uint32_t w, uint32_t h, int wanted)
{
    uint32_t side = w < h ? w : h;
    // With more levels than the shorter side can be halved, the shift gives 0 and n drops: side 20
    // with 6 wanted gives 5, since 20 >> 5 is 0 and 20 >> 4 is 1. The result is at least 1 for a
    // positive `wanted`.
    int n = wanted;
    while (n > 1 && (side >> (n - 1)) == 0) n--;
    return n;
}

// Encodes the record as JP2 bytes; false when the encoder produced nothing.
bool Encode(IMAGE_DATAS* img, int quality, MemOut* out)
{
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    char comment[256];
    snprintf(comment, sizeof(comment), "OpenJPEG version %s", opj_version());
    params.cp_comment = comment;
    // Must follow the defaults above, because convert reads the subsampling and offsets from
    // params.
    opj_image_t* image = convert(img, &params);
    if (!image) return false;
    if (quality < 1) quality = 1;
    params.tcp_numlayers = 1;
    // The rate is a compression ratio: quality 25 asks for 4:1, 100 for 1:1, and anything below 1
    // is raised to 1, giving 100:1.
    params.tcp_rates[0] = 100.0f / (float)quality;
    params.cp_disto_alloc = 1;
    params.numresolution = Resolutions(img->width, img->height, 6);
    params.tcp_mct = image->numcomps >= 3 ? 1 : 0;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    bool ok = codec && stream && opj_setup_encoder(codec, &params, image);
    if (ok) {
        opj_stream_set_user_data(stream, out, nullptr);
        opj_stream_set_write_function(stream, OutWrite);
        opj_stream_set_skip_function(stream, OutSkip);
        opj_stream_set_seek_function(stream, OutSeek);
        ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
             opj_end_compress(codec, stream);
    }
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok && !out->bytes.empty();
}

}  // namespace

opj_image_t* convert(IMAGE_DATAS* img, opj_cparameters_t* params)
{
    if (!img->data || !ImageSizeAllowed(img->width, img->height)) return nullptr;
    // Alpha is stored only when it is marked as coming from the source; otherwise the fourth byte
    // is left out.
    const int nc = img->grey ? 1 : img->alpha == 1 ? 4 : 3;
    const int dx = params->subsampling_dx > 0 ? params->subsampling_dx : 1;
    const int dy = params->subsampling_dy > 0 ? params->subsampling_dy : 1;
    opj_image_cmptparm_t cmpt[4];
    memset(cmpt, 0, sizeof(cmpt));
    for (int c = 0; c < nc; c++) {
        cmpt[c].prec = 8;
        cmpt[c].sgnd = 0;
        cmpt[c].dx = (OPJ_UINT32)dx;
        cmpt[c].dy = (OPJ_UINT32)dy;
        cmpt[c].w = img->width;
        cmpt[c].h = img->height;
    }
    opj_image_t* image = opj_image_create((OPJ_UINT32)nc, cmpt, nc == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!image) return nullptr;
    image->x0 = (OPJ_UINT32)params->image_offset_x0;
    image->y0 = (OPJ_UINT32)params->image_offset_y0;
    // The last sample sits at (width - 1) * dx, and the end lies one past it: from offset 0, width
    // 100 gives 100 with dx 1 and 199 with dx 2, which still holds 100 samples.
    image->x1 = image->x0 + (img->width - 1) * (OPJ_UINT32)dx + 1;
    image->y1 = image->y0 + (img->height - 1) * (OPJ_UINT32)dy + 1;
    const size_t n = (size_t)img->width * img->height;
    // RGB records keep four bytes per pixel too, so the step is 4 even for three components.
    const int stride = nc == 1 ? 1 : 4;
    for (int c = 0; c < nc; c++) {
        OPJ_INT32* s = image->comps[c].data;
        for (size_t i = 0; i < n; i++) s[i] = img->data[i * stride + c];
    }
    return image;
}

void READ_JPEG2000(const char* path, IMAGE_DATAS* img, int mode)
{
    size_t len = 0;
    unsigned char* d = ImageLoadFile(path, &len, SIZE_MAX);
    if (!d) return;
    DecodeInto(d, len, img, mode, -1);
    free(d);
}

// Reads what WRITE_JPEG2000 writes: a 32-bit little-endian length, then that many bytes.
void READ_JPEG2000(FILE* f, IMAGE_DATAS* img, int mode)
{
    unsigned char head[4];
    if (fread(head, 1, 4, f) != 4) return;
    size_t n = LE32(head);
    // Read in pieces so that a damaged count cannot make a huge allocation.
    std::vector<unsigned char> bytes;
    while (bytes.size() < n) {
        size_t piece = n - bytes.size();
        if (piece > ((size_t)1 << 20)) piece = (size_t)1 << 20;
        size_t at = bytes.size();
        bytes.resize(at + piece);
        size_t got = fread(bytes.data() + at, 1, piece, f);
        bytes.resize(at + got);
        if (got < piece) break;
    }
    DecodeInto(bytes.data(), bytes.size(), img, mode, -1);
}

void READ_JPEG2000(const unsigned char* buf, unsigned int len, IMAGE_DATAS* img, int mode)
{
    DecodeInto(buf, len, img, mode, -1);
}

void READ_JPEG2000(const unsigned char* buf, unsigned int len, IMAGE_DATAS* img, int mode, int alphaValue)
{
    (void)mode;
    // The mask keeps the value from 0 to 255, so a negative argument cannot select the mode path;
    // -1 acts as 255.
    DecodeInto(buf, len, img, 0, alphaValue & 0xFF);
}

void READ_JPEG2000_FROM_MEM(const char* buf, size_t len, IMAGE_DATAS* img, int mode)
{
    if (!buf || len < 4) return;
    const unsigned char* d = (const unsigned char*)buf;
    size_t n = LE32(d);
    // An overlong count is cut to the bytes present: with len 100 and a count of 500, 96 are used.
    if (n > len - 4) n = len - 4;
    DecodeInto(d + 4, n, img, mode, -1);
}

int SAVE_JPEG2000(const char* path, IMAGE_DATAS* img, int quality)
{
    MemOut out = {{}, 0};
    if (!Encode(img, quality, &out)) return 1;
    FILE* f = fopen(path, "wb");
    if (!f) return 1;
    bool ok = fwrite(out.bytes.data(), 1, out.bytes.size(), f) == out.bytes.size();
    // fclose stands first so that it runs even after a failed write; buffered data may fail to
    // reach the file only at this point.
    ok = fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}

int WRITE_JPEG2000(FILE* f, IMAGE_DATAS* img, int quality)
{
    MemOut out = {{}, 0};
    // The length prefix has 32 bits, so larger output is refused before anything is written.
    if (!Encode(img, quality, &out) || out.bytes.size() > 0xFFFFFFFFu) return 1;
    uint32_t n = (uint32_t)out.bytes.size();
    unsigned char head[4] = {(unsigned char)n, (unsigned char)(n >> 8), (unsigned char)(n >> 16),
                             (unsigned char)(n >> 24)};
    if (fwrite(head, 1, 4, f) != 4) return 1;
    return fwrite(out.bytes.data(), 1, n, f) == n ? 0 : 1;
}

int SAVETOMEM_JPEG2000(IMAGE_DATAS* img, int quality, unsigned char** out)
{
    *out = nullptr;
    MemOut m = {{}, 0};
    // The length is returned as an int, hence the 2 GiB bound; the caller frees the block.
    if (!Encode(img, quality, &m) || m.bytes.size() > 0x7FFFFFFF) return -1;
    unsigned char* block = (unsigned char*)malloc(m.bytes.size());
    if (!block) return -1;
    memcpy(block, m.bytes.data(), m.bytes.size());
    *out = block;
    return (int)m.bytes.size();
}
