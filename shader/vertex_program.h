// CVertexProgram: the shader translator for one script of the engine's
// shader language. One object holds everything the translation of a script
// produces or consults: target form, techniques and passes with their
// render-state records, declaration tables, user functions, register
// bookkeeping, the output line lists of every pass and the error marks.
// Every table has a fixed capacity inside the object, so the object is large
// and always lives on the heap.
//
// The translator is not re-entrant: it also uses process-wide buffers (the
// string pools, RS, the reserved register names, the reader's buffers).
#pragma once

#include "core/clist.h"
#include "shader/effect_parameters.h"
#include "shader/render_state.h"

// One line of target text.
struct Code {
    char str[256];
};

// One user function of [FUNCTIONS] / [PSFUNCTIONS] or one macro of [MACROS].
struct Macro {
    char name[1024];
    char parameters[1024];
    char body[2176];
    int parameter_kinds[4];
    int return_kind;
    int parameter_registers[4];
    int call_state;
    char header[1024];
};

// A named register met in statements.
struct VPRegister {
    int kind;            // 1 parameter, 2 temporary of a name, 3 input, 4 output
    char name[64];       // key: the operand's base as first met
    VPRegister *next;
    char text[64];       // target text given to the name
    int uses;            // times the name was read again while names are checked
    char assignment[256]; // statement that created the record, for reports
};

// {name in the shader language, name in the target}.
struct VPRegisterPair {
    char *name;
    char *translation;
};

// A table of short names (up to 31 characters each).
struct VPNameTable {
    char names[2048][32];
    int count;
};

struct CEmulatedVertexProgram;

enum {
    VP_MAX_TECHNIQUES = 4,
    VP_MAX_PASSES = 4,
    VP_MAX_SLOTS = 2048,
    VP_MAX_TEXTURES = 16,
    VP_MAX_FUNCTIONS = 64,
    VP_MAX_REGISTER_PAIRS = 32,
    VP_MAX_PROGRAMS = 8,

    // Section kinds of a pass: the eleven vertex sections in translation
    // order, then the fragment code and the two function blocks.
    VP_SECTION_POSITION = 0,
    VP_SECTION_MAPPING7 = 10,
    VP_SECTION_VERTEX_COUNT = 11,
    VP_SECTION_SHADER = 11,
    VP_SECTION_FUNCTIONS = 12,
    VP_SECTION_PSFUNCTIONS = 13,
    VP_SECTION_COUNT = 14,

    // Error marks.
    VP_ERR_SYNTAX = 0,
    VP_ERR_BRACES = 1,
    VP_ERR_MODIFIERS = 2,
    VP_ERR_UNDEFINED = 3,
    VP_ERR_UNUSED = 4,
    VP_ERR_PARAMETERS = 5,
    VP_ERR_LOOP = 6,

    // Offsets of the texts inside error_text.
    VP_ERRTEXT_FAILING = 0,
    VP_ERRTEXT_PARAMETERS = 256,
    VP_ERRTEXT_ASSIGNMENT = 512,
    VP_ERRTEXT_OBSOLETE = 768,
};

// Register slots taken by a declaration of kind 0, 1 (matrix), 2 (vector)
// and 3 (dword).
extern const int LENGTH_VAR[4];
// Names of the three temporaries the translator keeps for itself.
extern char RIF[8], RIFTMP[8], RIFTMP2[8];
// Makes the deprecated-unused-variable mark an error when nonzero.
extern unsigned char STRICTSHADER;

struct CVertexProgram {
    // Target and mode.
    int api;                      // 0 Direct3D family, 1 OpenGL, 2 CPU emulation
    int metal;
    unsigned char dx10;
    unsigned char model2x;
    unsigned char model3;
    unsigned char pixel_programs;
    unsigned char pixel_shader;
    unsigned char semicolons;
    int depth_output;
    char discard_statement[19];
    int vertex_format;
    unsigned char skinning;
    unsigned char morphing;
    unsigned flags;               // flags word given to read_shader
    unsigned header_mode;         // 0 or 0x10000
    unsigned char arrays_whole;   // declared arrays kept as one entry

    // Techniques and passes.
    vpRenderState render_states[VP_MAX_TECHNIQUES][VP_MAX_PASSES];
    int technique;
    int technique_count;
    int technique_requirements[VP_MAX_TECHNIQUES];
    int technique_pass_counts[VP_MAX_TECHNIQUES];
    char *section_texts[VP_MAX_TECHNIQUES][VP_MAX_PASSES][VP_SECTION_COUNT];
    int pass_count;
    int current_pass;
    int pass_outputs[VP_MAX_PASSES];
    int section_lines[VP_MAX_TECHNIQUES][VP_MAX_PASSES][12];

