// The scene's built-in effect texts, composed once and byte for byte the
// known ones; the effect set on a real OpenGL context (SDL's offscreen
// driver on Mesa when there is no display): every text translates, its GLSL
// passes glslangValidator and links, and declares the samplers bound to it;
// the set by shadows method with its registry, backup and references; script
// replacement and restore; the shadow parameters; and pixels of a few
// families drawn and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/effect_set.h"
#include "scene/effect_texts.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"
#include "shader/diagnostics.h"
#include "shader/vertex_program.h"
#include "tests/glsl_check.h"
#include "tests/render/gl_test_window.h"

namespace {

// The window and the renderer, opened once for each suite.
struct GLSuite : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() { ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override { ASSERT_TRUE(ready); }
};
bool GLSuite::ready = false;

// The "name stage" pairs of a row.
std::vector<std::pair<std::string, int>> Samplers(const SceneEffectRow &r) {
    std::vector<std::pair<std::string, int>> out;
    const char *p = r.samplers;
    char name[32];
    int stage, used;
    while (sscanf(p, "%31s %d%n", name, &stage, &used) == 2) {
        out.push_back({name, stage});
        p += used;
    }
    return out;
}

// glslangValidator over many texts at once (one run per stage); empty when
// all are valid, else its log.
std::string ValidateAll(const std::vector<std::string> &texts, const char *stage) {
    char dir[] = "/tmp/scene_effects_XXXXXX";
    if (!mkdtemp(dir)) return "cannot create a folder";
    std::string cmd = "glslangValidator";
    std::vector<std::string> files;
    for (size_t i = 0; i < texts.size(); i++) {
        std::string f = std::string(dir) + "/" + std::to_string(i) + "." + stage;
        FILE *o = fopen(f.c_str(), "w");
        if (!o) return "cannot write " + f;
        fputs("#version 110\n", o);
        fputs(texts[i].c_str(), o);
        fclose(o);
        files.push_back(f);
        cmd += " " + f;
    }
    cmd += " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int rc = p ? pclose(p) : -1;
    for (const std::string &f : files) remove(f.c_str());
    rmdir(dir);
    return rc == 0 ? std::string() : out;
}

// Every built-in text byte for byte as it is composed: its
// length and 64-bit FNV-1a hash, by effect number. The texts are composed on
// first need; threads that ask for them at once all get the same texts, and
// asking again changes none.
TEST(SceneEffectTextThreads, ComposedOnceAndByteForByteTheKnownTexts) {
    const struct {
        int number;
        size_t length;
        uint64_t hash;
    } known[117] = {
    {0, 1273, 0xa18f97e984124364ull}, {1, 2684, 0x32d416d44a60aa09ull}, {2, 720, 0xb2aad7c4b2346843ull}, {3, 1370, 0x54fa782df395cbdcull},
    {4, 2781, 0x0166c667385b214full}, {5, 819, 0xfa08a280db2395ceull}, {6, 1538, 0x63179626d7ec3f52ull}, {7, 2949, 0x21a5717b9e7fbe67ull},
    {8, 987, 0xd88f125c9293d3e2ull}, {9, 778, 0xe828140a3d2b8aabull}, {10, 922, 0xdf9701c319eb136dull}, {11, 1019, 0xb578429236519281ull},
    {12, 1446, 0xfa6f677ad7fd503aull}, {13, 1410, 0xeee49a601d99d16dull}, {14, 1379, 0xd6cb17deddec9570ull}, {15, 1267, 0x70e5b2f1778981b5ull},
    {16, 1260, 0x6c2aaaa4646263d2ull}, {17, 756, 0xf97f583081674252ull}, {18, 809, 0xca612ae0567ff0f0ull}, {19, 1579, 0xe70ebd0507e8aceeull},
    {20, 977, 0xfa96e2f3de017506ull}, {21, 1215, 0x6232c12f254a4c53ull}, {22, 1312, 0xb6b6c6d5256363d5ull}, {23, 1265, 0xba219d778049aa61ull},
    {24, 1362, 0x2f65ca390b6635dfull}, {25, 1265, 0xba219d778049aa61ull}, {26, 1362, 0x2f65ca390b6635dfull}, {27, 925, 0xbfebbf686fdaa06full},
    {28, 1022, 0x375548672d9e1a0bull}, {29, 966, 0xbcc79bae275b7fe5ull}, {30, 521, 0x40191b9d3927f905ull}, {31, 945, 0xdb9923b7c0c368b9ull},
    {32, 1042, 0x22d19cf9db417307ull}, {33, 753, 0xa771e54fcd74c211ull}, {34, 850, 0xb8d5b721dd85670dull}, {35, 702, 0x50905a70ce4096cfull},
    {36, 667, 0x1e57c909e19cf388ull}, {37, 1004, 0x3ed0e4d620a79410ull}, {38, 1101, 0x3bb8606159004e64ull}, {39, 2147, 0x7a3c995e436bf059ull},
    {40, 1977, 0x9b284370c1c714e0ull}, {41, 1970, 0x1ac502f8aabaa8ddull}, {42, 3388, 0x3c03b0da45297b21ull}, {43, 3381, 0xe2470b689798f108ull},
    {44, 2289, 0x0e6363e402ef10bdull}, {45, 3700, 0xd3dea4654ae84bd2ull}, {46, 1925, 0xeda569a64a3e5230ull}, {47, 2022, 0xb504a9e5ea1d3a92ull},
    {48, 3336, 0x1b48e92433769ff7ull}, {49, 3433, 0x089b37478a65aaa7ull}, {50, 1975, 0xeb9767df41c959d4ull}, {51, 2072, 0xced402977bc5c71aull},
    {52, 3386, 0x8c695e625bf6caf3ull}, {53, 3483, 0xd0bdf4cf957cb81full}, {54, 1975, 0xeb9767df41c959d4ull}, {55, 2072, 0xced402977bc5c71aull},
    {56, 3386, 0x8c695e625bf6caf3ull}, {57, 3483, 0xd0bdf4cf957cb81full}, {58, 1635, 0x61fb30b1cdf159f0ull}, {59, 1732, 0xd543417d1da83bc8ull},
    {60, 1693, 0x9107de1587ea2666ull}, {61, 1790, 0x4d52349aded5d994ull}, {62, 5082, 0xbbe00a5736e1a578ull}, {63, 4912, 0x113689ac27b86287ull},
    {64, 4905, 0xc6fe79ceafabc77cull}, {65, 5862, 0x08ccb2a581f357e5ull}, {66, 5855, 0xcdb649c80cbce810ull}, {67, 5224, 0xf13179a5e743d23aull},
    {68, 6174, 0x16f7d1349ff205deull}, {69, 4860, 0x9a990757e21f60bfull}, {70, 4957, 0xd7da227cc3f656b9ull}, {71, 5810, 0x80ca7f9af049271dull},
    {72, 5907, 0x74914c58fbfa1fa7ull}, {73, 4910, 0x6f9e520dcc1c2d8bull}, {74, 5007, 0x575028a5eff29b91ull}, {75, 5860, 0x335a1dbc8bee00d9ull},
    {76, 5957, 0x54d2e2e8413b7fafull}, {77, 4910, 0x6f9e520dcc1c2d8bull}, {78, 5007, 0x575028a5eff29b91ull}, {79, 5860, 0x335a1dbc8bee00d9ull},
    {80, 5957, 0x54d2e2e8413b7fafull}, {81, 4570, 0x3080b108745f9cd7ull}, {82, 4667, 0x2d69d5b4b5e14cffull}, {83, 4628, 0x4dce41e54116b26dull},
    {84, 4725, 0x1e45cd8c7f0d8f03ull}, {85, 1470, 0x3cc3e3c538f09722ull}, {86, 1567, 0x5f99a5aac26d69daull}, {87, 2881, 0x593f600ddf4855dfull},
    {88, 2978, 0x3d3f20c32ca0c17dull}, {89, 1273, 0xa18f97e984124364ull}, {90, 1370, 0x54fa782df395cbdcull}, {91, 1538, 0x63179626d7ec3f52ull},
    {92, 1977, 0x9b284370c1c714e0ull}, {93, 1970, 0x1ac502f8aabaa8ddull}, {94, 2289, 0x0e6363e402ef10bdull}, {95, 1975, 0xeb9767df41c959d4ull},
    {96, 2072, 0xced402977bc5c71aull}, {97, 2645, 0x9e216772b56771ffull}, {98, 2638, 0x5746a7b41833d0b6ull}, {99, 2957, 0xd247849889301d62ull},
    {100, 2643, 0xa47f3146b11fae25ull}, {101, 2740, 0x29531e973aafa0edull}, {102, 2153, 0x35696ba62748af8full}, {103, 2146, 0x5ef119f5f2584edcull},
    {104, 2465, 0xfa5bb9eabba16a06ull}, {105, 2151, 0x060b383b9f5091e3ull}, {106, 2248, 0xc4a25b23bbaf6babull}, {107, 2821, 0x334bd9d044ae14f6ull},
    {108, 2814, 0x324905f122593491ull}, {109, 3133, 0xe19463c8d0bd37e7ull}, {110, 2819, 0x93a62d32804176c0ull}, {111, 2916, 0x7fa7d76093c3d9faull},
    {112, 1554, 0xb156298894fb871bull}, {113, 1547, 0xc938dc31e130b5c2ull}, {114, 1866, 0xd23bac0a713779e4ull}, {115, 1552, 0x7d38b79f15cebdf1ull},
    {116, 1649, 0x6d8e280108e7ebc7ull},
    };
    const int kThreads = 4;
    std::vector<std::vector<const char *>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&seen, t] {
            ComposeEffectTexts();
            for (const SceneEffectRow &r : SceneEffectTable) seen[t].push_back(*r.text);
        });
    for (std::thread &t : threads) t.join();
    ComposeEffectTexts();
    for (int t = 0; t < kThreads; t++)
        for (size_t i = 0; i < 117; i++) ASSERT_EQ(seen[t][i], *SceneEffectTable[i].text) << SceneEffectTable[i].name;
    for (const auto &k : known) {
        const SceneEffectRow *r = SceneEffectRowOf(k.number);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(*r->text, nullptr) << r->name;
        const std::string text = *r->text;
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
        EXPECT_EQ(text.size(), k.length) << r->name;
        EXPECT_EQ(h, k.hash) << r->name;
    }
}

