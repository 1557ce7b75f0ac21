// Per-range effect parameter contexts: callbacks run per registered name in
// order, and the context callback's verdict.
#include "render/vertex_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string calls;

void Texture2(CVertexBuffer *, char *name, int v) { calls += std::string(name) + "=" + std::to_string(v) + ";"; }
void Vector(CVertexBuffer *, char *name, int v) { calls += std::string("v") + name + std::to_string(v) + ";"; }
bool Refuse(CVertexBuffer *, int a, int b, int c) {
    calls += "ctx" + std::to_string(a + b + c) + ";";
    return false;
}

TEST(EffectContext, UpdateRunsCallbacksInRegistrationOrder) {
    CContextEffectParameters ctx;
    ctx.reset();
    EXPECT_TRUE(ctx.update(nullptr, 1, 2, 3));  // nothing set: true, nothing run

    char a[] = "A", b[] = "B";
    EXPECT_EQ(ctx.registerName(a), 0);
    EXPECT_EQ(ctx.registerName(b), 1);
    ctx.setTextureFunction2(Texture2);
    calls.clear();
    EXPECT_TRUE(ctx.update(nullptr, 5, 7, 0));
    EXPECT_EQ(calls, "A=7;B=7;");

    ctx.setVectorFunction(Vector);
    ctx.setContextFunction(Refuse);
    calls.clear();
    EXPECT_FALSE(ctx.update(nullptr, 1, 2, 3));
    EXPECT_EQ(calls, "A=2;vA1;B=2;vB1;ctx6;");

    // After reset the old names are not visited and no callback runs.
    ctx.reset();
    EXPECT_EQ(ctx.count, 0);
    calls.clear();
    EXPECT_TRUE(ctx.update(nullptr, 1, 2, 3));
    EXPECT_EQ(calls, "");

    // A full table stores nothing more.
    for (int i = 0; i < CONTEXT_MAX_NAMES; i++) ctx.registerName(a);
    EXPECT_EQ(ctx.registerName(b), -1);
    EXPECT_EQ(ctx.count, CONTEXT_MAX_NAMES);
}

}  // namespace
