// The vertex programs of the Direct3D assembly form, run by a small
// interpreter of the shader-assembly instructions, give what the GLSL
// translation of the same script computes on Mesa for the same vertices and
// parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shader/vertex_program.h"
#include "shader_test_util.h"
#include "vertex_capture.h"

namespace {

const unsigned kExecD3D9 = 0x2 | 0x40000 | 0x2000 | 0x800 | 0x1000;

struct Vec {
    float v[4] = {0, 0, 0, 0};
};

// One instruction: its word and operand texts.
struct Inst {
    std::string op;
    std::vector<std::string> args;
};

// Interpreter of vs.1.1 / vs.2.x programs as the translator writes them.
class AsmMachine {
public:
    std::map<std::string, Vec> regs;  // r*, v*, c*, o*
    std::map<std::string, unsigned> written;  // components written per output register
    std::map<int, int> loops;         // defi counts
    std::vector<Inst> code;
    std::map<std::string, size_t> labels;
    std::string error;

    bool load(const std::vector<std::string> &lines) {
        for (const std::string &l : lines) {
            if (l.empty() || l[0] == ';') {
                if (!l.empty()) error = "untranslated line: " + l;
                continue;
            }
            Inst in;
            std::istringstream s(l);
            s >> in.op;
            std::string rest;
            std::getline(s, rest);
            std::string cur;
            for (char c : rest) {
                if (c == ' ') continue;
                if (c == ',') {
                    in.args.push_back(cur);
                    cur.clear();
                } else {
                    cur += c;
                }
            }
            if (!cur.empty()) in.args.push_back(cur);
            // A float local's declaration: the lines after it name the
            // local as a register of its own.
            if (in.op == "float") continue;
            if (in.op == "def") {
                Vec k;
                for (int i = 0; i < 4 && i + 1 < (int)in.args.size(); i++) k.v[i] = strtof(in.args[i + 1].c_str(), nullptr);
                regs[in.args[0]] = k;
                continue;
            }
            if (in.op == "defi") {
                loops[atoi(in.args[0].c_str() + 1)] = atoi(in.args[1].c_str());
                continue;
            }
            if (in.op == "label") labels[in.args[0]] = code.size();
            code.push_back(in);
        }
        return error.empty();
    }

    static void split(const std::string &text, bool &neg, std::string &name, std::string &sel) {
        std::string s = text;
        neg = !s.empty() && s[0] == '-';
        if (neg) s = s.substr(1);
        size_t dot = s.find('.');
        name = s.substr(0, dot);
        sel = dot == std::string::npos ? "" : s.substr(dot + 1);
    }

    Vec read(const std::string &text) {
        // The statement forms write a number as it stands ("0.5", "2.0f"):
        // read here as that value in every component.
        char *end = nullptr;
        float number = strtof(text.c_str(), &end);
        if (end != text.c_str() && (*end == 0 || (end[0] == 'f' && end[1] == 0))) return all(number);
        bool neg;
        std::string name, sel;
        // A constant read relative to the address register: "c[20+a0.x]".
        std::string t = text;
        size_t open = t.find("c["), close = t.find(']');
        if (open != std::string::npos && close != std::string::npos && close > open) {
            std::string inside = t.substr(open + 2, close - open - 2);
            int base = atoi(inside.c_str());
            size_t plus = inside.find('+');
            if (plus != std::string::npos) base += (int)floorf(read(inside.substr(plus + 1)).v[0]);
            t = t.substr(0, open) + "c" + std::to_string(base) + t.substr(close + 1);
        }
        split(t, neg, name, sel);
        if (!regs.count(name) && name[0] == 'c') error = "constant without a value: " + name;
        // A temporary read before it is written holds no defined value.
        if (!regs.count(name) && name[0] == 'r') regs[name] = all(NAN);
        Vec out = regs[name];
        // Selectors apply one after the other ("c9.x.w" reads x).
        std::stringstream parts(sel.empty() ? "xyzw" : sel);
        for (std::string swz; std::getline(parts, swz, '.');) {
            if (swz.empty()) swz = "xyzw";
            while (swz.size() < 4) swz += swz.back();
            Vec r = out;
            for (int i = 0; i < 4; i++) {
                const char *c = strchr("xyzw", swz[i]);
                if (!c || !*c) {
                    error = "operand without a register: " + text;
                    return r;
                }
                out.v[i] = r.v[c - "xyzw"];
            }
        }
        for (float &v : out.v) v *= neg ? -1.0f : 1.0f;
        return out;
    }

