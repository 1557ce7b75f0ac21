// Transform state of the next draw (world, view and reflection matrices and
// their products), the light slots with the nearest-light queries and the CPU
// light sums, CPU projection of points and mouse picking. Nothing here talks
// to OpenGL: matrices and lights reach the GPU as effect parameters.
#include "render/3d_api_base.h"

#include <cmath>
#include <cstring>

// Copies the 16 elements in storage order without transposing, so the translation stays in
// elements 12 to 14, where ProjectStep reads it.
void LoadModelMatrixGL(CMatrix m, float *out) { memcpy(out, MatrixElements(m), 16 * sizeof(float)); }

// Points are row vectors, so m acts first and the reflection after it. The reflection is read at
// call time: changing reflectionMatrix later has no effect on worldMatrix until this runs again.
void C3DAPIBASE::LoadWorldMatrix(CMatrix m) {
    worldMatrix = m * reflectionMatrix;
    worldViewMatrix = worldMatrix * viewMatrixGL;
}

// Keeps two views: viewMatrix as given, used by Project and PickVecteur, and viewMatrixGL with its
// y and z outputs negated, used for worldViewMatrix. A point the first sends to (1, 2, 3) goes to
// (1, -2, -3) through the second.
void C3DAPIBASE::LoadViewMatrix(CMatrix v) {
    viewMatrixGL = v;
    float *e = MatrixElements(viewMatrixGL);
    for (int r = 0; r < 4; r++) {
        e[4 * r + 1] = -e[4 * r + 1];
        e[4 * r + 2] = -e[4 * r + 2];
    }
    viewMatrix = v;
    // Must follow the sign changes, which edit viewMatrixGL in place through e.
    worldViewMatrix = worldMatrix * viewMatrixGL;
}

// Point times matrix with the division by the product's w.
static CVector ProjectStep(const CVector &p, const CMatrix &M) {
    const float *m = MatrixElements(M);
    float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    float z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    CVector r;
    // A w of 0 leaves the point undivided; a negative w is divided by like any other, so nothing
    // is clipped here.
    if (w != 0.0f) r.Init(x / w, y / w, z / w);
    else r.Init(x, y, z);
    return r;
}

// worldMatrix already contains the reflection, so it needs no step of its own. Each step divides
// by its own w before the next one starts.
CVector C3DAPIBASE::Project(CVector p) {
    p = ProjectStep(p, worldMatrix);
    p = ProjectStep(p, viewMatrix);
    p = ProjectStep(p, projectionMatrix);
    return ProjectStep(p, screenMatrix);
}

CVector2 C3DAPIBASE::Project2D(CVector p) {
    CVector q = Project(p);
    CVector2 r;
    r.Init(q.x, q.y);
    return r;
}

// ---------------------------------------------------------------------------
// Light slots

static bool SlotOk(int n) { return n >= 0 && n < RENDER_MAX_LIGHTS; }

static void Set4(float *d, float r, float g, float b, float a) {
    d[0] = r;
    d[1] = g;
    d[2] = b;
    d[3] = a;
}

void C3DAPIBASE::SetAmbient(float r, float g, float b) {
    ambient[0] = r;
    ambient[1] = g;
    ambient[2] = b;
}

void C3DAPIBASE::SetLightPoint(int n, CVector p, float r, float g, float b, float attenuation,
                               float range) {
    SetLightPoint(n, p, r, g, b, 1.0f, 1.0f, 1.0f, attenuation, range);
}

// Redefining a slot leaves its enabled and shadow flags alone. The colour is stored three times:
// colour feeds the CPU sums, diffuse can be blanked by EnableLightSpecular, and savedDiffuse lets
// DisableLight restore it.
void C3DAPIBASE::SetLightPoint(int n, CVector p, float r, float g, float b, float sr, float sg,
                               float sb, float attenuation, float range) {
    if (!SlotOk(n)) return;
    CLightSlot &l = lights[n];
    lightUsed[n] = 1;
    l.position = p;
    l.colour.Init(r, g, b);
    Set4(l.diffuse, r, g, b, 1.0f);
    Set4(l.savedDiffuse, r, g, b, 1.0f);
    Set4(l.specular, sr, sg, sb, 1.0f);
    l.directional = 0;
    l.attenuation = attenuation;
    l.range = range;
}

void C3DAPIBASE::SetLightDirectionnal(int n, CVector d, float r, float g, float b) {
    if (!SlotOk(n)) return;
    CLightSlot &l = lights[n];
    lightUsed[n] = 1;
    d.Normalise();
    l.position = d;
    l.colour.Init(r, g, b);
    Set4(l.diffuse, r, g, b, 1.0f);
    Set4(l.savedDiffuse, r, g, b, 1.0f);
    Set4(l.specular, 1.0f, 1.0f, 1.0f, 1.0f);
    l.directional = 1;
    // Zero attenuation makes SlotLight use a falloff factor of 1.
    l.attenuation = 0.0f;
}

void C3DAPIBASE::EnableLight(int n) {
    if (SlotOk(n)) lights[n].enabled = 1;
}

// Restoring diffuse undoes EnableLightSpecular. EnableLight does not do this, so going from
// specular-only to full light needs this call, or a new light definition, first.
void C3DAPIBASE::DisableLight(int n) {
    if (!SlotOk(n)) return;
    memcpy(lights[n].diffuse, lights[n].savedDiffuse, sizeof(lights[n].diffuse));
    lights[n].enabled = 0;
}

// Only diffuse is zeroed; colour keeps its value, so the CPU sums in Light still count this slot
// in full.
void C3DAPIBASE::EnableLightSpecular(int n) {
    if (!SlotOk(n)) return;
    Set4(lights[n].diffuse, 0.0f, 0.0f, 0.0f, 0.0f);
    lights[n].enabled = 1;
}