    // Parameter table, indexed by register slot.
    char *constant_names[VP_MAX_SLOTS];
    int constant_kinds[VP_MAX_SLOTS];
    char *constant_values[VP_MAX_SLOTS];
    float constant_floats[VP_MAX_SLOTS][4];
    int constant_slots;
    int next_constant_register;

    // Fragment constants, fragment vectors and samplers.
    char *ps_constant_names[VP_MAX_SLOTS];
    unsigned char ps_constant_kinds[VP_MAX_SLOTS];
    char *ps_constant_values[VP_MAX_SLOTS];
    float ps_constant_floats[VP_MAX_SLOTS][16];
    int ps_constant_count;
    int next_ps_constant_register;
    char *ps_vector_names[VP_MAX_SLOTS];
    int ps_vector_count;
    char *texture_names[VP_MAX_TEXTURES];
    int texture_count;

    // Look-up result of the last successful search.
    int found_index;
    int found_size;

    // Register name maps.
    VPRegisterPair input_registers[VP_MAX_REGISTER_PAIRS];
    int input_register_count;
    VPRegisterPair output_registers[VP_MAX_REGISTER_PAIRS];
    int output_register_count;
    VPRegisterPair output2_registers[VP_MAX_REGISTER_PAIRS];
    int output2_register_count;

    // Per-pass name tables: float scalars, names holding a matrix from a
    // macro call, names declared by the statements.
    VPNameTable localNames;
    VPNameTable matrixLocals;
    VPNameTable writtenNames;

    // User functions and macros.
    Macro vs_functions[VP_MAX_FUNCTIONS];
    int vs_function_count;
    Macro ps_functions[VP_MAX_FUNCTIONS];
    int ps_function_count;
    CList<Macro> macros;

    // Registers.
    VPRegister *registers;        // register list
    int register_count;
    VPRegister *shared_register;  // stands for every name beginning with "r"
    int registerInUse[32];        // 1 while the register holds a variable
    int registerTemp[32];         // 1 scratch of the statement, 666 held by a function
    int registerEverUsed[32];     // decides which temporaries are declared
    char *register_names[32];
    int allocationCount;          // vertex temporary counter
    int psAllocationCount;        // fragment temporary counter
    int registerHighWater;        // maximum temporary count
    char lineBuffer[256];         // line being built

    // Output line lists.
    CList<Code> output_lines;
    CList<Code> vs_body[VP_MAX_PROGRAMS];
    CList<Code> ps_body[VP_MAX_PROGRAMS];
    CList<Code> vs_uniforms;
    CList<Code> ps_uniforms;
    CList<Code> vs_function_lines;
    CList<Code> ps_function_lines;
    CList<Code> vs_locals[VP_MAX_PROGRAMS];
    CList<Code> vs_gap[VP_MAX_PROGRAMS];
    CList<Code> *current_list;

    // Direct3D effect forms (HLSL, Metal): per-pass function, body, state
    // and wrapper lists, and the lists shared by all passes.
    CList<Code> hl_vs_body[VP_MAX_PROGRAMS];
    CList<Code> hl_vs_functions[VP_MAX_PROGRAMS];
    CList<Code> hl_ps_body[VP_MAX_PROGRAMS];
    CList<Code> hl_ps_functions[VP_MAX_PROGRAMS];
    CList<Code> hl_pass_states[VP_MAX_PROGRAMS];
    CList<Code> metal_vs_shell[VP_MAX_PROGRAMS];
    CList<Code> metal_ps_shell[VP_MAX_PROGRAMS];
    CList<Code> hl_declarations;   // constants, textures and statics
    CList<Code> hl_vs_output;      // vertex output structures
    CList<Code> hl_vs_input;       // vertex input structures
    CList<Code> function_scratch;  // one user function being built
    // Per user function m and pass p: its header line and its first line
    // in the pass's function list (made absolute by the effect getter).
    char vs_function_headers[VP_MAX_FUNCTIONS][VP_MAX_PROGRAMS][64];
    char ps_function_headers[VP_MAX_FUNCTIONS][VP_MAX_PROGRAMS][64];
    int vs_function_first_line[VP_MAX_FUNCTIONS][VP_MAX_PROGRAMS];
    int ps_function_first_line[VP_MAX_FUNCTIONS][VP_MAX_PROGRAMS];
    int vs_functions_in_pass[VP_MAX_PROGRAMS];
    int ps_functions_in_pass[VP_MAX_PROGRAMS];
    // Set once the effect getter has made a pass's first lines absolute, so
    // that a second call does not add the offset again.
    unsigned char function_lines_absolute[VP_MAX_PROGRAMS];
    // Lines of the joined effect holding "RenderPassVS" / "RenderPassPS".
    int vs_effect_line[VP_MAX_PROGRAMS];
    int ps_effect_line[VP_MAX_PROGRAMS];
    unsigned header_format;        // vertex format word of the last vertex header
    unsigned hl_statics_declared;  // pixel-input statics already declared (bit k: output k, 0x400: ip0)
    int header_sections[VP_MAX_PROGRAMS]; // section mask given to each pass's headers

