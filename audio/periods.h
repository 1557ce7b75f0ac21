// Period tables of the tracker player: a note is a period, a period a rate.
// `Periods` is on the MOD scale, `PeriodsS3M` on the S3M scale (twice it);
// row j is finetune 8j - 64 in 1/128 semitones (row 8 none), column n a note
// index, 12 per octave (columns 108 to 119 stay 0).
#pragma once

#include <cstdint>

extern const int32_t PeriodTabXM[128];
extern int32_t Periods[16][120];
extern int32_t PeriodsS3M[16][120];

// Fills both tables (done once at start-up); calling it again rebuilds the
// same values.
void CalculesPeriodes();
// Base period of a note index at a finetune in 1/128 semitones.
int Periode(int note, int finetune);
// Playback rate of a period: 28,634,112 / period.
float FrequenceHz(int period);
