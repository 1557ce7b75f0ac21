// Object property texts. Each line of an added object's text is one setting:
// "INIT:" lines describe the object's lights (LIGHT, SPOTLIGHT, SPOTMAP with
// their position, colour and numeric options), "IMPOSTOR" and
// "IMPOSTORNAME" lines name the object drawn in its place.
//
// The text is read with bounded views: a number is taken with an end
// pointer from the first decimal digit after its key word (so a sign or a
// leading point is not part of it), and a missing number leaves the field's
// default. Keys and values are cut at 511 characters.
#include "scene/property_text.h"

#include "mesh/object3d.h"
#include "scene/wox.h"
#include "script/script_strings.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

const size_t PART_MAX = 511;

bool Has(std::string_view s, const char *word) { return s.find(word) != std::string_view::npos; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first number of s read from its first decimal digit on ("%f"); false
// when s has no digit.
bool FloatFromDigit(std::string_view s, size_t from, float *v, size_t *end = nullptr) {
    size_t i = from;
    while (i < s.size() && !IsDigit(s[i])) i++;
    if (i >= s.size()) return false;
    const std::string part(s.substr(i));
    char *e = nullptr;
    const float x = strtof(part.c_str(), &e);
    if (e == part.c_str()) return false;
    *v = x;
    if (end) *end = i + (size_t)(e - part.c_str());
    return true;
}

// The number after the first occurrence of key anywhere in s.
bool FloatAfter(std::string_view s, const char *key, float *v) {
    const size_t p = s.find(key);
    return p != std::string_view::npos && FloatFromDigit(s, p + strlen(key), v);
}

bool IntAfter(std::string_view s, const char *key, int *v) {
    const size_t p = s.find(key);
    if (p == std::string_view::npos) return false;
    size_t i = p + strlen(key);
    while (i < s.size() && !IsDigit(s[i])) i++;
    if (i >= s.size()) return false;
    const std::string part(s.substr(i));
    *v = (int)strtol(part.c_str(), nullptr, 10);
    return true;
}

// Up to three numbers: the first from the first decimal digit, the next
// after blanks ("%f %f %f"); those missing keep what *out holds.
int ThreeNumbers(std::string_view s, float out[3]) {
    size_t i = 0;
    while (i < s.size() && !IsDigit(s[i])) i++;
    int n = 0;
    while (n < 3 && i < s.size()) {
        const std::string part(s.substr(i));
        char *e = nullptr;
        const float x = strtof(part.c_str(), &e);
        if (e == part.c_str()) break;
        out[n++] = x;
        i += (size_t)(e - part.c_str());
    }
    return n;
}

// "%d" from the start of s (leading blanks skipped); false without one.
bool LeadingInt(std::string_view s, int *v) {
    const std::string part(s);
    char *e = nullptr;
    const long x = strtol(part.c_str(), &e, 10);
    if (e == part.c_str()) return false;
    *v = (int)x;
    return true;
}

int AddedByName(WOX *w, const char *name) {
    int found = -1;
    for (int i = 0; i < w->nbAddedObjects && i < WOX_MAX_OBJECTS; i++)
        if (w->addedObjects[i] && strncmp(w->addedObjects[i]->Name, name, sizeof(w->addedObjects[i]->Name)) == 0) found = i;
    return found;
}

// The index of the added object named by the first quoted text of s, -1
// when s has none or no object has the name.
int QuotedIndex(WOX *w, std::string_view s) {
    const std::string t(s);
    const char *q = rs_str_return_guillemet(t.c_str());
    return q ? AddedByName(w, q) : -1;
}

void DetailAndPenumbra(std::string_view v, uint8_t *detail, float *penumbra) {
    if (Has(v, "HIGHD")) *detail = 0;
    if (Has(v, "MEDIUMD")) *detail = 1;
    if (Has(v, "LOWD")) *detail = 2;
    static const float kPenumbra[6] = {0.042f, 0.17f, 0.35f, 0.55f, 0.75f, 0.95f};
    for (int k = 0; k < 6; k++) {
        const std::string word = "PENUMBRA" + std::to_string(k);
        if (Has(v, word.c_str())) *penumbra = kPenumbra[k];
    }
}

void LightLine(WOX *w, CObject3D *o, std::string value) {
    enum { SPOTMAP, SPOTLIGHT, LIGHT1, LIGHT2 } kind;
    std::string_view v(value);
    if (Has(v, "SPOTMAP") || Has(v, "SPOTLIGHT")) {
        kind = Has(v, "SPOTMAP") ? SPOTMAP : SPOTLIGHT;
        o->Light[0].attenuation = -1.0f;
        o->Light[0].notSelf = Has(v, "SELF") ? 0 : 1;
        if (Has(v, "NO SHADOW")) o->Light[0].shadows = 0;
    } else {
        if (o->Light[0].attenuation < 0.0f) kind = LIGHT1;
        else if (o->Light[1].attenuation < 0.0f) kind = LIGHT2;
        else return;
        (kind == LIGHT1 ? o->Light[0].attenuation : o->Light[1].attenuation) = -1.0f;
        // The object's shadow flag, whichever light the line fills.
        if (Has(v, "NO SHADOW")) o->Light[0].shadows = 0;
        if (!Has(v, "LIGHT")) return;
    }
    (void)w;
    const bool spot = kind == SPOTMAP || kind == SPOTLIGHT;
    CVector pos{0, 0, 0};
    bool bottom = false;
    if (Has(v, "TOP")) {
        float y = 1000.0f;
        for (int i = 0; i < o->nVertices; i++) y = o->Vertices[i].Stok.y < y ? o->Vertices[i].Stok.y : y;
        pos.Init(0, y - 0.4f, 0);
    }
    if (Has(v, "CENTER")) pos = o->Center();
    if (Has(v, "BOTTOM")) {
        float y = -1000.0f;
        for (int i = 0; i < o->nVertices; i++) y = o->Vertices[i].Stok.y > y ? o->Vertices[i].Stok.y : y;
        pos.Init(0, y + 0.4f, 0);
        bottom = true;
    }
    if (!spot && Has(v, "COORD")) {
        const size_t open = value.find('(');
        const size_t close = open == std::string::npos ? open : value.find(')', open);
        if (open != std::string::npos && close != std::string::npos) {
            float c[3] = {pos.x, pos.y, pos.z};
            ThreeNumbers(std::string_view(value).substr(open + 1, close - open - 1), c);
            pos.Init(c[0], c[1], c[2]);
            value = value.substr(value.find(')') + 1);
            v = value;
        }
    }
    float col[3] = {1.0f, 1.0f, 1.0f};
    ThreeNumbers(v, col);
    float range = 12.0f;
    FloatAfter(v, "RANGE", &range);
    if (kind == SPOTMAP) {
        float scale = 1.0f;
        FloatAfter(v, "SCALE", &scale);
        FloatAfter(v, "RAD", &scale);
        int nt = 1023;
        IntAfter(v, "NT", &nt);
        o->Light[0].position = pos;
        o->Light[0].color.Init(col[0], col[1], col[2]);
        o->Light[0].attenuation = 0.5f;
        o->Light[0].range = range;
        o->Light[0].kind = bottom ? -666 : 666;
        o->Light[0].falloff = 0.042f;
        o->Light[0].detail = 1;
        o->Light[0].mapScale = scale;
        o->SpotMap[0] = nt;
        DetailAndPenumbra(v, &o->Light[0].detail, &o->Light[0].falloff);
        return;
    }
    if (kind == SPOTLIGHT) {
        o->Light[0].position = pos;
        o->Light[0].color.Init(col[0], col[1], col[2]);
        o->Light[0].attenuation = 0.5f;
        o->Light[0].range = range;
        o->Light[0].kind = bottom ? -1 : 1;
        o->Light[0].falloff = 0.042f;
        o->Light[0].detail = 1;
        FloatAfter(v, "ATT", &o->Light[0].attenuation);
        DetailAndPenumbra(v, &o->Light[0].detail, &o->Light[0].falloff);
        return;
    }
    const uint8_t self = Has(v, "SELFLIGHT") ? 0 : 1;
    CVector &P = kind == LIGHT1 ? o->Light[0].position : o->Light[1].position;
    CRGBA &C = kind == LIGHT1 ? o->Light[0].color : o->Light[1].color;
    float &A = kind == LIGHT1 ? o->Light[0].attenuation : o->Light[1].attenuation;
    float &R = kind == LIGHT1 ? o->Light[0].range : o->Light[1].range;
    float &Pn = kind == LIGHT1 ? o->Light[0].falloff : o->Light[1].falloff;
    ObjectLight &L = o->Light[kind == LIGHT1 ? 0 : 1];
    L.notSelf = self;
    P = pos;
    C.Init(col[0], col[1], col[2]);
    A = 0.5f;
    R = range;
    Pn = 0.042f;
    L.detail = 1;
    FloatAfter(v, "ATT", &A);
    DetailAndPenumbra(v, &L.detail, &Pn);
}

}  // namespace

