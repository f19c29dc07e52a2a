#include <boost/test/unit_test.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_names.hpp"
#include "channels/element_record_reader.hpp"
#include "channels/everyone_security_attributes.hpp"
#include "channels/named_event.hpp"
#include "channels/named_mapping.hpp"
#include "channels/named_mutex.hpp"
#include "channels/object_name.hpp"
#include "channels/section_channel.hpp"
#include "channels/section_list.hpp"
#include "channels/ticker_endpoint.hpp"
#include "support/private_object_folder.h"

namespace {

// The what-text of the exception the call throws ("" when it throws none).
template <class Call>
std::string failure_of(Call call) {
    try {
        call();
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return "";
}

}  // namespace

// Test messages show an outcome by its number.
std::ostream& operator<<(std::ostream& out, section_channel::write_outcome outcome) {
    return out << static_cast<int>(outcome);
}

BOOST_FIXTURE_TEST_CASE(new_channels_read_as_no_element_and_no_titles, private_object_folder) {
    ticker_endpoint endpoint("news");
    section_channel sections("news");
    BOOST_TEST(holds("eventnews"));
    BOOST_TEST(holds("memnews"));
    BOOST_TEST(holds("sectionmutexnews"));
    BOOST_TEST(holds("sectionsnews"));

    named_mapping slot(element_slot_name("news"), channel_size);
    BOOST_TEST(!element_record_reader(slot.view(), slot.size()).has_element());
    std::vector<std::string> titles{"left"};
    BOOST_TEST(sections.read_titles(0, titles));
    BOOST_TEST(titles.empty());
    BOOST_TEST(WaitForSingleObject(endpoint.request_event(), 0) == WAIT_TIMEOUT);  // made not signalled
}

BOOST_FIXTURE_TEST_CASE(objects_made_with_everyone_access_are_open_to_the_folders_group, private_object_folder) {
    everyone_security_attributes everyone;
    BOOST_TEST(everyone.lpSecurityDescriptor == static_cast<void*>(&everyone.descriptor));
    BOOST_TEST(everyone.bInheritHandle == TRUE);
    BOOST_TEST((everyone.descriptor.Control & SE_DACL_PRESENT) != 0);
    BOOST_TEST(everyone.descriptor.Dacl == nullptr);

    const mode_t saved = ::umask(077);
    {
        ticker_endpoint endpoint("open");
        section_channel sections("open");
        // The group (the renderer) reads the shared memory and writes the event and the mutex.
        const struct {
            const char* file;
            mode_t mode;
        } rows[] = {{"eventopen", 0660}, {"memopen", 0640}, {"sectionmutexopen", 0660}, {"sectionsopen", 0640}};
        for (const auto& row : rows) {
            struct stat status;
            BOOST_TEST_REQUIRE(::stat((folder + "/" + row.file).c_str(), &status) == 0, row.file);
            BOOST_TEST((status.st_mode & 0777) == row.mode, row.file);
        }
    }
    ::umask(saved);
}

// An object that cannot be reached in the object folder (refused, or not made yet) says, after the
// system's text, where it was looked for and what may mend it: for a refusal, the remedy of the
// folder (here one that every account may write, which joining its group does not mend); for an
// object or a folder not found, that the service makes them; other failures say what they said
// before.
BOOST_FIXTURE_TEST_CASE(an_object_that_cannot_be_reached_names_the_folder_and_the_remedy, private_object_folder) {
    BOOST_REQUIRE(::mkdir(folder.c_str(), 0700) == 0 && ::chmod(folder.c_str(), 0777) == 0);
    const struct {
        const char* name;
        DWORD code;
        std::string start;
        std::string remedy;  // after "Looked in the object folder FOLDER; "; none when empty
    } rows[] = {
        {"access denied", ERROR_ACCESS_DENIED, "Couldn't create mapping named memnews: (0x00000005) Access is denied.",
         "take the other accounts' write access away, or name another folder in PAL_OBJECT_DIR"},
        {"not found", ERROR_FILE_NOT_FOUND,
         "Couldn't create mapping named memnews: (0x00000002) The system cannot find the file specified.",
         "the object is not made yet: the ticker service must run and add the ticker (AddTicker), which makes its "
         "objects, and a renderer looks again once a second"},
        {"no folder", ERROR_PATH_NOT_FOUND,
         "Couldn't create mapping named memnews: (0x00000003) The system cannot find the path specified.",
         "no folder is there: the service makes its object folder when it starts, and a renderer looks again once a "
         "second"},
        {"another failure", ERROR_INVALID_NAME, "Couldn't create mapping named memnews: (0x0000007b) ", ""},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            std::string said;
            try {
                throw_object_error("Couldn't create mapping named memnews", row.code);
            } catch (std::runtime_error const& failure) {
                said = failure.what();
            }
            BOOST_TEST(said.find(row.start) == 0u, said);
            const std::string looked = " Looked in the object folder " + folder + "; ";
            if (row.remedy.empty())
                BOOST_TEST(said.find(looked) == std::string::npos, said);
            else
                BOOST_TEST(said == row.start + looked + row.remedy + "\r\n", said);
            // One line, ended as the system's text ends.
            BOOST_TEST(said.find('\n') == said.size() - 1, said);
        }
    }
    // As a mapping in a folder that every account may write says it.
    try {
        named_mapping refused("memnews", channel_size);
        BOOST_TEST(false, "a folder that every account may write was taken");
    } catch (std::runtime_error const& failure) {
        BOOST_TEST(std::string(failure.what()).find("Access is denied. Looked in the object folder " + folder) !=
                       std::string::npos,
                   failure.what());
    }
}

