// The project-folder renamer on a temporary tree.
#include "core/project_rename.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A missing file gives an empty string and no error, so a match with non-empty text also shows
// that the file exists.
std::string Read(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void Write(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// lstat looks at a link itself, so a symbolic link counts as existing whatever it points to.
bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Each test gets a fresh folder with two siblings: tree, which the renamer works on, and outside,
// which it must leave alone.
class Renamer : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char tmpl[] = "/tmp/renamerXXXXXX";
        root = mkdtemp(tmpl);
        ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
        tree = root + "/tree";
        outside = root + "/outside";
        mkdir(tree.c_str(), 0755);
        mkdir(outside.c_str(), 0755);
    }
    void TearDown() override {
        // Run leaves the process inside tree, so it steps out before the folder is deleted.
        ASSERT_EQ(chdir(saved), 0);
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    int Run(const char *name, const char *company) {
        // The renamer takes no path and works on the current folder. EXPECT is used because the
        // ASSERT macros need a function that returns void.
        EXPECT_EQ(chdir(tree.c_str()), 0);
        int r = function_renameapkproject(name, company);
        char now[PATH_MAX];
        EXPECT_NE(getcwd(now, sizeof(now)), nullptr);
        // getcwd returns a resolved path, so this comparison needs a /tmp that is not itself a
        // symbolic link.
        EXPECT_EQ(std::string(now), tree);  // the working folder is restored
        return r;
    }
    std::string root, tree, outside;
    char saved[PATH_MAX];
};

TEST_F(Renamer, ReplacesWordsInContentsNamesAndBuildFolders) {
    Write(tree + "/readme.txt", "xWOXPlayerBuildyCompanyz");
    Write(tree + "/WOXPlayerBuild.plist", "<name>WOXPlayerBuild</name>");
    Write(tree + "/Company-info.txt", "by Company");
    mkdir((tree + "/WOXPlayerBuild").c_str(), 0755);
    Write(tree + "/WOXPlayerBuild/main.c", "int WOXPlayerBuildMain;");
    mkdir((tree + "/WOXPlayerBuildData").c_str(), 0755);
    Write(tree + "/WOXPlayerBuildData/a.txt", "Company");
    mkdir((tree + "/WOXPlayerBuildData/deeper").c_str(), 0755);
    Write(tree + "/WOXPlayerBuildData/deeper/b.txt", "CompanyCompany");

    EXPECT_EQ(Run("Game", "Studio"), 1);
    EXPECT_EQ(Read(tree + "/readme.txt"), "xGameyStudioz");
    EXPECT_FALSE(Exists(tree + "/WOXPlayerBuild.plist"));
    EXPECT_EQ(Read(tree + "/Game.plist"), "<name>Game</name>");
    EXPECT_EQ(Read(tree + "/Studio-info.txt"), "by Studio");
    EXPECT_FALSE(Exists(tree + "/WOXPlayerBuild"));
    EXPECT_EQ(Read(tree + "/Game/main.c"), "int GameMain;");
    // Only a folder named exactly WOXPlayerBuild is renamed. This one merely begins with the word
    // and keeps its name, while the files below it are still rewritten.
    EXPECT_EQ(Read(tree + "/WOXPlayerBuildData/a.txt"), "Studio");
    EXPECT_EQ(Read(tree + "/WOXPlayerBuildData/deeper/b.txt"), "StudioStudio");
}

TEST_F(Renamer, NeverFollowsLinksOutOfTheTree) {
    Write(outside + "/secret.txt", "Company secret");
    mkdir((outside + "/dir").c_str(), 0755);
    Write(outside + "/dir/inner.txt", "WOXPlayerBuild");
    ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (tree + "/link.txt").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/dir").c_str(), (tree + "/linkdir").c_str()), 0);
    // This link bears the very name that a real folder would lose, so it tests renaming as well as
    // descending.
    ASSERT_EQ(symlink((outside + "/dir").c_str(), (tree + "/WOXPlayerBuild").c_str()), 0);
    Write(tree + "/plain.txt", "Company");

    EXPECT_EQ(Run("Game", "Studio"), 1);
    EXPECT_EQ(Read(outside + "/secret.txt"), "Company secret");
    EXPECT_EQ(Read(outside + "/dir/inner.txt"), "WOXPlayerBuild");
    EXPECT_TRUE(Exists(tree + "/link.txt"));
    EXPECT_TRUE(Exists(tree + "/WOXPlayerBuild"));
    EXPECT_EQ(Read(tree + "/plain.txt"), "Studio");
}

// The walk goes down every folder however deep; only a name the listing
// cannot hold stops it before anything is changed.
TEST_F(Renamer, WalksEveryDepthAndRefusesNamesTheListingCannotHold) {
    Write(tree + "/top.txt", "Company");
    std::string deep = tree;
    for (int i = 0; i < 70; i++) {
        deep += "/d";
        mkdir(deep.c_str(), 0755);
    }
    Write(deep + "/bottom.txt", "WOXPlayerBuild");
    EXPECT_EQ(Run("Game", "Studio"), 1);
    EXPECT_EQ(Read(tree + "/top.txt"), "Studio");
    EXPECT_EQ(Read(deep + "/bottom.txt"), "Game");

    // The deep branch goes first, so that the long name alone can cause the refusal.
    std::string cmd = "rm -rf '" + tree + "/d'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    Write(tree + "/top.txt", "Company");
    Write(tree + "/" + std::string(130, 'n'), "Company");
    EXPECT_EQ(Run("Game", "Studio"), 0);
    EXPECT_EQ(Read(tree + "/top.txt"), "Company");
}

TEST_F(Renamer, CopyFilePathCopiesEveryByte) {
    // The explicit length keeps the bytes after the embedded NUL. The loop then runs through all
    // 256 byte values, since 7 is odd.
    std::string bytes("a\0b\xff\r\n", 6);
    for (int i = 0; i < 5000; i++) bytes += (char)(i * 7);
    const std::string from = tree + "/from.bin", to = tree + "/to.bin";
    Write(from, bytes);
    EXPECT_EQ(CopyFilePath(to.c_str(), from.c_str()), 1);
    EXPECT_EQ(Read(to), bytes);
    EXPECT_EQ(CopyFilePath((tree + "/other.bin").c_str(), (tree + "/missing.bin").c_str()), 0);
    // A failed copy must not leave an empty target behind.
    EXPECT_FALSE(Exists(tree + "/other.bin"));
}

TEST(RenamerWords, MatchAndFullmatch) {
    // __match finds the word only at the start of the text, while fullmatch finds it anywhere. An
    // empty word is found in any text but an empty one.
    EXPECT_EQ(__match("WOX", "WOXPlayer"), 1);
    EXPECT_EQ(__match("WOX", "aWOX"), 0);
    EXPECT_NE(fullmatch("Comp", "MyCompany"), 0);
    EXPECT_NE(fullmatch("", "x"), 0);
    EXPECT_EQ(fullmatch("", ""), 0);
    EXPECT_EQ(fullmatch("zz", "abc"), 0);
}

} // namespace
