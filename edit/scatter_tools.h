// The scatter tools on the main scene Scene: grass cards and merged copies
// of a bank object grown over the current world object and split into
// square pieces stored as added objects, and plume cards scattered over a
// scene's current world object into one "FUR" added object. The sampling
// itself is in mesh/scatter.h. Main thread only.
#pragma once

#include "core/maths.h"

#include <cstdint>
#include <vector>

struct CObject3D;
struct WOX;

// True when no added object of Scene covers the spot (the int is not used).
bool Starring(int unused, CVector spot);
// Stores the mesh as 4^D pieces (D = split depth, quadrants about its box
// centre), each a new added object of Scene; 0.
int RecursGrass(int depth, int splitDepth, CObject3D *mesh);
// Grass over the current world object of Scene. Nothing without a current
// world object or with a texture slot of width 0.
void CreateGrass(int texture, int bladeWidth, int bladeHeight, int density, int splitDepth, int firstCard,
                 int secondCard, int cover);
// Copies of the mesh over the current world object of Scene (the second,
// third, sixth and seventh arguments are not used).
void CreateImpostors(CObject3D *mesh, int, int, int density, int splitDepth, int, int, int cover);
// The plume card over the scene's current world object, leaning along the
// direction, merged into one added object "FUR" (the fourth and fifth
// arguments are not used).
void CreatePlumes(WOX *scene, CObject3D *card, CVector direction, int, int, int density, int cover, int texture);

// The plume settings of the PLUME and PLUME4 commands, kept between
// commands: growth direction, the four densities and the card's seed.
extern CVector furdir;
extern int furdens, furdens2, furdensity, furhazard, furseed;

// The mesh CLOUDS is building; null outside the command.
extern CObject3D *obj_generated;

// The CLOUDS height map: W x H bytes (row z, column x at z W + x) filled by
// the cloud generator after initrandom and `skip` draws, mirrored
// four-fold when asked.
std::vector<uint8_t> CloudsHeightMap(int W, int H, int skip, int mirror);
// The band filter of one height: a ridge of 255 at the middle of lo .. hi,
// 0 at and beyond both bounds.
uint8_t CloudsBand(int v, int lo, int hi);
