// Script data files and folders. Values are stored raw, by the kind of the
// variable, with no header: ints and floats as 4 little-endian bytes, texts
// with their NUL, arrays element by element, structures as their storage.
#include "core/strings.h"
#include "builtins/builtins_files.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/input.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_paths.h"
#include "builtins/builtins_sound.h"
#include "script/host_helpers.h"
#include "script/named_values.h"
#include "script/script_types.h"

WARPFILE *fs[BUILTIN_FILE_SLOTS];
int32_t fs_handle[BUILTIN_FILE_SLOTS];
int32_t nfs = 0;
// The data files the script reads, and the sounds and music it plays, are
// taken from the files the scene in use carries before the disk.
static bool SceneInsideFile(const char *name, char **data, int *size) {
    const WOXFile *f = SceneInUse()->LoadingInsideFile(name);
    if (!f || !f->data) return false;
    *data = f->data;
    *size = f->size;
    return true;
}

bool (*BuiltinInsideFile)(const char *name, char **data, int *size) = SceneInsideFile;

namespace {

enum { STRZ_BUFFER = 512, PATH_BUFFER = 2 * BUILTIN_TEXT_SIZE + 2 };

long StreamSize(FILE *f) {
    long here = ftell(f);
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, here, SEEK_SET);
    return size;
}

// current folder + "/" + name, backslashes turned into slashes, when it
// stays inside the scene's folder; false (the built-in then fails as for a
// file it cannot open) with a diagnostic otherwise.
bool ScriptPath(const char *name, char path[PATH_BUFFER]) {
    return BuiltinScenePath(BuiltinScriptRoot(), current_path, name ? name : "", path, PATH_BUFFER);
}

bool InsideFile(const char *name, char **data, int *size) {
    return name && BuiltinInsideFile && BuiltinInsideFile(name, data, size);
}

// The file table's lock: held by every built-in that reaches a handle's
// record, for the whole call, so that no thread closes a file another one is
// reading.
std::mutex &FileTableLock() {
    static std::mutex m;
    return m;
}

// The slot holding the file of a handle, or -1.
int SlotOf(int handle) {
    if (handle < 0) return -1;
    for (int k = 0; k < BUILTIN_FILE_SLOTS; k++)
        if (fs[k] && fs_handle[k] == handle) return k;
    return -1;
}

WARPFILE *Slot(int handle) {
    int k = SlotOf(handle);
    return k < 0 ? nullptr : fs[k];
}

Variable *NamedVariable(const char *name) {
    if (!function_in_execution || !name) return nullptr;
    return function_in_execution->QuelleVar(name);
}

// Elements of an int or float array: both dimensions, never more than its
// storage holds.
int ArrayElements(const Variable *v) {
    long n = v->size > 0 ? v->size : 0;
    if (v->dim2 > 1) n *= v->dim2;
    return (int)(n < v->bound ? n : v->bound);
}

// Bytes of a string variable's storage.
long TextRoom(const Variable *v) { return v->string_value && v->bound > 0 ? v->bound : 0; }

// Reads past n bytes as a read into a larger variable would, so that the
// position moves as the script asked.
void SkipBytes(WARPFILE *f, long n) {
    if (n <= 0) return;
    if (!f->file) {
        if (f->pos >= 0 && f->pos < f->size) f->pos += (int32_t)(n < f->size - f->pos ? n : f->size - f->pos);
        return;
    }
    char scratch[4096];
    while (n > 0) {
        const size_t want = n < (long)sizeof scratch ? (size_t)n : sizeof scratch;
        const size_t got = fread(scratch, 1, want, f->file);
        if (got < want) return;
        n -= (long)got;
    }
}

// Reads bytes up to and including a NUL into a buffer of STRZ_BUFFER bytes,
// keeping at most STRZ_BUFFER - 1 characters.
void ReadTextZ(WARPFILE *f, char buffer[STRZ_BUFFER]) {
    int n = 0;
    for (;;) {
        char c;
        if (f->file) {
            int got = fgetc(f->file);
            if (got == EOF) break;
            c = (char)got;
        } else {
            // A position sought before the start reads nothing.
            if (f->pos < 0 || f->pos >= f->size) break;
            c = f->data[f->pos++];
        }
        if (c == 0) break;
        if (n < STRZ_BUFFER - 1) buffer[n++] = c;
    }
    buffer[n] = 0;
}

}  // namespace

WARPFILE *WARPfopen(const char *path, const char *mode) {
    FILE *file = fopen(path, mode);
    if (!file) return nullptr;
    WARPFILE *f = new WARPFILE();
    f->file = file;
    f->data = nullptr;
    f->pos = 0;
    f->size = (int32_t)StreamSize(file);
    return f;
}

