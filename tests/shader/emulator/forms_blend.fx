// Blended transforms, plane products and the biased scale on the register
// targets.
[VERTEXFORMAT]
XYZ NORMAL DIFFUSE TEX0
[DEFINES]
MATRIX WORLD;
VECTOR light;
[TECHNIQUE]
[POSITION]
a = interpolation(iPos, light, iDiffuse, iDiffuse, WORLD);
b = interpolate(iPos, light, iDiffuse, WORLD);
n = normal_interpolation(iNorm, light, iDiffuse, iDiffuse, WORLD);
m = normal_interpolate(iNorm, light, iDiffuse, WORLD);
oPos = a + b + n + m;
[DIFFUSE]
e = plane(iPos, light);
q = equation(iNorm, light);
x = bx2(iDiffuse);
oDiffuse = x + e * 0.1 + q * 0.1;
