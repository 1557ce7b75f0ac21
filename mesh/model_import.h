// Text model importers: DirectX text files (X_Load) and Wavefront OBJ files
// with their MTL material library (OBJ_Load). Both add meshes and
// materials to a BASIC3D model through ADD2BASIC3D and ADD2BASIC3DMATERIAL
// (mesh/basic3d.h), storing a file triangle (a, b, c) as (a, c, b).
//
// Both are bounded by their input: counts are checked against the text that
// is left and every index against its object. A DirectX file whose counts
// fail stops being read (what was added before stays); a face with an index
// outside its object is refused alone, in both readers. The result tells it.
#pragma once

#include "core/maths.h"

#include <string>
#include <vector>

class BASIC3D;

// The editor's notice that a model file is in a form that cannot be read
// (the binary DirectX form); the player shows nothing.
void POK_CANNOT_FORMAT();

// Log of the importers (the library path of an OBJ file): the renderer's
// log while renderer logging is on (set at start-up by InstallEngineHooks).
extern void (*ModelImportLog)(const char *text);

// Turns a to z into A to Z in place.
void rs_str_upcase(char *s);
// 16 numbers "%f,...,%f;;" as a matrix, row by row (identity when the word
// does not hold 16 numbers).
CMatrix GetTransform(const char *word);

// 1 when the whole file was read, 0 when it could not be opened, is not a
// DirectX text file (binary, or no "xof" first word), was refused, or a face
// was refused: a face with an index outside its mesh is left out with a
// notice to the importers' log, and the rest of the file is read.
int X_Load(const char *path, BASIC3D *model);

// Material library of the OBJ reader: one record per "newmtl".
struct MTLRecord {
    int index;
    char name[128];
    char map_Kd[128];
};
extern std::vector<MTLRecord> mtls;
extern int n_mtls;

// Reads the library into mtls; n_mtls the record count (0 when the file
// cannot be opened).
void MTL_Load(const char *path);
// Index in mtls of the first record of that name, or -1.
int getMTL(const char *name);
// Number of '/' in a word.
int nbslash(const char *word);
// 1 when every face was read, 0 when the file could not be opened or a face
// was refused (a corner not read, such as one of more than two slashes, an
// index outside its object, fewer than three corners); a refused face is
// left out with a notice "OBJ line N: face refused (why)" to the importers'
// log and, one line each, to messages, and the rest of the file is read.
// A face of more than four corners takes its first four.
int OBJ_Load(const char *path, BASIC3D *model, std::string *messages = nullptr);
