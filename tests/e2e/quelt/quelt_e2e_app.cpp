// A small application on the framework, driven by the end-to-end test. Its page runs a fixed script of
// calls and reports each result through the "report" command; every line it prints is one fact the test
// checks. Arguments: <frame server port> <web-extension directory> [mode]; the mode ("page" by default)
// picks what runs once the app is ready.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "quelt/app.hpp"
#include "quelt/components.hpp"
#include "quelt/window_builder.hpp"

namespace {

// Flushing each line lets the test, reading the pipe, see it while the app is still running.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The cross-origin iframe's address gets the frame server's port spliced in. Each report is
// awaited, so REPORT lines come in script order. Each call expected to fail is caught, and its
// error is reported as text through stringify.
std::string test_page(const std::string& port) {
    return R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Quelt E2E Page</title></head>
<body>
<iframe id="cross" src="http://127.0.0.1:)HTML" +
           port + R"HTML(/frame.html"></iframe>
<iframe id="srcdoc"
  srcdoc="<script>window.__QUELT_INTERNALS__.invoke('probe', {from: 'srcdoc'})</script>"></iframe>
<script>
const Q = window.__QUELT_INTERNALS__;
const report = (what, value) => Q.invoke('report', { what, value: String(value) });
const stringify = (e) => typeof e === 'string' ? e : JSON.stringify(e);
async function main() {
  await report('label', Q.metadata.currentWindow.label);
  await report('title', document.title);
  await report('key-visible', typeof window.__quelt_ipc);
  const echo = await Q.invoke('probe', { from: 'top' });
  await report('echo', JSON.stringify(echo));
  try { await Q.invoke('refused_cmd'); await report('refused', 'resolved'); }
  catch (e) { await report('refused', stringify(e)); }
  try { await Q.invoke('unknown_cmd'); } catch (e) { await report('unknown', stringify(e)); }
  try { await Q.invoke('plugin:nope|x'); } catch (e) { await report('no-plugin', stringify(e)); }
  try { await Q.invoke('plugin:event|nope'); } catch (e) { await report('no-command', stringify(e)); }
  try { await Q.invoke('throws'); } catch (e) { await report('throws', stringify(e)); }
  const got = new Promise((resolve) => {
    Q.listen('test:event', (e) => resolve(e.payload)).then(() => Q.invoke('emit_me'));
  });
  await report('event', JSON.stringify(await got));
  await report('rogue-channel', typeof window.__rogue_send);
  if (typeof window.__rogue_send === 'function') { window.__rogue_send('rogue_probe'); }
  await report('rogue', 'sent');
  await new Promise((r) => setTimeout(r, 0));
  await report('win-title', await Q.invoke('plugin:window|title'));
  await report('win-all', JSON.stringify(await Q.invoke('plugin:window|get_all_windows')));
  const size = await Q.invoke('plugin:window|inner_size');
  await report('win-size', size.width >= 900 && size.height >= 600);
  await report('win-visible', await Q.invoke('plugin:window|is_visible'));
  try { await Q.invoke('plugin:window|hide', { label: 'nope' }); }
  catch (e) { await report('win-other', stringify(e)); }
  await report('app-version', await Q.invoke('plugin:app|version'));
  await report('done', 'top');
}
main().catch((e) => report('failed', stringify(e)));
</script>
</body></html>
)HTML";
}

