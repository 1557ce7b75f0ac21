// vpRenderState: the render-state block of one shader pass, read from its
// [RENDER_STATE] section, and the key and value tables of that section.
#pragma once

enum {
    RS_VALUE_COUNT = 123,
    RS_NOT_SET = 500,
    RS_TEXTURES = 16,
};

// Value codes of the [RENDER_STATE] value words.
enum {
    RSV_UNDEFINED = 500, RSV_MODULATE = 501, RSV_ADD = 502, RSV_DOT3 = 503,
    RSV_DISABLE = 504, RSV_ADDSIGNED = 505, RSV_MODULATE2X = 506,
    RSV_SUBTRACT = 507, RSV_TRUE = 508, RSV_FALSE = 509, RSV_TEXTURE = 510,
    RSV_DIFFUSE = 511, RSV_SPECULAR = 512, RSV_CURRENT = 513,
    RSV_STENCIL = 530, RSV_RENDER = 531, RSV_BOTH = 532,
    RSV_STENCIL_NOZTEST = 533, RSV_ZBUFFER = 534, RSV_INCREMENT = 535,
    RSV_DECREMENT = 536, RSV_SET_ONE = 537, RSV_EQUAL_ZERO = 538,
    RSV_EQUAL_ONE = 539, RSV_ALWAYS = 540, RSV_NOT_ONE = 541,
    RSV_NOT_ZERO = 542, RSV_LEQUAL_ONE = 543, RSV_GEQUAL_ONE = 544,
    RSV_LESS = 558, RSV_LEQUAL = 560, RSV_GREATER = 561, RSV_GEQUAL = 563,
    RSV_SELECTARG1 = 564, RSV_SELECTARG2 = 565, RSV_ADDSIGNED2X = 570, RSV_POINT = 572,
    RSV_TWOSIDED = 666,
};

struct vpRenderState {
    union {
        struct {
            int AlphaOp[4];
            int AlphaArg1[4];
            int AlphaArg2[4];
            int ColorOp[4];
            int ColorArg1[4];
            int ColorArg2[4];
            int TexCoordIndex[4];
            int MipFilter[16];
            int MagFilter[16];
            int MinFilter[16];
            int AddressU[16];
            int AddressV[16];
            int AlphaBlendEnable;
            int SrcBlend;
            int DestBlend;
            int ZEnable;
            int ZWriteEnable;
            int Zbias;
            int ShadeMode;
            int ZFunc;
            int AlphaTestEnable;
            int AlphaRef;
            int AlphaFunc;
            int DitherEnable;
            int CullMode;
            int RENDERTARGET;
            int STENCIL;
        };
        int values[RS_VALUE_COUNT];
    };
    char *Texture[RS_TEXTURES];  // names declared by the script, not copies
};

// Row of the key table: key, field of RS it sets, effect-file word (null
// when none), flag (bit 0: written into effect-file text).
struct RSVar {
    const char *key;
    int index;  // index of the int in vpRenderState::values
    const char *word;
    unsigned char flag;
};

// Row of the value table: value word, code, effect-file word.
struct RSVal {
    const char *key;
    int code;
    const char *word;
};

extern RSVar vars[];        // ends with a row whose key is null
extern const RSVal vals[];  // ends with a row whose key is null

// The render-state record being read or applied.
extern vpRenderState RS;
// Message of the last render-state reading error.
extern char s_tmp_error[1024];
extern char shexa[5];

void RS_Reset(vpRenderState *rs);

struct CVertexProgram;
// Reads a [RENDER_STATE] section at *pos into RS, up to the next word that
// begins with "[" (the position is left on it) or the end of the text.
// Returns false when a value or texture name was not understood.
bool str_get_RS(char *text, int *pos, CVertexProgram *program);

// Look-ups in the two tables.
int str_int_value(const char *s);
const char *str_get_int_value_name(int v);
int *str_ptr_to_var(const char *key);
const char *str_d3d_translate_op(const char *key);
const char *str_d3d_translate_op3(const char *key);
const char *str_d3d_translate_value(const char *key);
const char *str_get_ptr_to_var_name(int *slot);
// True when the key table holds one row per int of the record.
bool rs_tables_complete();
