/*
 * Walks the COM ticker interface through a fixed scenario: tickers_api_scenario runs first_ticker
 * and then second_ticker on the same tickers object. The first half creates "unittest" and uses
 * the version 2 control to add, delete and chain groups built by make_group_xml. It then exercises
 * the version 3 priority queue and a group with a count of 10, and deletes the ticker. The second
 * half creates "unittest2", adds three groups, moves the next group, checks the order of the group
 * list and sets designs from two SAFEARRAYs. Checks use Boost.Test, and progress is echoed to
 * standard output.
 */
#include "test_nuv_tickers_api.hpp"

#include <iostream>

#include <boost/test/unit_test.hpp>

#include "com/bstr_text.hpp"
#include "com_client_routines.hpp"

namespace {

// Runs of spaces placed between the XML tags of make_group_xml's document.
const std::string blanks28(28, ' ');
const std::string blanks26(26, ' ');

const char* const control2_missing = "   Interface IQuellmarControl2 is not supported by the ticker service installed!";
const char* const control3_missing = "   Interface IQuellmarControl3 is not supported by the ticker service installed!";

std::string design(int n) {
    return "design" + std::to_string(n);
}
std::string group_name(int n) {
    return "unittest_" + std::to_string(n);
}
// Group n carries design n and text "label" n.
BSTR group_document(int n) {
    return make_group_xml(group_name(n), design(n), "label" + std::to_string(n));
}

// The ticker's control interfaces: version 2 as GetTicker gives it, version 3 queried from it.
// A missing interface is reported on the error stream, as the service then lacks it.
void get_controls(IQuellmars* tickers, BSTR name, held_interface<IQuellmarControl2>& control2,
                  held_interface<IQuellmarControl3>& control3, bool guarded) {
    // GetTicker fills control2 directly; a failed HRESULT or a null result skips the query, so
    // control3 stays empty too.
    const HRESULT got = tickers->GetTicker(name, control2.out());
    if (FAILED(got) || !control2) {
        // guarded decides only whether the absence is printed; the callers' own checks decide
        // whether the test fails.
        if (guarded) std::cerr << control2_missing << std::endl;
        return;
    }
    // QueryInterface on the version 2 pointer; under COM rules control3 receives its own
    // reference.
    const HRESULT queried = control2->QueryInterface(pal::uuidof<IQuellmarControl3>(), control3.out_void());
    if (FAILED(queried) || !control3) {
        if (guarded) std::cerr << control3_missing << std::endl;
    }
}

// Adds the ticker, which must be done, and finds `listed` in the ticker list.
void add_and_list(IQuellmars* tickers, BSTR name, const wchar_t* listed) {
    LONG was_done = 0;
    check_com_call(tickers->AddTicker(name, &was_done));
    // A was_done of 1 requires that the ticker was actually added, so it must not exist
    // beforehand.
    BOOST_CHECK_EQUAL(was_done, 1);
    owned_bstr ticker_list;
    check_com_call(tickers->ListTickers(ticker_list.out()));
    BOOST_CHECK(wstr(ticker_list.get()).find(listed) != std::wstring::npos);
}

// Steps 1 to 39: the ticker "unittest".
void first_ticker(IQuellmars* tickers) {
    LONG was_done = 0;
    owned_bstr name(to_bstr("unittest"));

    // Deleted first, with the result unchecked, so a ticker of that name already present cannot
    // make AddTicker report nothing done.
    check_com_call(tickers->DeleteTicker(name.get(), &was_done));
    add_and_list(tickers, name.get(), L"unittest");

    held_interface<IQuellmarControl2> control2;
    held_interface<IQuellmarControl3> control3;
    get_controls(tickers, name.get(), control2, control3, true);
    // No call may go through a missing interface; that the ticker answers for both is itself
    // an expectation of the walk.
    BOOST_CHECK(control2);
    BOOST_CHECK(control3);
    if (control2 && control3) {
        owned_bstr xml_group;
        owned_bstr next_element;
        std::string next_el;
        // Fetches the next element into next_element and into its narrow copy next_el, which the
        // checks below read.
        const auto next = [&] {
            check_com_call(control2->GetNextElement(next_element.out()));
            next_el = to::string(next_element.get());
        };

        {
            owned_bstr g1(group_document(1));
            check_com_call(control2->AddGroupAfterCurrent(g1.get(), &was_done));
            BOOST_CHECK(was_done != 0);
            std::cout << "control2->AddGroupAfterCurrent(" << group_name(1) << ")" << std::endl;
        }
        owned_bstr name1(to_bstr(group_name(1)));
        check_com_call(control2->GetGroup(name1.get(), xml_group.out()));
        BOOST_CHECK(!xml_group.is_null());
        BOOST_CHECK(!to::string(xml_group.get()).empty());

        next();
        // Only printed; the element's content is not checked here.
        std::cout << "result: " << next_el << std::endl;

        owned_bstr key1(to_bstr("1"));
        // Deletes the group's only element, key "1"; after that the next element must be empty
        // even though the group still exists.
        check_com_call(control2->DeleteElement(name1.get(), key1.get(), &was_done));
        BOOST_CHECK(was_done != 0);
        next();
        BOOST_CHECK(to::string(next_element.get()) == "");

        check_com_call(control2->DeleteGroup(name1.get(), &was_done));
        BOOST_CHECK(was_done != 0);
        check_com_call(control2->GetGroup(name1.get(), xml_group.out()));
        // After DeleteGroup, GetGroup must still succeed but return a null BSTR.
        BOOST_CHECK(xml_group.is_null());

        check_com_call(control3->AddPriorityGroup(name1.get(), &was_done));
        std::cout << "control3->AddPriorityGroup(" << group_name(1) << ")" << std::endl;
        // A group that no longer exists is refused for priority, so was_done must be 0.
        BOOST_CHECK(was_done == 0);

        {
            owned_bstr g1(group_document(1));
            check_com_call(control2->AddGroupAfterCurrent(g1.get(), &was_done));
            BOOST_CHECK(was_done != 0);
            std::cout << "control2->AddGroupAfterCurrent(" << group_name(1) << ")" << std::endl;
        }
        // Chains groups 2 to 4, each after the one before, giving the rotation 1, 2, 3, 4.
        for (int n = 2; n <= 4; ++n) {
            owned_bstr follow(to_bstr(group_name(n - 1)));
            owned_bstr document(group_document(n));
            check_com_call(control2->AddGroupAfterGroup(follow.get(), document.get(), &was_done));
            BOOST_CHECK(was_done != 0);
            std::cout << "control2->AddGroupAfterGroup(" << group_name(n - 1) << ", " << group_name(n) << ")"
                      << std::endl;
        }

        // Three calls take groups 1, 2 and 3 in chain order.
        for (int n = 1; n <= 3; ++n) {
            next();
            BOOST_CHECK(next_el.find(design(n)) != std::string::npos);
        }

        // The priority queue: 3, 2, 1 accepted, 1 twice more refused as already waiting.
        const struct {
            int group;
            bool accepted;
        } priorities[] = {{3, true}, {2, true}, {1, true}, {1, false}, {1, false}};
        for (auto const& priority : priorities) {
            owned_bstr queued(to_bstr(group_name(priority.group)));
            check_com_call(control3->AddPriorityGroup(queued.get(), &was_done));
            std::cout << "control3->AddPriorityGroup(" << group_name(priority.group) << ") " << design(priority.group)
                      << std::endl;
            if (priority.accepted)
                BOOST_CHECK(was_done != 0);
            else
                BOOST_CHECK(was_done == 0);
        }

        // The priority groups first in, first out, then the rotation after the last group shown.
        const int hand_out[] = {3, 2, 1, 2, 3, 4, 1};
        // Trace: the queued 3, 2 and 1 come out first, in the order they were added. Rotation then
        // resumes after group 1, the last one shown, giving 2, 3, 4 and back to 1.
        for (int n : hand_out) {
            next();
            std::cout << "control3->GetNextElement(" << group_name(n) << ") " << design(n) << std::endl;
            BOOST_CHECK(next_el.find(design(n)) != std::string::npos);
        }

        // ClearAll removes every group, so the following element text must be empty.
        check_com_call(control2->ClearAll(&was_done));
        BOOST_CHECK(was_done != 0);
        next();
        BOOST_CHECK(next_el == "");

        {
            owned_bstr empty(to_bstr(""));
            owned_bstr text(to_bstr("test1"));
            owned_bstr textdesign(to_bstr(design(1)));
            owned_bstr textpart(to_bstr("textpart1"));
            // Adds a group named "unittest_1" from text, with design "design1", text "test1", text
            // part "textpart1" and a final count of 10; the other strings are empty.
            check_com_call(control3->AddTTLGroupFromText(empty.get(), name1.get(), text.get(), textdesign.get(),
                                                         empty.get(), empty.get(), textpart.get(), 0, empty.get(),
                                                         empty.get(), 10, &was_done));
            BOOST_CHECK(was_done != 0);
        }
        // Ten calls must each return the group's element, with the count printed as it runs down
        // from 10.
        for (int ttl = 10; ttl >= 1; --ttl) {
            check_com_call(control3->GetNextElement(next_element.out()));
            next_el = to::string(next_element.get());
            std::cout << "control3->GetNextElement(" << group_name(1) << ") TTL = " << ttl << std::endl;
            BOOST_CHECK(next_el.find(design(1)) != std::string::npos);
        }
        // The eleventh call must come back empty: the group has served its count.
        check_com_call(control3->GetNextElement(next_element.out()));
        next_el = to::string(next_element.get());
        std::cout << "control3->GetNextElement(" << group_name(1) << ") No more elements" << std::endl;
        BOOST_CHECK(next_el == "");
    }

    // After the delete, the ticker list must no longer contain "unittest".
    check_com_call(tickers->DeleteTicker(name.get(), &was_done));
    BOOST_CHECK_EQUAL(was_done, 1);
    {
        owned_bstr ticker_list;
        check_com_call(tickers->ListTickers(ticker_list.out()));
        BOOST_CHECK(wstr(ticker_list.get()).find(L"unittest") == std::wstring::npos);
    }
}

// Steps 40 to 52: the ticker "unittest2", every call through version 3 and no HRESULT looked
// at from GetTicker on, except that of SetDesigns.
void second_ticker(IQuellmars* tickers) {
    LONG was_done = 0;
    owned_bstr name(to_bstr("unittest2"));
    add_and_list(tickers, name.get(), L"unittest2");

    held_interface<IQuellmarControl2> control2;
    held_interface<IQuellmarControl3> control3;
    // Not guarded: a missing interface prints nothing here, and only control3 is required below.
    get_controls(tickers, name.get(), control2, control3, false);
    // As in the first half: nothing is called through a missing interface.
    BOOST_CHECK(control3);
    if (!control3) return;

    // From here on, HRESULTs are discarded, so each check rests on the out value alone. was_done
    // is reset before each call so that a value left from an earlier call cannot pass.
    was_done = 0;
    control3->ClearAll(&was_done);
    BOOST_CHECK(was_done != 0);

    owned_bstr groups;
    control3->ListGroups(groups.out());
    // After ClearAll the group list must be an empty text.
    BOOST_CHECK(to::string(groups.get()) == "");

    for (int n = 1; n <= 3; ++n) {
        owned_bstr document(group_document(n));
        was_done = 0;
        control3->AddGroupAfterCurrent(document.get(), &was_done);
        BOOST_CHECK(was_done != 0);
    }

    const std::string groupname3 = group_name(3);
    {
        owned_bstr next_name(to_bstr(groupname3));
        was_done = 0;
        // Makes group 3 the next one; once the element below is fetched, group 3 must be the
        // current group.
        control3->SetNextGroup(next_name.get(), &was_done);
        BOOST_CHECK(was_done != 0);
    }
    {
        owned_bstr next_element;
        control3->GetNextElement(next_element.out());
    }
    owned_bstr group;
    control3->GetCurrentGroupName(group.out());
    BOOST_CHECK(to::string(group.get()) == groupname3);
    // The second read must give the same name, so reading the name must not move the current
    // group.
    control3->GetCurrentGroupName(group.out());
    BOOST_CHECK(to::string(group.get()) == groupname3);

    // Each name is quoted and followed by a space; the expected order is 1, 3, 2.
    const std::string expected_result = "\"unittest_1\" \"unittest_3\" \"unittest_2\" ";
    control3->ListGroups(groups.out());
    BOOST_CHECK(to::string(groups.get()) == expected_result);

    // Two arrays of BSTR, bounds 0 and 1, filled through their data.
    const char* const tags[] = {"tag_a", "tag_b"};
    const char* const designs[] = {"design_a", "design_b"};
    VARIANT tag_array;
    VARIANT design_array;
    VariantInit(&tag_array);
    VariantInit(&design_array);
    // Each array has bounds 0 to 1 and owns the two BSTRs written into its data; VariantClear
    // later frees the array together with those strings.
    const auto fill = [](VARIANT& array, const char* const(&texts)[2]) {
        SAFEARRAYBOUND bound;
        bound.cElements = 2;
        bound.lLbound = 0;
        array.vt = VT_ARRAY | VT_BSTR;
        array.parray = SafeArrayCreate(VT_BSTR, 1, &bound);
        // A null array is reported through check_hresult as out of memory before any data access
        // is tried.
        if (array.parray == nullptr) check_hresult(E_OUTOFMEMORY, "SafeArrayCreate");
        BSTR* data = nullptr;
        check_com_call(SafeArrayAccessData(array.parray, reinterpret_cast<void**>(&data)));
        data[0] = to_bstr(texts[0]);
        data[1] = to_bstr(texts[1]);
        // Unlocks the array that SafeArrayAccessData locked, so VariantClear can destroy it.
        SafeArrayUnaccessData(array.parray);
    };
    try {
        fill(tag_array, tags);
        fill(design_array, designs);
        const HRESULT set = control3->SetDesigns(tag_array, design_array);
        BOOST_CHECK(SUCCEEDED(set));
    } catch (...) {
        VariantClear(&tag_array);
        VariantClear(&design_array);
        throw;
    }
    VariantClear(&tag_array);
    VariantClear(&design_array);
}

}  // namespace

// One group holding one element with key "1", whose design and value text are the arguments, with
// blank runs between the tags; returned as a new BSTR that the callers wrap in owned_bstr.
BSTR make_group_xml(std::string name, std::string design, std::string text) {
    const std::string document = "<ticker>" + blanks28 + "<group name=\"" + name + "\">" + blanks26 +
                                 "<element key=\"1\">" + blanks26 + "<design>" + design + "</design>" + blanks26 +
                                 "<value label=\"1\" attribute=\"control\">" + text + "</value>" + blanks26 +
                                 "</element>" + blanks26 + "</group>" + blanks26 + "</ticker>";
    return to_bstr(document);
}

void tickers_api_scenario(IQuellmars* tickers) {
    held_interface<IQuellmars> held(tickers);
    // Both halves run against the same tickers object through held, and the first half must finish
    // before the second starts.
    first_ticker(held.get());
    second_ticker(held.get());
}
