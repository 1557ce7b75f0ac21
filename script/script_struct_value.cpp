// Whether the value of an expression text is a structure (a vector, a
// matrix or a user structure): such an assignment copies whole structures.
#include <cstring>
#include <string>

#include "script/script_internal.h"

namespace {

// Only the net count matters here: cutting "(a+b)" at its '+' leaves "(a" and "b)", both nonzero,
// which tells IsStructure that the operator sits inside parentheses.
bool Balanced(const std::string &s) {
    int depth = 0;
    for (char c : s) {
        if (c == '(') depth++;
        else if (c == ')') depth--;
    }
    return depth == 0;
}

// One operand: a name, an optional bracketed index, and members each
// introduced by a dot and optionally indexed.
bool OperandIsStructure(Fonction *f, const std::string &text) {
    // The name ends at the first '[' or '.', so "tab[2].pos" gives "tab"; with neither, cut is
    // npos and the whole text is the name.
    size_t cut = text.find_first_of("[.");
    std::string name = text.substr(0, cut);
    if (name.empty()) return false;
    if (f->QuelleTranslation(name.c_str()) >= 0 || f->QuelleTranslationClass(name.c_str()) >= 0) return false;
    Variable *v = nullptr;
    // Locals are tried first, then parameters, then globals, so a nearer name hides a farther one.
    int i = f->QuelleVariable(name.c_str());
    if (i >= 0) {
        v = &f->locals[i];
    } else {
        size_t paren = text.find('(');
        if (paren != std::string::npos && f->QuelleFonction(text.substr(0, paren).c_str()) >= 0) return false;
        if ((i = f->QuelParametre(name.c_str())) >= 0) v = &f->params[i];
        else if ((i = f->QuelleVariableGlobale(name.c_str())) >= 0) v = &f->globals[i];
    }
    if (!v || v->kind != VAR_STRUCT || v->struct_type < 0 || !f->structures) return false;
    // Members after the index, each looked up in the type of the value
    // before it.
    size_t at = text.find('.', cut == std::string::npos ? 0 : cut);
    if (at == std::string::npos) return true;
    // The dot found above may belong to the index, as in "tab[p.x].pos", so the search restarts
    // from the bracket that closes the index, nested brackets included.
    if (text[cut] == '[') {
        int depth = 0;
        size_t k = cut;
        for (; k < text.size(); k++) {
            if (text[k] == '[') depth++;
            else if (text[k] == ']' && --depth == 0) break;
        }
        at = text.find('.', k);
        if (at == std::string::npos) return true;
    }
    int type = v->struct_type;
    int field_type = 0;
    while (at != std::string::npos) {
        size_t next = text.find('.', at + 1);
        std::string member = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        member = member.substr(0, member.find('['));
        int count = f->nstructures ? *f->nstructures : 0;
        if (type < 0 || type >= count || type >= SCRIPT_MAX_STRUCTURES) return false;
        int m = f->structures[type].GetPtr(member.c_str());
        if (m < 0) return false;
        field_type = f->structures[type].field_types[m];
        // For a plain field this turns negative, so a further member after it fails the range test
        // on the next turn.
        type = field_type - FIELD_STRUCT_BASE;
        at = next;
    }
    // The last member decides: a path ending in a plain field is a single value even though it
    // started from a structure.
    return field_type >= FIELD_STRUCT_BASE;
}

bool IsStructure(Fonction *f, std::string text) {
    if (text.empty()) return false;
    if (text[0] == '(' && text.back() == ')') {
        int depth = 0;
        size_t k = 0;
        for (; k < text.size(); k++) {
            if (text[k] == '(') depth++;
            else if (text[k] == ')' && --depth == 0) break;
        }
        // The outer pair is dropped only when the first '(' closes at the last character: "(a+b)"
        // loses it, "(a)+(b)" keeps it.
        if (k == text.size() - 1) text = text.substr(1, text.size() - 2);
    }
    if (text.find_first_of("^|+-*/%") != std::string::npos) {
        // The loosest operators are tried first, so "a*b+c" is cut at '+' before '*' is
        // considered.
        for (const char *set : {"+-", "%*/^|"}) {
            for (size_t k = 0; k < text.size(); k++) {
                if (!strchr(set, text[k])) continue;
                std::string left = text.substr(0, k), right = text.substr(k + 1);
                if (!Balanced(left) || !Balanced(right)) continue;
                return IsStructure(f, left) || IsStructure(f, right);
            }
        }
    }
    return OperandIsStructure(f, text);
}

}  // namespace

// Blanks and tabs are removed into a copy, so names compare exactly, the parenthesis tests see the
// real first and last characters, and the caller's text stays untouched.
bool Fonction::TypeVariableStructure(char *expression) {
    if (!expression) return false;
    std::string text;
    for (const char *p = expression; *p; p++)
        if (*p != ' ' && *p != '\t') text += *p;
    return IsStructure(this, text);
}
