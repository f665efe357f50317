// The window, web-view and app command tables, reached through the page-call routing with no display:
// argument errors, the window a call targets, and what each table answers without touching the toolkit.
// Windows are known by label only (no toolkit window stands behind them), so an operation that reaches the
// toolkit reports the window as gone, which shows the call got that far.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <thread>

#include "components/builtin_components.hpp"
#include "core/app_core.hpp"
#include "page_command_call.hpp"

namespace {

using nlohmann::json;

using Answer = quelt::test::PageAnswer;

// Fixture with two labels, the app's identity and every core component, each set up if it has a
// setup function. The context values set here are what the app table's answers are compared with.
struct WindowTables {
    std::shared_ptr<quelt::detail::AppCore> core = std::make_shared<quelt::detail::AppCore>();

    WindowTables() {
        // The poster drops every task, so only answers that a table gives synchronously arrive.
        core->main.attach([](std::function<void()>) {}, std::this_thread::get_id());
        core->context.identifier = "com.example.tables";
        core->context.product_name = "Tables";
        core->context.version = "2.3.4";
        // Labels only, with no toolkit window behind them. An operation on a known label therefore
        // answers "window <label> not found".
        core->labels = {"main", "second"};
        core->components = quelt::detail::core_components();
        quelt::AppHandle handle(core);
        for (auto& component : core->components) {
            // Components without a setup function are skipped.
            if (component.setup) {
                EXPECT_TRUE(component.setup(handle));
            }
        }
    }

    // The command is passed whole, table prefix included. The from argument is the calling
    // window's label and defaults to "main".
    Answer call(const std::string& command, const json& args = json::object(),
                const std::string& from = "main") {
        return quelt::test::call_page_command(core, command, args, from);
    }
};

// A call that must fail, together with the exact error text it must give.
struct Refusal {
    std::string command;
    json args;
    std::string from;
    std::string error;
};

// The trace names the command, its arguments and its caller, so a failing case in the table can be
// told apart from the others.
void expect_refusals(WindowTables& tables, std::span<const Refusal> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump() + " from " + c.from);
        auto answer = tables.call(c.command, c.args, c.from);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, c.error);
    }
}

// An unknown caller or label gives the bare "window not found". A known label gives "window
// <label> not found" in the next test, from the toolkit lookup.
TEST(WindowCommands, BadArgumentsAndMissingWindowsGiveTheirText) {
    WindowTables tables;
    // The shared start of each refusal; each case appends what it found. For example, {x: "1", y:
    // 2} appends "an object without the number x", and {type: Physical, data: 5} appends "a
    // number", the kind of its data.
    const std::string position =
        R"(invalid argument "value" of command "set_position": expected {x, y} of numbers, bare or as )"
        R"({Logical: ...}, {Physical: ...} or {type, data}, found )";
    const std::string size =
        R"(invalid argument "value" of command "set_size": expected {width, height} of numbers, bare or as )"
        R"({Logical: ...}, {Physical: ...} or {type, data}, found )";
    // An unknown command gives "Command no_such_command not found" with the bare name, in the
    // window, webview and app tables alike.
    const Refusal cases[] = {
        {"plugin:window|inner_size", json::object(), "ghost", "window not found"},
        {"plugin:window|inner_size", {{"label", "ghost"}}, "main", "window not found"},
        {"plugin:window|set_position",
         {{"label", "ghost"}, {"value", {{"x", 1}, {"y", 2}}}},
         "main",
         "window not found"},
        {"plugin:window|set_position", json::object(), "main", position + "nothing"},
        {"plugin:window|set_position",
         {{"value", {{"x", "1"}, {"y", 2}}}},
         "main",
         position + "an object without the number x"},
        {"plugin:window|set_position",
         {{"value", {{"Logical", {{"x", 1}}}}}},
         "main",
         position + "an object without the number y"},
        {"plugin:window|set_size",
         {{"value", {{"type", "Physical"}, {"data", 5}}}},
         "main",
         size + "a number"},
        {"plugin:window|set_size", {{"value", json::array({1, 2})}}, "main", size + "an array"},
        {"plugin:window|monitor_from_point",
         {{"x", 1}},
         "main",
         R"(invalid argument "y" of command "monitor_from_point": expected a number, found nothing)"},
        {"plugin:window|monitor_from_point",
         {{"x", 1}, {"y", nullptr}},
         "main",
         R"(invalid argument "y" of command "monitor_from_point": expected a number, found null)"},
        {"plugin:window|no_such_command", json::object(), "main", "Command no_such_command not found"},
        {"plugin:webview|webview_position", json::object(), "ghost", "window not found"},
        {"plugin:webview|webview_size", {{"label", "ghost"}}, "main", "window not found"},
        {"plugin:webview|no_such_command", json::object(), "main", "Command no_such_command not found"},
        {"plugin:app|no_such_command", json::object(), "main", "Command no_such_command not found"},
    };
    expect_refusals(tables, cases);
}

