// Hash variables: reads and writes of the pixels of a scene texture slot.
#pragma once

struct Variable;

// The one operation behind the hash methods. `which` chooses the texture
// (0) or the bump map (1) of the slot held in the variable's initial_int;
// kind 1 Peek, 2 Poke, 3 Set, 4 Blt. Returns the byte read by Peek, else -1
// (also for an empty slot, which is left unmarked). Coordinates outside the
// image, a channel outside the pixel and a missing source are ignored.
int HashMap(Variable *var, int which, int p2, int p3, int p4, int p5, int p6, int p7, int kind);
