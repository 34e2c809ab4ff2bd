// bios-startup --image BIOS.BIN --out TRACE.json [--max-steps N]
//
// Runs a BIOS image's own start-up from the reset vector in the console's interpreter and bus, with
// no disc and no interrupt delivered, for at most N instructions, and writes what the start-up did
// that a BIOS module's discovery needs (tools/codegen/bios_discover.py reads it):
//   "copies"   [ram_lo, ram_hi, rom_off] runs of RAM bytes whose values came, in order, from
//              consecutive ROM bytes (a loaded ROM value stored whole, or moved through a
//              register);
//   "stores"   the RAM offsets of the other stores, in order;
//   "calls"    [depth, target, by_register, stores_before] of every call taken, in order;
//   "executed" every address whose instruction ran;
//   "ram"      the low 64 KiB of RAM at the end, as hexadecimal text.
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_memory.h"
#include "psx_bios_backend.h"
#include "psx_cpu_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kResetVector = 0xBFC00000;
constexpr uint32_t kRomPhys = 0x1FC00000;
constexpr uint32_t kRamBytes = 0x200000;
constexpr uint32_t kLowRam = 0x10000;
constexpr uint64_t kDefaultMaxSteps = 4000000;
constexpr uint32_t kRa = 31;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;

uint32_t sext16(uint32_t w) {
    return static_cast<uint32_t>(static_cast<int16_t>(w & 0xFFFF));
}

struct Call {
    uint32_t depth;
    uint32_t target;
    bool by_register;
    size_t stores_before;
};

// What the start-up did, seen instruction by instruction before each one runs.
struct Trace {
    uint64_t steps = 0;
    uint64_t max_steps = kDefaultMaxSteps;
    bool stopped = false;
    std::map<uint32_t, uint32_t> source; // RAM offset -> ROM offset of the byte copied there
    std::vector<uint32_t> stores;        // RAM offsets of stores not copied from ROM
    std::optional<uint32_t> taint[32];   // the ROM offset a register's value was loaded from
    std::vector<Call> calls;
    std::vector<uint32_t> returns; // return addresses of the open calls
    std::set<uint32_t> executed;
};
Trace s_trace;

bool ram_offset(uint32_t address, uint32_t* off) {
    const uint32_t p = address & 0x1FFFFFFF;
    if (p >= 0x800000) return false;
    *off = p & (kRamBytes - 1);
    return true;
}

void call(uint32_t target, bool by_register, uint32_t ret) {
    s_trace.returns.push_back(ret);
    s_trace.calls.push_back({static_cast<uint32_t>(s_trace.returns.size()), target, by_register,
                             s_trace.stores.size()});
}

void store(uint32_t address, uint32_t bytes, const std::optional<uint32_t>& taint) {
    uint32_t off = 0;
    if (!ram_offset(address, &off)) return;
    // A copied byte keeps its source when written again later: the copy stays whole, and the bytes
    // changed after it are found by comparing the copy with the image.
    if (taint) {
        for (uint32_t i = 0; i < bytes; ++i)
            s_trace.source[off + i] = *taint + i;
    } else {
        s_trace.stores.push_back(off);
    }
}

bool is_transfer(uint32_t w) {
    const uint32_t op = w >> 26;
    return (op >= 1 && op <= 7) || (op == 0 && ((w & 63) == 8 || (w & 63) == 9));
}

