// The particle engine without drawing: the animation kinds against values
// worked by hand, replacement and removal, the script step through a real
// script function, the built-ins' guards, the fire calculators, the cloud
// and grass creators and the static build.
#include "core/image.h"
#include "core/png.h"
#include "core/random_table.h"
#include "mesh/object3d.h"
#include "procedural/exchange_order.h"
#include "procedural/particles.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_particles.h"
#include "script/codegen_compile.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "script/translation_vars.h"
#include "tests/script_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Slots : ::testing::Test {
    void SetUp() override {
        for (int i = 0; i < PARTICLE_SYSTEMS; i++) pParticules[i] = nullptr, toggle_draw_particle[i] = 1;
    }
    void TearDown() override {
        for (int i = 0; i < PARTICLE_SYSTEMS; i++) FreeParticleSystem(i);
    }
};

// Parameter records of a built-in call: ints and floats in order.
struct Args {
    Variable v[16];
    Args &i(int k, int x) {
        v[k].int_value = x;
        return *this;
    }
    Args &f(int k, float x) {
        v[k].float_value = x;
        return *this;
    }
};

TEST(ParticleKinds, BuiltInMotionOverTwoStepsMatchesHandValues) {
    particules s(8);
    s.addfire(0, 0, 0, 1.0f, 0.5f, 0.2f, 4);
    s.Force.Init(0, 0, 2);
    s.addpart(0, 0, 0, 1, 1, 1, 1, 0, 0, 99.0f, 5);  // R is not used
    s.addfiredt(0, 0, 0, 1, 1, 1, 2.0f, 6);
    ASSERT_EQ(s.nParticles, 3);
    particule &fire = s.Particles[0], &spark = s.Particles[1], &lapse = s.Particles[2];
    EXPECT_FLOAT_EQ(spark.Size, 0.4f * 4.0f);  // from the system radius
    EXPECT_FLOAT_EQ(lapse.Life, 400.0f);

    s.anim(1.0f);
    // Fire: vy = -0.0035, t = 0, y = -0.0035 x 0.035.
    EXPECT_FLOAT_EQ(fire.Velocity.y, -0.0035f);
    EXPECT_NEAR(fire.Position.y, -0.0001225f, 1e-9f);
    EXPECT_FLOAT_EQ(fire.Size, 1.0f);
    EXPECT_FLOAT_EQ(fire.Life, 199.0f);
    EXPECT_FLOAT_EQ(fire.Colour[1], 0.5f);
    // Spark: the force is added at 0.035 dt, gravity 0.34335 dt.
    EXPECT_NEAR(spark.Velocity.z, 0.07f, 1e-7f);
    EXPECT_NEAR(spark.Velocity.y, 0.34335f, 1e-7f);
    EXPECT_NEAR(spark.Position.x, 0.035f, 1e-7f);
    EXPECT_NEAR(spark.Position.y, 0.34335f * 0.035f, 1e-7f);
    EXPECT_NEAR(spark.Position.z, 0.07f * 0.035f, 1e-8f);
    EXPECT_FLOAT_EQ(lapse.Blend, 0.0f);

    s.anim(1.0f);
    EXPECT_NEAR(fire.Blend, 0.005f, 1e-6f);
    EXPECT_NEAR(fire.Size, 0.995f, 1e-6f);
    EXPECT_NEAR(fire.Position.y, -0.0001225f - 0.007f * 0.035f, 1e-8f);
    // Colour runs from the start (1, 0.5, 0.2) to the end (0.4, 0.05, 0.01).
    EXPECT_NEAR(fire.Colour[0], 1.0f - 0.6f * 0.005f, 1e-6f);
    EXPECT_NEAR(fire.Colour[2], 0.2f - 0.19f * 0.005f, 1e-6f);
    // Kind 6: t = 1 - life / (200 lapse) = 1 - 399 / 400.
    EXPECT_NEAR(lapse.Blend, 0.0025f, 1e-6f);
    EXPECT_NEAR(lapse.Size, 0.9975f * 0.25f * 4.0f, 1e-6f);
}

TEST(ParticleKinds, RuleOnlyKindCloudsAndGrassAndZeroLapse) {
    particules s(4);
    s.addfire(0, 0, 0, 1, 1, 1, 1);
    s.Particles[0].Kind = PARTICLE_RISING;
    s.Particles[0].Life = 230.0f;
    s.addClouds(1, 2, 3, 0.5f, 0.5f, 0.5f, 10.0f, 2);
    s.addGrass(1, 2, 3, 0.5f, 0.5f, 0.5f, 3);
    s.addfiredt2(0, 0, 0, 1, 1, 1, 0.0f, 1);  // zero lapse from a script
    EXPECT_EQ(s.Particles[1].FlipU, 0);
    EXPECT_EQ(s.Particles[3].FlipV, 1);
    s.Particles[1].Life = s.Particles[2].Life = 50.0f;
    s.anim(1.0f);
    // t comes from the life before this step's ageing: 1 - 230 / 230.
    EXPECT_NEAR(s.Particles[0].Blend, 0.0f, 1e-6f);
    // Clouds and grass take blend factor 0: size a quarter of their scale.
    EXPECT_FLOAT_EQ(s.Particles[1].Blend, 0.0f);
    EXPECT_FLOAT_EQ(s.Particles[1].Size, 2.5f);
    EXPECT_FLOAT_EQ(s.Particles[2].Size, 0.25f * 1.7f);
    // The zero-lapse chaos particle had life 0: it is gone, nothing is NaN.
    EXPECT_EQ(s.nParticles, 3);
    for (int i = 0; i < s.nParticles; i++) EXPECT_FALSE(std::isnan(s.Particles[i].Size)) << i;
}

