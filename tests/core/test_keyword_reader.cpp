// Keyword description files read through a font-like table.
#include "core/keyword_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct FontDescription {
    char *name = nullptr;
    int32_t size = -1, bold = -1, shadow = -1, shadow_x = -1, shadow_y = -1;
    float color[4] = {-1, -1, -1, -1};
    int32_t list[32];
    ElsMapping map[1] = {};
    // Sub-group destinations, three slots each.
    int32_t up[3] = {-1, -1, -1};
    float sub_color[3][4] = {};
    char *sub_name[3] = {nullptr, nullptr, nullptr};
    int32_t sub_list[3 * 32];

    FontDescription() {
        for (int &v : list) v = 99;
        for (int &v : sub_list) v = 99;
    }
    ~FontDescription() {
        free(name);
        for (char *s : sub_name) free(s);
    }
};

struct Table {
    els rows[32];
    int n = 0;
    void Add(uint8_t type, const char *kw, char **s = nullptr, int32_t *i = nullptr, ElsMapping *m = nullptr,
             float *f = nullptr, int slots = 0) {
        rows[n++] = els{type, kw, s, i, m, f, slots};
    }
};

void Build(Table &t, FontDescription &d) {
    t.Add(ELS_GROUP, "DATA");
    t.Add(ELS_STRING, "NAME", &d.name);
    t.Add(ELS_INT, "SIZE", nullptr, &d.size);
    t.Add(ELS_INT, "BOLD", nullptr, &d.bold);
    t.Add(ELS_INT, "SHADOW", nullptr, &d.shadow);
    t.Add(ELS_INT, "SHADOW_X", nullptr, &d.shadow_x);
    t.Add(ELS_INT, "SHADOW_Y", nullptr, &d.shadow_y);
    t.Add(ELS_FLOAT4, "COLOR", nullptr, nullptr, nullptr, d.color);
    t.Add(ELS_INT_LIST, "FORCE", nullptr, d.list);
    t.Add(ELS_RECT, "BITMAP", nullptr, nullptr, d.map);
    t.Add(ELS_SUBGROUP, "BODY", nullptr, nullptr, nullptr, nullptr, 3);
    t.Add(ELS_INT, "UP", nullptr, d.up);
    t.Add(ELS_FLOAT4, "COLOR", nullptr, nullptr, nullptr, &d.sub_color[0][0]);
    t.Add(ELS_STRING, "NAME", d.sub_name);
    t.Add(ELS_INT_LIST, "DOWN", nullptr, d.sub_list);
    t.Add(ELS_END_SUBGROUP, "");
    t.Add(ELS_END_GROUP, "");
    t.Add(ELS_END, "");
}

std::string WriteTemp(const std::string &text) {
    char path[] = "/tmp/keywordsXXXXXX";
    int fd = mkstemp(path);
    EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    return path;
}

// The text with its lines ended by CR LF, as description files end them.
std::string WithCrLf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void Read(FontDescription &d, const std::string &text) {
    Table t;
    Build(t, d);
    std::string p = WriteTemp(WithCrLf(text));
    ReadScript(t.rows, p.c_str());
    unlink(p.c_str());
}

TEST(KeywordReader, GroupFieldsOfEveryType) {
    FontDescription d;
    Read(d,
         "# a comment line\n"
         "DATA\n"
         "{\n"
         "  NAME = \"Vera Sans\"\n"
         "  SIZE =   12   # pixels\n"
         "  SHADOW_X = 3\n"
         "  COLOR =(1,0.5,0.25,1)\n"
         "  FORCE = 4,5,6\n"
         "  BITMAP =(1,2),(30,40)\n"
         "  BOLD = 1 }\n"
         "  SHADOW_Y = 7\n");
    ASSERT_NE(d.name, nullptr);
    EXPECT_STREQ(d.name, "Vera Sans");
    EXPECT_EQ(d.size, 12);
    EXPECT_EQ(d.shadow_x, 3);
    EXPECT_EQ(d.shadow, -1);  // the longer keyword wins
    EXPECT_FLOAT_EQ(d.color[1], 0.5f);
    EXPECT_EQ(d.list[0], 4);
    EXPECT_EQ(d.list[2], 6);
    EXPECT_EQ(d.list[3], -1);
    EXPECT_FLOAT_EQ(d.map[0].x1, 30.0f);
    EXPECT_EQ(d.map[0].flag, 1);
    EXPECT_EQ(d.bold, 1);       // the value before the closing brace counts
    EXPECT_EQ(d.shadow_y, -1);  // after the group ended
}

