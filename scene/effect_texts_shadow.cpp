// The shadow texts of the scene's effect set: the depth writers, the
// shadow-map tests and the stencil shadow volumes of the three layouts, the
// lightmap overlay and the vegetation shadow overlay.
#include "scene/effect_texts.h"
#include "scene/effect_texts_compose.h"

// The depth writer of plain meshes: the distance to "LIGHTPOS" times
// "MULTI".x, packed into the red and green of the colour (ValueToRGB).
const char *script_shadowzbuffer =
    "[VERTEXFORMAT]\n"
    "\tXYZ NORMAL TEX0\n"
    "[DEFINES]\n"
    "\tTEXTURE Tex;\n"
    "\tMATRIX WORLD;\n"
    "\tMATRIX VIEWPROJ;\n"
    "\tVECTOR LIGHTPOS;\n"
    "\tVECTOR MULTI;\n"
    "\tCONST zero;\n"
    "\tCONST one=1.0,1.0,1.0,1.0;\n"
    "[TECHNIQUE]\tModel3\n"
    "[PASS0]\n"
    "\t[POSITION]\n"
    "\t\ttPos = iPos *4 WORLD;\n"
    "       ldir = tPos - LIGHTPOS;\n"
    "       dist.x = norme(ldir.xyz);\n"
    "\t\toPos = tPos *4 VIEWPROJ;\n"
    "\t[MAPPING0]\n"
    "\t\toTexture0.xy = iTexture0.xy;\n"
    "\t\toTexture0.z = dist.x*MULTI.x;\n"
    "   [SHADER]\n"
    "\t\tvar = coord( Tex0 );\n"
    "\t\tcol = sample(0,var.xy);\n"
    "\t\tif (col.a<0.1) discard;\n"
    "\t\tOut = ValueToRGB(var.z);\n"
    "\t[RENDER_STATE]\n"
    "\t\tTexture[0]\t\t\t\tTex\n"
    "\t\tBlend\t\t\t\t\tFalse\n"
    "\t\tShadeMode\t\t\t\tSmooth\n"
    "\t\tZBuffer\t\t\t\t\tTrue\n"
    "\t\tZBufferWrite\t\t\tTrue\n"
    "\t\tTextureCoordinate[0]\tTexCoo0\n"
    "\t\tMip[0]\t\t\t\t\tLinear\n"
    "\t\tMag[0]\t\t\t\t\tLinear\n"
    "\t\tMin[0]\t\t\t\t\tLinear\n"
    "[END]\n";

// The stencil shadow volume of plain meshes.
const char *script_shadow_volum =
    "[VERTEXFORMAT]\n"
    "\tXYZ NORMAL TEX0\n"
    "[DEFINES]\n"
    "\tVECTOR Light;\n"
    "\tVECTOR VAR;\n"
    "\tMATRIX WORLD;\n"
    "\tMATRIX VIEWPROJ;\n"
    "\tMATRIX VIEW;\n"
    "\tMATRIX PROJNEARPLANE;\n"
    "\tCONST zero;\n"
    "\t\n"
    "[TECHNIQUE]\tModel3\n"
    "[PASS0]\n"
    "\t[POSITION]\n"
    "\t\ttmp = iPos *4 WORLD;\n"
    "\t\tN = iNorm *3 WORLD;\n"
    "\t\tu = tmp - Light;\n"
    "\t\tu = normalize( u );\n"
    "\t\tu.w = zero.x;\n"
    "\t\ts.x = (u | N);\n"
    "\t\ts.x = slt( s.x , VAR.y );\n"
    "\t\ts.x = s.x * iTexture0.x * VAR.x;\n"
    "\t\tu = tmp + s.xxxx * u;\n"
    "\t\ts = u *4 VIEW;\n"
    "\t\tp = u;\n"
    "\t\tif ( s.z > VAR.z )\n"
    "\t\t{\n"
    "\t\t\tp = u;\n"
    "\t\t}\n"
    "\t\telse\n"
    "\t\t{\n"
    "\t\t\tp = u *4 PROJNEARPLANE;\n"
    "\t\t}\n"
    "\t\toPos = p *4 VIEWPROJ;\n"
    "\t[RENDER_STATE]\n"
    "\t\tShadeMode\t\tFlat\n"
    "\t\tZBuffer\t\t\tTrue\n"
    "\t\tZBufferWrite\t\tFalse\n"
    "\t\tRenderTarget\t\tTwoSided\n"
    "\t\tTextureCoordinate[0]\tTexCoo0\n"
    "[END]\n"
    "\n";

