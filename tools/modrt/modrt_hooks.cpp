// modrt's hook, live option, command and snapshot probes, with the three test plugins they drive:
// "test.hooks" and "test.hooks2" register one hook of every kind, "test.snap" a snapshot
// provider.
#include "modrt_hooks.h"

#include "mods/mod_plugin_registry.h"
#include "psx/core/psx_memory.h"
#include "psx/spu/spu_state.h"
#include "psx_mod_plugin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// fresh_cpu puts this in ra while pc starts at 0, so a printed pc of 80010040 means that control
// went back to the caller.
constexpr uint32_t kCaller = 0x80010040;
// Both plugins hook this address: test.hooks with an entry hook that finishes the function,
// test.hooks2 with a filter that returns 1.
constexpr uint32_t kFinishingEntry = 0x80020000;
// Here the filter of test.hooks returns 0 and test.hooks2 adds an entry hook that does nothing.
constexpr uint32_t kFilteredEntry = 0x80020100;
constexpr uint32_t kGuestFunction = 0x8F000000;
constexpr uint32_t kInstructionPc = 0x80030000;
constexpr uint32_t kAddiu = 0x24420001;      // addiu v0, v0, 1
constexpr uint32_t kOtherAddiu = 0x24420002; // addiu v0, v0, 2
constexpr uint32_t kLoadPc = 0x80030004;
constexpr uint32_t kLoadWord = 0x8C430000; // lw v1, 0(v0)
constexpr uint32_t kLoadAddress = 0x80100000;
constexpr uint32_t kReplaced = 0x80040000;
constexpr int kEchoResult = 7;
// Size of a command reply. Divided by 8 it also sets the 128 entries of the counter arrays in
// modrt_hooks.
constexpr int kReplyBytes = 1024;
constexpr int kOptionBytes = 64;
constexpr uint32_t kFnvBasis = 0x811C9DC5;
constexpr uint32_t kFnvPrime = 0x01000193;
constexpr uint32_t kSnapVersion = 1;
constexpr char kSnapId[] = "test.snap";
constexpr char kSnapData[] = "ABCD";
constexpr char kBadAlignment[] = "mod.memory_address.bad_alignment";

// ---- test.hooks ----
void finishing_entry(CPUState* cpu, uint32_t) {
    // An entry hook returns nothing, so calling psx_mod_finish_function is how it ends the
    // function. The marker in v0 tells in the output which hook wrote last: 1111 here, 4444 for
    // the filter on the same address.
    cpu->gpr[PSX_REG_V0] = 0x1111;
    psx_mod_finish_function(cpu);
}
int declining_filter(CPUState* cpu, uint32_t) {
    // Writes its marker and then returns 0, so the output shows that the filter ran even though it
    // did not take over the function.
    cpu->gpr[PSX_REG_V0] = 0x2222;
    return 0;
}
void guest_function(CPUState* cpu, uint32_t) {
    cpu->gpr[PSX_REG_V0] = 0x3333;
}
void add_to_v1(CPUState* cpu, uint32_t) {
    // Adds instead of storing, so the result counts the calls: v1 starts at 0, and 10 in the
    // hexadecimal output means one call.
    cpu->gpr[PSX_REG_V1] += 0x10;
}
uint32_t move_load(const CPUState*, uint32_t, uint32_t, uint32_t address) {
    // Keeps the word alignment of the address: 80100000 becomes 80100100.
    return address + 0x100;
}
// Samples are interleaved left and right, hence two for each frame. Together with double_samples
// it makes the order of the two plugins visible: 100 ends as 202 if this one runs first and as 201
// if it runs second.
void add_one(short* samples, unsigned frames) {
    for (unsigned i = 0; i < 2 * frames; ++i)
        samples[i] = static_cast<short>(samples[i] + 1);
}
int take_yes(const char*, const char* value) {
    // Accepts the exact text "yes" and refuses other values, so the live probe can show both
    // outcomes.
    return std::strcmp(value, "yes") == 0 ? 1 : 0;
}
int echo(const char* args, char* reply, int reply_size) {
    std::snprintf(reply, static_cast<size_t>(reply_size), "%s", args);
    return kEchoResult;
}
int replacement(CPUState* cpu, uint32_t) {
    cpu->gpr[PSX_REG_V0] = 0x5555;
    return 1;
}
// The command and the replacement are registered on activation and not at program start like the
// hooks below, so they are there only in a session that activates test.hooks.
void hooks_activate() {
    psx_mod_register_command("test.echo", echo);
    psx_mod_set_function_replacement(kReplaced, replacement);
}

// ---- test.hooks2 ----
int completing_filter(CPUState* cpu, uint32_t) {
    cpu->gpr[PSX_REG_V0] = 0x4444;
    return 1;
}
void idle_entry(CPUState*, uint32_t) {}
uint32_t misalign_load(const CPUState*, uint32_t, uint32_t, uint32_t address) {
    // Moves the address off the 4-byte boundary that lw needs: 80100000 becomes 80100002. The
    // counter printed at the end of modrt_hooks belongs to this case.
    return address + 2;
}
void double_samples(short* samples, unsigned frames) {
    for (unsigned i = 0; i < 2 * frames; ++i)
        samples[i] = static_cast<short>(samples[i] * 2);
}

