// Point-inside tests of the formula language ("Scene", "World", "Added"),
// also rows of the built-in table, and the two light-reference queries of
// world and added objects (formula_interior.cpp).
#pragma once

struct Variable;

float InteriorWorld(Variable *params);
float InteriorAdded(Variable *params);
float InteriorScene(Variable *params);
int script_get_light_world(Variable *params);
int script_get_light_added(Variable *params);
