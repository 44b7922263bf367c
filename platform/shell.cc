/*
 * Runs a GTK application with one WebKit window, serves that window's page from the program's own
 * assets, and carries messages between page and host. run publishes its Shell through g_shell for
 * the C callbacks; the first activation runs the setup hook and creates the window. Calls from the
 * page enter at on_message, which checks the token and passes them to run_op or the invoke hook.
 * Answers return through a ReplySlot, while events and channel data go through the Outbox. Both
 * take work from other threads and reach WebKit by way of on_main.
 */
#include "platform/shell.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/gl.h"
#include "platform/gtk_start.h"
#include "platform/notify.h"
#include "platform/pool.h"
#include "platform/wire.h"

namespace zenta::platform {

namespace {

using nlohmann::json;

constexpr const char* kScheme = "zenta";
// install_host_object spells this origin out again in its allow list; the two must change
// together, or the page loads without its host object.
constexpr std::string_view kOrigin = "zenta://localhost";

// Null, which WebKit returns for a view that has loaded nothing yet, counts as not ours.
bool is_app_uri(const char* uri) { return uri && is_app_address(uri); }

// Queues fn for the main loop and returns at once, even when called on the main thread, so fn does
// not run inside the caller. The idle source owns the heap copy and its destroy notify deletes it,
// whether or not it ran. Sources of equal priority run in the order they were added; the close and
// destroy operations need this so that their reply goes out first.
void on_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Messages for the page, from any thread. Channel messages carry the page
// load they were made for; once another load began they are dropped, so a
// new page never sees output meant for the old one (its channel ids start
// again at 1).
struct Outbox {
  // Guards queue, load and scheduled. The view is outside it, since one thread alone uses it.
  std::mutex mu;
  std::vector<Outgoing> queue;
  // Number of the current page load. It only grows, and on_decide_policy raises it for each new
  // document of ours.
  uint64_t load = 0;
  // True from the moment a flush is queued until it takes the queue, so a burst of pushes costs
  // one flush: three messages pushed before the main loop turns go out together.
  bool scheduled = false;
  WebKitWebView* view = nullptr;  // main thread only

  // False means a channel message came too late: with load 3 current, one made for load 2 is
  // refused, which tells the sender that its page is gone. True means queued, not delivered, as
  // flush can still drop the message.
  bool push(Outgoing m) {
    std::lock_guard lock(mu);
    bool for_channel = m.kind == Outgoing::channel_json || m.kind == Outgoing::channel_bytes;
    if (for_channel && m.load != load) return false;
    queue.push_back(std::move(m));
    if (!scheduled) {
      scheduled = true;
      on_main([this] { flush(); });
    }
    return true;
  }

  // Messages already queued for the old load stay in the queue; flush sorts them out.
  uint64_t new_load() {
    std::lock_guard lock(mu);
    return ++load;
  }
  uint64_t current_load() {
    std::lock_guard lock(mu);
    return load;
  }

  // Main thread. One evaluation per few MiB keeps the web process busy with
  // data rather than with the cost of each call.
  void flush() {
    std::vector<Outgoing> batch;
    uint64_t now;
    {
      std::lock_guard lock(mu);
      // Taking the whole queue by swap keeps the lock short, so senders do not wait while the
      // script is built. Clearing the flag under the same lock matters: a push that comes after
      // the swap schedules a flush of its own instead of being stranded.
      batch.swap(queue);
      scheduled = false;
      now = load;
    }
    // Once the window is gone the batch is discarded. The queue was emptied above, so messages do
    // not pile up without a page.
    if (!view) return;
    std::string script;
    // Closes the batch and clears the script, so the empty string tells the loop below to open a
    // new batch with the next message.
    auto send = [&] {
      batch_end(script);
      webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
      script.clear();
    };
    for (const Outgoing& m : batch) {
      bool for_channel = m.kind == Outgoing::channel_json || m.kind == Outgoing::channel_bytes;
      // push compared the load when the message was queued, but a new page may have begun since: a
      // message queued in load 2 is dropped here if the load is 3 by now.
      if (for_channel && m.load != now) continue;
      if (script.empty()) batch_begin(script);
      batch_add(script, m);
      // The limit, 4 << 20 = 4194304 bytes, is tested after adding, so a script can pass it by its
      // last message; a message is not split between scripts.
      if (script.size() >= (4u << 20)) send();
    }
    if (!script.empty()) send();
  }
};

Outbox& outbox() {
  static Outbox* box = new Outbox;  // outlives every thread that may still send
  return *box;
}

// Sends to one channel id of the page load it was made in. It holds numbers rather than a pointer
// to the page, so a command may keep it after the page is gone; its sends then return false.
class PageChannel final : public Channel {
 public:
  PageChannel(uint64_t load, uint64_t id) : load_(load), id_(id) {}
  bool send_json(std::string text) override {
    return outbox().push({Outgoing::channel_json, load_, id_, {}, std::move(text)});
  }
  bool send_bytes(std::string bytes) override {
    return outbox().push({Outgoing::channel_bytes, load_, id_, {}, std::move(bytes)});
  }

 private:
  uint64_t load_, id_;
};

// A script message's reply handle; WebKit objects are touched on the main
// thread only, whichever thread answers.
struct ReplySlot {
  // This and the context are owned references, taken in the constructor and given back on the main
  // thread by the work the destructor queues.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string name;
  // The first answer sets this with an atomic exchange, so a second one does nothing, even if two
  // threads answer at the same moment.
  std::atomic<bool> done{false};

