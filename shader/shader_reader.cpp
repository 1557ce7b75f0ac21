// The entry of the translator: target form from the flags word, the
// script's sections, technique choice and the result.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"
#include "shader/preprocess.h"
#include "shader/vertex_program.h"

// Drives one translation from script text to finished line lists. The flags word fixes the target
// form first, then the script is scanned for model words, since they select register names and
// modes that later steps use. The sections are next read into slots per technique and pass, the
// first technique whose requirements the flags meet is chosen, and its passes are translated.
// Failures travel both as false results and as error marks, and read_shader weighs the two at the
// end, after releasing the section texts and the script copy.
void CVertexProgram::set_error(int mark, const char *text) {
    if (mark >= 0) error_marks[mark] = 1;
    str_copy(error_text + VP_ERRTEXT_FAILING, text, 256);
}

// These names are shared outside the translator object, so read_shader sets the defaults again on
// each call before anything may switch them to this set.
static void use_model3_registers() {
    strcpy(RIF, "r31");
    strcpy(RIFTMP, "r30");
    strcpy(RIFTMP2, "r29");
}

struct SectionWord {
    const char *word;
    int section;
};

// The number is the index into section_texts, so "[MAPPING2]" lands in slot 5. The null word ends
// the search.
static const SectionWord code_sections[] = {
    {"[POSITION]", 0},     {"[DIFFUSE]", 1},      {"[SPECULAR]", 2},     {"[MAPPING0]", 3},
    {"[MAPPING1]", 4},     {"[MAPPING2]", 5},     {"[MAPPING3]", 6},     {"[MAPPING4]", 7},
    {"[MAPPING5]", 8},     {"[MAPPING6]", 9},     {"[MAPPING7]", 10},    {"[SHADER]", VP_SECTION_SHADER},
    {"[FUNCTIONS]", VP_SECTION_FUNCTIONS}, {"[PSFUNCTIONS]", VP_SECTION_PSFUNCTIONS}, {nullptr, 0},
};

// Scans every "[TECHNIQUE]" for the model words before the sections are read.
static void model_scan(CVertexProgram *vp, char *script, bool depth_only) {
    // With depth_only the model is already fixed by the flags and only DEPTH is still of interest.
    int pos = 0, start;
    char *w;
    while ((w = str_parse(script, &pos)) != nullptr) {
        if (strcmp(w, "[TECHNIQUE]") != 0) continue;
        while ((w = vp_read_word(script, &pos, &start)) != nullptr) {
            if (w[0] == '[') {
                // Steps back to the bracketed word so that the outer loop sees it; otherwise a
                // "[TECHNIQUE]" directly after another would be missed.
                pos = start;
                break;
            }
            if (strcmp(w, "DEPTH") == 0) vp->depth_output = 1;
            if (depth_only) continue;
            if (strcmp(w, "MODEL3") == 0 || strcmp(w, "MODEL3NOFLOW") == 0) {
                vp->model3 = 1;
                use_model3_registers();
            }
        }
    }
}

// Reads the capability words of a technique into its requirement word.
static void read_capabilities(CVertexProgram *vp, char *script, int *pos, int t) {
    int start;
    char *w;
    int req = 0;
    while ((w = vp_read_word(script, pos, &start)) != nullptr) {
        // The next section's name is handed back to read_sections by resetting the position to its
        // start.
        if (w[0] == '[') {
            *pos = start;
            break;
        }
        // Requirement bits add up, and a model 3 word stands for 8 + 16. It counts only while bit
        // 8 is clear, so "MODEL2X MODEL3" gives 8 while "MODEL3 MODEL2X" gives 24.
        if (strcmp(w, "DOT3") == 0) req |= 1;
        else if (strcmp(w, "MULTITEXTURE") == 0) req |= 2;
        else if (strcmp(w, "SHADERS") == 0) req |= 4;
        else if (strcmp(w, "MODEL2X") == 0) req |= 8;
        else if ((strcmp(w, "MODEL3") == 0 || strcmp(w, "MODEL3NOFLOW") == 0) && !(req & 8)) req |= 24;
    }
    if (vp->api == 1) {
        req = 24;
        vp->model2x = 1;
        vp->model3 = 1;
        use_model3_registers();
    }
    if (vp->dx10) req |= 24;
    vp->technique_requirements[t] = req;
}

