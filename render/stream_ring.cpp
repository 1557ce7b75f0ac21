// The stream ring: one persistently mapped buffer object, four chunks used
// in turn, a fence per chunk left.
#include "render/stream_ring.h"

#include "platform/platform.h"

#include <epoxy/gl.h>

#include <cstring>

bool StreamRingEnabled = true;

namespace {

struct Ring {
    GLuint name = 0;
    char *map = nullptr;
    unsigned serial = 0;     // the context the buffer belongs to
    bool unavailable = false;  // this context has no persistent mapping
    int chunk = 0;
    size_t at = 0;           // next free byte
    GLsync fences[STREAM_RING_CHUNKS] = {};
    uint64_t copied = 0;
    int entered = 0;
};

Ring ring;

const GLbitfield RING_MAP_FLAGS = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;

// Waits until the draws behind fence f have read what they took.
void WaitFor(GLsync f) {
    // A bounded wait per call, repeated: the fence is the work of a frame
    // or more ago, and only a lost context ends the wait otherwise.
    const GLuint64 slice = 100000000;  // 0.1 s
    for (;;) {
        GLenum r = glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, slice);
        if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED) break;
        if (r == GL_WAIT_FAILED) {
            glFinish();
            break;
        }
    }
    glDeleteSync(f);
}

bool Make() {
    if (ring.serial != PlatformContextSerial()) {
        // A new context: the old one took its buffer and fences with it.
        ring = Ring();
        ring.serial = PlatformContextSerial();
    }
    if (ring.name) return true;
    if (ring.unavailable || ring.serial == 0) return false;
    if (!(epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_buffer_storage"))) {
        ring.unavailable = true;
        return false;
    }
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    glGenBuffers(1, &ring.name);
    glBindBuffer(GL_ARRAY_BUFFER, ring.name);
    glBufferStorage(GL_ARRAY_BUFFER, (GLsizeiptr)STREAM_RING_BYTES, nullptr, RING_MAP_FLAGS);
    ring.map = (char *)glMapBufferRange(GL_ARRAY_BUFFER, 0, (GLsizeiptr)STREAM_RING_BYTES, RING_MAP_FLAGS);
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)bound);
    if (!ring.map) {
        glDeleteBuffers(1, &ring.name);
        ring.name = 0;
        ring.unavailable = true;
        return false;
    }
    return true;
}

}  // namespace

unsigned StreamRingBuffer() {
    if (!StreamRingEnabled || !Make()) return 0;
    return ring.name;
}

bool StreamRingReserve(size_t bytes) {
    if (!StreamRingEnabled || !Make() || bytes > STREAM_RING_CHUNK_BYTES) return false;
    size_t end = (size_t)(ring.chunk + 1) * STREAM_RING_CHUNK_BYTES;
    if (ring.at + bytes > end) {
        // Every draw that reads this chunk has been sent: fence them, and
        // take the next chunk once the draws that read it last are done.
        ring.fences[ring.chunk] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        ring.chunk = (ring.chunk + 1) % STREAM_RING_CHUNKS;
        ring.at = (size_t)ring.chunk * STREAM_RING_CHUNK_BYTES;
        ring.entered++;
        if (GLsync f = ring.fences[ring.chunk]) {
            ring.fences[ring.chunk] = nullptr;
            WaitFor(f);
        }
    }
    return true;
}

intptr_t StreamRingCopy(const void *data, size_t bytes) {
    if (!StreamRingReserve(bytes)) return -1;
    intptr_t offset = (intptr_t)ring.at;
    if (bytes) memcpy(ring.map + ring.at, data, bytes);
    ring.at += (bytes + STREAM_RING_ALIGN - 1) / STREAM_RING_ALIGN * STREAM_RING_ALIGN;
    ring.copied += bytes;
    return offset;
}

void StreamRingRelease() {
    // Without a window the context, and the buffer with it, is gone.
    if (ring.name && ring.serial == PlatformContextSerial() && PlatformWindowIsOpen()) {
        for (GLsync &f : ring.fences)
            if (f) glDeleteSync(f);
        glBindBuffer(GL_ARRAY_BUFFER, ring.name);
        glUnmapBuffer(GL_ARRAY_BUFFER);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &ring.name);
    }
    ring = Ring();
}

uint64_t StreamRingBytesCopied() { return ring.copied; }
int StreamRingChunksEntered() { return ring.entered; }
