// Texts from scripts read by the interface: "SET" texts of the immediate
// items, file-control wildcard texts, and files read line by line by
// "FILLTEXT". Each must stay within its records whatever the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "gui/immediate_items.h"
#include "gui/interface_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size);
    const char *s = text.c_str();  // cut at the first NUL, as a script text is

    moulinette(0, IMM_LIST, IMM_SET, s, nullptr, 0);
    moulinette(0, 0, IMM_SETNAME, s, nullptr, 0);
    if (strlen(items[0].name) > 1023) abort();

    static bwFileCtrl *fc = new bwFileCtrl();
    fc->SetWildcard(s);
    if (fc->wildcardCount < 0 || fc->wildcardCount > 64) abort();
    for (int i = 0; i < fc->wildcardCount; i++)
        if (strnlen(fc->wildcards[i], 8) > 7) abort();

    static std::string path = "/tmp/fuzz_interface_text_" + std::to_string(getpid());
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    const int first = size ? (int)(data[0] % 7) * 600 : 0;
    if (moulinette(1, IMMEDIATE_LINES, IMM_FILLTEXT, path.c_str(), nullptr, 0) != -1) abort();
    const int end = moulinette(1, first, IMM_FILLTEXT, path.c_str(), nullptr, 0);
    if (end < first || end > IMMEDIATE_LINES) abort();
    for (int i = first; i < end; i++)
        if (!items[1].lines[i] || strlen(items[1].lines[i]) > 1023) abort();
    char out[16];
    moulinette(1, first, IMM_GETTEXT, "", out, sizeof(out));
    moulinette(1, 0, IMM_FREE, "", nullptr, 0);
    moulinette(0, 0, IMM_FREE, "", nullptr, 0);
    return 0;
}
