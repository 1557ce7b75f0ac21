// VirtualTextFile: the line and word source of the text readers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/inflate_records.h"
#include "core/text_file.h"

VirtualTextFile::VirtualTextFile()
    : mode(2), file(nullptr), text(nullptr), position(0), length(0), mark_position(0),
      statement_position(0), source_length(0), line(0), mark_line(0), statement_line(0) {}

// Unpacks a compressed text file: "zzz\0" (raw deflate stream) or "zzw\0"
// (compressed-data record of filter type 1), then the unpacked size and the
// packed length. Returns a malloc'd text and its size, or null when the file
// is not compressed or does not hold what its header says.
static char *UnpackCompressedText(const char *raw, size_t n, size_t *size) {
    if (n < 12 || raw[1] != 'z' || raw[0] != 'z' || raw[3] != 0) return nullptr;
    if (raw[2] != 'z' && raw[2] != 'w') return nullptr;
    uint32_t unpacked = (uint8_t)raw[4] | (uint8_t)raw[5] << 8 | (uint8_t)raw[6] << 16 | (uint32_t)(uint8_t)raw[7] << 24;
    uint32_t packed = (uint8_t)raw[8] | (uint8_t)raw[9] << 8 | (uint8_t)raw[10] << 16 | (uint32_t)(uint8_t)raw[11] << 24;
    if (packed > n - 12 || unpacked > 0x3ffffff0u || unpacked > DeflateExpansionBound(packed)) return nullptr;
    char *text = nullptr;
    if (raw[2] == 'z') {
        text = (char *)calloc((size_t)unpacked + 1, 1);
        if (!text) return nullptr;
        TheClassForCompatibility.expectedSize = unpacked;
        TheClassForCompatibility.DEFLATE_block(raw + 12, packed, text, 0);
    } else {
        Inflate record = {1, (int)packed, (int)unpacked, (char *)raw + 12};
        text = DeflateDatas(&record);
        if (!text) return nullptr;
    }
    *size = unpacked;
    return text;
}

bool VirtualTextFile::Open(const char *path, const char *) {
    line = 0;
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (n < 0) n = 0;
    if (n > 0x3ffffff0L) {
        fclose(f);
        return false;
    }
    char *raw = (char *)malloc(n + 1);
    size_t got = fread(raw, 1, n, f);
    fclose(f);
    size_t unpacked_size = 0;
    if (char *unpacked = UnpackCompressedText(raw, got, &unpacked_size)) {
        free(raw);
        raw = unpacked;
        got = unpacked_size;
    } else if (got >= 4 && raw[0] == 'z' && raw[1] == 'z' && (raw[2] == 'z' || raw[2] == 'w') && raw[3] == 0) {
        // A compressed file that does not hold what its header says.
        free(raw);
        return false;
    }
    // The text as it stands: a line ends at a carriage return, a lone line
    // feed ends none.
    free(text);
    text = (char *)malloc(got + 2);
    memcpy(text, raw, got);
    size_t m = got;
    free(raw);
    mode = 2;
    length = (int32_t)m;
    text[length] = 10;
    text[length + 1] = 0;
    position = mark_position = 0;
    return true;
}

void VirtualTextFile::OpenString(const char *source) {
    size_t n = strlen(source);
    free(text);
    mode = 2;
    text = (char *)malloc(2 * n + 3);
    size_t m = 0;
    for (size_t i = 0; i < n; i++) {
        char c = source[i];
        if (c == '$') text[m++] = '"';
        else if (c == 10) {
            text[m++] = 13;
            text[m++] = 10;
        } else
            text[m++] = c;
    }
    text[m] = 0;
    length = (int32_t)m + 1;
    text[m + 1] = 10;
    text[m + 2] = 0;
    position = mark_position = line = 0;
    source_length = (int64_t)n;
}

void VirtualTextFile::GetS(char *buffer, int size) {
    if (mode == 1) {
        if (file && fgets(buffer, size, file)) {
            int n = (int)strlen(buffer);
            while (n > 0 && (buffer[n - 1] == 13 || buffer[n - 1] == 10)) buffer[--n] = 0;
        }
        line++;
        return;
    }
    if (position < length) {
        int end = position;
        while (end < length && text[end] != 13) end++;
        int n = end - position;
        if (n > size - 1) n = size - 1;
        memcpy(buffer, text + position, n);
        buffer[n] = 0;
        // A zero byte inside the line ends it for the reader.
        position = end < length ? end + 1 : length;
        while (position < length && text[position] == 10) position++;
    }
    line++;
}

int VirtualTextFile::Scan(const char *format, char *word) {
    if (mode == 1) return file ? fscanf(file, format, word) : -1;
    if (position >= length) return 0;
    while (position < length && (text[position] == 9 || text[position] == 10 || text[position] == 13 ||
                                 text[position] == ' ')) {
        if (text[position] == 13) line++;
        position++;
    }
    int start = position;
    while (position < length && text[position] != 9 && text[position] != 10 && text[position] != 13 &&
           text[position] != ' ')
        position++;
    // The whole word is consumed; what the buffer holds is cut to it.
    int n = position - start;
    if (n > SCAN_WORD_MAX - 1) n = SCAN_WORD_MAX - 1;
    memcpy(word, text + start, n);
    word[n] = 0;
    return 1;
}

static bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A word stands at `at` when the run of letters and digits starting there is
// no longer than the word and begins with it. What comes before `at` is not
// looked at, so "#define N 4" also replaces the N that ends XN.
bool VirtualTextFile::Match(int at, const char *word) {
    int w = (int)strlen(word);
    if (w == 0 || at + w >= length) return false;
    int run = 0;
    while (at + run < length && IsLetterOrDigit(text[at + run])) {
        if (++run > w) return false;
    }
    return memcmp(text + at, word, w) == 0;
}

void VirtualTextFile::Replace(const char *word, const char *replacement) {
    if (mode != 2 || position >= length) return;
    int w = (int)strlen(word);
    int r = (int)strlen(replacement);
    if (w == 0) return;
    int64_t size = position;
    bool quote = false;
    for (int i = position; i < length;) {
        if (text[i] == '"') quote = !quote;
        if (!quote && Match(i, word)) {
            size += r;
            i += w;
        } else {
            size++;
            i++;
        }
    }
    if (size > 0x7ffffff0) return;
    char *out = (char *)malloc(size + 2);
    memcpy(out, text, position);
    int64_t o = position;
    quote = false;
    for (int i = position; i < length;) {
        if (text[i] == '"') quote = !quote;
        if (!quote && Match(i, word)) {
            memcpy(out + o, replacement, r);
            o += r;
            i += w;
        } else
            out[o++] = text[i++];
    }
    out[o] = 10;
    out[o + 1] = 0;
    free(text);
    text = out;
    length = (int32_t)o;
}

bool VirtualTextFile::AtEnd() const {
    if (mode == 1) return !file || feof(file);
    return position >= length;
}

void VirtualTextFile::Close() {
    if (mode == 1 && file) fclose(file);
    if (mode == 2) free(text);
    file = nullptr;
    text = nullptr;
    length = position = 0;
}
