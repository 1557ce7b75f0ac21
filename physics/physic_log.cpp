/*
 * Builds a list of text lines in memory, each stamped with the context in force when it was
 * logged. PH_SetContext therefore has to run before the lines it is to label. PH_WriteLog replaces
 * the file's contents with the list but does not empty it, so a later call writes the old lines
 * again.
 */
#include "physics/physic_log.h"

#include <cstdio>
#include <cstring>

char __context[1024] = "";
CList<std::string> Log_Physic;

void PH_SetContext(const char *text) {
    std::snprintf(__context, sizeof __context, "%s", text ? text : "");
}

static void Append(const char *line) { Log_Physic.Add(std::string(line)); }

void PH_Log(const char *text) {
    char line[1024];
    // The precisions bound the line: 256 + 700 characters, 4 fixed ones and the terminator make
    // 961 bytes, inside the 1024.
    std::snprintf(line, sizeof line, "[%.256s]: %.700s", __context, text);
    Append(line);
}

void PH_Log(const char *text, int value) {
    char line[1024];
    std::snprintf(line, sizeof line, "[%.256s]: %.700s (%d)", __context, text, value);
    Append(line);
}

void PH_Log(const char *text, float value) {
    char line[1024];
    std::snprintf(line, sizeof line, "[%.256s]: %.700s (%3.3f)", __context, text, (double)value);
    Append(line);
}

void PH_Log(const char *text, const CVector &v) {
    char line[1024];
    std::snprintf(line, sizeof line, "[%.256s]: %.700s (%3.3f,%3.3f,%3.3f)", __context, text, (double)v.x, (double)v.y,
                  (double)v.z);
    Append(line);
}

void PH_Log(const char *text, const CQuaternion &q) {
    char line[1024];
    std::snprintf(line, sizeof line, "[%.256s]: %.700s (%3.3f,%3.3f,%3.3f,%3.3f)", __context, text, (double)q.s,
                  (double)q.x, (double)q.y, (double)q.z);
    Append(line);
}

int PH_WriteLog(const char *path) {
    FILE *f = std::fopen(path, "w");
    if (!f) return 0;
    for (std::string *s = Log_Physic.GetFirst(); s; s = Log_Physic.GetNext()) std::fprintf(f, "%s\n", s->c_str());
    std::fclose(f);
    return 1;
}
