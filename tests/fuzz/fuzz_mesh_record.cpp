// libFuzzer target: mesh records read from arbitrary bytes, and sleeping
// meshes woken from an arbitrary packed copy. The first byte picks the
// path: even reads the rest as a record, odd wakes it as a packed copy.
// A mesh that comes out whole is put to sleep, woken and stored again.
#include "core/datacontainer.h"
#include "mesh/object3d.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const bool packed = data[0] & 1;
    const char *bytes = (const char *)data + 1;
    const size_t n = size - 1;
    CObject3D mesh;
    if (packed) {
        if (n == 0) return 0;  // a packed copy always has its size
        mesh.Packed = (char *)malloc(n ? n : 1);
        memcpy(mesh.Packed, bytes, n);
        mesh.PackedSize = (int32_t)n;
        mesh.awake();
    } else {
        CDataReader reader;
        reader.get(bytes, (int)n);
        mesh.read(&reader);
    }
    if (mesh.nVertices > 0 || mesh.nFaces > 0) {
        mesh.SetF012();
        mesh.sleep();
        mesh.awake();
        CDataContainer out;
        mesh.store(&out);
    }
    mesh.Free();
    return 0;
}
