#include "scene/wox.h"

WOX *ActualScene = nullptr;
WOX *ActualTextureScene = nullptr;

CObject3D *ActualAddedObject(int add) {
    if (!ActualScene || add < 0 || add >= ActualScene->nbAddedObjects || add >= WOX_MAX_OBJECTS) return nullptr;
    return ActualScene->addedObjects[add];
}
