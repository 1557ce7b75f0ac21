/*
 * Turns a model name from a command into a path below the scene's folder, writes and reads
 * numbered bank files, and deletes objects without faces. The look-up works in stages: the name is
 * split and screened as text, then searched for on disk, and the path found is tested against the
 * folder last, because a link shows only once the real path is known. SaveBank and LoadBank share
 * one path builder, so both name the same file for a slot.
 */
#include "edit/model_files.h"

#include "core/path_inside.h"
#include "edit/edit_state.h"
#include "mesh/bank_file.h"
#include "mesh/object3d.h"
#include "scene/frame_state.h"
#include "scene/housekeeping.h"
#include "scene/wox.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The entry of folder `dir` whose name equals `part` ignoring case; the
// first one in the folder's order, empty when none.
std::string MatchIgnoringCase(const std::string &dir, const std::string &part) {
    DIR *d = opendir(dir.c_str());
    if (!d) return std::string();
    // The name is copied into a string because the directory entry belongs to the stream and must
    // not be used after closedir.
    std::string found;
    while (struct dirent *e = readdir(d))
        if (!strcasecmp(e->d_name, part.c_str())) {
            found = e->d_name;
            break;
        }
    closedir(d);
    return found;
}

}  // namespace

EditModelLookup EditModelFind(const char *name, char *out, size_t size) {
    if (!name || !name[0] || !out || size == 0) return EDIT_MODEL_REFUSED;
    if (name[0] == '/' || name[0] == '\\') return EDIT_MODEL_REFUSED;
    std::vector<std::string> parts;
    std::string part;
    for (const char *p = name;; p++) {
        // Both slashes separate parts, and the terminator counts as a separator too, so the last
        // part is also checked and stored. The name "a\./b" gives the parts "a" and "b"; doubled
        // slashes leave empty parts, which are dropped.
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (part == "..") return EDIT_MODEL_REFUSED;
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
            if (!*p) break;
        } else {
            part += *p;
        }
    }
    if (parts.empty()) return EDIT_MODEL_REFUSED;
    const std::string folder = str_directory_wox[0] ? std::string(str_directory_wox) : std::string(".");
    std::string path = folder;
    for (const std::string &q : parts) path += "/" + q;
    if (!Exists(path)) {
        // Scenes come from case-insensitive volumes: each level is looked
        // up ignoring case.
        path = folder;
        for (const std::string &q : parts) {
            // An exact match wins at each level, so where "Tree" and "tree" both exist, the
            // spelling given decides.
            std::string e = Exists(path + "/" + q) ? q : MatchIgnoringCase(path, q);
            if (e.empty()) return EDIT_MODEL_MISSING;
            path += "/" + e;
        }
    }
    // A link inside the folder may still lead out of it.
    if (!PathInside(folder.c_str(), path.c_str())) return EDIT_MODEL_REFUSED;
    // The extra byte is for the terminator: a path of 10 characters needs a size of at least 11.
    // Nothing is written to out unless the result is EDIT_MODEL_FOUND.
    if (path.size() + 1 > size) return EDIT_MODEL_REFUSED;
    memcpy(out, path.c_str(), path.size() + 1);
    return EDIT_MODEL_FOUND;
}

bool EditModelFile(const char *name, char *out, size_t size) {
    return EditModelFind(name, out, size) == EDIT_MODEL_FOUND;
}

namespace {

bool BankPath(int bank, char *path, size_t size) {
    // snprintf returns the length the whole path needs, so a result of size or more means it was
    // cut, and a cut path must not be opened.
    const int n = snprintf(path, size, "%s/bank%d.tmp", ExecutablePath, bank);
    return n > 0 && (size_t)n < size;
}

}  // namespace

void SaveBank(int bank) {
    if (bank < 0 || bank >= EDIT_BANK_OBJECTS || !Bank_Object[bank]) return;
    char path[1100];
    if (BankPath(bank, path, sizeof(path))) SaveBankFile(Bank_Object[bank], path);
}

CObject3D *LoadBank(int bank) {
    if (bank < 0 || bank >= EDIT_BANK_OBJECTS) return nullptr;
    char path[1100];
    return BankPath(bank, path, sizeof(path)) ? LoadBankFile(path) : nullptr;
}

void CleanAll() {
    for (int i = 0; i < Scene.nbObjects && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = Scene.objects[i];
        if (o && o->nFaces == 0) DeleteWorldbyNum(i);
    }
    for (int i = 0; i < Scene.nbAddedObjects && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = Scene.addedObjects[i];
        if (o && o->nFaces == 0) DeleteAddedbyNum(i);
    }
}
