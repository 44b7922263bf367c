// A test program on the real shell: a fixed page and test-only commands that
// let the end-to-end suite check the bridge itself (raw bodies, channel
// order and lifetime, refused frames) without the application around it.
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/pool.h"
#include "platform/shell.h"

// Last: Xlib's macros (Status, True, False) would clash with our names.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#undef Status

using nlohmann::json;
using namespace zenta;
using namespace zenta::platform;

namespace {

// Served for nearly each path by the assets callback in main. loadedAt is set whenever the page is
// parsed, so two readings that differ mean the page was loaded again in between.
constexpr std::string_view index_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>host</title></head>
<body style="background:#0e1013;color:#ddd"><div id="app">test host</div>
<script>window.loadedAt = Date.now();
  // Accepting file drops, as the application's page does.
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => e.preventDefault());</script></body></html>
)";

// Guards held and loads, which commands and the page-load callback touch. calls and
// padding_at_load are atomic instead and need no lock.
std::mutex mu;
// Keeps a channel alive after the "hold" call that brought it has been answered, so that "fire"
// can send on it later. Null until then.
ChannelPtr held;
std::vector<std::string> loads;
// Raised at the top of handle before the name is looked at, so unknown commands count too.
std::atomic<int> calls{0};
// Filled by the setup hook in main; the commands and the second-instance hook work through this
// copy.
Services services;
// -1 stands for not measured yet, since a real padding can be 0.
std::atomic<int> padding_at_load{-1};  // of the first page load

// Main thread.
int button_padding() {
  // A new widget starts with a floating reference. Sinking it makes this function the owner, so
  // the unref below destroys the button, which is never put in a container.
  GtkWidget* b = g_object_ref_sink(gtk_button_new_with_label("x"));
  GtkBorder p{};
  gtk_style_context_get_padding(gtk_widget_get_style_context(b), GTK_STATE_FLAG_NORMAL, &p);
  g_object_unref(b);
  return p.left;
}

// 32-bit FNV-1a: xor first, then multiply, wrapping modulo 2^32. The loop reads unsigned char
// because a sign-extended byte above 127 would disturb the upper bits. Empty input gives the start
// value; "a" gives 3826002220.
uint32_t fnv1a(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// Makes message i recognisable by content: a run of counting bytes that starts at i, with the
// first four bytes then replaced by i, lowest byte first. For i = 258 and size 6 the fill is 2 3 4
// 5 6 7 and the result 2 1 0 0 6 7. A size below 4 keeps only the low bytes of i.
std::string pattern(uint32_t i, size_t size) {
  std::string b(size, '\0');
  for (size_t k = 0; k < size; k++) b[k] = char((i + k) & 255);
  for (size_t k = 0; k < 4 && k < size; k++) b[k] = char((i >> (8 * k)) & 255);
  return b;
}

// State of one simulated gesture, in screen coordinates. It lives on the heap because the timer,
// and for file drags the data handler, use it after the starting function has returned;
// pointer_step deletes it on its last tick.
struct Drag {
  std::vector<std::string> uris;
  int from_x, from_y, to_x, to_y, step = 0;
  GtkWidget* source;  // null: a plain press, move and release
  Reply reply;
};

// Picks the toplevel that belongs to a GtkApplication, which leaves out the bare source window
// drag_files creates. With several matches the last one listed wins; with none the result is null
// and callers must check. Only the list is freed, as the widgets are borrowed.
GtkWidget* main_window() {
  GtkWidget* target = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next)
    if (gtk_window_get_application(GTK_WINDOW(l->data))) target = GTK_WIDGET(l->data);
  g_list_free(tops);
  return target;
}