// Window life from a thread other than the main one: create, query, hide/show, refused and allowed closes.
void exercise_windows(quelt::AppHandle app) {
    // Built from a thread other than the main one; the test later checks a 32-bit depth and the
    // above, sticky and skip-taskbar states. Because it is created hidden, the first VISIBLE line
    // must read 0.
    auto made = quelt::WindowBuilder("overlay", quelt::ExternalUrl{"about:blank"})
                    .title("Quelt Overlay")
                    .inner_size(128, 150)
                    .resizable(false)
                    .decorations(false)
                    .transparent(true)
                    .webview_transparent(true)
                    .always_on_top(true)
                    .visible_on_all_workspaces(true)
                    .skip_taskbar(true)
                    .focused(false)
                    .visible(false)
                    .on_page_load([](const quelt::Window& w, const quelt::PageLoadEvent& e) {
                        // Only finished loads are printed; other load kinds pass silently.
                        if (e.kind == quelt::PageLoadEvent::Kind::Finished)
                            say("LOADED " + w.label() + " " + e.url);
                    })
                    .build(app);
    say(std::string("CREATED overlay ok=") + (made ? "1" : "0"));
    // A second build with a label already in use must fail; its error text is what the test
    // compares.
    auto again = quelt::WindowBuilder("overlay", quelt::ExternalUrl{"about:blank"}).build(app);
    say("CREATED again error=" + (again ? std::string("none") : again.error().message));
    auto overlay = app.window("overlay");
    say(std::string("FOUND overlay=") + (overlay ? "1" : "0"));
    // value_or(true) here and value_or(false) after show make a failed query print the value the
    // test does not expect, so "VISIBLE 0" and "VISIBLE 1" can only come from real answers.
    say("VISIBLE " + std::to_string(overlay->is_visible().value_or(true)));
    (void)overlay->show();
    say("VISIBLE " + std::to_string(overlay->is_visible().value_or(false)));
    auto size = overlay->inner_size();
    say("SIZE " + std::to_string(size ? size->width : 0) + "x" + std::to_string(size ? size->height : 0));
    // Truncated to an int; the test expects 1.
    say("SCALE " + std::to_string(static_cast<int>(overlay->scale_factor().value_or(0))));
    auto monitor = overlay->current_monitor();
    // The outer check covers a failed query, the inner one a window with no monitor; either prints
    // "none". The test expects a width of 1600.
    say(std::string("MONITOR ") + (monitor && *monitor ? std::to_string((*monitor)->size.width) : "none"));
    (void)overlay->set_position({40, 50});
    (void)overlay->set_ignore_cursor_events(true);

    // A close request the handler prevents (the window is hidden), then one it lets through.
    auto temp = quelt::WindowBuilder("overlay2", quelt::ExternalUrl{"about:blank"}).title("Temp").build(app);
    // "overlay2" starts with "overlay", so the window-event handler prevents its close and hides
    // it: it is still found, but no longer visible.
    if (temp) {
        (void)temp->close();
        say("AFTER-PREVENTED found=" + std::to_string(app.window("overlay2").has_value()) +
            " visible=" + std::to_string(temp->is_visible().value_or(true)));
    }
    // "plain" matches no rule in the handler, so its close goes through: the label is gone
    // afterwards and show on the old handle returns an error whose text is printed.
    auto plain = quelt::WindowBuilder("plain", quelt::ExternalUrl{"about:blank"}).title("Plain").build(app);
    if (plain) {
        (void)plain->close();
        say("AFTER-CLOSE found=" + std::to_string(app.window("plain").has_value()));
        auto gone = plain->show();
        say("GONE-OP " + (gone ? std::string("ok") : gone.error().message));
    }
    // The test reads up to this line before it queries the X server.
    say("READY-FOR-X");
}

// Two hidden windows, the second sharing the first's web process; the first's page is slow to answer (at
// `owner_path`), and each says when its page has loaded.
void shared_process_windows(quelt::AppHandle app, const std::string& port, const std::string& owner_path) {
    const std::string base = "http://127.0.0.1:" + port;
    auto say_loaded = [](const quelt::Window& w, const quelt::PageLoadEvent& e) {
        if (e.kind == quelt::PageLoadEvent::Kind::Finished) say("LOADED " + w.label());
    };
    // owner_path is "/slow" or "/stuck", chosen by run_mode.
    auto owner = quelt::WindowBuilder("owner", quelt::ExternalUrl{base + owner_path})
                     .visible(false)
                     .on_page_load(say_loaded)
                     .build(app);
    // The test expects this page to be fetched only after "/slow" has answered, or after a bound
    // when "/stuck" never answers.
    auto sharer = quelt::WindowBuilder("sharer", quelt::ExternalUrl{base + "/sharer"})
                      .visible(false)
                      .share_web_process_with("owner")
                      .on_page_load(say_loaded)
                      .build(app);
    say(std::string("CREATED shared ok=") + (owner && sharer ? "1" : "0"));
}

