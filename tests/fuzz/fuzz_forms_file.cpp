// libFuzzer target: forms files. A file that reads is written back and
// read again (the same bytes must come out), then its outlines go through
// the simplification, the corner cutting, the booleans of consecutive
// outlines and the extrusion of every outline.
#include "mesh/form.h"
#include "mesh/form_boolean.h"
#include "mesh/form_sweep.h"
#include "mesh/forms_file.h"
#include "mesh/object3d.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FormsDeleteAll();
    memset(str_image_filename, 0, sizeof str_image_filename);
    if (!FormsReadBytes(data, size)) {
        if (Formes.Length != 0) abort();
        return 0;
    }
    // Written back, the file is no longer than what was read (bytes after
    // the last group are dropped) and reads again into the same bytes.
    const std::vector<uint8_t> back = FormsFileBytes();
    if (back.size() > size) abort();
    const int groups = Formes.Length;
    if (!FormsReadBytes(back.data(), back.size()) || Formes.Length != 2 * groups) abort();
    while (Formes.Length > groups) Formes.Del(Formes.Length - 1);
    if (FormsFileBytes() != back) abort();

    std::unique_ptr<CForm> work(new CForm);
    CForm *previous = nullptr;
    for (CElement<CLForm> *g = Formes.First; g; g = g->next)
        for (CElement<CForm> *e = g->data.forms.First; e; e = e->next) {
            CForm *f = &e->data;
            work->subdivise(f);
            *work = *f;
            work->optimize();
            if (previous) {
                BOOLEAN_ADD = 1;
                Boolean(previous, f);
                BOOLEAN_ADD = 0;
                Boolean(f, previous);
                Add(previous, f);
                if (Result.nb < 0 || Result.nb > FORM_MAX_POINTS) abort();
            }
            previous = f;
        }
    if (CObject3D *o = FormExtrudeAllObject(&Formes)) {
        o->Free();
        delete o;
    }
    FormsDeleteAll();
    return 0;
}
