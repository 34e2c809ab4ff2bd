// The fixed-layout records that the launcher window and the host fill for each other: the game
// description, the settings the player edits and the verdicts of the host's callbacks.
// Host and launcher are built apart and agree only on these layouts: names, offsets and sizes.
#pragma once

#include <cstddef>
#include <cstdint>

// These sizes are part of the binary layout. Changing one moves the fields behind the array that
// uses it, and the asserts after that record then stop the build.
constexpr size_t kDiscSerialBytes = 16;
constexpr size_t kDiscRegionBytes = 8;
// The odd length makes the message that follows the title in RecompLauncherCDiscVerify start at
// 0x28 + 65 = 0x69, which is allowed because char data needs no alignment.
constexpr size_t kDiscTitleBytes = 65;
constexpr size_t kVerdictMessageBytes = 160;
// A PlayStation card has 16 blocks of 8 KB, and the first holds the directory, which leaves 15 for
// saves.
constexpr size_t kMemcardBlocks = 15;
// Sizes the per-player arrays of the settings. A change here resizes input_source, deadzone_pct,
// pad_mode, gamepad_name, gamepad_slot and both binding tables at once.
constexpr size_t kLauncherPlayers = 8;
constexpr size_t kLauncherButtons = 24;
constexpr size_t kLauncherShortcuts = 8;
constexpr size_t kLauncherPathBytes = 512;
constexpr size_t kLauncherNameBytes = 64;
constexpr size_t kGamepadNameBytes = 40;
// The full size of RecompLauncherCNetplayLaunch. The length of that record's last byte array is
// computed from it, so the array takes up whatever the fields before it leave.
constexpr size_t kNetplayLaunchBytes = 248;
// Each port has two paths in the settings, so four ports take 4 * 2 * 512 = 4096 bytes there.
constexpr size_t kLauncherPakPorts = 4;

// The values start at 1, so the verdict of a zeroed record matches none of them. The fixed int32_t
// base gives the enum the width of the plain int32_t field that carries it.
enum DiscVerdict : int32_t {
    kDiscVerdictAccepted = 1,
    kDiscVerdictRemark = 2,
    kDiscVerdictRejected = 3,
};

// Holds its text inline and has no pointers, so a copy of the record is complete and does not
// depend on the callback's memory.
struct RecompLauncherCDiscVerify {
    char serial[kDiscSerialBytes];
    char region[kDiscRegionBytes];
    int32_t identified;
    int32_t verdict;
    int32_t track_count;
    int32_t content_ok;
    char title[kDiscTitleBytes];
    char message[kVerdictMessageBytes];
    // The message ends at 0x69 + 160 = 0x109. These three bytes bring the next 32-bit field to
    // 0x10C, and naming them makes the gap part of the layout.
    uint8_t reserved0[3];
    uint32_t reserved1;
    int32_t regional_handoff;
};
// The last field starts at 0x110 and takes four bytes, which gives 0x114 = 276. That is a multiple
// of the record's four-byte alignment, so no tail padding is added.
static_assert(sizeof(RecompLauncherCDiscVerify) == 276);
static_assert(offsetof(RecompLauncherCDiscVerify, region) == 0x010);
static_assert(offsetof(RecompLauncherCDiscVerify, identified) == 0x018);
static_assert(offsetof(RecompLauncherCDiscVerify, verdict) == 0x01C);
static_assert(offsetof(RecompLauncherCDiscVerify, track_count) == 0x020);
static_assert(offsetof(RecompLauncherCDiscVerify, content_ok) == 0x024);
static_assert(offsetof(RecompLauncherCDiscVerify, title) == 0x028);
static_assert(offsetof(RecompLauncherCDiscVerify, message) == 0x069);
static_assert(offsetof(RecompLauncherCDiscVerify, reserved1) == 0x10C);
static_assert(offsetof(RecompLauncherCDiscVerify, regional_handoff) == 0x110);

// Inline text again, so no ownership passes with the record. The two flags after the message need
// no filler, because 8 + 160 = 168 is already a multiple of four.
struct RecompLauncherCBiosVerify {
    int32_t usable;
    int32_t recognised;
    char message[kVerdictMessageBytes];
    int32_t needs_prepare;
    int32_t not_needed;
};
static_assert(sizeof(RecompLauncherCBiosVerify) == 176);
static_assert(offsetof(RecompLauncherCBiosVerify, recognised) == 0x04);
static_assert(offsetof(RecompLauncherCBiosVerify, message) == 0x08);
static_assert(offsetof(RecompLauncherCBiosVerify, needs_prepare) == 0xA8);
static_assert(offsetof(RecompLauncherCBiosVerify, not_needed) == 0xAC);

#pragma pack(push, 1)
// Packed to one byte so that the size is 4 + 4 + 15 = 23; natural alignment would round it up to
// 24. In an array the second record would start at offset 23, leaving its 32-bit fields unaligned.
struct RecompLauncherCMemcard {
    int32_t formatted;
    int32_t used_blocks;
    // One byte per block, unlike RecompCardState::used_blocks, which packs the same kind of
    // information into bits. Code that moves between the two has to convert.
    uint8_t block_used[kMemcardBlocks];
};
#pragma pack(pop)
static_assert(sizeof(RecompLauncherCMemcard) == 23);
static_assert(offsetof(RecompLauncherCMemcard, used_blocks) == 0x04);
static_assert(offsetof(RecompLauncherCMemcard, block_used) == 0x08);

// Declared ahead because RecompLauncherCGameInfo holds pointers to both. A pointer needs just the
// name, so the settings can be defined further down.
struct RecompLauncherCNetplayCallbacks;
struct RecompLauncherCSettings;

// One known image of the game, accepted or not. Hash texts compare without regard to case; a dump
// matches when every hash it gives matches.
struct RecompLauncherCKnownDump {
    // The pointers are borrowed: the record frees nothing, and copying it copies the addresses.
    // The strings have to live as long as the launcher can read the table.
    const char* name;
    const char* sha256_hex;
    const char* sha1_hex;
    const char* crc32_hex;
    int32_t accepted;
    // Fills 0x24 to 0x27, because the pointer after it needs an offset that is a multiple of
    // eight.
    uint32_t reserved_24;
    const char* note;
};
// Four pointers, two 32-bit fields and one more pointer make 32 + 8 + 8 = 48. The sum holds for
// eight-byte pointers, so a 32-bit build stops here.
static_assert(sizeof(RecompLauncherCKnownDump) == 48);
static_assert(offsetof(RecompLauncherCKnownDump, accepted) == 0x20);
static_assert(offsetof(RecompLauncherCKnownDump, note) == 0x28);
static_assert(offsetof(RecompLauncherCKnownDump, sha256_hex) == 0x08);
static_assert(offsetof(RecompLauncherCKnownDump, sha1_hex) == 0x10);
static_assert(offsetof(RecompLauncherCKnownDump, crc32_hex) == 0x18);

// Names an image that matches no known dump in `out` (256 bytes); non-zero when it did.
using LauncherRomDescribeFn = int32_t (*)(void* user, const void* data, uint64_t size, char* out,
                                          uint64_t out_size);
// Both types are already complete at this point. C++ permits repeating the declaration, and the
// callback types below need no more than the names.
struct RecompLauncherCDiscVerify;
struct RecompLauncherCBiosVerify;
using LauncherDiscVerifyFn = int32_t (*)(const char* path, RecompLauncherCDiscVerify* out);
using LauncherBiosVerifyFn = int32_t (*)(const char* path, RecompLauncherCBiosVerify* out);
using LauncherMemcardFn = int32_t (*)(const char* path, RecompLauncherCMemcard* out);
// Other consoles: summarises the cartridge of an accessory port (save path null when none) into
// a cleared 152-byte record; non-zero when it did.
inline constexpr size_t kLauncherPakInfoBytes = 152;
using LauncherPakRomInspectFn = int32_t (*)(const char* rom_path, const char* save_path,
                                            void* info);