// The volume of a skinned added object with six bones, extruded by "Len"
// with the near offset "ZNear"; "WORLD" is the identity when it is drawn.
const char *script_shadows_inside =
    "[VERTEXFORMAT]\n"
    "\tXYZ NORMAL BLEND TEX0\n"
    "[DEFINES]\n"
    "\tVECTOR Light;\n"
    "\tVECTOR Len;\n"
    "\tVECTOR ZNear;\n"
    "\tMATRIX WORLD;\n"
    "\tMATRIX VIEWPROJ;\n"
    "\tMATRIX VIEW;\n"
    "\tMATRIX PROJNEARPLANE;\n"
    "\tMATRIX PALETTE[6];\n"
    "\tCONST zero;\n"
    "[TECHNIQUE]\tAll cards\n"
    "[PASS0]\n"
    "\t[POSITION]\n"
    "\t\tb0 = iPos *4 PALETTE[iWIndices.x];\n"
    "\t\tb1 = iPos *4 PALETTE[iWIndices.y];\n"
    "\t\tsPos = b0 * iWeights.x + b1 * iWeights.y;\n"
    "\t\tsPos.w = 1.0;\n"
    "\t\tm0 = iNorm *3 PALETTE[iWIndices.x];\n"
    "\t\tm1 = iNorm *3 PALETTE[iWIndices.y];\n"
    "\t\tsNorm = m0 * iWeights.x + m1 * iWeights.y;\n"
    "\t\ttmp = sPos *4 WORLD;\n"
    "\t\tN = sNorm *3 WORLD;\n"
    "\t\tu = tmp - Light;\n"
    "\t\tu = normalize( u );\n"
    "\t\tu.w = zero.x;\n"
    "\t\ts.x = (u | N);\n"
    "\t\ts.x = slt( s.x , zero.x );\n"
    "\t\ts.x = s.x * iTexture0.x * Len.x;\n"
    "\t\tu = tmp + s.xxxx * u;\n"
    "\t\ts = u *4 VIEW;\n"
    "\t\tp = u;\n"
    "\t\tif ( s.z > ZNear.x )\n"
    "\t\t{\n"
    "\t\t\tp = u;\n"
    "\t\t}\n"
    "\t\telse\n"
    "\t\t{\n"
    "\t\t\tp = u *4 PROJNEARPLANE;\n"
    "\t\t}\n"
    "\t\toPos = p *4 VIEWPROJ;\n"
    "\t[RENDER_STATE]\n"
    "\t\tShadeMode\t\tFlat\n"
    "\t\tZBuffer\t\t\tTrue\n"
    "\t\tZBufferWrite\t\tFalse\n"
    "\t\tRenderTarget\t\tTwoSided\n"
    "\t\tTextureCoordinate[0]\tTexCoo0\n"
    "[END]\n";

// The lightmap overlay: "LightTex" times the vertex colour, multiplied into
// the frame (destination colour, source colour), without depth writes.
const char *script_light_maps =
    "[VERTEXFORMAT]\n"
    "\tXYZ DIFFUSE TEX0\n"
    "[DEFINES]\n"
    "\tTEXTURE LightTex;\n"
    "\tMATRIX WORLD;\n"
    "\tMATRIX VIEWPROJ;\n"
    "[TECHNIQUE]\tAll Cards\n"
    "[PASS0]\n"
    "\t[POSITION]\n"
    "\t\ttPos = iPos *4 WORLD;\n"
    "\t\toPos = tPos *4 VIEWPROJ;\n"
    "\t[DIFFUSE]\n"
    "\t\toDiffuse = iDiffuse;\n"
    "\t[MAPPING0]\n"
    "\t\toTexture0 = iTexture0;\n"
    "\t[SHADER]\n"
    "\t\tc = sample(0,Tex0);\n"
    "\t\tOut = c * Diffuse;\n"
    "\t[RENDER_STATE]\n"
    "\t\tTexture[0]\t\tLightTex\n"
    "\t\tBlend\t\t\tTrue\n"
    "\t\tSrcBlend\t\tDstColor\n"
    "\t\tDstBlend\t\tSrcColor\n"
    "\t\tShadeMode\t\tSmooth\n"
    "\t\tZBuffer\t\t\tTrue\n"
    "\t\tZBufferWrite\t\tFalse\n"
    "\t\tZFunc\t\t\tLEqual\n"
    "\t\tTextureCoordinate[0]\tTexCoo0\n"
    "[END]\n";

