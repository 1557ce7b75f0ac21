// Compressed text files read through the text source.
#include "core/inflate_records.h"
#include "script/script_types.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes the bytes to a new file under /tmp and returns its name. mkstemp replaces the X's in path
// itself, so path holds the real name afterwards. The file stays on disk until the caller unlinks
// it.
std::string WriteFile(const std::string &bytes) {
    char path[] = "/tmp/ztextXXXXXX";
    int fd = mkstemp(path);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fd);
    return path;
}

// Builds the 12 bytes that go before packed data: four of magic, then the unpacked size and the
// packed length, each low byte first. A packed length of 500 (0x1F4) becomes F4 01 00 00. The
// magic must have four readable bytes, so callers spell out its closing zero.
std::string Header(const char *magic, uint32_t size, uint32_t packed) {
    std::string h(magic, 4);
    for (int i = 0; i < 4; i++) h += (char)(size >> (8 * i));
    for (int i = 0; i < 4; i++) h += (char)(packed >> (8 * i));
    return h;
}

// Reads from the current position to the end and puts a bar after each GetS, so the result shows
// where lines were split.
std::string Lines(VirtualTextFile &t) {
    std::string all;
    char buf[256];
    while (!t.AtEnd()) {
        // Keeps the previous line from being added again if GetS stores nothing.
        buf[0] = 0;
        t.GetS(buf, sizeof(buf));
        all += buf;
        all += '|';
    }
    return all;
}

TEST(CompressedText, BothFormsReadLikePlainText) {
    const std::string text = "{\nint a;\nvoid OPEN()\n{\n}\n}\n";
    Inflate *z = InflateNormal(text.data(), (unsigned)text.size());
    Inflate *w = InflateWav(text.data(), (unsigned)text.size());
    ASSERT_NE(z, nullptr);
    ASSERT_NE(w, nullptr);
    std::string files[3] = {
        WriteFile(text),
        WriteFile(Header("zzz\0", (uint32_t)text.size(), z->packed) + std::string(z->data, z->packed)),
        WriteFile(Header("zzw\0", (uint32_t)text.size(), w->packed) + std::string(w->data, w->packed)),
    };
    std::string expect;
    for (const std::string &f : files) {
        VirtualTextFile t;
        ASSERT_TRUE(t.Open(f.c_str(), "r")) << f;
        std::string got = Lines(t);
        // The plain file comes first, so its lines become the standard for the two packed ones.
        if (expect.empty()) expect = got;
        EXPECT_EQ(got, expect) << f;
        t.Close();
        unlink(f.c_str());
    }
    // Three empty readings would also agree with each other; this proves that real text came
    // through.
    EXPECT_NE(expect.find("void OPEN()"), std::string::npos);
    FreeInflate(z);
    FreeInflate(w);
}

// A line ends at a carriage return and the line feeds after it; a lone line
// feed ends none. The text's length is the file's (or the unpacked size),
// with a line feed stored just after it.
TEST(CompressedText, LinesEndAtCarriageReturns) {
    const struct {
        const char *what, *magic;
        std::string text, lines;
    } rows[] = {
        {"line feeds only", nullptr, "a\nbb\nccc\n", "a\nbb\nccc\n|"},
        {"CR LF LF", nullptr, std::string("a\r\n\nb"), "a|b|"},
        {"CR LF", nullptr, "a\r\nb\r\n", "a|b|"},
        {"zzz, line feeds only", "zzz\0", "x\ny\n", "x\ny\n|"},
        {"zzw, CR LF", "zzw\0", "x\r\ny\r\n", "x|y|"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::string bytes = r.text;
        Inflate *z = nullptr;
        if (r.magic) {
            // The third letter of the magic picks the packer: "zzz" takes InflateNormal, "zzw"
            // InflateWav.
            z = r.magic[2] == 'z' ? InflateNormal(r.text.data(), (unsigned)r.text.size())
                                  : InflateWav(r.text.data(), (unsigned)r.text.size());
            ASSERT_NE(z, nullptr);
            bytes = Header(r.magic, (uint32_t)r.text.size(), z->packed) + std::string(z->data, z->packed);
            // The packed bytes were copied into the string above, so the record can go before the
            // file is written.
            FreeInflate(z);
        }
        const std::string f = WriteFile(bytes);
        VirtualTextFile t;
        ASSERT_TRUE(t.Open(f.c_str(), "r"));
        EXPECT_EQ(t.length, (int32_t)r.text.size());
        if (!r.magic || r.magic[2] == 'z') {
            EXPECT_EQ(t.text[t.length], 10);
        }
        EXPECT_EQ(Lines(t), r.lines);
        t.Close();
        unlink(f.c_str());
    }
}

TEST(CompressedText, HeaderThatLiesIsRefused) {
    // A packed length beyond the file, and an unpacked size the packed bytes
    // cannot hold.
    std::string bad[2] = {WriteFile(Header("zzz\0", 10, 500) + "abc"),
                          WriteFile(Header("zzz\0", 0x3000000, 2) + "ab")};
    // The first header promises 500 packed bytes where three follow; the second claims 50,331,648
    // unpacked bytes from two.
    for (const std::string &f : bad) {
        VirtualTextFile t;
        EXPECT_FALSE(t.Open(f.c_str(), "r"));
        unlink(f.c_str());
    }
}

} // namespace
