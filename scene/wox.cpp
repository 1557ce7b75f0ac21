#include "scene/wox.h"

WOX *ActualScene = nullptr;
WOX *ActualTextureScene = nullptr;
