// The launcher's card service over two slots, for the card targets: slot 1 always holds a
// freshly formatted card, so saves can be copied and imported onto it.
#pragma once

#include "config/config_launcher_records.h"

#include <filesystem>

namespace fuzz {

class CardSession {
  public:
    CardSession();
    ~CardSession();
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    // Loads a card file into a slot; false when the service refuses it.
    bool load(int slot, const std::filesystem::path& card);
    bool import(int slot, const std::filesystem::path& single_save);
    // Exports, copies to the other slot and deletes every save the slot lists.
    void work_every_save(int slot);
    const RecompCardState* state(int slot) const;

  private:
    bool run(RecompCardRequest request);

    const RecompLauncherCCardApi* api_;
    void* service_;
};

} // namespace fuzz
