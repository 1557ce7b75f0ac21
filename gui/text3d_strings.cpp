// 3D text strings and drawing: glyph and string vertex buffers, the
// environment and edge effects, single characters, strings and centred
// strings drawn with the renderer, and the merged string mesh.
#include "gui/text3d.h"

#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"

#include <cstring>
#include <initializer_list>

// Environment mapping: the texture is looked up by the world normal's x
// and y.
const char *const FONT3D_ENV_EFFECT =
    "[VERTEXFORMAT]\n"
    "\tXYZ NORMAL TEX0\n"
    "[DEFINES]\n"
    "\tMATRIX WORLD;\n"
    "\tMATRIX VIEWPROJ;\n"
    "\tCONST zero;\n"
    "\tCONST one=1.0,1.0,1.0,1.0;\n"
    "\tCONST med=0.5;\n"
    "\tVECTOR alpha;\n"
    "\tVECTOR color;\n"
    "\tTEXTURE tex;\n"
    "\t\n"
    "[TECHNIQUE]\tAll cards\n"
    "[PASS0]\n"
    "\t[POSITION]\n"
    "\t\ttPos=iPos*4WORLD;\n"
    "\t\ttNorm.xyz=iNorm.xyz;\n"
    "\t\ttNorm.w=zero.x;\n"
    "\t\ttNorm=tNorm*3WORLD;\n"
    "\t\toPos=tPos*4VIEWPROJ;\n"
    "\t[DIFFUSE]\n"
    "\t\tc=color;\n"
    "\t\toDiffuse=alpha*c;\n"
    "\t\toDiffuse.w=one.x;\n"
    "\t[MAPPING0]\n"
    "\t\toTexture0.x=med.x+med.x*tNorm.x;\n"
    "\t\toTexture0.y=med.x+med.x*tNorm.y;\n"
    "\t[RENDER_STATE]\n"
    "\t\tShadeMode\tSmooth\n"
    "\t\tTexture[0]\ttex\n"
    "\t\tColorOp[0]\tModulate\n"
    "\t\tColorArg1[0]\tTexture \n"
    "\t\tColorArg2[0]\tDiffuse\n"
    "\t\tAlphaOp[0]\tSelectArg2\n"
    "\t\tAlphaArg2[0]\tDiffuse\n"
    "\t\tColorOp[1]\tDisable\n"
    "\t\tAlphaOp[1]\tDisable\n"
    "\t\tCull\tCcw\n"
    "\t\tZBuffer\tTrue\n"
    "\t\tZBufferWrite\tTrue\n"
    "\t\tTextureCoordinate[0]\tTexCoo0\n"
    "[END]\n"
    "\n";

// Edges pushed away from a light by "longueur" where they face away from
// it, faded by the same test.
const char *const FONT3D_EDGE_EFFECT =
    "[VERTEXFORMAT]\n"
    "\tXYZ NORMAL TEX0\n"
    "[DEFINES]\n"
    "\tMATRIX WORLD;\n"
    "\tMATRIX VIEWPROJ;\n"
    "\tVECTOR longueur;\n"
    "\tVECTOR light;\n"
    "\tVECTOR decal;\n"
    "\tCONST zero=;\n"
    "\tCONST one=1.0,1.0,1.0,1.0;\n"
    "\tCONST med=0.5,0.5,0.5,0.5;\n"
    "\tTEXTURE tex;\n"
    "\t\n"
    "[TECHNIQUE]\tAll cards\n"
    "[PASS0]\n"
    "\t[POSITION]\n"
    "\t\ttPos=iPos*4WORLD;\n"
    "\t\ttNorm=iNorm*3WORLD;\n"
    "\t\tu=tPos-light;\n"
    "\t\ts=sge((u|tNorm),zero);\n"
    "\t\tu1=tPos+longueur*s*u*rsq(u|u);\n"
    "\t\toPos=u1*4VIEWPROJ;\n"
    "\t[DIFFUSE]\n"
    "\t\toDiffuse=med-s;\n"
    "\t[MAPPING0]\n"
    "\t\toTexture0.x=iTexture0.x+decal.x;\n"
    "\t\toTexture0.y=iTexture0.y;\n"
    "\t[RENDER_STATE]\n"
    "\t\tShadeMode\tSmooth\n"
    "\t\tBlend\tTrue\n"
    "\t\tSrcBlend\tSrcAlpha\n"
    "\t\tDstBlend\tOne\n"
    "\t\tTexture[0]\ttex\n"
    "\t\tColorOp[0]\tModulate\n"
    "\t\tColorArg1[0]\tTexture \n"
    "\t\tColorArg2[0]\tDiffuse\n"
    "\t\tAlphaOp[0]\tSelectArg2\n"
    "\t\tAlphaArg2[0]\tDiffuse\n"
    "\t\tColorOp[1]\tDisable\n"
    "\t\tAlphaOp[1]\tDisable\n"
    "\t\tCull\tNone\n"
    "\t\tZBuffer\tTrue\n"
    "\t\tZBufferWrite\tFalse\n"
    "\t\tTextureCoordinate[0]\tTexCoo0\n"
    "[END]\n"
    "\n";

