#include "anim/name_correct.h"

#include "mesh/object3d.h"

namespace {

const int NAME_KEPT = 16;  // characters a name may keep (15 and its terminator)

void Correct(CObject3D *o, const char *replacement) {
    if (!o) return;
    static_assert(sizeof(o->Name) > NAME_KEPT, "names hold at least 17 bytes");
    // Only the characters before the terminator count, at most 16 of them;
    // 16 without a terminator is a name too long to keep.
    bool bad = true;
    for (int i = 0; i < NAME_KEPT; i++) {
        const unsigned char c = (unsigned char)o->Name[i];
        if (c == 0) {
            bad = false;
            break;
        }
        if (c < 32 || c > 122) break;
    }
    if (bad) {
        for (int i = 0; i < 3; i++) o->Name[i] = replacement[i];
        o->Name[3] = 0;
    }
    o->Name[NAME_KEPT] = 0;
}

}  // namespace

void NameCorrect(CObject3D *object) { Correct(object, "OBJ"); }
void aNameCorrect(CObject3D *object) { Correct(object, "ADD"); }
