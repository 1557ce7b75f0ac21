// Script images: 64 image slots of the scene script's run, loaded from PNG
// and JPEG 2000 files (inside files of the scene first), copied into script
// buffers and poured, resampled to the nearest pixel, into texture and bump
// slots. Also the helpers the texture, video and probe built-ins share
// (builtins/builtins_media.h).
#include "builtins/builtins_media.h"

#include "core/image.h"
#include "core/jpeg2000.h"
#include "core/path_inside.h"
#include "core/png.h"
#include "frame/frame_resources.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_paths.h"
#include "builtins/scene_script_state.h"
#include "script/script_diag.h"
#include "script/script_types.h"

#include <dirent.h>
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

IMAGE_DATAS images[SCRIPT_IMAGES];

// ---------------------------------------------------------------------------
// Shared helpers.

unsigned char *ScriptBufferNamed(const char *name, size_t *bytes) {
    *bytes = 0;
    Fonction *f = function_in_execution;
    if (!f || !name) return nullptr;
    Variable *v = f->QuelleVar(name);
    if (!v || v->kind != VAR_STRING || !v->string_value || v->bound <= 0) return nullptr;
    *bytes = (size_t)v->bound;
    return (unsigned char *)v->string_value;
}

bool ScriptPixelBytes(long long w, long long h, int bpp, size_t capacity, size_t *bytes) {
    *bytes = 0;
    if (w <= 0 || h <= 0 || bpp <= 0) return false;
    if (w > (long long)(SIZE_MAX / 8) / h) return false;
    const unsigned long long n = (unsigned long long)w * (unsigned long long)h;
    if (n > SIZE_MAX / 8) return false;
    const size_t total = (size_t)n * (size_t)bpp;
    if (total > capacity) return false;
    *bytes = total;
    return true;
}

namespace {

bool MediaExists(const std::string &path) { return !path.empty() && fexist(path.c_str()); }

// The path with its last component matched without regard to case in its
// folder; empty when no entry matches.
std::string MediaMatchCase(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string part = slash == std::string::npos ? path : path.substr(slash + 1);
    if (part.empty()) return std::string();
    DIR *d = opendir(dir.c_str());
    if (!d) return std::string();
    std::string found;
    while (struct dirent *e = readdir(d))
        if (strcasecmp(e->d_name, part.c_str()) == 0) {
            found = slash == std::string::npos ? std::string(e->d_name) : path.substr(0, slash + 1) + e->d_name;
            break;
        }
    closedir(d);
    return found;
}

std::string MediaResolve(const std::string &path) {
    if (MediaExists(path)) return path;
    std::string m = MediaMatchCase(path);
    return MediaExists(m) ? m : std::string();
}

// A name as given is taken from the working directory, where the player
// was started; an absolute one may also name a file of the scene folder.
bool AsGivenAllowed(const std::string &path) {
    return PathInside("", path.c_str()) ||
           (the_name_of_the_bisounours[0] && PathInside(the_name_of_the_bisounours, path.c_str()));
}

}  // namespace

std::string SceneFilePath(const char *name, bool asGiven) {
    if (!name || !name[0]) return std::string();
    std::string found;
    // Each candidate, and the file its case-blind match found, stays inside
    // its folder.
    bool refused = false;
    auto look = [&](const std::string &path, const char *folder) {
        const bool inside = folder ? PathInside(folder, path.c_str()) : AsGivenAllowed(path);
        std::string hit = inside ? MediaResolve(path) : std::string();
        if (!hit.empty() && !(folder ? PathInside(folder, hit.c_str()) : AsGivenAllowed(hit))) hit.clear();
        if (hit.empty() && !inside) refused = true;
        return hit;
    };
    if (asGiven || name[0] == '/' || !the_name_of_the_bisounours[0]) {
        found = look(name, nullptr);
        if (!found.empty() || name[0] == '/' || asGiven) {
            if (found.empty() && refused) AddDebug(BUILTIN_PATH_OUTSIDE_MESSAGE, name);
            return found;
        }
    }
    if (the_name_of_the_bisounours[0]) {
        std::string folder(the_name_of_the_bisounours,
                           strnlen(the_name_of_the_bisounours, sizeof the_name_of_the_bisounours));
        if (folder.back() != '/') folder += '/';
        found = look(folder + name, folder.c_str());
    }
    if (found.empty() && refused) AddDebug(BUILTIN_PATH_OUTSIDE_MESSAGE, name);
    return found;
}

