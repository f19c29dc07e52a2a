#include "socketserver/ticker_protocol_control_adapter.hpp"

#include <boost/lexical_cast.hpp>

#include "socketserver/tickertalk_reply.hpp"

namespace {

// Field 4 is the ticker command's first argument.
const std::size_t first_argument = 4;

ticker_result succeeded(std::string const& text = std::string()) {
    ticker_result result;
    result.ok = true;
    result.text = text;
    return result;
}

ticker_result outcome(bool ok, std::string const& failure_text) {
    ticker_result result;
    result.ok = ok;
    if (!ok) result.text = failure_text;
    return result;
}

}  // namespace

bool check_ticker_argument_count(std::string const& command, std::vector<std::string> const& fields, int expected,
                                 ticker_result& result, bool exact) {
    const int count = static_cast<int>(fields.size()) - static_cast<int>(first_argument);
    if (exact ? count == expected : count >= expected) return true;
    result.ok = false;
    result.text = wrong_argument_count_text(command, count, expected, exact);
    return false;
}

bool convert_int_argument(std::string const& text, ticker_result& result, int& value) {
    try {
        value = boost::lexical_cast<int>(text);
        return true;
    } catch (boost::bad_lexical_cast const&) {
        result.ok = false;
        result.text = "Could not convert parameter '" + text + "' to integer.";
        return false;
    }
}

ticker_protocol_control_adapter::ticker_protocol_control_adapter(boost::shared_ptr<ticker_control_interface> ticker)
    : ticker(ticker) {
    add_commands();
}

ticker_result ticker_protocol_control_adapter::dispatch(std::vector<std::string> const& fields) {
    if (fields.size() < first_argument) {
        ticker_result result;
        result.text = " Wrong argument count. Expected at least 4.";
        return result;
    }
    std::map<std::string, command_handler>::const_iterator found = command_table.find(fields[3]);
    if (found == command_table.end()) {
        ticker_result result;
        result.text = "Command not implemented on ticker: '" + fields[3] + "'";
        return result;
    }
    return found->second(fields);
}

// Each handler checks the argument count, converts its integer arguments in order (the first
// that fails ends the request before the ticker is called), then calls the ticker; f[4] is the
// first argument.
void ticker_protocol_control_adapter::add_commands() {
    typedef std::vector<std::string> request;
    ticker_control_interface* t = ticker.get();

    command_table["SetNextGroup"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("SetNextGroup", f, 1, r, true)) return r;
        return outcome(t->SetNextGroup(f[4]), "SetNextGroup failed.");
    };
    command_table["AddGroupAfterGroup"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("AddGroupAfterGroup", f, 2, r, true)) return r;
        return outcome(t->AddGroupAfterGroup(f[4], f[5]), "AddGroupAfterGroup failed.");
    };
    command_table["AddGroupFromText"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("AddGroupFromText", f, 10, r, true)) return r;
        int padding = 0;
        if (!convert_int_argument(f[11], r, padding)) return r;
        return outcome(t->AddGroupFromText(f[4], f[5], f[6], f[7], f[8], f[9], f[10], padding, f[12], f[13]),
                       "AddGroupFromText failed.");
    };
    command_table["AddGroupAfterCurrent"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("AddGroupAfterCurrent", f, 1, r, true)) return r;
        return outcome(t->AddGroupAfterCurrent(f[4]), "AddGroupAfterCurrent failed.");
    };
    command_table["AddIndFlipGroupFromText"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("AddIndFlipGroupFromText", f, 9, r, true)) return r;
        int interval = 0;
        int duration = 0;
        if (!convert_int_argument(f[4], r, interval)) return r;
        if (!convert_int_argument(f[10], r, duration)) return r;
        return outcome(t->AddIndFlipGroupFromText(interval, f[5], f[6], f[7], f[8], f[9], duration, f[11], f[12]),
                       "AddIndFlipGroupFromText failed.");
    };
    command_table["AddFlipGroupFromText"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("AddFlipGroupFromText", f, 9, r, true)) return r;
        int duration = 0;
        if (!convert_int_argument(f[10], r, duration)) return r;
        return outcome(t->AddFlipGroupFromText(f[4], f[5], f[6], f[7], f[8], f[9], duration, f[11], f[12]),
                       "AddFlipGroupFromText failed.");
    };
    command_table["RunOnce"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("RunOnce", f, 8, r, true)) return r;
        int padding = 0;
        if (!convert_int_argument(f[9], r, padding)) return r;
        return outcome(t->RunOnce(f[4], f[5], f[6], f[7], f[8], padding, f[10], f[11]), "RunOnce failed.");
    };
    command_table["AddIndGroupFromText"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("AddIndGroupFromText", f, 10, r, true)) return r;
        int interval = 0;
        int padding = 0;
        if (!convert_int_argument(f[4], r, interval)) return r;
        if (!convert_int_argument(f[11], r, padding)) return r;
        return outcome(t->AddIndGroupFromText(interval, f[5], f[6], f[7], f[8], f[9], f[10], padding, f[12], f[13]),
                       "AddIndGroupFromText failed.");
    };
    command_table["Flush"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("Flush", f, 0, r, true)) return r;
        t->Flush();
        return succeeded();
    };
    command_table["ClearAll"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("ClearAll", f, 0, r, true)) return r;
        t->ClearAll();
        return succeeded();
    };
    command_table["DeleteGroupWhenInactive"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("DeleteGroupWhenInactive", f, 1, r, true)) return r;
        return outcome(t->MarkGroupForDeletion(f[4]), "DeleteGroupWhenInactive failed.");
    };
    command_table["AddTTLGroupFromText"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("AddTTLGroupFromText", f, 11, r, true)) return r;
        int padding = 0;
        int ttl = 0;
        if (!convert_int_argument(f[11], r, padding)) return r;
        if (!convert_int_argument(f[14], r, ttl)) return r;
        return outcome(t->AddTTLGroupFromText(f[4], f[5], f[6], f[7], f[8], f[9], f[10], padding, f[12], f[13], ttl),
                       "AddTTLGroupFromText failed.");
    };
    command_table["AddPriorityGroup"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("AddPriorityGroup", f, 1, r, true)) return r;
        return outcome(t->AddPriorityGroup(f[4]), "AddPriorityGroup failed.");
    };
    command_table["AddGroupToRunOncePriorityQueue"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("AddGroupToRunOncePriorityQueue", f, 1, r, true)) return r;
        return outcome(t->AddGroupToRunOncePriorityQueue(f[4]), "AddGroupToRunOncePriorityQueue failed.");
    };
    // The ticker takes "yes" and "no" and only logs anything else, so the answer is decided here.
    command_table["set_loop"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("set_loop", f, 1, r, true)) return r;
        const std::string mode = f[4];
        t->SetLoopMode(mode);
        return outcome(mode == "yes" || mode == "no", "set_loop failed. Mode='" + mode + "'");
    };
    command_table["pause_ticker"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("pause_ticker", f, 0, r, true)) return r;
        t->PauseTicker();
        return succeeded("Running pause on ticker");
    };
    command_table["continue_ticker"] = [t](request const& f) {
        ticker_result r;
        if (!check_ticker_argument_count("continue_ticker", f, 0, r, true)) return r;
        t->ContinueTicker();
        return succeeded("Running continue on ticker");
    };
    // These two take any arguments and ignore them.
    command_table["GetGroups"] = [t](request const&) { return succeeded(t->GetGroups()); };
    command_table["GetGroupsWithContent"] = [t](request const&) { return succeeded(t->GetGroupsWithContent()); };
}
