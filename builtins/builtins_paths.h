// Where the file names a script gives may lead. A scene file comes from
// anyone and its script names files for the built-ins to open, write,
// create or list: every such name is joined to the folder the built-in
// takes names from and must stay inside the scene's folder (or the folder
// the built-in is given), following "..", symbolic links and absolute names
// as the system would. A name that leaves it is refused with a diagnostic.
#pragma once

#include <cstddef>
#include <string>

// "folder/name" with every backslash turned into a slash; the name alone
// when the folder is empty (a scene named without a folder lies in the
// working directory, not at the file-system root). False when it does not
// fit `size` bytes.
bool BuiltinJoinPath(const char *folder, const char *name, char *out, size_t size);

// BuiltinJoinPath, then PathInside(root, ...) (core/path_inside.h): true
// with the joined path in `out`; false, with the diagnostic "file name
// outside the scene's folder" naming `name`, when the path leaves root;
// false alone when it does not fit.
bool BuiltinScenePath(const char *root, const char *folder, const char *name, char *out, size_t size);
inline bool BuiltinScenePath(const char *folder, const char *name, char *out, size_t size) {
    return BuiltinScenePath(folder, folder, name, out, size);
}

// The same check for a path already joined (or a name the system opens as
// given); reports `name` when it fails.
bool BuiltinSceneFileAllowed(const char *root, const std::string &path, const char *name);

// The font file a script names, for the font makers, which look in the font
// folder first and then take the name as given: the name when the file it
// leads to lies inside the font folder or the scene's folder; "" (the
// fallback face) with the diagnostic otherwise.
const char *BuiltinFontFile(const char *name, char *out, size_t size);

// The folder the script built-ins for data files keep their names inside:
// the script's folder when the script started (the scene's folder), which
// "chdir" does not move.
const char *BuiltinScriptRoot();

extern const char *const BUILTIN_PATH_OUTSIDE_MESSAGE;
