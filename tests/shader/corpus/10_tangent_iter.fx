// Tangents of a normal and loop counters read as values.
[VERTEXFORMAT]
XYZ NORMAL TEX0
[DEFINES]
MATRIX WORLD;
VECTOR light;
[TECHNIQUE]
[FUNCTIONS]
vec4 side(vec4 n)
{
 r0 = tangent(n, light);
 r0;
};
[POSITION]
p = iPos *4 WORLD;
n = normalize(iNorm);
t = tgt(n, light);
b = tangent(iNorm, p - light);
t = tgt(t, n);
s = side(n);
acc = p * 0.0;
rep(3);
 acc.x = acc.x + iter(0);
 rep(2);
  acc.y = acc.y + iter(1) * 0.5;
 endrep;
endrep;
oPos = p + t + b.xxxx + s + acc.xxxx + acc.yyyy;
[DIFFUSE]
oDiffuse = t * 0.5;
[MAPPING0]
oTexture0 = iTexture0;
[SHADER]
c = Diffuse;
rep(2);
 c.x = c.x + iter(0) * 0.25;
endrep;
Out = c;
