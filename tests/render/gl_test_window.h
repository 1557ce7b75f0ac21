// Helpers of the renderer tests that need a real OpenGL context: the window
// (SDL's offscreen driver when there is no display) and a counter of the
// OpenGL calls that the renderer's mirrors are meant to skip.
#pragma once

#include "app/shell.h"
#include "platform/platform.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

inline bool OpenTestWindow(int w = 320, int h = 200) {
    if (PlatformWindowIsOpen()) return true;
    windowed = 1;
    LOWRESOLUTION = 0;
    int ww = w, hh = h;
    OpenWindowC(0, 0, &ww, &hh, 1);
    WX = ww;
    WY = hh;
    return PlatformWindowIsOpen();
}

// Closed after each test, so that no driver thread outlives the test.
inline void CloseTestWindow() {
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    PlatformCloseWindow();
}

// Counts calls of the state-changing OpenGL entry points while alive, in
// all and by entry name. Each wrapper calls the real entry and puts itself
// back, because the first call of an entry lets the loader rewrite its
// pointer.
struct GLCallCounter {
    static int &calls() {
        static int n = 0;
        return n;
    }
    static std::map<std::string, int> &named() {
        static std::map<std::string, int> n;
        return n;
    }
#define GLCC_ENTRIES(X)                                                                     \
    X(glEnable, (GLenum a), (a))                                                            \
    X(glDisable, (GLenum a), (a))                                                           \
    X(glDepthMask, (GLboolean a), (a))                                                      \
    X(glDepthFunc, (GLenum a), (a))                                                         \
    X(glBlendFunc, (GLenum a, GLenum b), (a, b))                                            \
    X(glFrontFace, (GLenum a), (a))                                                         \
    X(glPolygonOffset, (GLfloat a, GLfloat b), (a, b))                                      \
    X(glStencilFunc, (GLenum a, GLint b, GLuint c), (a, b, c))                              \
    X(glStencilOp, (GLenum a, GLenum b, GLenum c), (a, b, c))                               \
    X(glColorMask, (GLboolean a, GLboolean b, GLboolean c, GLboolean d), (a, b, c, d))      \
    X(glBindFramebuffer, (GLenum a, GLuint b), (a, b))                                      \
    X(glViewport, (GLint a, GLint b, GLsizei c, GLsizei d), (a, b, c, d))
#define GLCC_DECLARE(name, params, args)                                                    \
    static decltype(epoxy_##name) &real_##name() {                                          \
        static decltype(epoxy_##name) p = nullptr;                                          \
        return p;                                                                           \
    }                                                                                       \
    static void EPOXY_CALLSPEC wrap_##name params {                                         \
        calls()++;                                                                          \
        named()[#name]++;                                                                   \
        real_##name() args;                                                                 \
        epoxy_##name = wrap_##name;                                                         \
    }
    GLCC_ENTRIES(GLCC_DECLARE)
#define GLCC_INSTALL(name, params, args)                                                    \
    real_##name() = epoxy_##name;                                                           \
    epoxy_##name = wrap_##name;
#define GLCC_REMOVE(name, params, args) epoxy_##name = real_##name();
    GLCallCounter() {
        calls() = 0;
        named().clear();
        GLCC_ENTRIES(GLCC_INSTALL)
    }
    ~GLCallCounter() { GLCC_ENTRIES(GLCC_REMOVE) }
    int count() const { return calls(); }
    // Calls of one entry, by its name ("glStencilOp").
    int count(const char *name) const {
        auto it = named().find(name);
        return it == named().end() ? 0 : it->second;
    }
    void reset() {
        calls() = 0;
        named().clear();
    }
};
