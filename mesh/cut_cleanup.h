// Clean-up of meshes that come out of a cut or a boolean: the weld that
// keeps face groups apart (ConvertLinearTag), the weld-and-merge repeated
// while it still removes faces (OptimizeCP) and the two in the order a cut
// piece needs (PostBoolCP), and the removal of broken faces (DEF_Function).
//
// Each returns a new heap mesh that the caller owns (Free, then delete).
// None keeps state between calls: the shattering workers run them on
// several threads at once, each on its own mesh.
#pragma once

struct CObject3D;

// Welds vertices closer than tolPos whose texture coordinates lie closer
// than tolMap, but only between vertices of one cell of a grid of cell
// size R / 256 about the origin (R the mesh's radius; one cell for a
// radius of 0) whose faces carry the same tag
// (a vertex takes the tag of the last face that uses it). A vertex close
// to one of another tag takes that vertex's position and stays separate.
// Faces that collapse are dropped; the kept faces lose their second tag
// and their corner texture coordinates. Normals are recomputed. The result
// carries the source's name, placement and settings (CarryOverAttributes).
// The source's vertex flag and key words are overwritten, some of its
// positions may move and its text block moves to the result. Null for a
// null mesh.
CObject3D *ConvertLinearTag(CObject3D *m, float tolPos, float tolMap);
// A copy of m welded (SMALLF, SMALLF2) and re-merged on coplanar regions,
// again and again while the face count drops; face tags, second tags and
// lightmap coordinates cleared. m is not changed. The result takes m's
// group number. Null for a null mesh.
CObject3D *OptimizeCP(CObject3D *m);
// OptimizeCP, then ConvertLinearTag with every face's lightmap number
// (its connected-group number) as its tag: the piece stays welded within
// each group and keeps separate vertices along group borders. m is not
// changed. Null for a null mesh.
CObject3D *PostBoolCP(CObject3D *m);
// A cleaned copy of m: welded and re-merged, without the faces that are
// degenerate (an edge of SMALLF or less, a sliver, a short normal, equal
// or missing corners) or turned over against an edge neighbour, welded
// and re-merged again; working words cleared, m's group number. m is not
// changed. Null for a null mesh.
CObject3D *DEF_Function(CObject3D *m);
