// The sound and music built-ins of scene scripts: sound effects in 256
// numbered slots, the streamed OGG music, the tracker player and its song
// list, queries on the current song, and the beat detector driven by the
// equalizer levels of the music mix. All run on the main thread.
#pragma once

#include <cstdint>

struct SOUNDBUFFER;

enum { SCRIPT_SOUNDS = 256, SCRIPT_MUSICS = 8, SOUND_PATH_SIZE = 1024 };

extern SOUNDBUFFER *Sound[SCRIPT_SOUNDS];
extern int32_t MUSIC[SCRIPT_MUSICS];
extern int32_t TAGSOUND;       // 1 while the sound device is open
extern int32_t TAG_MODPLAYER;  // 1 while the tracker player runs

// Script time and the time spent on beats, kept with the scene script.
extern float nstats;
extern float stats_sat;

// The 256 script sound slots released and emptied, and the beat-detector
// times cleared.
void ResetScriptSounds();
// The per-run resets of a scene-script start: the 256 script sound slots are
// emptied and the beat-detector times cleared. A sound that still plays
// once goes on until it ends and is freed then (FreeEndedScriptSounds); the
// others are stopped and freed, so that restarts do not fill the table.
void ForgetScriptSounds();
// Frees the sounds a run start let go of that have ended; once a frame.
void FreeEndedScriptSounds();
// Adds one scene-script frame step to the script time.
void AddScriptSoundTime(float dt);
// The beat detector back to its load-time state.
void ResetBeatDetector();
// Stops what the scripts started and left running: the tracker player and
// the sound device, with their threads ("int killMusicPlayer()" and "int
// killSound()"). For the player's exit, which runs no CLOSE.
void StopScriptAudio();
