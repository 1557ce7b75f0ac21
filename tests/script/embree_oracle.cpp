// The Embree side of tests/script/embree_oracle.h: one scene of the given
// meshes, queried through a context filter that rejects the triangles the
// caller refuses (nearest hit) or records and rejects every one (all hits).
#include "tests/script/embree_oracle.h"

#ifdef ENGINE_HAVE_EMBREE
#include <embree3/rtcore.h>

struct EmbreeOracle::State {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
};

namespace {

// Lives on the caller's stack for one query. Nearest sets accept and All sets all, and the filter
// picks its mode by which pointer is not null.
struct Query {
    RTCIntersectContext context;  // first: the filter receives its address
    const std::function<bool(unsigned, unsigned)> *accept = nullptr;
    std::vector<EmbreeHit> *all = nullptr;
};

// Embree calls this for each candidate hit. The casts work because context is Query's first
// member. Index 0 is enough since both queries trace one ray with rtcIntersect1, so N is 1.
void Filter(const RTCFilterFunctionNArguments *args) {
    const Query *q = reinterpret_cast<const Query *>(args->context);
    const unsigned geom = RTCHitN_geomID(args->hit, args->N, 0);
    const unsigned prim = RTCHitN_primID(args->hit, args->N, 0);
    if (q->all) {
        EmbreeHit h;
        h.geom = geom;
        h.prim = prim;
        // During the filter call the ray's tfar holds the distance of this candidate.
        h.t = RTCRayN_tfar(args->ray, args->N, 0);
        h.u = RTCHitN_u(args->hit, args->N, 0);
        h.v = RTCHitN_v(args->hit, args->N, 0);
        q->all->push_back(h);
        // Refusing the recorded hit keeps the ray at its full length. An accepted one would
        // shorten it, and triangles farther away would be missed.
        args->valid[0] = 0;
        return;
    }
    if (q->accept && !(*q->accept)(geom, prim)) args->valid[0] = 0;
}

// The direction is not normalised, so t counts in lengths of d: with d = (0, 0, 2) from the
// origin, a triangle at z = 6 is hit at t = 3. The invalid geomID marks a miss until a hit is
// accepted.
RTCRayHit Ray(const float o[3], const float d[3], float tfar) {
    RTCRayHit r{};
    r.ray.org_x = o[0], r.ray.org_y = o[1], r.ray.org_z = o[2];
    r.ray.dir_x = d[0], r.ray.dir_y = d[1], r.ray.dir_z = d[2];
    r.ray.tnear = 0.0f;
    r.ray.tfar = tfar;
    r.ray.mask = 0xFFFFFFFFu;
    r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    return r;
}

}  // namespace

bool EmbreeAvailable() { return true; }

EmbreeOracle::EmbreeOracle(const std::vector<EmbreeMesh> &meshes) : state_(new State) {
    state_->device = rtcNewDevice("threads=1");
    state_->scene = rtcNewScene(state_->device);
    // Embree calls a filter set in the context only if the scene has the context filter flag.
    rtcSetSceneFlags(state_->scene, RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION | RTC_SCENE_FLAG_ROBUST);
    for (unsigned k = 0; k < meshes.size(); k++) {
        const EmbreeMesh &m = meshes[k];
        RTCGeometry g = rtcNewGeometry(state_->device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const size_t nv = m.vertices.size() / 3, nt = m.indices.size() / 3;
        float *v = (float *)rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                    3 * sizeof(float), nv ? nv : 1);
        unsigned *ix = (unsigned *)rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                           3 * sizeof(unsigned), nt ? nt : 1);
        for (size_t i = 0; i < m.vertices.size(); i++) v[i] = m.vertices[i];
        for (size_t i = 0; i < m.indices.size(); i++) ix[i] = m.indices[i];
        // A mesh without triangles gets one with all corners at the origin. Having no area it is
        // not hit, and the geometry stays valid under its number k.
        if (!nt) ix[0] = ix[1] = ix[2] = 0, v[0] = v[1] = v[2] = 0.0f;
        rtcCommitGeometry(g);
        // Attaching under k makes the geomID of a hit the index into meshes. The scene holds its
        // own reference, so ours is released next.
        rtcAttachGeometryByID(state_->scene, g, k);
        rtcReleaseGeometry(g);
    }
    // Builds the search structure. Queries need a committed scene.
    rtcCommitScene(state_->scene);
}

EmbreeOracle::~EmbreeOracle() {
    rtcReleaseScene(state_->scene);
    rtcReleaseDevice(state_->device);
}

// A refused triangle does not hide those behind it: with hits at t = 2 (refused) and t = 5
// (accepted), the result is t = 5. On a miss *hit is left unchanged.
bool EmbreeOracle::Nearest(const float origin[3], const float dir[3], float tfar,
                           const std::function<bool(unsigned, unsigned)> &accept, EmbreeHit *hit) const {
    Query q;
    rtcInitIntersectContext(&q.context);
    q.context.filter = Filter;
    q.accept = &accept;
    RTCRayHit r = Ray(origin, dir, tfar);
    rtcIntersect1(state_->scene, &q.context, &r);
    if (r.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
    hit->geom = r.hit.geomID;
    hit->prim = r.hit.primID;
    hit->t = r.ray.tfar;
    hit->u = r.hit.u;
    hit->v = r.hit.v;
    return true;
}

// The hits come in the order Embree visits them, not sorted by t.
std::vector<EmbreeHit> EmbreeOracle::All(const float origin[3], const float dir[3], float tfar) const {
    std::vector<EmbreeHit> hits;
    Query q;
    rtcInitIntersectContext(&q.context);
    q.context.filter = Filter;
    q.all = &hits;
    RTCRayHit r = Ray(origin, dir, tfar);
    rtcIntersect1(state_->scene, &q.context, &r);
    return hits;
}

#else

// Defined though empty, because unique_ptr needs the complete type to destroy it.
struct EmbreeOracle::State {};

bool EmbreeAvailable() { return false; }
EmbreeOracle::EmbreeOracle(const std::vector<EmbreeMesh> &) {}
EmbreeOracle::~EmbreeOracle() = default;
bool EmbreeOracle::Nearest(const float *, const float *, float, const std::function<bool(unsigned, unsigned)> &,
                           EmbreeHit *) const {
    return false;
}
std::vector<EmbreeHit> EmbreeOracle::All(const float *, const float *, float) const { return {}; }

#endif
