// Script data files and folders: files opened relative to the script's
// current folder, read first from the files carried inside the scene, and
// the file-or-memory reader record behind them.
#pragma once

#include <cstdint>
#include <cstdio>

// One open file: a disk stream, or the bytes of an inside file of the scene
// (not owned) with a read position.
struct WARPFILE {
    FILE *file;
    char *data;
    int32_t pos;
    int32_t size;
};

enum { BUILTIN_FILE_SLOTS = 16 };

// The script's open files. nfs counts the files opened so far and is the
// handle the next open gives out (0, 1, 2, ...); the file goes to a free slot
// and fs_handle[slot] records its handle. Closing handle k moves every file
// opened after it one handle down (scripts written for the player count on
// it), and the freed slot takes a later open, so the table fills only with
// 16 files open at once. The built-ins reach the table under one lock, from
// the main thread and from script threads alike.
extern WARPFILE *fs[BUILTIN_FILE_SLOTS];
extern int32_t fs_handle[BUILTIN_FILE_SLOTS];
extern int32_t nfs;

WARPFILE *WARPfopen(const char *path, const char *mode);
WARPFILE *WARPfopenMem(char *data, const char *mode, int size);
// Reads size x count bytes; returns size x count whatever was read. A
// memory file gives only the bytes it holds past its position.
int WARPfread(void *dst, int size, int count, WARPFILE *f);
int WARPfseek(WARPFILE *f, int pos);
int WARPfsize(WARPFILE *f);
void WARPfclose(WARPFILE *f);
// Reads a text up to and including its NUL (at most 511 characters are
// kept); returns a malloc'ed copy the caller frees.
char *readstrz(WARPFILE *f);
void writestrz(FILE *f, const char *text);
// Size of a disk file, or -1 when it cannot be opened.
int fsize(const char *path);

// Finds an inside file of the scene in use by its name without folders:
// sets its bytes and size and returns true. It looks in the scene in use;
// a test may put a table of its own in its place.
extern bool (*BuiltinInsideFile)(const char *name, char **data, int *size);
