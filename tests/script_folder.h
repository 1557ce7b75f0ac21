// The scene's folder a test's script runs in, as a script start leaves it:
// the script's current folder and the folder its file names must stay
// inside, both set for the guard's life and put back after.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "scene/frame_state.h"

struct ScriptFolder {
    char current[sizeof current_path];
    char root[sizeof backup_current_path];
    explicit ScriptFolder(const std::string &folder) {
        memcpy(current, current_path, sizeof current);
        memcpy(root, backup_current_path, sizeof root);
        snprintf(current_path, sizeof current_path, "%s", folder.c_str());
        snprintf(backup_current_path, sizeof backup_current_path, "%s", folder.c_str());
    }
    ~ScriptFolder() {
        memcpy(current_path, current, sizeof current);
        memcpy(backup_current_path, root, sizeof root);
    }
    ScriptFolder(const ScriptFolder &) = delete;
    ScriptFolder &operator=(const ScriptFolder &) = delete;
};
