// scriptrun as a program: the libraries it needs at start, and the window
// and sound libraries it loads only when a script first calls into them.
#include <AL/al.h>
#include <AL/alc.h>
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <string>
#include <utility>
#include <vector>

#include "core/image.h"
#include "core/png.h"
#include "tools/module_writer.h"

namespace {

const std::string kTool = std::string(ENGINE_BINARY_DIR) + "/tools/scriptrun";

// The needed list (DT_NEEDED) of a 64-bit ELF program, read from its
// dynamic section; empty when the file cannot be read as one.
std::vector<std::string> NeededLibraries(const std::string &path) {
    std::vector<std::string> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    std::vector<char> bytes;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    if (bytes.size() < sizeof(Elf64_Ehdr) || memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return out;
    const Elf64_Ehdr *eh = (const Elf64_Ehdr *)bytes.data();
    const auto inside = [&](uint64_t off, uint64_t size) { return off <= bytes.size() && size <= bytes.size() - off; };
    if (!inside(eh->e_shoff, (uint64_t)eh->e_shnum * sizeof(Elf64_Shdr))) return out;
    const Elf64_Shdr *sh = (const Elf64_Shdr *)(bytes.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; i++) {
        if (sh[i].sh_type != SHT_DYNAMIC || sh[i].sh_link >= eh->e_shnum) continue;
        const Elf64_Shdr &strtab = sh[sh[i].sh_link];
        if (!inside(sh[i].sh_offset, sh[i].sh_size) || !inside(strtab.sh_offset, strtab.sh_size)) return out;
        const Elf64_Dyn *d = (const Elf64_Dyn *)(bytes.data() + sh[i].sh_offset);
        for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Dyn) && d[k].d_tag != DT_NULL; k++)
            if (d[k].d_tag == DT_NEEDED && d[k].d_un.d_val < strtab.sh_size)
                out.push_back(bytes.data() + strtab.sh_offset + d[k].d_un.d_val);
    }
    return out;
}

// Runs scriptrun with `options` on a script of globals (and functions)
// and OPEN's statements; the printed lines, the exit status and, when
// `errors` is given, what it wrote to its error output.
// With `files`, the run takes place in the script's folder, which holds
// them.
typedef std::vector<std::pair<std::string, std::vector<uint8_t>>> Files;
std::string RunTool(const std::string &globals, const std::string &open, int *status, const std::string &options = "",
                    std::string *errors = nullptr, const Files &files = {}) {
    char dir[] = "/tmp/scripttoolXXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/s.txt", error_path = std::string(dir) + "/errors.txt";
    FILE *f = fopen(path.c_str(), "w");
    fprintf(f, "{\n%s\nvoid OPEN()\n{\n%s\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n", globals.c_str(),
            open.c_str());
    fclose(f);
    for (const auto &file : files) {
        FILE *out = fopen((std::string(dir) + "/" + file.first).c_str(), "wb");
        EXPECT_NE(out, nullptr) << file.first;
        if (!out) continue;
        fwrite(file.second.data(), 1, file.second.size(), out);
        fclose(out);
    }
    const std::string in = files.empty() ? std::string() : "cd " + std::string(dir) + " && ";
    FILE *p = popen((in + kTool + " " + options + " " + path + " 2>" + error_path).c_str(), "r");
    std::string out;
    char line[4096];
    while (p && fgets(line, sizeof line, p)) out += line;
    *status = p ? pclose(p) : -1;
    if (errors) {
        errors->clear();
        if (FILE *e = fopen(error_path.c_str(), "r")) {
            while (fgets(line, sizeof line, e)) *errors += line;
            fclose(e);
        }
    }
    remove(path.c_str());
    remove(error_path.c_str());
    for (const auto &file : files) remove((std::string(dir) + "/" + file.first).c_str());
    rmdir(dir);
    return out;
}

