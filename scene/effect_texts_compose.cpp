// Composition of the scene's built-in effect texts from their pieces; see
// effect_texts_compose.h for the conventions the pieces share.
#include "scene/effect_texts_compose.h"
#include "scene/effect_texts.h"

#include <deque>
#include <string_view>
#include <utility>

namespace {

// One text under construction, section by section.
struct Text {
    std::string format;
    std::string textures;  // TEXTURE declarations
    std::string defines;   // the other declarations
    std::string technique = "Model3";
    bool constants = true;  // "CONST zero;" and "CONST one"
    std::string position, diffuse, mapping[8], shader, states;

    std::string str() const {
        std::string s = "[VERTEXFORMAT]\n\t" + format + "\n[DEFINES]\n" + textures + defines;
        if (constants) s += "\tCONST zero;\n\tCONST one=1.0,1.0,1.0,1.0;\n";
        s += "[TECHNIQUE]\t" + technique + "\n[PASS0]\n";
        s += "\t[POSITION]\n" + position;
        if (!diffuse.empty()) s += "\t[DIFFUSE]\n" + diffuse;
        for (int k = 0; k < 8; k++)
            if (!mapping[k].empty()) s += "\t[MAPPING" + std::to_string(k) + "]\n" + mapping[k];
        if (!shader.empty()) s += "\t[SHADER]\n" + shader;
        s += "\t[RENDER_STATE]\n" + states + "[END]\n";
        return s;
    }
};

// Appends the lines of `lines` (separated by '\n') to a section, each
// indented by two tabs.
// The pieces go straight onto the section: the 99 texts are composed before
// main, in every program's start.
void add(std::string &section, std::string_view lines) {
    size_t at = 0;
    while (at < lines.size()) {
        size_t e = lines.find('\n', at);
        if (e == std::string_view::npos) e = lines.size();
        if (e > at) {
            section += "\t\t";
            section.append(lines.data() + at, e - at);
            section += '\n';
        }
        at = e + 1;
    }
}

void declare(Text &t, const char *kind, const char *name) { t.defines += std::string("\t") + kind + " " + name + ";\n"; }

void sampler(Text &t, int sample, const char *name) {
    t.textures += std::string("\tTEXTURE ") + name + ";\n";
    add(t.states, "Texture[" + std::to_string(sample) + "]\t" + name);
}

// ---------------------------------------------------------------------------
// Layouts: world position tPos, world normal N, clip position. A mirrored
// text takes the object's own matrix as "WORLD" and places the vertex
// through the mirror of the view, "REFLEC" (the identity outside mirrored
// drawing), only on its way to the screen: the lights and shadow maps stand
// in the world, so the object is lit where it stands and seen in the mirror.
// A text whose world matrix (or bone palette) already holds the mirror is
// placed by it, and lit where the object stands: the mirror is its own
// inverse, so "REFLEC" takes the mirrored vertex and normal back.

enum LayoutMirror {
    LM_NONE,       // "WORLD" as sent, no "REFLEC"
    LM_ON_SCREEN,  // "WORLD" the object's own matrix; "REFLEC" applied on the way to the screen
    LM_UNDONE,     // "WORLD" holds the mirror; "REFLEC" takes it back for the lighting
};

void layout(Text &t, EffectLayout l, LayoutMirror mirror = LM_NONE) {
    switch (l) {
    case EL_PLAIN:
        t.format = "XYZ NORMAL TEX0";
        declare(t, "MATRIX", "WORLD");
        declare(t, "MATRIX", "VIEWPROJ");
        add(t.position,
            "tPos = iPos *4 WORLD;\n"
            "N = iNorm *3 WORLD;\n");
        break;
    case EL_MORPH:
        // The two key positions and normals blended by "Interpolant".
        t.format = "XYZ NORMAL TEX0 MORPH";
        declare(t, "MATRIX", "WORLD");
        declare(t, "MATRIX", "VIEWPROJ");
        declare(t, "VECTOR", "Interpolant");
        add(t.position,
            "tPos = interpolate(iPos, iPos2, Interpolant, WORLD);\n"
            "N = normal_interpolate(iNorm, iNorm2, Interpolant, WORLD);\n");
        break;
    case EL_TREE:
        // Two bones of "PALETTE" per vertex, weighted. The palette places
        // the skinned vertex in the world; "WORLD" is declared for the
        // draws that send it, and not applied a second time.
        t.format = "XYZ NORMAL BLEND TEX0";
        declare(t, "MATRIX", "WORLD");
        declare(t, "MATRIX", "VIEWPROJ");
        declare(t, "MATRIX", "PALETTE[128]");
        add(t.position,
            "b0 = iPos *4 PALETTE[iWIndices.x];\n"
            "b1 = iPos *4 PALETTE[iWIndices.y];\n"
            "sPos = b0 * iWeights.x + b1 * iWeights.y;\n"
            "sPos.w = 1.0;\n"
            "m0 = iNorm *3 PALETTE[iWIndices.x];\n"
            "m1 = iNorm *3 PALETTE[iWIndices.y];\n"
            "sNorm = m0 * iWeights.x + m1 * iWeights.y;\n"
            "tPos = sPos;\n"
            "N = sNorm;\n");
        break;
    }
    add(t.position, "N = normalize(N);\n");
    if (mirror == LM_ON_SCREEN && l != EL_TREE) {
        declare(t, "MATRIX", "REFLEC");
        add(t.position,
            "rPos = tPos *4 REFLEC;\n"
            "oPos = rPos *4 VIEWPROJ;\n");
    } else if (mirror == LM_UNDONE) {
        declare(t, "MATRIX", "REFLEC");
        add(t.position,
            "oPos = tPos *4 VIEWPROJ;\n"
            "mPos = tPos;\n"
            "mN = N;\n"
            "tPos = mPos *4 REFLEC;\n"
            "N = mN *3 REFLEC;\n");
    } else {
        add(t.position, "oPos = tPos *4 VIEWPROJ;\n");
    }
}

// ---------------------------------------------------------------------------
// Shadow variants.

bool HasMaps(EffectVariant v) { return v != EV_BASIC && v != EV_SPM; }
bool IsSoft(EffectVariant v) {
    return v == EV_ONE_SOFT || v == EV_FOURTY_SOFT || v == EV_SPOT_SOFT || v == EV_SPOTM_SOFT;
}
bool HasFalloff(EffectVariant v) { return v == EV_FOURTY_SOFT || v == EV_SPOT_SOFT || v == EV_SPOTM_SOFT; }
bool IsFour(EffectVariant v) { return v == EV_FOURTY || v == EV_FOURTY_SOFT; }
bool HasSpotMap(EffectVariant v) { return v == EV_SPM || v == EV_SPOTM || v == EV_SPOTM_SOFT; }

// The read of one map at q: 1 in sd when the stored depth is nearer to the
// light than the fragment's.
std::string MapRead(int sample, const std::string &q) {
    return "s = sample(" + std::to_string(sample) + "," + q +
           ");\n"
           "v = RGBToValue(s);\n"
           "sd = slt(v.x, Tex5.x);\n";
}

// The shadowed fraction of map `sample` projected by set `set` into shK (0
// lit, 1 shadowed); only inside the map's bounds and in front of the light.
std::string MapTest(int sample, int set, bool soft, bool falloff) {
    std::string k = std::to_string(sample);
    std::string c = "Tex" + std::to_string(set);
    std::string s =
        "pr = " + c +
        ";\n"
        "uv = pr / pr.w;\n"
        "inb = sge(uv.x, 0.0);\n"
        "t = sge(1.0, uv.x);\n"
        "inb = inb * t;\n"
        "t = sge(uv.y, 0.0);\n"
        "inb = inb * t;\n"
        "t = sge(1.0, uv.y);\n"
        "inb = inb * t;\n"
        "t = slt(0.0, pr.w);\n"
        "inb = inb * t;\n" +
        MapRead(sample, "uv");
    static const char *const diagonals[4][2] = {{"+", "+"}, {"+", "-"}, {"-", "+"}, {"-", "-"}};
    auto ring = [&](const char *radius, const char *weight) {
        std::string r = "o = " + std::string(radius) + ";\n";
        for (auto &d : diagonals) {
            r += "q = uv;\n"
                 "q.x = uv.x " + std::string(d[0]) + " o.x;\n"
                 "q.y = uv.y " + std::string(d[1]) + " o.x;\n" +
                 MapRead(sample, "q") + "acc = acc + sd * " + weight + ";\n";
        }
        return r;
    };
    if (!soft) {
        s += "sh" + k + " = sd * inb;\n";
    } else if (!falloff) {
        // Centre and five rings of four diagonal reads, weighted 5 and 2.5,
        // 1, 1.5, 1, 1 (33 in all), the radii growing with the square of the
        // depth times the penumbra.
        s += "acc = sd * 5.0;\n";
        s += ring("Tex5.y * 0.001", "2.5");
        s += ring("Tex5.y * 0.002", "1.0");
        s += ring("Tex5.y * 0.0025", "1.5");
        s += ring("Tex5.y * 0.005", "1.0");
        s += ring("Tex5.y * 0.0095", "1.0");
        s += "sh" + k + " = acc * 0.030303;\n";
        s += "sh" + k + " = sh" + k + " * inb;\n";
    } else {
        // Centre and four diagonal reads at the fall-off radius.
        s += "acc = sd;\n";
        s += ring("Tex5.z", "1.0");
        s += "sh" + k + " = acc * 0.2;\n";
        s += "sh" + k + " = sh" + k + " * inb;\n";
    }
    return s;
}

// A shadow map's coordinates from its view x projection `ref`: the clip
// square brought to the map's 0..1 (u = 0.5 + 0.5 x / w, v = 0.5 + 0.5 y / w
// once divided by w).
std::string MapCoordinates(const std::string &ref, const std::string &out) {
    return "mp = tPos *4 " + ref +
           ";\n"
           "mq = mp;\n"
           "mq.xy = mp.xy * 0.5 + mp.ww * 0.5;\n" +
           out + " = mq;\n";
}

// Declarations, vertex outputs and render states of a variant; the
// fragment code that computes "lit" (and "spc") is returned by VariantTest.
void variant(Text &t, EffectVariant v) {
    if (v == EV_BASIC) return;
    if (IsFour(v)) {
        for (int i = 1; i <= 4; i++) {
            std::string n = std::to_string(i);
            sampler(t, 2 + i, ("Shd" + n).c_str());
            declare(t, "MATRIX", ("REF" + n).c_str());
            add(t.mapping[i], MapCoordinates("REF" + n, "oTexture" + n));
        }
    } else {
        if (HasMaps(v)) sampler(t, 3, "Shd");
        if (HasSpotMap(v)) sampler(t, 7, "Spot");
        declare(t, "MATRIX", "REF");
        if (HasSpotMap(v)) {
            // The spot light's clip space turned into map coordinates by
            // "Radius" (0.5, -0.5): u = 0.5 + 0.5 x / w, v = 0.5 - 0.5 y / w.
            declare(t, "VECTOR", "Radius");
            add(t.mapping[1],
                "sp = tPos *4 REF;\n"
                "sq = sp;\n"
                "sq.xy = sp.xy * Radius.xy + sp.ww * 0.5;\n"
                "oTexture1 = sq;\n");
        } else {
            add(t.mapping[1], MapCoordinates("REF", "oTexture1"));
        }
    }
    if (!HasMaps(v)) return;
    declare(t, "VECTOR", "LIGHTPOS");
    declare(t, "VECTOR", "MULTI");
    if (HasFalloff(v)) declare(t, "VECTOR", "FALLOFF");
    add(t.mapping[5],
        "ld = tPos - LIGHTPOS;\n"
        "dl = norme(ld.xyz);\n"
        "dz = dl * MULTI.x;\n"
        "oTexture5.x = dz.x - MULTI.z;\n"
        "oTexture5.y = dz.x * dz.x * MULTI.y;\n");
    if (HasFalloff(v))
        add(t.mapping[5],
            "fz = dz * MULTI.y;\n"
            "fz = fz * FALLOFF.x;\n"
            "oTexture5.z = fz.x * 0.05;\n");
    else
        add(t.mapping[5], "oTexture5.z = zero.z;");
    add(t.mapping[5], "oTexture5.w = zero.w;");
}

// Fragment code of a variant: "lit" for the shadow maps, "spc" for the spot
// map.
std::string VariantTest(EffectVariant v) {
    std::string s;
    bool soft = IsSoft(v), falloff = HasFalloff(v);
    if (IsFour(v)) {
        for (int i = 1; i <= 4; i++) s += MapTest(2 + i, i, soft, falloff);
        s += "sum = sh3 + sh4;\n"
             "sum = sum + sh5;\n"
             "sum = sum + sh6;\n"
             "sum.x = min(sum.x, 1.0);\n"
             "lit.x = 1.0 - sum.x;\n";
    } else if (HasMaps(v)) {
        s += MapTest(3, 1, soft, falloff);
        s += "lit.x = 1.0 - sh3.x;\n";
    }
    if (HasSpotMap(v))
        s += "pr = Tex1;\n"
             "uv = pr / pr.w;\n"
             "spc = sample(7,uv);\n"
             "t = slt(0.0, pr.w);\n"
             "spc = spc * t;\n";
    return s;
}

// ---------------------------------------------------------------------------
// Families.

bool HasBump(EffectFamily f) { return f != EF_WATER && f != EF_WATER_AMB && f != EF_REF; }
bool HasEnv(EffectFamily f) {
    return f == EF_BUMP2 || f == EF_BUMP_ENVMAP || f == EF_BUMP_ENVMAP_AMB || f == EF_WATER || f == EF_WATER_AMB;
}

const char *const kAdditive =
    "Blend\tTrue\n"
    "SrcBlend\tOne\n"
    "DstBlend\tOne\n"
    "ZBuffer\tTrue\n"
    "ZBufferWrite\tFalse\n"
    "ZFunc\tLEqual\n";
const char *const kOpaque =
    "Blend\tFalse\n"
    "ZBuffer\tTrue\n"
    "ZBufferWrite\tTrue\n";

// Point light at "Light", with a the light's attenuation and r its range:
// k = (N . l) / (a d), as the lightmap bake lights the world objects
// ("Attenuation".x is 1 / a), so that an object moving through the scene
// is as bright as the walls the same light has baked; a light without
// attenuation ("Attenuation".x 0) lights at full strength at any distance. With a range the light fades over
// its last 30 %: k (1 - sqrt((d - 0.7 r) / (0.3 r))), ending at r ("Range"
// holds r, 0.7 r and 1 / (0.3 r)); without, that factor is left out.
void PointLight(Text &t, bool range) {
    declare(t, "VECTOR", "Light");
    declare(t, "VECTOR", "Color");
    declare(t, "VECTOR", "Attenuation");
    if (range) declare(t, "VECTOR", "Range");
    add(t.diffuse,
        "L = Light - tPos;\n"
        "d = norme(L.xyz);\n"
        "l = normalize(L);\n"
        "ndl = dot(Nl, l);\n"
        "ndl = max(ndl, 0.0);\n"
        "at = Attenuation.x / d;\n"
        "nf = Attenuation.x * 100000000000000000000.0;\n"
        "nf = one - nf;\n"
        "nf = saturate(nf);\n"
        "at = at + nf;\n"
        "k = ndl * at;\n");
    if (range)
        add(t.diffuse,
            "rf.x = d.x - Range.y;\n"
            "rf.x = rf.x * Range.z;\n"
            "rf.x = saturate(rf.x);\n"
            "rf.x = sqrt(rf.x);\n"
            "rf.x = 1.0 - rf.x;\n"
            "k = k * rf.x;\n");
    add(t.diffuse,
        "c = Color * k;\n"
        "oDiffuse = c;\n"
        "oDiffuse.w = 1.0;\n");
}

// The sun towards "LightDir": the passes give the negated sun vector (the
// sun vector is the direction in which sunlight travels, as the sun's
// shadow map, its light tree and the plant shadows take it), so a face
// turned towards the sun is lit.
void DayLight(Text &t) {
    declare(t, "VECTOR", "LightDir");
    declare(t, "VECTOR", "Color");
    add(t.diffuse,
        "l = normalize(LightDir);\n"
        "ndl = dot(Nl, l);\n"
        "ndl = max(ndl, 0.0);\n"
        "c = Color * ndl;\n");
}

// The light of the fragment: the vertex light, times the bump factor and
// the variant's lit fraction and spot colour.
std::string LightTerm(EffectVariant v, bool bump) {
    std::string s = "li = Diffuse;\n";
    if (bump) s += "li = li * bf.x;\n";
    if (HasMaps(v)) s += "li = li * lit.x;\n";
    if (HasSpotMap(v)) s += "li.xyz = li.xyz * spc.xyz;\n";
    return s;
}

// An ambient light in shadow keeps half of itself.
std::string AmbientTerm(EffectVariant v) {
    std::string s = "li = Diffuse;\n";
    if (HasMaps(v)) s += "sf.x = lit.x * 0.5 + 0.5;\nli = li * sf.x;\n";
    return s;
}

void family(Text &t, EffectFamily f, EffectVariant v) {
    // Samplers of the family; the fragment starts with the texture and the
    // bump factor. The bump map holds normals in its colour (flat: 0.5, 0.5,
    // 1); a texel whose normal leans away from the surface's takes light
    // away in proportion.
    sampler(t, 0, "Tex");
    if (HasBump(f)) sampler(t, 1, "Bump");
    if (f == EF_REF) sampler(t, 1, "Phong");
    if (HasEnv(f)) sampler(t, 2, "Env");
    add(t.mapping[0], "oTexture0 = iTexture0;");
    add(t.shader, "col = sample(0,Tex0);");
    if (HasBump(f))
        add(t.shader,
            "bm = sample(1,Tex0);\n"
            "bf.x = bm.z * 2.0 - 1.0;\n"
            "bf.x = saturate(bf.x);\n");
    add(t.shader, VariantTest(v));
    // The normal that faces the light. An empty object is seen from
    // inside: its faces are lit on the side that their normals turn away
    // from.
    if (f != EF_WATER && f != EF_WATER_AMB && f != EF_AMBIENT && f != EF_MORPH_AMB && f != EF_BUMP2_AMB &&
        f != EF_BUMP_ENVMAP_AMB)
        add(t.position, f == EF_MORPH_EMPTY ? "Nl = zero - N;" : "Nl = N;");

    const char *blend = kOpaque;
    switch (f) {
    case EF_BUMPWO:
    case EF_BUMPWO_A:
    case EF_MORPH_EMPTY:
    case EF_MORPH_PLAIN:
    case EF_BUMP2:
        PointLight(t, f == EF_BUMPWO || f == EF_BUMPWO_A);
        add(t.shader, LightTerm(v, true));
        if (f == EF_BUMP2) {
            // The environment map read by the normal, a quarter strong.
            add(t.mapping[6],
                "en = N + one;\n"
                "en = en * 0.5;\n"
                "oTexture6 = en;\n");
            add(t.shader,
                "e = sample(2,Tex6);\n"
                "ce = e * 0.25;\n"
                "col = col + ce;\n");
        }
        add(t.shader,
            "Out.xyz = col.xyz * li.xyz;\n"
            "Out.w = col.w;\n");
        blend = kAdditive;
        break;
    case EF_BUMPWO_D:
        DayLight(t);
        add(t.diffuse, "oDiffuse = c;\noDiffuse.w = 1.0;");
        add(t.shader, LightTerm(v, true) + "Out.xyz = col.xyz * li.xyz;\nOut.w = col.w;");
        blend = kAdditive;
        break;
    case EF_BUMPWO_D_AMB:
        DayLight(t);
        declare(t, "VECTOR", "Ambient");
        add(t.diffuse, "c = c + Ambient;\noDiffuse = c;\noDiffuse.w = 1.0;");
        add(t.shader, LightTerm(v, true) + "li.xyz = min(li.xyz, 1.0);\nOut.xyz = col.xyz * li.xyz;\nOut.w = col.w;");
        break;
    case EF_BUMPWO_D_MIX:
        // The daylight clamped between "AMBIENT" and 1.
        DayLight(t);
        declare(t, "VECTOR", "AMBIENT");
        add(t.diffuse, "oDiffuse = c;\noDiffuse.w = 1.0;");
        add(t.mapping[6], "oTexture6 = AMBIENT;");
        add(t.shader, LightTerm(v, true) +
                          "li = max(li, Tex6);\n"
                          "li.xyz = min(li.xyz, 1.0);\n"
                          "Out.xyz = col.xyz * li.xyz;\n"
                          "Out.w = col.w;\n");
        break;
    case EF_AMBIENT:
    case EF_MORPH_AMB:
    case EF_BUMP2_AMB:
        declare(t, "VECTOR", "Ambient");
        add(t.diffuse, "oDiffuse = Ambient;\noDiffuse.w = 1.0;");
        // The ambient shadow effects of lightmapped surfaces draw only where
        // the maps find them shadowed: the lit pixels keep their lightmap.
        if (f == EF_AMBIENT && HasMaps(v))
            add(t.shader, "li = Diffuse;\nif (lit.x>0.5) discard;\nOut.xyz = col.xyz * li.xyz;\nOut.w = col.w;");
        else
            add(t.shader, AmbientTerm(v) + "Out.xyz = col.xyz * li.xyz;\nOut.w = col.w;");
        break;
    case EF_BUMP_ENVMAP:
    case EF_BUMP_ENVMAP_AMB: {
        // Sun along "VECLIGHT" (toward the light) in "COLOR" over "AMBIENT",
        // and the environment map read along the reflected view.
        bool sun = f == EF_BUMP_ENVMAP;
        if (sun) declare(t, "VECTOR", "VECLIGHT");
        declare(t, "VECTOR", "CAMERA");
        declare(t, "VECTOR", "AMBIENT");
        if (sun) {
            declare(t, "VECTOR", "COLOR");
            add(t.diffuse,
                "l = normalize(VECLIGHT);\n"
                "ndl = dot(Nl, l);\n"
                "ndl = max(ndl, 0.0);\n"
                "c = COLOR * ndl;\n"
                "oDiffuse = c;\n"
                "oDiffuse.w = 1.0;\n");
        }
        add(t.mapping[6],
            "ev = tPos - CAMERA;\n"
            "ev = normalize(ev);\n"
            "rv = reflect(ev, N);\n"
            "rv = rv + one;\n"
            "rv = rv * 0.5;\n"
            "oTexture6 = rv;\n");
        add(t.mapping[7], "oTexture7 = AMBIENT;");
        if (sun) add(t.shader, LightTerm(v, true) + "li = li + Tex7;\n");
        else add(t.shader, "li = Tex7 * bf.x;\n");
        add(t.shader,
            "li.xyz = min(li.xyz, 1.0);\n"
            "r = col * li;\n"
            "e = sample(2,Tex6);\n"
            "ce = e * 0.25;\n"
            "r = r + ce;\n"
            "Out.xyz = r.xyz;\n"
            "Out.w = col.w;\n");
        break;
    }
    case EF_BUMP:
        // "Ambient" plus the point light, and a highlight in "Specular" seen
        // from "Camera".
        declare(t, "VECTOR", "Ambient");
        declare(t, "VECTOR", "Camera");
        declare(t, "VECTOR", "Specular");
        PointLight(t, false);
        add(t.diffuse,
            "c = c + Ambient;\n"
            "oDiffuse = c;\n"
            "oDiffuse.w = 1.0;\n");
        add(t.mapping[6],
            "vw = Camera - tPos;\n"
            "vw = normalize(vw);\n"
            "hv = l + vw;\n"
            "hv = normalize(hv);\n"
            "hs = dot(Nl, hv);\n"
            "hs = max(hs, 0.0);\n"
            "hs = pow(hs, 16.0);\n"
            "hc = Specular * hs;\n"
            "oTexture6 = hc;\n");
        add(t.shader, LightTerm(v, true) +
                          "li.xyz = min(li.xyz, 1.0);\n"
                          "r = col * li;\n"
                          "Out.xyz = r.xyz + Tex6.xyz;\n"
                          "Out.w = col.w;\n");
        break;
    case EF_WATER:
    case EF_WATER_AMB: {
        // The texture scrolled by "PARAMS2".zw and the reflection projected
        // on the screen, both shifted by sums of sines of the world position
        // ("SCALE" the frequencies, "PARAMS" the phases, "PARAMS2" and
        // "PARAMS3" the amplitudes), times "COLOR".
        declare(t, "VECTOR", "SCALE");
        declare(t, "VECTOR", "PARAMS");
        declare(t, "VECTOR", "PARAMS2");
        declare(t, "VECTOR", "PARAMS3");
        declare(t, "VECTOR", "COLOR");
        t.mapping[0].clear();
        add(t.mapping[0],
            "oTexture0 = iTexture0;\n"
            "oTexture0.xy = iTexture0.xy + PARAMS2.zw;\n");
        add(t.mapping[6], "oTexture6 = tPos *4 VIEWPROJ;");
        add(t.mapping[7],
            "w1.x = tPos.x * SCALE.x;\n"
            "w1.x = w1.x + PARAMS.x;\n"
            "w1.x = sin(w1.x);\n"
            "w2.x = tPos.z * SCALE.y;\n"
            "w2.x = w2.x + PARAMS.y;\n"
            "w2.x = sin(w2.x);\n"
            "w3.x = tPos.x + tPos.z;\n"
            "w3.x = w3.x * SCALE.z;\n"
            "w3.x = w3.x + PARAMS.z;\n"
            "w3.x = sin(w3.x);\n"
            "wavex.x = w1.x * PARAMS2.x + w3.x * PARAMS3.x;\n"
            "wavey.x = w2.x * PARAMS2.y + w3.x * PARAMS3.y;\n"
            "oTexture7.x = wavex.x;\n"
            "oTexture7.y = wavey.x;\n"
            "oTexture7.zw = zero.zw;\n");
        if (f == EF_WATER_AMB) {
            declare(t, "VECTOR", "AMBIENT");
            add(t.diffuse, "c = COLOR * AMBIENT;\noDiffuse = c;\noDiffuse.w = 1.0;");
        } else {
            add(t.diffuse, "oDiffuse = COLOR;\noDiffuse.w = 1.0;");
        }
        t.shader.clear();
        add(t.shader,
            "q = Tex0;\n"
            "q.xy = Tex0.xy + Tex7.xy;\n"
            "col = sample(0,q);\n");
        add(t.shader, VariantTest(v));
        add(t.shader,
            "pr = Tex6;\n"
            "rp = pr / pr.w;\n"
            "rp.x = rp.x * 0.5 + 0.5;\n"
            "rp.y = rp.y * 0.5 + 0.5;\n"
            "rp.xy = rp.xy + Tex7.xy;\n"
            "e = sample(2,rp);\n"
            "w = col + e;\n"
            "w = w * 0.5;\n");
        add(t.shader, AmbientTerm(v) + "Out.xyz = w.xyz * li.xyz;\nOut.w = col.w;");
        break;
    }
    case EF_REF:
        // The texture times the "Phong" map read at (N . l, N . h) for the
        // light "LIGHT" and the eye "Camera"; alpha-blended.
        declare(t, "VECTOR", "LIGHT");
        declare(t, "VECTOR", "Camera");
        add(t.mapping[6],
            "l = LIGHT - tPos;\n"
            "l = normalize(l);\n"
            "vw = Camera - tPos;\n"
            "vw = normalize(vw);\n"
            "hv = l + vw;\n"
            "hv = normalize(hv);\n"
            "a = dot(Nl, l);\n"
            "b = dot(Nl, hv);\n"
            "oTexture6.x = a.x * 0.5 + 0.5;\n"
            "oTexture6.y = b.x * 0.5 + 0.5;\n"
            "oTexture6.zw = zero.zw;\n");
        add(t.shader,
            "ph = sample(1,Tex6);\n"
            "Out.xyz = col.xyz * ph.xyz;\n"
            "Out.w = col.w;\n");
        blend =
            "Blend\tTrue\n"
            "SrcBlend\tSrcAlpha\n"
            "DstBlend\tInvSrcAlpha\n"
            "ZBuffer\tTrue\n"
            "ZBufferWrite\tFalse\n";
        break;
    }
    add(t.states, blend);
    add(t.states, "ShadeMode\tSmooth\nTextureCoordinate[0]\tTexCoo0");
}

// The families drawn with the object's own matrix as "WORLD" and the mirror
// as "REFLEC" place the vertex through the mirror on the screen. The others
// take a world matrix that already holds the mirror (the renderer's, or a
// matrix the draw multiplies itself); of them, the morphing and skinned
// families lit by a light are also sent the mirror as "REFLEC", and light
// the vertex where the object stands.
LayoutMirror Mirrored(EffectFamily f) {
    switch (f) {
    case EF_BUMPWO:
    case EF_BUMPWO_A:
    case EF_BUMPWO_D:
    case EF_BUMPWO_D_AMB:
    case EF_BUMPWO_D_MIX:
    case EF_AMBIENT:
    case EF_BUMP_ENVMAP:
    case EF_BUMP_ENVMAP_AMB:
        return LM_ON_SCREEN;
    case EF_MORPH_EMPTY:
    case EF_MORPH_PLAIN:
    case EF_BUMP2:
        return LM_UNDONE;
    default:
        return LM_NONE;
    }
}

}  // namespace

