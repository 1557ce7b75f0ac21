// SDL2, OpenAL, GLU, FreeType and vorbisfile loaded on a program's first
// call into them, not at its start. Linked into scriptrun: a script that
// opens no window, plays no sound and draws no text never needs them, and
// the dynamic loader spent most of a short run mapping and relocating them
// and the ~55 libraries they bring along (desktop, sound-server, image and
// compression libraries).
//
// Each function the engine calls is defined here as a one-instruction stub
// that jumps through its entry's target. The target starts at a resolver
// stub: the first call saves the argument registers, opens the library
// (dlopen, by its run-time name), looks the function up (dlsym), stores it
// as the target and jumps on to it with the arguments as they came, so
// every later call costs one indirect jump. A library that cannot be loaded
// stops the program with a message, as the loader would have at start.
//
// The program is linked with --as-needed, so these definitions, found before
// the libraries on the command line, leave those libraries unused and out
// of its needed list. A function the engine starts to call that is missing
// below makes the linker take the library again: the program then still
// works, only loading it at start once more; add the name here.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

extern "C" {

struct LateEntry {
    void *target;      // the function, or the entry's resolver stub
    int library;       // index in kLibraries
    const char *name;  // the function's name
};

}  // extern "C"

namespace {

const char *const kLibraries[] = {"libSDL2-2.0.so.0", "libopenal.so.1", "libGLU.so.1", "libfreetype.so.6",
                                  "libvorbisfile.so.3"};
void *handles[sizeof kLibraries / sizeof kLibraries[0]] = {};
std::mutex resolving;

}  // namespace

// The functions that go through the stubs, each with its library's index.
#define LATE_FUNCTIONS(X)                                                                                   \
    X(SDL_CreateWindow, 0) X(SDL_DestroyWindow, 0) X(SDL_GL_CreateContext, 0) X(SDL_GL_DeleteContext, 0)    \
    X(SDL_GL_GetDrawableSize, 0) X(SDL_GL_LoadLibrary, 0) X(SDL_GL_MakeCurrent, 0) X(SDL_GL_SetAttribute, 0) \
    X(SDL_GL_SetSwapInterval, 0) X(SDL_GL_SwapWindow, 0) X(SDL_GetDesktopDisplayMode, 0)                    \
    X(SDL_GetDisplayDPI, 0) X(SDL_GetError, 0) X(SDL_GetWindowGammaRamp, 0) X(SDL_InitSubSystem, 0)         \
    X(SDL_PollEvent, 0) X(SDL_RaiseWindow, 0) X(SDL_SetHint, 0) X(SDL_SetWindowGammaRamp, 0)                \
    X(SDL_WarpMouseInWindow, 0)                                                                             \
    X(alBufferData, 1) X(alDeleteBuffers, 1) X(alDeleteSources, 1) X(alGenBuffers, 1) X(alGenSources, 1)    \
    X(alGetError, 1) X(alGetSourcei, 1) X(alSource3f, 1) X(alSourcePlay, 1) X(alSourceQueueBuffers, 1)      \
    X(alSourceStop, 1) X(alSourceUnqueueBuffers, 1) X(alSourcef, 1) X(alSourcefv, 1) X(alSourcei, 1)        \
    X(alcCloseDevice, 1) X(alcCreateContext, 1) X(alcDestroyContext, 1) X(alcMakeContextCurrent, 1)         \
    X(alcOpenDevice, 1)                                                                                     \
    X(gluBuild2DMipmaps, 2)                                                                                 \
    X(FT_Done_Face, 3) X(FT_Done_FreeType, 3) X(FT_Get_Char_Index, 3) X(FT_Init_FreeType, 3)                \
    X(FT_Load_Glyph, 3) X(FT_MulFix, 3) X(FT_New_Face, 3) X(FT_New_Memory_Face, 3) X(FT_Render_Glyph, 3)    \
    X(FT_Set_Char_Size, 3)                                                                                  \
    X(ov_clear, 4) X(ov_comment, 4) X(ov_info, 4) X(ov_open_callbacks, 4) X(ov_pcm_total, 4) X(ov_read, 4)

// The resolver: called by the shared stub below with the entry; returns the
// function, which the entry keeps.
extern "C" void *LateLibraryResolve(LateEntry *e) {
    std::lock_guard<std::mutex> hold(resolving);
    void *&h = handles[e->library];
    if (!h) h = dlopen(kLibraries[e->library], RTLD_LAZY | RTLD_GLOBAL);
    void *f = h ? dlsym(h, e->name) : nullptr;
    if (!f) {
        const char *why = dlerror();
        fprintf(stderr, "cannot load %s from %s: %s\n", e->name, kLibraries[e->library], why ? why : "not found");
        fflush(stderr);
        _exit(127);
    }
    __atomic_store_n(&e->target, f, __ATOMIC_RELEASE);
    return f;
}

// Per function: the stub with the function's name, jumping through the
// entry's target, and the resolver stub that hands the entry over.
#define LATE_STUB(name, lib)                        \
    ".globl " #name "\n"                            \
    ".type " #name ", @function\n"                  \
    #name ":\n"                                     \
    "    jmp *late_entry_" #name "(%rip)\n"         \
    "late_resolve_" #name ":\n"                     \
    "    leaq late_entry_" #name "(%rip), %r11\n"   \
    "    jmp late_resolve_common\n"

// The shared part: every argument register is kept (six integer, eight
// vector, and al, which counts the vector arguments of a variadic call),
// with the stack aligned to 16 bytes at the call as the ABI asks.
asm(".text\n"
    "late_resolve_common:\n"
    "    pushq %rdi\n"
    "    pushq %rsi\n"
    "    pushq %rdx\n"
    "    pushq %rcx\n"
    "    pushq %r8\n"
    "    pushq %r9\n"
    "    pushq %rax\n"
    "    subq $128, %rsp\n"
    "    movdqu %xmm0, 0(%rsp)\n"
    "    movdqu %xmm1, 16(%rsp)\n"
    "    movdqu %xmm2, 32(%rsp)\n"
    "    movdqu %xmm3, 48(%rsp)\n"
    "    movdqu %xmm4, 64(%rsp)\n"
    "    movdqu %xmm5, 80(%rsp)\n"
    "    movdqu %xmm6, 96(%rsp)\n"
    "    movdqu %xmm7, 112(%rsp)\n"
    "    movq %r11, %rdi\n"
    "    call LateLibraryResolve\n"
    "    movq %rax, %r11\n"
    "    movdqu 0(%rsp), %xmm0\n"
    "    movdqu 16(%rsp), %xmm1\n"
    "    movdqu 32(%rsp), %xmm2\n"
    "    movdqu 48(%rsp), %xmm3\n"
    "    movdqu 64(%rsp), %xmm4\n"
    "    movdqu 80(%rsp), %xmm5\n"
    "    movdqu 96(%rsp), %xmm6\n"
    "    movdqu 112(%rsp), %xmm7\n"
    "    addq $128, %rsp\n"
    "    popq %rax\n"
    "    popq %r9\n"
    "    popq %r8\n"
    "    popq %rcx\n"
    "    popq %rdx\n"
    "    popq %rsi\n"
    "    popq %rdi\n"
    "    jmp *%r11\n"
    LATE_FUNCTIONS(LATE_STUB));

#define LATE_ENTRY(name, lib)                 \
    extern "C" void late_resolve_##name();    \
    extern "C" LateEntry late_entry_##name;   \
    LateEntry late_entry_##name = {(void *)late_resolve_##name, lib, #name};
LATE_FUNCTIONS(LATE_ENTRY)