TEST(ParticleKinds, FixedAndGroovyNeverAgeMoveOrDie) {
    particules s(3);
    s.addfixed(1, 2, 3, 1, 1, 1, 5.0f, 0);
    s.addgroovy(4, 5, 6, 1, 1, 1, 2.0f, 0);
    s.Force.Init(1, 1, 1);
    for (int k = 0; k < 1000; k++) s.anim(1.0f);
    ASSERT_EQ(s.nParticles, 2);
    EXPECT_FLOAT_EQ(s.Particles[0].Life, 200.0f);
    EXPECT_FLOAT_EQ(s.Particles[0].Position.y, 2.0f);
    EXPECT_FLOAT_EQ(s.Particles[0].Size, 2.0f);
    EXPECT_FLOAT_EQ(s.Particles[1].Life, 200.0f);
    EXPECT_FLOAT_EQ(s.Particles[1].Position.z, 6.0f);
    // Kind 10 pulses with its slot number: blend 10 after 1000 steps of 0.01.
    const double b = s.Particles[1].Blend;
    EXPECT_NEAR(b, 10.0, 1e-3);
    EXPECT_NEAR(s.Particles[1].Size, (0.2 * sin(b * 0.7853982 + 0.77) + 0.8) * 2.0, 1e-5);
}

TEST(ParticleKinds, FullSystemReplacesTheFirstOfTheLeastLives) {
    particules s(3);
    for (int k = 0; k < 3; k++) s.addfire((float)k, 0, 0, 1, 1, 1, 0);
    s.Particles[0].Life = 50.0f;
    s.Particles[1].Life = 20.0f;
    s.Particles[2].Life = 20.0f;
    s.addfire(9, 9, 9, 1, 1, 1, 7);
    EXPECT_EQ(s.nParticles, 3);
    EXPECT_EQ(s.Particles[1].Texture, 7);
    EXPECT_FLOAT_EQ(s.Particles[1].Life, 200.0f);
    EXPECT_EQ(s.Particles[2].Texture, 0);
    // Lives of 10000 or more are never taken; clouds never replace.
    for (int k = 0; k < 3; k++) s.Particles[k].Life = 10000.0f;
    s.addpart(5, 5, 5, 1, 1, 1, 0, 0, 0, 1, 8);
    s.addClouds(5, 5, 5, 1, 1, 1, 1, 8);
    for (int k = 0; k < 3; k++) EXPECT_NE(s.Particles[k].Texture, 8) << k;
    particules empty(0);
    empty.addfire(0, 0, 0, 1, 1, 1, 1);
    EXPECT_EQ(empty.nParticles, 0);
}

TEST(ParticleKinds, RemovalMovesTheLastParticleInAndAnimatesIt) {
    particules s(4);
    for (int k = 0; k < 3; k++) s.addfire(0, (float)k, 0, 1, 1, 1, k);
    s.Particles[0].Life = 0.5f;
    s.anim(1.0f);
    ASSERT_EQ(s.nParticles, 2);
    EXPECT_EQ(s.Particles[0].Texture, 2);          // moved into the hole
    EXPECT_FLOAT_EQ(s.Particles[0].Life, 199.0f);  // and aged in the same call
    EXPECT_FLOAT_EQ(s.Particles[1].Life, 199.0f);
    // Below the floor: removed.
    s.Particles[1].Position.y = -100.5f;
    s.anim(1.0f);
    EXPECT_EQ(s.nParticles, 1);
    EXPECT_EQ(s.Particles[0].Texture, 2);
}

TEST(ParticleKinds, ChaosParticleAtItsCentreGetsNoPush) {
    particules s(2);
    s.LocalCentre.Init(1, 2, 3);
    s.addfiredt2(1, 2, 3, 1, 1, 1, 1.0f, 0);
    s.addfiredt2(4, 2, 3, 1, 1, 1, 1.0f, 0);
    srand(7);
    s.anim(1.0f);
    for (int i = 0; i < 2; i++) {
        const CVector v = s.Particles[i].Velocity;
        EXPECT_FALSE(std::isnan(v.x + v.y + v.z)) << i;
    }
    // The derivate speed is 0.15 in the horizontal plane or along z; the
    // particle off centre is pushed 0.1 along +x on top of it.
    const CVector far = s.Particles[1].Velocity;
    EXPECT_GT(far.x, -0.15f + 0.1f - 1e-4f);
}

// A script function with five vectors and two floats moves the particles.
TEST_F(Slots, ScriptStepRunsTheNamedFunction) {
    const char *text =
        "float seen_t;\n"
        "float seen_s;\n"
        "float move(vector p, vector v, vector c, vector s, vector e, float t, float st)\n"
        "{\n"
        "  p.y = p.y + 1;\n"
        "  v.x = st;\n"
        "  c.x = 0.75;\n"
        "  e.x = 99;\n"
        "  seen_t = t;\n"
        "  seen_s = st;\n"
        "  return 5;\n"
        "}\n"
        "void OPEN()\n"
        "{\n"
        "  petalsInit(3, 10);\n"
        "  petalsAddFireLapse(3, 1, 2, 3, 1, 0.5, 0.25, 1, 7);\n"
        "  petalsSetAnimFunction(3, \"move\");\n"
        "  petalsCalculate(3, 2);\n"
        "  petalsCalculate(3, 2);\n"
        "}\n"
        "void LOOP()\n{\n}\n"
        "void CLOSE()\n{\n}\n";
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, (std::string("{\n") + text + "}\n").c_str(), Translate, Class));
    program->open->intExecute(nullptr, nullptr);
    particules *s = ParticleSystem(3);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->AnimFunction, nullptr);
    ASSERT_EQ(s->nParticles, 1);
    const particule &p = s->Particles[0];
    EXPECT_FLOAT_EQ(p.Position.y, 4.0f);
    EXPECT_FLOAT_EQ(p.Velocity.x, 0.07f);
    EXPECT_FLOAT_EQ(p.Colour[0], 0.75f);
    EXPECT_FLOAT_EQ(p.EndColour[0], 0.4f);  // end colour changes are dropped
    EXPECT_FLOAT_EQ(p.Size, 5.0f);
    EXPECT_FLOAT_EQ(p.Life, 196.0f);
    // Second step: t = 1 - 198 / 200.
    float t = 0, st = 0;
    for (int i = 0; i < program->nglobals; i++) {
        if (!strcmp(program->globals[i].name, "seen_t")) t = program->globals[i].float_value;
        if (!strcmp(program->globals[i].name, "seen_s")) st = program->globals[i].float_value;
    }
    EXPECT_NEAR(t, 0.01f, 1e-6f);
    EXPECT_FLOAT_EQ(st, 0.07f);
    // An unknown name brings the built-in motion back.
    Variable args[16];
    args[0].int_value = 3;
    args[1].string_value = (char *)"nothing";
    function_in_execution = program->open;
    script_set_anim_func(args);
    EXPECT_EQ(s->AnimFunction, nullptr);
    FreeParticleSystem(3);
    program->Release();
    delete program;
}

