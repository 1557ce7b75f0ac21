// Sound and music built-ins. Slot numbers outside their tables, query
// arguments outside the current song and names whose path does not fit are
// refused; nothing is reported to the script.
#include "builtins/builtins_sound.h"
#include "builtins/builtins_paths.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/mixer.h"
#include "audio/ogg.h"
#include "audio/playback_state.h"
#include "audio/song_list.h"
#include "audio/sound.h"
#include "audio/sound_files.h"
#include "audio/tracker_song.h"
#include "frame/frame_resources.h"
#include "scene/frame_state.h"
#include "builtins/builtins_files.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

SOUNDBUFFER *Sound[SCRIPT_SOUNDS];
int32_t MUSIC[SCRIPT_MUSICS];
int32_t TAGSOUND = 0;
int32_t TAG_MODPLAYER = 0;
float nstats = 0.0f;
float stats_sat = 0.0f;

namespace {

// Beat detector.
int base_seuil1 = 10, base_seuil2 = 40, seuil1 = 10, seuil2 = 40;
int left = 0, right = 0, value = 0, aleft = 0, aright = 0, avalue = 0, avalue2 = 0, avalue2a = 0;
int average = 10;
int decal = 0, incdecal = 5, decal2 = 0, incdecal2 = 5;
float fade_cyl = 0.0f;
int beat = 0, pos = 0;
float ang = 0.0f, incang = 0.03f;

SOUNDBUFFER *SoundAt(int n) { return n >= 0 && n < SCRIPT_SOUNDS ? Sound[n] : nullptr; }

// Where a loading built-in finds a name: inside the scene, or on disk.
struct Source {
    const char *data = nullptr;
    int size = 0;
    char path[SOUND_PATH_SIZE];
    bool inside = false, disk = false;
};

bool Resolve(const char *name, Source *src) {
    if (!name) return false;
    // A file the scene in use carries comes before the disk.
    char *data = nullptr;
    if (BuiltinInsideFile && BuiltinInsideFile(name, &data, &src->size) && data) {
        src->data = data;
        src->inside = true;
        return true;
    }
    int n = snprintf(src->path, sizeof src->path, "%s%s", the_name_of_the_bisounours, name);
    if (n < 0 || n >= (int)sizeof src->path) return false;  // the path does not fit
    if (!BuiltinSceneFileAllowed(the_name_of_the_bisounours, src->path, name)) return false;
    FILE *f = fopen(src->path, "rb");
    if (!f) return false;
    fclose(f);
    src->disk = true;
    return true;
}

void StopAndFree(int n) {
    SOUNDBUFFER *s = Sound[n];
    if (!s) return;
    if (s->IsPlaying() == AL_PLAYING) s->Stop();
    s->Free();
    Sound[n] = nullptr;
}

// A sound a run start let go of while it played once, with its slot: it is
// still the slot's own while the table holds it there.
struct RetiredSound {
    SOUNDBUFFER *sound;
    int slot;
};
std::vector<RetiredSound> retired;

bool StillHeld(const RetiredSound &r) {
    return r.slot >= 0 && r.slot < SOUND_SLOTS && al_sound_used[r.slot] && al_sound_buffers[r.slot] == r.sound;
}

Mod *Current() { return SONG.load(std::memory_order_acquire); }

// The cell a query names, or null when any argument is outside the song.
const PatternCell *QueryCell(Variable *params) {
    Mod *song = Current();
    if (!song) return nullptr;
    const int voice = params[0].int_value, order = params[1].int_value, row = params[2].int_value;
    if (voice < 0 || voice >= song->channels || voice >= MOD_MAX_CHANNELS) return nullptr;
    if (order < 0 || order >= song->songLength || order >= MOD_MAX_ORDERS) return nullptr;
    const int p = song->orders[order];
    if (p < 0 || p >= song->patternCount || !song->patterns) return nullptr;
    const Pattern &pat = song->patterns[p];
    if (row < 0 || row >= pat.rows || !pat.channels[voice]) return nullptr;
    return &pat.channels[voice][row];
}

}  // namespace

