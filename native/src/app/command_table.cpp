#include "app/command_table.h"

#include "docx/docx_commands.h"
#include "intake/intake_commands.h"
#include "links/open_url.h"
#include "ownkey/own_key.h"
#include "project/project_folder.h"
#include "research/courtlistener.h"
#include "stores/exports.h"
#include "stores/matters_store.h"
#include "stores/secure_store.h"
#include "window/window_title.h"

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
    // The framework's opener operation, which the page calls by this name.
    dispatcher.add("plugin:opener|open_url", Mode::sync, open_url, args("url"));
    // The page names what the window works on; the host owns the title bar.
    dispatcher.add("set_window_title", Mode::sync, set_window_title, args("title"));
    dispatcher.add("take_shared_file", Mode::sync, take_shared_file, no_args());
    // One page per call from the page; each waits for one of the reading slots.
    dispatcher.add("recognize_text", Mode::task, recognize_text, args("imagesB64", "requestId"));
    dispatcher.add("recognize_cancel", Mode::sync, recognize_cancel, args("requestId"));
    dispatcher.add("pick_project_folder", Mode::task, pick_project_folder, args("persist"));
    dispatcher.add("scan_project_folder", Mode::task, scan_project_folder, no_args());
    dispatcher.add("read_project_file", Mode::blocking, read_project_file, args("relPath"));
    dispatcher.add("disconnect_project_folder", Mode::sync, disconnect_project_folder, no_args());
    dispatcher.add("set_own_key", Mode::sync, set_own_key, args("provider", "key"));
    dispatcher.add("clear_own_key", Mode::sync, clear_own_key, no_args());
    dispatcher.add("get_own_key_status", Mode::sync, get_own_key_status, no_args());
    dispatcher.add("check_own_key", Mode::task, check_own_key, no_args());
    dispatcher.add("own_key_complete", Mode::task, own_key_complete, args("requestId", "body", "onEvent"));
    dispatcher.add("own_key_cancel", Mode::sync, own_key_cancel, args("requestId"));
    dispatcher.add("set_own_server", Mode::sync, set_own_server, args("address", "key"));
    dispatcher.add("list_own_server_models", Mode::task, list_own_server_models, no_args());
    dispatcher.add("set_own_server_model", Mode::sync, set_own_server_model, args("model"));
    dispatcher.add("set_courtlistener_token", Mode::sync, set_courtlistener_token, args("token"));
    dispatcher.add("clear_courtlistener_token", Mode::sync, clear_courtlistener_token, no_args());
    dispatcher.add("get_courtlistener_status", Mode::sync, get_courtlistener_status, no_args());
    dispatcher.add("get_courtlistener_origin", Mode::sync, get_courtlistener_origin, no_args());
    dispatcher.add("validate_courtlistener_token", Mode::task, validate_courtlistener_token, no_args());
    dispatcher.add("courtlistener_get", Mode::task, courtlistener_get, args("url"));
    dispatcher.add("courtlistener_post", Mode::task, courtlistener_post, args("url", "body"));
    // A 25 MB package takes seconds to read or write: never on the window's thread.
    dispatcher.add("parse_docx", Mode::task, parse_docx, args("bytesB64"));
    dispatcher.add("build_redline", Mode::task, build_redline, args("original", "revised", "comments", "date"));
    dispatcher.add("build_redline_in_place", Mode::task, build_redline_in_place, args("originalB64", "edits", "date"));
}

}  // namespace kestrium
