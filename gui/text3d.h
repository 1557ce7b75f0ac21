// 3D text: CFont3DManager turns the characters of a TrueType face into
// solid meshes and lays strings out as one merged mesh.
//
// A glyph's outline is flattened into polygons (quadratic segments cut into
// `curveSteps` pieces), the polygons are sorted into outer contours and
// their holes, each group is triangulated into a front face (+Y) and a back
// face (-Y), and the contours are extruded into side walls, optionally with
// a raised border around the front. The glyph lies in the X-Z plane: X runs
// along the text, Z against the glyph's up direction; one em is 1.0. The
// mesh of each character code is made once, on first use, and kept until
// clean().
//
// Parts of a glyph mesh (indexes of the per-part colour, texture and
// environment-texture tables): 0 the front, 1 the back, 2 the back edge's
// ring, 3 the border rings and the side strip from the back edge, 4 the
// front edge's ring and the border strips. A part whose environment texture
// is 0 or more gives its faces that texture and tag 1 (drawn by the
// environment-mapping effect).
//
// One manager, gen3d. Main thread only.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct C3DAPIBASE;
struct CVertexBuffer;
struct CObject3D;
struct CFigure;
struct CVertex;

// The axis box of one contour in the glyph plane.
struct FONT3D_BOX {
    float x1, z1, x2, z2;  // minimum X, minimum Z, maximum X, maximum Z
};

// Box a strictly inside box b grown by 1.1 on each side.
bool FONT3D_BOX_Inclusion_basic(FONT3D_BOX *a, FONT3D_BOX *b);
// Box b strictly inside box a grown by 1.1 on each side.
bool FONT3D_BOX_Inclusion(FONT3D_BOX *a, FONT3D_BOX *b);

// Working limits of one glyph and of one string.
enum {
    FONT3D_MAX_POINTS = 20000,
    FONT3D_MAX_CONTOURS = 32,
    FONT3D_STRING_VERTICES = 150000,
    FONT3D_STRING_FACES = 50000,
};

struct CFont3DManager {
    C3DAPIBASE *renderer = nullptr;
    CObject3D *glyphs[256];
    CVertexBuffer *glyphBuffers[256][2];  // plain faces, environment-mapped faces
    float advances[256];
    float tops[256];
    void *face = nullptr;     // FT_Face
    void *library = nullptr;  // FT_Library
    int ascent = 0;
    float halfDepth = 0.1f;
    float sideRepeat = 4.0f;
    float bevelWidth = 0.015f;
    CRGBA colours[5];
    int textures[5];
    int envTextures[5];
    int normals = 0;
    int border = 0;
    float bevelRatio = 0.8f;
    float curveSteps = 2.0f;
    uint8_t buildBuffers = 1;
    CVertexBuffer *stringEnvEffect = nullptr;
    CVertexBuffer *stringEdgeEffect = nullptr;
    CVertexBuffer *glyphEnvEffect = nullptr;
    CObject3D *stringMesh = nullptr;
    CVertexBuffer *stringBuffers[3] = {nullptr, nullptr, nullptr};  // plain, environment, edges
    // 1 when the last string was cut at its last whole character for the
    // string limits.
    int stringCut = 0;

    CFont3DManager();
    ~CFont3DManager();
    CFont3DManager(const CFont3DManager &) = delete;
    CFont3DManager &operator=(const CFont3DManager &) = delete;

    // The FreeType library (kept when one exists already); forgets every
    // glyph mesh and buffer without releasing them and resets the part
    // colours and textures.
    void init(int);
    void set(C3DAPIBASE *r) { renderer = r; }
    // Releases every glyph mesh and buffer, the string mesh and its
    // buffers; resets the part colours and textures. Keeps the face, the
    // library, the effects and the other parameters.
    void clean();
    // Opens face 0 of the file at 128 pixels per em: 1, or 0 (no face).
    int load(const char *path);
    // The same from a face file held in memory, which must stay as it is
    // while the face is in use.
    int loadMemory(const unsigned char *data, long size);
    void setParams(unsigned type, unsigned value);
    void setParams(unsigned type, unsigned kind, unsigned value);

    CObject3D *getChar(char c);
    float getHorizontalAdvanceChar(char c) { return advances[(unsigned char)c]; }
    float getVerticalOffsetChar(char c) { return ((float)ascent - tops[(unsigned char)c]) / 128.0f; }
    // Makes and stores the mesh and advance of c; bit value 2 of mode
    // selects the border. Without a face nothing is made.
    void genChar(char c, float steps, int mode);
    // Emits p0 and the steps - 1 inner points of the quadratic segment.
    // False when the outline store is full.
    bool Bezier3(CVector2 p0, CVector2 p1, CVector2 p2, float steps, CFigure *outline, CVertex *vertices, int *count);

    // Strings and drawing (text3d_strings.cpp).
    void genVBChar(char c);
    void drawChar(char c, CMatrix M);
    void drawString(const char *s, CMatrix M);
    void drawString_c(const char *s, CMatrix M);
    void genString(const char *s);
    void drawPrecalc();
    CVertexBuffer *getEdgesPrecalc();

    // The effect-only buffers of the two built-in effects, made on first
    // use and kept for the whole run; releaseEffects lets them go (a
    // manager of a shorter life than the renderer's context).
    void MakeEffects();
    void releaseEffects();

  private:
    void ResetParts();
    void DrawCore(char c);
    // The width of s (every missing glyph made first).
    float Width(const char *s);
    void FreeGlyph(int i);
    void FreeString();
};

extern CFont3DManager gen3d;

// The two effect texts of the 3D text, in the engine's shader language:
// environment mapping from the normals, and the edge effect that pushes
// edge vertices away from a light.
extern const char *const FONT3D_ENV_EFFECT;
extern const char *const FONT3D_EDGE_EFFECT;

// The 3D-text built-ins' state: the face last asked for, the buffer of the
// last "gen3DText" and its edge buffer (the manager's string edge buffer).
extern char namefontactual[1024];
extern CVertexBuffer *VB_3DTEXT;
extern CVertexBuffer *VB_3DTEXTEDGES;
