// The forms file: every outline group of Formes and the first 1,024 bytes
// of the editor's image file name, as a raw little-endian dump (int32 and
// float32, no padding, no magic):
//   0      1,024 bytes of str_image_filename, as they are
//   1,024  int32 G, the group count, then G groups:
//            int32 M, the outline count, then M outlines:
//              int32 tag, int32 nb, int32 reserved, float offset x,
//              float offset y, int32 reserved (again, the one kept),
//              nb points (x, y), nb lengths.
// A file without groups is 1,028 bytes; an outline takes 24 + 12 nb.
//
// Reading appends the file's groups to Formes (restoring twice doubles
// them) and leaves the selection alone. Every count is bounded by the
// bytes left: a short file, a negative count or an nb outside 0 .. 4,096
// refuse the whole file, with Formes and the image file name left as they
// were; any file the backup writes reads back. Bytes after the last group
// are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum {
    FORMS_FILE_NAME_BYTES = 1024,
    FORMS_IMAGE_NAME_SIZE = 4096,
};

// The editor's image file name (a NUL-terminated text; all zero at start).
extern char str_image_filename[FORMS_IMAGE_NAME_SIZE];

// The file's bytes for the current Formes and name.
std::vector<uint8_t> FormsFileBytes();
// Reads a file's bytes: true when they were taken (groups appended, name
// replaced), false when they were refused (nothing changed).
bool FormsReadBytes(const uint8_t *data, size_t size);
// Writes the file at path ("wb", replacing an older one); false when it
// cannot be written.
bool FormsBackupTo(const char *path);
// Reads the file at path; false when it is missing or refused.
bool FormsRestoreFrom(const char *path);
