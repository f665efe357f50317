// A small application on the framework, driven by the end-to-end test. Its page runs a fixed script of
// calls and reports each result through the "report" command; every line it prints is one fact the test
// checks. Arguments: <frame server port> <web-extension directory>.
#include <cstdio>
#include <string>

#include "quelt/app.hpp"
#include "quelt/components.hpp"

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string test_page(const std::string& port) {
    return R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Quelt E2E Page</title></head>
<body>
<iframe id="cross" src="http://127.0.0.1:)HTML" + port + R"HTML(/frame.html"></iframe>
<iframe id="srcdoc" srcdoc="<script>window.__QUELT_INTERNALS__.invoke('probe', {from: 'srcdoc'})</script>"></iframe>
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
  try { await Q.invoke('plugin:window|hide', { label: 'nope' }); } catch (e) { await report('win-other', stringify(e)); }
  await report('app-version', await Q.invoke('plugin:app|version'));
  await report('done', 'top');
}
main().catch((e) => report('failed', stringify(e)));
</script>
</body></html>
)HTML";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: quelt_e2e_app <frame port> <webext dir>\n");
        return 2;
    }
    std::string port = argv[1];

    quelt::Context context;
    context.identifier = "com.quelt.e2e";
    context.product_name = "QueltE2E";
    context.version = "1.0.0";
    context.web_extension_dir = argv[2];
    quelt::WindowConfig main_window;
    main_window.label = "main";
    main_window.url = quelt::AppPage{"index.html"};
    main_window.title = "Quelt E2E";
    main_window.width = 1000;
    main_window.height = 700;
    main_window.min_width = 900;
    main_window.min_height = 600;
    context.windows.push_back(main_window);
    context.assets = [port](std::string_view path) -> quelt::Result<quelt::Asset> {
        if (path == "/index.html" || path == "/") return quelt::Asset{test_page(port), "text/html"};
        return quelt::fail("asset not found: " + std::string(path));
    };

    auto app = quelt::Builder()
                   .component(quelt::single_instance_component({}))
                   .component(quelt::shell_component())
                   .access_check([](const quelt::CallSite& site) -> std::optional<std::string> {
                       if (site.command == "refused_cmd") return "Command refused_cmd not allowed by ACL";
                       return std::nullopt;
                   })
                   .command_handler([](const quelt::CommandCall& call, quelt::Responder responder) {
                       if (call.name == "probe") {
                           say("CALL probe window=" + call.site.window_label + " frame=" + call.site.frame_url +
                               " main=" + (call.site.is_main_frame ? "1" : "0") +
                               " from=" + call.args.value("from", ""));
                           responder.resolve({{"echo", call.args}});
                           return true;
                       }
                       if (call.name == "report") {
                           say("REPORT " + call.args.value("what", "") + "=" + call.args.value("value", ""));
                           responder.resolve();
                           return true;
                       }
                       if (call.name == "emit_me") {
                           auto sent = call.app.emit("test:event", {{"x", 42}});
                           responder.resolve(sent.has_value());
                           return true;
                       }
                       if (call.name == "throws") throw std::runtime_error("handler threw");
                       if (call.name == "rogue_probe") {
                           say("CALL rogue_probe");
                           responder.resolve();
                           return true;
                       }
                       return false;
                   })
                   .on_window_event([](const quelt::Window& window, const quelt::WindowEvent& event) {
                       if (event.kind() == quelt::WindowEvent::Kind::CloseRequested && window.label() == "main")
                           window.app().exit(0);
                   })
                   .setup([](quelt::AppHandle app) -> quelt::Result<void> {
                       say(std::string("SETUP main-exists=") + (app.window("main") ? "1" : "0"));
                       return {};
                   })
                   .build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "error while building: %s\n", app.error().message.c_str());
        return 101;
    }
    std::move(*app).run([](const quelt::AppHandle&, const quelt::RunEvent& event) {
        if (event.kind() == quelt::RunEvent::Kind::Ready) say("READY");
        if (event.kind() == quelt::RunEvent::Kind::Exit) say("EXIT " + std::to_string(event.code()));
    });
}
