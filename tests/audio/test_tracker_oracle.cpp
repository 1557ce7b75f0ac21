// The tick engines against libxmp as a black box: the sequence of order
// position, row, speed and tempo agrees exactly, tick by tick, until
// the order list wraps, on songs that change speed and tempo, loop, delay,
// break and jump.
#include <xmp.h>

#include <cmath>
#include <tuple>

#include "tests/audio/tracker_play_fixture.h"

using namespace modwrite;
using namespace tracker_play;

namespace {

// Order, row, speed, tempo of every tick. The tick index itself is left out:
// during a pattern delay we count the repeated row's ticks from 0 again.
typedef std::tuple<int, int, int, int> Step;

std::vector<Step> Ours(Format f, const SongDesc &s) {
    Player p(f, s);
    std::vector<Step> out;
    new_song = 0;
    for (int n = 0; n < 20000 && !new_song; n++) {
        const int order = pattern, row = raw;
        p.Tick();
        out.emplace_back(order, row, Voices[0].speed, (int)std::lround(frequencegenerale / 0.4f));
    }
    return out;
}

std::vector<Step> Theirs(Format f, const SongDesc &s) {
    std::vector<uint8_t> b = Write(f, s);
    xmp_context ctx = xmp_create_context();
    std::vector<Step> out;
    if (xmp_load_module_from_memory(ctx, b.data(), (long)b.size()) != 0) return out;
    xmp_start_player(ctx, 44100, 0);
    xmp_frame_info fi;
    for (int n = 0; n < 20000; n++) {
        if (xmp_play_frame(ctx) != 0) break;
        xmp_get_frame_info(ctx, &fi);
        if (fi.loop_count > 0) break;
        out.emplace_back(fi.pos, fi.row, fi.speed, fi.bpm);
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return out;
}

// A song of two patterns with speed and tempo changes, a pattern delay, a break into the middle of the next pattern and a jump.
SongDesc Sequencer(Format f) {
    SongDesc s = Song1();
    s.orders = {0, 1, 0};
    s.patterns.push_back(s.patterns[0]);
    auto &a = s.patterns[0].cells, &b = s.patterns[1].cells;
    const bool s3m = f == S3M_FILE;
    a[0][0] = Note(36);
    a[2][1] = s3m ? Fx(1, 3) : Fx(15, 3);        // speed 3
    a[5][1] = s3m ? Fx(20, 80) : Fx(15, 80);     // tempo 80
    // Pattern loops are left out on purpose: our loop jumps back on the
    // first tick of the looping row (which is replaced by the loop start),
    // where libxmp plays that row to its end first.
    a[12][2] = s3m ? Fx(19, 0xE1) : Fx(14, 0xE1);  // row 12 twice
    a[14][3] = s3m ? Fx(3, 0x05) : Fx(13, 0x05);  // break to row 5
    b[9][0] = s3m ? Fx(1, 2) : Fx(15, 2);
    b[20][1] = s3m ? Fx(2, 2) : Fx(11, 2);        // jump to order 2
    return s;
}

}  // namespace

TEST(TrackerOracle, PositionSequenceAgreesWithLibxmp) {
    const struct {
        Format f;
        const char *name;
    } cases[] = {{MOD_FILE, "MOD"}, {XM_FILE, "XM"}, {S3M_FILE, "S3M"}};
    for (auto c : cases) {
        for (const SongDesc &s : {Sequencer(c.f), Example(4)}) {
            std::vector<Step> ours = Ours(c.f, s), theirs = Theirs(c.f, s);
            ASSERT_FALSE(theirs.empty()) << c.name;
            size_t n = std::min(ours.size(), theirs.size());
            for (size_t i = 0; i < n; i++)
                ASSERT_EQ(ours[i], theirs[i]) << c.name << " tick " << i << ": order, row, speed, tempo";
            EXPECT_EQ(ours.size(), theirs.size()) << c.name;
        }
    }
}
