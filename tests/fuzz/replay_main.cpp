// Replays fuzz inputs without libFuzzer: "fuzz_replay NAME paths...", where
// every path is a file or a folder of files, each handed once to target
// NAME's entry point in a buffer of exactly its size, so a sanitizer catches
// any read past the input. Fails on an unknown target or when no input was
// found, so a target cannot silently lose its corpus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "replay_targets.h"

namespace {

bool read_file(const std::string &path, std::vector<uint8_t> &out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return true;
}

void collect(const std::string &path, std::vector<std::string> &files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        if (S_ISREG(st.st_mode)) files.push_back(path);
        return;
    }
    DIR *d = opendir(path.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) collect(path + "/" + n, files);
}

} // namespace

int main(int argc, char **argv) {
    const FuzzTarget *target = nullptr;
    for (const FuzzTarget *t = kFuzzTargets; argc > 1 && t->name; t++)
        if (strcmp(t->name, argv[1]) == 0) target = t;
    if (!target) {
        fprintf(stderr, "usage: %s TARGET paths...; the targets are:", argv[0]);
        for (const FuzzTarget *t = kFuzzTargets; t->name; t++) fprintf(stderr, " %s", t->name);
        fprintf(stderr, "\n");
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 2; i < argc; i++) collect(argv[i], files);
    if (files.empty()) {
        fprintf(stderr, "no fuzz input found in the given paths\n");
        return 1;
    }
    std::vector<uint8_t> bytes;
    for (const std::string &path : files) {
        if (!read_file(path, bytes)) {
            fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        // An empty input still gets a valid pointer, as libFuzzer gives one.
        uint8_t *copy = (uint8_t *)malloc(bytes.empty() ? 1 : bytes.size());
        if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
        fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), bytes.size());
        target->run(copy, bytes.size());
        free(copy);
    }
    fprintf(stderr, "replayed %zu inputs\n", files.size());
    return 0;
}
