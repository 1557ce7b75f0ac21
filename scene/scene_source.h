// The scene byte source: the scene loader reads either from its open file
// or, while the memory cursor MyFILEBuffer (core/datacontainer.h) is set,
// from a scene image in memory, advancing the cursor. MyFILEBufferEnd, when
// set, is the end of that image: no read goes past it.
//
// Every short read (end of file, end of the memory image) sets the sticky
// flag MyFILEError, which stays set until SetWOXTemporaryFile or
// MyFILEClearError clears it: a reader can run a whole block and test once.
#pragma once

#include <cstdio>

extern int MyFILEError;

// Sets the memory cursor to image (null returns reading to files) and clears
// the error flag. The first form trusts the image to hold what is read; the
// second bounds every read by the image's length.
void SetWOXTemporaryFile(char *image);
void SetWOXTemporaryFile(char *image, size_t length);
void MyFILEClearError();

// With the cursor set, copies size x count bytes from memory, advances the
// cursor by them and returns size x count (the bytes copied: fewer, and no
// read past it, when the image's end is known); else reads the file and
// returns what fread returns (the whole items read). A short read sets
// MyFILEError. size or count <= 0 reads nothing and returns 0. Readers that
// take items larger than a byte count in bytes (size 1), which both forms
// give alike.
int Myfread(void *dst, int size, int count, FILE *file);
// Skips n bytes of the source; false (and MyFILEError) when fewer are there.
bool Myfskip(long n, FILE *file);
// Bytes left in the memory image, or in the file from its position; -1 when
// unknown (an unbounded image, or a file that cannot seek).
long long MyfBytesLeft(FILE *file);
// Null while the cursor is set, else fopen.
FILE *Myfopen(const char *path, const char *mode);
// With the cursor set, clears it (ending the memory image); otherwise closes
// the file (null is allowed).
void Myfclose(FILE *file);
// One zero-terminated string from the source into a new 4096-byte buffer
// that the caller frees (malloc). A longer string is cut to 4095 characters
// and the rest of it skipped up to its zero; the end of the source ends it.
char *fgetstrz(FILE *file);

// The part of a path after its last '/' or '\' (the whole path without
// either), copied into temp_trunc_str (TRUNK) or temp_trunc_str2 (TRUNK2),
// 1024 bytes each, cut to 1023 characters; returns that buffer.
extern char temp_trunc_str[1024];
extern char temp_trunc_str2[1024];
char *TRUNK(const char *path);
char *TRUNK2(const char *path);

// The 32 bits of value as '0' and '1', least significant first, in tmp_bin.
extern char tmp_bin[64];
char *binaire(unsigned value);
