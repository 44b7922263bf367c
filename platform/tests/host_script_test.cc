// The injected page object and the batches the shell evaluates, run in a
// bare JavaScriptCore context with a stand-in for WebKit's message handler.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/wire.h"

namespace zenta::platform {
namespace {

// Plays WebKit's side: each posted message is stored with the function that settles its promise,
// so a test answers as the shell would by calling posted[i].res. Timers are only queued and run
// when a test calls them. window.top equals window, which makes this a top frame.
constexpr const char* prelude = R"js(
  var window = globalThis; window.top = window;
  var posted = [], timers = [];
  window.webkit = { messageHandlers: { zenta: { postMessage: function (m) {
    return new Promise(function (res, rej) { posted.push({ m: m, res: res }); });
  } } } };
  function setTimeout(f) { timers.push(f); }
)js";

// Every test gets a fresh context, so message indexes start at 0 and channel numbers at 1. The
// prelude has to run before the host script, which looks at window.top while it loads.
class Page : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = jsc_context_new();
    run(prelude);
    run(host_script("tok123"));
  }
  void TearDown() override { g_object_unref(ctx_); }

  // Evaluates and returns the result as JSON text ("undefined" for none).
  std::string run(const std::string& code) {
    JSCValue* v = jsc_context_evaluate(ctx_, code.data(), gssize(code.size()));
    JSCException* ex = jsc_context_get_exception(ctx_);
    std::string out;
    if (ex) {
      out = std::string("exception: ") + jsc_exception_get_message(ex);
      // The exception stays on the context until cleared, and the next run would report it again.
      jsc_context_clear_exception(ctx_);
    } else if (jsc_value_is_undefined(v)) {
      out = "undefined";
    } else {
      gchar* j = jsc_value_to_json(v, 0);
      out = j ? j : "null";
      g_free(j);
    }
    g_object_unref(v);
    return out;
  }

  // A plain call is posted as a string, a raw one as an array with the envelope first and the
  // base64 body second. On a parse failure the test is marked failed and an empty envelope is
  // returned, so the caller can go on.
  Envelope posted(int i) {
    std::string text = run("typeof posted[" + std::to_string(i) + "].m === 'string' ? posted[" +
                           std::to_string(i) + "].m : posted[" + std::to_string(i) + "].m[0]");
    auto e = parse_envelope(nlohmann_unquote(text));
    EXPECT_TRUE(e) << text;
    return e ? *e : Envelope{};
  }

  // Invalid UTF-8 turns into the replacement character; the default handler would throw.
  static std::string nlohmann_quote(const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  // Undoes the quoting that run adds to a string result. Anything else comes back with a visible
  // prefix, so a failed comparison shows what was there.
  static std::string nlohmann_unquote(const std::string& json_string) {
    auto j = nlohmann::json::parse(json_string, nullptr, false);
    return j.is_string() ? j.get<std::string>() : "not a string: " + json_string;
  }

  // Builds one script from the whole batch, as the shell does, and checks that evaluating it
  // neither throws nor leaves a value behind.
  void deliver(const std::vector<Outgoing>& batch) {
    std::string script;
    batch_begin(script);
    for (const Outgoing& m : batch) batch_add(script, m);
    batch_end(script);
    EXPECT_EQ(run(script), "undefined");
  }

  JSCContext* ctx_ = nullptr;
};

TEST_F(Page, InvokeCarriesTokenArgumentsAndChannels) {
  run("var ch = new __zentaHost.Channel(function () {});"
      "var result, error;"
      "__zentaHost.invoke('open_shell', { projectId: 'p', onData: ch, cols: 80 }).then(function (v) { result = v; });"
      "__zentaHost.invoke('get_state').catch(function (e) { error = e; });");
  Envelope e = posted(0);
  EXPECT_EQ(e.token, "tok123");
  EXPECT_EQ(e.kind, "invoke");
  EXPECT_EQ(e.name, "open_shell");
  EXPECT_EQ(e.channels, (std::map<std::string, uint64_t>{{"onData", 1}}));
  // The channel object is replaced by a placeholder that carries its number, the same one listed
  // in channels; the other arguments keep their order.
  EXPECT_EQ(e.args_json, R"({"projectId":"p","onData":"__zentaChannel:1","cols":80})");
  EXPECT_EQ(posted(1).args_json, "{}");

  // The first character of an answer gives the outcome: 1 resolves with the rest parsed as JSON, 0
  // rejects with the rest as plain text. The results are read in later runs, after the promise
  // callbacks have had their turn.
  run("posted[0].res('1{\"ok\":[1,2]}'); posted[1].res('0tarefa não encontrada');");
  EXPECT_EQ(run("result"), R"({"ok":[1,2]})");
  EXPECT_EQ(run("error"), R"("tarefa não encontrada")");
}

