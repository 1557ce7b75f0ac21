/*
 * Splits an edit command line into words and runs the branch registered for word 0. The keyword
 * groups of the other edit sources are resolved once against a fixed order of words, and
 * script_command walks that order until a branch reports that it is done or has failed. A word no
 * branch settles is looked up among the panel commands, of which only a range of ids is run from
 * here. EditLine holds the words and gives branches checked access to them.
 */
#include "edit/script_command.h"

#include "core/strings.h"
#include "edit/edit_keywords.h"
#include "edit/edit_objects.h"
#include "mesh/object3d.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

// The index of an entry is its command id, so inserting or moving one shifts the ids that
// EDIT_PANEL_FIRST_SWITCHED and EDIT_PANEL_LAST_SWITCHED are compared with. The closing null ends
// the search in script_getIdstr.
const char *const script_strings[EDIT_PANEL_COMMANDS + 1] = {
    "UNDO", "ADD CUBE", "ADD CYLINDER", "ADD TUNNEL", "ADD STAIRS1", "ADD STAIRS2", "ADD SPHERE",
    "ADD GRID", "ADD PRISM", "ADD ARC", "ADD SPHERETRI", "ADD ENVIRO", "ADD HALFPIPE", "ADD CONE",
    "ADD TORUS", "ADD OBJ1", "ADD OBJ2", "ADD OBJ3", "ADD OBJ4", "ADD VEGETAL", "BOOLEAN ADD",
    "BOOLEAN SUB", "OPTIMIZE", "MERGE", "INVNORMALS", "CENTERED", "TESSELATE", "TESSELATEROUND",
    "TESSELATELENGTH", "TESSELATECOOMAP", "RTPATCH", "LINEAR", "DUPLICATE", "FACES DEL",
    "FACES TESSELATE", "FACES SET TEXTURE", "FACES SET REFLECTION", "FACES SET TEXTURE GROUND",
    "VERTICES MERGE SINGLE", "ROT X", "ROT Y", "ROT Z", "SCALE MUL", "DELETE", "SET POS1", "SET POS2",
    "SET POS3", "SET POS4", "GET POS1", "GET POS2", "GET POS3", "GET POS4", "APPLY", "TEXTURE",
    "REFLECTION RESET", "TAGS RESET", "IMPORT", "TPOSX", "TNEGX", "TPOSY", "TNEGY", "TPOSZ", "TNEGZ",
    "RPOSX", "RNEGX", "RPOSY", "RNEGY", "RPOSZ", "RNEGZ", "SPOSX", "SNEGX", "SPOSY", "SNEGY", "SPOSZ",
    "SNEGZ", "FACES SELECT", "VERTICES SELECT", "LIGHT SET", "LIGHT EDIT", "ADDED EDIT",
    "GREEN EDIT", "GHOST", "FULLBOOL", "NURBS", "NURBSLOW", "SETEMPTY", "SETPLAIN", "SETEXTERIOR",
    "ATTR", nullptr,
};

int script_getIdstr(const char *text) {
    for (int i = 0; script_strings[i]; i++)
        if (!strcmp(script_strings[i], text)) return i;
    return -666;
}

