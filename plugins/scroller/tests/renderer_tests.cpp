// The renderer and the ticker service in whatever order they come, the ticker's files cut under the
// renderer, and entries of the renderer's account under the service's names: the ticker service
// quellmar runs with a private registry, log folder and object folder (of the service's account and
// a group of its own), and the nuv program runs the Scroller and pemberl, or channel_reader reads
// the ticker, either as the service's own account or as an account of the folder's group (the
// nobody account with the group added), as the README sets up a renderer of another account. What
// the renderer shows comes from nuv's script and record, what it holds from /proc. The service
// opens the fixed ports 6300 and 6301.
#include <boost/test/unit_test.hpp>

#include "service_program.hpp"
#include "support/descriptor_count.h"
#include "support/set_aside_entries.h"
#include "support/stranger.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The group of the service's object folder, which the renderer's account joins.
const gid_t service_group = 4242;
// The fields the renderer runs a second.
const int field_rate = 100;
// The bytes of a ticker's element slot.
const off_t channel_bytes = 16384;

// Who runs the renderer: the service's account, another account of the folder's group, or an
// account outside that group.
enum class renderer_account { service_own, group_member, stranger };

const char* account_name(renderer_account account) {
    return account == renderer_account::service_own    ? "the service's account"
           : account == renderer_account::group_member ? "a member of the service's group"
                                                       : "an account outside the service's group";
}

std::string counted(std::string const& text) {
    return "{" + std::to_string(text.size()) + "}" + text;
}

// A group of one element of the design "quote" whose part "name" shows `text`, in a section.
std::string quote_group(std::string const& text, std::string const& section) {
    return "<group name=\"quotes\"><section>" + section + "</section><element key=\"" + text +
           "\"><design>quote</design><value label=\"name\" attribute=\"text\">" + text + "</value><log_msg>" + text +
           " up</log_msg></element></group>";
}

// The scene the renderer shows the ticker "news" in: its elements in copies of "quote", its
// section title in the child "first" of pemberl's container.
const char scene_lines[] =
    "reply 1 MAIN*CONFIGURATION*FONT_CODE GET | UTF_8\n"
    "scene main\n"
    "container Designs\n"
    "  container quote\n"
    "    active 0\n"
    "    container name\n"
    "      text NAME\n"
    "container Ticker\n"
    "  instance scroller Scroller source=news width=500 speed=4 preload_cache=0 active=1\n"
    "container Sections\n"
    "  instance titles pemberl source=news\n"
    "  container first\n"
    "    text -\n";

// The lines of nuv's record that start with the text.
std::vector<std::string> lines_starting(std::string const& text, std::string const& start) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, start.size(), start) == 0) found.push_back(line);
    return found;
}

// The error messages of nuv's record, each on its line without the line end a system's text
// brings: the lines nuv's error stream shows as they come.
std::vector<std::string> recorded_errors(std::string const& record) {
    std::vector<std::string> errors = lines_starting(record, "error: ");
    for (std::string& line : errors)
        while (!line.empty() && line.back() == '\r') line.pop_back();
    return errors;
}

std::vector<std::string> lines_of(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int count_of(std::vector<std::string> const& lines, std::string const& part) {
    int count = 0;
    for (std::string const& line : lines) count += line.find(part) != std::string::npos;
    return count;
}

// The fields nuv ran: the Scroller redraws the scene in each.
int fields_run(std::string const& record) {
    const std::vector<std::string> redraws = lines_starting(record, "redraws: ");
    return redraws.empty() ? 0 : std::stoi(redraws.front().substr(9));
}

// Whether the process holds a descriptor of the file.
bool holds_file(pid_t process, std::string const& path) {
    return descriptors_on(process, path) > 0;
}

struct renderer_fixture : service_program_fixture {
    std::unique_ptr<child_process> renderer;
    int runs = 0;

    renderer_fixture() : service_program_fixture("scroller-renderer") {
        // The service's folder, as root makes it for a service and its renderers: of the service's
        // account and group, which the members of the group pass through to, sticky so that no
        // member moves or removes another's objects.
        BOOST_REQUIRE(::chmod(private_object_folder::root.c_str(), 0755) == 0);
        BOOST_REQUIRE(::mkdir(folder.c_str(), 0770) == 0);
        BOOST_REQUIRE(::chown(folder.c_str(), ::geteuid(), service_group) == 0);
        BOOST_REQUIRE(::chmod(folder.c_str(), 01770) == 0);
        register_service();
    }

    // Makes the ticker "news" (again) with one element showing `text` in the section `section`.
    void make_ticker(std::string const& text, std::string const& section) {
        BOOST_REQUIRE_EQUAL(ask("1 AddTicker news"), "1 ok");
        BOOST_REQUIRE_EQUAL(ask("2 on_ticker news AddGroupAfterCurrent " + counted(quote_group(text, section))),
                            "2 ok");
    }

    // A program of the renderer's side, run by the account.
    void start_renderer(renderer_account account, std::string const& program, std::vector<std::string> arguments) {
        const std::string run = std::to_string(++runs);
        if (account != renderer_account::service_own) {
            const std::string groups = account == renderer_account::group_member
                                           ? "--groups=" + std::to_string(service_group)
                                           : std::string("--clear-groups");
            arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", groups, program});
            renderer.reset(new child_process("/usr/bin/setpriv", arguments, file("renderer" + run + ".out"),
                                             file("renderer" + run + ".err")));
        } else {
            renderer.reset(new child_process(program, arguments, file("renderer" + run + ".out"),
                                             file("renderer" + run + ".err")));
        }
    }

    // nuv with the Scroller and pemberl, running the script's lines after the scene.
    void start_nuv(renderer_account account, std::string const& steps) {
        const std::string script = file("renderer" + std::to_string(runs + 1) + ".nuv");
        std::ofstream(script) << scene_lines << steps << "record\n";
        BOOST_REQUIRE(::chmod(script.c_str(), 0644) == 0);
        start_renderer(account, NUV_PROGRAM,
                       {"--rate", std::to_string(field_rate), script, SCROLLER_PLUGIN, PEMBERL_PLUGIN});
    }

    // Waits for the renderer's end and gives its exit status.
    int renderer_status() {
        BOOST_REQUIRE_MESSAGE(renderer->wait_for_exit(seconds(120)), "the renderer did not end within 120 s");
        return renderer->exit_code;
    }
};

}  // namespace

