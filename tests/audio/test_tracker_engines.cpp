// The MOD, XM and S3M tick engines on one-channel songs written by our
// module writer, stepped tick by tick without OpenAL: per-effect tables of
// volumes, periods and positions, envelopes, loops and the row advance.
#include <cmath>

#include "tests/audio/tracker_play_fixture.h"

using namespace modwrite;
using namespace tracker_play;

namespace {

struct VolumeCase {
    const char *name;
    Format format;
    std::vector<Cell> rows;  // channel 0, from row 0
    int rowsPlayed;
    int volume;              // voice 0's stored volume afterwards
};

SongDesc WithRows(Format f, const std::vector<Cell> &rows) {
    SongDesc s = Song1();
    for (size_t r = 0; r < rows.size(); r++) s.patterns[0].cells[r][0] = rows[r];
    (void)f;
    return s;
}

}  // namespace

TEST(TrackerEngines, VolumeEffects) {
    const VolumeCase cases[] = {
        // Sample volume 48.
        {"MOD A02 slides on all six ticks", MOD_FILE, {Note(36, 10, 0x02)}, 1, 48 - 12},
        {"MOD A20 slides up", MOD_FILE, {Note(36, 10, 0x20)}, 1, 48 + 12},
        {"MOD EA3 once per row", MOD_FILE, {Note(36, 14, 0xA3)}, 1, 51},
        {"MOD EB5 once per row", MOD_FILE, {Note(36, 14, 0xB5)}, 1, 43},
        {"MOD C40 stored as 63", MOD_FILE, {Note(36, 12, 64)}, 1, 63},
        {"MOD EC2 cuts on tick 2", MOD_FILE, {Note(36, 14, 0xC2)}, 1, 0},
        {"MOD ED0 never restores", MOD_FILE, {Note(36, 14, 0xD0)}, 1, 0},
        {"MOD ED3 restores on tick 3", MOD_FILE, {Note(36, 14, 0xD3)}, 1, 48},
        {"XM volume column 0x50 stored as 63", XM_FILE, {Note(36, 0, 0, 1, 0x50)}, 1, 63},
        {"XM A02 does not slide on tick 0", XM_FILE, {Note(36, 10, 0x02)}, 1, 48 - 10},
        {"XM volume column beats the slide each tick", XM_FILE, {Note(36, 10, 0x02, 1, 0x30)}, 1, 0x20 - 2},
        {"S3M D05 then D00 keeps sliding", S3M_FILE, {Note(36, 4, 0x05), Fx(4, 0x00)}, 2, 48 - 60 < 0 ? 0 : 0},
        {"S3M D02 then D00", S3M_FILE, {Note(36, 4, 0x02), Fx(4, 0x00)}, 2, 48 - 24},
        {"S3M instrument without a note ends the slide, D00", S3M_FILE, {Note(36, 4, 0x05), Note(-1, 4, 0x00), Fx(4, 0x00)}, 3, 48},
        {"S3M instrument without a note ends the slide, K00 holds", S3M_FILE, {Note(36, 4, 0x05), Note(-1, 11, 0x00), Fx(11, 0x00)}, 3, 48 - 30},
        {"S3M instrument without a note, D03 then D00", S3M_FILE, {Note(36, 4, 0x05), Note(-1, 4, 0x03), Fx(4, 0x00)}, 3, 48 - 36},
        {"S3M note after D05, D00 keeps sliding", S3M_FILE, {Note(36, 4, 0x05), Note(36, 4, 0x00), Fx(4, 0x00)}, 3, 0},
        {"S3M DF3 fine slide down once", S3M_FILE, {Note(36, 4, 0xF3)}, 1, 45},
        {"S3M D3F fine slide up once", S3M_FILE, {Note(36, 4, 0x3F)}, 1, 51},
        {"S3M volume byte holds each tick", S3M_FILE, {Note(36, 4, 0x05, 1, 40)}, 1, 35},
        {"S3M SC2 note cut", S3M_FILE, {Note(36, 19, 0xC2)}, 1, 0},
    };
    for (const VolumeCase &c : cases) {
        Player p(c.format, WithRows(c.format, c.rows));
        p.Rows(c.rowsPlayed);
        EXPECT_EQ(Voices[0].volume, c.volume) << c.name;
    }
}