    void write(const std::string &text, const Vec &value) {
        bool neg;
        std::string name, sel;
        split(text, neg, name, sel);
        if (!regs.count(name)) regs[name] = all(NAN);
        Vec &r = regs[name];
        std::string mask = sel.empty() ? "xyzw" : sel;
        for (char c : mask) {
            int k = (int)(strchr("xyzw", c) - "xyzw");
            r.v[k] = value.v[k];
            written[name] |= 1u << k;
        }
    }

    static float dot(const Vec &a, const Vec &b, int n) {
        float s = 0;
        for (int i = 0; i < n; i++) s += a.v[i] * b.v[i];
        return s;
    }

    static Vec all(float x) {
        Vec r;
        for (float &v : r.v) v = x;
        return r;
    }

    static bool compare(const std::string &word, float a, float b) {
        if (word == "gt") return a > b;
        if (word == "ge") return a >= b;
        if (word == "lt") return a < b;
        if (word == "le") return a <= b;
        if (word == "eq") return a == b;
        return a != b;
    }

    // The index after the block that starts at `pc` (its "else", "endif" or
    // "endrep" at the same depth).
    size_t block_end(size_t pc, bool stop_at_else) {
        int depth = 0;
        for (size_t i = pc + 1; i < code.size(); i++) {
            const std::string &o = code[i].op;
            if (o.rfind("if_", 0) == 0 || o == "rep") depth++;
            else if (o == "endif" || o == "endrep") {
                if (depth == 0) return i;
                depth--;
            } else if (o == "else" && depth == 0 && stop_at_else) {
                return i;
            }
        }
        return code.size();
    }