BOOST_FIXTURE_TEST_SUITE(renderer, renderer_fixture)

// The renderer starts first, idle for 250 fields (so that it tries to open the ticker's channels
// more than once), then waits while the ticker is made (by a running service, or by a service
// that starts only then) and given a group: the element's text and the section title are shown
// within a bounded number of fields, without a restart of the renderer; a renderer that cannot
// open the channels meanwhile says why once for each plug-in. A renderer of another account that
// starts before the service leaves the service's empty folder empty.
BOOST_AUTO_TEST_CASE(a_renderer_started_before_its_ticker_shows_the_ticker_once_it_is_made) {
    const struct {
        renderer_account account;
        bool service_running;  // when the renderer starts
    } rows[] = {
        {renderer_account::service_own, true},
        {renderer_account::service_own, false},
        {renderer_account::group_member, true},
        {renderer_account::group_member, false},
    };
    const int idle_fields = 250;
    const std::string not_made_yet = "The system cannot find the file specified. Looked in the object folder " +
                                     folder +
                                     "; the object is not made yet: the ticker service must run and add the ticker "
                                     "(AddTicker), which makes its objects, and a renderer looks again once a second";
    for (const auto& row : rows) {
        if (row.account == renderer_account::group_member && ::geteuid() != 0) {
            BOOST_TEST_MESSAGE("another account needs root to become; skipped");
            continue;
        }
        BOOST_TEST_CONTEXT(account_name(row.account)
                           << (row.service_running ? ", the service running" : ", the service stopped")) {
            if (row.service_running) start_service();
            const bool nothing_yet = row.account == renderer_account::group_member && !row.service_running;
            // Nothing of the service's in its folder yet, not even the guard an earlier run made.
            if (nothing_yet) std::filesystem::remove(object_file(".guard"));
            start_nuv(row.account, "fields " + std::to_string(idle_fields) +
                                       "\nwait 2500\nfields 500 until ACME\nfields 500 until Markets\n");
            // Into the renderer's wait: no field runs while the ticker is made.
            std::this_thread::sleep_for(milliseconds(1000 * idle_fields / field_rate + 1000));
            // A renderer of another account makes nothing in the service's folder.
            if (nothing_yet) BOOST_TEST(std::filesystem::is_empty(folder));
            if (!row.service_running) start_service();
            make_ticker("ACME", "Markets");

            BOOST_TEST(renderer_status() == 0, renderer->err());
            const std::string record = renderer->out();
            const std::vector<std::string> errors = lines_starting(record, "error: ");
            BOOST_TEST(count_of(errors, "Couldn't create mapping named memnews") ==
                           (row.account == renderer_account::group_member ? 1 : 0),
                       record);
            BOOST_TEST(count_of(errors, "pemberl: Couldn't create mutex named sectionmutexnews") ==
                           (row.account == renderer_account::group_member ? 1 : 0),
                       record);
            // A member is told that the objects are not made yet, not to join the group it is in.
            const std::vector<std::string> shown = recorded_errors(record);
            BOOST_TEST(std::count(shown.begin(), shown.end(),
                                  "error: Couldn't create mapping named memnews: (0x00000002) " + not_made_yet) ==
                           (row.account == renderer_account::group_member ? 1 : 0),
                       record);
            BOOST_TEST(std::count(shown.begin(), shown.end(),
                                  "error: pemberl: Couldn't create mutex named sectionmutexnews: (0x00000002) " +
                                      not_made_yet) == (row.account == renderer_account::group_member ? 1 : 0),
                       record);
            BOOST_TEST(count_of(errors, "joins") == 0, record);
            BOOST_TEST_MESSAGE(account_name(row.account)
                               << (row.service_running ? ", the service running" : ", the service stopped")
                               << ": the text shown " << fields_run(record) - idle_fields
                               << " fields after the renderer's wait for the ticker");
            // The error stream shows the host's messages, the record's error messages, and nothing else.
            BOOST_TEST(lines_of(renderer->err()) == recorded_errors(record), renderer->err());
            stop_service();
        }
    }
}

