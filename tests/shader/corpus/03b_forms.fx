// Named forms of the language.
[VERTEXFORMAT]
XYZ NORMAL DIFFUSE TEX0 TEX1
[DEFINES]
MATRIX WORLD;
VECTOR light;
VECTOR eye;
DWORD count;
[TECHNIQUE]
[POSITION]
p = iPos *4 WORLD;
n = normalize(iNorm);
l = normalise(light - p);
d = dot(n, l);
s = saturate(d * 2.0);
d4 = dot4(p, light);
ds = dot_sat(n, l);
tr = trunc(p);
ro = round(p);
ab = abs(p);
sq = sqrt(ab);
rs = rsq(ab);
ex = exp(d) + exp2(d) + log(ab) + log2(ab);
tg = sin(d) + cos(d) + tan(d) + asin(s) + acos(s) + atan(d) + atan2(d, s);
dg = degrees(d) + radians(d);
cl = clamp(p, 0.0, 1.0);
bx = bx2(cl);
ml = mul(p, light) + mul_sat(p, light) + mul_x2(p, light) + mul_x4(p, light);
eq = equation(p, light);
pl = plane(p, light);
md = mod(p, 2.0);
v2 = vec2(d.x, s.x);
ln = norm(p);
v3 = vec3(d.x, s.x, ln.x);
v4 = vec4(d.x, s.x, ln.x * 2.0, 1.0);
w4 = vector4(p.x, p.y, p.z, count);
fc = float(d.x);
cz = ConvertClipZ(p.z);
ss = ScaleToSecondary(p);
sg = SecondarySign();
oPos = p + n + l + d + d4 + ds + tr + ro + ab + sq + rs + ex + tg + dg + cl + bx + ml + eq + pl + md + v2.xxxx + v3.xxxx + v4 * fc + w4 + cz.xxxx + ss.xxxx + sg;
[MAPPING0]
oTexture0 = coord(iTexture0);
[MAPPING1]
oTexture1 = iTexture1;