TEST(TrackerEngines, PitchEffects) {
    CalculesPeriodes();
    int c36, n36;
    {
        Player p(MOD_FILE, WithRows(MOD_FILE, {Note(36)}));
        p.Tick();
        c36 = Voices[0].period;
        n36 = Voices[0].note;
    }
    // MOD: portamento, arpeggio, vibrato.
    {
        Player p(MOD_FILE, WithRows(MOD_FILE, {Note(36, 1, 3)}));
        p.Row();
        EXPECT_EQ(Voices[0].period, c36 - 5 * 2 * 3);
    }
    {
        Player p(MOD_FILE, WithRows(MOD_FILE, {Note(36, 14, 0x24)}));
        p.Row();
        EXPECT_EQ(Voices[0].period, c36 + 8) << "fine slide once";
    }
    {
        // Arpeggio: steps 0, 3, 7 in turn; six ticks end on +7.
        Player p(MOD_FILE, WithRows(MOD_FILE, {Note(36, 0, 0x37)}));
        p.Row();
        EXPECT_EQ(Voices[0].period, Periods[8][n36 + 7]);
    }
    {
        // An arpeggio beyond the table stays on it.
        SongDesc d = Song1(4, 60000);
        d.patterns[0].cells[0][0] = Note(70, 0, 0xFF);
        Player p(MOD_FILE, d);
        p.Row();
        EXPECT_GT(Voices[0].period, 0);
    }
    {
        // Vibrato without a note plays on tick 0 too; the period stays.
        Player p(MOD_FILE, WithRows(MOD_FILE, {Note(36), Fx(4, 0x8F)}));
        p.Row();
        p.Tick();
        EXPECT_EQ(Voices[0].period, c36);
        EXPECT_EQ(Voices[0].playPeriod, c36);  // phase 0
        p.Tick();
        EXPECT_EQ(Voices[0].playPeriod, c36 + 2 * (15 * WaveformAt(8) / 256));
        // With a note on the row the note clears depth and speed.
        Player q(MOD_FILE, WithRows(MOD_FILE, {Note(36, 4, 0x8F)}));
        q.Tick();
        q.Tick();
        EXPECT_EQ(Voices[0].playPeriod, c36);
    }
    {
        // A sample's finetune picks its row of the period table: finetune f
        // plays row f + 8 of `Periods` (rows 1/16 semitone apart).
        for (int ft : {-8, -1, 3, 7}) {
            SongDesc d = WithRows(MOD_FILE, {Note(36)});
            d.samples[0].finetune = ft;
            Player p(MOD_FILE, d);
            p.Tick();
            EXPECT_EQ(Voices[0].finetune, ft + 8) << ft;
            EXPECT_EQ(Voices[0].period, Periods[ft + 8][n36]) << ft;
        }
    }
    {
        // Tone portamento reaches its target and stops on it.
        Player p(MOD_FILE, WithRows(MOD_FILE, {Note(36), Note(37, 3, 0xFF, 0)}));
        p.Rows(2);
        EXPECT_EQ(Voices[0].period, Periods[8][n36 + 1]);
    }
    {
        // With no target ever set (0) tone portamento slides down towards it
        // by 2 x speed after tick 0; on period 0 the voice is silent.
        ASSERT_LT(c36, 5 * 2 * 0xFF);  // 3FF reaches 0 within the row
        for (int parameter : {0x10, 0xFF}) {
            Player p(MOD_FILE, WithRows(MOD_FILE, {Note(36), Fx(3, parameter)}));
            p.Row();
            for (int t = 0; t < 6; t++) {
                p.Tick();
                const int expect = std::max(c36 - 2 * parameter * t, 0);
                EXPECT_EQ(Voices[0].period, expect) << parameter << " tick " << t;
                bool silent = true;
                for (int f = 0; f < LEN_TICK; f++) silent = silent && p.Left(0, f) == 0 && p.Right(0, f) == 0;
                EXPECT_EQ(silent, expect == 0) << parameter << " tick " << t;
            }
        }
    }
    // XM: slides by 8.
    {
        Player p(XM_FILE, WithRows(XM_FILE, {Note(48, 2, 1)}));
        const int start = Periode(49, 0);  // XM notes are file notes from 1
        p.Tick();
        EXPECT_EQ(Voices[0].period, start);
        p.Row();
        EXPECT_EQ(Voices[0].period, start + 5 * 8);
    }
    // S3M: FE4 lowers by 4 on ticks 0, 4, 8 ... counted from the FE4 row.
    {
        Player p(S3M_FILE, WithRows(S3M_FILE, {Note(48, 6, 0xE4), Fx(6, 0x00)}));
        p.Tick();
        const int start = Voices[0].period + 4;
        p.Row();
        EXPECT_EQ(Voices[0].period, start - 8);
        p.Row();
        EXPECT_EQ(Voices[0].period, start - 12);
    }
    {
        Player p(S3M_FILE, WithRows(S3M_FILE, {Note(48, 6, 0xF3)}));
        p.Tick();
        const int afterFine = Voices[0].period;
        p.Row();
        EXPECT_EQ(Voices[0].period, afterFine) << "fine slide on tick 0 only";
    }
}