BOOST_FIXTURE_TEST_CASE(the_endpoint_writes_records_and_hands_the_slot_over, private_object_folder) {
    ticker_endpoint endpoint("quotes");
    // The reader's side: the same objects, opened by name.
    named_mapping reader_slot(element_slot_name("quotes"), channel_size);
    named_event reader_event(element_event_name("quotes"));

    BOOST_TEST(SetEvent(reader_event.handle()));  // the reader asks for an element
    BOOST_TEST(WaitForSingleObject(endpoint.request_event(), 0) == WAIT_OBJECT_0);
    const std::list<record_value> values{record_value({"name", "text"}, "ACME")};
    BOOST_TEST(endpoint.write_element("ACME", "quote", values));
    endpoint.reset_event();
    BOOST_TEST(WaitForSingleObject(reader_event.handle(), 0) == WAIT_TIMEOUT);  // the slot is the reader's

    element_record_reader reader(reader_slot.view(), reader_slot.size());
    std::string header, label, attribute, text;
    reader.read_header(header);
    BOOST_TEST(header == "quote");
    BOOST_TEST(reader.read_value(label, attribute, text));
    BOOST_TEST(label + "|" + attribute + "|" + text == "name|text|ACME");
    BOOST_TEST(!reader.read_value(label, attribute, text));

    endpoint.write_empty_element();
    BOOST_TEST(!element_record_reader(reader_slot.view(), reader_slot.size()).has_element());

    // A record too long for the slot goes in as the empty record.
    const std::list<record_value> huge{record_value({"a", "b"}, std::string(channel_size, 'x'))};
    BOOST_TEST(!endpoint.write_element("k", "quote", huge));
    BOOST_TEST(!element_record_reader(reader_slot.view(), reader_slot.size()).has_element());
}

BOOST_FIXTURE_TEST_CASE(names_windows_refuses_fail_with_the_object_name, private_object_folder) {
    const std::string invalid_name =
        "(0x0000007b) The filename, directory name, or volume label syntax is incorrect.\r\n";
    BOOST_TEST(failure_of([] { ticker_endpoint endpoint("a\\b"); }) ==
               "Couldn't create event named eventa\\b: " + invalid_name);
    BOOST_TEST(failure_of([] { named_event event("ev\\x"); }) == "Couldn't create event named ev\\x: " + invalid_name);
    BOOST_TEST(failure_of([] { named_mapping mapping("m\\x", channel_size); }) ==
               "Couldn't create mapping named m\\x: " + invalid_name);
    BOOST_TEST(failure_of([] { section_channel sections("a\\b"); }) ==
               "Couldn't create mutex named sectionmutexa\\b: " + invalid_name);
}

BOOST_FIXTURE_TEST_CASE(names_holding_a_nul_byte_are_refused_and_share_nothing, private_object_folder) {
    // The system would take such a name up to its NUL: "news" and another ticker's objects.
    const std::string invalid_name =
        "(0x0000007b) The filename, directory name, or volume label syntax is incorrect.\r\n";
    const std::string news_and_more("news\0more", 9);
    BOOST_TEST(failure_of([&] { ticker_endpoint endpoint(news_and_more); }) ==
               "Couldn't create event named eventnews\\0more: " + invalid_name);
    BOOST_TEST(failure_of([&] { section_channel sections(news_and_more); }) ==
               "Couldn't create mutex named sectionmutexnews\\0more: " + invalid_name);
    BOOST_TEST(failure_of([] { named_event event(std::string("ev\0", 3)); }) ==
               "Couldn't create event named ev\\0: " + invalid_name);
    BOOST_TEST(failure_of([] { named_mapping mapping(std::string("\0m", 2), channel_size); }) ==
               "Couldn't create mapping named \\0m: " + invalid_name);
    BOOST_TEST(failure_of([] { named_mutex mutex(std::string("x\0\0y", 4)); }) ==
               "Couldn't create mutex named x\\0\\0y: " + invalid_name);
    for (const char* object : {"eventnews", "memnews", "sectionmutexnews", "sectionsnews", "ev", "x"})
        BOOST_TEST(!holds(object), object);

    // Also while "news" has its objects, the name does not open them.
    ticker_endpoint news("news");
    BOOST_TEST(failure_of([&] { ticker_endpoint endpoint(news_and_more); }) != "");
    BOOST_TEST(holds("eventnews"));
}

