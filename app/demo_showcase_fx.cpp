#include "app/demo_showcase_fx.h"

#include "app/demo_scene_parts.h"
#include "mesh/object3d.h"
#include "scene/wox.h"
#include "tools/module_writer.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

const int FX_TEXTURE_SIZE = 64;

// A small deterministic noise source, the same on every build.
struct FxNoise {
    uint32_t state;
    explicit FxNoise(uint32_t seed) : state(seed) {}
    // -1 to 1.
    float Next() {
        state = state * 1664525u + 1013904223u;
        return (float)(state >> 8) / 8388608.0f - 1.0f;
    }
};

// RGBA of `size` texels a side whose colour at (x, y) the function gives
// (each channel 0 to 1); opaque.
template <class Colour>
std::vector<unsigned char> FxImage(int size, Colour colour) {
    std::vector<unsigned char> px((size_t)size * size * 4);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float c[3];
            colour((x + 0.5f) / size, (y + 0.5f) / size, c);
            unsigned char *p = &px[((size_t)y * size + x) * 4];
            for (int k = 0; k < 3; k++) {
                const float v = c[k] < 0.0f ? 0.0f : (c[k] > 1.0f ? 1.0f : c[k]);
                p[k] = (unsigned char)(255.0f * v + 0.5f);
            }
            p[3] = 255;
        }
    return px;
}

