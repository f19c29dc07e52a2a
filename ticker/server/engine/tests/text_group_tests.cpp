/*
 * Checks how a text becomes ticker elements: cut_at_tags and cut_into_words split it into words,
 * build_text_elements turns the words into keyed elements with designs, icons, padding and
 * commands, and make_flip_element makes a single element. Other cases go through a
 * ticker_fixture's ticker: where the FromText operations insert groups, which calls they refuse,
 * that design and icon tables are replaced whole, and that RunOnce names are numbered across
 * tickers. Each table row runs inside BOOST_TEST_CONTEXT so a failure names its row, and describe
 * and describe_words flatten results into one string that is compared whole.
 */
#include <boost/test/unit_test.hpp>

#include <string>
#include <vector>

#include "support/captured_stream.hpp"
#include "element_description.hpp"
#include "ticker_fixture.hpp"
#include "engine/run_once_numbering.hpp"
#include "engine/text/text_group_builder.hpp"
#include "engine/text/text_words.hpp"

namespace {

// "key[design]{values}(log message)" for each element, separated by " | "; the log message part
// only when there is one.
std::string describe(std::vector<TickerElement> const& elements) {
    std::string text;
    for (TickerElement const& element : elements) {
        // The separator goes only between elements, so an empty vector gives "", which the rows
        // expecting no element rely on.
        if (!text.empty()) text += " | ";
        text += element.GetIndex() + "[" + element.GetDesign() + "]{" + describe_values(element) + "}";
        if (!element.GetLogMsg().empty()) text += "(" + element.GetLogMsg() + ")";
    }
    return text;
}

// Angle brackets make trailing blanks and tabs visible, so {"a ", "b"} gives "<a ><b>" and an
// empty list gives "".
std::string describe_words(std::vector<std::string> const& words) {
    std::string text;
    for (std::string const& word : words) text += "<" + word + ">";
    return text;
}

// Design "body", text part "text" and log message "L" are fixed, which is why the expected strings
// in builder_table read "[body]", "text.text=" and "(L)".
text_group_request request(std::string const& text, std::string const& startdesign = "",
                           std::string const& enddesign = "", int padding = 0, std::string const& on_enter = "") {
    text_group_request r;
    r.text = text;
    r.design = "body";
    r.startdesign = startdesign;
    r.enddesign = enddesign;
    r.textpart = "text";
    r.padding = padding;
    r.logmsg = "L";
    r.on_enter = on_enter;
    return r;
}

// Each table defaults to empty, so a row names only the tables it needs.
text_group_tables tables_with(text_group_tables::text_map designs, text_group_tables::text_map icon_designs = {},
                              text_group_tables::text_map icon_commands = {}) {
    text_group_tables tables;
    tables.designs = designs;
    tables.icon_designs = icon_designs;
    tables.icon_commands = icon_commands;
    return tables;
}

}  // namespace

BOOST_AUTO_TEST_CASE(cutting_table) {
    struct {
        const char* name;
        std::string text;
        std::vector<std::string> tags;
        std::string words;
    } const cases[] = {
        {"words keep the blank after them", "one two three", {}, "<one ><two ><three>"},
        {"a run of blanks stays with the word before it", "a   b", {}, "<a   ><b>"},
        {"blanks at the start form a word of their own", "  lead", {}, "<  ><lead>"},
        {"a single blank", " ", {}, "< >"},
        {"a tab starts a new word", "a\tb \tc", {}, "<a><\tb ><\tc>"},
        {"a blank after a tab", "\t x", {}, "<\t ><x>"},
        {"empty text gives no word", "", {}, ""},
        {"a tag is a word of its own and takes the blanks after it to the word before",
         "word #red  word2",
         {"#red"},
         "<word   ><#red><word2>"},
        {"a tag inside a word is found too", "bored.", {"red"}, "<bo><red><.>"},
        {"the earliest tag is cut first", "x@b#a", {"#a", "@b"}, "<x><@b><#a>"},
        {"at the same position the tag earlier in the list wins", "xaby", {"ab", "a"}, "<x><ab><y>"},
        {"at the same position the other order", "xaby", {"a", "ab"}, "<x><a><by>"},
        {"a tag at the start: the blank after it becomes a word before it", "#a b", {"#a"}, "< ><#a><b>"},
        {"empty tags are ignored", "a b", {"", "z"}, "<a ><b>"},
        {"a tag that repeats", "#a#a#a", {"#a"}, "<#a><#a><#a>"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            std::vector<std::string> words;
            // Tags are cut out first and only the segments between them are split at blanks; in
            // "word #red  word2" the two blanks after "#red" end up on "word", giving "<word
            // ><#red><word2>".
            for (std::string const& segment : cut_at_tags(c.text, c.tags)) {
                for (std::string const& word : cut_into_words(segment)) words.push_back(word);
            }
            // The whole word list is compared as one string, so a word that is missing, extra or
            // split differently fails the row.
            BOOST_TEST(describe_words(words) == c.words);
        }
    }
}

