// The particle built-ins driven by a byte stream: each record picks a
// built-in (system life, adders, motion, queries, static build, bolts and
// the quick-ball list) and its arguments, including system numbers and
// particle indices outside their ranges and floats that are not finite.
// Nothing here draws.
#include "procedural/lightning.h"
#include "procedural/particles.h"
#include "procedural/quickballs.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <cstdint>
#include <cstring>

namespace {

// Turns the input into a sequence of calls on the particle, bolt and quick-ball code. Reader
// decodes an operation byte and twelve integer and float pairs for each record, and the switch
// passes them to the chosen built-in. Systems created by one record stay for later ones, so the
// order of records matters, and everything is released after the last.
struct Reader {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        // Input that ends inside a record reads as zeros, so the record still completes: its
        // missing integers become -2 and its missing floats -30.
        if (!n) return 0;
        n--;
        return *p++;
    }
    // Small system numbers and indices mostly, sometimes far outside.
    int32_t integer() {
        const uint8_t b = byte();
        // Gives -2 to 9: byte 13 becomes 13 % 12 - 2 = -1. Bytes from 200 up take the next four
        // bytes, high byte first, as the full value.
        if (b < 200) return (int32_t)(b % 12) - 2;
        int32_t v = 0;
        for (int k = 0; k < 4; k++) v = (int32_t)((uint32_t)v << 8 | byte());
        return v;
    }
    float real() {
        const uint8_t b = byte();
        // Quarter steps from -30 (byte 0) to 29.75 (byte 239). Higher bytes take four more as raw
        // float bits, which is how NaN and infinity arise.
        if (b < 240) return (float)((int)b - 120) * 0.25f;
        uint32_t u = 0;
        for (int k = 0; k < 4; k++) u = u << 8 | byte();
        float f;
        memcpy(&f, &u, sizeof f);
        return f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        GenereThunderBolt(false);
        started = true;
    }
    Reader in{data, size};
    // Declared outside the loop, so anything a built-in writes here carries over to later records.
    float vec[2][3] = {{0, 0, 0}, {0, 0, 0}};
    // At most 256 records run, which bounds the time a long input can take.
    for (int steps = 0; in.n > 0 && steps < 256; steps++) {
        Variable v[16];
        const uint8_t op = in.byte();
        for (int k = 0; k < 12; k++) {
            v[k].int_value = in.integer();
            v[k].float_value = in.real();
        }
        // The mask also turns negatives positive: -1 becomes 65535.
        v[1].int_value = v[1].int_value & 0xffff;  // capacities stay small
        v[2].float_storage = vec[0];
        switch (op % 22) {
        case 0: script_init(v); break;
        case 1: script_kill(v); break;
        case 2: script_add_fire(v); break;
        case 3: script_add_fire2(v); break;
        case 4: script_add_fire3(v); break;
        case 5: script_add_fire4(v); break;
        case 6: script_add_fixed(v); break;
        case 7: script_add_groovy(v); break;
        case 8: script_add_particule(v); break;
        case 9: script_add_clouds(v); break;
        case 10: script_add_impostors(v); break;
        case 11: script_calulate(v); break;
        case 12: script_set_force(v); break;
        case 13: script_set_static(v); break;
        case 14: script_unset_static(v); break;
        case 15:
            script_petals_xyzpart(v);
            script_petals_rpart(v);
            script_petals_tpart(v);
            break;
        // Bolts take their arguments in another layout, two vectors first, so a separate array is
        // filled.
        case 16: {
            Variable b[16];
            b[0].float_storage = vec[0];
            b[1].float_storage = vec[1];
            b[2].int_value = v[2].int_value;
            script_add_thunder(b);
            break;
        }
        case 17: script_del_thunder(v); break;
        case 18: script_alpha_thunder(v); break;
        case 19: script_add_quickball(v); break;
        case 20: {
            Variable b[16];
            b[0].float_storage = vec[0];
            b[1].float_storage = vec[1];
            b[2].float_value = v[2].float_value;
            b[3].float_value = v[3].float_value;
            b[4].float_value = v[4].float_value;
            script_calc_fire(b);
            script_calc_fire_basic(b);
            break;
        }
        default: script_set_radius(v); break;
        }
    }
    // Global state outlives the call, so it is cleared here to keep one input from affecting the
    // next.
    for (int i = 0; i < PARTICLE_SYSTEMS; i++) FreeParticleSystem(i);
    ResetThunder();
    QuickBallsReset(true);
    return 0;
}
