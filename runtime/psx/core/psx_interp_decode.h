// Decoded instruction words for the interpreter: the facts of a word that depend only on the word
// and its address (operand registers, load-delay site, instruction kind), worked out once per RAM
// word and kept per 4 KiB page of RAM or of the BIOS ROM window. Each entry holds the word it was
// decoded from and is decoded again whenever the word found there differs, so stores, DMA, state
// loads and patches of code never leave a stale entry. Other addresses (RAM mirrors, misaligned)
// are decoded on every use.
#pragma once

#include "psx/core/psx_interp.h"
#include "psx/core/psx_memory.h"
#include "psx/geometry/ws_sites.h"

#include <cstdint>

enum InterpDecodedFlag : uint8_t {
    kInterpDelayedLoad = 1u << 0,  // a load whose result the load-delay slot holds back
    kInterpCycleStep = 1u << 1,    // not a plain load: takes the per-instruction cycle step
    kInterpBackdropSite = 1u << 2, // ADDI, ADDIU, ADDU or OR: a possible back-drop offset site
    kInterpLoadStore = 1u << 3,    // addresses memory through rs + immediate
    kInterpTransfer = 1u << 4,     // a jump or branch
    kInterpCovered = 1u << 5,      // a RAM word: its execution is recorded in the coverage maps
    kInterpStatusWrite = 1u << 6,  // MTC0 to the status register
    kInterpInPage = 1u << 7,       // the entry lives in a page (the next word's entry follows it)
};

// The widescreen address tables a word's address is listed in (one bit per table).
enum InterpSite : uint16_t {
    kInterpSiteScreenX = 1u << 0,
    kInterpSiteBias = 1u << 1,
    kInterpSiteSlti = 1u << 2,
    kInterpSiteRange = 1u << 3,
    kInterpSiteBiasLower = 1u << 4,
    kInterpSiteSltiLower = 1u << 5,
    kInterpSiteVxrange = 1u << 6,
    kInterpSiteDepth = 1u << 7,
    kInterpSitePlaneNx = 1u << 8,
    kInterpSiteXclipLoad = 1u << 9,
    kInterpSiteBltz = 1u << 10,
    kInterpSiteBgez = 1u << 11,
    kInterpSiteBranchKeep = 1u << 12,
    kInterpSiteClipEdge = 1u << 13,
};

// The instructions the step runs through a short switch of their own: shifts, register and
// logical-immediate arithmetic and the plain branch and jump, none of which has a widescreen,
// mod or memory role. Every other word is kInterpKindGeneral.
enum InterpKind : uint8_t {
    kInterpKindGeneral = 0,
    kInterpKindShift,    // SLL, SRL, SRA
    kInterpKindShiftVar, // SLLV, SRLV, SRAV
    kInterpKindAluReg,   // ADD, ADDU, OR, XOR, NOR; SUB and SUBU with rs other than r0
    kInterpKindLogicImm, // ANDI, XORI; ORI with rs other than r0 or with rt = r0
    kInterpKindBeq,      // BEQ
    kInterpKindJump,     // J
};

// How the fast step may run a word: not at all (the general step runs it), as an arithmetic kind
// of its own, as a transfer (BEQ, J, BNE, JR; its step looks at its own sites), as a JAL (whose
// call rules are the general step's), or as one of the general words it runs while no widescreen
// site claims them: ADDI and ADDIU, LUI, AND, and the loads LB and LBU, LH and LHU, LW whose value
// is not held back.
enum class InterpForm : uint8_t {
    kNone,
    kArithmetic,
    kTransfer,
    kCall,
    kAddImm,
    kLui,
    kAnd,
    kLoadByte,
    kLoadHalf,
    kLoadWord,
};

// The most operand registers an instruction has (rs, rt and rd; or rs and r31).
inline constexpr uint32_t kInterpMaxOperands = 3;

