#include "socketserver/ticker_protocol_control_adapter.hpp"

#include <cstddef>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <boost/lexical_cast.hpp>

#include "socketserver/tickertalk_reply.hpp"

namespace {

typedef std::vector<std::string> request;
typedef ticker_control_interface ticker;

// Field 4 is the ticker command's first argument.
const std::size_t first_argument = 4;
// The argument count of a command that takes any number of arguments and ignores them.
const int any_count = -1;

ticker_result succeeded(std::string text = std::string()) {
    ticker_result result;
    result.success = true;
    result.text = std::move(text);
    return result;
}

// Failed with the text command + " failed." unless ok.
ticker_result outcome(bool ok, char const* command) {
    ticker_result result;
    result.success = ok;
    if (!ok) result.text = std::string(command) + " failed.";
    return result;
}

// The ticker command's arguments, counted from the first: a[0] is the request's field 4.
class command_arguments {
public:
    explicit command_arguments(request const& fields) : fields_(fields) {}
    std::string const& operator[](std::size_t index) const { return fields_[first_argument + index]; }

private:
    request const& fields_;
};

// One ticker command: its name, the number of its arguments, and what it does once that number
// is right. run converts the integer arguments in order (the first that fails ends the request
// before the ticker is called), then calls the ticker.
struct ticker_command {
    char const* name;
    int arguments;  // exactly so many, or any_count
    ticker_result (*run)(ticker& t, command_arguments const& a, char const* name);
};

// An argument as the ticker's parameter takes it: a text as it stands, an integer converted
// (refused with "Could not convert parameter ..." when it is none).
template <typename parameter>
struct argument_value;

template <>
struct argument_value<std::string const&> {
    std::string const* text = nullptr;
    bool read(std::string const& field, ticker_result&) {
        text = &field;
        return true;
    }
    std::string const& get() const { return *text; }
};

template <>
struct argument_value<int> {
    int number = 0;
    bool read(std::string const& field, ticker_result& result) { return convert_int_argument(field, result, number); }
    int get() const { return number; }
};

template <typename member>
struct ticker_operation;

// A ticker operation that reports whether the ticker took it: its arguments are the command's,
// in their order, and its parameters say which of them are integers.
template <typename... parameters>
struct ticker_operation<bool (ticker::*)(parameters...)> {
    static constexpr int arity = static_cast<int>(sizeof...(parameters));