// A requirement of 6 needs both flags 0x2000 and 0x800. Bit 16 has no test of its own because it
// is set together with bit 8, which is tested.
static bool technique_allowed(int req, unsigned flags) {
    if ((req & 8) && !(flags & 0x40000)) return false;
    if ((req & 4) && !(flags & 0x2000)) return false;
    if ((req & 2) && !(flags & 0x800)) return false;
    if ((req & 1) && !(flags & 0x1000)) return false;
    return true;
}

// Reads the sections of the script; false when reading must stop at once.
bool CVertexProgram::read_sections(char *script, bool *all_states_read) {
    // Sections that come before any "[TECHNIQUE]" go to technique 0, the same index the first
    // "[TECHNIQUE]" receives.
    int cur_t = 0, cur_pass = 0, pos = 0, start;
    char word[STR_BUFFER_SIZE];
    char *w;
    while ((w = vp_read_word(script, &pos, &start)) != nullptr) {
        // The count follows the highest pass number, not the number of passes named: a section
        // under "[PASS2]" makes it 3 even without a "[PASS1]".
        if (technique_pass_counts[cur_t] < cur_pass + 1) technique_pass_counts[cur_t] = cur_pass + 1;
        if (w[0] != '[') continue;
        str_copy(word, w, (int)sizeof word);
        if (strcmp(word, "[TECHNIQUE]") == 0) {
            if (technique_count >= VP_MAX_TECHNIQUES) {
                set_error(VP_ERR_SYNTAX, word);
                return false;
            }
            cur_t = technique_count++;
            technique_requirements[cur_t] = 0;
            read_capabilities(this, script, &pos, cur_t);
            continue;
        }
        // Only the digits 0 to 3 are accepted; "[PASS4]" falls through to the section table and
        // ends as a syntax error.
        if (strncmp(word, "[PASS", 5) == 0 && word[5] >= '0' && word[5] <= '3' && strcmp(word + 6, "]") == 0) {
            cur_pass = word[5] - '0';
            continue;
        }
        if (strcmp(word, "[VERTEXFORMAT]") == 0) {
            read_vertex_format(script, &pos);
            continue;
        }
        if (strcmp(word, "[DEFINES]") == 0) {
            if (!read_defines(script, &pos)) return false;
            continue;
        }
        if (strcmp(word, "[END]") == 0) continue;
        if (strcmp(word, "[MACROS]") == 0) {
            char *m = str_get_scriptm(script, &pos);
            if (!m) return false;
            Translate_Macros(m);
            free(m);
            // The macro translation reports failure through the mark, so it is checked after the
            // text has been freed.
            if (error_marks[VP_ERR_SYNTAX]) return false;
            continue;
        }
        if (strcmp(word, "[RENDER_STATE]") == 0) {
            // The member RS is the scratch record that str_get_RS fills, and it is stored only on
            // success. A failure does not stop the reading but makes read_shader return 0 in the
            // end.
            RS_Reset(&RS);
            if (str_get_RS(script, &pos, this)) render_states[cur_t][cur_pass] = RS;
            else *all_states_read = false;
            continue;
        }
        const SectionWord *s = code_sections;
        while (s->word && strcmp(s->word, word) != 0) s++;
        if (!s->word) {
            set_error(VP_ERR_SYNTAX, word);
            return false;
        }
        bool functions = s->section == VP_SECTION_FUNCTIONS || s->section == VP_SECTION_PSFUNCTIONS;
        char *text = functions ? str_get_scriptfns(script, &pos) : str_get_script(script, &pos);
        if (!text) {
            // A function block that cannot be read counts as a brace error unless a syntax error
            // was already marked.
            if (functions && !error_marks[VP_ERR_SYNTAX]) error_marks[VP_ERR_BRACES] = 1;
            return false;
        }
        // The slot owns its text until release_sections. A repeated section replaces the earlier
        // one, which is freed first.
        char **slot = &section_texts[cur_t][cur_pass][s->section];
        free(*slot);
        *slot = text;
    }
    return true;
}

