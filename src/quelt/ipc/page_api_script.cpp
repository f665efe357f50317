/*
 * Builds the script each frame runs at document start by writing the window label into a fixed
 * JavaScript template as a JSON string literal. The script takes the native call function from the
 * window, deletes it, and defines a frozen, non-configurable `__QUELT_INTERNALS__`. A second run
 * returns at once because that property already exists. `invoke` turns each native callback into a
 * promise, parsing the reply as JSON and falling back to the raw text.
 */
#include "ipc/page_api_script.hpp"

#include <nlohmann/json.hpp>

namespace quelt::detail {

namespace {
// listen stores the handler under a local id before asking the event component, drops it if that
// call fails, and resolves to an unlisten function; deliver logs each handler's throw so that one
// handler cannot stop the rest.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__QUELT_INTERNALS__')) return;
  var ipc = window.__quelt_ipc;
  try { delete window.__quelt_ipc; } catch (e) {}
  var label = __LABEL__;
  var handlers = new Map();
  var nextHandler = 1;
  function invoke(cmd, args) {
    if (args === undefined || args === null) args = {};
    return new Promise(function (resolve, reject) {
      if (typeof ipc !== 'function') { reject('the command channel is unavailable'); return; }
      var text;
      try { text = JSON.stringify(args); } catch (e) { reject(String(e)); return; }
      ipc(String(cmd), text === undefined ? '{}' : text, function (ok, value) {
        var v = null;
        try { v = JSON.parse(value); } catch (e) { v = value; }
        if (ok) resolve(v); else reject(v);
      });
    });
  }
  function listen(event, handler) {
    var id = nextHandler++;
    handlers.set(id, handler);
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function (eventId) {
      return function () {
        handlers.delete(id);
        return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
      };
    }, function (e) { handlers.delete(id); throw e; });
  }
  function deliver(ids, message) {
    ids.forEach(function (id) {
      var h = handlers.get(id);
      if (typeof h !== 'function') return;
      try { h({ event: message.event, id: id, payload: message.payload }); } catch (e) { console.error(e); }
    });
  }
  var current = Object.freeze({ label: label });
  Object.defineProperty(window, '__QUELT_INTERNALS__', {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      metadata: Object.freeze({ currentWindow: current, currentWebview: current }),
      __deliver: deliver
    }),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";
}  // namespace

std::string page_api_script(std::string_view window_label) {
    std::string script(kScript);
    // With ensure_ascii true the literal is plain ASCII, and the replace handler turns invalid
    // UTF-8 into U+FFFD rather than throwing.
    std::string label = nlohmann::json(std::string(window_label))
                            .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    // Nine is the length of "__LABEL__", which the template holds once.
    script.replace(script.find("__LABEL__"), 9, label);
    return script;
}

}  // namespace quelt::detail
