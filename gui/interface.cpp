// The interface object: construction, fonts and sizes, icon textures, the
// texture groups, the extension-to-icon mapping and the per-frame step.
#include "gui/interface.h"

#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/image.h"
#include "gui/font_generator.h"
#include "platform/input.h"
#include "render/3d_api_base.h"

// Builds the interface's fonts and icons as textures and keeps its sizes and per-frame state.
// SetEnv picks an environment, then Init records the screen and scale, computes the sizes and
// makes three fonts in that environment's texture group; environment 0 also makes the icons, in a
// group of their own. Free releases these groups, and Reload repeats Init with the stored values.
// Step advances the animations once per frame.
bwGraphicalInterface GI;
CRGBA col_popup = {0.13f, 0.13f, 0.13f, 1.0f};
bwToolbar toolbar;

// Indexed by the screen size in half-inches, cut to a whole number; the value is how many units
// ScreenSizes divides the screen height into. Larger screens get more units, so each takes a
// smaller share of the height.
const float inchs[122] = {
    5,  5,  6,  6,  6,  6,  7,  7,  8,  8.5f, 9,  9,  9.5f, 10, 10, 10.5f, 11, 11, 11, 12,
    12, 12, 13, 13, 13, 13, 14, 14, 14, 14,   15, 15, 15,   15, 16, 16,    16, 16, 16, 17,
    // 40 to 44
    17, 17, 17, 17, 17,
    // 45 to 51
    18, 18, 18, 18, 18, 18, 18,
    // 52 to 58
    19, 19, 19, 19, 19, 19, 19,
    // 59 to 77
    20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,
    // 78 to 102
    21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21,
    21, 21,
    // 103 to 121
    22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22};
static_assert(sizeof(inchs) / sizeof(inchs[0]) == 122, "one entry per half-inch up to 121");

bwGraphicalInterface::bwGraphicalInterface()
    : textFont(FONTE_ZERO_STORAGE), darkFont(FONTE_ZERO_STORAGE), largeFont(FONTE_ZERO_STORAGE) {
    // The fonts of the global object are in static storage, zero already.
    if (this != &GI)
        for (Fonte *f : {&textFont, &darkFont, &largeFont}) f->ClearTables();
    memset(extent, 0, sizeof(extent));
    textQueueCount = 0;
    keyboardHeight = 200;
    focusedText = nullptr;
    keyboardShift = false;
    caretPhase = 0;
    menuResult = 0;
    doubleClick = false;
    clickCounter = 0;
    doubleClickFrames = 20;
    focusTaken = false;
    liftFade = 0;
    keyboardSlide = 0;
    keyboardSlideSpeed = 0;
    movingDialog = 0;
    moveLastX = moveLastY = -1;
    contextX = contextY = 0;
    lineScale = 1.0f;
    textScale = 1.0f;
    grayBuffer[0] = 0;
    scale = 1.0f;
    fontName[0] = 0;
    screenHalfInches = 0;
    desktopScale = 1.0f;
    idle = false;
    interfaceTexture = GI_TEX_WHITE;
    screenWidth = screenHeight = 0;
    ellipsisBuffer[0] = 0;
    used = false;
    reloaded = false;
    menuBarShown = 1;
    toolbarShown = 0;
    keyFlash = 0;
    keyboardEnabled = false;
    popupTextColour = {1, 1, 1, 1};
    popupHighlightColour = {0.13f, 0.13f, 0.13f, 1};
    keyboardShown = false;
    environment = 0;
    // Must agree with environment 0, since Free recognises the owner of the icons by the name
    // "GI0".
    snprintf(textureGroup, sizeof(textureGroup), "GI%d", 0);
    menuDropDownOpen = false;
    // This is a global, so constructing another interface resets the popup colour for the whole
    // program.
    col_popup = {0.13f, 0.13f, 0.13f, 1.0f};
}

bwGraphicalInterface::~bwGraphicalInterface() {}

// Call it before Init: the number selects both the texture group and the font texture numbers.
// Changing it afterwards would make Free act on a different group from the one Init filled.
void bwGraphicalInterface::SetEnv(int n) {
    environment = n;
    snprintf(textureGroup, sizeof(textureGroup), "GI%d", n);
}

bool bwGraphicalInterface::GetAction() const { return Bouton[0] == 1 && !idle; }

// Consumes the click so that nothing later reacts to it; while idle the button is left as it is,
// matching GetAction, which reports no click then.
void bwGraphicalInterface::SetVoidAction() {
    if (!idle) Bouton[0] = 0;
}