// Built-ins of a system from a script, each row checking what its calls
// left in the system or the settings.
TEST_F(Slots, SettersFromAScript) {
    const char *text =
        "{\n"
        "void OPEN()\n"
        "{\n"
        "  petalsInit(6, 10);\n"
        "  petalsSetLocal(6, 1, 2, 3);\n"
        "  petalsAddParticuleBlend(6, 4, 5, 6, 0.5, 0.25, 0.125, 1, 0.5, 0.25, 9, 11);\n"
        "  petalsAddParticule(6, 1, 1, 1, 0, 0, 0, 1, 1, 1, 2, 3);\n"
        "  petalsScale(2.5);\n"
        "}\n"
        "void LOOP()\n{\n}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    const float keepScale = VALUE_PARTICULES_SCALE;
    CleanDebug();
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, text, Translate, Class));
    program->open->intExecute(nullptr, nullptr);
    EXPECT_EQ(DebugCount(), 0);
    particules *s = ParticleSystem(6);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->LocalCentre.x, 1.0f);
    EXPECT_FLOAT_EQ(s->LocalCentre.z, 3.0f);
    ASSERT_EQ(s->nParticles, 2);
    // The blended spark: kind 9, its place, speed, colour and texture (R
    // is not used).
    const particule &b = s->Particles[0];
    EXPECT_EQ(b.Kind, PARTICLE_SPARK_ADD);
    EXPECT_FLOAT_EQ(b.Position.y, 5.0f);
    EXPECT_FLOAT_EQ(b.Velocity.x, 0.5f);
    EXPECT_FLOAT_EQ(b.Velocity.z, 0.125f);
    EXPECT_FLOAT_EQ(b.Colour[1], 0.5f);
    EXPECT_EQ(b.Texture, 11);
    EXPECT_EQ(s->Particles[1].Kind, PARTICLE_SPARK);
    EXPECT_FLOAT_EQ(VALUE_PARTICULES_SCALE, 2.5f);
    VALUE_PARTICULES_SCALE = keepScale;
    FreeParticleSystem(6);
    program->Release();
    delete program;
}

// The force and two more adders from a script: each particle row checks
// the kind and what its adder wrote.
TEST_F(Slots, ForceAndAddersFromAScript) {
    const char *text =
        "{\n"
        "void OPEN()\n"
        "{\n"
        "  petalsInit(7, 10);\n"
        "  petalsSetLocal(7, 1, 2, 3);\n"
        "  petalsSetForce(7, 0, -0.5, 0.25);\n"
        "  petalsAddFireBlend(7, 4, 5, 6, 1, 0.5, 0.25, 2, 9);\n"
        "  petalsAddGroove(7, 7, 8, 9, 0.5, 0.5, 1, 3, 10);\n"
        "  petalsSetForce(8, 1, 1, 1);\n"
        "  petalsAddGroove(8, 0, 0, 0, 1, 1, 1, 1, 1);\n"
        "}\n"
        "void LOOP()\n{\n}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    CleanDebug();
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, text, Translate, Class));
    program->open->intExecute(nullptr, nullptr);
    EXPECT_EQ(DebugCount(), 0);
    particules *s = ParticleSystem(7);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->Force.y, -0.5f);
    EXPECT_FLOAT_EQ(s->Force.z, 0.25f);
    ASSERT_EQ(s->nParticles, 2);
    struct Row {
        int kind;
        float x, start0, end0, end1, size, maxSize, life, lapse;
    };
    // Fire blend: a fading colour, the system's radius, 200 x dt of life,
    // the lapse dt; groove: a plain colour, its own size R, 200 of life.
    const Row rows[] = {
        {PARTICLE_FIRE_BLEND, 4, 1, 0.4f, 0.05f, 0.4f * s->Radius, s->Radius, 400, 2},
        {PARTICLE_GROOVY, 7, 0.5f, 0.5f, 0.5f, 0.4f * 3, 3, 200, -1},
    };
    for (int i = 0; i < 2; i++) {
        const particule &p = s->Particles[i];
        const Row &r = rows[i];
        EXPECT_EQ(p.Kind, r.kind) << i;
        EXPECT_FLOAT_EQ(p.Position.x, r.x) << i;
        EXPECT_FLOAT_EQ(p.StartColour[0], r.start0) << i;
        EXPECT_FLOAT_EQ(p.EndColour[0], r.end0) << i;
        EXPECT_FLOAT_EQ(p.EndColour[1], r.end1) << i;
        EXPECT_FLOAT_EQ(p.Size, r.size) << i;
        EXPECT_FLOAT_EQ(p.MaxSize, r.maxSize) << i;
        EXPECT_FLOAT_EQ(p.Life, r.life) << i;
        if (r.lapse >= 0) {
            EXPECT_FLOAT_EQ(p.Lapse, r.lapse) << i;
        }
        EXPECT_EQ(p.Texture, i == 0 ? 9 : 10) << i;
    }
    // Written as the chaos fire: the local centre copied.
    EXPECT_FLOAT_EQ(s->Particles[0].LocalCentre.y, 2.0f);
    // An empty slot takes nothing.
    EXPECT_EQ(ParticleSystem(8), nullptr);
    FreeParticleSystem(7);
    program->Release();
    delete program;
}