void CVertexProgram::release_sections() {
    for (int t = 0; t < VP_MAX_TECHNIQUES; t++)
        for (int p = 0; p < VP_MAX_PASSES; p++)
            for (int s = 0; s < VP_SECTION_COUNT; s++) vp_free_text(&section_texts[t][p][s]);
}

int CVertexProgram::read_shader(char *text, unsigned flags_word) {
    flags = flags_word;
    char *script = deleteComments(text);
    strcpy(discard_statement, "discard");
    model2x = model3 = 0;
    metal = 0;
    dx10 = 0;
    strcpy(RIF, "r11");
    strcpy(RIFTMP, "r10");
    strcpy(RIFTMP2, "r9");

    header_mode = 0;
    bool forced_model3 = false;
    // Later tests win: with 0x1 and 0x2 both set api becomes 1, and 0x4000 overrides either with
    // 2. With none of the api flags, the earlier value stays.
    if (flags & 0x2) api = 0;
    if (flags & 0x1) api = 1;
    if (flags & 0x1000000) {
        api = 0;
        metal = 1;
        dx10 = 1;
        header_mode = 0x10000;
    }
    if (flags & 0x4000) api = 2;
    if (flags & 0x10000) header_mode = 0x10000;
    if (flags & 0x80000) {
        dx10 = 1;
        header_mode = 0x10000;
    }
    if (flags & 0x800000) {
        dx10 = 1;
        header_mode = 0x10000;
        forced_model3 = true;
    }
    if (metal) strcpy(discard_statement, "discard_fragment()");
    ps_constant_count = 0;

    if (forced_model3 || dx10) {
        model2x = 1;
        model3 = 1;
        use_model3_registers();
        model_scan(this, script, true);
    } else {
        model_scan(this, script, false);
    }
    // Must follow the scan, which may have just set model3.
    arrays_whole = (api == 1 || model3) ? 1 : 0;

    bool all_states_read = true;
    bool ok = read_sections(script, &all_states_read) && add_builtin_constants();

    if (ok) {
        int chosen = -1;
        // The first match wins, so the order of techniques in the script is their order of
        // preference.
        for (int k = 0; k < technique_count && chosen < 0; k++)
            if (technique_allowed(technique_requirements[k], flags)) chosen = k;
        // No usable technique is not an error here: the result is one empty line, and the return
        // value still depends on the marks.
        if (chosen < 0) {
            AddLine00(api == 0 ? &output_lines : &vs_uniforms, "");
        } else {
            if (api == 0) ok = write_declaration_lines_d3d();
            int req = technique_requirements[chosen];
            technique = chosen;
            pixel_programs = (req & 4) ? 1 : 0;
            // model2x follows the chosen technique alone, while model3 is only raised, so a value
            // set by the scan or the flags stays.
            model2x = (req & 8) ? 1 : 0;
            if (req & 16) model3 = 1;
            if (ok && (flags & 0x2) && (req & 8)) ok = add_d3d_fragment_constants();
            if (ok && api == 1) ok = write_declaration_lines_glsl();
            if (ok) translate_passes();
        }
    }

    // Runs on success and failure alike, which is why the steps above record their outcome in ok
    // instead of returning.
    release_sections();
    free(script);
    if (!ok) return 0;
    if (error_marks[0] || error_marks[2] || error_marks[3] || error_marks[5] || error_marks[6]) return 0;
    // Mark 4 is tolerated unless STRICTSHADER is set; the marks tested above always fail the call.
    if (error_marks[4] && STRICTSHADER) return 0;
    return all_states_read ? 1 : 0;
}
