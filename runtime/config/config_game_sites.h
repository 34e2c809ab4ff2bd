// Records of the guest code sites that game.toml lists. Every address is kept exactly as written;
// the physical form (address & 0x1FFFFFFF) is used only where aliases of one location must meet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FenwarpV4 {

// A packed screen-x compare (SLTU rd,rs,rt) widened by the widescreen engine.
struct WidescreenPackedXSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

// A BNE reg,$zero or BLTZ reg whose rejection is masked.
struct WidescreenMaskedRejectSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reject_mask = 0;
};

// An instruction that loads a signed screen-edge constant (LUI, or ADDIU/ORI from $zero).
struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

// A compare (SLT, SLTU, SLTI, SLTIU) whose result is forced.
struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t result = 0;
};

// The AND fold of a triangle's or quad's screen words and the branch that tests it.
struct WidescreenSxyCullSite {
    int32_t kind = 0; // number of vertices: 3 or 4
    std::vector<uint32_t> fold_addresses;
    std::vector<uint32_t> fold_expected;
    std::vector<int32_t> vertex_regs;
    uint32_t consumer_address = 0;
    uint32_t consumer_expected = 0;
};

// A compare (SLT or SLTU) one of whose operands is scaled.
struct WidescreenCullScaleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t operand = 0; // 0 rs, 1 rt
    int32_t half_extent = 0;
};

// An ADDI/ADDIU rt,$zero,imm that loads a view angle.
struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

// A compare of the aspect-cone test, with the registers that hold the object and vector.
struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t cosine_threshold = 0;
    int32_t object_reg = 0;
    int32_t x_reg = 0;
    int32_t z_reg = 0;
    int32_t y_reg = 0;
    bool queue_guard = true;
};

// One instruction patch applied by the ahead-of-time translator.
struct RecompilerPatch {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
};

// An ALU instruction at which one source register is held to a maximum, as game.toml writes it.
// The guest core keeps its own table entry of the same name (physical address, unsigned register)
// in FenwarpV4; this record has a namespace of its own so both can meet in the code that hands
// one to the other.
namespace game_toml {
struct DrawDistanceClampSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t reg = 0;
    int32_t max = 0;
};
} // namespace game_toml

// An I-type instruction whose immediate is replaced by one of `values`, chosen by `group`.
struct ModImmediateSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t group = 0;
    std::vector<uint16_t> values;
};

} // namespace FenwarpV4
