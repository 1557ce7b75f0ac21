// Helpers shared by the texture, image, video and probe built-ins: the byte
// buffer of a script string variable named by an argument, the scene's files
// (inside files first, then the scene folder), and the scene whose texture
// slots the built-ins use.
#pragma once

#include <cstddef>
#include <string>

struct WOX;

// The character buffer of the string variable of the running script
// function named `name` (globals, then locals, then parameters), with the
// bytes it really holds (a buffer made by malloc keeps its whole size); null
// for an unknown name, a variable of another kind or one without a buffer.
unsigned char *ScriptBufferNamed(const char *name, size_t *bytes);

// Whether a copy of w x h pixels of bpp bytes fits in `capacity` bytes: w
// and h above 0, the product without overflow. *bytes gets the byte count.
bool ScriptPixelBytes(long long w, long long h, int bpp, size_t capacity, size_t *bytes);

// The disk path of a file a scene names: the scene folder followed by the
// name (the name as given while there is no scene folder, or an absolute
// name), with the file name matched without regard to case when it is not
// there as written (scene files made elsewhere name their files in any
// case). asGiven: the name as given (from the working folder) only, never
// in the scene folder. Empty when none exists.
std::string SceneFilePath(const char *name, bool asGiven = false);

// The bytes of a file a scene names: the inside file of `scene` of that
// name first (names compared without directories), else the disk file that
// SceneFilePath finds. A new malloc block (the caller frees it) and its
// size, or null: the file is read whole. The disk file is looked for in the
// scene folder (SceneFilePath).
unsigned char *SceneFileBytes(WOX *scene, const char *name, size_t *size);
