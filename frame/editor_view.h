// The editor view: how a scene that is not lit (FullRendering not 1) is
// drawn. Every visible world and added object is drawn from the display
// buffer that the frame loop's vertex-buffer update builds (WorldBuffers and
// AddedVB), farthest first, with the editing aids of the current mode: the
// edges of faces turned away from the viewer, bone-coloured wireframes,
// tagged-vertex markers, number labels near the mouse, dashed screen
// outlines, skeletons posed on the CPU with their bones, key-morph clones and
// the animation paths. The player reaches this view whenever a scene is not
// lit, so it is part of the player. Main thread only.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CObject3D;
struct CNode;
struct CTree;
struct CVertexBuffer;
struct WOX;

// --- Editor view state ------------------------------------------------------

// Added objects seen by the last editor frame; -1 at start, so the first
// editor frame prepares the added objects.
extern int prevsceneadded;
// Phase of the selection animation, advanced by 0.05 x LEVELEDIT_TIME_DT per
// editor frame.
extern float Ts;
// Colour of each bone number in the bone wireframe (r, g, b).
extern const float nodescolors[24][3];

// --- The editor branch of the frame and the clone preview -----------------

// The editor branch of the frame drawing: added-object preparation,
// visibility, sort, the world and added object passes with their outline
// steps, the selection phase and the joint markers.
void EditorView();
// The clone preview of an unlit scene (while ANIM is set).
void ClonePreview();
// Step 1 of the editor branch: runs only when the added-object count differs
// from prevsceneadded.
void PrepareAddedObjects(WOX &scene);
// Step 3: the Visible marks of the editor frame.
void EditorVisibility(WOX &scene);
// Sort keys of the editor frame: distance from Camera to each object plus
// its radius, largest first (the farthest is drawn first). Returns the count.
int EditorSortKeys(WOX &scene, bool added, struct sort_value *out);
// The 5 x 5 blue marker of a joint: anchor (in the body's frame) carried by
// the body's matrix, then to the screen.
void DrawJointMarker(const CMatrix &body, CVector anchor);

// --- Object drawing ---------------------------------------------------------

// Editor display buffers of world object n and added object n (null none).
CVertexBuffer *WorldDisplayBuffer(WOX &scene, int n);
CVertexBuffer *AddedDisplayBuffer(WOX &scene, int n);
// Whether an object of this group is shown by the scene's group masks.
bool GroupShown(const WOX &scene, const CObject3D *o);

void do_aff_wo(int n, float = 0, float = 0, float = 0, float = 0);
void do_aff_woadded(int n, float = 0, float = 0, float = 0, float = 0);
void drawSelectedFaces(CObject3D *obj);
void DrawEdgesObj(CObject3D *obj, float r, float g, float b);
void DrawEdgesObj(CObject3D *obj);
// Entries of the same family that draw nothing.
void do_aff_sel_wo(int, float = 0, float = 0, float = 0, float = 0);
void do_aff_sel_wo2(int, float = 0, float = 0, float = 0, float = 0);
void do_aff_sel_wo_select(int, float = 0, float = 0, float = 0, float = 0);
void do_aff_sel_woadded(int, float = 0, float = 0, float = 0, float = 0);
void do_aff_sel_woadded_select(int, float = 0, float = 0, float = 0, float = 0);
void do_aff_sel_woadded2(int n, float = 0, float = 0, float = 0, float = 0);

// Colour index of a face in the bone wireframe: the mean of its corners'
// bone numbers, clamped to the 24 colours.
int BoneColourIndex(int b0, int b1, int b2);
// Marks every face's Tag3 with 1 when it is turned away from a viewer
// looking along d (faces of an empty object point inward). Returns the
// number of faces marked.
int MarkBackFaces(CObject3D *obj, CVector d);
// Vertices of obj whose screen points lie within 50 pixels (city-block) of
// (mx, my): their indices in *out (room for at least nVertices), the count
// returned. Labels are drawn only when it is 24 or fewer.
int VerticesNearMouse(CObject3D *obj, float mx, float my, int *out);
// The "%d/%d" label of vertex i and its bone, written into a sized buffer.
void VertexLabel(char *buf, int size, int vertex, int bone);

// --- Circles and screen outlines ------------------------------------------

// Row tables of the outline: one entry per band of screen rows.
enum { OUTLINE_ROWS = 16384 };

void GenereCercles();
void PatchVB_cercle2(float ri, float ro, float r1, float g1, float b1, float a1, float r2, float g2, float b2,
                     float a2);
// The dashed orange screen outline of an object (world positions from
// CObject3D::Calculate) and of a skinned object (rest positions through the
// bone palette of Skeletons[n]).
void DrawCircle(CObject3D *obj);
void DrawCircleTree(CObject3D *obj, int n);
// The single edge step of the outline on vertices a and b, reading the
// screen x and row band from their scratch (Placed.x and Placed.y).
void linic(CObject3D *obj, int a, int b, int *left, int *right);
void OutlineEdgeStep(float xa, float ra, float xb, float rb, int *left, int *right);
// Row band height of the outline for a window width: width / 320, 0 below
// 320 pixels.
int OutlineBandHeight(int width);
// One dashed screen line of an outline, as (x1, y1, x2, y2).
struct OutlineLine {
    float x1, y1, x2, y2;
};
// The outline lines of the row tables once the faces are rasterised: c is
// the largest row index met, h the band height, rx the screen width. The
// tables are clamped in place. Returns the number of lines written into out
// (room for 2 x rows + 2).
int OutlineLines(int *left, int *right, int c, int h, int rx, OutlineLine *out);
// Screen x and row of every vertex from its world position, and its view
// depth; the outline rows filled from the faces ahead of the viewer.
// Returns the largest row index met over every vertex.
int OutlineRasterise(CObject3D *obj, int h, int *left, int *right);

// --- Skeleton display --------------------------------------------------------

// The skinned editor buffer of world object n, null none.
CVertexBuffer *SkinnedBuffer(int n);
// Releases every skinned buffer.
void DropSkinnedBuffers();
void do_aff_objtree(int n);
void do_aff_objtree2(int clone, CVector = CVector{0, 0, 0});
void DrawNode(CTree *tree, CNode *node, float size);
void DrawSingleNode(CNode *node, float size);
// Daylight shade of a world normal: max(daylight . normal, 0.2).
float DaylightShade(CVector daylight, CVector normal);

// --- Key-morph display ---------------------------------------------------------

void DrawKeyMorphObject(int n, CVector, int k1, int k2, float t);
void DrawKeyMorphObjectAdded(int n, CVector, int k1, int k2, float t);
// Steps 1 and 2 of the key blend on a mesh: rest positions and normals from
// keys k1 and k2 at t, grey colours from the world normals. False (nothing
// changed) for keys outside 0 .. nKeys - 1.
bool KeyMorphBlend(CObject3D *obj, int k1, int k2, float t);
// The grey of the morph display for a world normal: x + 0.3 y + 0.5 z kept
// in [0.3, 0.8].
float KeyMorphGrey(CVector worldNormal);

// --- Path display ---------------------------------------------------------------

// Key selection flags hold this many keys; keys numbered above count as
// untagged.
int PathCameraTexture(int key);
int PathObjectTexture(int key, bool added);
void DrawPaths();