BOOST_AUTO_TEST_CASE(builder_table) {
    // Starts with the four bytes that marker_table shows are the raw marker; the blanks after it
    // must stay inside a single word.
    const std::string raw = "\xFF\xFF\xFF\xFF a  b";
    // At 64 characters it is longer than the 60 that marker_table shows are too few for the
    // encoded marker; its expected element below begins with the raw marker bytes, so the decoded
    // text stays one word.
    const std::string encoded = "/////3RoZSBxdWljayBicm93biBmb3gganVtcHMgb3ZlciB0aGUgbGF6eSBkb2c=";
    struct {
        const char* name;
        text_group_request request;
        text_group_tables tables;
        std::string elements;
    } const cases[] = {
        {"three words: only the first carries the log message",
         request("one two three"),
         {},
         "0000[body]{text.text=one }(L) | 0001[body]{text.text=two } | 0002[body]{text.text=three}"},
        {"start and end elements around the words",
         request("one two", "start", "end"),
         {},
         "0000[start]{}(L) | 0001[body]{text.text=one } | 0002[body]{text.text=two} | 0003[end]{}"},
        {"a design tag switches the design of the words after it and uses up an ordinal", request("word #red word2"),
         tables_with({{"#red", "red"}}), "0000[body]{text.text=word  }(L) | 0002[red]{red.text=word2}"},
        {"a design tag whose design is the group's design labels with the text part", request("a #red b #body c"),
         tables_with({{"#red", "red"}, {"#body", "body"}}),
         "0000[body]{text.text=a  }(L) | 0002[red]{red.text=b  } | 0004[body]{text.text=c}"},
        {"an icon tag between words written without blanks", request("ab@icd"),
         tables_with({}, {{"@i", "icon"}}, {{"@i", "go()"}}),
         "0000[body]{text.text=ab}(L) | 0001[icon]{_.onEnter=go()} | 0002[body]{text.text=cd}"},
        {"an icon without a command", request("@i"), tables_with({}, {{"@i", "icon"}}), "0000[icon]{}(L)"},
        {"a tag in both tables switches the design", request("x #t y"),
         tables_with({{"#t", "tdesign"}}, {{"#t", "icon"}}),
         "0000[body]{text.text=x  }(L) | 0002[tdesign]{tdesign.text=y}"},
        {"padding goes to every word and icon, not to the start and end elements", request("a@i", "start", "end", 3),
         tables_with({}, {{"@i", "icon"}}),
         "0000[start]{}(L) | 0001[body]{text.text=a,_.padding=3} | 0002[icon]{_.padding=3} | 0003[end]{}"},
        {"the operator's command goes to the first element only",
         request("a b", "", "", 0, "cmd()"),
         {},
         "0000[body]{text.text=a ,_.onEnter=cmd()}(L) | 0001[body]{text.text=b}"},
        {"the operator's command goes to the start element when there is one",
         request("a", "start", "", 0, "cmd()"),
         {},
         "0000[start]{_.onEnter=cmd()}(L) | 0001[body]{text.text=a}"},
        {"after the command of an icon element", request("@ib", "", "", 2, "cmd()"),
         tables_with({}, {{"@i", "icon"}}, {{"@i", "go()"}}),
         "0000[icon]{_.onEnter=go(),_.padding=2,_.onEnter=cmd()}(L) | 0001[body]{text.text=b,_.padding=2}"},
        {"an empty text gives no element", request(""), {}, ""},
        {"only the end element: it carries the log message",
         request("", "", "end", 0, "cmd()"),
         {},
         "0000[end]{_.onEnter=cmd()}(L)"},
        {"only design tags give no element", request("#red"), tables_with({{"#red", "red"}}), ""},
        {"the raw marker makes the whole text one word, blanks included", request(raw), tables_with({{"a", "x"}}),
         "0000[body]{text.text=" + raw + "}(L)"},
        {"the encoded marker: the text is decoded first",
         request(encoded),
         {},
         "0000[body]{text.text=\xFF\xFF\xFF\xFFthe quick brown fox jumps over the lazy dog}(L)"},
        {"a short text starting with the encoded marker is taken as it stands",
         request("//// x"),
         {},
         "0000[body]{text.text=//// }(L) | 0001[body]{text.text=x}"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            // Keys count ordinals, and a design tag takes an ordinal without making an element:
            // "word #red word2" gives 0000 and 0002. A word's value part is its design name,
            // except that the group's own design uses the text part.
            BOOST_TEST(describe(build_text_elements(c.request, c.tables)) == c.elements);
        }
    }
}

