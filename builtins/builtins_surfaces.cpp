/*
 * Builds meshes for scripts and files them as added objects of the scene in use. They come from a
 * script function sampled through the shared CSS builder, from an image held in a script string
 * variable, or from the grid and torus generators. The creating built-ins check for room in the
 * table before building, then hand the mesh to AppendAddedObject. The modifying ones build the new
 * mesh first and only then let ReplaceAddedObject release the old one, so a failed build leaves
 * the scene as it was. The bounds built-ins build nothing: they only write limits into CSS.
 */
#include "builtins/builtins_surfaces.h"

#include "mesh/object3d.h"
#include "procedural/surfaces_script.h"
#include "scene/scene_release.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_selection.h"
#include "script/script_types.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Marching2D writes both before it checks its arguments, so even a call that returns null changes
// the size Point works with. While they are 0, Point returns 0 for every coordinate.
int W_MARCHING = 0, H_MARCHING = 0;

// The count doubles as the index of the first free entry, and it is range-checked before the table
// is read. On -1 the caller still owns o; on success the table does.
int AppendAddedObject(WOX *w, CObject3D *o) {
    const int n = w->nbAddedObjects;
    if (!o || n < 0 || n >= WOX_MAX_OBJECTS) return -1;
    if (w->addedObjects[n]) {
        // A mesh left past the used entries would be lost otherwise.
        w->SRCleanWOAdded(n);
        FreeMesh(w->addedObjects[n]);
    }
    o->Modified = 1;
    w->addedObjects[n] = o;
    w->nbAddedObjects = n + 1;
    return n;
}

// Neither n nor o is checked here: callers must pass a valid index and a non-null mesh, since the
// old one is already freed when o is first touched. The scene's own resources for the entry go
// before the mesh they were made from. The count stays the same, so indexes held by scripts keep
// their meaning.
void ReplaceAddedObject(WOX *w, int n, CObject3D *o) {
    w->SRCleanWOAdded(n);
    FreeMesh(w->addedObjects[n]);
    o->Modified = 1;
    w->addedObjects[n] = o;
}

// --- Script-function surfaces ----------------------------------------------

namespace {

// Steps 1 to 3 of both surface built-ins: the function, the step and the
// level, then the extraction into CSS.mesh. False (CSS untouched) when the
// running script has no such function or a surface is being built already
// (a potential function that asks for a surface).
bool SurfaceFromScript(float div, float sl, const char *name) {
    Fonction *running = function_in_execution;
    if (CSS.running || !running || !running->function_table || !name) return false;
    // The lookup gives an index, not a pointer, so it is held to the table's range before it is
    // used; an unknown name ends here.
    const int k = running->QuelleFonction(name);
    if (k < 0 || k >= SCRIPT_MAX_FUNCTIONS) return false;
    Fonction *fn = running->function_table[k];
    // Only a function of the script itself, not a built-in's entry.
    if (!fn || fn->host_kind != 0) return false;
    CSS.functionIndex = k;
    CSS.function = fn;
    // The floor keeps the step positive: div 0.05 gives 0.35, while 0.01 gives 0.07 and is raised
    // to 0.1. Zero, negative and not-a-number values also end at 0.1.
    const float step = 7.0f * div;
    CSS.step = step > 0.1f ? step : 0.1f;
    CSS.level = sl;
    CSS.precision = 1e-6f;
    CSS.Init();
    CSS.Calculate();
    return true;
}

// The reversed copy of CSS's result; CSS's mesh is freed.
CObject3D *TakeSurface() {
    // The copy has to be taken before Free. A null copy is passed on, so callers must test for it.
    CObject3D *o = CSS.mesh.Duplicate2();
    CSS.Free();
    if (o) o->InverseOrientation();
    return o;
}

}  // namespace

