// Translator object: construction, reset, release and line appending.
#include "shader/vertex_program.h"
#include "shader/target_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"
#include "core/zero_block.h"

// Builds, empties and releases a translator object and appends lines of target text to its lists.
// New storage comes from the zero-block allocator, and the constructor either relies on that zero
// storage or clears the object itself and runs reset. A reset first frees what the tables own
// through free_owned, then zeroes counts, marks and line lists, and finally restores the few
// values that do not start at zero. Text reaches a list through AddLine and AddInst, which may add
// a semicolon, or through AddLine00, which never does; both end in AddInst00.
const int LENGTH_VAR[4] = {0, 4, 1, 1};
char RIF[8] = "r11", RIFTMP[8] = "r10", RIFTMP2[8] = "r9";
unsigned char STRICTSHADER = 0;

// The copy comes from malloc, so it must be released with free, as vp_free_text does, and not with
// delete. The length n + 1 takes the terminator along; s must not be null.
char *vp_strdup(const char *s) {
    size_t n = strlen(s);
    char *r = (char *)malloc(n + 1);
    memcpy(r, s, n + 1);
    return r;
}

// Nulling the pointer makes a second call harmless, since free accepts null. free_owned relies on
// this when it runs over tables already emptied.
void vp_free_text(char **p) {
    free(*p);
    *p = nullptr;
}

void *CVertexProgram::operator new(size_t size) { return ZeroBlockNew(size); }

// Storage from ZeroBlockNew has to go back through ZeroBlockDelete, so the two operators must stay
// a pair.
void CVertexProgram::operator delete(void *p) noexcept { ZeroBlockDelete(p); }

CVertexProgram::CVertexProgram() {
    // The answer decides between the short and the long path below. What stands before the test on
    // fresh is needed by both paths and is not set again by reset.
    const bool fresh = ZeroBlockTake(this);
    for (int p = 0; p < VB_ATTR_CACHE_PASSES; p++)
        for (int a = 0; a < VB_ATTR_COUNT; a++) attribute_locations[p][a] = VB_ATTR_UNKNOWN;
    strcpy(discard_statement, "discard");
    // This record is never linked into registers, so freeing the register list leaves it alone. It
    // survives each reset and is deleted by the destructor.
    shared_register = new VPRegister();
    shared_register->kind = 1;
    shared_register->name[0] = 0;
    shared_register->next = nullptr;
    // The short path never runs reset. A member that must start at a value other than zero
    // therefore belongs in reset_nonzero_state or above this test.
    if (fresh) {
        // Zero storage: every table, count and pointer is zero already.
        reset_nonzero_state();
        return;
    }
    api = 0;
    metal = 0;
    dx10 = model2x = model3 = pixel_programs = pixel_shader = semicolons = 0;
    depth_output = 0;
    vertex_format = 0;
    skinning = morphing = 0;
    flags = header_mode = 0;
    arrays_whole = 0;
    technique = technique_count = 0;
    pass_count = current_pass = 0;
    // From here on, each owned pointer must be null before reset is called, because reset starts
    // with free_owned, which would otherwise pass leftover bytes to free. A new owned table needs
    // its nulls here and its release in free_owned.
    for (int t = 0; t < VP_MAX_TECHNIQUES; t++)
        for (int p = 0; p < VP_MAX_PASSES; p++)
            for (int s = 0; s < VP_SECTION_COUNT; s++) section_texts[t][p][s] = nullptr;
    for (int i = 0; i < VP_MAX_SLOTS; i++) {
        constant_names[i] = constant_values[i] = nullptr;
        ps_constant_names[i] = ps_constant_values[i] = nullptr;
        ps_vector_names[i] = nullptr;
    }
    for (int i = 0; i < VP_MAX_TEXTURES; i++) texture_names[i] = nullptr;
    for (int i = 0; i < 32; i++) register_names[i] = nullptr;
    memset(input_registers, 0, sizeof input_registers);
    memset(output_registers, 0, sizeof output_registers);
    memset(output2_registers, 0, sizeof output2_registers);
    constant_slots = ps_constant_count = ps_vector_count = texture_count = 0;
    input_register_count = output_register_count = output2_register_count = 0;
    registers = nullptr;
    macro_registers = nullptr;
    register_count = 0;
    current_list = nullptr;
    for (int i = 0; i < VP_MAX_PROGRAMS; i++) cpu_programs[i] = nullptr;
    cpu_program = nullptr;
    reset();
}

CVertexProgram::~CVertexProgram() {
    // What it owns, not its tables: clearing them would only bring in the
    // pages a translation never touched.
    free_owned();
    delete shared_register;
}

