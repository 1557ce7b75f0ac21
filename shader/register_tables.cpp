// Declaration tables (parameters, fragment constants and vectors), the
// register name maps and the register list.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"
#include "shader/vertex_program.h"

// The low 16 bits of a kind select its size in LENGTH_VAR; the high bits, where new_constant packs
// an element count, are masked off. A kind outside 0 to 3 has size 0.
static int kind_size(int kind) {
    int k = kind & 0xffff;
    return (k >= 0 && k < 4) ? LENGTH_VAR[k] : 0;
}

bool CVertexProgram::new_constant(char *name, int kind) { return new_constant(name, kind, 0); }

// n = 0 stores a plain entry; n > 0 an array kept whole.
bool CVertexProgram::new_constant(char *name, int kind, int n) {
    // An array takes one run of slots: with an element size of 4, n = 3 reserves 12. Room is
    // checked before anything is stored, so a refused declaration leaves the table unchanged.
    int slots = kind_size(kind) * (n > 0 ? n : 1);
    if (n < 0 || n > 0xffff || constant_slots + slots > VP_MAX_SLOTS || constant_slots >= VP_MAX_SLOTS)
        return false;
    constant_names[constant_slots] = name;
    constant_kinds[constant_slots] = kind + (n > 0 ? n * 65536 : 0);
    constant_slots += slots;
    return true;
}

// Scans the whole table, so of two equal names the later one wins. A hit leaves the entry's first
// slot in found_index and the size of one element in found_size; a miss leaves both as the
// previous search set them.
char *CVertexProgram::is_constant(const char *name) {
    char *found = nullptr;
    for (int i = 0; i < constant_slots; i++) {
        if (constant_names[i] && strcmp(constant_names[i], name) == 0) {
            found_index = i;
            found_size = kind_size(constant_kinds[i]);
            found = constant_names[i];
        }
    }
    return found;
}

// Looks up an array element that was declared under its own name: "m" with index "2" searches for
// "m2", and with the computed index "i+1" for "m0".
char *CVertexProgram::split_element(const char *name, const char *index) {
    if (arrays_whole || !index[0]) return nullptr;
    // A computed index counts from the first element.
    const bool written = str_int(index) && strlen(index) <= 5;
    char element[280];
    snprintf(element, sizeof element, "%s%d", name, written ? atoi(index) : 0);
    return is_constant(element);
}

int CVertexProgram::set_translate_constant(const char *name, char *text) {
    if (is_constant(name)) constant_values[found_index] = text;
    return found_index;
}

// Works on the latest search, so a successful is_constant has to come first: an entry found at
// slot 8 with size 4 returns 8 and sets next_constant_register to 12.
int CVertexProgram::new_constant_register() {
    next_constant_register = found_index + found_size;
    return found_index;
}

bool CVertexProgram::new_ps_constant(char *name) {
    if (ps_constant_count >= VP_MAX_SLOTS) return false;
    ps_constant_names[ps_constant_count] = name;
    ps_constant_kinds[ps_constant_count] = 1;
    ps_constant_count++;
    return true;
}

// A matrix takes one table entry, as a plain constant does; the stored kind, 4 instead of 1, is
// what differs.
bool CVertexProgram::new_ps_matrix(char *name) {
    if (ps_constant_count >= VP_MAX_SLOTS) return false;
    ps_constant_names[ps_constant_count] = name;
    ps_constant_kinds[ps_constant_count] = 4;
    ps_constant_count++;
    return true;
}

// Searches the fragment constants by name; the size reported is `size`.
static char *find_ps(CVertexProgram *vp, const char *name, int size) {
    char *found = nullptr;
    for (int i = 0; i < vp->ps_constant_count; i++) {
        if (vp->ps_constant_names[i] && strcmp(vp->ps_constant_names[i], name) == 0) {
            vp->found_index = i;
            vp->found_size = size;
            found = vp->ps_constant_names[i];
        }
    }
    return found;
}

char *CVertexProgram::is_ps_constant(const char *name) { return find_ps(this, name, 1); }
char *CVertexProgram::is_ps_matrix(const char *name) { return find_ps(this, name, 4); }

int CVertexProgram::set_translate_ps_constant(const char *name, char *text) {
    if (is_ps_constant(name)) ps_constant_values[found_index] = text;
    return found_index;
}

int CVertexProgram::set_translate_ps_matrix(const char *name, char *text) {
    if (is_ps_matrix(name)) ps_constant_values[found_index] = text;
    return found_index;
}

int CVertexProgram::new_ps_constant_register() {
    next_ps_constant_register = found_index + 1;
    return found_index;
}

// Returns the new vector's index, or -1 when the table is full, because 0 is a valid index.
int CVertexProgram::new_psvector(char *name) {
    if (ps_vector_count >= VP_MAX_SLOTS) return -1;
    ps_vector_names[ps_vector_count] = name;
    return ps_vector_count++;
}

int CVertexProgram::is_psvector(const char *name) {
    for (int i = 0; i < ps_vector_count; i++)
        if (ps_vector_names[i] && strcmp(ps_vector_names[i], name) == 0) return i;
    return -1;
}

static bool add_pair(VPRegisterPair *table, int *count, char *name, char *translation) {
    if (*count >= VP_MAX_REGISTER_PAIRS) return false;
    // The pair holds the results of vp_strdup, whereas the constant tables keep the caller's own
    // pointer.
    table[*count].name = vp_strdup(name);
    table[*count].translation = vp_strdup(translation);
    (*count)++;
    return true;
}

bool CVertexProgram::new_input_register(char *name, char *translation) {
    return add_pair(input_registers, &input_register_count, name, translation);
}

bool CVertexProgram::new_output_register(char *name, char *translation) {
    return add_pair(output_registers, &output_register_count, name, translation);
}

bool CVertexProgram::new_output2_register(char *name, char *translation) {
    return add_pair(output2_registers, &output2_register_count, name, translation);
}

VPRegister *CVertexProgram::Translate(const char *name) {
    // A name starting with "r" gets the shared register without a search of the list; for other
    // names the last match in the list wins.
    if (name[0] == 'r') return shared_register;
    VPRegister *found = nullptr;
    for (VPRegister *r = registers; r; r = r->next)
        if (strcmp(r->name, name) == 0) found = r;
    return found;
}
