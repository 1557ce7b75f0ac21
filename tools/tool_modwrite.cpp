// Writes the example tracker songs (MOD, XM, S3M) to a folder, for trying the
// player and seeding the fuzzers:  modwrite [FOLDER]
#include <cstdio>
#include <string>

#include "tools/module_writer.h"

static bool Save(const std::string &path, const std::vector<uint8_t> &b) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

int main(int argc, char **argv) {
    std::string dir = argc > 1 ? argv[1] : ".";
    modwrite::SongDesc s4 = modwrite::Example(4), s8 = modwrite::Example(8);
    s8.tag = "8CHN";
    modwrite::SongDesc xm = modwrite::Example(6);
    xm.samples[2].is16 = true;
    for (int &v : xm.samples[2].values) v *= 200;
    modwrite::SongDesc s3m = modwrite::Example(6);
    bool ok = Save(dir + "/example.mod", modwrite::WriteMOD(s4)) && Save(dir + "/example8.mod", modwrite::WriteMOD(s8)) &&
              Save(dir + "/example.xm", modwrite::WriteXM(xm)) && Save(dir + "/example.s3m", modwrite::WriteS3M(s3m));
    if (!ok) fprintf(stderr, "modwrite: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