// p holds the step factor, the level and the function's name. Testing for room first spares a full
// table the cost of an extraction.
int script_new_nurbs(Variable *p) {
    WOX *w = SceneInUse();
    if (w->nbAddedObjects < 0 || w->nbAddedObjects >= WOX_MAX_OBJECTS) return -1;
    if (!SurfaceFromScript(p[0].float_value, p[1].float_value, p[2].string_value)) return -1;
    CObject3D *o = TakeSurface();
    const int n = AppendAddedObject(w, o);
    // A refused mesh still belongs to this function. When the copy itself was null, n is -1 too
    // and there is nothing to free.
    if (n < 0 && o) FreeMesh(o);
    return n;
}

// p[0] is the added object to rebuild; p[1] to p[3] are what script_new_nurbs takes as p[0] to
// p[2].
int script_modify_nurbs(Variable *p) {
    WOX *w = SceneInUse();
    const int add = p[0].int_value;
    if (add < 0 || add >= w->nbAddedObjects || add >= WOX_MAX_OBJECTS) return -1;
    if (!SurfaceFromScript(p[1].float_value, p[2].float_value, p[3].string_value)) return -1;
    CObject3D *o = TakeSurface();
    if (!o) return -1;
    ReplaceAddedObject(w, add, o);
    // With scene buffers already built, the entry gets new ones at once; otherwise the Modified
    // mark is all that is left behind.
    if (w->BuffersReady) w->CreateVertexBufferAdded(add);
    return add;
}

// Each axis is limited on its own: (-20, -3, 5) is stored as (-16, -3, 5).
int script_borneinf(Variable *p) {
    float v[3] = {p[0].float_value, p[1].float_value, p[2].float_value};
    // Not-a-number is taken as too low as well.
    for (float &c : v)
        if (!(c >= -16.0f)) c = -16.0f;
    CSS.min.Init(v[0], v[1], v[2]);
    return 0;
}

// Mirror of script_borneinf for the upper corner: (20, 3, -5) is stored as (16, 3, -5). The
// negated test sends not-a-number to 16.
int script_bornesup(Variable *p) {
    float v[3] = {p[0].float_value, p[1].float_value, p[2].float_value};
    for (float &c : v)
        if (!(c <= 16.0f)) c = 16.0f;
    CSS.max.Init(v[0], v[1], v[2]);
    return 0;
}

// --- Relief meshes from images ---------------------------------------------

namespace {
// tex_smooth reads this with a row stride of 3 but six columns, so neighbouring rows share three
// entries. The highest index is 3 * 5 + 5 = 20, which is why 21 entries are enough; a larger
// window needs a larger table.
const int SmoothWeights[21] = {0, 1, 1, 2, 1, 1, 0, 1, 2, 3, 5, 3, 2, 1, 1, 3, 5, 6, 5, 3, 1};

// The cast matters where char is signed: a byte of 200 would otherwise come out as -56. The index
// is computed in size_t so that large images do not overflow int.
inline unsigned char Byte(const char *data, int w, int x, int y) {
    return (unsigned char)data[4 * ((size_t)y * (size_t)w + (size_t)x)];
}

// A triangle over 0 to 1: 0 at both ends, 1 at 0.5, and 0.5 at both 0.25 and 0.75.
float Tent(float f) { return f < 0.5f ? 2.0f * f : (0.5f - f) * 2.0f + 1.0f; }
}  // namespace

// src and dst must be different buffers, because later pixels still read neighbours whose results
// are already written.
void tex_smooth(const char *src, char *dst, int w, int h) {
    const unsigned char *s = (const unsigned char *)src;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int sum = 0, weight = 0;
            for (int r = 0; r < 6; r++) {
                // The window runs from three before the pixel to two after it. On row 0 the
                // entries r = 0 to 2 fall outside and only rows 0 to 2 of the map count.
                const int yy = y + r - 3;
                if (yy < 0 || yy >= h) continue;
                for (int c = 0; c < 6; c++) {
                    const int xx = x + c - 3;
                    if (xx < 0 || xx >= w) continue;
                    const int k = SmoothWeights[3 * r + c];
                    sum += k * s[(size_t)yy * (size_t)w + (size_t)xx];
                    weight += k;
                }
            }
            // Dividing by the weight actually gathered, not by a fixed total, keeps the borders
            // from darkening.
            dst[(size_t)y * (size_t)w + (size_t)x] = (char)(weight > 0 ? sum / weight : 0);
        }
}

