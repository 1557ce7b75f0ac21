/*
 * Turns the outline groups into a byte buffer and back, and moves that buffer to and from disk.
 * FormsFileBytes and FormsReadBytes hold the layout, while the two functions that take a path only
 * do the file access. Words are put together byte by byte with shifts, so the layout does not
 * depend on the byte order of the machine. Reading appends straight to Formes and takes its own
 * additions back on failure; the name is replaced last.
 */
#include "mesh/forms_file.h"

#include "mesh/form.h"

#include <cstdio>
#include <cstring>

char str_image_filename[FORMS_IMAGE_NAME_SIZE];

namespace {

void PutWord(std::vector<uint8_t> &out, uint32_t w) {
    // The low byte goes first: 0x12345678 becomes 78 56 34 12.
    for (int k = 0; k < 4; k++) out.push_back((uint8_t)(w >> (8 * k)));
}
void PutInt(std::vector<uint8_t> &out, int32_t v) { PutWord(out, (uint32_t)v); }
void PutFloat(std::vector<uint8_t> &out, float f) {
    uint32_t w;
    memcpy(&w, &f, 4);
    PutWord(out, w);
}

struct Reader {
    const uint8_t *p;
    size_t left;
    // A failed read moves nothing: p and left change only when four bytes are there.
    bool Word(uint32_t *w) {
        if (left < 4) return false;
        *w = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
        p += 4;
        left -= 4;
        return true;
    }
    bool Int(int32_t *v) {
        uint32_t w;
        if (!Word(&w)) return false;
        *v = (int32_t)w;
        return true;
    }
    bool Float(float *f) {
        uint32_t w;
        if (!Word(&w)) return false;
        memcpy(f, &w, 4);
        return true;
    }
};

// Reads one outline block into f; false for a short block or a bad count.
bool ReadOutline(Reader &r, CForm *f) {
    int32_t tag, nb, reserved;
    float ox, oy;
    if (!r.Int(&tag) || !r.Int(&nb) || !r.Int(&reserved) || !r.Float(&ox) || !r.Float(&oy) ||
        !r.Int(&reserved))
        return false;
    if (nb < 0 || nb > FORM_MAX_POINTS) return false;
    // A point takes 12 bytes, 8 for x and y and 4 for its length, so nb = 3 needs 36. This one
    // test covers both loops below, which is why they ignore what Float returns.
    if (r.left < (size_t)nb * 12) return false;
    f->tag = tag;
    f->nb = nb;
    f->reserved = reserved;
    f->offset.Init(ox, oy);
    for (int i = 0; i < nb; i++) {
        r.Float(&f->points[i].x);
        r.Float(&f->points[i].y);
    }
    for (int i = 0; i < nb; i++) r.Float(&f->len[i]);
    return true;
}

// Removes the groups appended after the first `keep`.
void DropGroupsFrom(int keep) {
    while (Formes.Length > keep) Formes.Del(Formes.Length - 1);
}

}  // namespace

std::vector<uint8_t> FormsFileBytes() {
    std::vector<uint8_t> out(str_image_filename, str_image_filename + FORMS_FILE_NAME_BYTES);
    PutInt(out, Formes.Length);
    for (CElement<CLForm> *g = Formes.First; g; g = g->next) {
        PutInt(out, g->data.forms.Length);
        for (CElement<CForm> *e = g->data.forms.First; e; e = e->next) {
            const CForm &f = e->data;
            // The clamped count is both written and used by the loops, so that head and data agree
            // and ReadOutline accepts the block.
            const int nb = f.nb < 0 ? 0 : (f.nb > FORM_MAX_POINTS ? FORM_MAX_POINTS : f.nb);
            PutInt(out, f.tag);
            PutInt(out, nb);
            PutInt(out, f.reserved);
            PutFloat(out, f.offset.x);
            PutFloat(out, f.offset.y);
            PutInt(out, f.reserved);
            for (int i = 0; i < nb; i++) {
                PutFloat(out, f.points[i].x);
                PutFloat(out, f.points[i].y);
            }
            for (int i = 0; i < nb; i++) PutFloat(out, f.len[i]);
        }
    }
    return out;
}

bool FormsReadBytes(const uint8_t *data, size_t size) {
    if (!data || size < FORMS_FILE_NAME_BYTES) return false;
    Reader r{data + FORMS_FILE_NAME_BYTES, size - FORMS_FILE_NAME_BYTES};
    int32_t groups;
    if (!r.Int(&groups) || groups < 0) return false;
    // Each group takes at least its 4-byte count: a larger count cannot be
    // met by the bytes left.
    if ((size_t)groups > r.left / 4) return false;
    const int keep = Formes.Length;
    for (int g = 0; g < groups; g++) {
        int32_t m;
        // Each outline takes at least its 24-byte head.
        bool ok = r.Int(&m) && m >= 0 && (size_t)m <= r.left / 24;
        CLForm *group = ok ? Formes.InsertLast() : nullptr;
        // An outline is appended before it is read, so a refused one may be half filled until
        // DropGroupsFrom removes its whole group.
        for (int k = 0; ok && k < m; k++) ok = ReadOutline(r, group->forms.InsertLast());
        if (!ok) {
            DropGroupsFrom(keep);
            return false;
        }
    }
    memcpy(str_image_filename, data, FORMS_FILE_NAME_BYTES);
    return true;
}

bool FormsBackupTo(const char *path) {
    FILE *f = path ? fopen(path, "wb") : nullptr;
    if (!f) return false;
    const std::vector<uint8_t> bytes = FormsFileBytes();
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered bytes may be written only then.
    return fclose(f) == 0 && ok;
}

bool FormsRestoreFrom(const char *path) {
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    std::vector<uint8_t> bytes;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return false;
    }
    bytes.resize((size_t)size);
    // An empty file passes this test with 0 == 0 and is then refused by FormsReadBytes for its
    // size.
    const bool read = fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    fclose(f);
    return read && FormsReadBytes(bytes.data(), bytes.size());
}
