/*
 * Gives the shared scene state its single storage and its start-up values; the character arrays
 * have no initialiser, so they start zeroed and read as empty strings.
 */
#include "scene/frame_state.h"

char ExecutablePath[1024];
char str_directory_wox[1024];
char current_path[1024];
char current_path_textures[1024];
// One unit is 1/60 s, so time-scaled steps are not zero before a frame is measured.
float LEVELEDIT_TIME_DT = 1.0f;
int32_t LEVEL_HIGHLIGHT = 0;
int32_t RENDERX = 0, RENDERY = 0;
int32_t MACHINE_STATE = 0;
int32_t TEXTURESHIFT = 0;
CVector4 LIGHTCOLOR;

CVector Camera = {0.0f, 0.0f, 0.0f};
CVector Target = {0.0f, 0.0f, 0.0f};
CVector Decalage = {0.0f, 0.0f, 0.0f};
float ROLL = 0.0f;
uint8_t CameraPosition = 0;
float XCameraPosition = 0.0f, YCameraPosition = 0.0f, ZoomCameraPosition = 0.0f;
int32_t TAG_CAMERA = 0;
// Object indices start at 0, so "none" has to be -1.
int32_t TAG_ATTACH_CAMERA = -1;
int32_t TAG_ATTACH_TARGET = -1;
int32_t ZOBIOS = 0;
int32_t SETBACKGROUND = -1;
int32_t FOG_set = 0;
int32_t nThunderBolts = 0;
int32_t secondary_rendertarget = 13;
int32_t scale_rendertarget = 0;
float SCALING_PARTICLES_OFFSCREEN = 1.0f;
int32_t textures_test[224];
char NameOfWOX[1024];
char loadanotherwox[1024];
char backup_current_path[1024];
float SHADOW_LENGTH_VALUE = 15.0f;
int32_t NUMBASICLIGHT_RENDER = 0;

// The text is never read, so a call has no effect.
void TooltipMessage(char *) {}