namespace {

// Word 0 is tested against these in order. ALLEXTERIOR stands twice: its
// second place, between ALLWORLD and ALLINTERIOR, is never reached.
const char *const kKeywordOrder[EDIT_KEYWORDS] = {
    // Object state, repair, replace and merge, warp and plume, ADD.
    "BEVEL", "ALLEXTERIOR", "DEGEN", "SET", "SETEMPTY", "SETPLAIN", "SETEXTERIOR", "OEF",
    "MERGEVERTICES", "ADDTOSELECTED", "APPLY", "REPLACE1", "REPLACE2", "REPLACE3", "REPLACE4", "POS1",
    "POS2", "POS3", "STYLE1", "STYLE2", "REMESH", "SMOOTHNORMALS", "REDUCE", "LINEARMESH",
    "LINEARAPPROX", "LINEAR", "EXTRUSION", "TOGGLE", "SETSEL", "WARP", "PLUME4", "PLUME", "CREATETAG",
    "FLATTEN", "SMOOTHING", "ENVMAPPING", "SETMESH", "SETBOX", "SETFULLMESH", "SETSPHERE", "SETNAMES",
    "SELECTLIGHT", "ADDLIGHT", "ADD",
    // Conversion, import, placement, vertices and faces, subdivision,
    // booleans, mapping, alignment.
    "CONVERT_TO_WORLD", "CONVERT", "CONVERT_TO_ADDED", "IMPORT3D", "BOUNDING", "CENTER", "VERTICES",
    "CLOSECLOSE", "DETACH", "LOADBANK", "GETBANK", "SELECTED", "MOVETO", "EULERS", "BOOLEAN",
    "WAZABOOL", "ROT", "FLIP", "SCALE", "FACES", "BROKEN", "BROKEPATCH", "BROKE", "RTPATCH",
    "RECENTERVERTICES", "DOUBLE", "DISPATCHVERTICES", "NORMALIZE", "TESSELATECOOMAP", "TESSELATELENGTH",
    "TESSELATEROUND", "TESSELATEBUMP", "TESSELATE", "INVNORMALS", "TAGCLOSE", "TAGS", "SPOSX", "SNEGX",
    "SPOSY", "SNEGY", "SPOSZ", "SNEGZ", "TAG", "TAGALL", "UNTAG", "TEXTUREENV", "TEXTURE", "MAPPER",
    "CLOUDS", "ALPHATESSHIGH", "ALPHATESS", "ALIGNGROUND", "ALIGNMX", "ALIGNMY", "ALIGNMZ", "ALIGNX",
    "ALIGNY", "ALIGNZ",
    // Selection, generators, shaping path, scene scaling, links, colours,
    // flags, face creation.
    "SELECTBYNAMES", "SELECTBYTEXTURE", "SELECTADDEDBYNAMES", "SELECTADDEDBYTEXTURE",
    "SELECTADDEDBYSCRIPT", "SELECTADDEDBYSCRIPTLESS", "SELECTADDEDWITHOUTSCRIPT", "ALLWORLD",
    "ALLEXTERIOR", "ALLINTERIOR", "ALLADDED", "INVSELECTION", "GRID", "POPULATED", "IMPOSTORS",
    "FRACTAL", "BACKUPSHAPE", "RESTORESHAPE", "RESETSHAPE", "SHAPE", "SHAPED", "SCENEDISPLACE",
    "MAPPERFULLSCENESCALING", "FULLSCENESCALING", "PROCEDURALBANK1", "PROCEDURALBANK2",
    "PROCEDURALBANK3", "PROCEDURALBANK4", "UNLINK", "LINK", "DAYLIGHTVECTOR", "DAYLIGHT", "LIGHTCOLOR",
    "AMBIENTINTERIOR", "AMBIENT", "XCHG", "SETTAG15", "SETTAG110", "SETTAGNORMALRADIUS", "SETTAGALPHA",
    "NURBSLOW", "SETENVMAPPING", "SETNONENVMAPPING", "SETCASTSHADOW", "SETDONOTCASTSHADOW", "SETGLASS",
    "SETNONGLASS", "NURBS", "WOS", "CREATEFACE",
};

// Each group ends with an entry whose word is null. Their order counts when two groups list the
// same word, since the earlier group's branch is kept.
const EditKeyword *const kGroups[] = {
    EditKeywordsState,      EditKeywordsConversion, EditKeywordsSelection, EditKeywordsFaces,
    EditKeywordsScatter,    EditKeywordsCreation,   EditKeywordsBooleans,  EditKeywordsTransforms,
    EditKeywordsPaths,      EditKeywordsRepair,     EditKeywordsRefine,    EditKeywordsFaceTags,
    EditKeywordsFlags,      EditKeywordsMapping,
};

struct Resolved {
    EditBranch branch[EDIT_KEYWORDS] = {};
    int unlisted = 0;
};

const Resolved &Branches() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid and the string comparisons are made once.
    static const Resolved r = [] {
        Resolved t;
        for (const EditKeyword *g : kGroups)
            for (const EditKeyword *k = g; k->word; k++) {
                bool found = false;
                // There is no break after a match, so a word that stands twice in the order gets
                // its branch at both places.
                for (int i = 0; i < EDIT_KEYWORDS; i++)
                    if (!strcmp(kKeywordOrder[i], k->word)) {
                        if (!t.branch[i]) t.branch[i] = k->branch;
                        found = true;
                    }
                // A registered word missing from kKeywordOrder can't be reached by a command; it
                // is only counted, for EditUnlistedKeywords.
                if (!found) t.unlisted++;
            }
        return t;
    }();
    return r;
}

// "%d": optional blanks, a sign, digits; the value is held to the int range.
bool ParseInt(const char *w, int *v) {
    char *end = nullptr;
    errno = 0;
    // Read in a wider type so that values beyond int are seen and held: 3000000000 gives INT_MAX.
    // Text after the digits is ignored, so "12abc" gives 12.
    const long long x = strtoll(w, &end, 10);
    // Without a digit *v stays untouched, which intAt relies on for its fallback.
    if (end == w) return false;
    *v = x > INT_MAX ? INT_MAX : x < INT_MIN ? INT_MIN : (int)x;
    return true;
}

bool ParseFloat(const char *w, float *v) {
    char *end = nullptr;
    const float x = strtof(w, &end);
    if (end == w) return false;
    *v = x;
    return true;
}

}  // namespace

