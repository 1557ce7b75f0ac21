// State shared by the tracker mixer and its three tick engines: the voice
// buffers each engine renders its tick into, the render position, tempo,
// the position in the song, the 32 voices, the channel pans, the vibrato
// waveform, the master volume and the song-switch requests. The mixer thread
// owns it while the player runs; what the main thread writes (the requests)
// or reads (the position) is atomic.
#pragma once

#include <atomic>
#include <cstdint>

enum {
    TRACKER_RATE = 44100,
    TRACKER_VOICES = 32,
    VOICE_BUFFER_VALUES = 177424,  // 88,712 stereo frames
};

// Two sets of 32 voice buffers (the second is cleared at start and never
// used); frame f of voice k is values 2f (left) and 2f + 1 (right).
extern int16_t *ptrVoices[2][TRACKER_VOICES];
extern int32_t NBUF;
// Allocates the voice buffers, zero-filled (false when memory runs out), and
// releases them.
bool AllocVoiceBuffers();
void FreeVoiceBuffers();

// Frames rendered into the voice buffers and not yet mixed.
extern int32_t base;

// Ticks per second and frames per tick: 50 and 882 at start and for MOD.
extern float frequencegenerale;
extern int32_t LEN_TICK;
// A tempo T: 0.4 T ticks per second, 220,500 / 2T frames per tick.
void SetTrackerTempo(int tempo);

// Position in the song.
extern std::atomic<int32_t> pattern;  // index into the order list
extern std::atomic<int32_t> raw;      // row of the current pattern
extern int32_t ticks;
extern int32_t raw_jump;
extern int32_t looppattern;
extern int32_t patterndelay;

struct Voice {
    int32_t period;
    int32_t playPeriod;
    int32_t tremoloDepth, tremoloSpeed;
    int32_t sample;  // sample (MOD, S3M) or instrument (XM) number, 0 none
    float position;
    int32_t speed;   // voice 0's copy is the song speed
    int32_t extraFineTick;
    int32_t volume;
    int32_t volumeSlide;
    int32_t noteCutTick;
    int32_t note;
    int32_t finetune;
    int32_t fineVolumeSlide;
    int32_t vibratoDepth, vibratoSpeed;
    int32_t noteDelayTick;
    int32_t fineSlideDown, fineSlideUp;
    int32_t extraFineSlideDown, extraFineSlideUp;
    int32_t arpeggioStep, arpeggio1, arpeggio2;
    int32_t portamentoUp, portamentoDown;
    int32_t vibratoPosition, tremoloPosition;
    int32_t delayedVolume, delayedPosition, delayedPeriod;
    int32_t tonePortamentoSpeed, tonePortamentoTarget;
    int32_t fadeout, fadeoutStep;
    int32_t instrumentSample;
    int32_t volumeEnvelopePosition, panningEnvelopePosition;
};

extern Voice Voices[TRACKER_VOICES];
// Fraction of each channel sent to the left output.
extern float pan[TRACKER_VOICES];

// The half-sine vibrato and tremolo waveform at a 6-bit phase.
extern const int32_t TrackerWaveform[32];
inline int WaveformAt(int phase) { return phase & 32 ? -TrackerWaveform[phase & 31] : TrackerWaveform[phase & 31]; }

// Master volume and the requests of the main thread.
extern std::atomic<float> MASTERVOLUME;
extern std::atomic<float> MASTERVOLUMEMAX;
extern std::atomic<float> VITESSE_VOLUME;
extern std::atomic<int32_t> VOLUMEOP;
extern std::atomic<int32_t> SETMOD;
extern std::atomic<int32_t> PLAYER_PARAMS;

// Resets the 32 voices for the current song.
void PlayingInit();

int ii_abs(int v);
int int_abs(int v);
void memset2(void *buffer, int value, int length);