bool FxTextures(WOX *w) {
    const int S = FX_TEXTURE_SIZE;
    // 10: a soft white spot for the fire and the sparks (drawn additively:
    // black adds nothing).
    auto spot = [](float u, float v, float *c) {
        const float d2 = ((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 4.0f;
        const float k = d2 >= 1.0f ? 0.0f : (1.0f - d2) * (1.0f - d2);
        c[0] = c[1] = c[2] = k;
    };
    // 11: the lightning's ribbon, mapped 0 to 1 across: a white core in a
    // violet-blue glow.
    auto bolt = [](float u, float, float *c) {
        const float d = std::fabs(u - 0.5f) * 2.0f;
        const float core = d < 0.35f ? 1.0f : 0.0f;
        const float glow = 1.0f - d;
        c[0] = core + 0.55f * glow;
        c[1] = core + 0.6f * glow;
        c[2] = core + 1.0f * glow;
    };
    // 13: the marker's bright warning stripes, orange and near-white.
    auto stripes = [](float u, float v, float *c) {
        const bool light = ((int)((u + v) * 6.0f) & 1) != 0;
        c[0] = 1.0f;
        c[1] = light ? 0.95f : 0.55f;
        c[2] = light ? 0.8f : 0.1f;
    };
    // 12: the mirror's glass, added over what the mirror reflects: a faint
    // blue-grey sheen in a brass rim.
    auto glass = [](float u, float v, float *c) {
        const bool rim = std::fmin(std::fmin(u, 1.0f - u), std::fmin(v, 1.0f - v)) < 0.05f;
        c[0] = rim ? 0.55f : 0.05f;
        c[1] = rim ? 0.42f : 0.06f;
        c[2] = rim ? 0.2f : 0.08f;
    };
    return DemoTexture(w, 10, FxImage(S, spot).data(), S) && DemoTexture(w, 11, FxImage(S, bolt).data(), S) &&
           DemoTexture(w, 12, FxImage(S, glass).data(), S) && DemoTexture(w, 13, FxImage(S, stripes).data(), S);
}

bool FxInsideFile(WOX *w, const char *name, const std::vector<uint8_t> &bytes) {
    return w->SavingInsideFile(name, (const char *)bytes.data(), (int)bytes.size()) != nullptr;
}

}  // namespace

std::vector<uint8_t> DemoFxWav(float hz1, float hz2, float noise, float seconds) {
    const int rate = 22050;
    int n = (int)(seconds * rate);
    if (n < 1) n = 1;
    FxNoise rnd(0x5eed);
    std::vector<int16_t> values((size_t)n);
    for (int i = 0; i < n; i++) {
        const float t = (float)i / rate;
        const float tone = std::exp(-t * 9.0f / seconds);
        const float burst = std::exp(-t * 60.0f);
        float v = 0.55f * tone * std::sin(6.2831853f * hz1 * t) + 0.3f * tone * std::sin(6.2831853f * hz2 * t) +
                  noise * burst * rnd.Next();
        v = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
        values[(size_t)i] = (int16_t)std::lround(v * 30000.0f);
    }
    const uint32_t bytes = (uint32_t)n * 2;
    std::vector<uint8_t> out;
    out.reserve(44 + (size_t)bytes);
    auto u32 = [&out](uint32_t v) {
        for (int k = 0; k < 4; k++) out.push_back((uint8_t)(v >> (8 * k)));
    };
    auto u16 = [&out](int v) {
        out.push_back((uint8_t)(v & 255));
        out.push_back((uint8_t)((v >> 8) & 255));
    };
    auto text = [&out](const char *s) {
        for (int k = 0; k < 4; k++) out.push_back((uint8_t)s[k]);
    };
    text("RIFF");
    u32(36 + bytes);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    text("data");
    u32(bytes);
    for (int16_t v : values) u16(v);
    return out;
}

modwrite::SongDesc DemoFxSongDesc() {
    using namespace modwrite;
    SongDesc s;
    s.title = "demo showcase";
    s.channels = 4;
    s.speed = 6;
    s.tempo = 125;
    // Samples (8-bit): 1 a pulse lead, 2 a triangle bass (both looped
    // cycles of 32 values, which the note's period plays), 3 a decaying
    // bell, 4 a kick drum (a falling sine), 5 a hi-hat of noise.
    auto sample = [&s](const char *name, int volume, bool loop, int count, auto value) {
        SampleDesc d;
        d.name = name;
        d.volume = volume;
        for (int i = 0; i < count; i++) d.values.push_back((int)std::lround(value(i)));
        if (loop) d.loopStart = 0, d.loopLength = count;
        s.samples.push_back(d);
    };
    sample("pulse lead", 34, true, 32, [](int i) { return i < 8 ? 90.0 : -30.0; });
    sample("triangle bass", 56, true, 32, [](int i) { return i < 16 ? -110.0 + 13.75 * i : 110.0 - 13.75 * (i - 16); });
    sample("bell", 30, false, 32 * 160, [](int i) {
        const double t = i / 32.0;
        return 110.0 * std::exp(-t / 40.0) * (std::sin(6.2831853 * t) + 0.3 * std::sin(6.2831853 * 2.0 * t)) / 1.3;
    });
    sample("kick", 64, false, 2400, [](int i) {
        const double t = i / 8287.0;
        const double phase = 6.2831853 * (45.0 * t + 120.0 * (1.0 - std::exp(-t * 30.0)) / 30.0);
        return 120.0 * std::exp(-t * 14.0) * std::sin(phase);
    });
    FxNoise rnd(0xbeef);
    sample("hat", 26, false, 700, [&rnd](int i) { return 110.0 * std::exp(-i / 140.0) * rnd.Next(); });

    // A bar of 16 rows per chord: A minor, F, C, G, in semitones above C.
    static const int chords[4][3] = {{9, 0, 4}, {5, 9, 0}, {0, 4, 7}, {7, 11, 2}};
    auto note = [](int n, int instrument, int effect = 0, int parameter = 0) {
        Cell c;
        c.note = n;
        c.instrument = instrument;
        c.effect = effect;
        c.parameter = parameter;
        return c;
    };
    auto pattern = [&](bool lead) {
        PatternDesc p;
        p.cells.assign(64, std::vector<Cell>(4));
        for (int bar = 0; bar < 4; bar++) {
            const int *ch = chords[bar];
            for (int r = 0; r < 16; r++) {
                std::vector<Cell> &row = p.cells[(size_t)(bar * 16 + r)];
                // Bass: the root on each beat, an octave up off the beat.
                if (r % 4 == 0) row[1] = note(36 + ch[0] + ((r / 4) % 2) * 12, 2);
                // Bell arpeggio in eighths through the chord.
                if (r % 2 == 0) row[2] = note(48 + ch[(r / 2) % 3] + (r / 6 % 2) * 12, 3);
                // Drums: the kick on beats one and three, the hat between
                // (quieter on the off-beats: effect C sets the volume).
                if (r % 8 == 0) row[3] = note(48, 4);
                else if (r % 2 == 0) row[3] = note(60, 5, 0xC, r % 4 == 0 ? 40 : 22);
                // Lead: a phrase over the chord tones, with vibrato held.
                if (lead) {
                    static const int steps[16] = {2, -1, -1, -1, -1, -1, 1, -1, 0, -1, -1, -1, 1, -1, 2, -1};
                    if (steps[r] >= 0) row[0] = note(60 + ch[(steps[r] + bar) % 3], 1);
                    else if (r % 4 == 3) row[0] = note(-1, 0, 4, 0x34);
                }
            }
        }
        return p;
    };
    s.patterns = {pattern(false), pattern(true)};
    s.orders = {0, 1, 1, 0, 1};
    return s;
}

std::vector<uint8_t> DemoFxSong() { return modwrite::WriteMOD(DemoFxSongDesc()); }

bool BuildDemoFx(WOX *w) {
    if (!FxTextures(w)) return false;
    bool ok = true;
    // Two brass rods (the demo's gold gradient) by the east side; the
    // lightning runs between their tips (y = -1.8).
    for (int k = 0; k < 2; k++)
        ok &= DemoObject(w, false, k ? "FX_ROD2" : "FX_ROD1", 5.6f, -0.9f, k ? 1.3f : -1.3f, 90, 0, 0, 4,
                         [](CObject3D *o) { o->Cylindre(1.8f, 0.09f, 12); });
    // The other player's camera: a small striped box, kept out of sight
    // until a peer is found.
    ok &= DemoObject(w, true, "FX_MARKER", 0, 2000.0f, 0, 0, 0, 0, 13,
                     [](CObject3D *o) { o->Cube2(1.2f, 0.8f, 0.8f); });
    // A mirror hung on the north wall (whose inner face is z = -7), facing
    // into the room (+z). Its plane is that of its front face, in world
    // coordinates; its faces are added over what it reflects.
    const float mirrorZ = -6.97f, mirrorDepth = 0.04f;
    ok &= DemoObject(w, false, "FX_MIRROR", 1.5f, -1.5f, mirrorZ, 0, 0, 0, 12,
                     [=](CObject3D *o) { o->Cube2(4.4f, 2.2f, mirrorDepth); });
    if (!ok) return false;
    CObject3D *mirror = w->objects[w->nbObjects - 1];
    mirror->Planes[0].Init(0.0f, 0.0f, 1.0f, -(mirrorZ + 0.5f * mirrorDepth));
    mirror->nPlanes = 1;
    mirror->Reflect = 1;
    for (int f = 0; f < mirror->nFaces; f++) mirror->Faces[f].Ref = 2;
    return FxInsideFile(w, DEMO_FX_SONG, DemoFxSong()) &&
           FxInsideFile(w, DEMO_FX_CLACK, DemoFxWav(190.0f, 420.0f, 0.8f, 0.22f)) &&
           FxInsideFile(w, DEMO_FX_BONG, DemoFxWav(523.0f, 784.0f, 0.15f, 0.5f));
}

// The effects' script. FX_OPEN makes the fire (particle system 0), the
// sparks (system 1) and two lightning bolts between the rods' tips, opens
// the sound device and loads the collision sounds (slots 1 to 3 the clack
// of the boxes and links, 4 and 5 the bong of the balls), starts the song,
// and looks for a second player on 127.0.0.1 (FX_NET): it joins one that
// is there, else becomes the one the next player joins. Each refused
// attempt returns at once, so a player alone never waits; one that could
// neither join nor listen tries again every 120 frames.
//
// FX_LOOP feeds and moves the fire and sparks, makes the bolts flicker,
// plays a sound and throws sparks where the hardest impact of the physics
// step was (at most one sound every third frame), sends this camera's
// position to the peer and places the marker at the peer's camera, with a
// glow (system 2) and a third bolt from it to the room's centre (fxb), its
// line of sight; the marker is hidden far below when the peer has left or
// no camera came for 90 frames. The player that joined views the room from
// the side opposite the other's camera, a little lower, so that each camera
// is near the top of the other's view.
// System 3 holds the glows of the rods' tips. FX_OVERLAY says whether a
// second player was found, or that this one waits for one (nothing without
// a network game, as with --offline); FX_CLOSE ends the game, the music and
// the sounds, the bolts and the particle systems.
const char *DemoFxScript() {
    return "int fxmarker;\n"
           "int fxnet;\n"
           "int fxpeer;\n"
           "int fxcool;\n"
           "int fxvoice;\n"
           "int fxframe;\n"
           "int fxsounds;\n"
           "float fxcam[4];\n"
           "float fxother[4];\n"
           "vector fxa;\n"
           "vector fxb;\n"
           "vector fxp;\n"
           "void FX_NET()\n"
           "{\n"
           "  netconnect(47094, $127.0.0.1$);\n"
           "  fxnet = 2;\n"
           "  if (netok() == 0)\n"
           "  {\n"
           "    netclose();\n"
           "    netserver(47094);\n"
           "    fxnet = 1;\n"
           "    if (netok() == 0)\n"
           "    {\n"
           "      netclose();\n"
           "      fxnet = 0;\n"
           "    }\n"
           "  }\n"
           "}\n"
           "void FX_OPEN()\n"
           "{\n"
           "  int k;\n"
           "  fxmarker = getWOAddedByName($FX_MARKER$);\n"
           "  fxframe = 0;\n"
           "  fxpeer = -1;\n"
           "  fxcool = 0;\n"
           "  fxvoice = 0;\n"
           "  fxsounds = 0;\n"
           "  petalsInit(0, 256);\n"
           "  petalsSetRadius(0, 1.8);\n"
           "  petalsInit(1, 256);\n"
           "  petalsSetRadius(1, 1.2);\n"
           "  fxa.x = 5.6;\n"
           "  fxa.y = -1.85;\n"
           "  fxa.z = -1.3;\n"
           "  fxb.x = 5.6;\n"
           "  fxb.y = -1.85;\n"
           "  fxb.z = 1.3;\n"
           "  thunderNew(fxa, fxb, 11);\n"
           "  thunderNew(fxb, fxa, 11);\n"
           "  petalsInit(3, 4);\n"
           "  for (k = 0; k < 2; k++)\n"
           "  {\n"
           "    petalsAddFixed(3, fxa.x, fxa.y, fxa.z, 0.6, 0.6, 1.0, 1.6, 10);\n"
           "    petalsAddFixed(3, fxb.x, fxb.y, fxb.z, 0.6, 0.6, 1.0, 1.6, 10);\n"
           "  }\n"
           "  fxb.x = 0.0;\n"
           "  fxb.y = -1.2;\n"
           "  fxb.z = 0.0;\n"
           "  thunderNew(fxb, fxb, 11);\n"
           "  thunderSetAlpha(2, 0.0);\n"
           "  initSound();\n"
           "  for (k = 1; k < 4; k++) loadSound(k, $fx_clack.wav$);\n"
           "  for (k = 4; k < 6; k++) loadSound(k, $fx_bong.wav$);\n"
           "  loadMusic(0, $fx_song.mod$);\n"
           "  initMusicPlayer();\n"
           "  playMusic(0);\n"
           "  setMusicVolume(0.6);\n"
           "  FX_NET();\n"
           "}\n"
           "void FX_HITS()\n"
           "{\n"
           "  int b;\n"
           "  int hit;\n"
           "  int k;\n"
           "  float s;\n"
           "  float best;\n"
           "  if (fxcool > 0) fxcool = fxcool - 1;\n"
           "  best = 0.0;\n"
           "  hit = -1;\n"
           "  if (fxcool == 0)\n"
           "  {\n"
           "    for (b = 0; b < 12; b++)\n"
           "    {\n"
           "      s = testCollisionWo(0, b);\n"
           "      if (s > best)\n"
           "      {\n"
           "        best = s;\n"
           "        hit = b;\n"
           "      }\n"
           "    }\n"
           "  }\n"
           "  if (hit >= 0)\n"
           "  {\n"
           "    k = 1 + fxvoice % 3;\n"
           "    if (hit >= 4 && hit < 7) k = 4 + fxvoice % 2;\n"
           "    fxvoice = fxvoice + 1;\n"
           "    s = 0.25 + 0.15 * best;\n"
           "    if (s > 1.0) s = 1.0;\n"
           "    setVolumeSound(k, s);\n"
           "    playSound(k, 0);\n"
           "    fxsounds = fxsounds + 1;\n"
           "    fxcool = 3;\n"
           "    getPropPosition(3 + hit, fxp);\n"
           "    for (b = 0; b < 16; b++)\n"
           "      petalsAddParticuleBlend(1, fxp.x, fxp.y, fxp.z, 8.0 * (floatrand() - 0.5), -4.0 - 4.0 * floatrand(),"
           " 8.0 * (floatrand() - 0.5), 1.0, 0.8, 0.4, 1.2, 10);\n"
           "  }\n"
           "}\n"
           "void FX_PEER()\n"
           "{\n"
           "  int k;\n"
           "  int got;\n"
           "  if (fxnet == 0 && fxframe % 120 == 60) FX_NET();\n"
           "  got = 0;\n"
           "  if (fxnet > 0)\n"
           "  {\n"
           "    if (netcheck() == 666) fxnet = 1;\n"
           "    getCamera(fxp);\n"
           "    fxcam[0] = fxp.x;\n"
           "    fxcam[1] = fxp.y;\n"
           "    fxcam[2] = fxp.z;\n"
           "    fxcam[3] = getXCamera();\n"
           "    netsend($CAM$, $fxcam$, 4);\n"
           "    for (k = 0; k < 32; k++)\n"
           "    {\n"
           "      if (netrecv($CAM$, $fxother$) == 0) got = 1;\n"
           "    }\n"
           "  }\n"
           "  if (got == 1) fxpeer = 0;\n"
           "  if (got == 0 && fxpeer >= 0) fxpeer = fxpeer + 1;\n"
           "  if (fxpeer > 90 || (fxnet > 0 && netnb() < 2)) fxpeer = -1;\n"
           "  if (fxpeer >= 0)\n"
           "  {\n"
           "    setObjectAddedPosition(fxmarker, fxother[0], fxother[1], fxother[2]);\n"
           "    setObjectAddedRotation(fxmarker, 0.0, -360.0 * fxother[3] / 4096.0, 0.0);\n"
           "    fxa.x = fxother[0];\n"
           "    fxa.y = fxother[1];\n"
           "    fxa.z = fxother[2];\n"
           "    thunderSet(2, fxa, fxb, 11);\n"
           "    thunderSetAlpha(2, 0.5 + 0.4 * floatrand());\n"
           "    petalsInit(2, 3);\n"
           "    for (k = 0; k < 3; k++) petalsAddFixed(2, fxa.x, fxa.y, fxa.z, 1.0, 0.7, 0.25, 3.0, 10);\n"
           "  }\n"
           "  if (fxpeer < 0)\n"
           "  {\n"
           "    setObjectAddedPosition(fxmarker, 0.0, 2000.0, 0.0);\n"
           "    thunderSetAlpha(2, 0.0);\n"
           "    petalsKill(2);\n"
           "  }\n"
           "  if (fxnet == 2 && fxpeer >= 0)\n"
           "  {\n"
           "    k = fxother[3];\n"
           "    camera(k + 2048, -300, 15);\n"
           "  }\n"
           "}\n"
           "void FX_LOOP()\n"
           "{\n"
           "  int k;\n"
           "  fxframe = fxframe + 1;\n"
           "  for (k = 0; k < 4; k++)\n"
           "    petalsAddFireLapse(0, 0.5 * (floatrand() - 0.5), -2.55, 0.5 * (floatrand() - 0.5), 1.0, 0.55, 0.15, 0.9, 10);\n"
           "  petalsCalculate(0, 6.0);\n"
           "  petalsCalculate(1, 3.0);\n"
           "  thunderSetAlpha(0, 0.3 + 0.7 * floatrand());\n"
           "  thunderSetAlpha(1, 0.2 + 0.5 * floatrand());\n"
           "  FX_HITS();\n"
           "  FX_PEER();\n"
           "}\n"
           "void FX_OVERLAY(float s)\n"
           "{\n"
           "  if (fxpeer >= 0 && fxnet == 1) drawTextParam($Second player joined$, 0.02, 0.34, 1.0, 0.7, 0.2, s);\n"
           "  if (fxpeer >= 0 && fxnet == 2) drawTextParam($Joined the player on 127.0.0.1$, 0.02, 0.34, 1.0, 0.7, 0.2, s);\n"
           "  if (fxpeer < 0 && fxnet == 1) drawTextParam($Alone: start a second player$, 0.02, 0.34, 0.6, 0.6, 0.6, s);\n"
           "}\n"
           "void FX_CLOSE()\n"
           "{\n"
           "  int k;\n"
           "  netclose();\n"
           "  killMusicPlayer();\n"
           "  killSound();\n"
           "  thunderReset();\n"
           "  for (k = 0; k < 4; k++) petalsKill(k);\n"
           "}\n";
}