// Presses button 1 at the start, moves there in steps and releases, through
// the X server's test extension, as a user's hand would.
gboolean pointer_step(gpointer p) {
  auto* d = static_cast<Drag*>(p);
  Display* dpy = gdk_x11_get_default_xdisplay();
  // One action per tick: 0 goes to the start, 1 presses, 2 to 21 move, 24 releases, 35 answers and
  // cleans up. The ticks between do nothing but let the main loop handle what was sent.
  const int steps = 20;
  if (d->step == 0) {
    XTestFakeMotionEvent(dpy, -1, d->from_x, d->from_y, 0);
  } else if (d->step == 1) {
    XTestFakeButtonEvent(dpy, 1, True, 0);
  } else if (d->step <= steps + 1) {
    // i runs from 1 to 20, so the last move lands exactly on the target. Multiplying before
    // dividing keeps short drags moving: for 30 pixels, i = 10 gives 15, while 30 / 20 * 10 would
    // give 10.
    int i = d->step - 1;
    XTestFakeMotionEvent(dpy, -1, d->from_x + (d->to_x - d->from_x) * i / steps,
                         d->from_y + (d->to_y - d->from_y) * i / steps, 0);
  } else if (d->step == steps + 4) {
    // Three ticks after the last move, so the motion can be processed before the drop.
    XTestFakeButtonEvent(dpy, 1, False, 0);
  } else if (d->step == steps + 15) {
    // The source window goes first because its data handler holds a pointer to d, which is deleted
    // just below.
    if (d->source) gtk_widget_destroy(d->source);
    d->reply(std::string("null"));
    delete d;
    // Must leave here: d no longer exists, and the lines below would touch it. The return value
    // also removes the timer.
    return G_SOURCE_REMOVE;
  }
  // Xlib buffers requests; without the flush the fake event could sit in this process until
  // something else is sent.
  XFlush(dpy);
  d->step++;
  return G_SOURCE_CONTINUE;
}

// x and y are relative to the window and dx, dy is the distance to travel. Main thread only. In a
// window 1000 wide, x = -10 becomes 990 before the window's screen origin is added. The reply is
// held back until the gesture has ended.
void pointer_drag(int x, int y, int dx, int dy, Reply reply) {
  GtkWidget* target = main_window();
  if (!target) return reply(fail("no main window"));
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(target), &ox, &oy);
  if (x < 0) x += gtk_widget_get_allocated_width(target);
  if (y < 0) y += gtk_widget_get_allocated_height(target);
  auto* d = new Drag{{}, ox + x, oy + y, ox + x + dx, oy + y + dy, 0, nullptr, reply};
  // The timer now owns d. 36 ticks of 30 ms make the gesture last a little over a second.
  g_timeout_add(30, pointer_step, d);
}

// Starts a real GTK drag from a small window of this process, so the page receives it through the
// normal drag protocol. x and y are window-relative, and negative values are not counted from the
// far edge as in pointer_drag.
void drag_files(std::vector<std::string> uris, int x, int y, Reply reply) {
  GtkWidget* target = main_window();
  if (!target) return reply(fail("no main window"));
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(target), &ox, &oy);

  GtkWidget* src = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(src), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(src), 40, 40);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(src), area);
  GtkTargetEntry entry{const_cast<char*>("text/uri-list"), 0, 0};
  // The mask has to match the button pointer_step presses. GTK begins the drag by itself once the
  // pointer has moved far enough with that button down.
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &entry, 1, GDK_ACTION_COPY);
  auto* d = new Drag{uris, 0, 0, ox + x, oy + y, 0, src, reply};
  // Runs when the receiving side asks for the data, which is during the gesture, so d must still
  // exist then. The lambda captures nothing, as a C callback requires, and gets d as user data.
  g_signal_connect(area, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
                     auto* d = static_cast<Drag*>(p);
                     std::vector<gchar*> list;
                     // The array only borrows the strings of d->uris. GTK expects it to end in
                     // null and copies the contents into the selection.
                     for (auto& u : d->uris) list.push_back(const_cast<gchar*>(u.c_str()));
                     list.push_back(nullptr);
                     gtk_selection_data_set_uris(data, list.data());
                   }),
                   d);
  // Placed away from the main window, which sits in the middle of the screen.
  gtk_window_move(GTK_WINDOW(src), 0, 0);
  gtk_widget_show_all(src);
  // The middle of the 40 by 40 source window, given that it was placed at 0, 0.
  d->from_x = 20;
  d->from_y = 20;
  // Ten times slower than pointer_drag: the press comes about 600 ms after showing the window,
  // which leaves time for it to appear. The whole drag takes around 11 seconds.
  g_timeout_add(300, pointer_step, d);
}

