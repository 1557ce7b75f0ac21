// Sums, differences, products, quotients, dot and cross products, transforms.
[VERTEXFORMAT]
XYZ NORMAL TEX0
[DEFINES]
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR light;
VECTOR scale;
[TECHNIQUE]
[POSITION]
p = iPos *4 WORLD;
n = iNorm *3 WORLD;
uv = iTexture0;
t = uv *2 WORLD;
a = p + light - scale;
b = (a - p) * 0.5 + -light;
c = a / scale.x;
d = n | light;
e = n ^ light;
f = mul(1-scale, light);
g = a + b;
g = -g;
h = SCALAR_PI * a + a * SCALAR_HALF;
k = a.xyz * b.x + c.xyz;
m = 0.25 * d + e + f + g + h + t;
oPos = p *4 VIEWPROJ + k.xxxx * 0.0 + m * 0.0;