const char *EditKeywordAt(int i) { return i >= 0 && i < EDIT_KEYWORDS ? kKeywordOrder[i] : nullptr; }

EditBranch EditKeywordBranch(int i) { return i >= 0 && i < EDIT_KEYWORDS ? Branches().branch[i] : nullptr; }

// Null means either that the word is not in the order or that no group gave it a branch.
EditBranch EditBranchOf(const char *word) {
    for (int i = 0; i < EDIT_KEYWORDS; i++)
        if (!strcmp(kKeywordOrder[i], word)) return Branches().branch[i];
    return nullptr;
}

int EditUnlistedKeywords() { return Branches().unlisted; }

// --- Words -------------------------------------------------------------------

int str_parse_space2(const char *line, char **words, int maxwords) {
    // A copy of the whole line: the tokenizer works on a text it may not
    // change, and a line of any length splits whole.
    std::string work(line ? line : "");
    if (maxwords < 1) return 1;
    // A line without a space is one word as a whole, and an empty line gives one empty word.
    if (work.find(' ') == std::string::npos) {
        str_copy(words[0], work.c_str(), EDIT_WORD_SIZE);
        return 1;
    }
    int pos = 0, n = 0;
    char *w;
    while (n < maxwords && (w = str_parse_char_prt(&work[0], &pos, ' ')) != nullptr)
        str_copy(words[n++], w, EDIT_WORD_SIZE);
    // The count is at least 1 even when the tokenizer finds nothing. words[0] is not written then,
    // so the caller must have cleared it, as EditLine does.
    return n > 0 ? n : 1;
}

EditLine::EditLine(WOX *scene, const char *line) : scene_(scene) {
    // Words are counted first, so the store holds only the words there are.
    std::string work(line ? line : "");
    // This count has to follow the rules of str_parse_space2, which then fills exactly n words:
    // one without a space, otherwise the tokens, at most EDIT_MAX_WORDS.
    int n = 1;
    if (work.find(' ') != std::string::npos) {
        int pos = 0;
        n = 0;
        while (n < EDIT_MAX_WORDS && str_parse_char_prt(&work[0], &pos, ' ')) n++;
        if (n < 1) n = 1;
    }
    // Word k starts at k * EDIT_WORD_SIZE, and the zero fill makes any word not written read as
    // empty.
    store_.assign((size_t)n * EDIT_WORD_SIZE, 0);
    std::vector<char *> words((size_t)n);
    for (int k = 0; k < n; k++) words[(size_t)k] = &store_[(size_t)k * EDIT_WORD_SIZE];
    count_ = str_parse_space2(work.c_str(), words.data(), n);
}

const char *EditLine::word(int k) const {
    // An index outside the line reads as an empty word, so branches may ask for optional arguments
    // without checking the count: readInt then fails and intAt returns its fallback.
    if (k < 0 || k >= count_) return "";
    return &store_[(size_t)k * EDIT_WORD_SIZE];
}

bool EditLine::is(int k, const char *text) const { return !strcmp(word(k), text); }

bool EditLine::readInt(int k, int *v) const { return ParseInt(word(k), v); }

bool EditLine::readFloat(int k, float *v) const { return ParseFloat(word(k), v); }

int EditLine::intAt(int k, int fallback) const {
    int v = fallback;
    readInt(k, &v);
    return v;
}

float EditLine::floatAt(int k, float fallback) const {
    float v = fallback;
    readFloat(k, &v);
    return v;
}

// --- The command -------------------------------------------------------------

void EditMarkAddressed(WOX *scene) {
    EditForAddressed(scene, EditTargetAdded(), [](CObject3D *o, int) { o->Modified = 1; });
}

bool script_command(char *line, WOX *scene) {
    if (!line || !scene) return false;
    // The caller's own buffer is cleaned in place, so `line` must be writable; the words are taken
    // from the cleaned text.
    str_clean2(line);
    EditLine words(scene, line);
    // The addressed objects are marked before the word is looked up, so an unknown command marks
    // them too.
    EditMarkAddressed(scene);

    const char *w0 = words.word(0);
    const Resolved &r = Branches();
    for (int i = 0; i < EDIT_KEYWORDS; i++) {
        // Entries without a branch are passed over, which leaves their words to the panel lookup
        // below.
        if (!r.branch[i] || strcmp(kKeywordOrder[i], w0)) continue;
        const EditOutcome o = r.branch[i](words);
        // Any outcome other than done or failed lets the search go on, and with no later match the
        // panel commands get the word.
        if (o == EDIT_DONE) return true;
        if (o == EDIT_FAILED) return false;
    }
    const int id = script_getIdstr(w0);
    if (id >= EDIT_PANEL_FIRST_SWITCHED && id <= EDIT_PANEL_LAST_SWITCHED) return EditPanelCommand(words, id);
    return false;
}
