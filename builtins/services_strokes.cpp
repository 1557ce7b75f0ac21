// Stroke recognition built-ins: signatures, distances, self-crossings,
// template files and the loading of the built-in digit set. The drawing
// built-ins are not here.
#include "builtins/services_strokes.h"

#include "scene/frame_state.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <initializer_list>

#include "core/random_table.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_paths.h"
#include "script/host_helpers.h"
#include "script/program_release_watch.h"
#include "script/script_types.h"

RecgSignature recgshapes[RECG_SLOTS];
int recgaffect[RECG_SLOTS];
int NBRECG = 2000;
RecgLine lines[RECG_MAX_LINES];
int NB = 0;

std::mutex &RecgTableLock() {
    static std::mutex m;
    return m;
}
CVector ptIntersection;
const int KOEF[RECG_BINS] = {3, 2, 1, 4, 8, 16, 32, 1, 1, 1, 1, 1, 1, 1, 1, 1};
float *recgstart = nullptr;
float *recgend = nullptr;
int recgstartpoints = RECG_MAX_LINES;
int recgendpoints = RECG_MAX_LINES;

namespace {

// The programs whose variables the registered arrays are.
const Program *recgstartprogram = nullptr;
const Program *recgendprogram = nullptr;

// A released program's arrays are registered no more.
void ForgetReleasedArrays(const Program *released) {
    std::lock_guard<std::mutex> hold(RecgTableLock());
    if (recgstart && recgstartprogram == released) recgstart = nullptr;
    if (recgend && recgendprogram == released) recgend = nullptr;
}

// Points of three floats a float array or an array of structures holds.
int PointsHeld(const Variable *v, const Fonction *f) {
    long words = 0;
    if (v->kind == VAR_FLOAT_ARRAY) words = v->bound;
    else if (v->kind == VAR_STRUCT && f->structures && f->nstructures && v->struct_type >= 0 &&
             v->struct_type < *f->nstructures)
        words = (long)v->bound * (f->structures[v->struct_type].byte_size / 4);
    long points = words > 0 ? words / 3 : 0;
    return points < RECG_MAX_LINES ? (int)points : RECG_MAX_LINES;
}

// The segments asked for that both registered arrays hold.
int RegisteredSegments(int nb) {
    int held = recgstartpoints < recgendpoints ? recgstartpoints : recgendpoints;
    return nb < held ? nb : held;
}

const int kAngles = 11;

bool ValidSlot(int n) { return n >= 0 && n < RECG_SLOTS; }

CVector PointAt(const float *p, int i) { return MakeVector(p[3 * i], p[3 * i + 1], p[3 * i + 2]); }

float ProbeCoord(int index) { return (float)(FILE_RAND[index & 65535] % 10000) * 0.0002f - 0.5f; }

// Copies the first nb segments into `lines` and scales x and y of all of
// them to the unit square of their bounding box.
int Normalise(const float *start, const float *end, int nb) {
    if (nb > RECG_MAX_LINES) nb = RECG_MAX_LINES;
    float minx = 10000, miny = 10000, maxx = -10000, maxy = -10000;
    for (int i = 0; i < nb; i++) {
        lines[i].a = PointAt(start, i);
        lines[i].b = PointAt(end, i);
        for (const CVector *p : {&lines[i].a, &lines[i].b}) {
            if (p->x < minx) minx = p->x;
            if (p->x > maxx) maxx = p->x;
            if (p->y < miny) miny = p->y;
            if (p->y > maxy) maxy = p->y;
        }
    }
    float sx = 1.0f / (maxx - minx), sy = 1.0f / (maxy - miny);
    for (int i = 0; i < nb; i++)
        for (CVector *p : {&lines[i].a, &lines[i].b}) {
            p->x = (p->x - minx) * sx;
            p->y = (p->y - miny) * sy;
        }
    return nb;
}

}  // namespace

int segintersect(const CVector &a, const CVector &b, const CVector &c, const CVector &d) {
    float dx = d.x - c.x, dy = d.y - c.y;
    if (!(dx * dx + dy * dy > 0.0f)) return 0;
    float k = a.x * (a.y - b.y) + a.y * (b.x - a.x);
    float sc = (a.y - b.y) * c.x + (b.x - a.x) * c.y - k;
    float sd = (a.y - b.y) * d.x + (b.x - a.x) * d.y - k;
    if (!(sc * sd < 0.0f)) return 0;
    float t = sc / (sc - sd);
    if (!(t >= SMALLF2 && t <= 1.0f - SMALLF2)) return 0;
    float k2 = c.y * (d.x - c.x) - c.x * (d.y - c.y);
    float sa = (c.y - d.y) * a.x + (d.x - c.x) * a.y - k2;
    float sb = (c.y - d.y) * b.x + (d.x - c.x) * b.y - k2;
    if (!(sa * sb < 0.0f)) return 0;
    float u = sa / (sa - sb);
    if (!(u >= SMALLF2 && u <= 1.0f - SMALLF2)) return 0;
    ptIntersection = MakeVector(a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), 0.0f);
    return 1;
}

