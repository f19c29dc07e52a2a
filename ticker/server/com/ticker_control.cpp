/*
 * Carries COM calls on a ticker over to its engine interface: every method except
 * StartNuvCommunication runs its work as a lambda through on_ticker. on_ticker pins the weakly
 * held ticker for one call and turns a lost ticker or any exception into E_FAIL with a logged
 * line. The lambdas convert BSTR and VARIANT arguments to text, check the nulls that matter to
 * each operation, call the engine and write its answer into the out parameter, mostly as a 0/1
 * LONG or a newly allocated BSTR. Initialize has to run first, since it supplies the ticker, the
 * name and the logger; until then ticker_ is empty and each routed call answers E_FAIL. The two
 * array setters also check the VARIANT type, readability and matching bounds before they build
 * their tag maps.
 */
#include "com/ticker_control.hpp"

#include <exception>
#include <ostream>
#include <iostream>
#include <map>

#include "com/bstr_array_argument.hpp"
#include "com/bstr_array_variant.hpp"
#include "com/bstr_text.hpp"
#include "service/app_core.hpp"
#include "soul/log/peer_text.hpp"
#include "soul/os/one_line.hpp"

namespace {

typedef ticker_control_interface::text_map text_map;

// The leading space lets callers append it straight after a closing parenthesis, as in "...)"
// followed by " Failed".
const char* success_or_failure(bool ok) {
    return ok ? " Success" : " Failed";
}

// A zero-length BSTR, not a null one: GetElement and GetNextElement return it to mean "nothing
// found", so the client still receives an allocated string.
BSTR empty_bstr() {
    return SysAllocStringLen(nullptr, 0);
}

// Array arguments must have the type VT_ARRAY|VT_BSTR exactly; the caller answers
// DISP_E_TYPEMISMATCH otherwise.
bool is_bstr_array_variant(VARIANT const& value) {
    return value.vt == (VT_ARRAY | VT_BSTR);
}

}  // namespace

// Example: {"a", "b"} gives "a" "b" with a space after the last quote too; an empty list gives an
// empty string. ListGroups sends this joined form, while GetGroupNames sends the same names as an
// array.
std::string join_quoted_names(std::list<std::string> const& names) {
    std::string joined;
    for (std::string const& name : names) joined += "\"" + name + "\" ";
    return joined;
}

// logger_ is only created in Initialize, so construction is reported on standard output instead.
ticker_control::ticker_control() {
    std::cout << "Constructing ticker_control" << std::endl;
}

ticker_control::~ticker_control() {
    // name_ is whatever Initialize stored; an object that was never initialized logs an empty name
    // here.
    log(soul::level::info, "Destructing ticker_control (" + soul::peer_text(name_).str() + ")");
}

void ticker_control::Initialize(std::string const& name, boost::shared_ptr<app_core> const& core,
                                boost::weak_ptr<ticker_control_interface> ticker) {
    name_ = name;
    // Without a core, or a core that has no logger, logger_ stays empty.
    if (core && core->logger())
        logger_ =
            core->logger()->create_sublogger("ticker_control:" + soul::peer_text(name).str(), soul::level::parent);
    log(soul::level::info, "  Initializing ticker_control " + soul::peer_text(name).str());
    ticker_ = ticker;
}

void ticker_control::log(log_level level, std::string const& text) {
    SOUL_LOG(logger_, level) << text << "\n";
}

template <class Call>
HRESULT ticker_control::on_ticker(const char* method, Call call) {
    // Locking once per call keeps the ticker alive until the lambda returns, even if its owner
    // drops it in the meantime.
    const boost::shared_ptr<ticker_control_interface> ticker = ticker_.lock();
    // This is also the answer before Initialize, when ticker_ has never been set; out parameters
    // are then left untouched.
    if (!ticker) return E_FAIL;
    try {
        // The lambda's own HRESULT passes through unchanged, so S_FALSE, E_INVALIDARG and
        // DISP_E_TYPEMISMATCH reach the client.
        return call(*ticker);
    } catch (std::exception const& failure) {
        // The exception text is folded onto one line before it is logged. Anything the lambda
        // already wrote to an out parameter before the throw stays written, although the call
        // returns E_FAIL.
        log(soul::level::failure, std::string(method) + ": " + soul::peer_text(soul::one_line(failure.what())).str());
    } catch (...) {
        log(soul::level::failure, std::string(method) + ": unknown exception");
    }
    return E_FAIL;
}

