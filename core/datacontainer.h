// CDataContainer: a growable little-endian byte container made of 4096-byte
// blocks, compressed as a whole into a compressed-data record. CDataReader:
// loads one compressed block (or raw bytes) and walks through it with typed
// little-endian reads.
//
// Compressed block, as every writer of a compressed container stores it:
//   u32 packed length L, u32 unpacked size N, L packed bytes (raw deflate of
//   the N bytes, no filter).
// Writers call compress() or compressFast(), then store getLZLength(),
// getLength() and the getLZLength() bytes of getLZData().
//
// The reader never reads outside its bytes: a typed read past the end
// returns zero (an empty string, a null copy) and sets `error`. Block sizes
// read from a file or memory image are checked against the bytes that are
// really there before anything is allocated; a damaged block leaves the
// reader empty or holding what could be decoded, with `error` set.
#pragma once

#include "core/clist.h"
#include "core/inflate_records.h"
#include "core/maths.h"

#include <cstdio>

// Memory cursor of the scene byte source: while set, CDataReader::getLZ(FILE*)
// takes its block from memory at this pointer and moves it past the block.
// MyFILEBufferEnd, when set, is the end of that memory image: blocks that
// would pass it are refused. Main thread only.
extern char* MyFILEBuffer;
extern char* MyFILEBufferEnd;

// One block of a container.
struct CBloc {
    enum { SIZE = 4096 };
    char* data = nullptr;  // SIZE bytes (malloc), owned by the container
    unsigned int length = 0;

    void store(const char* src, int n);
    // How many of n bytes still fit.
    int fit(int n) const { return length + (unsigned)n < SIZE ? n : (int)(SIZE - length); }
    unsigned int getLength() const { return length; }
    char* getData() const { return data; }
    void clean();
};

class CDataContainer {
public:
    CList<CBloc> blocks;
    Inflate* compressed;   // record of the last compression, or null
    char* flat;            // last contiguous copy of the bytes, or null
    unsigned char scratch[4];

    CDataContainer();
    ~CDataContainer();
    CDataContainer(const CDataContainer&) = delete;
    CDataContainer& operator=(const CDataContainer&) = delete;

    void storeChar(char c);
    void storeWord(short v);
    void storeWord(int v);
    void storeWord(unsigned int v);
    void storeWord(unsigned short v);
    void storeInt24(int v);
    void storeUInt24(unsigned int v);
    void storeInt(int v);
    void storeUInt(unsigned int v);
    void store(int v) { storeInt(v); }
    void storeFloat(float v);
    void store(float v) { storeFloat(v); }
    // The characters and the terminating NUL (a null string stores a NUL alone).
    void storeString(const char* s);
    void store(const char* s) { storeString(s); }
    void storeVector(float x, float y, float z);
    void storeVector(const CVector& v) { storeVector(v.x, v.y, v.z); }
    void store(float x, float y, float z) { storeVector(x, y, z); }
    void store(const CVector& v) { storeVector(v.x, v.y, v.z); }
    void storeMap(float x, float y);
    void storeMap(const CVector2& v) { storeMap(v.x, v.y); }
    void store(float x, float y) { storeMap(x, y); }
    void store(const CVector2& v) { storeMap(v.x, v.y); }
    void storeRGB(float r, float g, float b);
    void storeRGBA(float r, float g, float b, float a);
    void store(float r, float g, float b, float a) { storeRGBA(r, g, b, a); }
    void store(const void* src, int n) { storeData((const char*)src, n); }
    void storeData(const char* src, int n);

    // Copy the first 4, 3 or 2 bytes of p into the scratch bytes.
    unsigned char* bloc4(const unsigned char* p);
    unsigned char* bloc3(const unsigned char* p);
    unsigned char* bloc2(const unsigned char* p);

    unsigned int getLength();
    // A contiguous copy of all bytes, owned by the container: valid until the
    // next getData, compress, compressFast or clean.
    char* getData();
    void compress();
    void compressFast();
    // Packed byte count of the compressed record, 0xFFFFFFFF when none.
    unsigned int getLZLength() const;
    char* getLZData() const;
    void clean();

private:
    void append(const unsigned char* src, unsigned int n);
    void storeLE(unsigned int v, int bytes);
    void addBlock();
    void setCompressed(Inflate* record);
};

// A compressed block taken from the byte source as it stands, to be decoded
// later, maybe on another thread: the packed and unpacked lengths from its
// head and its packed bytes, inside the memory image (MyFILEBuffer) or read
// from the file into `owned` (malloc, followed by 16 zero bytes), which the
// taker frees.
struct PackedBlock {
    unsigned int packed = 0;
    unsigned int size = 0;
    const char* bytes = nullptr;
    char* owned = nullptr;
};

class CDataReader {
public:
    char* data;            // decoded bytes (malloc), or null
    unsigned int cursor;   // next byte to read
    int size;              // bytes in data
    bool error;            // a read went past the end, or a load failed

    CDataReader();
    ~CDataReader();
    CDataReader(const CDataReader&) = delete;
    CDataReader& operator=(const CDataReader&) = delete;

    // Copies n bytes; returns the reader's buffer.
    char* get(const char* src, int n);
    // Reads n bytes from the stream; 1 when all were read. A short read
    // leaves the bytes that were there and sets error.
    int get(FILE* file, int n);
    // Loads one compressed block from the stream, or from MyFILEBuffer when
    // it is set; true when the block was read and decoded whole.
    bool getLZ(FILE* file);
    // The two halves of getLZ(FILE*): takeLZ moves the source past one
    // block and says where its bytes are (false when the source cannot hold
    // it: too short, or more unpacked bytes than the packed ones can give);
    // getLZ(block, coder) decodes it on the given coder, touching no shared
    // state, and is true when the block was decoded whole.
    static bool takeLZ(FILE* file, PackedBlock* block);
    bool getLZ(const PackedBlock& block, LZCOMPRESS& coder);
    // Loads the compressed block at p; returns the bytes it occupies, L + 8.
    // The first form trusts p to hold the whole block; the second is told
    // how many bytes are there and returns at most that.
    unsigned int getLZ(const char* p);
    unsigned int getLZ(const char* p, unsigned int available);

    int getSize() const { return size; }
    char* getData() const { return data; }
    unsigned int remaining() const { return cursor < (unsigned)size ? (unsigned)size - cursor : 0; }
    void clean();
    bool eod() const { return cursor >= (unsigned int)size; }

    unsigned char readChar();
    unsigned short readWord();
    int readInt24();
    unsigned int readUInt24();
    int readInt();
    unsigned int readUInt();
    float readFloat();
    CVector readVector();
    CVector2 readMap();
    CRGBA readRGB();
    CRGBA readRGBA();
    CQuaternion readQuaternion();
    // Heap copies (malloc) that the caller frees. readString stops after the
    // first NUL, readString10 after the first LF (dropped; a CR before it
    // stays). Past the end they return what was there, NUL-terminated.
    char* readString();
    char* readString10();
    // A heap copy of n bytes, or null (and error) when fewer are left.
    char* readData(int n);
    // Copies n bytes into dst; bytes missing past the end are zeroed.
    void readData(void* dst, int n);

private:
    const unsigned char* take(unsigned int n);
    unsigned int readLE(unsigned int bytes);
    char* readUntil(char stop);
    void load(const char* packed, unsigned int L, unsigned int N, LZCOMPRESS& coder);
};