// The summary's layout: the cartridge's name, its save's owner and ID, and its kind (1 to 4).
struct LauncherPakInfo {
    // The text fields are inline arrays, so the record can be cleared as a block before the
    // callback fills it and holds no address to release afterwards.
    char name[64];
    char save_owner[40];
    char save_id[40];
    int32_t kind;
    // Brings the record from 148 to the 152 bytes that the callback's buffer has.
    int32_t reserved;
};
// Ties the struct to the byte count of the callback's contract. The callback receives an untyped
// pointer, so the compiler could not notice a mismatch at the call.
static_assert(sizeof(LauncherPakInfo) == kLauncherPakInfoBytes);
static_assert(offsetof(LauncherPakInfo, save_owner) == 64);
static_assert(offsetof(LauncherPakInfo, save_id) == 104);
static_assert(offsetof(LauncherPakInfo, kind) == 144);
// Converts a raw dump into a playable image on the launcher's worker, reporting its progress.
using LauncherDiscPrepareFn =
    int32_t (*)(const char* source, char* out, size_t out_size, char* error, size_t error_size,
                void (*progress)(void* user, float fraction, const char* text), void* user);
using LauncherBiosPrepareFn = int32_t (*)(const char* path, char* error, size_t error_size,
                                          void (*progress)(void* user, float fraction,
                                                           const char* text),
                                          void* user);

// One slot of a multi-disc set.
struct RecompLauncherCDisc {
    // The number is stored explicitly, so it does not have to equal the position in the array plus
    // one.
    int32_t number;
    // Occupies the four bytes that the compiler would otherwise insert before the label pointer,
    // so clearing or copying the fields covers them too.
    uint32_t reserved;
    const char* label;
    const char* default_path;
};
// 4 + 4 + 8 + 8 = 24 is also the stride of the `discs` array in the game description; a different
// size would misplace the entries from the second on.
static_assert(sizeof(RecompLauncherCDisc) == 24);
static_assert(offsetof(RecompLauncherCDisc, label) == 0x08);
static_assert(offsetof(RecompLauncherCDisc, default_path) == 0x10);

// Progress of a launcher job: a negative fraction leaves the shown fraction as it is.
using PrepProgressFn = void (*)(void* user, float fraction, const char* text);
// The code-generation callbacks of the game description.
using LauncherGenerateFn = int32_t (*)(const char* disc, char* out, size_t out_size, char* message,
                                       size_t message_size, PrepProgressFn progress, void* user);
using LauncherRebuildFn = int32_t (*)(const char* disc, char* out, size_t out_size, char* message,
                                      size_t message_size, PrepProgressFn progress, void* user);
using LauncherToolchainEnsureFn = int32_t (*)(int32_t mode, const char* zip, char* message,
                                              size_t message_size, PrepProgressFn progress,
                                              void* user);
using LauncherPersistSetupFn = void (*)(void* user, const char* disc, const char* bios);
using LauncherPersistSetupDiscsFn = void (*)(void* user, const char* const* discs, int32_t count,
                                             const char* bios);

// The game description. Fields of other consoles and of services this host does not attach
// (netplay, ROM patches) stay zero; they keep their place in the layout.
// The memory-card service that the host hands the launcher's card manager: a table of plain
// functions and the records that cross it. The manager edits card drafts only through it.
constexpr uint32_t kCardApiVersion = 1;
// The `command` function is given the buffer's capacity as an argument, so the callee does not
// have to assume this size.
constexpr size_t kCardErrorBytes = 1024;
// Three frames of 1024 bytes put 3072 bytes of icon data inside each RecompCardSaveInfo.
constexpr size_t kCardIconFrames = 3;
constexpr size_t kCardIconFrameBytes = 1024;

// The numbers travel as a plain int32_t in RecompCardRequest::op. Renumbering an entry on one side
// would make the other run a different operation, and no size or offset assert would notice. A
// zeroed request reads as kCardOpLoad.
enum RecompCardOp : int32_t {
    kCardOpLoad = 0,
    kCardOpDiscard = 1,
    kCardOpCopy = 2,
    kCardOpDelete = 3,
    kCardOpImport = 4,
    kCardOpExport = 5,
    kCardOpSave = 6,
    kCardOpSaveAs = 7,
    kCardOpPrimaryBackup = 8,
    kCardOpSecondaryBackup = 9,
};

// kCardOpLoad's value: a card file that does not exist yet is a new empty card, not an error.
constexpr uint64_t kCardLoadNewWhenMissing = 1;

// One record serves the whole set of operations, so which fields matter depends on `op`. Clear it
// before use, or values from an earlier request would go along with the new one.
struct RecompCardRequest {
    int32_t op;
    int32_t slot;
    int32_t target;
    int32_t confirmed;
    // With kCardOpLoad this carries kCardLoadNewWhenMissing; without that value a missing file
    // counts as an error.
    uint64_t value;
    // Has the same 64-bit type as RecompCardState::revision, so a number read from a state fits
    // here without narrowing.
    uint64_t revision;
    // A borrowed pointer: the text must stay alive at least until `command` returns.
    const char* path;
};
// Four 32-bit fields fill 16 bytes exactly, so the 64-bit values and the pointer follow without a
// gap: 16 + 8 + 8 + 8 = 40.
static_assert(sizeof(RecompCardRequest) == 40);
static_assert(offsetof(RecompCardRequest, slot) == 4);
static_assert(offsetof(RecompCardRequest, target) == 8);
static_assert(offsetof(RecompCardRequest, confirmed) == 12);
static_assert(offsetof(RecompCardRequest, value) == 16);
static_assert(offsetof(RecompCardRequest, revision) == 24);
static_assert(offsetof(RecompCardRequest, path) == 32);

// Mixes borrowed text with inline pixels. Copying it duplicates the icon bytes, while the five
// strings still belong to whoever filled the record.
struct RecompCardSaveInfo {
    const char* file_name;
    const char* title;
    const char* region;
    const char* game_id;
    const char* raw_title;
    uint64_t size;
    uint32_t block_count;
    // `frames` has room for kCardIconFrames entries, so a count above 3 would lead a reader past
    // the array.
    uint32_t frame_count;
    uint8_t frames[kCardIconFrames][kCardIconFrameBytes];
};
// 56 bytes before the icons plus 3 * 1024 make 3128. This is a multiple of eight, so entries of
// the `saves` array follow each other without padding.
static_assert(sizeof(RecompCardSaveInfo) == 3128);
static_assert(offsetof(RecompCardSaveInfo, title) == 8);
static_assert(offsetof(RecompCardSaveInfo, region) == 16);
static_assert(offsetof(RecompCardSaveInfo, game_id) == 24);
static_assert(offsetof(RecompCardSaveInfo, raw_title) == 32);
static_assert(offsetof(RecompCardSaveInfo, size) == 40);
static_assert(offsetof(RecompCardSaveInfo, block_count) == 48);
static_assert(offsetof(RecompCardSaveInfo, frame_count) == 52);
static_assert(offsetof(RecompCardSaveInfo, frames) == 56);

// A read-only view handed out as a const pointer by `card_state`. Its strings and `saves` are
// addresses as well, so copying the struct does not preserve what they point to.
struct RecompCardState {
    const char* path;
    const char* error;
    const char* note;
    int32_t present;
    int32_t valid;
    int32_t structure_ok;
    int32_t writable;
    int32_t dirty;
    int32_t free_blocks;
    // 0x0005 marks blocks 1 and 3. The 15 blocks need bits 0 to 14, which leaves bit 15 without a
    // block.
    uint16_t used_blocks; // bit n: block n + 1 in use
    // The mask ends at offset 50, and the 64-bit revision needs a multiple of eight, hence six
    // bytes up to 56. The number in the name is decimal here.
    uint8_t padding_50[6];
    uint64_t revision;
    // Gives the length of the array behind `saves`. The pointer carries no length itself, so the
    // two have to be replaced together.
    uint64_t save_count;
    const RecompCardSaveInfo* saves;
};
// 24 bytes of pointers, 24 of flags, 8 for the mask and its padding, and 24 for the last three
// fields make 80.
static_assert(sizeof(RecompCardState) == 80);
static_assert(offsetof(RecompCardState, error) == 8);
static_assert(offsetof(RecompCardState, note) == 16);
static_assert(offsetof(RecompCardState, present) == 24);
static_assert(offsetof(RecompCardState, valid) == 28);
static_assert(offsetof(RecompCardState, structure_ok) == 32);
static_assert(offsetof(RecompCardState, writable) == 36);
static_assert(offsetof(RecompCardState, dirty) == 40);
static_assert(offsetof(RecompCardState, free_blocks) == 44);
static_assert(offsetof(RecompCardState, used_blocks) == 48);
static_assert(offsetof(RecompCardState, padding_50) == 50);
static_assert(offsetof(RecompCardState, revision) == 56);
static_assert(offsetof(RecompCardState, save_count) == 64);
static_assert(offsetof(RecompCardState, saves) == 72);