// Entries that an account of the service's group put under the service's names while the service
// was stopped (its folder stays between runs): a folder holding the member's file at the
// single-instance object's name and at the COM server's socket, and a file, an empty folder or a
// FIFO at each of the ticker's names. No such entry is an object of the service's: it starts, takes
// each name back with a line that names the member's account, makes the ticker, and a renderer of
// the member's account shows it.
BOOST_AUTO_TEST_CASE(a_members_entries_under_the_services_names_are_taken_back) {
    if (::geteuid() != 0) {
        BOOST_TEST_MESSAGE("another account needs root to become; skipped");
        return;
    }
    enum class entry { file, folder, fifo };
    const struct {
        entry kind;
        const char* words;
    } rows[] = {{entry::file, "a file"}, {entry::folder, "a folder"}, {entry::fifo, "a FIFO"}};
    const std::vector<std::string> fixed_names = {"QUELLMAR_SINGLETON", "com-{8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315}"};
    const std::vector<std::string> ticker_names = {"memnews", "eventnews", "sectionsnews", "sectionmutexnews"};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.words << " at each of the ticker's names") {
            const std::string at = folder;
            const entry kind = row.kind;
            stranger member(
                [&at, &fixed_names, &ticker_names, kind] {
                    for (const std::string& name : fixed_names)
                        if (!make_folder_holding_a_file(at + "/" + name)) return false;
                    for (const std::string& name : ticker_names) {
                        const std::string path = at + "/" + name;
                        const int made = kind == entry::file ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0660)
                                         : kind == entry::folder ? ::mkdir(path.c_str(), 0755)
                                                                 : ::mkfifo(path.c_str(), 0660);
                        if (made < 0) return false;
                    }
                    return true;
                },
                {service_group});
            BOOST_REQUIRE(member.succeeded);

            start_service();
            make_ticker("ACME", "Markets");
            start_nuv(renderer_account::group_member, "fields 500 until ACME\nfields 500 until Markets\n");
            BOOST_TEST(renderer_status() == 0, renderer->out() << renderer->err());
            const std::string said = service->err();
            const std::string owner = " of the account nobody (uid 65534), which is no object of this account's: ";
            for (const std::string& name : fixed_names)
                BOOST_TEST(said.find("Named objects: the name " + name + " in the object folder " + folder +
                                     " was held by a folder" + owner + "set it aside as .aside-") != std::string::npos,
                           said);
            for (const std::string& name : ticker_names)
                BOOST_TEST(
                    said.find("Named objects: the name " + name + " in the object folder " + folder + " was held by " +
                              row.words + owner + "removed it to make the object there\n") != std::string::npos,
                    said);
            stop_service();
            // The folders set aside, the member's files in them as they were.
            const std::vector<std::string> asides = aside_names(folder);
            for (const std::string& name : asides) check_and_remove_set_aside(folder, name);
            BOOST_TEST(asides.size() == 2u);
        }
    }
}

