// Image record helpers, alpha modes and reading by name.
#include "core/image.h"

#include "core/jpeg2000.h"
#include "core/png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

int PNG_Opacity = 255;
float PNG_valueofbeefsteack = 0.2f;
int PNG_Color = 0;
int PNG_r = 0, PNG_g = 0, PNG_b = 0;
int JPEG2000_Opacity = 255;
int JPEG2000_r = 0, JPEG2000_g = 0, JPEG2000_b = 0;

// getExt returns a pointer to this one buffer, so a result holds until the next call; copy it to
// keep it longer.
char temp_str[1024];
uint64_t ImageMaxPixels = 0xFFFFFFFFu / 4;

bool ImageSizeAllowed(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0) return false;
    // Checking the sides one by one first keeps the product from wrapping: at the starting limit
    // both are below 2^30, so width * height stays below 2^60.
    if (width > ImageMaxPixels || height > ImageMaxPixels) return false;
    return width * height <= ImageMaxPixels;
}

uint64_t ImageByteSize(const IMAGE_DATAS* img)
{
    return (uint64_t)img->width * img->height * (img->grey ? 1 : 4);
}

static float Luminance(const unsigned char* p)
{
    // The weights are 0.2, 0.7 and 0.1 divided by 255, so black gives 0 and white about 1.
    return (float)p[0] * 0.0007843138f + (float)p[1] * 0.0027450982f + (float)p[2] * 0.0003921569f;
}

static unsigned char ClampByte(float v)
{
    // Written as a negation so that a NaN also ends up as 0 and does not reach the cast.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (unsigned char)(int)v;
}

// Alpha of one pixel; may also rewrite its colour (file mode 2 with PNG_Color,
// file mode 7).
static unsigned char AlphaOf(unsigned char* p, int mode, int reader, int opacity6)
{
    int sum = p[0] + p[1] + p[2];
    unsigned char opacity = (unsigned char)(PNG_Opacity & 0xFF);
    switch (mode) {
    case 0: return 255;
    case 1:
        // Near-black is judged on the sum of the channels: 3, 3, 3 gives 9 and turns transparent,
        // 4, 3, 3 does not.
        if (sum <= 9) return 0;
        return reader == ALPHA_READER_JPEG2000 ? 255 : opacity;
    case 2: {
        if (reader == ALPHA_READER_JPEG2000) return 255;
        float l = Luminance(p);
        unsigned char a;
        if (reader == ALPHA_READER_PNG_MEM) {
            // 364.2857 is 255 / 0.7, so the ramp reaches 255 where the fixed branch takes over; a
            // luminance of 0.35 gives 127.
            a = l > 0.7f ? 255 : ClampByte(l * 364.2857f);
        } else {
            float t = PNG_valueofbeefsteack;
            // With the default threshold of 0.2 the ramp spans 0.5, and 510 is 255 / 0.5:
            // luminance 0.45 gives about 127, and 0.7 about 255.
            if (l > 0.7f) a = 255;
            else if (l >= t) a = ClampByte((l - t) * 510.0f);
            else a = 0;
            // The colour is replaced after the luminance was taken, so alpha still follows the
            // source pixel.
            if (PNG_Color == 1) {
                p[0] = (unsigned char)PNG_r;
                p[1] = (unsigned char)PNG_g;
                p[2] = (unsigned char)PNG_b;
            }
        }
        return a;
    }
    case 3: return 128;
    case 4: return 70;
    case 5: return 150;
    case 6: return (unsigned char)(opacity6 & 0xFF);
    case 7:
        if (reader == ALPHA_READER_PNG_FILE) {
            // The key is magenta with a tolerance of two steps per channel, so 254, 1, 253
            // matches; a matching pixel loses its colour as well as its alpha.
            if (p[0] >= 253 && p[1] <= 2 && p[2] >= 253) {
                p[0] = p[1] = p[2] = 0;
                return 0;
            }
            return opacity;
        }
        if (reader == ALPHA_READER_JPEG2000) {
            bool key = p[0] == (unsigned char)JPEG2000_r && p[1] == (unsigned char)JPEG2000_g &&
                       p[2] == (unsigned char)JPEG2000_b;
            return key ? 0 : 255;
        }
        return 255;
    default: return 255;
    }
}

void ImageApplyAlphaMode(unsigned char* rgba, uint64_t pixels, int mode, int reader, int opacity6)
{
    for (uint64_t i = 0; i < pixels; i++) {
        unsigned char* p = rgba + i * 4;
        p[3] = AlphaOf(p, mode, reader, opacity6);
    }
}

bool READ_IMAGE(const char* path, IMAGE_DATAS* img, int mode)
{
    std::string base = path;
    // Runs from the last character down to index 1, so the last dot is cut and a name that starts
    // with its only dot stays whole: "a.tga" becomes "a", ".tga" is kept.
    for (size_t i = base.size(); i-- > 1;) {
        if (base[i] == '.') {
            base.resize(i);
            break;
        }
    }
    static const char* const exts[3] = {".png", ".jp2", ".j2k"};
    for (int k = 0; k < 3; k++) {
        std::string candidate = base + exts[k];
        FILE* f = fopen(candidate.c_str(), "rb");
        if (!f) continue;
        fclose(f);
        // The probe decides alone: once a candidate opens, the later extensions are not tried and
        // true is returned, even if its decoding fails.
        if (k == 0) READ_PNG(candidate.c_str(), img, (char)(signed char)mode);
        else READ_JPEG2000(candidate.c_str(), img, mode);
        return true;
    }
    return false;
}

bool READ_IMG(const char* path, IMAGE_DATAS* img, int mode)
{
    return READ_IMAGE(path, img, mode);
}