// An animation function that kills or replaces its own system, or names a
// built-in: nothing is used after release.
TEST_F(Slots, AnimationFunctionMayReleaseItsOwnSystem) {
    const char *text =
        "{\n"
        "float killer(vector p, vector v, vector c, vector s, vector e, float t, float st)\n"
        "{\n"
        "  petalsKill(3);\n"
        "  return 1;\n"
        "}\n"
        "float renew(vector p, vector v, vector c, vector s, vector e, float t, float st)\n"
        "{\n"
        "  petalsInit(4, 2);\n"
        "  return 1;\n"
        "}\n"
        "void OPEN()\n"
        "{\n"
        "  petalsInit(3, 10);\n"
        "  petalsAddFire(3, 1, 2, 3, 1, 1, 1, 7);\n"
        "  petalsAddFire(3, 1, 2, 3, 1, 1, 1, 7);\n"
        "  petalsSetAnimFunction(3, \"killer\");\n"
        "  petalsCalculate(3, 1);\n"
        "  petalsInit(4, 10);\n"
        "  petalsAddFire(4, 1, 2, 3, 1, 1, 1, 7);\n"
        "  petalsSetAnimFunction(4, \"renew\");\n"
        "  petalsCalculate(4, 1);\n"
        "  petalsInit(5, 10);\n"
        "  petalsSetAnimFunction(5, \"petalsKill\");\n"
        "}\n"
        "void LOOP()\n{\n}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, text, Translate, Class));
    program->open->intExecute(nullptr, nullptr);
    EXPECT_EQ(ParticleSystem(3), nullptr);
    ASSERT_NE(ParticleSystem(4), nullptr);
    EXPECT_EQ(ParticleSystem(4)->Capacity, 2);
    ASSERT_NE(ParticleSystem(5), nullptr);
    EXPECT_EQ(ParticleSystem(5)->AnimFunction, nullptr);
    for (int i = 3; i <= 5; i++) FreeParticleSystem(i);
    program->Release();
    delete program;
}

TEST_F(Slots, BuiltinsIgnoreBadSystemsAndParticles) {
    for (int cnt : {-1, 128, 5000}) {
        EXPECT_EQ(script_init(Args().i(0, cnt).i(1, 10).v), 0);
        EXPECT_EQ(script_petals_nbparts(Args().i(0, cnt).v), 0);
        script_add_fire(Args().i(0, cnt).v);
        script_calulate(Args().i(0, cnt).f(1, 1).v);
        script_set_static(Args().i(0, cnt).v);
        script_kill(Args().i(0, cnt).v);
        script_toggle_particles(Args().i(0, cnt).i(1, 0).v);
    }
    EXPECT_EQ(script_init(Args().i(0, 4).i(1, 2).v), 4);
    particules *first = ParticleSystem(4);
    script_add_particule(Args().i(0, 4).f(1, 1).f(2, 2).f(3, 3).f(4, 0.5f).f(7, 0.25f).i(11, 9).v);
    EXPECT_EQ(first->Particles[0].Texture, 9);
    EXPECT_FLOAT_EQ(first->Particles[0].Velocity.x, 0.5f);
    EXPECT_FLOAT_EQ(first->Particles[0].Colour[0], 0.25f);
    float xyz[3] = {7, 7, 7};
    Variable q[16];
    q[0].int_value = 4;
    q[1].int_value = 1;  // not a live particle
    q[2].float_storage = xyz;
    script_petals_xyzpart(q);
    EXPECT_EQ(xyz[0], 7.0f);
    EXPECT_EQ(script_petals_ntpart(q), 0);
    EXPECT_EQ(script_petals_rpart(q), 0.0f);
    q[1].int_value = 0;
    script_petals_xyzpart(q);
    EXPECT_EQ(xyz[2], 3.0f);
    // A new system in the same slot replaces (and releases) the old one.
    script_init(Args().i(0, 4).i(1, 5).v);
    EXPECT_EQ(ParticleSystem(4)->Capacity, 5);
    EXPECT_EQ(ParticleSystem(4)->nParticles, 0);
    // Activity: only 1 means active.
    script_petals_activity(Args().i(0, 4).i(1, 2).v);
    EXPECT_EQ(ParticleSystem(4)->Visible, 0);
    script_petals_activity(Args().i(0, 4).i(1, 1).v);
    EXPECT_EQ(ParticleSystem(4)->Visible, 1);
}

TEST(FireCalculators, ZeroStepMovesOnlyByTheWobble) {
    CVector p = MakeVector(1.0f, 0.375f, 2.0f);
    const CVector v = MakeVector(0.1f, 0.2f, 0.3f);
    // S(4t) = S(0.5) = 1, S(4 y) = S(1.5) = -1, S(4 y + 0.5) = S(2) = 0.
    EXPECT_FLOAT_EQ(FireCalculate(p, v, 2.0f, 0.125f, 0.0f), 2.0f);
    EXPECT_NEAR(p.x, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(p.y, 0.375f);
    EXPECT_NEAR(p.z, 2.0f, 1e-6f);
}

TEST(FireCalculators, OneStepMatchesHandValues) {
    CVector p = MakeVector(1.0f, 0.375f, 2.0f);
    CVector v = MakeVector(0.1f, 0.2f, 0.3f);
    EXPECT_NEAR(FireCalculate(p, v, 2.0f, 0.125f, 1.0f), 1.99890625f, 1e-6f);
    EXPECT_NEAR(p.x, 0.6f, 1e-6f);
    EXPECT_NEAR(p.y, 0.584375f, 1e-6f);
    EXPECT_NEAR(p.z, 2.5721876f, 1e-5f);
    // The basic form first slows v.y and writes it back.
    p = MakeVector(1.0f, 0.375f, 2.0f);
    float pf[3] = {1.0f, 0.375f, 2.0f}, vf[3] = {0.1f, 0.2f, 0.3f};
    Variable args[16];
    args[0].float_storage = pf;
    args[1].float_storage = vf;
    args[2].float_value = 2.0f;
    args[3].float_value = 0.125f;
    args[4].float_value = 1.0f;
    EXPECT_NEAR(script_calc_fire_basic(args), 1.9978125f, 1e-6f);
    EXPECT_NEAR(vf[1], 0.195f, 1e-7f);
    EXPECT_NEAR(pf[1], 0.579375f, 1e-6f);
    EXPECT_NEAR(pf[2], 2.5983876f, 1e-5f);
    EXPECT_NEAR(FireSine(-0.5f), -1.0f, 1e-6f);
}

// A grey PNG of 256 x 256 written to the temporary folder.
std::string WriteDensity(const char *name, int w, int h, unsigned char (*value)(int i, int j)) {
    std::vector<unsigned char> px((size_t)w * h);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) px[(size_t)j * w + i] = value(i, j);
    IMAGE_DATAS img;
    img.data = px.data();
    img.width = w;
    img.height = h;
    img.alpha = 0;
    img.grey = 1;
    std::string path = std::string("/tmp/p85_") + std::to_string(getpid()) + "_" + name + ".png";
    EXPECT_NE(SAVE_PNG(path.c_str(), &img, 0), 0);
    return path;
}