unsigned char *SceneFileBytes(WOX *scene, const char *name, size_t *size) {
    *size = 0;
    if (!name || !name[0]) return nullptr;
    if (scene) {
        if (WOXFile *f = scene->LoadingInsideFile(name)) {
            if (!f->data || f->size <= 0) return nullptr;
            // Sixteen spare zero bytes after the data, as the disk reader
            // leaves them.
            unsigned char *copy = (unsigned char *)calloc((size_t)f->size + 16, 1);
            if (!copy) return nullptr;
            memcpy(copy, f->data, (size_t)f->size);
            *size = (size_t)f->size;
            return copy;
        }
    }
    const std::string path = SceneFilePath(name);
    if (path.empty()) return nullptr;
    return ImageLoadFile(path.c_str(), size, SIZE_MAX);
}

// ---------------------------------------------------------------------------
// Image slots.

namespace {

IMAGE_DATAS *ImageSlot(int n) { return n >= 0 && n < SCRIPT_IMAGES ? &images[n] : nullptr; }

void ImageFreePixels(IMAGE_DATAS &img) {
    free(img.data);
    img.data = nullptr;
}

// Decodes PNG, JP2 or J2K bytes by the extension of `name`; anything else
// reads nothing.
void ImageDecode(const char *name, const unsigned char *data, size_t size, IMAGE_DATAS *img) {
    const char *ext = getExt(name);
    if (strcmp(ext, "PNG") == 0) {
        READ_PNG_FROM_MEM((const char *)data, size, img, 0);
    } else if (strcmp(ext, "JP2") == 0 || strcmp(ext, "J2K") == 0) {
        if (size <= 0xFFFFFFFFu) READ_JPEG2000(data, (unsigned)size, img, 0);
    }
}

// The name with its extension (after the last '.' of the file name)
// replaced by ext.
std::string ImageWithExtension(const char *name, const char *ext) {
    std::string s(name);
    const size_t slash = s.rfind('/');
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.resize(dot);
    return s + ext;
}

// The image a script names: the inside file of that name, else the first of
// the disk files of its base name with ".png", ".jp2" and ".j2k", the name
// taken as given (not in the scene folder).
void ImageLoad(const char *name, IMAGE_DATAS *img) {
    size_t size = 0;
    if (ActualScene && ActualScene->LoadingInsideFile(name)) {
        unsigned char *data = SceneFileBytes(ActualScene, name, &size);
        if (data) ImageDecode(name, data, size, img);
        free(data);
        return;
    }
    static const char *const EXTENSIONS[3] = {".png", ".jp2", ".j2k"};
    for (const char *ext : EXTENSIONS) {
        const std::string candidate = ImageWithExtension(name, ext);
        // The name as given, from the working folder.
        const std::string path = SceneFilePath(candidate.c_str(), true);
        if (path.empty()) continue;
        unsigned char *data = ImageLoadFile(path.c_str(), &size, SIZE_MAX);
        if (data) ImageDecode(candidate.c_str(), data, size, img);
        free(data);
        return;
    }
}

// The source pixel of destination (j, i) when an iw x ih image fills a
// tw x th slot, nearest pixel.
inline size_t ImageNearest(int j, int i, int iw, int ih, int tw, int th) {
    const int64_t sx = (int64_t)j * iw / tw, sy = (int64_t)i * ih / th;
    return (size_t)sy * (size_t)iw + (size_t)sx;
}

bool ImageHasPixels(const IMAGE_DATAS *img) { return img && img->data && img->width > 0 && img->height > 0; }

}  // namespace