    template <bool (ticker::*call)(parameters...), std::size_t... index>
    static ticker_result run(ticker& t, command_arguments const& a, char const* name, std::index_sequence<index...>) {
        ticker_result result;
        std::tuple<argument_value<parameters>...> values;
        // Read left to right; the first that fails ends the request.
        if (!(std::get<index>(values).read(a[index], result) && ...)) return result;
        return outcome((t.*call)(std::get<index>(values).get()...), name);
    }
};

template <auto call>
ticker_result run_operation(ticker& t, command_arguments const& a, char const* name) {
    typedef ticker_operation<decltype(call)> operation;
    return operation::template run<call>(t, a, name, std::make_index_sequence<operation::arity>());
}

// The command that calls the ticker operation with its arguments and answers whether it was taken.
template <auto call>
constexpr ticker_command operation_command(char const* name) {
    return ticker_command{name, ticker_operation<decltype(call)>::arity, &run_operation<call>};
}

// The commands that cannot fail.
template <void (ticker::*call)()>
ticker_result no_argument(ticker& t, command_arguments const&, char const*) {
    (t.*call)();
    return succeeded();
}

// The commands that answer with a text of the ticker's.
template <std::string (ticker::*call)()>
ticker_result text_of(ticker& t, command_arguments const&, char const*) {
    return succeeded((t.*call)());
}

const ticker_command ticker_commands[] = {
    operation_command<&ticker::SetNextGroup>("SetNextGroup"),
    operation_command<&ticker::AddGroupAfterGroup>("AddGroupAfterGroup"),
    operation_command<&ticker::AddGroupFromText>("AddGroupFromText"),
    operation_command<&ticker::AddGroupAfterCurrent>("AddGroupAfterCurrent"),
    operation_command<&ticker::AddIndFlipGroupFromText>("AddIndFlipGroupFromText"),
    operation_command<&ticker::AddFlipGroupFromText>("AddFlipGroupFromText"),
    operation_command<&ticker::RunOnce>("RunOnce"),
    operation_command<&ticker::AddIndGroupFromText>("AddIndGroupFromText"),
    {"Flush", 0, no_argument<&ticker::Flush>},
    {"ClearAll", 0, no_argument<&ticker::ClearAll>},
    operation_command<&ticker::MarkGroupForDeletion>("DeleteGroupWhenInactive"),
    operation_command<&ticker::AddTTLGroupFromText>("AddTTLGroupFromText"),
    operation_command<&ticker::AddPriorityGroup>("AddPriorityGroup"),
    operation_command<&ticker::AddGroupToRunOncePriorityQueue>("AddGroupToRunOncePriorityQueue"),
    // The ticker takes "yes" and "no" and only logs anything else, so the answer is decided here.
    {"set_loop", 1,
     [](ticker& t, command_arguments const& a, char const* name) {
         std::string const& mode = a[0];
         t.SetLoopMode(mode);
         ticker_result result;
         result.success = mode == "yes" || mode == "no";
         if (!result.success) result.text = std::string(name) + " failed. Mode='" + mode + "'";
         return result;
     }},
    {"pause_ticker", 0,
     [](ticker& t, command_arguments const&, char const*) {
         t.PauseTicker();
         return succeeded("Running pause on ticker");
     }},
    {"continue_ticker", 0,
     [](ticker& t, command_arguments const&, char const*) {
         t.ContinueTicker();
         return succeeded("Running continue on ticker");
     }},
    {"GetGroups", any_count, text_of<&ticker::GetGroups>},
    {"GetGroupsWithContent", any_count, text_of<&ticker::GetGroupsWithContent>},
};

// The commands by name, made once for the process.
ticker_command const* find_ticker_command(std::string const& name) {
    static const std::unordered_map<std::string, ticker_command const*> by_name = [] {
        std::unordered_map<std::string, ticker_command const*> made;
        for (ticker_command const& command : ticker_commands) made.emplace(command.name, &command);
        return made;
    }();
    const auto found = by_name.find(name);
    return found == by_name.end() ? nullptr : found->second;
}

}  // namespace

bool check_ticker_argument_count(std::string const& command, std::vector<std::string> const& fields, int expected,
                                 ticker_result& result, bool exact) {
    const int count = static_cast<int>(fields.size()) - static_cast<int>(first_argument);
    if (exact ? count == expected : count >= expected) return true;
    result.success = false;
    result.text = wrong_argument_count_text(command, count, expected, exact);
    return false;
}

bool convert_int_argument(std::string const& text, ticker_result& result, int& value) {
    try {
        value = boost::lexical_cast<int>(text);
        return true;
    } catch (boost::bad_lexical_cast const&) {
        result.success = false;
        result.text = "Could not convert parameter '" + text + "' to integer.";
        return false;
    }
}

ticker_protocol_control_adapter::ticker_protocol_control_adapter(boost::shared_ptr<ticker_control_interface> ticker)
    : ticker_(std::move(ticker)) {}

ticker_result ticker_protocol_control_adapter::dispatch(std::vector<std::string> const& fields) {
    ticker_result result;
    if (fields.size() < first_argument) {
        result.text = " Wrong argument count. Expected at least 4.";
        return result;
    }
    ticker_command const* command = find_ticker_command(fields[3]);
    if (command == nullptr) {
        result.text = "Command not implemented on ticker: '" + fields[3] + "'";
        return result;
    }
    if (command->arguments != any_count &&
        !check_ticker_argument_count(fields[3], fields, command->arguments, result, true))
        return result;
    return command->run(*ticker_, command_arguments(fields), command->name);
}