TEST_F(Slots, CloudCreatorPlacesParticlesWhereTheImageIsBright) {
    std::string path = WriteDensity("left", 256, 256, [](int i, int) -> unsigned char { return i < 128 ? 240 : 10; });
    ScriptFolder scene("/tmp");
    pos_RAND = 0;
    ASSERT_TRUE(CreateCloudLayer(2, path.c_str(), 11, 10.0f, 50.0f));
    particules *s = ParticleSystem(2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nParticles, 4096);
    EXPECT_EQ(s->Additive, 1);
    ASSERT_NE(s->SpriteVB, nullptr);
    EXPECT_EQ(s->SpriteVB->nVertices, 4 * 4096);
    int outside = 0;
    for (int i = 0; i < s->nParticles; i++) {
        const particule &p = s->Particles[i];
        if (!(p.Position.x > 0.0f && p.Position.x <= 80.0f) || p.Position.y != 50.0f) outside++;
        if (p.Kind != PARTICLE_CLOUD || p.Texture != 11 || p.Colour[0] != 240.0f / 256.0f) outside++;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_FLOAT_EQ(s->Particles[0].Size, 14.0f);
    const CVector first = s->Particles[0].Position;
    // The same table position gives the same layer.
    pos_RAND = 0;
    ASSERT_TRUE(CreateCloudLayer(2, path.c_str(), 11, 10.0f, 50.0f));
    EXPECT_EQ(ParticleSystem(2)->Particles[0].Position.z, first.z);

    // Dark and missing images leave the slot as it was.
    particules *kept = ParticleSystem(2);
    std::string dark = WriteDensity("dark", 256, 256, [](int, int) -> unsigned char { return 230; });
    EXPECT_FALSE(CreateCloudLayer(2, dark.c_str(), 11, 10.0f, 50.0f));
    EXPECT_FALSE(CreateCloudLayer(2, "/tmp/p85_missing_none.png", 11, 10.0f, 50.0f));
    EXPECT_EQ(ParticleSystem(2), kept);
    // A small image's 4,096 bytes are the map's first 16 rows; the samples
    // past them are dark.
    std::string small = WriteDensity("small", 64, 64, [](int, int) -> unsigned char { return 255; });
    ASSERT_TRUE(CreateCloudLayer(3, small.c_str(), 11, 10.0f, 50.0f));
    int pastRows = 0;
    for (int i = 0; i < ParticleSystem(3)->nParticles; i++)
        if (!(ParticleSystem(3)->Particles[i].Position.z > 80.0f * (1.0f - 2.0f * 0.0626f))) pastRows++;
    EXPECT_EQ(ParticleSystem(3)->nParticles, 4096);
    EXPECT_EQ(pastRows, 0);
    // One bright byte that the table's draws never meet: no endless loop.
    std::string rare = WriteDensity("rare", 256, 256, [](int i, int j) -> unsigned char {
        return i == 255 && j == 255 ? 250 : 0;
    });
    bool made = CreateCloudLayer(5, rare.c_str(), 1, 1.0f, 1.0f);
    if (!made) {
        EXPECT_EQ(ParticleSystem(5), nullptr);
    }
    for (auto &p : {path, dark, small, rare}) remove(p.c_str());
}

// World object 0: a 20 x 20 square in the x-z plane (two faces of texture
// 5) and one face of texture 6.
struct GrassScene : Slots {
    CObject3D *ground = nullptr, *roof = nullptr;
    bool (*savedIntersect)(CObject3D *, CVector, CVector, CVector) = nullptr;
    bool (*savedLighted)(CVector &) = nullptr;
    void SetUp() override {
        Slots::SetUp();
        // Nothing covers the ground and the sun lights every point, unless a
        // test says otherwise.
        savedIntersect = ParticlesIntersectObjet;
        savedLighted = ParticlesExteriorLighted;
        ParticlesIntersectObjet = nullptr;
        ParticlesExteriorLighted = nullptr;
        ground = Square(0.0f, 5);
        roof = Square(1.0f, 8);
        Scene.objects[0] = ground;
        Scene.objects[1] = roof;
        Scene.nbObjects = 1;
        ActualScene = &Scene;
    }
    void TearDown() override {
        Scene.objects[0] = Scene.objects[1] = nullptr;
        Scene.nbObjects = 0;
        for (CObject3D *o : {ground, roof}) {
            o->Free();
            delete o;
        }
        ParticlesIntersectObjet = savedIntersect;
        ParticlesExteriorLighted = savedLighted;
        Slots::TearDown();
    }
    static CObject3D *Square(float y, int nt) {
        CObject3D *o = new CObject3D;
        o->Init(4, 3);
        const float c[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
        for (int i = 0; i < 4; i++) o->Vertices[i].Stok.Init(c[i][0], y, c[i][1]);
        o->Faces[0].Init(0, 1, 2);
        o->Faces[1].Init(0, 2, 3);
        o->Faces[2].Init(0, 1, 2);
        o->Faces[0].nT = o->Faces[1].nT = (int16_t)nt;
        o->Faces[2].nT = (int16_t)(nt + 1);
        o->SetFaces();
        o->Calculate();
        return o;
    }
};

TEST_F(GrassScene, GrassCapacityIsFacesTimesBlades) {
    pos_RAND = 100;
    ASSERT_TRUE(CreateFurOrGrass(1, 0, 5, 33));
    particules *s = ParticleSystem(1);
    ASSERT_NE(s, nullptr);
    // k = trunc(20 x 25/512 x 20) = 19 blades per face, 2 faces.
    EXPECT_EQ(s->Capacity, 38);
    EXPECT_EQ(s->nParticles, 38);
    EXPECT_EQ(pos_RAND, 100 + 38 * 3);
    EXPECT_EQ(s->AlphaTested, 1);
    for (int i = 0; i < s->nParticles; i++) {
        const particule &p = s->Particles[i];
        EXPECT_EQ(p.Texture, 33);
        EXPECT_TRUE(fabsf(p.Position.x) < 10.0f && fabsf(p.Position.z) < 10.0f && p.Position.y == 0.0f);
        EXPECT_FLOAT_EQ(p.Colour[2], 0.9f);  // the daylight colour, lit
    }
    EXPECT_FALSE(CreateFurOrGrass(1, 7, 5, 33));  // no object 7: slot kept
    EXPECT_EQ(ParticleSystem(1), s);
}

TEST_F(GrassScene, CoveredPointsAreDrawnAgainThenTheFaceEnds) {
    Scene.nbObjects = 2;
    // Every segment hits the roof's first face, below the point.
    ParticlesIntersectObjet = [](CObject3D *o, CVector a, CVector, CVector) {
        o->HitFace = 0;
        o->HitPoint = a;
        return true;
    };
    ParticlesExteriorLighted = [](CVector &) { return false; };
    pos_RAND = 0;
    ASSERT_TRUE(CreateFurOrGrass(1, 0, 5, 33));
    EXPECT_EQ(ParticleSystem(1)->Capacity, 38);
    EXPECT_EQ(ParticleSystem(1)->nParticles, 0);
    // One draw and five replacements per face, three values each.
    EXPECT_EQ(pos_RAND, 2 * 6 * 3);
    EXPECT_TRUE(TextureObjectForGrass(0, MakeVector(0, 0, 0), 5));
    EXPECT_FALSE(TextureObjectForGrass(0, MakeVector(0, 0, 0), 8));  // the roof's own texture
    // Shaded blades when nothing covers them.
    ParticlesIntersectObjet = nullptr;
    ASSERT_TRUE(CreateFurOrGrass(1, 0, 5, 33));
    EXPECT_NEAR(ParticleSystem(1)->Particles[0].Colour[0], 0.15f, 1e-6f);
}

// A covered point is drawn again up to five times; the fifth replacement
// ends the face whatever its test gives. Each row covers the first tests
// of face 0 (face 1 then has 19 uncovered blades).
namespace {
int grass_covered_tests = 0;

// Runs the statements as a script's OPEN, as generated code or in the
// interpreter; its int r afterwards. The run's diagnostics are counted.
int GrassScriptOpen(const std::string &statements, bool generated, int *diagnostics = nullptr) {
    const std::string text = "{\nint r;\nvoid OPEN()\n{\n" + statements + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    CodegenInstall(generated);
    Program *program = new Program();
    EXPECT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
    CleanDebug();
    program->open->intExecute(nullptr, nullptr);
    if (diagnostics) *diagnostics = DebugCount();
    CleanDebug();
    const int r = program->globals[0].int_value;
    program->Release();
    delete program;
    CodegenInstall(true);
    return r;
}

// How a row reaches the creator: called directly, or by a script.
enum GrassPath { GRASS_DIRECT, GRASS_GENERATED, GRASS_INTERPRETED };
const char *const GRASS_PATH_NAMES[] = {"direct", "generated", "interpreted"};
}  // namespace

TEST_F(GrassScene, TheFifthReplacementEndsTheFaceWhateverItsTest) {
    Scene.nbObjects = 2;
    ParticlesIntersectObjet = [](CObject3D *o, CVector a, CVector, CVector) {
        if (grass_covered_tests <= 0) return false;
        grass_covered_tests--;
        o->HitFace = 0;
        o->HitPoint = a;
        return true;
    };
    struct Row {
        int covered, blades0, draws0;  // covered tests; face 0's blades and draws
    } rows[] = {
        {6, 0, 6},       // every test covered
        {5, 0, 6},       // the fifth replacement is free, and still the face ends
        {4, 19, 5 + 18}, // the fourth replacement is a blade; the face goes on
        {0, 19, 19},
    };
    for (GrassPath path : {GRASS_DIRECT, GRASS_GENERATED, GRASS_INTERPRETED})
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.covered) + " " + GRASS_PATH_NAMES[path]);
        grass_covered_tests = row.covered;
        pos_RAND = 0;
        if (path == GRASS_DIRECT)
            ASSERT_TRUE(CreateFurOrGrass(1, 0, 5, 33));
        else
            GrassScriptOpen("  petalsCreateFurOrGrass(1, 0, 5, 33);\n", path == GRASS_GENERATED);
        ASSERT_NE(ParticleSystem(1), nullptr);
        EXPECT_EQ(ParticleSystem(1)->nParticles, row.blades0 + 19);
        EXPECT_EQ(pos_RAND, (row.draws0 + 19) * 3);
    }
}

