// Key, modifier, dead-key, pointer and wheel translation of the shell.
#include "app/shell.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sends hand-made platform events to ShellHandleEvent and checks the key codes, latches, buttons
// and pointer position they leave in a UIRecord. Small builders make the events, and a table of
// event sequences covers the translation of characters. A sequence's order matters, since
// modifiers and a pending dead key change how later events are read. For that reason each test,
// table row and modifier row starts from a fresh record passed through ShellClearInput.
PlatformEvent Key(int type, unsigned ch, int hw = HWKEY_NONE) {
    PlatformEvent e;
    e.type = type;
    e.hwkey = hw;
    if (ch) {
        e.chars[0] = (uint16_t)ch;
        e.nchars = 1;
    }
    return e;
}
PlatformEvent Down(unsigned ch, int hw = HWKEY_NONE) { return Key(PEV_KEY_DOWN, ch, hw); }
PlatformEvent Up(unsigned ch) { return Key(PEV_KEY_UP, ch); }
// A modifier event doesn't say whether the key went down or up. The shell flips its state each
// time, so sending the same event twice is a press and a release.
PlatformEvent Mod(int hw) {
    PlatformEvent e;
    e.type = PEV_MODIFIER;
    e.hwkey = hw;
    return e;
}

// One row of the table: the events are handled in order, and the two numbers are what the record
// must hold after the last of them. Zeros mean that the events were ignored.
struct KeyCase {
    const char *name;
    std::vector<PlatformEvent> events;
    int last_key;
    int key_down;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase.
// Failures then show the row's name instead of raw bytes.
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class KeyTranslation : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslation, GivesCode) {
    UIRecord ui{};
    ShellClearInput(ui);
    for (const PlatformEvent &e : GetParam().events) ShellHandleEvent(ui, e);
    EXPECT_EQ(ui.last_key, GetParam().last_key);
    EXPECT_EQ(ui.key_down, GetParam().key_down);
    // The key's entry is checked only for a code inside 1 to 511. Code 94, which two dead keys
    // give, is left out.
    if (GetParam().last_key > 0 && GetParam().last_key < 512 && GetParam().last_key != 94) {
        EXPECT_EQ(ui.keys[GetParam().last_key], 1);
    }
}

const int LSHIFT = HWKEY_LEFT_SHIFT, CAPS = HWKEY_CAPS_LOCK, LOPT = HWKEY_LEFT_OPTION;