// The rows played, one entry per row start, until the order list wraps.
std::vector<int> RowOrder(Player &p, int limit) {
    std::vector<int> seen;
    new_song = 0;
    while ((int)seen.size() < limit && !new_song) {
        p.Tick();  // tick 0 may move raw (pattern loop)
        seen.push_back(pattern * 100 + raw);
        while (ticks != 0) p.Tick();
    }
    return seen;
}

TEST(TrackerEngines, RowAdvance) {
    for (Format f : {MOD_FILE, XM_FILE}) {
        // E60 on row 4, E62 on row 8: rows 4..7 three times, row 8 once;
        // the same pattern loop in both formats.
        SongDesc s = Song1();
        s.patterns[0].cells[4][0] = Fx(14, 0x60);
        s.patterns[0].cells[8][0] = Fx(14, 0x62);
        s.patterns[0].cells[9][0] = Fx(13, 0);
        Player p(f, s);
        std::vector<int> expect = {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8, 9};
        EXPECT_EQ(RowOrder(p, 40), expect) << f;
        EXPECT_EQ(pattern, 0) << f;
        EXPECT_EQ(new_song, 1) << "a break on the last order entry wraps, format " << f;
    }
    {
        // A position jump past the song's end wraps to the start.
        SongDesc s = Song1();
        s.patterns[0].cells[1][0] = Fx(11, 9);
        Player p(MOD_FILE, s);
        p.Rows(2);
        EXPECT_EQ(pattern, 0);
        EXPECT_EQ(raw, 0);
        EXPECT_EQ(new_song, 1);
    }
    {
        // F20 sets tempo 32: 3,445 frames a tick; F1F speed 31.
        Player p(MOD_FILE, WithRows(MOD_FILE, {Fx(15, 0x20), Fx(15, 0x1F)}));
        p.Tick();
        EXPECT_EQ(LEN_TICK, 3445);
        p.Row();
        p.Tick();
        EXPECT_EQ(Voices[0].speed, 31);
        // EE2 repeats a row twice more.
        Player q(MOD_FILE, WithRows(MOD_FILE, {Fx(14, 0xE2), Fx(13, 0)}));
        EXPECT_EQ(RowOrder(q, 10), (std::vector<int>{0, 0, 0, 1}));
    }
    {
        // S3M: order list 0, 254 (marker), 1 plays pattern 0 and then 1.
        SongDesc s = Song1();
        s.orders = {0, 254, 1};
        s.patterns.push_back(s.patterns[0]);
        s.patterns[1].cells[1][0] = Fx(3, 0);  // break at the end
        Player p(S3M_FILE, s);
        std::vector<int> seen = RowOrder(p, 100);
        ASSERT_EQ(seen.size(), 66u);
        EXPECT_EQ(seen[63], 63);
        EXPECT_EQ(seen[64], 200);
        EXPECT_EQ(seen[65], 201);
        EXPECT_EQ(pattern, 0);
        // A break before a marker wraps at once.
        SongDesc t = Song1();
        t.orders = {0, 254, 0};
        t.patterns[0].cells[0][0] = Fx(3, 0x05);
        Player q(S3M_FILE, t);
        EXPECT_EQ(RowOrder(q, 10), (std::vector<int>{0}));
        EXPECT_EQ(pattern, 0);
        EXPECT_EQ(raw, 5);
    }
}