  ReplySlot(WebKitScriptMessageReply* r, JSCContext* c, std::string n)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))), name(std::move(n)) {}

  // The queued lambda holds the slot, which keeps reply and context alive until the value is
  // returned. It holds the text as well: the GBytes only points into it and is released before the
  // lambda ends.
  static void answer(std::shared_ptr<ReplySlot> slot, std::string text) {
    if (slot->done.exchange(true)) return;
    on_main([slot, text = std::move(text)] {
      GBytes* b = g_bytes_new_static(text.data(), text.size());
      JSCValue* v = jsc_value_new_string_from_bytes(slot->context, b);
      webkit_script_message_reply_return_value(slot->reply, v);
      g_object_unref(v);
      g_bytes_unref(b);
    });
  }

  ~ReplySlot() {
    // A handler that dropped its reply would leave the page waiting forever.
    bool answered = done.load();
    // The slot is being destroyed, so the queued work cannot share it. It takes the raw pointers
    // instead, and with them the duty to unref. The last owner may let go on any thread, hence the
    // detour over the main loop even when an answer was given.
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = context;
    std::string text = reply_error(fmt::format("command {} ended without a reply", name));
    on_main([r, c, answered, text] {
      if (!answered) {
        JSCValue* v = jsc_value_new_string(c, text.c_str());
        webkit_script_message_reply_return_value(r, v);
        g_object_unref(v);
      }
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
};

// The latest button press on the view. A start_dragging call arrives later as a message, while GTK
// wants the button, root position and time of the real event to begin a move. Button 0 means no
// press was seen yet.
struct Press {
  guint button = 0;
  gdouble x_root = 0, y_root = 0;
  guint32 time = 0;
};

// The state of one run. It lives on the stack of run, so nothing may keep a reference to it beyond
// that; services reach it through g_shell instead.
struct Shell {
  RunConfig cfg;
  GtkApplication* app = nullptr;
  // Borrowed, like the view: both turn null when the window is destroyed, so work that runs later
  // must test them again.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // What the current document must send with each message; replaced together with the injected
  // script.
  std::string token;
  bool started = false;
  // Set by the page when it wants to be asked before the window closes, and reset for each new
  // document.
  bool watch_close = false;
  // Set by the destroy operation; from then on on_delete no longer holds a close back.
  bool closing = false;
  // The pointer was released before the paths were known. The place is kept in drop_x and drop_y
  // until on_drag_data brings them.
  bool drop_pending = false;
  int drop_x = 0, drop_y = 0;
  // Source id of the leave that is being held back, or 0 when there is none.
  guint leave_pending = 0;
  std::vector<std::string> drag_paths;  // of the drag under way
  // Atomic because main_window_focused reads it on whatever thread its caller uses, while the main
  // thread writes it.
  std::atomic<bool> focused{false};
  // Set when the setup hook fails; run then returns it and skips on_exit.
  std::optional<Error> setup_error;
  std::optional<std::string> restart_to;  // set by Services::restart
  Press press;
  Services services;
  std::vector<GtkWidget*> edges;
  std::optional<GtkStart> gtk_start;
};

// Null outside run. Signal handlers are connected without user data and find their state here;
// work queued with on_main tests it first.
Shell* g_shell = nullptr;

// ---- the page's document and its object ----

void install_host_object(Shell& s) {
  // Old scripts go before the new one is added, so a document receives one token only. Because
  // on_message compares against s.token, calls from the page before are refused from this point
  // on.
  s.token = random_token();
  webkit_user_content_manager_remove_all_scripts(s.content);
  std::string src = host_script(s.token);
  const gchar* allow[] = {"zenta://localhost/*", nullptr};
  // The token is given to the top frame of our own origin only, so an embedded frame or another
  // document does not get it. Injection at document start puts the object in place before the
  // page's own scripts run.
  WebKitUserScript* script = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(s.content, script);
  webkit_user_script_unref(script);
}

// Answers a request for the app's scheme from the assets hook. Each way out finishes the request
// once, with an error or a response; a request left unfinished would keep the page waiting.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  Shell& s = *g_shell;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto refuse = [&](const char* why) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
  };
  if (!is_app_uri(uri) || !s.cfg.assets) return refuse("asset not found");
  const char* p = webkit_uri_scheme_request_get_path(request);
  // An empty path is looked up as "/", so the hook is not asked for an empty name.
  std::string path = p && p[0] ? p : "/";
  std::optional<Asset> asset = s.cfg.assets(path);
  if (!asset) return refuse("asset not found");
  GBytes* bytes;
  if (asset->brotli) {
    Result<std::string> plain = brotli_decode(asset->bytes);
    if (!plain) return refuse(plain.error().c_str());
    // The stream is read after this function has returned, so the decoded text moves to the heap
    // and the GBytes deletes it when its last user is done.
    std::string* owned = new std::string(std::move(*plain));
    bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                       [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  } else {
    // No copy is made: the bytes of an uncompressed asset must stay valid until the response has
    // been read, beyond the life of the local asset.
    bytes = g_bytes_new_static(asset->bytes.data(), asset->bytes.size());
  }
  // The length announced is that of the decoded bytes, which is what the stream delivers.
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
  webkit_uri_scheme_response_set_content_type(response, asset->media_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  if (!s.cfg.content_policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", s.cfg.content_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes them
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// TRUE means the decision was taken here, FALSE leaves it to WebKit's default. New windows are
// refused, and a main document is accepted only from the app's own address.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  Shell& s = *g_shell;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Other resources leave before any state changes; otherwise a loading image or frame would
      // replace the token and cut off the running page's channels.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(r)) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
      if (!is_app_uri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // A new document of ours replaces the page: a fresh token for its
      // object, and the old page's channels go dead. Done before the
      // document commits, so the script update reaches the web process first.
      install_host_object(s);
      outbox().new_load();
      // The new document has to ask again. If the old wish stayed, a page that does not listen for
      // close requests would keep its window from closing.
      s.watch_close = false;
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  Shell& s = *g_shell;
  // Documents without a response of their own (about:blank and the like)
  // pass the response check; the top frame is taken back to the app.
  if (event == WEBKIT_LOAD_COMMITTED && !is_app_uri(webkit_web_view_get_uri(view))) {
    // An ordinary load goes through on_decide_policy again, so the returning page gets a fresh
    // token and load number.
    std::string start = std::string(kOrigin) + "/" + s.cfg.start_page;
    webkit_web_view_load_uri(view, start.c_str());
    return;
  }
  // Read while the page is idle: it costs this thread about 20 ms, which
  // would stall the page's first calls.
  if (event == WEBKIT_LOAD_FINISHED)
    g_timeout_add_full(G_PRIORITY_LOW, 1000, [](gpointer) -> gboolean {
      // Runs once. Dialogs and menus call use_user_theme themselves, so one opened within this
      // second does not depend on the timer.
      use_user_theme();
      return G_SOURCE_REMOVE;
    }, nullptr, nullptr);
  // The hook hears of started and finished only; redirects and commits are not passed on.
  if (!s.cfg.on_page_load) return;
  if (event == WEBKIT_LOAD_STARTED) s.cfg.on_page_load(PageLoad::started);
  if (event == WEBKIT_LOAD_FINISHED) s.cfg.on_page_load(PageLoad::finished);
}

// Null refuses the page a new view, for example when a script calls window.open.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Allows the microphone and the clipboard, and only while the view shows an address of the app.
// Anything else is denied here, and TRUE tells WebKit that the request was dealt with.
gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  bool ours = is_app_uri(webkit_web_view_get_uri(view));
  bool wanted = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // A request for sound and picture together gives true && !true, so it is denied as a whole
    // rather than cut down to sound.
    wanted = webkit_user_media_permission_is_for_audio_device(m) &&
             !webkit_user_media_permission_is_for_video_device(m);
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    wanted = true;
  }
  if (ours && wanted)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// ---- calls from the page ----

// Raw bodies travel as base64 text: WebKit hands typed arrays to this side
// as plain objects of numbered keys, far too slow for a body of megabytes.
Result<std::string> bytes_of(JSCValue* v) {
  // The type is tested first because jsc_value_to_string converts any value: a number or an object
  // would yield text that is not the body.
  if (!jsc_value_is_string(v)) return fail("raw body is not base64 text");
  gchar* text = jsc_value_to_string(v);
  Result<std::string> out = base64_decode(text);
  g_free(text);
  return out;
}

void run_op(Shell& s, const Envelope& e, std::shared_ptr<ReplySlot> slot);

// Takes one message, either the envelope text alone or an array of envelope and body. Refusals and
// results alike leave through the slot, and TRUE tells WebKit that the reply is taken care of
// here, possibly later.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  Shell& s = *g_shell;
  JSCValue* envelope_value = value;
  JSCValue* body_value = nullptr;
  if (jsc_value_is_array(value)) {
    envelope_value = jsc_value_object_get_property_at_index(value, 0);
    body_value = jsc_value_object_get_property_at_index(value, 1);
  } else {
    // Array elements come as owned references; taking one here as well makes the single unref
    // below right for both forms.
    g_object_ref(envelope_value);
  }
  // Starts as a failure, so an envelope that is no string ends in the same refusal as one that
  // does not parse.
  Result<Envelope> parsed = fail("bridge message is not text");
  if (jsc_value_is_string(envelope_value)) {
    gchar* text = jsc_value_to_string(envelope_value);
    parsed = parse_envelope(text);
    g_free(text);
  }
  g_object_unref(envelope_value);
  // Made before the checks, so that a refused message gets its answer too.
  auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value),
                                          parsed ? parsed->name : std::string("?"));
  // Frames other than our own top frame never learn the token, so anything
  // without it is refused before a command or operation is looked at.
  if (!parsed || !token_equal(parsed->token, s.token)) {
    // The body is an owned reference, so each early return has to release it.
    if (body_value) g_object_unref(body_value);
    ReplySlot::answer(slot, reply_error("this frame may not use the bridge"));
    return TRUE;
  }
  Envelope& e = *parsed;
  if (e.kind == "op") {
    if (body_value) g_object_unref(body_value);
    run_op(s, e, slot);
    return TRUE;
  }
  Call call;
  call.name = e.name;
  if (e.raw) {
    // A raw call without a body element counts as an empty body. Decoding can fail only when there
    // is one, so body_value is not null in the error branch.
    Result<std::string> body = body_value ? bytes_of(body_value) : Result<std::string>(std::string());
    if (!body) {
      g_object_unref(body_value);
      ReplySlot::answer(slot, reply_error(body.error()));
      return TRUE;
    }
    call.body = std::move(*body);
    call.headers = std::move(e.headers);
  } else {
    call.args_json = std::move(e.args_json);
    // on_decide_policy changes token and load number together on this same thread, so a message
    // that passed the token check belongs to the load read here.
    uint64_t load = outbox().current_load();
    for (auto& [key, id] : e.channels) call.channels[key] = std::make_shared<PageChannel>(load, id);
  }
  if (body_value) g_object_unref(body_value);
  // The call is moved into the hook, but its name is still needed if the hook does not know it.
  std::string name = call.name;
  // Copies of this function share the slot, so a command may keep one and answer from another
  // thread. When the last copy goes unanswered, the slot's destructor sends an error.
  Reply answer = [slot](Result<std::string> r) {
    ReplySlot::answer(slot, r ? reply_ok(*r) : reply_error(r.error()));
  };
  // No hook and a hook that returns false both mean an unknown command. Had the hook answered all
  // the same, the error below would be ignored as a second answer.
  bool handled = s.cfg.invoke && s.cfg.invoke(std::move(call), answer);
  if (!handled) ReplySlot::answer(slot, reply_error(fmt::format("Command {} not found", name)));
  return TRUE;
}

