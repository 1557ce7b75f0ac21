// Reader of keyword description files: keywords opening brace-delimited
// groups and sub-groups of "key = value" lines, driven by a table supplied by
// the caller that says which keywords exist, what each value is and where it
// is stored.
#pragma once

#include <cstdint>

#include "core/text_file.h"
struct Program;

enum {
    ELS_END = 0,
    ELS_GROUP = 1,
    ELS_STRING = 2,
    ELS_INT = 3,
    ELS_END_GROUP = 6,
    ELS_SUBGROUP = 7,
    ELS_END_SUBGROUP = 8,
    ELS_RECT = 9,
    ELS_FLOAT4 = 10,
    ELS_MAPPING4 = 11,
    ELS_INT_LIST = 12,
    ELS_PROGRAM = 13,
};

// A mapping record: four floats, then a rectangle x0, y0, x1, y1 and the flag
// that a rectangle value sets.
struct ElsMapping {
    float v[4];
    float x0, y0, x1, y1;
    int32_t flag;
};

// One element of a keyword table; the table ends with an ELS_END element.
// Each element uses only the destination of its type. Inside a sub-group the
// destinations are arrays indexed by slot ("BODY:2" fills slot 2).
struct els {
    uint8_t type;
    const char *keyword;
    char **string_dest;
    int32_t *int_dest;
    ElsMapping *mapping_dest;
    float *float_dest;
    // Sub-group elements: how many slots their destinations hold (0 counts as
    // one). A slot named in the file outside this range stores nothing.
    int32_t slots;
};

extern int32_t REMAPPAGEX, REMAPPAGEY;
extern float SIZE_TEXTURE;
// Ints reserved per slot for integer lists inside sub-groups.
extern int32_t LONGUEUR_DE_LISTE_MAX;
// Scratch of string values.
extern char sname[512];
// The program that a program keyword hands the rest of the file to; nothing
// is read for it when null.
extern Program *ActualProgram;
// Reads a program from the file at its current line (Program::
// ReadProgramFromFile, set at start-up by InstallEngineHooks), so the
// keyword reader needs nothing of the script library. Nothing is read while
// it is null.
extern bool (*KeywordProgramReader)(Program *program, VirtualTextFile *file);

// String values are malloc'd copies that the caller frees. A key given twice
// in one read keeps its last value (the reader frees its first copy); what
// the caller had put in a destination is replaced, never freed.
void ReadScript(els *table, const char *path);
void ReadGroup(VirtualTextFile *file, els *table, int group, char *unused);
void ReadSousGroup(VirtualTextFile *file, els *table, int subgroup, char *unused, int slot);
