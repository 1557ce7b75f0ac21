// Helpers shared by the translator tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "shader/vertex_program.h"
#include "tests/glsl_check.h"

// Whole contents of a file; empty when it cannot be read.
inline std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Names of the ".fx" scripts of a folder, sorted.
inline std::vector<std::string> ScriptNames(const std::string &dir) {
    std::vector<std::string> r;
    DIR *d = opendir(dir.c_str());
    if (!d) return r;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 3 && n.substr(n.size() - 3) == ".fx") r.push_back(n);
    }
    closedir(d);
    std::sort(r.begin(), r.end());
    return r;
}

// Tests that need an OpenGL context: a small window for the whole suite.
class GLWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        windowed = 1;
        LOWRESOLUTION = 0;
        int w = 64, h = 64;
        OpenWindowC(0, 0, &w, &h, 1);
    }
    static void TearDownTestSuite() { PlatformCloseWindow(); }
};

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

// The script with `word` (" MODEL3" ...) added after every "[TECHNIQUE]";
// with `alone`, in place of the technique words already there.
inline std::string WithTechniqueWord(const std::string &script, const char *word, bool alone) {
    std::string r;
    size_t at = 0, p;
    while ((p = script.find("[TECHNIQUE]", at)) != std::string::npos) {
        r += script.substr(at, p - at) + "[TECHNIQUE]" + word;
        at = p + 11;
        if (alone)
            while (at < script.size() && script[at] != '\n') at++;
    }
    return r + script.substr(at);
}

inline std::string CorpusDir() { return std::string(ENGINE_SOURCE_DIR) + "/tests/shader/corpus"; }

// The corpus scripts, sorted by name.
inline std::vector<std::string> CorpusFiles() { return ScriptNames(CorpusDir()); }
