// libFuzzer target: whole scene files read from memory images of exactly the
// given bytes (first byte even), or animation files (first byte odd); a
// scene that loads is saved and read back.
#include "anim/anim.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"
#include "scene/wox.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static WOX *scene = new WOX;
    static AnimContainer *anim = [] {
        AnimContainer *a = new AnimContainer;
        memset((void *)a, 0, sizeof(*a));
        return a;
    }();
    scene->Animation = anim;
    std::vector<char> bytes(data + 1, data + size);
    bytes.push_back(0);  // a non-null image even when empty; not part of it
    SetWOXTemporaryFile(bytes.data(), bytes.size() - 1);
    if (data[0] & 1) {
        scene->LoadAnim(nullptr);
    } else if (scene->Load(nullptr, data[0] & 0x40 ? 0x8000u : 0u) == 0 && !WOXFileRefused()) {
        char path[64];
        snprintf(path, sizeof(path), "/tmp/fuzz_scene_%d.wox", (int)getpid());
        if (scene->Save(path, false, 0, false, 0)) scene->Load(path, 0);
        remove(path);
    }
    SetWOXTemporaryFile(nullptr);
    AnimRelease(anim);
    scene->ResetWorldObjectsAnd(1);
    scene->SetThumb(nullptr, 0);
    return 0;
}
