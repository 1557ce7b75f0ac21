// Visibility tests: whether an axis-aligned box (a world object's box, or a
// cube about an added object, a mesh or a point) can appear on the screen
// from the scene's camera, and the far test of shadow casters. They read the
// renderer's view matrix as it was loaded and its projection matrix, and
// change nothing.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

namespace {

bool StrictlyInside(const CVector &p, const float b[6]) {
    return b[0] < p.x && p.x < b[1] && b[2] < p.y && p.y < b[3] && b[4] < p.z && p.z < b[5];
}

// The box b (x min, x max, y min, y max, z min, z max) against the view:
// visible unless every corner is beyond far, every corner is behind the
// camera, or every corner lies beyond one edge of the screen (horizontal
// bound bx, vertical bound 1). A corner behind the camera takes the screen
// point (0, 0), so it is never outside an edge.
bool BoxVisible(WOX *w, const float b[6], float far, float bx) {
    if (StrictlyInside(w->CameraEye, b) || StrictlyInside(w->CameraTarget, b)) return true;
    C3DAPIBASE *api = Renderer(w);
    if (!api) return true;
    const float *v = MatrixElements(api->viewMatrix);
    const float *p = MatrixElements(api->projectionMatrix);
    int farCount = 0, behind = 0, left = 0, right = 0, below = 0, above = 0;
    for (int i = 0; i < 8; i++) {
        const float x = (0x66 >> i) & 1 ? b[1] : b[0];
        const float y = (0x33 >> i) & 1 ? b[3] : b[2];
        const float z = i < 4 ? b[5] : b[4];
        float vx = x * v[0] + y * v[4] + z * v[8] + v[12];
        float vy = x * v[1] + y * v[5] + z * v[9] + v[13];
        float vz = x * v[2] + y * v[6] + z * v[10] + v[14];
        const float vw = x * v[3] + y * v[7] + z * v[11] + v[15];
        vx /= vw, vy /= vw, vz /= vw;
        const float d = vz;
        if (d > far) farCount++;
        float sx = 0.0f, sy = 0.0f;
        if (d >= 0.0f) {
            const float px = vx * p[0] + vy * p[4] + d * p[8] + p[12];
            const float py = vx * p[1] + vy * p[5] + d * p[9] + p[13];
            const float pw = vx * p[3] + vy * p[7] + d * p[11] + p[15];
            sx = px / pw;
            sy = py / pw;
        } else {
            behind++;
        }
        if (sx < -bx) left++;
        if (sx > bx) right++;
        if (sy < -1.0f) below++;
        if (sy > 1.0f) above++;
    }
    if (farCount == 8 || behind == 8) return false;
    return left != 8 && right != 8 && below != 8 && above != 8;
}

void Cube(float b[6], const CVector &c, float r) {
    b[0] = c.x - r, b[1] = c.x + r;
    b[2] = c.y - r, b[3] = c.y + r;
    b[4] = c.z - r, b[5] = c.z + r;
}

// Width over height of the current projection, at least 1.
float WideBound(C3DAPIBASE *api) {
    if (!api) return 1.0f;
    int w = api->projectionSize[0], h = api->projectionSize[1];
    if (w <= 0 || h <= 0) w = api->windowWidth, h = api->windowHeight;
    if (w <= 0 || h <= 0) return 1.0f;
    const float r = (float)w / (float)h;
    return r > 1.0f ? r : 1.0f;
}

}  // namespace

bool WOX::OcclusionWO(int n, int) {
    if (n < 0 || n >= WOX_MAX_OBJECTS || !objects[n]) return false;
    return BoxVisible(this, objects[n]->Box, ZFar, 1.0f);
}

bool WOX::OcclusionADDED(int n, int) {
    if (n < 0 || n >= WOX_MAX_OBJECTS || !addedObjects[n]) return false;
    const CObject3D *o = addedObjects[n];
    const CVector place = o->MatrixMode == 512 ? o->World.getTranslation() : o->Coo;
    float b[6];
    Cube(b, place + o->OptimalRadius, o->OptimalRadiusValue);
    return BoxVisible(this, b, ZFar, WideBound(Renderer(this)));
}

bool WOX::OcclusionM(CObject3D *obj, int) {
    if (!obj) return false;
    float b[6];
    Cube(b, obj->World.getTranslation() + obj->OptimalRadius, obj->OptimalRadiusValue);
    return BoxVisible(this, b, ZFar, 1.0f);
}

bool WOX::Occlusion(const CVector &p, float r) {
    float b[6];
    Cube(b, p, r);
    return BoxVisible(this, b, ZFar, 1.0f);
}

bool WOX::OcclusionShd(const CVector &p, float r) {
    float b[6];
    Cube(b, p, r);
    return BoxVisible(this, b, ZFarShadows, 1.0f);
}

bool WOX::OcclusionShadows(const CVector &p, const CMatrix &m) {
    const float *e = MatrixElements(m);
    const float z = p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14];
    const float w = p.x * e[3] + p.y * e[7] + p.z * e[11] + e[15];
    const float d = z / w;
    return !(d > ZFarShadows);  // a quotient that is not a number passes
}
