// The stream ring: vertex and index arrays that a draw takes from client
// memory, copied into one buffer object that stays mapped for the whole run.
// Drawn from there, the driver copies nothing on the calling thread, and a
// driver that runs its commands on a thread of its own (Mesa's command
// thread) need not wait for them: a draw from client memory makes it stop
// and run the queued commands on the caller's thread, since the arrays may
// change as soon as the call returns.
//
// The ring is cut into four chunks, used in turn; leaving a chunk puts a
// fence after the draws that read it, and entering a chunk again waits for
// its fence, so that nothing still to be drawn is overwritten. Main thread
// only, like every OpenGL call.
#pragma once

#include <cstddef>
#include <cstdint>

const size_t STREAM_RING_BYTES = 32u << 20;
const int STREAM_RING_CHUNKS = 4;
const size_t STREAM_RING_CHUNK_BYTES = STREAM_RING_BYTES / STREAM_RING_CHUNKS;
// Every copy starts on this boundary (the largest element is a 16-byte
// vector of four floats; a cache line keeps copies from sharing one).
const size_t STREAM_RING_ALIGN = 64;

// Off: every draw reads client memory, as the driver takes it (tests and
// benchmarks compare the two).
extern bool StreamRingEnabled;

// The ring's buffer name on the current context, made at first use; 0 when
// it is switched off or the context has no persistently mapped buffers.
unsigned StreamRingBuffer();
// Makes sure the current chunk has `bytes` bytes free (moving to the next
// chunk when it has not), so that the copies of one draw share a chunk;
// false when the ring cannot take that much.
bool StreamRingReserve(size_t bytes);
// Copies `bytes` bytes into the ring and returns their offset in the
// buffer, or -1 when the ring cannot take them (off, unavailable, or larger
// than a chunk): the caller then draws from client memory.
intptr_t StreamRingCopy(const void *data, size_t bytes);
// Forgets the ring, deleting its buffer while the context that made it is
// still the current one.
void StreamRingRelease();
// Bytes copied and chunks entered since the ring was made (tests).
uint64_t StreamRingBytesCopied();
int StreamRingChunksEntered();
