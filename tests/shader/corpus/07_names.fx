// Names that hold keywords or function names: Diffuse, maximum, cosTheta,
// elsewhere, format, sample_count, iffy. A name that begins with a form's
// name is taken by the form when it stands alone on the right: here they
// are operands.
[VERTEXFORMAT]
XYZ NORMAL DIFFUSE
[DEFINES]
MATRIX WORLD;
VECTOR light;
[TECHNIQUE]
[POSITION]
maximum = iPos *4 WORLD;
cosTheta = dot(iNorm, light);
iffy = light;
elsewhere = maximum * cosTheta;
format = elsewhere + light;
iffy = format - maximum;
oPos = iffy;
[DIFFUSE]
minimal = iDiffuse;
oDiffuse = minimal * 1.0;
[SHADER]
Difference = Diffuse;
forward = Difference * 0.5;
Out = forward + Diffuse;
