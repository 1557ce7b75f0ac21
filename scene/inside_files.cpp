// Files carried inside the scene file: a list of names and byte blocks that
// the file-loading built-ins consult before the disk.
#include "scene/scene_source.h"
#include "scene/wox.h"

#include <cstdlib>
#include <cstring>

char directory_getall[1024] = "";

bool WOXFile::loadfromdisk(const char *path) {
    free(data);
    data = nullptr;
    size = 0;
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    bool ok = false;
    if (fseek(f, 0, SEEK_END) == 0) {
        long n = ftell(f);
        if (n >= 0 && n <= 0x7fffffff && fseek(f, 0, SEEK_SET) == 0) {
            data = (char *)malloc(n > 0 ? (size_t)n : 1);
            if (data && fread(data, 1, (size_t)n, f) == (size_t)n) {
                size = (int32_t)n;
                ok = true;
            } else {
                free(data);
                data = nullptr;
            }
        }
    }
    fclose(f);
    return ok;
}

namespace {

void ClearFile(WOXFile *f) {
    memset(f->name, 0, sizeof(f->name));
    free(f->data);
    f->data = nullptr;
    f->size = 0;
}

// Walks the list with its cursor and stops on the first file whose stored
// name without directories equals name; the cursor is left on it (null when
// none).
WOXFile *Find(CList<WOXFile> &list, const char *name) {
    if (!name) return nullptr;
    for (WOXFile *f = list.GetFirst(); f; f = list.GetNext())
        if (strcmp(TRUNK(f->name), name) == 0) return f;
    return nullptr;
}

}  // namespace

WOXFile *WOX::LoadingInsideFile(const char *name) { return Find(InsideFiles, name); }

bool WOX::IsInsideFile(const char *name) { return Find(InsideFiles, name) != nullptr; }

bool WOX::DeleteInsideFile(const char *name) {
    WOXFile *f = Find(InsideFiles, name);
    if (!f) return false;
    ClearFile(f);
    InsideFiles.DeleteAndGetNext();
    return true;
}

void *WOX::SavingInsideFile(const char *name, const char *data, int size) {
    DeleteInsideFile(name);
    if (size < 0) size = 0;
    WOXFile *f = InsideFiles.InsertLast();
    memset(f->name, 0, sizeof(f->name));
    strncpy(f->name, name ? name : "", sizeof(f->name) - 1);
    f->data = (char *)malloc(size > 0 ? (size_t)size : 1);
    if (f->data && size > 0 && data) memcpy(f->data, data, (size_t)size);
    f->size = f->data ? size : 0;
    return f->data;
}

void WOX::DeleteAllInsideFiles() {
    for (WOXFile *f = InsideFiles.GetFirst(); f; f = InsideFiles.GetNext()) ClearFile(f);
    InsideFiles.Free();
}

namespace {

// A quoted name may be packed only when it is relative and stays under the
// scene folder: no leading separator, no drive letter, no ".." component.
bool SafeRelativeName(const char *s) {
    if (!*s || s[0] == '/' || s[0] == '\\') return false;
    if (strchr(s, ':')) return false;
    const char *p = s;
    while (*p) {
        const char *q = p;
        while (*q && *q != '/' && *q != '\\') q++;
        if (q - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *q ? q + 1 : q;
    }
    return true;
}

}  // namespace

void WOX::GetAllScriptInsideFiles(const char *text) {
    if (!text) return;
    const char *p = text;
    while (*p) {
        if (*p != '"') {
            p++;
            continue;
        }
        const char *start = p + 1;
        const char *close = strchr(start, '"');
        if (!close) break;  // the last, unclosed name is ignored
        size_t n = (size_t)(close - start);
        p = close + 1;
        if (n == 0 || n >= 1024) continue;
        char name[1024];
        memcpy(name, start, n);
        name[n] = 0;
        if (!SafeRelativeName(name)) continue;
        char path[2048];
        if ((size_t)snprintf(path, sizeof(path), "%s%s", directory_getall, name) >= sizeof(path)) continue;
        if (IsInsideFile(name)) continue;
        FILE *f = fopen(path, "rb");
        if (!f) continue;
        fclose(f);
        WOXFile *w = InsideFiles.InsertLast();
        memset(w->name, 0, sizeof(w->name));
        memcpy(w->name, name, n);
        w->data = nullptr;
        w->size = 0;
        if (!w->loadfromdisk(path)) {
            // Unreadable after all: drop the empty entry.
            InsideFiles.Current = InsideFiles.Last;
            InsideFiles.DeleteAndGetNext();
        }
    }
}

bool WOXfexist(const char *path) {
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    fclose(f);
    return true;
}

void WOX::registerSecondaryScene(SecondaryScene *scene) { SecondaryScenes.Add(scene); }

void WOX::deleteSecondaryScene(SecondaryScene *scene) {
    for (SecondaryScene **s = SecondaryScenes.GetFirst(); s; s = SecondaryScenes.GetNext()) {
        if (*s == scene) {
            SecondaryScenes.DeleteAndGetNext();
            return;
        }
    }
}