HRESULT ticker_control::ListGroups(BSTR* result) {
    return on_ticker("ListGroups", [&](ticker_control_interface& ticker) {
        *result = full_text_to_bstr(join_quoted_names(ticker.ListGroups()));
        return S_OK;
    });
}

HRESULT ticker_control::DeleteGroup(BSTR group_name, LONG* result) {
    return on_ticker("DeleteGroup", [&](ticker_control_interface& ticker) {
        const std::string name = bstr_to_text(group_name);
        // The engine's bool becomes 1 or 0 in *result, and the outcome is logged at output level
        // either way.
        const bool ok = ticker.DeleteGroup(name);
        *result = ok;
        log(soul::level::output, "DeleteGroup(..." + soul::peer_text(name).str() + "...)" + success_or_failure(ok));
        return S_OK;
    });
}

HRESULT ticker_control::AddGroupAfterCurrent(BSTR xml_data, LONG* result) {
    return on_ticker("AddGroupAfterCurrent", [&](ticker_control_interface& ticker) {
        *result = 0;
        // A null XML BSTR is not an error: the engine is not called and the method succeeds with
        // *result 0. The other Add*Current methods and AddIndependentGroup follow the same
        // pattern.
        if (xml_data != nullptr) *result = ticker.AddGroupAfterCurrent(bstr_to_text(xml_data));
        return S_OK;
    });
}

HRESULT ticker_control::AddGroupBeforeCurrent(BSTR xml_data, LONG* result) {
    return on_ticker("AddGroupBeforeCurrent", [&](ticker_control_interface& ticker) {
        *result = 0;
        if (xml_data != nullptr) *result = ticker.AddGroupBeforeCurrent(bstr_to_xml(xml_data));
        return S_OK;
    });
}

HRESULT ticker_control::AddGroupSuperseedCurrent(BSTR xml_data, LONG* result) {
    return on_ticker("AddGroupSuperseedCurrent", [&](ticker_control_interface& ticker) {
        *result = 0;
        if (xml_data != nullptr) *result = ticker.AddGroupSuperseedCurrent(bstr_to_xml(xml_data));
        return S_OK;
    });
}

HRESULT ticker_control::AddGroupAfterGroup(BSTR group_to_follow, BSTR xml_data, LONG* result) {
    return on_ticker("AddGroupAfterGroup", [&](ticker_control_interface& ticker) {
        *result = 0;
        // Unlike the other add methods, a missing XML body is logged as a warning; the answer is
        // still S_OK with 0.
        if (xml_data == nullptr) {
            log(soul::level::warning, "AddGroupAfterGroup: no XML data.");
            return S_OK;
        }
        *result = ticker.AddGroupAfterGroup(bstr_to_text(group_to_follow), bstr_to_xml(xml_data));
        return S_OK;
    });
}

HRESULT ticker_control::GetGroup(BSTR group_name, BSTR* result) {
    return on_ticker("GetGroup", [&](ticker_control_interface& ticker) {
        *result = nullptr;
        // A null name answers S_OK with a null BSTR, unlike GetElement, which answers a lookup
        // miss with an empty string.
        if (group_name == nullptr) return S_OK;
        boost::shared_ptr<ticker_group_base> group;
        // Both the engine's true and a non-empty group pointer are needed; a true answer with a
        // null group leaves *result null.
        if (ticker.GetGroup(bstr_to_text(group_name), group) && group) {
            // The length is passed explicitly, so the BSTR holds exactly the wide XML, including
            // any embedded NULs.
            const std::wstring elements = group->GetElementsXml();
            *result = SysAllocStringLen(elements.data(), static_cast<UINT>(elements.size()));
        }
        return S_OK;
    });
}

