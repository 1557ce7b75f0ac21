// Player control that scene scripts post and the frame loop serves: the
// scene-switch request and its file names, the restart and glow-vignette
// switches, the scene module; and the one scene snapshot of the geometry
// and lights that "backupSceneData" takes and "restoreSceneData" puts back.
//
// Scene-switch requests (load_another_wox), served at the start of the next
// frame-loop turn: 1 loads wox_file_to_load, 666 stops the player, 777 asks
// the scene module's host to stop the module (the player's loop neither
// serves nor clears it); 0 none.
//
// Main thread only.
#pragma once

#include <cstdint>

struct CObject3D;
struct CLightSlot;
struct SecondaryScene;

enum {
    SCENE_SWITCH_NONE = 0,
    SCENE_SWITCH_LOAD = 1,
    SCENE_SWITCH_STOP = 666,
    SCENE_SWITCH_STOP_MODULE = 777,
    SCENE_NAME_SIZE = 1024,
    SNAPSHOT_MAX_OBJECTS = 8192,
    SNAPSHOT_MAX_LIGHTS = 1024,
};

extern int32_t load_another_wox;
// Next scene file: wox_file_directory + "/" + the name given to "executeWOX".
extern char wox_file_to_load[SCENE_NAME_SIZE];
// Folder of the scene files, set by the player's main program.
extern char wox_file_directory[SCENE_NAME_SIZE];
// The name before the last change: the old NameOfWOX (stored by the scene
// load) or the old requested name (stored by the chain hook path).
extern char PreviousNameOfWOX[SCENE_NAME_SIZE];
// 1 at start and after a load that freed the secondary scenes; 0 after a
// load that kept them and when "executeWOX" posts a switch.
extern int32_t base_wox_variable;
// The secondary scene running as the scene module, null when none (defined
// with the interface windows, gui/windowing.cpp).
extern SecondaryScene *SCENEMODULE;
// Tab restarts the scene while set (1 at start).
extern int32_t RESTART_ENABLE;
// Non-zero: the frame loop's glow vignette is drawn with blend mode 71.
extern int32_t TIME_MACHINE;

// The snapshot store: 1 while a snapshot exists; the counts at snapshot
// time; owned deep copies of the objects; the renderer's light records.
extern uint8_t savedscene;
extern int32_t savednbWorldObjects, savednbWorldObjectsAdded, savednbLights;
extern CObject3D *savedWorldObjects[SNAPSHOT_MAX_OBJECTS];
extern CObject3D *savedWorldObjectsAdded[SNAPSHOT_MAX_OBJECTS];
extern CLightSlot savedLights[SNAPSHOT_MAX_LIGHTS];

// Frees the snapshot (nothing when there is none).
void SceneSnapshotFree();