// What an account of the service's group can do to the service's names with the service's own
// files and with names it makes first: before the first start in a folder made by hand, a folder
// holding the member's file at the guard's name; while the service runs, second names of the guard
// at the next ticker's shared memory and event and of a live mutex's owner file at its sections'
// shared memory, and a folder holding the member's file at its mutex's name, with the names it
// would once have been set aside under made first; while the service is stopped, second names of
// the guard at the single-instance object's name and the COM server's socket. The service starts
// each time, takes each name back with a line, answers AddTicker with ok, a renderer of the
// member's account shows the ticker, and the guard and the live mutex's owner file keep their
// inode, mode and one name.
BOOST_AUTO_TEST_CASE(a_members_second_names_of_the_services_files_and_its_entry_at_the_guard_are_taken_back) {
    if (::geteuid() != 0) {
        BOOST_TEST_MESSAGE("another account needs root to become; skipped");
        return;
    }
    const std::string at = folder;
    auto member_does = [](std::function<bool()> const& what) {
        stranger member(what, {service_group});
        BOOST_REQUIRE(member.succeeded);
    };
    auto taken_back = [this](std::string const& name, std::string const& held, std::string const& what,
                             std::string const& made) {
        return "Named objects: the name " + name + " in the object folder " + folder + " was held by " + held +
               ", which is no object of this account's: " + what + " " + made + "\n";
    };
    const std::string nobody = " of the account nobody (uid 65534)";
    const std::string second_name = "a second name of a file of the account root (uid 0)";
    // One name, the mode and the group the service gave its file, and the same file as before.
    auto one_file = [](std::string const& path, struct stat const* before) {
        struct stat status;
        BOOST_TEST_REQUIRE(::lstat(path.c_str(), &status) == 0, path);
        BOOST_TEST(S_ISREG(status.st_mode), path);
        BOOST_TEST(status.st_uid == ::geteuid(), path);
        BOOST_TEST(status.st_gid == service_group, path);
        BOOST_TEST((status.st_mode & 07777) == 0660u, path);
        BOOST_TEST(status.st_nlink == 1u, path);
        if (before != nullptr) BOOST_TEST(status.st_ino == before->st_ino, path);
        return status;
    };

    // Before the first start, in the folder as the operator made it.
    const std::string guard = object_file(".guard");
    member_does([&guard] { return make_folder_holding_a_file(guard); });
    struct stat member_guard;
    BOOST_REQUIRE(::lstat(guard.c_str(), &member_guard) == 0);
    start_service();
    const struct stat guard_made = one_file(guard, nullptr);
    BOOST_REQUIRE_EQUAL(ask("1 AddTicker first"), "1 ok");
    const std::string live_owner = object_file("sectionmutexfirst#owner");
    const struct stat live_owner_made = one_file(live_owner, nullptr);

    // While the service runs.
    member_does([&at, &guard, &live_owner] {
        if (::link(guard.c_str(), (at + "/memnews").c_str()) != 0 ||
            ::link(guard.c_str(), (at + "/eventnews").c_str()) != 0 ||
            ::link(live_owner.c_str(), (at + "/sectionsnews").c_str()) != 0 ||
            !make_folder_holding_a_file(at + "/sectionmutexnews"))
            return false;
        struct stat status;
        if (::lstat((at + "/sectionmutexnews").c_str(), &status) != 0) return false;
        for (std::string const& name : numbered_aside_names(status.st_ino))
            if (::mkdir((at + "/" + name).c_str(), 0755) != 0) return false;
        return true;
    });
    struct stat member_mutex;
    BOOST_REQUIRE(::lstat(object_file("sectionmutexnews").c_str(), &member_mutex) == 0);
    make_ticker("ACME", "Markets");
    start_nuv(renderer_account::group_member, "fields 500 until ACME\nfields 500 until Markets\n");
    BOOST_TEST(renderer_status() == 0, renderer->out() << renderer->err());
    std::string said = service->err();
    const std::vector<std::string> expected = {
        taken_back(".guard", "a folder" + nobody, "set it aside as " + aside_names(folder, member_guard.st_ino).at(0),
                   "to make the folder's guard there"),
        taken_back("memnews", second_name, "removed it", "to make the object there"),
        taken_back("eventnews", second_name, "removed it", "to make the object there"),
        taken_back("sectionsnews", second_name, "removed it", "to make the object there"),
        taken_back("sectionmutexnews", "a folder" + nobody,
                   "set it aside as " + aside_names(folder, member_mutex.st_ino).at(0), "to make the object there"),
    };
    for (std::string const& line : expected) BOOST_TEST(said.find(line) != std::string::npos, line << said);
    one_file(guard, &guard_made);
    one_file(live_owner, &live_owner_made);
    stop_service();

    // While the service is stopped.
    const std::vector<std::string> fixed_names = {"QUELLMAR_SINGLETON", "com-{8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315}"};
    member_does([&at, &guard, &fixed_names] {
        for (std::string const& name : fixed_names)
            if (::link(guard.c_str(), (at + "/" + name).c_str()) != 0) return false;
        return true;
    });
    start_service();
    BOOST_TEST(ask("1 AddTicker news") == "1 ok");
    said = service->err();
    BOOST_TEST(said.find(taken_back(fixed_names[0], second_name, "removed it", "to make the object there")) !=
                   std::string::npos,
               said);
    BOOST_TEST(said.find(taken_back(fixed_names[1], second_name, "removed it",
                                    "to make the COM server's socket there")) != std::string::npos,
               said);
    one_file(guard, &guard_made);
    stop_service();

    // What was set aside, the member's files in it as they were.
    for (const std::string& name : aside_names(folder)) check_and_remove_set_aside(folder, name);
    for (std::string const& name : numbered_aside_names(member_mutex.st_ino))
        BOOST_TEST(::rmdir(object_file(name).c_str()) == 0);
}

