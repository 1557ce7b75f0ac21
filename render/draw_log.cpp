/*
 * Appends parameter pairs and draws to one event list in call order, and answers queries by
 * scanning it. A draw's parameter values and line geometry are copied, so later changes to the
 * source buffers leave the event as it was. Effect, buffer and context stay plain pointers that
 * the log does not own.
 */
#include "render/draw_log.h"

#include "render/3d_api_base.h"
#include "shader/vertex_program.h"

#include <cstring>

DrawLog *RenderDrawLog = nullptr;

const DrawLogParameter *DrawLogEvent::Find(const char *name) const {
    for (const DrawLogParameter &p : parameters)
        if (strcmp(p.name, name) == 0) return &p;
    return nullptr;
}

// The pointers refer into `events`, so a later Record call or Clear can leave them dangling.
std::vector<const DrawLogEvent *> DrawLog::Draws() const {
    std::vector<const DrawLogEvent *> out;
    for (const DrawLogEvent &e : events)
        if (e.kind == DrawLogEvent::DRAW) out.push_back(&e);
    return out;
}

int DrawLog::CountDraws(const CVertexBuffer *effect) const {
    int n = 0;
    for (const DrawLogEvent &e : events)
        if (e.kind == DrawLogEvent::DRAW && e.effect == effect) n++;
    return n;
}

bool DrawLog::HasParams(int type, int value) const {
    for (const DrawLogEvent &e : events)
        if (e.kind == DrawLogEvent::PARAMS && e.type == type && e.value == value) return true;
    return false;
}

void DrawLog::RecordParams(int type, int value) {
    DrawLogEvent e;
    e.kind = DrawLogEvent::PARAMS;
    e.type = type;
    e.value = value;
    events.push_back(std::move(e));
}

void DrawLog::RecordDraw(C3DAPIBASE *api, CVertexBuffer *effect, CVertexBuffer *vb) {
    DrawLogEvent e;
    e.kind = DrawLogEvent::DRAW;
    e.effect = effect;
    e.buffer = vb;
    e.indices = vb ? vb->nIndicesToDraw : 0;
    e.textureTranslate = api ? api->textureTranslate : 0;
    e.context = api ? (const void *)api->effectContext : nullptr;
    // The copies read two vertices: 6 position floats and 8 colour floats.
    if (api && api->linesMode && vb && vb->positionsData && vb->colorsData) {
        e.line = true;
        memcpy(e.ends, vb->positionsData, sizeof e.ends);
        memcpy(e.colours, vb->colorsData, sizeof e.colours);
    }
    // A selected effect takes precedence over the buffer; e.effect stays null on fallback, so
    // CountDraws(nullptr) still counts that draw.
    CVertexBuffer *carrier = effect ? effect : vb;
    if (carrier) {
        e.effectId = carrier->effectKind;
        if (carrier->program)
            for (CElement<CNamedParameter> *p = carrier->program->parameters.First; p; p = p->next) {
                DrawLogParameter c;
                // Zeroes whatever the kind does not fill, such as v[4..15] of a vector.
                memset(&c, 0, sizeof c);
                memcpy(c.name, p->data.name, sizeof c.name);
                // Find uses strcmp, which needs a terminator even when the name fills the array.
                c.name[NP_NAME - 1] = 0;
                c.kind = p->data.kind;
                if (c.kind == NP_MATRIX) memcpy(c.v, p->data.matrix, sizeof c.v);
                else if (c.kind == NP_VECTOR) memcpy(c.v, p->data.vector, 4 * sizeof(float));
                e.parameters.push_back(c);
            }
    }
    events.push_back(std::move(e));
}
