// Recording of script diagnostics.
#include "script/script_diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "script/script_strings.h"

// Turns a problem met in a script into text and sends it to a file or to an in-memory list. The
// AddDebug functions format a line and pass it, with its raw parts, to Record, which picks the
// destination under a mutex. AddDebug and AddDebug2 take the line from a global that SetLineDebug
// must have set before the report. ActiveDebug has to come before SetDebugFileName, which acts on
// the mode in force: it empties the list in mode 2 and starts a fresh file in mode 1.
int active_mode_debug = 0;
char filename_debug[1024] = {0};
int position_in_script_debug = 0;
int position_in_script_debug_prog = 0;
const char *function_in_script_debug = nullptr;
CList<char *> list_debug_strings;

static const char kDebugHeader[] = "Starting debug result....\n";

void ActiveDebug(int mode) {
    active_mode_debug = mode;
    position_in_script_debug = 0;
}

// A null name becomes an empty one, and Record then writes no file at all. In mode 2 the name is
// ignored.
void SetDebugFileName(const char *name) {
    if (active_mode_debug == 2) {
        CleanDebug();
    } else if (active_mode_debug == 1) {
        snprintf(filename_debug, sizeof(filename_debug), "%s", name ? name : "");
        FILE *f = fopen(filename_debug, "w");
        if (f) {
            fputs(kDebugHeader, f);
            fclose(f);
        }
    }
}

// The list owns its texts, which Record allocates with malloc, so they are freed while the
// elements can still be walked. Pointers obtained from DebugText are dead afterwards.
void CleanDebug() {
    for (CElement<char *> *e = list_debug_strings.First; e; e = e->next) free(e->data);
    list_debug_strings.Free();
    list_debug_strings.First = list_debug_strings.Last = list_debug_strings.Current = nullptr;
    list_debug_strings.Length = 0;
    list_debug_strings.CachedIndex = -1;
}

static std::mutex debug_mutex;

// The list keeps the formatted line, while the file gets text and message on two lines of its own,
// without the function name.
static void Record(const char *formatted, const char *text, const char *message, bool prep, int position) {
    std::lock_guard<std::mutex> lock(debug_mutex);
    if (active_mode_debug == 2) {
        char *block = (char *)malloc(512);
        snprintf(block, 512, "%s", formatted);
        rs_str_clean2(block);
        list_debug_strings.Add(block);
        list_debug_strings.CachedIndex = -1;
    } else if (active_mode_debug == 1 && filename_debug[0]) {
        FILE *f = fopen(filename_debug, "a");
        if (f) {
            if (prep)
                fprintf(f, "In line 0, %c%s%c\n", '"', text, '"');
            else
                fprintf(f, "In line %d, %c%s%c\n", position - 1, '"', text, '"');
            fprintf(f, "%s\n", message);
            fclose(f);
        }
    }
}

void AddDebugAt(const char *message, const char *text, const char *function, int position) {
    if (!text) text = "";
    char buffer[512];
    if (function)
        snprintf(buffer, sizeof(buffer), "In line %d, In function %s, \"%s\" -> [%s]", position - 1, function, text,
                 message);
    else
        snprintf(buffer, sizeof(buffer), "In line %d, \"%s\" -> [%s]", position - 1, text, message);
    Record(buffer, text, message, false, position);
}

void AddDebug(const char *message, const char *text) {
    AddDebugAt(message, text, function_in_script_debug, position_in_script_debug);
}

void AddDebug2(const char *message, const char *text) {
    if (!text) text = "";
    char buffer[512];
    snprintf(buffer, sizeof(buffer), "In line %d, \"%s\" -> [%s]", position_in_script_debug - 1, text,
             message);
    Record(buffer, text, message, false, position_in_script_debug);
}

void AddDebug00(const char *message, const char *text) {
    if (!text) text = "";
    char buffer[512];
    snprintf(buffer, sizeof(buffer), "In line 0, %s -> [%s]", text, message);
    Record(buffer, text, message, true, 0);
}

void SetLineDebug(int line) { position_in_script_debug = line; }
void SetLineDebugProg(int line) { position_in_script_debug_prog = line; }
// Only the pointer is kept, so the name must stay alive while diagnostics can still be reported.
void SetFnDebug(const char *name) { function_in_script_debug = name; }

int DebugCount() { return list_debug_strings.Length; }

const char *DebugText(int i) {
    int k = 0;
    for (CElement<char *> *e = list_debug_strings.First; e; e = e->next, k++)
        if (k == i) return e->data;
    return nullptr;
}

bool WriteDebugLog(const char *path) {
    FILE *f = fopen(path, "w");
    if (!f) return false;
    fputs(kDebugHeader, f);
    for (CElement<char *> *e = list_debug_strings.First; e; e = e->next) fprintf(f, "%s\n", e->data);
    fclose(f);
    return true;
}

// The first letter of the fault text alone picks the code.
int BadUseFunction(const char *text) {
    const char *fault = rs_line_balance(text);
    if (!fault) return 0;
    if (fault[0] == 'h') return -1;
    if (fault[0] == 'q') return -2;
    if (fault[0] == 'a') return -3;
    return -4;
}

// The log built-ins' text is no diagnostic: kept, it would count as an error
// of the script and grow the list at every call while the scene plays.
void RES(const char *text) { (void)text; }