TEST(TrackerEngines, S3MNoteCutAndEffectTable) {
    SongDesc s = Song1();
    Cell cut;
    cut.raw = 254;
    s.patterns[0].cells[0][0] = Note(48);
    s.patterns[0].cells[1][0] = cut;
    Player p(S3M_FILE, s);
    p.Row();
    EXPECT_GT(Voices[0].volume, 0);
    p.Tick();
    EXPECT_EQ(Voices[0].volume, 0) << "a note above 107 cuts on tick 0";
    for (int f = 0; f < LEN_TICK; f++) ASSERT_EQ(p.Left(0, f), 0);
    const int expect[27] = {666, 15, 11, 13, 10, 2, 1, 3, 4, 666, 0, 6, 5, 666, 666, 9, 666, 666, 666, 20, 33, 666, 16, 17, 666, 666, 666};
    for (int l = 0; l <= 26; l++) EXPECT_EQ(cnveff(l), expect[l]) << l;
}

TEST(TrackerEngines, XMFadeoutKeyOffAndGlobalVolume) {
    SongDesc s = Song1();
    s.patterns[0].cells[0][0] = Note(48);
    s.patterns[0].cells[4][0].raw = 97;
    s.patterns[0].cells[5][0] = Note(48, 16, 60);
    s.patterns[0].cells[6][0] = Fx(17, 0x20);
    s.patterns[0].cells[7][0] = Fx(17, 0x0F);
    Player p(XM_FILE, s);
    p.song->instruments[1].fadeout = 4096;
    p.Rows(1);
    EXPECT_EQ(Voices[0].fadeout, 65536);
    p.Rows(3);
    EXPECT_EQ(Voices[0].fadeout, 65536 - 3 * 4096) << "1/16 per row";
    p.Tick();
    EXPECT_EQ(Voices[0].period, 0) << "key off silences at once";
    for (int f = 0; f < LEN_TICK; f++) ASSERT_EQ(p.Left(0, f), 0);
    p.Row();
    p.Row();
    EXPECT_EQ(p.song->globalVolume, 60);
    p.Row();
    EXPECT_EQ(p.song->globalVolume, 64) << "the slide stops at 64";
    p.Row();
    EXPECT_EQ(p.song->globalVolume, 64 - 5 * 15 < 0 ? 0 : 0);
}

TEST(TrackerEngines, XMPanningLaw) {
    const struct {
        int panning;
        double left;
    } cases[] = {{128, 0.531}, {0, 0.0}, {255, 1.0}};
    for (auto c : cases) {
        SongDesc s = Song1(4, 4000, 10000);
        s.samples[0].panning = c.panning;
        s.samples[0].volume = 64;
        s.patterns[0].cells[0][0] = Note(48);
        Player p(XM_FILE, s);
        p.Tick();
        const int l = p.Left(0, 10), r = p.Right(0, 10);
        ASSERT_NE(l + r, 0);
        EXPECT_NEAR((double)l / (l + r), c.left, 0.003) << c.panning;
    }
    // An undefined panning-envelope type keeps the sample's panning.
    SongDesc s = Song1(4, 4000, 10000);
    s.samples[0].panning = 255;
    s.patterns[0].cells[0][0] = Note(48);
    Player p(XM_FILE, s);
    p.song->instruments[1].panningType = 8;
    p.Tick();
    EXPECT_EQ(p.Right(0, 10), 0);
}

TEST(TrackerEngines, Envelopes) {
    Instrument ins;
    memset(&ins, 0, sizeof ins);
    const EnvelopePoint pts[4] = {{0, 64}, {10, 32}, {20, 0}, {30, 64}};
    memcpy(ins.volumeEnvelope, pts, sizeof pts);
    memcpy(ins.panningEnvelope, pts, sizeof pts);
    ins.volumeSustain = 1;
    ins.volumeLoopStart = 1;
    ins.volumeLoopEnd = 2;
    const struct {
        int x;
        float plain, sustain, loop;
    } cases[] = {
        {0, 1.0f, 1.0f, 1.0f},   {5, 0.75f, 0.75f, 0.75f}, {10, 0.5f, 0.5f, 0.5f},
        {15, 0.25f, 0.5f, 0.25f}, {25, 0.5f, 0.5f, 0.25f},  {40, 0.0f, 0.5f, 0.5f},
    };
    for (auto c : cases) {
        EXPECT_FLOAT_EQ(VolumeEnveloppe(&ins, c.x), c.plain) << c.x;
        EXPECT_FLOAT_EQ(VolumeEnveloppeSustain(&ins, c.x), c.sustain) << c.x;
        EXPECT_FLOAT_EQ(VolumeEnveloppeLoop(&ins, c.x), c.loop) << c.x;
    }
    EXPECT_FLOAT_EQ(PanEnveloppe(&ins, 40), 0.5f);
    // The panning envelope's own sustain and loop points.
    ins.panningSustain = 2;
    ins.panningLoopStart = 0;
    ins.panningLoopEnd = 1;
    const struct {
        int x;
        float sustain, loop;
    } pans[] = {{5, 0.75f, 0.75f}, {15, 0.25f, 0.75f}, {25, 0.0f, 0.75f}, {40, 0.0f, 1.0f}};
    for (auto c : pans) {
        EXPECT_FLOAT_EQ(PanEnveloppeSustain(&ins, c.x), c.sustain) << c.x;
        EXPECT_FLOAT_EQ(PanEnveloppeLoop(&ins, c.x), c.loop) << c.x;
    }
    // A loop whose end is its start holds the loop point.
    ins.volumeLoopEnd = 1;
    EXPECT_FLOAT_EQ(VolumeEnveloppeLoop(&ins, 25), 0.5f);
}

