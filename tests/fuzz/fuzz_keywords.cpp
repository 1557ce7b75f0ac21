// Fuzz target: keyword description files (groups, sub-groups with slots,
// every value type) and the program keyword that hands the rest of the file
// to the script reader. Byte 0 chooses whether a program takes it.
#include "core/keyword_reader.h"
#include "script/script_diag.h"
#include "script/script_types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Writes the input after byte 0 to a temporary file, runs ReadScript on it with a keyword table,
// and discards the result. The table's entries point into a Destinations object on the stack,
// which receives the parsed values and frees its strings when the run ends. The low bit of byte 0
// decides whether ActualProgram is a new Program or null during the read.
struct Destinations {
    char *name[1] = {nullptr};
    int32_t size[1] = {-1};
    float color[4] = {};
    int32_t list[32];
    ElsMapping map[1] = {};
    ElsMapping sub_map[3] = {};
    int32_t up[3] = {};
    float sub_color[3][4] = {};
    char *sub_name[3] = {nullptr, nullptr, nullptr};
    // Three slots of 32 ints each, matching the slot count 3 in the table's DOWN entry.
    int32_t sub_list[3 * 32];

    ~Destinations() {
        free(name[0]);
        for (char *s : sub_name) free(s);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static char path[64];
    // Built on the first run and then reused; the process id keeps parallel fuzzing processes from
    // overwriting each other's file.
    if (!path[0]) snprintf(path, sizeof(path), "/tmp/fuzz_keywords_%d.txt", (int)getpid());
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    fwrite(data + 1, 1, size - 1, f);
    // Closing flushes the buffered bytes, so ReadScript sees the whole text when it reads the
    // path.
    fclose(f);

    Destinations d;
    els table[] = {
        {ELS_GROUP, "DATA", nullptr, nullptr, nullptr, nullptr, 0},
        {ELS_STRING, "NAME", d.name, nullptr, nullptr, nullptr, 0},
        {ELS_INT, "SIZE", nullptr, d.size, nullptr, nullptr, 0},
        {ELS_FLOAT4, "COLOR", nullptr, nullptr, nullptr, d.color, 0},
        {ELS_INT_LIST, "LIST", nullptr, d.list, nullptr, nullptr, 0},
        {ELS_RECT, "RECT", nullptr, nullptr, d.map, nullptr, 0},
        {ELS_SUBGROUP, "BODY", nullptr, nullptr, nullptr, nullptr, 3},
        {ELS_INT, "UP", nullptr, d.up, nullptr, nullptr, 3},
        {ELS_FLOAT4, "COLOR", nullptr, nullptr, nullptr, &d.sub_color[0][0], 3},
        {ELS_MAPPING4, "MAP", nullptr, nullptr, d.sub_map, nullptr, 3},
        {ELS_STRING, "NAME", d.sub_name, nullptr, nullptr, nullptr, 3},
        {ELS_INT_LIST, "DOWN", nullptr, d.sub_list, nullptr, nullptr, 3},
        {ELS_END_SUBGROUP, "", nullptr, nullptr, nullptr, nullptr, 0},
        {ELS_END_GROUP, "", nullptr, nullptr, nullptr, nullptr, 0},
        {ELS_PROGRAM, "PROGRAM", nullptr, nullptr, nullptr, nullptr, 0},
        {ELS_END, "", nullptr, nullptr, nullptr, nullptr, 0},
    };
    Program *program = (data[0] & 1) ? new Program : nullptr;
    ActualProgram = program;
    ReadScript(table, path);
    // Cleared before the program is deleted, so the global does not keep a dangling pointer into
    // the next run.
    ActualProgram = nullptr;
    if (program) program->Release();
    delete program;
    CleanDebug();
    return 0;
}
