// Helpers shared by the translator tests.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "shader/vertex_program.h"

inline std::vector<std::string> Lines(CList<Code> &list) {
    std::vector<std::string> r;
    for (CElement<Code> *e = list.First; e; e = e->next) r.push_back(e->data.str);
    return r;
}

// A translator that read `script` with `flags`; returns the result of
// read_shader in *result.
struct Translated {
    CVertexProgram *vp;
    int result;
    Translated(const char *script, unsigned flags = 0x43801) {
        vp = new CVertexProgram();
        vp->reset();
        std::string copy = script;
        result = vp->read_shader(&copy[0], flags);
    }
    ~Translated() {
        vp->Free();
        delete vp;
    }
    Translated(const Translated &) = delete;
    Translated &operator=(const Translated &) = delete;
    CVertexProgram *operator->() { return vp; }
};

inline std::string CorpusDir() { return std::string(ENGINE_SOURCE_DIR) + "/tests/shader/corpus"; }

// The corpus scripts, sorted by name.
inline std::vector<std::string> CorpusFiles() {
    std::vector<std::string> r;
    DIR *d = opendir(CorpusDir().c_str());
    if (!d) return r;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 3 && n.substr(n.size() - 3) == ".fx") r.push_back(n);
    }
    closedir(d);
    std::sort(r.begin(), r.end());
    return r;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// glslangValidator with `args` on the text; empty when it accepts it, else
// its log.
inline std::string RunValidator(const std::string &text, const std::string &args) {
    char path[] = "/tmp/shader_validate_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "cannot create a temporary file";
    FILE *f = fdopen(fd, "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    std::string cmd = "glslangValidator " + args + " " + path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int rc = p ? pclose(p) : -1;
    remove(path);
    return rc == 0 ? std::string() : out;
}
