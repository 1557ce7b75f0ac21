// The shadow volumes that the light projection attaches to a face group
// (CFaceGROUP::Volumes): one solid tree per element.
#pragma once

#include "spatial/bsp_ortho.h"
#include "spatial/bsp_volumic.h"

struct CVolumeElement {
    CBSPVolumic Volume;
    CVolumeElement *Next = nullptr;
    int32_t Light = -1;  // light slot the tree was built for (light shadows), -1 none
};

// Appends a new empty solid tree to the group's volumes (the list is made
// when the group has none) and returns it.
CBSPVolumic *AddGroupVolume(CFaceGROUP *group);
