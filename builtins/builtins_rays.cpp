// Ray queries and texel probes: the nearest shown added object, the world
// object holding a point, segment tests against one object or a whole table
// (the hit record each mesh keeps), distances along a segment, dropping an
// object onto a world object, and the texture coordinates and texel under
// the last hit. Also the helpers and records the other query built-ins
// share (builtins/builtins_rays.h).
//
// Segment tests go through CObject3D::IntersectObjet with the segment start
// as the reference point: the first face in storage order crossed farther
// than 0 from the start wins, not the nearest one. They use the world
// positions as last calculated.
#include "builtins/builtins_rays.h"

#include "mesh/object3d.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <cmath>
#include <cstring>

CVector2 TexCoord = {0.0f, 0.0f};
int32_t TexR = 0, TexG = 0, TexB = 0, TexA = 0;
CVector script_vpointI = {0.0f, 0.0f, 0.0f}, script_vnormalI = {0.0f, 0.0f, 0.0f};
CVector script_vresultI = {0.0f, 0.0f, 0.0f};
int32_t script_vfaceI = -1, script_vworldI = -1, script_vaddedI = -1;

// ---------------------------------------------------------------------------
// Shared helpers.


CObject3D *QueryWorld(int n) {
    const WOX *s = SceneInUse();
    if (n < 0 || n >= s->nbObjects || n >= WOX_MAX_OBJECTS) return nullptr;
    return s->objects[n];
}

CObject3D *QueryAdded(int n) {
    const WOX *s = SceneInUse();
    if (n < 0 || n >= s->nbAddedObjects || n >= WOX_MAX_OBJECTS) return nullptr;
    return s->addedObjects[n];
}

float QueryDistance(const CVector &a, const CVector &b) {
    return RefinedLength(a - b);
}

void QueryCopyName(Variable &dst, const CObject3D *o) {
    char name[sizeof o->Name];
    memcpy(name, o->Name, sizeof name);
    name[sizeof name - 1] = 0;
    SetArgText(dst, name);
}

bool QueryNameIs(const CObject3D *o, const char *text) {
    if (!o || !text) return false;
    return strncmp(o->Name, text, sizeof o->Name) == 0;
}