struct InterpDecoded {
    uint32_t word;
    uint32_t operand_mask;  // the registers the load-delay model ends the overlap of (r0 never)
    uint32_t site_gen;      // the table generation sites was looked up in (0: not yet)
    uint32_t covered_epoch; // the coverage epoch its execution was last recorded in (0: never)
    uint16_t sites;         // InterpSite bits
    uint8_t flags;
    uint8_t kind; // InterpKind
    InterpForm form;
    // The registers of operand_mask, the first repeated where there are fewer (read only when the
    // mask is not empty): the step ends their overlap with three stores and no loop.
    uint8_t operands[kInterpMaxOperands];
    InterpTargetMemo target; // where a taken transfer from here last went
};

// The InterpSite bits of the address (looked up in every table).
uint16_t interp_site_lookup(uint32_t physical);

// The InterpSite bits of a decoded word at physical, looked up again only when a table changed.
inline uint16_t interp_sites(InterpDecoded& d, uint32_t physical) {
    if (d.site_gen != g_ws_sites.process.g_ws_site_tables_gen) {
        d.sites = interp_site_lookup(physical);
        d.site_gen = g_ws_sites.process.g_ws_site_tables_gen;
    }
    return d.sites;
}

// The decoded facts of word at the physical address (pc with the segment bits removed); its sites
// are not looked up yet.
InterpDecoded interp_decode(uint32_t physical, uint32_t word);

// The page of decoded RAM words that holds physical, allocated and decoded from RAM on first use.
InterpDecoded* interp_decoded_page_fill(uint32_t physical);
// The same for a page of the BIOS ROM window (its words as the interpreter fetches them).
InterpDecoded* interp_decoded_rom_page(uint32_t physical);

namespace interp_decode_detail {
constexpr uint32_t kPageShift = 12;
constexpr uint32_t kMaxPages = 0x800000u >> kPageShift; // 8 MiB of RAM at most
constexpr uint32_t kRomBase = 0x1FC00000;               // the BIOS ROM window, physical
constexpr uint32_t kRomBytes = 0x80000;
constexpr uint32_t kRomPages = kRomBytes >> kPageShift;
// The RAM pages by physical page number, then the ROM window's pages.
extern InterpDecoded* g_pages[kMaxPages + kRomPages];
} // namespace interp_decode_detail

// The decoded facts of word at pc: from the page cache for a RAM or ROM word (re-decoded in place
// when the word changed), else into scratch.
inline InterpDecoded* interp_decoded(uint32_t pc, uint32_t word, InterpDecoded* scratch) {
    using namespace interp_decode_detail;
    const uint32_t p = pc & 0x1FFFFFFFu;
    InterpDecoded* page;
    if (p < g_memory_bus.g_psx_ram_size && (pc & 3) == 0) {
        page = g_pages[p >> kPageShift];
        if (page == nullptr) page = interp_decoded_page_fill(p);
    } else if (p - kRomBase < kRomBytes && (pc & 3) == 0) {
        page = interp_decoded_rom_page(p);
    } else {
        *scratch = interp_decode(p, word);
        return scratch;
    }
    InterpDecoded& e = page[(p >> 2) & ((1u << (kPageShift - 2)) - 1)];
    if (e.word != word) {
        e = interp_decode(p, word);
        e.flags |= kInterpInPage;
    }
    return &e;
}

// The entry of the word after d (at pc) when it lies in the same page, else nullptr: what the next
// sequential step or a delay slot tries first.
inline InterpDecoded* interp_decoded_next(InterpDecoded* d, uint32_t pc) {
    using namespace interp_decode_detail;
    const bool same_page = ((pc + 4) & ((1u << kPageShift) - 1)) != 0;
    return (d->flags & kInterpInPage) && same_page ? d + 1 : nullptr;
}

// interp_decoded, trying first the entry hint (an entry of the same address, or nullptr).
inline InterpDecoded* interp_decoded_hinted(InterpDecoded* hint, uint32_t pc, uint32_t word,
                                            InterpDecoded* scratch) {
    if (hint != nullptr && hint->word == word) return hint;
    return interp_decoded(pc, word, scratch);
}
