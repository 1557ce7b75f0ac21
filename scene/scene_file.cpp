// The scene file frame: header, leading blocks (comment, thumbnail, script
// text, smoothing modes, links), the view settings and ambient blocks, the
// empty forms of the object blocks, the inside-file block, and the load and
// save sequences around them.
//
// The header is read as it stands: neither the magic nor the text is
// looked at, every field takes the reading its blocks give it (a form that
// has no block reads nothing), and bytes after the last block are left
// unread. Counts are still not trusted: each is checked against its table
// and the bytes left in the source, and a block that cannot be read safely
// (cut short, or in a form that has no layout) is refused by name. A refused
// file gives 0 with the reason in WOXFileMessage and the scene emptied:
// nothing of the file stays (texts, script, animation keys and settings
// included).
#include "scene/scene_file.h"

#include "core/datacontainer.h"
#include "core/heap_policy.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/keyframe_record.h"
#include "scene/scene_blocks.h"
#include "scene/scene_source.h"
#include "scene/scene_textures.h"
#include "scene/wox.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// Holds six runs of 256 entries. FillGlowTables writes the first three, indices 0 to 767, at the
// start of each load.
int precalc_colors[6 * 256];
char WOXFileMessage[256] = "";

// Formats the reason into WOXFileMessage, cut to 255 characters and a terminator, and returns
// false so that a reader can refuse in one return statement. In a function returning int, as in
// Save, that false becomes 0.
bool WOXFileFail(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(WOXFileMessage, sizeof(WOXFileMessage), fmt, ap);
    va_end(ap);
    return false;
}

