// Pass render states: applying a pass's render-state record through the
// renderer's mirror of what OpenGL holds, so that unchanged keys cost no
// call; the two-sided stencil set-up of shadow volumes; and the samplers of
// one range of a two-texture or environment-mapped buffer.
#include "render/vertex_buffer.h"

#include "render/3d_api_base.h"
#include "render/texture.h"
#include "shader/render_state.h"

#include <epoxy/gl.h>

// OpenGL factor of a blend code; 0 with *known false outside the table.
static GLenum BlendFactor(int code, bool *known) {
    // Entry order matters: code 517 is entry 0, so 519 gives factors[2], GL_SRC_ALPHA, and 526
    // gives the last entry, GL_ONE_MINUS_DST_COLOR.
    static const GLenum factors[] = {
        GL_ZERO,      GL_ONE,           GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_COLOR,
        GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
    };
    *known = code >= 517 && code <= 526;
    // GL_ZERO is itself 0, so the return value alone cannot tell code 517 from an unknown code;
    // the caller has to look at *known. The same test keeps the index inside the table.
    return *known ? factors[code - 517] : 0;
}

// glBlendFunc with the record's factors, when both are in the table.
static void ApplyBlendFactors(const vpRenderState *rs) {
    bool ks, kd;
    GLenum s = BlendFactor(rs->SrcBlend, &ks);
    GLenum d = BlendFactor(rs->DestBlend, &kd);
    // With an unknown code on either side the call is skipped and the factors set earlier stay in
    // force.
    if (ks && kd) glBlendFunc(s, d);
}

// Counts shadow volume faces in the stencil with culling off: front faces add one and back faces
// subtract one, so pixels where the two do not cancel end up non-zero. State "F" equal to 1 counts
// fragments that fail the depth test; otherwise those that pass it are counted.
void TwoSidedStencilStates(C3DAPIBASE *api) {
    api->SetParams(RS_TARGET, PASS_STENCIL);
    api->Flush();
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->Flush();
    api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    api->Flush();
    glDisable(GL_CULL_FACE);
    // Culling was switched directly in OpenGL, so the recorded "P" is overwritten with -1, as in
    // the cull cases of glSetRenderState.
    api->states["P"] = -1;
    glStencilMaskSeparate(GL_FRONT_AND_BACK, 0xff);
    // GL_ALWAYS lets the depth result alone pick the operation; the reference 1 is the value
    // GL_REPLACE writes when "U" is set.
    glStencilFuncSeparate(GL_FRONT_AND_BACK, GL_ALWAYS, 1, 0xff);
    bool f1 = api->states.getState("F") == 1;
    bool u = api->states["U"] != 0;
    if (f1) {
        // Wrapping makes the sum independent of draw order: in 8 bits a back face drawn first
        // takes 0 to 255 and a front face brings it back to 0, while a clamped decrement would
        // stay at 0 and end at 1.
        glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_INCR_WRAP, u ? GL_REPLACE : GL_KEEP);
        glStencilOpSeparate(GL_BACK, GL_KEEP, GL_DECR_WRAP, u ? GL_REPLACE : GL_KEEP);
    } else {
        glStencilOpSeparate(GL_FRONT, GL_KEEP, u ? GL_REPLACE : GL_KEEP, GL_INCR_WRAP);
        glStencilOpSeparate(GL_BACK, GL_KEEP, u ? GL_REPLACE : GL_KEEP, GL_DECR_WRAP);
    }
}

// Values that write the stencil set both function and operation. Those that only compare leave the
// current operation alone, except RSV_NOT_ZERO, which also resets it to keep. An unlisted value
// changes nothing.
static void ApplyStencilFunction(C3DAPIBASE *api, int value) {
    GLenum depthFail = api->states["U"] != 0 ? GL_REPLACE : GL_KEEP;
    switch (value) {
    case RSV_INCREMENT:
        glStencilFunc(GL_ALWAYS, 1, ~0u);
        glStencilOp(GL_KEEP, depthFail, GL_INCR_WRAP);
        break;
    case RSV_DECREMENT:
        glStencilFunc(GL_ALWAYS, 1, ~0u);
        glStencilOp(GL_KEEP, depthFail, GL_DECR_WRAP);
        break;
    case RSV_SET_ONE:
        glStencilFunc(GL_ALWAYS, 1, 1);
        glStencilOp(GL_KEEP, depthFail, GL_REPLACE);
        break;
    case RSV_EQUAL_ZERO: glStencilFunc(GL_EQUAL, 0, ~0u); break;
    case RSV_EQUAL_ONE: glStencilFunc(GL_EQUAL, 1, ~0u); break;
    case RSV_ALWAYS: glStencilFunc(GL_ALWAYS, 1, ~0u); break;
    case RSV_NOT_ONE: glStencilFunc(GL_NOTEQUAL, 1, ~0u); break;
    case RSV_NOT_ZERO:
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glStencilFunc(GL_NOTEQUAL, 0, ~0u);
        break;
    // OpenGL puts the reference on the left: this passes where 1 <= stored value, so 0 fails and
    // 1, 2 and up pass. The GL_GEQUAL case below passes for 0 and 1.
    case RSV_LEQUAL_ONE: glStencilFunc(GL_LEQUAL, 1, ~0u); break;
    case RSV_GEQUAL_ONE: glStencilFunc(GL_GEQUAL, 1, ~0u); break;
    default: break;
    }
}

