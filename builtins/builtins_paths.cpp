// The one check of every file name a script gives: the path is followed
// part by part as the system follows it (symbolic links read, ".." taken
// from the folder actually reached), and must end inside the root.
#include "builtins/builtins_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>

#include "gui/font_generator.h"
#include "scene/frame_state.h"
#include "script/script_diag.h"

const char *const BUILTIN_PATH_OUTSIDE_MESSAGE = "file name outside the scene's folder";

namespace {

// As the system allows before it gives up on a path (ELOOP).
enum { LINK_LIMIT = 40 };

void SplitParts(const std::string &path, std::deque<std::string> *parts, bool at_front) {
    std::deque<std::string> found;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) found.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    if (at_front) parts->insert(parts->begin(), found.begin(), found.end());
    else parts->insert(parts->end(), found.begin(), found.end());
}

std::string Parent(const std::string &folder) {
    size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

std::string Child(const std::string &folder, const std::string &part) {
    return folder == "/" ? "/" + part : folder + "/" + part;
}

// The absolute path the system reaches for `path`, with no symbolic link
// and no "." or ".." left in it; false for a loop of links or an unreadable
// working directory.
bool Reached(const std::string &path, std::string *out) {
    std::string at = "/";
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return false;
        if (!Reached(cwd, &at)) return false;
    }
    std::deque<std::string> parts;
    SplitParts(path, &parts, false);
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            at = Parent(at);
            continue;
        }
        const std::string next = Child(at, part);
        struct stat st;
        if (lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (++links > LINK_LIMIT) return false;
            char target[PATH_MAX];
            const ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
            if (n < 0) return false;
            target[n] = 0;
            if (target[0] == '/') at = "/";
            SplitParts(target, &parts, true);
            continue;
        }
        at = next;
    }
    *out = at;
    return true;
}

}  // namespace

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

bool BuiltinPathInside(const char *root, const char *path) {
    std::string r, p;
    if (!path || !Reached(root && root[0] ? root : ".", &r) || !Reached(path, &p)) return false;
    if (r == "/") return true;
    return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

bool BuiltinSceneFileAllowed(const char *root, const std::string &path, const char *name) {
    if (BuiltinPathInside(root, path.c_str())) return true;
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
        allowed = BuiltinPathInside(FontFolder, joined);
    else
        allowed = stat(name, &st) != 0 || BuiltinPathInside(FontFolder, name) ||
                  BuiltinPathInside(BuiltinScriptRoot(), name);
    if (!allowed) {
        AddDebug(BUILTIN_PATH_OUTSIDE_MESSAGE, name);
        return out;
    }
    snprintf(out, size, "%s", name);
    return out;
}

const char *BuiltinScriptRoot() { return backup_current_path; }