namespace {
// Buffers and effects need the renderer's video (an OpenGL context); a
// manager without one makes meshes only.
bool Live(const C3DAPIBASE *r) { return r && r->videoInitialised; }

// The result holds an effect and is given no mesh. The caller owns it; the manager's three go
// through releaseEffects.
CVertexBuffer *EffectBuffer(const char *text) {
    CVertexBuffer *vb = new CVertexBuffer();
    vb->SetAPI(nullptr);
    vb->BasicEffect();
    vb->SetVertexProgram(text);
    return vb;
}

// The plain and environment buffers of a mesh, as a glyph's or the
// string's: faces of tag 1 apart when there are any.
void MeshBuffers(C3DAPIBASE *r, CObject3D *o, int normals, CVertexBuffer *env, CVertexBuffer **plain,
                 CVertexBuffer **envOut) {
    *plain = *envOut = nullptr;
    // Both outputs are null by now, so a missing mesh, a mesh without faces or a renderer without
    // video leaves the caller with no buffers.
    if (!Live(r) || !o || o->nFaces <= 0) return;
    const unsigned word = normals ? 0x8Du : 0x87u;
    bool tagged = false;
    // A single tagged face is enough to need the split, so the scan ends at the first one.
    for (int i = 0; i < o->nFaces && !tagged; i++) tagged = o->Faces[i].Tag != 0;
    if (!tagged) {
        *plain = r->CreateMultiGroupFrom(o, word);
        return;
    }
    // The two copies hold the faces of tag 0 and of tag 1. They serve only to fill the buffers and
    // are freed here; the mesh itself stays with the caller.
    CObject3D *a = o->DuplicateSelected2(0), *b = o->DuplicateSelected2(1);
    if (a) {
        *plain = r->CreateMultiGroupFrom(a, word);
        a->Free();
        delete a;
    }
    if (b) {
        *envOut = r->CreateMultiGroupFrom(b, 0x8D);
        // The environment buffer takes the word used when normals are on, whatever `normals` says,
        // because its effect computes the texture coordinates from the normal.
        if (*envOut && env) (*envOut)->CloneVertexProgram(env);
        b->Free();
        delete b;
    }
}
}  // namespace

// Only null pointers are filled, so repeated calls cost nothing. Without video the pointers stay
// null and a later call can still make the effects.
void CFont3DManager::MakeEffects() {
    if (!Live(renderer)) return;
    if (!glyphEnvEffect) glyphEnvEffect = EffectBuffer(FONT3D_ENV_EFFECT);
    if (!stringEnvEffect) stringEnvEffect = EffectBuffer(FONT3D_ENV_EFFECT);
    if (!stringEdgeEffect) stringEdgeEffect = EffectBuffer(FONT3D_EDGE_EFFECT);
}

void CFont3DManager::releaseEffects() {
    // The loop goes over the addresses of the pointers so that each one can be set back to null,
    // which lets MakeEffects build it again.
    for (CVertexBuffer **e : {&glyphEnvEffect, &stringEnvEffect, &stringEdgeEffect})
        if (*e) {
            (*e)->Release();
            delete *e;
            *e = nullptr;
        }
}

