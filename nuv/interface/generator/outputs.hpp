// The files the generator writes from the host's table, one writer each: the headers a reader
// needs are committed in the source tree at their paths (the test nuv_headers_fresh holds them to
// the table); the sources lie in the build tree only.
#pragma once

#include "table.hpp"

#include <ostream>

namespace nuvgen {

struct output {
    const char* path;  // a header's path in the source tree, a source's name in the build tree
    bool header;
    void (*write)(table const& t, std::ostream& out);
};
extern const output outputs[];
extern const std::size_t output_count;

// nuv/host_functions.h: the C declarations, by family.
void write_declarations(table const& t, std::ostream& out);
// host_hand.hpp: the bodies written by hand in nuv/src/api/.
void write_hand_declarations(table const& t, std::ostream& out);
// host_exports.cpp: every export, counted, then done by its dispatch row or its hand-written body.
void write_exports(table const& t, std::ostream& out);
// host_rows.cpp: the dispatch rows of the functions the value store does.
void write_dispatch_rows(table const& t, std::ostream& out);
// nuvutil/wrapper_members.hpp and wrappers.cpp: the SDK's forwarding methods.
void write_wrapper_members(table const& t, std::ostream& out);
void write_wrapper_sources(table const& t, std::ostream& out);
// table_cases.cpp: the cases of the table-driven tests.
void write_test_cases(table const& t, std::ostream& out);

// How a generated file opens: what made it, and for a committed header how to refresh it.
std::string generated_note(const char* comment, std::string const& what, bool committed);

}  // namespace nuvgen
