// Drawing a vertex buffer: the effect choice, the plain draw pass by pass,
// the range draw of buffers made of texture and lightmap groups with its
// blending sub-passes and per-range textures, and the restore of culling and
// blending after an effect draw.
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "render/stream_ring.h"
#include "render/surface_texture.h"
#include "render/texture.h"
#include "render/vertex_buffer.h"
#include "shader/vertex_program.h"

#include <epoxy/gl.h>

#include <cstdint>

namespace {

// Attribute arrays that a range draw left enabled for the next range draw
// of the same effect; any other draw disables them first.
int leftEnabled[VB_ATTR_COUNT];
int leftEnabledCount = 0;

void DisableLeftArrays(C3DAPIBASE *api) {
    for (int i = 0; i < leftEnabledCount; i++) glDisableVertexAttribArray((GLuint)leftEnabled[i]);
    if (leftEnabledCount) api->rebindAttributes = 1;
    leftEnabledCount = 0;
}

// One attribute to feed: its draw pointer and component count.
struct Feed {
    const void *pointer;
    int components;
    bool used;
};

const void *MorphStream(void **streams, int key, int count, const void *base) {
    if (!streams || key < 0 || key >= count) return base;
    return streams[key];
}

// The attributes of the drawn buffer that apply to pass record rs.
void ApplicableAttributes(const CVertexBuffer *vb, const vpRenderState *rs, bool rangeDraw, Feed *f) {
    for (int a = 0; a < VB_ATTR_COUNT; a++) f[a] = {nullptr, 0, false};
    bool morph = (vb->flags & VB_MORPH_POSITIONS) != 0;
    int k = vb->nMorphStreams;
    bool keyB = morph && vb->morphKeyB >= 0 && vb->morphKeyB < k && vb->morphPositions;
    if (vb->positionsData || (morph && vb->morphPositions))
        f[VB_ATTR_POSITION] = {morph ? MorphStream(vb->morphPositions, vb->morphKeyA, k, vb->positions) : vb->positions,
                               3, true};
    if (keyB) f[VB_ATTR_POSITION2] = {vb->morphPositions[vb->morphKeyB], 3, true};
    if ((vb->flags & VB_NORMALS) && vb->normalsData) {
        f[VB_ATTR_NORMAL] = {morph ? MorphStream(vb->morphNormals, vb->morphKeyA, k, vb->normals) : vb->normals, 3,
                             true};
        if (keyB && vb->morphNormals) f[VB_ATTR_NORMAL2] = {vb->morphNormals[vb->morphKeyB], 3, true};
    }
    unsigned colourBits = rangeDraw ? VB_COLORS : (VB_COLORS | VB_ALL_TEXCOO);
    if ((vb->flags & colourBits) && vb->colors) f[VB_ATTR_COLOR] = {vb->colors, 4, true};
    if ((vb->flags & VB_SKINNING) && vb->skin) f[VB_ATTR_WEIGHTS] = {vb->skin, 4, true};
    const void *sets[4] = {vb->texCoo0, vb->texCoo1, vb->texCoo2, vb->texCoo3};
    for (int t = 0; t < 4; t++) {
        int s = -1;
        switch (rs->TexCoordIndex[t]) {
        case 527: s = 0; break;
        case 528: s = 1; break;
        case 529: s = 2; break;
        case 571: s = 3; break;
        default: break;
        }
        // A set the buffer does not hold is not fed.
        if (s >= 0 && sets[s]) f[VB_ATTR_TEXCOO0 + t] = {sets[s], 2, true};
    }
}

// The client arrays of one draw as copied into the stream ring: each source
// array once, however many passes feed it.
struct StreamedDraw {
    bool on = false;
    struct Copy {
        const void *source;
        int components;
        intptr_t offset;
    } copies[VB_MAX_PASSES * VB_ATTR_COUNT];
    int count = 0;
    intptr_t indices = 0;  // offset of the copied index prefix
};

vpRenderState *PassRecord(CVertexBuffer *E, int p);

// One more than the largest of n indices: the vertices a draw reads.
int VerticesRead(const uint32_t *indices, int n) {
    uint32_t top = 0;
    for (int i = 0; i < n; i++) top = indices[i] > top ? indices[i] : top;
    return n > 0 ? (int)top + 1 : 0;
}

// Copies what a draw of vb with effect E reads from client memory into the
// stream ring: the attribute arrays of every pass, `vertices` vertices each,
// and the first `nIndices` indices. Leaves sd->on false (the draw reads
// client memory) when the ring is off, the whole does not fit a chunk or
// the draw names vertices past the buffer's arrays.
void StreamClientArrays(CVertexBuffer *vb, CVertexBuffer *E, bool rangeDraw, int vertices, const void *indices,
                        int nIndices, StreamedDraw *sd) {
    sd->on = false;
    sd->count = 0;
    // Only what the buffer's own arrays hold is copied; a draw that names
    // more is left to the driver as it stands.
    if (vertices <= 0 || vertices > vb->vertexCapacity || !StreamRingBuffer()) return;
    int passes = E->PassCount();
    size_t bytes = (size_t)nIndices * 4 + STREAM_RING_ALIGN;
    for (int p = 0; p < passes && p < VB_MAX_PASSES; p++) {
        Feed f[VB_ATTR_COUNT];
        ApplicableAttributes(vb, PassRecord(E, p), rangeDraw, f);
        for (int a = 0; a < VB_ATTR_COUNT; a++) {
            if (!f[a].used || !f[a].pointer) continue;
            bool seen = false;
            for (int c = 0; c < sd->count && !seen; c++)
                seen = sd->copies[c].source == f[a].pointer && sd->copies[c].components == f[a].components;
            if (seen) continue;
            sd->copies[sd->count++] = {f[a].pointer, f[a].components, -1};
            bytes += (size_t)vertices * f[a].components * 4 + STREAM_RING_ALIGN;
        }
    }
    // Larger than a chunk: drawn from client memory, as the driver takes it.
    if (bytes > STREAM_RING_CHUNK_BYTES) return;
    // All in one chunk: a change of chunk between two copies of the draw
    // would fence the first before the draw that reads it.
    if (!StreamRingReserve(bytes)) return;
    for (int c = 0; c < sd->count; c++) {
        StreamedDraw::Copy &k = sd->copies[c];
        k.offset = StreamRingCopy(k.source, (size_t)vertices * k.components * 4);
        if (k.offset < 0) return;
    }
    sd->indices = nIndices > 0 ? StreamRingCopy(indices, (size_t)nIndices * 4) : 0;
    if (sd->indices < 0) return;
    sd->on = true;
}

// What a draw of vb reads from client memory, into the stream ring: the
// indices up to the end of the last range (a range draw, lines mode or not),
// the drawn vertices (a plain draw in lines mode) or the drawn index prefix,
// with the vertices they name.
void StreamDraw(C3DAPIBASE *api, CVertexBuffer *vb, CVertexBuffer *E, StreamedDraw *sd) {
    if (vb->drawByRanges) {
        if (!vb->indicesData) return;
        int end = 0, vertices = 0;
        for (CElement<CIndicesSE> *e = vb->ranges.First; e; e = e->next) {
            const CIndicesSE *r = &e->data;
            if (r->end <= r->first) continue;
            if (r->first < 0 || r->end > vb->indexCapacity) return;
            int v = VerticesRead(vb->indicesData + r->first, r->end - r->first);
            vertices = v > vertices ? v : vertices;
            end = r->end > end ? r->end : end;
        }
        StreamClientArrays(vb, E, true, vertices, vb->indicesData, end, sd);
    } else if (api->linesMode) {
        StreamClientArrays(vb, E, false, vb->nVerticesToDraw, nullptr, 0, sd);
    } else {
        int n = vb->nIndicesToDraw;
        if (!vb->indices || (vb->indices == vb->indicesData && n > vb->indexCapacity)) return;
        StreamClientArrays(vb, E, false, VerticesRead((const uint32_t *)vb->indices, n), vb->indices, n, sd);
    }
}

void FeedAttribute(int location, const Feed &f, const StreamedDraw &sd) {
    const void *pointer = f.pointer;
    if (sd.on)
        for (int c = 0; c < sd.count; c++)
            if (sd.copies[c].source == f.pointer && sd.copies[c].components == f.components)
                pointer = (const void *)sd.copies[c].offset;
    glVertexAttribPointer((GLuint)location, f.components, GL_FLOAT, GL_FALSE, 0, pointer);
}

// Uniform location of a record in the program of pass p, looked up once.
int Location(CNamedParameter *np, int p, GLuint program) {
    if (np->location[p] == NP_LOCATION_UNKNOWN) np->location[p] = glGetUniformLocation(program, np->name);
    return np->location[p];
}

// Uploads the records whose value changed and that pass p has not yet
// received; each pass's program holds its own uniform values.
void UploadChanged(CVertexBuffer *E, int p, GLuint program) {
    uint8_t bit = (uint8_t)(1u << p);
    for (CElement<CNamedParameter> *e = E->program->parameters.First; e; e = e->next) {
        CNamedParameter *np = &e->data;
        if (np->kind == NP_SAMPLER || np->kind == NP_DWORD || !(np->changed & bit)) continue;
        int loc = Location(np, p, program);
        np->changed &= (uint8_t)~bit;
        np->uploaded |= bit;
        if (loc < 0) continue;
        switch (np->kind) {
        case NP_VECTOR: glUniform4f(loc, np->vector[0], np->vector[1], np->vector[2], np->vector[3]); break;
        case NP_MATRIX: glUniformMatrix4fv(loc, 1, GL_FALSE, np->matrix); break;
        case NP_MATRIX_ARRAY: glUniformMatrix4fv(loc, np->highestIndex + 1, GL_FALSE, np->array[0]); break;
        case NP_VECTOR_ARRAY: glUniform4fv(loc, np->highestIndex + 1, np->arrayVector(0)); break;
        default: break;
        }
    }
}

// Binds every sampler of E to texture units 0, 1 ... of pass p; with
// `environment` also sets the units' texture environment and stagesInUse.
void BindSamplers(C3DAPIBASE *api, CVertexBuffer *E, int p, GLuint program, bool environment) {
    int u = 0;
    for (CElement<CNamedParameter> *e = E->program->parameters.First; e; e = e->next) {
        CNamedParameter *np = &e->data;
        if (np->kind != NP_SAMPLER) continue;
        int loc = Location(np, p, program);
        // Selecting another unit, even to come back, makes the driver look
        // at every texture again at the next draw: units past 0 take their
        // texture without being selected when nothing else is set on them.
        // (The renderer's textures are all 2D ones; a name it did not make
        // goes the plain way, which creates it as 2D if it is no texture.)
        if (!environment && u > 0 && api->hasTextureUnitBinding && TextureNameIsLive(np->texture)) {
            glBindTextureUnit((GLuint)u, np->texture);
        } else {
            glActiveTexture(GL_TEXTURE0 + u);
            if (environment) glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, np->texture);
            if (environment) {
                glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
                glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
            }
        }
        // A sampler's unit is its place among the samplers of the list, which
        // only grows at its end: once a pass's program holds it, it stays.
        uint8_t bit = (uint8_t)(1u << p);
        if (loc >= 0 && !(np->uploaded & bit)) glUniform1i(loc, u);
        np->uploaded |= bit;
        if (environment && u + 1 > api->stagesInUse) api->stagesInUse = u + 1;
        u++;
    }
    if (u) glActiveTexture(GL_TEXTURE0);
}