BOOST_FIXTURE_TEST_CASE(a_failed_area_closes_what_was_made_before_it, private_object_folder) {
    const std::string wrong_kind = "(0x00000006) The handle is invalid.\r\n";
    {
        // "memtaken" is held by a mutex: the slot fails, and the endpoint's event goes with it.
        named_mutex squatter("memtaken");
        BOOST_TEST(failure_of([] { ticker_endpoint endpoint("taken"); }) ==
                   "Couldn't create mapping named memtaken: " + wrong_kind);
        BOOST_TEST(!holds("eventtaken"));
    }
    {
        named_event squatter("sectionstaken");
        BOOST_TEST(failure_of([] { section_channel sections("taken"); }) ==
                   "Couldn't create mapping named sectionstaken: " + wrong_kind);
        BOOST_TEST(!holds("sectionmutextaken"));
    }
    {
        // A mapping of that name made smaller elsewhere: the view of the whole slot fails.
        HANDLE small = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, "memsmall");
        BOOST_REQUIRE(small != nullptr);
        BOOST_TEST(failure_of([] { ticker_endpoint endpoint("small"); }) ==
                   "Couldn't map view: (0x00000026) Reached the end of the file. The file of memsmall in the object "
                   "folder " +
                       folder +
                       " is shorter than the 16384 bytes of the view: another process cut it short, or made the "
                       "object smaller. The service makes a ticker's objects anew when the ticker is deleted and "
                       "added again\r\n");
        BOOST_TEST(!holds("eventsmall"));
        CloseHandle(small);
        BOOST_TEST(!holds("memsmall"));  // the endpoint let go of its mapping too
    }
}

