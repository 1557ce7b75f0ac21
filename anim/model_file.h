// Byte helpers and the shared chunk reader of the model files
// (anim/model_file.cpp). The model record is mesh/basic3d.h.
#pragma once

#include <cstdio>

class CDataReader;

// Little-endian 32-bit and 16-bit values at a byte address.
unsigned int __c4(const unsigned char *p);
unsigned short __c2(const unsigned char *p);
// Reads one little-endian value of size 2, 1 or (any other size) 4 into
// buffer; 1 when all its bytes were there.
int fread__mac_pc(void *buffer, int size, int count, FILE *f);

// The chunk stream of the model file being read; BASIC3D_Mesh::Affect reads
// a node header from it. One caller at a time.
extern CDataReader BASIC3DREAD;