struct SceneEffectTexts : GLSuite {
    void SetUp() override {
        GLSuite::SetUp();
        ComposeEffectTexts();
    }
};

TEST_F(SceneEffectTexts, EveryTextTranslatesValidatesLinksAndDeclaresItsSamplers) {
    std::vector<std::string> vertex, fragment;
    int numbers[117] = {};
    for (const SceneEffectRow &r : SceneEffectTable) {
        SCOPED_TRACE(r.name);
        ASSERT_GE(r.number, 0);
        ASSERT_LT(r.number, 117);
        numbers[r.number]++;
        std::string script = *r.text;
        CVertexProgram *vp = new CVertexProgram();
        vp->reset();
        if (vp->read_shader(&script[0], 0x43801) != 1) {
            char message[VP_MESSAGE_SIZE];
            std::string copy = *r.text;
            ErrorManagement(vp, &copy[0], message);
            ADD_FAILURE() << "translation: " << message;
        } else {
            EXPECT_EQ(vp->get_pass_count(), 1);
            EXPECT_EQ(vp->technique, 0);
            char *vs = vp->get_string_vsh(0);
            char *fs = vp->get_string_psh(0);
            ASSERT_NE(vs, nullptr);
            EXPECT_EQ(CompileAndLinkGLSL(vs, fs), "");
            for (auto &s : Samplers(r)) {
                std::string decl = "uniform sampler2D " + s.first + ";";
                EXPECT_NE(fs ? std::string(fs).find(decl) : std::string::npos, std::string::npos) << s.first;
                EXPECT_TRUE(s.second >= 1 && s.second <= 9) << s.first;
            }
            vertex.push_back(vs);
            if (fs) fragment.push_back(fs);
            free(vs);
            free(fs);
        }
        vp->Free();
        delete vp;
    }
    for (int n : numbers) EXPECT_EQ(n, 1);
    EXPECT_EQ(vertex.size(), 117u);
    EXPECT_EQ(ValidateAll(vertex, "vert"), "");
    EXPECT_EQ(ValidateAll(fragment, "frag"), "");
}