HRESULT ticker_control::PutElement(BSTR group_name, BSTR element_data, LONG* result) {
    // The engine is called only when both the group name and the element body are non-null;
    // otherwise *result stays 0 and the call still succeeds. UpdateElement and DeleteElement apply
    // the same rule to their two arguments.
    return on_ticker("PutElement", [&](ticker_control_interface& ticker) {
        *result = 0;
        if (group_name != nullptr && element_data != nullptr)
            *result = ticker.PutElement(bstr_to_text(group_name), bstr_to_xml(element_data));
        return S_OK;
    });
}

HRESULT ticker_control::UpdateElement(BSTR group_name, BSTR element_data, LONG* result) {
    return on_ticker("UpdateElement", [&](ticker_control_interface& ticker) {
        *result = 0;
        if (group_name != nullptr && element_data != nullptr)
            *result = ticker.UpdateElement(bstr_to_text(group_name), bstr_to_xml(element_data));
        return S_OK;
    });
}

HRESULT ticker_control::DeleteElement(BSTR group_name, BSTR element_key, LONG* result) {
    return on_ticker("DeleteElement", [&](ticker_control_interface& ticker) {
        *result = 0;
        if (group_name != nullptr && element_key != nullptr)
            *result = ticker.DeleteElement(bstr_to_text(group_name), bstr_to_text(element_key));
        return S_OK;
    });
}

HRESULT ticker_control::GetElement(BSTR group_name, BSTR element_key, BSTR* result) {
    return on_ticker("GetElement", [&](ticker_control_interface& ticker) {
        *result = nullptr;
        // Null arguments give a null BSTR, while a lookup miss with valid arguments gives an empty
        // BSTR.
        if (group_name == nullptr || element_key == nullptr) return S_OK;
        TickerElement element;
        if (ticker.GetElement(bstr_to_text(group_name), bstr_to_text(element_key), element))
            *result = text_to_bstr(element.ToXml());
        else
            *result = empty_bstr();
        return S_OK;
    });
}

HRESULT ticker_control::ClearAll(LONG* result) {
    return on_ticker("ClearAll", [&](ticker_control_interface& ticker) {
        // ClearAll is followed by Flush here, whereas ClearAllAndAddGroup clears without flushing;
        // *result is 1 whenever neither call throws.
        ticker.ClearAll();
        ticker.Flush();
        *result = 1;
        return S_OK;
    });
}

HRESULT ticker_control::GetNextElement(BSTR* result) {
    return on_ticker("GetNextElement", [&](ticker_control_interface& ticker) {
        TickerElement element;
        // The text is the element's XML followed directly by "TTL: " and the number, with no
        // separator. For example, an element whose get_time_to_live() is 30 ends in "TTL: 30".
        // When there is no next element, an empty BSTR is returned.
        if (ticker.GetNextElement(element))
            *result = text_to_bstr(element.ToXml() + "TTL: " + std::to_string(element.get_time_to_live()));
        else
            *result = empty_bstr();
        return S_OK;
    });
}

HRESULT ticker_control::GetCurrentGroupName(BSTR* result) {
    return on_ticker("GetCurrentGroupName", [&](ticker_control_interface& ticker) {
        *result = text_to_bstr(ticker.GetCurrentGroupName());
        return S_OK;
    });
}

HRESULT ticker_control::ClearGroup(BSTR group_name, LONG* result) {
    return on_ticker("ClearGroup", [&](ticker_control_interface& ticker) {
        *result = 0;
        // A null name is the one case in this class that answers S_FALSE rather than S_OK; *result
        // stays 0.
        if (group_name == nullptr) return S_FALSE;
        *result = ticker.ClearGroup(bstr_to_text(group_name));
        return S_OK;
    });
}

HRESULT ticker_control::ClearAllAndAddGroup(BSTR xml_data, LONG* result) {
    return on_ticker("ClearAllAndAddGroup", [&](ticker_control_interface& ticker) {
        // The clear runs before the null check, so a null xml_data still empties the ticker and
        // then reports 0.
        ticker.ClearAll();
        *result = 0;
        if (xml_data != nullptr) *result = ticker.AddGroupAfterCurrent(bstr_to_xml(xml_data));
        return S_OK;
    });
}