void CVertexProgram::cleanbuffs() {
    output_lines.Free();
    for (int i = 0; i < VP_MAX_PROGRAMS; i++) {
        vs_body[i].Free();
        ps_body[i].Free();
        vs_locals[i].Free();
        vs_gap[i].Free();
    }
    vs_uniforms.Free();
    ps_uniforms.Free();
    vs_function_lines.Free();
    ps_function_lines.Free();
    for (int i = 0; i < VP_MAX_PROGRAMS; i++) {
        hl_vs_body[i].Free();
        hl_vs_functions[i].Free();
        hl_ps_body[i].Free();
        hl_ps_functions[i].Free();
        hl_pass_states[i].Free();
        metal_vs_shell[i].Free();
        metal_ps_shell[i].Free();
    }
    hl_declarations.Free();
    hl_vs_output.Free();
    hl_vs_input.Free();
    function_scratch.Free();
    memset(vs_function_headers, 0, sizeof vs_function_headers);
    memset(ps_function_headers, 0, sizeof ps_function_headers);
    memset(vs_function_first_line, 0, sizeof vs_function_first_line);
    memset(ps_function_first_line, 0, sizeof ps_function_first_line);
    memset(vs_functions_in_pass, 0, sizeof vs_functions_in_pass);
    memset(ps_functions_in_pass, 0, sizeof ps_functions_in_pass);
    // Cleared together with the first-line tables: a mark left at 1 would keep the offset from
    // being added to the first lines of the next translation.
    memset(function_lines_absolute, 0, sizeof function_lines_absolute);
    memset(vs_effect_line, 0, sizeof vs_effect_line);
    memset(ps_effect_line, 0, sizeof ps_effect_line);
    memset(header_sections, 0, sizeof header_sections);
    header_format = 0;
    hl_statics_declared = 0;
}

void CVertexProgram::free_register_list() {
    vp_free_registers(&registers);
    register_count = 0;
    free_macro_registers();
}

// Empties the register lists and the occupancy flags, but leaves registerEverUsed,
// psAllocationCount and registerHighWater, which reset clears itself.
void CVertexProgram::clear_registers() {
    free_register_list();
    allocationCount = 0;
    for (int i = 0; i < 32; i++) registerInUse[i] = registerTemp[i] = 0;
}

// Frees the owned texts of the declaration tables and register names.
static void free_texts(char **table, int n) {
    for (int i = 0; i < n; i++) vp_free_text(&table[i]);
}

// The loops cover the full capacity of each table instead of its count, which is fine because
// unused entries are null. The counts keep their old values, so a caller that goes on using the
// object must zero them, as reset does.
void CVertexProgram::free_owned() {
    for (int t = 0; t < VP_MAX_TECHNIQUES; t++)
        for (int p = 0; p < VP_MAX_PASSES; p++)
            for (int s = 0; s < VP_SECTION_COUNT; s++) vp_free_text(&section_texts[t][p][s]);
    free_register_list();
    free_texts(register_names, 32);
    for (int i = 0; i < VP_MAX_REGISTER_PAIRS; i++) {
        vp_free_text(&input_registers[i].name);
        vp_free_text(&input_registers[i].translation);
        vp_free_text(&output_registers[i].name);
        vp_free_text(&output_registers[i].translation);
        vp_free_text(&output2_registers[i].name);
        vp_free_text(&output2_registers[i].translation);
    }
    free_texts(constant_names, VP_MAX_SLOTS);
    free_texts(constant_values, VP_MAX_SLOTS);
    free_texts(ps_constant_names, VP_MAX_SLOTS);
    free_texts(ps_constant_values, VP_MAX_SLOTS);
    free_texts(ps_vector_names, VP_MAX_SLOTS);
    free_texts(texture_names, VP_MAX_TEXTURES);
    for (int i = 0; i < VP_MAX_PROGRAMS; i++) {
        if (cpu_programs[i]) free_cpu_program(cpu_programs[i]);
        cpu_programs[i] = nullptr;
    }
}

