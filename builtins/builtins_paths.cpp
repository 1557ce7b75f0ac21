// The one check of every file name a script gives: joined to the folder a
// built-in takes names from, it must lead inside the scene's folder
// (PathInside).
#include "builtins/builtins_paths.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/path_inside.h"
#include "gui/font_generator.h"
#include "scene/frame_state.h"
#include "script/script_diag.h"

const char *const BUILTIN_PATH_OUTSIDE_MESSAGE = "file name outside the scene's folder";

bool BuiltinJoinPath(const char *folder, const char *name, char *out, size_t size) {
    if (!out || size == 0) return false;
    if (!name) name = "";
    const int n = folder && folder[0] ? snprintf(out, size, "%s/%s", folder, name) : snprintf(out, size, "%s", name);
    if (n < 0 || (size_t)n >= size) {
        out[0] = 0;
        return false;
    }
    for (char *c = out; *c; c++)
        if (*c == '\\') *c = '/';
    return true;
}

bool BuiltinSceneFileAllowed(const char *root, const std::string &path, const char *name) {
    if (PathInside(root, path.c_str())) return true;
    AddDebug(BUILTIN_PATH_OUTSIDE_MESSAGE, name ? name : "");
    return false;
}

bool BuiltinScenePath(const char *root, const char *folder, const char *name, char *out, size_t size) {
    if (!BuiltinJoinPath(folder, name, out, size)) return false;
    if (BuiltinSceneFileAllowed(root, out, name)) return true;
    out[0] = 0;
    return false;
}

const char *BuiltinFontFile(const char *name, char *out, size_t size) {
    if (!out || size == 0) return "";
    out[0] = 0;
    if (!name || !name[0]) return out;
    // The file the maker would open: the one in the font folder when there
    // is one, else the name as given; a name of no file makes it fall back.
    struct stat st;
    char joined[2048];
    bool allowed;
    if (BuiltinJoinPath(FontFolder, name, joined, sizeof joined) && stat(joined, &st) == 0)
        allowed = PathInside(FontFolder, joined);
    else
        allowed = stat(name, &st) != 0 || PathInside(FontFolder, name) ||
                  PathInside(BuiltinScriptRoot(), name);
    if (!allowed) {
        AddDebug(BUILTIN_PATH_OUTSIDE_MESSAGE, name);
        return out;
    }
    snprintf(out, size, "%s", name);
    return out;
}

const char *BuiltinScriptRoot() { return backup_current_path; }
