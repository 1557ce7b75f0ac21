// Real-time probes: six cube faces rendered into a face surface, each drawn
// at once into the panorama surface through its part of a warp mesh. The
// warp mesh is made in code: every face's part of the panorama is cut into
// a grid whose vertices carry the panorama position and the place of the
// same direction in the face image, as the face's view shows it.
#include "frame/realtime_probe.h"

#include "frame/frame_draw.h"
#include "frame/render_scene.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "script/script_types.h"

#include <cmath>
#include <cstdlib>
#include <vector>

const SecondaryProbeFace SecondaryProbeFaces[6] = {
    {{0, 0, -1}, 0, 0},  // -z
    {{1, 0, 0}, 0, 0},   // +x
    {{0, 0, 1}, 0, 0},   // +z
    {{-1, 0, 0}, 0, 0},  // -x
    {{0, 1, 0}, 1, 1},   // +y
    {{0, -1, 0}, 0, 0},  // -y
};

CVertexBuffer *vb_rt_probe[6] = {};
CVertexBuffer *vb_shader_rt_probe = nullptr;

// Position: the panorama's unit square scaled to the target and centred on
// it; texture coordinates mirrored by "MAP" about "MAPBASE"; the face image
// drawn opaque.
const char *shader_hll_quadic_probe =
    "[VERTEXFORMAT]\n"
    "XYZ DIFFUSE TEX0\n"
    "[DEFINES]\n"
    "MATRIX PROJ;\n"
    "VECTOR SCALE;\n"
    "VECTOR MAP;\n"
    "VECTOR MAPBASE;\n"
    "VECTOR DECAL;\n"
    "TEXTURE Tex;\n"
    "[TECHNIQUE]\n"
    "[PASS0]\n"
    "[RENDER_STATE]\n"
    "TEXTURE[0] Tex\n"
    "TEXTURECOORDINATE[0] TEXCOO0\n"
    "[POSITION]\n"
    "p.xyz = iPos.xyz * SCALE.xyz + DECAL.xyz;\n"
    "p.w = 1.0;\n"
    "oPos = p *4 PROJ;\n"
    "[DIFFUSE]\n"
    "oDiffuse = iDiffuse;\n"
    "[MAPPING0]\n"
    "oTexture0.xy = MAPBASE.xy + iTexture0.xy * MAP.xy;\n"
    "oTexture0.z = 0.0;\n"
    "oTexture0.w = 1.0;\n"
    "[SHADER]\n"
    "c = sample(0, Tex0);\n"
    "Out.xyz = c.xyz;\n"
    "Out.w = 1.0;\n"
    "[END]\n";

namespace {

const double kWarpPi = 3.14159265358979323846;

// Grid of every face part: cells across a quarter of the panorama's width
// and cells from a side face's bottom to its top (and from a cap's edge to
// its pole).
const int kWarpQuarterCells = 16;
const int kWarpRowCells = 16;

// Longitude of panorama x: -z at x 0.5, +x at 0.75, -x at 0.25, +z at both
// ends; latitude of y: +y at the top (1), -y at the bottom (0).
CVector WarpPanoramaDirection(double x, double y) {
    const double th = 2.0 * kWarpPi * (x - 0.5), ph = kWarpPi * (y - 0.5);
    return MakeVector((float)(cos(ph) * sin(th)), (float)sin(ph), (float)(-cos(ph) * cos(th)));
}

// Latitude fraction of the edge between the side faces and the top cap at
// panorama x: the cube edge where |y| equals the side face's depth.
double WarpCapEdge(double x) {
    // Side-face centres lie at x = 0, 0.25, 0.5, 0.75 and 1: a is the
    // longitude from the nearest one.
    const double q = x * 4.0;
    const double a = (q - floor(q + 0.5)) * (kWarpPi / 2.0);
    return 0.5 + atan(cos(a)) / kWarpPi;
}

// Where direction d lands in the image of the view along face direction f,
// as the probe's face render shows it, in the coordinates the warp buffer
// stores (mirrored faces are mirrored back by the draw).
void WarpFaceCoordinates(const SecondaryProbeFace &f, CVector d, float *u, float *v) {
    CMatrix m;
    m.Id();
    m.View(MakeVector(0, 0, 0), f.direction, 0.0f);
    const float *e = MatrixElements(m);
    const float x = d.x * e[0] + d.y * e[4] + d.z * e[8];
    const float y = d.x * e[1] + d.y * e[5] + d.z * e[9];
    const float z = d.x * e[2] + d.y * e[6] + d.z * e[10];
    const float sx = x / z, sy = y / z;
    *u = f.mirrorX ? (1.0f - sx) * 0.5f : (1.0f + sx) * 0.5f;
    *v = f.mirrorY ? (1.0f - sy) * 0.5f : (1.0f + sy) * 0.5f;
}

struct WarpBuild {
    std::vector<float> verts;
    std::vector<int> faces;

