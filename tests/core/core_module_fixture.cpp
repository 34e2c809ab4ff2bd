// A BIOS module for the loader's tests, built in several variants: a valid one, one answering an
// older interface revision (FIXTURE_ABI), one made by another code generator (FIXTURE_CODEGEN_HASH)
// and one without its backend export (FIXTURE_NO_BACKEND).
#include "psx_bios_backend.h"
#include "psx_module_abi.h"

#include <cstdint>

#ifndef FIXTURE_ABI
#define FIXTURE_ABI 0x00020002u
#endif
#ifndef FIXTURE_CODEGEN_HASH
#define FIXTURE_CODEGEN_HASH kPsxCodegenHash
#endif

namespace {

const PsxBiosImage kImage = {0, 0, 0, 0, 0, 0x80000, 0x37157331u, 0, "", "SCPH-1001", 0};

void dispatch(CPUState*, uint32_t) {}
void dispatch_call(CPUState*, uint32_t, uint32_t) {}

const PsxBiosBackend kBackend = {&kImage, dispatch, dispatch_call, nullptr, 0, nullptr, 0};

} // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t psx_bios_module_abi() {
    return FIXTURE_ABI;
}

__attribute__((visibility("default"))) uint32_t psx_bios_module_codegen_hash() {
    return FIXTURE_CODEGEN_HASH;
}

__attribute__((visibility("default"))) int psx_bios_module_init(void* overlay, void* callbacks) {
    return overlay != nullptr && callbacks != nullptr && *static_cast<uint32_t*>(callbacks) == 192;
}

#ifndef FIXTURE_NO_BACKEND
__attribute__((visibility("default"))) const PsxBiosBackend* psx_bios_module_backend() {
    return &kBackend;
}
#endif
}
