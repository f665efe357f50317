// The notification commands' argument readers: what each takes, and the one clear refusal of each bad
// argument, naming its place in the call.
#include "components/notification_args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using nlohmann::json;
using quelt::detail::read_action_types;
using quelt::detail::read_batch_args;
using quelt::detail::read_channel;
using quelt::detail::read_listener_args;
using quelt::detail::read_notice_ids;
using quelt::detail::read_notify_args;

// n copies of 'a', used for strings just over a byte limit.
std::string big(std::size_t n) { return std::string(n, 'a'); }

template <class T>
std::optional<std::string> error_of(const quelt::Result<T>& read) {
    if (read) return std::nullopt;
    return read.error().message;
}

// An array of n copies of element, used for lists one over their limit.
json many(std::size_t n, const json& element) { return json(std::vector<json>(n, element)); }

TEST(NotificationArgs, NotifyReadsItsOptionsDirectlyOrInside) {
    // Options can be given at the top level or inside an "options" object, as the second call
    // shows.
    auto direct = read_notify_args({{"title", "Hola"}, {"id", 7}, {"actionTypeId", "reply"}}, "notify");
    ASSERT_TRUE(direct) << direct.error().message;
    EXPECT_EQ(direct->title, "Hola");
    EXPECT_EQ(direct->id, 7);
    EXPECT_EQ(direct->action_type_id, "reply");
    auto inside = read_notify_args({{"options", {{"body", "Cuerpo"}, {"icon", "x"}}}}, "show");
    ASSERT_TRUE(inside) << inside.error().message;
    EXPECT_EQ(inside->body, "Cuerpo");
    EXPECT_EQ(inside->icon, "x");
    // An absent id and an absent actionTypeId read as empty.
    EXPECT_FALSE(inside->id);
    EXPECT_FALSE(inside->action_type_id);
    // The largest accepted id is the largest signed 32-bit value.
    EXPECT_EQ(read_notify_args({{"title", "t"}, {"id", 2147483647}}, "notify")->id, 2147483647);
}

