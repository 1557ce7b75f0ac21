// Saves a scene record that the test filled with objects, together with a
// scene script (as a scene file keeps it: no enclosing braces, '$' for '"'),
// then empties the record again so that it can serve the next file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "scene/scene_file.h"
#include "scene/wox.h"

inline void SaveTestScene(WOX *w, const std::string &path, const char *script) {
    if (script) {
        const size_t len = strlen(script) + 1;
        w->ScriptText = (char *)malloc(len);
        memcpy(w->ScriptText, script, len);
        w->ScriptTextSize = (int32_t)len;
    }
    EXPECT_EQ(w->Save((char *)path.c_str(), false, 0, false, 0), 1) << WOXFileMessage;
    w->ResetWorldObjectsAnd(0);
    free(w->ScriptText);
    w->ScriptText = nullptr;
    w->ScriptTextSize = 0;
}