// A capacity is taken as asked while its particles fit a script's storage
// (256 MiB), past the million a system once was held to; a larger one is
// refused with a message and the slot left as it was.
TEST_F(GrassScene, CapacitiesUpToAScriptsStorageAreTakenAsAsked) {
    const long long fits = (long long)(SCRIPT_TEXT_MAX_BYTES / sizeof(particule));
    EXPECT_TRUE(ParticleCapacityFits(fits));
    EXPECT_FALSE(ParticleCapacityFits(fits + 1));
    struct Row {
        int nb, result, capacity;
    } rows[] = {
        {2000000, 3, 2000000},
        {(int)fits, 3, (int)fits},
        {(int)fits + 1, -1, -1},
        {100000000, -1, -1},
    };
    for (bool generated : {true, false})
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.nb) + (generated ? " generated" : " interpreted"));
        FreeParticleSystem(3);
        int diagnostics = 0;
        EXPECT_EQ(GrassScriptOpen("  r = petalsInit(3, " + std::to_string(row.nb) +
                                      ");\n  petalsAddFireLapse(3, 1, 2, 3, 1, 0.5, 0.25, 1, 7);\n",
                                  generated, &diagnostics),
                  row.result);
        EXPECT_EQ(diagnostics, row.result < 0 ? 1 : 0);
        particules *s = ParticleSystem(3);
        if (row.capacity < 0) {
            EXPECT_EQ(s, nullptr);
        } else {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->Capacity, row.capacity);
            EXPECT_EQ(s->nParticles, 1);
        }
    }
    // A grass field of two faces of k = 531,738 blades each (a ground of
    // 3,300 x 3,300) is made whole.
    for (int i = 0; i < ground->nVertices; i++) {
        ground->Vertices[i].Stok.x *= 165.0f;
        ground->Vertices[i].Stok.z *= 165.0f;
    }
    ground->Calculate();
    ASSERT_TRUE(CreateFurOrGrass(1, 0, 5, 33));
    EXPECT_EQ(ParticleSystem(1)->Capacity, 2 * 531738);
    EXPECT_EQ(ParticleSystem(1)->nParticles, 2 * 531738);
}

