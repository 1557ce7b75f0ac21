// Fuzz target: edit-command lines built from the keywords, the words of the
// panel-command table and their sub-words, run on a small scene of three
// world and three added objects. Each input byte picks a word (below 200),
// a number (200 to 239 give -20 to 19), passes the next byte as a raw
// character (240 to 254) or ends the line (255); at most 64 lines.
#include "edit/edit_objects.h"
#include "edit/edit_state.h"
#include "edit/script_command.h"
#include "edit/shaping_tool.h"
#include "mesh/object3d.h"
#include "scene/wox.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> &Vocabulary() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w;
        for (int i = 0; i < EDIT_KEYWORDS; i++) w.push_back(EditKeywordAt(i));
        for (int i = 0; script_strings[i]; i++) {
            std::string t = script_strings[i];
            size_t start = 0;
            while (start <= t.size()) {
                size_t end = t.find(' ', start);
                if (end == std::string::npos) end = t.size();
                w.push_back(t.substr(start, end - start));
                start = end + 1;
            }
        }
        for (const char *x : {"EMPTY", "PLAIN", "EXTERIOR", "ADDED", "SELECTION", "WORLD", "NOSELECTION", "TO",
                              "", "(", ")", "TAG", "LIGHT", "door"})
            w.push_back(x);
        return w;
    }();
    return words;
}

void Release(WOX *s) {
    for (int i = 0; i < EDIT_MAX_OBJECTS; i++) {
        EditReleaseObject(s->objects[i]);
        EditReleaseObject(s->addedObjects[i]);
        s->objects[i] = s->addedObjects[i] = nullptr;
    }
    s->nbObjects = s->nbAddedObjects = 0;
}

CObject3D *Box(const char *name, int kind, const char *text) {
    CObject3D *o = new CObject3D;
    o->Cube2(1.0f, 2.0f, 3.0f);
    snprintf(o->Name, sizeof(o->Name), "%s", name);
    o->Env = kind;
    o->Faces[3].Tag2 = 1;
    o->Faces[4].nT = 2;
    if (text) o->Text = strdup(text);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    WOX *s = &Scene;
    Release(s);
    EditStateReset();
    ResetShaping();  // the shaping path is global: every input starts without one
    nbak = 0;
    s->nLinks = 0;
    s->firstSelectedWorldObject = s->secondSelectedWorldObject = -1;
    EditAppendWorld(s, Box("door", 0, nullptr));
    EditAppendWorld(s, Box("wall", 1, nullptr));
    EditAppendWorld(s, Box("TAG", 2, nullptr));
    EditAppendAdded(s, Box("crate", 0, "LIGHT:1"));
    EditAppendAdded(s, Box("TAG", 0, nullptr));
    EditAppendAdded(s, Box("barrel", 0, "SHADOW:0"));

    const std::vector<std::string> &words = Vocabulary();
    std::string line;
    int lines = 0;
    bool first = true;
    auto run = [&] {
        std::string copy = line;
        script_command(&copy[0], s);
        line.clear();
        first = true;
        lines++;
    };
    for (size_t i = 0; i < size && lines < 64; i++) {
        const uint8_t b = data[i];
        if (b == 255) {
            run();
            continue;
        }
        if (b >= 240) {
            if (i + 1 < size) line += (char)data[++i];
            continue;
        }
        if (!first) line += ' ';
        first = false;
        if (b >= 200) line += std::to_string((int)b - 220);
        else line += words[b % words.size()];
    }
    if (!line.empty() && lines < 64) run();

    Release(s);
    EditStateReset();
    ResetShaping();
    return 0;
}
