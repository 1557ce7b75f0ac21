/*
 * Runs a generator from zeroed record to release and hands its image over by value. The work
 * happens on the worker thread, or inside Take when no thread started; pending marks the span
 * between the two.
 */
#include "gui/font_image_worker.h"

#include "core/thread_start.h"
#include "gui/font_generator.h"

#include <cstdlib>
#include <cstring>

FontImage MakeFontImage(FontImageSettings settings, const char *path) {
    FontImage out;
    CFont2DGenerator gen;
    // The settings must find a zeroed record, and they come before load.
    memset(&gen, 0, sizeof(gen));
    if (settings) settings(gen);
    if (gen.load(path)) {
        out.opened = true;
        out.pixels = gen.generate();
        if (out.pixels) {
            out.width = gen.outWidth;
            out.height = gen.outHeight;
        }
    }
    gen.clean();
    gen.release();
    return out;
}

FontImageWorker::~FontImageWorker() {
    if (worker.joinable()) worker.join();
    free(made.pixels);
}

void FontImageWorker::Start(FontImageSettings s, const char *p) {
    if (pending) return;
    settings = s;
    path = p;
    pending = true;
    // The worker writes only `made`, which nothing reads before the join.
    // Without a thread, Take makes the image on the calling thread.
    StartThread(worker, [this]() { made = MakeFontImage(settings, path); });
}

FontImage FontImageWorker::Take() {
    if (!pending) return FontImage();
    if (worker.joinable()) worker.join();
    else made = MakeFontImage(settings, path);
    pending = false;
    FontImage out = made;
    // Clearing the record leaves the caller as sole owner, so the destructor frees null.
    made = FontImage();
    return out;
}