void ResetScriptSounds() {
    for (int n = 0; n < SCRIPT_SOUNDS; n++) StopAndFree(n);
    nstats = 0.0f;
    stats_sat = 0.0f;
}

void FreeEndedScriptSounds() {
    size_t kept = 0;
    for (const RetiredSound &r : retired) {
        if (!StillHeld(r)) continue;  // freed with the device
        if (r.sound->IsPlaying() == AL_PLAYING) {
            retired[kept++] = r;
            continue;
        }
        r.sound->Free();
    }
    retired.resize(kept);
}

void ForgetScriptSounds() {
    FreeEndedScriptSounds();
    for (int n = 0; n < SCRIPT_SOUNDS; n++) {
        SOUNDBUFFER *s = Sound[n];
        if (!s) continue;
        // A sound still playing goes on, a looping one too, and is freed
        // once it has ended.
        if (s->IsPlaying() == AL_PLAYING) {
            retired.push_back({s, s->slot});
            Sound[n] = nullptr;
            continue;
        }
        StopAndFree(n);
    }
    nstats = 0.0f;
    stats_sat = 0.0f;
}

void AddScriptSoundTime(float dt) { nstats += dt; }

void ResetBeatDetector() {
    base_seuil1 = seuil1 = 10;
    base_seuil2 = seuil2 = 40;
    left = right = value = aleft = aright = avalue = avalue2 = avalue2a = 0;
    average = 10;
    decal = decal2 = 0;
    incdecal = incdecal2 = 5;
    fade_cyl = 0.0f;
    beat = pos = 0;
    ang = 0.0f;
    incang = 0.03f;
}

// ---- Sound effects ----

int script_init_sound(Variable *) {
    if (!InitSound()) return TAGSOUND;
    if (!device) return TAGSOUND;  // no sound device: the built-ins stay inactive
    // Sound starting empties the song list. The songs still in it are
    // released (only resetting the count would lose them), all but the
    // current one, which the song queries go on reading; while the player
    // plays them they are all kept aside until it stops, and the period
    // tables it built stay.
    if (ModPlayerRunning()) {
        RetireModList();
    } else {
        EmptyModListKeepingCurrent();
        InitMods();
    }
    TAGSOUND = 1;
    return 1;
}

int script_kill_sound(Variable *) {
    if (TAGSOUND) {
        // The script slots go with the device.
        for (SOUNDBUFFER *&s : Sound) s = nullptr;
        retired.clear();
        DeInitSound();
        TAG_MODPLAYER = 0;
    }
    TAGSOUND = 0;
    return 0;
}

int script_load_sound(Variable *params) {
    const int n = params[0].int_value;
    if (!TAGSOUND || n < 0 || n >= SCRIPT_SOUNDS) return 0;
    Source src;
    if (!Resolve(params[1].string_value, &src)) return 0;
    SOUNDBUFFER *s = src.inside ? LoadSndMem(src.data, src.size) : LoadSnd(src.path);
    if (!s) return 0;
    // A slot loaded again gives up its earlier sound.
    StopAndFree(n);
    Sound[n] = s;
    return 0;
}

int script_free_sound(Variable *params) {
    if (TAGSOUND && SoundAt(params[0].int_value)) StopAndFree(params[0].int_value);
    return 0;
}

int script_play_sound(Variable *params) {
    if (TAGSOUND)
        if (SOUNDBUFFER *s = SoundAt(params[0].int_value)) s->Play(params[1].int_value);
    return 0;
}

int script_stop_sound(Variable *params) {
    if (TAGSOUND)
        if (SOUNDBUFFER *s = SoundAt(params[0].int_value))
            if (s->IsPlaying() == AL_PLAYING) s->Stop();
    return 0;
}

