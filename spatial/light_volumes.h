// The shadow volumes that the light projection attaches to a face group
// (CFaceGROUP::Volumes): one solid tree per element.
#pragma once

#include "spatial/bsp_ortho.h"
#include "spatial/bsp_volumic.h"

struct CVolumeElement {
    CBSPVolumic Volume;
    CVolumeElement *Next = nullptr;
};

// Appends a new empty solid tree to the group's volumes (the list is made
// when the group has none) and returns it.
CBSPVolumic *AddGroupVolume(CFaceGROUP *group);