    // Errors.
    char error_text[1024];
    char loop_text[128];
    char undefined_name[128];
    char unused_name[128];  // the first unread variable
    int report_line;
    unsigned char error_marks[7];

    // Line tables of the generated text, for compiler-log reports.
    int vs_section_line[64][VP_MAX_PROGRAMS];
    int ps_section_line[64][VP_MAX_PROGRAMS];
    int vs_section_count[VP_MAX_PROGRAMS];
    int ps_section_count[VP_MAX_PROGRAMS];
    int vs_end_line[VP_MAX_PROGRAMS];
    int ps_end_line[VP_MAX_PROGRAMS];
    char vs_section_name[64][VP_MAX_PROGRAMS][64];
    char ps_section_name[64][VP_MAX_PROGRAMS][64];

    // Statement translation state (target_*.cpp).
    unsigned char check_names;     // operands are checked against the declarations
    unsigned char scalar_mode;     // scalar operands (conditions, constructor components)
    unsigned char in_macro;        // a macro body is being expanded
    unsigned char in_function;     // a user-function body is being translated
    unsigned char declare_float;   // the float cast declares its destination
    unsigned char out_dest;        // the destination is "Out" or "Depth"
    unsigned char accumulate_apart; // the destination is read by its own expression
    unsigned char division_mode;   // the operands of a quotient are translated
    unsigned char second_output_used;
    int loop_depth;                // open rep/while loops (counter letter index)
    int if_depth;                  // open if blocks
    int rep_depth;                 // loops opened and not closed in the section
    int function_loops;            // loops opened and not closed in a function body
    int temp_count;
    int phase_emitted;
    int constant_use[VP_MAX_PASSES][6]; // trigo_mod .. trigo_cst4, zerocinq
    char function_params[4][64];   // parameter names of the function being translated
    int function_param_kinds[4];   // their kinds (1 to 4, 5 to 8 inout)
    VPRegister *macro_registers;   // register list of the macro being expanded
    char assignment_text[256];     // statement whose destination is being declared

    // CPU forms of the vertex programs.
    CEmulatedVertexProgram *cpu_programs[VP_MAX_PROGRAMS];
    CEmulatedVertexProgram *cpu_program;

    // What the renderer keeps with the translated effect: the records of the
    // parameters set by name (they live as long as this object) and the
    // attribute locations of each pass, -666 until looked up.
    CList<CNamedParameter> parameters;
    int attribute_locations[VB_ATTR_CACHE_PASSES][VB_ATTR_COUNT];

    // Made by new, an object is in zero storage (core/zero_block.h): its
    // constructor writes only what does not start at zero, and the pages of
    // its large tables stay untouched until a translation uses them.
    static void *operator new(size_t size);
    static void operator delete(void *p) noexcept;
    CVertexProgram();
    ~CVertexProgram();
    CVertexProgram(const CVertexProgram &) = delete;
    CVertexProgram &operator=(const CVertexProgram &) = delete;

    // Lifecycle (vertex_program.cpp).
    void reset();
    // What reset leaves that is not zero, for an object in zero storage.
    void reset_nonzero_state();
    // Frees the texts, register lists and CPU programs the object owns (the
    // pointers then null); the tables stay as they are.
    void free_owned();
    void cleanbuffs();
    void clear_registers();
    void free_register_list();
    void Free();
    int get_pass_count() { return pass_count; }

    // Reading (shader_reader.cpp).
    int read_shader(char *text, unsigned flags);
    bool read_sections(char *script, bool *all_states_read);
    void release_sections();
    // Records a failure: copies text into the failing text and sets mark.
    void set_error(int mark, const char *text);