TEST(NotificationArgs, EachBadArgumentHasItsOwnRefusal) {
    // Every refusal starts with this prefix, followed by the argument's path, the command and what
    // was found.
    const std::string p = "invalid argument ";
    struct Case {
        const char* command;
        json args;
        std::string error;
    };
    // A title is required unless a body is given. A refused id is echoed as found, so -1,
    // 2147483648 and 1.5 each appear in their texts. The NUL title is built with length 3 so the
    // NUL stays in. Each limit case goes one over: 65536 body bytes, 64 notifications, 256 ids, 64
    // action types, 8 actions, 1024-byte ids. A duplicate type or action id is named at its second
    // occurrence.
    const Case cases[] = {
        {"notify", json::object(),
         p + "\"title\" of command \"notify\": expected a non-empty string (or a body), found nothing"},
        {"notify",
         {{"options", 3}},
         p + "\"options\" of command \"notify\": expected an object, found a number"},
        {"notify",
         {{"title", "t"}, {"id", -1}},
         p + "\"id\" of command \"notify\": expected a whole number from 0 to 2147483647, found -1"},
        {"notify",
         {{"title", "t"}, {"id", 2147483648}},
         p + "\"id\" of command \"notify\": expected a whole number from 0 to 2147483647, found 2147483648"},
        {"notify",
         {{"title", "t"}, {"id", 1.5}},
         p + "\"id\" of command \"notify\": expected a whole number from 0 to 2147483647, found 1.5"},
        {"notify",
         {{"title", "t"}, {"actionTypeId", ""}},
         p + "\"actionTypeId\" of command \"notify\": expected a non-empty string of at most 1024 bytes, "
             "found an "
             "empty string"},
        {"notify",
         {{"title", std::string("a\0b", 3)}},
         p + "\"title\" of command \"notify\": expected valid UTF-8 text without NUL, found other bytes"},
        {"notify",
         {{"body", big(65537)}},
         p + "\"body\" of command \"notify\": expected a string of at most 65536 bytes, found a string of "
             "65537 "
             "bytes"},
        {"batch",
         {{"notifications", many(65, {{"title", "t"}})}},
         p + "\"notifications\" of command \"batch\": expected an array of at most 64 notifications, found "
             "an "
             "array of 65"},
        {"batch",
         {{"notifications", json::array({{{"title", "t"}}, 5})}},
         p + "\"notifications[1]\" of command \"batch\": expected an object, found a number"},
        {"batch",
         {{"notifications", json::array({{{"title", "t"}}, {{"title", 5}}})}},
         p + "\"notifications[1].title\" of command \"batch\": expected a string or null, found a number"},
        {"cancel", json::object(),
         p + "\"notifications\" of command \"cancel\": expected an array of at most 256 ids, found nothing"},
        {"cancel",
         {{"notifications", many(257, 1)}},
         p + "\"notifications\" of command \"cancel\": expected an array of at most 256 ids, found an array "
             "of "
             "257"},
        {"cancel",
         {{"notifications", {1, "2"}}},
         p + "\"notifications[1]\" of command \"cancel\": expected a whole number from 0 to 2147483647, "
             "found a "
             "string"},
        {"remove_active",
         {{"notifications", {1}}},
         p + "\"notifications[0]\" of command \"remove_active\": expected an object with an id, found a "
             "number"},
        {"remove_active",
         {{"notifications", {{{"id", 1}}, {{"tag", "x"}}}}},
         p + "\"notifications[1].id\" of command \"remove_active\": expected a whole number from 0 to "
             "2147483647, found nothing"},
        {"register_listener",
         {{"event", "notification"}},
         p + "\"event\" of command \"register_listener\": expected \"actionPerformed\", found "
             "\"notification\""},
        {"register_listener", json::object(),
         p + "\"event\" of command \"register_listener\": expected \"actionPerformed\", found nothing"},
        {"register_action_types",
         {{"types", many(65, json::object())}},
         p + "\"types\" of command \"register_action_types\": expected an array of at most 64 action types, "
             "found an array of 65"},
        {"register_action_types",
         {{"types", {{{"id", "a"}, {"actions", many(9, {{"id", "x"}, {"title", "X"}})}}}}},
         p + "\"types[0].actions\" of command \"register_action_types\": expected an array of at most 8 "
             "actions, "
             "found an array of 9"},
        {"register_action_types",
         {{"types", {{{"id", "a"}, {"actions", json::array()}}, {{"id", "a"}}}}},
         p + "\"types[1].id\" of command \"register_action_types\": expected an id no other type of the call "
             "has, found \"a\""},
        {"register_action_types",
         {{"types",
           {{{"id", "a"}, {"actions", {{{"id", "x"}, {"title", "X"}}, {{"id", "x"}, {"title", "Y"}}}}}}}},
         p + "\"types[0].actions[1].id\" of command \"register_action_types\": expected an id no other "
             "action "
             "of the type has, found \"x\""},
        {"register_action_types",
         {{"types", {{{"id", "a"}, {"actions", {{{"id", "x"}}}}}}}},
         p + "\"types[0].actions[0].title\" of command \"register_action_types\": expected a string of at "
             "most "
             "1024 bytes, found nothing"},
        {"register_action_types",
         {{"types", {{{"id", big(1025)}, {"actions", json::array()}}}}},
         p + "\"types[0].id\" of command \"register_action_types\": expected a string of at most 1024 bytes, "
             "found a string of 1025 bytes"},
        {"create_channel",
         {{"name", "n"}},
         p + "\"id\" of command \"create_channel\": expected a non-empty string of at most 1024 bytes, found "
             "nothing"},
        {"create_channel",
         {{"id", "c"}, {"name", "n"}, {"importance", 6}},
         p + "\"importance\" of command \"create_channel\": expected a whole number from 0 to 5, found 6"},
        {"create_channel",
         {{"id", "c"}, {"name", "n"}, {"visibility", -2}},
         p + "\"visibility\" of command \"create_channel\": expected a whole number from -1 to 1, found -2"},
        {"create_channel",
         {{"id", "c"}, {"name", "n"}, {"lights", "yes"}},
         p + "\"lights\" of command \"create_channel\": expected a boolean, found a string"},
    };
    // Each case is routed to its reader by command name. remove_active passes true, so its
    // elements must be objects with an id, while cancel takes plain numbers.
    for (const auto& c : cases) {
        const std::string command = c.command;
        std::optional<std::string> error;
        if (command == "notify")
            error = error_of(read_notify_args(c.args, command));
        else if (command == "batch")
            error = error_of(read_batch_args(c.args, command));
        else if (command == "cancel" || command == "remove_active")
            error = error_of(read_notice_ids(c.args, command, command == "remove_active"));
        else if (command == "register_listener")
            error = error_of(read_listener_args(c.args, command));
        else if (command == "register_action_types")
            error = error_of(read_action_types(c.args, command));
        else
            error = error_of(read_channel(c.args, command));
        // Because optionals are compared, an accepted case fails against its expected text. The
        // dump is cut to 200 characters for the long lists.
        EXPECT_EQ(error, c.error) << c.args.dump().substr(0, 200);
    }
}