void UseProgram(C3DAPIBASE *api, CVertexBuffer *E, int p, int passes, bool *changedEffect) {
    *changedEffect = false;
    if (E != api->boundEffect) {
        api->boundEffect = E;
        glUseProgram(E->programs[p]);
        *changedEffect = true;
    } else if (passes != 1) {
        glUseProgram(E->programs[p]);
    }
}

bool TextureExists(C3DAPIBASE *api, int n) { return n >= 0 && n < 2048 && api->textureContainer[0]->is(n); }

GLuint TextureName(C3DAPIBASE *api, int n) {
    CTextureAPI *t = (n >= 0 && n < 2048) ? api->textureContainer[0]->get(n) : nullptr;
    return t ? t->getApiID() : 0;
}

GLuint LightmapName(C3DAPIBASE *api, int n) {
    CTextureAPI *t = (n >= 0 && n < 2048) ? api->lightmapContainer[0]->get(n) : nullptr;
    return t ? t->getApiID() : 0;
}

GLuint StageTextureName(C3DAPIBASE *api, int stage) {
    int n = api->stageTexture[stage];
    if (n >= 0) return TextureName(api, n);
    return SurfaceTextureName(api, -n - 1);
}

// Association k of E refreshed for range r.
void RefreshAssociation(C3DAPIBASE *api, CVertexBuffer *E, const CIndicesSE *r, int k) {
    CNamedParameter *np = E->associations[k];
    if (!E->associationNames[k] || !np) return;
    switch (k) {
    case 1: np->texture = TextureName(api, r->texture + api->textureTranslate); break;
    case 2: np->texture = TextureName(api, r->texture2); break;
    case 3:
        if (r->lightmap >= 0) np->texture = LightmapName(api, r->lightmap);
        break;
    case 4:
        if (r->lightmap2 >= 0) np->texture = LightmapName(api, r->lightmap2);
        break;
    case 5: np->texture = TextureName(api, r->texture + api->bumpTextureOffset); break;
    default:
        if (k >= 6 && k <= 13) np->texture = StageTextureName(api, k - 6);
        break;
    }
}