// The two texts held word for word, and the shape the others share.
TEST_F(SceneEffectTexts, VerbatimTextsAndCommonShape) {
    const std::string head = "[VERTEXFORMAT]\n\tXYZ NORMAL TEX0\n[DEFINES]\n\tTEXTURE Tex;\n\tMATRIX WORLD;\n";
    EXPECT_EQ(std::string(script_shadowzbuffer).substr(0, head.size()), head);
    EXPECT_NE(std::string(script_shadowzbuffer).find("       ldir = tPos - LIGHTPOS;\n"), std::string::npos);
    EXPECT_NE(std::string(script_shadowzbuffer).find("\n   [SHADER]\n"), std::string::npos);
    EXPECT_NE(std::string(script_shadow_volum).find("\tCONST zero;\n\t\n[TECHNIQUE]\tModel3\n"), std::string::npos);
    // The depth writer of plain meshes, whole.
    EXPECT_EQ(std::string(script_shadowzbuffer),
              "[VERTEXFORMAT]\n\tXYZ NORMAL TEX0\n[DEFINES]\n\tTEXTURE Tex;\n\tMATRIX WORLD;\n\tMATRIX VIEWPROJ;\n"
              "\tVECTOR LIGHTPOS;\n\tVECTOR MULTI;\n\tCONST zero;\n\tCONST one=1.0,1.0,1.0,1.0;\n[TECHNIQUE]\tModel3\n"
              "[PASS0]\n\t[POSITION]\n\t\ttPos = iPos *4 WORLD;\n       ldir = tPos - LIGHTPOS;\n"
              "       dist.x = norme(ldir.xyz);\n\t\toPos = tPos *4 VIEWPROJ;\n\t[MAPPING0]\n"
              "\t\toTexture0.xy = iTexture0.xy;\n\t\toTexture0.z = dist.x*MULTI.x;\n   [SHADER]\n"
              "\t\tvar = coord( Tex0 );\n\t\tcol = sample(0,var.xy);\n\t\tif (col.a<0.1) discard;\n"
              "\t\tOut = ValueToRGB(var.z);\n\t[RENDER_STATE]\n\t\tTexture[0]\t\t\t\tTex\n"
              "\t\tBlend\t\t\t\t\tFalse\n\t\tShadeMode\t\t\t\tSmooth\n\t\tZBuffer\t\t\t\t\tTrue\n"
              "\t\tZBufferWrite\t\t\tTrue\n\t\tTextureCoordinate[0]\tTexCoo0\n\t\tMip[0]\t\t\t\t\tLinear\n"
              "\t\tMag[0]\t\t\t\t\tLinear\n\t\tMin[0]\t\t\t\t\tLinear\n[END]\n");
    for (const SceneEffectRow &r : SceneEffectTable) {
        std::string t = *r.text;
        bool allCards = r.text == &script_shadowvegetals || r.text == &script_light_maps ||
                        r.text == &script_shadows_inside;
        EXPECT_NE(t.find(allCards ? "[TECHNIQUE]\tAll " : "[TECHNIQUE]\tModel3\n"), std::string::npos) << r.name;
        EXPECT_EQ(t.find("[PASS1]"), std::string::npos) << r.name;
        for (auto &s : Samplers(r)) EXPECT_NE(t.find("TEXTURE " + s.first + ";"), std::string::npos) << r.name;
    }
}

// ---------------------------------------------------------------------------

int CountEffects(WOX *w) {
    int n = 0;
    for (const SceneEffectRow &r : SceneEffectTable) n += (w->*(r.slot)) != nullptr;
    return n;
}

// Effects whose parameter `name` was set (changed, not yet uploaded) to v.
int Receivers(WOX *w, const char *name, const CVector &v) {
    int n = 0;
    for (const SceneEffectRow &r : SceneEffectTable) {
        CVertexBuffer *e = w->*(r.slot);
        CNamedParameter *p = e ? e->findParameter(name) : nullptr;
        if (p && p->changed && p->vector[0] == v.x && p->vector[1] == v.y && p->vector[2] == v.z) n++;
    }
    return n;
}

// A scene built method by method once for the suite, with what each step
// gave.
struct SceneEffectSet : GLSuite {
    static WOX *full;
    static int counts[4], multi[4], radius[4], falloff[4];
    static void SetUpTestSuite() {
        GLSuite::SetUpTestSuite();
        if (!ready) return;
        full = new WOX();
        full->API = &Render;
        SceneEffectTranslationErrors = 0;
        for (int m = 0; m < 4; m++) {
            full->ShadowsMethod = m;
            full->shaders_init();
            counts[m] = CountEffects(full);
            multi[m] = Receivers(full, "MULTI", VECTOR_MULTI);
            radius[m] = Receivers(full, "Radius", CVector{0.5f, -0.5f, 0});
            falloff[m] = Receivers(full, "FALLOFF", CVector{0.042f, 0.042f, 0.042f});
        }
    }
    static void TearDownTestSuite() {
        if (full) {
            full->shaders_kill();
            delete full;
            full = nullptr;
        }
        GLSuite::TearDownTestSuite();
    }
};
WOX *SceneEffectSet::full = nullptr;
int SceneEffectSet::counts[4], SceneEffectSet::multi[4], SceneEffectSet::radius[4], SceneEffectSet::falloff[4];