TEST_F(Page, RawBodiesTravelAsBase64WithLowerCaseHeaders) {
  run("__zentaHost.invoke('paste_image', new Uint8Array([0, 1, 2, 250, 255]), { 'X-Project': 'p1', 'x-ext': 'png' });"
      "__zentaHost.invoke('voice_transcribe', new Float32Array([1.5]).buffer, { 'x-lang': 'pt' });");
  Envelope e = posted(0);
  EXPECT_TRUE(e.raw);
  EXPECT_EQ(e.headers, (std::map<std::string, std::string>{{"x-project", "p1"}, {"x-ext", "png"}}));
  std::string body = nlohmann_unquote(run("posted[0].m[1]"));
  // The length is given because the data starts with a zero byte, which would end a C string at
  // once.
  EXPECT_EQ(*base64_decode(body), std::string("\x00\x01\x02\xfa\xff", 5));
  std::string f = *base64_decode(nlohmann_unquote(run("posted[1].m[1]")));
  // One 32-bit float from a bare ArrayBuffer, so buffers are taken as well as typed arrays.
  EXPECT_EQ(f.size(), 4u);
}

TEST_F(Page, DeliversEventsAndChannelMessagesInOrder) {
  // Channels are numbered in order of creation: a is 1 and b is 2, the numbers used in the batch
  // below.
  run("var got = [];"
      "var a = new __zentaHost.Channel(function (m) { got.push(['a', m]); });"
      "var b = new __zentaHost.Channel(function (m) { got.push(['b', Array.from(m), m instanceof Uint8Array]); });"
      "var off = __zentaHost.listen('task-status', function (e) { got.push(['ev', e]); });"
      "__zentaHost.listen('other', function (e) { got.push(['other']); });");
  std::string tricky = "quote\" back\\slash \xe2\x80\xa8 line </script> bad \xff end";
  deliver({
      {Outgoing::channel_json, 0, 1, {}, R"({"n":1})"},
      {Outgoing::event, 0, 0, "task-status", R"({"task_id":"t","status":"working"})"},
      {Outgoing::channel_bytes, 0, 2, {}, std::string("\x00\x10\xff", 3)},
      {Outgoing::channel_json, 0, 9, {}, R"({"lost":true})"},  // no such channel on this page
      {Outgoing::channel_json, 0, 1, {}, "\"" + std::string("quote\\\" back\\\\slash") + "\""},
      {Outgoing::event, 0, 0, "task-status", "{\"t\":" + std::string("\"") + "x" + "\"}"},
  });
  // Five entries from six messages: the one for channel 9 is dropped without disturbing the rest,
  // and the "other" listener stays silent. The text is escaped twice because run encodes the
  // stringified result again.
  EXPECT_EQ(run("JSON.stringify(got)"),
            R"("[[\"a\",{\"n\":1}],[\"ev\",{\"event\":\"task-status\",\"payload\":{\"task_id\":\"t\",\"status\":\"working\"}}],[\"b\",[0,16,255],true],[\"a\",\"quote\\\" back\\\\slash\"],[\"ev\",{\"event\":\"task-status\",\"payload\":{\"t\":\"x\"}}]]")");

  // Texts that are hard to carry inside a script arrive intact (bad bytes
  // become the replacement character).
  run("got = []; off();");
  deliver({{Outgoing::event, 0, 0, "task-status", "1"},
            {Outgoing::channel_json, 0, 1, {}, nlohmann_quote(tricky)}});
  EXPECT_EQ(nlohmann_unquote(run("got[0][1]")), "quote\" back\\slash \xe2\x80\xa8 line </script> bad \xef\xbf\xbd end");
  // The event in this batch left nothing, as off() had removed its listener.
  EXPECT_EQ(run("got.length"), "1");
}

TEST_F(Page, AThrowingHandlerDoesNotStopLaterMessages) {
  run("var got = [];"
      "var c = new __zentaHost.Channel(function (m) { if (m === 2) throw new Error('boom'); got.push(m); });");
  deliver({{Outgoing::channel_json, 0, 1, {}, "1"},
           {Outgoing::channel_json, 0, 1, {}, "2"},
           {Outgoing::channel_json, 0, 1, {}, "3"}});
  EXPECT_EQ(run("got"), "[1,3]");
  // Re-raised outside the delivery, where the page's error reporting sees it.
  EXPECT_EQ(run("timers.length"), "1");
  // Running the queued timer by hand throws the handler's original error.
  EXPECT_EQ(run("try { timers[0](); 'no' } catch (e) { e.message }"), R"("boom")");
}

TEST_F(Page, CloseRequestsGoThroughThePageHandlers) {
  // Without a handler the page lets the window close at once.
  deliver({{Outgoing::notice, 0, 0, "close-requested", "{}"}});
  // This first message takes index 0, so the ones below start at 1.
  EXPECT_EQ(posted(0).name, "destroy");

  run("var asked = 0;"
      "var off = __zentaHost.window.onCloseRequested(function (e) { asked++; e.preventDefault(); });");
  // Registering a handler tells the shell that the page now wants to be asked before closing.
  Envelope watch = posted(1);
  EXPECT_EQ(watch.name, "watch_close");
  EXPECT_EQ(watch.args_json, R"({"on":true})");
  deliver({{Outgoing::notice, 0, 0, "close-requested", "{}"}});
  EXPECT_EQ(run("asked"), "1");
  EXPECT_EQ(run("posted.length"), "2");  // prevented: no destroy
  // Calling off a second time posts nothing: the count goes from 2 to 3, not 4.
  run("off(); off();");
  EXPECT_EQ(run("posted.length"), "3");
  EXPECT_EQ(posted(2).args_json, R"({"on":false})");
}

TEST_F(Page, HostObjectIsFixedAndTopFrameOnly) {
  // The delete may throw or be ignored, depending on mode; in both cases the same object must
  // still be there.
  run("var before = window.__zentaHost; window.__zentaHost = 1; try { delete window.__zentaHost; } catch (e) {}");
  EXPECT_EQ(run("window.__zentaHost === before"), "true");
  // Not enumerable, so code that walks the window's keys does not come across it.
  EXPECT_EQ(run("Object.keys(window).indexOf('__zentaHost')"), "-1");
  // The token is nowhere on the object.
  EXPECT_EQ(run("JSON.stringify(Object.getOwnPropertyNames(__zentaHost)).indexOf('tok123')"), "-1");

  JSCContext* sub = jsc_context_new();
  // Making window.top a different object before the host script runs imitates a subframe, where
  // the script must define nothing.
  std::string code = std::string(prelude) + "window.top = {};" + host_script("x") + ";typeof window.__zentaHost";
  JSCValue* v = jsc_context_evaluate(sub, code.data(), gssize(code.size()));
  gchar* s = jsc_value_to_string(v);
  EXPECT_STREQ(s, "undefined");
  g_free(s);
  g_object_unref(v);
  g_object_unref(sub);
}

TEST_F(Page, OperationsNameTheirService) {
  run("__zentaHost.window.minimize(); __zentaHost.dialog.message('Apagar?', { okLabel: 'Sim', cancelLabel: 'Não' });"
      "__zentaHost.dialog.open({ directory: true }); __zentaHost.app.version();");
  struct Want {
    const char *service, *name;
  } want[] = {{"window", "minimize"}, {"dialog", "message"}, {"dialog", "open"}, {"app", "version"}};
  for (int i = 0; i < 4; i++) {
    Envelope e = posted(i);
    EXPECT_EQ(e.kind, "op");
    EXPECT_EQ(e.service, want[i].service);
    EXPECT_EQ(e.name, want[i].name);
    EXPECT_EQ(e.token, "tok123");
  }
  // The page object fills in the title and kind the caller left out.
  EXPECT_EQ(posted(1).args_json, R"({"message":"Apagar?","title":"","kind":"info","okLabel":"Sim","cancelLabel":"Não"})");
}

}  // namespace
}  // namespace zenta::platform