// Uses fontName, so Init stores the name first. It leaves mipmaps off for the next font; Init
// turns them on again after the last one.
void bwGraphicalInterface::MakeFont(Fonte &f, unsigned body, int size, int bold, int outline,
                                    int shadow, int shadowAlpha, int firstTexture, float space) {
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
    CFont2DGenerator gen;
    memset(&gen, 0, sizeof(gen));
    gen.init();
    gen.setParams(1, body);
    gen.setParams(8, 0x323232);
    gen.setParams(2, (unsigned)(size > 0 ? size : 1));
    gen.setParams(11, (unsigned)bold);
    gen.setParams(5, (unsigned)outline);
    unsigned d = (unsigned)(shadow & 65535);
    // The same offset goes into both 16-bit halves: 3 becomes 0x00030003.
    gen.setParams(6, d | d << 16);
    gen.setParams(13, (unsigned)shadowAlpha);
    char path[1200];
    gen.load(FontFacePath(fontName, path, sizeof(path)));
    unsigned char *img = gen.generate();
    // Releases the old page textures before the font is loaded again, which matters on Reload.
    f.Free();
    f.SetAPI(&Render);
    // Without a face there is no image: the font keeps no glyphs and draws
    // nothing, but every measure stays defined.
    if (img) f.sMemLoad((char *)img, gen.outWidth, gen.outHeight, nullptr, firstTexture);
    // The null character list starts at byte 33, so the blank has no glyph and its width must be
    // given here.
    f.SetEspace(space);
    f.SetEspacement(0);
    gen.release();
}

// Only the middle 8 pixels of the underscore are drawn, so that runs of
// underscores join into a line without gaps or overlaps.
// A narrower underscore is widened to 8 pixels the same way.
static void NarrowUnderscore(Fonte &f) {
    FonteGlyph &g = f.glyphs[f.RechercheCarac('_')];
    // A 14-pixel underscore gives shift 3 and keeps columns 3 to 10. For one of 5 pixels, -3 / 2
    // truncates to -1, so the cut starts one column earlier. Repeating the call changes nothing,
    // as the width is then 8.
    int shift = (g.width - 8) / 2;
    g.imageX += shift;
    g.pageX += shift;
    g.width = 8;
}

// Needs screenHeight, scale, screenHalfInches and desktopScale set, with neither scale zero.
void bwGraphicalInterface::ScreenSizes() {
    float half = screenHalfInches < 0 ? 0 : screenHalfInches;
    // Sizes of 122 half-inches and more use 23. For 30 half-inches and a height of 1080, lines is
    // 15 and unit 72; with both scales at 1 the keyboard is 129 high, textScale about 0.75 and
    // lineScale 0.576.
    float lines = half < 122 ? inchs[(int)half] : 23;
    float unit = (float)screenHeight / lines;
    keyboardHeight = (int)(1.8f * unit / desktopScale);
    // The font is generated at 15 * scale pixels, so dividing by the same product keeps the text
    // size on screen independent of scale.
    textScale = 0.13f * unit / (15 * scale) * 1.2f / desktopScale;
    lineScale = unit * 0.12f / (desktopScale * 15 * scale);
}

void bwGraphicalInterface::Init(const char *fontFile, float sc, float halfInches, float deskScale) {
    used = true;
    Render.SetTextureGroup(textureGroup);
    screenWidth = Render.GetWidth();
    screenHeight = Render.GetHeight();
    scale = sc;
    screenHalfInches = halfInches < 0 ? 0 : halfInches;
    desktopScale = deskScale;
    // Reload passes fontName itself, and snprintf must not copy a buffer onto itself. A null name
    // is stored as empty.
    if (fontFile != fontName) snprintf(fontName, sizeof(fontName), "%s", fontFile ? fontFile : "");

    ScreenSizes();

    int env = environment;
    int shadow = (int)(3 * scale);
    // Each environment has a block of ten texture numbers: environment 1 starts its fonts at 980,
    // 982 and 985. A font with more pages than the gap to the next start would run into its
    // neighbour's numbers.
    MakeFont(textFont, 0xFFFFFF, (int)(15 * scale), 0, 0, shadow, 150, 970 + 10 * env, 3 * scale);
    NarrowUnderscore(textFont);
    MakeFont(darkFont, 0x191919, (int)(15 * scale), 0, 0, shadow, 40, 972 + 10 * env, 3 * scale);
    NarrowUnderscore(darkFont);
    MakeFont(largeFont, 0xFFFFFF, 64, 1, 6, 0, 150, 975 + 10 * env, 10);
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);

    // The icon numbers are the same for every environment, so they are made once, in a separate
    // group.
    if (environment == 0) {
        Render.SetTextureGroup("GITEX");
        MakeIcons();
    }
    Render.SetTextureGroup(nullptr);
}

void bwGraphicalInterface::Free() {
    Render.SetTextureGroup(textureGroup);
    Render.FreeAllTextures();
    // Only environment 0 created the icons, so only it releases them.
    if (strcmp(textureGroup, "GI0") == 0) {
        Render.SetTextureGroup("GITEX");
        Render.FreeAllTextures();
    }
    Render.SetTextureGroup(nullptr);
}

void bwGraphicalInterface::Reload() {
    Init(fontName, scale, screenHalfInches, desktopScale);
    reloaded = true;
}

