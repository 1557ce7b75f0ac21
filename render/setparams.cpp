// SetParams: the renderer's single entry for render states. Each call flushes
// pending 2D quads when the change would affect them, applies the change to
// OpenGL unless the mirrors show it in place already, and records the request
// in the named states or mirror fields where the rest of the engine reads it.
#include "render/3d_api_base.h"
#include "render/draw_log.h"

#include "platform/platform.h"

#include <epoxy/gl.h>

// Selects texture unit n; without multitexture the single unit is current.
static void SelectUnit(C3DAPIBASE *r, int n) {
    if (r->hasMultitexture) glActiveTexture(GL_TEXTURE0 + n);
}

void C3DAPIBASE::ApplyDepthFunc(int value) {
    switch (value) {
    case 256: glDepthFunc(GL_LESS); break;
    case 257: glDepthFunc(GL_GREATER); break;
    case 259: glDepthFunc(GL_LEQUAL); break;
    case 260: glDepthFunc(GL_GEQUAL); break;
    case 261: glDepthFunc(GL_EQUAL); break;
    case 262: glDepthFunc(GL_NOTEQUAL); break;
    case 266: glDepthFunc(GL_LEQUAL); break;
    default: break;  // 258 and 263 leave the function as it is
    }
}

void C3DAPIBASE::SetStageMode(int unit, int value) {
    switch (value) {
    case 0:
        SelectUnit(this, unit);
        glDisable(GL_TEXTURE_2D);
        if (unit != 0 || !hasMultitexture) return;
        SelectUnit(this, 1);
        glDisable(GL_TEXTURE_2D);
        for (int u = 2; u < stagesInUse && u < RENDER_STAGES; u++) {
            SelectUnit(this, u);
            glDisable(GL_TEXTURE_2D);
        }
        stagesInUse = 0;
        break;
    case 1:
        SelectUnit(this, unit);
        glEnable(GL_TEXTURE_2D);
        break;
    case 6:
    case 96: {
        GLint mode = value == 6 ? GL_MODULATE : GL_ADD;
        stageEnvMode[unit] = mode;
        glDisable(GL_BLEND);
        SelectUnit(this, unit);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
        break;
    }
    case 7:
        if (unit != 0) return;
        glEnable(GL_BLEND);
        SelectUnit(this, 0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, textureEnvColor);
        break;
    default: break;
    }
}

void C3DAPIBASE::Rebuild2DMatrices(float w, float h) {
    if (w == 0.0f) w = 1.0f;
    if (h == 0.0f) h = 1.0f;
    float *s = MatrixElements(screenMatrix);
    for (int i = 0; i < 16; i++) s[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    s[0] = w / 2;
    s[5] = h / 2;
    s[12] = w / 2;
    s[13] = h / 2;
    s[10] = 1.0f;
    s[14] = 0.0f;
    setPO(&quadProjection, w, h);
}

void C3DAPIBASE::setPO(CMatrix *m, float w, float h) {
    if (w == 0.0f) w = 1.0f;
    if (h == 0.0f) h = 1.0f;
    float *e = MatrixElements(*m);
    for (int i = 0; i < 16; i++) e[i] = 0.0f;
    e[0] = 2.0f / w;
    e[5] = (currentTarget == -1 ? -2.0f : 2.0f) / h;
    e[10] = 2.0f;
    e[14] = -1.0f;
    e[15] = 1.0f;
}

// Stencil pass modes of type 9.
void C3DAPIBASE::SetStencilMode(int mode) {
    bool st = TargetHasStencil();
    switch (mode) {
    case 19:
        if (!st) return;
        states["h"] = 19;
        glStencilMask(~0u);
        glEnable(GL_DEPTH_TEST);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_FALSE);
        glEnable(GL_STENCIL_TEST);
        glShadeModel(GL_FLAT);
        states["U"] = 0;
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glStencilFunc(GL_ALWAYS, 1, ~0u);
        break;
    case 20:
        glDisable(GL_BLEND);
        states["N"] = 0;
        states["h"] = 20;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_STENCIL_TEST);
        glShadeModel(GL_SMOOTH);
        glEnable(GL_DEPTH_TEST);
        if (st) glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glDepthMask(GL_TRUE);
        break;
    case 21:
        states["h"] = 21;
        if (!st) {
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            return;
        }
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_STENCIL_TEST);
        glShadeModel(GL_SMOOTH);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        break;
    case 34:
        if (!st) return;
        states["h"] = 34;
        glDepthMask(GL_FALSE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glEnable(GL_STENCIL_TEST);
        glShadeModel(GL_FLAT);
        states["U"] = 1;
        glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
        glStencilFunc(GL_ALWAYS, 1, 1);
        break;
    case 35:
        states["h"] = 35;
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        if (st) glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        break;
    case 70:
        states["h"] = 70;
        if (!st) {
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            return;
        }
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_STENCIL_TEST);
        glShadeModel(GL_SMOOTH);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        break;
    default: break;
    }
}

