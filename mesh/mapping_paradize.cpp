/*
 * Evens out the edge lengths of a mesh's texture layout, starting from a spherical mapping.
 * MappingParadize has the mesh mapped, lets init copy it, runs act on that copy and writes the
 * centred result back to the vertices, so init must follow the spherical mapping. Both passes work
 * in place: each edge sees what the edges before it have moved.
 */
#include "mesh/mapping_paradize.h"

#include "core/maths.h"
#include "mesh/object3d.h"


namespace {

float Distance(float au, float av, float bu, float bv) {
    CVector2 d;
    d.Init(au - bu, av - bv);
    return d.Norme();
}

}  // namespace

MP::~MP() {
    delete[] vertices;
    delete[] faces;
}

// Pointers and counts are reset first, so an early return leaves an empty copy on which act moves
// nothing and which the destructor can still delete.
void MP::init(CObject3D *obj) {
    delete[] vertices;
    delete[] faces;
    vertices = nullptr;
    faces = nullptr;
    nVertices = nFaces = 0;
    if (!obj || obj->nVertices <= 0 || !obj->Vertices) return;
    nVertices = obj->nVertices;
    vertices = new Vertex[nVertices];
    for (int i = 0; i < nVertices; i++) {
        const CVertex &v = obj->Vertices[i];
        vertices[i] = {v.Stok.x, v.Stok.y, v.Stok.z, v.Map.x, v.Map.y};
    }
    if (obj->nFaces <= 0 || !obj->Faces) return;
    faces = new Face[obj->nFaces];
    for (int i = 0; i < obj->nFaces; i++) {
        const CFace &f = obj->Faces[i];
        if (f.i0 < 0 || f.i1 < 0 || f.i2 < 0 || f.i0 >= nVertices || f.i1 >= nVertices || f.i2 >= nVertices) continue;
        faces[nFaces++] = {f.i0, f.i1, f.i2};
    }
}

void MP::act() {
    // The target is measured once, before anything moves, and stays fixed over the 16 iterations.
    L = 0.0f;
    for (int i = 0; i < nFaces; i++) {
        const int e[3][2] = {{faces[i].a, faces[i].b}, {faces[i].b, faces[i].c}, {faces[i].c, faces[i].a}};
        for (const auto &k : e) {
            const Vertex &a = vertices[k[0]], &b = vertices[k[1]];
            const float len = Distance(b.u, b.v, a.u, a.v);
            if (len > L) L = len;
        }
    }
    for (int it = 0; it < 16; it++) {
        linear(0.8f * L);
        for (int k = 0; k < 4; k++) iterrelax(L);
    }
}

void MP::linear(float x) {
    for (int i = 0; i < nFaces; i++) {
        const int e[3][2] = {{faces[i].a, faces[i].b}, {faces[i].b, faces[i].c}, {faces[i].c, faces[i].a}};
        for (const auto &k : e) {
            const Vertex a = vertices[k[0]], b = vertices[k[1]];
            const float len = Distance(a.u, a.v, b.u, b.v);
            if (!(len < x)) continue;
            // With L = 0.5, x is 0.4, and an edge of length 0.2 gives 0.2 x 0.0005 = 0.0001.
            const float o = (x - len) * 0.0005f;
            const float mu = a.u < b.u ? a.u : b.u, mv = a.v < b.v ? a.v : b.v;
            for (int j = 0; j < nVertices; j++) {
                if (!(vertices[j].u < mu)) vertices[j].u += o;
                if (!(vertices[j].v < mv)) vertices[j].v += o;
            }
        }
    }
}

void MP::iterrelax(float Lr) {
    for (int i = 0; i < nFaces; i++) {
        const int e[3][2] = {{faces[i].a, faces[i].b}, {faces[i].b, faces[i].c}, {faces[i].c, faces[i].a}};
        for (const auto &k : e) {
            Vertex &a = vertices[k[0]], &b = vertices[k[1]];
            const float len = Distance(a.u, a.v, b.u, b.v);
            // act passes an Lr of at least 0, so len is non-zero in the divisions below.
            if (!(len > Lr)) continue;
            const float nu = (a.u - b.u) / len, nv = (a.v - b.v) / len;
            const float mu = (a.u + b.u) * 0.5f, mv = (a.v + b.v) * 0.5f;
            // For a at 1 and b at 0 on the u axis with Lr = 0.5, the midpoint is 0.5 and a's goal
            // 0.75; a goes halfway, to 0.875, and b is set Lr behind it, at 0.375.
            const float au = (mu + a.u + nu * 0.5f * Lr) * 0.5f, av = (mv + a.v + nv * 0.5f * Lr) * 0.5f;
            a.u = au;
            a.v = av;
            b.u = au - nu * Lr;
            b.v = av - nv * Lr;
        }
    }
}

void MappingParadize(CObject3D *obj) {
    if (!obj) return;
    obj->SphericalMapping();
    MP mp;
    mp.init(obj);
    mp.act();
    if (mp.nVertices > 0) {
        float su = 0.0f, sv = 0.0f;
        for (int i = 0; i < mp.nVertices; i++) {
            su += mp.vertices[i].u;
            sv += mp.vertices[i].v;
        }
        const float k = 1.0f / (float)mp.nVertices;
        const float mu = su * k, mv = sv * k;
        for (int i = 0; i < mp.nVertices; i++) obj->Vertices[i].Map.Init(mp.vertices[i].u - mu, mp.vertices[i].v - mv);
    }
}
