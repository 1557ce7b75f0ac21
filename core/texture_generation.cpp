/*
 * Runs a small line-based command language that paints an RGBA texture from four byte planes and
 * eight gradients of 256 colours. loadScript reads a script file and the mask image it names,
 * while readScript takes the text and planes from its caller; both hand over to Run. There FORMAT
 * must come first, as it sets the size and obtains the planes. IMAGE then fills planes, GRADIANT
 * fills colours, MASK chooses the plane to select pixels by, and RESULT blends a gradient into the
 * selected pixels, so several RESULT lines build up layers. The texture stays in the object after
 * the run; the gradients and the planes Run allocated do not.
 */
#include "core/texture_generation.h"

#include "core/png.h"
#include "core/strings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int kMaxWords = 10;
const int kWordSize = 64;
// Limit on the text loadScript collects, line ends included; text given to readScript is not held
// to it.
const size_t kMaxScript = 10000;

struct Gradient {
    float r, g, b, a;
};

// Splits a line at single spaces into at most ten words of at most 63
// characters; a run of two spaces gives an empty word.
int SplitWords(const char *line, char words[kMaxWords][kWordSize]) {
    int n = 0;
    // Words not reached stay empty strings, so commands can compare any of the ten slots without
    // knowing the count.
    for (int i = 0; i < kMaxWords; i++) words[i][0] = 0;
    const char *p = line;
    while (n < kMaxWords) {
        int len = 0;
        while (*p && *p != ' ' && *p != '\n') {
            if (len < kWordSize - 1) words[n][len++] = *p;
            p++;
        }
        words[n][len] = 0;
        n++;
        if (*p != ' ') break;
        p++;
    }
    return n;
}

int PlaneNumber(const char *word) {
    // Scripts count planes from 1 and the arrays from 0: "3" gives 2. A word that is no number
    // reads as 0 and gives -1.
    int n = atoi(word);
    return (n >= 1 && n <= 4) ? n - 1 : -1;
}

int GradientNumber(const char *word) {
    int n = atoi(word);
    return (n >= 1 && n <= 8) ? n - 1 : -1;
}

} // namespace

void smooth(unsigned char *plane, int width, int height) {
    if (!plane || width <= 0 || height <= 0) return;
    static const int w[3][3] = {{1, 2, 1}, {2, 3, 2}, {1, 2, 1}};
    size_t n = (size_t)width * height;
    // The result goes to a second buffer because each pixel needs its neighbours' values from
    // before the pass. Without memory the plane stays as it was.
    unsigned char *out = (unsigned char *)malloc(n);
    if (!out) return;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int sum = 0;
            for (int dy = -1; dy <= 1; dy++) {
                // Adding the height keeps the index from going negative: for y = 0 and dy = -1 in
                // 64 rows it gives row 63. Edges thus blend with the opposite side.
                int yy = (y + dy + height) % height;
                for (int dx = -1; dx <= 1; dx++) {
                    int xx = (x + dx + width) % width;
                    sum += w[dy + 1][dx + 1] * plane[xx + (size_t)yy * width];
                }
            }
            // The nine weights add up to 15, so a flat area keeps its value.
            out[x + (size_t)y * width] = (unsigned char)(sum / 15);
        }
    }
    memcpy(plane, out, n);
    free(out);
}

CTextureGeneration::~CTextureGeneration() {
    free(rgba);
    free(mask.data);
}

// Planes passed here are worked on in place and stay the caller's. Each must hold width x height
// bytes of the script's FORMAT; a null one is replaced by a zeroed plane for the run.
void CTextureGeneration::readScript(const char *text, char *plane1, char *plane2, char *plane3, char *plane4) {
    unsigned char *given[4] = {(unsigned char *)plane1, (unsigned char *)plane2, (unsigned char *)plane3,
                               (unsigned char *)plane4};
    Run(text, given, nullptr);
}