HRESULT ticker_control::DeleteGroupWhenInactive(BSTR group_name, LONG* result) {
    return on_ticker("DeleteGroupWhenInactive", [&](ticker_control_interface& ticker) {
        *result = 0;
        // A null name answers S_OK and 0 without a log line, unlike the named path below.
        if (group_name == nullptr) return S_OK;
        // The group is only marked through MarkGroupForDeletion, rather than deleted at once as in
        // DeleteGroup.
        const bool ok = ticker.MarkGroupForDeletion(bstr_to_text(group_name));
        *result = ok;
        log(soul::level::output, "DeleteGroupWhenInactive(..." + soul::peer_text(to::string(group_name)).str() +
                                     "...)" + success_or_failure(ok));
        return S_OK;
    });
}

// Kept for clients of the first interface: it does nothing, whatever the ticker's state.
HRESULT ticker_control::StartNuvCommunication(BSTR, LONG* result) {
    *result = 0;
    return S_OK;
}

HRESULT ticker_control::AddIndependentGroup(BSTR xml_data, LONG* result) {
    return on_ticker("AddIndependentGroup", [&](ticker_control_interface& ticker) {
        *result = 0;
        if (xml_data != nullptr) *result = ticker.AddIndependentGroup(bstr_to_xml(xml_data));
        return S_OK;
    });
}

HRESULT ticker_control::GetGroupNames(VARIANT* result) {
    return on_ticker("GetGroupNames", [&](ticker_control_interface& ticker) {
        const std::list<std::string> names = ticker.ListGroups();
        // The array is sized from the list first and then filled in list order; detach moves the
        // filled array into *result for the client.
        bstr_array_variant array(names.size());
        std::size_t i = 0;
        for (std::string const& name : names) array[i++] = text_to_bstr(name);
        *result = array.detach();
        return S_OK;
    });
}

HRESULT ticker_control::MoveGroup(BSTR group_to_move, BSTR group_to_follow, LONG* result) {
    return on_ticker("MoveGroup", [&](ticker_control_interface& ticker) {
        *result = ticker.MoveGroup(bstr_to_text(group_to_move), bstr_to_text(group_to_follow));
        return S_OK;
    });
}

HRESULT ticker_control::AddGroupFromText(BSTR group_to_follow, BSTR groupname, BSTR text, BSTR textdesign,
                                         BSTR startdesign, BSTR enddesign, BSTR textpart, INT padding, BSTR logmsg,
                                         BSTR on_enter, LONG* result) {
    return on_ticker("AddGroupFromText", [&](ticker_control_interface& ticker) {
        const std::string name = bstr_to_text(groupname);
        // The name is converted once so that the same text goes to the engine and to the log line.
        const bool ok =
            ticker.AddGroupFromText(bstr_to_text(group_to_follow), name, bstr_to_text(text), bstr_to_text(textdesign),
                                    bstr_to_text(startdesign), bstr_to_text(enddesign), bstr_to_text(textpart), padding,
                                    bstr_to_text(logmsg), bstr_to_text(on_enter));
        *result = ok;
        log(soul::level::output,
            "AddGroupFromText(..." + soul::peer_text(name).str() + "...)" + success_or_failure(ok));
        return S_OK;
    });
}

HRESULT ticker_control::AddIndGroupFromText(INT interval, BSTR groupname, BSTR text, BSTR design, BSTR startdesign,
                                            BSTR enddesign, BSTR textpart, INT padding, BSTR logmsg, BSTR on_enter,
                                            LONG* result) {
    return on_ticker("AddIndGroupFromText", [&](ticker_control_interface& ticker) {
        *result = ticker.AddIndGroupFromText(
            interval, bstr_to_text(groupname), bstr_to_text(text), bstr_to_text(design), bstr_to_text(startdesign),
            bstr_to_text(enddesign), bstr_to_text(textpart), padding, bstr_to_text(logmsg), bstr_to_text(on_enter));
        return S_OK;
    });
}

