/*
 * Keeps the list of BIOS backends and the globals that describe the active one. The list is seeded
 * from the built-in table, before main or at the first call that needs it, and loaded modules are
 * appended. Activating publishes one backend's data through the globals, and resetting returns to
 * the seeded list with none active. Backends are held by pointer, so they must outlive their
 * registration.
 */
#include "psx/core/psx_bios_registry.h"

#include "psx/core/psx_bios_hle.h"
#include "psx_bios_backend.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// Filled from the front without gaps; entries from the count on are null.
const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_SLOTS];
uint32_t psx_bios_registry_count = 0;
// The active backend and the values below belong together: activation sets them as a group and
// reset clears them.
const PsxBiosBackend* psx_bios_active = nullptr;
PsxBiosImage psx_bios_image{};
const PsxBiosKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
const PsxBiosKernelPatchRange* psx_bios_kernel_patch_ranges = nullptr;
uint32_t psx_bios_kernel_patch_range_count = 0;

namespace {

bool s_registry_seeded = false;

void seed() {
    if (s_registry_seeded) return;
    s_registry_seeded = true;
    uint32_t n = psx_bios_builtin_registry_count;
    // Built-in entries beyond the number of slots are left out.
    if (n > PSX_BIOS_REGISTRY_SLOTS) n = PSX_BIOS_REGISTRY_SLOTS;
    for (uint32_t i = 0; i < n; ++i)
        if (psx_bios_builtin_registry[i] != nullptr)
            psx_bios_registry[psx_bios_registry_count++] = psx_bios_builtin_registry[i];
}

// Seeds the registry before main.
struct RegistryInit {
    // Other static constructors may run earlier than this one, which is why the functions below
    // also call seed.
    RegistryInit() { psx_bios_registry_ctor(); }
} s_registry_init;

} // namespace

void psx_bios_registry_ctor() {
    seed();
}

void psx_bios_registry_reset() {
    std::fill(std::begin(psx_bios_registry), std::end(psx_bios_registry), nullptr);
    psx_bios_registry_count = 0;
    // The flag and the count have to be cleared first, or seed would do nothing or append behind
    // the old count.
    s_registry_seeded = false;
    seed();
    psx_bios_active = nullptr;
    psx_bios_image = PsxBiosImage{};
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
    psx_bios_kernel_patch_ranges = nullptr;
    psx_bios_kernel_patch_range_count = 0;
}

uint32_t psx_bios_registry_seeded_count() {
    seed();
    return psx_bios_registry_count;
}

// Registering the same pointer again succeeds without a second entry; 0 means an incomplete
// backend or a full list.
int psx_bios_register(const PsxBiosBackend* backend) {
    seed();
    if (backend == nullptr || backend->image == nullptr) return 0;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i] == backend) return 1;
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_SLOTS) return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

const PsxBiosBackend* psx_bios_find(const char* name) {
    seed();
    if (name == nullptr) return nullptr;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->image_id && std::strcmp(b->image->image_id, name) == 0)
            return b;
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled() {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->bundled) return b;
    }
    return nullptr;
}

int psx_bios_has_selectable() {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && !b->image->bundled) return 1;
    }
    return 0;
}

// Does not require the backend to be registered. The image description is copied, while the kernel
// tables stay in the backend's memory.
int psx_bios_activate(const PsxBiosBackend* backend) {
    if (backend == nullptr || backend->image == nullptr) return 0;
    psx_bios_active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
    // Passes both tiers as off, so a caller that wants them has to configure them after
    // activating.
    psx_bios_hle_configure(0, 0);
    return 1;
}