// A renderer of an account outside the service's group, the ticker made and running: each
// plug-in says once that the objects are refused, with the folder and the group that lets an
// account in (by its name, or by its number when it has none; for root's group, a group of the
// service's own instead), on nuv's error stream at once (while
// the script still waits) and in the record, and the renderer runs on idle, trying again once a
// second, without reaching the objects.
BOOST_AUTO_TEST_CASE(a_renderer_outside_the_services_group_stays_idle_and_says_why_once) {
    if (::geteuid() != 0) {
        BOOST_TEST_MESSAGE("another account needs root to become; skipped");
        return;
    }
    // A group of the base system, which the renderer's account is not in.
    const struct group* users = ::getgrnam("users");
    BOOST_REQUIRE_MESSAGE(users != nullptr, "no group users");
    const gid_t named_group = users->gr_gid;
    const struct {
        const char* name;
        gid_t group;
        std::string when;  // what lets the account in
    } rows[] = {
        {"a group without a name", service_group,
         "its account joins the object folder's group, gid 4242 (it has no name yet: addgroup --gid 4242 NAME),"},
        {"a named group", named_group,
         "its account joins the object folder's group, users (gid " + std::to_string(named_group) + "),"},
        // No renderer's account joins root's group.
        {"root's group", 0,
         "the service's object folder has a group of its own instead of root, its account joins that group"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            BOOST_REQUIRE(::chown(folder.c_str(), ::geteuid(), row.group) == 0);
            start_service();
            make_ticker("ACME", "Markets");
            const std::string reason = "Looked in the object folder " + folder +
                                       "; a renderer or COM client of another account reaches the service's objects "
                                       "when " +
                                       row.when + " and PAL_OBJECT_DIR names that folder";
            const std::vector<std::string> said = {
                "error: Couldn't create mapping named memnews: (0x00000005) Access is denied. " + reason,
                "error: pemberl: Couldn't create mutex named sectionmutexnews: (0x00000005) Access is denied. " +
                    reason};
            start_nuv(renderer_account::stranger, "fields 5\nwait 8000\nfields 345\n");
            const auto deadline = std::chrono::steady_clock::now() + seconds(60);
            for (;;) {
                const std::vector<std::string> shown = lines_of(renderer->err());
                if (std::count(shown.begin(), shown.end(), said[0]) == 1 &&
                    std::count(shown.begin(), shown.end(), said[1]) == 1)
                    break;
                BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline, renderer->err());
                std::this_thread::sleep_for(milliseconds(5));
            }
            BOOST_TEST(!renderer->wait_for_exit(milliseconds(0)), "shown only at the end: " << renderer->err());
            BOOST_TEST(renderer_status() == 0, renderer->err());
            const std::vector<std::string> shown = lines_of(renderer->err());
            BOOST_TEST(std::count(shown.begin(), shown.end(), said[0]) == 1, renderer->err());
            BOOST_TEST(std::count(shown.begin(), shown.end(), said[1]) == 1, renderer->err());
            const std::string record = renderer->out();
            BOOST_TEST(fields_run(record) == 350, record);
            const std::vector<std::string> errors = lines_starting(record, "error: ");
            BOOST_TEST(count_of(errors, "Couldn't") == 2, record);
            BOOST_TEST(count_of(errors, "error: Couldn't create mapping named memnews") == 1, record);
            BOOST_TEST(count_of(errors, "error: pemberl: Couldn't create mutex named sectionmutexnews") == 1, record);
            BOOST_TEST(count_of(errors, reason) == 2, record);
            BOOST_TEST(record.find("ACME") == std::string::npos, record);
            BOOST_TEST(record.find("Markets") == std::string::npos, record);
            BOOST_TEST(shown == recorded_errors(record), renderer->err());
            stop_service();
        }
    }
}