// The register the word writes, with the taint that value carries; 0 when it writes none the
// taint follows.
uint32_t note(const uint32_t* g, uint32_t pc, uint32_t w, std::optional<uint32_t>* taint) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    auto& t = s_trace.taint;
    *taint = std::nullopt;
    if (op == 0) {
        const uint32_t fn = w & 63;
        if (fn == 0x08) {
            if (!s_trace.returns.empty() && s_trace.returns.back() == g[rs])
                s_trace.returns.pop_back();
            return 0;
        }
        if (fn == 0x09) call(g[rs], true, pc + 8);
        if (fn == 0x21 || fn == 0x20 || fn == 0x25)
            *taint = g[rt] == 0 ? t[rs] : g[rs] == 0 ? t[rt] : std::nullopt;
        return fn == 0x11 || fn == 0x13 || (fn >= 0x18 && fn <= 0x1B) || fn == 0x0C || fn == 0x0D
                   ? 0
                   : rd;
    }
    if (op == 1) {
        const bool taken =
            (rt & 1) ? static_cast<int32_t>(g[rs]) >= 0 : static_cast<int32_t>(g[rs]) < 0;
        if ((rt & 0x10) && taken) call(pc + 4 + (sext16(w) << 2), false, pc + 8);
        return (rt & 0x10) ? kRa : 0;
    }
    if (op == 3) {
        call(((pc + 4) & 0xF0000000) | ((w & 0x3FFFFFF) << 2), false, pc + 8);
        return kRa;
    }
    if (op == 0x08 || op == 0x09) {
        if ((w & 0xFFFF) == 0) *taint = t[rs];
        return rt;
    }
    if (op >= 0x0A && op <= 0x0F) return rt;
    if (op == 0x10) return rs == 0 ? rt : 0;
    const uint32_t address = g[rs] + sext16(w);
    if (op >= 0x20 && op <= 0x26) {
        const uint32_t p = address & 0x1FFFFFFF;
        if (op != 0x22 && op != 0x26 && p - kRomPhys < PSX_BIOS_SIZE) *taint = p - kRomPhys;
        return rt;
    }
    if (op == 0x28 || op == 0x29 || op == 0x2B)
        store(address, op == 0x28 ? 1 : op == 0x29 ? 2 : 4, t[rt]);
    if (op == 0x2A || op == 0x2E) store(address & ~3u, 4, std::nullopt);
    return 0;
}

// Interprets from pc until the guest reaches ret (0: none), leaves no next address or the
// budget is spent.
void run(CPUState* ctx, uint32_t pc, uint32_t ret) {
    while (!s_trace.stopped) {
        if (pc == 0 || pc == ret) return;
        if (s_trace.steps++ >= s_trace.max_steps || (pc & 3) != 0) {
            s_trace.stopped = true;
            return;
        }
        // The load the interpreter commits at the start of this step is committed first, so that
        // the registers read here are the ones the instruction reads.
        if (g_interp.g_dirty_ram_ld_pend_armed && g_interp.s_ld_pend_age != 0)
            dirty_ram_ld_delay_commit(ctx);
        const uint32_t word = fetch_word(pc);
        s_trace.executed.insert(pc);
        uint32_t regs[32];
        std::memcpy(regs, ctx->gpr, sizeof regs);
        std::optional<uint32_t> taint, slot_taint;
        const uint32_t dest = note(regs, pc, word, &taint);
        if (dest != 0) s_trace.taint[dest] = taint;
        if (is_transfer(word)) {
            // The delay slot runs within the transfer's step: it is noted here, with the link the
            // transfer writes and the load the slot's step commits.
            s_trace.executed.insert(pc + 4);
            ++s_trace.steps;
            if (dest != 0) regs[dest] = pc + 8;
            if (g_interp.g_dirty_ram_ld_pend_armed && g_interp.s_ld_pend_rt != 0)
                regs[g_interp.s_ld_pend_rt] = g_interp.s_ld_pend_val;
            const uint32_t slot_dest = note(regs, pc + 4, fetch_word(pc + 4), &slot_taint);
            if (slot_dest != 0) s_trace.taint[slot_dest] = slot_taint;
        }
        g_interp.g_unsupported_seen = 0;
        uint32_t next = pc + 4;
        const int taken = exec_one_fetched(ctx, pc, word, &next);
        if (g_interp.g_unsupported_seen) {
            s_trace.stopped = true;
            return;
        }
        pc = taken ? ctx->pc : next;
    }
}

