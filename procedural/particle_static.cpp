// Static particle buffers: a system baked once into a vertex buffer of four
// vertices per particle, spread into camera-facing quads on the graphics
// card by one of the two shared particle effects, and drawn one draw per
// run of particles that share a texture and a mode.
#include "procedural/particles.h"

#include "procedural/exchange_order.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"

#include <algorithm>
#include <vector>

namespace {

// The two shared effects differ only in their colour line.
#define PARTICLE_EFFECT_TEXT(DIFFUSE)                                                                        \
    "[VERTEXFORMAT]\n"                                                                                       \
    "\tXYZ DIFFUSE TEX0 TEX1\n"                                                                              \
    "[DEFINES]\n"                                                                                            \
    "\tMATRIX WORLD;\n"                                                                                      \
    "\tMATRIX VIEWPROJ;\n"                                                                                   \
    "\tCONST med=0.5,0.5;\n"                                                                                 \
    "\tCONST med2=0.48,0.48;\n"                                                                              \
    "\tCONST one=1.0,1.0,1.0,1.0;\n"                                                                         \
    "\tVECTOR tangent;\n"                                                                                    \
    "\tVECTOR binormal;\n"                                                                                   \
    "\tVECTOR scale;\n"                                                                                      \
    "\tTEXTURE tex;\n"                                                                                       \
    "[TECHNIQUE]\n"                                                                                          \
    "\tAll cards\n"                                                                                          \
    "[PASS0]\n"                                                                                              \
    "\t[POSITION]\n"                                                                                         \
    "\t\ttPos = iPos *4 WORLD;\n"                                                                            \
    "\t\tcc.xy = iTexture0.xy;\n"                                                                            \
    "\t\tcc.xy = cc.xy * iTexture1.xy;\n"                                                                    \
    "\t\tv1 = cc.x * tangent;\n"                                                                             \
    "\t\tv2 = cc.y * binormal;\n"                                                                            \
    "\t\ttPos = tPos + scale * (v1 + v2);\n"                                                                 \
    "\t\toPos = tPos *4 VIEWPROJ;\n"                                                                         \
    "\t[DIFFUSE]\n"                                                                                          \
    "\t\t" DIFFUSE "\n"                                                                                      \
    "\t[MAPPING0]\n"                                                                                         \
    "\t\tcc.xy = med2.xy * iTexture0.xy;\n"                                                                  \
    "\t\toTexture0.xy = med.xy + cc.xy;\n"                                                                   \
    "\t[RENDER_STATE]\n"                                                                                     \
    "\t\tShadeMode\tSmooth\n"                                                                                \
    "\t\tTexture[0]\ttex\n"                                                                                  \
    "\t\tColorOp[0]\tModulate\n"                                                                             \
    "\t\tColorArg1[0]\tDiffuse\n"                                                                            \
    "\t\tColorArg2[0]\tTexture\n"                                                                            \
    "\t\tAlphaOp[0]\tModulate\n"                                                                             \
    "\t\tAlphaArg1[0]\tDiffuse\n"                                                                            \
    "\t\tAlphaArg2[0]\tTexture\n"                                                                            \
    "\t\tColorOp[1]\tDisable\n"                                                                              \
    "\t\tAlphaOp[1]\tDisable\n"                                                                              \
    "\t\tColorOp[2]\tDisable\n"                                                                              \
    "\t\tAlphaOp[2]\tDisable\n"                                                                              \
    "\t\tColorOp[3]\tDisable\n"                                                                              \
    "\t\tAlphaOp[3]\tDisable\n"                                                                              \
    "\t\tCull\tCcw\n"                                                                                        \
    "\t\tTextureCoordinate[0]\tTexCoo0\n"                                                                    \
    "\t\tTextureCoordinate[1]\tTexCoo1\n"                                                                    \
    "[END]\n\n"

// Grass keeps its bare texture number while the rest get 65536 added: grass with texture 7 has key
// 7, fire with texture 3 has 65539 and so sorts ahead. The split holds as long as texture numbers
// stay from 0 to 65535.
int SortKey(const particule &p) { return p.Kind == PARTICLE_GRASS ? p.Texture : p.Texture + 65536; }

// The mode picks the quad's shape, and a non-zero one stands on its position. It is not part of
// the sort key, so a cloud and a fire sharing a texture can alternate in the sorted array, each
// change opening a new range.
int Mode(const particule &p) {
    if (p.Kind == PARTICLE_CLOUD) return 2;
    if (p.Kind == PARTICLE_GRASS) return 1;
    return 0;
}

// Adds the range of particles from g up to but not including j. Each particle has six indices and
// four vertices, so g = 2 and j = 5 give indices 12 to 30 and vertices 8 to 20, where particle 5's
// own begin.
void CloseGroup(CVertexBuffer *vb, int g, int j, int texture) {
    CIndicesSE r;
    r.first = 6 * g;
    r.end = 6 * j;
    r.minVertex = 4 * g;
    r.maxVertex = 4 * j;
    r.texture = (int16_t)texture;
    r.subPass = 1;
    vb->ranges.Add(r);
}

// The error text belongs to this function once returned and is released with free after logging.
// The effect object is returned even when its program gave an error, so a non-null result does not
// mean that the program was built.
CVertexBuffer *MakeEffect(const char *text) {
    CVertexBuffer *e = new CVertexBuffer;
    e->BasicEffect();
    char *error = e->SetVertexProgram(text);
    if (error) {
        C3DAPIBASE::LIB3DLog(error);
        free(error);
    }
    return e;
}

}  // namespace