    void Vertex(int face, double x, double y) {
        const CVector d = WarpPanoramaDirection(x, y);
        float u, v;
        WarpFaceCoordinates(SecondaryProbeFaces[face], d, &u, &v);
        verts.push_back((float)x);
        verts.push_back((float)y);
        verts.push_back(u);
        verts.push_back(v);
    }
    // A grid over panorama x from x0 to x1 (cells across), each column
    // running from lo(x) to hi(x) in rows cells; two triangles a cell,
    // wound alike for every face.
    template <class Lo, class Hi>
    void Grid(int face, double x0, double x1, int cells, int rows, Lo lo, Hi hi) {
        for (int i = 0; i < cells; i++) {
            const double xa = x0 + (x1 - x0) * i / cells, xb = x0 + (x1 - x0) * (i + 1) / cells;
            for (int j = 0; j < rows; j++) {
                const double ta = (double)j / rows, tb = (double)(j + 1) / rows;
                const double ya0 = lo(xa) + (hi(xa) - lo(xa)) * ta, ya1 = lo(xa) + (hi(xa) - lo(xa)) * tb;
                const double yb0 = lo(xb) + (hi(xb) - lo(xb)) * ta, yb1 = lo(xb) + (hi(xb) - lo(xb)) * tb;
                Triangle(face, xa, ya0, xb, yb0, xb, yb1);
                Triangle(face, xa, ya0, xb, yb1, xa, ya1);
            }
        }
    }
    void Triangle(int face, double xa, double ya, double xb, double yb, double xc, double yc) {
        const int first = (int)(verts.size() / 4);
        Vertex(face, xa, ya);
        Vertex(face, xb, yb);
        Vertex(face, xc, yc);
        faces.push_back(first);
        faces.push_back(first + 1);
        faces.push_back(first + 2);
        faces.push_back(face);
    }
};

WarpMesh BuildWarpMesh() {
    static WarpBuild b;
    const auto top = [](double x) { return WarpCapEdge(x); };
    const auto bottom = [](double x) { return 1.0 - WarpCapEdge(x); };
    const auto pole = [](double) { return 1.0; };
    const auto south = [](double) { return 0.0; };
    const int q = kWarpQuarterCells, half = kWarpQuarterCells / 2, rows = kWarpRowCells;
    // Side faces: the quarter of the width about each face's centre; face 2
    // (+z) is split at the seam.
    b.Grid(0, 0.375, 0.625, q, rows, bottom, top);
    b.Grid(1, 0.625, 0.875, q, rows, bottom, top);
    b.Grid(2, 0.875, 1.0, half, rows, bottom, top);
    b.Grid(2, 0.0, 0.125, half, rows, bottom, top);
    b.Grid(3, 0.125, 0.375, q, rows, bottom, top);
    // Caps: the whole width, from the side faces' edge to the pole.
    b.Grid(4, 0.0, 1.0, 4 * q, rows, top, pole);
    b.Grid(5, 0.0, 1.0, 4 * q, rows, south, bottom);
    return WarpMesh{b.verts.data(), (int)(b.verts.size() / 4), b.faces.data(), (int)(b.faces.size() / 4)};
}

}  // namespace

const WarpMesh &ProbeWarpMesh() {
    static const WarpMesh mesh = BuildWarpMesh();
    return mesh;
}

CVertexBuffer *ProbeFace(int face) {
    const WarpMesh &m = ProbeWarpMesh();
    std::vector<int> renumber((size_t)m.nVerts, -1);
    std::vector<int> used;
    int triangles = 0;
    for (int t = 0; t < m.nFaces; t++) {
        if (m.faces[4 * t + 3] != face) continue;
        triangles++;
        for (int k = 0; k < 3; k++) {
            const int i = m.faces[4 * t + k];
            if (renumber[i] < 0) {
                renumber[i] = (int)used.size();
                used.push_back(i);
            }
        }
    }
    CVertexBuffer *vb = new CVertexBuffer;
    vb->flags = 0x200087;
    vb->SetAPI(&Render);
    vb->Init((int)used.size(), triangles * 3);
    vb->LockVertices();
    for (size_t n = 0; n < used.size(); n++) {
        const float *p = m.verts + 4 * used[n];
        vb->SetVertex((int)n, p[0], p[1], 0.9f);
        vb->SetTexCoo((int)n, p[2], 1.0f - p[3]);
        vb->SetColor((int)n, 1, 1, 1, 1);
    }
    vb->UnlockVertices();
    vb->LockIndices();
    int k = 0;
    for (int t = 0; t < m.nFaces; t++) {
        if (m.faces[4 * t + 3] != face) continue;
        vb->SetIndices(k++, renumber[m.faces[4 * t]], renumber[m.faces[4 * t + 1]], renumber[m.faces[4 * t + 2]]);
    }
    vb->UnlockIndices();
    return vb;
}

