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
d4 = dot4(p, light);
ds = dot_sat(n, l);
db = dotbx2(n, l);
r = reflect(l, n);
q = refract(l, n, 0.5);
s = saturate(d * 2.0);
m = mix(p, light, 0.25);
ls = lerp_sat(p, light, s);
st = smoothstep(0.0, 1.0, d);
mx = max(p, light);
mn = min(mx, 1.0);
pw = pow(mx.xyz, 2.0);
pv = pow(mx, mn);
ge = sge(p, light);
lt = slt(p.x, light.x);
cm = cmp(p, light, eye);
ln = norm(p);
lq = normecarree(p);
iv = inv(p);
rc = rcp(p);
fr = frac(p);
fl = floor(p);
oPos = p + n + l + d + d4 + ds + db + r + q + s + m + ls + st + mx + mn + pw.xxxx + pv + ge + lt.xxxx + cm + ln + lq + iv + rc + fr + fl;
[MAPPING0]
oTexture0 = coord(iTexture0);
[MAPPING1]
oTexture1 = iTexture1;
