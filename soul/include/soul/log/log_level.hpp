// The severity of a log record, used as a plain integer: a smaller number is more severe.
// The levels the system logs with have names in soul::level; this is the one place that says
// what each number is for. A value type; any thread.
#pragma once

// The underlying type is fixed so that every int (-1 for "the parent's level", 100, ...)
// is a valid value.
enum log_level : int {};

namespace soul {
namespace level {

// Given to create_sublogger: the new logger takes its parent's level.
constexpr log_level parent = log_level(-1);
// Errors: the work cannot go on.
constexpr log_level error = log_level(10);
// The hub connection of a group was lost and is made again.
constexpr log_level connection_lost = log_level(15);
// A failure the system survives: a request refused, a document or an operation that failed.
constexpr log_level failure = log_level(20);
constexpr log_level warning = log_level(30);
// Information: starts and stops, settings read.
constexpr log_level info = log_level(40);
// Connections: made, accepted, lost, tried again; ports opened and closed.
constexpr log_level connection = log_level(45);
// Standard output, and the operations the system reports as its ordinary work.
constexpr log_level output = log_level(50);
// What arrives: the bytes a connection received, the end of its input, the requests taken.
constexpr log_level incoming = log_level(60);
// What leaves: the bytes a connection wrote, the texts and events handed on.
constexpr log_level outgoing = log_level(70);
// Objects and listeners made and ended, the loop shutting down, a setting changed on the way.
constexpr log_level lifecycle = log_level(80);
// Tracing the steps of the work.
constexpr log_level trace = log_level(95);
// Whole received messages and buffer fills, beyond tracing.
constexpr log_level dump = log_level(100);

}  // namespace level
}  // namespace soul