HRESULT ticker_control::SetNextGroup(BSTR groupname, LONG* result) {
    return on_ticker("SetNextGroup", [&](ticker_control_interface& ticker) {
        const std::string name = bstr_to_text(groupname);
        const bool ok = ticker.SetNextGroup(name);
        *result = ok;
        log(soul::level::output, "SetNextGroup(" + soul::peer_text(name).str() + ")" + success_or_failure(ok));
        return S_OK;
    });
}

HRESULT ticker_control::AddFlipGroupFromText(BSTR group_to_follow, BSTR groupname, BSTR text, BSTR design,
                                             BSTR textpart, BSTR logmsg, INT duration, BSTR on_enter, BSTR on_exit,
                                             LONG* result) {
    return on_ticker("AddFlipGroupFromText", [&](ticker_control_interface& ticker) {
        *result = ticker.AddFlipGroupFromText(
            bstr_to_text(group_to_follow), bstr_to_text(groupname), bstr_to_text(text), bstr_to_text(design),
            bstr_to_text(textpart), bstr_to_text(logmsg), duration, bstr_to_text(on_enter), bstr_to_text(on_exit));
        return S_OK;
    });
}

HRESULT ticker_control::AddIndFlipGroupFromText(INT interval, BSTR groupname, BSTR text, BSTR design, BSTR textpart,
                                                BSTR logmsg, INT duration, BSTR on_enter, BSTR on_exit, LONG* result) {
    return on_ticker("AddIndFlipGroupFromText", [&](ticker_control_interface& ticker) {
        *result = ticker.AddIndFlipGroupFromText(interval, bstr_to_text(groupname), bstr_to_text(text),
                                                 bstr_to_text(design), bstr_to_text(textpart), bstr_to_text(logmsg),
                                                 duration, bstr_to_text(on_enter), bstr_to_text(on_exit));
        return S_OK;
    });
}

HRESULT ticker_control::RunOnce(BSTR text, BSTR design, BSTR startdesign, BSTR enddesign, BSTR textpart, INT padding,
                                BSTR logmsg, BSTR on_enter, LONG* result) {
    return on_ticker("RunOnce", [&](ticker_control_interface& ticker) {
        *result =
            ticker.RunOnce(bstr_to_text(text), bstr_to_text(design), bstr_to_text(startdesign), bstr_to_text(enddesign),
                           bstr_to_text(textpart), padding, bstr_to_text(logmsg), bstr_to_text(on_enter));
        return S_OK;
    });
}

HRESULT ticker_control::Flush() {
    return on_ticker("Flush", [&](ticker_control_interface& ticker) {
        ticker.Flush();
        return S_OK;
    });
}

HRESULT ticker_control::SetIcons(VARIANT tags, VARIANT designs, VARIANT nuv_cmds) {
    return on_ticker("SetIcons", [&](ticker_control_interface& ticker) {
        // This line is logged before any validation, so rejected calls leave it too.
        log(soul::level::output, "SetIcons");
        // The types are checked before any bstr_array_argument is built, so a wrong VARIANT type
        // answers DISP_E_TYPEMISMATCH without its contents being read.
        if (!is_bstr_array_variant(tags) || !is_bstr_array_variant(designs) || !is_bstr_array_variant(nuv_cmds))
            return DISP_E_TYPEMISMATCH;
        const bstr_array_argument tag_array(tags), design_array(designs), command_array(nuv_cmds);
        // The arrays are checked in the order tags, designs, nuv_cmds, and only the first refusal
        // is logged.
        if (!readable("SetIcons", {{"tags", &tag_array}, {"designs", &design_array}, {"nuv_cmds", &command_array}}))
            return E_INVALIDARG;
        text_map icon_designs;
        text_map icon_commands;
        // With no tags, the bounds of the other two arrays are not checked and the engine receives
        // two empty maps.
        if (tag_array.count() != 0) {
            // All three arrays must share the bounds of tags, so index i pairs a tag with its
            // design and its command.
            if (!design_array.same_bounds(tag_array) || !command_array.same_bounds(tag_array)) return E_INVALIDARG;
            for (std::size_t i = 0; i < tag_array.count(); ++i) {
                const std::string tag = tag_array.text(i);
                // Assigning by tag means a tag repeated in the array keeps the design and command
                // of its last position.
                icon_designs[tag] = design_array.text(i);
                icon_commands[tag] = command_array.text(i);
            }
        }
        ticker.SetIcons(icon_designs, icon_commands);
        return S_OK;
    });
}

