// Writes the images the player holds in its program as a C++ source:
//
//   player_art_gen OUT.cpp [FACE.ttf]
//
// - PlayerFontImage: the bitmap fonts' glyph strip (gui/font_strip.h) as a
//   PNG file image, rendered from the monospaced face;
// - PlayerEnvironmentImage: the start-up environment map, a 256 x 128
//   latitude-longitude sky over a ground, as a JPEG 2000 (JP2) stream.
// Both are this program's own art; the build runs it once.
#include "core/jpeg2000.h"
#include "core/png.h"
#include "gui/font_strip.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void WriteArray(FILE *out, const char *name, const unsigned char *data, size_t n) {
    fprintf(out, "extern const unsigned char %s[] = {", name);
    for (size_t i = 0; i < n; i++) fprintf(out, "%s%u,", i % 24 ? "" : "\n    ", data[i]);
    fprintf(out, "\n};\nextern const size_t %s_size = %zu;\n\n", name, n);
}

// Sky from deep blue at the zenith to a pale horizon, a warm sun glow, soft
// bands of cloud, and a brown-green ground below the horizon.
void EnvironmentArt(std::vector<unsigned char> &px, int w, int h) {
    px.assign((size_t)w * h * 4, 255);
    const float pi = 3.14159265f;
    for (int y = 0; y < h; y++) {
        float lat = (0.5f - (y + 0.5f) / h) * pi;  // +pi/2 at the top
        for (int x = 0; x < w; x++) {
            float lon = ((x + 0.5f) / w) * 2.0f * pi;
            float r, g, b;
            if (lat >= 0.0f) {
                float t = std::sin(lat);
                r = 200 - 150 * t;
                g = 220 - 110 * t;
                b = 240 - 40 * t;
                float cloud = 0.5f + 0.25f * std::sin(lon * 5.0f + std::sin(lat * 9.0f) * 2.0f) +
                              0.25f * std::sin(lon * 11.0f - lat * 7.0f);
                cloud = cloud > 0.7f ? (cloud - 0.7f) / 0.3f * (1.0f - t) : 0.0f;
                r += (255 - r) * cloud;
                g += (255 - g) * cloud;
                b += (255 - b) * cloud;
                float sun = std::cos(lon - 1.0f) * std::cos(lat - 0.4f);
                if (sun > 0.9f) {
                    float s = (sun - 0.9f) * 10.0f;
                    r += (255 - r) * s;
                    g += (240 - g) * s;
                    b += (200 - b) * s * 0.5f;
                }
            } else {
                float t = std::sin(-lat);
                float grain = 0.5f + 0.5f * std::sin(lon * 37.0f) * std::sin(lat * 53.0f);
                r = 120 - 60 * t + 10 * grain;
                g = 110 - 50 * t + 12 * grain;
                b = 80 - 45 * t;
            }
            unsigned char *p = &px[((size_t)y * w + x) * 4];
            p[0] = (unsigned char)(r < 0 ? 0 : r > 255 ? 255 : r);
            p[1] = (unsigned char)(g < 0 ? 0 : g > 255 ? 255 : g);
            p[2] = (unsigned char)(b < 0 ? 0 : b > 255 ? 255 : b);
            p[3] = 255;
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: player_art_gen OUT.cpp [FACE.ttf]\n");
        return 2;
    }
    const char *face = argc > 2 ? argv[2] : FontStripFace;
    std::vector<unsigned char> strip;
    if (!RenderFontStrip(face, strip)) {
        fprintf(stderr, "player_art_gen: cannot open the face %s\n", face);
        return 1;
    }
    IMAGE_DATAS font{strip.data(), (unsigned)FONT_STRIP_WIDTH, (unsigned)FONT_STRIP_HEIGHT, 1, 0};
    std::vector<unsigned char> png(PNG_BOUND(&font));
    int png_size = 0;
    if (!COMPRESS_PNG_ALPHA(&font, 0, (char *)png.data(), png.size(), &png_size)) {
        fprintf(stderr, "player_art_gen: cannot pack the font image\n");
        return 1;
    }
    const int ew = 256, eh = 128;
    std::vector<unsigned char> env;
    EnvironmentArt(env, ew, eh);
    IMAGE_DATAS envimg{env.data(), (unsigned)ew, (unsigned)eh, 0, 0};
    unsigned char *jp2 = nullptr;
    int jp2_size = SAVETOMEM_JPEG2000(&envimg, 10, &jp2);
    if (jp2_size <= 0 || !jp2) {
        fprintf(stderr, "player_art_gen: cannot pack the environment image\n");
        return 1;
    }
    FILE *out = fopen(argv[1], "w");
    if (!out) {
        fprintf(stderr, "player_art_gen: cannot write %s\n", argv[1]);
        free(jp2);
        return 1;
    }
    fprintf(out, "// Written by tools/player_art_gen at build time: do not edit.\n#include <cstddef>\n\n");
    WriteArray(out, "PlayerFontImage", png.data(), (size_t)png_size);
    WriteArray(out, "PlayerEnvironmentImage", jp2, (size_t)jp2_size);
    free(jp2);
    return fclose(out) == 0 ? 0 : 1;
}
