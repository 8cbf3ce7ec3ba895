/*
 * Shows GTK's native file choosers on behalf of other threads. The public methods post a closure
 * to the main queue and wait on a future; the closure builds and runs the chooser, then fulfils
 * the promise with the chosen path or with nothing. As the caller blocks until then, it must not
 * be the thread that serves the queue.
 */
#include <gtk/gtk.h>

#include <future>

#include "bridge/main_queue.h"
#include "platform/dialogs.h"

namespace kestrium::platform {
namespace {

std::optional<std::filesystem::path> run_chooser(GtkFileChooserAction action, const char* title, const char* accept,
                                                 const std::string& suggested_name,
                                                 const std::vector<FileFilter>& filters) {
    // Transient for the app's one window, so the dialog stays above it.
    GtkWindow* parent = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    // The last visible window in the list wins; with none visible, parent stays null and the
    // dialog has no owner.
    for (GList* item = toplevels; item; item = item->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(item->data))) parent = GTK_WINDOW(item->data);
    }
    // Frees only the list, since GTK owns the windows in it.
    g_list_free(toplevels);

    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, parent, action, accept, "_Cancel");
    GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
        gtk_file_chooser_set_current_name(as_chooser, suggested_name.c_str());
    }
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        // The chooser takes over the new filter's floating reference, so there is no unref here.
        gtk_file_chooser_add_filter(as_chooser, gtk_filter);
    }
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        char* file_name = gtk_file_chooser_get_filename(as_chooser);
        // The name is null when the choice has no local path, which then counts as dismissed.
        if (file_name) {
            chosen = std::filesystem::path(file_name);
            g_free(file_name);
        }
    }
    g_object_unref(chooser);
    return chosen;
}

class GtkDialogs final : public Dialogs {
public:
    explicit GtkDialogs(MainQueue& main_queue) : main_queue_(main_queue) {}

    std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                   const std::vector<FileFilter>& filters) override {
        return on_main(
            [&] { return run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, "Save", "_Save", suggested_name, filters); });
    }

    std::optional<std::filesystem::path> pick_folder() override {
        return on_main([] {
            return run_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Choose a project folder", "_Choose", {}, {});
        });
    }

private:
    template <class Fn>
    std::optional<std::filesystem::path> on_main(Fn&& show) {
        std::promise<std::optional<std::filesystem::path>> chosen;
        auto answer = chosen.get_future();
        // The closure refers to chosen and show in this stack frame, and get() holds the frame in
        // place until the value is set. Returning earlier would leave those references dangling.
        main_queue_.post([&] { chosen.set_value(show()); });
        return answer.get();
    }

    MainQueue& main_queue_;
};

}  // namespace

std::unique_ptr<Dialogs> make_system_dialogs(MainQueue& main_queue) { return std::make_unique<GtkDialogs>(main_queue); }

}  // namespace kestrium::platform
