// A trace of what the renderer is asked to do, for tests: every SetParams
// pair and every DrawVertexBuffer call, the latter with the effect and the
// buffer it was given and a copy of the effect's named parameters as they
// stand when the draw starts. Tracing is off (RenderDrawLog null) unless a
// caller installs a log; the renderer then pays one pointer test per call.
// Main thread only, like the renderer.
#pragma once

#include "render/vertex_buffer.h"

#include <vector>

// One named parameter as copied at a draw: vectors in v[0..3], matrices in
// v[0..15]; arrays and samplers are recorded by name and kind only.
struct DrawLogParameter {
    char name[NP_NAME];
    int kind;
    float v[16];
};

struct DrawLogEvent {
    enum Kind { PARAMS, DRAW } kind;
    // PARAMS: the pair given to SetParams.
    int type = 0, value = 0;
    // DRAW: the selected effect (null: the buffer's own effect or a built-in
    // one), the buffer, the effect number of the effect that carries the
    // parameters (-666 for none), the texture translation and the selected
    // effect-context record at the draw.
    CVertexBuffer *effect = nullptr;
    CVertexBuffer *buffer = nullptr;
    int effectId = -666;
    int textureTranslate = 0;
    int indices = 0;  // the buffer's index count for this draw
    const void *context = nullptr;
    std::vector<DrawLogParameter> parameters;
    // A segment of the line services: its two ends as handed to the line
    // buffer (screen lines relative to the target's centre, with their
    // depth) and their colours.
    bool line = false;
    float ends[2][3] = {};
    float colours[2][4] = {};

    // The copied parameter of that name, null when the effect had none.
    const DrawLogParameter *Find(const char *name) const;
};

struct DrawLog {
    std::vector<DrawLogEvent> events;
    // Records the draws without drawing them (OpenGL is not called for
    // them), for tests that read only what was asked.
    bool recordOnly = false;

    void Clear() { events.clear(); }
    // Draw events only, in order.
    std::vector<const DrawLogEvent *> Draws() const;
    // Number of draws made with `effect` selected (null: with no effect
    // selected).
    int CountDraws(const CVertexBuffer *effect) const;
    // Whether SetParams(type, value) was asked at least once.
    bool HasParams(int type, int value) const;

    // Called by the renderer.
    void RecordParams(int type, int value);
    void RecordDraw(C3DAPIBASE *api, CVertexBuffer *effect, CVertexBuffer *vb);
};

// The log in use; null (the default) turns tracing off.
extern DrawLog *RenderDrawLog;
