#include "mesh/form.h"

#include <cmath>
#include <cstring>
#include <vector>

CList<CLForm> Formes;
CForm *SelectedCF = nullptr;
CForm *OldCF = nullptr;
int32_t SELECTED_CLF = -1;

CForm::CForm() : nb(0), tag(0), reserved(0) {
    offset.Init(0.0f, 0.0f);
    memset(points, 0, sizeof points);
    memset(len, 0, sizeof len);
}

void CForm::resetLengths() {
    for (int i = 0; i < nb && i < FORM_MAX_POINTS; i++) len[i] = 1.0f;
}

void CForm::copy(CForm *src) {
    if (!src) return;
    if (src != this) {
        nb = src->nb < 0 ? 0 : (src->nb > FORM_MAX_POINTS ? FORM_MAX_POINTS : src->nb);
        memcpy(points, src->points, sizeof(CVector2) * (size_t)nb);
    }
    resetLengths();
}

void CForm::subdivise(CForm *src) {
    if (!src) return;
    const int n = src->nb < 0 ? 0 : (src->nb > FORM_MAX_POINTS ? FORM_MAX_POINTS : src->nb);
    // The source may be this outline: read from a copy of its points.
    std::vector<CVector2> s(src->points, src->points + n);
    const int srcTag = src->tag;
    nb = 0;
    auto append = [this](CVector2 a, CVector2 b) {
        if (nb + 2 > FORM_MAX_POINTS) return;
        points[nb++] = (2.0f * a + b) * (1.0f / 3.0f);
        points[nb++] = (2.0f * b + a) * (1.0f / 3.0f);
    };
    if (srcTag == 1) {
        for (int i = 0; i + 1 < n; i++) append(s[i], s[i + 1]);
    } else {
        for (int i = 0; i < n; i++) append(s[i], s[(i + n + 1) % n]);
    }
    tag = srcTag;
    resetLengths();
}

void CForm::reverse() {
    for (int i = 0, j = nb - 1; i < j; i++, j--) {
        const CVector2 t = points[i];
        points[i] = points[j];
        points[j] = t;
    }
    resetLengths();
}

namespace {
int ClampCount(int n) { return n < 0 ? 0 : (n > FORM_MAX_POINTS ? FORM_MAX_POINTS : n); }
}  // namespace

void CForm::spiral(int n, int turns, float r) {
    n = ClampCount(n);
    for (int k = 0; k < n; k++) {
        const float a = (float)k * (2.0f * (float)turns * 3.1415927f) / (float)n;
        const float rho = (float)(k + 1) * r / (float)n;
        points[k].Init((float)(cos((double)a) * rho), (float)(sin((double)a) * rho));
    }
    nb = n;
    tag = 1;
    resetLengths();
}

void CForm::circle(float r, int n) {
    n = ClampCount(n);
    for (int k = 0; k < n; k++) {
        const float a = (float)k * 6.2831855f / (float)n;
        points[k].Init((float)(cos((double)a) * r), (float)(sin((double)a) * r));
    }
    nb = n;
    tag = 0;
    resetLengths();
}

void CForm::tri(float r) {
    points[0].Init(0.0f, -0.5f * r);
    points[1].Init(0.5f * r, 0.3660254f * r);
    points[2].Init(-0.5f * r, 0.3660254f * r);
    nb = 3;
    tag = 0;
    resetLengths();
}

void CForm::quad(float a, float b) {
    points[0].Init(-a, -b);
    points[1].Init(a, -b);
    points[2].Init(a, b);
    points[3].Init(-a, b);
    nb = 4;
    tag = 0;
    resetLengths();
}

void CForm::del(int i) {
    if (nb > FORM_MAX_POINTS) nb = FORM_MAX_POINTS;
    if (i < 0 || i >= nb || nb < 2) return;
    memmove(&points[i], &points[i + 1], sizeof(CVector2) * (size_t)(nb - 1 - i));
    nb--;
}