// ---- window and dialog operations ----

void toggle_maximize(GtkWindow* w) {
  if (gtk_window_is_maximized(w))
    gtk_window_unmaximize(w);
  else
    gtk_window_maximize(w);
}

// Shows the dialog and returns at once; the page waits for its reply until the user responds. OK
// answers true, and any other response, such as closing the dialog, answers false.
void message_dialog(Shell& s, const json& a, std::shared_ptr<ReplySlot> slot) {
  // A missing key and a value that is no string both read as empty text, for which the code below
  // has defaults.
  auto text = [&](const char* k) { return a.contains(k) && a[k].is_string() ? a[k].get<std::string>() : ""; };
  std::string kind = text("kind");
  use_user_theme();
  // Any other kind, including none, is shown as a question.
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                        : kind == "error" ? GTK_MESSAGE_ERROR
                                          : GTK_MESSAGE_QUESTION;
  // The message is passed as an argument of "%s", so a percent sign in it is displayed rather than
  // read as a format.
  GtkWidget* d = gtk_message_dialog_new(s.window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                        GTK_BUTTONS_NONE, "%s", text("message").c_str());
  if (!text("title").empty()) gtk_window_set_title(GTK_WINDOW(d), text("title").c_str());
  std::string cancel = text("cancelLabel"), ok = text("okLabel");
  gtk_dialog_add_button(GTK_DIALOG(d), cancel.empty() ? "Cancel" : cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), ok.empty() ? "OK" : ok.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  // The signal carries a single pointer, so a shared_ptr on the heap keeps the slot alive until
  // the handler is disconnected. If the dialog goes down with its parent before any response,
  // deleting this owner lets the slot's destructor answer the page.
  auto* held = new std::shared_ptr<ReplySlot>(slot);
  g_signal_connect_data(
      d, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
        auto* held = static_cast<std::shared_ptr<ReplySlot>*>(p);
        ReplySlot::answer(*held, reply_ok(response == GTK_RESPONSE_OK ? "true" : "false"));
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      held, [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<ReplySlot>*>(p); },
      GConnectFlags(0));
  gtk_widget_show(d);
}