// The vegetation shadow overlay: "Tex" times the plant shadow "Shadow" read
// at the second set shifted by "Decal"; alpha-tested above 0x96, without
// depth writes.
const char *script_shadowvegetals =
    "[VERTEXFORMAT]\n"
    "\tXYZ DIFFUSE TEX0 TEX1\n"
    "[DEFINES]\n"
    "\tTEXTURE Tex;\n"
    "\tTEXTURE Shadow;\n"
    "\tMATRIX WORLD;\n"
    "\tMATRIX VIEWPROJ;\n"
    "\tVECTOR Decal;\n"
    "[TECHNIQUE]\tAll Cards\n"
    "[PASS0]\n"
    "\t[POSITION]\n"
    "\t\ttPos = iPos *4 WORLD;\n"
    "\t\toPos = tPos *4 VIEWPROJ;\n"
    "\t[DIFFUSE]\n"
    "\t\toDiffuse = iDiffuse;\n"
    "\t[MAPPING0]\n"
    "\t\toTexture0 = iTexture0;\n"
    "\t[MAPPING1]\n"
    "\t\toTexture1 = iTexture1;\n"
    "\t\toTexture1.xy = iTexture1.xy + Decal.xy;\n"
    "\t[SHADER]\n"
    "\t\tt = sample(0,Tex0);\n"
    "\t\ts = sample(1,Tex1);\n"
    "\t\tc = t * s;\n"
    "\t\tc = c * Diffuse;\n"
    "\t\tc.w = t.w;\n"
    "\t\tOut = c;\n"
    "\t[RENDER_STATE]\n"
    "\t\tTexture[0]\t\tTex\n"
    "\t\tTexture[1]\t\tShadow\n"
    "\t\tBlend\t\t\tTrue\n"
    "\t\tSrcBlend\t\tSrcAlpha\n"
    "\t\tDstBlend\t\tInvSrcAlpha\n"
    "\t\tAlphaTest\t\tTrue\n"
    "\t\tAlphaRef\t\t0x96\n"
    "\t\tAlphaFunc\t\tGreater\n"
    "\t\tShadeMode\t\tSmooth\n"
    "\t\tZBuffer\t\t\tTrue\n"
    "\t\tZBufferWrite\t\tFalse\n"
    "\t\tTextureCoordinate[0]\tTexCoo0\n"
    "\t\tTextureCoordinate[1]\tTexCoo1\n"
    "[END]\n";

// The composed ones: depth writers, shadow-map tests and volumes of the
// morphing and skinned layouts, and the shadow-map tests of plain meshes.
#define SHADOW_TEXTS(X) \
    X(script_morph_shadow, ComposeShadowVolume(EL_MORPH)) \
    X(script_shadow_treeobj, ComposeShadowVolume(EL_TREE)) \
    X(script_shadowmapping, ComposeShadowMapTest(EL_PLAIN, EV_ONE)) \
    X(script_shadowmapping4, ComposeShadowMapTest(EL_PLAIN, EV_FOURTY)) \
    X(script_shadowmapping4_morph, ComposeShadowMapTest(EL_MORPH, EV_FOURTY)) \
    X(script_shadowmapping4_tree, ComposeShadowMapTest(EL_TREE, EV_FOURTY)) \
    X(script_shadowmapping_morph, ComposeShadowMapTest(EL_MORPH, EV_ONE)) \
    X(script_shadowmapping_tree, ComposeShadowMapTest(EL_TREE, EV_ONE)) \
    X(script_shadowmappingspot, ComposeShadowMapTest(EL_PLAIN, EV_SPOT)) \
    X(script_shadowmappingspot_morph, ComposeShadowMapTest(EL_MORPH, EV_SPOT)) \
    X(script_shadowmappingspot_tree, ComposeShadowMapTest(EL_TREE, EV_SPOT)) \
    X(script_shadowzbuffer_morph, ComposeDepthWriter(EL_MORPH)) \
    X(script_shadowzbuffer_tree, ComposeDepthWriter(EL_TREE))

#define SHADOW_TEXT_POINTER(name, text) const char *name = nullptr;
SHADOW_TEXTS(SHADOW_TEXT_POINTER)
#undef SHADOW_TEXT_POINTER

void ComposeShadowTexts() {
#define SHADOW_TEXT_COMPOSE(name, text) name = KeepEffectText(text);
    SHADOW_TEXTS(SHADOW_TEXT_COMPOSE)
#undef SHADOW_TEXT_COMPOSE
}
#undef SHADOW_TEXTS