// Context function k of the renderer for range r; false when not set.
bool RangeFunction(C3DAPIBASE *api, int k, const CIndicesSE *r, int *out) {
    RenderContextCallback fn = api->contextCallbacks[k + 1];
    if (!fn) return false;
    *out = fn(r->texture, r->texture2, r->lightmap, r->lightmap2, r->tag);
    return true;
}

int RangeValue(C3DAPIBASE *api, int k, const CIndicesSE *r, int fallback) {
    int v;
    return RangeFunction(api, k, r, &v) ? v : fallback;
}

// The samplers of E for range r; false when the range is not to be drawn.
bool PrepareRangeTextures(C3DAPIBASE *api, CVertexBuffer *vb, CVertexBuffer *E, const CIndicesSE *r, int p,
                          GLuint program, bool rangeTextures, bool builtin) {
    bool draw = true;
    int layout = vb->format;
    int T = r->texture + api->textureTranslate;
    if (layout == 7 || layout == 9) {
        int v;
        if (RangeFunction(api, -1, r, &v)) draw = v != 0;
        if (draw && api->states.getState("h") != 19) {
            E->setLightmap("lightmap", RangeValue(api, 0, r, r->lightmap));
            E->setTexture("tex", RangeValue(api, 1, r, T));
            E->setLightmap("vectors", RangeValue(api, 2, r, r->lightmap2));
            E->setTexture("bump", RangeValue(api, 3, r, r->texture + api->bumpTextureOffset));
            if (layout == 9) {
                E->setTexture("displace", RangeValue(api, 4, r, r->texture + api->displaceOffset));
                E->setTexture("horizon", RangeValue(api, 5, r, r->texture + api->horizonOffset));
            }
        }
        return draw;
    }
    if (rangeTextures) {
        E->setTexture("Tex", T);
        if (api->materialsOn) {
            CTextureAPI *t = (r->texture >= 0 && r->texture < 2048) ? api->textureContainer[0]->get(r->texture)
                                                                     : nullptr;
            E->setFloat("POWER", (t && t->material) ? (float)t->material->power : 20.0f);
        }
    }
    bool multi = layout == 4 || layout == 6 || (vb->flags & VB_ENVMAP);
    if (api->effectContext) {
        draw = api->effectContext->update(E, r->texture, r->texture2, r->tag);
        if (E->paramsChanged) UploadChanged(E, p, program);
        if (multi) {
            if (E->associationNames[3]) E->setLightmap(E->associationNames[3], r->lightmap);
            if (E->associationNames[4]) E->setLightmap(E->associationNames[4], r->lightmap2);
            for (int k = 6; k <= 13; k++)
                if (E->associationNames[k]) E->setTexture(E->associationNames[k], api->stageTexture[k - 6]);
        } else {
            RefreshAssociation(api, E, r, 3);
            RefreshAssociation(api, E, r, 4);
            for (int k = 6; k <= 13; k++) RefreshAssociation(api, E, r, k);
        }
    } else if (multi) {
        api->MultiTextureShaders(const_cast<CIndicesSE *>(r), E);
        // A sampler bound to association 1 takes each range's texture here
        // too (the static particle buffers are drawn this way).
        RefreshAssociation(api, E, r, 1);
    } else if (builtin && (layout == 0 || layout == 1 || layout == 3)) {
        int v;
        if (RangeFunction(api, 0, r, &v)) E->setTexture("Tex", v);
        else if (TextureExists(api, T)) E->setTexture("Tex", T);
    } else {
        for (int k = 1; k < VB_ASSOCIATIONS; k++) RefreshAssociation(api, E, r, k);
    }
    return draw;
}