TEST_F(SceneEffectSet, EachMethodAddsItsGroupsWithNumbersRegistryAndBackup) {
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(SceneEffectTranslationErrors, 0);
    EXPECT_EQ(counts[0], 35);
    EXPECT_EQ(counts[1], 47);
    EXPECT_EQ(counts[2], 84);
    EXPECT_EQ(counts[3], 117);
    EXPECT_EQ(full->FullEffectSetBuilt, 1);
    for (const SceneEffectRow &r : SceneEffectTable) {
        CVertexBuffer *e = full->*(r.slot);
        ASSERT_NE(e, nullptr) << r.name;
        EXPECT_EQ(e->effectKind, r.number) << r.name;
        EXPECT_EQ(full->EffectRegistry[r.number], &(full->*(r.slot))) << r.name;
        EXPECT_EQ(full->EffectBackup[r.number], e) << r.name;
        EXPECT_TRUE(e->HasGLSLEffect()) << r.name;
        for (auto &s : Samplers(r)) EXPECT_STREQ(e->associationNames[s.second], s.first.c_str()) << r.name;
    }
    for (int n = 0; n < WOX_EFFECT_NUMBERS; n++) EXPECT_EQ(full->EffectReferences[n], -1);
    for (int n = 117; n < WOX_EFFECT_NUMBERS; n++) EXPECT_EQ(full->EffectRegistry[n], nullptr);
    // Back to method 0 through the scene's forwarder: nothing removed, the
    // roles on the basic members.
    full->ShadowsMethod = 0;
    full->InitEffects();
    EXPECT_EQ(CountEffects(full), 117);
    EXPECT_EQ(full->EFFECT_SCRIPT_WATER, full->EFFECT_SCRIPT_WATER_BASIC);
    EXPECT_EQ(full->EFFECT_SCRIPT_BUMPWO_D_MIX, full->EFFECT_SCRIPT_BUMPWO_D_BASIC);
    EXPECT_EQ(full->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH, full->EFFECT_SCRIPT_BUMPWO_D_MORPH_BASIC);
    EXPECT_EQ(full->EFFECT_SCRIPT_MORPH_PLAIN, full->EFFECT_SCRIPT_MORPH_PLAIN_BASIC);
    EXPECT_EQ(full->SHADOWMAPPING, nullptr);
    EXPECT_EQ(full->EFFECT_SCRIPT_MORPH, nullptr);
    EXPECT_EQ(full->EFFECT_SCRIPT_BUMPWO_A_SPOT, nullptr);
    full->ShadowsMethod = 3;
    full->shaders_init();
}

TEST_F(SceneEffectSet, ShadowParametersByMethodAndPenumbra) {
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(multi[0], 0);
    EXPECT_EQ(radius[0], 5);
    EXPECT_EQ(falloff[0], 0);
    EXPECT_EQ(multi[1], 0);
    EXPECT_EQ(radius[1], 5);
    EXPECT_EQ(multi[2], 37);
    EXPECT_EQ(radius[2], 10);
    EXPECT_EQ(falloff[2], 0);
    EXPECT_EQ(multi[3], 70);
    EXPECT_EQ(radius[3], 15);
    EXPECT_EQ(falloff[3], 19);
    // A penumbra change reaches y only: the full set keeps x and z.
    float y = VECTOR_MULTI.y;
    VECTOR_MULTI.y = 8;
    full->shaders_init();
    EXPECT_EQ(Receivers(full, "MULTI", CVector{0.0025f, 8.0f, 0.00025f}), 70);
    EXPECT_FLOAT_EQ(full->EFFECT_SCRIPT_BUMPWO_ONE->findParameter("MULTI")->vector[1], 8.0f);
    VECTOR_MULTI.y = y;
    full->shaders_init();
    // With no effect in its slots, the parameter step writes nothing.
    WOX *empty = new WOX();
    empty->ShadowsMethod = 3;
    empty->MultiShaders();
    EXPECT_EQ(CountEffects(empty), 0);
    delete empty;
}

// A script shader: an effect with the plain depth writer's text.
CVertexBuffer *ScriptShader() {
    CVertexBuffer *s = new CVertexBuffer();
    s->BasicEffect();
    char *err = s->SetVertexProgram(script_shadowzbuffer);
    EXPECT_EQ(err, nullptr);
    free(err);
    return s;
}

// What `run` writes to the renderer log with the log switch at `logging`.
template <typename Run>
std::string RendererLogOf(int logging, Run run) {
    char log[] = "/tmp/scene_effects_log_XXXXXX";
    int fd = mkstemp(log);
    if (fd < 0) return "no log file";
    close(fd);
    const char *logFile = logfilelib3D;
    const int wasLogging = LOGING;
    logfilelib3D = log;
    LIB3Dfirst = 1;
    LOGING = logging;
    run();
    LOGING = wasLogging;
    logfilelib3D = logFile;
    FILE *f = fopen(log, "r");
    std::string written;
    char line[256];
    while (f && fgets(line, sizeof line, f)) written += line;
    if (f) fclose(f);
    remove(log);
    return written;
}

// The set's log step on its own: the name while logging is on, nothing
// while it is off.
TEST(SceneEffectLog, NameWrittenOnlyWhileLoggingIsOn) {
    EXPECT_EQ(RendererLogOf(1, [] { effect_set::SET("EFFECT_SCRIPT_REF"); }), "EFFECT_SCRIPT_REF\n");
    EXPECT_EQ(RendererLogOf(0, [] { effect_set::SET("EFFECT_SCRIPT_REF"); }), "");
}

// Slots and replacements on scenes of their own at method 0 (35 effects).
struct SceneEffectSlots : GLSuite {};

