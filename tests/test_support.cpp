// Linked into every test program: the headless environment, so that a test
// program run by hand behaves as it does under CTest (the sanitizers'
// settings are in tools/sanitizer_defaults.cpp).
#include <cstdlib>

namespace {

struct HeadlessEnvironment {
    HeadlessEnvironment() {
        // SDL's offscreen driver gives a real Mesa context without a display;
        // OpenAL plays to no device.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 0);
    }
};
HeadlessEnvironment headless_environment;

} // namespace