// Replies with the chosen path as a JSON string, or with null when the user cancels or the choice
// has no local file name.
void folder_dialog(Shell& s, const json& a, std::shared_ptr<ReplySlot> slot) {
  std::string title = a.contains("title") && a["title"].is_string() ? a["title"].get<std::string>() : "";
  bool directory = a.value("directory", false);
  use_user_theme();
  GtkFileChooserNative* d = gtk_file_chooser_native_new(
      title.c_str(), s.window, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  // Without a usable path the chooser picks its own starting folder.
  if (a.contains("defaultPath") && a["defaultPath"].is_string() && !a["defaultPath"].get<std::string>().empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), a["defaultPath"].get<std::string>().c_str());
  auto* held = new std::shared_ptr<ReplySlot>(slot);
  g_signal_connect_data(
      d, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
        auto* held = static_cast<std::shared_ptr<ReplySlot>*>(p);
        std::string result = "null";
        if (response == GTK_RESPONSE_ACCEPT) {
          if (gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
            // File names need not be valid UTF-8. The replace handler substitutes bad bytes, where
            // the default would throw an exception out of a C callback.
            result = json(std::string(f)).dump(-1, ' ', false, json::error_handler_t::replace);
            g_free(f);
          }
        }
        ReplySlot::answer(*held, reply_ok(result));
        // A native chooser is a plain object and no widget, so the reference from its creation is
        // dropped here instead of destroying it.
        g_object_unref(d);
      }),
      held, [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<ReplySlot>*>(p); },
      GConnectFlags(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

// Checks the permission first, then that a window exists, and only then looks at the operation. A
// name that matches no branch falls through to the error at the end.
void run_op(Shell& s, const Envelope& e, std::shared_ptr<ReplySlot> slot) {
  // Captures the slot by reference, so it serves only within this call; work that answers later
  // copies the slot, as gl_renderer does.
  auto ok = [&](std::string json_text = "null") { ReplySlot::answer(slot, reply_ok(json_text)); };
  // Whether the page watches close requests is its own business, not a
  // shell operation with a grant.
  bool internal = e.service == "window" && e.name == "watch_close";
  if (!internal && !permitted(s.cfg.permissions, s.cfg.window.label, e.service, e.name)) {
    ReplySlot::answer(slot, reply_error(fmt::format("{}.{} not allowed on window {}", e.service, e.name,
                                                    s.cfg.window.label)));
    return;
  }
  // Parsing is told not to throw. Bad text gives a discarded value, which is no object and becomes
  // {}, so an operation sees it as missing arguments.
  json args = json::parse(e.args_json, nullptr, false);
  if (!args.is_object()) args = json::object();
  if (!s.window) return ReplySlot::answer(slot, reply_error("the window is gone"));
  GtkWindow* w = s.window;
  if (e.service == "window") {
    if (e.name == "minimize") {
      gtk_window_iconify(w);
      return ok();
    }
    // Both names do the same, yet the permission check above used the name as sent, so each needs
    // its own grant.
    if (e.name == "toggle_maximize" || e.name == "internal_toggle_maximize") {
      toggle_maximize(w);
      return ok();
    }
    if (e.name == "is_maximized") return ok(gtk_window_is_maximized(w) ? "true" : "false");
    if (e.name == "close") {
      // The reply is queued before the close, so the page gets it while its view still exists. The
      // window is looked up again afterwards, as it may have gone in the meantime.
      ok();
      on_main([] {
        if (g_shell && g_shell->window) gtk_window_close(g_shell->window);
      });
      return;
    }
    if (e.name == "destroy") {
      ok();
      // gtk_widget_destroy sends no delete-event, so the page is not asked. The flag covers a
      // close that the user requests before the queued destroy runs.
      s.closing = true;
      on_main([] {
        if (g_shell && g_shell->window) gtk_widget_destroy(GTK_WIDGET(g_shell->window));
      });
      return;
    }
    if (e.name == "start_dragging") {
      // Without a recorded press there is nothing to start a move from; the page still gets its
      // ok.
      if (s.press.button) {
        gtk_window_begin_move_drag(w, int(s.press.button), int(s.press.x_root), int(s.press.y_root),
                                   s.press.time);
      }
      return ok();
    }
    if (e.name == "watch_close") {
      s.watch_close = args.value("on", false);
      return ok();
    }
  } else if (e.service == "dialog") {
    if (e.name == "message") return message_dialog(s, args, slot);
    if (e.name == "open") return folder_dialog(s, args, slot);
  } else if (e.service == "app") {
    if (e.name == "version") return ok(json(s.cfg.version).dump());
    if (e.name == "gl_renderer") {
      // Runs on the blocking pool so that the main loop keeps turning meanwhile; the answer finds
      // its own way back to the main thread.
      run_blocking([slot] { ReplySlot::answer(slot, reply_ok(json(gl_renderer()).dump())); });
      return;
    }
  }
  ReplySlot::answer(slot, reply_error(fmt::format("{}.{} is no shell operation", e.service, e.name)));
}

// ---- window: frame, edges, close, drops ----

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  Shell& s = *g_shell;
  // FALSE lets GTK destroy the window. While the page watches, it receives a notice instead and
  // the window stays until the page calls the destroy operation; calling close would only bring
  // another notice.
  if (s.closing || !s.watch_close) return FALSE;
  outbox().push({Outgoing::notice, 0, 0, "close-requested", "{}"});
  return TRUE;
}