vpRenderState *PassRecord(CVertexBuffer *E, int p) {
    CVertexProgram *vp = E->program;
    int t = vp->technique >= 0 && vp->technique < VP_MAX_TECHNIQUES ? vp->technique : 0;
    return &vp->render_states[t][p < VP_MAX_PASSES ? p : VP_MAX_PASSES - 1];
}

}  // namespace

// Plain draw: every pass looks its attributes up, feeds them, uploads the
// changed parameters, binds the samplers and draws the whole index prefix
// (or the vertices as segments in lines mode).
static void PlainDraw(C3DAPIBASE *api, CVertexBuffer *vb, CVertexBuffer *E, const StreamedDraw &sd) {
    DisableLeftArrays(api);
    api->passStateMirror.ZEnable = RENDER_STATE_UNSET;
    api->passStateMirror.ZWriteEnable = RENDER_STATE_UNSET;
    api->stagesInUse = 0;
    int passes = E->PassCount();
    for (int p = 0; p < passes; p++) {
        GLuint program = E->programs[p];
        bool changedEffect;
        UseProgram(api, E, p, passes, &changedEffect);
        vpRenderState *rs = PassRecord(E, p);
        Feed f[VB_ATTR_COUNT];
        ApplicableAttributes(vb, rs, false, f);
        int enabled[VB_ATTR_COUNT];
        int count = 0;
        // A linked program keeps its attribute locations: they are looked up
        // once into the effect's cache, shared with the range draw (which
        // enables its arrays again after any plain draw: the plain draw
        // turns off the arrays a range draw left on).
        int *cache = p < VB_ATTR_CACHE_PASSES ? E->program->attribute_locations[p] : nullptr;
        for (int a = 0; a < VB_ATTR_COUNT; a++) {
            if (!f[a].used) continue;
            int loc = cache ? cache[a] : VB_ATTR_UNKNOWN;
            if (loc == VB_ATTR_UNKNOWN) {
                loc = glGetAttribLocation(program, VBAttributeNames[a]);
                if (cache) cache[a] = loc;
            }
            if (loc < 0) continue;  // not declared by the program
            glEnableVertexAttribArray((GLuint)loc);
            FeedAttribute(loc, f[a], sd);
            enabled[count++] = loc;
        }
        BindSamplers(api, E, p, program, true);
        UploadChanged(E, p, program);
        if (api->linesMode) {
            glDrawArrays(GL_LINES, 0, vb->nVerticesToDraw);
        } else {
            glSetRenderState(rs, api);
            glDrawElements(GL_TRIANGLES, vb->nIndicesToDraw, GL_UNSIGNED_INT,
                           sd.on ? (const void *)sd.indices : vb->indices);
        }
        for (int i = 0; i < count; i++) glDisableVertexAttribArray((GLuint)enabled[i]);
    }
    E->paramsChanged = 0;
}