void processrecg(const float *start, const float *end, int nb, RecgSignature *out, int n) {
    memset(out, 0, sizeof(*out));
    NB = nb;
    static RecgLine turned[kAngles][RECG_MAX_LINES];
    int count = nb > 0 ? Normalise(start, end, nb) : 0;
    for (int a = 0; a < kAngles; a++) {
        float r = (float)(a - 5) * 0.017453292f, ca = cosf(r), sa = sinf(r);
        for (int i = 0; i < count; i++) {
            const RecgLine &l = lines[i];
            turned[a][i].a = MakeVector(l.a.x * ca - l.a.y * sa, l.a.x * sa + l.a.y * ca, 0.0f);
            turned[a][i].b = MakeVector(l.b.x * ca - l.b.y * sa, l.b.x * sa + l.b.y * ca, 0.0f);
        }
    }
    const float near2 = 0.006666667f * 0.006666667f;
    for (int k = 0; k < n; k++) {
        if (nb < 1) {
            out->bin[0] += kAngles;
            continue;
        }
        // Table indices wrap at the table's size, for any probe count.
        const int at = (int)((4u * (uint32_t)k) & 65535u);
        CVector pa = MakeVector(ProbeCoord(at), ProbeCoord(at + 1), 0.0f);
        CVector pb = MakeVector(ProbeCoord(at + 2), ProbeCoord(at + 3), 0.0f);
        for (int a = 0; a < kAngles; a++) {
            float px[RECG_BINS], py[RECG_BINS];
            int j = 0;
            for (int i = 0; i < count && j < RECG_BINS; i++) {
                if (!segintersect(pa, pb, turned[a][i].a, turned[a][i].b)) continue;
                bool apart = true;
                for (int q = 0; q < j && apart; q++) {
                    float ex = ptIntersection.x - px[q], ey = ptIntersection.y - py[q];
                    if (ex * ex + ey * ey < near2) apart = false;
                }
                if (!apart) continue;
                px[j] = ptIntersection.x;
                py[j] = ptIntersection.y;
                j++;
            }
            if (j < RECG_BINS) out->bin[j]++;
        }
    }
}

int RecgDistance(const RecgSignature &h, const RecgSignature &s) {
    int total = 0;
    for (int j = 0; j < RECG_BINS; j++) total += h.bin[j];
    float t = (float)total, d = 0.0f;
    for (int j = 0; j < RECG_BINS; j++) {
        float e = (float)std::abs(h.bin[j] - s.bin[j]) / t;
        d += (float)KOEF[j] * (e * e);
    }
    return BuiltinTrunc(d * 1000.0f);
}

int RecgLoadTemplates() {
    static float start[3 * RECG_MAX_LINES], end[3 * RECG_MAX_LINES];
    for (int n = 0; n < RECG_TEMPLATES; n++) {
        const RecgTemplate &t = recg_templates[n];
        int nb = t.basedata[1];
        for (int i = 0; i < nb; i++) {
            start[3 * i] = t.vects[i][0];
            start[3 * i + 1] = t.vects[i][1];
            end[3 * i] = t.vects[i][2];
            end[3 * i + 1] = t.vects[i][3];
            start[3 * i + 2] = end[3 * i + 2] = 0.0f;
        }
        recgaffect[n] = t.basedata[0];
        processrecg(start, end, nb, &recgshapes[n], NBRECG);
    }
    return RECG_TEMPLATES;
}

int script_recg_setnumbers(Variable *) {
    std::lock_guard<std::mutex> hold(RecgTableLock());
    return RecgLoadTemplates();
}

int script_recg_setting(Variable *params) {
    std::lock_guard<std::mutex> hold(RecgTableLock());
    NBRECG = params[0].int_value;
    return 0;
}

// Each name is looked up in the running function; one not found keeps the
// earlier registration, and so does a program whose release was told. The
// release is read under the table's lock alone, which the release's watcher
// takes once it is told: a calculation under way holds up this call, not
// every other registration.
int script_recg_register(Variable *params) {
    if (!function_in_execution) return 0;
    const Program *program = function_in_execution->program;
    WatchProgramRelease(ForgetReleasedArrays);
    std::lock_guard<std::mutex> hold(RecgTableLock());
    if (program && program->release_told.load()) return 0;
    Variable *s = params[0].string_value ? function_in_execution->QuelleVar(params[0].string_value) : nullptr;
    Variable *e = params[1].string_value ? function_in_execution->QuelleVar(params[1].string_value) : nullptr;
    if (s && s->float_storage) {
        recgstart = s->float_storage;
        recgstartpoints = PointsHeld(s, function_in_execution);
        recgstartprogram = function_in_execution->program;
    }
    if (e && e->float_storage) {
        recgend = e->float_storage;
        recgendpoints = PointsHeld(e, function_in_execution);
        recgendprogram = function_in_execution->program;
    }
    return 0;
}