// The two creators from a script: each fills its slot as the direct calls do.
TEST_F(GrassScene, CreatorsFromAScript) {
    std::string path = WriteDensity("script", 256, 256, [](int i, int) -> unsigned char { return i < 128 ? 240 : 10; });
    ScriptFolder scene("/tmp");
    // A 100 x 100 image holds 10,000 bytes, the first 39 rows and 16 bytes of
    // the 256-byte rows: the samples there are bright, those past it dark.
    std::string small = WriteDensity("small", 100, 100, [](int, int) -> unsigned char { return 240; });
    const std::string text = std::string("{\n"
                                         "void OPEN()\n"
                                         "{\n"
                                         "  petalsCreateClouds(2, \"") +
                             path +
                             "\", 11, 10, 50);\n"
                             "  petalsCreateClouds(4, \"" +
                             small +
                             "\", 12, 10, 50);\n"
                             "  petalsCreateFurOrGrass(1, 0, 5, 33);\n"
                             "  petalsCreateFurOrGrass(3, 7, 5, 33);\n"
                             "}\n"
                             "void LOOP()\n{\n}\n"
                             "void CLOSE()\n{\n}\n"
                             "}\n";
    CleanDebug();
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
    pos_RAND = 0;
    program->open->intExecute(nullptr, nullptr);
    EXPECT_EQ(DebugCount(), 0);
    particules *clouds = ParticleSystem(2);
    ASSERT_NE(clouds, nullptr);
    EXPECT_EQ(clouds->nParticles, 4096);
    EXPECT_EQ(clouds->Additive, 1);
    int wrong = 0;
    for (int i = 0; i < clouds->nParticles; i++) {
        const particule &q = clouds->Particles[i];
        if (q.Kind != PARTICLE_CLOUD || q.Texture != 11 || q.Position.y != 50.0f) wrong++;
        if (!(q.Position.x > 0.0f && q.Position.x <= 80.0f)) wrong++;  // the bright half only
    }
    EXPECT_EQ(wrong, 0);
    particules *grass = ParticleSystem(1);
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(grass->Capacity, 38);  // 19 blades on each of the two faces of texture 5
    EXPECT_EQ(grass->nParticles, 38);
    EXPECT_EQ(grass->Additive, 0);
    for (int i = 0; i < grass->nParticles; i++) EXPECT_EQ(grass->Particles[i].Texture, 33) << i;
    EXPECT_EQ(ParticleSystem(3), nullptr);  // no object 7: nothing made
    particules *few = ParticleSystem(4);
    ASSERT_NE(few, nullptr) << "an image of fewer than 65,536 bytes is read as the map's first rows";
    EXPECT_EQ(few->nParticles, 4096);
    int past = 0;
    for (int i = 0; i < few->nParticles; i++) {
        // Row 39 at most: B < 1,563, so z = 80 (1 - 2 B / 10,000) > 54.9.
        if (!(few->Particles[i].Position.z > 54.9f) || few->Particles[i].Texture != 12) past++;
    }
    EXPECT_EQ(past, 0);
    program->Release();
    delete program;
    remove(path.c_str());
    remove(small.c_str());
}

// A script makes a system static and reads its particles back: equal keys
// come out in the exchange sort's order (slot 0 takes in the texture-7
// particle, sending the first texture-5 one to slot 2).
TEST_F(Slots, StaticBuildFromAScriptReadsBackInTheExchangeSortsOrder) {
    const char *text =
        "{\n"
        "vector q;\nfloat x[4];\nint t[4];\n"
        "void OPEN()\n{\n"
        "  int k;\n"
        "  petalsInit(0,4);\n"
        "  petalsAddFixed(0,1,0,0,1,1,1,1.0,5);\n"
        "  petalsAddFixed(0,2,0,0,1,1,1,1.0,5);\n"
        "  petalsAddFixed(0,3,0,0,1,1,1,1.0,7);\n"
        "  petalsAddImpostors(0,4,0,0,1,1,1,9);\n"
        "  petalsSetStatic(0);\n"
        "  for (k = 0; k < 4; k++)\n  {\n"
        "    petalsGetXYZParticle(0,k,q);\n    x[k] = q.x;\n    t[k] = petalsGetTextureParticle(0,k);\n  }\n"
        "}\n"
        "void LOOP()\n{\n}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, text, Translate, Class));
    program->open->intExecute(nullptr, nullptr);
    Variable *x = nullptr, *t = nullptr;
    for (int i = 0; i < program->nglobals; i++) {
        if (!strcmp(program->globals[i].name, "x")) x = &program->globals[i];
        if (!strcmp(program->globals[i].name, "t")) t = &program->globals[i];
    }
    ASSERT_TRUE(x && t);
    const float wantX[4] = {3, 2, 1, 4};
    const int wantT[4] = {7, 5, 5, 9};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(x->float_storage[k], wantX[k]) << k;
        EXPECT_EQ(t->int_storage[k], wantT[k]) << k;
    }
    program->Release();
    delete program;
}