BOOST_AUTO_TEST_CASE(keys_stay_in_text_order_beyond_ten_thousand_ordinals) {
    std::string text;
    // 10001 words "w ", each one element, since there is neither a start nor an end design.
    for (int i = 0; i < 10001; ++i) text += "w ";
    const std::vector<TickerElement> elements = build_text_elements(request(text), text_group_tables());
    BOOST_REQUIRE(elements.size() == 10001u);
    // Once there are more than 10,000 ordinals every key gets five digits, the first included.
    BOOST_TEST(elements.front().GetIndex() == "00000");
    BOOST_TEST(elements.back().GetIndex() == "10000");
    // Keys compare as strings, which follows text order only while all keys have the same width;
    // "9999" would sort after "10000".
    for (std::size_t i = 1; i < elements.size(); ++i)
        BOOST_REQUIRE(elements[i - 1].GetIndex() < elements[i].GetIndex());
    // Up to 10,000 ordinals the keys have four digits.
    const std::vector<TickerElement> ten_thousand =
        build_text_elements(request(text.substr(0, 2 * 9999), "s"), text_group_tables());
    // The start element takes 0000 and the 9999 words take 0001 to 9999, so 10,000 ordinals in all
    // still fit in four digits.
    BOOST_TEST(ten_thousand.back().GetIndex() == "9999");
}

BOOST_AUTO_TEST_CASE(flip_element_table) {
    struct {
        const char* name;
        int duration;
        std::string on_enter;
        std::string on_exit;
        std::string element;
    } const cases[] = {
        {"duration 0 gives no duration value", 0, "", "", "a[flip]{part.text=all of it}(log)"},
        {"duration 5", 5, "", "", "a[flip]{part.text=all of it,_.duration=5}(log)"},
        {"a negative duration gives none", -1, "", "", "a[flip]{part.text=all of it}(log)"},
        {"enter and exit commands", 2, "in()", "out()",
         "a[flip]{part.text=all of it,_.duration=2,_.onEnter=in(),_.onExit=out()}(log)"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            // The flip element always has key "a" and holds the whole text as one value; a
            // duration is added only when it is positive, as the rows for 0 and -1 show.
            BOOST_TEST(describe({make_flip_element("all of it", "flip", "part", "log", c.duration, c.on_enter,
                                                   c.on_exit)}) == c.element);
        }
    }
}