// The scan starts one past the pixel, so a valid start never returns 0, which is left to mean null
// data or a start outside the image. In a row of 9 9 9 4, starting at x = 0 gives 3.
float Point(const char *data, int x, int y, int horizontal, int) {
    const int w = W_MARCHING, h = H_MARCHING;
    if (!data || x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
    const unsigned char v = Byte(data, w, x, y);
    if (horizontal) {
        int c = x + 1;
        while (c < w && Byte(data, w, c, y) == v) c++;
        return (float)c;
    }
    int r = y + 1;
    while (r < h && Byte(data, w, x, r) == v) r++;
    return (float)r;
}

// Works in stages: a lattice of vertices every grid pixels, triangles for the filled part of each
// cell, scaling to 8 units, a height per vertex from the profile, then normals and centring.
// Positions stay in pixels until the scaling loop.
CObject3D *Marching2D(const char *data, int w, int h, int grid, int nt, int xy) {
    W_MARCHING = w;
    H_MARCHING = h;
    if (!data || w <= 0 || h <= 0 || grid <= 0) return nullptr;
    // The division drops the remainder: w = 100 with grid = 16 gives 6 columns, at pixels 0 to 80,
    // and the strip beyond adds no geometry. Fewer than two samples on an axis leave no cell to
    // trace.
    const int n = w / grid, b = h / grid;
    if (n < 2 || b < 2) return nullptr;
    const size_t pixels = (size_t)w * (size_t)h;

    // The working map: 255 minus the first byte, so filled pixels hold 0.
    std::vector<unsigned char> map(pixels);
    size_t bright = 0;
    for (size_t i = 0; i < pixels; i++) {
        const unsigned char c = (unsigned char)data[4 * i];
        map[i] = (unsigned char)(255 - c);
        if (c > 128) bright++;
    }
    // The brighter the image, the larger the reduced map: half the pixels bright gives d = 0.125,
    // so a width of 512 becomes 64, and a wholly bright image gives 256. The floor is one
    // sixteenth, here 32.
    const float ratio = (float)bright / (float)pixels;
    const float d = ratio * ratio * 0.5f;
    int W2 = (int)(d * (float)w), H2 = (int)(d * (float)h);
    if (W2 < w / 16) W2 = w / 16;
    if (H2 < h / 16) H2 = h / 16;
    // Images under 16 pixels keep one column or row.
    if (W2 < 1) W2 = 1;
    if (H2 < 1) H2 = 1;
    std::vector<char> reduced((size_t)W2 * (size_t)H2), smoothed((size_t)W2 * (size_t)H2);
    // Nearest-pixel reduction of the original bytes, not of the inverted map, so bright pixels end
    // up high in profile 7. The products are formed in 64 bits; with w = 512 and W2 = 64 the last
    // column reads pixel 504.
    for (int r = 0; r < H2; r++)
        for (int i = 0; i < W2; i++)
            reduced[(size_t)r * W2 + i] =
                (char)Byte(data, w, (int)((int64_t)w * i / W2), (int)((int64_t)h * r / H2));
    tex_smooth(reduced.data(), smoothed.data(), W2, H2);

    CObject3D work;
    // Upper bounds for the tables: a cell adds at most two vertices to the lattice and at most
    // three faces, so the lambdas below can append without checking. A new case that emits more
    // must stay within these.
    const int64_t maxV = 4 * (int64_t)n * b, maxF = 16 * (int64_t)(n - 1) * (b - 1);
    // The working mesh takes about 3 KB per cell, hundreds of times the
    // image's own bytes: past 2^26 entries it no longer fits in memory (the
    // zeroed tables would have the process killed), and past 2^31 its
    // counts would overflow.
    if (maxV > (1 << 26) || maxF > (1 << 26)) return nullptr;
    work.Init((int)maxV, (int)maxF);
    int nv = 0, nf = 0;
    // Lattice vertices fill indexes 0 to n * b - 1 row by row, which lets the cell loop compute
    // its corner indexes. Crossing vertices must come after them.
    for (int k = 0; k < b; k++)
        for (int j = 0; j < n; j++) {
            CVertex &v = work.Vertices[j + k * n];
            v = CVertex{};
            v.Stok.Init((float)(grid * j), 0.0f, (float)(grid * k));
            v.Diffuse.Init(1, 1, 1, 1);
        }
    nv = n * b;
    auto value = [&](int x, int y) { return map[(size_t)y * (size_t)w + (size_t)x]; };
    // Each cell appends its own crossings, so two cells with a common edge hold separate vertices
    // at the same spot.
    auto vertex = [&](float x, float z) {
        CVertex &v = work.Vertices[nv];
        v = CVertex{};
        v.Stok.Init(x, 0.0f, z);
        v.Diffuse.Init(1, 1, 1, 1);
        return nv++;
    };
    auto tri = [&](int a, int c, int e) {
        CFace &f = work.Faces[nf++];
        f = CFace{};
        f.Init(a, c, e);
        f.f01 = f.f12 = f.f20 = -2;
    };
    for (int j = 0; j + 1 < n; j++)
        for (int k = 0; k + 1 < b; k++) {
            const int x0 = grid * j, x1 = grid * (j + 1), y0 = grid * k, y1 = grid * (k + 1);
            // L and P are the top left and top right corners, K and O the bottom left and bottom
            // right; tl, tr, bl and br are their map values.
            const int L = j + k * n, P = (j + 1) + k * n, K = j + (k + 1) * n, O = (j + 1) + (k + 1) * n;
            const unsigned char tl = value(x0, y0), tr = value(x1, y0), br = value(x1, y1), bl = value(x0, y1);
            // Four filled corners make the whole cell solid, without looking at the pixels between
            // them. A cell with four equal values other than 0 matches no case below and emits
            // nothing.
            if (tl == 0 && tr == 0 && br == 0 && bl == 0) {
                tri(L, P, K);
                tri(P, O, K);
                continue;
            }
            // An edge counts as crossed when its two corner values differ at all. The cases then
            // test one corner for 0 and take the opposite side as the filled one, which presumes a
            // two-level image.
            const bool top = tl != tr, bottom = bl != br, left = tl != bl, right = tr != br;
            // Crossings, walking from a corner along an edge to the first
            // pixel whose value differs (at the latest the far corner).
            auto topX = [&]() {
                // For a cell from 0 to 16 whose value first changes at pixel 6, the result is 6;
                // the range is x0 + 1 to x1.
                int c = x0 + 1;
                while (c < x1 && value(c, y0) == tl) c++;
                return (float)c;
            };
            auto bottomX = [&]() {
                int c = x0 + 1;
                while (c < x1 && value(c, y1) == bl) c++;
                return (float)c;
            };
            auto leftY = [&]() {
                int r = y0 + 1;
                while (r < y1 && value(x0, r) == tl) r++;
                return (float)r;
            };
            auto rightY = [&]() {
                int r = y0 + 1;
                while (r < y1 && value(x1, r) == tr) r++;
                return (float)r;
            };
            // One case per cell, the first in this order whose two edges
            // differ; a cell whose four edges differ (diagonal corners) thus
            // takes the left-right split.
            if (left && right) {
                // The filled part is the band above the cut A to B when the top left corner is
                // filled, else the band below it.
                const int A = vertex((float)x0, leftY()), B = vertex((float)x1, rightY());
                if (tl == 0) tri(L, P, B), tri(L, B, A);
                else tri(A, B, O), tri(A, O, K);
            } else if (top && bottom) {
                const int A = vertex(topX(), (float)y0), B = vertex(bottomX(), (float)y1);
                if (tl == 0) tri(L, A, B), tri(L, B, K);
                else tri(B, A, P), tri(B, P, O);
            } else if (top && left) {
                // One corner stands apart from the other three. If it is the filled one it gives a
                // single triangle; otherwise the remaining five-sided area takes three. The next
                // three cases do the same for the other corners.
                const int A = vertex(topX(), (float)y0), B = vertex((float)x0, leftY());
                if (tl == 0) tri(L, A, B);
                else tri(K, P, O), tri(B, A, K), tri(A, P, K);
            } else if (top && right) {
                const int A = vertex(topX(), (float)y0), B = vertex((float)x1, rightY());
                if (tr == 0) tri(P, B, A);
                else tri(L, O, K), tri(L, A, B), tri(L, B, O);
            } else if (right && bottom) {
                const int A = vertex(bottomX(), (float)y1), B = vertex((float)x1, rightY());
                if (br == 0) tri(O, A, B);
                else tri(L, P, K), tri(B, A, P), tri(P, A, K);
            } else if (bottom && left) {
                const int A = vertex(bottomX(), (float)y1), B = vertex((float)x0, leftY());
                if (bl == 0) tri(K, B, A);
                else tri(L, P, O), tri(L, A, B), tri(L, O, A);
            }
        }
    // The lattice always supplies vertices, so a blank image is caught by the face count.
    if (nv < 1 || nf < 1) {
        work.Free();
        return nullptr;
    }
    work.nVertices = nv;
    work.nFaces = nf;
    float minX = 1000.0f, maxX = -1000.0f, minZ = 1000.0f, maxZ = -1000.0f;
    for (int i = 0; i < nv; i++) {
        CVertex &v = work.Vertices[i];
        // Texture coordinates must be taken before the position is scaled, as they divide pixel
        // positions: pixel 256 of 512 gives 0.5 here and x = 4 below. Both axes are stretched to
        // the same 8 units, whatever the image's proportions.
        v.Map.Init(v.Stok.x / (float)w, v.Stok.z / (float)h);
        v.Stok.x = 8.0f * v.Stok.x / (float)w;
        v.Stok.z = 8.0f * v.Stok.z / (float)h;
        if (v.Stok.x < minX) minX = v.Stok.x;
        if (v.Stok.x > maxX) maxX = v.Stok.x;
        if (v.Stok.z < minZ) minZ = v.Stok.z;
        if (v.Stok.z > maxZ) maxZ = v.Stok.z;
    }
    for (int i = 0; i < nf; i++) {
        work.Faces[i].nT = (int16_t)nt;
        work.Faces[i].Tag = 0;
        work.Faces[i].nT2 = 0;
        work.Faces[i].Ref = 0;
    }
    const float ex = maxX - minX, ez = maxZ - minZ;
    const float pi = 3.14159265f;
    for (int i = 0; i < nv; i++) {
        CVertex &v = work.Vertices[i];
        const float fx = ex > 0.0f ? (v.Stok.x - minX) / ex : 0.0f;
        const float fz = ez > 0.0f ? (v.Stok.z - minZ) / ez : 0.0f;
        // Distance from the middle of the relief: 0 at the centre, 1 at the middle of a side,
        // about 1.41 in a corner. The cap at 1 keeps the corners level with the rim.
        const float r = std::sqrt((2 * fz - 1) * (2 * fz - 1) + (2 * fx - 1) * (2 * fx - 1));
        const float rc = r < 1.0f ? r : 1.0f;
        float y = 0.0f;
        // Every profile runs from -0.75 to 0.75. Profile 1 is a cone and 4 a dome, both highest at
        // the centre; 2 and 5 are ridges across x, 3 and 6 across z, the first of each pair
        // straight-sided and the second a sine.
        switch (xy) {
        case 1: y = (0.5f - rc) * 1.5f; break;
        case 2: y = (Tent(fx) - 0.5f) * 1.5f; break;
        case 3: y = (Tent(fz) - 0.5f) * 1.5f; break;
        case 4: y = (std::sin(rc * pi / 2 + pi / 2) - 0.5f) * 1.5f; break;
        case 5: y = (std::sin(fx * pi) - 0.5f) * 1.5f; break;
        case 6: y = (std::sin(fz * pi) - 0.5f) * 1.5f; break;
        case 7: {
            int c = (int)(v.Map.x * (float)(W2 - 1)), row = (int)(v.Map.y * (float)(H2 - 1));
            c = c < 0 ? 0 : (c >= W2 ? W2 - 1 : c);
            row = row < 0 ? 0 : (row >= H2 ? H2 - 1 : row);
            const unsigned char s = (unsigned char)smoothed[(size_t)row * W2 + c];
            // The factor is 1.5 / 255, so byte 0 gives -0.75 and byte 255 gives 0.75.
            y = (float)s * 0.0058823535f - 0.75f;
            break;
        }
        default: break;
        }
        v.Stok.y = y;
    }
    // Faces and normals come after the heights because they depend on the final shape.
    work.SetFaces();
    work.CalculateNormals(-1);
    work.Centered();
    CObject3D *o = work.Duplicate2();
    work.Free();
    if (!o) return nullptr;
    o->Env = 2;
    o->Attribut = 2;
    o->Modified = 1;
    return o;
}

namespace {
// The image bytes of the script string variable named `name`, or null when
// the running script has no such string or it holds fewer than `need`
// bytes.
const char *ImageVariable(const char *name, int64_t need) {
    Fonction *running = function_in_execution;
    if (!running || !name) return nullptr;
    Variable *v = running->QuelleVar(name);
    if (!v || v->kind != VAR_STRING || !v->string_value) return nullptr;
    // Without a declared bound the size is the string length plus its terminator, so an image with
    // a zero byte in it would measure short. A 2 x 2 image needs 16 bytes.
    const int64_t have = v->bound > 0 ? v->bound : (int64_t)strlen(v->string_value) + 1;
    return have >= need ? v->string_value : nullptr;
}

// p[0] holds the name of the image variable, not the pixels. The size test must come first: a
// negative byte count would be met by any string.
CObject3D *MarchingArgs(Variable *p) {
    const int w = p[1].int_value, h = p[2].int_value;
    if (w <= 0 || h <= 0) return nullptr;
    const char *data = ImageVariable(p[0].string_value, 4 * (int64_t)w * h);
    if (!data) return nullptr;
    return Marching2D(data, w, h, p[3].int_value, p[4].int_value, p[5].int_value);
}
}  // namespace

int script_new_marching(Variable *p) {
    WOX *w = SceneInUse();
    if (w->nbAddedObjects < 0 || w->nbAddedObjects >= WOX_MAX_OBJECTS) return -1;
    CObject3D *o = MarchingArgs(p);
    if (!o) return -1;
    // Room was tested before the build and nothing since has changed the count, so the mesh finds
    // its place.
    return AppendAddedObject(w, o);
}

int script_update_marching(Variable *p) {
    WOX *w = SceneInUse();
    // The target comes from added_create rather than from a parameter, so the parameter list is
    // the same as for script_new_marching.
    const int n = added_create;
    if (n < 0 || n >= w->nbAddedObjects || n >= WOX_MAX_OBJECTS) return -1;
    CObject3D *o = MarchingArgs(p);
    if (!o) return -1;
    ReplaceAddedObject(w, n, o);
    return n;
}

// --- Grids and tori ----------------------------------------------------------

int script_new_grid(Variable *p) {
    WOX *w = SceneInUse();
    if (w->nbAddedObjects < 0 || w->nbAddedObjects >= WOX_MAX_OBJECTS) return -1;
    // Allocated only after the room test, so the append below takes ownership.
    CObject3D *o = new CObject3D();
    o->Grid(p[0].float_value, p[1].float_value, p[2].int_value);
    o->InverseOrientation();
    return AppendAddedObject(w, o);
}

// Same order as the grid: test for room, generate, reverse the faces, append.
int script_new_tore(Variable *p) {
    WOX *w = SceneInUse();
    if (w->nbAddedObjects < 0 || w->nbAddedObjects >= WOX_MAX_OBJECTS) return -1;
    CObject3D *o = new CObject3D();
    o->Tore(p[0].float_value, p[1].float_value, p[2].int_value);
    o->InverseOrientation();
    return AppendAddedObject(w, o);
}
