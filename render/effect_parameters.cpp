// Named effect parameters: the value setters, the texture setters and the
// texture associations of an effect buffer. Values are only stored here; the
// draw uploads the records whose value changed.
#include "render/vertex_buffer.h"

#include "render/3d_api_base.h"
#include "render/surface_texture.h"
#include "render/texture.h"
#include "shader/emulator.h"
#include "shader/vertex_program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CNamedParameter *CVertexBuffer::findParameter(const char *name) {
    if (!program || !name) return nullptr;
    for (CElement<CNamedParameter> *e = program->parameters.First; e; e = e->next)
        if (strcmp(e->data.name, name) == 0) return &e->data;
    return nullptr;
}

CNamedParameter *NewNamedParameter(CVertexProgram *vp, const char *name, int kind) {
    CNamedParameter *p = vp->parameters.InsertLast();
    vp->parameters.CachedIndex = -1;
    snprintf(p->name, sizeof p->name, "%s", name);
    p->kind = kind;
    return p;
}

// The renderer of a buffer: the one it was initialised with, else the
// current one (effect-only buffers are often never initialised).
static C3DAPIBASE *Renderer(CVertexBuffer *vb) { return vb->api ? vb->api : TheClass3DAPI; }

// Bits of the passes of the translated effect, for CNamedParameter::changed.
static uint8_t PassBits(CVertexBuffer *vb) {
    int n = vb->PassCount();
    return n >= 8 ? NP_CHANGED_ALL : (uint8_t)((1u << n) - 1);
}

// The record a value setter writes: the first-character cache, then the
// list by full name, else a new record of the given kind.
static CNamedParameter *ValueRecord(CVertexBuffer *vb, const char *name, int kind) {
    // The cache holds the one declared parameter of that first character; a
    // name it does not hold (an undeclared "REFLEC" beside a declared "REF",
    // which every object draw sets) is looked up by its full name, never
    // written into another's record: the reflection matrix would replace the
    // shadow map's and the sun's shadow would vanish.
    CNamedParameter *p = vb->paramCache[(unsigned char)name[0]];
    if (p && strcmp(p->name, name) == 0) return p;
    p = vb->findParameter(name);
    if (p) return p;
    return NewNamedParameter(vb->program, name, kind);
}

// Register of a declared parameter in the CPU programs: the register index
// grows by the declaration's length times its register count. -1 when the
// name is not declared.
static int DeclaredRegister(CVertexProgram *vp, const char *name) {
    int reg = 0;
    for (int i = 0; i < vp->constant_slots && i < VP_MAX_SLOTS;) {
        int t = vp->constant_kinds[i];
        int type = t & 0xffff;
        int length = (t >> 16) > 1 ? (t >> 16) : 1;
        int size = (type >= 0 && type < 4) ? LENGTH_VAR[type] : 0;
        if (vp->constant_names[i] && strcmp(vp->constant_names[i], name) == 0) return reg;
        int step = length * size;
        reg += step;
        i += step > 0 ? step : 1;
    }
    return -1;
}

// A value for an effect without GPU programs goes to its CPU programs: a
// vector to the constant register of its name, a matrix to the matrix slot
// of that register, which the programs' matrix instructions read.
static void StoreEmulated(CVertexProgram *vp, const char *name, const float *vector, const CMatrix *matrix) {
    if (G_VertexProgram) return;
    int reg = DeclaredRegister(vp, name);
    if (reg < 0) return;
    for (int k = 0; k < VP_MAX_PROGRAMS; k++) {
        CEmulatedVertexProgram *p = vp->cpu_programs[k];
        if (!p) continue;
        if (matrix) p->Set(reg, *matrix);
        else vp->set_cpu_constant(p, reg, vector);
    }
}

// The same for element i of an array, declared as name0, name1, ...
static void StoreEmulatedElement(CVertexProgram *vp, const char *name, int i, const float *vector,
                                 const CMatrix *matrix) {
    char indexed[64];
    snprintf(indexed, sizeof indexed, "%s%d", name, i);
    StoreEmulated(vp, indexed, vector, matrix);
}

// Writes a setter's value into the record's storage dst. The passes get
// the value to upload unless it is the one stored already and their
// programs hold it (held: true when the stored value is one the setter
// wrote, not storage never written).
static void StoreValue(CVertexBuffer *vb, CNamedParameter *p, void *dst, const void *value, size_t bytes,
                       bool held) {
    uint8_t all = PassBits(vb);
    if (held && memcmp(dst, value, bytes) == 0) {
        p->changed |= (uint8_t)(all & ~p->uploaded);
        return;
    }
    memcpy(dst, value, bytes);
    p->changed = all;
}

static void StoreMatrix(CVertexBuffer *vb, const char *name, const CMatrix &m) {
    if (!vb->program || !name) return;
    vb->paramsChanged = 1;
    if (!vb->program->model2x) {
        StoreEmulated(vb->program, name, nullptr, &m);
        return;
    }
    const float *e = MatrixElements(m);
    CNamedParameter *p = ValueRecord(vb, name, NP_MATRIX);
    StoreValue(vb, p, p->matrix, e, sizeof p->matrix, true);
}

static void StoreVector(CVertexBuffer *vb, const char *name, float x, float y, float z, float w) {
    if (!vb->program || !name) return;
    vb->paramsChanged = 1;
    float v[4] = {x, y, z, w};
    if (!vb->program->model2x) {
        StoreEmulated(vb->program, name, v, nullptr);
        return;
    }
    CNamedParameter *p = ValueRecord(vb, name, NP_VECTOR);
    StoreValue(vb, p, p->vector, v, sizeof v, true);
}