TEST(ScriptRunTool, StartsWithoutWindowAndSoundLibrariesAndLoadsThemOnFirstCall) {
    const std::vector<std::string> needed = NeededLibraries(kTool);
    ASSERT_FALSE(needed.empty()) << kTool;
    bool libc = false;
    for (const std::string &name : needed) {
        libc = libc || name.rfind("libc.so", 0) == 0;
        // Loaded on the first call into them (the C++ runtime is linked in,
        // except in the sanitizer builds).
        for (const char *late : {"libSDL2", "libopenal", "libGLU", "libfreetype", "libvorbis", "libz.", "libgif",
                                 "libopenjp2", "libepoxy", "libX11"})
            EXPECT_NE(name.rfind(late, 0), 0u) << name;
    }
    EXPECT_TRUE(libc);

    // The sound built-ins open OpenAL's device and context (the tests' null
    // driver) and close them again through the stubs, which load the
    // library on the first of those calls.
    int status = 0;
    const std::string out = RunTool("int s;\nint k;\nint again;", "s = initSound();\nk = killSound();\nagain = initSound();\nkillSound();", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "s = 1\nk = 0\nagain = 1\n");
}

// Int literals of the whole range given to ints: the interpreter stores the
// value's float truncated (16777217 becomes 16777216, 2147483647 is out of
// the int range as a float and becomes -2147483648); generated code moves
// an int literal or cell into an int as it is.
TEST(ScriptRunTool, IntLiteralsReachTheGlobalsThroughEachFormsStore) {
    const std::string globals = "int a;\nint b;\nint c;\nint d;\nint e;\nint t[3];\n";
    const std::string open = "a = 16777217;\nb = 123456789;\nc = 2147483647;\nd = -2147483648;\n"
                             "t[1] = -16777219;\ne = t[1];";
    const struct {
        const char *options, *out;
    } runs[] = {
        {"--interpret",
         "a = 16777216\nb = 123456792\nc = -2147483648\nd = -2147483648\ne = -16777220\nt[3] = {0, -16777220, 0}\n"},
        {"", "a = 16777217\nb = 123456789\nc = 2147483647\nd = -2147483648\ne = -16777219\nt[3] = {0, -16777219, 0}\n"},
    };
    for (const auto &run : runs) {
        int status = 0;
        std::string errors;
        const std::string out = RunTool(globals, open, &status, run.options, &errors);
        EXPECT_EQ(status, 0) << run.options << errors;
        EXPECT_EQ(out, run.out) << run.options;
    }
}

// Each diagnostic names the file and its line as numbered in the file, in
// both modes; every global is printed, vectors, matrices and arrays too
// (arrays by their first eight elements).
TEST(ScriptRunTool, DiagnosticsNameTheFileLineAndEveryGlobalIsPrinted) {
    // Line 1 is "{", the globals are lines 2 to 5, OPEN's statements start
    // on line 8: the unknown call stands on lines 11 and 13.
    const std::string globals = "vector v;\nfloat arr[3];\nmatrix m;\nint ia[10];";
    const std::string open = "v.y = 2;\narr[2] = 1.5;\nia[9] = 4;\nnosuchcall(1);\nv.x = 0;\nnosuchcall(1);";
    for (const char *mode : {"", "--interpret"}) {
        SCOPED_TRACE(mode);
        int status = 0;
        std::string errors;
        const std::string out = RunTool(globals, open, &status, mode, &errors);
        EXPECT_NE(status, 0);
        EXPECT_NE(errors.find("/s.txt:11: In line "), std::string::npos) << errors;
        EXPECT_NE(errors.find("/s.txt:13: In line "), std::string::npos) << "the same text again: " << errors;
        EXPECT_NE(errors.find("\"nosuchcall(1);\""), std::string::npos) << errors;
        EXPECT_NE(out.find("v = (0, 2, 0)\n"), std::string::npos) << out;
        EXPECT_NE(out.find("arr[3] = {0, 0, 1.5}\n"), std::string::npos) << out;
        EXPECT_NE(out.find("m = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}\n"), std::string::npos) << out;
        EXPECT_NE(out.find("ia[10] = {0, 0, 0, 0, 0, 0, 0, 0, ...}\n"), std::string::npos) << out;
    }
}

