// Texture and bump slots of the scene: the decoding of one slot (what a
// worker of the loader's pool does), the glow copies, the downscaling, the
// texture, bump-map and legacy blocks of the scene file, and the raw-data
// side file.
#pragma once

#include <cstdint>
#include <cstdio>

struct WOX;
struct IMAGE_DATAS;
class CDataContainer;

// Largest side a texture or height map of the scene file may declare.
const int WOX_MAX_IMAGE_SIDE = 16384;

// Raw pixels of slot n in a block of the scene file, width x height pixels
// of bpp bytes: RawSlotBytes checks the size against the side limit and the
// bytes left in the file (the byte count, or -1 with the reason given);
// ReadRawSlotPixels reads that many into a new malloc buffer.
long long RawSlotBytes(FILE *f, const char *what, int n, int32_t width, int32_t height, int bpp);
// The slot number that starts an entry of a raw-pixels block: 0 to 223, or
// RAW_SLOTS_END for the end mark; RAW_SLOTS_FAILED (with the block's
// message) for a truncated block or a number outside the slots.
enum { RAW_SLOTS_END = -1, RAW_SLOTS_FAILED = -2 };
int ReadRawSlotNumber(FILE *f, const char *what);
bool ReadRawSlotPixels(FILE *f, const char *what, long long bytes, uint8_t **pixels);

// The glow copy of an RGBA image: a new malloc buffer of width x height
// pixels, or null for mode 0 and modes above 3 (no glow). Modes 1 and 2 map
// R, G and B through glow tables 1 and 2 of precalc_colors (filled by every
// load start; filled here when empty); mode 3 through three gain tables of
// its own, made from the colour word for this call.
uint8_t *OverglowTexture(IMAGE_DATAS *image, uint16_t colour, int mode);

// Replaces the pixels by a smaller square image when the load flags 0x1000,
// 0x100 or 0x800 ask for one the image exceeds; otherwise leaves it.
void ReDim(IMAGE_DATAS *image, unsigned flags);

// Decodes slot n's stored copy (JPEG 2000 when there is one, else PNG) with
// the slot's opacity as alpha of images without alpha, downscales it, makes
// its glow pixels when the scene's glow switch is on and flag 0x8000 is
// clear, and stores pixels, alpha flag and size in the slot. A copy that does
// not decode gives an 8 x 8 opaque white image.
void DecodeTextureSlot(WOX *scene, int n, unsigned flags);
// Decodes bump slot n's JPEG 2000 copy into its height map; anything but a
// grey image of the stored size empties the slot, and so does a map whose
// sides are both 31 or less.
void DecodeBumpSlot(WOX *scene, int n);

// The uploads of the texture stage for slot n (alpha by opacity or the
// alpha override, then the glow copy); nothing without a renderer.
void UploadTextureSlot(WOX *scene, int n, unsigned flags);

// Blocks of the scene file (readers return false, with the reason in
// WOXFileMessage, for a block they refuse).
bool ReadTextureBlock(WOX *scene, unsigned flags, FILE *f);
bool WritableTextureBlock(WOX *scene, int flags);
void WriteTextureBlock(WOX *scene, FILE *f, CDataContainer *c, int flags);
bool ReadBumpBlock(WOX *scene, unsigned flags, FILE *f);
bool WritableBumpBlock(WOX *scene, int flags);
void WriteBumpBlock(WOX *scene, FILE *f, CDataContainer *c, int flags);
bool ReadLegacyBlock(WOX *scene, unsigned flags, FILE *f);

// Whether the save that the header record describes asked for JPEG 2000
// (the selector argument of Save); set by Save before the block writers run.
extern int WOXSaveJpeg2000Request;
