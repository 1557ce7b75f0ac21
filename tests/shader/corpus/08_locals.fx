// Float and matrix locals, arrays, skinning.
[VERTEXFORMAT]
XYZ NORMAL TEX0 BLEND
[DEFINES]
MATRIX PALETTE[4];
MATRIX VIEWPROJ;
VECTOR shifts[4];
VECTOR light;
[TECHNIQUE]
[POSITION]
w = 0.5;
k = 2.0;
M = mat4(light, light, light, light);
N = matrix(1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0);
p = iPos *4 PALETTE[0];
p = p + shifts[1] * w;
i = iWeights.x * 2.0;
q = iPos *4 PALETTE[iWIndices.x];
r = shifts[i.x + 1.0];
b = interpolation(p, q, iWeights, iWeights, VIEWPROJ);
nb = normal_interpolate(iNorm, iNorm, iWeights, VIEWPROJ);
s = p * M;
u = q * N;
oPos = s * 0.0 + b + nb * 0.0 + r * k + u;
[MAPPING0]
oTexture0 = iTexture0;