TEST_F(SceneEffectSlots, ScriptReplacementAndRestore) {
    WOX *w = new WOX();
    w->API = &Render;
    w->init_shaders();
    // With logging on, one line per created effect, in table order.
    std::string expected;
    for (const SceneEffectRow &r : SceneEffectTable)
        if (r.group == 2) expected += std::string(r.name) + "\n";
    EXPECT_EQ(RendererLogOf(1, [&] {
                  w->shaders_init();
                  w->shaders_init();
              }),
              expected);
    ASSERT_EQ(CountEffects(w), 35);
    CVertexBuffer *water = w->EFFECT_SCRIPT_WATER_BASIC;
    ASSERT_EQ(w->EFFECT_SCRIPT_WATER, water);
    w->ScriptShaders[3] = ScriptShader();
    w->ScriptShaders[5] = ScriptShader();
    // Replace 13 and restore 13: the role slot never moves.
    EXPECT_EQ(w->SetShaderReference(13, 3), 1);
    EXPECT_EQ(w->EFFECT_SCRIPT_WATER_BASIC, w->ScriptShaders[3]);
    EXPECT_EQ(w->EFFECT_SCRIPT_WATER, water);
    EXPECT_EQ(w->EffectReferences[13], 3);
    EXPECT_EQ(w->RestoreShaderReference(13), 1);
    EXPECT_EQ(w->EFFECT_SCRIPT_WATER_BASIC, water);
    // Two replacements of one number, then the whole restore.
    EXPECT_EQ(w->SetShaderReference(13, 3), 1);
    EXPECT_EQ(w->SetShaderReference(13, 5), 1);
    w->RestoreShaders();
    EXPECT_EQ(w->EFFECT_SCRIPT_WATER_BASIC, water);
    for (int n = 0; n < WOX_EFFECT_NUMBERS; n++) EXPECT_EQ(w->EffectReferences[n], -1);
    // An empty script slot empties the built-in one, until the restore.
    EXPECT_EQ(w->SetShaderReference(13, 7), 1);
    EXPECT_EQ(w->EFFECT_SCRIPT_WATER_BASIC, nullptr);
    EXPECT_EQ(w->EffectReferences[13], 7);
    EXPECT_EQ(w->RestoreShaderReference(13), 1);
    EXPECT_EQ(w->EFFECT_SCRIPT_WATER_BASIC, water);
    // Refusals: null registry entry, outside script slot, outside numbers;
    // nothing moves.
    EXPECT_EQ(w->SetShaderReference(120, 3), 0);
    EXPECT_EQ(w->SetShaderReference(0, 3), 0);  // method 0: effect 0 does not exist
    EXPECT_EQ(w->SetShaderReference(13, 64), 0);
    EXPECT_EQ(w->SetShaderReference(-1, 3), 0);
    EXPECT_EQ(w->SetShaderReference(128, 3), 0);
    EXPECT_EQ(w->RestoreShaderReference(128), 0);
    EXPECT_EQ(w->EFFECT_SCRIPT_WATER_BASIC, water);
    // The same through the built-ins, on the scene in use.
    WOX *actual = ActualScene;
    ActualScene = w;
    Variable p[SCRIPT_MAX_PARAMS] = {};
    p[0].int_value = 13, p[1].int_value = 64;
    EXPECT_EQ(script_reference_shader(p), 0);
    // The built-ins return 0 whatever they did; the slot shows the effect.
    p[1].int_value = 3;
    EXPECT_EQ(script_reference_shader(p), 0);
    EXPECT_EQ(w->EFFECT_SCRIPT_WATER_BASIC, w->ScriptShaders[3]);
    EXPECT_EQ(script_restore_reference_shader(p), 0);
    EXPECT_EQ(w->EFFECT_SCRIPT_WATER_BASIC, water);
    p[0].int_value = 127;
    EXPECT_EQ(script_restore_reference_shader(p), 0);
    ActualScene = actual;
    // A rebuild of the set backs up what the slots hold, a script shader
    // too, and forgets the references: a restore then keeps the script
    // shader.
    EXPECT_EQ(w->SetShaderReference(23, 5), 1);
    CVertexBuffer *bumpwo = w->EffectBackup[23];
    w->shaders_init();
    EXPECT_EQ(w->EFFECT_SCRIPT_BUMPWO_BASIC, w->ScriptShaders[5]);
    EXPECT_EQ(w->EffectBackup[23], w->ScriptShaders[5]);
    for (int n = 0; n < WOX_EFFECT_NUMBERS; n++) EXPECT_EQ(w->EffectReferences[n], -1);
    EXPECT_EQ(w->RestoreShaderReference(23), 1);
    EXPECT_EQ(w->EFFECT_SCRIPT_BUMPWO_BASIC, w->ScriptShaders[5]);
    // The script stops: its shaders are released after the built-in
    // effects took their places in the slots and the backups, so the
    // restore that follows puts no released effect back.
    w->clean_shaders();
    EXPECT_EQ(w->EFFECT_SCRIPT_BUMPWO_BASIC, bumpwo);
    EXPECT_EQ(w->EffectBackup[23], bumpwo);
    w->RestoreShaders();
    EXPECT_EQ(w->EFFECT_SCRIPT_BUMPWO_BASIC, bumpwo);
    EXPECT_EQ(w->ScriptShaders[5], nullptr);
    EXPECT_EQ(w->nScriptShaders, 0);
    w->clean_shaders();
    EXPECT_EQ(w->nScriptShaders, 0);
    // A script shader still in a slot when the set is destroyed is neither
    // released by the set nor used afterwards.
    w->ScriptShaders[1] = ScriptShader();
    EXPECT_EQ(w->SetShaderReference(14, 1), 1);
    CVertexBuffer *kept = w->ScriptShaders[1];
    w->shaders_kill();
    EXPECT_EQ(CountEffects(w), 0);
    EXPECT_EQ(w->FullEffectSetBuilt, 0);
    EXPECT_TRUE(kept->HasGLSLEffect());
    for (int n = 0; n < WOX_EFFECT_NUMBERS; n++) EXPECT_EQ(w->EffectRegistry[n], nullptr);
    w->clean_shaders();
    // A fresh build after destruction.
    w->shaders_init();
    EXPECT_EQ(CountEffects(w), 35);
    w->shaders_kill();
    delete w;
}