gboolean on_press(GtkWidget*, GdkEventButton* ev, gpointer) {
  // GTK reports double and triple clicks as further events of their own types; only plain presses
  // are kept. FALSE below lets WebKit handle the press as usual.
  if (ev->type == GDK_BUTTON_PRESS) g_shell->press = {ev->button, ev->x_root, ev->y_root, ev->time};
  return FALSE;
}

// GTK counts in logical pixels and the page is told device pixels: x = 100 at scale factor 2 is
// sent as 200. Paths that are not valid UTF-8 have their bad bytes replaced, as dump would
// otherwise throw.
void emit_drop(const char* type, GtkWidget* widget, int x, int y, const std::vector<std::string>& paths) {
  int scale = gtk_widget_get_scale_factor(widget);
  json j = {{"type", type}, {"paths", paths}, {"position", {{"x", x * scale}, {"y", y * scale}}}};
  outbox().push({Outgoing::notice, 0, 0, "drag-drop", j.dump(-1, ' ', false, json::error_handler_t::replace)});
}

gboolean on_drag_motion(GtkWidget* w, GdkDragContext*, gint x, gint y, guint, gpointer) {
  // No paths are sent while hovering, since they may not have arrived yet. FALSE leaves the drag
  // to WebKit's own handler too.
  emit_drop("over", w, x, y, {});
  return FALSE;
}

std::vector<std::string> uri_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; u++) {
      // Addresses that are not local files, such as https links, yield no file name and are
      // skipped, so the list can be shorter than the drag's or empty.
      if (gchar* f = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(f);
        g_free(f);
      }
    }
    g_strfreev(uris);
  }
  return paths;
}

// GTK leaves the widget just before a drop; the leave is held back for a
// moment so that a drop does not read as a drag that went away.
void on_drag_leave(GtkWidget* w, GdkDragContext*, guint, gpointer) {
  if (g_shell->leave_pending) return;
  // An idle source runs after pending window events, so a drop that follows directly can still
  // remove it. The paths are cleared in here rather than at once because such a drop needs them.
  g_shell->leave_pending = g_idle_add(+[](gpointer w) -> gboolean {
    g_shell->leave_pending = 0;
    g_shell->drag_paths.clear();
    emit_drop("leave", GTK_WIDGET(w), 0, 0, {});
    return G_SOURCE_REMOVE;
  }, w);
}

gboolean on_drag_drop(GtkWidget* w, GdkDragContext*, gint x, gint y, guint, gpointer) {
  Shell& s = *g_shell;
  // The held-back leave belonged to this drop; removing it also saves drag_paths from being
  // cleared.
  if (s.leave_pending) {
    g_source_remove(s.leave_pending);
    s.leave_pending = 0;
  }
  // WebKit usually fetched the data while the pointer hovered; otherwise it
  // fetches it now and the drop is told when it arrives.
  if (!s.drag_paths.empty()) {
    emit_drop("drop", w, x, y, s.drag_paths);
    s.drag_paths.clear();
  } else {
    s.drop_pending = true;
    s.drop_x = x;
    s.drop_y = y;
  }
  return FALSE;
}

