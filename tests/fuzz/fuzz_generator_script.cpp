// Fuzz target: the accumulator's command script over two small input
// meshes. Inputs whose numbers have more than two digits, or that ask for
// more than two subdivisions, are skipped: they only build meshes too large
// for a fuzzing run, which the script does not bound by design.
#include "mesh/generator.h"

#include <cctype>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 2048) return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();  // the script is a C string
    int digits = 0;
    for (char c : text) {
        digits = std::isdigit((unsigned char)c) ? digits + 1 : 0;
        if (digits > 2) return 0;
    }
    int splits = 0;
    for (size_t at = text.find("TESSELATE"); at != std::string::npos; at = text.find("TESSELATE", at + 1)) splits++;
    if (splits > 2) return 0;

    CObject3D *a = new CObject3D, *b = new CObject3D;
    a->Cube2(2, 2, 2);
    b->Sphere(1, 8);
    a->CalculateNormals(-1);
    b->CalculateNormals(-1);
    {
        CGenerator g;
        g.ReadScript(&text[0], a, b);
        CObject3D *r = g.pResObjet();
        r->Free();
        delete r;
    }
    for (CObject3D *m : {a, b}) {
        m->Free();
        delete m;
    }
    return 0;
}