// Range draw: per pass one attribute set-up, then the ranges of each chosen
// blending sub-pass, each with its own textures.
static void RangeDraw(C3DAPIBASE *api, CVertexBuffer *vb, CVertexBuffer *E, int rememberedN, bool rangeTextures,
                      bool builtin, const StreamedDraw &sd) {
    int d = api->states.getState("d");
    int firstSub = d == 2 ? 1 : 0;
    int lastSub = d == 0 ? 0 : 2;
    if (firstSub == 0 && !vb->plainRanges) lastSub = 0;

    int passes = E->PassCount();
    bool morph = (vb->flags & VB_MORPH_POSITIONS) != 0;
    for (int p = 0; p < passes; p++) {
        GLuint program = E->programs[p];
        api->stagesInUse = 0;
        bool rebind = api->rebindAttributes != 0;
        api->rebindAttributes = 0;
        if (E != api->boundEffect || passes > 1) {
            DisableLeftArrays(api);
            api->rebindAttributes = 0;
            rebind = true;
        }
        bool changedEffect;
        UseProgram(api, E, p, passes, &changedEffect);

        vpRenderState *rs = PassRecord(E, p);
        Feed f[VB_ATTR_COUNT];
        ApplicableAttributes(vb, rs, true, f);
        int *cache = E->program->attribute_locations[p < VB_ATTR_CACHE_PASSES ? p : VB_ATTR_CACHE_PASSES - 1];
        bool lookUp = cache[VB_ATTR_POSITION] == VB_ATTR_UNKNOWN;
        leftEnabledCount = 0;
        for (int a = 0; a < VB_ATTR_COUNT; a++) {
            if (!f[a].used) continue;
            bool fresh = cache[a] == VB_ATTR_UNKNOWN;
            if (fresh) cache[a] = glGetAttribLocation(program, VBAttributeNames[a]);
            int loc = cache[a];
            if (loc < 0) continue;
            if (lookUp || rebind || fresh) glEnableVertexAttribArray((GLuint)loc);
            FeedAttribute(loc, f[a], sd);
            leftEnabled[leftEnabledCount++] = loc;
        }
        if (E->paramsChanged) UploadChanged(E, p, program);

        vpRenderState &m = api->passStateMirror;
        m.AlphaBlendEnable = m.SrcBlend = m.DestBlend = RENDER_STATE_UNSET;
        for (int s = firstSub; s <= lastSub; s++) {
            if (rememberedN <= 2) {
                if (s == 0) {
                    glDisable(GL_BLEND);
                } else {
                    glEnable(GL_BLEND);
                    if (s == 1) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                    else glBlendFunc(GL_ONE, GL_ONE);
                }
                m.AlphaBlendEnable = m.SrcBlend = m.DestBlend = RENDER_STATE_UNSET;
            }
            for (CElement<CIndicesSE> *e = vb->ranges.First; e; e = e->next) {
                CIndicesSE *r = &e->data;
                if (r->subPass != s) continue;
                if (!PrepareRangeTextures(api, vb, E, r, p, program, rangeTextures, builtin)) continue;
                BindSamplers(api, E, p, program, false);
                if (r->end <= r->first) continue;
                glSetRenderState(rs, api);
                const void *at = vb->useBufferObjects ? (const void *)((intptr_t)r->first * 4)
                                 : sd.on              ? (const void *)(sd.indices + (intptr_t)r->first * 4)
                                                      : (const void *)(vb->indicesData + r->first);
                // OpenGL's end is the last vertex itself: a grouped range
                // keeps one past its last (at most the vertex count), which
                // for a range using the buffer's last vertex is past the end.
                const int last = r->maxVertex < vb->nVertices ? r->maxVertex : vb->nVertices - 1;
                glDrawRangeElements(GL_TRIANGLES, (GLuint)r->minVertex, (GLuint)(last > r->minVertex ? last : r->minVertex),
                                    r->end - r->first, GL_UNSIGNED_INT, at);
            }
        }
        if (morph) {
            DisableLeftArrays(api);
            api->rebindAttributes = 1;
        }
    }
    // Cleared once every pass has had its uploads.
    E->paramsChanged = 0;
}

