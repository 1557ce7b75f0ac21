/*
 * Resolves both paths to absolute, link-free form and compares them as text. Reached keeps the
 * folder reached so far and a queue of parts still to walk; a symbolic link puts its target's
 * parts back at the front of that queue, so links inside links need no recursion. PathInside then
 * needs just a prefix test.
 */
#include "core/path_inside.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <string>

namespace {

// As the system allows before it gives up on a path (ELOOP).
enum { LINK_LIMIT = 40 };

// Empty parts are dropped, so "a//b/" gives "a" and "b"; inserting as one block keeps their order
// at either end.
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
            // Counts links over the whole path, so a loop ends at the 41st.
            if (++links > LINK_LIMIT) return false;
            char target[PATH_MAX];
            const ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
            if (n < 0) return false;
            target[n] = 0;
            // A relative target starts from `at`, still the folder holding the link, because
            // `next` has not been taken over.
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

bool PathInside(const char *root, const char *path) {
    std::string r, p;
    if (!path || !Reached(root && root[0] ? root : ".", &r) || !Reached(path, &p)) return false;
    if (r == "/") return true;
    // The slash test keeps "/data2" out of "/data", whose text it also begins with.
    return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}