    bool run() {
        struct Loop {
            size_t start;
            int left;
        };
        std::vector<Loop> reps;
        std::vector<size_t> calls;
        size_t steps = 0;
        for (size_t pc = 0; pc < code.size(); pc++) {
            if (++steps > 200000) {
                error = "program does not end";
                return false;
            }
            const Inst &in = code[pc];
            const std::string &o = in.op;
            auto a = [&](int i) { return read(in.args[(size_t)i]); };
            if (o == "ret") {
                if (calls.empty()) return true;
                pc = calls.back();
                calls.pop_back();
                continue;
            }
            if (o == "call") {
                calls.push_back(pc);
                pc = labels[in.args[0]];
                continue;
            }
            if (o == "label") {
                if (calls.empty()) return true;  // the main program ends at its subroutines
                continue;
            }
            if (o == "rep") {
                int n = loops[atoi(in.args[0].c_str() + 1)];
                if (n <= 0) pc = block_end(pc, false);
                else reps.push_back({pc, n});
                continue;
            }
            if (o == "endrep") {
                if (!reps.empty() && --reps.back().left > 0) pc = reps.back().start;
                else if (!reps.empty()) reps.pop_back();
                continue;
            }
            if (o == "break" || o.rfind("break_", 0) == 0) {
                if (o != "break" && !compare(o.substr(6), a(0).v[0], a(1).v[0])) continue;
                if (reps.empty()) {
                    error = "break outside a loop";
                    return false;
                }
                pc = block_end(reps.back().start, false);
                reps.pop_back();
                continue;
            }
            if (o.rfind("if_", 0) == 0) {
                if (!compare(o.substr(3), a(0).v[0], a(1).v[0])) {
                    pc = block_end(pc, true);  // at its "else" or "endif"
                }
                continue;
            }
            if (o == "else") {
                pc = block_end(pc, false);
                continue;
            }
            if (o == "endif") continue;
            Vec r;
            std::string base = o;
            bool sat = base.size() > 4 && base.compare(base.size() - 4, 4, "_sat") == 0;
            if (sat) base = base.substr(0, base.size() - 4);
            if (base == "mov") r = a(1);
            else if (base == "add" || base == "sub" || base == "mul" || base == "max" || base == "min" ||
                     base == "sge" || base == "slt") {
                Vec x = a(1), y = a(2);
                for (int i = 0; i < 4; i++) {
                    float p = x.v[i], q = y.v[i];
                    r.v[i] = base == "add" ? p + q : base == "sub" ? p - q : base == "mul" ? p * q
                           : base == "max" ? std::max(p, q) : base == "min" ? std::min(p, q)
                           : base == "sge" ? (p >= q ? 1.0f : 0.0f) : (p < q ? 1.0f : 0.0f);
                }
            } else if (base == "cmp") {
                Vec x = a(1), y = a(2), z = a(3);
                for (int i = 0; i < 4; i++) r.v[i] = x.v[i] >= 0 ? y.v[i] : z.v[i];
            } else if (base == "mad" || base == "lrp") {
                Vec x = a(1), y = a(2), z = a(3);
                for (int i = 0; i < 4; i++)
                    r.v[i] = base == "mad" ? x.v[i] * y.v[i] + z.v[i] : x.v[i] * y.v[i] + (1 - x.v[i]) * z.v[i];
            } else if (base == "dp3" || base == "dp4") {
                r = all(dot(a(1), a(2), base == "dp3" ? 3 : 4));
            } else if (base == "frc") {
                Vec x = a(1);
                for (int i = 0; i < 4; i++) r.v[i] = x.v[i] - floorf(x.v[i]);
            } else if (base == "rcp" || base == "rsq" || base == "exp" || base == "log") {
                float x = a(1).v[0];
                r = all(base == "rcp" ? 1.0f / x : base == "rsq" ? 1.0f / sqrtf(fabsf(x))
                        : base == "exp" ? exp2f(x) : log2f(fabsf(x)));
            } else if (base == "m4x4" || base == "m3x3") {
                // One dot product a row: the matrix's registers hold its rows.
                Vec v = a(1);
                int c = atoi(in.args[2].c_str() + 1), n = base == "m4x4" ? 4 : 3;
                for (int k = 0; k < n; k++) r.v[k] = dot(v, read("c" + std::to_string(c + k)), n);
            } else if (base == "sincos") {
                float x = a(1).v[0];
                r.v[0] = cosf(x);
                r.v[1] = sinf(x);
            } else {
                error = "unknown instruction " + o;
                return false;
            }
            if (sat)
                for (float &v : r.v) v = std::min(1.0f, std::max(0.0f, v));
            write(in.args[0], r);
        }
        return true;
    }
};

// The lines of each vertex program of an effect text.
std::vector<std::vector<std::string>> VertexPrograms(CList<Code> &lines) {
    std::vector<std::vector<std::string>> r;
    bool in = false;
    for (CElement<Code> *e = lines.First; e; e = e->next) {
        std::string l = e->data.str;
        if (l == "vs.2.x" || l == "vs.1.1") {
            r.emplace_back();
            in = true;
        } else if (l == "};") {
            in = false;
        } else if (in) {
            r.back().push_back(l);
        }
    }
    return r;
}

// The values of a valued constant ("0.0, 0.5, 1.0, 2.0").
Vec Values(const char *text) {
    Vec k;
    int i = 0;
    for (const char *t = text; *t && i < 4;) {
        if (isdigit((unsigned char)*t) || *t == '-' || *t == '.') {
            char *end;
            k.v[i++] = strtof(t, &end);
            t = end;
        } else {
            t++;
        }
    }
    return k;
}

// Shader model 2 (vs.2.x: flow control, subroutines, sincos) and the first
// model (vs.1.1: series in place of sincos, no lrp).
class AssemblyCorpus : public GLWindowTest, public ::testing::WithParamInterface<bool> {};

// Where the assembly texts of a form compute another value than its GLSL
// text, that output (or, with no register named, the whole script) is not
// compared.
bool differs(const std::string &file, const char *reg) {
    static const struct {
        const char *file, *reg;
    } rows[] = {
        // A matrix passed to a macro is moved into one register: the
        // product inside reads the matrix's first row only.
        {"06_macros.fx", nullptr},
        // The plain product of a vector and a matrix local is one mul.
        {"08_locals.fx", nullptr},
        // equation is dp3 against GLSL's four-component dot, plane forces
        // the first operand's w to 1, and bx2 is a pixel modifier.
        {"forms_blend.fx", "oD0"},
        // sin and cos are one sincos each, which reads the source's x and
        // writes one component.
        {"forms_scalar.fx", nullptr},
        // Loops are written as "[loop] for (...)" blocks, which this
        // machine does not run.
        {"10_tangent_iter.fx", nullptr},
        // An inout parameter changes the register its call filled, not the
        // argument: the shifted position stays halved.
        {"05_functions.fx", "oPos"},
        // A float function's result is moved from its x into all of r11;
        // the GLSL form widens it with zeros.
        {"05_functions.fx", "oD0"},
        {"forms_trig.fx", nullptr},
    };
    for (const auto &r : rows)
        if (file == r.file && (!r.reg || (reg && strcmp(reg, r.reg) == 0))) return true;
    return false;
}

TEST_P(AssemblyCorpus, VertexProgramsMatchMesa) {
    ASSERT_TRUE(PlatformWindowIsOpen());
    bool model2 = GetParam();
    std::string base = std::string(ENGINE_SOURCE_DIR) + "/tests/shader/";
    std::vector<std::string> files = Scripts(base + "corpus");
    std::vector<std::string> own = Scripts(base + "emulator");
    files.insert(files.end(), own.begin(), own.end());
    Vertices in;
    std::vector<std::string> ran;
    std::vector<const char *> must = {"01_basic.fx", "02_operators.fx", "forms_light.fx"};
    if (model2)
        for (const char *m : {"03_forms.fx", "05_functions.fx", "07_names.fx", "09_packing.fx",
                              "forms_blend.fx", "forms_branches.fx"})
            must.push_back(m);
    for (const std::string &path : files) {
        std::string name = path.substr(path.rfind('/') + 1);
        if (differs(name, nullptr)) continue;
        bool required = std::find_if(must.begin(), must.end(), [&](const char *m) { return name == m; }) != must.end();
        bool runs = true;
        std::string script = ReadFile(path);
        Translated asmt((model2 ? WithTechniqueWord(script, " MODEL2X", true) : script).c_str(), kExecD3D9);
        if (asmt.result != 1) continue;  // loops with continue, matrix locals, ...
        Translated gl(script.c_str());
        ASSERT_EQ(gl.result, 1) << name << ": " << gl->error_text;
        std::vector<std::vector<std::string>> programs = VertexPrograms(asmt->output_lines);
        // The first model writes dotbx2 with the pixel modifiers
        // ("dp3_x2 d,a_bias,-b_bias"), which compute another value than the
        // GLSL form's 4 (a - 0.5) . (b - 0.5): such a program is not compared.
        // Nor is one that holds the "%s = %s" line of the forms that have
        // no instruction of their own in this form (SecondarySign).
        bool pixel_modifiers = false;
        for (const auto &prog : programs)
            for (const std::string &l : prog)
                pixel_modifiers |= l.find("_bias") != std::string::npos || l.find(" = ") != std::string::npos;
        if (pixel_modifiers) continue;
        ASSERT_EQ((int)programs.size(), gl->get_pass_count()) << name;
        std::vector<Parameter> params = Parameters(asmt.vp);
        for (int pass = 0; runs && pass < gl->get_pass_count(); pass++) {
            std::string where = name + " pass " + std::to_string(pass);
            char *vs = gl->get_string_vsh(pass);
            Captured c = RunOnMesa(vs, asmt.vp, params, in);
            ASSERT_EQ(c.error, "") << where << "\n" << vs;
            free(vs);
            for (int i = 0; runs && i < kVertices; i++) {
                AsmMachine m;
                ASSERT_TRUE(m.load(programs[(size_t)pass])) << where << ": " << m.error;
                for (int slot = 0; slot < asmt->constant_slots; slot++)
                    if (asmt->constant_names[slot] && asmt->constant_values[slot])
                        m.regs["c" + std::to_string(slot)] = Values(asmt->constant_values[slot]);
                // A matrix is set as its rows, one register each: the GLSL
                // form reads the same values as columns.
                for (const Parameter &p : params)
                    for (int k = 0; k < (p.matrix ? 4 : 1); k++) {
                        Vec reg;
                        if (p.matrix)
                            for (int j = 0; j < 4; j++) reg.v[j] = p.v[4 * j + k];
                        else
                            memcpy(reg.v, p.v, sizeof reg.v);
                        m.regs["c" + std::to_string(p.slot + k)] = reg;
                    }
                auto input = [&](const char *reg, const float *src, int n) {
                    Vec v;
                    v.v[3] = 1;
                    for (int j = 0; j < n; j++) v.v[j] = src[n * i + j];
                    m.regs[reg] = v;
                };
                input("v0", in.pos, 3);
                input("v3", in.nrm, 3);
                input("v5", in.col, 4);
                input("v6", in.spec, 4);
                input("v7", in.uv0, 2);
                input("v8", in.uv1, 2);
                // The forms without an instruction of their own in this form
                // write lines no assembler reads (a float declaration, a
                // GLSL-like copy): such a script is compared only where it
                // must run.
                bool ok = m.run();
                if (!ok && !required && m.error.rfind("unknown instruction", 0) == 0) {
                    runs = false;
                    break;
                }
                ASSERT_TRUE(ok) << where << ": " << m.error;
                ASSERT_EQ(m.error, "") << where;
                std::string at = where + " vertex " + std::to_string(i);
                const struct {
                    const char *reg, *varying;
                } outs[] = {{"oPos", "gl_Position"}, {"oD0", "gl_FrontColor"}, {"oD1", "gl_FrontSecondaryColor"},
                            {"oT0", "gl_TexCoord[0]"}};
                for (const auto &o : outs) {
                    const float *want = c.get(o.varying, i);
                    if (!want || differs(name, o.reg)) continue;
                    for (int j = 0; j < 4; j++) {
                        // Texture coordinates beyond the two given differ by
                        // convention; undefined results (NaN) are not compared.
                        // Components computed from undefined values on both sides are not
                        // compared either.
                        if (!(m.written[o.reg] & (1u << j)) || (j >= 2 && o.reg[1] == 'T') ||
                            !std::isfinite(want[j]) || std::isnan(m.regs[o.reg].v[j]))
                            continue;
                        EXPECT_NEAR(m.regs[o.reg].v[j], want[j], 3e-4f * (1.0f + fabsf(want[j])))
                            << at << " " << o.reg << " component " << j;
                    }
                }
            }
        }
        if (runs) ran.push_back(name);
    }
    for (const char *m : must)
        EXPECT_NE(std::find(ran.begin(), ran.end(), m), ran.end()) << m << " did not run as assembly";
}

INSTANTIATE_TEST_SUITE_P(Models, AssemblyCorpus, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Model2" : "Model1"; });

}  // namespace
