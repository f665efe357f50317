#pragma once
// A page's command call as native handlers see it, and the one-shot responder that answers it.
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "quelt/app_handle.hpp"
#include "quelt/command_refusal.hpp"
#include "quelt/error.hpp"

namespace quelt {

namespace detail {
struct ResponderState;
}

// Who is calling: decided by the shell (the web process reports the calling frame), never by the page.
struct CallSite {
    std::string command;  // the requested name, exactly as the page gave it
    std::string window_label;
    std::string webview_label;  // every window holds one web view with the window's label
    // The security origin of the calling document as a URL ("http://127.0.0.1:4123", "quelt://localhost"),
    // recorded when that document's script context was made; an about:srcdoc frame has its parent's.
    std::string origin;
    bool is_main_frame = false;
};

// A call's arguments: the JSON text the page sent, read (parsed) the first time someone asks for the
// value, and then only once; copies share the text and the value. Handlers that need only one member can
// read the text with a bounded reader (command_args.hpp) and never make the whole value.
// Any thread. Reading costs time in proportion to the text, so the framework reads on the main thread only
// a short text (a few KiB): a handler that runs there gets its arguments already read
// (Component::reads_args_on_main), longer ones read on a worker first.
class CommandArgs {
public:
    // {}.
    CommandArgs();
    // An already read value; null becomes {}.
    explicit CommandArgs(nlohmann::json value);
    // `text` stays valid while `owner` lives; nothing is copied. Empty text and "null" read as {}.
    CommandArgs(std::string_view text, std::shared_ptr<const void> owner);
    // Owns its text.
    static CommandArgs from_text(std::string text);

    // The text as the page sent it ("{}" for a value made here).
    std::string_view text() const;
    // The whole value, read at the first call: always an object unless the page sent another JSON value;
    // no value (empty text) and null give {}. Throws nlohmann::json::parse_error on text that is not JSON.
    const nlohmann::json& json() const;
    operator const nlohmann::json&() const { return json(); }  // NOLINT(google-explicit-constructor)
    bool contains(std::string_view key) const { return json().contains(key); }
    // Whether json() would answer without reading.
    bool is_read() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct CommandCall {
    // For a component: the bare command name ("listen" of "plugin:event|listen").
    // For the application's handler: the full name as the page gave it ("voice_quit").
    std::string name;
    CallSite site;
    CommandArgs args;  // read when first asked for; a page that sends none gives {}
    AppHandle app;
};

// Answers one call. Copies share one answer: the first resolve or reject wins, later ones do nothing.
// Callable from any thread; the answer reaches the page through the main thread. A call whose every
// responder copy is dropped without an answer is rejected with "command dropped without an answer".
class Responder {
public:
    // Values keep their keys in the order the handler wrote them (an ordered_json; a plain json converts).
    using Deliver = std::function<void(bool ok, nlohmann::ordered_json value)>;

    explicit Responder(Deliver deliver);
    // The framework's transports: the shared state with its own way back to the page.
    explicit Responder(std::shared_ptr<detail::ResponderState> state);

    void resolve(nlohmann::ordered_json value = nullptr) const;
    // Resolves with `json`, the text of one JSON value the handler has written already (a constant, say),
    // which reaches the page as it stands: nothing is built or written again. A text that is not one JSON
    // value is the handler's fault; a deliver function given above gets it read, or the reader's error as
    // a rejection.
    void resolve_json_text(std::string_view json) const;
    void reject(nlohmann::ordered_json error) const;
    // True once resolve or reject has run on any copy.
    bool answered() const;

private:
    std::shared_ptr<detail::ResponderState> state_;
};

// What a command handler made of a call: true when it takes the call (and so answers it through the
// responder, now or later); false leaves it to the framework ("Command {} not found"); an error refuses the
// call, which the framework rejects with the error's text. Errors are values here: the framework's catch of
// anything a handler throws is the last guard, not the way to refuse.
using Handled = Result<bool>;

// The application's handler of the pages' own commands. Runs on the main thread.
using CommandHandler = std::function<Handled(const CommandCall&, Responder)>;

// A component's handler of its page commands, called with the bare command name; same contract. Both
// handlers take the responder by value: it is a handle whose copies share one answer, so a handler that
// answers later simply keeps its copy.
using ComponentCommandHandler = std::function<Handled(const CommandCall&, Responder)>;

// The calling document as the access check meets it.
struct CallerDocument {
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view origin;  // as CallSite::origin
};

// One document's access check: a value lets a call of `command` through, an error refuses it with the
// error's text. Runs on the main thread, before any handler.
using DocumentAccessCheck = std::function<Result<void>(std::string_view command)>;

// Makes the check of a calling document once, so that the work that depends only on the document (its
// origin, its window) is not repeated on each call. The framework keeps it for the later calls of every
// document of that window and origin. Runs on the main thread.
using AccessCheck = std::function<DocumentAccessCheck(const CallerDocument&)>;

}  // namespace quelt
