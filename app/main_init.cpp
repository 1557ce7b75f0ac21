#include "app/main_init.h"

CMatrix MVIEW;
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
char stringDate[1024];
char wox_file_directory[1024];
char the_name_of_the_bisounours[1024];
char path_at_launch[1024];
char CommandLine[1024];
int32_t base_wox_variable = 0;
char PreviousNameOfWOX[1024];
CVector4 LIGHTCOLOR;

namespace {
// The two matrices start as the identity.
struct StartMatrices {
    StartMatrices() {
        MVIEW.Id();
        Mobj.Id();
    }
} start_matrices;
}  // namespace
