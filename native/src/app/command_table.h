#pragma once

#include "bridge/dispatcher.h"

namespace kestrium {

// Every command the page may call: one line each.
void register_commands(Dispatcher& dispatcher);

}  // namespace kestrium