// Prepares the object for another script. The target choice (api, metal, dx10, model2x, model3),
// flags, header_mode and arrays_whole are not written here, while pixel_programs, pixel_shader and
// semicolons go back to 0 and must be set again before lines are appended.
void CVertexProgram::reset() {
    free_owned();
    pass_count = current_pass = 0;
    technique = technique_count = 0;
    for (int t = 0; t < VP_MAX_TECHNIQUES; t++) technique_requirements[t] = technique_pass_counts[t] = 0;
    memset(pass_outputs, 0, sizeof pass_outputs);
    memset(section_lines, 0, sizeof section_lines);
    memset(error_marks, 0, sizeof error_marks);
    memset(error_text, 0, sizeof error_text);
    loop_text[0] = undefined_name[0] = unused_name[0] = 0;
    vs_function_count = ps_function_count = 0;
    // An empty name is enough to clear an entry; the other fields keep old contents until the
    // entry is filled again.
    for (int i = 0; i < VP_MAX_FUNCTIONS; i++) vs_functions[i].name[0] = ps_functions[i].name[0] = 0;
    macros.Free();
    memset(vs_section_line, 0, sizeof vs_section_line);
    memset(ps_section_line, 0, sizeof ps_section_line);
    memset(vs_section_count, 0, sizeof vs_section_count);
    memset(ps_section_count, 0, sizeof ps_section_count);
    memset(vs_end_line, 0, sizeof vs_end_line);
    memset(ps_end_line, 0, sizeof ps_end_line);
    memset(vs_section_name, 0, sizeof vs_section_name);
    memset(ps_section_name, 0, sizeof ps_section_name);
    clear_registers();
    reset_statement_state();
    memset(registerEverUsed, 0, sizeof registerEverUsed);
    psAllocationCount = registerHighWater = 0;
    // Only the counts are zeroed, so names beyond count are stale and must not be read.
    localNames.count = matrixLocals.count = writtenNames.count = 0;
    found_index = found_size = 0;
    next_constant_register = next_ps_constant_register = 0;
    lineBuffer[0] = 0;
    current_list = nullptr;

    cleanbuffs();
    reset_nonzero_state();

    input_register_count = output_register_count = output2_register_count = 0;
    memset(constant_kinds, 0, sizeof constant_kinds);
    memset(constant_floats, 0, sizeof constant_floats);
    constant_slots = 0;
    memset(ps_constant_kinds, 0, sizeof ps_constant_kinds);
    memset(ps_constant_floats, 0, sizeof ps_constant_floats);
    ps_constant_count = 0;
    ps_vector_count = 0;
    texture_count = 0;
    vertex_format = 0;
    skinning = morphing = 0;
    depth_output = 0;
    pixel_programs = pixel_shader = semicolons = 0;
    cpu_program = nullptr;
}

void CVertexProgram::reset_nonzero_state() {
    report_line = -1;
    // RS is process-wide, so constructing or resetting one translator resets it for all of them.
    RS_Reset(&RS);
    for (int t = 0; t < VP_MAX_TECHNIQUES; t++)
        for (int p = 0; p < VP_MAX_PASSES; p++) RS_Reset(&render_states[t][p]);
}

void CVertexProgram::Free() { reset(); }

// Copies all 256 bytes, including those after the terminator, which is why the callers here clear
// a Code before filling it.
void CVertexProgram::AddInst00(CList<Code> *list, Code &code) {
    Code *c = list->InsertLast();
    memcpy(c->str, code.str, sizeof c->str);
}

// Copies the lines and leaves src as it was. The two lists must differ: e->next is read after the
// append, so a list appended to itself would keep growing ahead of the loop.
void vp_append_list(CList<Code> *dst, CList<Code> *src) {
    for (CElement<Code> *e = src->First; e; e = e->next) {
        Code *c = dst->InsertLast();
        memcpy(c->str, e->data.str, sizeof c->str);
    }
}

void CVertexProgram::AddInst(CList<Code> *list, Code &code) {
    if (semicolons) {
        const char *s = code.str;
        // Keywords count as whole words only: a name such as Diffuse holds
        // "if" and still ends its statement.
        bool keep = api == 1 && vp_control_line(s);
        if (!keep) {
            Code c;
            memset(c.str, 0, sizeof c.str);
            // 254 characters, the semicolon and the terminator fill the 256 bytes exactly. A line
            // of 255 characters loses its last one, so that the semicolon is not the part cut off.
            snprintf(c.str, sizeof c.str, "%.254s;", s);
            AddInst00(list, c);
            return;
        }
    }
    AddInst00(list, code);
}

static void text_to_code(Code *c, const char *text) {
    memset(c->str, 0, sizeof c->str);
    str_copy(c->str, text, (int)sizeof c->str);
}

// Skips the semicolon mode, for lines such as the function header and the braces that
// compile_function writes.
void CVertexProgram::AddLine00(CList<Code> *list, const char *text) {
    Code c;
    text_to_code(&c, text);
    AddInst00(list, c);
}

void CVertexProgram::AddLine(CList<Code> *list, const char *text) {
    Code c;
    text_to_code(&c, text);
    AddInst(list, c);
}