void READ_IMAGESTRICT(const char* path, IMAGE_DATAS* img, int mode)
{
    if (strcmp(getExt(path), "PNG") == 0) READ_PNG(path, img, (char)(signed char)mode);
    if (strcmp(getExt(path), "JP2") == 0) READ_JPEG2000(path, img, mode);
}

char* getExt(const char* path)
{
    const char* dot = strrchr(path, '.');
    const char* ext = dot ? dot + 1 : path;
    snprintf(temp_str, sizeof(temp_str), "%s", ext);
    for (char* c = temp_str; *c; c++)
        if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
    return temp_str;
}

void setExt(char* path, const char* ext)
{
    size_t len = strlen(path);
    char* dot = strrchr(path, '.');
    // For "a.tga" this is 2 and the three letters are replaced; "a.gz" has room for two, so "png"
    // gives "a.pn".
    size_t at = dot ? (size_t)(dot - path) + 1 : 0;
    // Writes stay inside the string so that a short path cannot be overrun.
    for (int i = 0; i < 3 && ext[i] && at + i < len; i++) path[at + i] = ext[i];
}

bool fexist(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

int POWof2(int n)
{
    // 5 gives 8, 8 stays 8, and 10000 gives 8192, which is smaller than n.
    if (n < 2) return n;
    int p = 2;
    while (p < n && p < 8192) p *= 2;
    return p;
}

// Nearest-neighbour copy of a w x h image into a new W x H buffer, bpp bytes
// per pixel.
static unsigned char* Resample(const unsigned char* src, uint64_t w, uint64_t h, uint64_t W, uint64_t H,
                               int bpp)
{
    unsigned char* dst = (unsigned char*)malloc(W * H * bpp);
    if (!dst) return nullptr;
    for (uint64_t y = 0; y < H; y++) {
        // Since y is below H, the source row stays below h; enlarging 2 rows to 4 reads rows 0, 0,
        // 1, 1.
        uint64_t sy = y * h / H;
        for (uint64_t x = 0; x < W; x++) {
            uint64_t sx = x * w / W;
            memcpy(dst + (y * W + x) * bpp, src + (sy * w + sx) * bpp, bpp);
        }
    }
    return dst;
}

void RESAMPLEIMGWH(IMAGE_DATAS* img, int w, int h)
{
    if (w <= 0 || h <= 0 || !img->data) return;
    if ((unsigned)w == img->width && (unsigned)h == img->height) return;
    if (!ImageSizeAllowed((uint64_t)w, (uint64_t)h)) return;
    int bpp = img->grey ? 1 : 4;
    unsigned char* dst = Resample(img->data, img->width, img->height, (uint64_t)w, (uint64_t)h, bpp);
    if (!dst) return;
    free(img->data);
    img->data = dst;
    img->width = (unsigned)w;
    img->height = (unsigned)h;
}

void RESAMPLEIMG(IMAGE_DATAS* img)
{
    RESAMPLEIMGWH(img, POWof2((int)img->width), POWof2((int)img->height));
}

void CNV_SQUARED(IMAGE_DATAS* img, int larger)
{
    if (img->width == img->height || !img->data) return;
    // The image is stretched, not cropped or padded: 300 x 200 becomes 300 x 300, or 200 x 200
    // with `larger` 0.
    unsigned s = larger ? (img->width > img->height ? img->width : img->height)
                        : (img->width < img->height ? img->width : img->height);
    RESAMPLEIMGWH(img, (int)s, (int)s);
}

void CNV_COMPONENT(IMAGE_DATAS* img, int c)
{
    if (img->grey || !img->data || c < 0 || c > 4) return;
    uint64_t n = (uint64_t)img->width * img->height;
    // malloc(0) may return null, which would pass for running out of memory.
    unsigned char* dst = (unsigned char*)malloc(n ? n : 1);
    if (!dst) return;
    for (uint64_t i = 0; i < n; i++) {
        const unsigned char* p = img->data + i * 4;
        // The weights add up to 100, so white stays 255; the division truncates, and pure red
        // gives 76.
        dst[i] = c == 4 ? (unsigned char)((30 * p[0] + 59 * p[1] + 11 * p[2]) / 100) : p[c];
    }
    free(img->data);
    img->data = dst;
    img->alpha = 0;
    img->grey = 1;
}

bool CNV_GREY_TO_RGBA(IMAGE_DATAS* img, unsigned char a)
{
    if (!img->grey || !img->data) return true;
    const uint64_t n = (uint64_t)img->width * img->height;
    unsigned char* dst = (unsigned char*)malloc(n ? n * 4 : 1);
    if (!dst) return false;
    for (uint64_t i = 0; i < n; i++) {
        dst[4 * i] = dst[4 * i + 1] = dst[4 * i + 2] = img->data[i];
        dst[4 * i + 3] = a;
    }
    free(img->data);
    img->data = dst;
    img->alpha = 0;
    img->grey = 0;
    return true;
}

unsigned char* ImageLoadFile(const char* path, size_t* size, size_t limit)
{
    *size = 0;
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    // A folder opens too, and its end lies at the largest offset there is.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return nullptr;
    }
    unsigned char* buf = nullptr;
    long len = -1;
    if (fseek(f, 0, SEEK_END) == 0) len = ftell(f);
    if (len >= 0 && (unsigned long)len <= limit && fseek(f, 0, SEEK_SET) == 0) {
        // The 16 extra bytes come zeroed from calloc and are not counted in `size`; an empty file
        // gives a non-null block with size 0.
        buf = (unsigned char*)calloc((size_t)len + 16, 1);
        if (buf && fread(buf, 1, (size_t)len, f) != (size_t)len) {
            free(buf);
            buf = nullptr;
        }
    }
    fclose(f);
    if (buf) *size = (size_t)len;
    return buf;
}
