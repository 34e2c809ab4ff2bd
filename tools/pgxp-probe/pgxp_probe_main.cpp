// pgxp-probe: drives one CPU context, the bus and the GTE through the PGXP hooks from a script,
// one command per line ("#" starts a comment). Numbers are decimal, or hexadecimal with 0x; HEX
// arguments are hexadecimal with or without 0x.
//   enable                  switch tracking on
//   cpu|preserve|projection|fallback|correction 0|1    the settings
//   tolerance T             acceptance tolerance in pixels (negative: no tolerance check)
//   gte-data N HEX, gte-ctrl N HEX   GTE register writes     gte-read N   prints dN=0x%08X
//   gpr N HEX               set a register without any hook
//   op HEX                  a GTE command
//   seed-sxy I WORD X Y Z   give SXYi a live shadow (X, Y in 16.16)
//   load|store INSTR ADDR VALUE, alu INSTR RESULT A B, muldiv INSTR HI LO RS RT,
//   cop2 INSTR VALUE ADDR   the hooks (a store, SWC2 included, first writes VALUE through the bus)
//   shadow SPACE INDEX      a shadow (0 memory, 1 general register, 2 GTE data register)
//   lookup ADDR SX SY       the GPU's precise vertex     word ADDR WORD   a precise memory word
//   checkpoint begin|rollback   frame N   mod-request E C K
//   arm FIELDS...           session arming with the config's fields in order (missing: 0)
//   stats                   the counters, one name=value a line
#include "host_base/host_frame_count.h"
#include "probe_script.h"
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp.h"
#include "psx_cpu_state.h"
#include "psx_gte.h"
#include "psx_guest_calls.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kOpSb = 0x28;
constexpr uint32_t kOpSh = 0x29;
constexpr uint32_t kOpSpecial = 0x00;
constexpr uint32_t kOpCop2 = 0x12;
constexpr uint32_t kOpSwc2 = 0x3A;
constexpr int kConfigFields = 10;

CPUState s_cpu{};

using Args = ProbeArgs;

void print_shadow(int found, int live, uint32_t word, uint16_t flags, int32_t x, int32_t y,
                  uint16_t z) {
    std::printf("found=%d live=%d word=0x%08X flags=0x%02X x=0x%08X y=0x%08X z=%u\n", found, live,
                word, flags, static_cast<uint32_t>(x), static_cast<uint32_t>(y), z);
}

void print_stats() {
    PgxpStats stats{};
    pgxp_get_stats(&stats);
    uint64_t values[kPgxpStatCount];
    std::memcpy(values, &stats, sizeof(values));
    for (int i = 0; i < kPgxpStatCount; ++i)
        std::printf("%s=%" PRIu64 "\n", kPgxpStatNames[i], values[i]);
}

uint32_t destination(uint32_t instr) {
    return (instr >> 26) == kOpSpecial ? (instr >> 11) & 31 : (instr >> 16) & 31;
}

void bus_store(uint32_t instr, uint32_t address, uint32_t value) {
    const uint32_t op = instr >> 26;
    if (op == kOpSb)
        s_cpu.write8(address, value & 0xFF);
    else if (op == kOpSh)
        s_cpu.write16(address, value & 0xFFFF);
    else
        s_cpu.write32(address & ~3u, value);
}