int script_set_volume_sound(Variable *params) {
    if (TAGSOUND)
        if (SOUNDBUFFER *s = SoundAt(params[0].int_value)) s->SetVolume(params[1].float_value);
    return 0;
}

int script_set_pan_sound(Variable *params) {
    if (TAGSOUND)
        if (SOUNDBUFFER *s = SoundAt(params[0].int_value)) s->SetPan(params[1].float_value);
    return 0;
}

// ---- OGG music ----

int script_load_ogg(Variable *params) {
    if (!TAGSOUND) return 0;
    Source src;
    if (!Resolve(params[0].string_value, &src)) return 0;
    if (src.inside) OGG_PlayMem(src.data, src.size, params[1].int_value);
    else OGG_Play(src.path, params[1].int_value);
    return 0;
}

int script_stop_ogg(Variable *) {
    if (TAGSOUND) OGG_Stop();
    return 0;
}

int script_ogg_set_volume(Variable *params) {
    if (TAGSOUND) OGG_SetVolume(params[0].float_value);
    return 0;
}

// ---- Tracker music ----

int script_init_music_player(Variable *) {
    if (!TAG_MODPLAYER && InitModPlayer()) {
        TAG_MODPLAYER = 1;
        SetPlayerParam(1);
        SetPlayerVolume(4);
    }
    return 0;
}

int script_kill_music_player(Variable *) {
    if (TAG_MODPLAYER) FreeModPlayer();
    TAG_MODPLAYER = 0;
    return 0;
}

void StopScriptAudio() {
    script_kill_music_player(nullptr);
    script_kill_sound(nullptr);
}

int script_load_music(Variable *params) {
    const int n = params[0].int_value;
    if (n < 0 || n >= SCRIPT_MUSICS) return 0;
    Source src;
    if (!Resolve(params[1].string_value, &src)) return 0;
    MUSIC[n] = src.inside ? AddMusicMem(src.data, src.size) : AddMusic(src.path);
    return 0;
}

int script_play_music(Variable *params) {
    const int n = params[0].int_value;
    if (n >= 0 && n < SCRIPT_MUSICS) SetMod(MUSIC[n]);
    return 0;
}

int script_set_music_volume(Variable *params) {
    float v = params[0].float_value;
    SetPlayerVolumeAt(v > 1.0f ? 1.0f : v);
    SetPlayerVolume(4);
    return 0;
}

// ---- Song queries ----

int script_music_nbinst(Variable *) {
    Mod *song = Current();
    if (!song) return 0;
    return song->isXM ? song->instrumentCount : 31;
}

int script_music_inststring(Variable *params) {
    Mod *song = Current();
    Variable &str = params[1];
    if (!song || !str.string_value) return 0;
    const int ns = params[0].int_value;
    const char *name = nullptr;
    if (song->isXM) {
        if (ns >= 0 && ns <= song->instrumentCount && ns <= MOD_MAX_INSTRUMENTS) name = song->instruments[ns].name;
    } else if (ns >= 0 && ns < 256) {
        name = song->samples[ns].name;
    }
    if (!name) return 0;
    // The copy stays within the string's own storage: a script's string
    // buffer has its bytes in `bound` (its `size` only says it owns them).
    int room = str.bound > 0 ? (int)str.bound : str.size > 1 ? str.size : (int)strlen(str.string_value) + 1;
    int n = room - 1 < 22 ? room - 1 : 22;
    if (n < 0) return 0;
    memcpy(str.string_value, name, (size_t)n);
    str.string_value[n] = 0;
    return 0;
}

// The position stays where the player left it, with or without a song.
int script_music_pattern(Variable *) { return (int)pattern; }
int script_pattern(Variable *) { return (int)pattern; }
int script_music_row(Variable *) { return (int)raw; }
int script_row(Variable *) { return (int)raw; }
int script_music_voices(Variable *) { return Current() ? Current()->channels : 0; }

