// The player's side of loading a scene file (LOAD_WOX): the thumbnail read,
// the script release, folder and name bookkeeping, WOX::Load, what the file
// did not carry, the script compile, name correction, navigation links and
// bounds. Also the two requests the scene script posts to the frame loop
// (builtins/builtins_scene_control.h): stop the player, or switch scenes.
#pragma once

#include "core/image.h"

#include <cstdint>

// Thumbnail of the last scene file opened.
extern IMAGE_DATAS imthumb_wox;
// Set as the steps of LOAD_WOX say.
extern int32_t VEGETAL_SELECTED;
// Orbit camera saved while a module runs (never in the player).
extern int32_t xxDep, yyDep;
extern float zzZoom;

// Loads a scene; keep = 1 keeps the secondary scenes and the scene-folder
// text (a switch), 0 replaces them (start-up). Returns WOX::Load's result
// (-1 when the file was refused or could not be opened: the empty scene
// then runs on, without a script, with the reason on the standard error).
int LOAD_WOX(const char *path, int keep);
int LOAD_WOX(const char *path);
// Reads the file's header into the scene's header record and its thumbnail
// into imthumb_wox; a thumbnail whose length is not within the bytes left,
// or that does not decode, leaves the 16 x 16 zero thumbnail.
void GetThumbNailWOX(const char *path);
// Secondary surface 50044 becomes a square of side max(R(w), R(h)).
void UpdateSecondaryTexture(int w, int h);
void LoadWOXModule(const char *name, const char *folder, int n);
void PlayWOXModule();
void StopWOXModule();

// The stop request (666): display and animation flags back to 1, the scene
// script stopped (its CLOSE), the animation at key 0. The loop then ends.
void ServeStopRequest();
// The switch request (1): true when the next scene is loaded and running,
// false when it cannot be opened (the player then stops as for 666).
bool ServeSwitchRequest();
// Every added object shown unless it is named exactly "TAG"; every
// key-animation flag 1 (a switch and a restart start the scene so).
void ShowAddedButTags();
// Splits a full path at its last "/" or "\" (searched from the end down to
// the second character): the folder and the name after it. 0 when there is
// none (the folder is then empty and the name the whole path).
int SplitScenePath(const char *full, char *folder, size_t folderSize, char *name, size_t nameSize);
