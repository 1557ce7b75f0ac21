// Render states by name: the types and values of C3DAPIBASE::SetParams, the
// renderer's one entry for render state. The numbers are the renderer's own
// codes, which scripts pass too: where the script's named values have a name
// for a code ("LESS", "BOTH_WRITE_Z", "EQUAL_ZERO", "BLEND_ADD", ...), the
// constant here carries that name after its state's prefix.
#pragma once

// Number of secondary surfaces.
const int RENDER_MAX_SURFACES = 24;
// Render-target value of the window and of secondary surface 0.
const int RENDER_TARGET_WINDOW = 13;
const int RENDER_TARGET_SURFACE0 = 50038;

// The first argument: which state a call sets.
enum RenderStateType {
    RS_DEPTH = 1,               // depth test and write, the depth function
    RS_CULL = 4,                // face culling and the front-face winding
    RS_STAGE0 = 5,              // texture stage 0: on, off, combine mode
    RS_BLEND = 6,               // the blend function of later draws
    RS_TEXTURE_CREATION = 7,    // how textures made from now on are made
    RS_SURFACES = 8,            // frame buffer objects, number of secondary surfaces
    RS_TARGET = 9,              // render target (window or surface), or a stencil pass
    RS_LIGHTING = 10,           // fixed-function lighting
    RS_POLYGON_OFFSET = 11,     // value: the offset level, 0 for none
    RS_STENCIL = 12,            // stencil function and operation
    RS_STAGE1 = 14,             // texture stage 1
    RS_MATERIALS = 15,          // materials of fixed-function lighting
    RS_ENV_LAYERS = 16,         // one or two environment-map layers ("K")
    RS_PROJECTION_OFFSET = 17,  // light projections drawn with a polygon offset ("E")
    RS_SUBPASSES = 18,          // which blending sub-passes a range draw runs ("d")
    RS_ENV_SECOND_TEXTURE = 19, // whether environment effects bind their second texture ("e")
    RS_BUMP_OFFSET = 20,        // value: added to a face's texture number for its bump map
    RS_ALPHA_TEST = 21,         // value: reference 0..255, or STATE_ENABLE / STATE_DISABLE
    RS_NAMED_R = 22,            // recorded in "R"
    RS_VOLUME = 24,             // shadow-volume method and its vertex program
    RS_NAMED_L = 28,            // recorded in "L"
    RS_LIGHTMAP_BACKUP = 29,    // whether lightmap patches keep a copy of their pixels ("V")
    RS_NAMED_G = 30,            // recorded in "g"
    RS_SURFACE_WINDOW = 33,     // how screen passes map secondary surfaces ("I")
    RS_LIGHTMAP_STREAMS = 35,   // value: lightmap page streams, 1..15 ("B")
    RS_NAMED_F = 36,            // STATE_ENABLE / STATE_DISABLE, recorded in "f"
};

// On and off of the depth, alpha-test and "f" states.
const int STATE_ENABLE = 264;
const int STATE_DISABLE = 265;

// RS_DEPTH
const int DEPTH_OFF = 0;             // no test, no write
const int DEPTH_ON = 1;              // test and write
const int DEPTH_WRITEOFF = 17;       // test kept, write off
const int DEPTH_LESS = 256;
const int DEPTH_GREATER = 257;
const int DEPTH_ALWAYS = 258;  // with DEPTH_NEVER, leaves the function as it is
const int DEPTH_LESSEQUAL = 259;
const int DEPTH_GREATEREQUAL = 260;
const int DEPTH_EQUAL = 261;
const int DEPTH_NOTEQUAL = 262;
const int DEPTH_NEVER = 263;
const int DEPTH_LESSEQUAL2 = 266;  // taken as DEPTH_LESSEQUAL

// RS_CULL
const int CULL_OFF = 0;
const int CULL_ON = 1;
const int CULL_FRONT_CCW = 4;  // counter-clockwise faces are front faces
const int CULL_FRONT_CW = 5;   // clockwise faces are front faces (the scene's winding)

// RS_STAGE0, RS_STAGE1
const int STAGE_OFF = 0;  // on stage 0 also turns off every later stage
const int STAGE_ON = 1;
const int STAGE_MODULATE = 6;
const int STAGE_BLEND_COLOR = 7;  // stage 0 only
const int STAGE_ADD = 96;

// RS_BLEND
const int BLEND_OFF = 0;
const int BLEND_ON = 1;             // source alpha, one minus source alpha
const int BLEND_HIGH = 18;          // source alpha, one
const int BLEND_COLOR = 62;         // destination colour, zero
const int BLEND_INVERSE = 71;       // one minus source alpha, source alpha
const int BLEND_ADD = 104;          // one, one
const int BLEND_TOGGLE_QUADS = 106; // flips how 2D quads take their texture ("i")

