// What the particle built-ins need of the layers above them, taken through
// hooks that those layers set, and the creators and fire calculators as
// plain functions.
#pragma once

#include "core/maths.h"

struct CObject3D;

// The segment a-b against the faces of o (CObject3D::IntersectObjet, the
// default): on a hit farther from a than c is, o's HitFace and HitPoint are
// set and the hook returns true. Null: nothing is ever hit.
extern bool (*ParticlesIntersectObjet)(CObject3D *o, CVector a, CVector b, CVector c);
// Whether the sun lights p (WOX::ExteriorLighted of the scene in use, the
// default). Null: every point is lit.
extern bool (*ParticlesExteriorLighted)(CVector &p);

// Whether point p of world object n is covered by another world object's
// face of a texture other than nt (the grass creator's test).
bool TextureObjectForGrass(int n, CVector p, int nt);

// The cloud layer of 4096 particles in slot cnt from a density image; an
// image that cannot be read, holds fewer than 65,536 bytes or no byte of
// 231 or more leaves the slot unchanged. Returns whether a system was made.
bool CreateCloudLayer(int cnt, const char *file, int nt, float dim, float high);
// Grass blades on the faces of world object n whose texture is nt, in slot
// cnt; a field larger than a script's storage is refused with a message.
// Returns whether a system was made.
bool CreateFurOrGrass(int cnt, int n, int nt, int ntgrass);

// The fast sine of the fire calculators: about sin(pi u).
float FireSine(float u);
// One step of the flame path; p (and v for the basic form) are written.
float FireCalculate(CVector &p, const CVector &v, float R, float t, float DT);
float FireCalculateBasic(CVector &p, CVector &v, float R, float t, float DT);
