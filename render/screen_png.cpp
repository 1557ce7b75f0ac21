// Window captures as images and PNG files: the raw capture, numbered
// screenshots, thumbnails and the player's screenshot of its last frame.
#include "render/3d_api_base.h"

#include "core/image.h"
#include "core/png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads the window back into a heap image and turns such captures into PNG files, at full size or
// reduced to 256 x 256. GetScreenRAW feeds the others: on success it hands over a pixel buffer
// that the caller must free, and it returns the height, so 0 means that there is nothing to save
// or release.
int C3DAPIBASE::GetScreenRAW(IMAGE_DATAS *img) {
    if (!img) return 0;
    unsigned char *rgba = nullptr;
    int w = 0, h = 0;
    ReadWindow(&rgba, nullptr, &w, &h);
    if (!rgba) return 0;
    img->data = rgba;
    img->width = (unsigned)w;
    img->height = (unsigned)h;
    return h;
}

int C3DAPIBASE::SaveScreenPNGAs(const char *path, int level) {
    if (!path || !*path) return 0;
    IMAGE_DATAS img;
    memset(&img, 0, sizeof(img));
    if (!GetScreenRAW(&img)) return 0;
    int ok = QUICKSAVE_PNG(path, &img, 1, level);
    free(img.data);
    return ok;
}

void C3DAPIBASE::SaveScreenPNG(char *prefix) {
    if (!prefix) return;
    char *name = ScreenshotName(prefix, "png");
    if (name) SaveScreenPNGAs(name);
    free(name);
}

void C3DAPIBASE::SaveThumbnailPNG(char *path) {
    if (!path) return;
    IMAGE_DATAS win;
    memset(&win, 0, sizeof(win));
    if (!GetScreenRAW(&win)) return;
    IMAGE_DATAS thumb;
    memset(&thumb, 0, sizeof(thumb));
    // 256 x 256 pixels of 4 bytes are 262144 bytes. If this allocation fails no file is written,
    // but the capture is still released below.
    thumb.data = (unsigned char *)malloc(256 * 256 * 4);
    if (thumb.data) {
        thumb.width = thumb.height = 256;
        BuildThumbnail(win.data, (int)win.width, (int)win.height, thumb.data);
        QUICKSAVE_PNG(path, &thumb, 1);
        free(thumb.data);
    }
    free(win.data);
}
