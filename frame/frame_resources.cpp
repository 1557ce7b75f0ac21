#include "frame/frame_resources.h"

#include "mesh/object3d.h"

CMatrix Mobj;
CVertexBuffer vbEnv;
CVertexBuffer vbArrow;
CObject3D *objArrow = nullptr;
uint8_t ptr_rand[RANDOM_TEXTURE_BYTES];
uint8_t ptr_rand_backup[RANDOM_TEXTURE_BYTES];
int32_t PRIME1 = 41, PRIME2 = 19;
uint8_t *ptr_enviro = nullptr;
uint8_t *ptr_enviro_glow = nullptr;
IMAGE_DATAS probe;
int32_t WPRIMARY = 0, HPRIMARY = 0;
char the_name_of_the_bisounours[1024];
int32_t SCENE_CALCULATED = 0;
int32_t lastWO = -1, lastsWO = -1;

// The editor asks where the pointer is before it picks; the player's
// pointer is always over the view.
int WhereIsItTheMouse() { return 1; }
