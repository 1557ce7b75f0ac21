// The scene byte source: the scene loader reads either from its open file
// or, while the memory cursor MyFILEBuffer (core/datacontainer.h) is set,
// from a scene image in memory, advancing the cursor.
#pragma once

#include <cstdio>

// With the cursor set: copies size x count bytes from it and advances it,
// returning the byte count; when MyFILEBufferEnd is set, no byte past it is
// read (the result is then the bytes really copied). Without the cursor:
// what fread returns for the same arguments (the item count).
int Myfread(void *dst, int size, int count, FILE *file);