void CVertexBuffer::setMatrix(const char *name, const CMatrix &m) { StoreMatrix(this, name, m); }

void CVertexBuffer::setMatrixWorld(const char *name) {
    C3DAPIBASE *r = Renderer(this);
    if (r) StoreMatrix(this, name, r->worldMatrix);
}

void CVertexBuffer::setMatrixViewProj(const char *name) {
    C3DAPIBASE *r = Renderer(this);
    if (r) StoreMatrix(this, name, r->viewMatrixGL * r->effectProjection);
}

void CVertexBuffer::setMatrixWorldViewProj(const char *name) {
    C3DAPIBASE *r = Renderer(this);
    if (r) StoreMatrix(this, name, r->worldMatrix * r->viewMatrixGL * r->effectProjection);
}

void CVertexBuffer::setMatrixViewProjTex(const char *name) {
    C3DAPIBASE *r = Renderer(this);
    if (!r) return;
    CMatrix p = r->effectProjection;
    float *e = MatrixElements(p);
    e[1] = -e[1];
    e[5] = -e[5];
    e[9] = -e[9];
    StoreMatrix(this, name, r->viewMatrixGL * p);
}

void CVertexBuffer::setMatrixArrayElement(const char *name, int i, const CMatrix &m) {
    // An element past the array storage is not stored.
    if (!program || !name || i < 0 || i >= NP_MATRICES) return;
    paramsChanged = 1;
    if (!program->model2x) {
        StoreEmulatedElement(program, name, i, nullptr, &m);
        return;
    }
    const float *e = MatrixElements(m);
    CNamedParameter *p = ValueRecord(this, name, NP_MATRIX_ARRAY);
    // Elements past the highest one set so far have never been uploaded.
    StoreValue(this, p, p->array[i], e, sizeof p->array[i], i <= p->highestIndex);
    if (i > p->highestIndex) p->highestIndex = i;
}

void CVertexBuffer::setVectorArrayElement(const char *name, int i, const CVector &v) {
    if (!program || !name) return;
    paramsChanged = 1;
    float value[4] = {v.x, v.y, v.z, 0.0f};
    if (!program->model2x) {
        StoreEmulatedElement(program, name, i, value, nullptr);
        return;
    }
    CNamedParameter *p = ValueRecord(this, name, NP_VECTOR_ARRAY);
    StoreValue(this, p, p->arrayVector(i), value, sizeof value, i <= p->highestIndex);
    if (i > p->highestIndex) p->highestIndex = i;
}

void CVertexBuffer::setVector(const char *name, const CVector &v) { StoreVector(this, name, v.x, v.y, v.z, 0.0f); }
void CVertexBuffer::setRGB(const char *name, const CRGBA &c) { StoreVector(this, name, c.r, c.g, c.b, 0.0f); }
void CVertexBuffer::setRGB(const char *name, float r, float g, float b) { StoreVector(this, name, r, g, b, 0.0f); }
void CVertexBuffer::setPoint(const char *name, const CVector &v) { StoreVector(this, name, v.x, v.y, v.z, 1.0f); }
void CVertexBuffer::setVector4(const char *name, const CVector4 &v) { StoreVector(this, name, v.x, v.y, v.z, v.w); }
void CVertexBuffer::setFloat(const char *name, float f) { StoreVector(this, name, f, f, f, 0.0f); }

// Sampler records are found by full name only.
static int StoreSampler(CVertexBuffer *vb, const char *name, uint32_t texture) {
    if (!vb->program || !vb->program->model2x || !name) return 0;
    CNamedParameter *p = vb->findParameter(name);
    if (!p) p = NewNamedParameter(vb->program, name, NP_SAMPLER);
    p->texture = texture;
    return (int)texture;
}

uint32_t SurfaceTextureName(C3DAPIBASE *api, int k) {
    if (k < 0 || k >= RENDER_MAX_SURFACES) return 0;
    api->PrepareSurface(k);
    return api->surfaceTexture[k];
}

int CVertexBuffer::setTexture(const char *name, int n) {
    C3DAPIBASE *rd = Renderer(this);
    if (!rd) return 0;
    uint32_t t = 0;
    if (n >= 0) {
        CTextureAPI *tex = rd->IsActiveTexture(n) ? rd->textureContainer[0]->get(n) : nullptr;
        t = tex ? tex->getApiID() : 0;
    } else {
        t = SurfaceTextureName(rd, -n - 1);
    }
    return StoreSampler(this, name, t);
}

int CVertexBuffer::setLightmap(const char *name, int n) {
    C3DAPIBASE *rd = Renderer(this);
    if (!rd) return 0;
    uint32_t t = 0;
    if (n >= 0) {
        CTextureAPI *tex = rd->lightmapContainer[0]->get(n);
        t = tex ? tex->getApiID() : 0;
    }
    return StoreSampler(this, name, t);
}

void CVertexBuffer::setTextureAssociation(const char *name, int kind) {
    if (!name || kind < 0 || kind >= VB_ASSOCIATIONS) return;
    size_t n = strlen(name) + 1;
    char *copy = (char *)malloc(n);
    memcpy(copy, name, n);
    free(associationNames[kind]);
    associationNames[kind] = copy;
    if (!program) {
        associations[kind] = nullptr;
        return;
    }
    CNamedParameter *p = findParameter(name);
    if (!p) p = NewNamedParameter(program, name, NP_SAMPLER);
    associations[kind] = p;
}

void CVertexBuffer::resetAssignation() {
    for (int k = 1; k < VB_ASSOCIATIONS; k++) {
        free(associationNames[k]);
        associationNames[k] = nullptr;
        associations[k] = nullptr;
    }
}