// An account of the service's group refused for what stands at the ticker's names, not for the
// group it is in: its own file there, which it holds, its own link there, or a file of a third
// account of the group that it may not open. nuv with the Scroller and pemberl, and channel_reader,
// say what was refused, why and what mends it, never that the account should join its group; an
// account outside the group, meeting the same entries, is still told to join it.
BOOST_AUTO_TEST_CASE(a_member_refused_in_the_folder_reads_the_remedy_of_the_reason_not_the_group) {
    if (::geteuid() != 0) {
        BOOST_TEST_MESSAGE("another account needs root to become; skipped");
        return;
    }
    start_service();  // the folder's guard; the ticker is not made
    const std::string not_an_object =
        " there was not made as a named object: remove it, or name another folder in PAL_OBJECT_DIR";
    const std::string in_the_way =
        "this account reaches the folder already (it is the folder's, or in its group): an entry there that it may "
        "not open stands in the way; ls -l the folder shows its owner and mode";
    const std::string join_the_group =
        "a renderer or COM client of another account reaches the service's objects when its account joins the "
        "object folder's group, gid 4242 (it has no name yet: addgroup --gid 4242 NAME), and PAL_OBJECT_DIR names "
        "that folder";
    enum class entry { held_file, link, third_accounts_file };
    const struct {
        const char* name;
        entry kind;
        renderer_account account;
        std::string slot_remedy, mutex_remedy;  // after "Looked in the object folder FOLDER; "
    } rows[] = {
        {"the member's file, which it holds", entry::held_file, renderer_account::group_member,
         "the file memnews" + not_an_object, "the file sectionmutexnews" + not_an_object},
        {"the member's link", entry::link, renderer_account::group_member, "the file memnews" + not_an_object,
         "the file sectionmutexnews" + not_an_object},
        {"a file of a third account of the group", entry::third_accounts_file, renderer_account::group_member,
         in_the_way, in_the_way},
        {"the member's file, and an account outside the group", entry::held_file, renderer_account::stranger,
         join_the_group, join_the_group},
    };
    const std::vector<std::string> names = {object_file("memnews"), object_file("sectionmutexnews")};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const entry kind = row.kind;
            // Kept, and the member's files held, until the renderers are done.
            stranger maker(
                [&names, kind] {
                    for (std::string const& name : names) {
                        if (kind == entry::link) {
                            if (::symlink("/dev/null", name.c_str()) != 0) return false;
                            continue;
                        }
                        const int made = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                        if (made < 0 || (kind == entry::held_file && ::flock(made, LOCK_SH) != 0)) return false;
                    }
                    return true;
                },
                {service_group}, kind == entry::third_accounts_file ? 65533 : stranger_account::user);
            BOOST_REQUIRE(maker.succeeded);
            const std::string denied = ": (0x00000005) Access is denied. Looked in the object folder " + folder + "; ";
            const std::vector<std::string> said = {
                "error: Couldn't create mapping named memnews" + denied + row.slot_remedy,
                "error: pemberl: Couldn't create mutex named sectionmutexnews" + denied + row.mutex_remedy};
            start_nuv(row.account, "fields 50\n");
            BOOST_TEST(renderer_status() == 0, renderer->err());
            const std::vector<std::string> shown = lines_of(renderer->err());
            for (std::string const& line : said)
                BOOST_TEST(std::count(shown.begin(), shown.end(), line) == 1, line << "\n" << renderer->err());
            if (row.account == renderer_account::group_member)
                BOOST_TEST(count_of(shown, "joins") == 0, renderer->err());

            start_renderer(row.account, CHANNEL_READER, {"--time-limit", "0.5", "news"});
            BOOST_TEST(renderer_status() == 1);
            const std::vector<std::string> read = lines_of(renderer->err());
            BOOST_TEST(
                std::count(read.begin(), read.end(),
                           "channel_reader: Couldn't create mapping named memnews" + denied + row.slot_remedy) == 1,
                renderer->err());
            if (row.account == renderer_account::group_member)
                BOOST_TEST(count_of(read, "joins") == 0, renderer->err());
            for (std::string const& name : names) BOOST_TEST(::unlink(name.c_str()) == 0, name);
        }
    }
    stop_service();
}