// ---- test.snap ----
uint32_t snap_size() {
    // Leaves out the terminating zero, which makes 4 bytes.
    return sizeof kSnapData - 1;
}
int snap_write(uint8_t* destination, uint32_t size) {
    // size must not be larger than kSnapData; the number from snap_size fits.
    std::memcpy(destination, kSnapData, size);
    return 1;
}
int snap_validate(const uint8_t* data, uint32_t size) {
    // The size is compared first, so memcmp does not read past kSnapData when a block of another
    // length comes in.
    return size == snap_size() && std::memcmp(data, kSnapData, size) == 0 ? 1 : 0;
}
// The data is constant, so there is no state to restore.
void snap_read(const uint8_t*, uint32_t) {}
void nothing() {}

// Registration receives the address of this table, so it lives at namespace scope, ahead of
// kRegistered, whose initializer uses it.
const PSXModSnapshotProvider kSnapProvider{kSnapVersion,  snap_size, snap_write,
                                           snap_validate, snap_read, nullptr};

// The chain stops at the first registration that fails and leaves the rest undone; main then exits
// with 1. The hooks of test.hooks are registered before those of test.hooks2.
bool register_plugins() {
    const char* h = "test.hooks";
    const char* h2 = "test.hooks2";
    return psx_mod_register_function_entry_plugin(h, kFinishingEntry, finishing_entry) &&
           psx_mod_register_function_filter_plugin(h, kFilteredEntry, declining_filter) &&
           psx_mod_register_guest_function_plugin(h, kGuestFunction, guest_function) &&
           psx_mod_register_instruction_plugin(h, kInstructionPc, kAddiu, add_to_v1) &&
           psx_mod_register_memory_address_plugin(h, kLoadPc, kLoadWord, move_load) &&
           psx_mod_register_pcm_plugin(h, add_one) &&
           psx_mod_register_option_changed_plugin(h, take_yes) &&
           psx_mod_register_activation_plugin(h, hooks_activate) &&
           psx_mod_register_function_filter_plugin(h2, kFinishingEntry, completing_filter) &&
           psx_mod_register_function_entry_plugin(h2, kFilteredEntry, idle_entry) &&
           psx_mod_register_memory_address_plugin(h2, kLoadPc, kLoadWord, misalign_load) &&
           psx_mod_register_pcm_plugin(h2, double_samples) &&
           psx_mod_register_snapshot_provider(kSnapId, &kSnapProvider) &&
           psx_mod_register_activation_plugin(kSnapId, nothing);
}

const bool kRegistered = register_plugins();

// Probes start from a new CPU state so that a v0 or pc left by one call cannot pass for the result
// of the next.
CPUState fresh_cpu() {
    CPUState cpu{};
    cpu.gpr[PSX_REG_RA] = kCaller;
    return cpu;
}

// The cookie a layout of test.snap alone has: FNV-1a over its id, a zero byte and its version.
uint32_t snap_cookie() {
    uint32_t h = kFnvBasis;
    // sizeof counts the terminating zero, which supplies the zero byte between id and version: 9
    // letters and the zero give 10 steps.
    for (size_t i = 0; i < sizeof kSnapId; ++i)
        h = (h ^ static_cast<uint8_t>(kSnapId[i])) * kFnvPrime;
    // Feeds the version in as four bytes, lowest first, so version 1 goes in as 01 00 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        h = (h ^ ((kSnapVersion >> shift) & 0xFF)) * kFnvPrime;
    return h;
}

} // namespace

bool modrt_hook_plugins_registered() {
    return kRegistered;
}