void FSM_Execute(WOX *w, int n, unsigned int) {
    if (!w || n < 0 || n >= w->nbAddedObjects || n >= WOX_MAX_OBJECTS) return;
    CObject3D *o = w->addedObjects[n];
    if (!o) return;
    o->Light[0].attenuation = -1.0f;
    o->Light[1].attenuation = -1.0f;
    o->ImpostorIndex = -1;
    if (!o->Text) return;
    if (!o->Text[0]) {
        free(o->Text);
        o->Text = nullptr;
        o->TextSize = 0;
        return;
    }
    // A copy: the lines may rename objects or change the text meanwhile.
    const std::string text(o->Text);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::string key = line.substr(0, colon).substr(0, PART_MAX);
            const std::string value = line.substr(colon + 1).substr(0, PART_MAX);
            if (Has(key, "IMPOSTORNAME")) {
                o->ImpostorIndex = QuotedIndex(w, value);
            } else if (Has(key, "IMPOSTOR")) {
                int k;
                if (LeadingInt(value, &k)) o->ImpostorIndex = k;
            }
            if (Has(key, "INIT")) LightLine(w, o, value);
            if (Has(key, "IMPOSTORNAME") && key.find('"') != std::string::npos) {
                o->ImpostorIndex = QuotedIndex(w, key);
            } else if (key.compare(0, 8, "IMPOSTOR") == 0) {
                int k;
                if (LeadingInt(std::string_view(key).substr(8), &k)) o->ImpostorIndex = k;
            }
        } else if (Has(line, "IMPOSTORNAME")) {
            o->ImpostorIndex = QuotedIndex(w, line);
        } else if (Has(line, "IMPOSTOR")) {
            int k;
            if (line.compare(0, 8, "IMPOSTOR") == 0 && LeadingInt(std::string_view(line).substr(8), &k))
                o->ImpostorIndex = k;
        }
        if (end >= text.size()) break;
    }
}

int str_icmp_match(const char *text, const char *key) {
    if (!text || !key) return -1;
    const size_t tl = strlen(text), kl = strlen(key);
    if (tl < kl) return -1;
    const char *at = strstr(text, key);
    return at ? (int)(at - text + kl) : -1;
}

// The first decimal digit of text, null when there is none.
static const char *PropertyFirstDigit(const char *text) {
    if (!text) return nullptr;
    while (*text && !IsDigit(*text)) text++;
    return *text ? text : nullptr;
}

int str_get_float(const char *text, float *f) {
    const char *d = PropertyFirstDigit(text);
    if (!d || !f) return 0;
    char *end = nullptr;
    const float v = strtof(d, &end);
    if (end == d) return 0;
    *f = v;
    return 1;
}

int str_get_int(const char *text, int *i) {
    const char *d = PropertyFirstDigit(text);
    if (!d || !i) return 0;
    char *end = nullptr;
    const long v = strtol(d, &end, 10);
    if (end == d) return 0;
    *i = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : (int)v);
    return 1;
}
