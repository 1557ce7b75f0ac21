// Helpers of the code generator tests: disassembly of emitted bytes with
// objdump, and running emitted code from an executable region.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script/codegen_emit.h"
#include "script/codegen_region.h"

// Instructions of `code[0..n)` in Intel syntax, one per line, blanks
// collapsed; each line is prefixed by its offset when `offsets`.
inline std::string Disassemble(const uchar *code, int n, bool offsets = false) {
    char path[] = "/tmp/codegen_disasm_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "mkstemp failed";
    if (write(fd, code, n) != n) return "write failed";
    close(fd);
    std::string cmd = std::string("objdump -D -b binary -mi386:x86-64 -M intel ") + path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char line[512];
    bool body = false;
    while (p && fgets(line, sizeof line, p)) {
        if (strstr(line, "<.data>:")) {
            body = true;
            continue;
        }
        if (!body) continue;
        // "  off:\tbytes\tinstruction"; continuation lines have no third field.
        char *t1 = strchr(line, '\t');
        if (!t1) continue;
        char *t2 = strchr(t1 + 1, '\t');
        if (!t2) continue;
        std::string ins;
        bool blank = false;
        for (char *c = t2 + 1; *c && *c != '\n'; c++) {
            if (*c == ' ' || *c == '\t') {
                blank = true;
                continue;
            }
            if (blank && !ins.empty()) ins += ' ';
            blank = false;
            ins += *c;
        }
        if (offsets) ins = std::string(line, strchr(line, ':') - line) + ": " + ins;
        // Trim leading blanks of the offset.
        size_t s = ins.find_first_not_of(' ');
        out += ins.substr(s) + "\n";
    }
    if (p) pclose(p);
    unlink(path);
    return out;
}

// Runs emitted code (a return byte is added) from a sealed region.
struct NativeRunner {
    FonctionCodeGen cg;
    ~NativeRunner() { CodeRegionRelease(&cg); }
    int Run(const uchar *code, int n) {
        std::vector<uchar> piece(code, code + n);
        piece.push_back(RET);
        if (!CodeRegionOpen(&cg, (int)piece.size())) return -12345;
        uchar *at = CodeRegionAppend(&cg, piece.data(), (int)piece.size());
        if (!at || !CodeRegionSeal(&cg)) return -12345;
        return ((int (*)())at)();
    }
};

// Whether the 8-byte or the 4-byte marker still stands in the code.
inline bool HasMarker(const uchar *code, int n) {
    static const uchar m4[] = {V4};
    for (int i = 0; i + 4 <= n; i++)
        if (memcmp(code + i, m4, 4) == 0) return true;
    return false;
}
