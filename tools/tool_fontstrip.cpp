// Writes the player's built-in glyph strip (gui/font_strip.h) as a PNG file.
//
//   fontstrip [--face FILE] [--png OUT.png] [--cpp OUT.cpp NAME]
//
// With --cpp the PNG file's bytes are written as a C++ array NAME (and
// NAME_size) for a program to hold.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/image.h"
#include "core/png.h"
#include "gui/font_strip.h"

namespace {

bool ReadFile(const char *path, std::vector<unsigned char> &out) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const char *face_path = FontStripFace;
    const char *png_path = "fontstrip.png";
    const char *cpp_path = nullptr, *cpp_name = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--face") && i + 1 < argc) face_path = argv[++i];
        else if (!strcmp(argv[i], "--png") && i + 1 < argc) png_path = argv[++i];
        else if (!strcmp(argv[i], "--cpp") && i + 2 < argc) cpp_path = argv[++i], cpp_name = argv[++i];
        else {
            fprintf(stderr, "usage: fontstrip [--face FILE] [--png OUT.png] [--cpp OUT.cpp NAME]\n");
            return 2;
        }
    }
    std::vector<unsigned char> img;
    if (!RenderFontStrip(face_path, img)) {
        fprintf(stderr, "fontstrip: cannot open %s\n", face_path);
        return 1;
    }
    IMAGE_DATAS d{img.data(), (unsigned)FONT_STRIP_WIDTH, (unsigned)FONT_STRIP_HEIGHT, 1, 0};
    if (!SAVE_PNG(png_path, &d, 0)) {
        fprintf(stderr, "fontstrip: cannot write %s\n", png_path);
        return 1;
    }
    if (cpp_path) {
        std::vector<unsigned char> png;
        FILE *out = ReadFile(png_path, png) ? fopen(cpp_path, "w") : nullptr;
        if (!out) {
            fprintf(stderr, "fontstrip: cannot write %s\n", cpp_path);
            return 1;
        }
        fprintf(out, "// Written by tools/fontstrip from %s: do not edit.\n#include <cstddef>\n\n", face_path);
        fprintf(out, "extern const unsigned char %s[] = {", cpp_name);
        for (size_t i = 0; i < png.size(); i++) fprintf(out, "%s%u,", i % 20 ? "" : "\n    ", png[i]);
        fprintf(out, "\n};\nextern const size_t %s_size = %zu;\n", cpp_name, png.size());
        fclose(out);
    }
    return 0;
}
