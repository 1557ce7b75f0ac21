#include "audio/periods.h"

const int32_t PeriodTabXM[128] = {
    15356, 15245, 15136, 15027, 14919, 14811, 14705, 14599, 14494, 14390, 14286, 14183, 14081, 13980, 13879, 13780,
    13680, 13582, 13484, 13387, 13291, 13195, 13100, 13006, 12913, 12820, 12727, 12636, 12545, 12455, 12365, 12276,
    12188, 12100, 12013, 11927, 11841, 11756, 11671, 11587, 11504, 11421, 11339, 11257, 11176, 11096, 11016, 10937,
    10858, 10780, 10702, 10625, 10549, 10473, 10398, 10323, 10249, 10175, 10102, 10029, 9957,  9885,  9814,  9743,
    9673,  9604,  9535,  9466,  9398,  9330,  9263,  9197,  9130,  9065,  8999,  8935,  8870,  8807,  8743,  8680,
    8618,  8556,  8494,  8433,  8373,  8312,  8253,  8193,  8134,  8076,  8018,  7960,  7903,  7846,  7789,  7733,
    7678,  7622,  7568,  7513,  7459,  7405,  7352,  7299,  7247,  7195,  7143,  7091,  7040,  6990,  6939,  6890,
    6840,  6791,  6742,  6693,  6645,  6597,  6550,  6503,  6456,  6410,  6363,  6318,  6272,  6227,  6182,  6138,
};

int32_t Periods[16][120];
int32_t PeriodsS3M[16][120];

int Periode(int n, int ft) {
    float frac = (float)(((ft + 128) % 16 + 16) % 16) / 16.0f;
    int idx = (n % 12) * 8 + ft / 16 + 8;
    // The base table covers idx 0 to 127; finetunes of the table rows and of
    // XM samples stay inside it.
    if (idx < 0) idx = 0;
    if (idx > 126) idx = 126;
    int p1, p2;
    if (n < 12) {
        p1 = 4 * PeriodTabXM[idx];
        p2 = 4 * PeriodTabXM[idx + 1];
    } else {
        int shift = n / 12 - 1;
        int d = shift < 31 ? 1 << shift : 1 << 30;
        p1 = 2 * PeriodTabXM[idx] / d;
        p2 = 2 * PeriodTabXM[idx + 1] / d;
    }
    return (int)(p2 * frac + p1 * (1 - frac));
}

void CalculesPeriodes() {
    // The values never change once filled, and a song read while the mixer
    // plays another refills them: only a cell that differs is written, so the
    // refill never writes what the mixer thread is reading.
    for (int j = 0; j < 16; j++) {
        int ft = 8 * j - 64;
        for (int n = 0; n < 108; n++) {
            int v = Periode(n, ft);
            if (Periods[j][n] != v / 4) Periods[j][n] = v / 4;
            if (PeriodsS3M[j][n] != v / 2) PeriodsS3M[j][n] = v / 2;
        }
    }
}

namespace {
// The readers turn a MOD's periods into notes through the tables whether or
// not a sound device ever opens (opening one rebuilds the same values): they
// are filled before anything can read a song.
[[maybe_unused]] const bool kPeriodsFilled = (CalculesPeriodes(), true);
}  // namespace

float FrequenceHz(int period) { return period ? 28634112.0f / (float)period : 0.0f; }