void C3DAPIBASE::DrawVertexBuffer() {
    CVertexBuffer *vb = currentVertexBuffer;
    if (!vb) return;
    if (RenderDrawLog) {
        RenderDrawLog->RecordDraw(this, currentEffect, vb);
        if (RenderDrawLog->recordOnly) return;
    }
    TargetTouched();
    frameCounters[0] += vb->nVerticesToDraw;
    frameCounters[1] += vb->nIndicesToDraw / 3;
    frameCounters[2] += vb->nIndices / 3;
    frameCounters[3] += 1;

    // Client arrays are read with no buffer bound.
    GLuint array = vb->useBufferObjects ? vb->arrayBuffer : 0;
    GLuint element = vb->useBufferObjects ? vb->indexBuffer : 0;

    CVertexBuffer *E;
    bool rangeTextures = false, builtin = false;
    if ((vb->flags & VB_OWN_EFFECT) || currentEffect || linesMode) {
        E = currentEffect ? currentEffect : vb;
    } else {
        bool endDraw = false;
        builtin = true;
        E = ChooseBuiltinEffect(this, vb, &rangeTextures, &endDraw);
        if (endDraw) return;
    }

    int rememberedSignature = blendSignature[0];
    int rememberedN = states.getState("N");
    int rememberedP = states.getState("P");

    if (E && E->HasGLSLEffect()) {
        // Client arrays copied into the stream ring are read from there.
        StreamedDraw sd;
        if (!vb->useBufferObjects) StreamDraw(this, vb, E, &sd);
        if (sd.on) array = element = StreamRingBuffer();
        glBindBuffer(GL_ARRAY_BUFFER, array);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, element);
        if (!vb->drawByRanges) PlainDraw(this, vb, E, sd);
        else RangeDraw(this, vb, E, rememberedN, rangeTextures, builtin, sd);
    }

    if (sceneDraw == 0) {
        Flush();
        glEnable(GL_CULL_FACE);
        // Culling changed behind the mirror: the next pass applies its own.
        passStateMirror.CullMode = RENDER_STATE_UNSET;
        states["P"] = -1;
        SetParams(RS_CULL, rememberedP == 1 ? CULL_FRONT_CW : CULL_FRONT_CCW);
    }
    if (sceneDraw != 0 && blendSignature[0] == rememberedSignature) {
        states["N"] = -1;
    } else {
        passStateMirror.AlphaBlendEnable = passStateMirror.SrcBlend = passStateMirror.DestBlend = RENDER_STATE_UNSET;
        states["N"] = -1;
        static const int modes[6] = {0, 1, 18, 71, 62, 104};
        if (rememberedN >= 0 && rememberedN <= 5) SetParams(RS_BLEND, modes[rememberedN]);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}
