// The plugin call context across the guest's exception delivery: saved before the handler runs
// and put back afterwards, whatever plugin code inside the handler made current; cleared by the
// reset after a scheduler escape.
#include "core/core_irq_support.h"
#include "mod_runtime/mod_runtime_state.h"
#include "psx/ports/mod_core_hooks.h"

#include <gtest/gtest.h>

using namespace FenwarpV4;

namespace {

ModResolution::Plugin g_inside;
const ModResolution::Plugin* g_seen_plugin = nullptr;
CPUState* g_seen_cpu = nullptr;

// Guest handler code that reaches a plugin: the context it finds is noted, then replaced.
void plugin_handler(CPUState* ctx, uint32_t address) {
    RuntimeMods& rt = runtime_mods();
    g_seen_plugin = rt.current_plugin;
    g_seen_cpu = rt.current_cpu;
    rt.current_plugin = &g_inside;
    rt.current_cpu = nullptr;
    core_test::handler_dispatch(ctx, address);
}

void plugin_handler_call(CPUState* ctx, uint32_t address, uint32_t) {
    plugin_handler(ctx, address);
}

const PsxBiosBackend kPluginBackend{
    &core_test::handler_image, plugin_handler, plugin_handler_call, nullptr, 0, nullptr, 0};

struct CallContext : core_test::IrqFixture {
    void SetUp() override {
        mod_runtime_register();
        core_test::IrqFixture::SetUp();
    }
};

TEST_F(CallContext, DeliveryPutsTheInterruptedContextBack) {
    arm_handler();
    psx_bios_active = &kPluginBackend;
    core_test::g_handler.ack = 1;
    ModResolution::Plugin callback;
    RuntimeMods& rt = runtime_mods();
    rt.current_plugin = &callback;
    rt.current_cpu = &cpu;
    psx_check_interrupts_at(&cpu, 0x80012344);
    ASSERT_EQ(core_test::g_handler.calls, 1);
    EXPECT_EQ(g_seen_plugin, &callback) << "the handler runs within the interrupted context";
    EXPECT_EQ(g_seen_cpu, &cpu);
    EXPECT_EQ(rt.current_plugin, &callback) << "put back as it was";
    EXPECT_EQ(rt.current_cpu, &cpu);
    const unsigned char zeroed[kModContextBytes] = {};
    mod_runtime_function_entry_context_restore(zeroed); // as the scheduler does after an escape
    EXPECT_EQ(rt.current_plugin, nullptr);
    EXPECT_EQ(rt.current_cpu, nullptr);
}

} // namespace
