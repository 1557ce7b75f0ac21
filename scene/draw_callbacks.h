// Per-group callbacks of the scene's draw passes over grouped buffers: the
// context functions that choose whether a group is drawn and bind its "Tex"
// and "Bump" textures, and the fixed context callbacks that give the
// lightmap a group binds (the lightmap of the same group without one light).
#pragma once

struct CVertexBuffer;

// Texture-number base added to "Tex" (the scene's texture offset).
extern int TAG_SMOOTH_DECALNT;
// 1: the added-object buffers get merged shadow-edge buffers.
extern int TAG_VERTEXBUFFER_SHADOWS_MERGED;

// Context functions (buffer, texture, secondary texture, light mask).
bool smoothing_set00(CVertexBuffer *vb, int texture, int secondary, int mask);
bool smoothing_settex(CVertexBuffer *vb, int texture, int secondary, int mask);
bool smoothing_set1(CVertexBuffer *vb, int texture, int secondary, int mask);
bool smoothing_set2(CVertexBuffer *vb, int texture, int secondary, int mask);
bool smoothing_set4(CVertexBuffer *vb, int texture, int secondary, int mask);
bool smoothing_set_ambient(CVertexBuffer *vb, int texture, int secondary, int mask);

// Fixed context callbacks (texture, secondary texture, lightmap, its high
// half, light mask).
int envmapping_shadow(int texture, int secondary, int lightmap, int high, int mask);
int worldpart_without_light_0(int texture, int secondary, int lightmap, int high, int mask);
int worldpart_without_light_1(int texture, int secondary, int lightmap, int high, int mask);
int worldpart_without_light_2(int texture, int secondary, int lightmap, int high, int mask);
int worldpart_without_light_01(int texture, int secondary, int lightmap, int high, int mask);
int worldpart_without_light_0a(int texture, int secondary, int lightmap, int high, int mask);
int worldpart_without_light_1a(int texture, int secondary, int lightmap, int high, int mask);
int worldpart_without_light_2a(int texture, int secondary, int lightmap, int high, int mask);
int worldpart_without_light_01a(int texture, int secondary, int lightmap, int high, int mask);
int worldpart_test_draw0(int texture, int secondary, int lightmap, int high, int mask);
int worldpart_test_draw1(int texture, int secondary, int lightmap, int high, int mask);
int worldpart_test_draw2(int texture, int secondary, int lightmap, int high, int mask);

// Offset inside a group of eight lightmaps of light mask m (1 to 7); the
// lightmap of mask 0 is lightmap 0, not a group member.
int LightmapGroupOffset(int m);