int script_music_sample_at(Variable *params) {
    const PatternCell *c = QueryCell(params);
    return c ? c->instrument : 0;
}
int script_music_note_at(Variable *params) {
    const PatternCell *c = QueryCell(params);
    return c ? c->note : 0;
}
int script_music_noteperiod_at(Variable *params) {
    const PatternCell *c = QueryCell(params);
    return c ? (int)c->period : 0;
}
int script_music_effect_at(Variable *params) {
    const PatternCell *c = QueryCell(params);
    return c ? c->effect : 0;
}
int script_music_effectparam_at(Variable *params) {
    const PatternCell *c = QueryCell(params);
    return c ? c->parameter : 0;
}
int script_music_volume_at(Variable *params) {
    const PatternCell *c = QueryCell(params);
    return c ? c->volume : 0;
}

// ---- Beat detector ----

int script_gold_synchro_params(Variable *params) {
    base_seuil1 = params[0].int_value;
    base_seuil2 = params[1].int_value;
    return 0;
}

int script_gold_synchro(Variable *) {
    const float D = LEVELEDIT_TIME_DT;
    // With no step counted the quotient is infinite when the sum is above 0
    // (then held at 1.5 below) and not a number when it is 0.
    float r = nstats != 0.0f ? stats_sat / nstats : (stats_sat > 0.0f ? 1.5f : NAN);
    if (!(r >= 0.01f)) r = 0.01f;
    r = std::fmin(3.0f * r, 1.5f);
    const int k = (int)((r + 0.5f) * 65536.0f);
    const float f = 1.0f / (float)k;
    seuil1 = base_seuil1;
    seuil2 = base_seuil2;
    left = (int)(100.0f - 1000.0f * (float)ValueLeft.load() * f);
    right = (int)(100.0f - 1000.0f * (float)ValueRight.load() * f);
    value = (left + right) / 2;
    avalue = (aleft + aright) / 2;
    avalue2 = aleft;
    avalue2a = aright;
    const int s = average + value;
    average = s / 2;
    if (s < -1) {
        value = 100 - value;
        avalue = 100 - avalue;
    }
    if (std::abs(value - avalue) < seuil1) {
        decal += incdecal;
        if (decal < 0 || decal > 5000) {
            decal = decal < 0 ? 0 : 5000;
            incdecal = -incdecal;
        }
    } else {
        incdecal = -incdecal;
    }
    if (std::abs(value - avalue2) < seuil1) {
        decal2 += incdecal2;
        if (decal2 < 0 || decal2 > 341) {
            decal2 = decal2 < 0 ? 0 : 341;
            incdecal2 = -incdecal2;
        }
    } else {
        incdecal2 = -incdecal2;
    }
    aleft = left;
    aright = right;
    if (stats_sat > 0.995f * nstats || (0.75f * nstats < stats_sat && stats_sat < 0.85f * nstats)) {
        fade_cyl = std::fmin(1.0f, fade_cyl + 0.075f * D);
    } else if (fade_cyl > 0.0f) {
        fade_cyl -= 0.075f * D;
    }
    beat = 0;
    if (std::abs(value - avalue2) > seuil2 || std::abs(value - avalue2a) > seuil2) {
        incang = -incang;
        pos = pos + 1 > 8 ? 0 : pos + 1;
        stats_sat += D;
        beat = 1;
    }
    ang += D * incang;
    return 0;
}

int script_gold_synchro_cord1(Variable *) { return decal > 0; }
int script_gold_synchro_cord2(Variable *) { return decal2 > 0; }
int script_gold_synchro_cord3(Variable *) { return std::abs(value - avalue2) > seuil2; }
int script_gold_synchro_cord4(Variable *) {
    const int d = std::abs(value - avalue2);
    return seuil1 < d && d < seuil2;
}
int script_gold_synchro_cord5(Variable *) { return fade_cyl > 0.1f; }
int script_gold_synchro_beat(Variable *) { return beat; }
int script_gold_synchro_beat_time(Variable *) { return pos; }
float script_gold_synchro_osc(Variable *) { return ang; }