// A plain table of function pointers, so host and launcher need no common C++ class or virtual
// table. The position of an entry is its identity: swapping `open` and `close` would make one side
// call the wrong function.
struct RecompLauncherCCardApi {
    // Kept at offset 0, where it can be read before the position of anything behind it is relied
    // on.
    uint32_t version;
    // Moves the first function pointer to offset 8, the alignment it needs.
    uint32_t reserved_04;
    // The returned address is the `service` argument of the other four functions. Its type is
    // hidden from the launcher, which can pass it back but not look inside.
    void* (*open)();
    void (*close)(void* service);
    // Returns an address rather than filling a caller's buffer, so the memory stays with the
    // service and the caller has nothing to free.
    const RecompCardState* (*card_state)(void* service, int32_t slot);
    // Takes its error buffer with an explicit capacity, and the request as const, so results are
    // reported through the return value and the text, not by changes to the request.
    int32_t (*command)(void* service, const RecompCardRequest* request, char* error,
                       size_t capacity);
    const char* (*backup_folder)(void* service, int32_t index);
};
// Eight bytes of header and five function pointers give 8 + 5 * 8 = 48. Adding a function changes
// this size.
static_assert(sizeof(RecompLauncherCCardApi) == 48);
static_assert(offsetof(RecompLauncherCCardApi, open) == 8);
static_assert(offsetof(RecompLauncherCCardApi, close) == 16);
static_assert(offsetof(RecompLauncherCCardApi, card_state) == 24);
static_assert(offsetof(RecompLauncherCCardApi, command) == 32);
static_assert(offsetof(RecompLauncherCCardApi, backup_folder) == 40);

