// Reading one member of a call's arguments from their text, stopping as soon as it has been read.
#include <vector>

#include "quelt/command.hpp"
#include "quelt/command_args.hpp"

namespace quelt::args {

namespace {

using value_t = nlohmann::json::value_t;

// Builds one value from reader events, refusing to grow past `max_values` values.
class Builder {
public:
    explicit Builder(std::size_t max_values) : max_values_(max_values) {}

    void reset() {
        root_ = nullptr;
        open_.clear();
        values_ = 0;
    }
    // False once the value would hold too many values.
    bool add(nlohmann::json value) {
        if (++values_ > max_values_) return false;
        if (open_.empty()) {
            root_ = std::move(value);
            if (root_.is_structured()) open_.push_back(&root_);
            return true;
        }
        nlohmann::json& parent = *open_.back();
        nlohmann::json* slot = nullptr;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            slot = &parent.back();
        } else {
            slot = &(parent[key_] = std::move(value));
        }
        if (slot->is_structured()) open_.push_back(slot);
        return true;
    }
    bool open(value_t kind) {
        return add(kind == value_t::object ? nlohmann::json::object() : nlohmann::json::array());
    }
    // True when the outermost container has just closed.
    bool close() {
        open_.pop_back();
        return open_.empty();
    }
    void key(std::string key) { key_ = std::move(key); }
    const nlohmann::json& root() const { return root_; }

private:
    std::size_t max_values_;
    std::size_t values_ = 0;
    nlohmann::json root_;
    std::vector<nlohmann::json*> open_;  // ancestors only, whose storage does not move while they are open
    std::string key_;
};

// The reader's events, as nlohmann::json::sax_parse gives them. Returning false ends the reading.
class MemberSax {
public:
    MemberSax(std::string_view key, const MemberVisitor& visitor)
        : key_(key), visitor_(visitor), builder_(visitor.max_values) {}

    MemberOutcome outcome;

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(std::int64_t value) { return scalar(value); }
    bool number_unsigned(std::uint64_t value) { return scalar(value); }
    bool number_float(double value, const std::string&) { return scalar(value); }
    bool string(std::string& value) { return scalar(std::move(value)); }
    bool binary(nlohmann::json::binary_t&) { return scalar(nullptr); }  // JSON text has none
    bool start_object(std::size_t) { return open(value_t::object); }
    bool start_array(std::size_t) { return open(value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& name) {
        if (level_ == 1)
            target_next_ = name == key_;
        else if (mode_ == Mode::whole || mode_ == Mode::elements)
            builder_.key(std::move(name));
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        outcome.read = MemberRead::not_json;
        outcome.error = error.what();
        return false;
    }

private:
    enum class Mode { seeking, skipping, whole, elements };

    bool too_large(bool in_element) {
        outcome.read = MemberRead::too_large;
        outcome.in_element = in_element;
        outcome.partial = builder_.root();
        return false;
    }
    bool hand(const std::function<bool(const nlohmann::json&)>& to, const nlohmann::json& value) {
        if (to && !to(value)) {
            outcome.read = MemberRead::stopped;
            return false;
        }
        return true;
    }

    bool scalar(nlohmann::json value) {
        if (level_ == 0) return false;  // the arguments are not an object: the member is absent
        if (level_ == 1) {
            if (!target_next_) return true;
            outcome.present = true;
            outcome.kind = outcome.member_kind = value.type();
            (void)hand(visitor_.value, value);
            return false;  // the member has been read; the rest is not
        }
        if (mode_ == Mode::whole) return builder_.add(std::move(value)) || too_large(false);
        if (mode_ == Mode::elements) {
            if (level_ == 2) {
                outcome.kind = value.type();
                return hand(visitor_.element, value);
            }
            return builder_.add(std::move(value)) || too_large(true);
        }
        return true;
    }

    bool open(value_t kind) {
        const int level = level_++;
        if (level == 0) return kind == value_t::object;
        if (level == 1) {
            if (!target_next_) {
                mode_ = Mode::skipping;
                return true;
            }
            outcome.present = true;
            outcome.kind = outcome.member_kind = kind;
            if (kind == value_t::array) {
                mode_ = Mode::elements;
                return true;
            }
            mode_ = Mode::whole;
            builder_.reset();
            return builder_.open(kind) || too_large(false);
        }
        if (mode_ == Mode::whole) return builder_.open(kind) || too_large(false);
        if (mode_ == Mode::elements) {
            if (level == 2) {
                builder_.reset();
                outcome.kind = kind;
            }
            return builder_.open(kind) || too_large(true);
        }
        return true;
    }

    bool close() {
        const int level = --level_;
        if (level == 0) return false;  // the whole object, without the member
        if (level == 1) {
            if (mode_ == Mode::skipping) {
                mode_ = Mode::seeking;
                return true;
            }
            if (mode_ == Mode::whole) (void)hand(visitor_.value, builder_.root());
            return false;
        }
        if (mode_ == Mode::whole) {
            (void)builder_.close();
        } else if (mode_ == Mode::elements) {
            if (builder_.close() && level == 2) return hand(visitor_.element, builder_.root());
        }
        return true;
    }

    std::string_view key_;
    const MemberVisitor& visitor_;
    Builder builder_;
    int level_ = 0;  // containers open
    bool target_next_ = false;
    Mode mode_ = Mode::seeking;
};

// The same visits over arguments that have been read already.
MemberOutcome visit_read(const nlohmann::json& args, std::string_view key, const MemberVisitor& visitor) {
    MemberOutcome outcome;
    const auto* value = find(args, key);
    if (value == nullptr) return outcome;
    outcome.present = true;
    outcome.kind = outcome.member_kind = value->type();
    if (!value->is_array()) {
        if (visitor.value && !visitor.value(*value)) outcome.read = MemberRead::stopped;
        return outcome;
    }
    for (const auto& element : *value) {
        outcome.kind = element.type();
        if (visitor.element && !visitor.element(element)) {
            outcome.read = MemberRead::stopped;
            return outcome;
        }
    }
    return outcome;
}

}  // namespace

MemberOutcome read_member(const CommandArgs& args, std::string_view key, const MemberVisitor& visitor) {
    if (args.is_read()) return visit_read(args.json(), key, visitor);
    MemberSax sax(key, visitor);
    std::string_view text = args.text();
    (void)nlohmann::json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json,
                                    false);
    return sax.outcome;
}

Result<std::optional<std::string>> optional_member_string(const CommandArgs& args, std::string_view command,
                                                          std::string_view key) {
    std::optional<std::string> out;
    nlohmann::json refused;
    MemberVisitor visitor;
    visitor.value = [&](const nlohmann::json& value) {
        if (value.is_string()) {
            out = value.get<std::string>();
        } else if (!value.is_null()) {
            refused = value.type();
            return false;
        }
        return true;
    };
    visitor.element = [](const nlohmann::json&) { return false; };
    auto read = read_member(args, key, visitor);
    switch (read.read) {
        case MemberRead::done:
            if (read.member_kind != value_t::array) return out;
            break;
        case MemberRead::not_json:
            return fail(read.error);
        case MemberRead::stopped:
        case MemberRead::too_large:
            break;
    }
    nlohmann::json kind(read.member_kind);
    return invalid(command, key, "a string or null", kind_of(&kind));
}

}  // namespace quelt::args
