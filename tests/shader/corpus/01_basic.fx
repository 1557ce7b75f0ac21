// Transform, colour and texture copy.
[VERTEXFORMAT]
XYZ NORMAL DIFFUSE TEX0
[DEFINES]
MATRIX WORLDVIEWPROJ;
VECTOR tint;
TEXTURE base;
[TECHNIQUE]
[PASS0]
[RENDER_STATE]
TEXTURE[0] base
[POSITION]
oPos = iPos *4 WORLDVIEWPROJ;
[DIFFUSE]
oDiffuse = iDiffuse * tint;
[MAPPING0]
oTexture0 = iTexture0;
[SHADER]
c = sample(0, Tex0);
Out = c * Diffuse;
