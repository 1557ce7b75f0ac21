// Growing a scene's plants from its vegetation block.
#pragma once

class CDataReader;
struct WOX;

// The vegetation block of a scene (version 1 to 3, already unpacked into
// the reader): the plant count, then the entries. Entry i becomes the pair
// of plants of the scene's slot i (grown, or sharing an earlier equal pair);
// the records themselves are the scene reader's. An entry the plant reader
// refuses grows nothing. False, with a message, for a count out of range or
// a block that ends early (the plants read until then stay). The scene
// reaches it through WOXGrowVegetals.
bool GrowScenePlants(WOX *scene, CDataReader *reader, int version, char *message, int messageSize);
