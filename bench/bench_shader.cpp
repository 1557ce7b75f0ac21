// Translation time of a large shader script: four passes of long vertex
// sections with user functions, loops and condition blocks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "render/builtin_effects.h"
#include "shader/emulator.h"
#include "shader/vertex_program.h"

namespace {

// Builds the text in memory so its size follows from the two loop counts: 4 passes of 40 repeats
// give 160 copies of the light block. The passes differ only in the number in their "[PASSn]"
// header, so each one costs the translator the same work.
std::string LargeScript() {
    std::string s = "[VERTEXFORMAT]\nXYZ NORMAL DIFFUSE TEX0\n[DEFINES]\nMATRIX WORLD;\nMATRIX VIEWPROJ;\n"
                    "VECTOR light;\nVECTOR eye;\nTEXTURE base;\n[TECHNIQUE]\n";
    for (int pass = 0; pass < 4; pass++) {
        s += "[PASS" + std::to_string(pass) + "]\n[RENDER_STATE]\nTEXTURE[0] base\n";
        s += "[FUNCTIONS]\nfloat lambert(vec3 n, vec3 l)\n{\n r0.x = dot(n, l);\n r0.x = max(r0.x, 0.0);\n r0.x;\n};\n";
        s += "[POSITION]\np = iPos * WORLD;\nn = normalize(iNorm);\nacc = 0.0;\n";
        // Each repeat holds one call of the user function "lambert", one if/else and one "rep"
        // block. Their arithmetic multiplies by 1.0 or adds 0, so the repeats lengthen the program
        // without moving p.
        for (int i = 0; i < 40; i++) {
            s += "l = normalise(light - p);\nd = lambert(n, l.xyz);\nh = normalize(l + eye);\n";
            s += "acc = acc + pow(max(dot(n, h), 0.0), 16.0) * 0.01;\n";
            s += "if (d > 0.5)\n{\n p.w = p.w * 1.0;\n}\nelse\n{\n p.w = p.w + 0.0;\n}\n";
            s += "rep(2);\n p.xyz = p.xyz + n.xyz * 0.0;\nendrep;\n";
        }
        // acc is scaled by 0.0 here but still read, so the sums of the 40 repeats feed an output
        // of the pass.
        s += "oPos = p * VIEWPROJ + acc * 0.0;\n[DIFFUSE]\noDiffuse = iDiffuse * d;\n[MAPPING0]\noTexture0 = iTexture0;\n";
        s += "[SHADER]\nc = sample(0, Tex0);\nOut = mix(c, Diffuse, 0.5);\n";
    }
    return s;
}

// Translates one text as the renderer does and fetches every pass's two
// GLSL texts; false when the translation fails.
bool TranslateOnce(CVertexProgram *vp, const std::string &text) {
    // The same object serves every text, so it is reset before each one and freed after it, also
    // when the translation fails.
    vp->reset();
    // read_shader takes a writable buffer. The copy leaves the caller's text intact for the next
    // iteration, and its cost is part of the measured time.
    std::string copy = text;
    const int ok = vp->read_shader(&copy[0], 0x43801);
    // Both strings of a pass are handed over to the caller, who releases them with free, not
    // delete.
    for (int p = 0; p < vp->get_pass_count(); p++) {
        char *vs = vp->get_string_vsh(p);
        char *fs = vp->get_string_psh(p);
        benchmark::DoNotOptimize(vs);
        free(vs);
        free(fs);
    }
    vp->Free();
    return ok == 1;
}

// The script is built once, before the timed loop. Bytes processed are its length times the
// iterations, which gives a throughput beside the time.
void BM_TranslateLargeScript(benchmark::State &state) {
    const std::string script = LargeScript();
    CVertexProgram *vp = new CVertexProgram();
    for (auto _ : state)
        if (!TranslateOnce(vp, script)) state.SkipWithError("translation failed");
    delete vp;
    state.SetBytesProcessed(state.iterations() * (int64_t)script.size());
}
BENCHMARK(BM_TranslateLargeScript)->Unit(benchmark::kMillisecond);

// Translation throughput over the corpus of the renderer's built-in effect
// texts, each translated as the renderer translates it, in KB of text a
// second.
void BM_TranslateBuiltinCorpus(benchmark::State &state) {
    std::vector<std::string> corpus;
    size_t bytes = 0;
    // Table entries without a text are skipped; bytes sums the lengths of the others, without
    // their terminating zeros.
    for (int i = 0; i < BUILTIN_COUNT; i++)
        if (BUILTIN[i].text) {
            corpus.push_back(BUILTIN[i].text);
            bytes += corpus.back().size();
        }
    CVertexProgram *vp = new CVertexProgram();
    for (auto _ : state) {
        for (const std::string &text : corpus)
            if (!TranslateOnce(vp, text)) state.SkipWithError("translation failed");
    }
    delete vp;
    // kIsRate divides the value by the elapsed time. For example 2,048 bytes over 500 iterations
    // are 1,000 KB, shown as 500 a second if the run took 2 seconds.
    state.counters["KB"] =  // printed as KB a second
        benchmark::Counter((double)bytes * (double)state.iterations() / 1024.0, benchmark::Counter::kIsRate);
    state.counters["texts"] = (double)corpus.size();
}
BENCHMARK(BM_TranslateBuiltinCorpus)->Unit(benchmark::kMillisecond);

// Vertices a second through the CPU emulator: a lit, transformed vertex
// program translated for the CPU target, over a full batch.
void BM_EmulatorVertices(benchmark::State &state) {
    const char *script =
        "[VERTEXFORMAT]\nXYZ NORMAL DIFFUSE TEX0\n[DEFINES]\nMATRIX WORLD;\nMATRIX VIEWPROJ;\nVECTOR light;\n"
        "[TECHNIQUE]\n[POSITION]\np = iPos *4 WORLD;\nn = iNorm *3 WORLD;\nn = normalize(n);\n"
        "l = normalise(light - p);\nd = saturate(dot(n, l));\noPos = p *4 VIEWPROJ;\n"
        "[DIFFUSE]\noDiffuse = iDiffuse * d;\n[MAPPING0]\noTexture0 = iTexture0;\n";
    CVertexProgram *vp = new CVertexProgram();
    vp->reset();
    std::string copy = script;
    // Success needs both the return value 1 and a CPU program for pass 0, since that program is
    // run below. This early exit has to free vp itself.
    if (vp->read_shader(&copy[0], 0x47800) != 1 || !vp->cpu_programs[0]) {
        state.SkipWithError("translation failed");
        vp->Free();
        delete vp;
        return;
    }
    CEmulatedVertexProgram *p = vp->cpu_programs[0];
    const int n = (int)state.range(0);
    // The streams are tightly packed: 3 floats a vertex for positions and normals, 4 for colours,
    // 2 for texture coordinates.
    std::vector<float> pos(3 * n), nrm(3 * n), col(4 * n), uv(2 * n);
    // Positions and normals repeat the 17 values from -0.8 to 0.8. As 17 is not a multiple of 3,
    // neighbouring vertices get different components.
    for (int i = 0; i < 3 * n; i++) pos[i] = nrm[i] = (float)(i % 17) * 0.1f - 0.8f;
    for (int i = 0; i < 4 * n; i++) col[i] = (float)(i % 5) * 0.2f;
    for (int i = 0; i < 2 * n; i++) uv[i] = (float)(i % 7) * 0.1f;
    for (auto _ : state) {
        int done = p->Exec(n, pos.data(), nrm.data(), nullptr, nullptr, col.data(), nullptr, uv.data(), nullptr, 4, 0,
                           nullptr, nullptr, EVP_OUT_TEXCOORDS0);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(p->output_positions[0]);
    }
    state.SetItemsProcessed(state.iterations() * n);
    // p was taken from vp, so it is not used after this.
    vp->Free();
    delete vp;
}
BENCHMARK(BM_EmulatorVertices)->Arg(EVP_MAX_VERTICES)->Unit(benchmark::kMillisecond);

}  // namespace
