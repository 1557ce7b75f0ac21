/*
 * Renames a project in place: two words are replaced in file contents and file names, and folders
 * named exactly like the first word are renamed. function_renameapkproject fills the shared word
 * buffers, lets TreeFits rehearse the walk, and only then starts folder::recurs, which converts
 * files and descends. Both walks move the process's working directory and use bare entry names, so
 * every helper depends on the current folder, and no other thread may rely on it meanwhile.
 */
#include "core/project_rename.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ReplaceWords reads these words, so they must be set before a walk starts.
char str_base[1024];
char str_rename[1024];
char str_base2[1024];
char str_rename2[1024];
char temp_str_renamefile[1024];

namespace {

bool IsSymlink(const char *name) {
    struct stat st;
    return lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

// Replaces both words through a text: the build word is tried first at every
// position, then the placeholder word, else one byte is copied.
std::string ReplaceWords(const char *data, size_t n) {
    std::string out;
    out.reserve(n);
    size_t lb = strlen(str_base), lb2 = strlen(str_base2);
    size_t i = 0;
    while (i < n) {
        // Replacement text is never scanned again, so a new name that contains the old word cannot
        // loop. The length test skips an empty word, which would match everywhere without
        // advancing.
        if (lb && i + lb <= n && memcmp(data + i, str_base, lb) == 0) {
            out += str_rename;
            i += lb;
        } else if (lb2 && i + lb2 <= n && memcmp(data + i, str_base2, lb2) == 0) {
            out += str_rename2;
            i += lb2;
        } else {
            out += data[i++];
        }
    }
    return out;
}

bool ReadWholeFile(const char *path, std::string *out) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out->append(buf, n);
    // A read error yields false, which keeps convert from writing back a partial file.
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool WriteWholeFile(const char *path, const std::string &data) {
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = fclose(f) == 0 && ok;
    return ok;
}

// Walks the tree below the working folder without changing anything and
// tells whether the renaming walk can finish it.
bool TreeFits() {
    folder *f = new folder;
    f->Directory_SearchFiles();
    f->Directory_SearchDir("*.*");
    bool ok = !f->overflow;
    for (int i = 0; ok && i < f->nfolders; i++) {
        const char *name = f->folders[i];
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        // The renamed folder name must fit the listing too.
        if (!strcmp(name, str_base) && strlen(str_rename) >= folder::MAX_NAME) ok = false;
        // A folder that cannot be entered is passed over, as in recurs, and does not count against
        // the tree.
        if (!ok || chdir(name) != 0) continue;
        ok = TreeFits();
        if (chdir("..") != 0) ok = false;
    }
    delete f;
    return ok;
}

} // namespace

// A prefix test: "ab" matches "abc", but not the reverse.
int __match(const char *word, const char *text) {
    size_t n = strlen(word);
    return strncmp(word, text, n) == 0 ? 1 : 0;
}

// A substring test: the word may stand anywhere in the text.
int fullmatch(const char *word, const char *text) {
    if (!*text) return 0;
    return strstr(text, word) != nullptr ? 1 : 0;
}

// Gives -1 when lstat fails. The searches compare with 0 and 1, so such an entry lands in neither
// listing. The entry's folder must be the current one.
int isDir(const dirent *entry) {
    struct stat st;
    if (lstat(entry->d_name, &st) != 0) return -1;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

void folder::Directory_SearchFiles() {
    nfiles = 0;
    DIR *d = opendir("./");
    if (!d) return;
    while (dirent *e = readdir(d)) {
        if (isDir(e) != 0 || IsSymlink(e->d_name)) continue;
        if (nfiles >= MAX_ENTRIES || strlen(e->d_name) >= MAX_NAME) {
            // Neither search clears this flag, so TreeFits can run both and test it once.
            overflow = true;
            continue;
        }
        strcpy(files[nfiles++], e->d_name);
    }
    closedir(d);
}

// The pattern is ignored; "." and ".." are listed too, and the walks skip them.
void folder::Directory_SearchDir(const char *) {
    nfolders = 0;
    DIR *d = opendir("./");
    if (!d) return;
    while (dirent *e = readdir(d)) {
        if (isDir(e) != 1) continue;
        if (nfolders >= MAX_ENTRIES || strlen(e->d_name) >= MAX_NAME) {
            overflow = true;
            continue;
        }
        strcpy(folders[nfolders++], e->d_name);
    }
    closedir(d);
}

void folder::recurs(int depth) {
    // The listing is complete before convert creates or removes files, so a renamed file is not
    // visited twice.
    Directory_SearchFiles();
    for (int i = 0; i < nfiles; i++) convert(files[i]);
    Directory_SearchDir("*.*");
    for (int i = 0; i < nfolders; i++) {
        char *name = folders[i];
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        if (!strcmp(name, str_base)) {
            if (rename(name, str_rename) == 0) {
                size_t n = strlen(str_rename);
                if (n >= (size_t)MAX_NAME) n = MAX_NAME - 1;
                // The entry takes the new name because chdir below uses it; if the rename failed,
                // the old name still leads inside.
                memcpy(name, str_rename, n);
                name[n] = 0;
            }
        }
        if (IsSymlink(name) || chdir(name) != 0) continue;
        folder *sub = new folder;
        sub->recurs(depth + 1);
        delete sub;
        // Without the way back, the remaining names would be looked up in the wrong folder.
        if (chdir("..") != 0) return;
    }
}

// The result stays in temp_str_renamefile until the next call overwrites it.
void renamefile(const char *name) {
    std::string r = ReplaceWords(name, strlen(name));
    snprintf(temp_str_renamefile, sizeof(temp_str_renamefile), "%s", r.c_str());
}

void convert(const char *path) {
    // Writing through a link would change its target, which may lie outside the tree.
    if (IsSymlink(path)) return;
    std::string data;
    if (!ReadWholeFile(path, &data)) return;
    std::string out = ReplaceWords(data.data(), data.size());
    if (fullmatch(str_base, path) || fullmatch(str_base2, path)) {
        renamefile(path);
        // When old and new name are equal, the branch below would remove the very file it had just
        // written.
        if (strcmp(temp_str_renamefile, path) == 0) {
            WriteWholeFile(path, out);
            return;
        }
        // The converted file is written under its new name before the old
        // one goes, so that a failed write loses nothing.
        if (WriteWholeFile(temp_str_renamefile, out)) remove(path);
        else remove(temp_str_renamefile);
        return;
    }
    WriteWholeFile(path, out);
}

int CopyFilePath(const char *destination, const char *source) {
    std::string data;
    if (!ReadWholeFile(source, &data)) return 0;
    return WriteWholeFile(destination, data) ? 1 : 0;
}

int function_renameapkproject(const char *newName, const char *newCompany) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) return 0;
    snprintf(str_base, sizeof(str_base), "%s", "WOXPlayerBuild");
    snprintf(str_rename, sizeof(str_rename), "%s", newName ? newName : "");
    snprintf(str_base2, sizeof(str_base2), "%s", "Company");
    snprintf(str_rename2, sizeof(str_rename2), "%s", newCompany ? newCompany : "");
    // Rehearsed before any change, so a tree that does not fit is left untouched.
    bool fits = TreeFits();
    // TreeFits can stop deep in the tree, so the starting folder is restored before its answer is
    // used.
    if (chdir(cwd) != 0) return 0;
    if (!fits) return 0;
    folder *top = new folder;
    top->recurs(0);
    delete top;
    if (chdir(cwd) != 0) return 0;
    return 1;
}
