/*
 * Keeps the log of edit commands as heap copies of their lines, drops commands that a following
 * UNDO line took back, and writes what remains as one text. The functions share ScriptEdit_Log,
 * which owns its lines; an entry below count may be null. Cleaning and writing are separate steps:
 * a caller that wants undone commands left out of the output runs script_clean before
 * script_writetofile.
 */
#include "edit/command_log.h"

#include "core/strings.h"
#include "edit/edit_state.h"
#include "edit/script_command.h"
#include "scene/frame_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int test_undo_ok(int id) {
    if (id >= 20 && id <= 27) return 1;
    if (id >= 31 && id <= 34) return 1;
    if (id >= 39 && id <= 43) return 1;
    if (id == 54) return 1;
    if (id >= 59 && id <= 76) return 1;
    return id == 90 ? 1 : 0;
}

void optimize_script_log() {}

bool ScriptEditLogAdd(const char *line) {
    ScriptEditLog &log = ScriptEdit_Log;
    // The range test precedes the copy, so a refused line allocates nothing. A null line still
    // takes a slot.
    if (log.count < 0 || log.count >= EDIT_LOG_LINES) return false;
    log.lines[log.count++] = line ? strdup(line) : nullptr;
    return true;
}

void ScriptEditLogClear() {
    for (int i = 0; i < EDIT_LOG_LINES; i++) {
        free(ScriptEdit_Log.lines[i]);
        ScriptEdit_Log.lines[i] = nullptr;
    }
    ScriptEdit_Log.count = ScriptEdit_Log.cursor = 0;
}

namespace {

// The panel-command key of a logged line: word 0, or words 0 and 1 joined
// by one blank for the commands whose table entries have two words.
std::string Key(const char *line) {
    std::string text = line ? line : "";
    str_clean2(&text[0]);
    // The cleaner edits the buffer in place, so the length is set again from the first NUL.
    text.resize(strlen(text.c_str()));
    char buffers[2][EDIT_WORD_SIZE] = {};
    char *words[2] = {buffers[0], buffers[1]};
    str_parse_space2(text.c_str(), words, 2);
    static const char *const pairs[] = {"ADD", "SELECTED", "BOOLEAN", "ROT", "SCALE", "MAPPER"};
    for (const char *p : pairs)
        if (!strcmp(words[0], p)) return std::string(words[0]) + " " + words[1];
    return words[0];
}

}  // namespace

void script_clean() {
    ScriptEditLog &log = ScriptEdit_Log;
    int i = 0;
    while (i < log.count) {
        const char *next = i + 1 < log.count ? log.lines[i + 1] : nullptr;
        const int id = script_getIdstr(Key(log.lines[i]).c_str());
        // UNDO is compared with the raw next line, not with its key, so it must match exactly. The
        // last line and one before a null entry are kept.
        if (id >= 0 && test_undo_ok(id) && next && !strcmp(next, "UNDO")) {
            free(log.lines[i]);
            free(log.lines[i + 1]);
            for (int k = i + 2; k < log.count; k++) log.lines[k - 2] = log.lines[k];
            // The two vacated slots must be nulled: their pointers now also stand two places
            // lower, and ScriptEditLogClear frees every slot, which would release those lines
            // twice.
            log.lines[log.count - 2] = log.lines[log.count - 1] = nullptr;
            log.count -= 2;
            continue;  // the line now at i is examined again
        }
        i++;
    }
}

bool script_writetofile(const char *name) {
    if (!name) return false;
    ScriptEdit_Log.cursor = 0;
    std::string text;
    for (int i = 0; i < ScriptEdit_Log.count; i++) {
        if (!ScriptEdit_Log.lines[i]) continue;
        text += ScriptEdit_Log.lines[i];
        text += "\r\n";
    }
    const std::string path = std::string(ExecutablePath) + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // The extra byte is the string's terminating NUL, so an empty log still gives a file of one
    // byte.
    const bool ok = fwrite(text.c_str(), 1, text.size() + 1, f) == text.size() + 1;
    // fclose stands first so that the file is closed even after a short write; its own failure
    // counts too, since buffered bytes may only be written then.
    return fclose(f) == 0 && ok;
}
