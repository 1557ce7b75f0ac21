// Image tools of the texture editing: in-place shrinking of an image record
// (box average of four source pixels), the fitted preview of an image, and
// the grey levels that bump maps are made from.
#pragma once

#include "core/image.h"

#include <cstdint>

// Shrink image to at most width x height (never enlarged; a size of 0 or
// less leaves it as it is). Output row i reads source rows a and a + 1 with
// a = (h - 1) i / (height - 1), columns likewise; a target of one row or
// column reads source row or column 0. The Grayscale form is for one byte
// per pixel, the other for four.
void RescaleImageGrayscale(int width, int height, IMAGE_DATAS *image);
void RescaleImage(int width, int height, IMAGE_DATAS *image);

// A new width x height RGBA buffer (release it with free) showing the image
// fitted inside, the uncovered sides in the border colour (R bits 0-7, G
// 8-15, B 16-23, alpha 255); images with alpha are drawn over an 8 x 8
// checkerboard. Null when width or height is 0 or less; all transparent
// black for an empty image.
uint8_t *DrawImageVisionnage(IMAGE_DATAS *image, int width, int height, unsigned colour);

// The grey level of one RGB pixel for a bump map: (3R + 6G + B) / 10 at full
// strength, (3R + 6G + B) / 40 + 64 low, (3R + 6G + B) / 100 + 64 very low.
enum BumpStrength { BUMP_FULL = 0, BUMP_LOW = 1, BUMP_VERY_LOW = 2 };
uint8_t BumpGrey(uint8_t r, uint8_t g, uint8_t b, int strength);
