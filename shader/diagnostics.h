// Error reports of the shader translator: the message for a failed
// translation with the script line of the failing statement, and the line
// finders and numbering used for compiler logs.
#pragma once

struct CVertexProgram;

enum { VP_MESSAGE_SIZE = 1024 };

// Writes the message for the error fields of the translator into out (at
// most `size` bytes, VP_MESSAGE_SIZE for the three-argument form) and sets
// the report line. script is the whole text given to read_shader.
void ErrorManagement(CVertexProgram *vp, char *script, char *out);
void ErrorManagement(CVertexProgram *vp, char *script, char *out, int size);

// Every line of text ended by CR LF, numbered on four characters and a tab
// when `numbered` is nonzero; malloc'd.
char *addlineinfo(char *text, int numbered);
int LineDebugReadShader(char *script, const char *statement);
int LineDebugReadShaderXX(char *script, const char *statement, int after);
int LineDebugReadShader2(char *script, const char *text, int pass);
void PlusMoinsEgalCase(const char *statement, char *out);
int GetNumberLines(const char *text);
int GetNumberLinesFrom(const char *text, int first);
int LineBug(const char *log);
int LineDebugCompileVP(char *script, CVertexProgram *vp, int line, char *generated);
