// The volume file (read only) and the 7 x 7 x 7 smoothing kernel that its
// reader and the "volumSmooth" built-in share.
//
// Layout, little-endian: 13 bytes of magic ("QVTv1.0(c)WOX"), int32 side R
// at 13, the box as six floats (minimum x, y, z, maximum x, y, z) at 17,
// then R x R rows (x outer, y inner) from 41. A row is a uint16 count and
// that many z values, taken in pairs (start, end) that fill the voxels
// start <= z < end with 255 (each value clamped to R - 1 first; an odd last
// value is ignored). With the exact magic an entry is 4 bytes (the value
// and a skipped uint16) and the first entry of a row is followed by one
// skipped byte; with any other magic an entry is one uint16.
#pragma once

#include <cstddef>
#include <cstdint>

const char VOLUME_FILE_MAGIC[] = "QVTv1.0(c)WOX";
const int VOLUME_FILE_HEADER = 41;
// Sides a volume may have: the allocation decides in between. A side below
// 1 has no voxel (and its cube would wrap), one past 46,340 has a side
// squared that no int holds.
const int VOLUME_MIN_SIDE = 1;
const int VOLUME_MAX_SIDE = 46340;

// The kernel's weights, index (dx + 3) + 7 (dy + 3) + 49 (dz + 3), and their
// sum W (about 52.55).
const float *VolumeSmoothWeights();
float VolumeSmoothWeightSum();

// A new malloc'd block of rez^3 bytes: each voxel the weighted sum of its
// neighbourhood inside the volume divided by W (truncated). Null when rez
// is out of range or memory is short.
unsigned char *VolumeSmooth(const unsigned char *src, int rez);

struct VolumeFileContent {
    int rez = 0;
    float mini[3] = {0, 0, 0};
    float maxi[3] = {0, 0, 0};
    unsigned char *voxels = nullptr;  // malloc'd, rez^3 bytes, 0 or 255 (not smoothed)
};

enum VolumeFileStatus {
    VOLUME_FILE_OK = 0,
    VOLUME_FILE_SHORT,       // ends before its header or before a row it announces
    VOLUME_FILE_BAD_SIDE,    // side outside VOLUME_MIN_SIDE .. VOLUME_MAX_SIDE
    VOLUME_FILE_OTHER_SIDE,  // side differs from the one asked for
    VOLUME_FILE_NO_MEMORY,
};

// Reads a volume file held in memory. expectRez >= 0 asks for that side
// (checked before anything is allocated). On success out->voxels holds the
// filled volume, owned by the caller; on failure it is null.
VolumeFileStatus ReadVolumeFile(const unsigned char *data, size_t size, int expectRez, VolumeFileContent *out);