void on_drag_data(GtkWidget* w, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer) {
  Shell& s = *g_shell;
  std::vector<std::string> paths = uri_paths(data);
  // Data that arrives while the pointer hovers is only stored; data that arrives after the drop
  // completes it.
  if (!s.drop_pending) {
    s.drag_paths = std::move(paths);
    return;
  }
  // Cleared before the paths are looked at: a drop without files ends silently, and the data of
  // the next drag is not taken for this drop.
  s.drop_pending = false;
  if (!paths.empty()) emit_drop("drop", w, s.drop_x, s.drop_y, paths);
}

// Undecorated windows have no frame to grab, so thin input-only strips along
// the edges start the window manager's own resize.
struct Edge {
  GdkWindowEdge edge;
  // FILL stretches a strip along its edge, START or END pins it to a side; a corner is pinned in
  // both directions.
  GtkAlign h, v;
  const char* cursor;
};
// Thickness of a side strip; corners are squares of 3 * 5 = 15.
constexpr int kGrip = 5;

void add_edges(Shell& s, GtkOverlay* overlay) {
  // Corners come after the sides: side strips run the full length of the window, and the overlay
  // stacks later children on top, so the corners win where they overlap.
  static const Edge edges[] = {
      {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, "n-resize"},
      {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, "s-resize"},
      {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, "w-resize"},
      {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, "e-resize"},
      {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, "nw-resize"},
      {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, "ne-resize"},
      {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, "sw-resize"},
      {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, "se-resize"},
  };
  for (const Edge& e : edges) {
    GtkWidget* box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
    gtk_widget_set_halign(box, e.h);
    gtk_widget_set_valign(box, e.v);
    bool corner = e.h != GTK_ALIGN_FILL && e.v != GTK_ALIGN_FILL;
    // -1 leaves the length to FILL. The north strip asks for -1 by 5, the north-west corner for 15
    // by 15.
    gtk_widget_set_size_request(box, e.h == GTK_ALIGN_FILL ? -1 : (corner ? 3 * kGrip : kGrip),
                                e.v == GTK_ALIGN_FILL ? -1 : (corner ? 3 * kGrip : kGrip));
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    g_object_set_data(G_OBJECT(box), "zenta-edge", GINT_TO_POINTER(int(e.edge)));
    // The name is a literal that lives as long as the program, so the bare pointer is stored with
    // no copy and no destroy function.
    g_object_set_data(G_OBJECT(box), "zenta-cursor", const_cast<char*>(e.cursor));
    // A cursor belongs to a GdkWindow, which exists only once the box is realized.
    g_signal_connect(box, "realize", G_CALLBACK(+[](GtkWidget* b, gpointer) {
                       auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(b), "zenta-cursor"));
                       GdkCursor* c = gdk_cursor_new_from_name(gtk_widget_get_display(b), name);
                       // The input-only window of the box is private to GTK;
                       // it is found among its parent's children by owner.
                       GList* children = gdk_window_peek_children(gtk_widget_get_window(b));
                       for (GList* l = children; l; l = l->next) {
                         gpointer owner = nullptr;
                         gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
                         if (owner == b) gdk_window_set_cursor(GDK_WINDOW(l->data), c);
                       }
                       // The cursor is null when the theme has none of that name; the strip then
                       // shows its parent's cursor.
                       if (c) g_object_unref(c);
                     }),
                     nullptr);
    g_signal_connect(box, "button-press-event", G_CALLBACK(+[](GtkWidget* b, GdkEventButton* ev, gpointer) -> gboolean {
                       GtkWindow* w = GTK_WINDOW(gtk_widget_get_toplevel(b));
                       // Other buttons, and any press in a maximised window, are passed on with
                       // FALSE.
                       if (ev->button != 1 || gtk_window_is_maximized(w)) return FALSE;
                       auto edge = GdkWindowEdge(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "zenta-edge")));
                       gtk_window_begin_resize_drag(w, edge, int(ev->button), int(ev->x_root), int(ev->y_root),
                                                    ev->time);
                       return TRUE;
                     }),
                     nullptr);
    gtk_overlay_add_overlay(overlay, box);
    // Kept so that the window-state handler can hide and show the strips.
    s.edges.push_back(box);
  }
}

// A picture that does not load is left out; the others still serve.
void set_icons(GtkWindow* window, const std::vector<std::string_view>& files) {
  GList* list = nullptr;
  for (std::string_view png : files) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    // Close stands before the && because a loader has to be closed before its release, even when
    // the write failed.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    // The loader owns the picture, so the list takes a reference of its own before the loader is
    // released.
    if (GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
      list = g_list_append(list, g_object_ref(pixbuf));
    g_object_unref(loader);
  }
  // With no usable picture the window keeps its default icon.
  if (!list) return;
  gtk_window_set_icon_list(window, list);
  g_list_free_full(list, g_object_unref);
}

