// Ragdolls ("deformables"): the skeleton of a skinned world object, or of a
// clone showing one, made into physics bodies: one small body at the root
// joint and one per bone, each a mesh prop of an environment, jointed to its
// parent's body; the mapping of the bodies' matrices back into the bone
// palette before each scene draw; and the ragdoll tables.
//
// The tables are process-wide, indexed by ragdoll number, and never reset:
// numbering goes on across scene loads and runs. At most 64 ragdolls exist
// from start-up on; a 65th is refused.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CTree;
struct CNode;
struct WOX;

enum { DEFORMABLE_MAX = 64, DEFORMABLE_WORLD_OBJECTS = 8192 };

// A skeleton whose ragdoll was deleted: no longer driven, no new ragdoll.
const int32_t DEFORMABLE_DELETED_LINK = 16777215;

struct DeformableRange {
    int32_t first;
    int32_t end;
};

extern int32_t NB_DEFORMABLE_ACTIVE;
// Bodies of ragdoll r: added objects first .. end - 1 (first is the root).
extern DeformableRange WOADDED_DEFORMABLE[DEFORMABLE_MAX];
// Joint systems of ragdoll r: entries first .. end - 1 of its world's joints.
extern DeformableRange JOINT_DEFORMABLE[DEFORMABLE_MAX];
extern int32_t WO_DEFORMABLE[DEFORMABLE_MAX];       // environment
extern int32_t WOTREE_DEFORMABLE[DEFORMABLE_MAX];   // world object of the skeleton
extern CVector ROTATION_DEFORMABLE[DEFORMABLE_MAX]; // its rotation when built
// Per world object, the ragdoll its mapping follows (-1: none).
extern int32_t NUM_DEFORMABLE[DEFORMABLE_WORLD_OBJECTS];

// Builds the ragdoll of world object wo's skeleton in environment env: the
// new ragdoll's number, 0 when the skeleton has or had one (or wo has no
// skeleton, env no world, the tables or the scene no room: nothing made).
int GenerateDeformableFrom(int env, int wo);
// Writes the bodies' matrices into wo's skeleton palette (nothing unless the
// skeleton is driven by a ragdoll).
void MappingWOTree(int wo);
void recursMappingTree(int wo, CNode *node, CMatrix M);
// Clone ragdolls: -1 when wo has morph keys, the clone has a ragdoll, or the
// numbers name nothing.
int setCloneDeformable(int clone, int wo, int env);
void setCloneDeformableMatrix(int clone);
void recursCloneMappingTree(int clone, CNode *node, CMatrix M);
// Rest test of ragdoll n with the threshold h: 1 at rest, 0 moving or n out
// of range.
int DeformableIsStatic(int n, float h);
void setDeformableForce(int d, float x, float y, float z);
void setDrawBonesDeformable(int d, int onoff);
// Removes ragdoll n: bodies, joints, table entry; later ragdolls renumber.
void deleteDeformable(int n);
// Forgets every ragdoll record, as at start-up: for a scene that has been
// cleaned with its bodies and worlds (a player shut down), whose ragdoll
// numbers must not carry over to the next scene.
void ForgetDeformables();

// Euler angles of M into the object's rotation.
struct CObject3D;
void DeformableConvertMatrixToEulers(const CMatrix &M, CObject3D *object);
// p x inverse(M).
CVector GetRelativeVector2(int n, const CVector &p, const CMatrix &M);

// After joint system j of environment env was removed: the ragdolls of env
// whose joints lie above it move down one place, a ragdoll that held it
// loses it.
void DeformableJointRemoved(int env, int j);