// A slot or area file cut short under the service: a reader that holds it finds the cut wherever it
// is, also under pages it has not read; one that opens it afterwards is told that the file is
// shorter than the channel, and which object it is, rather than that access is denied.
BOOST_FIXTURE_TEST_CASE(a_cut_file_is_found_by_its_readers_and_named_to_new_ones, private_object_folder) {
    const struct {
        const char* name;
        off_t cut_to;
    } rows[] = {
        {"cut to nothing", 0}, {"cut to half", channel_size / 2}, {"cut by its last page", channel_size - 4096}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            ticker_endpoint endpoint("news");
            section_channel sections("news");
            named_mapping slot(element_slot_name("news"), channel_size, mapping_access::read_only);
            section_channel area("news", mapping_access::read_only);
            BOOST_TEST(!slot.file_cut());
            BOOST_TEST(area.lost_object().empty());
            BOOST_REQUIRE(::truncate(object_file("memnews").c_str(), row.cut_to) == 0);
            BOOST_REQUIRE(::truncate(object_file("sectionsnews").c_str(), row.cut_to) == 0);
            BOOST_TEST(slot.file_cut());
            BOOST_TEST(slot.lost());
            BOOST_TEST(area.lost_object() == "sectionsnews");
            BOOST_TEST(!endpoint.slot_lost());  // the service's view is lost only where it writes

            const std::string said =
                failure_of([] { named_mapping late("memnews", channel_size, mapping_access::read_only); });
            BOOST_TEST(said.find("Couldn't map view: (0x00000026) Reached the end of the file. The file of memnews in "
                                 "the object folder " +
                                 folder + " is shorter than the 16384 bytes of the view") == 0u,
                       said);
            BOOST_TEST(said.find('\n') == said.size() - 1, said);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(close_gives_up_the_objects_once, private_object_folder) {
    {
        named_mapping mapping("memonce", 64);
        named_event event("eventonce");
        named_mutex mutex("mutexonce");
        mapping.close();
        event.close();
        mutex.close();
        BOOST_TEST(!mapping.is_open());
        BOOST_TEST(mapping.view() == nullptr);
        BOOST_TEST(event.handle() == INVALID_HANDLE_VALUE);
        BOOST_TEST(!mutex.is_open());
        BOOST_TEST(!holds("memonce"));
        BOOST_TEST(!holds("eventonce"));
        BOOST_TEST(!holds("mutexonce"));
        mapping.close();
        event.close();
        mutex.close();
    }
    section_channel sections("once");
    sections.close();
    sections.close();
    std::vector<std::string> titles;
    BOOST_TEST(!sections.read_titles(0, titles));
    BOOST_TEST(sections.write_titles({"A"}) == section_channel::write_outcome::mutex_busy);
}

BOOST_FIXTURE_TEST_CASE(titles_are_written_only_while_holding_the_mutex, private_object_folder) {
    section_channel sections("titled");
    named_mapping area(section_area_name("titled"), channel_size);  // the renderer's view of the titles
    BOOST_TEST(sections.write_titles({"A", "BB", "C"}) == section_channel::write_outcome::written);
    BOOST_TEST(read_section_list(area.view(), area.size()) == (std::vector<std::string>{"A", "BB", "C"}),
               boost::test_tools::per_element());

    // The renderer (another thread here, owning the mutex through its own handle) holds it.
    std::atomic<bool> held{false};
    std::atomic<bool> let_go{false};
    std::thread renderer([&] {
        named_mutex mutex(section_mutex_name("titled"));
        mutex.lock();
        held = true;
        while (!let_go) std::this_thread::yield();
        mutex.unlock();
    });
    while (!held) std::this_thread::yield();
    // The writer waits for the mutex for its whole time (500 ms), and no longer.
    auto started = std::chrono::steady_clock::now();
    BOOST_TEST(sections.write_titles({"X"}) == section_channel::write_outcome::mutex_busy);
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    BOOST_TEST(waited >= 490);
    BOOST_TEST(waited < 2500);
    BOOST_TEST(read_section_list(area.view(), area.size()).size() == 3u);
    // A mutex let go while the writer waits lets the titles in at once.
    started = std::chrono::steady_clock::now();
    std::thread letting_go([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        let_go = true;
    });
    BOOST_TEST(sections.write_titles({"W"}) == section_channel::write_outcome::written);
    waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    letting_go.join();
    renderer.join();
    BOOST_TEST(waited >= 45);
    BOOST_TEST(read_section_list(area.view(), area.size()) == (std::vector<std::string>{"W"}),
               boost::test_tools::per_element());

    BOOST_TEST(sections.write_titles({"X", "Y"}) == section_channel::write_outcome::written);
    BOOST_TEST(read_section_list(area.view(), area.size()) == (std::vector<std::string>{"X", "Y"}),
               boost::test_tools::per_element());
    const std::list<std::string> too_many(200, std::string(100, 't'));
    BOOST_TEST(sections.write_titles(too_many) == section_channel::write_outcome::cut_to_fit);
    BOOST_TEST(read_section_list(area.view(), area.size()).size() == 162u);
}

BOOST_FIXTURE_TEST_CASE(a_name_fits_when_every_object_of_its_ticker_can_be_made, private_object_folder) {
    // "sectionmutex" is the longest prefix: 12 of an object name's 260 characters, in any script.
    BOOST_TEST(longest_ticker_name_characters == 248u);
    auto repeated = [](std::string const& character, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += character;
        return text;
    };
    const std::string cjk = "\xE4\xB8\xAD";        // 3 bytes, one character
    const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes, two characters
    const struct {
        const char* name;
        std::string ticker_name;
        bool fits;
    } rows[] = {
        {"248 plain characters", std::string(248, 'n'), true},
        {"249 plain characters", std::string(249, 'n'), false},
        {"16 MiB", std::string(16u << 20, 'n'), false},
        {"248 spaces", std::string(248, ' '), true},
        {"249 spaces", std::string(249, ' '), false},
        {"248 accented Latin letters", repeated("\xC3\xA9", 248), true},
        {"248 Cyrillic letters", repeated("\xD0\xB6", 248), true},
        {"249 Cyrillic letters", repeated("\xD0\xB6", 249), false},
        {"248 CJK characters", repeated(cjk, 248), true},
        {"249 CJK characters", repeated(cjk, 249), false},
        {"124 characters past U+FFFF", repeated(emoji, 124), true},
        {"and one more letter", "n" + repeated(emoji, 124), false},
        {"a mix", repeated("a \xD0\xB6" + cjk, 62), true},
        {"a mix, one character more", repeated("a \xD0\xB6" + cjk, 62) + "n", false},
        {"a leading dot", "." + std::string(247, 'n'), true},
        {"one byte", "n", true},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            BOOST_TEST(ticker_name_fits_objects(row.ticker_name) == row.fits);
            if (row.ticker_name.size() > 1024) continue;
            // The system agrees: the objects are made exactly when the name fits.
            bool made = true;
            try {
                ticker_endpoint endpoint(row.ticker_name);
                section_channel sections(row.ticker_name);
            } catch (std::runtime_error const&) {
                made = false;
            }
            BOOST_TEST(made == row.fits);
        }
    }
}