// A text the translator rejects leaves its effect in the slot, without a
// program, and is reported once with the effect's name.
TEST_F(SceneEffectSlots, RejectedTextKeepsItsSlotAndIsReported) {
    ComposeEffectTexts();
    const char *text = script_water;
    script_water = "[DEFINES]\nCONST k = 1.0f;\n";
    int errors = SceneEffectTranslationErrors;
    WOX *w = new WOX();
    w->API = &Render;
    testing::internal::CaptureStderr();
    w->shaders_init();
    std::string err = testing::internal::GetCapturedStderr();
    script_water = text;
    EXPECT_EQ(SceneEffectTranslationErrors, errors + 1);
    EXPECT_NE(err.find("built-in effect EFFECT_SCRIPT_WATER_BASIC: "), std::string::npos) << err;
    ASSERT_NE(w->EFFECT_SCRIPT_WATER_BASIC, nullptr);
    EXPECT_FALSE(w->EFFECT_SCRIPT_WATER_BASIC->HasGLSLEffect());
    EXPECT_EQ(w->EFFECT_SCRIPT_WATER, w->EFFECT_SCRIPT_WATER_BASIC);
    EXPECT_EQ(w->EffectRegistry[13], &w->EFFECT_SCRIPT_WATER_BASIC);
    EXPECT_EQ(CountEffects(w), 35);
    w->MultiShaders();
    w->shaders_kill();
    delete w;
}

// A secondary scene that received the main scene's slots and registered
// them replaces effects in its own slots only.
TEST_F(SceneEffectSlots, SharingWithSecondaryScenes) {
    WOX *full = new WOX();
    full->API = &Render;
    full->shaders_init();
    ASSERT_EQ(CountEffects(full), 35);
    WOX *second = new WOX();
    SecondaryScene secondRecord, thirdRecord;
    secondRecord.scene = second;
    full->SecondaryScenes.Add(&secondRecord);
    full->ShareShaders();
    EXPECT_EQ(second->EFFECT_SCRIPT_WATER_BASIC, full->EFFECT_SCRIPT_WATER_BASIC);
    EXPECT_EQ(second->EFFECT_SCRIPT_SHADOWVOLUM, full->EFFECT_SCRIPT_SHADOWVOLUM);
    EXPECT_EQ(second->EFFECT_SCRIPT_BUMPWO, full->EFFECT_SCRIPT_BUMPWO);
    EXPECT_EQ(second->EFFECT_SCRIPT_BUMP_ENVMAP_AMB, nullptr);
    EXPECT_EQ(second->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_AMB, nullptr);
    EXPECT_EQ(second->EffectRegistry[13], nullptr);
    second->RegisterShaders();
    second->BackupShaders();
    EXPECT_EQ(second->EffectRegistry[13], &second->EFFECT_SCRIPT_WATER_BASIC);
    second->ScriptShaders[2] = ScriptShader();
    EXPECT_EQ(second->SetShaderReference(13, 2), 1);
    EXPECT_EQ(second->EFFECT_SCRIPT_WATER_BASIC, second->ScriptShaders[2]);
    EXPECT_NE(full->EFFECT_SCRIPT_WATER_BASIC, second->ScriptShaders[2]);
    second->clean_shaders();
    EXPECT_EQ(second->EFFECT_SCRIPT_WATER_BASIC, full->EFFECT_SCRIPT_WATER_BASIC);
    // A standalone scene shares nothing.
    WOX *third = new WOX();
    thirdRecord.scene = third;
    full->SecondaryScenes.Add(&thirdRecord);
    full->IsSecondaryScene = 1;
    full->ShareShaders();
    EXPECT_EQ(third->EFFECT_SCRIPT_WATER_BASIC, nullptr);
    full->IsSecondaryScene = 0;
    full->SecondaryScenes.Free();
    delete second;
    delete third;
    full->shaders_kill();
    delete full;
}

// ---------------------------------------------------------------------------
// Pixels.

CMatrix Identity() {
    CMatrix m;
    m.Id();
    return m;
}