// The comparison is case-sensitive and the first match wins. "OBJ" is compared with "3DS", skips
// it and its blank, then matches and gives GI_TEX_MODEL. An empty extension matches no word and
// gets the general file icon.
int bwGraphicalInterface::GetTextureExt(const char *fileName) {
    // Each rule's extensions, blank-separated; the file's extension must
    // equal one of them whole.
    struct Rule {
        const char *exts;
        int texture;
    } static const rules[] = {
        {"WOX", GI_TEX_SCENE},
        {"BANK", GI_TEX_BANK},
        {"3D QVT", GI_TEX_OTHER},
        {"3DS OBJ X MESH FBX PCB ASC XML", GI_TEX_MODEL},
        {"PNG JPG JP2 J2K BMP DDS LBM PCX GIF TIFF TIF TGA", GI_TEX_PICTURE},
        {"SHD", GI_TEX_SHADER},
        {"WAV OGG XM MOD ZIK", GI_TEX_SOUND},
    };
    const char *ext = getExt(fileName ? fileName : "");
    const size_t len = strlen(ext);
    for (const Rule &r : rules)
        for (const char *w = r.exts; *w;) {
            const size_t n = strcspn(w, " ");
            if (n == len && strncmp(w, ext, n) == 0) return r.texture;
            w += n;
            if (*w == ' ') w++;
        }
    return GI_TEX_FILES;
}

void bwGraphicalInterface::Step(float) {
    caretPhase += 0.1f;
    keyboardSlide += keyboardSlideSpeed;
    if (keyboardSlide > 1) keyboardSlide = 1;
    // Acts only once the slide has gone below zero, so a keyboard resting at 0 or just opening
    // keeps its focus. Resetting slide and speed makes the closing happen once.
    if (keyboardSlide < -SMALLF3) {
        keyboardSlide = 0;
        focusedText = nullptr;
        keyboardSlideSpeed = 0;
        keyboardShown = false;
        focusTaken = false;
    }
    keyFlash -= 0.1f;
    if (keyFlash < 0) keyFlash = 0;
}

// ---------------------------------------------------------------------------
// Icons, drawn here: a sheet of paper with a coloured band for each file
// kind, a folder, the key cap of the on-screen keyboard and the selection
// frame of the toolbar.

namespace {

struct Canvas {
    int w, h;
    unsigned char *p;
    // The zeroed pixels are fully transparent, so whatever Fill does not cover stays clear.
    Canvas(int cw, int ch) : w(cw), h(ch), p((unsigned char *)calloc((size_t)cw * ch, 4)) {}
    ~Canvas() { free(p); }
    // x1 and y1 are excluded, and parts outside the canvas are skipped. Pixels are replaced, alpha
    // included, not blended, so the order of calls decides what shows.
    void Fill(int x0, int y0, int x1, int y1, unsigned rgb, int a = 255) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                unsigned char *q = p + 4 * (y * w + x);
                q[0] = (unsigned char)(rgb >> 16), q[1] = (unsigned char)(rgb >> 8);
                q[2] = (unsigned char)rgb, q[3] = (unsigned char)a;
            }
    }
};

void Sheet(Canvas &c, unsigned band) {
    c.Fill(3, 1, 13, 15, 0x404040);
    c.Fill(4, 2, 12, 14, 0xF4F4F4);
    c.Fill(4, 9, 12, 13, band);
}

}  // namespace

void bwGraphicalInterface::MakeIcons() {
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
    struct Icon {
        int texture;
        unsigned band;
    } static const sheets[] = {
        {GI_TEX_FILES, 0xB0B0B0},  {GI_TEX_MODEL, 0x3070E0}, {GI_TEX_SCENE, 0x30B040},
        {GI_TEX_BANK, 0xC08020},   {GI_TEX_OTHER, 0x808080}, {GI_TEX_PICTURE, 0xE04080},
        {GI_TEX_SHADER, 0x8040C0}, {GI_TEX_SOUND, 0xE0C020},
    };
    for (const Icon &i : sheets) {
        Canvas c(16, 16);
        Sheet(c, i.band);
        // The canvas frees its pixels at the end of each pass, so CreateTexture must be done with
        // them when it returns.
        Render.CreateTexture(i.texture, 16, 16, (char *)c.p, 16, 16, 1);
    }
    {
        Canvas c(16, 16);
        c.Fill(1, 3, 7, 5, 0xC09030);
        c.Fill(1, 5, 15, 14, 0x806020);
        c.Fill(2, 6, 14, 13, 0xE0B040);
        Render.CreateTexture(GI_TEX_DIRS, 16, 16, (char *)c.p, 16, 16, 1);
    }
    {
        // Key cap: a light face inside a darker rim.
        Canvas c(96, 96);
        c.Fill(2, 2, 94, 94, 0x707070);
        c.Fill(6, 6, 90, 90, 0xE8E8E8);
        c.Fill(6, 80, 90, 90, 0xC8C8C8);
        Render.CreateTexture(GI_TEX_KEY, 96, 96, (char *)c.p, 96, 96, 1);
    }
    {
        // Selection frame: a white rim 3 pixels wide around a clear middle.
        Canvas c(20, 20);
        c.Fill(0, 0, 20, 20, 0xFFFFFF, 255);
        // Replaces the white of the first fill, so the middle ends with alpha 40 of 255, about 16
        // percent.
        c.Fill(3, 3, 17, 17, 0xFFFFFF, 40);
        Render.CreateTexture(GI_TEX_SELECTION, 20, 20, (char *)c.p, 20, 20, 1);
    }
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
}