// The order helper against the exchange sort itself, on keys with many ties
// and on distinct keys; then on keys with about as many values as entries,
// ascending and descending runs among them, and keys that are not numbers.
TEST(StaticParticles, ExchangeOrderIsTheExchangeSortsOrder) {
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 180; round++) {
        const int n = 1 + (int)(next() % 200);
        const int distinct =
            round < 60 ? (round % 3 == 0 ? 100000 : 1 + (int)(next() % 6)) : 1 + (int)(next() % (unsigned)n);
        std::vector<double> keys((size_t)n);
        for (double &k : keys) k = (double)(next() % distinct);
        if (round >= 60 && round % 4 == 1) std::sort(keys.begin(), keys.end());
        if (round >= 60 && round % 4 == 2) std::sort(keys.begin(), keys.end(), std::greater<double>());
        if (round >= 60 && round % 4 == 3) keys[(size_t)(next() % (unsigned)n)] = std::nan("");
        std::vector<int> want((size_t)n);
        for (int i = 0; i < n; i++) want[(size_t)i] = i;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++)
                if (keys[(size_t)want[(size_t)i]] < keys[(size_t)want[(size_t)j]]) std::swap(want[(size_t)i], want[(size_t)j]);
        EXPECT_EQ(ExchangeOrderDescending(keys), want) << round;
    }
}

TEST(StaticParticles, SortGroupsAndCornerStreams) {
    particules s(8);
    s.addfire(1, 0, 0, 1, 1, 1, 3);
    s.addClouds(2, 0, 0, 1, 1, 1, 10.0f, 5);
    s.addGrass(3, 0, 0, 1, 1, 1, 9);
    s.addfire(4, 0, 0, 1, 1, 1, 5);
    s.addGrass(5, 0, 0, 1, 1, 1, 2);
    s.addfire(6, 0, 0, 1, 1, 1, 3);
    s.setVBoptim();
    ASSERT_NE(s.SpriteVB, nullptr);
    // Non-grass first, textures descending; equal keys in the exchange
    // sort's order.
    const float order[6] = {2, 4, 1, 6, 3, 5};
    for (int j = 0; j < 6; j++) EXPECT_EQ(s.Particles[j].Position.x, order[j]) << j;
    EXPECT_EQ(s.AlphaTested, 1);
    CVertexBuffer *vb = s.SpriteVB;
    EXPECT_EQ(vb->flags, 71u);
    EXPECT_EQ(vb->drawByRanges, 1);
    struct Group {
        int first, end, tex;
    } want[] = {{0, 6, 5}, {6, 12, 5}, {12, 24, 3}, {24, 30, 9}, {30, 36, 2}};
    int g = 0;
    for (CElement<CIndicesSE> *e = vb->ranges.First; e; e = e->next, g++) {
        ASSERT_LT(g, 5);
        EXPECT_EQ(e->data.first, want[g].first) << g;
        EXPECT_EQ(e->data.end, want[g].end) << g;
        EXPECT_EQ(e->data.minVertex, want[g].first / 6 * 4) << g;
        EXPECT_EQ(e->data.texture, want[g].tex) << g;
    }
    EXPECT_EQ(g, 5);
    // The cloud (particle 0, size 4): corners and scales; alpha 1.
    const float S = 4.0f;
    EXPECT_FLOAT_EQ(vb->texCoo0Data[2 * 2 + 0], 1.0f);
    EXPECT_FLOAT_EQ(vb->texCoo0Data[2 * 3 + 1], 1.0f);
    EXPECT_FLOAT_EQ(vb->texCoo1Data[0], S * 0.6666667f);
    EXPECT_FLOAT_EQ(vb->texCoo1Data[1], -2.0f * S);
    EXPECT_FLOAT_EQ(vb->texCoo1Data[2 * 2 + 1], 0.0f);
    EXPECT_FLOAT_EQ(vb->colorsData[3], 1.0f);
    EXPECT_EQ(vb->indicesData[1], 2u);  // (0, 2, 1) for standing quads
    // A fire particle (4): centred squares, alpha 0.3, (0, 1, 2).
    EXPECT_FLOAT_EQ(vb->texCoo1Data[2 * 4], 1.6f);
    EXPECT_FLOAT_EQ(vb->texCoo1Data[2 * 4 + 1], 1.6f);
    EXPECT_FLOAT_EQ(vb->colorsData[4 * 4 + 3], 0.3f);
    EXPECT_EQ(vb->indicesData[6 + 1], 5u);
    // Grass (particle 4, size 0.68): half width, 2S high.
    EXPECT_FLOAT_EQ(vb->texCoo1Data[2 * 16], 0.34f);
    EXPECT_FLOAT_EQ(vb->texCoo1Data[2 * 16 + 1], -1.36f);
    for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(vb->positionsData[3 * (4 + k)], 4.0f);
    // Building again releases the previous buffer; an empty system keeps none.
    s.setVBoptim();
    EXPECT_NE(s.SpriteVB, nullptr);
    particules none(4);
    none.setVBoptim();
    EXPECT_EQ(none.SpriteVB, nullptr);
}

}  // namespace