int script_recg_calculate(Variable *params) {
    std::lock_guard<std::mutex> hold(RecgTableLock());
    int num = params[0].int_value;
    if (!recgstart || !recgend || !ValidSlot(num)) return 0;
    processrecg(recgstart, recgend, RegisteredSegments(params[1].int_value), &recgshapes[num], NBRECG);
    return 0;
}

// Before both arrays are registered, or for a slot outside the table, the
// answer is -1.
int script_recg_compare(Variable *params) {
    std::lock_guard<std::mutex> hold(RecgTableLock());
    int num = params[0].int_value;
    if (!recgstart || !recgend || !ValidSlot(num)) return -1;
    RecgSignature h;
    processrecg(recgstart, recgend, RegisteredSegments(params[1].int_value), &h, NBRECG);
    return RecgDistance(h, recgshapes[num]);
}

int script_recg_get(Variable *params) {
    std::lock_guard<std::mutex> hold(RecgTableLock());
    int num = params[0].int_value;
    char *s = params[1].string_value;
    if (!s || !ValidSlot(num)) return 0;
    const int32_t *b = recgshapes[num].bin;
    snprintf(s, BUILTIN_TEXT_SIZE, "%d %d %d %d %d", b[0], b[1], b[2], b[3], b[4]);
    return 0;
}

int script_recg_setaffect(Variable *params) {
    std::lock_guard<std::mutex> hold(RecgTableLock());
    if (ValidSlot(params[0].int_value)) recgaffect[params[0].int_value] = params[1].int_value;
    return 0;
}

int script_recg_getaffect(Variable *params) {
    std::lock_guard<std::mutex> hold(RecgTableLock());
    return ValidSlot(params[0].int_value) ? recgaffect[params[0].int_value] : -1;
}

int script_recg_has_intersect(Variable *params) {
    std::lock_guard<std::mutex> hold(RecgTableLock());
    int n = 0;
    if (!recgstart || !recgend) return 0;
    const int nb = RegisteredSegments(params[0].int_value);
    for (int i = 0; i < nb; i++)
        for (int j = i + 1; j < nb; j++)
            n += segintersect(PointAt(recgstart, i), PointAt(recgend, i), PointAt(recgstart, j),
                              PointAt(recgend, j));
    return n;
}

// Appends to the two collecting files and writes the template's own file;
// a file that cannot be opened, a path that would not fit, or segments asked
// for before both arrays are registered answer -1. An empty template needs
// no arrays.
int script_recg_save(Variable *params) {
    std::lock_guard<std::mutex> hold(RecgTableLock());
    int nb = params[0].int_value, num = params[1].int_value, aff = params[2].int_value;
    if (nb > 0 && (!recgstart || !recgend)) return -1;
    // The files go into the scene folder (the working directory for a scene
    // named without one).
    char path[1024], name[32];
    const char *dir = str_directory_wox;
    if (!BuiltinScenePath(dir, "fileheader.h", path, sizeof(path))) return -1;
    FILE *f = fopen(path, "ab");
    if (!f) return -1;
    fprintf(f, "\t\t#include \"numbs/file_%d.h\"\n", num);
    fclose(f);
    if (!BuiltinScenePath(dir, "fileheaderproc.h", path, sizeof(path))) return -1;
    f = fopen(path, "ab");
    if (!f) return -1;
    fprintf(f, "\t\tregisterkey(%d,basedata_%d,vects_%d);\n", num, num, num);
    fclose(f);
    snprintf(name, sizeof(name), "file_%d.h", num);
    if (!BuiltinScenePath(dir, name, path, sizeof(path))) return -1;
    f = fopen(path, "wb");
    if (!f) return -1;
    fprintf(f, "int basedata_%d[2]={ %d, %d };\n", num, aff, nb);
    fprintf(f, "float vects_%d[%d][4]={\n", num, nb);
    int count = nb > 0 ? Normalise(recgstart, recgend, RegisteredSegments(nb)) : 0;
    for (int i = 0; i < count; i++)
        fprintf(f, "{%3.3f,%3.3f,%3.3f,%3.3f}%s\n", lines[i].a.x, lines[i].a.y, lines[i].b.x, lines[i].b.y,
                i + 1 < count ? "," : "");
    fprintf(f, "};\n");
    fclose(f);
    return 0;
}
