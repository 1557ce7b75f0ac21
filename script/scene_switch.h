// Requests that the scene script posts to the player's frame loop: stop the
// player, or switch to another scene file of the start-up scene's folder.
// The loop serves and clears them (app/scene_load.h).
#pragma once

#include <cstdint>

enum {
    LOAD_NONE = 0,
    LOAD_SWITCH = 1,      // switch to wox_file_to_load
    LOAD_STOP = 666,      // stop the player
    LOAD_STOP_MODULE = 777,  // stop the scene module (never served by the player)
};

// 0 none, 1 switch, 666 stop; 777 is posted only while a module runs.
extern int32_t load_another_wox;
// Next scene file: wox_file_directory + "/" + the name given to executeWOX.
extern char wox_file_to_load[1024];
// Folder of the start-up scene file.
extern char wox_file_directory[1024];
// Scene names seen by the scene-switch handler: the last name requested and
// the one before it.
extern char wox_requested_name[1024];
extern char wox_previous_requested_name[1024];
// 1 when the last load replaced the secondary scenes (0 after a switch).
extern int32_t base_wox_variable;
// 1 while a scene module runs (never in the player).
extern int32_t scene_module_running;

// Posts a switch to `name` in the start-up folder; a joined path that does
// not fit is posted as an empty name, which the loop cannot open, so the
// player stops as for a missing file. Returns 0.
int PostSceneSwitch(const char *name);
