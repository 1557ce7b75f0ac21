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

// Sets the comparison alone; whether the test and the depth writes are on stays as it was.
// RS_DEPTH sends every value here that is not one of its on, off or write-off switches.
void C3DAPIBASE::ApplyDepthFunc(int value) {
    switch (value) {
    case DEPTH_LESS: glDepthFunc(GL_LESS); break;
    case DEPTH_GREATER: glDepthFunc(GL_GREATER); break;
    case DEPTH_LESSEQUAL: glDepthFunc(GL_LEQUAL); break;
    case DEPTH_GREATEREQUAL: glDepthFunc(GL_GEQUAL); break;
    case DEPTH_EQUAL: glDepthFunc(GL_EQUAL); break;
    case DEPTH_NOTEQUAL: glDepthFunc(GL_NOTEQUAL); break;
    case DEPTH_LESSEQUAL2: glDepthFunc(GL_LEQUAL); break;
    default: break;  // DEPTH_ALWAYS and DEPTH_NEVER leave the function as it is
    }
}

// Fixed-function texturing of one unit. The unit selected last stays active on return, so later
// texture calls act on it until another unit is selected.
void C3DAPIBASE::SetStageMode(int unit, int value) {
    switch (value) {
    case STAGE_OFF:
        SelectUnit(this, unit);
        glDisable(GL_TEXTURE_2D);
        // Switching off unit 0 ends texturing as a whole, so the higher units go off with it. With
        // stagesInUse at 4 that is unit 1 here and units 2 and 3 in the loop; any other unit
        // switches off alone.
        if (unit != 0 || !hasMultitexture) return;
        SelectUnit(this, 1);
        glDisable(GL_TEXTURE_2D);
        for (int u = 2; u < stagesInUse && u < RENDER_STAGES; u++) {
            SelectUnit(this, u);
            glDisable(GL_TEXTURE_2D);
        }
        stagesInUse = 0;
        break;
    case STAGE_ON:
        SelectUnit(this, unit);
        glEnable(GL_TEXTURE_2D);
        break;
    case STAGE_MODULATE:
    case STAGE_ADD: {
        GLint mode = value == STAGE_MODULATE ? GL_MODULATE : GL_ADD;
        stageEnvMode[unit] = mode;
        glDisable(GL_BLEND);
        SelectUnit(this, unit);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
        break;
    }
    case STAGE_BLEND_COLOR:
        if (unit != 0) return;
        // GL_BLEND has two meanings here: first the switch for framebuffer blending, then a
        // texture environment mode that mixes the incoming colour towards textureEnvColor by the
        // texel.
        glEnable(GL_BLEND);
        SelectUnit(this, 0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, textureEnvColor);
        break;
    default: break;
    }
}