    // Vertex format and declarations (declarations.cpp).
    bool read_vertex_format(char *text, int *pos);
    bool read_defines(char *text, int *pos);
    bool read_declaration(const char *kind, char *body);
    bool add_literal_constant(const char *name, const float *v);
    bool add_builtin_constants();
    bool declaration_line(CList<Code> *list, const char *name, const char *fmt, const char *a, const char *b,
                          int n);
    bool write_declaration_lines_d3d();
    bool write_declaration_lines_glsl();
    bool add_d3d_fragment_constants();

    // Declaration and register tables (register_tables.cpp). The table
    // appends return false, and store nothing, when the table is full.
    bool new_constant(char *name, int kind);
    bool new_constant(char *name, int kind, int n);
    char *is_constant(const char *name);
    // Where arrays are declared one entry per element (name0, name1 ...): the
    // entry of element `index` of array `name` for a written index, of its
    // first element for a computed one; null otherwise.
    char *split_element(const char *name, const char *index);
    int set_translate_constant(const char *name, char *text);
    int new_constant_register();
    bool new_ps_constant(char *name);
    bool new_ps_matrix(char *name);
    char *is_ps_constant(const char *name);
    char *is_ps_matrix(const char *name);
    int set_translate_ps_constant(const char *name, char *text);
    int set_translate_ps_matrix(const char *name, char *text);
    int new_ps_constant_register();
    int new_psvector(char *name);
    int is_psvector(const char *name);
    bool new_input_register(char *name, char *translation);
    bool new_output_register(char *name, char *translation);
    bool new_output2_register(char *name, char *translation);
    VPRegister *Translate(const char *name);

    // Statement text preprocessing (preprocess.cpp, if_else.cpp).
    char *str_get_script(char *text, int *pos);
    char *str_get_scriptfns(char *text, int *pos);
    char *str_get_scriptm(char *text, int *pos);
    char *str_parse_addsub(char *text);
    char *str_if_else_virg_treatment(char *text);

    // User functions and macros (functions.cpp).
    void parse_script_vs_functions(char *text);
    void parse_script_ps_functions(char *text);
    void Translate_Macros(char *text);

    // Render-state blocks (render_state_code.cpp).
    bool compile_render_state_pixelshader(int technique, int pass, CList<Code> *list);
    void compile_render_state(int technique, int pass, CList<Code> *list);

    // Pass driver (pass_driver.cpp).
    void translate_passes();
    void translate_glsl_pass(int pass);
    void translate_cpu_pass(int pass);
    void translate_d3d_pass(int pass);
    void append_alpha_test(CList<Code> *list, const char *out);

    // Line appending: AddInst follows the semicolon mode, AddInst00 appends
    // the line unchanged.
    void AddInst(CList<Code> *list, Code &code);
    void AddInst00(CList<Code> *list, Code &code);
    void AddLine00(CList<Code> *list, const char *text);
    void AddLine(CList<Code> *list, const char *text);