void InitRealtimeProbe() {
    if (vb_shader_rt_probe) return;
    for (int f = 0; f < 6; f++) {
        FreeVB(vb_rt_probe[f]);
        vb_rt_probe[f] = ProbeFace(f);
    }
    CVertexBuffer *e = new CVertexBuffer;
    e->SetAPI(&Render);
    e->BasicEffect();
    char *err = e->SetVertexProgram((char *)shader_hll_quadic_probe);
    if (err) {
        // The translator has logged the report; the faces draw nothing.
        free(err);
        FreeVB(e);
        return;
    }
    vb_shader_rt_probe = e;
}

void DrawRealtimeProbeFace(int face, int width, int height, int mirrorX, int mirrorY) {
    InitRealtimeProbe();
    CVertexBuffer *e = vb_shader_rt_probe;
    if (!e || face < 0 || face > 5 || !vb_rt_probe[face]) return;
    C3DAPI &r = Render;
    const float *vp = MatrixElements(r.screenMatrix);
    e->setTexture("Tex", r.stageTexture[0]);
    e->setVector("SCALE", MakeVector((float)width, (float)height, 1.0f));
    e->setVector("DECAL", MakeVector(-vp[12], -vp[13], 0.0f));
    e->setVector("MAP", MakeVector(mirrorX ? -1.0f : 1.0f, mirrorY ? -1.0f : 1.0f, 0.0f));
    e->setVector("MAPBASE", MakeVector(mirrorX ? 1.0f : 0.0f, mirrorY ? 1.0f : 0.0f, 0.0f));
    e->setMatrix("PROJ", r.quadProjection);
    r.SetEffect(e);
    r.SetParams(RS_DEPTH, DEPTH_OFF);
    r.SetParams(RS_BLEND, BLEND_OFF);
    r.SetParams(RS_CULL, CULL_OFF);
    r.SetParams(RS_CULL, CULL_FRONT_CW);
    r.SetVertexBuffer(vb_rt_probe[face]);
    r.DrawVertexBuffer();
    r.SetParams(RS_DEPTH, DEPTH_ON);
    r.SetEffect(nullptr);
}

int DrawSecondaryProbe(int surfto, int surf, CVector pos, Fonction *fn) {
    const int64_t kt = (int64_t)surfto - RENDER_TARGET_SURFACE0, k = (int64_t)surf - RENDER_TARGET_SURFACE0;
    if (kt < 0 || kt >= RENDER_MAX_SURFACES || k < 0 || k >= RENDER_MAX_SURFACES) return 0;
    C3DAPI &r = Render;
    const int W = r.surfaceWidth[k], H = r.surfaceHeight[k];
    if (W <= 0 || H <= 0 || r.surfaceWidth[kt] <= 0 || r.surfaceHeight[kt] <= 0) return 0;
    const CMatrix view = r.viewMatrix;
    const int J = r.states.getState("J");
    const float focal = r.focal, roll = ROLL, scale = r.renderScale;
    const CVector camera = Camera, target = Target;

    r.SetParams(RS_TARGET, surfto);
    r.SetParams(RS_SURFACES, SURFACES_SQUARE_ASPECT);
    r.SetParams(RS_DEPTH, DEPTH_ON);
    r.SetParams(RS_BLEND, BLEND_OFF);
    r.ClearVideoAndZBuffer();
    Camera = pos;
    r.renderScale = 1.0f;
    for (int f = 0; f < 6; f++) {
        const SecondaryProbeFace &face = SecondaryProbeFaces[f];
        r.SetParams(RS_TARGET, surf);
        r.SetParams(RS_SURFACES, SURFACES_SQUARE_ASPECT);
        r.SetViewport(0, 0, W, H);
        r.SetParams(RS_DEPTH, DEPTH_ON);
        r.SetParams(RS_BLEND, BLEND_OFF);
        r.ClearVideoAndZBuffer();
        r.SetViewport(0, 0, W, H);
        r.focal = (float)(H / 2);
        r.windowWidth = W;
        r.windowHeight = H;
        r.SetProjection(W, H);
        Camera = pos;
        Target = pos + face.direction;
        Scene.SetCamera(Camera, Target);
        ROLL = 0.0f;
        MVIEW.Id();
        MVIEW.View(Camera, Target - Camera, 0.0f);
        r.LoadViewMatrix(MVIEW);
        if (fn) fn->intExecute(nullptr, nullptr);
        else RenderScene(true);
        r.Flush();
        r.SetParams(RS_TARGET, surfto);
        r.SetParams(RS_SURFACES, SURFACES_SQUARE_ASPECT);
        r.SetTexture(-1 - k);
        DrawRealtimeProbeFace(f, r.surfaceWidth[kt], r.surfaceHeight[kt], face.mirrorX, face.mirrorY);
    }
    r.renderScale = scale;
    ROLL = roll;
    r.focal = focal;
    Camera = camera;
    Target = target;
    if (Scene.API) Scene.BackToDrawingSurface(J);
    else r.SetParams(RS_TARGET, J);
    r.LoadViewMatrix(view);
    return 0;
}