// Builds the pair of 2D matrices for a target of w x h pixels. screenMatrix takes -1..1 to pixels:
// at a width of 640, x = -1 gives -320 + 320 = 0 and x = 1 gives 640. quadProjection goes back
// from pixels measured from the centre. currentTarget must be set before the call, because setPO
// reads it.
void C3DAPIBASE::Rebuild2DMatrices(float w, float h) {
    if (w == 0.0f) w = 1.0f;
    if (h == 0.0f) h = 1.0f;
    float *s = MatrixElements(screenMatrix);
    // Indices 0, 5, 10 and 15 are the diagonal, so this starts from the identity matrix.
    for (int i = 0; i < 16; i++) s[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    s[0] = w / 2;
    s[5] = h / 2;
    s[12] = w / 2;
    s[13] = h / 2;
    s[10] = 1.0f;
    s[14] = 0.0f;
    setPO(&quadProjection, w, h);
}

// Orthographic projection with its origin in the middle of the target. A size of 0 counts as 1,
// which keeps the divisions finite.
void C3DAPIBASE::setPO(CMatrix *m, float w, float h) {
    if (w == 0.0f) w = 1.0f;
    if (h == 0.0f) h = 1.0f;
    float *e = MatrixElements(*m);
    for (int i = 0; i < 16; i++) e[i] = 0.0f;
    e[0] = 2.0f / w;
    // Pixel rows count downwards, so the window needs its y axis turned over: at a height of 480,
    // 240 pixels below the centre gives -1, the bottom edge. A surface keeps the sign and is drawn
    // upside down relative to the window.
    e[5] = (currentTarget == -1 ? -2.0f : 2.0f) / h;
    // Depth 0..1 becomes -1..1 as 2z - 1, so the quads at depth 0.5 land on 0, the middle of the
    // clip range.
    e[10] = 2.0f;
    e[14] = -1.0f;
    e[15] = 1.0f;
}

// Stencil passes of RS_TARGET.
void C3DAPIBASE::SetStencilMode(int mode) {
    bool st = hasStencil != 0;
    switch (mode) {
    case PASS_STENCIL:
        // Without a stencil buffer the two passes that fill it stop before "h" changes, so the
        // earlier pass mode stays recorded. PASS_BOTH and PASS_BOTH_WRITE_Z record theirs first.
        if (!st) return;
        states["h"] = PASS_STENCIL;
        glStencilMask(~0u);
        glEnable(GL_DEPTH_TEST);
        ColourWrites(false);
        DepthWrites(false);
        glEnable(GL_STENCIL_TEST);
        glShadeModel(GL_FLAT);
        // SetStencilFunction reads "U" to choose what happens where the depth test fails: 0 keeps
        // the count, 1 replaces it. The pass therefore has to be set before its stencil function.
        states["U"] = 0;
        // The arguments are the actions for stencil failure, depth failure and depth pass, in that
        // order. Here only visible pixels are marked, with the reference value 1.
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glStencilFunc(GL_ALWAYS, 1, ~0u);
        break;
    case PASS_RENDER:
        glDisable(GL_BLEND);
        // Blending was just disabled directly, so its record is cleared too; otherwise RS_BLEND
        // would compare the next request with a mode that is no longer set.
        states["N"] = 0;
        states["h"] = PASS_RENDER;
        ColourWrites(true);
        glDisable(GL_STENCIL_TEST);
        glShadeModel(GL_SMOOTH);
        glEnable(GL_DEPTH_TEST);
        if (st) glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        DepthWrites(true);
        break;
    case PASS_BOTH:
        states["h"] = PASS_BOTH;
        if (!st) {
            // With no stencil to limit the pass, colour writes go off and it leaves nothing
            // visible. PASS_RENDER turns them on again.
            ColourWrites(false);
            return;
        }
        ColourWrites(true);
        glEnable(GL_STENCIL_TEST);
        glShadeModel(GL_SMOOTH);
        // Counts are read but not changed. No stencil function is set here, so the one from the
        // latest call stays in force until RS_STENCIL chooses another.
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glEnable(GL_DEPTH_TEST);
        DepthWrites(false);
        break;
    case PASS_STENCIL_ZFAIL:
        if (!st) return;
        states["h"] = PASS_STENCIL_ZFAIL;
        DepthWrites(false);
        ColourWrites(false);
        glEnable(GL_STENCIL_TEST);
        glShadeModel(GL_FLAT);
        states["U"] = 1;
        // Marks a pixel whether the depth test fails or passes, unlike PASS_STENCIL, which marks
        // on a pass alone.
        glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
        glStencilFunc(GL_ALWAYS, 1, 1);
        break;
    case PASS_DEPTH_ONLY:
        states["h"] = PASS_DEPTH_ONLY;
        ColourWrites(false);
        glEnable(GL_DEPTH_TEST);
        DepthWrites(true);
        // The stencil test may still be on from an earlier pass, so keeping every count lets depth
        // be laid down without disturbing them.
        if (st) glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        break;
    case PASS_BOTH_WRITE_Z:
        states["h"] = PASS_BOTH_WRITE_Z;
        if (!st) {
            ColourWrites(false);
            return;
        }
        ColourWrites(true);
        glEnable(GL_STENCIL_TEST);
        glShadeModel(GL_SMOOTH);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glEnable(GL_DEPTH_TEST);
        DepthWrites(true);
        break;
    default: break;
    }
}

// Stencil functions of RS_STENCIL.
void C3DAPIBASE::SetStencilFunction(int v) {
    if (!hasStencil) return;
    // An absent "U" is not 0 either, so before the first stencil pass a depth failure replaces the
    // count.
    GLenum onFail = states.getState("U") != 0 ? GL_REPLACE : GL_KEEP;
    // For the modes that change the stencil: sets the test and the operations together. The plain
    // comparisons below call glStencilFunc alone and inherit whatever operations were set last.
    auto write = [&](GLenum func, int ref, GLuint mask, GLenum op) {
        glStencilFunc(func, ref, mask);
        glStencilOp(GL_KEEP, onFail, op);
    };
    switch (v) {
    // The plain counters wrap and the SAT ones stop at the ends: with 8 stencil bits, 255 plus 1
    // gives 0 here but stays 255 with GL_INCR, and 0 minus 1 gives 255 here but stays 0 with
    // GL_DECR.
    case STENCIL_INCREMENT: write(GL_ALWAYS, 1, ~0u, GL_INCR_WRAP); return;
    case STENCIL_DECREMENT: write(GL_ALWAYS, 1, ~0u, GL_DECR_WRAP); return;
    case STENCIL_SET_ONE:
    case STENCIL_SET_ZERO: write(GL_ALWAYS, 1, 1, GL_REPLACE); return;
    case STENCIL_INCREMENTSAT: write(GL_ALWAYS, 1, ~0u, GL_INCR); return;
    case STENCIL_DECREMENTSAT: write(GL_ALWAYS, 1, ~0u, GL_DECR); return;
    case STENCIL_EQUAL_ZERO: glStencilFunc(GL_EQUAL, 0, ~0u); return;
    // The marked surface: pixels whose count is not 0 (operations kept).
    case STENCIL_MARKED: glStencilFunc(GL_NOTEQUAL, 0, ~0u); return;
    case STENCIL_EQUAL_ONE: glStencilFunc(GL_EQUAL, 1, ~0u); return;
    case STENCIL_NOT_ONE: glStencilFunc(GL_NOTEQUAL, 1, ~0u); return;
    case STENCIL_NOT_ZERO:
        // The same test as STENCIL_MARKED, but the operations are reset as well, so drawing cannot
        // alter the counts.
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glStencilFunc(GL_NOTEQUAL, 0, ~0u);
        return;
    case STENCIL_LESSEQUAL_ONE: glStencilFunc(GL_LEQUAL, 1, ~0u); return;
    case STENCIL_GREATEREQUAL_ONE: glStencilFunc(GL_GEQUAL, 1, ~0u); return;
    case STENCIL_NOT_ZERO_REPLACE:
        // GL_REPLACE writes the reference, which is 0 here. A marked pixel is cleared once it is
        // drawn and then fails the test, so overlapping triangles touch it only once.
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glStencilFunc(GL_NOTEQUAL, 0, ~0u);
        return;
    case STENCIL_EQUAL_ZERO_REPLACE:
        glStencilFunc(GL_EQUAL, 0, ~0u);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        return;
    case STENCIL_ALWAYS: glStencilFunc(GL_ALWAYS, 1, ~0u); return;
    default: break;
    }
    // Values outside the named modes carry a number. One that lies 5 above StencilWrite(0), within
    // the write range, stores 5; one that lies 3 above StencilEqual(0) passes only where the
    // stencil holds 3.
    if (v >= StencilWrite(0) && v <= StencilEqual(0)) write(GL_ALWAYS, v - StencilWrite(0), ~0u, GL_REPLACE);
    else if (v > StencilEqual(0)) glStencilFunc(GL_EQUAL, v - StencilEqual(0), ~0u);
}

void C3DAPIBASE::SetParams(int type, int value) {
    // Logged ahead of the early returns below, so repeated and ignored settings appear in the log
    // too.
    if (RenderDrawLog) RenderDrawLog->RecordParams(type, value);
    switch (type) {
    case RS_DEPTH:
        Flush();
        // Keeps the latest request as it was given, even when the mirrors below make the OpenGL
        // calls unnecessary.
        states["Q"] = value;
        if (value == DEPTH_OFF || value == STATE_DISABLE) {
            if (depthTestOn) {
                depthTestOn = depthWriteOn = 0;
                DepthWrites(false);
                glDisable(GL_DEPTH_TEST);
            }
        } else if (value == DEPTH_ON || value == STATE_ENABLE) {
            // Both mirrors must be on to skip the work: after DEPTH_WRITEOFF the test is still on,
            // and DEPTH_ON has to bring the writes back.
            if (!(depthTestOn && depthWriteOn)) {
                glEnable(GL_DEPTH_TEST);
                DepthWrites(true);
                depthTestOn = depthWriteOn = 1;
            }
        } else if (value == DEPTH_WRITEOFF) {
            if (depthWriteOn) {
                DepthWrites(false);
                depthWriteOn = 0;
            }
        } else {
            ApplyDepthFunc(value);
        }
        break;

    case RS_CULL:
        Flush();
        if (value == CULL_OFF) {
            glDisable(GL_CULL_FACE);
            // -1 matches neither winding, so the next CULL_FRONT request is applied even if it
            // names the same one as before.
            states["P"] = -1;
        } else if (value == CULL_ON) {
            glEnable(GL_CULL_FACE);
            states["P"] = -1;
        } else if (value == CULL_FRONT_CCW || value == CULL_FRONT_CW) {
            int want = value == CULL_FRONT_CCW ? 0 : 1;
            if (states.getState("P") == want) break;
            Flush();
            states["P"] = want;
            glFrontFace(want == 0 ? GL_CCW : GL_CW);
        }
        break;

    case RS_STAGE0: SetStageMode(0, value); break;
    case RS_STAGE1:
        if (value == STAGE_OFF || value == STAGE_ON || value == STAGE_MODULATE || value == STAGE_ADD)
            SetStageMode(1, value);
        break;

    case RS_BLEND: {
        // The same mode has two numberings: code goes to the named state "N", quad to
        // quadBlendMode. They differ only for BLEND_INVERSE, which is 3 in one and 8 in the other.
        int code, quad;
        switch (value) {
        case BLEND_OFF: code = 0; quad = 0; break;
        case BLEND_ON: code = 1; quad = 1; break;
        case BLEND_HIGH: code = 2; quad = 2; break;
        case BLEND_INVERSE: code = 3; quad = 8; break;
        case BLEND_COLOR: code = 4; quad = 4; break;
        case BLEND_ADD: code = 5; quad = 5; break;
        case BLEND_TOGGLE_QUADS: {
            Flush();
            // An absent state is -666, which is even, so the first toggle gives 1. The return
            // leaves the blend mode alone.
            int i = states.getState("i");
            states["i"] = (i % 2 == 0) ? 1 : 0;
            return;
        }
        default: return;
        }
        // A repeated mode returns before Flush, so it does not break up the batch of quads. A real
        // change must flush first, while OpenGL and quadBlendMode still hold the mode those quads
        // were queued under.
        if (states.getState("N") == code) return;
        Flush();
        quadBlendMode = quad;
        // For source 0.8, alpha 0.25 and destination 0.5: BLEND_ON gives 0.2 + 0.375 = 0.575,
        // BLEND_HIGH 0.2 + 0.5 = 0.7, BLEND_INVERSE 0.6 + 0.125 = 0.725, BLEND_COLOR 0.8 x 0.5 =
        // 0.4, and BLEND_ADD 1.3, which a normalised colour buffer clamps to 1.
        switch (value) {
        case BLEND_OFF: glDisable(GL_BLEND); break;
        case BLEND_ON: glEnable(GL_BLEND); glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
        case BLEND_HIGH: glEnable(GL_BLEND); glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
        case BLEND_INVERSE: glEnable(GL_BLEND); glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA); break;
        case BLEND_COLOR: glEnable(GL_BLEND); glBlendFunc(GL_DST_COLOR, GL_ZERO); break;
        case BLEND_ADD: glEnable(GL_BLEND); glBlendFunc(GL_ONE, GL_ONE); break;
        }
        states["N"] = code;
        break;
    }

    case RS_TEXTURE_CREATION:
        // These only record options. CreateWithLimits reads "X" and "Y" when a texture is made, so
        // a change affects later textures and not existing ones.
        switch (value) {
        case TEXTURE_CLAMP_ON: states["Y"] = 1; break;
        case TEXTURE_CLAMP_OFF: states["Y"] = 0; break;
        case TEXTURE_NAMED_Z_ON: states["Z"] = 1; break;
        case TEXTURE_NAMED_Z_OFF: states["Z"] = 0; break;
        case TEXTURE_MIPMAPS_ON: states["X"] = 1; break;
        case TEXTURE_MIPMAPS_OFF: states["X"] = 0; break;
        case TEXTURE_PLAIN_PATH: states["W"] = 0; break;
        case TEXTURE_32BIT_PATH: states["W"] = 1; break;
        default: break;
        }
        break;

    case RS_SURFACES:
        if (value == SURFACES_OFF) {
            useFramebuffers = 0;
        } else if (value == SURFACES_ONE) {
            surfaceCount = 1;
            useFramebuffers = 1;
        } else if (value >= RENDER_TARGET_SURFACE0 &&
                   value < RENDER_TARGET_SURFACE0 + RENDER_MAX_SURFACES) {
            // The value of SurfacesCount(1) gives a count of 1, and a value two above it gives 3.
            surfaceCount = value - SurfacesCount(1) + 1;
            useFramebuffers = 1;
        } else if (value == SURFACES_WINDOW_ASPECT) {
            states["M"] = 1;
        } else if (value == SURFACES_SQUARE_ASPECT) {
            states["M"] = 0;
        }
        break;

    case RS_TARGET:
        // Pending quads belong to the old target and its matrices, so they are drawn before either
        // changes.
        Flush();
        if (value == RENDER_TARGET_WINDOW) {
            glEnable(GL_DEPTH_TEST);
            DepthWrites(true);
            depthTestOn = depthWriteOn = 1;
            states["J"] = RENDER_TARGET_WINDOW;
            // END() names the window in the record but leaves a surface's
            // framebuffer bound: the window's is bound whatever the record says.
            if (useFramebuffers) {
                glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
                glViewport(0, 0, windowWidth, windowHeight);
            } else if (currentTarget == -1) {
                glViewport(0, 0, windowWidth, windowHeight);
            }
            // Must come before the matrices are rebuilt: setPO turns the y axis over only when the
            // target is -1.
            currentTarget = -1;
            Rebuild2DMatrices((float)windowWidth, (float)windowHeight);
        } else if (value >= RENDER_TARGET_SURFACE0 &&
                   value < RENDER_TARGET_SURFACE0 + RENDER_MAX_SURFACES) {
            int k = value - RENDER_TARGET_SURFACE0;
            // A surface that was never created has no framebuffer and a size
            // of 0 x 0: it is still the target, and what is drawn into it
            // goes nowhere (the window's framebuffer through an empty viewport).
            const bool created = surfaceFramebuffer[k] != 0;
            const int w = created ? surfaceWidth[k] : 0, h = created ? surfaceHeight[k] : 0;
            glEnable(GL_DEPTH_TEST);
            DepthWrites(true);
            depthTestOn = depthWriteOn = 1;
            states["J"] = value;
            currentTarget = k;
            if (useFramebuffers) {
                // Runs before the bind, so the framebuffer bound next is the target whatever this
                // call leaves bound.
                if (created) PrepareSurface(k);
                glBindFramebuffer(GL_FRAMEBUFFER, created ? surfaceFramebuffer[k] : PlatformWindowFramebuffer());
                glViewport(0, 0, w, h);
            }
            Rebuild2DMatrices((float)w, (float)h);
        } else {
            SetStencilMode(value);
            // OpenGL no longer holds the pass mode an effect pass last
            // applied: the next pass applies its own (a volume drawn after
            // this plain state would otherwise be drawn in colour).
            passStateMirror.RENDERTARGET = RENDER_STATE_UNSET;
        }
        break;

    case RS_LIGHTING: lightingOn = value == LIGHTING_ON ? 1 : 0; break;

    case RS_POLYGON_OFFSET:
        if (value == polygonOffsetLevel) break;
        polygonOffsetLevel = value;
        if (value == POLYGON_OFFSET_OFF) {
            glDisable(GL_POLYGON_OFFSET_FILL);
        } else {
            glEnable(GL_POLYGON_OFFSET_FILL);
            // Level 3 gives a factor and units of -0.6 each. Negative offsets lower the depth, so
            // the surface wins over one in the same plane under a less-than test.
            glPolygonOffset(value * -0.2f, value * -0.2f);
        }
        break;

    case RS_STENCIL: SetStencilFunction(value); break;

    case RS_MATERIALS:
        // MATERIALS_OFF leaves lighting as it is, even after MATERIALS_AND_LIGHTING has turned
        // both on.
        if (value == MATERIALS_OFF || value == MATERIALS_ON) materialsOn = (uint8_t)value;
        else if (value == MATERIALS_AND_LIGHTING) materialsOn = lightingOn = 1;
        break;

    case RS_ENV_LAYERS:
        if (value == ENV_LAYERS_ONE) states["K"] = 0;
        else if (value == ENV_LAYERS_TWO) states["K"] = 1;
        break;
    case RS_PROJECTION_OFFSET:
        if (value == PROJECTION_OFFSET_ON) states["E"] = 1;
        else if (value == PROJECTION_OFFSET_OFF) states["E"] = 0;
        break;
    case RS_SUBPASSES:
        if (value == SUBPASSES_ALL) states["d"] = 1;
        else if (value == SUBPASSES_FIRST) states["d"] = 0;
        else if (value == SUBPASSES_BLENDED) states["d"] = 2;
        break;
    // The sense is inverted: 1 means that the second texture is off, and any value other than
    // ENV_LAYERS' own off switch stores 0.
    case RS_ENV_SECOND_TEXTURE: states["e"] = value == ENV_SECOND_TEXTURE_OFF ? 1 : 0; break;
    case RS_BUMP_OFFSET: bumpTextureOffset = value; break;

    case RS_ALPHA_TEST:
        if (value == STATE_ENABLE) {
            alphaTestOn = 1;
        } else if (value == STATE_DISABLE) {
            alphaTestOn = 0;
            // Disabling also forgets the reference, so a later STATE_ENABLE starts from 0 until a
            // new one is given.
            alphaRef = 0.0f;
        } else if (value <= 255) {
            // The reference arrives as a byte: 128 becomes about 0.502. Setting it does not switch
            // the test on, and larger values are ignored.
            alphaRef = value / 255.0f;
        }
        break;

    case RS_NAMED_R:
        if (value == NAMED_OFF || value == NAMED_ON) states["R"] = value;
        break;
    case RS_VOLUME:
        if (value == VOLUME_DEPTH_FAIL) states["F"] = 1;
        else if (value == VOLUME_DEPTH_PASS) states["F"] = 2;
        else if (value == VOLUME_ALTERNATIVE || value == VOLUME_ALTERNATIVE_PROGRAM) states["F"] = 0;
        else if (value == VOLUME_NAMED_H_ON) states["H"] = 1;
        else if (value == VOLUME_NAMED_H_OFF) states["H"] = 0;
        // Both alternative values store 0 in "F"; this global is what tells them apart. The other
        // volume values leave it unchanged.
        if (value == VOLUME_ALTERNATIVE) G_VertexProgram_ShadowVolume = 0;
        else if (value == VOLUME_ALTERNATIVE_PROGRAM) G_VertexProgram_ShadowVolume = 1;
        break;
    case RS_NAMED_L:
        if (value == NAMED_L_ONE) states["L"] = 1;
        else if (value == NAMED_L_ZERO) states["L"] = 0;
        else if (value == NAMED_L_TWO) states["L"] = 2;
        else if (value == NAMED_L_THREE) states["L"] = 3;
        break;
    case RS_LIGHTMAP_BACKUP:
        if (value == LIGHTMAP_BACKUP_ON) states["V"] = 1;
        else if (value == LIGHTMAP_BACKUP_OFF) states["V"] = 0;
        break;
    case RS_NAMED_G:
        if (value == NAMED_OFF || value == NAMED_ON) states["g"] = value;
        break;
    case RS_SURFACE_WINDOW:
        if (value == SURFACE_WINDOW_ON) states["I"] = 1;
        else if (value == SURFACE_WINDOW_OFF) states["I"] = 0;
        break;
    // Only 1 to 15 are kept; 0 or 16, for example, falls back to 1.
    case RS_LIGHTMAP_STREAMS: states["B"] = (value >= 1 && value <= 15) ? value : 1; break;
    case RS_NAMED_F:
        if (value == STATE_ENABLE) states["f"] = 1;
        else if (value == STATE_DISABLE) states["f"] = 0;
        break;
    default: break;
    }
}

// Applies the pairs in list order, each as a full call, so a stencil pass must stand before the
// RS_STENCIL that refines it. The parameter hides the member of the same name within this
// function.
void C3DAPIBASE::SetParams(std::initializer_list<std::pair<int, int>> states) {
    for (const auto &s : states) SetParams(s.first, s.second);
}
