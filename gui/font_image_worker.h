// A font image made on a thread of its own, so that rasterising a face
// overlaps what the caller does meanwhile (the window and video start-up).
// The worker has its own generator, hence its own FreeType library and face;
// it touches nothing else. Take hands the image over after joining the
// worker; a worker that cannot be started leaves the work to Take, which
// then makes the image on the calling thread, the same bytes either way.
#pragma once

#include <thread>

struct CFont2DGenerator;

// What a generator made: RGBA pixels (malloc'd, owned by whoever holds the
// record; null when the face did not open or gave no image) and whether the
// face opened.
struct FontImage {
    unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    bool opened = false;
};

// Settings given to a fresh generator before its face is opened.
typedef void (*FontImageSettings)(CFont2DGenerator &gen);

// On the calling thread: a generator given `settings`, the face at `path`
// opened, the image generated, the generator released.
FontImage MakeFontImage(FontImageSettings settings, const char *path);

struct FontImageWorker {
    FontImageWorker() = default;
    FontImageWorker(const FontImageWorker &) = delete;
    FontImageWorker &operator=(const FontImageWorker &) = delete;
    // Joins a worker still running and frees an image not taken.
    ~FontImageWorker();

    // Starts making the image of `path` (kept as given: a string that
    // outlives the worker); a start while one is pending is ignored.
    void Start(FontImageSettings settings, const char *path);
    // True between a Start and its Take.
    bool Pending() const { return pending; }
    // True between a Start whose worker runs and the Take.
    bool Running() const { return worker.joinable(); }
    // The image of the last Start, after the worker is joined, or made here
    // when its worker could not be started. An empty record without a Start.
    FontImage Take();

  private:
    FontImageSettings settings = nullptr;
    const char *path = nullptr;
    bool pending = false;
    FontImage made;
    std::thread worker;
};
