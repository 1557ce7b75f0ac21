// Helpers shared by the translator tests.
#pragma once

#include <string>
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