BOOST_AUTO_TEST_CASE(text_operations_insert_where_they_say) {
    ticker_fixture t;
    // T is added with no group to follow; W, added later the same way, lists ahead of it in 261,
    // so an empty name puts the group first.
    BOOST_TEST(t.ticker->AddGroupFromText("", "T", "a b", "body", "", "", "text", 0, "log", ""));
    BOOST_TEST(t.ticker->AddFlipGroupFromText("T", "F", "flip text", "flip", "part", "flog", 4, "", ""));
    BOOST_TEST(t.ticker->AddTTLGroupFromText("", "W", "w", "body", "", "", "text", 0, "", "", 10));
    BOOST_TEST(t.ticker->AddIndGroupFromText(30, "I", "i", "body", "", "", "text", 0, "", ""));
    BOOST_TEST(t.ticker->AddIndFlipGroupFromText(30, "J", "j", "flip", "part", "", 0, "", ""));
    BOOST_TEST(joined(t.ticker->ListGroups()) == "W,T,F,J,I");

    // Refusals: a group to follow that is not there, an active name.
    {
        const captured_stream captured(std::cerr);
        // Q is not in the ticker, so this refusal goes to the logger (checked in 274) and writes
        // nothing to standard error.
        BOOST_TEST(!t.ticker->AddGroupFromText("Q", "X", "x", "body", "", "", "text", 0, "", ""));
        BOOST_TEST(!t.ticker->AddTTLGroupFromText("", "T", "x", "body", "", "", "text", 0, "", "", 1));
        BOOST_TEST(!t.ticker->AddFlipGroupFromText("", "I", "x", "flip", "part", "", 0, "", ""));
        BOOST_TEST(!t.ticker->AddIndGroupFromText(1, "T", "x", "body", "", "", "text", 0, "", ""));
        BOOST_TEST(!t.ticker->AddIndFlipGroupFromText(1, "J", "x", "flip", "part", "", 0, "", ""));
        // Only the TTL and flip refusals of an active name write to standard error; the
        // independent refusals of T and J add no line here.
        BOOST_TEST(captured.text() == "  Already has group named T\n  Already has group named I\n");
    }
    BOOST_TEST(joined(t.ticker->ListGroups()) == "W,T,F,J,I");
    BOOST_TEST(t.logger->contains("AddGroupAfterGroup: Group 'Q' to follow X not in ticker."));

    boost::shared_ptr<ticker_group_base> found;
    BOOST_REQUIRE(t.ticker->GetGroup("W", found));
    TickerGroup& ttl_group = static_cast<TickerGroup&>(*found);
    // The TTL given to AddTTLGroupFromText lands on the element, and such a group is not
    // interruptible.
    BOOST_TEST(ttl_group.get_elements().at("0000")->get_time_to_live() == 10);
    BOOST_TEST(!ttl_group.interruptible());
    BOOST_REQUIRE(t.ticker->GetGroup("I", found));
    TickerGroup& independent = static_cast<TickerGroup&>(*found);
    BOOST_TEST(independent.interval() == 30);
    // An independent group starts with its last run one full interval before the fixture clock's
    // current time.
    BOOST_TEST(independent.last_run() == t.clock.now() - 30);
    BOOST_REQUIRE(t.ticker->GetGroup("F", found));
    TickerElement flip;
    // Found by key "a", the key make_flip_element gives, with the duration 4 passed to
    // AddFlipGroupFromText.
    BOOST_TEST(found->GetElement("a", flip));
    BOOST_TEST(describe({flip}) == "a[flip]{part.text=flip text,_.duration=4}(flog)");

    const std::vector<std::string> opening_lines = {
        "AddGroupFromText: , T",  "AddFlipGroupFromText: T, F", "AddTTLGroupFromText:  ,W",
        "AddIndGroupFromText: I", "AddIndFlipGroupFromText: J", "AddGroupFromText: Q, X",
    };
    // Refused calls log their opening line too: the "Q, X" line is present though that group was
    // never added.
    for (std::string const& line : opening_lines) BOOST_TEST(t.logger->contains(line), line);
}