void CTextureGeneration::Run(const char *text, unsigned char *given[4], const IMAGE_DATAS *mask_plane) {
    unsigned char *planes[4] = {nullptr, nullptr, nullptr, nullptr};
    // Marks the planes Run allocated itself, so that planes from the caller or the mask image are
    // never freed here.
    bool owned[4] = {false, false, false, false};
    unsigned char *current_mask = nullptr;
    // Zeroed, so a gradient that no command has filled paints black.
    Gradient *gradients = (Gradient *)calloc(8 * 256, sizeof(Gradient));
    if (!gradients || !text) {
        free(gradients);
        return;
    }
    size_t npix = 0;

    const char *p = text;
    char line[1024];
    while (*p) {
        int len = 0;
        while (*p && *p != '\n') {
            if (len < (int)sizeof(line) - 1) line[len++] = *p;
            p++;
        }
        if (*p == '\n') p++;
        line[len] = 0;
        char bare[sizeof(line)];
        memcpy(bare, line, len + 1);
        // The stripped copy serves only for the blank-line and END tests. The words come from the
        // untouched line, so a leading space makes the command word empty and the line does
        // nothing.
        str_clean(bare);
        if (!bare[0]) continue;
        if (!strcmp(bare, "END")) break;
        char words[kMaxWords][kWordSize];
        SplitWords(line, words);
        const char *cmd = words[0];

        if (!strcmp(cmd, "FORMAT")) {
            // The size is a single word without spaces, such as (256,128). A refused size leaves
            // the former texture and planes in use.
            int w = 0, h = 0;
            // A size whose w x h x 4 bytes leave 32 bits cannot be held.
            if (sscanf(words[1], "(%d,%d)", &w, &h) != 2 || w <= 0 || h <= 0 ||
                !ImageSizeAllowed((uint64_t)w, (uint64_t)h))
                continue;
            for (int k = 0; k < 4; k++) {
                if (owned[k]) free(planes[k]);
                planes[k] = nullptr;
                owned[k] = false;
            }
            // The mask pointed into the planes just given up, so RESULT needs a new MASK after
            // each FORMAT.
            current_mask = nullptr;
            free(rgba);
            width = w;
            height = h;
            npix = (size_t)w * h;
            rgba = (unsigned char *)calloc(npix, 4);
            // The mask image's pixel bytes are plane 1, read and written in
            // place. A mask of fewer bytes than the plane is copied into a
            // plane of its own, zero past its last byte.
            const size_t mask_bytes =
                mask_plane && mask_plane->data
                    ? (size_t)mask_plane->width * mask_plane->height * (mask_plane->grey ? 1 : 4)
                    : 0;
            unsigned char *ready[4] = {given[0], given[1], given[2], given[3]};
            // Byte counts are compared, not dimensions: a 64x64 mask that is not grey counts 16384
            // bytes and so serves a plane of 4096 directly, in place of given[0].
            if (mask_bytes >= npix) ready[0] = mask_plane->data;
            bool planes_made = rgba != nullptr;
            for (int k = 0; k < 4; k++) {
                if (ready[k]) {
                    planes[k] = ready[k];
                } else {
                    planes[k] = (unsigned char *)calloc(npix, 1);
                    owned[k] = true;
                    if (!planes[k]) planes_made = false;
                }
            }
            if (mask_bytes && mask_bytes < npix && planes[0]) memcpy(planes[0], mask_plane->data, mask_bytes);
            if (!planes_made) {
                // Without room for the texture no command can run.
                free(rgba);
                // A null texture makes the later commands skip until another FORMAT succeeds;
                // planes already allocated are freed there or at the end of the run.
                rgba = nullptr;
            }
            continue;
        }
        if (!rgba) continue;  // every other command needs "FORMAT" first

        if (!strcmp(cmd, "MASK")) {
            int n = PlaneNumber(words[2]);
            // This keeps a pointer, not a copy, so an IMAGE command that later changes the plane
            // also changes the mask. A wrong plane number keeps the former mask.
            if (n >= 0) current_mask = planes[n];
        } else if (!strcmp(cmd, "IMAGE")) {
            int n = PlaneNumber(words[1]);
            if (n < 0) continue;
            unsigned char *pl = planes[n];
            const char *sub = words[2];
            if (!strcmp(sub, "BOIS")) {
                for (int y = 0; y < height; y++) {
                    double v = (double)y / height;
                    for (int x = 0; x < width; x++) {
                        double u = (double)x / width;
                        // The product stays between 0 and 1, so the scaled value fits a byte.
                        // Every sine makes whole periods across the image, so opposite edges join.
                        double s = fabs(sin(8 * M_PI * u) * sin(2 * M_PI * v) * sin(2 * M_PI * (u + v)));
                        pl[x + (size_t)y * width] = (unsigned char)(int)(255 * s);
                    }
                }
            } else if (!strcmp(sub, "SMOOTH")) {
                smooth(pl, width, height);
                smooth(pl, width, height);
            } else if (!strcmp(sub, "IMAGE")) {
                int m = PlaneNumber(words[3]);
                if (m < 0) continue;
                unsigned char *o = planes[m];
                if (!strcmp(words[4], "MUL")) {
                    // Bytes act as fractions of 255: 128 by 128 gives 64, and 255 leaves the other
                    // value unchanged.
                    for (size_t i = 0; i < npix; i++) pl[i] = (unsigned char)(o[i] * pl[i] / 255);
                } else if (!strcmp(words[4], "ADD")) {
                    for (size_t i = 0; i < npix; i++) {
                        int v = pl[i] + o[i];
                        pl[i] = (unsigned char)(v > 255 ? 255 : v);
                    }
                }
            } else if (!strcmp(sub, "RANDOM")) {
                int k = atoi(words[3]);
                if (k == 0) continue;  // no remainder by zero
                for (size_t i = 0; i < npix; i++) pl[i] = (unsigned char)(rand() % k);
            } else if (!strcmp(sub, "RAIN") || !strcmp(sub, "RAINX")) {
                int k = atoi(words[3]);
                int c = atoi(words[4]);
                if (k == 0) continue;  // no remainder by zero
                bool vertical = !strcmp(sub, "RAIN");
                // Clearing first means the streaks replace whatever the plane held.
                memset(pl, 0, npix);
                for (int s = 0; s < c; s++) {
                    int x = rand() % width;
                    int y = rand() % height;
                    unsigned char v = (unsigned char)(rand() % k);
                    // Each streak is 40 pixels of one value and wraps at the edge: from row 100 of
                    // 128 it covers rows 100 to 127, then 0 to 11.
                    for (int i = 0; i < 40; i++) {
                        if (vertical) pl[x + (size_t)((y + i) % height) * width] = v;
                        else pl[(x + i) % width + (size_t)y * width] = v;
                    }
                }
            }
        } else if (!strcmp(cmd, "GRADIANT")) {
            int n = GradientNumber(words[1]);
            if (n < 0) continue;
            Gradient *g = gradients + n * 256;
            if (!strcmp(words[2], "RANDOMIZE")) {
                // Entries are only swapped, never changed, so the gradient must have been filled
                // before.
                for (int j = 0; j < 256; j++)
                    for (int k = 0; k < 256; k++)
                        if (rand() % 100 > 50) {
                            Gradient t = g[j];
                            g[j] = g[k];
                            g[k] = t;
                        }
            } else if (!strcmp(words[2], "DEGRADE")) {
                int a[3], b[3];
                // Each colour is one word without spaces, such as (255,0,0). Both are read before
                // anything is written, so a malformed one leaves the gradient as it was.
                if (sscanf(words[3], "(%d,%d,%d)", &a[0], &a[1], &a[2]) != 3) continue;
                if (sscanf(words[4], "(%d,%d,%d)", &b[0], &b[1], &b[2]) != 3) continue;
                for (int j = 0; j < 256; j++) {
                    // t stops at 255/256, just short of the second colour: from 0 to 255, entry
                    // 128 is 0.5 and entry 255 about 0.996.
                    float t = j / 256.0f;
                    g[j].r = a[0] / 255.0f * (1 - t) + b[0] / 255.0f * t;
                    g[j].g = a[1] / 255.0f * (1 - t) + b[1] / 255.0f * t;
                    g[j].b = a[2] / 255.0f * (1 - t) + b[2] / 255.0f * t;
                    g[j].a = 1.0f;
                }
            }
        } else if (!strcmp(cmd, "RESULT")) {
            // Only words 2, 4 and 6 are read as the mask value, index plane and gradient; words 1,
            // 3 and 5 are not checked. Mask bytes run from 0 to 255, so a value outside that range
            // selects no pixel.
            int v = atoi(words[2]);
            int pn = PlaneNumber(words[4]);
            int gn = GradientNumber(words[6]);
            if (!current_mask || pn < 0 || gn < 0) continue;
            bool shadow = false, shadow2 = false, bevel = false, bevel2 = false;
            for (int i = 7; i < kMaxWords; i++) {
                if (!strcmp(words[i], "SHADOW")) shadow = true;
                if (!strcmp(words[i], "SHADOW2")) shadow2 = true;
                if (!strcmp(words[i], "BEVEL")) bevel = true;
                if (!strcmp(words[i], "BEVEL2")) bevel2 = true;
            }
            unsigned char *region = (unsigned char *)malloc(npix);
            unsigned char *shade = (unsigned char *)malloc(npix);
            if (!region || !shade) {
                free(region);
                free(shade);
                continue;
            }
            // region is the weight of the new colour and shade the brightness kept from the old
            // one; 255 means full in both.
            for (size_t i = 0; i < npix; i++) region[i] = current_mask[i] == v ? 255 : 0;
            memset(shade, 255, npix);
            // The shadow falls ten rows lower. With 11 rows only row 0 can cast one, onto row 10;
            // a smaller height has no room for it.
            if (shadow && height >= 11) {
                for (int y = 0; y <= height - 11; y++)
                    for (int x = 0; x < width; x++)
                        if (current_mask[x + (size_t)y * width] == v) shade[x + (size_t)(y + 10) * width] = 128;
                smooth(shade, width, height);
            }
            if (shadow2 && height >= 11) {
                for (int y = 10; y < height; y++)
                    for (int x = 0; x < width; x++)
                        if (current_mask[x + (size_t)(y - 5) * width] == v) shade[x + (size_t)y * width] = 128;
                smooth(shade, width, height);
            }
            // Smoothing the region softens its border, so the colour fades over a few pixels. With
            // both words given, six passes run.
            if (bevel)
                for (int i = 0; i < 2; i++) smooth(region, width, height);
            if (bevel2)
                for (int i = 0; i < 4; i++) smooth(region, width, height);
            const Gradient *g = gradients + gn * 256;
            const unsigned char *index = planes[pn];
            for (size_t i = 0; i < npix; i++) {
                float e = region[i] * 0.003921569f;
                float d = shade[i] * 0.003921569f;
                const Gradient &c = g[index[i]];
                int col[3] = {(int)(c.r * 255), (int)(c.g * 255), (int)(c.b * 255)};
                for (int k = 0; k < 3; k++) {
                    // The old colour is darkened first and then covered by the new one, so a
                    // shadow shows only where the region is not full: 200 under shade 128 becomes
                    // 100 where e is 0.
                    int old = (int)(rgba[i * 4 + k] * d);
                    rgba[i * 4 + k] = (unsigned char)(int)(old * (1 - e) + col[k] * e);
                }
                // The whole image becomes opaque, also outside the selected region.
                rgba[i * 4 + 3] = 255;
            }
            free(region);
            free(shade);
        }
    }
    for (int k = 0; k < 4; k++)
        if (owned[k]) free(planes[k]);
    free(gradients);
}