void CForm::optimize() {
    if (nb > FORM_MAX_POINTS) nb = FORM_MAX_POINTS;
    if (nb < 3) return;
    std::vector<CVector2> p(points, points + nb);
    FormOptimizePoints(p);
    if (!p.empty()) memcpy(points, p.data(), sizeof(CVector2) * p.size());
    nb = (int)p.size();
}

void FormOptimizePoints(std::vector<CVector2> &pts) {
    // The walk over the outline as it shrinks: the points kept so far, then
    // the points from `j` on not yet tested. Removing point j and testing
    // the same index again is moving on to j + 1 with the same neighbour
    // before it; the outline is closed, so the point before the first is
    // the last one not yet removed and the point after the last the first
    // one kept. Each step removes a point or keeps it, so the walk ends;
    // below three points the neighbours coincide and nothing is removed.
    const size_t n = pts.size();
    if (n < 3) return;
    std::vector<CVector2> kept;
    kept.reserve(n);
    size_t j = 0;
    while (j < n && kept.size() + (n - j) >= 3) {
        const CVector2 prev = kept.empty() ? pts[n - 1] : kept.back();
        const CVector2 cur = pts[j];
        const CVector2 next = j + 1 < n ? pts[j + 1] : kept[0];
        CVector2 a = cur - prev, b = next - cur;
        if (b.Norme() < SMALLF3) {
            j++;
            continue;
        }
        a.Normalise();
        b.Normalise();
        if (fabsf(a.x * b.x + a.y * b.y) > 1.0f - SMALLF3) {
            j++;
            continue;
        }
        kept.push_back(cur);
        j++;
    }
    kept.insert(kept.end(), pts.begin() + (long)j, pts.end());
    pts.swap(kept);
}

void FORM_SCALE(CForm *f, float sx, float sy) {
    if (!f) return;
    for (int i = 0; i < f->nb && i < FORM_MAX_POINTS; i++) {
        f->points[i].x *= sx;
        f->points[i].y *= sy;
    }
}

void FORM_ROTATE(CForm *f, float degrees) {
    if (!f) return;
    const float a = degrees * 0.017453292f;
    const double c = cos((double)a), s = sin((double)a);
    for (int i = 0; i < f->nb && i < FORM_MAX_POINTS; i++) {
        const double x = f->points[i].x, y = f->points[i].y;
        f->points[i].Init((float)(c * x + s * y), (float)(c * y - s * x));
    }
}

CLForm *FormsGroup(int n) {
    if (n < 0 || n >= Formes.Length) return nullptr;
    CElement<CLForm> *e = Formes.At(n);
    return e ? &e->data : nullptr;
}

CForm *FormsOutline(int clf, int cf) {
    CLForm *g = FormsGroup(clf);
    if (!g || cf < 0 || cf >= g->forms.Length) return nullptr;
    CElement<CForm> *e = g->forms.At(cf);
    return e ? &e->data : nullptr;
}

bool FormsGroupHolds(CLForm *g, const CForm *f) {
    if (!g || !f) return false;
    for (CElement<CForm> *e = g->forms.First; e; e = e->next)
        if (&e->data == f) return true;
    return false;
}

void FormsDeleteGroup(int n) {
    if (Formes.Length <= 0 || !Formes.First) return;
    // The group that the list's removal takes: the first for n <= 0, none
    // when the walk runs past the last.
    CElement<CLForm> *e = Formes.First;
    for (int k = 0; k < n; k++) {
        if (!e->next) return;
        e = e->next;
    }
    if (FormsGroupHolds(&e->data, SelectedCF)) SelectedCF = nullptr;
    if (FormsGroupHolds(&e->data, OldCF)) OldCF = nullptr;
    Formes.Del(n);
}

void FormsDeleteAll() {
    Formes.Free();
    SelectedCF = nullptr;
    OldCF = nullptr;
    SELECTED_CLF = -1;
}

CForm *FormsNewGroupWith(const CForm *f) {
    CLForm *g = Formes.InsertLast();
    CForm *o = g->forms.InsertLast();
    if (f) *o = *f;
    return o;
}
