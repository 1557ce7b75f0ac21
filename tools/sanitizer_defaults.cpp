// Linked into every program of the sanitizer builds (tests, tools, the
// player, the benchmarks): the sanitizers' settings, so that a program run by
// hand behaves as it does under CTest.

extern "C" {

// Leaks inside system libraries that the programs cannot free: the Mesa driver
// and its LLVM JIT, EGL/GLX, SDL's video back-ends, fontconfig and OpenAL.
const char *__lsan_default_suppressions() {
    return "leak:libLLVM\n"
           "leak:swrast_dri\n"
           "leak:libgallium\n"
           "leak:libEGL\n"
           "leak:libGLX\n"
           "leak:libglapi\n"
           "leak:libGL.so\n"
           "leak:libdrm\n"
           "leak:libSDL2\n"
           "leak:libX11\n"
           "leak:libxcb\n"
           "leak:libdbus\n"
           "leak:libfontconfig\n"
           "leak:libopenal\n"
           "leak:libexpat\n";
}

// ThreadSanitizer (./test.sh --tsan): reports from inside system libraries
// whose threads the programs do not own: Mesa's llvmpipe workers and its LLVM
// JIT, SDL's event and audio threads, OpenAL's mixer. Races in engine code
// are never suppressed.
const char *__tsan_default_suppressions() {
    // called_from_lib: the library's own calls into intercepted functions;
    // race: any race with a frame of the library (not for SDL, whose audio
    // and timer threads run the engine's callbacks).
    return "called_from_lib:libLLVM\n"
           "called_from_lib:swrast_dri\n"
           "called_from_lib:libgallium\n"
           "called_from_lib:libSDL2\n"
           "called_from_lib:libopenal\n"
           "race:libLLVM\n"
           "race:swrast_dri\n"
           "race:libgallium\n"
           "race:libopenal\n";
}

// AddressSanitizer: the leak checker's record of the dynamic TLS blocks goes
// wrong with this glibc once Mesa's driver is loaded (it ends up scanning a
// block at a bogus address and the checker itself crashes at exit). Static
// TLS, stacks and globals are still scanned; what only the driver's dynamic
// TLS holds is the driver's own and suppressed above anyway.
const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }

const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

} // extern "C"
