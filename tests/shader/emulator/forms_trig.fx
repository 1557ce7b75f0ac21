// Trigonometric, exponential and rounding forms on the register targets.
[VERTEXFORMAT]
XYZ NORMAL DIFFUSE TEX0
[DEFINES]
VECTOR light;
CONST bias = 0.8,0.8,0.8,0.8;
CONST halves = 0.5,0.5,0.5,0.5;
[TECHNIQUE]
[POSITION]
a = iPos * 2.0;
s = sin(a);
c = cos(a + light);
t = tan(iPos * 0.3);
y = atan2(iPos.x, iNorm.x);
oPos = s + c + t + y;
[DIFFUSE]
k = iDiffuse * 1.6 - bias;
as = asin(k);
ac = acos(k);
at = atan(iPos * 3.0);
oDiffuse = as + ac * 0.5 + at;
[MAPPING0]
f.xy = floor(iPos.xy * 3.0) + round(iNorm.xy * 2.0) + fract(iPos.xy * 1.5);
oTexture0 = exp2(iTexture0) + log2(iDiffuse.xy + halves.xy) + f.xy;
