// The player's main program and its globals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/frame_state.h"

extern char FILENAMEWOX[1024];
extern char EXEPATH[1024];
extern int32_t full;
// Frames to run before quitting by itself; 0 runs until the user quits.
extern int32_t PlayerMaxFrames;
// Frames run so far.
extern int32_t PlayerFrameCount;
// PNG file that receives the last frame (--screenshot FILE); empty for none.
extern char PlayerScreenshotFile[1024];
// Earlier frames to keep as well (--screenshot-at N FILE, given up to
// PLAYER_SHOTS times): frame number (1 for the first) and PNG file of each.
const int PLAYER_SHOTS = 8;
extern int32_t PlayerShotCount;
extern int32_t PlayerShotFrame[PLAYER_SHOTS];
extern char PlayerShotFile[PLAYER_SHOTS][1024];
// The window's size asked on the command line (--size WxH); 0 for the
// default (90 % by 85 % of the screen).
extern int32_t PlayerWindowWidth, PlayerWindowHeight;

// The configuration, relative to the application folder.
const char *const PLAYER_CONF = "data/player.conf";
// Reads the three lines of a player configuration, each cut at its first CR
// or LF; a missing file or line counts as empty. Returns the lines read.
int ReadPlayerConf(const char *path, char lines[3][1024]);

// Folder of a scene file: the part before its last "/" (searched from the
// end down to the second character), else `fallback`.
void SceneFolderOf(const char *scene, const char *fallback, char *out, size_t size);
// The dark-on-light copy of a font pixel byte: 255 - c / 4 below 128,
// 63 - c / 4 from 128 on.
uint8_t FontzByte(uint8_t c);
// 1 once the start-up scene is loaded.
extern int32_t tag_loaded;

// Saves the frame being drawn to PlayerScreenshotFile (or to `path`) as a
// PNG file; false when no file was asked for. A file that cannot be
// written is named on the standard error and sets PlayerShotFailed, which
// makes the player's exit status non-zero.
extern bool PlayerShotFailed;
bool SaveScreenshot();
bool SaveScreenshot(const char *path);

// The player's start: the configuration, the video start-up, the scene
// (`scene`, or the configuration's when null) and its script's OPEN; false
// when the video start-up failed. The frames then run through FrameLoopTurn
// (or Rendu), and PlayerShutDown releases the scene, the script and the
// textures.
bool PlayerStartUp(const char *scene);
void PlayerShutDown();
// The whole player run, called once by AppRun.
void GAMES_PROGRAMME_PRINCIPAL();
