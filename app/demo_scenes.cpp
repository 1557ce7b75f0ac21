#include "app/demo_scenes.h"

#include "mesh/object3d.h"
#include "scene/scene_file.h"
#include "scene/wox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The record's tables own their meshes only through its resets.
struct ReleaseScene {
    void operator()(WOX *w) const {
        w->ResetWorldObjectsAnd(0);
        delete w;
    }
};

}  // namespace

bool WritePlayerScene(const char *path, const PlayerSceneBox *boxes, int count, const char *script,
                      const unsigned char *png, size_t pngSize) {
    // The scene record is large: on the heap, never on the stack.
    std::unique_ptr<WOX, ReleaseScene> w(new WOX);
    for (int i = 0; i < count; i++) {
        const PlayerSceneBox &b = boxes[i];
        CObject3D *o = new CObject3D;
        o->Cube(b.sx, b.sy, b.sz);
        snprintf(o->Name, sizeof(o->Name), "%s", b.name ? b.name : "");
        o->Coo.Init(b.x, b.y, b.z);
        o->Rot.Init(0, 0, 0);
        o->CalculateNormals(-1);
        int &n = b.added ? w->nbAddedObjects : w->nbObjects;
        if (n >= WOX_MAX_OBJECTS) {
            o->Free();
            delete o;
            continue;
        }
        (b.added ? w->addedObjects : w->objects)[n++] = o;
    }
    // The orbit camera the player starts with: 12 units from the origin,
    // an eighth of a turn round and a little above the ground.
    w->CameraZoom = 12.0f;
    w->CameraXDep = 512;
    w->CameraYDep = -400;
    if (script && script[0]) {
        size_t len = strlen(script) + 1;
        w->ScriptText = (char *)malloc(len);
        if (!w->ScriptText) return false;
        memcpy(w->ScriptText, script, len);
        w->ScriptTextSize = (int32_t)len;
    }
    if (png && pngSize > 0) {
        char *copy = (char *)malloc(pngSize);
        if (!copy) return false;
        memcpy(copy, png, pngSize);
        w->SetThumb(copy, (int)pngSize);
    }
    if (!w->Save((char *)path, false, 0, false, 0)) {
        fprintf(stderr, "cannot write the scene %s: %s\n", path, WOXFileMessage);
        return false;
    }
    return true;
}

bool WriteDemoScene(const char *path) {
    // Up is -y: the floor's top face lies at y = 0 (the grid's plane) and the
    // pillar and the box stand on it.
    const PlayerSceneBox boxes[] = {
        {false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
        {true, "PILLAR", -2, -1, -2, 0.6f, 2, 0.6f},
        {true, "BOX", 2, -0.5f, 0, 1, 1, 1},
    };
    const char *script =
        "float t;\n"
        "void OPEN()\n"
        "{\n"
        "  t = 0.0;\n"
        "}\n"
        "void LOOP()\n"
        "{\n"
        "  t = t + 0.02 * TIME_DT;\n"
        "  setObjectAddedPosition(1, 3.0 * cos(t), -0.5, 3.0 * sin(t));\n"
        "}\n"
        "void CLOSE()\n"
        "{\n"
        "}\n";
    return WritePlayerScene(path, boxes, 3, script, nullptr, 0);
}