// A declaration the reader cannot hold as written is refused with its
// diagnostic, and the run reports the failure.
TEST(ScriptRunTool, DeclarationsTooLargeToHoldAreRefused) {
    struct Case {
        const char *declaration, *message;
    } cases[] = {
        {"int a[0][2000][2000];", "error defining array..."},
        {"int a[4294967297];", "array too large..."},
    };
    for (const Case &c : cases) {
        int status = 0;
        std::string errors;
        const std::string out = RunTool(std::string(c.declaration) + "\nint b;", "b = 1;", &status, "", &errors);
        EXPECT_NE(status, 0) << c.declaration;
        EXPECT_NE(errors.find(std::string("\"") + c.declaration + "\" -> [" + c.message + "]"), std::string::npos)
            << c.declaration << ": " << errors;
        EXPECT_EQ(out.find("a = "), std::string::npos) << out;
    }
}

// Script threads run as in the player: "createThread" gets a slot and the
// thread's work is seen after "threadJoin"; a thread that never ends holds
// the run no longer than its bounded wait.
TEST(ScriptRunTool, CreateThreadRunsTheFunctionBesideTheScript) {
    int status = 0;
    std::string errors;
    std::string out = RunTool("int slot;\nint joined;\nint n;\nint count;\n"
                              "void work()\n{\n  int i;\n  for (i = 0; i < 1000; i++) n = n + 1;\n}\n",
                              "slot = createThread(\"work\");\njoined = threadJoin(slot);\ncount = nbThreads();",
                              &status, "", &errors);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_NE(out.find("slot = 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("joined = 0\nn = 1000\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("count = -1"), std::string::npos) << out;

    const auto start = std::chrono::steady_clock::now();
    out = RunTool("int slot;\nvoid spin()\n{\n  int i;\n  i = 0;\n  while (i < 1)\n  {\n    i = 0;\n  }\n}\n",
                  "slot = createThread(\"spin\");", &status, "", &errors);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(status, 0);
    EXPECT_NE(errors.find("a script thread still runs"), std::string::npos) << errors;
    EXPECT_LT(seconds, 20.0);
}

// This program calls SDL2, OpenGL and OpenAL through the same stubs (linked
// in, as in scriptrun): the first call of each function below goes through
// its resolver, which must hand over every argument register untouched
// (pointers in the second and third places, floats, stack arguments) and the
// result.
TEST(ScriptRunTool, LateLoadingStubsPassArgumentsAndResults) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // A load of the GL library of our own keeps it (and the driver) loaded
    // after the window goes, so that the leak checker still names the
    // driver's own allocations at exit.
    ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
    // The context attributes are process-wide: a window opened earlier in
    // the process leaves its version 4.5 and compatibility profile, and 2.5
    // is no version. Ask for OpenGL 2.0 in full.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_Window *window = SDL_CreateWindow("stubs", 0, 0, 123, 45, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    EXPECT_EQ(w, 123);
    EXPECT_EQ(h, 45);
    // OpenGL through libepoxy's pointers, defined by the stubs: four floats,
    // seven arguments (the last on the stack) and a result read back.
    EXPECT_GE(epoxy_gl_version(), 20);
    glViewport(3, 4, 100, 40);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[3], 40);
    glClearColor(0.25f, 0.5f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int pass = 0; pass < 2; pass++) {  // the resolving call, then the direct one
        unsigned char pixel[4] = {};
        glReadPixels(10, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_NEAR(pixel[0], 64, 1) << pass;
        EXPECT_NEAR(pixel[1], 128, 1) << pass;
        EXPECT_EQ(pixel[2], 255) << pass;
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);

    ALCdevice *device = alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr);
    ALCcontext *sound = alcCreateContext(device, nullptr);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(alcMakeContextCurrent(sound), ALC_TRUE);
    ALuint source = 0;
    alGenSources(1, &source);
    ASSERT_NE(source, 0u);
    alSourcef(source, AL_GAIN, 0.25f);
    const ALfloat position[3] = {1.5f, -2.0f, 3.25f};
    alSourcefv(source, AL_POSITION, position);
    alSource3f(source, AL_VELOCITY, 4.0f, 5.5f, -6.0f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    ALfloat gain = 0, p[3] = {}, v[3] = {};
    alGetSourcef(source, AL_GAIN, &gain);
    alGetSourcefv(source, AL_POSITION, p);
    alGetSourcefv(source, AL_VELOCITY, v);
    EXPECT_EQ(gain, 0.25f);
    EXPECT_EQ(p[0], 1.5f);
    EXPECT_EQ(p[2], 3.25f);
    EXPECT_EQ(v[1], 5.5f);
    EXPECT_EQ(v[2], -6.0f);
    alDeleteSources(1, &source);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(sound);
    alcCloseDevice(device);
}

}  // namespace

