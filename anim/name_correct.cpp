#include "anim/name_correct.h"

#include "mesh/object3d.h"

#include <cstring>

namespace {

void Correct(CObject3D *o, const char *replacement) {
    if (!o) return;
    const size_t room = sizeof(o->Name);
    size_t n = strnlen(o->Name, room);
    // A field without its terminator counts as damaged.
    bool bad = n == room;
    for (size_t i = 0; i < n && !bad; i++) {
        unsigned char c = (unsigned char)o->Name[i];
        if (c < 32 || c > 126) bad = true;
    }
    if (bad) {
        memset(o->Name, 0, room);
        memcpy(o->Name, replacement, strlen(replacement));
    }
    if (strnlen(o->Name, room) > 16) o->Name[16] = 0;
}

}  // namespace

void NameCorrect(CObject3D *object) { Correct(object, "OBJ"); }
void aNameCorrect(CObject3D *object) { Correct(object, "ADD"); }