    // Target-code half: register maps, program headers, statement and
    // function translation, operand text and the program text getters.
    // Their stand-in definitions are in translate_statement_stub.cpp until
    // the statement translator replaces that file.
    void setIO(unsigned mode);
    void header_open_vsh(int pass, unsigned mode, unsigned sections);
    void header_open_psh(int pass, unsigned mode, unsigned mask);
    // Framing lines of the Direct3D technique text (output_lines).
    void header_open_pass(int n);
    void header_close();
    void header_close_psh();
    void header_end();
    void compile_script(char *text, CList<Code> *list);
    char *compile_function(Macro *function, CList<Code> *list);
    void unused_variables();
    char *var(char *name, int declare);
    char *get_string_vsh(int pass);
    char *get_string_psh(int pass);
    // Self-contained Direct3D 10 style HLSL vertex and pixel texts of a pass
    // of an HLSL translation (malloc'd, caller frees).
    char *get_string_mega_vs(int pass);
    char *get_string_mega_ps(int pass);
    // Direct3D and ARB headers and pass bodies (target_d3d_headers.cpp,
    // target_hlsl.cpp, target_metal.cpp, target_d3d_asm.cpp).
    void header_vsh_d3d_asm(unsigned format);
    void header_vsh_arb(int pass, unsigned format, unsigned sections);
    void header_vsh_hlsl(unsigned format, bool metal_form);
    void header_psh_structure(int pass, unsigned mask);
    void header_psh_metal(int pass, unsigned mask);
    void header_psh_d3d_asm(int pass, unsigned mask);
    void write_valued_constants(CList<Code> *list, const char *fmt);
    void translate_hlsl_pass(int pass);
    void translate_asm_pass(int pass);
    void hlsl_function(Macro *function, int m, int pass, bool pixel);
    void metal_vertex_wrapper(int pass);
    void metal_pixel_wrapper(int pass, bool generated);
    char *join_effect_text();
    // Statement translation (target_statements*.cpp, target_operands.cpp,
    // target_blocks.cpp, target_functions.cpp, target_registers.cpp).
    void reset_statement_state();
    void free_macro_registers();
    char *compile(char *expr, char *dest, CList<Code> *list);
    void compile_code(char *statement, CList<Code> *list, int last);
    const char *loop_prefix() const { return api == 0 && !metal ? "[loop] " : ""; }
    void compile_init_variables(char *statement);
    char *compile_macro(Macro *macro, char *arguments, CList<Code> *list);
    void modifiersfn(Macro *function, char *arguments, CList<Code> *list);
    // The assembly form's call: each argument moved into a fresh register,
    // which becomes the function's parameter register.
    void affectparameters(char *call, Macro *function, CList<Code> *list);
    int isdefined(const char *operand);
    int isbasicdefined(const char *name);
    int isfloat(const char *operand);
    // 1 when the text holds a type word ("float", "vec3", "vector4"...).
    int nametype(const char *text);
    // Length of the operand's selector; 0 without one or with an index.
    int nummodifiers(const char *operand);
    // A pool text: "-x" (sign 1), "1-x" (sign 2) or x itself (sign 0).
    char *signedvar(const char *text, int sign);
    bool register_writeonly(const char *operand);
    VPRegisterPair *is_output(const char *name);
    VPRegisterPair *is_input(const char *name);
    int new_temp_register();
    // A scratch register for the statement being translated. With all 32
    // held the statement cannot be translated: `text`, what needed the
    // register, is reported as undefined and r0 stands in the lines.
    int statement_register(const char *text);
    // Marks `text` undefined; the report names the first such text.
    void report_undefined(const char *text);
    void close_temp_register();
    // Target text of an argument: var() for a simple operand, else the
    // expression computed into a fresh temporary (with `selector` appended).
    char *translate_operand(char *argument, const char *selector, CList<Code> *list);
    // Number of components of a translated operand (16 for a matrix).
    int operand_width(const char *text);
    // Appends the move of rhs into dest in the target form ("dest = rhs" in
    // GLSL with the two sides made the same width).
    void emit_assign(CList<Code> *list, const char *dest, const char *rhs, int rhs_width);
    // Operand helpers: widths, result swizzles, top-level splits and name
    // look-ups on blank-free operand texts (out buffers hold 256 characters).
    int numberswz(const char *x);
    int nb_modifiers(const char *x);
    int nb_modifiers_syntax(const char *x);
    bool floating(const char *x);
    void swizzle(const char *src, char *dst);
    void resfield(const char *src, char *dst);
    void outputfield1(char *out, const char *fmt, const char *a);
    void outputfield2(char *out, const char *fmt, const char *a, const char *b);
    void outputfield3(char *out, const char *fmt, const char *a, const char *b, const char *c);
    // 2 split at a "+", 1 at a "-", 0 none; left and right are pool texts.
    int str_operateur_moins(const char *e, char **left, char **right);
    // Arguments at the top-level commas, each in a pool text; their count.
    int multiple_argument_parse_virg(const char *list, char **out);
    void registerdefine(const char *name);
    // The register a sample call is bound to in the Direct3D forms, or null.
    const char *test_force_register(const char *x);
    int getsmp(const char *name);
    int psfnnum(const char *e);
    int vsfnnum(const char *e);
    int parameter_slot(const char *x);
    bool float_local(const char *x);
    void operand_field(char *out, const char *a, bool v_is_four);
    // Creates the CPU program of a pass and gives it constant register m.
    CEmulatedVertexProgram *new_cpu_program();
    void free_cpu_program(CEmulatedVertexProgram *program);
    void set_cpu_constant(CEmulatedVertexProgram *program, int m, const float *value);
};

// Deletes every record of a register list and clears the head.
void vp_free_registers(VPRegister **list);
// Frees a malloc'd text and clears the pointer.
void vp_free_text(char **p);
// malloc'd copy of a text.
char *vp_strdup(const char *s);
// Reads the next word of a script: blanks (tab, LF, space) skipped, carriage
// returns removed (a word that was only a carriage return counts as a
// blank), letters upper-cased unless `upcase` is false; *start receives
// where it began. Null at the end of the text.
char *vp_read_word(char *text, int *pos, int *start, bool upcase = true);
