// The tracker player's songs: a list of up to 32 songs played in turn, or one
// single song. Loaders run on the main thread while the mixer thread plays:
// a song is read completely into a fresh record before it is published, and
// the count and the current song are published with release stores.
#pragma once

#include <atomic>
#include <cstdint>

struct Mod;

enum { SONG_LIST_SIZE = 32 };

extern Mod *Liste_mods[SONG_LIST_SIZE];
extern std::atomic<int32_t> Liste_mods_nm;  // songs in the list
extern std::atomic<int32_t> Liste_mods_n;   // the list song being played
extern std::atomic<Mod *> SONG;             // the song being played
extern Mod *Song;                           // the single song (heap record, or null)
extern std::atomic<int32_t> plusieurs_mod;  // 1 list mode, 0 single song
extern std::atomic<int32_t> new_song;       // 1 asks the mixer for the next song

// The swap itself: releases the earlier single song, makes `fresh` the
// single song and the current song, single-song mode.
void TakeSingleSong(Mod *fresh);

// Each returns the list index of the new song, or -1 when the list is full
// (or memory runs out).
int AddMod(const char *path);
int AddModMem(const char *image, int size);
int AddXM(const char *path);
int AddXMMem(const char *image, int size);
int AddS3M(const char *path);
int AddS3MMem(const char *image, int size);
// S3M when "SCRM" is at byte 44, else XM when the file starts with
// "Extended M", else MOD.
int AddMusic(const char *path);
int AddMusicMem(const char *image, int size);

int IsMusicFileAnXm(const char *path);
int IsMusicFileAnXmMem(const char *image, int size);
int IsMusicFileAnS3M(const char *path);
int IsMusicFileAnS3MMem(const char *image, int size);

// Reads a MOD file as the single song.
void ReadMod(const char *path);
// Empties the list (the songs are not released: the player may still play
// them) and builds the period tables.
void InitMods();
// Releases every song of the list, of the lists emptied while the player
// ran, and the single song; the player must be stopped.
void FreeModList();
// Empties the list while the player may still play its songs: they are kept
// aside until FreeModList. The period tables are left as they are.
void RetireModList();
// Empties the list with the player stopped: its songs are released, but the
// current song (SONG) lives on, set aside, so that the song queries still
// answer from it; a song set aside earlier that is no longer current is
// released now.
void EmptyModListKeepingCurrent();
// List song n, or null when the list holds no song n (the mixer's look-up
// at a song switch, safe while the main thread fills or empties the list).
Mod *ListSong(int n);
// Releases the sample data of samples 1 to 31 of list song n.
void FreeMod(int n);
