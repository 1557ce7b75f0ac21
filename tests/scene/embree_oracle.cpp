/*
 * Builds a throwaway Embree scene from the triangles on each call and shoots one occlusion ray per
 * segment; without ENGINE_HAVE_EMBREE, stubs stand in.
 */
#include "embree_oracle.h"

#ifdef ENGINE_HAVE_EMBREE
#include <embree3/rtcore.h>

#include <cmath>

bool EmbreeOracleAvailable() { return true; }

std::vector<int> EmbreeOccluded(const std::vector<float> &tris, const std::vector<float> &segs) {
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = rtcNewScene(device);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const size_t n = tris.size() / 9;
    float *v = (float *)rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                3 * n);
    unsigned *ix = (unsigned *)rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                       3 * sizeof(unsigned), n);
    for (size_t i = 0; i < 9 * n; i++) v[i] = tris[i];
    // Corners are not shared between triangles, so the indices simply count up: triangle 2 uses
    // vertices 6, 7 and 8.
    for (size_t i = 0; i < 3 * n; i++) ix[i] = (unsigned)i;
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    // The scene holds its own reference once the geometry is attached, so only the local one is
    // dropped here.
    rtcReleaseGeometry(g);
    rtcCommitScene(scene);
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    std::vector<int> out;
    for (size_t s = 0; s + 5 < segs.size(); s += 6) {
        const float dx = segs[s + 3] - segs[s], dy = segs[s + 4] - segs[s + 1], dz = segs[s + 5] - segs[s + 2];
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        RTCRay r{};
        r.org_x = segs[s];
        r.org_y = segs[s + 1];
        r.org_z = segs[s + 2];
        r.dir_x = dx / len;
        r.dir_y = dy / len;
        r.dir_z = dz / len;
        r.tnear = 1e-4f;
        // The direction has unit length, so both limits are distances: a segment of length 10 is
        // tested from 0.0001 to about 9.999, leaving out surfaces its ends lie on.
        r.tfar = len * (1.0f - 1e-4f);
        r.mask = 0xFFFFFFFF;
        r.flags = 0;
        rtcOccluded1(scene, &ctx, &r);
        // Embree sets tfar to minus infinity on a hit and leaves it unchanged otherwise.
        out.push_back(r.tfar < 0.0f ? 1 : 0);
    }
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    return out;
}
#else
bool EmbreeOracleAvailable() { return false; }
// The result is empty whatever the number of segments, so callers must ask EmbreeOracleAvailable
// before indexing it.
std::vector<int> EmbreeOccluded(const std::vector<float> &, const std::vector<float> &) { return {}; }
#endif
