// SDL2, OpenAL, GLU, FreeType, vorbisfile, zlib, giflib, OpenJPEG, libepoxy
// and Xlib loaded on a program's first call into them, not at its start.
// Linked into scriptrun: a script that opens no window, plays no sound,
// draws no text and reads or writes no compressed image never needs them, and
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
// libepoxy's OpenGL entry points are pointer variables, not functions
// (`glClear(...)` is a call through `epoxy_glClear`). Each one the engine
// uses is defined here as the target field of its entry, starting at the
// resolver stub; the first call stores in it the value of libepoxy's own
// variable of that name, the dispatch stub that looks the function up in
// the current context on its first call, and goes on there. Where
// libepoxy's references bind to the variables here (a program that also
// links it at start), that stub writes the function into them, so later
// calls go to it directly; otherwise they pass through the stub, which
// calls the function libepoxy keeps.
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
    const char *name;  // the function's (or the pointer variable's) name
    int pointer;       // 1: the name is a pointer variable, called through
};

}  // extern "C"

namespace {

const char *const kLibraries[] = {"libSDL2-2.0.so.0", "libopenal.so.1",  "libGLU.so.1",
                                  "libfreetype.so.6", "libvorbisfile.so.3", "libz.so.1",
                                  "libgif.so.7",      "libopenjp2.so.7",    "libepoxy.so.0",
                                  "libX11.so.6"};
void *handles[sizeof kLibraries / sizeof kLibraries[0]] = {};
std::mutex resolving;

}  // namespace

// The functions that go through the stubs, each with its library's index.
#define LATE_FUNCTIONS(X)                                                                                   \
    X(SDL_CreateWindow, 0) X(SDL_DestroyWindow, 0) X(SDL_GL_CreateContext, 0) X(SDL_GL_DeleteContext, 0)    \
    X(SDL_GL_GetDrawableSize, 0) X(SDL_GL_LoadLibrary, 0) X(SDL_GL_MakeCurrent, 0) X(SDL_GL_SetAttribute, 0) \
    X(SDL_GL_SetSwapInterval, 0) X(SDL_GL_SwapWindow, 0) X(SDL_GetDesktopDisplayMode, 0)                    \
    X(SDL_GetDisplayDPI, 0) X(SDL_GetError, 0) X(SDL_GetWindowGammaRamp, 0) X(SDL_GetWindowWMInfo, 0)      \
    X(SDL_InitSubSystem, 0)                                                                                 \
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
    X(ov_clear, 4) X(ov_comment, 4) X(ov_info, 4) X(ov_open_callbacks, 4) X(ov_pcm_total, 4) X(ov_read, 4)   \
    X(compress, 5) X(compress2, 5) X(compressBound, 5)                                                      \
    X(DGifCloseFile, 6) X(DGifExtensionToGCB, 6) X(DGifGetCode, 6) X(DGifGetCodeNext, 6)                    \
    X(DGifGetExtension, 6) X(DGifGetExtensionNext, 6) X(DGifGetImageDesc, 6) X(DGifGetLine, 6)              \
    X(DGifGetRecordType, 6) X(DGifOpen, 6)                                                                  \
    X(opj_create_compress, 7) X(opj_create_decompress, 7) X(opj_decode, 7) X(opj_destroy_codec, 7)          \
    X(opj_encode, 7) X(opj_end_compress, 7) X(opj_end_decompress, 7) X(opj_image_create, 7)                 \
    X(opj_image_destroy, 7) X(opj_read_header, 7) X(opj_set_default_decoder_parameters, 7)                  \
    X(opj_set_default_encoder_parameters, 7) X(opj_setup_decoder, 7) X(opj_setup_encoder, 7)                \
    X(opj_start_compress, 7) X(opj_stream_create, 7) X(opj_stream_destroy, 7)                               \
    X(opj_stream_set_read_function, 7) X(opj_stream_set_seek_function, 7)                                   \
    X(opj_stream_set_skip_function, 7) X(opj_stream_set_user_data, 7) X(opj_stream_set_user_data_length, 7) \
    X(opj_stream_set_write_function, 7) X(opj_version, 7)                                                   \
    X(epoxy_gl_version, 8) X(epoxy_has_gl_extension, 8)                                                    \
    X(XCheckIfEvent, 9) X(XInternAtom, 9) X(XKeysymToKeycode, 9)