// Each group of keys is compared with the mirror and sent only when it differs. The order counts:
// a two-sided target switches culling off, so it has to follow the cull step, which could
// otherwise switch it on again.
void glSetRenderState(vpRenderState *rs, C3DAPIBASE *api) {
    vpRenderState &m = api->passStateMirror;
    api->blendSignature[0] = rs->AlphaBlendEnable + rs->SrcBlend + rs->DestBlend;

    // The two keys are tested together because the outcome depends on both. ZWriteEnable is looked
    // at first: RSV_FALSE there leaves the depth test on, whatever ZEnable says.
    if (rs->ZWriteEnable != m.ZWriteEnable || rs->ZEnable != m.ZEnable) {
        m.ZWriteEnable = rs->ZWriteEnable;
        m.ZEnable = rs->ZEnable;
        if (rs->ZWriteEnable == RSV_FALSE) {
            glEnable(GL_DEPTH_TEST);
            api->DepthWrites(false);
        } else if (rs->ZEnable == RSV_FALSE) {
            glDisable(GL_DEPTH_TEST);
            api->DepthWrites(false);
        } else if (rs->ZEnable == RSV_TRUE) {
            glEnable(GL_DEPTH_TEST);
            api->DepthWrites(true);
        }
    }

    if (rs->Zbias != m.Zbias) {
        m.Zbias = rs->Zbias;
        // Codes 549 to 556 become levels 0 to 7, and other codes level 0. Code 552 gives level 3
        // and an offset of -0.6, which pulls the surface towards the viewer.
        int s = (rs->Zbias >= 549 && rs->Zbias <= 556) ? rs->Zbias - 549 : 0;
        // Different codes can share a level, such as 549 and one outside the range, so the level
        // is compared as well before OpenGL is called.
        if (s != api->polygonOffsetLevel) {
            api->polygonOffsetLevel = s;
            if (s > 0) {
                glEnable(GL_POLYGON_OFFSET_FILL);
                glPolygonOffset(-0.2f * (float)s, -0.2f * (float)s);
            } else {
                glDisable(GL_POLYGON_OFFSET_FILL);
            }
        }
    }

    // The factors reach OpenGL only with a change of BLEND itself: a change
    // of the factors alone issues no call.
    m.SrcBlend = rs->SrcBlend;
    m.DestBlend = rs->DestBlend;
    if (rs->AlphaBlendEnable != m.AlphaBlendEnable) {
        m.AlphaBlendEnable = rs->AlphaBlendEnable;
        if (rs->AlphaBlendEnable == RSV_FALSE) {
            glDisable(GL_BLEND);
        } else if (rs->AlphaBlendEnable == RSV_TRUE) {
            glEnable(GL_BLEND);
            ApplyBlendFactors(rs);
        }
    }

    if (rs->CullMode != m.CullMode) {
        m.CullMode = rs->CullMode;
        switch (rs->CullMode) {
        case 514:
            api->Flush();
            glDisable(GL_CULL_FACE);
            api->states["P"] = -1;
            break;
        case 515:
        case 516:
            api->Flush();
            glEnable(GL_CULL_FACE);
            // "P" is set to -1 before SetParams, so the winding request is not measured against
            // the value recorded before culling was switched.
            api->states["P"] = -1;
            api->SetParams(RS_CULL, rs->CullMode == 515 ? CULL_FRONT_CCW : CULL_FRONT_CW);
            break;
        default: break;
        }
    }

    if (rs->RENDERTARGET != m.RENDERTARGET) {
        switch (rs->RENDERTARGET) {
        case RSV_STENCIL: api->SetParams(RS_TARGET, PASS_STENCIL); break;
        case RSV_RENDER: api->SetParams(RS_TARGET, PASS_RENDER); break;
        case RSV_BOTH: api->SetParams(RS_TARGET, PASS_BOTH); break;
        case RSV_ZBUFFER: api->SetParams(RS_TARGET, PASS_DEPTH_ONLY); break;
        case RSV_TWOSIDED: TwoSidedStencilStates(api); break;
        default: break;
        }
        // After the mode's own SetParams, which marks the mirror unknown.
        m.RENDERTARGET = rs->RENDERTARGET;
    }

    // Follows the target switch because TwoSidedStencilStates sets the stencil function and
    // operations too; a differing value here is applied over them. The mirror takes the value even
    // when there is no stencil buffer.
    if (rs->STENCIL != m.STENCIL) {
        m.STENCIL = rs->STENCIL;
        if (api->hasStencil) ApplyStencilFunction(api, rs->STENCIL);
    }
}