HRESULT ticker_control::SetDesigns(VARIANT tags, VARIANT designs) {
    return on_ticker("SetDesigns", [&](ticker_control_interface& ticker) {
        log(soul::level::output, "SetDesigns");
        if (!is_bstr_array_variant(tags) || !is_bstr_array_variant(designs)) return DISP_E_TYPEMISMATCH;
        const bstr_array_argument tag_array(tags), design_array(designs);
        if (!readable("SetDesigns", {{"tags", &tag_array}, {"designs", &design_array}})) return E_INVALIDARG;
        text_map design_map;
        if (tag_array.count() != 0) {
            // This mismatch goes to standard error rather than through log, and it answers
            // E_INVALIDARG.
            if (!design_array.same_bounds(tag_array)) {
                std::cerr << "set_designs: Bounds mismatch in tags and designs parameters\n";
                return E_INVALIDARG;
            }
            for (std::size_t i = 0; i < tag_array.count(); ++i) design_map[tag_array.text(i)] = design_array.text(i);
        }
        ticker.SetDesigns(design_map);
        return S_OK;
    });
}

bool ticker_control::readable(const char* method,
                              std::initializer_list<std::pair<const char*, bstr_array_argument const*>> arrays) {
    // The loop stops at the first non-empty refusal; an empty list of arrays gives true.
    for (auto const& array : arrays)
        if (!array.second->refusal().empty()) {
            log(soul::level::failure,
                std::string(method) + ": refused " + array.first + ": " + array.second->refusal());
            return false;
        }
    return true;
}

HRESULT ticker_control::AddTTLGroupFromText(BSTR group_to_follow, BSTR groupname, BSTR text, BSTR textdesign,
                                            BSTR startdesign, BSTR enddesign, BSTR textpart, INT padding, BSTR logmsg,
                                            BSTR on_enter, INT ttl, LONG* result) {
    return on_ticker("AddTTLGroupFromText", [&](ticker_control_interface& ticker) {
        // The name is converted once so that the engine call and the log line use the same text.
        const std::string name = bstr_to_text(groupname);
        const bool ok = ticker.AddTTLGroupFromText(bstr_to_text(group_to_follow), name, bstr_to_text(text),
                                                   bstr_to_text(textdesign), bstr_to_text(startdesign),
                                                   bstr_to_text(enddesign), bstr_to_text(textpart), padding,
                                                   bstr_to_text(logmsg), bstr_to_text(on_enter), ttl);
        *result = ok;
        // The log line carries the TTL value next to the outcome, e.g. "TTL=30 Success".
        log(soul::level::output, "AddTTLGroupFromText(..." + soul::peer_text(name).str() +
                                     "...) TTL=" + std::to_string(ttl) + success_or_failure(ok));
        return S_OK;
    });
}

HRESULT ticker_control::AddPriorityGroup(BSTR group_name, LONG* result) {
    return on_ticker("AddPriorityGroup", [&](ticker_control_interface& ticker) {
        const std::string name = to::string(group_name);
        const bool ok = ticker.AddPriorityGroup(name);
        *result = ok;
        // The queue size is read after the add, within the same call, and is logged together with
        // the outcome.
        log(soul::level::output, "AddPriorityGroup(" + soul::peer_text(name).str() + ")" +
                                     (ok ? " Success " : " Failed ") +
                                     "Queue has:" + std::to_string(ticker.GetPriorityQueueSize()) + " elements. ");
        return S_OK;
    });
}