// Second names of the files of a live ticker's objects: an account of the service's group linked
// the owner file of the section mutex and the service's account the event's FIFO, in the object
// folder or outside it. A renderer that opens the ticker (nuv with the Scroller and pemberl of the
// member's account, channel_reader of the service's) is refused, and is told which file has a
// second name, where that name is and what to do, never that the live file was not made as a named
// object. The live files keep their names; once the second names are gone, the ticker shows.
BOOST_AUTO_TEST_CASE(a_second_name_of_a_live_objects_file_is_what_the_refusal_names) {
    if (::geteuid() != 0) {
        BOOST_TEST_MESSAGE("another account needs root to become; skipped");
        return;
    }
    start_service();
    make_ticker("ACME", "Markets");
    const std::string owner = object_file("sectionmutexnews#owner"), event = object_file("eventnews");
    struct stat owner_made, event_made;
    BOOST_REQUIRE(::lstat(owner.c_str(), &owner_made) == 0 && ::lstat(event.c_str(), &event_made) == 0);
    const std::string one_name = " (an object's file has one name): ";
    auto elsewhere = [](struct stat const& status) {
        return "has a second name outside the object folder (an object's file has one name): remove the name outside "
               "the folder (found by the file's inode, " +
               std::to_string(status.st_ino) +
               ", on the folder's file system), or end every process that holds the object, so that it is made anew";
    };
    const struct {
        const char* name;
        std::string owner_link, event_link;
        bool member_links_owner;
        std::string owner_words, event_words;  // after "the file NAME there "
    } rows[] = {
        // The member's name holds a line end, which the lines show escaped.
        {"in the object folder", object_file("mem\nR"), object_file("memE"), true,
         "has a second name in the same folder, mem\\x0aR" + one_name +
             "remove mem\\x0aR (the folder's account may); the file keeps its own name",
         "has a second name in the same folder, memE" + one_name +
             "remove memE (the folder's account may); the file keeps its own name"},
        {"outside the object folder", file("owner-elsewhere"), file("event-elsewhere"), false, elsewhere(owner_made),
         elsewhere(event_made)},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            if (row.member_links_owner) {
                const std::string& link = row.owner_link;
                stranger member([&owner, &link] { return ::link(owner.c_str(), link.c_str()) == 0; }, {service_group});
                BOOST_REQUIRE(member.succeeded);
            } else {
                BOOST_REQUIRE(::link(owner.c_str(), row.owner_link.c_str()) == 0);
            }
            BOOST_REQUIRE(::link(event.c_str(), row.event_link.c_str()) == 0);
            const std::string denied = ": (0x00000005) Access is denied. Looked in the object folder " + folder + "; ";
            const std::string event_refused =
                "Couldn't create event named eventnews" + denied + "the file eventnews there " + row.event_words;
            const std::vector<std::string> said = {
                "error: " + event_refused, "error: pemberl: Couldn't create mutex named sectionmutexnews" + denied +
                                               "the file sectionmutexnews#owner there " + row.owner_words};

            start_nuv(renderer_account::group_member, "fields 50\n");
            BOOST_TEST(renderer_status() == 0, renderer->err());
            const std::vector<std::string> shown = lines_of(renderer->err());
            for (std::string const& line : said)
                BOOST_TEST(std::count(shown.begin(), shown.end(), line) == 1, line << "\n" << renderer->err());
            BOOST_TEST(renderer->err().find("not made as a named object") == std::string::npos, renderer->err());
            // pemberl's refusal as the platform layer's own line says it, whole.
            std::string owner_line = row.owner_words;
            owner_line.replace(owner_line.find(one_name), one_name.size(), " (an object's file has one name); ");
            owner_line = "Named objects refused: the file sectionmutexnews#owner in the object folder " + folder + " " +
                         owner_line;
            BOOST_TEST(std::count(shown.begin(), shown.end(), owner_line) == 1, owner_line << "\n" << renderer->err());

            start_renderer(renderer_account::service_own, CHANNEL_READER, {"--time-limit", "0.5", "news"});
            BOOST_TEST(renderer_status() == 1);
            const std::vector<std::string> read = lines_of(renderer->err());
            BOOST_TEST(std::count(read.begin(), read.end(), "channel_reader: " + event_refused) == 1, renderer->err());
            BOOST_TEST(renderer->err().find("not made as a named object") == std::string::npos, renderer->err());

            BOOST_TEST(::unlink(row.owner_link.c_str()) == 0);
            BOOST_TEST(::unlink(row.event_link.c_str()) == 0);
            for (auto const& [path, made] : {std::pair{owner, owner_made}, std::pair{event, event_made}}) {
                struct stat now;
                BOOST_TEST_REQUIRE(::lstat(path.c_str(), &now) == 0, path);
                BOOST_TEST(now.st_ino == made.st_ino, path);
                BOOST_TEST(now.st_nlink == 1u, path);
            }
        }
    }
    start_nuv(renderer_account::group_member, "fields 500 until ACME\nfields 500 until Markets\n");
    BOOST_TEST(renderer_status() == 0, renderer->out() << renderer->err());
    stop_service();
}

