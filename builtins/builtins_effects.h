// The 64 script effect slots of the scene in use (the scene's ScriptShaders):
// effects that scene scripts create from text in the engine's shader
// language, parameterise by name and draw with. Every slot number a script
// gives passes one range check (0 to 63); a number outside or an empty slot
// gives no effect, and the built-in then does nothing.
//
// A slot owns its effect. Taking an effect out of its slot (freeing it, or
// creating another into the slot) releases it at once unless an object's
// shader context, a shader reference or the quad batch still draws with it:
// those keep drawing with it (a context is a copy of the pointer, taken when
// it was set), and the effect waits in the scene's retired list until
// nothing uses it or the script shaders are cleaned.
#pragma once

#include <cstddef>

struct WOX;
struct CVertexBuffer;

enum { SCRIPT_EFFECT_SLOTS = 64 };

inline bool ScriptEffectSlotNumber(int n) { return n >= 0 && n < SCRIPT_EFFECT_SLOTS; }

// The effect of slot n of scene w; null outside 0 to 63 or for an empty slot.
CVertexBuffer *ScriptEffect(WOX *w, int n);
// The same on the scene in use.
CVertexBuffer *ScriptEffect(int n);

// A new effect of the text in slot n of w (a slot outside the table: nothing,
// false). The effect stays in the slot whether or not the text translates;
// a failure writes the translator's report to the shader log. True when the
// text translated.
bool CreateScriptEffect(WOX *w, int n, const char *text);
// Empties slot n of w, releasing its effect as described above.
void FreeScriptEffect(WOX *w, int n);
// Releases the retired effects of w that nothing draws with any more.
void SweepRetiredScriptEffects(WOX *w);

// Slot number recorded with shader context `pass` (SHADER_CONTEXT_*) of
// object o; -1 none (builtins/builtins_shader_context.cpp).
struct CObject3D;
int ShaderContextSlot(const CObject3D *o, int pass);

// "<executable folder>/shader_debug.log" into out; false (out empty) when it
// does not fit.
bool ShaderLogPath(char *out, size_t size);