// Start from a zeroed record: launcher_game_info_fixed_fill writes a few fields and leaves the
// rest as found. The strings, arrays and callbacks are bare addresses, so what they point to must
// outlive the launcher's use of the record. The suffix of a reserved field is its offset in
// hexadecimal.
struct RecompLauncherCGameInfo {
    const char* title;
    const char* region_label;
    uint32_t rom_crc32;
    // Needed because 0 is a possible CRC-32 value and so cannot stand for a missing checksum.
    int32_t has_rom_crc32;
    // An untyped address with a 64-bit count beside it; the element type is not visible here, so
    // both sides must agree on it separately.
    const void* rom_sha256;
    uint64_t rom_sha256_count;
    const void* rom_sha1;
    uint64_t rom_sha1_count;
    int32_t offer_widescreen;
    int32_t player_count;
    int32_t offer_msu1;
    // Three 32-bit fields from 0x38 end at 0x44, and the next pointer has to start at 0x48.
    uint32_t reserved_44;
    const char* msu1_note; // other consoles
    const char* msu1_patch_path;
    const char* sram_path;
    const char* console_name;
    const char* game_id;
    const char* config_ini_path;
    const char* keybinds_path;
    int32_t pad_mode_per_player;
    int32_t pad_mode_free;
    int32_t default_pad_mode;
    int32_t offer_transfer_pak;
    // Unsigned because it is a set of bits, unlike the neighbouring fields, which hold a single
    // number or switch.
    uint32_t aspect_mask;
    // The switches are int32_t and not bool, whose size the language leaves to the implementation.
    // Zero leaves an option off, so a cleared record offers nothing.
    int32_t offer_window_size;
    int32_t offer_renderer;
    int32_t offer_internal_resolution;
    int32_t offer_antialiasing;
    int32_t offer_texture_filter;
    int32_t offer_screen_kind;
    int32_t offer_frame_interpolation;
    int32_t offer_audio_quality;
    int32_t offer_skip_fmv;
    int32_t offer_turbo_loads;
    // This is not alignment filler, since a 32-bit field could start at 0xBC. Removing it would
    // move bios_selectable and offer_deadzone_steps down by four bytes, while media_word would
    // stay at 0xC8.
    uint32_t reserved_bc;
    int32_t bios_selectable;
    int32_t offer_deadzone_steps;
    const char* media_word;
    // Points to an array of string pointers whose length is language_count. The same pairing of an
    // array with a nearby count recurs for the other lists in this record.
    const char* const* languages;
    int32_t language_count;
    uint32_t reserved_dc;
    // The callback writes into a RecompLauncherCDiscVerify that its caller provides, so the result
    // needs no release function.
    LauncherDiscVerifyFn disc_verify;
    LauncherMemcardFn memcard_inspect;
    const char* boxart_path;
    const char* const* aspect_labels;
    int32_t aspect_label_count;
    int32_t aspect_experimental;
    const char* const* audio_devices;
    int32_t audio_device_count;
    uint32_t reserved_114;
    // The labels and renderer_ids are separate arrays, with renderer_count as the one length
    // stored for them. Entries therefore have to be added to both at the same index.
    const char* const* renderer_labels;
    int32_t renderer_count;
    uint32_t reserved_124;
    const char* const* renderer_ids;
    const char* renderer_note;
    int32_t pak_port_count;
    uint32_t reserved_13c;
    LauncherPakRomInspectFn pak_rom_inspect; // other consoles
    int32_t hide_bindings;
    int32_t offer_mouse;
    int32_t offer_integer_scale;
    int32_t offer_hd_pack;
    const char* password_text_path; // other consoles: the password files
    // Keeps eight bytes at 0x160 so that password_save_path stays at 0x168.
    const void* reserved_160;
    const char* password_save_path;
    const void* reserved_170;
    int32_t password_save_size;
    int32_t password_offset;
    int32_t offer_light_gun;
    int32_t offer_solar_sensor;
    int32_t offer_adaptive_view;
    int32_t netplay_enabled;
    // The callbacks type is just declared in this header, so code that includes nothing else can
    // store or pass the address but cannot read through it.
    const struct RecompLauncherCNetplayCallbacks* netplay;
    int32_t open_lobby_at_start;
    uint32_t reserved_19c;
    const char* lobby_invite;
    int32_t setup_required;
    uint32_t reserved_1ac;
    LauncherBiosVerifyFn bios_verify;
    LauncherDiscPrepareFn disc_prepare;
    const char* disc_prepare_title;
    const char* disc_prepare_note;
    const char* rom_sidecar_name;
    // LauncherPersistSetupFn takes its user pointer first, whereas the prepare and generate
    // callbacks take theirs last. Check the order when one function is adapted from another.
    LauncherPersistSetupFn persist_setup;
    void* persist_user;
    // Untyped, so the compiler accepts an address of any object type here and cannot check that it
    // is the expected one.
    const void* mod_provider;
    int32_t offer_gyro;
    int32_t offer_scaling_filter;
    int32_t offer_affine_filter;
    // The three 32-bit switches before it end at 0x1FC; the filler brings the display_layouts
    // pointer to 0x200.
    uint32_t reserved_1fc;
    const char* const* display_layouts;
    int32_t display_layout_count;
    int32_t generate_offered;
    const char* generate_title;
    const char* generate_busy_text;
    const char* generate_done_text;
    // LauncherGenerateFn and LauncherRebuildFn spell out the same signature and are therefore one
    // type. Assigning `generate` and `rebuild` the wrong way round compiles without a message.
    LauncherGenerateFn generate;
    LauncherRebuildFn rebuild;
    int32_t rebuild_after_prepare;
    int32_t relaunch_after_build;
    const char* rebuild_busy_text;
    const char* rebuild_exit_text;
    // Shares the rebuild signature, so the same progress and message handling can serve rebuild,
    // pgo_optimize and fmv_timing_optimize.
    LauncherRebuildFn pgo_optimize;
    const char* pgo_busy_text;
    const char* pgo_exit_text;
    LauncherRebuildFn fmv_timing_optimize;
    const char* fmv_timing_busy_text;
    const char* fmv_timing_exit_text;
    int32_t setup_generates;
    int32_t toolchain_offered;
    // Takes no user pointer, so an implementation has to find its state through something with
    // static lifetime.
    int32_t (*toolchain_ready)();
    LauncherToolchainEnsureFn toolchain_ensure;
    // Holds a place that alignment does not require. Without it offer_rewind, offer_vsync and
    // setup_offered would each move down by four bytes, although the pointer at 0x2A8 would not.
    uint32_t reserved_298;
    int32_t offer_rewind;
    int32_t offer_vsync;
    int32_t setup_offered;
    // Has two output buffers, each followed by its own 64-bit size. Passing the size of one for
    // the other would compile, as the types are equal.
    int32_t (*toolchain_update_available)(char* latest, uint64_t latest_size, char* current,
                                          uint64_t current_size);
    const char* (*toolchain_repair_note)();
    const char* aspect_note;
    const char* aspect_tooltip;
    // Points to a record whose layout comes later in this header; the earlier declaration makes
    // that possible. It is const, so the launcher has to copy the defaults before editing them.
    const RecompLauncherCSettings* default_settings;
    int32_t offer_assist_tools;
    uint32_t reserved_2d4;
    const char* assist_note;
    const char* credits_text;
    int32_t bindings_file_owner;
    uint32_t reserved_2ec;
    // The settings have room for kLauncherShortcuts entries in shortcut_key and shortcut_pad, so
    // shortcut_count above 8 would describe shortcuts that cannot be stored there.
    const char* const* shortcut_labels;
    int32_t shortcut_count;
    int32_t offer_nickname;
    const char* nickname_note;
    int32_t offer_shader;
    int32_t offer_fmv_filter;
    // This array and shortcut_default_pad have no count of their own. They are meant to be read
    // alongside shortcut_labels, by the same index.
    const int32_t* shortcut_default_keys;
    const int32_t* shortcut_default_pad;
    int32_t ff_speed_min;
    int32_t ff_speed_max;
    int32_t offer_rom_patch;
    uint32_t reserved_32c;
    // Three eight-byte places, 0x330 to 0x347, so that `discs` begins at 0x348.
    const void* rom_patch_io[3]; // other consoles: the ROM patch folders and checks
    // Points to disc_count consecutive records of 24 bytes each.
    const RecompLauncherCDisc* discs;
    int32_t disc_count;
    uint32_t reserved_354;
    const char* window_icon_path;
    // Takes an array of disc paths with its count, where persist_setup takes a single path; the
    // two signatures are not interchangeable.
    LauncherPersistSetupDiscsFn persist_setup_discs;
    int32_t offer_virtual_stylus;
    // The length is written as end minus start: 0x378 - 0x36C = 12 bytes. This keeps both offsets
    // visible and puts offer_frame_blend at 0x378.
    uint8_t reserved_36c[0x378 - 0x36C];
    int32_t offer_frame_blend;
    int32_t offer_run_ahead;
    int32_t offer_display_aspect;
    int32_t host_loads_settings;
    int32_t offer_open_launcher_hotkey;
    int32_t offer_scanlines;
    const char* const* netplay_regions;
    int32_t netplay_region_count;
    uint32_t reserved_39c;
    const char* const* image_patterns;
    int32_t image_pattern_count;
    uint32_t reserved_3ac;
    const char* image_pattern_label;
    const void* bios_play_hint;
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    uint32_t reserved_3cc;
    const char* bios_pattern_label;
    // Stored as an object pointer and not as a function type, so it cannot be called without a
    // cast and its signature is not checked here.
    const void* bios_verify_with_image;
    void* bios_verify_user;
    int32_t bios_change_needs_generate;
    uint32_t reserved_3ec;
    // Labels and values are parallel arrays with internal_resolution_count as their common length.
    // A label without a value at the same index would make a reader run past the second array.
    const char* const* internal_resolution_labels;
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    uint32_t reserved_404;
    const char* internal_resolution_note;
    int32_t offer_render_pipeline;
    uint32_t reserved_414;
    // Has no user pointer and returns nothing, so the host learns of the change but cannot refuse
    // it through this call.
    void (*lobby_view_changed)(int32_t entered);
    LauncherBiosPrepareFn bios_prepare;
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_busy_text;
    const char* bios_prepare_done_text;
    int32_t direct_shortcut;
    uint32_t reserved_454;
    // The same arrangement as for internal resolution: two arrays and one count, kept in step by
    // index.
    const char* const* texture_filter_labels;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    uint32_t reserved_46c;
    // known_dump_count records of 48 bytes each; the table stays with the host, and the launcher
    // sees it as const.
    const RecompLauncherCKnownDump* known_dumps;
    int32_t known_dump_count;
    uint32_t reserved_47c;
    const char* rom_advice;
    // The callback and its user pointer belong together. Replacing one without the other would
    // hand a function state that was meant for another.
    LauncherRomDescribeFn rom_describe;
    void* rom_describe_user;
    int32_t ff_speed_scale;
    int32_t disc_locked;
    const char* artwork_dir;
    int32_t quick_controls;
    // The sense is reversed compared with the offer_ switches: a zeroed record leaves the filter
    // visible, and 1 hides it.
    int32_t hide_linear_filter;
    // The address of a table that the host keeps alive. The launcher receives it as const and
    // obtains its service handle through the table's own `open`.
    const RecompLauncherCCardApi* card_api;
    int32_t offer_vrr;
    int32_t offer_smooth_motion;
};
// The last field at 0x4BC ends at 0x4C0 = 1216, a multiple of eight, so there is no tail padding.
// The size alone would not reveal two fields of equal width changing places; the offset checks
// below do.
static_assert(sizeof(RecompLauncherCGameInfo) == 1216);
static_assert(offsetof(RecompLauncherCGameInfo, region_label) == 0x008);
static_assert(offsetof(RecompLauncherCGameInfo, player_count) == 0x03C);
static_assert(offsetof(RecompLauncherCGameInfo, console_name) == 0x060);
static_assert(offsetof(RecompLauncherCGameInfo, game_id) == 0x068);
static_assert(offsetof(RecompLauncherCGameInfo, config_ini_path) == 0x070);
static_assert(offsetof(RecompLauncherCGameInfo, keybinds_path) == 0x078);
static_assert(offsetof(RecompLauncherCGameInfo, pad_mode_per_player) == 0x080);
static_assert(offsetof(RecompLauncherCGameInfo, pad_mode_free) == 0x084);
static_assert(offsetof(RecompLauncherCGameInfo, default_pad_mode) == 0x088);
static_assert(offsetof(RecompLauncherCGameInfo, offer_transfer_pak) == 0x08C);
static_assert(offsetof(RecompLauncherCGameInfo, aspect_mask) == 0x090);
static_assert(offsetof(RecompLauncherCGameInfo, offer_window_size) == 0x094);
static_assert(offsetof(RecompLauncherCGameInfo, offer_renderer) == 0x098);
static_assert(offsetof(RecompLauncherCGameInfo, offer_skip_fmv) == 0x0B4);
static_assert(offsetof(RecompLauncherCGameInfo, bios_selectable) == 0x0C0);
static_assert(offsetof(RecompLauncherCGameInfo, media_word) == 0x0C8);
static_assert(offsetof(RecompLauncherCGameInfo, languages) == 0x0D0);
static_assert(offsetof(RecompLauncherCGameInfo, language_count) == 0x0D8);
static_assert(offsetof(RecompLauncherCGameInfo, disc_verify) == 0x0E0);
static_assert(offsetof(RecompLauncherCGameInfo, memcard_inspect) == 0x0E8);
static_assert(offsetof(RecompLauncherCGameInfo, boxart_path) == 0x0F0);
static_assert(offsetof(RecompLauncherCGameInfo, aspect_labels) == 0x0F8);
static_assert(offsetof(RecompLauncherCGameInfo, aspect_label_count) == 0x100);
static_assert(offsetof(RecompLauncherCGameInfo, audio_devices) == 0x108);
static_assert(offsetof(RecompLauncherCGameInfo, renderer_labels) == 0x118);
static_assert(offsetof(RecompLauncherCGameInfo, renderer_ids) == 0x128);
static_assert(offsetof(RecompLauncherCGameInfo, pak_port_count) == 0x138);
static_assert(offsetof(RecompLauncherCGameInfo, pak_rom_inspect) == 0x140);
static_assert(offsetof(RecompLauncherCGameInfo, offer_mouse) == 0x14C);
static_assert(offsetof(RecompLauncherCGameInfo, offer_light_gun) == 0x180);
static_assert(offsetof(RecompLauncherCGameInfo, offer_adaptive_view) == 0x188);
static_assert(offsetof(RecompLauncherCGameInfo, open_lobby_at_start) == 0x198);
static_assert(offsetof(RecompLauncherCGameInfo, lobby_invite) == 0x1A0);
static_assert(offsetof(RecompLauncherCGameInfo, offer_gyro) == 0x1F0);
static_assert(offsetof(RecompLauncherCGameInfo, offer_scaling_filter) == 0x1F4);
static_assert(offsetof(RecompLauncherCGameInfo, display_layouts) == 0x200);
static_assert(offsetof(RecompLauncherCGameInfo, display_layout_count) == 0x208);
static_assert(offsetof(RecompLauncherCGameInfo, aspect_note) == 0x2B8);
static_assert(offsetof(RecompLauncherCGameInfo, default_settings) == 0x2C8);
static_assert(offsetof(RecompLauncherCGameInfo, offer_assist_tools) == 0x2D0);
static_assert(offsetof(RecompLauncherCGameInfo, credits_text) == 0x2E0);
static_assert(offsetof(RecompLauncherCGameInfo, bindings_file_owner) == 0x2E8);
static_assert(offsetof(RecompLauncherCGameInfo, offer_rom_patch) == 0x328);
// Pins the start of the three-pointer array; together with the check of `discs` at 0x348 it also
// fixes its length of 24 bytes.
static_assert(offsetof(RecompLauncherCGameInfo, rom_patch_io) == 0x330);
static_assert(offsetof(RecompLauncherCGameInfo, offer_virtual_stylus) == 0x368);
// Shows that the 12 reserved bytes after offer_virtual_stylus end where they should.
static_assert(offsetof(RecompLauncherCGameInfo, offer_frame_blend) == 0x378);
static_assert(offsetof(RecompLauncherCGameInfo, offer_run_ahead) == 0x37C);
static_assert(offsetof(RecompLauncherCGameInfo, offer_display_aspect) == 0x380);
static_assert(offsetof(RecompLauncherCGameInfo, offer_open_launcher_hotkey) == 0x388);
static_assert(offsetof(RecompLauncherCGameInfo, netplay_regions) == 0x390);
static_assert(offsetof(RecompLauncherCGameInfo, netplay_region_count) == 0x398);
static_assert(offsetof(RecompLauncherCGameInfo, image_patterns) == 0x3A0);
static_assert(offsetof(RecompLauncherCGameInfo, image_pattern_label) == 0x3B0);
static_assert(offsetof(RecompLauncherCGameInfo, bios_patterns) == 0x3C0);
static_assert(offsetof(RecompLauncherCGameInfo, bios_pattern_label) == 0x3D0);
static_assert(offsetof(RecompLauncherCGameInfo, bios_verify_with_image) == 0x3D8);
static_assert(offsetof(RecompLauncherCGameInfo, bios_change_needs_generate) == 0x3E8);
static_assert(offsetof(RecompLauncherCGameInfo, internal_resolution_labels) == 0x3F0);
static_assert(offsetof(RecompLauncherCGameInfo, internal_resolution_values) == 0x3F8);
static_assert(offsetof(RecompLauncherCGameInfo, internal_resolution_count) == 0x400);
static_assert(offsetof(RecompLauncherCGameInfo, internal_resolution_note) == 0x408);
static_assert(offsetof(RecompLauncherCGameInfo, texture_filter_labels) == 0x458);
static_assert(offsetof(RecompLauncherCGameInfo, texture_filter_values) == 0x460);
static_assert(offsetof(RecompLauncherCGameInfo, texture_filter_count) == 0x468);
// From here on the checks no longer follow the order of the fields, so search by name when one has
// to be found or added.
static_assert(offsetof(RecompLauncherCGameInfo, renderer_count) == 0x120);
static_assert(offsetof(RecompLauncherCGameInfo, netplay_enabled) == 0x18C);
static_assert(offsetof(RecompLauncherCGameInfo, netplay) == 0x190);
static_assert(offsetof(RecompLauncherCGameInfo, host_loads_settings) == 0x384);
static_assert(offsetof(RecompLauncherCGameInfo, setup_required) == 0x1A8);
static_assert(offsetof(RecompLauncherCGameInfo, known_dumps) == 0x470);
static_assert(offsetof(RecompLauncherCGameInfo, known_dump_count) == 0x478);
static_assert(offsetof(RecompLauncherCGameInfo, rom_advice) == 0x480);
static_assert(offsetof(RecompLauncherCGameInfo, rom_describe) == 0x488);
static_assert(offsetof(RecompLauncherCGameInfo, rom_describe_user) == 0x490);
static_assert(offsetof(RecompLauncherCGameInfo, bios_verify) == 0x1B0);
static_assert(offsetof(RecompLauncherCGameInfo, disc_prepare) == 0x1B8);
static_assert(offsetof(RecompLauncherCGameInfo, disc_prepare_title) == 0x1C0);
static_assert(offsetof(RecompLauncherCGameInfo, disc_prepare_note) == 0x1C8);
static_assert(offsetof(RecompLauncherCGameInfo, mod_provider) == 0x1E8);
static_assert(offsetof(RecompLauncherCGameInfo, persist_setup) == 0x1D8);
static_assert(offsetof(RecompLauncherCGameInfo, generate_offered) == 0x20C);
static_assert(offsetof(RecompLauncherCGameInfo, generate_title) == 0x210);
static_assert(offsetof(RecompLauncherCGameInfo, generate) == 0x228);
static_assert(offsetof(RecompLauncherCGameInfo, rebuild_after_prepare) == 0x238);
static_assert(offsetof(RecompLauncherCGameInfo, relaunch_after_build) == 0x23C);
static_assert(offsetof(RecompLauncherCGameInfo, pgo_optimize) == 0x250);
static_assert(offsetof(RecompLauncherCGameInfo, fmv_timing_exit_text) == 0x278);
static_assert(offsetof(RecompLauncherCGameInfo, setup_generates) == 0x280);
static_assert(offsetof(RecompLauncherCGameInfo, toolchain_offered) == 0x284);
static_assert(offsetof(RecompLauncherCGameInfo, toolchain_ready) == 0x288);
static_assert(offsetof(RecompLauncherCGameInfo, toolchain_ensure) == 0x290);
static_assert(offsetof(RecompLauncherCGameInfo, setup_offered) == 0x2A4);
static_assert(offsetof(RecompLauncherCGameInfo, toolchain_update_available) == 0x2A8);
static_assert(offsetof(RecompLauncherCGameInfo, toolchain_repair_note) == 0x2B0);
static_assert(offsetof(RecompLauncherCGameInfo, persist_setup_discs) == 0x360);
// Would fail if reserved_298 were dropped, because offer_rewind would slide back to 0x298.
static_assert(offsetof(RecompLauncherCGameInfo, offer_rewind) == 0x29C);
static_assert(offsetof(RecompLauncherCGameInfo, offer_vsync) == 0x2A0);
static_assert(offsetof(RecompLauncherCGameInfo, shortcut_labels) == 0x2F0);
static_assert(offsetof(RecompLauncherCGameInfo, shortcut_count) == 0x2F8);
static_assert(offsetof(RecompLauncherCGameInfo, offer_fmv_filter) == 0x30C);
static_assert(offsetof(RecompLauncherCGameInfo, shortcut_default_keys) == 0x310);
static_assert(offsetof(RecompLauncherCGameInfo, shortcut_default_pad) == 0x318);
static_assert(offsetof(RecompLauncherCGameInfo, ff_speed_min) == 0x320);
static_assert(offsetof(RecompLauncherCGameInfo, ff_speed_max) == 0x324);
static_assert(offsetof(RecompLauncherCGameInfo, discs) == 0x348);
static_assert(offsetof(RecompLauncherCGameInfo, disc_count) == 0x350);
static_assert(offsetof(RecompLauncherCGameInfo, window_icon_path) == 0x358);
static_assert(offsetof(RecompLauncherCGameInfo, offer_scanlines) == 0x38C);
static_assert(offsetof(RecompLauncherCGameInfo, offer_render_pipeline) == 0x410);
static_assert(offsetof(RecompLauncherCGameInfo, lobby_view_changed) == 0x418);
static_assert(offsetof(RecompLauncherCGameInfo, bios_prepare) == 0x420);
static_assert(offsetof(RecompLauncherCGameInfo, bios_prepare_done_text) == 0x448);
static_assert(offsetof(RecompLauncherCGameInfo, direct_shortcut) == 0x450);
static_assert(offsetof(RecompLauncherCGameInfo, ff_speed_scale) == 0x498);
static_assert(offsetof(RecompLauncherCGameInfo, disc_locked) == 0x49C);
static_assert(offsetof(RecompLauncherCGameInfo, artwork_dir) == 0x4A0);
static_assert(offsetof(RecompLauncherCGameInfo, quick_controls) == 0x4A8);
static_assert(offsetof(RecompLauncherCGameInfo, hide_linear_filter) == 0x4AC);
static_assert(offsetof(RecompLauncherCGameInfo, offer_vrr) == 0x4B8);
static_assert(offsetof(RecompLauncherCGameInfo, offer_smooth_motion) == 0x4BC);
static_assert(offsetof(RecompLauncherCGameInfo, rom_crc32) == 0x010);
static_assert(offsetof(RecompLauncherCGameInfo, has_rom_crc32) == 0x014);
static_assert(offsetof(RecompLauncherCGameInfo, rom_sha256) == 0x018);
static_assert(offsetof(RecompLauncherCGameInfo, rom_sha256_count) == 0x020);
static_assert(offsetof(RecompLauncherCGameInfo, rom_sha1) == 0x028);
static_assert(offsetof(RecompLauncherCGameInfo, rom_sha1_count) == 0x030);
static_assert(offsetof(RecompLauncherCGameInfo, offer_widescreen) == 0x038);
static_assert(offsetof(RecompLauncherCGameInfo, offer_msu1) == 0x040);
static_assert(offsetof(RecompLauncherCGameInfo, msu1_note) == 0x048);
static_assert(offsetof(RecompLauncherCGameInfo, msu1_patch_path) == 0x050);
static_assert(offsetof(RecompLauncherCGameInfo, sram_path) == 0x058);
static_assert(offsetof(RecompLauncherCGameInfo, offer_internal_resolution) == 0x09C);
static_assert(offsetof(RecompLauncherCGameInfo, offer_antialiasing) == 0x0A0);
static_assert(offsetof(RecompLauncherCGameInfo, offer_texture_filter) == 0x0A4);
static_assert(offsetof(RecompLauncherCGameInfo, offer_screen_kind) == 0x0A8);
static_assert(offsetof(RecompLauncherCGameInfo, offer_frame_interpolation) == 0x0AC);
static_assert(offsetof(RecompLauncherCGameInfo, offer_audio_quality) == 0x0B0);
static_assert(offsetof(RecompLauncherCGameInfo, offer_turbo_loads) == 0x0B8);
// Together with the check of bios_selectable at 0xC0, this keeps the reserved word at 0xBC in
// place.
static_assert(offsetof(RecompLauncherCGameInfo, offer_deadzone_steps) == 0x0C4);
static_assert(offsetof(RecompLauncherCGameInfo, aspect_experimental) == 0x104);
static_assert(offsetof(RecompLauncherCGameInfo, audio_device_count) == 0x110);
static_assert(offsetof(RecompLauncherCGameInfo, renderer_note) == 0x130);
static_assert(offsetof(RecompLauncherCGameInfo, hide_bindings) == 0x148);
static_assert(offsetof(RecompLauncherCGameInfo, offer_integer_scale) == 0x150);
static_assert(offsetof(RecompLauncherCGameInfo, offer_hd_pack) == 0x154);
static_assert(offsetof(RecompLauncherCGameInfo, password_text_path) == 0x158);
static_assert(offsetof(RecompLauncherCGameInfo, password_save_path) == 0x168);
static_assert(offsetof(RecompLauncherCGameInfo, password_save_size) == 0x178);
static_assert(offsetof(RecompLauncherCGameInfo, password_offset) == 0x17C);
static_assert(offsetof(RecompLauncherCGameInfo, offer_solar_sensor) == 0x184);
static_assert(offsetof(RecompLauncherCGameInfo, rom_sidecar_name) == 0x1D0);
static_assert(offsetof(RecompLauncherCGameInfo, persist_user) == 0x1E0);
static_assert(offsetof(RecompLauncherCGameInfo, offer_affine_filter) == 0x1F8);
static_assert(offsetof(RecompLauncherCGameInfo, generate_busy_text) == 0x218);
static_assert(offsetof(RecompLauncherCGameInfo, generate_done_text) == 0x220);
static_assert(offsetof(RecompLauncherCGameInfo, rebuild) == 0x230);
static_assert(offsetof(RecompLauncherCGameInfo, rebuild_busy_text) == 0x240);
static_assert(offsetof(RecompLauncherCGameInfo, rebuild_exit_text) == 0x248);
static_assert(offsetof(RecompLauncherCGameInfo, pgo_busy_text) == 0x258);
static_assert(offsetof(RecompLauncherCGameInfo, pgo_exit_text) == 0x260);
static_assert(offsetof(RecompLauncherCGameInfo, fmv_timing_optimize) == 0x268);
static_assert(offsetof(RecompLauncherCGameInfo, fmv_timing_busy_text) == 0x270);
static_assert(offsetof(RecompLauncherCGameInfo, aspect_tooltip) == 0x2C0);
static_assert(offsetof(RecompLauncherCGameInfo, assist_note) == 0x2D8);
static_assert(offsetof(RecompLauncherCGameInfo, offer_nickname) == 0x2FC);
static_assert(offsetof(RecompLauncherCGameInfo, nickname_note) == 0x300);
static_assert(offsetof(RecompLauncherCGameInfo, offer_shader) == 0x308);
static_assert(offsetof(RecompLauncherCGameInfo, image_pattern_count) == 0x3A8);
static_assert(offsetof(RecompLauncherCGameInfo, bios_play_hint) == 0x3B8);
static_assert(offsetof(RecompLauncherCGameInfo, bios_pattern_count) == 0x3C8);
static_assert(offsetof(RecompLauncherCGameInfo, bios_verify_user) == 0x3E0);
static_assert(offsetof(RecompLauncherCGameInfo, bios_prepare_title) == 0x428);
static_assert(offsetof(RecompLauncherCGameInfo, bios_prepare_note) == 0x430);
static_assert(offsetof(RecompLauncherCGameInfo, bios_prepare_button) == 0x438);
static_assert(offsetof(RecompLauncherCGameInfo, bios_prepare_busy_text) == 0x440);
static_assert(offsetof(RecompLauncherCGameInfo, card_api) == 0x4B0);

