// Editing of the temporary skeleton nodes of a world object before it gets
// its skeleton tree: the scene keeps per world object a dense table of up to
// 128 nodes (Scene.NodeBuffers[object], count Scene.WorldObjectKeyCount
// [object]; entry 0 is the root). Vertex bone bytes 0 and 1 (Bones[0],
// Bones[1]) hold plain node numbers, indices into that table.
#pragma once

struct CNode;
struct CObject3D;

// Index of the last link record whose parent is `object`, or -1.
int HasChilds(int object);
// Temporary node of the selected world object under the mouse, or -1.
int TestSelectionTempNode();
// Bone bytes 2 and 3 and weights 2 and 3 of every vertex of world object
// `object` cleared (the two-bone form); returns the object (null when the
// index names no object).
CObject3D *FormatIndicesAndWeights(int object);
// Every bone byte 0 or 1 equal to `from` becomes `to`.
void ReplaceNodingIndex(int object, int from, int to);
// Pivot, orientation, Euler angles, scale, offset and the 256 keys of each
// channel; not the id, parent, children or matrices.
void CopyDataNode(CNode *destination, CNode *source);
// Removes a node from the object's table, keeping it dense: the last entry
// moves into the freed one with its new id and the vertices bound to it
// follow. 1 when removed, 0 when the table does not hold the node.
int deleteNode(int object, CNode *node);
// Parent pointers of the hierarchy below node rebuilt from the child lists.
void SetPrev(CNode *node);
// Vertices bound to node or to any node below it re-bound to `to`; every
// node below it gets id -1.
void RecursReplaceNodingNode(int object, int to, CNode *node);
// Collapses the chain of single-child nodes between top and bottom.
void OptimizeNode(int object, CNode *top, CNode *bottom);
int SelectionTempNode();
