/*
 * Turns an instruction word and its physical address into an InterpDecoded entry and keeps those
 * entries in pages filled on first use. interp_decode gathers the operand mask, the flags, the
 * kind and, from the kind, the form; page_fill runs it over a whole page of fetched words and
 * stores the result in g_pages. Site bits stay out of decoding and come from interp_site_lookup
 * when asked for. The epoch restart walks the same pages to clear their coverage stamps.
 */
#include "psx/core/psx_interp_decode.h"

#include "psx/core/psx_interp.h"

#include <initializer_list>

namespace interp_decode_detail {
// A null slot means the page has not been decoded yet. Target memos and next-entry hints point
// into these pages, so a filled page must neither move nor be freed.
InterpDecoded* g_pages[kMaxPages + kRomPages];
} // namespace interp_decode_detail

namespace {

constexpr uint32_t kWordsPerPage = 1u << (interp_decode_detail::kPageShift - 2);
constexpr uint32_t kKernelArea = 0x10000;
constexpr uint32_t kMtc0RdMask = 0xFFE0F000u; // COP0, the move-to form and rd
constexpr uint32_t kMtc0Status = 0x40806000u; // MTC0 rt, SR

// Operand roles per primary opcode and per SPECIAL function: bit 0 reads rs, bit 1 uses rt,
// bit 2 writes rd, bit 3 writes r31.
struct OperandRoles {
    uint8_t op_roles[64];
    uint8_t special_roles[64];
};

constexpr OperandRoles make_roles() {
    OperandRoles r{};
    r.op_roles[0x01] = 1;
    r.op_roles[0x03] = 8;
    for (int op :
         {0x04, 0x05, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x28, 0x29, 0x2A, 0x2B, 0x2E})
        r.op_roles[op] = 3;
    // Loads contribute just their base register; the destination rt is left out of the mask.
    for (int op : {0x06, 0x07, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26})
        r.op_roles[op] = 1;
    r.op_roles[0x0F] = 2;
    for (int f : {0x00, 0x02, 0x03})
        r.special_roles[f] = 6;
    for (int f : {0x04, 0x06, 0x07, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B})
        r.special_roles[f] = 7;
    r.special_roles[0x08] = 5;
    r.special_roles[0x09] = 5;
    r.special_roles[0x10] = 4;
    r.special_roles[0x12] = 4;
    r.special_roles[0x11] = 1;
    r.special_roles[0x13] = 1;
    for (int f : {0x18, 0x19, 0x1A, 0x1B})
        r.special_roles[f] = 3;
    return r;
}

constexpr OperandRoles kRoles = make_roles();

// The register mask of the operand roles of an instruction word.
uint32_t operand_mask(uint32_t word) {
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    uint32_t roles = op == 0 ? kRoles.special_roles[word & 63] : kRoles.op_roles[op];
    // BLTZAL and BGEZAL share opcode 1 with the plain branches and also write r31, which rt values
    // 16 and 17 tell apart.
    if (op == 1 && (rt == 16 || rt == 17)) roles |= 8;
    // Example: 0x00851021 (ADDU r2, r4, r5) has roles 7, giving bits 4, 5 and 2, so the mask is
    // 0x34.
    return ((roles & 1) << rs) | (((roles >> 1) & 1) << rt) | (((roles >> 2) & 1) << rd) |
           (((roles >> 3) & 1) << 31);
}

bool is_control_transfer(uint32_t word) {
    const uint32_t op = word >> 26;
    if (op >= 1 && op <= 7) return true;
    return op == 0 && ((word & 63) == 8 || (word & 63) == 9);
}

bool is_load_store(uint32_t op) {
    return (op >= 0x20 && op <= 0x2B && op != 0x27) || op == 0x2E || op == 0x32 || op == 0x3A;
}

// BIOS and kernel code keep the MIPS load delay slot; game code is run without it.
bool delayed_load_site(uint32_t physical, uint32_t word) {
    const uint32_t op = word >> 26;
    // A load into r0 has no result to hold back, so it never counts as delayed, even in kernel
    // code.
    if (op < 0x20 || op > 0x26 || ((word >> 16) & 31) == 0) return false;
    using interp_decode_detail::kRomBase, interp_decode_detail::kRomBytes;
    // The unsigned subtraction makes one compare test both ends of the ROM window: an address
    // below the base wraps to a huge value.
    return physical - kRomBase < kRomBytes || physical < kKernelArea;
}

bool backdrop_candidate(uint32_t word) {
    const uint32_t op = word >> 26;
    return op == 0x08 || op == 0x09 || (op == 0 && ((word & 63) == 0x21 || (word & 63) == 0x25));
}

InterpKind kind_of(uint32_t word) {
    const uint32_t op = word >> 26, funct = word & 63;
    const bool rs_zero = ((word >> 21) & 31) == 0, rt_zero = ((word >> 16) & 31) == 0;
    if (op == 0) {
        switch (funct) {
        case 0x00:
        case 0x02:
        case 0x03:
            return kInterpKindShift;
        case 0x04:
        case 0x06:
        case 0x07:
            return kInterpKindShiftVar;
        case 0x20:
        case 0x21:
        case 0x25:
        case 0x26:
        case 0x27:
            return kInterpKindAluReg;
        case 0x22:
        case 0x23:
            // The general kind keeps the word away from the short switch, so that the general step
            // can still check it as a site.
            return rs_zero ? kInterpKindGeneral : kInterpKindAluReg; // r0 - x is a cull site form
        default:
            return kInterpKindGeneral;
        }
    }
    switch (op) {
    case 0x0C:
    case 0x0E:
        return kInterpKindLogicImm;
    case 0x0D:
        return rs_zero && !rt_zero ? kInterpKindGeneral : kInterpKindLogicImm; // a bound site form
    case 0x04:
        return kInterpKindBeq;
    case 0x02:
        return kInterpKindJump;
    default:
        return kInterpKindGeneral;
    }
}

// Needs the result of kind_of for the same word: the kinds with a switch of their own are settled
// first, and the opcode switch sees general words alone. BNE and JR are of general kind yet still
// get the transfer form.
InterpForm form_of(uint32_t word, InterpKind kind, bool delayed_load) {
    if (kind == kInterpKindBeq || kind == kInterpKindJump) return InterpForm::kTransfer;
    if (kind != kInterpKindGeneral) return InterpForm::kArithmetic;
    switch (word >> 26) {
    case 0x00:
        return (word & 63) == 0x24   ? InterpForm::kAnd
               : (word & 63) == 0x08 ? InterpForm::kTransfer
                                     : InterpForm::kNone;
    case 0x03:
        return InterpForm::kCall;
    case 0x05:
        return InterpForm::kTransfer;
    case 0x08:
    case 0x09:
        return InterpForm::kAddImm;
    case 0x0F:
        return InterpForm::kLui;
    case 0x20:
    case 0x24:
        // The fast step has no part in holding a value back, so a delayed load gets kNone and goes
        // to the general step.
        return delayed_load ? InterpForm::kNone : InterpForm::kLoadByte;
    case 0x21:
    case 0x25:
        return delayed_load ? InterpForm::kNone : InterpForm::kLoadHalf;
    case 0x23:
        return delayed_load ? InterpForm::kNone : InterpForm::kLoadWord;
    default:
        return InterpForm::kNone;
    }
}

} // namespace

