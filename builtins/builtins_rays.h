// State shared by the scene query built-ins: the segment, ball, height and
// collision tests, the texel probe, the object tags, the name searches and
// the 3D pointer. Every object number, face number, tag number and texture
// number a script passes is checked against its table before it is used: a
// number outside gives the built-in's "nothing" answer and writes nothing.
//
// Main thread only: the records below make the built-ins non-re-entrant.
#pragma once

#include "core/maths.h"
#include "scene/edit_selection.h"

#include <cstdint>

struct CObject3D;
struct WOX;

enum {
    QUERY_TAG_COUNT = 8192,      // entries of each tag table
    QUERY_TEXTURE_COUNT = 224,   // texture numbers of a scene
};

// Texel probe of "getMappingInfos": the texture coordinates under the hit
// point and the RGBA bytes of the texel there.
extern CVector2 TexCoord;
extern int32_t TexR, TexG, TexB, TexA;

// Last-hit record of the ball, height and collision tests: hit point, normal
// of the face hit, face number in the mesh tested, the object numbers as
// each test gives them, and the bounce of "reflexion". The numbers are -1 at
// start; nothing resets the record between tests or scenes.
extern CVector script_vpointI, script_vnormalI, script_vresultI;
extern int32_t script_vfaceI, script_vworldI, script_vaddedI;

// Tags of world and added objects by number (0 untagged); they outlive
// scenes and script runs.
extern int32_t tagworld[QUERY_TAG_COUNT];
extern int32_t tagadded[QUERY_TAG_COUNT];

// Name search cursors: the number found by the last world (added) search,
// -1 after a search that found nothing.
extern int32_t TAGWOBYNAME, TAGADDBYNAME;
// The last arguments of "SceneClean" (the edit commands read the second and
// third).

// 3D pointer: the object, face and kind (1 world, 2 added) of the last hit
// and its point. A pick that hits nothing sets FACE_At and WOADD_At to -1
// and keeps the object number and the point.
extern int32_t OBJECT_At, FACE_At, WOADD_At;
extern CVector Pointer_At;

// Picks the nearest face turned towards the eye along u from Camera (the
// segment Camera to Camera + 1000 u, hits nearer than 50000): 1 on a hit.
int GetPointer(CVector u);
// The same along the ray under screen point (x, y) of a w x h surface.
int GetPointer(int x, int y, int w, int h);

// World (added) object n of the scene in use; null when n is outside the
// used entries or the entry is empty.
CObject3D *QueryWorld(int n);
CObject3D *QueryAdded(int n);
// Distance between two points by the refined reciprocal-root estimate (0
// for equal points).
float QueryDistance(const CVector &a, const CVector &b);
// Copies a mesh name (at most its 128-byte field) into a string argument,
// within the argument's capacity, always terminated.
struct Variable;
void QueryCopyName(Variable &dst, const CObject3D *o);
// Whether a mesh name equals a text, byte for byte (null text: never).
bool QueryNameIs(const CObject3D *o, const char *text);