BOOST_AUTO_TEST_CASE(designs_and_icons_tables_are_replaced_whole) {
    ticker_fixture t;
    t.ticker->SetDesigns({{"#r", "red"}});
    t.ticker->SetIcons({{"@i", "icon"}}, {{"@i", "go()"}});
    // Tables are read when the group is built, so group "one" keeps its red and icon elements
    // after the tables are cleared below.
    BOOST_REQUIRE(t.ticker->AddGroupFromText("", "one", "a #r b@i", "body", "", "", "text", 0, "", ""));
    t.ticker->SetDesigns({});
    t.ticker->SetIcons({}, {});
    BOOST_REQUIRE(t.ticker->AddGroupFromText("one", "two", "a #r b@i", "body", "", "", "text", 0, "", ""));
    boost::shared_ptr<ticker_group_base> found;
    BOOST_REQUIRE(t.ticker->GetGroup("one", found));
    // The tag "#r" takes ordinal 0001 and its blank joins "a", giving "a  "; "@i" cuts "b@i" into
    // "b" and an icon element carrying go().
    BOOST_TEST(describe_map(static_cast<TickerGroup&>(*found).get_elements()) ==
               "0000=0000{text.text=a  } 0002=0002{red.text=b} 0003=0003{_.onEnter=go()}");
    BOOST_REQUIRE(t.ticker->GetGroup("two", found));
    // With both tables empty, "#r" and "@i" are plain text, so the same input gives three plain
    // words under ordinals 0000 to 0002.
    BOOST_TEST(describe_map(static_cast<TickerGroup&>(*found).get_elements()) ==
               "0000=0000{text.text=a } 0001=0001{text.text=#r } 0002=0002{text.text=b@i}");
}

BOOST_AUTO_TEST_CASE(run_once_groups_are_numbered_for_the_whole_process) {
    // The counter is shared by the whole process, so it is reset first to make the numbers below
    // start at 0.
    restart_run_once_numbering();
    ticker_fixture first(false, "first");
    ticker_fixture second(false, "second");
    BOOST_TEST(first.ticker->RunOnce("a", "body", "", "", "text", 0, "", ""));
    BOOST_TEST(second.ticker->RunOnce("b", "body", "", "", "text", 0, "", ""));
    BOOST_TEST(joined(first.ticker->ListGroups()) == "runonce_0");
    // The second fixture's ticker takes the next number, 1, though it is a separate ticker.
    BOOST_TEST(joined(second.ticker->ListGroups()) == "runonce_1");
    BOOST_TEST(first.logger->contains("RunOnce: a"));

    // A text that makes no element is refused: such a group would never be due, never leave.
    BOOST_TEST(!first.ticker->RunOnce("", "body", "", "", "text", 0, "", ""));
    first.ticker->SetDesigns({{"#r", "red"}});
    BOOST_TEST(!first.ticker->RunOnce("#r", "body", "", "", "text", 0, "", ""));
    BOOST_TEST(joined(first.ticker->ListGroups()) == "runonce_0");
    // Each attempt takes a number even when refused: the empty text took runonce_2 and the
    // tag-only text runonce_3.
    BOOST_TEST(first.logger->contains("RunOnce failed: runonce_2 has no element to show"));
    // With a start design the same text makes a group.
    BOOST_TEST(first.ticker->RunOnce("#r", "body", "start", "", "text", 0, "", ""));
    // Refused texts add no group, while the accepted one takes runonce_4 and lists ahead of
    // runonce_0.
    BOOST_TEST(joined(first.ticker->ListGroups()) == "runonce_4,runonce_0");

    boost::shared_ptr<ticker_group_base> found;
    BOOST_REQUIRE(first.ticker->GetGroup("runonce_0", found));
    TickerGroup& group = static_cast<TickerGroup&>(*found);
    BOOST_TEST(group.mortal());
    BOOST_TEST(!group.interruptible());
    // A run-once group is mortal and not interruptible, with interval 1 and a time to live of 1 on
    // its element.
    BOOST_TEST(group.interval() == 1);
    BOOST_TEST(group.get_elements().at("0000")->get_time_to_live() == 1);
}