// The files of the ticker's element slot and section area cut short by the service's account
// under a running renderer: each plug-in says once that the object lost its file, lets the
// object go, and shows the ticker again once it is deleted and added again, without a restart.
BOOST_AUTO_TEST_CASE(a_renderer_whose_ticker_files_are_cut_shows_the_ticker_made_anew) {
    start_service();
    tcp_test_client events(tickertalk_port);
    events.say("e protocol\r\n");
    BOOST_REQUIRE_EQUAL(events.next_line(), "e protocol tickertalk noevents");
    for (const renderer_account account : {renderer_account::service_own, renderer_account::group_member}) {
        if (account == renderer_account::group_member && ::geteuid() != 0) {
            BOOST_TEST_MESSAGE("another account needs root to become; skipped");
            continue;
        }
        BOOST_TEST_CONTEXT(account_name(account)) {
            events.take_for(milliseconds(100));
            events.received.clear();
            make_ticker("ACME", "Markets");
            start_nuv(account, "fields 3000 until ACME\nfields 3000 until BETA\nfields 500 until Sports\n");
            // The renderer took the element: the service reports it when the next one is asked for.
            std::string line;
            do line = events.next_line(seconds(30));
            while (line.find("* run ") != 0u && line != "<nothing within the time>");
            BOOST_REQUIRE_MESSAGE(line.find("* run ") == 0u, line);
            std::this_thread::sleep_for(milliseconds(300));

            const std::string slot = object_file("memnews"), area = object_file("sectionsnews");
            BOOST_REQUIRE(holds_file(renderer->pid(), slot) && holds_file(renderer->pid(), area));
            BOOST_REQUIRE(::truncate(slot.c_str(), 0) == 0);
            BOOST_REQUIRE(::truncate(area.c_str(), 0) == 0);
            // Both plug-ins let the cut files go, as seen from outside, while the renderer runs on.
            const auto deadline = std::chrono::steady_clock::now() + seconds(10);
            while ((holds_file(renderer->pid(), slot) || holds_file(renderer->pid(), area)) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(milliseconds(5));
            BOOST_TEST_REQUIRE(!renderer->wait_for_exit(milliseconds(0)), renderer->out());
            BOOST_TEST_REQUIRE(!holds_file(renderer->pid(), slot), "the Scroller kept the cut slot");
            BOOST_TEST_REQUIRE(!holds_file(renderer->pid(), area), "pemberl kept the cut area");

            BOOST_REQUIRE_EQUAL(ask("3 DeleteTicker news"), "3 ok");
            make_ticker("BETA", "Sports");
            BOOST_TEST(renderer_status() == 0, renderer->err());
            const std::string record = renderer->out();
            const std::vector<std::string> errors = lines_starting(record, "error: ");
            BOOST_TEST(count_of(errors,
                                "error: The ticker's object memnews lost its file: another process cut it "
                                "short.") == 1,
                       record);
            BOOST_TEST(count_of(errors, "error: pemberl: The ticker's object sectionsnews lost its file") == 1, record);
            BOOST_TEST(count_of(errors, "Couldn't map view") == 0, record);
            BOOST_REQUIRE_EQUAL(ask("4 DeleteTicker news"), "4 ok");
        }
    }
    stop_service();
}

// channel_reader, following the ticker, when the slot's file is cut under it: it says that the
// object lost its file, as the service says it, and ends with 1 instead of printing the zeros as
// an empty record. A reader started on a slot cut to half is told that the file is short.
BOOST_AUTO_TEST_CASE(channel_reader_is_told_of_a_cut_slot_file) {
    start_service();
    for (const renderer_account account : {renderer_account::service_own, renderer_account::group_member}) {
        if (account == renderer_account::group_member && ::geteuid() != 0) {
            BOOST_TEST_MESSAGE("another account needs root to become; skipped");
            continue;
        }
        BOOST_TEST_CONTEXT(account_name(account)) {
            make_ticker("ACME", "Markets");
            start_renderer(account, CHANNEL_READER, {"--follow", "--time-limit", "60", "news"});
            const auto deadline = std::chrono::steady_clock::now() + seconds(30);
            while (renderer->out().find("design \"quote\"") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(milliseconds(5));
            BOOST_REQUIRE(renderer->out().find("design \"quote\"") != std::string::npos);
            BOOST_REQUIRE(::truncate(object_file("memnews").c_str(), 0) == 0);
            BOOST_TEST(renderer_status() == 1);
            BOOST_TEST(renderer->err() ==
                           "channel_reader: The ticker's object memnews lost its file: another process cut it short. "
                           "Delete the ticker and add it again.\n",
                       renderer->err());
            BOOST_TEST(renderer->out().find("no element") == std::string::npos, renderer->out());

            BOOST_REQUIRE_EQUAL(ask("3 DeleteTicker news"), "3 ok");
            make_ticker("ACME", "Markets");
            BOOST_REQUIRE(::truncate(object_file("memnews").c_str(), channel_bytes / 2) == 0);
            start_renderer(account, CHANNEL_READER, {"--time-limit", "0.5", "news"});
            BOOST_TEST(renderer_status() == 1);
            const std::string said = renderer->err();
            BOOST_TEST(
                said.find("channel_reader: Couldn't map view: (0x00000026) Reached the end of the file. The "
                          "file of memnews in the object folder " +
                          folder + " is shorter than the 16384 bytes of the view: another process cut it short") == 0u,
                said);
            BOOST_TEST(said.find("Access is denied") == std::string::npos, said);
            BOOST_REQUIRE_EQUAL(ask("4 DeleteTicker news"), "4 ok");
        }
    }
    stop_service();
}

BOOST_AUTO_TEST_SUITE_END()