// Two hidden windows reserved while "main" loads a slow page ("/slow"): "later" is left alone, with an event
// sent to it before it exists; "asked" is reached by a window operation at once, which makes it.
void reserved_windows(const quelt::AppHandle& app, const std::string& port) {
    const std::string base = "http://127.0.0.1:" + port;
    auto say_loaded = [](const quelt::Window& w, const quelt::PageLoadEvent& e) {
        if (e.kind == quelt::PageLoadEvent::Kind::Finished) say("LOADED " + w.label());
    };
    auto main = app.window("main");
    // If navigating main fails, only that line is printed and nothing is reserved; say returns
    // void, so this return just ends the function.
    if (!main || !main->navigate(base + "/slow")) return say("RESERVED-DONE failed to navigate main");
    // Each reserved window is hidden, and both its creation and its page load wait for main's
    // paint; on_made prints MADE when the window is actually made, which the test uses to order
    // events.
    auto reserve = [&](const char* label, const std::string& path, const char* title) {
        return quelt::WindowBuilder(label, quelt::ExternalUrl{base + path})
            .title(title)
            .visible(false)
            .create_after_paint_of("main")
            .load_after_paint_of("main")
            .on_page_load(say_loaded)
            .on_made([](const quelt::Window& w) { say("MADE " + w.label()); })
            .build(app);
    };
    auto later = reserve("later", "/held", "Quelt Later");
    (void)app.emit_to("later", "test:held", {{"n", 1}});
    auto asked = reserve("asked", "/sharer", "Quelt Asked");
    // listed counts main and both reserved windows, so the test expects 3.
    say(std::string("RESERVED ok=") + (later && asked ? "1" : "0") +
        " listed=" + std::to_string(app.windows().size()));
    // The label is taken while its window is only reserved, so this build must fail.
    auto again = reserve("later", "/held", "Quelt Later");
    say("RESERVED again error=" + (again ? std::string("none") : again.error().message));
    // title() is a window operation, so it makes "asked" at once; the test expects "MADE asked"
    // before this line.
    say("ASKED title=" + (asked ? asked->title().value_or("?") : std::string("?")));
    say("RESERVED-DONE");
}