// The error names the window the call reached. With no label or an empty one, that is the caller's
// window; with a label, it is the labelled window.
TEST(WindowCommands, OperationsActOnTheCallingWindowOrTheLabelledOne) {
    WindowTables tables;
    // An empty label means the caller's own window.
    const Refusal cases[] = {
        {"plugin:window|is_visible", json::object(), "main", "window main not found"},
        {"plugin:window|is_visible", {{"label", ""}}, "second", "window second not found"},
        {"plugin:window|show", {{"label", "second"}}, "main", "window second not found"},
        {"plugin:window|theme", json::object(), "second", "window second not found"},
        {"plugin:window|set_size",
         {{"value", {{"width", 10}, {"height", 20}}}},
         "main",
         "window main not found"},
        // A physical value needs the window's scale first.
        {"plugin:window|set_position",
         {{"value", {{"Physical", {{"x", 10}, {"y", 20}}}}}},
         "second",
         "window second not found"},
        {"plugin:webview|webview_size", {{"label", "second"}}, "main", "window second not found"},
        {"plugin:webview|internal_toggle_devtools", json::object(), "second", "window second not found"},
    };
    expect_refusals(tables, cases);
}

// Lists come from the labels in their given order, each webview paired with the window of the same
// label. The app values come from the context set in the fixture. webview_position answers {x: 0,
// y: 0} for a known label, and bundle_type and remove_listener answer null.
TEST(WindowCommands, AnswersThatNeedNoToolkit) {
    WindowTables tables;
    struct Case {
        std::string command;
        json args;
        json value;
    };
    const Case cases[] = {
        {"plugin:window|get_all_windows", json::object(), json::array({"main", "second"})},
        {"plugin:webview|get_all_webviews", json::object(),
         json::array({{{"label", "main"}, {"windowLabel", "main"}},
                      {{"label", "second"}, {"windowLabel", "second"}}})},
        {"plugin:webview|webview_position", {{"label", "second"}}, {{"x", 0}, {"y", 0}}},
        {"plugin:app|version", json::object(), "2.3.4"},
        {"plugin:app|name", json::object(), "Tables"},
        {"plugin:app|identifier", json::object(), "com.example.tables"},
        {"plugin:app|quelt_version", json::object(), quelt::detail::kFrameworkVersion},
        {"plugin:app|supports_multiple_windows", json::object(), true},
        {"plugin:app|bundle_type", json::object(), nullptr},
        {"plugin:app|remove_listener", {{"event", "back"}, {"channelId", 9}}, nullptr},
    };
    // Each call must succeed and equal its expected value exactly.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        auto answer = tables.call(c.command, c.args);
        EXPECT_TRUE(answer.ok) << answer.value;
        EXPECT_EQ(answer.value, c.value);
    }
}

}  // namespace