// A texture number that exists: 0 to 2047 with a texture in the container.
static bool TextureExists(C3DAPIBASE *api, int n) {
    // The range test comes first, so is() is not asked about a number such as -1.
    return n >= 0 && n < 2048 && api->textureContainer[0]->is(n);
}

// Context function k of the range, when set.
static bool RangeFunction(C3DAPIBASE *api, int k, const CIndicesSE *r, int *out) {
    // Function k sits in slot k + 1. *out is written only on success, so callers use it only after
    // true.
    RenderContextCallback fn = api->contextCallbacks[k + 1];
    if (!fn) return false;
    *out = fn(r->texture, r->texture2, r->lightmap, r->lightmap2, r->tag);
    return true;
}

// Picks samplers by the current buffer's layout and sets them on effect. A context function's
// number wins and skips the existence test; otherwise the range's own number is used. A missing
// texture leaves its sampler untouched and gives 0. With no current buffer the single-sampler
// branch runs.
int C3DAPIBASE::MultiTextureShaders(CIndicesSE *range, CVertexBuffer *effect) {
    CVertexBuffer *vb = currentVertexBuffer;
    int result = 0;
    int n;
    int T = range->texture + textureTranslate;
    bool env = vb && (vb->flags & VB_ENVMAP);
    int layout = vb ? vb->format : 0;
    // Layouts 4 and 6 keep their two samplers even when environment-mapped:
    // their built-in effect is the two-texture one.
    if (layout == 4) {
        if (RangeFunction(this, 0, range, &n)) result = effect->setTexture("Tex1", n);
        else if (TextureExists(this, T)) result = effect->setTexture("Tex1", T);
        else result = 0;
        if (RangeFunction(this, 1, range, &n)) result = effect->setTexture("Tex2", n);
        else if (TextureExists(this, range->texture2)) result = effect->setTexture("Tex2", range->texture2);
        else result = 0;
    } else if (layout == 6) {
        // Function 0 supplies the lightmap number in this layout, and the base texture moves to
        // Tex2 with function 1.
        if (RangeFunction(this, 0, range, &n)) result = effect->setLightmap("Tex1", n);
        else result = effect->setLightmap("Tex1", range->lightmap);
        if (RangeFunction(this, 1, range, &n)) result = effect->setTexture("Tex2", n);
        else if (TextureExists(this, T)) result = effect->setTexture("Tex2", T);
        else result = 0;
    } else if (env) {
        // The function numbers are swapped against layout 4: function 1 gives the base texture and
        // function 0 the environment map.
        if (RangeFunction(this, 1, range, &n)) result = effect->setTexture("Tex", n);
        else if (TextureExists(this, T)) result = effect->setTexture("Tex", T);
        else result = 0;
        if (states.getState("e") == 0) {
            int e = range->texture2 + envTranslate;
            if (RangeFunction(this, 0, range, &n)) result = effect->setTexture("Env", n);
            else if (TextureExists(this, e)) result = effect->setTexture("Env", e);
            else result = 0;
        }
    } else {
        if (RangeFunction(this, 0, range, &n)) result = effect->setTexture("Tex1", n);
        else if (TextureExists(this, T)) result = effect->setTexture("Tex1", T);
        else result = 0;
    }
    // Holds the outcome of the last sampler tried: if Tex1 is missing but Tex2 is set, the value
    // is that of Tex2.
    return result;
}
