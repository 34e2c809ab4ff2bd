#include "platform/platform_module.h"

#include "platform/platform_code_map.h"

#include <dlfcn.h>

namespace {

// dlerror() text is per thread and cleared by reading it.
void take_dlerror(std::string* error, const std::string& fallback) {
    const char* text = dlerror();
    if (error != nullptr) *error = text != nullptr ? text : fallback;
}

} // namespace

bool platform_module_open(const std::string& path, PlatformModule& module, std::string* error,
                          PlatformModuleBinding binding) {
    dlerror();
    const int when = binding == PlatformModuleBinding::kNow ? RTLD_NOW : RTLD_LAZY;
    module.handle = dlopen(path.c_str(), when | RTLD_LOCAL);
    if (module.handle == nullptr) {
        take_dlerror(error, "cannot load '" + path + "'");
        return false;
    }
    // Crash reports read code only inside segments they know of.
    platform_code_map_refresh();
    return true;
}

void* platform_module_symbol(const PlatformModule& module, const char* name, std::string* error) {
    if (module.handle == nullptr || name == nullptr) {
        if (error != nullptr) *error = "no module loaded";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(module.handle, name);
    // A null address is an error only when dlerror says so; a symbol may really be at zero.
    const char* text = dlerror();
    if (text != nullptr) {
        if (error != nullptr) *error = text;
        return nullptr;
    }
    if (address == nullptr && error != nullptr)
        *error = std::string("symbol '") + name + "' has a null address";
    return address;
}

bool platform_module_close(PlatformModule& module, std::string* error) {
    if (module.handle == nullptr) return true;
    dlerror();
    const int rc = dlclose(module.handle);
    module.handle = nullptr;
    platform_code_map_refresh();
    if (rc != 0) {
        take_dlerror(error, "cannot unload a module");
        return false;
    }
    return true;
}
