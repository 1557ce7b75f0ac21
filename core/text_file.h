// VirtualTextFile: the line and word source of the text readers (scripts and
// keyword files), over a file read whole into memory (plain or compressed)
// or over a string.
#pragma once

#include <cstdint>
#include <cstdio>

struct VirtualTextFile {
    int32_t mode;  // 1 file, 2 memory
    FILE *file;
    char *text;
    int32_t position;
    int32_t length;
    int32_t mark_position;
    int32_t statement_position;
    int64_t source_length;
    int32_t line;
    int32_t mark_line;
    int32_t statement_line;

    VirtualTextFile();
    // Reads a plain or compressed text file into memory; false when it
    // cannot be read.
    bool Open(const char *path, const char *mode);
    void OpenString(const char *source);
    void GetS(char *buffer, int size);
    // The next blank-delimited word into a buffer of SCAN_WORD_MAX bytes
    // (longer words are cut).
    enum { SCAN_WORD_MAX = 1024 };
    int Scan(const char *format, char *word);
    void Replace(const char *word, const char *replacement);
    bool Match(int at, const char *word);
    bool AtEnd() const;
    // Frees the text (memory) or closes the stream (file).
    void Close();
};