void CFont3DManager::genVBChar(char c) {
    if (!glyphEnvEffect && Live(renderer)) glyphEnvEffect = EffectBuffer(FONT3D_ENV_EFFECT);
    // The cast keeps codes above 127 from becoming negative indexes where char is signed: 0xE9
    // gives 233 and not -23.
    const int i = (unsigned char)c;
    // A plain buffer marks the character as done. A character that got none is tried again on the
    // next call.
    if (glyphBuffers[i][0]) return;
    CObject3D *o = getChar(c);
    if (!o) return;
    MeshBuffers(renderer, o, normals, glyphEnvEffect, &glyphBuffers[i][0], &glyphBuffers[i][1]);
}

void CFont3DManager::DrawCore(char c) {
    // A space draws nothing, but its advance must exist because drawString reads it right after
    // this call. The mode is 2 * border, so border 1 sets the bit of value 2.
    if (c == ' ') {
        genChar(c, curveSteps, 2 * border);
        return;
    }
    genVBChar(c);
    const int i = (unsigned char)c;
    if (!renderer || !glyphBuffers[i][0]) return;
    renderer->SetVertexBuffer(glyphBuffers[i][0]);
    renderer->DrawVertexBuffer();
    if (CVertexBuffer *env = glyphBuffers[i][1]) {
        // These names must match the ones declared in FONT3D_ENV_EFFECT.
        env->setFloat("alpha", 1.0f);
        env->setFloat("color", 1.0f);
        env->resetAssignation();
        env->setTextureAssociation("tex", 1);
        env->setMatrixWorld("WORLD");
        env->setMatrixViewProj("VIEWPROJ");
        renderer->SetVertexBuffer(env);
        renderer->DrawVertexBuffer();
    }
}

void CFont3DManager::drawChar(char c, CMatrix M) {
    // The matrix is loaded first because DrawCore loads none and draws under the current one.
    if (renderer) renderer->LoadWorldMatrix(M);
    DrawCore(c);
}

void CFont3DManager::drawString(const char *s, CMatrix M) {
    if (!s) return;
    float pen = 0.0f;
    for (const char *p = s; *p; p++) {
        CMatrix T;
        T.Id();
        T.Translation(pen, 0, 0);
        // With T on the left the pen shift happens along the text's own X axis, before M, so a
        // rotation or scale in M applies to the spacing too.
        if (renderer) renderer->LoadWorldMatrix(T * M);
        DrawCore(*p);
        // The advance is read after DrawCore, which makes a missing glyph and its advance. With
        // advances 0.6 and 0.5, the first three characters start at 0, 0.6 and 1.1.
        pen += getHorizontalAdvanceChar(*p);
    }
}

// Needs a non-null string: drawString_c returns on null before calling and genString puts an empty
// string in its place. An empty string gives 0.
float CFont3DManager::Width(const char *s) {
    float W = 0.0f;
    for (const char *p = s; *p; p++) {
        const int i = (unsigned char)*p;
        if (!glyphs[i]) genChar(*p, curveSteps, 2 * border);
        W += advances[i];
    }
    return W;
}

void CFont3DManager::drawString_c(const char *s, CMatrix M) {
    if (!s) return;
    CMatrix C;
    C.Id();
    // Half the width is taken off every position, so a string 2.4 wide runs from -1.2 to 1.2
    // before M is applied.
    C.Translation(-Width(s) / 2.0f, 0, 0);
    float pen = 0.0f;
    for (const char *p = s; *p; p++) {
        CMatrix T;
        T.Id();
        T.Translation(pen, 0, 0);
        if (renderer) renderer->LoadWorldMatrix(T * C * M);
        DrawCore(*p);
        pen += getHorizontalAdvanceChar(*p);
    }
}

