// Object bank files: one mesh in a headerless little-endian file, so that
// the editor's bank objects can outlive the program. In order: int32 vertex
// count V, face count F, morph key count K, volume kind, flags word,
// environment mapping (1 set), stored word, key-name text length T; T text
// bytes; V x (x, y, z, u, v) floats; K x V x (x, y, z) key positions;
// F x eight int32 (a, b, c, texture, second texture, reflection byte, tag,
// selection mark). Names, placement, normals and lightmap data are not kept.
//
// Files come from outside: the reader checks every count against the bytes
// that are there and every face index against V before it builds anything,
// and refuses (null) a file that fails a check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CObject3D;

enum {
    BANK_FILE_HEADER = 32,       // the eight int32 before the text
    BANK_FILE_MAX_TEXT = 1 << 20,  // longest key-name text accepted
};

// The bytes of a bank file of mesh o.
std::vector<uint8_t> WriteBankBytes(CObject3D *o);
// A new mesh read from bank-file bytes (face pointers and normals of the
// mesh and of its keys computed, name empty, placement zero), or null when
// the bytes are not a whole, sound bank file.
CObject3D *ReadBankBytes(const uint8_t *data, size_t size);

// The same through a file ("wb" / "rb"). SaveBankFile: false when o is
// null or the file cannot be written. LoadBankFile: null when the file
// cannot be opened or is refused.
bool SaveBankFile(CObject3D *o, const char *path);
CObject3D *LoadBankFile(const char *path);
