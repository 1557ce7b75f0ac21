// Small built-ins: platform answers, the frame-timer reset, the physics
// depth setting and the log built-ins that hand text to the result sink.
#pragma once

#include <cstdint>

// Answer of "int isRecentPlatform()"; nothing changes it.
extern int32_t VALUE_MEMORY_RECENT_ANDROID;

// Texture number under which 2D quads draw render target n: secondary
// surface targets 50038 to 50057 map to -1 to -20, other numbers are kept.
int GetTextureNT(int n);

// The log line of "int logi8(...)": "|........|" with "o" in cell k for a
// value 1 and "x" for -1. row must hold 11 bytes.
void BuiltinBoardRow(const int32_t cells[8], char row[11]);
