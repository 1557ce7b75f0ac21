// Procedural texture painting from a small line-oriented script and a mask
// image: up to four byte planes filled with patterns, up to eight colour
// gradients, and regions of the mask painted with a gradient indexed by a
// plane, with optional drop shadow and bevel.
#pragma once

#include "core/image.h"

struct CTextureGeneration {
    unsigned char *rgba = nullptr;  // width * height * 4 bytes, made by "FORMAT"
    int width = 0, height = 0;
    IMAGE_DATAS mask = {nullptr, 0, 0, 0, 0};
    char mask_name[2048] = {0};

    CTextureGeneration() = default;
    CTextureGeneration(const CTextureGeneration &) = delete;
    CTextureGeneration &operator=(const CTextureGeneration &) = delete;
    ~CTextureGeneration();

    // Reads a script file (first word ignored, second word the mask image,
    // then the script up to "END") and runs it with the mask as plane 1.
    // Returns the script text (the caller frees it), or null when the file
    // cannot be opened.
    char *loadScript(const char *path);
    // Runs a script text. Given planes must hold width * height bytes of the
    // script's "FORMAT"; null planes are allocated. A "FORMAT" whose
    // w x h x 4 bytes leave 32 bits is ignored.
    void readScript(const char *text, char *plane1, char *plane2, char *plane3, char *plane4);
    IMAGE_DATAS *getMask() { return &mask; }
    const char *getMaskName() const { return mask_name; }

private:
    void Run(const char *text, unsigned char *given[4], const IMAGE_DATAS *mask_plane);
};

// One smoothing pass: 3x3 weights 1 2 1 / 2 3 2 / 1 2 1 over 15, wrapping at
// the edges so tileable planes stay tileable.
void smooth(unsigned char *plane, int width, int height);