void C3DAPIBASE::EnableShadowLight(int n) {
    if (SlotOk(n)) lights[n].shadow = 1;
}

void C3DAPIBASE::DisableShadowLight(int n) {
    if (SlotOk(n)) lights[n].shadow = 0;
}

// Returns the enabled slot nearest to p, leaving out skip, or -1 if none qualifies. A skip of -1
// matches no slot.
static int CloserLight(C3DAPIBASE *api, int skip, const CVector &p) {
    if (!api) return -1;
    float dist[64];
    int slot[64];
    int count = 0;
    for (int j = 0; j < 64; j++) {
        if (j == skip || api->lights[j].enabled != 1) continue;
        CVector d = api->lights[j].position - p;
        dist[count] = d.Norme();
        slot[count] = j;
        count++;
    }
    // Exchange sort that swaps only on a strictly greater earlier distance,
    // so equal distances keep slot order.
    for (int i = 0; i < count; i++)
        for (int k = i + 1; k < count; k++)
            if (dist[i] > dist[k]) {
                float t = dist[i];
                dist[i] = dist[k];
                dist[k] = t;
                int s = slot[i];
                slot[i] = slot[k];
                slot[k] = s;
            }
    // The pass with i = 0 already settles this entry. Distances 5, 2, 2 in slots 0, 1, 2 give slot
    // 1: it replaces slot 0, and slot 2 is not strictly closer.
    return count ? slot[0] : -1;
}

int GetCloserLight(C3DAPIBASE *api, CVector p) { return CloserLight(api, -1, p); }

// Meant to take the result of GetCloserLight as skip; if that was -1, no slot is enabled and this
// returns -1 too.
int GetSecondCloserLight(C3DAPIBASE *api, int skip, CVector p) { return CloserLight(api, skip, p); }

// Contribution of one slot at p with normal nrm; 0 for a light placed
// exactly at p, whose direction is undefined.
static void SlotLight(const CLightSlot &l, const CVector &p, const CVector &nrm, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    CVector D = l.position - p;
    float d = sqrtf(D.x * D.x + D.y * D.y + D.z * D.z);
    float nn = sqrtf(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z);
    if (d == 0.0f || nn == 0.0f) return;
    // Cosine of the angle between normal and light direction; dividing by both lengths means nrm
    // need not be unit length.
    float k = (D.x * nrm.x + D.y * nrm.y + D.z * nrm.z) / (d * nn);
    float f = 0.0f;
    if (!(d > l.range || k < 0.0f)) {
        // With d = 4 and attenuation 0.5, a is 2 and f is 0.5; a cosine of 0.5 then scales the
        // colour by 0.25. Below a = 1 the factor exceeds 1, and it is not clamped.
        float a = d * l.attenuation;
        // A light without attenuation (a directional slot) does not fall
        // off: 1 / 0 would reach the sum.
        f = a != 0.0f ? 1.0f / a : 1.0f;
    }
    f *= k;
    out[0] = l.colour.x * f;
    out[1] = l.colour.y * f;
    out[2] = l.colour.z * f;
}

// Starts from the ambient colour and adds enabled slots below nLights; the sums are not clamped.
void C3DAPIBASE::Light(CVector p, CVector nrm, float *r, float *g, float *b) {
    float s[3] = {ambient[0], ambient[1], ambient[2]};
    int n = nLights < RENDER_MAX_LIGHTS ? nLights : RENDER_MAX_LIGHTS;
    for (int i = 0; i < n; i++) {
        if (!lights[i].enabled) continue;
        float c[3];
        SlotLight(lights[i], p, nrm, c);
        s[0] += c[0];
        s[1] += c[1];
        s[2] += c[2];
    }
    *r = s[0];
    *g = s[1];
    *b = s[2];
}

// One slot's share alone: no ambient, and the enabled flag is not checked.
void C3DAPIBASE::Light(int i, CVector p, CVector nrm, float *r, float *g, float *b) {
    float c[3] = {0.0f, 0.0f, 0.0f};
    if (SlotOk(i)) SlotLight(lights[i], p, nrm, c);
    *r = c[0];
    *g = c[1];
    *b = c[2];
}

// ---------------------------------------------------------------------------
// Picking

CVector C3DAPIBASE::PickVecteur(float x, float y) { return PickVecteur(x, y, windowWidth, windowHeight); }

// Returns the world position of the pixel at view depth 1, not a direction: subtract the eye
// position to get a ray.
CVector C3DAPIBASE::PickVecteur(float x, float y, int w, int h) {
    CMatrix V;
    V.Id();
    V.Inverse4x4(viewMatrix);
    const float *v = MatrixElements(V);
    const float *e = MatrixElements(effectProjection);
    float e0 = e[0] != 0.0f ? e[0] : 1.0f;
    float e5 = e[5] != 0.0f ? e[5] : 1.0f;
    // Only a size of 0 is replaced (it would divide by zero).
    float fw = (float)(w != 0 ? w : 1), fh = (float)(h != 0 ? h : 1);
    // Undoes the viewport and the projection scale: x = 600 in a width of 800 gives 0.5 when e0 is
    // 1.
    float px = (2.0f * x / fw - 1.0f) / e0;
    float py = (2.0f * y / fh - 1.0f) / e5;
    CVector r;
    // Multiplies (px, py, 1) by the inverse view; adding elements 12 to 14 brings in the eye
    // position.
    r.Init(px * v[0] + py * v[4] + v[8] + v[12], px * v[1] + py * v[5] + v[9] + v[13],
           px * v[2] + py * v[6] + v[10] + v[14]);
    return r;
}