void INIT_IMAGES() {
    // Images a previous run left are freed: nothing else owns them.
    for (int i = 0; i < SCRIPT_IMAGES; i++) ImageFreePixels(images[i]);
}

void FREE_IMAGES() {
    for (int i = 0; i < SCRIPT_IMAGES; i++) ImageFreePixels(images[i]);
}

int script_loadimage(Variable *params) {
    IMAGE_DATAS *img = ImageSlot(params[0].int_value);
    if (!img) return 0;
    // The slot is empty while its pixels are null; as after "freeImage", the
    // size and kind of what it held stay until a reader writes new ones.
    ImageFreePixels(*img);
    const char *name = params[1].string_value;
    if (!name || !name[0]) return 0;
    ImageLoad(name, img);
    return 0;
}

int script_image_free(Variable *params) {
    if (IMAGE_DATAS *img = ImageSlot(params[0].int_value)) ImageFreePixels(*img);
    return 0;
}

int script_image_x(Variable *params) {
    IMAGE_DATAS *img = ImageSlot(params[0].int_value);
    return img ? (int)img->width : 0;
}

int script_image_y(Variable *params) {
    IMAGE_DATAS *img = ImageSlot(params[0].int_value);
    return img ? (int)img->height : 0;
}

int script_image_type(Variable *params) {
    IMAGE_DATAS *img = ImageSlot(params[0].int_value);
    return img && img->grey == 1 ? 0 : 1;
}

int script_image_copy(Variable *params) {
    IMAGE_DATAS *img = ImageSlot(params[0].int_value);
    if (!ImageHasPixels(img)) return 0;
    size_t capacity = 0, bytes = 0;
    unsigned char *buffer = ScriptBufferNamed(params[1].string_value, &capacity);
    if (!buffer) return 0;
    if (!ScriptPixelBytes(img->width, img->height, img->grey ? 1 : 4, capacity, &bytes)) return 0;
    memcpy(buffer, img->data, bytes);
    return 0;
}

int script_texture_flood_image(Variable *params) {
    const int nt = params[0].int_value;
    IMAGE_DATAS *img = ImageSlot(params[1].int_value);
    WOX *w = ActualTextureScene;
    if (!w || nt < 0 || nt >= WOX_TEXTURE_SLOTS || !ImageHasPixels(img) || img->grey) return 0;
    TextureSlot &t = w->textures[nt];
    if (!t.used || !t.pixels || t.width <= 0 || t.height <= 0) return 0;
    const int iw = (int)img->width, ih = (int)img->height;
    for (int i = 0; i < t.height; i++)
        for (int j = 0; j < t.width; j++)
            memcpy(t.pixels + 4 * ((size_t)i * t.width + j), img->data + 4 * ImageNearest(j, i, iw, ih, t.width, t.height),
                   4);
    w->changed[nt][0] = 1;
    return 0;
}

int script_bump_flood_image(Variable *params) {
    const int nt = params[0].int_value;
    IMAGE_DATAS *img = ImageSlot(params[1].int_value);
    WOX *w = ActualTextureScene;
    if (!w || nt < 0 || nt >= WOX_TEXTURE_SLOTS || !ImageHasPixels(img) || !img->grey) return 0;
    BumpSlot &b = w->bumps[nt];
    if (!b.used || !b.pixels || b.width <= 0 || b.height <= 0) return 0;
    const int iw = (int)img->width, ih = (int)img->height;
    for (int i = 0; i < b.height; i++)
        for (int j = 0; j < b.width; j++)
            b.pixels[(size_t)i * b.width + j] = img->data[ImageNearest(j, i, iw, ih, b.width, b.height)];
    w->changed[nt][1] = 1;
    return 0;
}