// Both effects map corners of -1 and 1 to texture coordinates 0.5 - 0.48 = 0.02 and 0.5 + 0.48 =
// 0.98, which keeps sampling just inside the texture's edges.
const char *shader_particules = PARTICLE_EFFECT_TEXT("oDiffuse.xyzw = iDiffuse.xyzw;");
// med.x is 0.5, so this one halves colour and alpha alike: a baked alpha of 0.3 enters the texture
// stage as 0.15.
const char *shader_particules2 = PARTICLE_EFFECT_TEXT("oDiffuse.xyzw = med.x * iDiffuse.xyzw;");

// Testing each pointer lets this run again without leaking an effect, and recreates whichever was
// freed and nulled.
void SetEffectForParticules() {
    if (!vb_effect_particules) vb_effect_particules = MakeEffect(shader_particules);
    if (!vb_effect_particules2) vb_effect_particules2 = MakeEffect(shader_particules2);
}

// SetEffectForParticules has to run first, since the pointers are copied as they are; with a null
// SpriteEffect, draw sets its states but draws nothing from the static buffer.
void BindStaticParticleEffects(particules *system) {
    if (!system) return;
    system->SpriteEffect = vb_effect_particules;
    system->SpriteEffect2 = vb_effect_particules2;
    CVertexBuffer *effects[2] = {vb_effect_particules, vb_effect_particules2};
    for (CVertexBuffer *e : effects) {
        if (!e) continue;
        e->resetAssignation();
        e->setTextureAssociation("tex", 1);
    }
}

void particules::setVBoptim() {
    const int n = nParticles;
    if (n <= 0) return;
    // SpriteVB is overwritten below, so the old buffer has to go first or it would be lost
    // unfreed.
    releaseVBoptim();
    CVertexBuffer *vb = new CVertexBuffer;
    vb->api = Renderer;
    vb->flags = 71;
    vb->Init(4 * n, 6 * n);
    vb->drawByRanges = 1;
    SpriteVB = vb;

    // Descending keys: every non-grass particle before every grass one,
    // textures from the highest down within each part; equal keys in the
    // exchange sort's order.
    std::vector<double> keys((size_t)n);
    for (int j = 0; j < n; j++) keys[(size_t)j] = SortKey(Particles[j]);
    const std::vector<int> order = ExchangeOrderDescending(keys);
    // order[j] is the old slot of the particle that moves to slot j. The copy is needed because
    // writing in place would overwrite particles not yet read. The system's own array stays
    // reordered afterwards.
    const std::vector<particule> before(Particles, Particles + n);
    for (int j = 0; j < n; j++) Particles[j] = before[(size_t)order[(size_t)j]];

    vb->LockVertices();
    int g = 0;
    int groupTexture = Particles[0].Texture, groupMode = Mode(Particles[0]);
    for (int j = 0; j < n; j++) {
        const particule &p = Particles[j];
        const int mode = Mode(p);
        // A single blade switches the whole buffer to alpha testing, because draw sets that state
        // once for all the ranges.
        if (p.Kind == PARTICLE_GRASS) AlphaTested = 1;
        if (p.Texture != groupTexture || mode != groupMode) {
            CloseGroup(vb, g, j, groupTexture);
            g = j;
            groupTexture = p.Texture;
            groupMode = mode;
        }
        const int v = 4 * j;
        static const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const float S = p.Size;
        const bool standing = mode != 0;
        const float alpha = standing ? 1.0f : 0.3f;
        for (int k = 0; k < 4; k++) {
            // All four vertices sit at the particle's position; the first texture coordinate names
            // the corner and the second the extents, which the vertex program multiplies. The
            // quads can thus turn to the camera without a rebuild.
            vb->SetVertex(v + k, p.Position);
            vb->SetTexCoo(v + k, corner[k][0], corner[k][1]);
            float su, sv;
            // In the standing modes the corners with y = -1 get -2S, whose product is +2S, and the
            // other two get 0, so the quad extends from its position to one side only. A cloud
            // with S = 3 spans -2 to 2 across and 0 to 6 along the binormal, before the effect's
            // scale.
            if (mode == 2) su = S * 0.6666667f, sv = k < 2 ? -2.0f * S : 0.0f;
            else if (mode == 1) su = 0.5f * S, sv = k < 2 ? -2.0f * S : 0.0f;
            else su = S, sv = S;
            vb->SetTexCoo2(v + k, su, sv);
            vb->SetColor(v + k, p.Colour[0], p.Colour[1], p.Colour[2], alpha);
        }
        // The negative extent swaps the two horizontal edges of a standing quad, which would
        // reverse its winding; the other index order turns it back, so that the effect's culling
        // treats both shapes alike.
        if (standing) {
            vb->SetIndices(2 * j, v, v + 2, v + 1);
            vb->SetIndices(2 * j + 1, v, v + 3, v + 2);
        } else {
            vb->SetIndices(2 * j, v, v + 1, v + 2);
            vb->SetIndices(2 * j + 1, v, v + 2, v + 3);
        }
    }
    // The loop closes a group only when the next one begins, so the last is closed here.
    CloseGroup(vb, g, n, groupTexture);
    vb->UnlockVertices();
    vb->LockIndices();
    vb->UnlockIndices();
}
