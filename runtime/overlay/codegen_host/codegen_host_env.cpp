#include "overlay/codegen_host/codegen_host_env.h"

#include "platform/platform_env.h"
#include "platform/platform_process.h"

#include <map>
#include <mutex>

extern char** environ;

namespace {

std::mutex g_env_mutex;
std::map<std::string, std::string> g_env;

} // namespace

std::string codegen_env_get(PlatformEnvName name) {
    {
        const std::lock_guard<std::mutex> lock(g_env_mutex);
        const auto it = g_env.find(name.c_str());
        if (it != g_env.end()) return it->second;
    }
    return platform_env_string(name, "");
}

void codegen_env_set(const char* name, const std::string& value) {
    const std::lock_guard<std::mutex> lock(g_env_mutex);
    g_env[name] = value;
}

void codegen_env_reset() {
    const std::lock_guard<std::mutex> lock(g_env_mutex);
    g_env.clear();
}

std::vector<std::string> codegen_env_block() {
    const std::lock_guard<std::mutex> lock(g_env_mutex);
    std::vector<std::string> block;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (g_env.count(text.substr(0, text.find('='))) == 0) block.push_back(text);
    }
    for (const auto& [name, value] : g_env)
        block.push_back(name + "=" + value);
    return block;
}

bool codegen_env_find_program(const std::string& name, std::string& out) {
    {
        const std::lock_guard<std::mutex> lock(g_env_mutex);
        const auto it = g_env.find("PATH");
        if (it != g_env.end()) return platform_process_find_in_search_path(name, it->second, out);
    }
    return platform_process_find_in_path(name, out);
}

bool codegen_env_prepare_child(std::vector<std::string>& argv,
                               std::vector<std::string>& environment) {
    std::string program;
    if (argv.empty() || !codegen_env_find_program(argv[0], program)) return false;
    argv[0] = program;
    environment = codegen_env_block();
    return true;
}