WARPFILE *WARPfopenMem(char *data, const char *mode, int size) {
    (void)mode;
    WARPFILE *f = new WARPFILE();
    f->file = nullptr;
    f->data = data;
    f->pos = 0;
    f->size = size;
    return f;
}

int WARPfread(void *dst, int size, int count, WARPFILE *f) {
    if (!f || size <= 0 || count <= 0) return 0;
    const long total = (long)size * count;
    if (f->file) {
        size_t got = fread(dst, 1, (size_t)total, f->file);
        (void)got;
    } else if (f->data && f->pos >= 0 && f->pos < f->size) {
        long n = total < f->size - f->pos ? total : f->size - f->pos;
        memcpy(dst, f->data + f->pos, (size_t)n);
        f->pos += (int32_t)n;
    }
    return total > INT32_MAX ? INT32_MAX : (int)total;
}

int WARPfseek(WARPFILE *f, int pos) {
    if (!f) return -1;
    if (f->file) return fseek(f->file, pos, SEEK_SET);
    f->pos = pos;
    return 0;
}

int WARPfsize(WARPFILE *f) { return f ? f->size : 0; }

void WARPfclose(WARPFILE *f) {
    if (!f) return;
    if (f->file) fclose(f->file);
    delete f;
}

char *readstrz(WARPFILE *f) {
    char buffer[STRZ_BUFFER];
    buffer[0] = 0;
    if (f) ReadTextZ(f, buffer);
    return strdup(buffer);
}

void writestrz(FILE *f, const char *text) {
    if (!f || !text) return;
    fwrite(text, 1, strlen(text) + 1, f);
}

int fsize(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return -1;
    long size = StreamSize(f);
    fclose(f);
    return (int)size;
}

// Built-ins.

int script_file_open(Variable *params) {
    const char *name = params[0].string_value;
    int mode = params[1].int_value;
    std::lock_guard<std::mutex> hold(FileTableLock());
    int slot = 0;
    while (slot < BUILTIN_FILE_SLOTS && fs[slot]) slot++;
    // Sixteen files open at once fill the table; a handle number past the
    // counter's range is never given out.
    if (slot == BUILTIN_FILE_SLOTS || nfs < 0 || nfs == INT32_MAX) return -1;
    char path[PATH_BUFFER];
    WARPFILE *f = nullptr;
    if (mode == FILE_WRITE) {
        if (ScriptPath(name, path)) f = WARPfopen(path, "wb");
    } else if (mode == FILE_READ) {
        char *data = nullptr;
        int size = 0;
        if (InsideFile(name, &data, &size)) f = WARPfopenMem(data, "rb", size);
        else if (ScriptPath(name, path)) f = WARPfopen(path, "rb");
    }
    if (!f) return -1;
    fs[slot] = f;
    fs_handle[slot] = nfs;
    return nfs++;
}

int script_file_exist(Variable *params) {
    char *data = nullptr;
    int size = 0;
    if (InsideFile(params[0].string_value, &data, &size)) return size;
    char path[PATH_BUFFER];
    if (!ScriptPath(params[0].string_value, path)) return -1;
    return fsize(path);
}

int script_file_close(Variable *params) {
    // Files opened after this handle answer to one handle lower, whether or
    // not the handle still held a file; the slot is free for a later open.
    std::lock_guard<std::mutex> hold(FileTableLock());
    const int handle = params[0].int_value;
    if (handle < 0) return 0;
    int k = SlotOf(handle);
    if (k >= 0) {
        WARPfclose(fs[k]);
        fs[k] = nullptr;
        fs_handle[k] = -1;
    }
    for (int slot = 0; slot < BUILTIN_FILE_SLOTS; slot++)
        if (fs[slot] && fs_handle[slot] > handle) fs_handle[slot]--;
    return 0;
}

