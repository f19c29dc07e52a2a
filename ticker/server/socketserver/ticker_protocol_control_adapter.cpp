#include "socketserver/ticker_protocol_control_adapter.hpp"

#include <unordered_map>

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

// One ticker command: its name, the number of its arguments, and what it does once that number
// is right. run converts the integer arguments in order (the first that fails ends the request
// before the ticker is called), then calls the ticker; f[4] is the first argument.
struct ticker_command {
    char const* name;
    int arguments;  // exactly so many, or any_count
    ticker_result (*run)(ticker& t, request const& f, char const* name);
};

// The commands that pass one name or document to the ticker and report whether it took it.
template <bool (ticker::*call)(std::string const&)>
ticker_result one_text(ticker& t, request const& f, char const* name) {
    return outcome((t.*call)(f[4]), name);
}

// The commands that cannot fail.
template <void (ticker::*call)()>
ticker_result no_argument(ticker& t, request const&, char const*) {
    (t.*call)();
    return succeeded();
}

// The commands that answer with a text of the ticker's.
template <std::string (ticker::*call)()>
ticker_result text_of(ticker& t, request const&, char const*) {
    return succeeded((t.*call)());
}

const ticker_command ticker_commands[] = {
    {"SetNextGroup", 1, one_text<&ticker::SetNextGroup>},
    {"AddGroupAfterGroup", 2,
     [](ticker& t, request const& f, char const* name) { return outcome(t.AddGroupAfterGroup(f[4], f[5]), name); }},
    {"AddGroupFromText", 10,
     [](ticker& t, request const& f, char const* name) {
         ticker_result r;
         int padding = 0;
         if (!convert_int_argument(f[11], r, padding)) return r;
         return outcome(t.AddGroupFromText(f[4], f[5], f[6], f[7], f[8], f[9], f[10], padding, f[12], f[13]), name);
     }},
    {"AddGroupAfterCurrent", 1, one_text<&ticker::AddGroupAfterCurrent>},
    {"AddIndFlipGroupFromText", 9,
     [](ticker& t, request const& f, char const* name) {
         ticker_result r;
         int interval = 0;
         int duration = 0;
         if (!convert_int_argument(f[4], r, interval) || !convert_int_argument(f[10], r, duration)) return r;
         return outcome(t.AddIndFlipGroupFromText(interval, f[5], f[6], f[7], f[8], f[9], duration, f[11], f[12]),
                        name);
     }},
    {"AddFlipGroupFromText", 9,
     [](ticker& t, request const& f, char const* name) {
         ticker_result r;
         int duration = 0;
         if (!convert_int_argument(f[10], r, duration)) return r;
         return outcome(t.AddFlipGroupFromText(f[4], f[5], f[6], f[7], f[8], f[9], duration, f[11], f[12]), name);
     }},
    {"RunOnce", 8,
     [](ticker& t, request const& f, char const* name) {
         ticker_result r;
         int padding = 0;
         if (!convert_int_argument(f[9], r, padding)) return r;
         return outcome(t.RunOnce(f[4], f[5], f[6], f[7], f[8], padding, f[10], f[11]), name);
     }},
    {"AddIndGroupFromText", 10,
     [](ticker& t, request const& f, char const* name) {
         ticker_result r;
         int interval = 0;
         int padding = 0;
         if (!convert_int_argument(f[4], r, interval) || !convert_int_argument(f[11], r, padding)) return r;
         return outcome(t.AddIndGroupFromText(interval, f[5], f[6], f[7], f[8], f[9], f[10], padding, f[12], f[13]),
                        name);
     }},
    {"Flush", 0, no_argument<&ticker::Flush>},
    {"ClearAll", 0, no_argument<&ticker::ClearAll>},
    {"DeleteGroupWhenInactive", 1, one_text<&ticker::MarkGroupForDeletion>},
    {"AddTTLGroupFromText", 11,
     [](ticker& t, request const& f, char const* name) {
         ticker_result r;
         int padding = 0;
         int ttl = 0;
         if (!convert_int_argument(f[11], r, padding) || !convert_int_argument(f[14], r, ttl)) return r;
         return outcome(t.AddTTLGroupFromText(f[4], f[5], f[6], f[7], f[8], f[9], f[10], padding, f[12], f[13], ttl),
                        name);
     }},
    {"AddPriorityGroup", 1, one_text<&ticker::AddPriorityGroup>},
    {"AddGroupToRunOncePriorityQueue", 1, one_text<&ticker::AddGroupToRunOncePriorityQueue>},
    // The ticker takes "yes" and "no" and only logs anything else, so the answer is decided here.
    {"set_loop", 1,
     [](ticker& t, request const& f, char const* name) {
         std::string const& mode = f[4];
         t.SetLoopMode(mode);
         ticker_result result;
         result.success = mode == "yes" || mode == "no";
         if (!result.success) result.text = std::string(name) + " failed. Mode='" + mode + "'";
         return result;
     }},
    {"pause_ticker", 0,
     [](ticker& t, request const&, char const*) {
         t.PauseTicker();
         return succeeded("Running pause on ticker");
     }},
    {"continue_ticker", 0,
     [](ticker& t, request const&, char const*) {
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
    return command->run(*ticker_, fields, command->name);
}
