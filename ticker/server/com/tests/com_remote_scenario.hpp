// The calls the cross-process test makes on the ticker list and a ticker's control, through
// whatever IQuellmars it is given: the service's object itself, or a proxy of it in another
// process. Every result is written as one text, so the two runs can be compared line by line;
// and the calls the scripted registry and its tickers saw.
#pragma once

#include <string>
#include <vector>

#include "com/quellmar_interfaces.hpp"
#include "com_test_support.hpp"
#include "scripted_ticker.hpp"

inline std::vector<std::string> run_ticker_scenario(IQuellmars* list) {
    std::vector<std::string> results;
    // Each row is "call code value", with the HRESULT as eight hex digits, so E_FAIL shows as
    // "80004005".
    auto put = [&results](const char* call, HRESULT result, std::string const& value) {
        char code[16];
        std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(result));
        results.push_back(std::string(call) + " " + code + " " + value);
    };
    // Takes ownership of the returned BSTR and frees it. A null pointer shows as "(null)", so an
    // out-parameter left unset differs from empty text.
    auto text = [](BSTR value) {
        const std::string result = value == nullptr ? "(null)" : shown_units(value);
        SysFreeString(value);
        return result;
    };
    HRESULT outcome;
    BSTR name = bstr("news");
    // Starts at -1, so a call that writes nothing shows -1. The second AddTicker reuses it and
    // would show the first value if it wrote nothing.
    LONG number = -1;
    outcome = list->AddTicker(name, &number);
    put("AddTicker", outcome, std::to_string(number));
    // Same name again: the scripted registry refuses a name it already holds.
    outcome = list->AddTicker(name, &number);
    put("AddTicker again", outcome, std::to_string(number));
    BSTR listed = nullptr;
    outcome = list->ListTickers(&listed);
    put("ListTickers", outcome, text(listed));

    IQuellmarControl2* control = nullptr;
    BSTR missing = bstr("missing");
    // control is still null before this call, so the row shows whether the object wrote a pointer
    // for an unknown ticker.
    outcome = list->GetTicker(missing, &control);
    put("GetTicker missing", outcome, control == nullptr ? "null" : "object");
    SysFreeString(missing);
    outcome = list->GetTicker(name, &control);
    put("GetTicker", outcome, control == nullptr ? "null" : "object");
    SysFreeString(name);
    // Without a control the remaining calls cannot run; the test's count of fifteen rows catches
    // the short list.
    if (control == nullptr) return results;
    IQuellmarControl3* third = nullptr;
    outcome = control->QueryInterface(IID_IQuellmarControl3, reinterpret_cast<void**>(&third));
    put("QueryInterface 3", outcome, "");
    if (third != nullptr) {
        // The nine texts are freed together after both calls. "headlines" serves as the group name
        // of both groups, and padding -3 and ttl 600 go in as plain numbers.
        BSTR arguments[] = {bstr("after"),  bstr("headlines"), bstr("one two\tthree"),
                            bstr("design"), bstr("start"),     bstr("end"),
                            bstr("part"),   bstr("log"),       bstr("enter")};
        outcome = third->AddTTLGroupFromText(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4],
                                             arguments[5], arguments[6], -3, arguments[7], arguments[8], 600, &number);
        put("AddTTLGroupFromText", outcome, std::to_string(number));
        outcome = third->AddPriorityGroup(arguments[1], &number);
        put("AddPriorityGroup", outcome, std::to_string(number));
        for (BSTR argument : arguments) SysFreeString(argument);
        third->Release();
    }
    // tags and designs start at lower bound 1 and commands at 0, so the object receives arrays
    // with different lower bounds.
    VARIANT tags = text_array({"a", "b"}, 1), designs = text_array({"x", "y"}, 1), commands = text_array({"c", "d"});
    outcome = control->SetIcons(tags, designs, commands);
    put("SetIcons", outcome, "");
    outcome = control->SetDesigns(tags, designs);
    put("SetDesigns", outcome, "");
    // A VT_I4 where a text array is expected; it owns no memory, so it is not cleared with the
    // others.
    VARIANT number_tags = number_arg(5);
    outcome = control->SetDesigns(number_tags, designs);
    put("SetDesigns of a number", outcome, "");
    VariantClear(&tags);
    VariantClear(&designs);
    VariantClear(&commands);
    VARIANT names;
    // VariantInit makes the VariantClear below valid whatever GetGroupNames leaves in names.
    VariantInit(&names);
    outcome = control->GetGroupNames(&names);
    put("GetGroupNames", outcome, shown(names));
    VariantClear(&names);
    BSTR groups = nullptr;
    outcome = control->ListGroups(&groups);
    put("ListGroups", outcome, text(groups));
    BSTR next = nullptr;
    outcome = control->GetNextElement(&next);
    put("GetNextElement", outcome, text(next));
    outcome = control->Flush();
    put("Flush", outcome, "");
    control->Release();
    return results;
}

// Every call the registry and its tickers saw, one a line.
inline std::vector<std::string> calls_of(scripted_registry const& registry) {
    std::vector<std::string> all;
    // The registry's own calls come first, then each ticker's calls prefixed with its name in map
    // key order, so both runs list them in the same order.
    for (std::string const& call : registry.calls) all.push_back(visible(call));
    for (auto const& ticker : registry.tickers)
        for (std::string const& call : ticker.second->visible_calls()) all.push_back(ticker.first + ": " + call);
    return all;
}