// Pixels of single effects made from their rows, on a scene that holds
// them in its slots.
struct SceneEffectPixels : GLSuite {
    std::vector<CVertexBuffer *> owned;
    WOX *w = nullptr;
    void SetUp() override {
        GLSuite::SetUp();
        w = new WOX();
        w->API = &Render;
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.LoadWorldMatrix(Identity());
    }
    void TearDown() override {
        for (CVertexBuffer *vb : owned) FreeVB(vb);
        delete w;
    }
    // The effect of a number, made as the set makes it, kept in its slot.
    CVertexBuffer *Effect(int number) {
        const SceneEffectRow *r = SceneEffectRowOf(number);
        EXPECT_NE(r, nullptr);
        ComposeEffectTexts();
        CVertexBuffer *e = new CVertexBuffer;
        owned.push_back(e);
        e->BasicEffect();
        char *err = e->SetVertexProgram(*r->text);
        EXPECT_EQ(err, nullptr) << r->name << (err ? err : "");
        free(err);
        w->*(r->slot) = e;
        return e;
    }
    // A quad over the whole target at z = 0, normal toward -z, mapped 0..1.
    CVertexBuffer *Quad() {
        CVertexBuffer *vb = new CVertexBuffer;
        owned.push_back(vb);
        vb->flags = VB_POSITIONS | VB_TEXCOO0 | VB_NORMALS;
        vb->Init(4, 6);
        vb->LockVertices();
        const float xs[4] = {-1, 1, 1, -1}, ys[4] = {-1, -1, 1, 1};
        for (int k = 0; k < 4; k++) {
            vb->SetVertex(k, xs[k], ys[k], 0.0f);
            vb->SetNormal(k, 0, 0, -1);
            vb->SetTexCoo(k, (xs[k] + 1) / 2, (ys[k] + 1) / 2);
        }
        vb->SetIndices(0, 0, 1, 2);
        vb->SetIndices(1, 0, 2, 3);
        vb->UnlockVertices();
        vb->UnlockIndices();
        return vb;
    }
    // A w x h texture (with alpha) whose column x has the colour f(x).
    template <class F> int Texture(int n, int w, int h, F f) {
        std::vector<unsigned char> px(4 * w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) f(x, &px[4 * (y * w + x)]);
        Render.CreateTexture(n, w, h, (char *)px.data(), w, h, 1);  // with alpha
        return n;
    }
    int Solid(int n, int r, int g, int b, int a = 255) {
        return Texture(n, 4, 4, [&](int, unsigned char *p) {
            p[0] = (unsigned char)r, p[1] = (unsigned char)g, p[2] = (unsigned char)b, p[3] = (unsigned char)a;
        });
    }
    static std::vector<int> Pixel(int x, int y) {
        glFinish();
        unsigned char px[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return {px[0], px[1], px[2]};
    }
    void Draw(CVertexBuffer *vb, CVertexBuffer *e) {
        Render.SetParams(RS_CULL, CULL_OFF);
        Render.SetEffect(e);
        Render.SetVertexBuffer(vb);
        Render.DrawVertexBuffer();
        Render.SetEffect(nullptr);
    }
    // World, mirror and view-projection identity: the quad covers the target.
    static void Place(CVertexBuffer *e) {
        e->setMatrix("WORLD", Identity());
        e->setMatrix("REFLEC", Identity());
        e->setMatrix("VIEWPROJ", Identity());
    }
};

::testing::AssertionResult Near(const std::vector<int> &px, int r, int g, int b, int tolerance = 3) {
    if (std::abs(px[0] - r) <= tolerance && std::abs(px[1] - g) <= tolerance && std::abs(px[2] - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << px[0] << "," << px[1] << "," << px[2] << " expected " << r
                                         << "," << g << "," << b;
}

// The depth writer packs distance x 0.0025 into red and green; a texel
// whose alpha is under 0.1 writes nothing.
TEST_F(SceneEffectPixels, DepthWriterPacksTheDistanceAndKeepsShadowMapDirty) {
    CVertexBuffer *vb = Quad();
    CVertexBuffer *e = Effect(2);
    Place(e);
    e->setVector("LIGHTPOS", CVector{0, 0, -137});
    e->setVector("MULTI", CVector{VAL_MULTI, 20, 0.00025f});
    e->setTexture("Tex", Solid(40, 255, 255, 255));
    Render.ClearVideoAndZBuffer(0, 0, 1);
    Render.SetParams(RS_CULL, CULL_OFF);  // the caller's states: no culling
    w->ShadowMapDirty = 0;
    w->DrawShadowMapping(vb, 0);
    EXPECT_EQ(w->ShadowMapDirty, 1);
    std::vector<int> p = Pixel(32, 32);
    double value = (256.0 * p[1] / 255.0 + p[0] / 255.0) / 256.0;
    EXPECT_NEAR(value, 137 * 0.0025, 1.0 / 255) << p[0] << "," << p[1];
    EXPECT_EQ(p[2], 0);
    // The test forms leave the flag alone.
    w->ShadowMapDirty = 0;
    w->DrawShadowMappingStencil(vb, 0);
    EXPECT_EQ(w->ShadowMapDirty, 0);
    // Transparent texels are discarded.
    EXPECT_NE(e->setTexture("Tex", Solid(41, 255, 255, 255, 10)), 0);
    Render.ClearVideoAndZBuffer(0, 0, 1);
    Render.SetParams(RS_CULL, CULL_OFF);
    w->DrawShadowMapping(vb, 0);
    EXPECT_TRUE(Near(Pixel(32, 32), 0, 0, 255));
}

// The morph forms hand the buffer's keys and blend factor to the effect;
// the key-morph forms store theirs in the buffer first. The depth forms
// leave ShadowMapDirty at 1 even for a buffer without triangles.
TEST_F(SceneEffectPixels, MorphFormsCarryTheKeys) {
    CVertexBuffer *vb = new CVertexBuffer;
    owned.push_back(vb);
    CVertexBuffer *depth = new CVertexBuffer, *test = new CVertexBuffer;
    owned.push_back(depth);
    owned.push_back(test);
    w->SHADOWZBUFFER_MORPH = depth;
    w->SHADOWMAPPING_MORPH = test;
    vb->morphKeyA = 2, vb->morphKeyB = 3, vb->morphFactor = 0.25f;
    w->ShadowMapDirty = 0;
    w->DrawMorphShadowMapping(vb, 0);
    EXPECT_EQ(w->ShadowMapDirty, 1);
    EXPECT_EQ(depth->morphKeyA, 2);
    EXPECT_EQ(depth->morphKeyB, 3);
    EXPECT_EQ(vb->morphKeyA, 2);
    w->ShadowMapDirty = 0;
    EXPECT_EQ(w->DrawKeyMorphShadowMappingStencil(vb, CVector{0, 0, 0}, 0, 5, 6, 0.75f), 1);
    EXPECT_EQ(w->ShadowMapDirty, 0);
    EXPECT_EQ(test->morphKeyA, 5);
    EXPECT_EQ(test->morphKeyB, 6);
    EXPECT_EQ(vb->morphKeyA, 5);
    EXPECT_EQ(vb->morphKeyB, 6);
    EXPECT_FLOAT_EQ(vb->morphFactor, 0.75f);
    EXPECT_EQ(w->DrawKeyMorphShadowMapping(vb, CVector{0, 0, 0}, 0, 7, 8, 0.5f), 1);
    EXPECT_EQ(w->ShadowMapDirty, 1);
    EXPECT_EQ(depth->morphKeyA, 7);
    EXPECT_FLOAT_EQ(vb->morphFactor, 0.5f);
    w->SHADOWZBUFFER_MORPH = w->SHADOWMAPPING_MORPH = nullptr;
}

TEST_F(SceneEffectPixels, AmbientIsTextureTimesAmbient) {
    CVertexBuffer *vb = Quad();
    CVertexBuffer *e = Effect(33);
    Place(e);
    e->setTexture("Tex", Solid(42, 200, 100, 40));
    e->setRGB("Ambient", 0.5f, 0.5f, 1.0f);
    Render.ClearVideoAndZBuffer(0, 0, 0);
    Draw(vb, e);
    EXPECT_TRUE(Near(Pixel(32, 32), 100, 50, 40));
}

// The point light of a world object adds to the frame (one, one).
TEST_F(SceneEffectPixels, BumpwoAddsItsLight) {
    CVertexBuffer *vb = Quad();
    CVertexBuffer *e = Effect(23);
    Place(e);
    e->setTexture("Tex", Solid(43, 255, 255, 255));
    e->setTexture("Bump", Solid(44, 255, 255, 255));
    e->setPoint("Light", CVector{0, 0, -10});
    e->setRGB("Color", 0.5f, 0.25f, 0.1f);
    e->setVector("Attenuation", CVector{0, 0, 0});
    e->setVector("Range", CVector{1e6f, 0, 0});
    Render.ClearVideoAndZBuffer(40 / 255.0f, 40 / 255.0f, 40 / 255.0f);
    Draw(vb, e);
    EXPECT_TRUE(Near(Pixel(32, 32), 40 + 128, 40 + 64, 40 + 26));
    // A second draw adds once more.
    Draw(vb, e);
    EXPECT_TRUE(Near(Pixel(32, 32), 40 + 255 > 255 ? 255 : 40 + 255, 40 + 128, 40 + 51, 4));
}

// A point light falls off as the lightmap bake has it, 1 / (attenuation x
// distance), and fades over the last 30 % of its range; without
// attenuation it lights at full strength. The light is on the quad's axis
// at D before it, so every corner (and with it the centre) sees the light
// at the same distance and angle.
TEST_F(SceneEffectPixels, PointLightFallsOffAsTheBake) {
    struct Case {
        const char *what;
        float attenuation, D, range;
    } cases[] = {
        {"near", 0.5f, 4.0f, 1e6f},        {"far", 0.2f, 10.0f, 1e6f},
        {"fading", 0.5f, 4.0f, 4.9913f},   {"beyond the range", 0.5f, 4.0f, 4.0f},
        {"no attenuation", 0.0f, 4.0f, 1e6f},      {"a huge attenuation", 2e6f, 4.0f, 1e6f},
    };
    const float colour[3] = {1.0f, 0.5f, 0.25f};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CVertexBuffer *vb = Quad();
        CVertexBuffer *e = Effect(23);
        Place(e);
        e->setTexture("Tex", Solid(43, 255, 255, 255));
        e->setTexture("Bump", Solid(44, 255, 255, 255));
        e->setPoint("Light", CVector{0, 0, -c.D});
        e->setRGB("Color", colour[0], colour[1], colour[2]);
        e->setFloat("Attenuation", c.attenuation > 0 ? 1.0f / c.attenuation : 0.0f);
        e->setVector("Range", CVector{c.range, 0.7f * c.range, 3.3333333f / c.range});
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Draw(vb, e);
        const double d = std::sqrt(2.0 + c.D * c.D), ndl = c.D / d;
        double k = c.attenuation > 0 ? ndl / (c.attenuation * d) : ndl;
        if (d >= c.range) k = 0;
        else if (d > 0.7 * c.range) k *= 1 - std::sqrt((d - 0.7 * c.range) / (0.3 * c.range));
        int want[3];
        for (int i = 0; i < 3; i++) want[i] = (int)std::lround(255 * std::min(1.0, colour[i] * k));
        EXPECT_TRUE(Near(Pixel(32, 32), want[0], want[1], want[2])) << k;
    }
}

// A map whose left half holds a depth nearer to the light than the quad
// (0.1) and whose right half a farther one (0.9), packed as the depth
// writer packs it.
struct SceneEffectShadowMaps : SceneEffectPixels {
    int Map(int n) {
        return Texture(n, 64, 4, [](int x, unsigned char *p) {
            double v = x < 32 ? 0.1 : 0.9;
            double hi = std::floor(256 * v) / 256, lo = 256 * v - std::floor(256 * v);
            p[0] = (unsigned char)std::lround(lo * 255), p[1] = (unsigned char)std::lround(hi * 255);
            p[2] = 0, p[3] = 255;
        });
    }
    CVertexBuffer *Lit(CVertexBuffer *e, float penumbra) {
        Place(e);
        e->setTexture("Tex", Solid(45, 255, 255, 255));
        e->setTexture("Bump", Solid(46, 255, 255, 255));
        e->setTexture("Shd", Map(47));
        e->setPoint("Light", CVector{0, 0, -100});
        e->setVector("LIGHTPOS", CVector{0, 0, -100});
        e->setRGB("Color", 0.8f, 0.8f, 0.8f);
        e->setVector("Attenuation", CVector{0, 0, 0});
        e->setVector("Range", CVector{1e6f, 0, 0});
        // The map's view x projection: world x, y in -1..1 are its clip
        // square, which the effect brings to the map's 0..1 itself.
        e->setMatrix("REF", Identity());
        e->setVector("MULTI", CVector{VAL_MULTI, penumbra, 0.00025f});
        return e;
    }
};

TEST_F(SceneEffectShadowMaps, OneMapVariantAddsLessLightInsideTheShadow) {
    CVertexBuffer *vb = Quad();
    CVertexBuffer *e = Lit(Effect(50), 20);
    Render.ClearVideoAndZBuffer(20 / 255.0f, 20 / 255.0f, 20 / 255.0f);
    Draw(vb, e);
    std::vector<int> shadowed = Pixel(12, 32), lit = Pixel(52, 32);
    EXPECT_TRUE(Near(shadowed, 20, 20, 20));
    EXPECT_TRUE(Near(lit, 20 + 204, 20 + 204, 20 + 204));
}

TEST_F(SceneEffectShadowMaps, SoftVariantGivesAFractionAtTheEdge) {
    CVertexBuffer *vb = Quad();
    CVertexBuffer *e = Lit(Effect(73), 100);
    Render.ClearVideoAndZBuffer(0, 0, 0);
    Draw(vb, e);
    int shadowed = Pixel(4, 32)[0], edge = Pixel(32, 32)[0], lit = Pixel(60, 32)[0];
    EXPECT_LE(shadowed, 3);
    EXPECT_GE(lit, 200);
    EXPECT_GT(edge, shadowed + 20) << edge;
    EXPECT_LT(edge, lit - 20) << edge;
}

}  // namespace
