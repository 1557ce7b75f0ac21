// Value packing, view bounds and secondary surfaces in two passes.
[VERTEXFORMAT]
XYZ TEX0
[DEFINES]
MATRIX WORLDVIEWPROJ;
TEXTURE depth;
TEXTURE colour;
[TECHNIQUE]
[PASS0]
[RENDER_STATE]
TEXTURE[0] depth
[POSITION]
p = iPos *4 WORLDVIEWPROJ;
oPos = p;
[MAPPING0]
oTexture0 = p;
[SHADER]
v = Tex0.z;
c = ValueToRGB(v);
b = BoundsView(Tex0);
bi.x = 0.0;
bi.x = BoundsViewIntegrate(Tex0);
ba.y = 1.0;
ba.y = BoundsViewAffect(Tex0);
Out = c * b.w + bi.xxxx + ba.yyyy;
[PASS1]
[RENDER_STATE]
TEXTURE[0] depth
TEXTURE[1] colour
[POSITION]
oPos = iPos *4 WORLDVIEWPROJ;
[MAPPING0]
oTexture0 = iTexture0;
[SHADER]
packed = sample(0, Tex0);
value = RGBToValue(packed);
col = sample.xyz(1, Tex0);
Out.xyz = col.xyz * value.x;
Out.w = 1.0;