InterpDecoded interp_decode(uint32_t physical, uint32_t word) {
    const uint32_t op = word >> 26;
    uint8_t flags = 0;
    if (delayed_load_site(physical, word)) flags |= kInterpDelayedLoad;
    if (op < 0x20 || op > 0x26) flags |= kInterpCycleStep;
    if (backdrop_candidate(word)) flags |= kInterpBackdropSite;
    if (is_load_store(op)) flags |= kInterpLoadStore;
    if (is_control_transfer(word)) flags |= kInterpTransfer;
    // Tested against the RAM size at decoding time; mirrors, ROM and misaligned addresses get no
    // coverage flag.
    if (physical < g_memory_bus.g_psx_ram_size && (physical & 3) == 0) flags |= kInterpCovered;
    if ((word & kMtc0RdMask) == kMtc0Status) flags |= kInterpStatusWrite;
    const InterpKind kind = kind_of(word);
    const InterpForm form = form_of(word, kind, (flags & kInterpDelayedLoad) != 0);
    // The zero generation and epoch stamps mean that a word decoded again in place has its sites
    // looked up and its execution recorded afresh. Clearing bit 0 drops r0 from the mask.
    InterpDecoded d{word, operand_mask(word) & ~1u, 0, 0, 0, flags, kind, form, {}, {}};
    uint32_t n = 0;
    // Each pass takes the lowest set bit and clears it, so registers come out in ascending order:
    // mask 0x34 gives 2, 4, 5.
    for (uint32_t mask = d.operand_mask; mask != 0; mask &= mask - 1)
        d.operands[n++] = static_cast<uint8_t>(__builtin_ctz(mask));
    // With r29 as the sole operand this yields 29, 29, 29. An empty mask, as for a NOP, leaves the
    // zeros, which must not be read as registers.
    for (uint32_t i = n; n != 0 && i < kInterpMaxOperands; ++i)
        d.operands[i] = d.operands[0];
    return d;
}