std::string ComposeLightingText(EffectLayout l, EffectFamily f, EffectVariant v) {
    Text t;
    layout(t, l, Mirrored(f));
    family(t, f, v);
    variant(t, v);
    return t.str();
}

std::string ComposeShadowMapTest(EffectLayout l, EffectVariant v) {
    Text t;
    layout(t, l);
    sampler(t, 0, "Tex");
    add(t.mapping[0], "oTexture0 = iTexture0;");
    variant(t, v);
    add(t.shader,
        "col = sample(0,Tex0);\n"
        "if (col.a<0.1) discard;\n");
    add(t.shader, VariantTest(v));
    add(t.shader,
        "if (lit.x>0.5) discard;\n"
        "Out = col;\n");
    add(t.states,
        "Blend\tTrue\n"
        "SrcBlend\tZero\n"
        "DstBlend\tOne\n"
        "ShadeMode\tSmooth\n"
        "ZBuffer\tTrue\n"
        "ZBufferWrite\tFalse\n"
        "ZFunc\tLEqual\n"
        "TextureCoordinate[0]\tTexCoo0\n");
    return t.str();
}

std::string ComposeDepthWriter(EffectLayout l) {
    Text t;
    layout(t, l);
    sampler(t, 0, "Tex");
    declare(t, "VECTOR", "LIGHTPOS");
    declare(t, "VECTOR", "MULTI");
    add(t.position,
        "ldir = tPos - LIGHTPOS;\n"
        "dist.x = norme(ldir.xyz);\n");
    add(t.mapping[0],
        "oTexture0.xy = iTexture0.xy;\n"
        "oTexture0.z = dist.x*MULTI.x;\n");
    add(t.shader,
        "var = coord( Tex0 );\n"
        "col = sample(0,var.xy);\n"
        "if (col.a<0.1) discard;\n"
        "Out = ValueToRGB(var.z);\n");
    add(t.states,
        "Blend\tFalse\n"
        "ShadeMode\tSmooth\n"
        "ZBuffer\tTrue\n"
        "ZBufferWrite\tTrue\n"
        "TextureCoordinate[0]\tTexCoo0\n"
        "Mip[0]\tLinear\n"
        "Mag[0]\tLinear\n"
        "Min[0]\tLinear\n");
    return t.str();
}