// The netplay match description inside the settings, filled by the netplay back end. The
// launcher reads three fields for a hand-off (ready, player_slot, session) and copies the record
// whole; the host takes the match settings from the named fields; the other bytes are the back
// end's and stay as it wrote them.
constexpr size_t kNetplayLaunchAddressBytes = 64; // 63 characters and the terminator
// Written as a number and not derived, so the session stays put; the byte array before it takes up
// the difference.
constexpr size_t kNetplayLaunchSessionOffset = 0x8C;
// 0x20 + 64 = 0x60, the first byte after `bind`.
constexpr size_t kNetplayLaunchBindEnd = 0x20 + kNetplayLaunchAddressBytes;
// 0x90 + 64 = 0xD0, the first byte after `peer`.
constexpr size_t kNetplayLaunchPeerEnd = 0x90 + kNetplayLaunchAddressBytes;
// Made of 32-bit fields and byte arrays without pointers, so copying it whole loses nothing. Code
// that edits a named field must leave the two back_end_ arrays untouched, since their content
// belongs to the back end.
struct RecompLauncherCNetplayLaunch {
    uint32_t ready; // non-zero: the record describes a settled match
    int32_t player_slot;
    int32_t slot_count;
    int32_t input_player; // -1: automatic
    int32_t delay;
    int32_t prediction;
    // A separate flag is needed because a mask of 0 could not be told apart from a mask that was
    // not given.
    int32_t mask_given; // non-zero: `mask` holds the match's input mask
    uint32_t mask;
    char bind[kNetplayLaunchAddressBytes];
    // 0x8C - 0x60 = 44 bytes. If `bind` grew past 0x8C, the unsigned subtraction would wrap to a
    // huge length and the build would fail.
    uint8_t back_end_0x60[kNetplayLaunchSessionOffset - kNetplayLaunchBindEnd];
    uint32_t session;
    char peer[kNetplayLaunchAddressBytes];
    // The rest of the record: 248 - 0xD0 = 40 bytes.
    uint8_t back_end_0xd0[kNetplayLaunchBytes - kNetplayLaunchPeerEnd];
};
// Because the array lengths are computed, this size still holds if the address length is raised to
// 80. The check of back_end_0x60 below is the one that fails then.
static_assert(sizeof(RecompLauncherCNetplayLaunch) == 248);
static_assert(offsetof(RecompLauncherCNetplayLaunch, player_slot) == 0x04);
static_assert(offsetof(RecompLauncherCNetplayLaunch, mask) == 0x1C);
static_assert(offsetof(RecompLauncherCNetplayLaunch, bind) == 0x20);
static_assert(offsetof(RecompLauncherCNetplayLaunch, back_end_0x60) == 0x60);
static_assert(offsetof(RecompLauncherCNetplayLaunch, session) == 0x8C);
static_assert(offsetof(RecompLauncherCNetplayLaunch, peer) == 0x90);