uint16_t interp_site_lookup(uint32_t physical) {
    struct Table {
        const WsSiteTable& table;
        uint16_t bit;
    };
    // The entries refer to the live tables instead of copying them, so this list can be static
    // while the tables change.
    static const Table kTables[] = {
        {g_ws_sites.process.ws_screen_x_sites, kInterpSiteScreenX},
        {g_ws_sites.process.ws_bias_sites, kInterpSiteBias},
        {g_ws_sites.process.ws_slti_sites, kInterpSiteSlti},
        {g_ws_sites.process.ws_range_sites, kInterpSiteRange},
        {g_ws_sites.process.ws_bias_lower_sites, kInterpSiteBiasLower},
        {g_ws_sites.process.ws_slti_lower_sites, kInterpSiteSltiLower},
        {g_ws_sites.process.ws_vxrange_sites, kInterpSiteVxrange},
        {g_ws_sites.process.ws_depth_sites, kInterpSiteDepth},
        {g_ws_sites.process.ws_plane_nx_sites, kInterpSitePlaneNx},
        {g_ws_sites.process.ws_xclip_load_sites, kInterpSiteXclipLoad},
        {g_ws_sites.process.ws_bltz_sites, kInterpSiteBltz},
        {g_ws_sites.process.ws_bgez_sites, kInterpSiteBgez},
        {g_ws_sites.process.ws_branch_keep_sites, kInterpSiteBranchKeep},
        {g_ws_sites.process.ws_clip_edge_x_load_sites, kInterpSiteClipEdge},
    };
    uint16_t bits = 0;
    // An address listed in several tables collects all their bits: bias and depth together give
    // 0x82.
    for (const Table& t : kTables)
        if (ws_site_table_contains(t.table, physical)) bits |= t.bit;
    return bits;
}

namespace {

// Allocates and decodes the page holding physical into slot on first use.
InterpDecoded* page_fill(InterpDecoded*& slot, uint32_t physical) {
    using namespace interp_decode_detail;
    // slot is a reference into g_pages, so the allocation below fills the cache itself, and later
    // calls return the same page.
    if (slot == nullptr) {
        const uint32_t base = physical & ~((1u << kPageShift) - 1);
        slot = new InterpDecoded[kWordsPerPage];
        for (uint32_t i = 0; i < kWordsPerPage; ++i) {
            // The words are a snapshot; interp_decoded compares each entry with the word just
            // fetched and decodes it again if they differ.
            slot[i] = interp_decode(base + 4 * i, fetch_word(base + 4 * i));
            // Set here because interp_decode cannot know where its result is stored;
            // interp_decoded_next relies on it before stepping to d + 1.
            slot[i].flags |= kInterpInPage;
        }
    }
    return slot;
}

} // namespace

InterpDecoded* interp_decoded_page_fill(uint32_t physical) {
    using namespace interp_decode_detail;
    // physical indexes the array directly, so it must lie below 8 MiB. The result is the start of
    // the page, not the entry of physical.
    return page_fill(g_pages[physical >> kPageShift], physical);
}

InterpDecoded* interp_decoded_rom_page(uint32_t physical) {
    using namespace interp_decode_detail;
    // ROM slots follow the RAM slots: 0x1FC01000 is ROM page 1 and lands in slot 2048 + 1.
    return page_fill(g_pages[kMaxPages + ((physical - kRomBase) >> kPageShift)], physical);
}

void dirty_ram_exec_epoch_restart() {
    using namespace interp_decode_detail;
    // Old stamps would match once the count reached their value again: a word stamped 5 before the
    // wrap would look already recorded in the new epoch 5.
    for (InterpDecoded* page : g_pages)
        if (page != nullptr)
            for (uint32_t i = 0; i < kWordsPerPage; ++i)
                page[i].covered_epoch = 0;
    // Epoch 0 is skipped because it is the stamp of a word never recorded.
    g_interp.g_dirty_ram_exec_epoch = 1;
    ++g_interp.exec_epoch_restarts;
}