// Stencil functions of type 12.
void C3DAPIBASE::SetStencilFunction(int v) {
    if (!TargetHasStencil()) return;
    GLenum onFail = states.getState("U") != 0 ? GL_REPLACE : GL_KEEP;
    auto write = [&](GLenum func, int ref, GLuint mask, GLenum op) {
        glStencilFunc(func, ref, mask);
        glStencilOp(GL_KEEP, onFail, op);
    };
    switch (v) {
    case 22: write(GL_ALWAYS, 1, ~0u, GL_INCR_WRAP); return;
    case 23: write(GL_ALWAYS, 1, ~0u, GL_DECR_WRAP); return;
    case 24:
    case 78: write(GL_ALWAYS, 1, 1, GL_REPLACE); return;
    case 32: write(GL_ALWAYS, 1, ~0u, GL_INCR); return;
    case 33: write(GL_ALWAYS, 1, ~0u, GL_DECR); return;
    case 25: glStencilFunc(GL_EQUAL, 0, ~0u); return;
    // The marked surface: pixels whose count is not 0 (operations kept).
    case 89: glStencilFunc(GL_NOTEQUAL, 0, ~0u); return;
    case 26: glStencilFunc(GL_EQUAL, 1, ~0u); return;
    case 28: glStencilFunc(GL_NOTEQUAL, 1, ~0u); return;
    case 29:
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glStencilFunc(GL_NOTEQUAL, 0, ~0u);
        return;
    case 30: glStencilFunc(GL_LEQUAL, 1, ~0u); return;
    case 31: glStencilFunc(GL_GEQUAL, 1, ~0u); return;
    case 90:
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glStencilFunc(GL_NOTEQUAL, 0, ~0u);
        return;
    case 91:
        glStencilFunc(GL_EQUAL, 0, ~0u);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        return;
    case 258: glStencilFunc(GL_ALWAYS, 1, ~0u); return;
    default: break;
    }
    if (v >= 1000 && v <= 2000) write(GL_ALWAYS, v - 1000, ~0u, GL_REPLACE);
    else if (v > 2000) glStencilFunc(GL_EQUAL, v - 2000, ~0u);
}