// Caps Lock and Shift cancel out on a letter, so 'a' stays 97, while Caps Lock alone also turns
// '&' into the digit 1 (49). After a dead key that '&' stays 38. A dead key puts a circumflex on
// 'e' (234), and with Shift a diaeresis on 'o' (246). Function keys count up from 260, so F5 is
// 264 and F13 is 272, but only F13 latches key_down. The row names become part of the test names,
// so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyTranslation,
    ::testing::Values(
        KeyCase{"plain_a", {Down('a')}, 97, 1},
        KeyCase{"shift_a", {Mod(LSHIFT), Down('a')}, 65, 1},
        KeyCase{"caps_shift_a", {Mod(CAPS), Mod(LSHIFT), Down('a')}, 97, 1},
        KeyCase{"caps_a", {Mod(CAPS), Down('a')}, 65, 1},
        KeyCase{"caps_ampersand", {Mod(CAPS), Down('&')}, 49, 1},
        KeyCase{"ampersand", {Down('&')}, 38, 1},
        KeyCase{"option_lparen", {Mod(LOPT), Down('(')}, 123, 1},
        KeyCase{"option_shift_lparen", {Mod(LOPT), Mod(LSHIFT), Down('(')}, 91, 1},
        KeyCase{"option_rparen", {Mod(LOPT), Down(')')}, 125, 1},
        KeyCase{"option_exclamation", {Mod(LOPT), Down('!')}, 32, 1},
        KeyCase{"shift_colon", {Mod(LSHIFT), Down(':')}, 47, 1},
        KeyCase{"option_shift_colon", {Mod(LOPT), Mod(LSHIFT), Down(':')}, 92, 1},
        KeyCase{"section_sign", {Down(167)}, 32, 1},
        KeyCase{"shift_e_acute", {Mod(LSHIFT), Down(233)}, 50, 1},
        KeyCase{"option_shift_slash", {Mod(LOPT), Mod(LSHIFT), Down('/')}, 92, 1},
        KeyCase{"shift_slash", {Mod(LSHIFT), Down('/')}, 47, 1},
        KeyCase{"option_shift_5", {Mod(LOPT), Mod(LSHIFT), Down('5')}, 91, 1},
        KeyCase{"option_shift_degree", {Mod(LOPT), Mod(LSHIFT), Down(176)}, 93, 1},
        KeyCase{"shift_digit", {Mod(LSHIFT), Down('7')}, 55, 1},
        KeyCase{"equals", {Mod(LSHIFT), Down('=')}, 61, 1},
        KeyCase{"dead_e", {Down(0, HWKEY_DEADKEY), Down('e')}, 234, 1},
        KeyCase{"dead_shift_o", {Mod(LSHIFT), Down(0, HWKEY_DEADKEY), Down('o')}, 246, 1},
        KeyCase{"dead_twice", {Down(0, HWKEY_DEADKEY), Down(0, HWKEY_DEADKEY)}, 94, 1},
        KeyCase{"dead_then_ampersand_unshifted", {Mod(CAPS), Down(0, HWKEY_DEADKEY), Down('&')}, 38, 1},
        KeyCase{"up_arrow", {Down(FKEY_UP)}, 256, 1},
        KeyCase{"f5_no_latch", {Down(FKEY_F1 + 4)}, 264, 0},
        KeyCase{"f13_latches", {Down(FKEY_F1 + 12)}, 272, 1},
        KeyCase{"forward_delete", {Down(FKEY_DELETE)}, 296, 1},
        KeyCase{"page_down", {Down(FKEY_PAGE_DOWN)}, 301, 1},
        KeyCase{"keypad_enter", {Down(3)}, 13, 1},
        KeyCase{"backspace", {Down(127)}, 127, 1},
        KeyCase{"escape", {Down(27)}, 27, 1},
        KeyCase{"unicode_outside_latin1_ignored", {Down(0x263A)}, 0, 0}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST(Modifiers, CombinedEntryHoldsUntilBothReleased) {
    UIRecord ui{};
    ShellClearInput(ui);
    ShellHandleEvent(ui, Mod(HWKEY_LEFT_SHIFT));
    ShellHandleEvent(ui, Mod(HWKEY_RIGHT_SHIFT));
    EXPECT_EQ(ui.keys[328], 1);
    // This second event releases the left Shift. Its own entry, 329, falls, but the combined entry
    // 328 stays up because the right Shift is still held.
    ShellHandleEvent(ui, Mod(HWKEY_LEFT_SHIFT));
    EXPECT_EQ(ui.keys[329], 0);
    EXPECT_EQ(ui.keys[328], 1);
    ShellHandleEvent(ui, Mod(HWKEY_RIGHT_SHIFT));
    EXPECT_EQ(ui.keys[328], 0);
}

TEST(Modifiers, EachKeyHasItsEntries) {
    struct { int hw, entry, combined; } rows[] = {
        {HWKEY_RIGHT_COMMAND, 339, 337}, {HWKEY_LEFT_COMMAND, 338, 337},
        {HWKEY_LEFT_SHIFT, 329, 328},    {HWKEY_RIGHT_SHIFT, 330, 328},
        {HWKEY_LEFT_OPTION, 335, 334},   {HWKEY_RIGHT_OPTION, 336, 334},
        {HWKEY_LEFT_CONTROL, 332, 331},  {HWKEY_RIGHT_CONTROL, 333, 331},
    };
    for (auto &r : rows) {
        // A new record for each row, since a modifier still held from the row before could raise
        // the combined entry by itself.
        UIRecord ui{};
        ShellClearInput(ui);
        ShellHandleEvent(ui, Mod(r.hw));
        EXPECT_EQ(ui.keys[r.entry], 1) << r.hw;
        EXPECT_EQ(ui.keys[r.combined], 1) << r.hw;
    }
    UIRecord ui{};
    ShellClearInput(ui);
    ShellHandleEvent(ui, Mod(HWKEY_CAPS_LOCK));
    EXPECT_EQ(ui.keys[340], 1);
    EXPECT_EQ(ui.caps_lock, 1);
    ShellHandleEvent(ui, Mod(HWKEY_CAPS_LOCK));
    // Unlike last_key, caps_lock is a state: the second event switches it off.
    EXPECT_EQ(ui.caps_lock, 0);
}

TEST(KeyRelease, ClearsEntryAndLatchesKeyUp) {
    UIRecord ui{};
    ShellClearInput(ui);
    ShellHandleEvent(ui, Down('q'));
    EXPECT_EQ(ui.keys['q'], 1);
    ShellHandleEvent(ui, Up('q'));
    EXPECT_EQ(ui.keys['q'], 0);
    EXPECT_EQ(ui.key_up, 1);
    // A release leaves last_key alone, so it still names the last press.
    EXPECT_EQ(ui.last_key, 'q');
    // Pressed and released one after the other, the key is up again; the
    // press latched key down and the last key.
    ui.key_down = ui.key_up = 0;
    ui.last_key = 0;
    ShellHandleEvent(ui, Down('z'));
    ShellHandleEvent(ui, Up('z'));
    EXPECT_EQ(ui.keys['z'], 0);
    EXPECT_EQ(ui.key_down, 1);
    EXPECT_EQ(ui.key_up, 1);
    EXPECT_EQ(ui.last_key, 'z');
}

TEST(KeyRelease, ShiftReleasedBeforeLetterClearsLowerCaseEntry) {
    // The release is translated with the modifiers of its own moment.
    UIRecord ui{};
    ShellClearInput(ui);
    ShellHandleEvent(ui, Mod(HWKEY_LEFT_SHIFT));
    ShellHandleEvent(ui, Down('a'));
    // The second Shift event is the release, so the key up that follows is translated as a plain
    // 'a'.
    ShellHandleEvent(ui, Mod(HWKEY_LEFT_SHIFT));
    ShellHandleEvent(ui, Up('a'));
    EXPECT_EQ(ui.keys['A'], 1);
    EXPECT_EQ(ui.keys['a'], 0);
}

TEST(Pointer, WheelAndButtons) {
    UIRecord ui{};
    ShellClearInput(ui);
    PlatformEvent w;
    w.type = PEV_WHEEL;
    w.wheel_dy = 1.0f;  // scrolled up
    ShellHandleEvent(ui, w);
    EXPECT_EQ(ui.wheel, -1);
    w.wheel_dy = -2.0f;
    ShellHandleEvent(ui, w);
    // The size of the movement is dropped and its sign reversed: -2 gives 1.
    EXPECT_EQ(ui.wheel, 1);
    w.wheel_dy = 0.0f;
    ShellHandleEvent(ui, w);
    // A movement of zero keeps the earlier direction; it doesn't clear it.
    EXPECT_EQ(ui.wheel, 1);

    PlatformEvent b;
    b.type = PEV_BUTTON_DOWN;
    for (int i = 0; i < 3; i++) {
        b.button = i;
        ShellHandleEvent(ui, b);
    }
    EXPECT_EQ(ui.left, 1);
    EXPECT_EQ(ui.right, 1);
    EXPECT_EQ(ui.middle, 1);
    b.type = PEV_BUTTON_UP;
    b.button = 1;
    ShellHandleEvent(ui, b);
    // Button 1 is the right one, and its release must clear that field.
    EXPECT_EQ(ui.right, 0);
}

TEST(Pointer, LowResolutionScalesIntoBackingSurface) {
    UIRecord ui{};
    ShellClearInput(ui);
    LOWRESOLUTION = 1;
    SCREEN_X_FULLSCREEN = 2880;
    SCREEN_Y_FULLSCREEN = 1800;
    dim[0] = 1440;
    dim[1] = 900;
    PlatformEvent m;
    m.type = PEV_MOUSE_MOVE;
    m.x = 2879;
    m.y = 1799;
    ShellHandleEvent(ui, m);
    // 2879 x 1440 / 2880 is 1439.5, cut to 1439. The last screen pixel thus lands on the last
    // column of the smaller surface, not one past it.
    EXPECT_EQ(ui.mouse_x, 1439);
    EXPECT_EQ(ui.mouse_y, 899);
    // With the mode off, the same event passes through unscaled. This also resets the global for
    // later tests.
    LOWRESOLUTION = 0;
    ShellHandleEvent(ui, m);
    EXPECT_EQ(ui.mouse_x, 2879);
    EXPECT_EQ(ui.mouse_y, 1799);
}

} // namespace