bool run(const std::string& cmd, Args& a) {
    if (cmd == "enable") {
        pgxp_set_enabled(1);
    } else if (cmd == "cpu") {
        pgxp_set_cpu_mode(a.u(1));
    } else if (cmd == "preserve") {
        pgxp_set_preserve_projection(a.u(1));
    } else if (cmd == "projection") {
        pgxp_set_projection_tracking(a.u(1));
    } else if (cmd == "fallback") {
        pgxp_set_position_fallback(a.u(1));
    } else if (cmd == "correction") {
        gte_geometry_correction_set(a.u(1));
    } else if (cmd == "tolerance") {
        pgxp_set_tolerance(a.words.size() > 1 ? std::strtof(a.words[1].c_str(), nullptr) : 0);
    } else if (cmd == "gte-data") {
        gte_write_data(&s_cpu, a.u(1), a.hex(2));
    } else if (cmd == "gte-ctrl") {
        gte_write_ctrl(&s_cpu, a.u(1), a.hex(2));
    } else if (cmd == "gte-read") {
        const uint32_t n = a.u(1);
        if (a.ok) std::printf("d%u=0x%08X\n", n, gte_read_data(&s_cpu, n));
    } else if (cmd == "gpr") {
        const uint32_t n = a.u(1);
        if (a.ok && n < 32) s_cpu.gpr[n] = a.hex(2);
    } else if (cmd == "op") {
        gte_execute(&s_cpu, a.hex(1));
    } else if (cmd == "seed-sxy") {
        pgxp_test_seed_gte_sxy(static_cast<int>(a.num(1)), a.hex(2), static_cast<int32_t>(a.num(3)),
                               static_cast<int32_t>(a.num(4)), static_cast<uint16_t>(a.num(5)), 1);
    } else if (cmd == "load") {
        const uint32_t instr = a.hex(1);
        if (a.ok) s_cpu.gpr[(instr >> 16) & 31] = a.hex(3);
        psx_pgxp_load(&s_cpu, instr, a.hex(2), a.hex(3));
    } else if (cmd == "store") {
        bus_store(a.hex(1), a.hex(2), a.hex(3));
        psx_pgxp_store(&s_cpu, a.hex(1), a.hex(2), a.hex(3));
    } else if (cmd == "alu") {
        const uint32_t instr = a.hex(1);
        if (a.ok && destination(instr) != 0) s_cpu.gpr[destination(instr)] = a.hex(2);
        psx_pgxp_alu(&s_cpu, instr, a.hex(2), a.hex(3), a.hex(4));
    } else if (cmd == "muldiv") {
        s_cpu.hi = a.hex(2);
        s_cpu.lo = a.hex(3);
        psx_pgxp_muldiv(&s_cpu, a.hex(1), a.hex(2), a.hex(3), a.hex(4), a.hex(5));
    } else if (cmd == "cop2") {
        const uint32_t instr = a.hex(1);
        if (a.ok && (instr >> 26) == kOpCop2 && ((instr >> 21) & 31) < 4 && ((instr >> 16) & 31))
            s_cpu.gpr[(instr >> 16) & 31] = a.hex(2);
        if (a.ok && (instr >> 26) == kOpSwc2) {
            bus_store(instr, a.hex(3), a.hex(2));
            gte_precision_store_word(a.hex(3), (instr >> 16) & 31);
        }
        psx_pgxp_cop2(&s_cpu, instr, a.hex(2), a.hex(3));
    } else if (cmd == "shadow") {
        int live = 0;
        uint32_t word = 0;
        uint16_t flags = 0, z = 0;
        int32_t x = 0, y = 0;
        const int found = pgxp_debug_shadow(static_cast<int>(a.num(1)), a.hex(2), &live, &word,
                                            &flags, &x, &y, &z);
        if (a.ok) print_shadow(found, live, word, flags, x, y, z);
    } else if (cmd == "lookup") {
        const uint32_t address = a.hex(1);
        const uint32_t sx = a.u(2), sy = a.u(3);
        if (!a.ok) return false;
        const uint32_t word = s_cpu.read32(address & ~3u);
        int32_t x = 0, y = 0;
        uint16_t z = 0;
        const int r = pgxp_get_precise_vertex(address, word, static_cast<int32_t>(sx),
                                              static_cast<int32_t>(sy), &x, &y, &z);
        std::printf("result=%d x=0x%08X y=0x%08X z=%u\n", r, static_cast<uint32_t>(x),
                    static_cast<uint32_t>(y), z);
    } else if (cmd == "word") {
        int32_t x = 0, y = 0;
        uint16_t z = 0;
        const int r = pgxp_load_precise_word(a.hex(1), a.hex(2), &x, &y, &z);
        if (a.ok)
            std::printf("result=%d x=0x%08X y=0x%08X z=%u\n", r, static_cast<uint32_t>(x),
                        static_cast<uint32_t>(y), z);
    } else if (cmd == "checkpoint") {
        if (a.words.size() > 1 && a.words[1] == "begin")
            gte_precision_checkpoint_begin();
        else if (a.words.size() > 1 && a.words[1] == "rollback")
            gte_precision_checkpoint_rollback();
        else
            a.ok = false;
    } else if (cmd == "frame") {
        s_frame_count = static_cast<uint64_t>(a.num(1));
    } else if (cmd == "mod-request") {
        pgxp_mod_request(static_cast<int>(a.num(1)), static_cast<int>(a.num(2)),
                         static_cast<int>(a.num(3)));
    } else if (cmd == "arm") {
        int32_t fields[kConfigFields] = {};
        PgxpSessionConfig config{};
        for (size_t i = 1; i < a.words.size() && i <= kConfigFields; ++i) {
            if (i == 4) {
                config.tolerance = std::strtof(a.words[i].c_str(), nullptr);
                continue;
            }
            fields[i - 1] = static_cast<int32_t>(a.num(i));
        }
        config.geometry_correction = fields[0];
        config.perspective_texturing = fields[1];
        config.cpu_mode = fields[2];
        config.position_fallback = fields[4];
        config.has_tolerance = fields[5];
        config.has_position_fallback = fields[6];
        config.preserve_projection = fields[7];
        config.mod_only = fields[8];
        config.netplay = fields[9];
        int32_t plan[kPgxpPlanWords] = {};
        psx_pgxp_session_arm(plan, &config, nullptr);
        std::printf("geometry=%d texture=%d cpu=%d culling=%d tolerance=%g\n", plan[0], plan[1],
                    plan[2], plan[3], static_cast<double>(pgxp_tolerance()));
    } else if (cmd == "stats") {
        print_stats();
    } else {
        return false;
    }
    return a.ok;
}

} // namespace

int main(int argc, char** argv) {
    psx_cpu_state_init(&s_cpu);
    return probe_run_script("pgxp-probe", argc, argv, [](Args& a) { return run(a.words[0], a); });
}