void CFont3DManager::genString(const char *s) {
    // The accumulator grows as characters are added, up to the string
    // limits checked below.
    CGenerator *gen = new CGenerator(4096, 4096);
    // The old string goes before its pointers are overwritten below.
    FreeString();
    stringCut = 0;
    if (!s) s = "";
    CMatrix C;
    C.Id();
    C.Translation(-Width(s) / 2.0f, 0, 0);
    float pen = 0.0f;
    for (const char *p = s; *p; p++) {
        const char c = *p;
        CMatrix T;
        T.Id();
        T.Translation(pen, 0, 0);
        // T already holds the old pen, and Width has made every advance. Moving the pen here,
        // before the tests, lets a space or a character without a mesh keep its room in the line.
        pen += getHorizontalAdvanceChar(c);
        if (c == ' ') {
            genChar(c, curveSteps, 2 * border);
            continue;
        }
        CObject3D *o = getChar(c);
        if (!o) continue;
        // A string stops at its last whole character within the limits.
        if (gen->nVertices + o->nVertices > FONT3D_STRING_VERTICES || gen->nFaces + o->nFaces > FONT3D_STRING_FACES) {
            // With 149900 vertices gathered, a glyph of 200 would give 150100, over the limit of
            // 150000, so neither it nor anything after it is added.
            stringCut = 1;
            break;
        }
        CMatrix P = T * C;
        CMatrix Nm = P;
        // Normals are directions and must not be shifted, so their matrix loses the translation. P
        // is a pure translation, which leaves the identity here.
        Nm.m[12] = Nm.m[13] = Nm.m[14] = 0.0f;
        // The result stays in the glyph object, which repeated letters share, so AddCalc must take
        // it before the next Calculate on the same glyph.
        o->Calculate(&P, &Nm);
        gen->AddCalc(o);
    }
    stringMesh = gen->pResObjet();
    delete gen;
    // An empty mesh stands in for a null result, so stringMesh is never null once this method
    // returns.
    if (!stringMesh) {
        stringMesh = new CObject3D();
        stringMesh->Init(0, 0);
    }
    if (stringMesh->nVertices > 0) stringMesh->BoundingCentered();
    // The effects must exist before the buffers are made, since their programs are cloned into
    // them.
    MakeEffects();
    // With buildBuffers at 0 the string ends as a mesh only.
    if (!buildBuffers) return;
    MeshBuffers(renderer, stringMesh, normals, stringEnvEffect, &stringBuffers[0], &stringBuffers[1]);
    if (Live(renderer) && stringMesh->nFaces > 0) {
        CVertexBuffer *edges = new CVertexBuffer();
        // The edge buffer is built from the whole mesh, environment-mapped faces included, unlike
        // the two buffers above.
        edges->CreateDegeneratedEdgesDynamic(stringMesh);
        if (stringEdgeEffect) edges->CloneVertexProgram(stringEdgeEffect);
        stringBuffers[2] = edges;
    }
}

// Unlike drawString, this loads no world matrix: the caller must have loaded the one it wants.
void CFont3DManager::drawPrecalc() {
    if (!renderer || !stringBuffers[0]) return;
    renderer->SetVertexBuffer(stringBuffers[0]);
    renderer->DrawVertexBuffer();
    if (CVertexBuffer *env = stringBuffers[1]) {
        env->setFloat("alpha", 1.0f);
        env->setFloat("color", 1.0f);
        env->resetAssignation();
        env->setTextureAssociation("tex", 1);
        env->setMatrixWorld("WORLD");
        env->setMatrixViewProj("VIEWPROJ");
        renderer->SetVertexBuffer(env);
        renderer->DrawVertexBuffer();
    }
}

// The buffer still belongs to the manager, so the caller must not delete it. The edge effect also
// declares longueur, light and tex, which are not set here and are left to the caller.
CVertexBuffer *CFont3DManager::getEdgesPrecalc() {
    CVertexBuffer *e = stringBuffers[2];
    if (!e) return nullptr;
    e->setMatrixWorld("WORLD");
    e->setMatrixViewProj("VIEWPROJ");
    // The effect adds decal.x to the texture's x coordinate, so 0 leaves the texture unshifted.
    e->setFloat("decal", 0.0f);
    return e;
}
