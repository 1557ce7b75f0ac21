// Look-ups shared by the object, placement, clone, key and skeleton
// built-ins. Every number a script gives passes one range check against the
// table it indexes: an object number against the used entries of the world
// or added table of the scene in use, a clone number against the 4,096
// clone records. A number outside its table gives null, and the built-in
// then answers its failure value without touching anything.
#pragma once

#include "scene/wox.h"

struct AnimContainer;

// The scene the built-ins act on: the scene in use, else the main scene.
inline WOX *ObjectsScene() { return ActualScene ? ActualScene : &Scene; }

inline CObject3D *ScriptWorldObject(WOX *s, int n) {
    if (!s || n < 0 || n >= s->nbObjects || n >= WOX_MAX_OBJECTS) return nullptr;
    return s->objects[n];
}

inline CObject3D *ScriptAddedObject(WOX *s, int n) {
    if (!s || n < 0 || n >= s->nbAddedObjects || n >= WOX_MAX_OBJECTS) return nullptr;
    return s->addedObjects[n];
}

inline CObject3D *ScriptWorldObject(int n) { return ScriptWorldObject(ObjectsScene(), n); }
inline CObject3D *ScriptAddedObject(int n) { return ScriptAddedObject(ObjectsScene(), n); }

inline CloneRecord *ScriptClone(int n) {
    if (n < 0 || n >= WOX_MAX_CLONES) return nullptr;
    return &ObjectsScene()->Clones[n];
}

// The skeleton of world object n of the scene in use; null when the number
// is outside the table or the object has none.
inline CTree *ScriptSkeleton(int n) {
    WOX *s = ObjectsScene();
    if (!ScriptWorldObject(s, n)) return nullptr;
    return s->skeletons[n];
}

// The key-frame record of the scene in use (the main scene's is Anim).
AnimContainer *ScriptAnimation();

