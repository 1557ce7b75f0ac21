// CEmulatedVertexProgram: a vertex program in a small vertex-shader assembly
// form that the CPU runs. Instructions are appended with Add (operand texts
// such as "r0.xyz", "c12", "c[4+a0.x]", "v3", "oPos"), constants are set by
// number, and Exec runs the program over arrays of vertices, storing the
// output registers into the program's own output arrays.
//
// Register files: 10 inputs, 7 outputs, the address register a0, 2,048
// vector constants, 2,048 matrix slots and 64 temporaries (r0-r31 for the
// translator's registers, r32-r63 for the scratch values its CPU pass needs).
#pragma once

#include <cstdint>

#include "core/maths.h"

struct CS_Code;
typedef void (*EVP_function)(CS_Code *);

enum {
    EVP_MAX_INSTRUCTIONS = 128,
    EVP_MAX_CONSTANTS = 2048,
    EVP_MAX_VERTICES = 20000,
    EVP_TEMPORARIES = 64,
    EVP_OPCODES = 28,

    // Operand kinds returned in CSVP_id and taken by GetPrm.
    CSVP_TEMPORARY = 1,
    CSVP_CONSTANT = 2,
    CSVP_ADDRESS = 19,

    // Output flags of Exec.
    EVP_OUT_SPECULAR = 0x20,
    EVP_OUT_TEXCOORDS0 = 0x40,
    EVP_OUT_TEXCOORDS1 = 0x80,
};

// Opcodes.
enum {
    EVP_MOV, EVP_ADD, EVP_SUB, EVP_MUL, EVP_RCP, EVP_RSQ, EVP_SGE, EVP_SLT, EVP_M4X4, EVP_M3X3,
    EVP_CROSS, EVP_MAX, EVP_MIN, EVP_DP3, EVP_SIN_OP, EVP_COS_OP, EVP_TAN_OP, EVP_ASIN_OP, EVP_ACOS_OP,
    EVP_ATAN_OP, EVP_EXP_OP, EVP_LOG_OP, EVP_TGT_OP, EVP_FLOOR_OP, EVP_LIT_OP, EVP_PLANE_OP, EVP_EQPLANE_OP,
    EVP_ABS_OP,
};

// One instruction. The register pointers are resolved when it is added;
// at run time the source values are read into `s1`/`s2` (broadcast,
// negated, relatively addressed) before the opcode function runs.
struct CS_Code {
    int opcode;
    EVP_function function;
    float *destination;
    float *source1;
    float *source2;          // null when absent or when the operand is a matrix slot
    float *matrix;           // matrix slot of the matrix opcodes
    int destination_mask;    // x 1, y 2, z 4, w 8
    int source1_mask;
    int source2_mask;
    unsigned char relative;  // 1 source 1, 2 source 2 is indexed by a0.x
    // Extensions of the instruction word.
    unsigned char negate;    // bit 1: source 1 negated, bit 2: source 2 negated
    unsigned char transpose; // the matrix opcodes read the slot transposed
    float s1[4], s2[4];      // source values of the running instruction
    const float *m;          // matrix of the running instruction
};

// Results of CSVP_GetIdentifier.
extern int CSVP_id;
extern int CSVP_number;
extern int CSVP_modifier;

// Parses one operand text into CSVP_id (kind, negative for a leading '-'),
// CSVP_number and CSVP_modifier (component mask). A null text gives kind 0.
void CSVP_GetIdentifier(const char *text);

// |x| by clearing the sign bit.
float ff_abs(float x);

// Plain and masked function of each opcode: entry 2k and 2k + 1.
extern const EVP_function EVP_func[2 * EVP_OPCODES];

// Zero-initialise before use (value-initialisation with new ...() does it).
struct CEmulatedVertexProgram {
    CS_Code instructions[EVP_MAX_INSTRUCTIONS];
    int instruction_count;
    // Inputs in the order v0, v3, v5, v6, v7, v8, v9, v1, v2, v4.
    float inputs[10][4];
    // Outputs oPos, oNorm, oD0, oD1, oT0, oT1, oT2.
    float outputs[7][4];
    float a0[4];
    float matrix_slots[EVP_MAX_CONSTANTS][16];
    float constants[EVP_MAX_CONSTANTS][4];
    float temporaries[EVP_TEMPORARIES][4];
    unsigned char constant_set[EVP_MAX_CONSTANTS];
    float *output_positions;   // 3 floats a vertex
    float *output_colours;     // 4
    float *output_colours2;    // 4
    float *output_texcoords0;  // 2
    float *output_texcoords1;  // 2
    // Add calls that could not append a whole instruction (bad opcode,
    // unresolved register, table full); Exec refuses such a program.
    int add_errors;

    bool Init();
    void Free();
    // Appends one instruction; false (and add_errors counted) when the
    // opcode is unknown, the table is full or an operand names no register.
    bool Add(int opcode, const char *destination, const char *source1, const char *source2);
    void Set(int n, float x, float y, float z, float w);
    void Set(int n, const CVector &v);
    void Set(int n, const CMatrix &m);
    float *GetPrm(int kind, int n);
    float *mGetPrm(int ignored, int n);
    const char *str_Get(const float *reg);
    // True when every instruction has the registers its opcode reads.
    bool Valid() const;
    // Runs the program over `count` vertices (at most EVP_MAX_VERTICES).
    // Returns the number of vertices run, -1 when the program is not valid
    // or the output arrays are missing.
    int Exec(int count, const float *positions, const float *normals, const float *weights3, const float *normals2,
             const float *diffuse, const float *specular, const float *texcoords0, const float *texcoords1,
             int colour_size, int reserved, const unsigned char *weight_indices, const float *weights4,
             unsigned output_flags);
};
