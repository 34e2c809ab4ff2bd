// Reading the mod provider table: the model's provider, a slot as its function type and the
// provider's failure text.
#pragma once

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"

namespace rui {

inline const RecompLauncherCModProvider* mod_provider_of(const LauncherModel* model) {
    return static_cast<const RecompLauncherCModProvider*>(model->mod_provider);
}

template <typename Fn> Fn mod_slot(LauncherModProviderSlot slot) {
    return reinterpret_cast<Fn>(slot);
}

// The provider's last failure text when it has an `error` slot answering a non-empty text, else
// null.
inline const char* mod_provider_error(const RecompLauncherCModProvider* p) {
    if (!p || !p->error) return nullptr;
    const char* text = mod_slot<LauncherModErrorFn>(p->error)(p->context);
    return text && text[0] ? text : nullptr;
}

} // namespace rui