// RS_TEXTURE_CREATION
const int TEXTURE_CLAMP_ON = 8;
const int TEXTURE_CLAMP_OFF = 9;
const int TEXTURE_NAMED_Z_ON = 11;
const int TEXTURE_NAMED_Z_OFF = 12;
const int TEXTURE_MIPMAPS_ON = 15;
const int TEXTURE_MIPMAPS_OFF = 16;
const int TEXTURE_PLAIN_PATH = 79;
const int TEXTURE_32BIT_PATH = 80;

// RS_SURFACES
const int SURFACES_OFF = 0;  // no frame buffer objects
const int SURFACES_ONE = 1;
const int SURFACES_WINDOW_ASPECT = 36;  // perspectives of surfaces keep the window's aspect ("M")
const int SURFACES_SQUARE_ASPECT = 37;  // perspectives of surfaces are square ("M" = 0)
// Frame buffer objects with n secondary surfaces (1..RENDER_MAX_SURFACES).
constexpr int SurfacesCount(int n) { return RENDER_TARGET_SURFACE0 + n - 1; }

// RS_TARGET besides RENDER_TARGET_WINDOW and RENDER_TARGET_SURFACE0 + k:
// the stencil passes.
const int PASS_STENCIL = 19;          // stencil written, no colour, no depth write
const int PASS_RENDER = 20;           // plain drawing, stencil off
const int PASS_BOTH = 21;             // colour drawn where the stencil test passes
const int PASS_STENCIL_ZFAIL = 34;    // stencil written where the depth test fails
const int PASS_DEPTH_ONLY = 35;       // depth written, no colour
const int PASS_BOTH_WRITE_Z = 70;     // PASS_BOTH with depth writes

// RS_LIGHTING
const int LIGHTING_OFF = 0;
const int LIGHTING_ON = 1;

// RS_POLYGON_OFFSET
const int POLYGON_OFFSET_OFF = 0;

// RS_STENCIL
const int STENCIL_INCREMENT = 22;          // wraps
const int STENCIL_DECREMENT = 23;          // wraps
const int STENCIL_SET_ONE = 24;
const int STENCIL_EQUAL_ZERO = 25;
const int STENCIL_EQUAL_ONE = 26;
const int STENCIL_NOT_ONE = 28;
const int STENCIL_NOT_ZERO = 29;           // operations set to keep
const int STENCIL_LESSEQUAL_ONE = 30;
const int STENCIL_GREATEREQUAL_ONE = 31;
const int STENCIL_INCREMENTSAT = 32;       // saturates
const int STENCIL_DECREMENTSAT = 33;       // saturates
const int STENCIL_SET_ZERO = 78;           // handled as STENCIL_SET_ONE
const int STENCIL_MARKED = 89;             // pixels whose count is not 0, operations kept
const int STENCIL_NOT_ZERO_REPLACE = 90;
const int STENCIL_EQUAL_ZERO_REPLACE = 91;
const int STENCIL_ALWAYS = 258;
// Writes n into the stencil (0..1000), or passes where the stencil is n.
constexpr int StencilWrite(int n) { return 1000 + n; }
constexpr int StencilEqual(int n) { return 2000 + n; }

// RS_MATERIALS
const int MATERIALS_OFF = 0;
const int MATERIALS_ON = 1;
const int MATERIALS_AND_LIGHTING = 67;

// RS_ENV_LAYERS
const int ENV_LAYERS_ONE = 63;
const int ENV_LAYERS_TWO = 64;

// RS_PROJECTION_OFFSET
const int PROJECTION_OFFSET_ON = 65;
const int PROJECTION_OFFSET_OFF = 66;

// RS_SUBPASSES
const int SUBPASSES_ALL = 65;
const int SUBPASSES_FIRST = 66;
const int SUBPASSES_BLENDED = 67;

// RS_ENV_SECOND_TEXTURE
const int ENV_SECOND_TEXTURE_OFF = 68;
const int ENV_SECOND_TEXTURE_ON = 69;

// RS_ALPHA_TEST: the test always passes above the reference; callers that
// name the function give this value, which changes nothing.
const int ALPHA_FUNC_GREATER = 257;

// RS_NAMED_R, RS_NAMED_G
const int NAMED_OFF = 0;
const int NAMED_ON = 1;

// RS_VOLUME
const int VOLUME_DEPTH_FAIL = 76;
const int VOLUME_DEPTH_PASS = 77;
const int VOLUME_ALTERNATIVE = 88;          // also the fixed vertex program
const int VOLUME_NAMED_H_ON = 94;
const int VOLUME_NAMED_H_OFF = 95;
const int VOLUME_ALTERNATIVE_PROGRAM = 105; // with the shadow-volume vertex program

// RS_NAMED_L
const int NAMED_L_ONE = 81;
const int NAMED_L_ZERO = 82;
const int NAMED_L_TWO = 83;
const int NAMED_L_THREE = 84;

// RS_LIGHTMAP_BACKUP
const int LIGHTMAP_BACKUP_ON = 86;
const int LIGHTMAP_BACKUP_OFF = 87;

// RS_SURFACE_WINDOW
const int SURFACE_WINDOW_ON = 92;
const int SURFACE_WINDOW_OFF = 93;
