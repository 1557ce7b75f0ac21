// The demo's effects, sound and network share: a brazier of fire on the
// pillar, lightning between two rods, sparks and sounds where the falling
// bodies hit, a mirror on the north wall, a tracker song, and a marker at
// the camera of a second player found on 127.0.0.1.
#pragma once

#include "tools/module_writer.h"

#include <cstdint>
#include <vector>

struct WOX;

// The inside files the effects' script loads.
#define DEMO_FX_SONG "fx_song.mod"
#define DEMO_FX_CLACK "fx_clack.wav"
#define DEMO_FX_BONG "fx_bong.wav"
// The port the demo's players meet on, on 127.0.0.1.
enum { DEMO_FX_PORT = 47094 };

// Appends the effects' textures (slots 10 to 13), world objects (FX_ROD1,
// FX_ROD2, FX_MIRROR), added object (FX_MARKER) and inside files (the song and
// the two collision sounds) to the demo scene; false when memory runs out or
// a table is full.
bool BuildDemoFx(WOX *w);
// The effects' part of the demo script, as the scene file keeps it: its
// globals and FX_OPEN (end of OPEN), FX_LOOP (each frame, after the
// physics step), FX_OVERLAY (with the overlay) and FX_CLOSE (CLOSE).
const char *DemoFxScript();
// The song: a four-channel MOD file written by our module writer from the
// notes and samples of its description, made here.
modwrite::SongDesc DemoFxSongDesc();
std::vector<uint8_t> DemoFxSong();
// A mono 16-bit WAV image of `seconds` at 22,050 Hz: two decaying sines
// (hz1, hz2) and a burst of noise of weight `noise`.
std::vector<uint8_t> DemoFxWav(float hz1, float hz2, float noise, float seconds);