namespace {

// Largest block a source of unknown length may announce.
const long long WOX_MAX_UNBOUNDED_BLOCK = 64ll << 20;

// Succeeds only when all n bytes arrived. A count of zero or less succeeds without touching the
// source, so a count taken from the file must pass Fits or a range test first, or a negative one
// would look like a good read.
bool Rd(void *dst, int n, FILE *f) { return n <= 0 || Myfread(dst, 1, n, f) == n; }

// Copies raw bytes into v in the machine's own byte order, so T has to be a plain value type whose
// size is exactly the size of the field in the file.
template <class T>
bool RdV(T &v, FILE *f) { return Rd(&v, (int)sizeof(T), f); }

// A byte count announced by the source is possible: not negative and not
// more than the bytes left (or a sane bound when the length is unknown).
bool Fits(long long n, FILE *f) {
    // Tested first because a negative count would otherwise pass either comparison below.
    if (n < 0) return false;
    const long long left = MyfBytesLeft(f);
    // A negative remainder means that the length of the source is unknown. With 100 bytes left a
    // count of 100 passes and 101 does not; with an unknown length anything up to 67108864 bytes
    // passes.
    return left < 0 ? n <= WOX_MAX_UNBOUNDED_BLOCK : n <= left;
}

void Wr(const void *src, size_t n, FILE *f) {
    // Write errors are not reported here. They stay set on the stream, and Save tests them once,
    // after the last block.
    if (n) fwrite(src, 1, n, f);
}
template <class T>
void WrV(const T &v, FILE *f) { Wr(&v, sizeof(T), f); }

// Fills three falling curves over 0 to 255: fourth power, cube and square. For i = 128 they give
// 16, 32 and 64. For i = 255 they give 255, 253 and 254, because the last two divide by powers of
// 256 and not of 255. The casts drop the fraction.
void FillGlowTables() {
    for (int i = 0; i < 256; i++) {
        const double x = i / 255.0;
        precalc_colors[i] = (int)(255.0 * x * x * x * x);
        precalc_colors[256 + i] = (int)((double)i * i * i / 65536.0);
        precalc_colors[512 + i] = (int)((double)i * i / 256.0);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Header.

void WOX::ReadHeader(void *record, FILE *file) {
    // Reads field by field in the file's order, 360 bytes in all. Single results are not tested: a
    // short read shows in MyFILEError, which Load checks right after this call. SaveHeader writes
    // the same sequence, so a change of order or width has to be made in both.
    WOXHeader *h = (WOXHeader *)record;
    Myfread(h->magic, 1, 4, file);
    Myfread(h->text, 1, 256, file);
    int32_t *ints[] = {&h->worldVersion, &h->addedVersion, &h->miscVersion, &h->reserved272,
                       &h->textureVersion, &h->legacyPacked, &h->reserved284, &h->bumpVersion};
    for (int32_t *p : ints) Myfread(p, 4, 1, file);
    Myfread(&h->recordForm, 2, 1, file);
    Myfread(&h->outline, 2, 1, file);
    int32_t *ints2[] = {&h->skeletonVersion, &h->precalcVersion, &h->lightmapForm, &h->nodeTable,
                        &h->skeletonForm, &h->reserved316, &h->compression};
    for (int32_t *p : ints2) Myfread(p, 4, 1, file);
    // Thirty one-byte fields are read as one run starting at jpeg2000Selector, so their order in
    // the struct is their order in the file. The static_assert after SaveHeader guards the length
    // of the run.
    Myfread(&h->jpeg2000Selector, 1, 30, file);  // bytes 324 to 353
    Myfread(&h->shadowsMethod, 2, 1, file);
    Myfread(&h->insideFiles, 2, 1, file);
    Myfread(&h->keepLoadTimeData, 1, 1, file);
    Myfread(&h->reserved359, 1, 1, file);
}

// Mirror of ReadHeader: the same fields, order and widths. The arrays hold copies of the values
// here, where the reader's hold pointers to the fields.
void WOX::SaveHeader(void *record, FILE *file) {
    const WOXHeader *h = (const WOXHeader *)record;
    Wr(h->magic, 4, file);
    Wr(h->text, 256, file);
    const int32_t ints[] = {h->worldVersion, h->addedVersion, h->miscVersion, h->reserved272,
                            h->textureVersion, h->legacyPacked, h->reserved284, h->bumpVersion};
    for (int32_t v : ints) WrV(v, file);
    WrV(h->recordForm, file);
    WrV(h->outline, file);
    const int32_t ints2[] = {h->skeletonVersion, h->precalcVersion, h->lightmapForm, h->nodeTable,
                             h->skeletonForm, h->reserved316, h->compression};
    for (int32_t v : ints2) WrV(v, file);
    Wr(&h->jpeg2000Selector, 30, file);
    WrV(h->shadowsMethod, file);
    WrV(h->insideFiles, file);
    WrV(h->keepLoadTimeData, file);
    WrV(h->reserved359, file);
}

// 354 - 324 = 30, the byte count that ReadHeader and SaveHeader pass for the run. Inserting or
// removing a byte field there stops the build here instead of shifting the rest of the file.
static_assert(offsetof(WOXHeader, jpeg2000Selector) == 324 && offsetof(WOXHeader, shadowsMethod) == 354,
              "header bytes 324 to 353 are contiguous");

namespace {

// ---------------------------------------------------------------------------
// Leading blocks.

bool ReadComment(WOX *w, FILE *f) {
    // Emptied before the header is consulted, so a file without a comment does not keep the text
    // of the scene loaded before.
    w->Comment[0] = 0;
    if (!w->Header.comment) return true;
    if (!Rd(w->Comment, WOX_COMMENT_SIZE, f)) return WOXFileFail("comment text: truncated");
    // The stored text has a fixed size and may fill it completely; the last byte is given up to
    // end the string.
    w->Comment[WOX_COMMENT_SIZE - 1] = 0;
    return true;
}

bool ReadThumb(WOX *w, FILE *f) {
    if (!w->Header.thumb) return true;
    int32_t n = 0;
    if (!RdV(n, f)) return WOXFileFail("thumbnail: truncated");
    // The count is checked before the allocation, so a damaged one cannot ask for memory that the
    // file could never fill.
    if (!Fits(n, f)) return WOXFileFail("thumbnail: byte count %d beyond the file", n);
    // An empty thumbnail still gets one byte, because malloc(0) may return null and would then be
    // taken for a lack of memory.
    char *data = (char *)malloc(n > 0 ? (size_t)n : 1);
    if (!data) return WOXFileFail("thumbnail: out of memory");
    if (!Rd(data, n, f)) {
        free(data);
        return WOXFileFail("thumbnail: truncated");
    }
    // This function frees the buffer only when the read fails; after this call it does not touch
    // it again.
    w->SetThumb(data, n);
    return true;
}

// Makes the script buffer hold at least n bytes, keeping it when it does.
bool ScriptBuffer(WOX *w, int n) {
    // ScriptTextSize is the capacity of the buffer, not the length of the text. The buffer only
    // grows.
    if (w->ScriptText && w->ScriptTextSize >= n) return true;
    // The result goes through p because a failed realloc leaves the old block allocated:
    // ScriptText and its size then still describe a valid buffer.
    char *p = (char *)realloc(w->ScriptText, (size_t)n);
    if (!p) return false;
    w->ScriptText = p;
    w->ScriptTextSize = n;
    return true;
}

bool ReadScript(WOX *w, FILE *f) {
    const int form = w->Header.scriptForm;
    if (form < 1 || form > 4) {
        // A file without a script leaves none: the buffer is kept for later
        // loads, but the text of a scene loaded before into this record must
        // neither run again nor be saved with this one.
        if (w->ScriptText) w->ScriptText[0] = 0;
        return true;
    }
    // Forms 1 to 3 have fixed text areas, 8192 bytes for form 1 and 131072 for forms 2 and 3. Form
    // 4 replaces n by the count stored ahead of the text.
    int n = form == 1 ? 8192 : 131072;
    if (form == 4) {
        int32_t c = 0;
        if (!RdV(c, f)) return WOXFileFail("script text: truncated");
        if (!Fits(c, f)) return WOXFileFail("script text: byte count %d beyond the file", c);
        n = c;
    }
    // One byte more than the text, for the terminator written after the read.
    if (!ScriptBuffer(w, n + 1)) return WOXFileFail("script text: out of memory");
    if (!Rd(w->ScriptText, n, f)) return WOXFileFail("script text: truncated");
    w->ScriptText[n] = 0;  // the text always ends, whatever the file held
    // Only forms 3 and 4 carry ScriptWords behind the text; with forms 1 and 2 the words stay as
    // they were.
    if (form == 3 || form == 4)
        if (!Rd(w->ScriptWords, sizeof(w->ScriptWords), f)) return WOXFileFail("script text: truncated words");
    return true;
}

bool ReadSmoothing(WOX *w, FILE *f) {
    // Cleared first because form 1 stores only 2048 entries and other forms than 1 and 2 store
    // none: what the file does not hold ends up as 0.
    memset(w->WorldSmoothing, 0, sizeof(w->WorldSmoothing));
    const int form = w->Header.smoothingForm;
    if (form == 2) {
        if (!Rd(w->WorldSmoothing, WOX_MAX_OBJECTS, f)) return WOXFileFail("smoothing modes: truncated");
    } else if (form == 1) {
        if (!Rd(w->WorldSmoothing, 2048, f)) return WOXFileFail("smoothing modes: truncated");
    }
    return true;
}

bool ReadLinks(WOX *w, FILE *f) {
    const int form = w->Header.linkForm;
    if (form != 1 && form != 2) return true;
    int32_t N = 0;
    if (!RdV(N, f)) return WOXFileFail("link table: truncated");
    // N is checked before nLinks is touched, and it bounds the index into LinkTable in the loop
    // below.
    if (N < 0 || N > WOX_MAX_LINKS) return WOXFileFail("link table: %d entries, at most %d", N, WOX_MAX_LINKS);
    w->nLinks = 0;
    for (int i = 0; i < N; i++) {
        LinkEntry &e = w->LinkTable[i];
        // head[0] is the parent. head[1] is read to stay in step with the file but not used;
        // WriteLinks puts the first child there.
        int16_t head[2];
        if (!Rd(head, 4, f)) return WOXFileFail("link table: truncated");
        int n = 0;
        int32_t mode = 0;
        if (form == 2) {
            int16_t cm[2];
            if (!Rd(cm, 4, f)) return WOXFileFail("link table: truncated");
            n = cm[0];
            mode = cm[1];
        } else {
            int32_t c = 0;
            if (!RdV(c, f)) return WOXFileFail("link table: truncated");
            // Form 1 has a 32-bit word here, of which the low 16 bits are the signed child count:
            // 0x00010003 gives 3, while 0x0000FFFF gives -1 and is refused below.
            n = (int16_t)(c & 0xffff);
        }
        // This test has to come before the read into area, which lives on the stack and holds
        // exactly the 4 * n bytes of the largest n allowed.
        if (n < 0 || n > WOX_LINK_CHILDREN)
            return WOXFileFail("link table: entry %d has %d children, at most %d", i, n, WOX_LINK_CHILDREN);
        int16_t area[2 * WOX_LINK_CHILDREN];
        // The file has two 16-bit values for each child, all the children first and then a second
        // run of n values. With n = 3 that is 12 bytes, of which the first 6 are copied into
        // children and the rest dropped.
        if (!Rd(area, 4 * n, f)) return WOXFileFail("link table: truncated");
        e.parent = head[0];
        e.count = (int16_t)n;
        memset(e.children, 0, sizeof(e.children));
        memcpy(e.children, area, 2 * (size_t)n);
        for (CVector &o : e.offsets) o.Init(0, 0, 0);
        if (form == 2) {
            e.mode = mode;
            for (int k = 0; k < n; k++) {
                float v[3];
                if (!Rd(v, 12, f)) return WOXFileFail("link table: truncated");
                e.offsets[k].Init(v[0], v[1], v[2]);
            }
        }
        // Counted up entry by entry, so that nLinks covers only entries that were read completely.
        w->nLinks = i + 1;
    }
    return true;
}

// Writes the layout that ReadLinks expects for form 2, the form Save puts in the header. The table
// is written even when it is empty, as a count of 0.
void WriteLinks(WOX *w, FILE *f) {
    const int32_t N = w->nLinks < 0 ? 0 : (w->nLinks > WOX_MAX_LINKS ? WOX_MAX_LINKS : w->nLinks);
    WrV(N, f);
    for (int i = 0; i < N; i++) {
        const LinkEntry &e = w->LinkTable[i];
        // The count is clamped as the reader checks it, so a written entry is never refused for
        // its child count, and the copy into area stays inside it.
        const int n = e.count < 0 ? 0 : (e.count > (int)WOX_LINK_CHILDREN ? (int)WOX_LINK_CHILDREN : (int)e.count);
        // These 8 bytes are what ReadLinks takes as two reads of 4: parent and first child, then
        // count and mode. The mode is stored in 16 bits.
        const int16_t head[4] = {e.parent, n ? e.children[0] : (int16_t)0, (int16_t)n, (int16_t)e.mode};
        Wr(head, 8, f);
        // Zeroed because 4 * n bytes go out but only 2 * n are filled: the second run, which the
        // reader drops, is written as zeros.
        int16_t area[2 * WOX_LINK_CHILDREN] = {};
        memcpy(area, e.children, 2 * (size_t)n);
        Wr(area, 4 * (size_t)n, f);
        for (int k = 0; k < n; k++) {
            const float v[3] = {e.offsets[k].x, e.offsets[k].y, e.offsets[k].z};
            Wr(v, 12, f);
        }
    }
}

// ---------------------------------------------------------------------------
// View settings and ambient blocks.

bool ReadViewSettings(WOX *w, FILE *f) {
    // Versions above 4 have the layout of versions 3 and 4.
    const int v = w->Header.recordForm;
    // Save writes recordForm as 3 plus this flag, so the flag survives a save and a load.
    w->RecordForm = v == 4 ? 1 : 0;
    if (v == 0) return true;
    int32_t five[5];
    if (!Rd(five, sizeof(five), f)) return WOXFileFail("view settings block: truncated");
    w->firstSelectedWorldObject = five[0];
    w->secondSelectedWorldObject = five[1];
    w->FullRendering = five[2];
    w->ReservedWord = five[3];
    w->EdgeDisplay = five[4];
    uint8_t tag;
    int32_t value;
    if (!RdV(tag, f) || !RdV(value, f)) return WOXFileFail("view settings block: truncated");
    // A tag of 0xFF keeps the scene's present value. The value's bytes are in the file all the
    // same, so tag and value are both read before the tag is looked at.
    if (tag != 0xFF) w->CameraXDep = value;
    if (!RdV(tag, f) || !RdV(value, f)) return WOXFileFail("view settings block: truncated");
    if (tag != 0xFF) w->CameraYDep = value;
    float zoom;
    if (!RdV(tag, f) || !RdV(zoom, f)) return WOXFileFail("view settings block: truncated");
    if (tag != 0xFF) w->CameraZoom = zoom;
    if (!RdV(tag, f) || !RdV(value, f)) return WOXFileFail("view settings block: truncated");
    // Unlike the three fields before it, this one is taken only with a tag of exactly 1, which is
    // why WriteViewSettings writes a one here and zeros for the others.
    if (tag == 1) w->Glow = value;
    // Runs whether or not the zoom came from the file: a kept zoom of 0.5 becomes 5 as well, while
    // 1 stays 1.
    if (w->CameraZoom < 1.0f) w->CameraZoom = 5.0f;
    if (!RdV(w->EditTarget, f) || !Rd(w->GroupSelections, 16, f) || !Rd(w->GroupEditTargets, 4, f))
        return WOXFileFail("view settings block: truncated");
    // Version 1 has the group arrays in its layout, but their content is replaced: the four groups
    // take the single selection and, when it is not negative, the low byte of the single edit
    // target.
    if (v == 1) {
        for (int32_t &s : w->GroupSelections) s = w->firstSelectedWorldObject;
        if (w->EditTarget >= 0)
            for (uint8_t &t : w->GroupEditTargets) t = (uint8_t)(w->EditTarget & 0xff);
    }
    // Each later version only appends: version 2 adds the scene ids, version 3 the two metaball
    // values. New fields therefore belong at the end, behind their own version test.
    if (v >= 2 && (!Rd(w->SceneIDGroups, 16, f) || !RdV(w->SceneID, f))) return WOXFileFail("view settings block: truncated");
    if (v >= 3 && (!RdV(w->MetaballsPercent, f) || !RdV(w->MetaballsPotential, f)))
        return WOXFileFail("view settings block: truncated");
    return true;
}

// Writes the layout of versions 3 and 4, the only ones Save announces. The order has to follow
// ReadViewSettings, tag bytes included.
void WriteViewSettings(WOX *w, FILE *f) {
    const int32_t five[5] = {w->firstSelectedWorldObject, w->secondSelectedWorldObject, w->FullRendering,
                             w->ReservedWord, w->EdgeDisplay};
    Wr(five, sizeof(five), f);
    const uint8_t zero = 0, one = 1;
    WrV(zero, f);
    WrV(w->CameraXDep, f);
    WrV(zero, f);
    WrV(w->CameraYDep, f);
    WrV(zero, f);
    WrV(w->CameraZoom, f);
    WrV(one, f);
    WrV(w->Glow, f);
    WrV(w->EditTarget, f);
    Wr(w->GroupSelections, 16, f);
    Wr(w->GroupEditTargets, 4, f);
    Wr(w->SceneIDGroups, 16, f);
    WrV(w->SceneID, f);
    WrV(w->MetaballsPercent, f);
    WrV(w->MetaballsPotential, f);
}

// The 16 bytes are consumed even when the colour is to be kept; otherwise the fields that follow
// would be read from the wrong place.
bool ReadColour(CRGBA &c, bool keep, FILE *f) {
    float v[4];
    if (!Rd(v, 16, f)) return false;
    if (!keep) c.Init(v[0], v[1], v[2], v[3]);
    return true;
}

bool ReadAmbient(WOX *w, unsigned flags, FILE *f) {
    const int k = w->Header.colourForm;
    if (k == 0) return true;
    // An unknown kind has no known length, so the position of the blocks behind it would be lost.
    // It is refused, not skipped.
    if (k > 2) return WOXFileFail("ambient block: kind %d", k);
    const bool keep = (flags & WOX_LOAD_KEEP_COLOURS) != 0;
    if (!ReadColour(w->Ambient, keep, f)) return WOXFileFail("ambient block: truncated");
    // Kind 1 stores a single ambient colour, which also becomes the second one, unless the caller
    // keeps its colours. Kind 2 stores both.
    if (k == 1) {
        if (!keep) w->AmbientSecond = w->Ambient;
    } else if (!ReadColour(w->AmbientSecond, keep, f)) {
        return WOXFileFail("ambient block: truncated");
    }
    float v[4];
    if (!Rd(v, 16, f)) return WOXFileFail("ambient block: truncated");
    if (!keep) memcpy(w->DaylightColor, v, 16);
    // Read straight into the scene: WOX_LOAD_KEEP_COLOURS protects the two ambient colours and
    // DaylightColor, but not LightColor.
    if (!Rd(w->LightColor, 16, f)) return WOXFileFail("ambient block: truncated");
    if (!Rd(v, 12, f)) return WOXFileFail("ambient block: truncated");
    // The vector has its own flag, so a caller can keep the colours and still take the direction
    // from the file, or the reverse.
    if (!(flags & WOX_LOAD_KEEP_DAYLIGHT_VECTOR)) w->DayLightVector.Init(v[0], v[1], v[2]);
    return true;
}

// Writes the kind 2 layout, four colours of 16 bytes and a vector of 12, 76 bytes in all. Save
// always sets colourForm to 2 to match.
void WriteAmbient(WOX *w, FILE *f) {
    const float a[4] = {w->Ambient.r, w->Ambient.g, w->Ambient.b, w->Ambient.a};
    const float b[4] = {w->AmbientSecond.r, w->AmbientSecond.g, w->AmbientSecond.b, w->AmbientSecond.a};
    Wr(a, 16, f);
    Wr(b, 16, f);
    Wr(w->DaylightColor, 16, f);
    Wr(w->LightColor, 16, f);
    const float d[3] = {w->DayLightVector.x, w->DayLightVector.y, w->DayLightVector.z};
    Wr(d, 12, f);
}

// Stands in the block table for blocks that never stop a save.
bool Writable(WOX *, int) { return true; }

// Table entry for the legacy packed block: Save sets legacyPacked to 0, so no bytes may follow for
// it.
void WriteNothing(WOX *, FILE *, CDataContainer *, int) {}

// ---------------------------------------------------------------------------
// Inside files.

bool ReadInsideFiles(WOX *w, unsigned, FILE *f) {
    // Entries follow one another until a marker of -1. Forms 1 and 2 differ only in how an entry
    // is packed; unpacked, both hold a zero-ended name, a 32-bit size and that many bytes.
    const int form = w->Header.insideFiles;
    if (form != 1 && form != 2) return true;
    for (;;) {
        int32_t marker = 0;
        if (!RdV(marker, f)) return WOXFileFail("inside files: truncated");
        // Only -1 ends the list. Another value, such as the 666 that WriteInsideFiles puts out,
        // just announces one more entry.
        if (marker == -1) return true;
        CDataReader r;
        if (form == 1) {
            if (!r.getLZ(f) || MyFILEError) return WOXFileFail("inside files: damaged compressed entry");
        } else {
            int32_t len = 0;
            if (!RdV(len, f)) return WOXFileFail("inside files: truncated");
            if (!Fits(len, f)) return WOXFileFail("inside files: entry of %d bytes beyond the file", len);
            char *bytes = (char *)malloc(len > 0 ? (size_t)len : 1);
            if (!bytes) return WOXFileFail("inside files: out of memory");
            const bool ok = Rd(bytes, len, f);
            if (ok) r.get(bytes, len);
            free(bytes);
            if (!ok) return WOXFileFail("inside files: truncated");
        }
        const char *bytes = r.getData();
        const int size = r.getSize();
        int nameLength = 0;
        while (nameLength < size && bytes[nameLength]) nameLength++;
        // The scan above stops at the end of the entry, so reaching size means that no terminator
        // was found. The longest name accepted has 1023 characters, which with its terminator
        // fills name exactly.
        if (nameLength >= size || nameLength >= 1024) return WOXFileFail("inside files: entry name not ended");
        char name[1024];
        memcpy(name, bytes, (size_t)nameLength + 1);
        // For the name a.txt, nameLength is 5: the size is read at offset 6 and the file's bytes
        // start at offset 10.
        r.cursor = (unsigned)nameLength + 1;
        const int n = r.readInt();
        // The sign is tested before the cast, since a negative n turned unsigned is no longer
        // recognisable as negative.
        if (r.error || n < 0 || (unsigned)n > r.remaining()) return WOXFileFail("inside files: entry size beyond its bytes");
        // Added to the list only after the entry's name and size have been accepted, so a
        // malformed entry leaves no element behind.
        WOXFile *file = w->InsideFiles.InsertLast();
        memset(file->name, 0, sizeof(file->name));
        memcpy(file->name, name, (size_t)nameLength);
        file->data = (char *)malloc(n > 0 ? (size_t)n : 1);
        if (!file->data) return WOXFileFail("inside files: out of memory");
        memcpy(file->data, bytes + r.cursor, (size_t)n);
        file->size = n;
    }
}

void WriteInsideFiles(WOX *w, FILE *f, CDataContainer *, int) {
    // With form 0 not even the end marker is written, because ReadInsideFiles reads nothing for
    // that form.
    if (!w->Header.insideFiles) return;
    for (WOXFile *file = w->InsideFiles.GetFirst(); file; file = w->InsideFiles.GetNext()) {
        const int32_t marker = 666;
        WrV(marker, f);
        const char *name = TRUNK(file->name);
        const int32_t n = file->size;
        // Covers name, terminator, the 4-byte size and the data: the name a.txt with 100 bytes of
        // data gives 5 + 1 + 4 + 100 = 110.
        const int32_t len = (int32_t)strlen(name) + 1 + 4 + n;
        WrV(len, f);
        Wr(name, strlen(name) + 1, f);
        WrV(n, f);
        Wr(file->data, (size_t)n, f);
    }
    const int32_t end = -1;
    WrV(end, f);
}

void Progress(WOX *w, const char *text, float fraction) {
    if (w->LoadProgress) w->LoadProgress(text, fraction);
}

template <class T>
void CopySetting(T &to, const T &from) { to = from; }
// Arrays cannot be assigned in C++, so they need this overload. It is the more specialised one and
// is chosen for array members, which lets a single macro copy scalars and arrays alike.
template <class T, size_t N>
void CopySetting(T (&to)[N], const T (&from)[N]) {
    for (size_t i = 0; i < N; i++) to[i] = from[i];
}

// The settings of the scene that the header, the view settings, the ambient
// and the blocks set, outside the tables the reset empties.
#define LOAD_SETTINGS(X)                                                                                    \
    X(ShadowsMethod) X(ShiftedTextures) X(AnimUpdate) X(Tessellation) X(VegetalShadowMode) X(RecordForm)    \
    X(firstSelectedWorldObject) X(secondSelectedWorldObject) X(FullRendering) X(ReservedWord) X(EdgeDisplay) \
    X(CameraXDep) X(CameraYDep) X(CameraZoom) X(Glow) X(EditTarget) X(GroupSelections) X(GroupEditTargets)  \
    X(SceneIDGroups) X(SceneID) X(MetaballsPercent) X(MetaballsPotential) X(Ambient) X(AmbientSecond)       \
    X(DaylightColor) X(LightColor) X(DayLightVector) X(RawPixelsInMemory) X(AnimationFilled)

// Snapshot of the settings a load may change. Members, Take and Restore are all generated from
// LOAD_SETTINGS, so a setting added to that list is saved and put back without further code; one
// missing from it keeps the refused file's value.
struct LoadSettings {
#define DECLARE(m) decltype(WOX::m) m;
    LOAD_SETTINGS(DECLARE)
#undef DECLARE
    // Set by the lightmap and ambient blocks outside the scene.
    int lightmapSide = 0;
    float rendererAmbient[3] = {};

    void Take(const WOX &w) {
#define TAKE(m) CopySetting(m, w.m);
        LOAD_SETTINGS(TAKE)
#undef TAKE
        lightmapSide = SIZE_LIGHTMAPS;
        // Without a renderer the three floats stay 0, and they are not used either unless a
        // renderer exists when Restore runs.
        if (w.API) CopySetting(rendererAmbient, w.API->ambient);
    }
    // The lightmap size and the renderer's ambient go back through their setters, since they live
    // outside the scene and cannot be copied as members.
    void Restore(WOX &w) const {
#define RESTORE(m) CopySetting(w.m, m);
        LOAD_SETTINGS(RESTORE)
#undef RESTORE
        SetLightMapSize(lightmapSide);
        if (w.API) w.API->SetAmbient(rendererAmbient[0], rendererAmbient[1], rendererAmbient[2]);
    }
};
#undef LOAD_SETTINGS

// What a file that cannot be read leaves: the empty scene, with nothing of
// the file (neither its objects, images and lights nor its texts, script,
// animation keys or settings).
void LeaveEmpty(WOX *w, const LoadSettings &before, bool chunkRead) {
    w->ResetWorldObjectsAnd(1);
    w->Comment[0] = 0;
    w->SetThumb(nullptr, 0);
    if (w->ScriptText) w->ScriptText[0] = 0;
    memset(w->ScriptWords, 0, sizeof(w->ScriptWords));
    memset(w->WorldSmoothing, 0, sizeof(w->WorldSmoothing));
    free(w->LegacyBlock);
    w->LegacyBlock = nullptr;
    // The keys are released only when this load got as far as the animation chunk. A file refused
    // earlier has not touched them, so they stay.
    if (chunkRead && w->Animation) AnimRelease(w->Animation);
    memset(&w->Header, 0, sizeof(w->Header));
    // Follows the reset and the clearing above, so that the settings taken before the load have
    // the last word.
    before.Restore(*w);
    WOXClosingStages = 0;
}

}  // namespace

// The row order is the order of the blocks in the file, for Load and Save alike, and the
// WOX_BLOCK_ constants that Load compares with are indices into it. A null stage reports no
// loading progress and a negative last number no saving progress.
WOXBlock WOXBlocks[WOX_BLOCK_COUNT] = {
    {"vegetation block", "vegetals...", 0.05f, ReadVegetationBlock, WritableVegetationBlock, WriteVegetationBlock, 0.2f},
    {"world pre-calculation block", "world precalc...", 0.1f, ReadPrecalcBlock, WritablePrecalcBlock, WritePrecalcBlock, 0.3f},
    {"lightmap block", "lightmaps...", 0.15f, ReadLightmapBlock, WritableLightmapBlock, WriteLightmapBlock, 0.4f},
    {"world-object block", "world objects...", 0.2f, ReadWorldObjectBlock, WritableWorldObjectBlock, WriteWorldObjectBlock, 0.5f},
    {"added-object block", "objects added...", 0.25f, ReadAddedObjectBlock, WritableAddedObjectBlock, WriteAddedObjectBlock, 0.6f},
    {"miscellaneous block", "misc stuffs...", 0.3f, ReadMiscBlock, WritableMiscBlock, WriteMiscBlock, 0.7f},
    {"texture block", "textures...", 0.35f, ReadTextureBlock, WritableTextureBlock, WriteTextureBlock, 0.85f},
    {"bump-map block", "bump maps...", 0.5f, ReadBumpBlock, WritableBumpBlock, WriteBumpBlock, -1.0f},
    {"legacy packed block", nullptr, 0.0f, ReadLegacyBlock, Writable, WriteNothing, -1.0f},
    {"inside-file block", nullptr, 0.0f, ReadInsideFiles, Writable, WriteInsideFiles, -1.0f},
};

// ---------------------------------------------------------------------------
// Loading.

int WOX::Load(char *path, unsigned flags) {
    // Sets defaults, takes the snapshot, reads header and blocks, then runs the stages that build
    // on the complete scene. Up to the last block each failure goes through LeaveEmpty; the later
    // stages have no refusal path.
    WOXFileMessage[0] = 0;
    // The meshes of the scene this load replaces are freed below and the new
    // ones take their storage, instead of faulting in fresh pages.
    KeepFreedBlocks();
    // Start.
    TextureShift = 0;
    // Draw replaces the method only for an override of 0 or more, so -1 means none.
    ShadowsMethodOverride = -1;
    ShadowMapPrecision = 0;
    DynamicLightsMethod = -1;
    if (flags & WOX_LOAD_SECONDARY) IsSecondaryScene = 1;
    SecondaryScenes.Free();
    CleanUpdates();
    for (float &v : SoftShadowFalloff) v = 0.042f;
    SceneMatrix.Id();
    ScenePosition.Init(0, 0, 0);
    SceneRotation.Init(0, 0, 0);
    SceneID = 0;
    // Defaults for files that carry less: recordForm 0 stores none of these, and SceneID and
    // SceneIDGroups are stored only from version 2 on.
    for (int g = 0; g < 4; g++) {
        SceneIDGroups[g] = 15;
        GroupSelections[g] = 0;
        GroupEditTargets[g] = 0;
    }
    memset(AddedVisible, 1, sizeof(AddedVisible));
    memset(WorldVisible, 1, sizeof(WorldVisible));
    memset(AddedAnimated, 1, sizeof(AddedAnimated));
    FillGlowTables();

    LoadSettings before;
    // Taken after the defaults above. A refused file therefore leaves SceneID at 0, whereas
    // CameraZoom or Ambient, not yet touched, return to what they were before the call.
    before.Take(*this);
    bool chunkRead = false;
    // With a buffer set, the bytes come from memory: path is ignored and f stays null through all
    // the readers.
    const bool fromMemory = MyFILEBuffer != nullptr;
    FILE *f = nullptr;
    // An error left by an earlier read would make the test after the header refuse a good file.
    MyFILEClearError();
    if (!fromMemory) {
        f = path ? fopen(path, "rb") : nullptr;
        if (!f) {
            WOXFileFail("cannot open the scene file");
            LeaveEmpty(this, before, chunkRead);
            return 0;
        }
    }
    // Captures by reference, so that LeaveEmpty sees chunkRead as it is at the moment of the
    // refusal and not as it was here.
    auto refuse = [&]() -> int {
        Myfclose(f);
        LeaveEmpty(this, before, chunkRead);
        return 0;
    };

    ReadHeader(&Header, f);
    // The comma sets the reason first and then returns the 0 of refuse. The header has to be
    // complete before any field is used, since its fields decide which blocks are read.
    if (MyFILEError) return WOXFileFail("header: truncated"), refuse();
    ShadowsMethod = Header.shadowsMethod;
    // The header field glow holds ShiftedTextures, in Save too. The scene's own Glow is a
    // different value, stored in the view settings.
    ShiftedTextures = Header.glow;
    if (flags & WOX_LOAD_SHADOWS_2) ShadowsMethod = 2;
    AnimUpdate = Header.animUpdate;
    // The argument is 0 when the file brings no textures, the same call that CleanKeepTextures
    // makes. It comes before the first block so that the old objects are gone when the readers
    // start to fill the tables.
    ResetWorldObjectsAnd(Header.textureVersion > 0 ? 1 : 0);
    Tessellation = Header.tessellation;
    if (flags & WOX_LOAD_TESSELLATE) Tessellation = 1;
    // A scene mode above 1 takes precedence over the header's.
    if (VegetalShadowMode <= 1) VegetalShadowMode = Header.vegetalShadowMode;

    if (!ReadComment(this, f) || !ReadThumb(this, f) || !ReadScript(this, f) || !ReadSmoothing(this, f) ||
        !ReadLinks(this, f))
        return refuse();
    if (Header.animKind != 0 && !Animation) {
        // Its arrays from an earlier scene are released before it is
        // cleared, whatever its present flag says.
        AnimRelease(&anim_container_by_default);
        // Clearing without the release before it would lose the pointers to the old arrays.
        memset((void *)&anim_container_by_default, 0, sizeof(AnimContainer));
        Animation = &anim_container_by_default;
    }

    Progress(this, "keyframes...", 0.0f);
    // Kinds above the eighth read nothing.
    chunkRead = Header.animKind != 0 && Header.animKind <= WOX_ANIM_KINDS;
    // chunkRead is already set when the chunk is read, so a chunk that fails halfway is released
    // as well.
    if (chunkRead && !ReadAnimationChunk(this, Header.animKind, f)) return refuse();
    if (!ReadViewSettings(this, f) || !ReadAmbient(this, flags, f)) return refuse();
    // Uses the scene's colour after ReadAmbient, which is the caller's own when the colours are
    // kept.
    if (API) API->SetAmbient(Ambient.r, Ambient.g, Ambient.b);

    for (int b = 0; b < WOX_BLOCK_COUNT; b++) {
        const WOXBlock &block = WOXBlocks[b];
        if (b == WOX_BLOCK_LEGACY) {
            Progress(this, "...", 0.65f);
            Progress(this, "...", 0.65f);
        }
        // This early success skips the inside files and also all the stages after the loop: no
        // PostLoad, bounds, links, effects or lighting.
        if (b == WOX_BLOCK_INSIDE_FILES && (flags & WOX_LOAD_STOP_AFTER_IMAGES)) {
            Myfclose(f);
            WOXFileMessage[0] = 0;
            return 1;
        }
        if (block.stage) Progress(this, block.stage, block.fraction);
        if (!block.read(this, flags, f)) return refuse();
    }
    // Catches a read error that no block reader has reported itself.
    if (MyFILEError) return WOXFileFail("truncated"), refuse();
    // Bytes after the last block are not read. The file was read: no reason
    // a block noted on the way stands as a refusal.
    Myfclose(f);
    WOXFileMessage[0] = 0;

    Progress(this, "post...", 0.65f);
    DynLightFullDraw = 0;
    DynLightRecursion = 2;
    PostLoad();
    Progress(this, "bounds, links...", 0.7f);
    CalculateWorldObjects(this);
    CalcLinks();
    Boxes(-1);
    Progress(this, "compile needed shaders...", 0.7f);
    // The effects are built only with a renderer to build them on.
    if (!(flags & WOX_LOAD_NO_EFFECTS) && API) shaders_init();
    Progress(this, "ligthing and shadows...", 0.75f);
    // Copied because it serves twice: it selects the lighting and buffer stages here and gives the
    // return value at the end.
    const int closing = WOXClosingStages;
    if (closing) {
        LoadLighting(flags);
        Progress(this, "bump map void...", 0.8f);
        BumpMapVoidStage();
        Progress(this, "vertex buffer creations...", 0.9f);
        VertexBufferCreations(flags);
    }
    Progress(this, "settings...", 1.0f);
    for (int i = 0; i < nbObjects; i++)
        if (objects[i]) objects[i]->Layer = 0;
    if (!(flags & WOX_LOAD_KEEP_RESOURCES) && LightingMode == 1) FreeRessourcesForRealtime();
    // Independent of the test above: WOX_LOAD_KEEP_RESOURCES holds back only the first release,
    // while a header without keepLoadTimeData frees the resources in any case.
    if (Header.keepLoadTimeData == 0) FreeRessourcesForRealtime();
    KeepLoadTimeData = Header.keepLoadTimeData;
    for (int i = 0; i < nbObjects; i++)
        if (objects[i]) objects[i]->Visible = 1;
    for (int i = 0; i < nbAddedObjects; i++)
        if (addedObjects[i]) addedObjects[i]->Visible = 1;
    // A file read to the end without closing stages also gives 0, but with WOXFileMessage empty
    // and the scene in place. A refusal gives 0 with a reason and an empty scene.
    return closing ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Saving.

int WOX::Save(char *path, bool precalc, int selector, bool lightmapForm, int flags) {
    // Surveys the scene, builds the header from it, asks each block whether it can be written, and
    // only then creates the file and writes header and blocks in the loader's order.
    WOXFileMessage[0] = 0;
    const bool noGeo = (flags & WOX_SAVE_NO_GEOMETRY) != 0;
    const bool noTex = (flags & WOX_SAVE_NO_TEXTURES) != 0;
    // Clamped because the counts index fixed tables of WOX_MAX_OBJECTS entries in the survey
    // below.
    const int nw = nbObjects < 0 ? 0 : (nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nbObjects);
    const int na = nbAddedObjects < 0 ? 0 : (nbAddedObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nbAddedObjects);
    if (!noTex) FlatBumpMaps();
    WOXSaveJpeg2000Request = selector;
    bool usedTexture = false, textureWithoutPng = false, usedBump = false;
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        if (textures[n].used) {
            usedTexture = true;
            textureWithoutPng |= textures[n].png == nullptr;
        }
        // A used bump map counts only in a slot whose texture has no name.
        if (bumps[n].used && !textures[n].name) usedBump = true;
    }
    bool skeleton = false, bones = false, morph = false, outline = false, property = false;
    for (int i = 0; i < nw; i++) {
        skeleton |= skeletons[i] != nullptr;
        bones |= WorldObjectKeyCount[i] > 0;
        if (objects[i]) {
            morph |= objects[i]->nKeys > 0;
            outline |= objects[i]->Outline > 0;
        }
    }
    for (int i = 0; i < na; i++)
        if (addedObjects[i]) property |= addedObjects[i]->Text != nullptr;

    // Header, by the flags and the scene (every field as the header table
    // gives it), kept in the scene's record.
    const WOXHeader previous = Header;
    // h refers to the scene's own Header, so the assignments below change the scene at once. The
    // copy in previous supplies the reserved bytes and undoes the change when the save is refused.
    WOXHeader &h = Header;
    memset(&h, 0, sizeof(h));
    memcpy(h.magic, "WOX", 4);
    {
        const char *pack = (flags & WOX_SAVE_PACK) ? "PACK!\r\n" : (flags & WOX_SAVE_PACK32) ? "PACK32!\r\n" : "";
        snprintf(h.text, sizeof(h.text), "File WOX scene\r\nversion 5.2\r\n%s", pack);
    }
    h.worldVersion = noGeo ? 0 : (flags & WOX_SAVE_OLD_FORMATS) ? 2 : 3;
    h.addedVersion = noGeo ? 0 : (flags & WOX_SAVE_OLD_FORMATS) ? 1 : 2;
    h.miscVersion = noGeo ? 0 : 4;
    h.reserved272 = noGeo ? 0 : 1;
    h.textureVersion = !noTex && usedTexture ? 2 : 0;
    h.legacyPacked = 0;
    h.bumpVersion = !noTex && usedBump ? 2 : 0;
    // Gives 3 or 4, the two versions whose layout WriteViewSettings writes; ReadViewSettings turns
    // the 4 back into RecordForm 1.
    h.recordForm = (int16_t)(3 + (RecordForm ? 1 : 0));
    h.outline = outline ? 1 : 0;
    h.skeletonVersion = !noGeo && skeleton ? 6 : 0;
    h.precalcVersion = !noGeo && precalc ? 3 : 0;
    // Lightmaps need the pre-calculation block: without it the form is 0 whatever the flags say.
    // With it, a pack flag or the lightmapForm argument gives 3, and a plain save gives 5.
    if (h.precalcVersion == 0 || (flags & WOX_SAVE_NO_LIGHTMAPS)) h.lightmapForm = 0;
    else if ((flags & (WOX_SAVE_PACK | WOX_SAVE_PACK32)) || lightmapForm) h.lightmapForm = 3;
    else h.lightmapForm = 5;
    h.nodeTable = !noGeo && bones ? 1 : 0;
    h.skeletonForm = !noGeo && (skeleton || bones) ? 2 : 0;
    h.compression = (flags & WOX_SAVE_RAW) ? 0 : 2;
    // One used texture without png data is enough to force 1 here, whatever selector the caller
    // passed.
    h.jpeg2000Selector = (uint8_t)(textureWithoutPng ? 1 : selector);
    h.lightmapFormByte = 1;
    h.tessellation = (uint8_t)Tessellation;
    h.propertyTexts = property ? 1 : 0;
    h.tagTableSize = 3;
    h.vegetalForm = !noGeo && nVegetals > 0 ? 3 : 0;
    h.colourForm = 2;
    h.texturePacking = (flags & WOX_SAVE_PACK32) ? 4 : (flags & WOX_SAVE_PACK) ? 3 : 0;
    h.vegetalShadowMode = (uint8_t)VegetalShadowMode;
    h.precision = (uint8_t)HighPrecision;
    h.comment = Comment[0] ? 1 : 0;
    h.animKind = (uint8_t)AnimationChunkKind(this, flags);
    // An empty script is saved as no script at all, and ScriptWords are then left out too.
    h.scriptForm = ScriptText && ScriptText[0] ? 4 : 0;
    h.thumb = Thumb && ThumbSize > 0 ? 1 : 0;
    h.animUpdate = (uint8_t)AnimUpdate;
    h.envTexture = 2;
    h.morphKeys = !noGeo && morph ? 1 : 0;
    // These three bytes are carried over from the header the scene had before, since the memset
    // above has cleared them.
    memcpy(h.reserved345, previous.reserved345, 3);
    h.smoothingForm = (flags & WOX_SAVE_NO_SMOOTHING) ? 0 : 2;
    h.secondaryStatus = 1;
    h.linkForm = 2;
    h.rawPixels = (flags & WOX_SAVE_RAW_PIXELS) ? 1 : 0;
    h.glow = (uint8_t)ShiftedTextures;
    h.shadowsMethod = (int16_t)ShadowsMethod;
    h.insideFiles = InsideFiles.Length > 0 ? 2 : 0;
    h.keepLoadTimeData = (uint8_t)KeepLoadTimeData;

    // A scene holding records that a block writer cannot store is not
    // written rather than written without them.
    for (const WOXBlock &block : WOXBlocks)
        if (!block.writable(this, flags)) {
            Header = previous;
            return 0;
        }
    // Opening with wb empties an existing file, so the checks that can refuse the scene come
    // before it.
    FILE *f = path ? fopen(path, "wb") : nullptr;
    if (!f) {
        Header = previous;
        return WOXFileFail("cannot create the scene file");
    }
    // One container serves all the block writers in turn. BlockWriteLZ empties it after each
    // block, so nothing carries over into the next.
    CDataContainer c;
    SaveHeader(&h, f);

    // Leading blocks.
    if (h.comment) {
        Comment[WOX_COMMENT_SIZE - 1] = 0;
        const size_t len = strlen(Comment);
        // The whole fixed-size buffer goes into the file, so the bytes behind the text are
        // cleared; the rest of an earlier, longer comment would otherwise be saved with it.
        memset(Comment + len, 0, WOX_COMMENT_SIZE - len);
        Wr(Comment, WOX_COMMENT_SIZE, f);
    }
    if (h.thumb) {
        WrV(ThumbSize, f);
        Wr(Thumb, (size_t)ThumbSize, f);
    }
    if (h.scriptForm) {
        // Counts the terminator, so a two-letter script is stored as 3 bytes. This is the count
        // that ReadScript expects for form 4.
        const int32_t n = (int32_t)strlen(ScriptText) + 1;
        WrV(n, f);
        Wr(ScriptText, (size_t)n, f);
        Wr(ScriptWords, sizeof(ScriptWords), f);
    }
    if (h.smoothingForm == 2) Wr(WorldSmoothing, WOX_MAX_OBJECTS, f);
    WriteLinks(this, f);

    // Scene blocks in the loader's order.
    if (h.animKind) WriteAnimationChunk(this, f, &c, flags);
    WriteViewSettings(this, f);
    if (SaveProgress) SaveProgress(0.1f);
    WriteAmbient(this, f);
    for (const WOXBlock &block : WOXBlocks) {
        block.write(this, f, &c, flags);
        if (block.saveFraction >= 0 && SaveProgress) SaveProgress(block.saveFraction);
    }
    // Read before fclose, after which the stream may no longer be used. fclose flushes what is
    // still buffered, so its own failure also counts as a write error.
    const bool ok = !ferror(f);
    if (fclose(f) != 0 || !ok) return WOXFileFail("write error");
    if (SaveProgress) SaveProgress(1.0f);
    return 1;
}
