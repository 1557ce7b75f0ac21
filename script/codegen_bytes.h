// Byte spellings of the instructions the code templates are made of. Only
// the template tables include this.
#pragma once

#include "script/codegen_emit.h"

#define MOV_RAX_A 0x48, 0xB8, A8    // movabs rax, A
#define MOV_RBX_A 0x48, 0xBB, A8    // movabs rbx, A
#define MOV_RCX_A 0x48, 0xB9, A8    // movabs rcx, A
#define MOV_RDX_A 0x48, 0xBA, A8    // movabs rdx, A
#define LOAD_EAX_A 0xA1, A8         // movabs eax, dword [A]
#define STORE_EAX_A 0xA3, A8        // movabs dword [A], eax
#define MOV_EAX_V 0xB8, V4          // mov eax, V
#define MOV_EDX_V 0xBA, V4          // mov edx, V
#define ADD_EAX_V 0x05, V4          // add eax, V
#define CMP_EAX_V 0x3D, V4          // cmp eax, V
#define XOR_RAX 0x48, 0x31, 0xC0    // xor rax, rax
#define XOR_RBX 0x48, 0x31, 0xDB    // xor rbx, rbx
#define XOR_RDX 0x48, 0x31, 0xD2    // xor rdx, rdx
#define PUSH_RBX 0x53
#define POP_RBX 0x5B
#define PUSH_RCX 0x51
#define POP_RCX 0x59
#define PUSH_RDX 0x52
#define POP_RDX 0x5A

// x87 operations on dword [rax].
#define FLD_RAX 0xD9, 0x00
#define FILD_RAX 0xDB, 0x00
#define FSTP_RAX 0xD9, 0x18
#define FST_RAX 0xD9, 0x10
#define FISTP_RAX 0xDB, 0x18   // rounds under the control word
#define FIST_RAX 0xDB, 0x10
#define FISTTP_RAX 0xDB, 0x08  // truncates toward zero
#define FADD_RAX 0xD8, 0x00
#define FSUB_RAX 0xD8, 0x20
#define FMUL_RAX 0xD8, 0x08
#define FDIV_RAX 0xD8, 0x30
#define FIADD_RAX 0xDA, 0x00
#define FISUB_RAX 0xDA, 0x20
#define FIMUL_RAX 0xDA, 0x08
#define FIDIV_RAX 0xDA, 0x30
#define FSTPT_RAX 0xDB, 0x38  // fstp tbyte [rax]
#define FLDT_RAX 0xDB, 0x28   // fld tbyte [rax]

// x87 register operations.
#define FABS 0xD9, 0xE1
#define FCHS 0xD9, 0xE0
#define FSIN 0xD9, 0xFE
#define FCOS 0xD9, 0xFF
#define FSQRT 0xD9, 0xFA
#define FADDP 0xDE, 0xC1   // st(1) = st(1) + st(0), pop
#define FSUBP 0xDE, 0xE9   // st(1) = st(1) - st(0), pop
#define FMULP 0xDE, 0xC9
#define FDIVP 0xDE, 0xF9   // st(1) = st(1) / st(0), pop
#define FDIVRP 0xDE, 0xF1  // st(1) = st(0) / st(1), pop
