/*
 * Builds one JSON object about the emulated machine and the host process in memory reserved at
 * program start, and publishes it to the report file. compose runs the section writers in a fixed
 * order over one ReportText; each leaves the text ready for the next key, except tails, whose last
 * array compose itself closes. All sections share the static record's buffers, so dump and prepare
 * claim the single writer slot before composing and give it back afterwards. The exit origin and
 * the path are set beforehand by ordinary code and only read here. Sections that can fail are
 * rolled back to a remembered length, which keeps the object well formed.
 */
#include "psx/trace/debug_crash.h"
#include "psx/trace/debug_ram_peeks.h"
#include "psx/trace/debug_report_text.h"
#include "psx/trace/debug_unknown_dispatch.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_code_map.h"
#include "platform/platform_stack.h"
#include "psx/core/psx_call_probe.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_sites.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx/ports/psx_netplay.h"
#include "psx/trace/debug_ce_profile.h"
#include "psx/trace/host_rings.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "util/util_heap_table.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

// The handlers set this after their dump and only while it is null, so the first reason stays. The
// exit handler writes its report only while this is null; otherwise an ordinary exit after a fatal
// event would replace the fatal report.
const char* g_psx_fatal_reason = nullptr;

namespace {

constexpr size_t kReportBytes = 8388608;
constexpr size_t kReasonMax = 384;
constexpr size_t kAutocompileReasonMax = 640;
constexpr size_t kModuleTextMax = 520;
constexpr size_t kRe954Bytes = 8192;
constexpr size_t kStackProfileBytes = 24576;
constexpr size_t kXprobeBytes = 1048576;
constexpr size_t kCeProfileBytes = 49152;
// Counted in 8-byte words, so the scan covers at most 4096 bytes above the stack pointer.
constexpr int kStackScanWords = 512;
constexpr int kStackScanEntries = 24;
constexpr int kHistogramMax = 24;
constexpr int kRunsMax = 256;
// Bounds the work of the native walk on a very deep stack; at this count the walk stops and
// reports what it has.
constexpr int kReturnAddressesMax = 300000;
constexpr uint64_t kDispatchTailMax = 256;
constexpr uint64_t kUnknownTailMax = 50;
constexpr int kSegmentMissRows = 50;
// Also the number of retries, since take_writer sleeps one millisecond between two tries.
constexpr int kWriterWaitMs = 1000;

// Includes the terminating zero.
constexpr size_t kReportPathBytes = 512;

// 0 when free, 1 while a report is being made. An atomic claimed by compare-and-exchange serves
// here because a signal handler must not block on a mutex that the interrupted code may hold.
std::atomic<int> s_writer{0};

// Everything the report is made in, of static storage or taken as the program starts: it is
// written in signal context, where nothing may be allocated and the stack is the small alternate
// one.
struct CrashReportRecord {
    // Only the pointer is kept, so the text it points to must outlive every later report.
    const char* s_exit_origin;
    // Reserved once at start-up and never reseated; the buffer is reused from its beginning by
    // each report.
    char* const s_report;
    // "folder/psx_last_run_report.json", prepared outside signal context.
    char s_report_path[kReportPathBytes];
    char s_re954[kRe954Bytes]{};
    char s_stack_profile[kStackProfileBytes]{};
    char* const s_xprobe;
    char s_ce_profile[kCeProfileBytes]{};
    // The tails' copies of the dispatch ring and of the segment-miss summary.
    uint32_t addrs[kDispatchTailMax]{};
    // These four arrays are parallel: index i in each describes the same row of the segment-miss
    // summary.
    uint32_t pcs[kSegmentMissRows]{};
    uint32_t homes[kSegmentMissRows]{};
    uint32_t kinds[kSegmentMissRows]{};
    uint64_t counts[kSegmentMissRows]{};
};

// The path starts as the bare file name, so a report written before any folder is set lands in the
// working folder.
CrashReportRecord g_crash_report{
    .s_exit_origin = "unknown",
    .s_report = heap_table_startup<char>(kReportBytes, "crash report text"),
    .s_report_path = "psx_last_run_report.json",
    .s_xprobe = heap_table_startup<char>(kXprobeBytes, "crash report probe text"),
};

// The build identification: no version text is carried, then the compile date and time.
constexpr const char* kBuild = "unknown (" __DATE__ " " __TIME__ ")";

// Writes the current UTC time in the form 2001-02-03T04:05:06Z by integer arithmetic alone,
// because the C library's calendar and formatting functions are not usable in signal context. The
// output stays an empty string when the clock fails or the buffer has fewer than 21 bytes, which
// is 20 characters and the zero.
void utc_timestamp(char* out, size_t size) {
    out[0] = '\0';
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || size < 21) return;
    int64_t secs = now.tv_sec;
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    days += 719468;
    // 719468 moved the origin to 1 March of year 0, so that a leap day is the last day of its
    // year. An era is 400 years or 146097 days; the adjustment for negative values makes the
    // division round down instead of toward zero.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Removes the leap days before dividing by 365. For 1970-01-01 the shifted day is 719468,
    // giving era 4, day of era 135080, year of era 369 and day of year 306.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and 153 days span each group of five. Day of year 306 gives
    // month index 10 and day 1, which the next lines turn into January.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they need one more: 369 +
    // 1600 + 1 is 1970.
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    const int64_t fields[] = {year, month, day, rem / 3600, rem % 3600 / 60, rem % 60};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    const char seps[] = {'-', '-', 'T', ':', ':', 'Z'};
    size_t n = 0;
    for (int f = 0; f < 6; ++f) {
        int64_t v = fields[f];
        // Digits are produced from the lowest up, so each field is filled from its right end; this
        // also gives the leading zeros.
        for (int d = widths[f] - 1; d >= 0; --d) {
            out[n + static_cast<size_t>(d)] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        n += static_cast<size_t>(widths[f]);
        out[n++] = seps[f];
    }
    out[n] = '\0';
}

void header(ReportText& r, const char* reason) {
    char stamp[32];
    utc_timestamp(stamp, sizeof stamp);
    // Null means that nothing is degraded: the flag becomes 0 and the reason an empty string.
    const char* ac = g_overlay_loader_table.autocompile_degraded_reason();
    r.str("{\n  \"reason\": \"");
    r.escaped(reason && reason[0] ? reason : "(unknown)", kReasonMax);
    r.str("\",\n  \"exit_origin\": \"").escaped(g_crash_report.s_exit_origin, kReasonMax);
    r.str("\",\n  \"autocompile_degraded\": ").u64(ac ? 1 : 0);
    r.str(",\n  \"autocompile_degraded_reason\": \"");
    r.escaped(ac ? ac : "", kAutocompileReasonMax, true);
    r.str("\",\n  \"build\": \"").str(kBuild).str("\",\n  \"timestamp\": \"").str(stamp);
    r.str("\",\n  \"frame\": ").u64(s_frame_count);
    r.str(",\n  \"dispatch_depth\": ").i64(g_dispatch.g_psx_dispatch_depth);
    r.str(",\n  \"last_func_addr\": \"").hex_fixed(g_dispatch.g_debug_current_func_addr, 8);
    r.str("\",\n  \"last_store_pc\": \"").hex_fixed(g_debug_last_store_pc, 8);
    r.str("\",\n  \"interp_unsupported\": {\"midblock_count\": ")
        .u64(g_dirty_ram.process.g_dirty_ram_unsupported_midblock);
    r.str(", \"pc\": \"").hex_fixed(g_dirty_ram.process.g_dirty_ram_last_unsupported_pc, 8);
    r.str("\", \"insn\": \"").hex_fixed(g_dirty_ram.process.g_dirty_ram_last_unsupported_insn, 8);
    r.str("\", \"reason\": \"");
    const char* why = g_dirty_ram.process.g_dirty_ram_last_unsupported_reason;
    r.str(why && why[0] ? why : "(none)");
    r.str("\", \"block_entry\": \"")
        .hex_fixed(g_dirty_ram.process.g_dirty_ram_last_unsupported_entry, 8);
    r.str("\", \"entry_ra\": \"")
        .hex_fixed(g_dirty_ram.process.g_dirty_ram_last_unsupported_entry_ra, 8);
    r.str("\", \"entry_sp\": \"")
        .hex_fixed(g_dirty_ram.process.g_dirty_ram_last_unsupported_entry_sp, 8);
    r.str("\", \"insns_into_block\": ")
        .u64(static_cast<uint32_t>(g_dirty_ram.process.g_dirty_ram_last_unsupported_insns));
    r.str("},\n");
}

// Gives the address relative to its module, which stays comparable between runs when the module is
// loaded elsewhere. For an address in no known segment the module is "?", the base 0 and the
// offset the full address.
void module_fields(ReportText& r, uintptr_t address) {
    const PlatformCodeSegment* seg = platform_code_map_find(address);
    r.str("    \"module\": \"").escaped(seg ? seg->path : "?", kModuleTextMax);
    r.str("\",\n    \"module_base\": \"").hex(seg ? seg->module_base : 0);
    r.str("\",\n    \"module_offset\": \"").hex(address - (seg ? seg->module_base : 0));
    r.str("\",\n");
}

const char* file_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// One word of a stack walk. The walks read words that other frames own, the sanitizer's red
// zones between their locals included; they stay inside the thread's stack, so the read is safe,
// but it must not be checked as if it were an access to one of those locals.
[[gnu::no_sanitize("address"), gnu::noinline]] uintptr_t stack_word(uintptr_t at) {
    return *reinterpret_cast<const uintptr_t*>(at);
}

// Candidate code addresses among the stack words above rsp, inside known executable segments.
void stack_scan(ReportText& r, const PlatformFaultInfo& f) {
    r.str("    \"stack_scan\": [");
    int written = 0;
    for (int i = 0; i < kStackScanWords && written < kStackScanEntries; ++i) {
        // Rounds the stack pointer down to an 8-byte boundary, so a pointer ending in 0x1C starts
        // the scan at 0x18.
        const uintptr_t at = (f.rsp & ~uintptr_t{7}) + static_cast<uintptr_t>(i) * 8;
        // A zero upper bound means the stack range is unknown; no word is read then and the list
        // stays empty. The whole word must lie inside the range, since reading past the stack
        // could fault again inside the handler.
        if (f.stack_hi == 0 || at < f.stack_lo || at + 8 > f.stack_hi) break;
        const uintptr_t v = stack_word(at);
        // Small integers are common on a stack and are dropped before the costlier segment lookup.
        if (v <= 0xFFFF) continue;
        // Any value inside a code segment is accepted, with no check for a preceding call, so
        // function pointers and leftover return addresses appear too.
        const PlatformCodeSegment* seg = platform_code_map_find(v);
        if (seg == nullptr) continue;
        r.str(written ? ",\n      {\"module\": \"" : "\n      {\"module\": \"");
        r.escaped(file_name(seg->path), kModuleTextMax).str("\", \"offset\": \"");
        r.hex(v - seg->module_base).str("\"}");
        ++written;
    }
    // Closes the array and also the "seh" object that fault_section opened, so this must be the
    // last part of that section.
    r.str("\n    ]\n  },\n");
}

void fault_section(ReportText& r, const PlatformFaultInfo& f) {
    // Here "code" is the host signal number, so a SIGSEGV on Linux appears as 11 in hexadecimal.
    r.str("  \"seh\": {\n    \"code\": \"").hex_fixed(static_cast<uint32_t>(f.signal), 8);
    r.str("\",\n    \"address\": \"").hex(f.pc).str("\",\n    \"access\": \"").str(f.access);
    r.str("\",\n    \"fault_addr\": \"").hex(f.fault_addr);
    r.str("\",\n    \"rip\": \"").hex(f.pc).str("\",\n    \"rsp\": \"").hex(f.rsp);
    // The stack grows down, so its base is the high end of the range and its limit the low end.
    r.str("\",\n    \"stack_base\": \"").hex(f.stack_hi);
    r.str("\",\n    \"stack_limit\": \"").hex(f.stack_lo);
    r.str("\",\n    \"thread_id\": ").i64(f.thread_id);
    r.str(",\n    \"registers\": {\"rax\": \"").hex(f.rax).str("\", \"rcx\": \"").hex(f.rcx);
    r.str("\", \"rdx\": \"").hex(f.rdx).str("\", \"r8\": \"").hex(f.r8);
    r.str("\", \"r9\": \"").hex(f.r9).str("\"},\n");
    module_fields(r, f.pc);
    stack_scan(r, f);
}

void cpu_section(ReportText& r) {
    const CPUState* cpu = debug_cpu_ptr;
    // A report can be made before a CPU state exists; the key is still written, with a null value.
    if (cpu == nullptr) {
        r.str("  \"cpu\": null,\n");
        return;
    }
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    r.str("  \"cpu\": {\n    \"pc\": \"").hex_fixed(cpu->pc, 8);
    r.str("\", \"hi\": \"").hex_fixed(cpu->hi, 8).str("\", \"lo\": \"").hex_fixed(cpu->lo, 8);
    r.str("\", \"sr\": \"").hex_fixed(sr, 8);
    r.str("\", \"cause\": \"").hex_fixed(cpu->cop0[PSX_COP0_CAUSE], 8);
    r.str("\", \"epc\": \"").hex_fixed(cpu->cop0[PSX_COP0_EPC], 8);
    // Bit 0 of the status register is the current interrupt enable and bit 10 the mask bit of the
    // line used by the console's interrupt controller. A value of 0x401 gives 1 for both.
    r.str("\", \"iec\": ").u64(sr & 1).str(", \"im2\": ").u64((sr >> 10) & 1);
    r.str(",\n    \"gpr\": [");
    for (int i = 0; i < 32; ++i)
        r.str(i ? ",\"" : "\"").hex_fixed(cpu->gpr[i], 8).str("\"");
    r.str("]\n  },\n");
}

void ram_peeks(ReportText& r) {
    const CPUState* cpu = debug_cpu_ptr;
    r.str("  \"ram_peeks\": {");
    // Without a CPU state both registers are passed as zero.
    report_ram_peeks(r, cpu ? cpu->gpr[PSX_REG_RA] : 0, cpu ? cpu->gpr[PSX_REG_S0] : 0);
    // The scratchpad entry is begun with its full length before it is known whether the bytes can
    // be had. On failure the text returns to this mark and the entry is written again with length
    // 0.
    const size_t mark = r.length();
    r.str(",\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":").u64(kReportScratchpadBytes);
    r.str(",\"hex\":\"");
    if (!report_scratchpad_hex(r)) {
        r.truncate(mark);
        r.str(",\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":0,\"hex\":\"");
    }
    // Closes the hex string, the scratchpad entry and the whole section, whichever of the two
    // forms was written.
    r.str("\"}},\n");
}

void overlay_section(ReportText& r) {
    // Zeroed first, so a value the table does not fill in is reported as 0.
    OverlayLoaderReport o{};
    g_overlay_loader_table.report_values(&o);
    const int resim = psx_netplay_is_resimulating();
    r.str("  \"overlay_loader\": {\"inprogress\": \"")
        .hex_fixed(g_overlay_loader_table.get_inprogress(), 8);
    r.str("\", \"load_freeze\": ").i64(o.load_freeze).str(", \"resimulating\": ").i64(resim);
    // Derived from the two values before it: 1 only when loads are not frozen and no netplay
    // resimulation is running.
    r.str(", \"loads_allowed\": ").u64(!o.load_freeze && !resim ? 1 : 0);
    r.str(", \"active\": ").i64(o.active).str(", \"valid_count\": ").i64(o.valid_count);
    r.str(", \"registered\": ").i64(o.registered);
    r.str(", \"regions_checked\": ").i64(o.regions_checked);
    r.str(", \"last_crc\": \"").hex_fixed(o.last_crc, 8);
    r.str("\", \"last_file_found\": ").i64(o.last_file_found).str(", \"loads\": ").u64(o.loads);
    r.str(", \"invalidations\": ").u64(o.invalidations);
    r.str(", \"revalidations\": ").u64(o.revalidations);
    r.str(", \"stale_blocked\": ").u64(o.stale_blocked);
    r.str(", \"disp_native\": ").u64(o.disp_native).str(", \"disp_interp\": ").u64(o.disp_interp);
    r.str("},\n");
}

// The dispatcher keeps no recent-function ring and no recursion record in this program.
void recent_functions(ReportText& r) {
    r.str("  \"recursion_func\": \"0x00000000\",\n");
    r.str("  \"recent_fn\": {\"total\": 0, \"count\": 0, \"addrs\": [");
    r.str("]\n  },\n");
}

void inserted_sections(ReportText& r) {
    // This text goes in as it is, with no key or comma added here, so it has to bring its own key
    // and its trailing comma.
    if (dirty_ram_re954_json(g_crash_report.s_re954, sizeof g_crash_report.s_re954) > 0)
        r.str(g_crash_report.s_re954);
    // Building this table runs the three makers in order, each into its own buffer, before any of
    // their text is appended.
    const struct {
        const char* key;
        char* buffer;
        int length;
    } sections[] = {
        {"stack_profile", g_crash_report.s_stack_profile,
         stack_profile_json(g_crash_report.s_stack_profile, sizeof g_crash_report.s_stack_profile)},
        {"xprobe", g_crash_report.s_xprobe,
         dirty_ram_xprobe_json(g_crash_report.s_xprobe, kXprobeBytes)},
        {"ce_profile", g_crash_report.s_ce_profile,
         ce_profile_json(g_crash_report.s_ce_profile, sizeof g_crash_report.s_ce_profile)},
    };
    for (const auto& s : sections) {
        // A maker that returns no length loses its key as well, which leaves the surrounding
        // object valid.
        if (s.length <= 0) continue;
        const size_t mark = r.length();
        r.str("  \"").str(s.key).str("\": ").str(s.buffer);
        const size_t before_comma = r.length();
        r.str(",\n");
        // An unchanged length means the separator did not go in because the report is full. The
        // section is then cut out again, since a value without its comma would break the object
        // for the keys that follow.
        if (r.length() == before_comma) r.truncate(mark);
    }
}

// A return address follows a call instruction: E8 rel32; FF /2 with a register or memory
// operand; FF 15 rip-relative; FF /2 with a one-byte displacement.
bool after_call(const uint8_t* v) {
    // The argument is the supposed return address, so a five-byte direct call has its opcode five
    // bytes before it. The tests read up to six bytes back, and the caller has to make sure those
    // bytes are readable. They match byte patterns only, so other code or data can match by
    // chance.
    if (v[-5] == 0xE8) return true;
    if (v[-3] == 0xFF && ((v[-2] & 0xF8) == 0x10 || (v[-2] & 0xF8) == 0xD0)) return true;
    if (v[-5] == 0x15 && v[-6] == 0xFF) return true;
    return (v[-3] & 0xF8) == 0x50 && v[-4] == 0xFF;
}

// Finds return addresses by scanning raw stack words instead of unwinding, so it needs neither
// frame pointers nor unwind tables. Only the program's own code segment is considered. Results may
// include stale addresses left by calls that have already returned.
void native_stack(ReportText& r, const PlatformFaultInfo* f) {
    const PlatformCodeSegment* text = platform_code_map_program();
    const uintptr_t base = text ? text->module_base : 0;
    r.str("  \"native_stack\": {\n    \"module_base\": \"").hex(base);
    r.str("\",\n    \"text_lo_rva\": \"").hex(text ? text->lo - base : 0);
    r.str("\",\n    \"text_hi_rva\": \"").hex(text ? text->hi - base : 0);
    r.str("\",\n    \"frames\": [");
    uintptr_t here = 0;
    PlatformStackRange stack;
    // After a fault the walk starts at the faulting code's stack pointer, because the handler may
    // run on the alternate stack. Otherwise it starts at a local of this function and so covers
    // the present call chain.
    const uintptr_t start = f ? f->rsp : reinterpret_cast<uintptr_t>(&here);
    bool have_stack = false;
    if (f && f->stack_hi != 0) {
        stack.lo = f->stack_lo;
        stack.hi = f->stack_hi;
        have_stack = true;
    } else {
        // Looks up the range when there is no fault or when the fault information carries none. If
        // this fails too, the range is left unread and the section has no frames.
        have_stack = platform_stack_for_sp(start, &stack);
    }
    uint32_t hist_rva[kHistogramMax];
    uint32_t hist_n[kHistogramMax];
    int hist = 0, runs = 0, total = 0, run_n = 0;
    uint32_t run_rva = 0;
    // Writes the open run of equal consecutive addresses as one entry, which keeps deep recursion
    // short. Addresses A, A, A, B give two runs with counts 3 and 1, while A, B, A gives three
    // runs but histogram counts of 2 and 1. After 256 runs nothing more is written, though
    // counting goes on.
    auto flush_run = [&] {
        if (run_n == 0 || runs >= kRunsMax) return;
        r.str(runs ? ",{\"rva\":\"" : "{\"rva\":\"")
            .hex(run_rva)
            .str("\",\"n\":")
            .u64(run_n)
            .str("}");
        ++runs;
    };
    if (text && have_stack) {
        // Runs from low to high addresses, so the innermost calls come first. A start outside the
        // range ends the loop before anything is read.
        for (uintptr_t at = start & ~uintptr_t{7}; at >= stack.lo && at + 8 <= stack.hi; at += 8) {
            const uintptr_t v = stack_word(at);
            // The margin of 7 bytes keeps the bytes that after_call reads before the address
            // inside the segment.
            if (v < text->lo + 7 || v >= text->hi) continue;
            if (!after_call(reinterpret_cast<const uint8_t*>(v))) continue;
            const uint32_t rva = static_cast<uint32_t>(v - base);
            int h = 0;
            // A linear search over at most 24 entries. Once the table is full, new addresses are
            // left out of the histogram but still count in the total and the runs.
            while (h < hist && hist_rva[h] != rva)
                ++h;
            if (h < hist) {
                ++hist_n[h];
            } else if (hist < kHistogramMax) {
                hist_rva[hist] = rva;
                hist_n[hist++] = 1;
            }
            if (run_n > 0 && rva == run_rva) {
                ++run_n;
            } else {
                flush_run();
                run_rva = rva;
                run_n = 1;
            }
            if (++total >= kReturnAddressesMax) break;
        }
    }
    // The last run is still open when the loop ends and would be missing without this call.
    flush_run();
    r.str("],\n    \"total_frames\": ").u64(static_cast<uint64_t>(total));
    r.str(",\n    \"runs_emitted\": ")
        .u64(static_cast<uint64_t>(runs))
        .str(",\n    \"histogram\": [");
    // Entries stand in the order in which the addresses were first met, not by count.
    for (int h = 0; h < hist; ++h)
        r.str(h ? ",{\"rva\":\"" : "{\"rva\":\"")
            .hex(hist_rva[h])
            .str("\",\"n\":")
            .u64(hist_n[h])
            .str("}");
    r.str("]\n  },\n");
}

// Appends the most recent records of the dispatch and block logs and the segment-miss table. Each
// total is the full count, while the lists hold only what their limits allow.
void tails(ReportText& r) {
    const uint64_t dispatch_total = crash_trace_dispatch_seq_get();
    const uint64_t dispatch_count =
        dispatch_total < kDispatchTailMax ? dispatch_total : kDispatchTailMax;
    r.str("  \"dispatch_tail\": {\"total\": ").u64(dispatch_total);
    r.str(", \"count\": ").u64(dispatch_count).str(", \"addrs\": [");
    auto& addrs = g_crash_report.addrs;
    const uint32_t got =
        crash_trace_dispatch_ring_get(addrs, static_cast<uint32_t>(dispatch_count));
    // Bounded by what the ring delivered as well as by the count asked for, so no entry is printed
    // that this call did not fill.
    for (uint32_t i = 0; i < got && i < dispatch_count; ++i)
        r.str(i ? ",\"" : "\"").hex_fixed(addrs[i], 8).str("\"");
    r.str("]\n  },\n");

    const uint64_t unknown_total = crash_trace_unknown_seq_get();
    const uint64_t unknown_count =
        unknown_total < kUnknownTailMax ? unknown_total : kUnknownTailMax;
    r.str("  \"unknown_dispatch_tail\": {\"total\": ").u64(unknown_total);
    r.str(", \"count\": ").u64(unknown_count).str(", \"entries\": [");
    for (uint64_t i = 0; i < unknown_count; ++i) {
        UnknownDispatchEntry e{};
        // Takes the newest entries, oldest of them first. With a total of 120 the indices run from
        // 70 to 119; with a total of 3 they run from 0 to 2.
        crash_trace_unknown_get(&e, unknown_total - unknown_count + i);
        r.str(i ? ",{\"seq\":" : "{\"seq\":").u64(e.seq).str(",\"addr\":\"").hex_fixed(e.addr, 8);
        r.str("\",\"phys\":\"").hex_fixed(e.phys, 8).str("\",\"ra\":\"").hex_fixed(e.ra, 8);
        r.str("\",\"a0\":\"").hex_fixed(e.a0, 8).str("\",\"a1\":\"").hex_fixed(e.a1, 8);
        r.str("\",\"frame\":").u64(e.frame).str("}");
    }
    r.str("]\n  },\n");

    auto& pcs = g_crash_report.pcs;
    auto& homes = g_crash_report.homes;
    auto& kinds = g_crash_report.kinds;
    auto& counts = g_crash_report.counts;
    const int rows = psx_segment_miss_summary(pcs, homes, counts, kinds, kSegmentMissRows);
    r.str("  \"segment_misses\": {\"total\": ").u64(psx_segment_miss_total());
    r.str(", \"unique\": ").u64(psx_segment_miss_unique()).str(", \"top\": [");
    for (int i = 0; i < rows; ++i) {
        r.str(i ? ",{\"pc\":\"" : "{\"pc\":\"").hex_fixed(pcs[i], 8);
        r.str("\",\"home\":\"").hex_fixed(homes[i], 8).str("\",\"count\":").u64(counts[i]);
        r.str(",\"kind\":\"").str(psx_segment_miss_kind_name(kinds[i])).str("\"}");
    }
    r.str("]\n  },\n");

    // Only the latest block record is kept here, so the count is 0 or 1 whatever the total. The
    // array and its object are left open for compose to close.
    DirtyBlockLogRecord last{};
    const uint64_t blocks = dirty_block_log_latest(&last);
    r.str("  \"dirty_block_tail\": {\"total\": ").u64(blocks);
    r.str(", \"count\": ").u64(blocks ? 1 : 0).str(", \"entries\": [");
    if (blocks) {
        r.str("{\"seq\":").u64(last.seq).str(",\"target\":\"").hex_fixed(last.target, 8);
        r.str("\",\"ra\":\"").hex_fixed(last.ra, 8).str("\",\"a0\":\"").hex_fixed(last.a0, 8);
        r.str("\",\"a1\":\"").hex_fixed(last.a1, 8).str("\",\"frame\":").u64(last.frame).str("}");
    }
}

// One writer at a time; a second one (another thread, or a fault inside a writer that ordinary
// code runs) waits up to 1 s and then gives up.
bool take_writer() {
    for (int waited = 0; waited <= kWriterWaitMs; ++waited) {
        // Must be reset on every round: a failed exchange stores the current value, 1, in it, and
        // the next try would then match a busy slot and take it.
        int idle = 0;
        if (s_writer.compare_exchange_strong(idle, 1)) return true;
        const timespec ms{0, 1000000};
        // When the holder is code that this handler interrupted on the same thread, it cannot go
        // on and release the slot. The bounded wait then ends in a skipped report instead of a
        // deadlock.
        nanosleep(&ms, nullptr);
    }
    return false;
}

// Makes the whole report in the report buffer; `publish` writes it to the report file, twice.
void compose(const char* reason, const PlatformFaultInfo* fault, bool publish) {
    ReportText r(g_crash_report.s_report, kReportBytes);
    header(r, reason);
    if (fault) fault_section(r, *fault);
    cpu_section(r);
    ram_peeks(r);
    overlay_section(r);
    recent_functions(r);
    inserted_sections(r);
    // First version: complete with a null native stack, in case the walk below faults.
    const size_t mark = r.length();
    // Closes the object right here, so the first version also lacks all the tails.
    r.str("  \"native_stack\": null\n}\n");
    if (publish) report_write_file_atomic(g_crash_report.s_report_path, r.data(), r.length());
    // Drops the null stack and the closing brace, so the second version continues the same text
    // without composing the earlier sections again.
    r.truncate(mark);
    native_stack(r, fault);
    tails(r);
    // Closes the array and object that tails left open, then the report itself.
    r.str("]\n  }\n}\n");
    if (publish) report_write_file_atomic(g_crash_report.s_report_path, r.data(), r.length());
}

} // namespace

void psx_crash_trace_set_exit_origin(const char* origin) {
    if (origin) g_crash_report.s_exit_origin = origin;
}

const char* psx_crash_trace_exit_origin() {
    return g_crash_report.s_exit_origin;
}

void psx_crash_trace_dump(const char* reason, const PlatformFaultInfo* fault) {
    // Nothing is written when the slot cannot be had; the report of the present holder stands.
    if (!take_writer()) return;
    compose(reason, fault, true);
    s_writer.store(0);
}

void psx_crash_trace_prepare() {
    // Composing fills the same shared buffers as a real report, so the slot is needed even though
    // no file is written.
    if (!take_writer()) return;
    compose("prepare", nullptr, false);
    s_writer.store(0);
}

void psx_crash_trace_set_folder(const char* folder) {
    char path[kReportPathBytes];
    const bool in_folder = folder != nullptr && folder[0] != '\0';
    // The path is built in a local buffer first, so a failure leaves the previous one whole.
    // snprintf returns the length it needed, so 512 or more means the path was cut. The file name
    // has 24 characters, which with the slash and the zero leaves 486 for the folder.
    const int n = in_folder ? std::snprintf(path, sizeof path, "%s/%s", folder, CRASH_REPORT_FILE)
                            : std::snprintf(path, sizeof path, "%s", CRASH_REPORT_FILE);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
    // The extra byte copies the terminating zero.
    std::memcpy(g_crash_report.s_report_path, path, static_cast<size_t>(n) + 1);
}