int script_file_read(Variable *params) {
    std::lock_guard<std::mutex> hold(FileTableLock());
    WARPFILE *f = Slot(params[0].int_value);
    Variable *v = NamedVariable(params[1].string_value);
    if (!f || !v) return 0;
    switch (v->kind) {
    case VAR_INT_ARRAY:
        if (v->int_storage) WARPfread(v->int_storage, 4, ArrayElements(v), f);
        break;
    case VAR_FLOAT_ARRAY:
        if (v->float_storage) WARPfread(v->float_storage, 4, ArrayElements(v), f);
        break;
    case VAR_INT: WARPfread(&v->int_value, 4, 1, f); break;
    case VAR_FLOAT: WARPfread(&v->float_value, 4, 1, f); break;
    case VAR_STRING: {
        // A text longer than the variable's storage is cut to fit it.
        char buffer[STRZ_BUFFER];
        ReadTextZ(f, buffer);
        const long room = TextRoom(v);
        if (room > 0) {
            const size_t n = strnlen(buffer, (size_t)room - 1);
            memcpy(v->string_value, buffer, n);
            v->string_value[n] = 0;
        }
        break;
    }
    case VAR_STRUCT:
        if (v->int_storage && v->size > 0) WARPfread(v->int_storage, 1, v->size, f);
        break;
    default: break;
    }
    return 0;
}

int script_file_write(Variable *params) {
    std::lock_guard<std::mutex> hold(FileTableLock());
    WARPFILE *f = Slot(params[0].int_value);
    Variable *v = NamedVariable(params[1].string_value);
    if (!f || !f->file || !v) return 0;
    switch (v->kind) {
    case VAR_INT_ARRAY:
        if (v->int_storage) fwrite(v->int_storage, 4, (size_t)ArrayElements(v), f->file);
        break;
    case VAR_FLOAT_ARRAY:
        if (v->float_storage) fwrite(v->float_storage, 4, (size_t)ArrayElements(v), f->file);
        break;
    case VAR_INT: fwrite(&v->int_value, 4, 1, f->file); break;
    case VAR_FLOAT: fwrite(&v->float_value, 4, 1, f->file); break;
    case VAR_STRING: writestrz(f->file, v->string_value ? v->string_value : ""); break;
    case VAR_STRUCT:
        if (v->int_storage && v->size > 0) fwrite(v->int_storage, 1, (size_t)v->size, f->file);
        break;
    default: break;
    }
    return 0;
}

int script_file_block_read(Variable *params) {
    std::lock_guard<std::mutex> hold(FileTableLock());
    WARPFILE *f = Slot(params[0].int_value);
    Variable *v = NamedVariable(params[1].string_value);
    // The bytes past the variable's storage are read and dropped.
    if (f && v && v->kind == VAR_STRING && v->string_value && params[2].int_value > 0) {
        const long n = params[2].int_value, room = TextRoom(v);
        WARPfread(v->string_value, 1, (int)(n < room ? n : room), f);
        SkipBytes(f, n - room);
    }
    return 0;
}

int script_file_block_write(Variable *params) {
    std::lock_guard<std::mutex> hold(FileTableLock());
    WARPFILE *f = Slot(params[0].int_value);
    Variable *v = NamedVariable(params[1].string_value);
    // No byte past the variable's storage is written.
    if (f && f->file && v && v->kind == VAR_STRING && v->string_value && params[2].int_value > 0) {
        const long n = params[2].int_value, room = TextRoom(v);
        fwrite(v->string_value, 1, (size_t)(n < room ? n : room), f->file);
    }
    return 0;
}

int script_file_seek(Variable *params) {
    std::lock_guard<std::mutex> hold(FileTableLock());
    WARPFILE *f = Slot(params[0].int_value);
    if (f) WARPfseek(f, params[1].int_value);
    return 0;
}

int script_file_size(Variable *params) {
    std::lock_guard<std::mutex> hold(FileTableLock());
    return WARPfsize(Slot(params[0].int_value));
}

int script_mkdir(Variable *params) {
    char path[PATH_BUFFER];
    if (ScriptPath(params[0].string_value, path)) mkdir(path, 0700);
    return 0;
}

int script_chdir(Variable *params) {
    const char *s = params[0].string_value;
    if (!s || strcmp(s, ".") == 0) return 0;
    if (strcmp(s, "..") == 0) {
        int i = (int)strlen(current_path) - 1;
        while (i >= 0 && current_path[i] != '/' && current_path[i] != '\\') i--;
        current_path[i >= 0 ? i : 0] = 0;
        return 0;
    }
    char path[PATH_BUFFER];
    if (s[0] == '/') snprintf(path, sizeof path, "%s", s);
    else snprintf(path, sizeof path, "%s/%s", current_path, s);
    // A folder text longer than the current folder's room is cut.
    size_t n = strnlen(path, sizeof current_path - 1);
    memcpy(current_path, path, n);
    current_path[n] = 0;
    return 0;
}

int script_getdir(Variable *params) {
    if (params[0].string_value)
        snprintf(params[0].string_value, BUILTIN_TEXT_SIZE, "%s", current_path);
    return 0;
}
