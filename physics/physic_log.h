// A debugging text log of the physics: lines "[context]: text (values)"
// collected in memory and written to a file on demand. Nothing calls it in
// normal operation.
#pragma once

#include "core/clist.h"
#include "core/maths.h"

#include <string>

extern char __context[1024];
extern CList<std::string> Log_Physic;

void PH_SetContext(const char *text);
void PH_Log(const char *text);
void PH_Log(const char *text, int value);
void PH_Log(const char *text, float value);
void PH_Log(const char *text, const CVector &v);
void PH_Log(const char *text, const CQuaternion &q);
// Writes every line followed by "\n"; 0 when the file cannot be opened,
// 1 otherwise.
int PH_WriteLog(const char *path);