// Returns false only for an unknown name. True means the command was accepted; its reply may
// already be given or may come later from the main loop, the pool or another thread, which is why
// those paths copy reply.
bool handle(Call call, Reply reply) {
  calls++;
  // Exceptions are off, so malformed text gives a discarded value instead of throwing. A raw call
  // carries no argument text and gets an empty object.
  json args = call.args_json ? json::parse(*call.args_json, nullptr, false) : json::object();
  const std::string& n = call.name;
  if (n == "echo") {
    json out = {{"args", args}, {"channels", json::array()}};
    for (auto& [k, c] : call.channels) out["channels"].push_back(k);
    reply(out.dump());
  } else if (n == "raw") {
    // Length and hash let the caller check that a binary body arrived unchanged without sending it
    // back.
    json out = {{"raw", !call.args_json.has_value()},
                {"len", call.body.size()},
                {"fnv", std::to_string(fnv1a(call.body))},
                {"headers", call.headers}};
    reply(out.dump());
  } else if (n == "flood") {
    // Checked with count first, because indexing a missing key would insert one.
    ChannelPtr ch = call.channels.count("onData") ? call.channels["onData"] : nullptr;
    if (!ch) {
      reply(fail("no channel"));
      return true;
    }
    int count = args.value("n", 0);
    size_t size = args.value("size", 0);
    bool binary = args.value("binary", false);
    // Sends from a pool task so the handler returns at once. The reply follows the last send, and
    // the captured copies outlive the call.
    run_task([=] {
      for (int i = 0; i < count; i++) {
        if (binary)
          ch->send_bytes(pattern(uint32_t(i), size));
        else
          ch->send_json(json{{"i", i}}.dump());
      }
      reply(std::string("null"));
    });
  } else if (n == "hold") {
    // A second "hold" replaces the first channel, and one without onData clears it.
    std::lock_guard lock(mu);
    held = call.channels.count("onData") ? call.channels["onData"] : nullptr;
    reply(std::string(held ? "true" : "false"));
  } else if (n == "fire") {
    ChannelPtr ch;
    {
      // Copies the channel under the lock and sends after releasing it, so mu is not held during a
      // send.
      std::lock_guard lock(mu);
      ch = held;
    }
    // "true" needs a held channel and both sends accepted; if the first is refused, the second is
    // not tried.
    bool sent = ch && ch->send_json(R"({"stale":true})") && ch->send_bytes("stale");
    reply(std::string(sent ? "true" : "false"));
  } else if (n == "theme") {
    // The padding GTK's theme gives a button: none in the empty start-up
    // theme, some in the user's.
    services.run_on_main([reply] {
      json r = {{"atLoad", padding_at_load.load()}, {"now", button_padding()}};
      reply(r.dump());
    });
  } else if (n == "screen") {
    // A picture of the whole screen, native dialogs included, once one shows.
    std::string path = args.value("path", "");
    services.run_on_main([reply, path] {
      bool dialog = false;
      GList* tops = gtk_window_list_toplevels();
      for (GList* l = tops; l; l = l->next)
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) dialog = true;
      g_list_free(tops);
      // Not an error: the caller can ask again until a dialog is on screen.
      if (!dialog) return reply(std::string("false"));
      GdkWindow* root = gdk_get_default_root_window();
      GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
      bool saved = shot && gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
      if (shot) g_object_unref(shot);
      reply(std::string(saved ? "true" : "false"));
    });
  } else if (n == "count") {
    // Leaves out this call itself: after three other calls the counter stands at 4 and the reply
    // is 3.
    reply(std::to_string(calls.load() - 1));
  } else if (n == "loads") {
    std::lock_guard lock(mu);
    reply(json(loads).dump());
  } else if (n == "emit") {
    // The payload goes out as JSON text again, and a missing one becomes null.
    services.emit(args.value("event", ""), args.contains("payload") ? args["payload"].dump() : "null");
    reply(std::string("null"));
  } else if (n == "notify") {
    services.notify(args.value("summary", ""), args.value("body", ""));
    reply(std::string("null"));
  } else if (n == "focused") {
    reply(std::string(services.main_window_focused() ? "true" : "false"));
  } else if (n == "slow") {
    int ms = args.value("ms", 100);
    // The thread is detached and owns a copy of reply, so the answer can arrive after the page
    // that asked has gone.
    std::thread([=] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      reply(std::string("\"late\""));
    }).detach();
  } else if (n == "fail") {
    reply(fail(args.value("text", "")));
  } else if (n == "answer_dialog") {
    // Plays the user: answers the open native dialog, if there is one yet.
    std::string button = args.value("button", "ok"), folder = args.value("folder", "");
    services.run_on_main([=] {
      bool found = false;
      GList* tops = gtk_window_list_toplevels();
      for (GList* l = tops; l && !found; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        if (!gtk_widget_get_visible(w)) continue;
        if (GTK_IS_MESSAGE_DIALOG(w)) {
          gtk_dialog_response(GTK_DIALOG(w), button == "ok" ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
          found = true;
        } else if (GTK_IS_FILE_CHOOSER_DIALOG(w)) {
          // "true" therefore says a chooser was found, not that it has closed: with a folder
          // given, the response follows later from the signal.
          found = true;
          if (folder.empty()) {
            gtk_dialog_response(GTK_DIALOG(w), button == "ok" ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
            continue;
          }
          // The chooser takes a new folder in asynchronously; accept once it has.
          g_signal_connect(w, "current-folder-changed", G_CALLBACK(+[](GtkFileChooser* fc, gpointer) {
                             // The signal can fire more than once for one chooser; the mark on the
                             // object lets only the first one answer.
                             if (g_object_get_data(G_OBJECT(fc), "answered")) return;
                             g_object_set_data(G_OBJECT(fc), "answered", GINT_TO_POINTER(1));
                             gtk_dialog_response(GTK_DIALOG(fc), GTK_RESPONSE_ACCEPT);
                           }),
                           nullptr);
          // Called after connecting, so the change cannot be missed.
          gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(w), folder.c_str());
        }
      }
      g_list_free(tops);
      reply(std::string(found ? "true" : "false"));
    });
  } else if (n == "pointer_drag") {
    // Negative x or y count from the right or bottom edge.
    int x = args.value("x", 0), y = args.value("y", 0), dx = args.value("dx", 0), dy = args.value("dy", 0);
    services.run_on_main([=] { pointer_drag(x, y, dx, dy, reply); });
  } else if (n == "drag_files") {
    // Plays the user dragging files from another window onto the page: a
    // source window of our own, and the pointer moved by the X server's
    // test extension.
    std::vector<std::string> uris;
    for (auto& p : args.value("paths", std::vector<std::string>{})) {
      gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
      uris.emplace_back(u ? u : "");
      g_free(u);
    }
    int tx = args.value("x", 100), ty = args.value("y", 100);
    services.run_on_main([=] { drag_files(uris, tx, ty, reply); });
  } else if (n == "drop") {
    // Never answers: the shell must still settle the page's promise.
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  RunConfig cfg;
  cfg.app_id = "dev.zenta.TestHost";
  cfg.version = "1.2.3";
  cfg.window.title = "Zenta test host";
  cfg.window.width = 1000;
  cfg.window.height = 700;
  cfg.window.min_width = 640;
  cfg.window.min_height = 480;
  cfg.window.background = {14, 16, 19, 255};
  // Each row grants one operation to the window labelled "main".
  for (const char* op : {"minimize", "toggle_maximize", "close", "destroy", "start_dragging", "is_maximized"})
    cfg.permissions.push_back({"window", op, {"main"}});
  cfg.permissions.push_back({"app", "version", {"main"}});
  cfg.permissions.push_back({"dialog", "message", {"main"}});
  // Only the presence of the variable counts, so the same program can run with the operation
  // granted or refused.
  if (std::getenv("ZENTA_TEST_FOLDER_DIALOG")) cfg.permissions.push_back({"dialog", "open", {"main"}});
  // Any path but /missing.js gets the same page, whatever its extension.
  cfg.assets = [](std::string_view path) -> std::optional<Asset> {
    if (path == "/missing.js") return std::nullopt;
    return Asset{index_html, "text/html", false};
  };
  if (const char* d = std::getenv("ZENTA_DATA_DIR")) cfg.website_data_dir = std::string(d) + "/webkit";
  cfg.invoke = handle;
  cfg.setup = [](const Services& s) {
    services = s;
    return Status{};
  };
  cfg.on_page_load = [](PageLoad l) {
    // Only the first finished load is measured; later loads find a value of 0 or more and leave
    // it.
    if (l == PageLoad::finished && padding_at_load.load() < 0) padding_at_load = button_padding();
    std::lock_guard lock(mu);
    loads.push_back(l == PageLoad::started ? "started" : "finished");
    // Still under the lock, since back() refers into the shared vector.
    std::fprintf(stderr, "test-host: page %s\n", loads.back().c_str());
  };
  cfg.on_exit = [] { std::fprintf(stderr, "test-host: exit hook ran\n"); };
  // Without the variable the hook stays unset and the shell's own default applies.
  if (std::getenv("ZENTA_TEST_UNIQUE"))
    cfg.on_second_instance = [] {
      std::fprintf(stderr, "test-host: second instance\n");
      services.bring_main_window_forward();
    };
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], "--automation") == 0) cfg.automation = true;
  Status st = run(std::move(cfg));
  if (!st) {
    std::fprintf(stderr, "test-host: %s\n", st.error().c_str());
    return 1;
  }
  return 0;
}
