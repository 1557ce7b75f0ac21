// Silhouettes of added objects: three flat vertical cards through the
// object's origin at 0, 120 and 240 degrees about y, each the outline of the
// object seen across the card, rasterised into 8 horizontal bands.
//
// Projected x values and band numbers are whole numbers; every conversion
// of a float to an integer goes through Whole, which never converts a NaN
// or an infinity (or a value outside the int range).
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "scene/wox.h"

#include <cmath>

namespace {

// Truncation toward zero; NaN gives 0 and values past the int range the
// nearest representable bound.
inline int Whole(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return 2147483520;
    if (v <= -2147483520.0f) return -2147483520;
    return (int)v;
}

// Records the edge a -> b (work x and band numbers in Placed.x, Placed.y)
// into the band tables. An edge whose ends share a band records nothing.
void RecordEdge(const CVertex &A, const CVertex &B, int *smallest, int *largest) {
    const float bandA = A.Placed.y, bandB = B.Placed.y;
    const float db = bandB - bandA;
    const int n = Whole(std::fabs(db));
    if (n == 0) return;
    const float s = 1.0f / (float)n;
    const float dx = B.Placed.x - A.Placed.x;
    for (int j = 0; j <= n; j++) {
        const int band = Whole(((float)j * db) * s + bandA);
        if (band < 0 || band > 7) continue;
        const int x = Whole(((float)j * dx) * s + A.Placed.x);
        if (x < smallest[band]) smallest[band] = x;
        if (x > largest[band]) largest[band] = x;
    }
}

void FreeCard(CObject3D *o) {
    if (!o) return;
    o->Free();
    delete o;
}

}  // namespace

void WOX::SilhouetteLine(CObject3D *obj, int a, int b, int *smallest, int *largest) {
    if (!obj || !smallest || !largest || a < 0 || b < 0 || a >= obj->nVertices || b >= obj->nVertices) return;
    RecordEdge(obj->Vertices[a], obj->Vertices[b], smallest, largest);
}

CObject3D *WOX::Create3DSilhouettePartial(CObject3D *obj, CMatrix m) {
    CMatrix mi;
    mi.Inverse4x4(m);
    int smallest[8], largest[8];
    for (int k = 0; k < 8; k++) {
        smallest[k] = 10000;
        largest[k] = -10000;
    }
    float xmin = 10000.0f, xmax = -10000.0f, ymin = 10000.0f, ymax = -10000.0f, h = -2500.0f;
    const int nv = obj ? obj->nVertices : 0;
    if (nv > 0) {
        for (int v = 0; v < nv; v++) {
            CVertex &V = obj->Vertices[v];
            const CVector p = V.Stok * m;
            V.Placed = p;
            if (p.x < xmin) xmin = p.x;
            if (p.x > xmax) xmax = p.x;
            if (p.y < ymin) ymin = p.y;
            if (p.y > ymax) ymax = p.y;
        }
        h = (ymax - ymin) * 0.125f;
        for (int v = 0; v < nv; v++) {
            CVertex &V = obj->Vertices[v];
            V.Placed.x = (float)Whole(V.Placed.x);
            // A zero band height puts every vertex in band 0, so that no
            // edge records anything.
            V.Placed.y = h > 0.0f ? (float)Whole((V.Placed.y - ymin) / h) : 0.0f;
        }
        for (int f = 0; f < obj->nFaces; f++) {
            const CFace &F = obj->Faces[f];
            if (F.i0 < 0 || F.i1 < 0 || F.i2 < 0 || F.i0 >= nv || F.i1 >= nv || F.i2 >= nv) continue;
            const CVertex &P = obj->Vertices[F.i0], &Q = obj->Vertices[F.i1], &R = obj->Vertices[F.i2];
            RecordEdge(P, Q, smallest, largest);
            RecordEdge(Q, R, smallest, largest);
            RecordEdge(R, P, smallest, largest);
        }
    }
    float rows[8][2];
    int r = 0;
    for (int k = 0; k < 8; k++)
        if (smallest[k] < largest[k]) {
            rows[r][0] = (float)smallest[k];
            rows[r][1] = (float)largest[k];
            r++;
        }
    CObject3D *card = new CObject3D;
    auto place = [&](int v, float x, float y) {
        card->Vertices[v].Stok = MakeVector(x, y, 0.0f) * mi;
        card->Vertices[v].Map.Init(0, 0);
    };
    if (r < 2) {
        card->Init(4, 2);
        place(0, xmin, ymin);
        place(1, xmax, ymin);
        place(2, xmin, ymax);
        place(3, xmax, ymax);
        card->Faces[0].Init(0, 1, 2);
        card->Faces[1].Init(2, 1, 3);
    } else {
        card->Init(2 * r, 2 * r - 2);
        for (int i = 0; i < r; i++) {
            place(2 * i, rows[i][0], ymin + (float)i * h);
            place(2 * i + 1, rows[i][1], ymin + (float)i * h);
        }
        for (int k = 0; k + 1 < r; k++) {
            card->Faces[2 * k].Init(2 * k, 2 * k + 1, 2 * k + 2);
            card->Faces[2 * k + 1].Init(2 * k + 2, 2 * k + 1, 2 * k + 3);
        }
    }
    card->SetFaces();
    card->SetRefTexture();
    card->CalculateNormals(-1);
    card->Env = 2;
    if (obj) {
        card->Coo = obj->Coo;
        card->Rot = obj->Rot;
    }
    card->nPlanes = 0;
    return card;
}

CObject3D *WOX::Create3DSilhouette(CObject3D *obj) {
    // The accumulator grows as cards are added: a silhouette holds at most
    // 48 vertices and 42 faces.
    if (!Generator) Generator = new CGenerator(64, 64);
    Generator->nVertices = Generator->nFaces = 0;
    static const float angles[3] = {0.0f, 120.0f, 240.0f};
    for (float a : angles) {
        CMatrix m;
        m.Id();
        if (a != 0.0f) m.RotationDegre(0.0f, a, 0.0f);
        CObject3D *card = Create3DSilhouettePartial(obj, m);
        Generator->Add(card);
        FreeCard(card);
    }
    CObject3D *result = Generator->pResObjet();
    if (result && obj) {
        result->Coo = obj->Coo;
        result->Rot = obj->Rot;
        result->Env = obj->Env;
    }
    if (result) result->nPlanes = 0;
    return result;
}
