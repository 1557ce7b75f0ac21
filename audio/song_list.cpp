#include "audio/song_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/mixer.h"
#include "audio/periods.h"
#include "audio/sound_files.h"
#include "audio/tracker_song.h"

Mod *Liste_mods[SONG_LIST_SIZE];
std::atomic<int32_t> Liste_mods_nm{0};
std::atomic<int32_t> Liste_mods_n{0};
std::atomic<Mod *> SONG{nullptr};
Mod *Song = nullptr;
std::atomic<int32_t> plusieurs_mod{0};
std::atomic<int32_t> new_song{0};

namespace {

// Guards the list's entries and count against the mixer's look-up at a
// song switch while the main thread fills or empties the list.
std::mutex ListMutex;
// Songs of lists emptied while the player ran; main thread only, released
// with the list once the player has stopped.
std::vector<Mod *> Retired;

typedef void (*FileReader)(const char *, Mod *);
typedef void (*MemReader)(const char *, int, Mod *);

// Reads into a fresh record, then publishes it at the end of the list.
template <class Read>
int Add(Read read) {
    int n = Liste_mods_nm.load(std::memory_order_relaxed);
    if (n >= SONG_LIST_SIZE) return -1;
    Mod *song = NewModSong();
    if (!song) return -1;
    read(song);
    {
        std::lock_guard<std::mutex> hold(ListMutex);
        Liste_mods[n] = song;
        Liste_mods_nm.store(n + 1, std::memory_order_release);
    }
    plusieurs_mod.store(1, std::memory_order_release);
    SONG.store(Liste_mods[0], std::memory_order_release);
    new_song.store(0, std::memory_order_release);
    return n;
}

int AddFile(const char *path, FileReader reader) {
    return Add([&](Mod *m) { reader(path, m); });
}

int AddMem(const char *image, int size, MemReader reader) {
    return Add([&](Mod *m) { reader(image, size, m); });
}

// The first `n` bytes at `offset` of a file (zeros past its end); false when
// the file cannot be opened or is shorter than offset + n.
bool Peek(const char *path, int offset, int n, char *out) {
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    bool ok = fseek(f, offset, SEEK_SET) == 0 && fread(out, 1, n, f) == (size_t)n;
    fclose(f);
    return ok;
}

bool PeekMem(const char *image, int size, int offset, int n, char *out) {
    if (!image || size < offset + n) return false;
    memcpy(out, image + offset, n);
    return true;
}

bool IsXM(const char *b) { return memcmp(b, "Extended M", 10) == 0; }
bool IsS3M(const char *b) { return memcmp(b, "SCRM", 4) == 0; }

}  // namespace

int AddMod(const char *path) { return AddFile(path, ReadModSong); }
int AddModMem(const char *image, int size) { return AddMem(image, size, ReadModSongMem); }
int AddXM(const char *path) { return AddFile(path, ReadXMSong); }
int AddXMMem(const char *image, int size) { return AddMem(image, size, ReadXMSongMem); }
int AddS3M(const char *path) { return AddFile(path, ReadS3MSong); }
int AddS3MMem(const char *image, int size) { return AddMem(image, size, ReadS3MSongMem); }

int IsMusicFileAnXm(const char *path) {
    char b[17];
    return Peek(path, 0, 17, b) && IsXM(b);
}

int IsMusicFileAnXmMem(const char *image, int size) {
    char b[17];
    return PeekMem(image, size, 0, 17, b) && IsXM(b);
}

int IsMusicFileAnS3M(const char *path) {
    char b[4];
    return Peek(path, 44, 4, b) && IsS3M(b);
}

int IsMusicFileAnS3MMem(const char *image, int size) {
    char b[4];
    return PeekMem(image, size, 44, 4, b) && IsS3M(b);
}

int AddMusic(const char *path) {
    if (IsMusicFileAnS3M(path)) return AddS3M(path);
    if (IsMusicFileAnXm(path)) return AddXM(path);
    return AddMod(path);
}

int AddMusicMem(const char *image, int size) {
    if (IsMusicFileAnS3MMem(image, size)) return AddS3MMem(image, size);
    if (IsMusicFileAnXmMem(image, size)) return AddXMMem(image, size);
    return AddModMem(image, size);
}

void TakeSingleSong(Mod *fresh) {
    Mod *old = Song;
    Song = fresh;
    SONG.store(fresh, std::memory_order_release);
    plusieurs_mod.store(0, std::memory_order_release);
    FreeModSong(old);
}

void ReadMod(const char *path) {
    Mod *fresh = NewModSong();
    if (!fresh) return;
    ReadModSong(path, fresh);
    // While the mixer runs the swap happens between two of its ticks.
    if (ModPlayerRunning()) MixerHandOverSong(fresh);
    else TakeSingleSong(fresh);
}

void InitMods() {
    Liste_mods_nm.store(0, std::memory_order_release);
    Liste_mods_n.store(0, std::memory_order_release);
    CalculesPeriodes();
}

Mod *ListSong(int n) {
    std::lock_guard<std::mutex> hold(ListMutex);
    if (n < 0 || n >= SONG_LIST_SIZE || n >= Liste_mods_nm.load(std::memory_order_relaxed)) return nullptr;
    return Liste_mods[n];
}

void RetireModList() {
    std::lock_guard<std::mutex> hold(ListMutex);
    for (Mod *&m : Liste_mods) {
        if (m) Retired.push_back(m);
        m = nullptr;
    }
    Liste_mods_nm.store(0, std::memory_order_release);
    Liste_mods_n.store(0, std::memory_order_release);
}

void EmptyModListKeepingCurrent() {
    Mod *current = SONG.load(std::memory_order_acquire);
    // Of the songs set aside and those of the list only the current one
    // stays, set aside.
    std::vector<Mod *> kept;
    auto keepOrFree = [&](Mod *m) {
        if (m == current) kept.push_back(m);
        else FreeModSong(m);
    };
    for (Mod *m : Retired) keepOrFree(m);
    std::lock_guard<std::mutex> hold(ListMutex);
    for (Mod *&m : Liste_mods) {
        keepOrFree(m);
        m = nullptr;
    }
    Retired.swap(kept);
    Liste_mods_nm.store(0, std::memory_order_release);
    Liste_mods_n.store(0, std::memory_order_release);
}

void FreeModList() {
    SONG.store(nullptr, std::memory_order_release);
    for (Mod *m : Retired) FreeModSong(m);
    Retired.clear();
    for (Mod *&m : Liste_mods) {
        FreeModSong(m);
        m = nullptr;
    }
    Liste_mods_nm.store(0, std::memory_order_release);
    Liste_mods_n.store(0, std::memory_order_release);
    FreeModSong(Song);
    Song = nullptr;
}

void FreeMod(int n) {
    if (n < 0 || n >= SONG_LIST_SIZE || !Liste_mods[n]) return;
    for (int k = 1; k <= 31; k++) {
        Sample &s = Liste_mods[n]->samples[k];
        free(s.data);
        s.data = nullptr;
    }
}