// libepoxy's pointer variables that the engine calls through, without their
// "epoxy_" prefix.
#define LATE_POINTERS(X)                                                                                    \
    X(glActiveTexture) X(glAttachShader) X(glBindBuffer) X(glBindFramebuffer) X(glBindRenderbuffer)         \
    X(glBindTexture) X(glBindTextureUnit) X(glBlendFunc) X(glBlitFramebuffer) X(glBufferData)               \
    X(glBufferStorage) X(glBufferSubData) X(glCheckFramebufferStatus) X(glClear) X(glClearColor)            \
    X(glClearStencil) X(glClientWaitSync) X(glDeleteSync) X(glFenceSync) X(glMapBufferRange)                \
    X(glUnmapBuffer)                                                                                        \
    X(glColorMask) X(glCompileShader) X(glCreateProgram) X(glCreateShader) X(glDeleteBuffers)               \
    X(glDeleteFramebuffers) X(glDeleteProgram) X(glDeleteRenderbuffers) X(glDeleteShader)                   \
    X(glDeleteTextures) X(glDepthFunc) X(glDepthMask) X(glDetachShader) X(glDisable)                        \
    X(glDisableVertexAttribArray) X(glDrawArrays) X(glDrawElements) X(glDrawRangeElements) X(glEnable)      \
    X(glEnableVertexAttribArray) X(glFinish) X(glFramebufferRenderbuffer) X(glFramebufferTexture2D)         \
    X(glFrontFace) X(glGenBuffers) X(glGenerateMipmap) X(glGenFramebuffers) X(glGenRenderbuffers)           \
    X(glGenTextures) X(glGetAttribLocation) X(glGetBooleanv) X(glGetIntegerv) X(glGetProgramInfoLog)        \
    X(glGetProgramiv) X(glGetShaderInfoLog) X(glGetShaderiv) X(glGetTexImage) X(glGetUniformLocation)       \
    X(glIsEnabled) X(glIsTexture) X(glLinkProgram) X(glLoadIdentity) X(glPixelStorei) X(glPolygonOffset)    \
    X(glReadPixels) X(glRenderbufferStorage) X(glShadeModel) X(glShaderSource) X(glStencilFunc)             \
    X(glStencilFuncSeparate) X(glStencilMask) X(glStencilMaskSeparate) X(glStencilOp)                       \
    X(glStencilOpSeparate) X(glTexEnvf) X(glTexEnvfv) X(glTexEnvi) X(glTexImage2D) X(glTexParameteri)       \
    X(glTexSubImage2D) X(glUniform1i) X(glUniform4f) X(glUniform4fv) X(glUniformMatrix4fv)                  \
    X(glUseProgram) X(glValidateProgram) X(glVertexAttribPointer) X(glViewport)

// The resolver: called by the shared stub below with the entry; returns the
// function, which the entry keeps.
extern "C" void *LateLibraryResolve(LateEntry *e) {
    std::lock_guard<std::mutex> hold(resolving);
    void *&h = handles[e->library];
    if (!h) h = dlopen(kLibraries[e->library], RTLD_LAZY | RTLD_GLOBAL);
    void *f = h ? dlsym(h, e->name) : nullptr;
    // A variable's value (the lookup from the library's handle finds its own
    // definition first).
    if (f && e->pointer) f = *(void *const *)f;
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

// Per pointer variable: the variable itself (the target field of its
// entry) and its resolver stub.
#define LATE_POINTER_STUB(name)                            \
    ".globl epoxy_" #name "\n"                             \
    ".type epoxy_" #name ", @object\n"                     \
    ".size epoxy_" #name ", 8\n"                           \
    ".set epoxy_" #name ", late_pointer_entry_" #name "\n" \
    "late_resolve_pointer_" #name ":\n"                    \
    "    leaq late_pointer_entry_" #name "(%rip), %r11\n"  \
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
    LATE_FUNCTIONS(LATE_STUB) LATE_POINTERS(LATE_POINTER_STUB));

#define LATE_ENTRY(name, lib)                 \
    extern "C" void late_resolve_##name();    \
    extern "C" LateEntry late_entry_##name;   \
    LateEntry late_entry_##name = {(void *)late_resolve_##name, lib, #name, 0};
LATE_FUNCTIONS(LATE_ENTRY)

#define LATE_POINTER_ENTRY(name)                    \
    extern "C" void late_resolve_pointer_##name();  \
    extern "C" LateEntry late_pointer_entry_##name; \
    LateEntry late_pointer_entry_##name = {(void *)late_resolve_pointer_##name, 8, "epoxy_" #name, 1};
LATE_POINTERS(LATE_POINTER_ENTRY)