// Builds from the inside out: context and scheme, message handler, view, load, then the window
// around them. The scheme, the handler and the host script must be in place before the load
// starts.
void create_window(Shell& s) {
  const WindowConfig& wc = s.cfg.window;
  WebKitWebsiteDataManager* data = nullptr;
  // With a folder, site data and cache persist there; without one they are held in memory and end
  // with the process.
  if (!s.cfg.website_data_dir.empty()) {
    std::string base = s.cfg.website_data_dir, cache = base + "/cache";
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  // A secure scheme gives the page the features that browsers reserve for secure contexts,
  // microphone capture among them.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(ctx, kScheme, serve_asset, nullptr, nullptr);
  if (s.cfg.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, g_shell->cfg.window.title.c_str());
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                                          // The session is given the one existing view rather than
                                          // a new one.
                                          return g_shell->view;
                                        }),
                                        nullptr);
                     }),
                     nullptr);
  }

  s.content = webkit_user_content_manager_new();
  // The detail after the colons must equal the name registered below. Connecting first means that
  // no message can arrive without a listener.
  g_signal_connect(s.content, "script-message-with-reply-received::zenta", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(s.content, "zenta", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, s.cfg.devtools);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The variable only has to exist; an empty value turns the output on as well.
  if (g_getenv("ZENTA_WEB_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  // The view only ever shows our own page, whose voice recording starts in
  // a promise callback (after a model download), where the default policy
  // would keep its audio context silent.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // Context, content manager, policies and the automation flag can be set only at construction.
  // The view begins with a floating reference, which the overlay takes over when the view is added
  // to it.
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                        s.content, "settings", settings, "website-policies", policies,
                                        "is-controlled-by-automation", gboolean(s.cfg.automation), nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(ctx);
  outbox().view = s.view;
  // Colour bytes become fractions: 51 / 255 = 0.2.
  GdkRGBA bg{wc.background.r / 255.0, wc.background.g / 255.0, wc.background.b / 255.0, wc.background.a / 255.0};
  webkit_web_view_set_background_color(s.view, &bg);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(s.view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(s.view, "permission-request", G_CALLBACK(on_permission), nullptr);
  g_signal_connect(s.view, "button-press-event", G_CALLBACK(on_press), nullptr);
  g_signal_connect(s.view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(s.view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(s.view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(s.view, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
  // GTK draws these two itself.
  for (const char* menu : {"context-menu", "show-option-menu"})
    g_signal_connect(s.view, menu, G_CALLBACK(+[](WebKitWebView*) -> gboolean {
                       use_user_theme();
                       return FALSE;
                     }),
                     nullptr);

  // The web process starts with the load, and its start takes longest of
  // all: ask for the page before building the window around the view.
  install_host_object(s);
  std::string start = std::string(kOrigin) + "/" + s.cfg.start_page;
  webkit_web_view_load_uri(s.view, start.c_str());

  GtkWidget* win = gtk_application_window_new(s.app);
  s.window = GTK_WINDOW(win);
  gtk_window_set_title(s.window, wc.title.c_str());
  gtk_window_set_default_size(s.window, wc.width, wc.height);
  if (wc.min_width > 0 || wc.min_height > 0) {
    GdkGeometry g{};
    g.min_width = wc.min_width;
    g.min_height = wc.min_height;
    gtk_window_set_geometry_hints(s.window, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_position(s.window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(s.window, wc.decorated);
  set_icons(s.window, wc.icons);
  gtk_window_set_resizable(s.window, wc.resizable);
  GtkCssProvider* css = gtk_css_provider_new();
  // CSS takes the colours as 0 to 255 but alpha as a fraction, so only alpha is divided: 128
  // becomes about 0.5.
  std::string rule =
      fmt::format("window {{ background-color: rgba({},{},{},{}); }}", wc.background.r, wc.background.g,
                  wc.background.b, wc.background.a / 255.0);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), nullptr);
  // A maximised or full-screen window cannot be resized: the edges then
  // give their few pixels back to the page.
  g_signal_connect(win, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* ev, gpointer) -> gboolean {
                     // Tiled windows count as fixed too. This runs at each change of state, so the
                     // strips return when the window leaves it.
                     bool fixed = ev->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                                                           GDK_WINDOW_STATE_TILED);
                     for (GtkWidget* e : g_shell->edges) gtk_widget_set_visible(e, !fixed);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(win, "notify::is-active", G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer) {
                     g_shell->focused = gtk_window_is_active(GTK_WINDOW(o));
                   }),
                   nullptr);
  // The view goes with the window. Clearing these pointers makes run_op refuse further operations
  // and flush discard its messages. As this was the application's last window, its main loop then
  // ends and run continues.
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     g_shell->window = nullptr;
                     g_shell->view = nullptr;
                     outbox().view = nullptr;
                     g_shell->focused = false;
                   }),
                   nullptr);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(s.view));
  if (wc.resizable && !wc.decorated) add_edges(s, GTK_OVERLAY(overlay));
  gtk_container_add(GTK_CONTAINER(win), overlay);

  gtk_widget_show_all(win);
  gtk_window_present(s.window);
}

void bring_forward() {
  // Reached through on_main, so the window may have closed since the request was made.
  if (!g_shell || !g_shell->window) return;
  Shell& s = *g_shell;
  gtk_window_deiconify(s.window);
  gtk_widget_show(GTK_WIDGET(s.window));
  gtk_window_present(s.window);
}

void on_activate(GApplication*, gpointer) {
  Shell& s = *g_shell;
  // GApplication sends the launch of a second instance here as another activation; only the first
  // one builds anything.
  if (s.started) {
    if (s.cfg.on_second_instance) s.cfg.on_second_instance();
    return;
  }
  // Set before the setup hook, so an activation that arrives while it runs is not taken for the
  // first.
  s.started = true;
  if (s.cfg.setup) {
    Status st = s.cfg.setup(s.services);
    if (!st) {
      s.setup_error = std::move(st).take_error();
      return;  // no window: the application ends by itself
    }
  }
  create_window(s);
}

// Makes the functions that host code calls into the shell with. They hold no reference to s: each
// works through the outbox, the main loop, the atomic flag or a copied title.
Services make_services(Shell& s) {
  Services sv;
  sv.emit = [](std::string_view event, std::string payload) {
    // Load 0 is a filler, as only channel messages are compared. An event queued just before a
    // page change therefore reaches the new page.
    outbox().push({Outgoing::event, 0, 0, std::string(event), std::move(payload)});
  };
  std::string app_name = s.cfg.window.title;
  sv.notify = [app_name](std::string summary, std::string body) { send_notification(app_name, summary, body); };
  sv.main_window_focused = []() -> bool { return g_shell && g_shell->focused.load(); };
  sv.bring_main_window_forward = [] { on_main(bring_forward); };
  sv.run_on_main = [](std::function<void()> fn) { on_main(std::move(fn)); };
  sv.restart = [](std::string program) {
    on_main([program = std::move(program)] {
      if (!g_shell) return;
      // Only notes the program and ends the loop; run replaces the process at its very end, after
      // on_exit and the removal of the window.
      g_shell->restart_to = program;
      g_application_quit(G_APPLICATION(g_shell->app));
    });
  };
  return sv;
}

GtkApplication* new_application(const RunConfig& cfg, bool unique) {
  GApplicationFlags flags = unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
  // An invalid id becomes null, which GApplication accepts; the program then owns no bus name and
  // runs by itself.
  const char* id = g_application_id_is_valid(cfg.app_id.c_str()) ? cfg.app_id.c_str() : nullptr;
  GtkApplication* app = gtk_application_new(id, flags);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  // After GTK's own start-up, which read the theme.
  g_signal_connect(app, "startup", G_CALLBACK(+[](GApplication*, gpointer) { g_shell->gtk_start.reset(); }), nullptr);
  return app;
}

// The new program must find the single-instance name free, or it would
// hand over to this process, which is about to be gone: the name is released
// and the bus has answered before the exec.
void give_up_name(Shell& s) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(s.app));
  const char* id = g_application_get_application_id(G_APPLICATION(s.app));
  // Without a bus or an id no name was taken, so there is none to release.
  if (!bus || !id) return;
  // The main loop has ended, so the call waits for its answer here, for 2000 ms at most. A failure
  // is ignored and the restart goes ahead.
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", id),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (r) g_variant_unref(r);
}

