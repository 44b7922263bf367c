// The yardstick for start-up: the least a WebKitGTK program can do to show
// one static page in a window of the same size. Automation is allowed so the
// benchmark reads its paint timing the same way as for Zenta.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char* page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>minimal</title></head>
<body style="background:#0e1013;color:#ddd"><h1>Zenta</h1><p>static page</p></body></html>)";

static WebKitWebView* view;

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  webkit_web_context_set_automation_allowed(ctx, TRUE);
  g_signal_connect(ctx, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* s, gpointer) {
                     g_signal_connect(s, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer) { return view; }), nullptr);
                   }),
                   nullptr);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "is-controlled-by-automation", TRUE,
                                      nullptr));
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1440, 900);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, page, "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