// The values the player edits. Fields of other consoles keep their place and stay zero.
struct RecompLauncherCSettings {
    int32_t output_method;
    int32_t window_scale;
    int32_t fullscreen;
    int32_t ignore_aspect_ratio;
    int32_t linear_filter;
    int32_t widescreen;
    int32_t widescreen_host;
    int32_t enable_audio;
    int32_t sample_rate;
    int32_t volume;
    // Eight entries, one per player, take 32 bytes; deadzone_pct follows at 0x28 + 0x20 = 0x48.
    int32_t input_source[kLauncherPlayers];
    int32_t deadzone_pct[kLauncherPlayers];
    int32_t skip_launcher;
    int32_t msu1_enabled;
    // A path longer than 511 characters does not fit with its terminator. Writers have to bound
    // the copy, because pad_mode follows directly at 0x270.
    char msu1_dir[kLauncherPathBytes];
    int32_t pad_mode[kLauncherPlayers];
    int32_t aspect;
    int32_t window_width;
    int32_t renderer;
    int32_t supersampling;
    int32_t antialiasing;
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interpolation;
    int32_t interpolation_fps;
    int32_t spu_high_quality;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;
    char bios_path[kLauncherPathBytes];
    // Two paths of 512 bytes, with the switches for both kept apart in memcard_enabled. Disabling
    // a card therefore does not require clearing its path.
    char memcard_path[2][kLauncherPathBytes];
    int32_t memcard_enabled[2];
    // The length is the difference of two offsets, 0x94C - 0x8CC = 128 bytes, so the field runs
    // exactly up to pak_rom_path.
    char audio_device[0x94C - 0x8CC];
    // Indexed by port and then by character; port 1 starts 512 bytes after port 0, at 0xB4C.
    char pak_rom_path[kLauncherPakPorts][kLauncherPathBytes]; // other consoles
    char pak_save_path[kLauncherPakPorts][kLauncherPathBytes];
    int32_t pak_enabled[kLauncherPakPorts];
    int32_t mouse_source;
    // A float among integers with the same four-byte size, so reading it as int32_t would compile
    // through a cast and give a meaningless number.
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_bind[3];
    int32_t integer_scale;
    int32_t hd_pack;
    char hd_pack_dir[kLauncherPathBytes];
    int32_t ws_cells;
    int32_t adaptive_view;
    char nickname[kLauncherNameBytes];
    // Embedded by value, not by pointer. Its alignment is four and the nickname ends at 0x1BC8, so
    // no filler is needed before it.
    RecompLauncherCNetplayLaunch netplay_launch;
    // Eight names of 40 bytes take 320 = 0x140 bytes, from 0x1CC0 to 0x1E00.
    char gamepad_name[kLauncherPlayers][kGamepadNameBytes];
    float gyro_sensitivity;
    int32_t sharp_filter;
    int32_t affine_filter;
    char solar_zip[16]; // other consoles: the solar sensor
    char solar_country[8];
    int32_t solar_source;
    int32_t solar_manual_step;
    int32_t solar_full_sun;
    int32_t display_layout;
    // Reserves 0x1E34 to 0x1E3B. Alignment does not ask for it; without it multitap and the fields
    // behind it would move.
    uint8_t reserved_1e34[8];
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_tools;
    // The first index is the player and the second the button. A row takes 24 * 4 = 96 bytes, so
    // the second player's keys begin at 0x1E48 + 0x60 = 0x1EA8.
    int32_t key_binding[kLauncherPlayers][kLauncherButtons];
    // Has the same shape as key_binding, so a loop over players and buttons can handle both. An
    // index of 24 or more would land in the next player's row.
    int32_t pad_binding[kLauncherPlayers][kLauncherButtons];
    int32_t ff_speed;
    // The bound is kLauncherShortcuts, while the game description states its own shortcut_count;
    // loops have to respect the smaller of the two.
    int32_t shortcut_key[kLauncherShortcuts];
    int32_t shortcut_pad[kLauncherShortcuts];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char player_name[kLauncherNameBytes];
    char shader_path[kLauncherPathBytes];
    int32_t fmv_filter;
    int32_t vsync;
    int32_t rom_patch_enabled;
    char rom_patch_path[kLauncherPathBytes];
    char rom_patch_cache[kLauncherPathBytes];
    // 40 hexadecimal digits for the 20 bytes of a SHA-1, plus the terminator.
    char rom_patch_sha1[41];
    // Eight hexadecimal digits and the terminator. It needs no alignment and follows at the odd
    // offset 0x2B09.
    char rom_patch_crc32[9];
    // 41 + 9 = 50 bytes of text end at 0x2B12; two more bring the next int32_t to a multiple of
    // four.
    uint8_t reserved_2b12[2];
    int32_t rewind;
    int32_t disc_index;
    int32_t virtual_stylus;
    int32_t frame_blend;
    int32_t run_ahead;
    // An identifier taken from the renderer_ids of the game description has to be at most 63
    // characters long to fit with its terminator.
    char renderer_id[kLauncherNameBytes];
    int32_t gamepad_slot[kLauncherPlayers];
    int32_t scanlines;
    int32_t scanline_pct;
    int32_t netplay_region;
    // Has the element type of internal_resolution_values, so a value from that list can be stored
    // without conversion.
    int32_t internal_resolution;
    int32_t light_gun_mouse;
    int32_t light_gun_crosshair;
    int32_t render_thread;
    int32_t present_thread;
    int32_t frame_generation;
    int32_t ff_toggle;
};
// The last field starts at 0x2BAC, so the record ends at 0x2BB0 = 11184. Host and launcher must
// both see this size, or copying the whole record would cut it short or read beyond it.
static_assert(sizeof(RecompLauncherCSettings) == 11184);
static_assert(offsetof(RecompLauncherCSettings, window_scale) == 0x0004);
static_assert(offsetof(RecompLauncherCSettings, fullscreen) == 0x0008);
static_assert(offsetof(RecompLauncherCSettings, widescreen) == 0x0014);
static_assert(offsetof(RecompLauncherCSettings, widescreen_host) == 0x0018);
static_assert(offsetof(RecompLauncherCSettings, enable_audio) == 0x001C);
static_assert(offsetof(RecompLauncherCSettings, sample_rate) == 0x0020);
static_assert(offsetof(RecompLauncherCSettings, volume) == 0x0024);
static_assert(offsetof(RecompLauncherCSettings, input_source) == 0x0028);
static_assert(offsetof(RecompLauncherCSettings, deadzone_pct) == 0x0048);
static_assert(offsetof(RecompLauncherCSettings, skip_launcher) == 0x0068);
static_assert(offsetof(RecompLauncherCSettings, pad_mode) == 0x0270);
static_assert(offsetof(RecompLauncherCSettings, aspect) == 0x0290);
static_assert(offsetof(RecompLauncherCSettings, window_width) == 0x0294);
static_assert(offsetof(RecompLauncherCSettings, renderer) == 0x0298);
static_assert(offsetof(RecompLauncherCSettings, frame_interpolation) == 0x02AC);
static_assert(offsetof(RecompLauncherCSettings, interpolation_fps) == 0x02B0);
static_assert(offsetof(RecompLauncherCSettings, skip_fmv) == 0x02B8);
static_assert(offsetof(RecompLauncherCSettings, turbo_loads) == 0x02BC);
static_assert(offsetof(RecompLauncherCSettings, language) == 0x02C0);
static_assert(offsetof(RecompLauncherCSettings, bios_path) == 0x02C4);
static_assert(offsetof(RecompLauncherCSettings, memcard_path) == 0x04C4);
// 0x4C4 plus two paths of 0x200 bytes gives 0x8C4.
static_assert(offsetof(RecompLauncherCSettings, memcard_enabled) == 0x08C4);
static_assert(offsetof(RecompLauncherCSettings, mouse_source) == 0x195C);
static_assert(offsetof(RecompLauncherCSettings, mouse_sensitivity) == 0x1960);
static_assert(offsetof(RecompLauncherCSettings, mouse_bind) == 0x196C);
static_assert(offsetof(RecompLauncherCSettings, integer_scale) == 0x1978);
static_assert(offsetof(RecompLauncherCSettings, hd_pack_dir) == 0x1980);
static_assert(offsetof(RecompLauncherCSettings, ws_cells) == 0x1B80);
static_assert(offsetof(RecompLauncherCSettings, adaptive_view) == 0x1B84);
static_assert(offsetof(RecompLauncherCSettings, nickname) == 0x1B88);
// Follows the eight gamepad names, so it also catches a change of kGamepadNameBytes or
// kLauncherPlayers.
static_assert(offsetof(RecompLauncherCSettings, gyro_sensitivity) == 0x1E00);
static_assert(offsetof(RecompLauncherCSettings, sharp_filter) == 0x1E04);
static_assert(offsetof(RecompLauncherCSettings, display_layout) == 0x1E30);
static_assert(offsetof(RecompLauncherCSettings, rom_patch_enabled) == 0x26DC);
static_assert(offsetof(RecompLauncherCSettings, rom_patch_path) == 0x26E0);
static_assert(offsetof(RecompLauncherCSettings, rom_patch_cache) == 0x28E0);
static_assert(offsetof(RecompLauncherCSettings, rom_patch_sha1) == 0x2AE0);
static_assert(offsetof(RecompLauncherCSettings, rom_patch_crc32) == 0x2B09);
// Fails if the two filler bytes after the checksum texts are resized by enough to move the next
// aligned field.
static_assert(offsetof(RecompLauncherCSettings, rewind) == 0x2B14);
static_assert(offsetof(RecompLauncherCSettings, frame_blend) == 0x2B20);
static_assert(offsetof(RecompLauncherCSettings, run_ahead) == 0x2B24);
static_assert(offsetof(RecompLauncherCSettings, renderer_id) == 0x2B28);
static_assert(offsetof(RecompLauncherCSettings, gamepad_slot) == 0x2B68);
static_assert(offsetof(RecompLauncherCSettings, netplay_region) == 0x2B90);
static_assert(offsetof(RecompLauncherCSettings, internal_resolution) == 0x2B94);
static_assert(offsetof(RecompLauncherCSettings, netplay_launch) == 0x1BC8);
// 0x1BC8 + 248 = 0x1CC0, which confirms that the netplay record inside the settings has its agreed
// size.
static_assert(offsetof(RecompLauncherCSettings, gamepad_name) == 0x1CC0);
static_assert(offsetof(RecompLauncherCSettings, multitap) == 0x1E3C);
static_assert(offsetof(RecompLauncherCSettings, multitap_analog) == 0x1E40);
static_assert(offsetof(RecompLauncherCSettings, key_binding) == 0x1E48);
// The distance from key_binding is 0x300 = 8 * 24 * 4 bytes, one complete table.
static_assert(offsetof(RecompLauncherCSettings, pad_binding) == 0x2148);
static_assert(offsetof(RecompLauncherCSettings, ff_speed) == 0x2448);
static_assert(offsetof(RecompLauncherCSettings, shortcut_key) == 0x244C);
// 0x244C + 8 * 4 = 0x246C, so this check depends on kLauncherShortcuts.
static_assert(offsetof(RecompLauncherCSettings, shortcut_pad) == 0x246C);
static_assert(offsetof(RecompLauncherCSettings, player_name) == 0x2494);
static_assert(offsetof(RecompLauncherCSettings, vsync) == 0x26D8);
static_assert(offsetof(RecompLauncherCSettings, disc_index) == 0x2B18);
static_assert(offsetof(RecompLauncherCSettings, render_thread) == 0x2BA0);
static_assert(offsetof(RecompLauncherCSettings, present_thread) == 0x2BA4);
static_assert(offsetof(RecompLauncherCSettings, frame_generation) == 0x2BA8);
static_assert(offsetof(RecompLauncherCSettings, ff_toggle) == 0x2BAC);
static_assert(offsetof(RecompLauncherCSettings, ignore_aspect_ratio) == 0x000C);
static_assert(offsetof(RecompLauncherCSettings, linear_filter) == 0x0010);
static_assert(offsetof(RecompLauncherCSettings, msu1_enabled) == 0x006C);
static_assert(offsetof(RecompLauncherCSettings, msu1_dir) == 0x0070);
static_assert(offsetof(RecompLauncherCSettings, supersampling) == 0x029C);
static_assert(offsetof(RecompLauncherCSettings, antialiasing) == 0x02A0);
static_assert(offsetof(RecompLauncherCSettings, texture_filter) == 0x02A4);
static_assert(offsetof(RecompLauncherCSettings, screen_kind) == 0x02A8);
static_assert(offsetof(RecompLauncherCSettings, spu_high_quality) == 0x02B4);
static_assert(offsetof(RecompLauncherCSettings, audio_device) == 0x08CC);
static_assert(offsetof(RecompLauncherCSettings, pak_rom_path) == 0x094C);
// Four paths after 0x94C: 0x94C + 4 * 0x200 = 0x114C.
static_assert(offsetof(RecompLauncherCSettings, pak_save_path) == 0x114C);
static_assert(offsetof(RecompLauncherCSettings, pak_enabled) == 0x194C);
static_assert(offsetof(RecompLauncherCSettings, mouse_invert_x) == 0x1964);
static_assert(offsetof(RecompLauncherCSettings, mouse_invert_y) == 0x1968);
static_assert(offsetof(RecompLauncherCSettings, hd_pack) == 0x197C);
static_assert(offsetof(RecompLauncherCSettings, affine_filter) == 0x1E08);
static_assert(offsetof(RecompLauncherCSettings, solar_zip) == 0x1E0C);
static_assert(offsetof(RecompLauncherCSettings, solar_country) == 0x1E1C);
static_assert(offsetof(RecompLauncherCSettings, solar_source) == 0x1E24);
static_assert(offsetof(RecompLauncherCSettings, solar_manual_step) == 0x1E28);
static_assert(offsetof(RecompLauncherCSettings, solar_full_sun) == 0x1E2C);
static_assert(offsetof(RecompLauncherCSettings, assist_tools) == 0x1E44);
static_assert(offsetof(RecompLauncherCSettings, rewind_depth) == 0x248C);
static_assert(offsetof(RecompLauncherCSettings, rewind_interval) == 0x2490);
static_assert(offsetof(RecompLauncherCSettings, shader_path) == 0x24D4);
// The shader path ends here: 0x24D4 + 0x200 = 0x26D4.
static_assert(offsetof(RecompLauncherCSettings, fmv_filter) == 0x26D4);
static_assert(offsetof(RecompLauncherCSettings, virtual_stylus) == 0x2B1C);
// Follows the eight gamepad_slot entries, 0x2B68 + 0x20, with no gap between them.
static_assert(offsetof(RecompLauncherCSettings, scanlines) == 0x2B88);
static_assert(offsetof(RecompLauncherCSettings, scanline_pct) == 0x2B8C);
static_assert(offsetof(RecompLauncherCSettings, light_gun_mouse) == 0x2B98);
static_assert(offsetof(RecompLauncherCSettings, light_gun_crosshair) == 0x2B9C);