int modrt_hooks() {
    std::printf("counters entry=%d guest=%d insn=%d pcm=%d\n", g_psx_mod_function_entry_hooks,
                g_psx_mod_guest_functions, g_psx_mod_instruction_hooks,
                g_spu.pcm_overlay != nullptr ? 1 : 0);
    // The instruction hooks were registered for these exact words, so guest memory has to hold
    // them before the hooks are called.
    psx_host_write_word(kInstructionPc, kAddiu);
    psx_host_write_word(kLoadPc, kLoadWord);
    // Besides the two hooked addresses this tries the uncached mirror of the first one and the
    // word after it, for which no hook is registered.
    for (uint32_t address : {kFinishingEntry, kFilteredEntry, 0xA0020000u, 0x80020004u}) {
        CPUState cpu = fresh_cpu();
        const int r = psx_mod_function_entry(&cpu, address);
        std::printf("entry %08x -> %d r2=%x pc=%x\n", address, r, cpu.gpr[PSX_REG_V0], cpu.pc);
    }
    // The registered address, the next word, and the same address with bit 30 changed as well.
    for (uint32_t address : {kGuestFunction, 0x8F000004u, 0xCF000000u}) {
        CPUState cpu = fresh_cpu();
        const int r = psx_mod_dispatch_guest_function(&cpu, address);
        std::printf("guest %08x -> %d r2=%x pc=%x\n", address, r, cpu.gpr[PSX_REG_V0], cpu.pc);
    }
    for (int pass = 0; pass < 2; ++pass) {
        CPUState cpu = fresh_cpu();
        psx_mod_instruction(&cpu, kInstructionPc, kAddiu);
        std::printf("insn %08x -> r3=%x\n", kInstructionPc, cpu.gpr[PSX_REG_V1]);
        // The second pass still hands over kAddiu while memory now holds kOtherAddiu, so the two
        // printed lines show what a changed instruction in memory does to the hook.
        psx_host_write_word(kInstructionPc, kOtherAddiu);
    }
    const CPUState cpu = fresh_cpu();
    std::printf("mem %08x %08x -> %x\n", kLoadPc, kLoadAddress,
                psx_mod_memory_address(&cpu, kLoadPc, kLoadWord, kLoadAddress));
    int16_t frame[2] = {100, -200};
    // The overlay pointer can be null, and then the line shows 100 and -200 unchanged.
    if (g_spu.pcm_overlay != nullptr) g_spu.pcm_overlay(frame, 1);
    std::printf("pcm 100 -200 -> %d %d\n", frame[0], frame[1]);
    // The same physical location through the cacheable low segment and the uncached one, then an
    // address two bytes past the registered one. The registered form 80040000 itself is not among
    // them.
    for (uint32_t address : {0x00040000u, 0xA0040000u, 0x80040002u}) {
        CPUState c = fresh_cpu();
        const int r = psx_mod_try_function_replacement(&c, address);
        std::printf("replace %08x -> %d r2=%x pc=%x\n", address, r, c.gpr[PSX_REG_V0], c.pc);
    }
    const char* names[kReplyBytes / 8];
    uint64_t counts[kReplyBytes / 8];
    const int n = psx_mod_counters_snapshot(names, counts, nullptr, kReplyBytes / 8, nullptr);
    uint64_t bad = 0;
    // Tests both limits because n is not assumed to fit the arrays. A counter that is not in the
    // list prints as 0. This has to follow the memory probe above, whose call may raise it.
    for (int i = 0; i < n && i < kReplyBytes / 8; ++i)
        if (std::strcmp(names[i], kBadAlignment) == 0) bad = counts[i];
    std::printf("counter %s=%llu\n", kBadAlignment, static_cast<unsigned long long>(bad));
    return 0;
}

// Sets the values one after another and reads the option back after each, so a refused value is
// followed by the one that stayed in force. Fewer than three names give exit code 2; three names
// without values do nothing and return 0.
int modrt_live(int argc, char** argv, int i) {
    if (i + 3 > argc) return 2;
    const char* package = argv[i];
    const char* feature = argv[i + 1];
    const char* option = argv[i + 2];
    for (int v = i + 3; v < argc; ++v) {
        const int r = psx_mod_set_option_live(package, feature, option, argv[v]);
        char now[kOptionBytes];
        psx_mod_option_value(package, feature, option, now, sizeof now);
        std::printf("live %s -> %d now=%s\n", argv[v], r, now);
    }
    return 0;
}

// Takes the arguments as one word of the command line, so text with spaces must be quoted. The
// command's own result is printed and does not become the exit code.
int modrt_cmd(int argc, char** argv, int i) {
    if (i >= argc) return 2;
    char reply[kReplyBytes];
    const int r =
        psx_mod_run_command(argv[i], i + 1 < argc ? argv[i + 1] : nullptr, reply, sizeof reply);
    std::printf("result=%d reply=%s\n", r, reply);
    return 0;
}

int modrt_snapshot() {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    const int ready = psx_mod_snapshot_ready();
    const uint32_t cookie = psx_mod_snapshot_layout_cookie();
    // On success the block belongs to this function, which frees it below. Readiness and cookie
    // are read beforehand so that they can be printed on failure too.
    if (!psx_mod_snapshot_capture(&block, &size)) {
        std::printf("ready=%d cookie=%08x capture failed\n", ready, cookie);
        return 1;
    }
    std::printf("ready=%d cookie=%08x size=%u block=", ready, cookie, size);
    for (uint32_t k = 0; k < size; ++k)
        std::printf("%02x", block[k]);
    std::printf("\n");
    // A capture may succeed without a block; validation is then skipped, and free accepts the null
    // pointer.
    if (block != nullptr) std::printf("validate=%d\n", psx_mod_snapshot_validate(block, size));
    std::free(block);
    // Tests the locally computed cookie, which fits a layout with test.snap as its single
    // provider, and then 0 as a second value.
    std::printf("matches %08x=%d 00000000=%d\n", snap_cookie(),
                psx_mod_snapshot_layout_cookie_matches(snap_cookie()),
                psx_mod_snapshot_layout_cookie_matches(0));
    return 0;
}
