#include "app/command_table.h"

#include "docx/docx_commands.h"
#include "intake/intake_commands.h"

namespace kestrium {

void register_commands(Dispatcher& dispatcher) {
    dispatcher.add("take_shared_file", Mode::sync, take_shared_file, no_args());
    dispatcher.add("recognize_text", Mode::task, recognize_text, args("imagesB64"));
    dispatcher.add("parse_docx", Mode::sync, parse_docx, args("bytesB64"));
}

}  // namespace kestrium