namespace {

int WorldCount() {
    const int n = SceneInUse()->nbObjects;
    return n < 0 ? 0 : (n > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : n);
}

int AddedCount() {
    const int n = SceneInUse()->nbAddedObjects;
    return n < 0 ? 0 : (n > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : n);
}

CVector Point(const Variable *p, int k) { return MakeVector(p[k].float_value, p[k + 1].float_value, p[k + 2].float_value); }

// The segment a to b against o; true on a qualifying hit (HitPoint set).
bool Segment(CObject3D *o, const CVector &a, const CVector &b) {
    return o && o->IntersectObjet(a, b, a);
}

// p strictly inside box b (x min, x max, y min, y max, z min, z max).
bool InBox(const float *b, const CVector &p) {
    return b[0] < p.x && p.x < b[1] && b[2] < p.y && p.y < b[3] && b[4] < p.z && p.z < b[5];
}

// Segment from p along d against every object of one table; the last
// object hit in index order wins.
int TableIntersection(bool added, Variable *params) {
    CVector p, d;
    if (!ArgVector(params[0], &p) || !ArgVector(params[1], &d)) return -1;
    const CVector e = p + d;
    int result = -1;
    CVector hit{};
    const int count = added ? AddedCount() : WorldCount();
    for (int i = 0; i < count; i++) {
        CObject3D *o = added ? QueryAdded(i) : QueryWorld(i);
        if (!Segment(o, p, e)) continue;
        result = i;
        hit = o->HitPoint;
    }
    if (result >= 0) SetArgVector(params[2], hit);
    return result;
}

int OneIntersection(CObject3D *o, Variable *params) {
    CVector p, d;
    if (!o || !ArgVector(params[1], &p) || !ArgVector(params[2], &d)) return 0;
    if (!Segment(o, p, p + d)) return 0;
    SetArgVector(params[3], o->HitPoint);
    return 1;
}

// Drops `moved` onto world object wo: a vertical segment of half length
// dist through its position; its lowest point (largest rest y) then rests
// on the hit.
int PlaceOn(CObject3D *floor, CObject3D *moved, float dist) {
    if (!floor || !moved) return 0;
    const CVector c = moved->Coo;
    if (!Segment(floor, MakeVector(c.x, c.y - dist, c.z), MakeVector(c.x, c.y + dist, c.z))) return 0;
    float lowest = -100000.0f;
    for (int i = 0; i < moved->nVertices; i++)
        if (moved->Vertices[i].Stok.y > lowest) lowest = moved->Vertices[i].Stok.y;
    moved->Coo.y = floor->HitPoint.y - lowest;
    return 1;
}

// Texel index of coordinate c on a side of n texels: trunc(c n) mod n for
// c above 0, else n - 1 - (trunc(-c n) mod n); so c = 0 reads the last
// texel and coordinates outside 0 to 1 wrap. A coordinate that is not a
// number reads texel 0.
int Wrap(float c, int n) {
    const double x = std::trunc((double)c * (double)n);
    if (!std::isfinite(x)) return 0;
    const int i = c > 0.0f ? (int)std::fmod(x, (double)n) : n - 1 - (int)std::fmod(-x, (double)n);
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

// Texture coordinates and texel under o's last hit. A face is refused when
// the determinant of its three world positions is below SMALLF. That
// determinant is the face's doubled area times the distance of its plane
// from the origin, so a face whose plane passes through the origin (a floor
// at height 0) would be refused whatever its size: such a face is refused
// only when its doubled area is below SMALLF too, and the weights come from
// the face's edge vectors, which any placement of the plane allows (where
// the positions' system can be solved, its weights over their sum are
// these).
int MappingProbe(CObject3D *o) {
    if (!o || !o->Faces || !o->Vertices || o->HitFace < 0 || o->HitFace >= o->nFaces) return 0;
    const CFace &f = o->Faces[o->HitFace];
    const int idx[3] = {f.i0, f.i1, f.i2};
    for (int k : idx)
        if (k < 0 || k >= o->nVertices) return 0;
    const CVertex &A = o->Vertices[idx[0]], &B = o->Vertices[idx[1]], &C = o->Vertices[idx[2]];
    const float det = A.Calc | (B.Calc ^ C.Calc);
    const CVector n = (B.Calc - A.Calc) ^ (C.Calc - A.Calc);
    if (f_abs(det) < SMALLF && RefinedLength(n) < SMALLF) return 0;
    double k[3];
    if (!TriangleWeights(o->HitPoint, A.Calc, B.Calc, C.Calc, k)) return 0;
    const double a = k[0], b = k[1], c = k[2];
    TexCoord.x = (float)(a * A.Map.x + b * B.Map.x + c * C.Map.x);
    TexCoord.y = (float)(a * A.Map.y + b * B.Map.y + c * C.Map.y);
    const int t = f.nT;
    WOX *ts = ActualTextureScene ? ActualTextureScene : SceneInUse();
    if (t < 0 || t >= QUERY_TEXTURE_COUNT || !ts->textures[t].used) return 1;
    const TextureSlot &slot = ts->textures[t];
    if (slot.width <= 0 || slot.height <= 0 || !slot.pixels) {
        TexR = TexG = TexB = TexA = 0;
        return 1;
    }
    const int x = Wrap(TexCoord.x, slot.width), y = Wrap(TexCoord.y, slot.height);
    const uint8_t *px = slot.pixels + 4 * ((size_t)y * (size_t)slot.width + (size_t)x);
    TexR = px[0];
    TexG = px[1];
    TexB = px[2];
    TexA = px[3];
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Nearest object and containing object.

int script_added_closer0(Variable *params) {
    const CVector p = Point(params, 0);
    const WOX *s = SceneInUse();
    float best = 100000.0f;
    int result = -1;
    for (int i = 0; i < AddedCount(); i++) {
        const CObject3D *o = QueryAdded(i);
        if (!o || s->AddedVisible[i] != 1) continue;
        const float d = QueryDistance(o->Coo, p);
        if (d < best) {
            best = d;
            result = i;
        }
    }
    return result;
}

// Plain and empty objects first, then exterior ones, then exterior ones by
// their x-z extent alone; the highest number of the first pass that finds
// one.
int script_inside_with_wo(Variable *params) {
    const CVector p = Point(params, 0);
    int result = -1;
    for (int i = 0; i < WorldCount(); i++) {
        const CObject3D *o = QueryWorld(i);
        if (o && o->Env != 2 && InBox(o->Box, p)) result = i;
    }
    if (result >= 0) return result;
    for (int i = 0; i < WorldCount(); i++) {
        const CObject3D *o = QueryWorld(i);
        if (o && o->Env == 2 && InBox(o->Box, p)) result = i;
    }
    if (result >= 0) return result;
    for (int i = 0; i < WorldCount(); i++) {
        const CObject3D *o = QueryWorld(i);
        if (o && o->Env == 2 && o->Box[0] < p.x && p.x < o->Box[1] && o->Box[4] < p.z && p.z < o->Box[5])
            result = i;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Segment tests.

int script_distance_to_wo2(Variable *params) {
    CObject3D *o = QueryWorld(params[0].int_value);
    const CVector a = Point(params, 1);
    if (!Segment(o, a, a + Point(params, 4))) return -1;
    return o->Faces[o->HitFace].nT;
}

float script_distance_to_wo(Variable *params) {
    CObject3D *o = QueryWorld(params[0].int_value);
    const CVector a = Point(params, 1);
    if (!Segment(o, a, a + Point(params, 4))) return -1.0f;
    return QueryDistance(o->HitPoint, a);
}

int script_intersection(Variable *params) { return TableIntersection(false, params); }

int script_intersection_add(Variable *params) { return TableIntersection(true, params); }

int script_intersectionWO(Variable *params) { return OneIntersection(QueryWorld(params[0].int_value), params); }

int script_intersectionWOADD(Variable *params) { return OneIntersection(QueryAdded(params[0].int_value), params); }

// ---------------------------------------------------------------------------
// Hit records of world and added objects. An object number outside the
// table leaves the vector alone and reads 0.

int script_get_intersection_vector(Variable *params) {
    if (const CObject3D *o = QueryWorld(params[0].int_value)) SetArgVector(params[1], o->HitPoint);
    return 0;
}

int script_get_intersection_normal_vector(Variable *params) {
    if (const CObject3D *o = QueryWorld(params[0].int_value)) SetArgVector(params[1], o->HitNormal);
    return 0;
}

float script_get_intersection_x(Variable *params) {
    const CObject3D *o = QueryWorld(params[0].int_value);
    return o ? o->HitPoint.x : 0.0f;
}

float script_get_intersection_y(Variable *params) {
    const CObject3D *o = QueryWorld(params[0].int_value);
    return o ? o->HitPoint.y : 0.0f;
}

float script_get_intersection_z(Variable *params) {
    const CObject3D *o = QueryWorld(params[0].int_value);
    return o ? o->HitPoint.z : 0.0f;
}

int script_get_intersection_vector_added(Variable *params) {
    if (const CObject3D *o = QueryAdded(params[0].int_value)) SetArgVector(params[1], o->HitPoint);
    return 0;
}

int script_get_intersection_vector_normal_added(Variable *params) {
    if (const CObject3D *o = QueryAdded(params[0].int_value)) SetArgVector(params[1], o->HitNormal);
    return 0;
}

float script_get_intersection_x_added(Variable *params) {
    const CObject3D *o = QueryAdded(params[0].int_value);
    return o ? o->HitPoint.x : 0.0f;
}

float script_get_intersection_y_added(Variable *params) {
    const CObject3D *o = QueryAdded(params[0].int_value);
    return o ? o->HitPoint.y : 0.0f;
}

float script_get_intersection_z_added(Variable *params) {
    const CObject3D *o = QueryAdded(params[0].int_value);
    return o ? o->HitPoint.z : 0.0f;
}

// ---------------------------------------------------------------------------
// Dropping objects.

int script_place_object_on_wo(Variable *params) {
    return PlaceOn(QueryWorld(params[0].int_value), QueryWorld(params[1].int_value), params[2].float_value);
}

int script_place_added_on_wo(Variable *params) {
    return PlaceOn(QueryWorld(params[0].int_value), QueryAdded(params[1].int_value), params[2].float_value);
}

// ---------------------------------------------------------------------------
// Texel probe.

int script_get_mapping_infos(Variable *params) { return MappingProbe(QueryWorld(params[0].int_value)); }

int script_get_mapping_infos_added(Variable *params) { return MappingProbe(QueryAdded(params[0].int_value)); }

int script_get_mi_coord(Variable *params) {
    SetArgVector(params[0], MakeVector(TexCoord.x, TexCoord.y, 0.0f));
    return 0;
}

int script_get_mi_color(Variable *params) {
    const float k = 0.003921569f;
    SetArgVector(params[0], MakeVector((float)TexR * k, (float)TexG * k, (float)TexB * k));
    return 0;
}

float script_get_mi_alpha(Variable *params) {
    (void)params;
    return (float)TexA * 0.003921569f;
}

int script_get_mi_r(Variable *params) {
    (void)params;
    return TexR;
}

int script_get_mi_g(Variable *params) {
    (void)params;
    return TexG;
}

int script_get_mi_b(Variable *params) {
    (void)params;
    return TexB;
}

int script_get_mi_a(Variable *params) {
    (void)params;
    return TexA;
}