namespace {

// The bytes of a 3 x 2 RGB PNG as the engine writes it.
std::vector<uint8_t> SmallPng() {
    char dir[] = "/tmp/scripttoolpngXXXXXX";
    std::vector<uint8_t> bytes;
    if (!mkdtemp(dir)) return bytes;
    const std::string path = std::string(dir) + "/a.png";
    unsigned char pixels[3 * 2 * 4] = {};
    IMAGE_DATAS img = {pixels, 3, 2, 0, 0};
    if (SAVE_PNG(path.c_str(), &img, 0)) {
        if (FILE *f = fopen(path.c_str(), "rb")) {
            int c;
            while ((c = fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
            fclose(f);
        }
    }
    remove(path.c_str());
    rmdir(dir);
    return bytes;
}

}  // namespace

// Files a script reads, through a whole run: the notes of a MOD read before
// any sound device opens (period 856 is note 37), a tracker the script
// leaves playing when it ends (stopped as the player stops it, not left to
// abort the run), and an image slot after a PNG its reader refuses (empty,
// not the size of the image it held).
TEST(ScriptRunTool, FilesAScriptReadsGiveWhatTheyHold) {
    const std::vector<uint8_t> mod = modwrite::WriteMOD(modwrite::Example(4)), png = SmallPng();
    ASSERT_GT(png.size(), 33u);
    // The same file said to hold 16-bit samples, which the reader does not
    // read.
    std::vector<uint8_t> wide = png;
    wide[24] = 16;
    struct Case {
        const char *what, *globals, *open, *out;
        Files files;
    };
    const Case cases[] = {
        {"MOD notes without a sound device", "int note;\nint period;",
         "loadMusic(0,\"a.mod\");\nnote = getMusicNoteAt(0,0,0);\nperiod = getMusicNotePeriodAt(0,0,0);",
         "note = 37\nperiod = 856\n", {{"a.mod", mod}}},
        {"tracker left playing", "int note;",
         "loadMusic(0,\"a.mod\");\ninitMusicPlayer();\nplayMusic(0);\nnote = getMusicNoteAt(1,0,0);",
         "note = 38\n", {{"a.mod", mod}}},
        {"refused PNG after an image", "int w;\nint h;\nint w2;\nint h2;",
         "loadImage(1,\"a.png\");\nw = valueImageW(1);\nh = valueImageH(1);\nloadImage(1,\"wide.png\");\n"
         "w2 = valueImageW(1);\nh2 = valueImageH(1);",
         "w = 3\nh = 2\nw2 = 3\nh2 = 2\n", {{"a.png", png}, {"wide.png", wide}}},
    };
    for (const Case &c : cases) {
        int status = 0;
        std::string errors;
        const std::string out = RunTool(c.globals, c.open, &status, "", &errors, c.files);
        EXPECT_EQ(status, 0) << c.what << ": " << errors;
        EXPECT_EQ(out, c.out) << c.what;
    }
}