Status exec_program(const std::string& program, const std::vector<std::string>& args) {
  // At least one element is guaranteed, so argv[0] can be replaced. Program "/new" with args
  // {"/old", "--x"} starts as {"/new", "--x"}.
  std::vector<std::string> argv = args.empty() ? std::vector<std::string>{program} : args;
  argv[0] = program;
  // execv wants a null-terminated array of mutable strings. The pointers lead into argv, which
  // must not change any more.
  std::vector<char*> ptrs;
  for (std::string& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  ::execv(program.c_str(), ptrs.data());
  // Reached only when execv failed, since success replaces the process.
  return fail(fmt::format("cannot restart as {}: {}", program, std::strerror(errno)));
}

}  // namespace

// Blocks until the application ends. The result is a success after a normal end or a hand-over to
// a running instance; otherwise it is the setup hook's error or that of a failed restart.
Status run(RunConfig config) {
  Shell s;
  s.cfg = std::move(config);
  s.services = make_services(s);
  // Set before the application exists, because its signal handlers read it.
  g_shell = &s;
  // A single instance is asked for only when there is a hook to tell about the second.
  bool unique = bool(s.cfg.on_second_instance);
  // Has to exist before the application starts up, as the startup handler ends it.
  s.gtk_start.emplace();
  s.app = new_application(s.cfg, unique);
  GError* err = nullptr;
  if (!g_application_register(G_APPLICATION(s.app), nullptr, &err)) {
    // Without a session bus there is nobody to hand over to: run on our own.
    std::fprintf(stderr, "zenta: single instance unavailable: %s\n", err ? err->message : "?");
    if (err) g_error_free(err);
    g_object_unref(s.app);
    s.app = new_application(s.cfg, false);
  }
  if (g_application_get_is_remote(G_APPLICATION(s.app))) {
    // Another instance runs: it brings its window forward, we end.
    g_application_activate(G_APPLICATION(s.app));
    // The activation is only queued on the connection; without the flush this process could end
    // before it is sent.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(s.app)))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(s.app);
    g_shell = nullptr;
    return {};
  }
  auto quit = +[](gpointer app) -> gboolean {
    g_application_quit(G_APPLICATION(app));
    // The source stays installed because both are removed by id after the loop; had it removed
    // itself, that id would no longer be valid there.
    return G_SOURCE_CONTINUE;
  };
  guint sigint = g_unix_signal_add(SIGINT, quit, s.app);
  guint sigterm = g_unix_signal_add(SIGTERM, quit, s.app);
  g_application_run(G_APPLICATION(s.app), 0, nullptr);
  g_source_remove(sigint);
  g_source_remove(sigterm);
  Status result;
  if (s.setup_error) {
    result = *s.setup_error;
  } else if (s.cfg.on_exit) {
    // Not called after a failed setup.
    s.cfg.on_exit();
  }
  // A quit by signal or restart leaves the window open. It must go while g_shell is still set,
  // because its destroy handler writes through it.
  if (s.window) gtk_widget_destroy(GTK_WIDGET(s.window));
  // The outbox outlives this run, so late senders must find no view, even if no window was ever
  // made.
  outbox().view = nullptr;
  // Needs the application's bus connection, so it comes before the unref below.
  if (s.restart_to && result) give_up_name(s);
  g_object_unref(s.app);
  g_shell = nullptr;
  // Comes last because success does not return; a failure becomes the result of run.
  if (s.restart_to && result) result = exec_program(*s.restart_to, s.cfg.argv);
  return result;
}

}  // namespace zenta::platform
