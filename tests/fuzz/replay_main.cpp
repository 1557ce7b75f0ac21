// Replays fuzz inputs without libFuzzer: every argument is a file or a
// folder of files, each handed once to LLVMFuzzerTestOneInput in a buffer of
// exactly its size, so a sanitizer catches any read past the input. Fails
// when no input was found, so a target cannot silently lose its corpus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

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
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) collect(argv[i], files);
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
        LLVMFuzzerTestOneInput(copy, bytes.size());
        free(copy);
    }
    fprintf(stderr, "replayed %zu inputs\n", files.size());
    return 0;
}