// Called on the Ready event; the thread modes run their work on detached threads, so those calls
// are made from a thread other than the main one. The handle and port are copied into each
// thread's lambda. "page" and "failsetup" have no branch, so nothing extra runs for them.
void run_mode(const std::string& mode, const quelt::AppHandle& app, const std::string& port) {
    if (mode == "reserved") {
        std::thread([app, port] { reserved_windows(app, port); }).detach();
        return;
    }
    if (mode == "shared-slow" || mode == "shared-stuck") {
        const std::string path = mode == "shared-slow" ? "/slow" : "/stuck";
        std::thread([app, port, path] { shared_process_windows(app, port, path); }).detach();
        return;
    }
    if (mode == "windows") {
        std::thread([app] { exercise_windows(app); }).detach();
    } else if (mode == "exit7") {
        std::thread([app] { app.exit(7); }).detach();
    } else if (mode == "restart") {
        // The variable is set just before restart and is still set in the second run, which prints
        // GENERATION 2 and restarts no further.
        if (std::getenv("QUELT_E2E_GENERATION")) {
            say("GENERATION 2");
            return;
        }
        setenv("QUELT_E2E_GENERATION", "2", 1);
        std::thread([app] { app.restart(); }).detach();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: quelt_e2e_app <frame port> <webext dir>\n");
        return 2;
    }
    std::string port = argv[1];
    // Without a third argument the mode is "page", which runs only the page script.
    std::string mode = argc > 3 ? argv[3] : "page";

    quelt::Context context;
    context.identifier = "com.quelt.e2e";
    context.product_name = "QueltE2E";
    context.version = "1.0.0";
    context.web_extension_dir = argv[2];
    // The minimum size is checked twice: the X server's hints must show 900 by 600, and the page's
    // win-size report must hold.
    quelt::WindowConfig main_window;
    main_window.label = "main";
    main_window.url = quelt::AppPage{"index.html"};
    main_window.title = "Quelt E2E";
    main_window.width = 1000;
    main_window.height = 700;
    main_window.min_width = 900;
    main_window.min_height = 600;
    context.windows.push_back(main_window);
    // Only "/index.html" and "/" are served, both with the test page; any other path fails with
    // "asset not found".
    context.assets = [port](std::string_view path) -> quelt::Result<quelt::Asset> {
        if (path == "/index.html" || path == "/") return quelt::Asset{test_page(port), "text/html"};
        return quelt::fail("asset not found: " + std::string(path));
    };

    auto app = quelt::Builder()
                   .component(quelt::single_instance_component({}))
                   .component(quelt::shell_component())
                   .access_check([](const quelt::CallerDocument&) -> quelt::DocumentAccessCheck {
                       // One check serves every calling document: only refused_cmd is refused, and
                       // its text reaches the page as "refused=...".
                       return [](std::string_view command) -> quelt::Result<void> {
                           if (command == "refused_cmd")
                               return quelt::fail("Command refused_cmd not allowed by ACL");
                           return {};
                       };
                   })
                   .command_handler([](const quelt::CommandCall& call,
                                       quelt::Responder responder) -> quelt::Handled {
                       if (call.name == "probe") {
                           // The caller's window label, origin and main-frame flag are how the
                           // test tells the top, iframe, srcdoc and fetch probes apart.
                           say("CALL probe window=" + call.site.window_label + " origin=" + call.site.origin +
                               " main=" + (call.site.is_main_frame ? "1" : "0") +
                               " from=" + call.args.json().value("from", ""));
                           responder.resolve({{"echo", call.args.json()}});
                           return true;
                       }
                       if (call.name == "report") {
                           say("REPORT " + call.args.json().value("what", "") + "=" +
                               call.args.json().value("value", ""));
                           responder.resolve();
                           return true;
                       }
                       if (call.name == "emit_me") {
                           // Resolves with whether the emit succeeded; the page starts listening
                           // before it invokes this.
                           auto sent = call.app.emit("test:event", {{"x", 42}});
                           responder.resolve(sent.has_value());
                           return true;
                       }
                       // The exception's text is expected to reach the page as the call's error,
                       // "handler threw".
                       if (call.name == "throws") throw std::runtime_error("handler threw");
                       if (call.name == "rogue_probe") {
                           say("CALL rogue_probe");
                           responder.resolve();
                           return true;
                       }
                       return false;
                   })
                   .on_window_event([](const quelt::Window& window, const quelt::WindowEvent& event) {
                       // Every event that is not a close request prints DESTROYED.
                       bool close = event.kind() == quelt::WindowEvent::Kind::CloseRequested;
                       say(std::string(close ? "CLOSE-REQUESTED " : "DESTROYED ") + window.label());
                       // The overlay, like the app's floating windows, is only ever hidden.
                       if (close && window.label().starts_with("overlay")) {
                           event.prevent_close();
                           (void)window.hide();
                       }
                       // Closing main ends the app with code 0.
                       if (close && window.label() == "main") window.app().exit(0);
                   })
                   .setup([mode](quelt::AppHandle app) -> quelt::Result<void> {
                       say(std::string("SETUP main-exists=") + (app.window("main") ? "1" : "0"));
                       // The test expects this error to end the process with 101 and the "Failed
                       // to setup app: backend missing" line, with no READY.
                       if (mode == "failsetup") return quelt::fail("backend missing");
                       return {};
                   })
                   .build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "error while building: %s\n", app.error().message.c_str());
        // A build error also ends with 101, the same code the test expects for a failed start-up
        // hook.
        return 101;
    }
    // ExitRequested and Exit print their codes, which the tests check: 7 for exit7, and 0 before a
    // second READY in restart mode.
    app->run([mode, port](const quelt::AppHandle& handle, const quelt::RunEvent& event) {
        if (event.kind() == quelt::RunEvent::Kind::Ready) {
            say("READY");
            run_mode(mode, handle, port);
        }
        if (event.kind() == quelt::RunEvent::Kind::ExitRequested)
            say("EXIT-REQUESTED " + std::to_string(event.code()));
        if (event.kind() == quelt::RunEvent::Kind::Exit) say("EXIT " + std::to_string(event.code()));
    });
}
