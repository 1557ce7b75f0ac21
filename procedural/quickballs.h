// Quick balls: a cloud of spheres drawn as one soft, lit blob in screen
// space. Each ball is splatted as a blurred disc into a density image (the
// colour of secondary surface 6); then each ball's screen square is drawn
// again with an effect that reads the density image, drops pixels below a
// threshold, takes a normal from the density gradient and lights and
// textures the blob with it. Main thread only.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CVertexBuffer;

enum { QUICKBALLS_MAX = 65536, QUICKBALLS_BATCH = 64, QUICKBALLS_TEXTURE = 1030 };

struct QuickBall {
    float x, y, z;  // world position
    float R;        // radius times the display pixel scale
};

extern QuickBall QuickBalls[QUICKBALLS_MAX];
extern int32_t nQuickBalls;
// The box of the ball centres.
extern CVector QB_VolumMin, QB_VolumMax;
// x the gradient step, y the normal's shift of the colour lookup, z the
// effect's own parameter.
extern CVector CST_QUICKBALLS;
extern int32_t texture_sprite_quickballs;  // negative: texture 1030
extern uint8_t QUICKBALLS_DrawSilhouette;  // 1 draws the density pass
extern uint8_t ENVIRONMENT_QUICKBALLS;     // 1: density pass against the added objects
extern int32_t shaderQZ_value;             // 0 solid, 1 smoke, 2 cloud, -v-1 scene slot v
extern CVertexBuffer *vbQZ;
extern int32_t shaderQZ_pos, shaderQZ_locked;
extern CVertexBuffer *shaderQZ, *shaderQZ2, *shaderQZ3, *fxblack, *fxblackmorph;
extern float save_alpha_qz;
extern int32_t init_quickballs;

// The shader texts of the three looks and of the two black effects.
extern const char *shader_script_QZ;
extern const char *shader_script_QZ_2;
extern const char *shader_script_QZ_3;
extern const char *shader_script_black;
extern const char *shader_script_black_morph;

// Empties the list; the box too when `box` is true.
void QuickBallsReset(bool box);
// Appends a ball and widens the box of the balls; false (nothing added)
// when the list holds 65,536.
bool QuickBallsAdd(float x, float y, float z, float R);
// The same without widening the box.
bool QuickBallsAppend(float x, float y, float z, float R);
// The grey of texture 1030 at column i, row j.
int QuickBallFalloff(int i, int j);

void INIT_QUICKBALLS();
// Releases every resource made by INIT_QUICKBALLS (it runs again on the
// next draw).
void FREE_QUICKBALLS();
void DRAW_QUICKBALLS(int nt, float a, CVector light);
void QZ(CVector light, float W, float H, float, float, float SW, float SH, float depth, float, float x, float y,
        float w, float h);
void DRAWQZ(CVector light, float, float);
bool QBInclusionAdded(int n);
// Sorts n (ball index, view depth) pairs by increasing depth, equal depths
// in the order of the exchange sort (each entry i takes in every later entry
// of a smaller depth).
void QuickBallsDepthOrder(int32_t *index, float *depth, int n);