TEST(NotificationArgs, ListsAndTypesReadBackAsGiven) {
    // Ids come back in the order given, including 0 and the largest value.
    auto ids = read_notice_ids({{"notifications", {3, 0, 2147483647}}}, "cancel", false);
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (std::vector<std::int32_t>{3, 0, 2147483647}));
    // Only the id of each object is kept; other keys such as "tag" are left out.
    auto objects = read_notice_ids({{"notifications", {{{"id", 4}, {"tag", "t"}}}}}, "remove_active", true);
    ASSERT_TRUE(objects);
    EXPECT_EQ(*objects, std::vector<std::int32_t>{4});
    // Keys other than "event", such as "handler", do not cause a refusal.
    EXPECT_TRUE(read_listener_args({{"event", "actionPerformed"}, {"handler", 3}}, "register_listener"));

    // An action's title may be empty though not missing, and a type may have no actions at all.
    auto types = read_action_types(
        json::parse(
            R"({"types": [{"id": "reply", "actions": [{"id": "yes", "title": "Sí", "foreground": true},
                                                            {"id": "no", "title": ""}]},
                                  {"id": "none", "actions": []}]})"),
        "register_action_types");
    ASSERT_TRUE(types) << types.error().message;
    ASSERT_EQ(types->size(), 2u);
    EXPECT_EQ((*types)[0].id, "reply");
    ASSERT_EQ((*types)[0].actions.size(), 2u);
    EXPECT_EQ((*types)[0].actions[0].title, "Sí");
    EXPECT_EQ((*types)[0].actions[1].id, "no");

    // Inside a batch, an element's "options" key is not read: the number there is not refused, and
    // "body" comes from the element itself.
    auto batch =
        read_batch_args({{"notifications", {{{"title", "a"}}, {{"options", 1}, {"body", "b"}}}}}, "batch");
    ASSERT_TRUE(batch) << batch.error().message;
    EXPECT_EQ(batch->size(), 2u);
    EXPECT_EQ((*batch)[1].body, "b");

    // Known keys in the order given; others are left out.
    auto channel =
        read_channel(json::parse(R"({"id": "c", "name": "Agentes", "importance": 4, "visibility": -1,
                                               "vibration": true, "description": "d", "color": "red"})"),
                     "create_channel");
    ASSERT_TRUE(channel) << channel.error().message;
    // The exact dump checks both the values and the key order: id, name, description, vibration,
    // importance, visibility.
    EXPECT_EQ(channel->dump(), R"({"id":"c","name":"Agentes","description":"d","vibration":true,)"
                               R"("importance":4,"visibility":-1})");
}

}  // namespace
