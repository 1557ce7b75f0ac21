// Pieces of native code owned by statements while a function is compiled.
#pragma once

#include "script/codegen_compile.h"

namespace codegen {

// Allocates a piece holding code[0..len) and the closing 0xC3; false when it
// would pass the size limit or cannot be allocated.
bool SetPiece(NativeCode **piece, int16_t *size, const uchar *code, int len);
// A value piece: the statement keeps its handler, which reads the value the
// piece leaves for it. Breaks the run of native statements.
void SetValuePiece(Fonction *f, int index, OperationScaned *st, uchar *code, int len);
// A whole statement in native code: appended to the current run's piece when
// the statement follows the run's last one, otherwise a new run.
void PlaceComplete(Fonction *f, int index, OperationScaned *st, const uchar *code, int len);
// Notes that the assignment's value takes the memory form.
void MarkMemoryForm(Fonction *f, int index);
// Keeps the statement's kind and jump index before they are changed.
void Remember(Fonction *f, int index);

}  // namespace codegen
