// User functions of both programs.
[VERTEXFORMAT]
XYZ NORMAL TEX0
[DEFINES]
MATRIX WORLD;
VECTOR light;
TEXTURE base;
[TECHNIQUE]
[PASS0]
[RENDER_STATE]
TEXTURE[0] base
[FUNCTIONS]
float lambert(vec3 n, vec3 l)
{
    r0.x = dot(n, l);
    r0.x = max(r0.x, 0.0);
    r0.x;
};
vec4 shift(vec4 p, float k)
{
    q = p * k;
    q;
};
vec3 grow(iovec4 p, float k)
{
    p = p * k;
    p;
};
[POSITION]
p = iPos *4 WORLD;
s = shift(p, 0.5);
g = grow(s, 2.0);
oPos = s + g.xxxx * 0.0;
[DIFFUSE]
oDiffuse = lambert(iNorm, light.xyz);
[MAPPING0]
oTexture0 = iTexture0;
[PSFUNCTIONS]
vec4 darken(vec4 c)
{
    d = c * 0.5;
    d;
};
[SHADER]
c = sample(0, Tex0);
Out = darken(c);