TEST(TrackerEngines, LoopsAndSilentInstruments) {
    // Ping-pong: 1000..1099, 1100, 1099 ... 1001, then 1000 again.
    std::vector<int16_t> data(1200);
    for (int i = 0; i < 1200; i++) data[i] = (int16_t)i;
    Sample s;
    memset(&s, 0, sizeof s);
    s.data = data.data();
    s.length = 1200;
    s.loopStart = 1000;
    s.loopLength = 100;
    ASSERT_TRUE(AllocVoiceBuffers());
    base = 0;
    LEN_TICK = 260;
    Voices[0].position = 1098;
    tick::RenderVoice(0, s, tick::LOOP_PINGPONG, 1.0f, 1.0f, 1.0f);
    std::vector<int> got;
    for (int f = 0; f < 260; f++) got.push_back(ptrVoices[0][0][2 * f]);
    EXPECT_EQ(got[0], 1098);
    EXPECT_EQ(got[2], 1100);
    EXPECT_EQ(got[3], 1099);
    EXPECT_EQ(got[101], 1001);
    EXPECT_EQ(got[102], 1000);
    EXPECT_EQ(got[103], 1001);
    // Ping-pong loops that run to the sample's last value, or past it, play
    // on: the index past the data takes the last value there is.
    const struct {
        int length;
        int frames[5];  // frames 0 .. 4, then 101 .. 103 give 1001 1000 1001
    } turns[] = {
        {1100, {1098, 1099, 1099, 1099, 1098}},
        {1101, {1098, 1099, 1100, 1099, 1098}},
        {1200, {1098, 1099, 1100, 1099, 1098}},
    };
    for (const auto &t : turns) {
        s.length = t.length;
        Voices[0].position = 1098;
        Voices[0].period = 500;
        tick::RenderVoice(0, s, tick::LOOP_PINGPONG, 1.0f, 1.0f, 1.0f);
        for (int f = 0; f < 5; f++) EXPECT_EQ(ptrVoices[0][0][2 * f], t.frames[f]) << t.length << " frame " << f;
        EXPECT_EQ(ptrVoices[0][0][2 * 101], 1001) << t.length;
        EXPECT_EQ(ptrVoices[0][0][2 * 102], 1000) << t.length;
        EXPECT_EQ(ptrVoices[0][0][2 * 103], 1001) << t.length;
        EXPECT_EQ(Voices[0].period, 500) << t.length;
    }
    s.length = 1200;
    // On the backward pass each frame moves towards the value played next:
    // a ramp falls smoothly.
    {
        std::vector<int16_t> ramp(1200);
        for (int i = 0; i < 1200; i++) ramp[i] = (int16_t)(10 * i);
        Sample r = s;
        r.data = ramp.data();
        Voices[0].position = 1120.25f;
        tick::RenderVoice(0, r, tick::LOOP_PINGPONG, 0.5f, 1.0f, 1.0f);
        const int falling[] = {10797, 10792, 10787, 10782, 10777, 10772, 10767, 10762};
        for (int f = 0; f < 8; f++) EXPECT_EQ(ptrVoices[0][0][2 * f], falling[f]) << "frame " << f;
        // The forward pass and the pass's last frame.
        Voices[0].position = 1050.5f;
        tick::RenderVoice(0, r, tick::LOOP_PINGPONG, 0.5f, 1.0f, 1.0f);
        EXPECT_EQ(ptrVoices[0][0][0], 10505);
        Voices[0].position = 1199.75f;
        tick::RenderVoice(0, r, tick::LOOP_PINGPONG, 0.5f, 1.0f, 1.0f);
        EXPECT_EQ(ptrVoices[0][0][0], 10002);  // 10010 towards 10000
    }
    // Forward: back to the loop start after the loop's last value.
    Voices[0].position = 1098;
    tick::RenderVoice(0, s, tick::LOOP_FORWARD, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(ptrVoices[0][0][2 * 1], 1099);
    EXPECT_EQ(ptrVoices[0][0][2 * 2], 1000);
    // Without a loop the note ends with the data.
    Voices[0].position = 1190;
    Voices[0].period = 500;
    tick::RenderVoice(0, s, tick::LOOP_NONE, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(ptrVoices[0][0][2 * 9], 1199);
    EXPECT_EQ(ptrVoices[0][0][2 * 10], 0);
    EXPECT_EQ(Voices[0].period, 0);
    LEN_TICK = 882;

    // MOD: a sample without loop ends only when the index passes its length
    // (the value at the length is one of the silent values after the data).
    // A row whose last frame reads that value leaves the note playing, so a
    // lone 901 on the next row plays the sample from value 256.
    {
        int period;
        {
            Player q(MOD_FILE, WithRows(MOD_FILE, {Note(36)}));
            q.Tick();
            period = Voices[0].period;
        }
        const float step = 7159090.5f / ((float)period * 50.0f * 882.0f);
        int speed = 0, length = 0;
        for (int sp = 4; sp <= 31 && !speed; sp++) {
            float pos = 0, last = 0;
            for (int f = 0; f < sp * 882; f++) last = pos, pos += step;
            if ((int)last % 2 == 0) speed = sp, length = (int)last;
        }
        ASSERT_GT(speed, 0);
        SongDesc m = Song1(4, length, 64);
        m.patterns[0].cells[0][0] = Note(36, 15, speed);
        m.patterns[0].cells[1][0] = Fx(9, 0x01);
        Player r(MOD_FILE, m);
        r.Row();
        EXPECT_EQ(Voices[0].period, period) << "length " << length << ", speed " << speed;
        r.Tick();
        const int s0 = r.song->samples[1].data[256];  // 32 x 256: volume 48 plays 3/4 of it
        EXPECT_EQ(r.Left(0, 0) + r.Right(0, 0), s0 * 48 / 64) << "length " << length << ", speed " << speed;
    }

    // Frame after frame the position is pos += step in single precision, on
    // every path of the renderer: also for a tick that starts just below a
    // power of two and whose loop brings the position back below it.
    const struct {
        const char *name;
        int period, finetune, tempo;  // the cell's period and the sample's finetune, the Fxx tempo
        int played;                   // the period they play
        int length, loopStart, loopLength;
        float start;                  // the voice's position when tick 1 starts
    } runs[] = {
        {"period 124 from 63.89, loop 50 + 16", 62, 5, 136, 124, 136, 50, 16, 63.8949127f},
        {"period 61 from 63.997, loop 32 + 34", 30, 7, 125, 61, 80, 32, 34, 63.997f},
        {"loop 50 + 90 into the silent values after 136", 62, 5, 136, 124, 136, 50, 90, 63.8949127f},
        {"loop 50 + 100 past the silent values after 136", 62, 5, 136, 124, 136, 50, 100, 63.8949127f},
    };
    for (const auto &c : runs) {
        SongDesc m = Song1(4, 0);
        for (int i = 0; i < c.length; i++) m.samples[0].values.push_back((i * 73 + 11) % 256 - 128);
        m.samples[0].is16 = false;
        m.samples[0].volume = 64;
        m.samples[0].finetune = c.finetune;
        m.samples[0].loopStart = c.loopStart;
        m.samples[0].loopLength = c.loopLength;
        Cell note = Note(-1, 15, c.tempo);
        note.period = c.period;
        m.patterns[0].cells[0][0] = note;
        Player r(MOD_FILE, m);
        r.Tick();
        Voices[0].position = c.start;
        r.Tick();
        const Sample &s = r.song->samples[1];
        const int ls = c.loopStart, ll = c.loopLength;  // as the header gives them
        const float step = 7159090.5f / ((float)Voices[0].playPeriod * frequencegenerale * (float)LEN_TICK);
        const float amplitude = (float)Voices[0].volume * 0.015625f;
        float pos = c.start;
        int differ = 0, first = -1;
        for (int f = 0; f < LEN_TICK; f++) {
            int i = (int)pos;
            const float fr = pos - (float)i;
            if (i > ls) {
                i = ls + (i - ls) % ll;
                pos = (float)i + fr;
            }
            int next = i + 1;
            if (i >= ls) next = ls + (next - ls) % ll;
            // Past the silent values the read is bounded: silence again.
            const int s0 = i < s.length + MOD_SAMPLE_PADDING ? s.data[i] : 0;
            const int s1 = next < s.length ? s.data[next] : s0;
            const int value = (int)(((float)(s1 - s0) * fr + (float)s0) * amplitude);
            const short left = (short)(int)((float)value * pan[0]);
            if (r.Left(0, f) != left || r.Right(0, f) != (short)((short)value - left)) {
                differ++;
                if (first < 0) first = f;
            }
            pos += step;
        }
        EXPECT_EQ(Voices[0].playPeriod, c.played) << c.name;
        EXPECT_EQ(differ, 0) << c.name << ", first at frame " << first;
        EXPECT_EQ(Voices[0].position, pos) << c.name;
    }

    // XM: an instrument past the count, and a key map past the samples.
    SongDesc d = Song1();
    d.patterns[0].cells[0][0] = Note(48, 0, 0, 5);
    Player p(XM_FILE, d);
    p.Tick();
    for (int f = 0; f < LEN_TICK; f++) ASSERT_EQ(p.Left(0, f), 0);
    SongDesc e = Song1();
    e.patterns[0].cells[0][0] = Note(48);
    Player q(XM_FILE, e);
    q.song->instruments[1].keymap[49] = 7;
    q.Tick();
    for (int f = 0; f < LEN_TICK; f++) ASSERT_EQ(q.Left(0, f), 0);
}

// S3M loop points as the header gives them: the loop length is the loop
// end less the loop begin when the loop flag is set. A loop that reaches
// past the data plays on, reading nothing beyond it.
TEST(TrackerEngines, S3MLoopPointsAsTheHeaderGivesThem) {
    const struct {
        const char *name;
        int values, loopStart, loopLength;  // loopLength 0: flag clear
        int storedLoop;
    } cases[] = {
        {"loop end before its begin", 20, 10, -5, -5},
        {"loop past the data", 4, 1, 8, 8},
        {"loop inside the data", 20, 4, 10, 10},
        {"flag clear", 20, 6, 0, 0},
    };
    for (const auto &c : cases) {
        SongDesc s = Song1(4, 0);
        s.samples[0].values.clear();
        for (int i = 0; i < c.values; i++) s.samples[0].values.push_back(i * 9 - 90);
        s.samples[0].is16 = false;
        s.samples[0].loopStart = c.loopStart, s.samples[0].loopLength = c.loopLength;
        s.patterns[0].cells[0][0] = Note(36);
        Player p(S3M_FILE, s);
        const Sample &sm = p.song->samples[1];
        EXPECT_EQ(sm.length, c.values) << c.name;
        EXPECT_EQ(sm.loopStart, c.loopStart) << c.name;
        EXPECT_EQ(sm.loopLength, c.storedLoop) << c.name;
        for (int t = 0; t < 12; t++) p.Tick();
        EXPECT_EQ(Voices[0].period != 0, c.storedLoop > 2) << c.name << ": only a loop plays on";
    }
}

// Songs with bytes changed at random play without reading or writing out of
// bounds (the sanitizers watch), whatever their tables say.
TEST(TrackerEngines, DamagedSongsPlay) {
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (Format f : {MOD_FILE, XM_FILE, S3M_FILE}) {
        const std::vector<uint8_t> good = Write(f, Example(4));
        for (int round = 0; round < 6; round++) {
            std::vector<uint8_t> bad = good;
            for (int k = 0; k < 40; k++) bad[next() % bad.size()] = (uint8_t)(next() >> 16);
            InitMods();
            if (AddMusicMem((const char *)bad.data(), (int)bad.size()) == 0) {
                memset(Voices, 0, sizeof Voices);
                ASSERT_TRUE(ResetPlayback());
                for (int s = 0; s < 2; s++) MixNext(44100);
                EXPECT_LT(base, LEN_TICK);
            }
            FreeModList();
        }
    }
}
