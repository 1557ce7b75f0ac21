// Lighting forms on the CPU target: normalise, dot, saturate, mix, max, min,
// length, cross, quotient and the 3x3 and 4x4 transforms.
[VERTEXFORMAT]
XYZ NORMAL DIFFUSE TEX0
[DEFINES]
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR light;
VECTOR eye;
CONST two = 2.0,2.0,2.0,2.0;
CONST zero = 0.0,0.0,0.0,0.0;
CONST halves = 0.5,0.5,0.5,0.5;
CONST quarter = 0.25,0.25,0.25,0.25;
CONST most = 0.75,0.75,0.75,0.75;
CONST small = 0.01,0.01,0.01,0.01;
[TECHNIQUE]
[POSITION]
p = iPos *4 WORLD;
n = iNorm *3 WORLD;
n = normalize(n);
l = normalise(light - p);
d = dot(n, l);
s = saturate(d * two);
c = n ^ l;
m = mix(p, eye, quarter);
e = p - eye;
e.w = zero.w;
ln = norm(e);
q = p / ln.x;
oPos = q *4 VIEWPROJ + c * halves;
[DIFFUSE]
mx = max(iDiffuse, light);
mn = min(mx, most);
pw = mn * mn;
oDiffuse = mn * s + pw.xxxx * quarter + m * small;
[MAPPING0]
oTexture0 = iTexture0 * two + light;