// The interpreter hands the calls it makes and the exceptions it enters to the active backend;
// this one interprets them too.
void startup_dispatch(CPUState* ctx, uint32_t address) {
    run(ctx, address, 0);
    ctx->pc = 0;
    s_trace.stopped = true; // it ran to the end of the guest's code: nothing is left to run
}

void startup_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret) {
    run(ctx, address, ret);
    ctx->pc = 0;
}

const PsxBiosImage kStartupImage{0, 0, 0, 0, 0, PSX_BIOS_SIZE, 0, 0, "", "bios-startup", 0};
const PsxBiosBackend kStartupBackend{
    &kStartupImage, startup_dispatch, startup_dispatch_call, nullptr, 0, nullptr, 0};

std::vector<std::vector<uint32_t>> copy_runs() {
    std::vector<std::vector<uint32_t>> runs;
    for (const auto& [off, rom] : s_trace.source) {
        if (!runs.empty() && runs.back()[1] == off &&
            runs.back()[2] + (off - runs.back()[0]) == rom)
            runs.back()[1] = off + 1;
        else
            runs.push_back({off, off + 1, rom});
    }
    return runs;
}

// A JSON array of the items, each written by item_text.
template <typename Items, typename ItemText>
std::string json_array(const Items& items, ItemText item_text) {
    std::string out = "[";
    const char* sep = "";
    for (const auto& item : items) {
        out += sep + item_text(item);
        sep = ", ";
    }
    return out + "]";
}

bool write_trace(const std::string& path) {
    auto number = [](uint32_t v) { return std::to_string(v); };
    std::string out = "{\n \"copies\": ";
    out += json_array(copy_runs(),
                      [&](const std::vector<uint32_t>& r) { return json_array(r, number); });
    out += ",\n \"stores\": " + json_array(s_trace.stores, number);
    out += ",\n \"calls\": " + json_array(s_trace.calls, [](const Call& c) {
               return "[" + std::to_string(c.depth) + ", " + std::to_string(c.target) + ", " +
                      (c.by_register ? "true" : "false") + ", " + std::to_string(c.stores_before) +
                      "]";
           });
    out += ",\n \"executed\": " + json_array(s_trace.executed, number);
    out += ",\n \"ram\": \"";
    static const char kHex[] = "0123456789abcdef";
    const uint8_t* bytes = memory_get_ram_ptr();
    for (uint32_t i = 0; i < kLowRam; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    out += "\"\n}\n";
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f.write(out.data(), static_cast<std::streamsize>(out.size()))) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

int usage() {
    std::fprintf(stderr, "usage: bios-startup --image BIOS.BIN --out TRACE.json [--max-steps N]\n");
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    std::string image, out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--image")
            image = argv[i + 1];
        else if (name == "--out")
            out = argv[i + 1];
        else if (name == "--max-steps")
            s_trace.max_steps = std::strtoull(argv[i + 1], nullptr, 10);
        else
            return usage();
    }
    if (image.empty() || out.empty() || argc % 2 == 0) return usage();
    std::ifstream probe(image, std::ios::binary | std::ios::ate);
    if (!probe || probe.tellg() != static_cast<std::streamoff>(PSX_BIOS_SIZE)) {
        std::fprintf(stderr, "bios-startup: %s is not a %u-byte image\n", image.c_str(),
                     PSX_BIOS_SIZE);
        return kExitFailed;
    }
    memory_init(image.c_str());
    psx_cycles_reset_for_boot();
    static CPUState cpu{};
    psx_cpu_state_init(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    if (!psx_bios_activate(&kStartupBackend)) {
        std::fprintf(stderr, "bios-startup: the start-up backend was refused\n");
        return kExitFailed;
    }
    run(&cpu, kResetVector, 0);
    if (!write_trace(out)) {
        std::fprintf(stderr, "bios-startup: cannot write %s\n", out.c_str());
        return kExitFailed;
    }
    std::printf("bios-startup: %llu instructions, %zu calls, %zu addresses run\n",
                static_cast<unsigned long long>(s_trace.steps), s_trace.calls.size(),
                s_trace.executed.size());
    return 0;
}