char *CTextureGeneration::loadScript(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return nullptr;
    // The folder of the script; a script without one finds its mask in the
    // working folder.
    std::string folder(path);
    size_t cut = folder.find_last_of("/\\");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);

    char first[256] = {0}, maskfile[1024] = {0};
    bool empty = false;
    if (fscanf(f, "%255s", first) != 1) empty = true;
    if (!strcmp(first, "END")) empty = true;
    // The name is read even when the first word was END; such a file still loads its mask but runs
    // an empty script.
    if (fscanf(f, "%1023s", maskfile) != 1) maskfile[0] = 0;

    std::string script;
    if (!empty) {
        char line[1024];
        // The rest of the mask file name's line is not part of the script.
        if (!fgets(line, sizeof(line), f)) line[0] = 0;
        while (fgets(line, sizeof(line), f)) {
            str_clean2(line);
            size_t n = strlen(line);
            // The limit falls between lines, so no command is stored in part; the lines after it
            // are not run.
            if (script.size() + n + 1 > kMaxScript) break;
            script.append(line, n);
            script += '\n';
            // Spaces may go only once the line is stored, because Run splits the stored commands
            // at them.
            str_clean(line);
            if (!strcmp(line, "END")) break;
        }
    }
    fclose(f);

    if (folder.empty()) snprintf(mask_name, sizeof(mask_name), "%s", maskfile);
    else snprintf(mask_name, sizeof(mask_name), "%s/%s", folder.c_str(), maskfile);
    free(mask.data);
    // The former mask is cleared before loading, so when no name was read Run finds no mask bytes
    // and plane 1 starts at zero.
    mask = {nullptr, 0, 0, 0, 0};
    if (maskfile[0]) READ_PNG(mask_name, &mask, 0);

    char *text = (char *)malloc(script.size() + 1);
    // Without memory for the text the script is not run. Otherwise the caller receives the
    // malloc'd text and has to free it.
    if (!text) return nullptr;
    memcpy(text, script.c_str(), script.size() + 1);
    unsigned char *given[4] = {nullptr, nullptr, nullptr, nullptr};
    Run(text, given, &mask);
    return text;
}
