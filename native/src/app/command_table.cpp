#include "app/command_table.h"

#include "docx/docx_commands.h"
#include "docx/inplace_edits.h"
#include "docx/redline_writer.h"
#include "intake/intake_commands.h"
#include "project/project_folder.h"
#include "stores/exports.h"
#include "stores/matters_store.h"
#include "stores/secure_store.h"

namespace kestrium {

void register_commands(Dispatcher& dispatcher) {
    dispatcher.add("secure_get", Mode::sync, secure_get, args("key"));
    dispatcher.add("secure_set", Mode::sync, secure_set, args("key", "value"));
    dispatcher.add("secure_delete", Mode::sync, secure_delete, args("key"));
    dispatcher.add("matters_load", Mode::sync, matters_load, no_args());
    dispatcher.add("matters_save", Mode::sync, matters_save, args("data"));
    dispatcher.add("matters_clear", Mode::sync, matters_clear, no_args());
    dispatcher.add("write_export", Mode::task, write_export, args("name", "bytesB64"));
    dispatcher.add("open_export", Mode::sync, open_export, args("url"));
    dispatcher.add("reveal_export", Mode::sync, reveal_export, args("url"));
    dispatcher.add("take_shared_file", Mode::sync, take_shared_file, no_args());
    dispatcher.add("recognize_text", Mode::task, recognize_text, args("imagesB64"));
    dispatcher.add("pick_project_folder", Mode::task, pick_project_folder, args("persist"));
    dispatcher.add("scan_project_folder", Mode::task, scan_project_folder, no_args());
    dispatcher.add("read_project_file", Mode::blocking, read_project_file, args("relPath"));
    dispatcher.add("disconnect_project_folder", Mode::sync, disconnect_project_folder, no_args());
    dispatcher.add("parse_docx", Mode::sync, parse_docx, args("bytesB64"));
    dispatcher.add("build_redline", Mode::sync, docx::build_redline, args("original", "revised", "comments", "date"));
    dispatcher.add("build_redline_in_place", Mode::sync, docx::build_redline_in_place, args("originalB64", "edits", "date"));
}

}  // namespace kestrium
