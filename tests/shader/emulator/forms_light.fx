// Lighting forms on the CPU target: normalise, dot, saturate, mix, max, min,
// pow, length, cross, quotient and the 3x3 and 4x4 transforms.
[VERTEXFORMAT]
XYZ NORMAL DIFFUSE TEX0
[DEFINES]
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR light;
VECTOR eye;
[TECHNIQUE]
[POSITION]
p = iPos *4 WORLD;
n = iNorm *3 WORLD;
n = normalize(n);
l = normalise(light - p);
d = dot(n, l);
s = saturate(d * 2.0);
c = cross(n, l);
m = mix(p, eye, 0.25);
ln = norm(p - eye);
q = p / ln.x;
oPos = q *4 VIEWPROJ + c.x * 0.5;
[DIFFUSE]
mx = max(iDiffuse, light);
mn = min(mx, 0.75);
pw = pow(mn.xyz, 2.0);
oDiffuse = mn * s + pw.x * 0.25 + m * 0.01;
[MAPPING0]
oTexture0 = iTexture0 * 2.0 + light;