std::string ComposeShadowVolume(EffectLayout l) {
    // As the plain volume: a vertex whose normal faces the light moves away
    // from it by "VAR".x times its first texture coordinate x; a point not
    // beyond the near offset "VAR".z is projected onto the near plane.
    Text t;
    t.constants = false;
    if (l == EL_TREE) {
        // One bone per vertex, no world matrix.
        t.format = "XYZ NORMAL BLEND TEX0";
        declare(t, "MATRIX", "PALETTE[128]");
        add(t.position,
            "tmp = iPos *4 PALETTE[iWIndices.x];\n"
            "N = iNorm *3 PALETTE[iWIndices.x];\n");
    } else {
        t.format = "XYZ NORMAL TEX0 MORPH";
        declare(t, "MATRIX", "WORLD");
        declare(t, "VECTOR", "Interpolant");
        add(t.position,
            "tmp = interpolate(iPos, iPos2, Interpolant, WORLD);\n"
            "N = normal_interpolate(iNorm, iNorm2, Interpolant, WORLD);\n");
    }
    declare(t, "VECTOR", "Light");
    declare(t, "VECTOR", "VAR");
    declare(t, "MATRIX", "VIEWPROJ");
    declare(t, "MATRIX", "VIEW");
    declare(t, "MATRIX", "PROJNEARPLANE");
    t.defines += "\tCONST zero;\n";
    add(t.position,
        "u = tmp - Light;\n"
        "u = normalize( u );\n"
        "u.w = zero.x;\n"
        "s.x = (u | N);\n"
        "s.x = slt( s.x , VAR.y );\n"
        "s.x = s.x * iTexture0.x * VAR.x;\n"
        "u = tmp + s.xxxx * u;\n"
        "s = u *4 VIEW;\n"
        "p = u;\n"
        "if ( s.z > VAR.z )\n"
        "{\n"
        "\tp = u;\n"
        "}\n"
        "else\n"
        "{\n"
        "\tp = u *4 PROJNEARPLANE;\n"
        "}\n"
        "oPos = p *4 VIEWPROJ;\n");
    add(t.states,
        "ShadeMode\tFlat\n"
        "ZBuffer\tTrue\n"
        "ZBufferWrite\tFalse\n"
        "RenderTarget\tTwoSided\n"
        "TextureCoordinate[0]\tTexCoo0\n");
    return t.str();
}

const char *KeepEffectText(std::string text) {
    // A deque never moves its elements, so the pointers stay valid.
    static std::deque<std::string> *kept = new std::deque<std::string>();
    kept->push_back(std::move(text));
    return kept->back().c_str();
}

void ComposeEffectTexts() {
    // Composed once, by the first caller; the others wait for it.
    static const bool composed = (ComposeLightingTexts(), ComposeShadowTexts(), true);
    (void)composed;
}