void C3DAPIBASE::SetParams(int type, int value) {
    if (RenderDrawLog) RenderDrawLog->RecordParams(type, value);
    switch (type) {
    case 1:
        Flush();
        states["Q"] = value;
        if (value == 0 || value == 265) {
            if (depthTestOn) {
                depthTestOn = depthWriteOn = 0;
                glDepthMask(GL_FALSE);
                glDisable(GL_DEPTH_TEST);
            }
        } else if (value == 1 || value == 264) {
            if (!(depthTestOn && depthWriteOn)) {
                glEnable(GL_DEPTH_TEST);
                glDepthMask(GL_TRUE);
                depthTestOn = depthWriteOn = 1;
            }
        } else if (value == 17) {
            if (depthWriteOn) {
                glDepthMask(GL_FALSE);
                depthWriteOn = 0;
            }
        } else {
            ApplyDepthFunc(value);
        }
        break;

    case 4:
        Flush();
        if (value == 0) {
            glDisable(GL_CULL_FACE);
            states["P"] = -1;
        } else if (value == 1) {
            glEnable(GL_CULL_FACE);
            states["P"] = -1;
        } else if (value == 4 || value == 5) {
            int want = value == 4 ? 0 : 1;
            if (states.getState("P") == want) break;
            Flush();
            states["P"] = want;
            glFrontFace(want == 0 ? GL_CCW : GL_CW);
        }
        break;

    case 5: SetStageMode(0, value); break;
    case 14:
        if (value == 0 || value == 1 || value == 6 || value == 96) SetStageMode(1, value);
        break;

    case 6: {
        int code, quad;
        switch (value) {
        case 0: code = 0; quad = 0; break;
        case 1: code = 1; quad = 1; break;
        case 18: code = 2; quad = 2; break;
        case 71: code = 3; quad = 8; break;
        case 62: code = 4; quad = 4; break;
        case 104: code = 5; quad = 5; break;
        case 106: {
            Flush();
            int i = states.getState("i");
            states["i"] = (i % 2 == 0) ? 1 : 0;
            return;
        }
        default: return;
        }
        if (states.getState("N") == code) return;
        Flush();
        quadBlendMode = quad;
        switch (value) {
        case 0: glDisable(GL_BLEND); break;
        case 1: glEnable(GL_BLEND); glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
        case 18: glEnable(GL_BLEND); glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
        case 71: glEnable(GL_BLEND); glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA); break;
        case 62: glEnable(GL_BLEND); glBlendFunc(GL_DST_COLOR, GL_ZERO); break;
        case 104: glEnable(GL_BLEND); glBlendFunc(GL_ONE, GL_ONE); break;
        }
        states["N"] = code;
        break;
    }

    case 7:
        switch (value) {
        case 8: states["Y"] = 1; break;
        case 9: states["Y"] = 0; break;
        case 11: states["Z"] = 1; break;
        case 12: states["Z"] = 0; break;
        case 15: states["X"] = 1; break;
        case 16: states["X"] = 0; break;
        case 79: states["W"] = 0; break;
        case 80: states["W"] = 1; break;
        default: break;
        }
        break;

    case 8:
        if (value == 0) {
            useFramebuffers = 0;
        } else if (value == 1) {
            surfaceCount = 1;
            useFramebuffers = 1;
        } else if (value >= RENDER_TARGET_SURFACE0 &&
                   value < RENDER_TARGET_SURFACE0 + RENDER_MAX_SURFACES) {
            surfaceCount = value - RENDER_TARGET_SURFACE0 + 1;
            useFramebuffers = 1;
        } else if (value == 36) {
            states["M"] = 1;
        } else if (value == 37) {
            states["M"] = 0;
        }
        break;

    case 9:
        Flush();
        if (value == RENDER_TARGET_WINDOW) {
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            depthTestOn = depthWriteOn = 1;
            states["J"] = RENDER_TARGET_WINDOW;
            if (currentTarget >= 0 && useFramebuffers) {
                glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
                glViewport(0, 0, windowWidth, windowHeight);
            } else if (currentTarget == -1) {
                glViewport(0, 0, windowWidth, windowHeight);
            }
            currentTarget = -1;
            Rebuild2DMatrices((float)windowWidth, (float)windowHeight);
        } else if (value >= RENDER_TARGET_SURFACE0 &&
                   value < RENDER_TARGET_SURFACE0 + RENDER_MAX_SURFACES) {
            int k = value - RENDER_TARGET_SURFACE0;
            // A surface that was never created is no target: drawing would
            // go to the window through a viewport of no size.
            if (surfaceWidth[k] <= 0 || surfaceHeight[k] <= 0 ||
                (useFramebuffers && !surfaceFramebuffer[k]))
                break;
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            depthTestOn = depthWriteOn = 1;
            states["J"] = value;
            currentTarget = k;
            if (useFramebuffers) {
                glBindFramebuffer(GL_FRAMEBUFFER, surfaceFramebuffer[k]);
                glViewport(0, 0, surfaceWidth[k], surfaceHeight[k]);
            }
            Rebuild2DMatrices((float)surfaceWidth[k], (float)surfaceHeight[k]);
        } else {
            SetStencilMode(value);
        }
        break;

    case 10: lightingOn = value == 1 ? 1 : 0; break;

    case 11:
        if (value == polygonOffsetLevel) break;
        polygonOffsetLevel = value;
        if (value == 0) {
            glDisable(GL_POLYGON_OFFSET_FILL);
        } else {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(value * -0.2f, value * -0.2f);
        }
        break;

    case 12: SetStencilFunction(value); break;

    case 15:
        if (value == 0 || value == 1) materialsOn = (uint8_t)value;
        else if (value == 67) materialsOn = lightingOn = 1;
        break;

    case 16:
        if (value == 63) states["K"] = 0;
        else if (value == 64) states["K"] = 1;
        break;
    case 17:
        if (value == 65) states["E"] = 1;
        else if (value == 66) states["E"] = 0;
        break;
    case 18:
        if (value == 65) states["d"] = 1;
        else if (value == 66) states["d"] = 0;
        else if (value == 67) states["d"] = 2;
        break;
    case 19: states["e"] = value == 68 ? 1 : 0; break;
    case 20: bumpTextureOffset = value; break;

    case 21:
        if (value == 264) {
            alphaTestOn = 1;
        } else if (value == 265) {
            alphaTestOn = 0;
            alphaRef = 0.0f;
        } else if (value <= 255) {
            alphaRef = value / 255.0f;
        }
        break;

    case 22:
        if (value == 0 || value == 1) states["R"] = value;
        break;
    case 24:
        if (value == 76) states["F"] = 1;
        else if (value == 77) states["F"] = 2;
        else if (value == 88 || value == 105) states["F"] = 0;
        else if (value == 94) states["H"] = 1;
        else if (value == 95) states["H"] = 0;
        if (value == 88) G_VertexProgram_ShadowVolume = 0;
        else if (value == 105) G_VertexProgram_ShadowVolume = 1;
        break;
    case 28:
        if (value == 81) states["L"] = 1;
        else if (value == 82) states["L"] = 0;
        else if (value == 83) states["L"] = 2;
        else if (value == 84) states["L"] = 3;
        break;
    case 29:
        if (value == 86) states["V"] = 1;
        else if (value == 87) states["V"] = 0;
        break;
    case 30:
        if (value == 0 || value == 1) states["g"] = value;
        break;
    case 33:
        if (value == 92) states["I"] = 1;
        else if (value == 93) states["I"] = 0;
        break;
    case 35: states["B"] = (value >= 1 && value <= 15) ? value : 1; break;
    case 36:
        if (value == 264) states["f"] = 1;
        else if (value == 265) states["f"] = 0;
        break;
    default: break;
    }
}

void C3DAPIBASE::SetParams(std::initializer_list<std::pair<int, int>> states) {
    for (const auto &s : states) SetParams(s.first, s.second);
}
