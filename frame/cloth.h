// A piece of cloth hanging on a skinned character (cloth.cpp). The cloth is
// a mesh prepared by WOX::MakeObjectDoingLikeClothe: vertices of key word
// (Index) 1 are pinned at their attach position (Placed) carried by the
// bone nearest to them, the others fall under gravity, held by springs
// along the mesh's edges (ClothEdges) and pushed out of the body. The body
// is the world object of Scene named by the cloth's Layer, skinned by its
// skeleton; its nearest and farthest surfaces are drawn as depth images on
// the CPU rasteriser SoftRender (slots 0 and 1) and serve as the collision
// volume. Simulated positions are the cloth's rest positions (Stok), with
// ClothSpeed and ClothForce; a face's nT marks a contact where the body is
// seen edge-on. Main thread only.
#pragma once

struct CObject3D;

// Four simulation steps, then the cloth drawn with the renderer. A body
// found while SoftRender has no surface at all makes it 256 x 256 with
// slots 0 and 1.
void do_clothing(CObject3D *cloth);
