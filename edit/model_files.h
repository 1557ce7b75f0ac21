// Files of the model import and bank commands: where a model named by a
// command line is opened, the state of the import in progress, the bank
// files "%s/bank%d.tmp" of the four bank objects, and the removal of
// faceless objects after the procedural tools.
#pragma once

#include <cstddef>

struct CObject3D;

enum { EDIT_BANK_NAME_SIZE = 512 };

// Import switches (reset by IMPORT3D OPEN): merge the fetched meshes into
// one object at CLOSE; put the objects into the added table.
extern int import3d_mergeall;
extern int import3d_added;
// Bank load: the slot (0 to 3), whether CLOSE puts the lowest y at 0, and
// the model file name.
extern int load_bank_number;
extern int load_bank_top;
extern char load_bank_name[EDIT_BANK_NAME_SIZE];

// What the look-up of a model name found.
enum EditModelLookup {
    EDIT_MODEL_FOUND,
    EDIT_MODEL_MISSING,  // a name inside the scene's folder with no file
    EDIT_MODEL_REFUSED,  // empty, absolute, with a ".." part, or leading out
};

// The file of a model name given by a command, relative to the scene's
// folder (str_directory_wox): the name as given when it is there, else the
// entry of each folder level whose name matches ignoring case. Names from
// a scene are outside input: one that is empty, absolute, has a ".." part
// or leads out of the folder through a link is refused.
EditModelLookup EditModelFind(const char *name, char *out, size_t size);
// True when EditModelFind found the file.
bool EditModelFile(const char *name, char *out, size_t size);

// Whether an IMPORT3D or LOADBANK is open (between OPEN and CLOSE).
bool EditImportOpen();
// Drops an open import (the model and its accumulator) and sets the import
// and bank-load settings back to their start values.
void EditImportReset();

// The bank file of bank object `bank` (0 to 3) in the executable folder.
// SaveBank: nothing for another number or an empty slot. LoadBank: a new
// mesh, null when the file is missing or refused.
void SaveBank(int bank);
CObject3D *LoadBank(int bank);

// Removes the world objects, then the added objects, that have no faces.
void CleanAll();