TEST(KeywordReader, KeyGivenTwiceKeepsTheLastString) {
    // The caller's own value is replaced, never freed (a literal here); the
    // first copy the reader made is freed (a leak check would fail).
    static char caller_value[] = "caller";
    FontDescription d;
    d.sub_name[1] = caller_value;
    Read(d, "DATA\n{\nNAME = \"first\"\nNAME = \"second\"\nBODY:1\n{\nNAME = \"a\"\nNAME = \"b\"\n}\n}\n");
    ASSERT_NE(d.name, nullptr);
    EXPECT_STREQ(d.name, "second");
    ASSERT_NE(d.sub_name[1], nullptr);
    EXPECT_STREQ(d.sub_name[1], "b");
}

TEST(KeywordReader, ValuesThatDoNotParseLeaveDestinations) {
    FontDescription d;
    Read(d,
         "DATA {\n"
         "{\n"
         "COLOR = (1,1,1,1)\n"
         "SIZE 12\n"
         "FORCE = 8\n"
         "SHADOW = 2 # } closes the group\n"
         "BOLD = 5\n");
    EXPECT_FLOAT_EQ(d.color[0], -1.0f);  // a blank between "=" and "("
    EXPECT_EQ(d.size, -1);                // no "="
    EXPECT_EQ(d.list[0], 99);             // a list without a comma
    EXPECT_EQ(d.shadow, 2);
    EXPECT_EQ(d.bold, -1);
}

// A value read in part stores the numbers the scan read; the rectangle then
// gets its conversion and its flag. One that reads no number stores nothing.
TEST(KeywordReader, ValuesReadInPartStoreWhatWasRead) {
    const struct {
        const char *line;
        float color[4];
        float rect[4];
        int flag;
    } rows[] = {
        {"COLOR=(1,2,3)", {1, 2, 3, -1}, {0, 0, 0, 0}, 0},
        {"COLOR=(0.5)", {0.5f, -1, -1, -1}, {0, 0, 0, 0}, 0},
        {"COLOR=(x,1,1,1)", {-1, -1, -1, -1}, {0, 0, 0, 0}, 0},
        {"BITMAP=(1,2),(3)", {-1, -1, -1, -1}, {1, 2, 3, 0}, 1},
        {"BITMAP=(7", {-1, -1, -1, -1}, {7, 0, 0, 0}, 1},
        {"BITMAP=()", {-1, -1, -1, -1}, {0, 0, 0, 0}, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        FontDescription d;
        Read(d, std::string("DATA\n{\n") + r.line + "\n}\n");
        for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(d.color[k], r.color[k]) << k;
        const float rect[4] = {d.map[0].x0, d.map[0].y0, d.map[0].x1, d.map[0].y1};
        for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(rect[k], r.rect[k]) << k;
        EXPECT_EQ(d.map[0].flag, r.flag);
    }
}

// A file whose lines end with line feeds only is one line: its group has
// no value line after the "{" and stores nothing.
TEST(KeywordReader, LineFeedsOnlyMakeOneLine) {
    FontDescription d;
    Table t;
    Build(t, d);
    std::string p = WriteTemp("DATA\n{\nSIZE = 12\nSHADOW = 2\n}\n");
    ReadScript(t.rows, p.c_str());
    unlink(p.c_str());
    EXPECT_EQ(d.size, -1);
    EXPECT_EQ(d.shadow, -1);
}

TEST(KeywordReader, SubGroupSlots) {
    FontDescription d;
    Read(d,
         "DATA\n{\n"
         "BODY\n{\nUP = 10\nNAME = \"zero\"\n}\n"
         "BODY:2\n{\nUP = 12\nCOLOR=(0,0,1,1)\nDOWN = 1,2\n}\n"
         "BODY:7\n{\nUP = 99\n}\n"
         "BODY:-1\n{\nUP = 98\n}\n"
         "SIZE = 20\n}\n");
    EXPECT_EQ(d.up[0], 10);
    EXPECT_EQ(d.up[1], -1);
    EXPECT_EQ(d.up[2], 12);
    ASSERT_NE(d.sub_name[0], nullptr);
    EXPECT_STREQ(d.sub_name[0], "zero");
    EXPECT_FLOAT_EQ(d.sub_color[2][2], 1.0f);
    EXPECT_EQ(d.sub_list[2 * 32 + 0], 1);
    EXPECT_EQ(d.sub_list[2 * 32 + 2], -1);
    EXPECT_EQ(d.size, 20);  // slots outside the table store nothing, reading goes on
}

TEST(KeywordReader, CommentWordsAndFilesWithoutKeywords) {
    FontDescription d;
    Read(d, "#DATA\n{\nSIZE = 3\n}\nnothing here\n");
    EXPECT_EQ(d.size, -1);
    Read(d, "");
    EXPECT_EQ(d.size, -1);
    Read(d, "DATA\n{\nSIZE = 4\n");  // no closing brace: ends at the end of the file
    EXPECT_EQ(d.size, 4);
    Table t;
    Build(t, d);
    ReadScript(t.rows, "/nonexistent/font.txt");
    EXPECT_EQ(d.size, 4);
}

} // namespace
